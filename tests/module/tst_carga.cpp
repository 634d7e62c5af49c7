// The maintenance screen's life cycle (creation once, activation, pages, closing) and the loading of
// requests and items with relocation, against the application server on loopback.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_Comprovantes.h"
#include "GuiTest.h"
#include "ADOIBQuery.h"
#include "BtnPesquisa.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Lib00101.h"
#include "ManutIntegra.h"
#include "Menus.h"
#include "NetConnection.h"
#include "modulefixture.h"
#include <QPointer>
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

// Except for modoFilial, the tests get the screen from Abre, already loaded with the demo
// requests. They then move the cursor, change the database or stop the server behind the screen's
// back, and read the outcome from its datasets, the module's globals and the recorded dialogs.
// Init and Cleanup make and destroy the dialog recorder and the environment these tests share.
// Expectations rest on the demo rows: request 0001/0000000002 has two items, 0001/0000000005 has
// none, so new demo data can break them.
class TstCarga : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:
    void criadaUmaVez();
    void modoFilial_data();
    void modoFilial();
    void ativacaoReaplicaMascaras();
    void trocaDePagina();
    void fechamentoDesconectaELibera();

    void relocalizacao_data();
    void relocalizacao();
    void itensDaSolicitacaoCorrente();
    void verificarNosItensMantemItem();
    void falhaNaCargaMantemDados_data();
    void falhaNaCargaMantemDados();

private:
    // Declared before m_amb, so that even implicit destruction, which runs in reverse order, ends
    // the environment first.
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;
    // Logs in as `op` and opens the screen; nullptr when the log-in fails, so callers check the
    // result before using it.
    TfrmReembSupri *Abre(const QString &op = QStringLiteral("ANA"));
};

void TstCarga::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_amb = std::make_unique<TAmbiente>();
    QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
}

// The environment goes first: its destructor deletes the screens and resets the module's globals,
// and the dialog recorder is still there while that happens. The branch mode is a global outside
// the environment, so it is put back here; otherwise the value set by modoFilial would reach the
// next test.
void TstCarga::Cleanup()
{
    m_amb.reset();
    m_dlg.reset();
    Kalvora::SetModuFili(false);
}

TfrmReembSupri *TstCarga::Abre(const QString &op)
{
    if (!m_amb->Entra(op))
        return nullptr;
    // The first activation happens inside this call, with the modal driver confirming the filter,
    // so the requests are loaded on return.
    return m_amb->AbreTela();
}

// ---------------------------------------------------------------------------- life cycle

