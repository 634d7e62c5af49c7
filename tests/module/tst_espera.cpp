// The window while a long server call runs, on an X server of the test's own: the busy animation
// moves, what a closed filter and another window uncovered is drawn again, the list's progress is
// told, a click waits until the call is over and a close asked for meanwhile is refused. The call is the real server's answer, slowed
// down by a relay between the screen and the server. The same while the call connects (a TLS
// handshake the server does not answer), while a large request goes to a server that reads it
// slowly, and in the pauses between a save's repetitions.
#include "Cli_kmr02000.h"
#include "Cli_kmr02100.h"
#include "DateEditPlus.h"
#include "FillData.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "SlowRelay.h"
#include "TestCertificates.h"
#include "XServer.h"
#include "modulefixture.h"
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

KmrTest::TXServer g_x;

/** What the X server shows in `r` (global coordinates). */
QImage Tela(const QRect &r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

/** The share of the pixels of `a` that are the same in `b` (same size). */
double Iguais(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    qint64 iguais = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            iguais += a.pixel(x, y) == b.pixel(x, y);
    return double(iguais) / (qint64(a.width()) * a.height());
}

/** The share of the pixels of `a` of colour `c`. */
double DaCor(const QImage &a, QColor c)
{
    if (a.isNull())
        return 0;
    qint64 n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += QColor(a.pixel(x, y)).rgb() == c.rgb();
    return double(n) / (qint64(a.width()) * a.height());
}

QList<TNetArg> ArgsDaLista(QString (&s)[6], TDateTime (&d)[6])
{
    return {ByRef(s[0]), ByRef(s[1]), ByRef(s[2]), ByRef(s[3]), d[0], d[1], d[2], d[3], d[4], d[5], ByRef(s[4]), ByRef(s[5])};
}

/** A connection to the module's server object at 127.0.0.1:`port`. */
std::unique_ptr<TNetConnection> Conexao(quint16 port, int timeoutMs = TNetConnection::DefaultTimeoutMs)
{
    auto net = std::make_unique<TNetConnection>();
    net->SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    net->SetHost(QStringLiteral("127.0.0.1"));
    net->SetPort(port);
    net->SetTimeout(timeoutMs);
    return net;
}

/** The process's wait hook for a scope; the one before it comes back after. */
class TGancho {
public:
    explicit TGancho(TNetConnection::TWaitHook hook) : m_anterior(TNetConnection::WaitHook())
    {
        TNetConnection::SetWaitHook(std::move(hook));
    }
    ~TGancho() { TNetConnection::SetWaitHook(m_anterior); }

private:
    TNetConnection::TWaitHook m_anterior;
};

/** The text of the exception of `f`; empty when it raises none. */
QString ErroDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

const QString Aguarde = QStringLiteral("Aguarde o fim da chamada em andamento ao servidor de aplicação");

}  // namespace

class TstEspera : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:
    void initTestCase();
    void progressoDaChamada();
    void textoDoProgresso_data();
    void textoDoProgresso();
    void telaVivaNaCargaLonga();
    void contagemDaListaLonga();
    void filtroVoltaSeACargaFalha();
    void conexaoParada_data();
    void conexaoParada();
    void conexaoRecusadaComGancho();
    void pedidoGrandeAoServidorLento_data();
    void pedidoGrandeAoServidorLento();
    void gravacaoRepetida_data();
    void gravacaoRepetida();
    void telaVivaNaConexaoParada();

private:
    /** The environment again with the server on TLS (the kit's certificates) and the suite
     *  configured for it, the operator logged in over TLS. */
    bool AmbienteTls();
    /** The host's main window shown with the screen open in it, its calls going through `port`
     *  (a relay); null when the window or the screen did not come. */
    TfrmReembSupri *AbreTelaPor(quint16 port);

    TTestCertificates m_certs;
    QTemporaryDir m_estacao;
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;
    std::unique_ptr<TModuleLoader> m_loader;
    QPointer<TMainWindow> m_janela;
};

TfrmReembSupri *TstEspera::AbreTelaPor(quint16 port)
{
    Kalvora::TConfig k = Kalvora::Config();
    k.ServerPort = port;
    Kalvora::SetConfig(k);
    m_loader = std::make_unique<TModuleLoader>(QStringList{});
    m_janela = new TMainWindow(m_loader.get());
    m_janela->setGeometry(10, 10, 1000, 720);
    m_janela->show();
    if (!QTest::qWaitForWindowExposed(m_janela))
        return nullptr;
    return m_amb->AbreTela();
}

