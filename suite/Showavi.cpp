#include "Showavi.h"

#include "Application.h"
#include "Form.h"
#include "NetConnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace {

QString g_progresso;   // the line under the animation

/** While a call waits: a window's close button (a request of the window system, not input)
 *  would run the close handlers inside the call; it is refused, and pressed again afterwards. */
class TRecusaFechar : public QObject {
public:
    bool Ativo = false;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (Ativo && e->type() == QEvent::Close
            && (watched->isWindowType() || (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()))) {
            e->ignore();
            return true;
        }
        return false;
    }
};

QPointer<TRecusaFechar> g_recusaFechar;

// A server call that waits repaints the windows (the animation moves, what a closed window
// uncovered is drawn again) and runs timers, but takes no input: clicks and keys wait in the
// queue until the call is over, so no handler starts inside the one that made the call. Other
// sockets wait too: their handlers would be entries of the same kind.
const bool g_esperaInstalada = [] {
    TNetConnection::SetWaitHook([] {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return;
        QPointer<TRecusaFechar> &recusa = g_recusaFechar;
        if (!recusa) {
            recusa = new TRecusaFechar;
            recusa->setParent(app);
            app->installEventFilter(recusa);
        }
        recusa->Ativo = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        if (recusa)
            recusa->Ativo = false;
    });
    return true;
}();

/** The veil with the spinner; it follows the size of the window it covers. */
class TBusyOverlay : public QWidget {
public:
    TBusyOverlay(QWidget *over, int kind) : QWidget(over), m_kind(kind)
    {
        setObjectName(QStringLiteral("ShowaviOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setCursor(Qt::BusyCursor);
        setFocusPolicy(Qt::NoFocus);
        over->installEventFilter(this);
        // Every window opened meanwhile is watched: a message or a modal form is never shown
        // behind the veil.
        qApp->installEventFilter(this);
        m_clock.start();
        m_timer.setInterval(40);
        // Only the card moves: the rest of the veil is painted when uncovered or resized.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(Cartao().toAlignedRect().adjusted(-2, -2, 2, 2)); });
        m_timer.start();
        setGeometry(over->rect());
        raise();
        show();
        repaint();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == parentWidget() && (e->type() == QEvent::Resize || e->type() == QEvent::ChildAdded)) {
            setGeometry(parentWidget()->rect());
            raise();
        } else if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && w != window())
                ModalMudou(w, e->type() == QEvent::Show);
        }
        return QWidget::eventFilter(watched, e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(255, 255, 255, 110));
        const qreal t = m_clock.elapsed() / 1000.0;
        const QPointF c = QRectF(rect()).center();
        const QRectF card = Cartao();
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.setBrush(QColor(250, 250, 250, 235));
        p.drawRoundedRect(card, 10, 10);
        if (m_kind == 2) {
            for (int i = 0; i < 5; ++i) {
                const qreal phase = std::fmod(t * 2.0 - i * 0.18, 1.0);
                const qreal a = phase < 0 ? 0.25 : 0.25 + 0.75 * std::sin(phase * M_PI);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(30, 96, 180, int(255 * a)));
                p.drawEllipse(QPointF(c.x() - 40 + i * 20, c.y() - 8), 6, 6);
            }
        } else {
            const int spokes = 12;
            const int head = int(t * spokes * 1.2) % spokes;
            for (int i = 0; i < spokes; ++i) {
                const int age = (head - i + spokes) % spokes;
                const qreal alpha = 1.0 - age / qreal(spokes);
                p.save();
                p.translate(c.x(), c.y() - 10);
                p.rotate(i * 360.0 / spokes);
                p.setPen(QPen(QColor(30, 96, 180, int(40 + 215 * alpha)), 4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(0, -12), QPointF(0, -22));
                p.restore();
            }
        }
        p.setPen(QColor(60, 60, 60));
        const qreal linha = g_progresso.isEmpty() ? card.bottom() - 26 : card.top() + 70;
        p.drawText(QRectF(card.left(), linha, card.width(), 20), Qt::AlignCenter, QStringLiteral("Processando..."));
        if (!g_progresso.isEmpty())
            p.drawText(QRectF(card.left(), linha + 20, card.width(), 20), Qt::AlignCenter, g_progresso);
    }

public:
    /** The rounded card behind the animation, wide enough for the progress line. */
    QRectF Cartao() const
    {
        const QPointF c = QRectF(rect()).center();
        const qreal largura = g_progresso.isEmpty() ? 140 : qMax<qreal>(140, fontMetrics().horizontalAdvance(g_progresso) + 28);
        const qreal altura = g_progresso.isEmpty() ? 96 : 116;
        return QRectF(c.x() - largura / 2, c.y() - 48, largura, altura);
    }

