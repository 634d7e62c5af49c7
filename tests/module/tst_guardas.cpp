// Who may change or delete a request: the guards by status, requester and approver, the Alterar
// and Excluir commands, and the deletion on the server.
#include "Cli_kmr02000.h"
#include "GuiTest.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "modulefixture.h"
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// Alterar and Excluir share this one access refusal, while their status refusals have separate
// texts. Row expectations therefore also show which guard spoke: for a released request, AlteraL
// comes from the edit path and ExclL from the delete path.
const QString OperNaoAltera = QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento.");
const QString AlteraA = QStringLiteral("Operação bloqueada! Solicitação está Aprovada.");
const QString AlteraL = QStringLiteral("Operação bloqueada! Solicitação está Liberada.");
const QString AlteraC = QStringLiteral("Operação Bloqueada! Solicitação está Concluída.");
const QString ExclA = QStringLiteral("Solicitação de suprimento foi aprovada.");
const QString ExclL = QStringLiteral("Solicitação de suprimento foi liberada.");
const QString ExclC = QStringLiteral("Solicitação de suprimento está concluida.");
const QString Excl = QStringLiteral("Confirma exclusão?");

// Demo requests: 0001/1 pending by ANA for FOR001 (approver BRUNO); 0002/1 pending by CARLA for
// FOR003 (approvers BRUNO, CARLA); 0001/6 approved, by ANA, FOR001; 0001/13 released; 0001/15
// concluded. ELISA is neither requester nor approver of any of them.
const QString P1 = QStringLiteral("0001/0000000001");
const QString P2 = QStringLiteral("0002/0000000001");
const QString A1 = QStringLiteral("0001/0000000006");
const QString L1 = QStringLiteral("0001/0000000013");
const QString C1 = QStringLiteral("0001/0000000015");

} // namespace

// Several tests change or delete stored requests that other rows open again; P1, for one, is
// deleted by two rows of exclusao. The rows therefore depend on the new TAmbiente built in Init
// and must not rely on what an earlier row left behind.
class TstGuardas : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:
    void edicao_data();
    void edicao();
    void alterarFocaPelaSituacao_data();
    void alterarFocaPelaSituacao();
    void exclusao_data();
    void exclusao();
    void exclusaoRecusadaPeloServidor();
    void exclusaoNosItensPassaPeloAcesso();
    void situacao_data();
    void situacao();
    void acessoDuranteInclusao();

private:
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;
    /** The screen opened by `op`, standing on `chave` ("0001/0000000001"). */
    TfrmReembSupri *Abre(const QString &op, const QString &chave);
    // Counts the stored rows with this key by a query, so a test can tell a real deletion from one
    // made just in the screen's dataset. The result is 1 while the request exists and 0 once it is
    // gone.
    int Guardadas(const QString &chave);
};

void TstGuardas::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_amb = std::make_unique<TAmbiente>();
    QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
}

// Tears down in the reverse order of Init, so the dialog object is still there while the
// environment is being destroyed.
void TstGuardas::Cleanup()
{
    m_amb.reset();
    m_dlg.reset();
}

// Logs the operator in before the screen is created, then moves to the request. The key is cut by
// position: "0001/0000000001" gives branch "0001" from left(4) and number "0000000001" from
// mid(5), which skips the slash. Callers must check for null before using the result.
TfrmReembSupri *TstGuardas::Abre(const QString &op, const QString &chave)
{
    if (!m_amb->Entra(op))
        return nullptr;
    TfrmReembSupri *f = m_amb->AbreTela();
    if (!f || !VaiPara(f, chave.left(4), chave.mid(5)))
        return nullptr;
    // Drops whatever was shown while opening, so that the exact message lists compared later hold
    // just what the tested command raised.
    m_dlg->Clear();
    return f;
}

int TstGuardas::Guardadas(const QString &chave)
{
    return m_amb
        ->Le(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE CDFILISOLI = '%1' AND NRSOLISUPRI = '%2'")
                 .arg(chave.left(4), chave.mid(5)))
        .ToInt();
}

// The rows fix two rules and their order. A pending request may be edited by its requester or an
// approver, an approved one by an approver but no longer by its requester. For released and
// concluded requests the status text wins even for ELISA, who would also fail the access check.
void TstGuardas::edicao_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("mensagem");   // "" = the edit starts

    QTest::addRow("pending, its requester") << P1 << "ANA" << "";
    QTest::addRow("pending, approver of its supplier") << P1 << "BRUNO" << "";
    QTest::addRow("pending, neither") << P1 << "ELISA" << OperNaoAltera;
    QTest::addRow("pending of another requester, approver") << P2 << "BRUNO" << "";
    // ANA is the requester of P1 but not of P2: being a requester elsewhere gives no right over
    // this request.
    QTest::addRow("pending of another requester, requester of others") << P2 << "ANA" << OperNaoAltera;
    QTest::addRow("approved, its requester") << A1 << "ANA" << OperNaoAltera;
    QTest::addRow("approved, approver") << A1 << "BRUNO" << "";
    QTest::addRow("approved, neither") << A1 << "ELISA" << OperNaoAltera;
    QTest::addRow("released, approver") << L1 << "BRUNO" << AlteraL;
    QTest::addRow("released, neither: status first") << L1 << "ELISA" << AlteraL;
    QTest::addRow("concluded, requester") << C1 << "ANA" << AlteraC;
    QTest::addRow("concluded, neither: status first") << C1 << "ELISA" << AlteraC;
}