void TstEspera::initTestCase()
{
    QVERIFY(m_estacao.isValid());
    qputenv("KMR_ESTACAO", m_estacao.filePath(QStringLiteral("estacao.ini")).toLocal8Bit());
}

void TstEspera::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_amb = std::make_unique<TAmbiente>();
    QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
    QVERIFY2(m_amb->Entra(QStringLiteral("ANA")), qPrintable(m_amb->Erro));
}

void TstEspera::Cleanup()
{
    delete m_janela.data();
    m_amb.reset();
    m_loader.reset();
    m_dlg.reset();
}

// ---------------------------------------------------------------------------- the connection

void TstEspera::progressoDaChamada()
{
    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    TNetConnection net;
    net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(relay.Port());
    QString s[6];
    TDateTime d[6];
    net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d));
    const qint64 antes = relay.Down();
    net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d));
    const qint64 lista = relay.Down() - antes;
    QVERIFY(lista > 1000);
    // The list's answer comes in about a second and a half.
    relay.SetPace(int(qMax<qint64>(1, lista / 40)), 40);

    const TNetConnection::TWaitHook anterior = TNetConnection::WaitHook();
    int ganchos = 0;
    bool reentrou = false, dentro = false;
    QString recusa;
    Variant outra;
    TNetConnection direta;
    direta.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
    direta.SetHost(m_amb->Srv.Host());
    direta.SetPort(m_amb->Srv.Port());
    TNetConnection::SetWaitHook([&] {
        reentrou = reentrou || dentro;
        dentro = true;
        if (++ganchos == 1) {
            // A call on the waiting connection would read the other's answer: refused. Another
            // connection's call is made, and waits without the hook.
            try {
                net.Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")});
            } catch (const Exception &e) {
                recusa = e.Message();
            }
            outra = direta.Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")});
        }
        dentro = false;
    });
    QList<TNetProgress> visto;
    net.OnProgress = [&](const TNetProgress &p) { visto << p; };
    const Variant resposta = net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d));
    TNetConnection::SetWaitHook(anterior);

    QVERIFY(!resposta.IsNullOrEmpty());
    QVERIFY(ganchos > 3);
    QVERIFY(!reentrou);
    QVERIFY2(recusa.startsWith(QStringLiteral("Aguarde o fim da chamada em andamento")), qPrintable(recusa));
    QVERIFY(!outra.IsNullOrEmpty());
    QVERIFY(visto.size() > 3);
    for (qsizetype i = 0; i < visto.size(); ++i) {
        QVERIFY(visto[i].BytesTotal > 0);
        QCOMPARE(visto[i].BytesTotal, visto.first().BytesTotal);
        QVERIFY(visto[i].Bytes <= visto[i].BytesTotal);
        QCOMPARE(visto[i].Rows, qint64(-1));
        if (i > 0)
            QVERIFY(visto[i].Bytes > visto[i - 1].Bytes);
    }
    QVERIFY(visto.last().Bytes > visto.first().Bytes);
    QVERIFY(visto.first().BytesTotal <= lista);

    // Rows counted while the answer comes (a decoder's SetRowsSoFar, here from the hook) are told
    // with the bytes; outside a call they are not kept for the next one.
    qint64 contadas = 0;
    TNetConnection::SetWaitHook([&] { net.SetRowsSoFar(contadas += 10, 500); });
    visto.clear();
    net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d));
    TNetConnection::SetWaitHook(anterior);
    QVERIFY(visto.size() > 3);
    QCOMPARE(visto.first().Rows, qint64(-1));
    QVERIFY(visto.last().Rows > 0 && visto.last().Rows <= contadas);
    QCOMPARE(visto.last().RowsTotal, qint64(500));
    net.SetRowsSoFar(7, 7);
    visto.clear();
    net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d));
    QVERIFY(!visto.isEmpty());
    QCOMPARE(visto.first().Rows, qint64(-1));

    // The connection serves the next call as before.
    QVERIFY(!net.Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}).IsNullOrEmpty());

    // A progress handler that fails ends the call: the half-read answer goes with the connection,
    // and the next call connects again.
    net.OnProgress = [](const TNetProgress &) { throw Exception(QStringLiteral("parou")); };
    QVERIFY_THROWS_EXCEPTION(Exception, net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d)));
    QVERIFY(!net.Connected());
    net.OnProgress = nullptr;
    relay.SetPace(1, 0);
    QVERIFY(!net.Call(QStringLiteral("GetReembSupri"), ArgsDaLista(s, d)).IsNullOrEmpty());
}

