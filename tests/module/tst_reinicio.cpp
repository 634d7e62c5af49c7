// The operator's screen through a restart of the application server: the session lives in the
// database, so the screen that stayed open goes on (its next call reconnects presenting the same
// token) without a new log-in and without losing what it shows. Real server, demo databases,
// widgets offscreen.
#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "GuiTest.h"
#include "NetConnection.h"
#include "modulefixture.h"
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

class TstReinicio : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void telaSegueAposReinicio_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        for (auto k : TTestDatabase::Kinds())
            QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
    }
    void telaSegueAposReinicio()
    {
        QFETCH(TTestDatabase::TKind, kind);
        KmrTest::TTestDialogs dlg;
        TAmbiente amb(kind);
        QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));
        QVERIFY2(amb.Entra(QStringLiteral("ANA")), qPrintable(amb.Erro));
        TfrmReembSupri *f = amb.AbreTela();
        QVERIFY(f && f->cdsReembSupri->RecordCount() > 0);
        const int requests = f->cdsReembSupri->RecordCount();
        QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));   // ANA's, pending
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
        dlg.Clear();

        QVERIFY2(amb.Srv.Restart(true), qPrintable(amb.Srv.ErrorString()));

        // The same screen, the same session: a change saved, the list as it was.
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        f->cdsReembSupri->FieldByName(QStringLiteral("DSOBSSOLISUP"))->SetAsString(QStringLiteral("Depois do reinício"));
        QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
        QCOMPARE(dlg.Texts(), QStringList());
        QCOMPARE(amb.Le(QStringLiteral("SELECT DSOBSSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")).ToString(),
                 QStringLiteral("Depois do reinício"));
        QCOMPARE(f->cdsReembSupri->RecordCount(), requests);
        QCOMPARE(Chave(f), QStringLiteral("0001/0000000001"));
    }
};

KMR_GUI_TEST_MAIN(TstReinicio)
#include "tst_reinicio.moc"