void TstCarga::criadaUmaVez()
{
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    QCOMPARE(f->Caption(), QStringLiteral("Reembolso de Suprimento de Valores"));
    QCOMPARE(f->lblCodTela->Caption(), QStringLiteral("KMR02000"));
    QCOMPARE(f->netReembSupri->ServerName(), QStringLiteral("KMR02000.rdmReembSupri"));
    QVERIFY(!f->netReembSupri->ThrowException());
    QVERIFY(f->netReembSupri->Connected());
    QCOMPARE(f->netReembSupri->Port(), quint16(m_amb->Srv.Port()));
    QVERIFY(boIdCriado);
    QCOMPARE(f->WindowState(), wsMaximized);
    QCOMPARE(Screen()->Cursor(), crDefault);
    QCOMPARE(Showavi::Nivel(), 0);
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFolhaDados);
    // The frame's pages, the items, then the receipts and the history.
    QCOMPARE(f->pgcPadrao->PageCount(), 5);
    QCOMPARE(f->pgcPadrao->Pages(2), f->tshItensReemb);
    QCOMPARE(f->pgcPadrao->Pages(3), f->fraComprovantes->tshComprovantes);
    QCOMPARE(f->pgcPadrao->Pages(4), f->fraComprovantes->tshHistorico);
    // The driver clears the filter's date ranges, so the list must hold as many requests as the
    // whole table.
    QCOMPARE(f->cdsReembSupri->RecordCount(), m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI")).ToInt());
    QCOMPARE(m_amb->FiltrosAbertos, 1);

    // A second entry shows the same screen again, maximised, without the filter.
    f->SetWindowState(wsNormal);
    // The window is set to normal beforehand so that the maximised state checked below can only
    // come from this call.
    CriaReembSupri();
    QCOMPARE(frmReembSupri, f);
    QCOMPARE(f->WindowState(), wsMaximized);
    QCOMPARE(m_amb->FiltrosAbertos, 1);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstCarga::modoFilial_data()
{
    QTest::addColumn<bool>("modoFilial");
    QTest::addColumn<QColor>("cor");
    QTest::addRow("branch mode: grey, disabled") << true << clBtnFace;
    QTest::addRow("no branch mode: info colour, enabled") << false << clInfoBk;
}

// The form is created directly instead of through Abre, because the state set on creation has to
// be read before the first showing loads data and the enabling rules change it.
void TstCarga::modoFilial()
{
    QFETCH(bool, modoFilial);
    QFETCH(QColor, cor);
    QVERIFY2(m_amb->Entra(QStringLiteral("ANA")), qPrintable(m_amb->Erro));
    // Must come before CreateForm, as the form's colours and enabling are checked right after
    // creation.
    Kalvora::SetModuFili(modoFilial);
    Application()->CreateForm(frmReembSupri);
    TfrmReembSupri *f = frmReembSupri;
    QCOMPARE(f->dbeCdFiliSolicitante->Color(), cor);
    QCOMPARE(f->dbeCdFiliSolicitante->Enabled(), !modoFilial);
    QCOMPARE(f->lblFiliSolicitante->Enabled(), !modoFilial);
    QCOMPARE(f->BtnPesqFiliSolicitante->Enabled(), !modoFilial);
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFolhaDados);
    // Showing it loads the requests; the enabling rules then take over, the colour stays.
    f->Show();
    QVERIFY(f->cdsReembSupri->RecordCount() > 0);
    QCOMPARE(f->dbeCdFiliSolicitante->Color(), cor);
}

// One configured mask feeds three fields in two datasets. The test sets it before opening, changes
// it while the screen is open, and expects the old value to be replaced on the next activation and
// not only when the screen is created.
void TstCarga::ativacaoReaplicaMascaras()
{
    Kalvora::TConfig k = Kalvora::Config();
    k.DBPictProduto = QStringLiteral("999.999;1;_");
    Kalvora::SetConfig(k);
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    auto mascaras = [f] {
        return QStringList{f->cdsItens->FieldByName(QStringLiteral("CDARVPROD"))->EditMask(),
                           f->qryProduto->FieldByName(QStringLiteral("CDARVPROD"))->EditMask(),
                           f->qryProduto->FieldByName(QStringLiteral("CDPRODUTO"))->EditMask()};
    };
    QCOMPARE(mascaras(), QStringList(3, QString("999.999;1;_")));

    // Another MDI child becomes active, then this screen again: the masks are read anew.
    k.DBPictProduto = QStringLiteral("99.99.99;0;_");
    Kalvora::SetConfig(k);
    // Showing another form takes the activation away, so that the Activate below is a real change.
    // The filter count staying at 1 shows that a repeated activation doesn't ask for the filter
    // again.
    TForm outra;
    outra.Show();
    QVERIFY(!f->Active());
    f->Activate();
    QCOMPARE(mascaras(), QStringList(3, QString("99.99.99;0;_")));
    QCOMPARE(m_amb->FiltrosAbertos, 1);
}