void TstEspera::textoDoProgresso_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("linhas");
    QTest::addColumn<qint64>("totalLinhas");
    QTest::addColumn<QString>("texto");
    QTest::newRow("linhas de um total") << qint64(9000000) << qint64(40000000) << qint64(12345) << qint64(100000)
                                        << QStringLiteral("Recebidas 12.345 de 100.000 solicitações...");
    QTest::newRow("linhas sem total") << qint64(9000000) << qint64(-1) << qint64(1234567) << qint64(-1)
                                      << QStringLiteral("Recebidas 1.234.567 solicitações...");
    QTest::newRow("nenhuma linha ainda") << qint64(10) << qint64(-1) << qint64(0) << qint64(-1)
                                         << QStringLiteral("Recebidas 0 solicitações...");
    QTest::newRow("MB de um total") << qint64(1258291) << qint64(435000000) << qint64(-1) << qint64(-1)
                                    << QStringLiteral("Recebendo solicitações: 1,2 de 414,8 MB...");
    QTest::newRow("KB de um total") << qint64(2048) << qint64(40000) << qint64(-1) << qint64(-1)
                                    << QStringLiteral("Recebendo solicitações: 2 de 40 KB...");
    QTest::newRow("nada ainda") << qint64(0) << qint64(-1) << qint64(-1) << qint64(-1)
                                << QStringLiteral("Aguardando as solicitações do servidor...");
    QTest::newRow("bytes sem total") << qint64(3 * 1024 * 1024) << qint64(-1) << qint64(-1) << qint64(-1)
                                     << QStringLiteral("Recebendo solicitações: 3,0 MB...");
}

void TstEspera::textoDoProgresso()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, totalBytes);
    QFETCH(qint64, linhas);
    QFETCH(qint64, totalLinhas);
    QFETCH(QString, texto);
    TNetProgress p;
    p.Bytes = bytes;
    p.BytesTotal = totalBytes;
    p.Rows = linhas;
    p.RowsTotal = totalLinhas;
    QCOMPARE(Showavi::TextoProgresso(p, QStringLiteral("solicitações")), texto);
    QCOMPARE(Showavi::TextoProgresso(p, QStringLiteral("itens"), false),
             QString(texto)
                 .replace(QStringLiteral("Recebidas"), QStringLiteral("Recebidos"))
                 .replace(QStringLiteral("as solicitações"), QStringLiteral("os itens"))
                 .replace(QStringLiteral("solicitações"), QStringLiteral("itens")));
}

// ---------------------------------------------------------------------------- the window

