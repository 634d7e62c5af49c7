// The approving operator of a request as an operator names it: typed and left by Tab or a click,
// or chosen from the approving managers of the request's supplier; the approval dated by the
// server; cleared back to pending. Against the server and the demo data, on SQLite and embedded
// Firebird (the approver statements differ by database).
#include "BtnPesquisa.h"
#include "DateEditPlus.h"
#include "GuiTest.h"
#include "cabecalhofixture.h"

using namespace Cli_kmr02000;
using namespace CabecalhoTest;
using TKind = TTestDatabase::TKind;

namespace {

// Each message is compared whole with the texts the scripted dialogs recorded, so a change of one
// character in the screen's wording has to be made here too.
const QString OperCad = QStringLiteral("Operador não cadastrado para o código e fornecedor informados.");
const QString ForInf = QStringLiteral("Fornecedor deve ser informado.");
const QString SemAprovador = QStringLiteral("Não há operador cadastrado para o beneficiário informado.");
const QString OperNaoAltera = QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento.");

// Demo requests: 0001/1 pending by ANA for FOR001 (approver BRUNO); 0002/1 pending by CARLA for
// FOR003 (approvers BRUNO and CARLA); 0001/6 approved by BRUNO on 13/02/2025 (FOR001); 0003/3
// pending by ELISA for FOR006, which has no approving manager.
const QString P1 = QStringLiteral("0001/0000000001");
// A key is the branch, a slash and the number. TTela::Abre cuts it by position, not at the slash:
// left(4) of "0002/0000000001" gives "0002" and mid(5) gives "0000000001". A key with another
// branch width would be cut in the wrong place.
const QString P2 = QStringLiteral("0002/0000000001");
const QString A1 = QStringLiteral("0001/0000000006");
const QString P3 = QStringLiteral("0003/0000000003");

/** The date the test server answers (the demo's processing date, never the workstation's). */
QDate DataDoServidor()
{
    return TTestDatabase::DemoDate();
}

// Calls addRows once per database kind with a prefix such as "<kind name>: ", which keeps the row
// names of the databases distinct. A kind that Kinds() does not list gets no rows at all.
template <typename F> void PorBanco(F addRows)
{
    for (TKind kind : TTestDatabase::Kinds())
        addRows(kind, TTestDatabase::KindName(kind) + QStringLiteral(": "));
}

} // namespace

// Each test opens the screen through a local TTela, whose destruction frees the forms and resets
// the module's globals. A test therefore has to reach its starting state by itself and cannot
// build on what another one left.
class TstAprovacao : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void aprovadorDigitado_data();
    void aprovadorDigitado();
    void semFornecedor_data();
    void semFornecedor();
    void aprovadorLimpoVoltaAPendente_data();
    void aprovadorLimpoVoltaAPendente();
    void revalidacaoRedataPeloServidor();
    void pesquisa_data();
    void pesquisa();
    void pesquisaCanceladaRestaura();
};

// An empty mensagem marks a row as accepted and decides which set of expectations the test
// applies. All rows type into P1, whose supplier FOR001 has BRUNO as approver. CARLA is a real
// operator, yet she gets the same refusal as an unknown code.
void TstAprovacao::aprovadorDigitado_data()
{
    QTest::addColumn<TKind>("kind");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<TSaida>("saida");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mensagem");
    // Gives each database seven rows: two typed operators times two ways of leaving the box, then
    // three spellings that are left by Tab alone.
    PorBanco([](TKind k, const QString &db) {
        for (TSaida s : {TSaida::Tab, TSaida::Clique}) {
            const QString p = db + NomeSaida(s) + QStringLiteral(": ");
            QTest::addRow("%s", qPrintable(p + "manager of the supplier")) << k << "BRUNO" << s << "BRUNO" << "Bruno Lima" << "";
            QTest::addRow("%s", qPrintable(p + "manager of other suppliers only"))
                << k << "CARLA" << s << "CARLA" << "" << OperCad;
        }
        QTest::addRow("%s", qPrintable(db + "blanks around trimmed")) << k << "  BRUNO " << TSaida::Tab << "BRUNO"
                                                                      << "Bruno Lima" << "";
        // The refused code stays in the field exactly as typed, in lower case, with an empty name
        // beside it.
        QTest::addRow("%s", qPrintable(db + "case matters")) << k << "bruno" << TSaida::Tab << "bruno" << "" << OperCad;
        QTest::addRow("%s", qPrintable(db + "not an operator")) << k << "ZECA" << TSaida::Tab << "ZECA" << "" << OperCad;
    });
}

