#include "Showavi.h"

#include "Application.h"
#include "Form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace {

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
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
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
        // a rounded card behind the animation
        const QRectF card(c.x() - 70, c.y() - 48, 140, 96);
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
        p.drawText(QRectF(card.left(), card.bottom() - 26, card.width(), 20), Qt::AlignCenter,
                   QStringLiteral("Processando..."));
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
QPointer<QWidget> g_overlay;

QWidget *targetWindow(TForm *form)
{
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
    if (g_overlay) {
        g_overlay->hide();
        delete g_overlay.data();
    }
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