void TstEspera::telaVivaNaCargaLonga()
{
    if (!g_x.Available())
        QSKIP(qPrintable(g_x.Why()));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool não instalado");

    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    TfrmReembSupri *f = AbreTelaPor(relay.Port());
    QVERIFY(f);
    const QPointer<TfrmReembSupri> tela = f;

    // A button of another window, beside the main one; its click is counted with whether the
    // load was still running.
    bool emCarga = false, clicado = false, clicadoEmCarga = false;
    QPushButton botao(QStringLiteral("Outro"));
    botao.setGeometry(1050, 40, 160, 60);
    QObject::connect(&botao, &QPushButton::clicked, [&] {
        clicado = true;
        clicadoEmCarga = emCarga;
    });
    botao.show();
    // A window laid over the main one during the load, then taken away.
    QWidget capa;
    capa.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    capa.setAutoFillBackground(true);
    QPalette pal = capa.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 255));
    capa.setPalette(pal);
    capa.setGeometry(60, 90, 220, 160);
    QVERIFY(QTest::qWaitForWindowExposed(&botao));

    // The size of a reload decides the pace: the list then comes in about three seconds.
    const qint64 antes = relay.Down();
    QVERIFY(Despacha([f] { f->sbtVerificarClick(nullptr); }));
    const qint64 recarga = relay.Down() - antes;
    QVERIFY(recarga > 1000);
    relay.SetPace(int(qMax<qint64>(1, recarga / 75)), 40);

    QPointer<TForm> filtro;
    QRect ondeFiltro;
    QImage filtroNaTela, quadroA, quadroB, ondeFiltroDepois, ondeCapa;
    QString progressoA, progressoB;
    bool filtroVisivelNaCarga = true, veuSobreAJanela = false, terminou = false;
    QElapsedTimer relogio;
    int passo = 0;
    QTimer roteiro;
    roteiro.setInterval(20);
    QRect cartao;
    QObject::connect(&roteiro, &QTimer::timeout, [&] {
        const qint64 t = relogio.elapsed();
        if (passo == 0 && t >= 600) {
            ++passo;
            QWidget *veu = Showavi::Overlay();
            veuSobreAJanela = veu && veu->window() == m_janela && veu->isVisible();
            if (veu) {
                const QPoint c = veu->mapToGlobal(veu->rect().center());
                cartao = QRect(c.x() - 130, c.y() - 50, 260, 120);
            }
            filtroVisivelNaCarga = filtro && filtro->isVisible();
            quadroA = Tela(cartao);
            progressoA = Showavi::Progresso();
            ondeFiltroDepois = Tela(ondeFiltro);
            capa.show();
        } else if (passo == 1 && t >= 1100) {
            ++passo;
            quadroB = Tela(cartao);
            progressoB = Showavi::Progresso();
            capa.hide();
            // The main window's close button, a request of the window system.
            QCoreApplication::postEvent(m_janela->windowHandle(), new QCloseEvent);
            // A real click through the X server, on the other window's button.
            const QPoint b = botao.mapToGlobal(botao.rect().center());
            QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(b.x()),
                                                                 QString::number(b.y()), QStringLiteral("click"), QStringLiteral("1")});
        } else if (passo == 2 && t >= 1600) {
            ++passo;
            ondeCapa = Tela(capa.geometry());
            terminou = true;
            roteiro.stop();
        }
    });

    m_amb->Modal = [&](TForm *form) {
        auto *ff = dynamic_cast<Cli_kmr02100::TfrmFiltroReembSupri *>(form);
        if (!ff)
            return;
        for (TDateEditPlus *d : {ff->depDeSol, ff->depAteSol, ff->depDeApr, ff->depAteApr, ff->depDataVenDe, ff->depDataVenAte})
            d->SetDate(TDateTime());
        filtro = ff;
        QVERIFY(QTest::qWaitForWindowExposed(ff));
        QTest::qWait(200);
        ondeFiltro = QRect(ff->mapToGlobal(QPoint(0, 0)), ff->size());
        filtroNaTela = Tela(ondeFiltro);
        relogio.start();
        roteiro.start();
        emCarga = true;
        Dispatch([ff] { ff->sbtConfirmaClick(nullptr); });
        emCarga = false;
    };
    QElapsedTimer duracao;
    duracao.start();
    QVERIFY(Despacha([f] { f->sbtFiltroClick(nullptr); }));
    const qint64 durou = duracao.elapsed();
    roteiro.stop();
    relay.SetPace(1, 0);
    if (!terminou && durou >= 1800)
        QFAIL(qPrintable(QStringLiteral("a carga durou %1 ms e a janela ficou parada: nada rodou durante ela").arg(durou)));
    QVERIFY2(terminou, "a carga acabou antes do roteiro: o ritmo do relé não a alongou o bastante");
    QVERIFY(m_dlg->Errors().isEmpty());
    QVERIFY(f->cdsReembSupri->RecordCount() > 0);

    // The filter was gone before its load, and what it covered was drawn again.
    QVERIFY(!filtroVisivelNaCarga);
    QVERIFY(veuSobreAJanela);
    QVERIFY(!filtroNaTela.isNull());
    QVERIFY2(Iguais(filtroNaTela, ondeFiltroDepois) < 0.5,
             qPrintable(QStringLiteral("%1 da área do filtro ainda como ele estava").arg(Iguais(filtroNaTela, ondeFiltroDepois))));
    // Half a second apart the animation was not the same, and the count of requests come (of
    // all of them: a list answered whole says how many) had moved.
    QVERIFY(!quadroA.isNull());
    QVERIFY2(Iguais(quadroA, quadroB) < 0.995, "a animação não se moveu");
    const QString deTodas = QStringLiteral(" de %1 solicitações...")
                                .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(f->cdsReembSupri->RecordCount()));
    for (const QString &progresso : {progressoA, progressoB})
        QVERIFY2(progresso.startsWith(QStringLiteral("Recebidas ")) && progresso.endsWith(deTodas), qPrintable(progresso));
    QVERIFY(progressoA != progressoB);
    // The window laid over it and removed left no imprint half a second later.
    QVERIFY2(DaCor(ondeCapa, QColor(255, 0, 255)) < 0.01,
             qPrintable(QStringLiteral("%1 da área da outra janela ainda nela").arg(DaCor(ondeCapa, QColor(255, 0, 255)))));
    // The click waited for the call: it ran after it, not during it.
    QTRY_VERIFY_WITH_TIMEOUT(clicado, 5000);
    QVERIFY(!clicadoEmCarga);
    QVERIFY(Showavi::Progresso().isEmpty());
    QCOMPARE(Showavi::Nivel(), 0);
    // The close asked for during the call was refused: the window and its screen are there.
    QTest::qWait(100);
    QVERIFY(m_janela && m_janela->isVisible());
    QVERIFY(tela && tela->isVisible());
}