void TstAprovacao::aprovadorDigitado()
{
    QFETCH(TKind, kind);
    QFETCH(QString, digitado);
    QFETCH(TSaida, saida);
    QFETCH(QString, codigo);
    QFETCH(QString, nome);
    QFETCH(QString, mensagem);
    TTela t;
    // Abre clears the recorded dialogs as its last step, so the texts compared below come from the
    // typing and the leaving alone.
    QVERIFY2(t.Abre(kind, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    Digita(f->dbeCdOperApr, digitado);
    // Typing already puts the browsed request into edit state, before any validation. The approver
    // is looked up when the box is left.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    Sai(f, f->dbeCdOperApr, saida);
    QCOMPARE(t.Dlg.Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    QCOMPARE(t.Campo("CDOPERAPROV"), codigo);
    QCOMPARE(t.Campo("NMOPERAPROV"), nome);
    // Validating does not approve: saving decides the status.
    QCOMPARE(t.Campo("IDSITUSOLISUP"), QStringLiteral("P"));
    // The date is read twice on acceptance, from the field and from the date control, so a control
    // that was not refreshed fails as well.
    TField *data = f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"));
    if (mensagem.isEmpty()) {
        QCOMPARE(data->AsDateTime().ToQDate(), DataDoServidor());
        QCOMPARE(f->dbdDataAprov->GetDate().ToQDate(), DataDoServidor());
        QVERIFY(f->ActiveControl() != f->dbeCdOperApr);
    } else {
        // P1 had no approval date to begin with, and a refused operator must not bring one in.
        QVERIFY(data->IsNull());
        // QCOMPARE wants both operands of one type, hence the cast of the box to the TWinControl
        // pointer that ActiveControl returns.
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbeCdOperApr));
        QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
    }
}

void TstAprovacao::semFornecedor_data()
{
    QTest::addColumn<bool>("pesquisa");
    QTest::addRow("typed approver") << false;
    QTest::addRow("search button") << true;
}

// Both ways of naming an approver must end alike: one message, nothing stored and the focus on the
// supplier box. This differs from an unknown operator, where the typed code is kept and the focus
// returns to the approver.
void TstAprovacao::semFornecedor()
{
    // A new request without a beneficiary: there is no approver to name, the supplier comes first.
    QFETCH(bool, pesquisa);
    TTela t;
    // With an empty key, Abre enters a new request through Incluir, so the dataset is in insert
    // state and has no supplier yet.
    QVERIFY2(t.Abre(TKind::SQLite, QStringLiteral("ANA"), QString()), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    if (pesquisa) {
        // The choice is scripted although no list may open. ChoicesShown staying empty then shows
        // that the search stopped at the missing supplier, before it offered operators.
        t.Dlg.ChooseByValues(QStringLiteral("CDOPERADOR"), {QStringLiteral("BRUNO")});
        QTest::mouseClick(f->BtnPesqOperApr, Qt::LeftButton);
        QVERIFY(t.Dlg.ChoicesShown.isEmpty());
    } else {
        Digita(f->dbeCdOperApr, QStringLiteral("BRUNO"));
        Sai(f, f->dbeCdOperApr, TSaida::Tab);
    }
    QCOMPARE(t.Dlg.Texts(), QStringList{ForInf});
    // The typed BRUNO is wiped from the field and from the box.
    QCOMPARE(t.Campo("CDOPERAPROV"), QString());
    QCOMPARE(f->dbeCdOperApr->Text(), QString());
    // No approval date: a new request starts with the zero date there.
    QVERIFY(f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->AsDateTime().IsZero());
    QCOMPARE(f->dbdDataAprov->Text(), QString());
    QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->medCdForneced));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
}

void TstAprovacao::aprovadorLimpoVoltaAPendente_data()
{
    QTest::addColumn<bool>("aprovada");
    QTest::addRow("picked from the list, then the box cleared and left") << false;
    // On an approved request the approver box is the form's only enabled control: it is left by
    // saving, which validates it again.
    QTest::addRow("approved request, cleared and validated as saving does") << true;
}