void TstGuardas::edicao()
{
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(QString, mensagem);
    TfrmReembSupri *f = Abre(operador, chave);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // Despacha's result is expected to be true when the handler runs through and false when a
    // guard stops it, so an empty message and a true result must go together.
    const bool ok = Despacha([f] { f->sbtAlterarClick(f->sbtAlterar); });
    QCOMPARE(ok, mensagem.isEmpty());
    // The whole list is compared, so a second dialog after the refusal, or one shown during an
    // allowed edit, fails the row too.
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    QCOMPARE(f->cdsReembSupri->State(), mensagem.isEmpty() ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    QCOMPARE(Chave(f), chave);
}

void TstGuardas::alterarFocaPelaSituacao_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("controle");
    QTest::addRow("pending: the requested branch") << P1 << "ANA" << "dbeCdFiliSolicitada";
    QTest::addRow("approved: the approving operator") << A1 << "BRUNO" << "dbeCdOperApr";
}

void TstGuardas::alterarFocaPelaSituacao()
{
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(QString, controle);
    TfrmReembSupri *f = Abre(operador, chave);
    QVERIFY(f);
    // The form page is brought forward before the command because the controls expected to take
    // the focus are header fields.
    f->pgcPadrao->SetActivePage(f->tshFormulario);
    QVERIFY(Despacha([f] { f->sbtAlterarClick(f->sbtAlterar); }));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    QVERIFY(f->ActiveControl());
    QCOMPARE(f->ActiveControl()->Name(), controle);
}

// The order of checks differs by status. Released and concluded requests give their status text
// whoever asks, but on an approved one access is judged first: ANA and ELISA get OperNaoAltera,
// and just BRUNO, who passes it, reaches ExclA. Confirmation is asked after all of these, so a
// refused row never lists Excl.
void TstGuardas::exclusao_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<int>("resposta");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<bool>("excluida");

    QTest::addRow("pending, requester, confirmed") << P1 << "ANA" << mrYes << QStringList{Excl} << true;
    QTest::addRow("pending, requester, answered No") << P1 << "ANA" << mrNo << QStringList{Excl} << false;
    QTest::addRow("pending, approver, confirmed") << P1 << "BRUNO" << mrYes << QStringList{Excl} << true;
    QTest::addRow("pending, neither") << P1 << "ELISA" << mrYes << QStringList{OperNaoAltera} << false;
    QTest::addRow("approved, approver") << A1 << "BRUNO" << mrYes << QStringList{ExclA} << false;
    QTest::addRow("approved, requester") << A1 << "ANA" << mrYes << QStringList{OperNaoAltera} << false;
    QTest::addRow("approved, neither: access first") << A1 << "ELISA" << mrYes << QStringList{OperNaoAltera} << false;
    QTest::addRow("released, neither") << L1 << "ELISA" << mrYes << QStringList{ExclL} << false;
    QTest::addRow("released, approver") << L1 << "BRUNO" << mrYes << QStringList{ExclL} << false;
    QTest::addRow("concluded, neither") << C1 << "ELISA" << mrYes << QStringList{ExclC} << false;
    QTest::addRow("concluded, requester") << C1 << "ANA" << mrYes << QStringList{ExclC} << false;
}

void TstGuardas::exclusao()
{
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(int, resposta);
    QFETCH(QStringList, mensagens);
    QFETCH(bool, excluida);
    TfrmReembSupri *f = Abre(operador, chave);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    const int antes = f->cdsReembSupri->RecordCount();
    // Refused rows also carry mrYes, which shows that a positive answer cannot turn a refusal into
    // a deletion.
    m_dlg->Answers = {resposta};
    Despacha([f] { f->sbtExcluirClick(f->sbtExcluir); });
    QCOMPARE(m_dlg->Texts(), mensagens);
    // The stored row and the screen's list are checked separately, since either could change
    // without the other. For a confirmed deletion the stored count goes from 1 to 0 and the list
    // loses exactly one record.
    QCOMPARE(Guardadas(chave), excluida ? 0 : 1);
    QCOMPARE(f->cdsReembSupri->RecordCount(), excluida ? antes - 1 : antes);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    // After a deletion the cursor has to stand on some other record, so the key is compared just
    // when the request was kept.
    if (!excluida)
        QCOMPARE(Chave(f), chave);
    // The level must be back at zero on each outcome, whether the request was deleted, refused or
    // kept by answering No.
    QCOMPARE(Showavi::Nivel(), 0);
}