void TstEspera::contagemDaListaLonga()
{
    // A list long enough to come streamed (some 16,000 requests, over 4 MiB), reloaded through a
    // relay that makes it last about two seconds: the screen's progress counts the requests as
    // they arrive, and the list is all there at the end.
    const int acrescimo = 16000;
    QCOMPARE(FillData::Fill(m_amb->Srv.Config, FillData::DatabasePlan(m_amb->Srv.Config, acrescimo)), acrescimo);
    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    Kalvora::TConfig k = Kalvora::Config();
    k.ServerPort = relay.Port();
    Kalvora::SetConfig(k);
    TfrmReembSupri *f = m_amb->AbreTela();
    QVERIFY(f);
    const int total = f->cdsReembSupri->RecordCount();
    QVERIFY(total > acrescimo);
    const qint64 antes = relay.Down();
    QVERIFY(Despacha([f] { f->sbtVerificarClick(nullptr); }));
    const qint64 recarga = relay.Down() - antes;
    QVERIFY2(recarga > 4 * 1024 * 1024, qPrintable(QString::number(recarga)));
    relay.SetPace(int(recarga / 50), 40);

    QStringList vistos;
    QTimer amostra;
    amostra.setInterval(30);
    QObject::connect(&amostra, &QTimer::timeout, [&] {
        const QString t = Showavi::Progresso();
        if (!t.isEmpty() && (vistos.isEmpty() || vistos.constLast() != t))
            vistos << t;
    });
    amostra.start();
    const bool ok = Despacha([f] { f->sbtVerificarClick(nullptr); });
    amostra.stop();
    relay.SetPace(1, 0);
    QVERIFY(ok);
    QVERIFY(m_dlg->Errors().isEmpty());
    QCOMPARE(f->cdsReembSupri->RecordCount(), total);

    // The count moved, never back, below the list's size; the server gives no total ahead.
    static const QRegularExpression contagem(QStringLiteral("^Recebidas ([0-9.]+) solicitações\\.\\.\\.$"));
    QList<int> contadas;
    for (const QString &t : vistos) {
        const QRegularExpressionMatch m = contagem.match(t);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).remove(u'.').toInt();
        QVERIFY2(contadas.isEmpty() || n >= contadas.constLast(), qPrintable(vistos.join(u'|')));
        contadas << n;
    }
    QVERIFY2(contadas.size() >= 2, qPrintable(vistos.join(u'|')));
    QVERIFY(contadas.constFirst() < contadas.constLast());
    QVERIFY(contadas.constLast() <= total);
    QVERIFY(Showavi::Progresso().isEmpty());
}

void TstEspera::filtroVoltaSeACargaFalha()
{
    // The filter leaves before its load; a load that fails brings it back, its run still going,
    // for the criteria to be changed or the run cancelled.
    TfrmReembSupri *f = m_amb->AbreTela();
    QVERIFY(f);
    bool confirmou = true, visivelAntes = false, visivelDepois = false;
    m_amb->Modal = [&](TForm *form) {
        auto *ff = dynamic_cast<Cli_kmr02100::TfrmFiltroReembSupri *>(form);
        if (!ff)
            return;
        visivelAntes = ff->isVisible();
        m_amb->Srv.Stop();
        confirmou = Dispatch([ff] { ff->sbtConfirmaClick(nullptr); });
        visivelDepois = ff->isVisible() && ff->Modal();
    };
    m_dlg->Clear();
    QVERIFY(Despacha([f] { f->sbtFiltroClick(nullptr); }));
    QVERIFY(visivelAntes);
    QVERIFY(!confirmou);
    QVERIFY(visivelDepois);
    QVERIFY(!m_dlg->Errors().isEmpty());
    QVERIFY(!Cli_kmr02100::frmFiltroReembSupri->isVisible());
}