void TstCarga::trocaDePagina()
{
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    // Changes the page as a click on its tab would; the checked menu item and the focus on the
    // items grid must follow. The menu is then tried in the other direction.
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshItensReemb);
    QVERIFY(f->mnuItensReemb->Checked());
    QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbgItensReemb));
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFolhaDados->PageIndex()));
    QVERIFY(!f->mnuItensReemb->Checked());
    QVERIFY(f->mnuFolhaDados->Checked());
    // The menu item makes the page active as code does.
    f->mnuItensReemb->Click();
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshItensReemb);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstCarga::fechamentoDesconectaELibera()
{
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    // QPointer turns null when its object is destroyed, which lets the test observe the release
    // without touching freed memory.
    QPointer<TfrmReembSupri> viva(f);
    QPointer<TNetConnection> net(f->netReembSupri);
    // An integration screen left behind by a conclusion goes with the close.
    Lib00101::frmManutIntegra = new TfrmManutIntegra;
    QPointer<TfrmManutIntegra> integracao(Lib00101::frmManutIntegra);
    TCloseAction acao = caHide;
    // Called directly so that the close action can be read: it goes in as caHide and must come
    // back as caFree. The form itself still exists afterwards, so its connection can be checked
    // for having been dropped.
    f->FormClose(f, acao);
    QCOMPARE(acao, caFree);
    QVERIFY(!net->Connected());
    QVERIFY(!integracao);
    QCOMPARE(Lib00101::frmManutIntegra, nullptr);

    f->Close();
    // The form's release is completed by the message loop, so the pointers are checked only after
    // the pending messages have run.
    Application()->ProcessMessages();
    QVERIFY(!viva);
    QCOMPARE(frmReembSupri, nullptr);
    QVERIFY(!boIdCriado);

    // A later entry creates and connects a new screen, whose first activation opens the filter.
    TfrmReembSupri *nova = m_amb->AbreTela();
    QVERIFY(nova);
    QVERIFY(nova->netReembSupri->Connected());
    QVERIFY(nova->cdsReembSupri->RecordCount() > 0);
    // The counter belongs to the environment, which outlives both screens: one filter for the
    // first, one for the new one.
    QCOMPARE(m_amb->FiltrosAbertos, 2);
}

// ---------------------------------------------------------------------------- loading

void TstCarga::relocalizacao_data()
{
    // Columns `inicial` and `esperada` are written "branch/number", while `chave` joins the two
    // without a separator. A `linha` of -1 leaves the row number unchecked.
    QTest::addColumn<QStringList>("mudancas");   // made on the server's database after the first load
    QTest::addColumn<QString>("inicial");        // current request before the reload
    QTest::addColumn<QString>("chave");          // "" = Verificar; otherwise the key a save returned
    QTest::addColumn<QString>("esperada");
    QTest::addColumn<int>("linha");

    // With request 1 deleted, request 5 moves from row 5 to row 4, so keeping the old row number
    // would land on the wrong request.
    QTest::addRow("same request when the order changed")
        << QStringList{"DELETE FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'",
                       "DELETE FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'"}
        << "0001/0000000005" << "" << "0001/0000000005" << 4;
    // Request 5 has no items, so only its own row is deleted. The reload can't find the key and
    // falls back to row 1.
    QTest::addRow("first request when it no longer matches")
        << QStringList{"DELETE FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000005'"}
        << "0001/0000000005" << "" << "0001/0000000001" << 1;
    // The number is changed to upper case letters on the server and looked up in lower case, so
    // the search has to ignore case.
    QTest::addRow("key differing only in case")
        << QStringList{"UPDATE SOLISUPRI SET NRSOLISUPRI = 'AB00000005' WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000005'"}
        << "0001/0000000001" << "0001ab00000005" << "0001/AB00000005" << -1;
    QTest::addRow("key returned by a save")
        << QStringList{} << "0001/0000000001" << "00020000000003" << "0002/0000000003" << -1;
    // Only the first 14 characters count, 4 of branch and 10 of number: "000200000000039" gives
    // 0002 and 0000000003, and the final 9 is ignored.
    QTest::addRow("key longer than branch and number")
        << QStringList{} << "0001/0000000001" << "000200000000039" << "0002/0000000003" << -1;
}

void TstCarga::relocalizacao()
{
    QFETCH(QStringList, mudancas);
    QFETCH(QString, inicial);
    QFETCH(QString, chave);
    QFETCH(QString, esperada);
    QFETCH(int, linha);
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    // "0001/0000000005" splits into "0001" and, past the slash at index 4, "0000000005". The
    // cursor is placed before the database changes, so the reload starts from a position that may
    // no longer exist.
    QVERIFY(VaiPara(f, inicial.left(4), inicial.mid(5)));
    for (const QString &sql : mudancas)
        QVERIFY2(m_amb->Executa(sql), qPrintable(m_amb->Erro));
    // An empty key goes through the button and keeps the current request; otherwise the load is
    // called with the key to stand on, as after a save.
    if (chave.isEmpty())
        QVERIFY(Despacha([f] { f->sbtVerificarClick(f->sbtVerificar); }));
    else
        QVERIFY(Despacha([f, chave] { f->GetReembSupri(true, chave); }));
    QCOMPARE(Chave(f), esperada);
    if (linha > 0)
        QCOMPARE(f->cdsReembSupri->RecNo(), linha);
    // The items shown are the current request's.
    if (f->cdsItens->RecordCount() > 0)
        QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString(), esperada.mid(5));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(Showavi::Nivel(), 0);
}

