// The real package, loaded as the host loads it: its entry and exported module variables, one
// screen per load however often the entry runs, a new screen after the screen was closed, and the
// package's end as the host ends it (each unit finalised once, its screens freed).
#include "ButtonFlat.h"
#include "GuiTest.h"
#include "Cli_kmr02000.h"
#include "Cli_kmr02100.h"
#include "FrmFiltroPadrao.h"
#include "Lib00101.h"
#include "ModuleLoader.h"
#include "NetConnection.h"
#include "ambiente.h"
#include <QLibrary>
#include <QPointer>
#include <QtTest>

using namespace ModuleTest;

class TstPacote : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Cleanup() override;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void exportaVariaveis_data();
    void exportaVariaveis();
    void umaTelaPorCarga();
    void fecharLiberaENovaEntradaCria();
    void fimLiberaAsTelasUmaVez();

private:
    void Fecha();
    // Reads the package's variable afresh at each call, so the result becomes null once the screen
    // has closed. It needs m_tela resolved by initTestCase.
    Cli_kmr02000::TfrmReembSupri *Tela() const { return *m_tela; }

    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TServidor> m_srv;
    std::unique_ptr<TModuleLoader> m_loader;
    QLibrary m_pkg;
    // Address of the package's own pointer, not a copy of it; hence the double indirection. The
    // same goes for the two addresses below.
    Cli_kmr02000::TfrmReembSupri **m_tela = nullptr;
    bool *m_criado = nullptr;
    qint32 *m_operacao = nullptr;
    // Filter screens confirmed since the last Cleanup.
    int m_filtros = 0;
};

void TstPacote::initTestCase()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_srv = std::make_unique<TServidor>();
    QVERIFY2(m_srv->Inicia(), qPrintable(m_srv->Erro));
    QVERIFY2(m_srv->Entra(QStringLiteral("ANA")), qPrintable(m_srv->Erro));
    // The filter screen is confirmed as it comes (its default dates).
    m_srv->Modal = [this](TForm *f) {
        // Other modal forms fail the cast and are neither answered nor counted.
        if (auto *filtro = dynamic_cast<TfrmFiltroPadrao *>(f)) {
            ++m_filtros;
            filtro->sbtConfirma->Click();
        }
    };

    // Loaded through the host's own loader, which resolves and calls IniProc.
    m_loader = std::make_unique<TModuleLoader>(QStringList{QStringLiteral(KMR_PACKAGE_DIR)});
    // An empty path means the package was not found, so the test stops here instead of failing
    // later with a less clear load error.
    QVERIFY(!m_loader->Find(QStringLiteral(KMR_PACKAGE_FILE)).isEmpty());
    m_pkg.setFileName(m_loader->Find(QStringLiteral(KMR_PACKAGE_FILE)));
    QVERIFY2(m_pkg.load(), qPrintable(m_pkg.errorString()));
    auto variavel = reinterpret_cast<void *(*)(const char *)>(m_pkg.resolve("PkgVariavel"));
    QVERIFY(variavel);
    // PkgVariavel returns an untyped address, so each cast must repeat the variable's declared
    // type by hand; the compiler cannot check it.
    m_tela = static_cast<Cli_kmr02000::TfrmReembSupri **>(variavel("Cli_kmr02000.frmReembSupri"));
    m_criado = static_cast<bool *>(variavel("Cli_kmr02000.boIdCriado"));
    m_operacao = static_cast<qint32 *>(variavel("Cli_kmr02000.inOperac"));
    QVERIFY(m_tela && m_criado && m_operacao);
    // The unit initialisation ran when the package was loaded.
    QCOMPARE(*m_tela, nullptr);
    // No entry has run yet, so these are the values that loading alone leaves behind.
    QCOMPARE(*m_criado, false);
    QCOMPARE(*m_operacao, 0);
}

void TstPacote::cleanupTestCase()
{
    // The screen holds an open connection to the server, so it goes first; the helpers then follow
    // in reverse order of creation.
    Fecha();
    m_loader.reset();
    m_srv.reset();
    m_dlg.reset();
}