void TstGuardas::exclusaoRecusadaPeloServidor()
{
    // Approved on the server after the list was loaded: the screen still shows it pending.
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), P1);
    QVERIFY(f);
    // This must run after Abre. If the status were changed before loading, the screen would refuse
    // with ExclA by itself, as in the approved row of exclusao, and neither the confirmation nor
    // the server's refusal would be reached.
    QVERIFY(m_amb->Executa(QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = 'A', CDOPERAPROV = 'BRUNO' "
                                          "WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")));
    const int antes = f->cdsReembSupri->RecordCount();
    QVERIFY(!Despacha([f] { f->sbtExcluirClick(f->sbtExcluir); }));
    // The size is checked first because the following lines index both entries. The order matters
    // as well: the confirmation comes first, then the error from the attempted deletion.
    QCOMPARE(m_dlg->Shown.size(), 2);
    QCOMPARE(m_dlg->Shown[0].Text, Excl);
    QCOMPARE(m_dlg->Shown[1].Type, TMsgDlgType::mtError);
    QCOMPARE(m_dlg->Shown[1].Text, ExclA);   // the server's own text
    // The refused deletion must not leave the screen one record short: the request is still
    // listed, current and stored.
    QCOMPARE(f->cdsReembSupri->RecordCount(), antes);
    QCOMPARE(Chave(f), P1);
    QCOMPARE(Guardadas(P1), 1);
    QCOMPARE(Showavi::Nivel(), 0);
}

void TstGuardas::exclusaoNosItensPassaPeloAcesso()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ELISA"), P1);
    QVERIFY(f);
    f->pgcPadrao->SetActivePage(f->tshItensReemb);
    const int itens = f->cdsItens->RecordCount();
    // Without items the later count comparison would hold trivially and prove nothing about the
    // guard.
    QVERIFY(itens > 0);
    QVERIFY(!Despacha([f] { f->sbtExcluirClick(f->sbtExcluir); }));
    QCOMPARE(m_dlg->Texts(), QStringList{OperNaoAltera});
    QCOMPARE(f->cdsItens->RecordCount(), itens);
    // The list is compared with the full table count, which holds as long as the screen opens with
    // every request loaded.
    QCOMPARE(f->cdsReembSupri->RecordCount(), m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI")).ToInt());
}

// Calls for Vd_Status alone, without the access guard. This is where AlteraA can be seen: in
// edicao an approved request either opens for its approver or is stopped by the access text.
void TstGuardas::situacao_data()
{
    QTest::addColumn<QString>("situacao");
    QTest::addColumn<QString>("mensagem");
    QTest::addRow("P allowed") << "P" << "";
    QTest::addRow("A refused") << "A" << AlteraA;
    QTest::addRow("L refused") << "L" << AlteraL;
    QTest::addRow("C refused") << "C" << AlteraC;
    QTest::addRow("other status allowed") << "X" << "";
}

void TstGuardas::situacao()
{
    QFETCH(QString, situacao);
    QFETCH(QString, mensagem);
    // Here the status is changed before the screen opens, so the loaded record already carries it,
    // unlike in exclusaoRecusadaPeloServidor.
    QVERIFY(m_amb->Executa(QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = '%1' WHERE CDFILISOLI = '0001' AND "
                                          "NRSOLISUPRI = '0000000001'")
                               .arg(situacao)));
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), P1);
    QVERIFY(f);
    QCOMPARE(Despacha([f] { f->Vd_Status(); }), mensagem.isEmpty());
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    if (situacao == QLatin1String("A")) {
        // While the request is edited the status guard lets everything pass.
        QVERIFY(Despacha([f] { f->cdsReembSupri->Edit(); }));
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
        QVERIFY(Despacha([f] { f->Vd_Status(); }));
    }
    if (situacao == QLatin1String("X")) {
        // A status outside P, A, L and C passes the access guard whoever the operator is, and
        // Excluir does nothing with it.
        QVERIFY(m_amb->Entra(QStringLiteral("ELISA")));
        QVERIFY(Despacha([f] { f->Vd_Acesso(); }));
        QVERIFY(Despacha([f] { f->sbtExcluirClick(f->sbtExcluir); }));
        // Not even the confirmation may appear, and the request must still be stored.
        QCOMPARE(m_dlg->Texts(), QStringList());
        QCOMPARE(Guardadas(P1), 1);
    }
}

void TstGuardas::acessoDuranteInclusao()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ELISA"), A1);
    QVERIFY(f);
    // Shows first that ELISA is refused on this approved request. Without this baseline, the pass
    // during the insertion would not prove that the insert state makes the difference.
    QVERIFY(!Despacha([f] { f->Vd_Acesso(); }));
    m_dlg->Clear();
    f->cdsReembSupri->Insert();
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
    QVERIFY(Despacha([f] { f->Vd_Acesso(); }));
    QCOMPARE(m_dlg->Texts(), QStringList());
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
KMR_GUI_TEST_MAIN(TstGuardas)
#include "tst_guardas.moc"