void TstCarga::itensDaSolicitacaoCorrente()
{
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000002")));
    QCOMPARE(f->cdsItens->RecordCount(), 2);
    QStringList produtos;
    for (f->cdsItens->First(); !f->cdsItens->Eof(); f->cdsItens->Next()) {
        QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString(), QStringLiteral("0000000002"));
        produtos << f->cdsItens->FieldByName(QStringLiteral("CDPRODSOLISUP"))->AsString();
    }
    QCOMPARE(produtos, (QStringList{"0000000005", "0000000006"}));
    // A request without items shows an empty list.
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000005")));
    // An empty list still has to be an open dataset, not a closed one.
    QVERIFY(f->cdsItens->Active());
    QCOMPARE(f->cdsItens->RecordCount(), 0);
}

// With the items page active, the same button reloads the items. Deleting product 1 moves product
// 3 from row 2 to row 1, so the item has to be found again by its key.
void TstCarga::verificarNosItensMantemItem()
{
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    f->pgcPadrao->SetActivePage(f->tshItensReemb);
    QVERIFY(f->cdsItens->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000003"))));
    QCOMPARE(f->cdsItens->RecNo(), 2);
    QVERIFY(m_amb->Executa(QStringLiteral("DELETE FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = "
                                          "'0000000001' AND CDPRODSOLISUP = '0000000001'")));
    QVERIFY(Despacha([f] { f->sbtVerificarClick(f->sbtVerificar); }));
    QCOMPARE(f->cdsItens->RecordCount(), 1);
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("CDPRODSOLISUP"))->AsString(), QStringLiteral("0000000003"));
    // The request list was not reloaded.
    QCOMPARE(Chave(f), QStringLiteral("0001/0000000001"));
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstCarga::falhaNaCargaMantemDados_data()
{
    QTest::addColumn<bool>("servidorParado");
    QTest::addRow("refused by the server") << false;
    QTest::addRow("server unreachable") << true;
}

// Whichever way the reload fails, the operator sees exactly one error and the screen keeps its old
// rows, position and items. Request 6 is chosen because it isn't the first: a cursor thrown back
// to the start would show.
void TstCarga::falhaNaCargaMantemDados()
{
    QFETCH(bool, servidorParado);
    TfrmReembSupri *f = Abre();
    QVERIFY(f);
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000006")));
    const int antes = f->cdsReembSupri->RecordCount();
    if (servidorParado) {
        m_amb->Srv.Stop();
        // The connection is dropped as well, so that the reload has to connect again and finds no
        // server.
        f->netReembSupri->SetConnected(false);
    } else {
        // The filter form stays alive after its modal run and the reload takes its criteria from
        // there, so a malformed list makes the server refuse the request while the connection
        // still works.
        Cli_kmr02100::frmFiltroReembSupri->ListaTipoSup = QStringLiteral("não é uma lista");
    }
    QVERIFY(!Despacha([f] { f->sbtVerificarClick(f->sbtVerificar); }));
    QCOMPARE(m_dlg->Shown.size(), 1);
    QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtError);
    QVERIFY(!m_dlg->Shown.first().Text.isEmpty());
    QCOMPARE(f->cdsReembSupri->RecordCount(), antes);
    QCOMPARE(Chave(f), QStringLiteral("0001/0000000006"));
    QCOMPARE(f->cdsItens->RecordCount(), 2);
    // The level must return to 0 on the failure path too, not just after a successful load.
    QCOMPARE(Showavi::Nivel(), 0);
}

KMR_GUI_TEST_MAIN(TstCarga)
#include "tst_carga.moc"