private:
    /** The veil steps aside while a modal window (a message box, a dialog, a modal form) is open,
     *  and comes back when the last one closes while the operation still runs. */
    void ModalMudou(QWidget *w, bool shown)
    {
        m_modais.removeAll(nullptr);
        if (shown && w->isModal() && !m_modais.contains(w))
            m_modais.append(w);
        else if (!shown)
            m_modais.removeAll(w);
        const bool livre = m_modais.isEmpty();
        if (livre == isVisible())
            return;
        if (livre) {
            show();
            raise();
        } else {
            hide();
            // Painted away now, not after the message, which would otherwise open over the veil.
            if (QWidget *p = parentWidget())
                p->repaint();
        }
    }

    QList<QPointer<QWidget>> m_modais;
    int m_kind;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

int g_level = 0;
// The covered window owns the overlay as its parent; QPointer turns null if the window is
// destroyed first.
QPointer<QWidget> g_overlay;

QWidget *targetWindow(TForm *form)
{
    // The form's frame is preferred, so that the veil covers the frame as well.
    if (form)
        return form->Frame() ? form->Frame() : form;
    if (QWidget *w = Application()->MainWindow())
        return w;
    return QApplication::activeWindow();
}

} // namespace

namespace Showavi {

void ActiveShowAvi(TForm *form, int kind)
{
    // Counted even when no window is found to cover, so that the matching DeactiveShowAvi stays
    // balanced.
    ++g_level;
    if (g_level > 1 || g_overlay)
        return;
    if (QWidget *over = targetWindow(form))
        g_overlay = new TBusyOverlay(over, kind);
}

void DeactiveShowAvi()
{
    if (g_level == 0)
        return;
    if (--g_level > 0)
        return;
    g_progresso.clear();
    if (g_overlay) {
        g_overlay->hide();
        delete g_overlay.data();
    }
}

void Progresso(const QString &texto)
{
    if (texto == g_progresso)
        return;
    auto *veu = static_cast<TBusyOverlay *>(g_overlay.data());
    const QRect antes = veu ? veu->Cartao().toAlignedRect() : QRect();
    g_progresso = texto;
    if (veu)
        veu->update((antes | veu->Cartao().toAlignedRect()).adjusted(-2, -2, 2, 2));
}

QString Progresso()
{
    return g_progresso;
}

QString TextoProgresso(const TNetProgress &p, const QString &itens, bool feminino)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    if (p.Rows >= 0) {
        const QString recebidas = feminino ? QStringLiteral("Recebidas") : QStringLiteral("Recebidos");
        if (p.RowsTotal >= 0)
            return QStringLiteral("%1 %2 de %3 %4...").arg(recebidas, br.toString(p.Rows), br.toString(p.RowsTotal), itens);
        return QStringLiteral("%1 %2 %3...").arg(recebidas, br.toString(p.Rows), itens);
    }
    // Nothing yet: the server is still reading.
    if (p.Bytes <= 0 && p.BytesTotal <= 0)
        return QStringLiteral("Aguardando %1 %2 do servidor...").arg(feminino ? QStringLiteral("as") : QStringLiteral("os"), itens);
    // Bytes only: in MB from one on, else in KB, the total in the same unit.
    const qint64 escala = qMax(p.Bytes, p.BytesTotal) >= 1024 * 1024 ? 1024 * 1024 : 1024;
    const QString unidade = escala == 1024 ? QStringLiteral("KB") : QStringLiteral("MB");
    auto numero = [&](qint64 bytes) {
        return escala == 1024 ? br.toString((bytes + 1023) / 1024) : br.toString(double(bytes) / escala, 'f', 1);
    };
    if (p.BytesTotal > 0)
        return QStringLiteral("Recebendo %1: %2 de %3 %4...").arg(itens, numero(p.Bytes), numero(p.BytesTotal), unidade);
    return QStringLiteral("Recebendo %1: %2 %3...").arg(itens, numero(p.Bytes), unidade);
}

struct TProgressoCarga::TDados {
    QPointer<TNetConnection> Net;
    std::function<void(const TNetProgress &)> Anterior;
};

TProgressoCarga::TProgressoCarga(TNetConnection *net, const QString &itens, bool feminino) : m_dados(new TDados)
{
    m_dados->Net = net;
    if (!net)
        return;
    m_dados->Anterior = net->OnProgress;
    net->OnProgress = [itens, feminino](const TNetProgress &p) { Progresso(TextoProgresso(p, itens, feminino)); };
}

TProgressoCarga::~TProgressoCarga()
{
    if (m_dados->Net)
        m_dados->Net->OnProgress = std::move(m_dados->Anterior);
    Progresso(QString());
    delete m_dados;
}

TAguarde::TAguarde(TForm *form, int kind, bool hourglass) : m_ampulheta(hourglass)
{
    if (m_ampulheta)
        Screen()->SetCursor(crHourGlass);
    ActiveShowAvi(form, kind);
}

TAguarde::~TAguarde()
{
    FimAnimacao();
    if (m_ampulheta)
        Screen()->SetCursor(crDefault);
}

void TAguarde::FimAnimacao()
{
    // The flag lets the destructor follow an explicit call without ending the level of an
    // enclosing scope.
    if (!m_animacao)
        return;
    m_animacao = false;
    DeactiveShowAvi();
}

int Nivel()
{
    return g_level;
}

QWidget *Overlay()
{
    return g_overlay;
}

} // namespace Showavi