// ---------------------------------------------------------------------------- connecting and sending

bool TstEspera::AmbienteTls()
{
    if (!m_certs.IsValid()) {
        qWarning("%s", qPrintable(m_certs.ErrorString()));
        return false;
    }
    m_amb.reset();
    m_amb = std::make_unique<TAmbiente>();
    m_amb->Srv.Config.TlsCertificateFile = m_certs.Server.Cert;
    m_amb->Srv.Config.TlsKeyFile = m_certs.Server.Key;
    if (!m_amb->Inicia()) {
        qWarning("%s", qPrintable(m_amb->Erro));
        return false;
    }
    Kalvora::TConfig k = Kalvora::Config();
    k.ServerTls = true;
    k.ServerCaFile = m_certs.CaFile();
    Kalvora::SetConfig(k);
    if (!m_amb->Entra(QStringLiteral("ANA"))) {
        qWarning("%s", qPrintable(m_amb->Erro));
        return false;
    }
    return true;
}

void TstEspera::conexaoParada_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("libera");
    QTest::addColumn<int>("prazo");
    // The server's side of the TLS handshake held back in the relay, then let go while the call
    // waits: the call connects and is answered. Or never let go, or a connect that gets no
    // answer at all: the timeout ends it as before.
    QTest::newRow("TLS, negociação liberada") << QStringLiteral("127.0.0.1") << true << true << TNetConnection::DefaultTimeoutMs;
    QTest::newRow("TLS por nome, negociação liberada") << QStringLiteral("localhost") << true << true << TNetConnection::DefaultTimeoutMs;
    QTest::newRow("TLS, negociação até o prazo") << QStringLiteral("127.0.0.1") << true << false << 900;
    QTest::newRow("TCP sem resposta até o prazo") << QStringLiteral("127.0.0.1") << false << false << 900;
}

void TstEspera::conexaoParada()
{
    QFETCH(QString, host);
    QFETCH(bool, tls);
    QFETCH(bool, libera);
    QFETCH(int, prazo);
    if (tls)
        QVERIFY(AmbienteTls());
    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    relay.Hold(true);
    KmrTest::TStalledPort parada;
    QVERIFY(parada.Port());
    const quint16 porta = tls ? relay.Port() : parada.Port();
    const auto net = Conexao(porta, prazo);
    net->SetHost(host);
    int ganchos = 0;
    QString recusaChamada, recusaConexao;
    QList<TNetProgress> visto;
    net->OnProgress = [&](const TNetProgress &p) { visto << p; };
    QString erro;
    Variant itens;
    {
        const TGancho gancho([&] {
            if (++ganchos == 1) {
                // The connection being made takes no call nor another connect meanwhile.
                recusaChamada = ErroDe([&] { net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}); });
                recusaConexao = ErroDe([&] { net->SetConnected(true); });
                // A close meanwhile takes nothing the connect is making.
                net->Close();
            }
            if (libera && ganchos == 8)
                relay.Hold(false);
        });
        erro = ErroDe([&] { itens = net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}); });
    }
    QVERIFY2(ganchos >= 5, qPrintable(QString::number(ganchos)));
    QVERIFY2(recusaChamada.startsWith(Aguarde) && recusaChamada.contains(QStringLiteral("GetItens")), qPrintable(recusaChamada));
    QVERIFY2(recusaConexao.startsWith(Aguarde), qPrintable(recusaConexao));
    QVERIFY(!visto.isEmpty());
    QCOMPARE(visto.first().Bytes, qint64(0));
    if (libera) {
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        QVERIFY(!itens.IsNullOrEmpty());
        QVERIFY(net->Connected());
        // The connection serves the next call as before.
        QVERIFY(!net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}).IsNullOrEmpty());
    } else {
        QCOMPARE(erro, QStringLiteral("Não foi possível conectar ao servidor de aplicação %1:%2: tempo esgotado").arg(host).arg(porta));
        QVERIFY(!net->Connected());
    }
}