// Two routes lead to an approved request, a fresh choice from the list and a stored approval.
// Clearing the approver must undo status, code, name and date in both.
void TstAprovacao::aprovadorLimpoVoltaAPendente()
{
    QFETCH(bool, aprovada);
    TTela t;
    // The stored approval A1 is opened by its approver BRUNO, the pending P1 by its requester ANA.
    QVERIFY2(t.Abre(TKind::SQLite, aprovada ? QStringLiteral("BRUNO") : QStringLiteral("ANA"), aprovada ? A1 : P1),
             qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    if (aprovada) {
        // Alterar on an approved request puts the focus on the approver.
        QVERIFY(ModuleTest::Despacha([f] { f->sbtAlterarClick(f->sbtAlterar); }));
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbeCdOperApr));
        QCOMPARE(f->dbdDataAprov->GetDate().ToQDate(), QDate(2025, 2, 13));
    } else {
        // The list is used because choosing there sets status A at once. Typing BRUNO would leave
        // the status at P, and clearing the box would have nothing to turn back.
        t.Dlg.ChooseByValues(QStringLiteral("CDOPERADOR"), {QStringLiteral("BRUNO")});
        QTest::mouseClick(f->BtnPesqOperApr, Qt::LeftButton);
        QCOMPARE(f->dbdDataAprov->GetDate().ToQDate(), DataDoServidor());
    }
    QCOMPARE(t.Campo("IDSITUSOLISUP"), QStringLiteral("A"));
    // With an empty text, Digita selects the content and presses Delete.
    Digita(f->dbeCdOperApr, QString());
    if (aprovada) {
        QVERIFY(ModuleTest::Despacha([f] {
            // UpdateRecord has to come first: the focus has not left the box, so the cleared text
            // must be written to the field before Vd_OperAprov validates what the field holds.
            f->dbeCdOperApr->UpdateRecord();
            f->Vd_OperAprov();
        }));
    } else {
        Sai(f, f->dbeCdOperApr, TSaida::Tab);
    }
    // An empty approver is a valid entry, not an unknown operator, so no message may appear.
    QVERIFY(t.Dlg.Texts().isEmpty());
    QCOMPARE(t.Campo("IDSITUSOLISUP"), QStringLiteral("P"));
    QCOMPARE(t.Campo("CDOPERAPROV"), QString());
    QCOMPARE(t.Campo("NMOPERAPROV"), QString());
    QVERIFY(f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->IsNull());
    QVERIFY(f->dbdDataAprov->GetDate().IsZero());
    QCOMPARE(f->dbeNmSituacao->Text(), QStringLiteral("Pendente"));
}

void TstAprovacao::revalidacaoRedataPeloServidor()
{
    // Each validation of the approver dates it with the server's date of that moment: leaving the
    // box again, and validating an old approval as saving does.
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    TField *data = f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"));
    Digita(f->dbeCdOperApr, QStringLiteral("BRUNO"));
    Sai(f, f->dbeCdOperApr, TSaida::Tab);
    QCOMPARE(data->AsDateTime().ToQDate(), DataDoServidor());
    // Puts an older date in place of the server's. Without this step the field would already hold
    // the expected date, and the second validation could do nothing unnoticed.
    data->SetAsDateTime(EncodeDate(2025, 2, 13));
    // The box is entered and left without typing: validation must run on leaving even when the
    // text has not changed.
    QVERIFY(ModuleTest::Despacha([f] { f->dbeCdOperApr->SetFocus(); }));
    Sai(f, f->dbeCdOperApr, TSaida::Clique);
    QVERIFY(t.Dlg.Texts().isEmpty());
    QCOMPARE(data->AsDateTime().ToQDate(), DataDoServidor());
    QCOMPARE(t.Campo("NMOPERAPROV"), QStringLiteral("Bruno Lima"));

    TTela a;
    // The form pointers are globals of the module, so the first environment must free its screen
    // before the second opens one. From here on f and data point to freed objects. That is why f
    // is assigned again and the date field is looked up anew below.
    t.Amb.reset();
    QVERIFY2(a.Abre(TKind::SQLite, QStringLiteral("BRUNO"), A1), qPrintable(a.Amb->Erro));
    f = a.F;
    QVERIFY(ModuleTest::Despacha([f] { f->sbtAlterarClick(f->sbtAlterar); }));
    // Nothing is typed here. Validation alone must replace A1's 13/02/2025 by the server's date,
    // while status A and the approver's name stay.
    QVERIFY(ModuleTest::Despacha([f] { f->Vd_OperAprov(); }));
    QCOMPARE(f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->AsDateTime().ToQDate(), DataDoServidor());
    QCOMPARE(a.Campo("IDSITUSOLISUP"), QStringLiteral("A"));
    QCOMPARE(a.Campo("NMOPERAPROV"), QStringLiteral("Bruno Lima"));
}