void TstPacote::Cleanup()
{
    Fecha();
    m_filtros = 0;
    // The filter screen lives as long as the package: the next entry shows the same one.
    auto variavel = reinterpret_cast<void *(*)(const char *)>(m_pkg.resolve("PkgVariavel"));
    // Both a missing PkgVariavel and an unknown variable name end up as null here, and then there
    // is nothing to keep.
    if (auto **filtro = variavel ? static_cast<Cli_kmr02100::TfrmFiltroReembSupri **>(
                                       variavel("Cli_kmr02100.frmFiltroReembSupri"))
                                 : nullptr)
        Keep(*filtro);
}

void TstPacote::Fecha()
{
    // The first test covers a failed initTestCase, where no address was resolved; the second
    // covers a screen that is not open.
    if (m_tela && *m_tela) {
        (*m_tela)->Close();
        // Lets the work queued by Close finish, so the next test starts without the old screen.
        Application()->ProcessMessages();
    }
}

void TstPacote::exportaVariaveis_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("exportada");
    QTest::addRow("screen") << "Cli_kmr02000.frmReembSupri" << true;
    QTest::addRow("created flag") << "Cli_kmr02000.boIdCriado" << true;
    QTest::addRow("items changed flag") << "Cli_kmr02000.boItensAlterados" << true;
    QTest::addRow("operation") << "Cli_kmr02000.inOperac" << true;
    QTest::addRow("filter record") << "Cli_kmr02100.Filtro" << true;
    QTest::addRow("filter screen") << "Cli_kmr02100.frmFiltroReembSupri" << true;
    // Three units have a boIdCriado, so the unit prefix is what tells them apart.
    QTest::addRow("filter created flag") << "Cli_kmr02100.boIdCriado" << true;
    QTest::addRow("due-date dialog") << "Cli_kmr02200.frmDtVencCont" << true;
    QTest::addRow("due-date created flag") << "Cli_kmr02200.boIdCriado" << true;
    QTest::addRow("due-date confirmed flag") << "Cli_kmr02200.boConfirma" << true;
    QTest::addRow("unknown name") << "Cli_kmr02000.naoExiste" << false;
    // The same variable is found as Cli_kmr02000.inOperac; without its unit it must not be.
    QTest::addRow("name without unit") << "inOperac" << false;
}

void TstPacote::exportaVariaveis()
{
    QFETCH(QString, nome);
    QFETCH(bool, exportada);
    auto variavel = reinterpret_cast<void *(*)(const char *)>(m_pkg.resolve("PkgVariavel"));
    QVERIFY(variavel);
    // One comparison serves both kinds of row: an address is expected when exportada is true, null
    // when it is false.
    QCOMPARE(variavel(nome.toLatin1().constData()) != nullptr, exportada);
    auto nomes = reinterpret_cast<const char *(*)()>(m_pkg.resolve("PkgVariaveis"));
    QVERIFY(nomes);
    // Splitting at the commas compares whole names. A plain substring search would find inOperac
    // inside Cli_kmr02000.inOperac and break the last row.
    QCOMPARE(QString::fromLatin1(nomes()).split(u',').contains(nome), exportada);
    // The variables are in the package's dynamic symbols under their own names as well.
    QVERIFY(m_pkg.resolve("_ZN12Cli_kmr020008inOperacE"));
    QVERIFY(m_pkg.resolve("IniProc"));
}