void TstEspera::conexaoRecusadaComGancho()
{
    // A refusal comes at once, with the socket's own words, whether the hook waits or not.
    quint16 fechada = 0;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        fechada = s.serverPort();
    }
    QString semGancho, comGancho;
    int ganchos = 0;
    {
        const TGancho gancho(nullptr);
        semGancho = ErroDe([&] { Conexao(fechada)->SetConnected(true); });
    }
    {
        const TGancho gancho([&] { ++ganchos; });
        comGancho = ErroDe([&] { Conexao(fechada)->SetConnected(true); });
    }
    QVERIFY2(semGancho.startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: ").arg(fechada)),
             qPrintable(semGancho));
    QCOMPARE(comGancho, semGancho);
    QCOMPARE(ganchos, 0);
}

void TstEspera::pedidoGrandeAoServidorLento_data()
{
    QTest::addColumn<int>("prazo");
    QTest::addColumn<QString>("erro");   // empty: the server answers
    QTest::newRow("servidor lê tudo") << TNetConnection::DefaultTimeoutMs << QString();
    QTest::newRow("prazo esgotado") << 700 << QStringLiteral("Tempo esgotado aguardando o servidor de aplicação 127.0.0.1:%1 (método GetItens).");
}

void TstEspera::pedidoGrandeAoServidorLento()
{
    QFETCH(int, prazo);
    QFETCH(QString, erro);
    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    const auto net = Conexao(relay.Port(), prazo);
    QVERIFY(!net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}).IsNullOrEmpty());
    // About two seconds of writing for the server to read: a receipt's bytes in an argument, far
    // more than the kernel's buffers on the way hold (the workstation's send buffer at its
    // largest, the relay's window and its own buffer).
    const QByteArray grande(12 << 20, 'x');
    QFile wmem(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    qint64 buffers = 4 << 20;
    if (wmem.open(QIODevice::ReadOnly))
        buffers = qMax(buffers, QString::fromLatin1(wmem.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(2).toLongLong());
    buffers += 512 * 1024;
    QVERIFY(buffers < grande.size() / 2);
    relay.SetUpPace(64 * 1024, 10);
    const qint64 antes = relay.Up();
    int ganchos = 0, ganchosEnviando = 0;
    QString recusa;
    QString obtido;
    {
        const TGancho gancho([&] {
            ++ganchos;
            // The request is still being written: more of it is left than the buffers hold.
            if (relay.Up() - antes < grande.size() - buffers) {
                ++ganchosEnviando;
                if (recusa.isEmpty())
                    recusa = ErroDe([&] { net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}); });
            }
        });
        obtido = ErroDe([&] { net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001"), grande}); });
    }
    relay.SetUpPace(1, 0);
    QVERIFY2(ganchosEnviando >= 3, qPrintable(QStringLiteral("%1 de %2").arg(ganchosEnviando).arg(ganchos)));
    QVERIFY2(recusa.startsWith(Aguarde), qPrintable(recusa));
    if (erro.isEmpty()) {
        // Whatever the server says of the extra argument, it said it: the request went whole.
        QVERIFY2(!obtido.startsWith(QStringLiteral("Tempo esgotado")) && !obtido.startsWith(QStringLiteral("Conexão com o servidor")),
                 qPrintable(obtido));
        QVERIFY(relay.Up() - antes >= grande.size());
    } else {
        QCOMPARE(obtido, erro.arg(relay.Port()));
        QVERIFY(!net->Connected());
        QVERIFY(relay.Up() - antes < grande.size());
    }
    // The connection (made again when it went) serves the next call.
    QVERIFY(!net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}).IsNullOrEmpty());
}

void TstEspera::gravacaoRepetida_data()
{
    QTest::addColumn<bool>("volta");
    // The save's answer is lost and the server gone: the save goes again, with pauses, until the
    // server is back or the connection's timeout is over.
    QTest::newRow("servidor volta") << true;
    QTest::newRow("servidor não volta") << false;
}