// Rows with a message leave escolha and lista empty, because the search ends before a list is
// shown. The other rows expect one list and the choice made in it.
void TstAprovacao::pesquisa_data()
{
    QTest::addColumn<TKind>("kind");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("escolha");
    QTest::addColumn<QStringList>("lista");     // the managers listed
    QTest::addColumn<QString>("mensagem");
    PorBanco([](TKind k, const QString &db) {
        QTest::addRow("%s", qPrintable(db + "requester names the one manager"))
            << k << P1 << "ANA" << "BRUNO" << QStringList{"BRUNO"} << "";
        QTest::addRow("%s", qPrintable(db + "manager names another manager"))
            << k << P2 << "CARLA" << "BRUNO" << QStringList{"BRUNO", "CARLA"} << "";
        QTest::addRow("%s", qPrintable(db + "approved request, its approver: no status guard"))
            << k << A1 << "BRUNO" << "BRUNO" << QStringList{"BRUNO"} << "";
        // ELISA is the requester of P3 and may change it, so the search gets as far as looking for
        // managers and finds none for FOR006.
        QTest::addRow("%s", qPrintable(db + "supplier without managers"))
            << k << P3 << "ELISA" << "" << QStringList() << SemAprovador;
    });
    // FOR001 does have a manager, so this refusal can come only from ELISA's lack of permission on
    // P1.
    QTest::addRow("neither requester nor approver") << TKind::SQLite << P1 << "ELISA" << "" << QStringList() << OperNaoAltera;
}

void TstAprovacao::pesquisa()
{
    QFETCH(TKind, kind);
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(QString, escolha);
    QFETCH(QStringList, lista);
    QFETCH(QString, mensagem);
    TTela t;
    QVERIFY2(t.Abre(kind, operador, chave), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    // The button is enabled in the refused rows too: the refusal comes from the click, not from a
    // disabled control.
    QVERIFY(f->BtnPesqOperApr->Enabled());
    const QString antes = t.Campo("IDSITUSOLISUP");
    if (!escolha.isEmpty())
        t.Dlg.ChooseByValues(QStringLiteral("CDOPERADOR"), {escolha});
    QTest::mouseClick(f->BtnPesqOperApr, Qt::LeftButton);
    QCOMPARE(t.Dlg.Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    if (!mensagem.isEmpty()) {
        // A refused search must not have started an edit.
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
        QCOMPARE(t.Campo("IDSITUSOLISUP"), antes);
        return;
    }
    QCOMPARE(t.Dlg.ChoicesShown.size(), 1);
    QCOMPARE(t.Dlg.ChoicesShown[0].Title, QStringLiteral("Operador"));
    QStringList listados;
    // Reads the list's own query after the dialog has closed. The codes are collected in query
    // order, so BRUNO before CARLA is checked along with who is listed.
    for (f->qryOperador->First(); !f->qryOperador->Eof(); f->qryOperador->Next())
        listados << f->qryOperador->FieldByName(QStringLiteral("CDOPERADOR"))->AsString();
    QCOMPARE(listados, lista);
    // The choice edits the request, approves it and dates it with the server's date.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    QCOMPARE(t.Campo("CDOPERAPROV"), escolha);
    QCOMPARE(f->dbeNmOperApr->Text(), escolha == QLatin1String("BRUNO") ? QStringLiteral("Bruno Lima") : QStringLiteral("Carla Mendes"));
    // Choosing from the list approves at once, whereas a typed approver leaves the status at P.
    QCOMPARE(t.Campo("IDSITUSOLISUP"), QStringLiteral("A"));
    QCOMPARE(f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->AsDateTime().ToQDate(), DataDoServidor());
}

void TstAprovacao::pesquisaCanceladaRestaura()
{
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    t.Dlg.ChooseByValues(QStringLiteral("CDOPERADOR"), {QStringLiteral("BRUNO")});
    QTest::mouseClick(f->BtnPesqOperApr, Qt::LeftButton);
    // Makes sure the choice did change the request. Otherwise the values checked after cancelling
    // would prove nothing.
    QCOMPARE(t.Campo("IDSITUSOLISUP"), QStringLiteral("A"));
    // The Yes is queued before the call, so that it is ready when Cancelar asks its question.
    t.Dlg.Answers = {mrYes};
    QVERIFY(ModuleTest::Despacha([f] { f->sbtCancelarClick(f->sbtCancelar); }));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(t.Campo("IDSITUSOLISUP"), QStringLiteral("P"));
    QCOMPARE(t.Campo("CDOPERAPROV"), QString());
    // The date has to return to null, as it was before the choice, and not merely to another date.
    QVERIFY(f->cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->IsNull());
}

// The test class is declared in this source file, so moc's output is included after it. Without
// that include the Q_OBJECT members would have no definition.
KMR_GUI_TEST_MAIN(TstAprovacao)
#include "tst_aprovacao.moc"