void TstPacote::umaTelaPorCarga()
{
    QVERIFY(m_loader->Run(QStringLiteral(KMR_PACKAGE_FILE)));
    Cli_kmr02000::TfrmReembSupri *f = Tela();
    QVERIFY(f);
    QVERIFY(*m_criado);
    QCOMPARE(m_filtros, 1);
    QCOMPARE(f->WindowState(), wsMaximized);
    QVERIFY(f->Visible());
    QVERIFY(f->netReembSupri->Connected());
    QCOMPARE(Screen()->Cursor(), crDefault);

    // The entry again: the same screen, shown and maximised, and no second filter.
    f->SetWindowState(wsNormal);
    // The window was set to normal just before, so the maximised state checked below can come only
    // from this second entry.
    QVERIFY(m_loader->Run(QStringLiteral(KMR_PACKAGE_FILE)));
    QCOMPARE(Tela(), f);
    QCOMPARE(m_filtros, 1);
    QCOMPARE(f->WindowState(), wsMaximized);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstPacote::fecharLiberaENovaEntradaCria()
{
    QVERIFY(m_loader->Run(QStringLiteral(KMR_PACKAGE_FILE)));
    // A QPointer turns null when its object is destroyed, so the checks below prove that the
    // screen was freed and not merely hidden. A plain pointer would be left dangling.
    QPointer<Cli_kmr02000::TfrmReembSupri> primeira(Tela());
    QVERIFY(primeira);
    QPointer<TNetConnection> net(primeira->netReembSupri);
    primeira->sbtFechar->Click();
    Application()->ProcessMessages();
    QVERIFY(!primeira);
    QVERIFY(!net);
    // The package must also clear its own variable, which a QPointer in the test says nothing
    // about.
    QCOMPARE(Tela(), nullptr);
    QCOMPARE(*m_criado, false);

    QVERIFY(m_loader->Run(QStringLiteral(KMR_PACKAGE_FILE)));
    QVERIFY(Tela());
    QVERIFY(Tela()->netReembSupri->Connected());
    QVERIFY(*m_criado);
    // One filter for each screen created: 1 from the first entry and 1 from this one.
    QCOMPARE(m_filtros, 2);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

namespace {
QStringList g_finalizadas;   // units reported finalised, in order
}

void TstPacote::fimLiberaAsTelasUmaVez()
{
    QVERIFY(m_loader->Run(QStringLiteral(KMR_PACKAGE_FILE)));
    auto variavel = reinterpret_cast<void *(*)(const char *)>(m_pkg.resolve("PkgVariavel"));
    auto **filtro = static_cast<Cli_kmr02100::TfrmFiltroReembSupri **>(variavel("Cli_kmr02100.frmFiltroReembSupri"));
    QPointer<Cli_kmr02000::TfrmReembSupri> tela(Tela());
    QPointer<Cli_kmr02100::TfrmFiltroReembSupri> telaFiltro(*filtro);
    // An integration screen a conclusion left behind goes with the package too.
    Lib00101::frmManutIntegra = new TfrmManutIntegra(Application()->MainWindow());
    QPointer<TfrmManutIntegra> integracao(Lib00101::frmManutIntegra);
    QVERIFY(tela && telaFiltro);

    // The host's end: each unit once, in the reverse order of the units, their screens freed.
    g_finalizadas.clear();
    const QtMessageHandler antes = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        static const QRegularExpression re(QStringLiteral("unidade (Cli_kmr02\\d00) finalizada"));
        const QRegularExpressionMatch match = re.match(m);
        if (match.hasMatch())
            g_finalizadas << match.captured(1);
    });
    const int encerrados = m_loader->Finaliza();
    const int novamente = m_loader->Finaliza();
    qInstallMessageHandler(antes);
    QCOMPARE(encerrados, 1);
    QCOMPARE(novamente, 0);
    QCOMPARE(g_finalizadas, (QStringList{QStringLiteral("Cli_kmr02200"), QStringLiteral("Cli_kmr02100"),
                                         QStringLiteral("Cli_kmr02000")}));
    QVERIFY(!tela);
    QVERIFY(!telaFiltro);
    QVERIFY(!integracao);
    QCOMPARE(Tela(), nullptr);
    QCOMPARE(*filtro, nullptr);
    QCOMPARE(Lib00101::frmManutIntegra, nullptr);
    QCOMPARE(*m_criado, false);

    // An entry after the end starts the units afresh: a new screen, and its filter again.
    QVERIFY(m_loader->Run(QStringLiteral(KMR_PACKAGE_FILE)));
    QVERIFY(Tela());
    QVERIFY(*filtro);
    QCOMPARE(m_filtros, 2);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

KMR_GUI_TEST_MAIN(TstPacote)
#include "tst_pacote.moc"