void TstEspera::gravacaoRepetida()
{
    QFETCH(bool, volta);
    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    const auto net = Conexao(relay.Port(), 2000);
    QVERIFY(!net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}).IsNullOrEmpty());
    relay.Hold(true);
    int ganchos = 0, ganchosSemServidor = 0, tentativas = 0;
    QString recusa;
    QString obtido;
    {
        const TGancho gancho([&] {
            ++ganchos;
            if (!relay.Accepted())
                return;
            if (tentativas == 0) {
                // The answer waits in the relay: the connection goes, and so does the server.
                tentativas = relay.Accepted();
                relay.Refuse(true);
                relay.Cut();
                return;
            }
            ++ganchosSemServidor;
            if (recusa.isEmpty())
                recusa = ErroDe([&] { net->Call(QStringLiteral("GetItens"), {QStringLiteral("0001"), QStringLiteral("0000000001")}); });
            if (volta && ganchosSemServidor == 12) {
                relay.Refuse(false);
                relay.Hold(false);
            }
        });
        obtido = ErroDe([&] { net->Call(QStringLiteral("SetExclReemb"), {QStringLiteral("0001"), QStringLiteral("0000000001")}); });
    }
    // The pauses ran the hook, and the save went again meanwhile.
    QVERIFY2(ganchosSemServidor >= 5, qPrintable(QStringLiteral("%1 de %2").arg(ganchosSemServidor).arg(ganchos)));
    QVERIFY(relay.Accepted() > tentativas + 1);
    QVERIFY2(recusa.startsWith(Aguarde) && recusa.contains(QStringLiteral("GetItens")), qPrintable(recusa));
    if (volta) {
        QVERIFY2(!obtido.startsWith(QStringLiteral("Não foi possível confirmar a gravação")), qPrintable(obtido));
        QVERIFY(net->Connected());
    } else {
        QVERIFY2(obtido.startsWith(QStringLiteral("Não foi possível confirmar a gravação (SetExclReemb): nenhum servidor de aplicação respondeu.")),
                 qPrintable(obtido));
    }
}

void TstEspera::telaVivaNaConexaoParada()
{
    if (!g_x.Available())
        QSKIP(qPrintable(g_x.Why()));
    QVERIFY(AmbienteTls());
    KmrTest::TSlowRelay relay(m_amb->Srv.Host(), m_amb->Srv.Port());
    QVERIFY(relay.Port());
    TfrmReembSupri *f = AbreTelaPor(relay.Port());
    QVERIFY(f);
    QVERIFY(f->cdsReembSupri->RecordCount() > 0);
    QWidget capa;
    capa.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    capa.setAutoFillBackground(true);
    QPalette pal = capa.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 255));
    capa.setPalette(pal);
    capa.setGeometry(60, 90, 220, 160);

    // The screen's connection goes; the next call connects again, and the server's side of the
    // handshake waits in the relay until the script lets it go.
    relay.Cut();
    relay.Hold(true);
    QImage quadroA, quadroB, ondeCapa;
    bool terminou = false;
    QRect cartao;
    QElapsedTimer relogio;
    int passo = 0;
    QTimer roteiro;
    roteiro.setInterval(20);
    QObject::connect(&roteiro, &QTimer::timeout, [&] {
        const qint64 t = relogio.elapsed();
        if (passo == 0 && t >= 600) {
            ++passo;
            if (QWidget *veu = Showavi::Overlay()) {
                const QPoint c = veu->mapToGlobal(veu->rect().center());
                cartao = QRect(c.x() - 130, c.y() - 50, 260, 120);
            }
            quadroA = Tela(cartao);
            capa.show();
        } else if (passo == 1 && t >= 1100) {
            ++passo;
            quadroB = Tela(cartao);
            capa.hide();
        } else if (passo == 2 && t >= 1600) {
            ++passo;
            ondeCapa = Tela(capa.geometry());
            terminou = true;
            relay.Hold(false);
            roteiro.stop();
        }
    });
    relogio.start();
    roteiro.start();
    const int antes = relay.Accepted();
    QVERIFY(Despacha([f] { f->sbtVerificarClick(nullptr); }));
    roteiro.stop();
    relay.Hold(false);
    QVERIFY2(terminou, "a janela ficou parada enquanto a conexão era feita: nada rodou durante ela");
    QVERIFY(relay.Accepted() > antes);
    QVERIFY(m_dlg->Errors().isEmpty());
    QVERIFY(f->cdsReembSupri->RecordCount() > 0);
    QVERIFY(!quadroA.isNull());
    QVERIFY2(Iguais(quadroA, quadroB) < 0.995, "a animação não se moveu");
    QVERIFY2(DaCor(ondeCapa, QColor(255, 0, 255)) < 0.01,
             qPrintable(QStringLiteral("%1 da área da outra janela ainda nela").arg(DaCor(ondeCapa, QColor(255, 0, 255)))));
    QCOMPARE(Showavi::Nivel(), 0);
}

KMR_GUI_TEST_MAIN(TstEspera)
#include "tst_espera.moc"
