// The header's reference codes as an operator enters them: requested and requesting branch, cost
// centre and beneficiary supplier, typed and left by Tab or a click, or chosen with the search
// buttons; the default requested branch of a new request. Against the server and the demo data,
// on SQLite and embedded Firebird (the lookup statements differ by database).
#include "BtnPesquisa.h"
#include "Consiste.h"
#include "EditMask.h"
#include "GuiTest.h"
#include "cabecalhofixture.h"

using namespace Cli_kmr02000;
using namespace CabecalhoTest;
using TKind = TTestDatabase::TKind;

namespace {

// The texts are compared whole with what the scripted dialogs recorded, so the screen's wording
// and these constants must change together.
const QString FiliCad = QStringLiteral("Não há filial cadastrada para o código informado.");
const QString CentCustCad = QStringLiteral("Centro de custo não cadastrado para o código informado.");
// The blank before the full stop is part of the text compared.
const QString ForCadCad = QStringLiteral("Não há fornecedor cadastrado para o código informado .");
const QString OperNaoAltera = QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento.");
// The two status refusals differ in the status they name. Approved and released requests are thus
// told apart by the message alone.
const QString AlteraA = QStringLiteral("Operação bloqueada! Solicitação está Aprovada.");
const QString AlteraL = QStringLiteral("Operação bloqueada! Solicitação está Liberada.");

// Demo requests: 0001/1 pending by ANA for FOR001 (an individual); 0001/2 pending by ANA for
// FOR004 (a company); 0001/6 approved (FOR001, approver BRUNO); 0001/13 released.
const QString P1 = QStringLiteral("0001/0000000001");
const QString P2J = QStringLiteral("0001/0000000002");
const QString A1 = QStringLiteral("0001/0000000006");
const QString L1 = QStringLiteral("0001/0000000013");

/** One row per database the machine offers, named "<db>: <name>". */
template <typename F> void PorBanco(F addRows)
{
    for (TKind kind : TTestDatabase::Kinds())
        addRows(kind, TTestDatabase::KindName(kind) + QStringLiteral(": "));
}

} // namespace

// The two branches and the cost centre share one typing test, because all three pad to four digits
// and look up a name. The supplier has tests of its own: its box holds a registration number shown
// in a mask, while the request stores the supplier's code.
class TstCabecalho : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void filialPadrao_data();
    void filialPadrao();
    void codigoDigitado_data();
    void codigoDigitado();
    void digitarLimpaONome();
    void filialSolicitanteSoNaInclusao();
    void pesquisa_data();
    void pesquisa();
    void pesquisaRecusadaPelasGuardas_data();
    void pesquisaRecusadaPelasGuardas();

    void fornecedorDigitado_data();
    void fornecedorDigitado();
    void fornecedorEntradaESaida();
    void teclaDeleteNoFornecedor_data();
    void teclaDeleteNoFornecedor();
    void pesquisaDeFornecedor_data();
    void pesquisaDeFornecedor();
};

// ---------------------------------------------------------------------------- branches, cost centre

void TstCabecalho::filialPadrao_data()
{
    // The rows cover what the parameter may hold: a registered branch, null, no row at all, an
    // unpadded code and an unregistered one.
    QTest::addColumn<TKind>("kind");
    QTest::addColumn<QString>("sql");   // run before the screen opens
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QStringList>("mensagens");
    PorBanco([](TKind k, const QString &db) {
        // An empty sql leaves the demo parameter as it is. The row name goes in as an argument of
        // "%s" because addRow takes a printf format.
        QTest::addRow("%s", qPrintable(db + "default present")) << k << QString() << "0001" << "Matriz São Paulo" << QStringList();
        QTest::addRow("%s", qPrintable(db + "another default"))
            << k << "UPDATE PARGERALKMR SET CDFILSOLISUP = '0004'" << "0004" << "Filial Belo Horizonte" << QStringList();
        // A null default and a missing parameter row count the same: the branch stays empty and no
        // message appears.
        QTest::addRow("%s", qPrintable(db + "default null")) << k << "UPDATE PARGERALKMR SET CDFILSOLISUP = NULL" << ""
                                                             << "" << QStringList();
        QTest::addRow("%s", qPrintable(db + "no parameter row")) << k << "DELETE FROM PARGERALKMR" << "" << ""
                                                                 << QStringList();
    });
    // Firebird's schema refers the parameter to a registered branch; a SQLite database of the
    // suite may hold what the parameter screen let through.
    QTest::addRow("sqlite: default stored unpadded")
        << TKind::SQLite << "UPDATE PARGERALKMR SET CDFILSOLISUP = '2'" << "0002" << "Filial Campinas" << QStringList();
    // The unregistered default is still stored in the request, with an empty name and one refusal.
    QTest::addRow("sqlite: default unregistered")
        << TKind::SQLite << "UPDATE PARGERALKMR SET CDFILSOLISUP = '0009'" << "0009" << "" << QStringList{FiliCad};
}

void TstCabecalho::filialPadrao()
{
    QFETCH(TKind, kind);
    QFETCH(QString, sql);
    QFETCH(QString, codigo);
    QFETCH(QString, nome);
    QFETCH(QStringList, mensagens);
    // Takes the steps of TTela::Abre one by one, since the sql has to run after the server has
    // started and before the log-in and the opening of the screen.
    TTela t;
    t.Amb = std::make_unique<ModuleTest::TAmbiente>(kind);
    QVERIFY2(t.Amb->Inicia(), qPrintable(t.Amb->Erro));
    QVERIFY2(sql.isEmpty() || t.Amb->Executa(sql), qPrintable(t.Amb->Erro));
    QVERIFY(t.Amb->Entra(QStringLiteral("ANA")));
    t.F = t.Amb->AbreTela();
    QVERIFY(t.F);
    // Drops whatever was recorded while the screen opened, so the messages compared below come
    // from the insert and the default.
    t.Dlg.Clear();
    TfrmReembSupri *f = t.F;
    // The frame's insert alone: the screen's Incluir proposes the default itself, run once below.
    QVERIFY(ModuleTest::Despacha([f] {
        f->TfrmPadrao::sbtIncluirClick(f->sbtIncluir);
        f->dtsPadraoStateChange(f->dtsPadrao);
    }));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
    // The call under test. Despacha's result is not checked, because the rows tell acceptance from
    // refusal by the messages.
    ModuleTest::Despacha([f] { f->preenche_fili_padrao(); });
    // Comparing the whole list also catches a message shown twice.
    QCOMPARE(t.Dlg.Texts(), mensagens);
    QCOMPARE(t.Campo("CDFILAPROVSOLI"), codigo);
    QCOMPARE(t.Campo("NMFILAPROVSOLI"), nome);
    // Neither a missing nor a refused default may take the request out of insert state.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
    if (!mensagens.isEmpty()) {
        QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
        // A refused default puts the operator on the requested branch box, where the code can be
        // corrected.
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbeCdFiliSolicitada));
    }
}

// Codes are typed short, in full, unregistered or not at all. An empty mensagem marks the row as
// accepted.
void TstCabecalho::codigoDigitado_data()
{
    QTest::addColumn<TKind>("kind");
    // The test turns this field name into the box to type in and into the name field to read.
    QTest::addColumn<QString>("caixa");     // the code box's field
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<TSaida>("saida");
    QTest::addColumn<QString>("codigo");    // stored afterwards
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mensagem");  // "" = accepted
    struct TCaixa {
        const char *Campo, *Nome1, *Nome3, *Recusa;
    };
    // Nome1 and Nome3 are the names registered under 0001 and 0003 in the table the box refers to,
    // so the two branch boxes share theirs. Recusa is a tag that is turned into the message text
    // below. The names contain accents and are read as UTF-8.
    const TCaixa caixas[] = {{"CDFILAPROVSOLI", "Matriz São Paulo", "Filial Rio de Janeiro", "Fili_cad"},
                             {"CDFILISOLI", "Matriz São Paulo", "Filial Rio de Janeiro", "Fili_cad"},
                             {"CDCENTCUST", "Administrativo", "Logística", "CentCust_cad"}};
    // Gives each database 21 rows: three boxes, each with three codes times two ways of leaving,
    // plus one row left empty.
    PorBanco([&](TKind k, const QString &db) {
        for (const TCaixa &c : caixas) {
            const QString recusa = QLatin1String(c.Recusa) == QLatin1String("Fili_cad") ? FiliCad : CentCustCad;
            for (TSaida s : {TSaida::Tab, TSaida::Clique}) {
                const QString p = db + QLatin1String(c.Campo) + QLatin1Char(' ') + NomeSaida(s) + QStringLiteral(": ");
                // The padded code is what gets stored and looked up: "1" becomes "0001" and finds
                // the name Nome1.
                QTest::addRow("%s", qPrintable(p + "\"1\" becomes 0001"))
                    << k << QString::fromLatin1(c.Campo) << "1" << s << "0001" << QString::fromUtf8(c.Nome1) << "";
                QTest::addRow("%s", qPrintable(p + "four digits"))
                    << k << QString::fromLatin1(c.Campo) << "0003" << s << "0003" << QString::fromUtf8(c.Nome3) << "";
                // Padding comes before the lookup, so the refused "9" is kept as "0009". The name
                // stays empty.
                QTest::addRow("%s", qPrintable(p + "unregistered refused and kept"))
                    << k << QString::fromLatin1(c.Campo) << "9" << s << "0009" << "" << recusa;
            }
            // An empty box is not padded to zeros and not looked up.
            QTest::addRow("%s", qPrintable(db + QLatin1String(c.Campo) + ": left empty without error"))
                << k << QString::fromLatin1(c.Campo) << "" << TSaida::Tab << "" << "" << "";
        }
    });
}

void TstCabecalho::codigoDigitado()
{
    QFETCH(TKind, kind);
    QFETCH(QString, caixa);
    QFETCH(QString, digitado);
    QFETCH(TSaida, saida);
    QFETCH(QString, codigo);
    QFETCH(QString, nome);
    QFETCH(QString, mensagem);
    TTela t;
    // A new request is used because the requesting branch box is disabled when a saved request is
    // altered.
    QVERIFY2(t.Abre(kind, QStringLiteral("ANA"), QString()), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    // Any field name other than the two branches falls through to the cost centre. A further box
    // needs its own case here and in the choice of the name field below.
    auto *box = caixa == QLatin1String("CDFILAPROVSOLI") ? f->dbeCdFiliSolicitada
                : caixa == QLatin1String("CDFILISOLI")   ? f->dbeCdFiliSolicitante
                                                         : f->dbeCdCtrCusto;
    const QString campoNome = caixa == QLatin1String("CDFILAPROVSOLI") ? QStringLiteral("NMFILAPROVSOLI")
                              : caixa == QLatin1String("CDFILISOLI")   ? QStringLiteral("NMFILISOLI")
                                                                       : QStringLiteral("NMCENTCUST");
    t.Dlg.Clear();
    // The requested branch of a new request already holds the proposed default 0001. Digita
    // selects it first, so the typed code replaces it, and the empty row deletes a real code.
    Digita(box, digitado);
    Sai(f, box, saida);
    QCOMPARE(t.Dlg.Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    QCOMPARE(f->cdsReembSupri->FieldByName(caixa)->AsString(), codigo);
    // After a refusal the name must be empty although the code stays, so that no name stands
    // beside a code it does not belong to.
    QCOMPARE(f->cdsReembSupri->FieldByName(campoNome)->AsString(), nome);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
    // Refused: the focus is back on the box, which still holds the code as typed (normalised).
    if (!mensagem.isEmpty()) {
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(box));
        QCOMPARE(box->Text(), codigo);
    } else {
        // On acceptance the focus may be on any other control, as Tab and the click lead to
        // different ones.
        QVERIFY(f->ActiveControl() != box);
    }
}

void TstCabecalho::digitarLimpaONome()
{
    // A browsed request: the first keystroke edits it and the name goes at once, before the box
    // is left; leaving validates and the name is back.
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    // Fixes the starting point: the name is there before the typing, so finding it empty later is
    // an effect of the keystroke.
    QCOMPARE(t.Campo("NMCENTCUST"), QStringLiteral("Administrativo"));
    // Types without leaving the box, which keeps the effect of the keystroke apart from that of
    // the validation.
    Digita(f->dbeCdCtrCusto, QStringLiteral("2"));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    // The name is checked in the field and in its box, since either could still show the old one.
    QCOMPARE(t.Campo("NMCENTCUST"), QString());
    QCOMPARE(f->dbeNmCtrCusto->Text(), QString());
    Sai(f, f->dbeCdCtrCusto, TSaida::Tab);
    // Leaving pads "2" to "0002" and brings the name that belongs to the new code.
    QCOMPARE(t.Campo("CDCENTCUST"), QStringLiteral("0002"));
    QCOMPARE(t.Campo("NMCENTCUST"), QStringLiteral("Comercial"));
    QCOMPARE(f->dbeNmCtrCusto->Text(), QStringLiteral("Comercial"));
    QVERIFY(t.Dlg.Texts().isEmpty());
}

void TstCabecalho::filialSolicitanteSoNaInclusao()
{
    // The requesting branch is part of a saved request's key: an edit never looks it up again.
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    QVERIFY(ModuleTest::Despacha([f] { f->sbtAlterarClick(f->sbtAlterar); }));
    QVERIFY(!f->dbeCdFiliSolicitante->Enabled());
    // The disabled box cannot be typed in, so the code goes straight into the field. The unpadded
    // "9" is chosen because a lookup would betray itself, by padding it to 0009 or by refusing it
    // as unregistered.
    f->cdsReembSupri->FieldByName(QStringLiteral("CDFILISOLI"))->SetAsString(QStringLiteral("9"));
    QVERIFY(ModuleTest::Despacha([f] {
        // The exit handler and the validation are called directly, one after the other: both have
        // to leave a saved request's branch alone.
        f->dbeCdFiliSolicitanteExit(f->dbeCdFiliSolicitante);
        f->Vd_FiliSolicitante(true);
    }));
    QCOMPARE(t.Campo("CDFILISOLI"), QStringLiteral("9"));
    QVERIFY(t.Dlg.Texts().isEmpty());
}

void TstCabecalho::pesquisa_data()
{
    QTest::addColumn<TKind>("kind");
    QTest::addColumn<QString>("chave");      // "" = a new request
    QTest::addColumn<QString>("botao");
    QTest::addColumn<QString>("escolha");
    // The number of rows the list must offer: five branches or four cost centres.
    QTest::addColumn<int>("linhas");
    QTest::addColumn<QString>("titulo");
    // This column and the next pack a field and its expected value as "field:value", which the
    // test splits at the colon.
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("nome");
    PorBanco([](TKind k, const QString &db) {
        QTest::addRow("%s", qPrintable(db + "requested branch, browsed request"))
            << k << P1 << "BtnPesqFilSolicitada" << "0003" << 5 << "Filial" << "CDFILAPROVSOLI:0003"
            << "NMFILAPROVSOLI:Filial Rio de Janeiro";
        // The requesting branch is searched on a new request, the other two codes on a browsed
        // one.
        QTest::addRow("%s", qPrintable(db + "requesting branch, new request"))
            << k << QString() << "BtnPesqFiliSolicitante" << "0005" << 5 << "Filial" << "CDFILISOLI:0005"
            << "NMFILISOLI:Filial Curitiba";
        QTest::addRow("%s", qPrintable(db + "cost centre, browsed request"))
            << k << P1 << "BtnPesqCtroCusto" << "0004" << 4 << "Centro de Custo" << "CDCENTCUST:0004"
            << "NMCENTCUST:Tecnologia da Informação";
    });
}

void TstCabecalho::pesquisa()
{
    QFETCH(TKind, kind);
    QFETCH(QString, chave);
    QFETCH(QString, botao);
    QFETCH(QString, escolha);
    QFETCH(int, linhas);
    QFETCH(QString, titulo);
    QFETCH(QString, codigo);
    QFETCH(QString, nome);
    TTela t;
    QVERIFY2(t.Abre(kind, QStringLiteral("ANA"), chave), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    // Finds the button by its object name. A name that matches no button gives a null pointer, and
    // the check below ends the row there.
    auto *btn = f->findChild<TBtnPesquisa *>(botao);
    QVERIFY(btn);
    // From "CDFILAPROVSOLI:0003", section 0 is the field CDFILAPROVSOLI and section 1 the code
    // 0003.
    const QString chaveCampo = codigo.section(QLatin1Char(':'), 0, 0);
    // The choice is made by the list's own column. Both branch searches list CDFILIAL, whichever
    // field of the request receives the code, while the cost centre has the same column name on
    // both sides.
    t.Dlg.ChooseByValues(chaveCampo == QLatin1String("CDCENTCUST") ? QStringLiteral("CDCENTCUST") : QStringLiteral("CDFILIAL"),
                  {escolha});
    QTest::mouseClick(btn, Qt::LeftButton);
    // Checked before the list itself, so that a refused search fails with the message it showed.
    QVERIFY2(t.Dlg.Texts().isEmpty(), qPrintable(t.Dlg.Texts().join(QLatin1Char('\n'))));
    QCOMPARE(t.Dlg.ChoicesShown.size(), 1);
    QCOMPARE(t.Dlg.ChoicesShown[0].Title, titulo);
    QCOMPARE(t.Dlg.ChoicesShown[0].RecordCount, linhas);
    // Choosing puts a browsed request into edit state by itself, without Alterar. A new request
    // stays in insert state.
    QCOMPARE(f->cdsReembSupri->State(), chave.isEmpty() ? TDataSetState::dsInsert : TDataSetState::dsEdit);
    // Code first, then name: the name survives the code's change.
    QCOMPARE(f->cdsReembSupri->FieldByName(chaveCampo)->AsString(), codigo.section(QLatin1Char(':'), 1));
    QCOMPARE(f->cdsReembSupri->FieldByName(nome.section(QLatin1Char(':'), 0, 0))->AsString(),
             nome.section(QLatin1Char(':'), 1));
}

// Three buttons times three situations make nine rows. Each situation fails on one guard and names
// the message of that guard.
void TstCabecalho::pesquisaRecusadaPelasGuardas_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("botao");
    QTest::addColumn<QString>("mensagem");
    for (const char *b : {"BtnPesqFilSolicitada", "BtnPesqCtroCusto", "BtnPesqFornecedBene"}) {
        const QString n = QString::fromLatin1(b);
        QTest::addRow("%s: pending, neither requester nor approver", b) << P1 << "ELISA" << n << OperNaoAltera;
        // BRUNO is the approver of A1, so permission cannot be the cause and the status alone
        // refuses.
        QTest::addRow("%s: approved, even for its approver", b) << A1 << "BRUNO" << n << AlteraA;
        QTest::addRow("%s: released", b) << L1 << "BRUNO" << n << AlteraL;
    }
}

void TstCabecalho::pesquisaRecusadaPelasGuardas()
{
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(QString, botao);
    QFETCH(QString, mensagem);
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, operador, chave), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    auto *btn = f->findChild<TBtnPesquisa *>(botao);
    QVERIFY(btn);
    // A pending request's buttons are enabled and clicked; on the others they are disabled, so
    // the search is started as the button would start it.
    if (btn->Enabled())
        QTest::mouseClick(btn, Qt::LeftButton);
    else
        QVERIFY(!ModuleTest::Despacha([btn] { btn->Pesquisa(); }));
    // Exactly one message: the first guard that fails ends the search, and no second refusal
    // follows.
    QCOMPARE(t.Dlg.Texts(), QStringList{mensagem});
    QVERIFY(t.Dlg.ChoicesShown.isEmpty());
    // The guards run before the list opens and before the request is edited, so a refusal leaves
    // no trace in the dataset.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
}

// ---------------------------------------------------------------------------- beneficiary supplier

void TstCabecalho::fornecedorDigitado_data()
{
    // The rows cross the person kind of the request's present supplier with that of the number
    // typed, because the mask and IDTPIJURFORN have to follow the new supplier.
    QTest::addColumn<TKind>("kind");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<TSaida>("saida");
    QTest::addColumn<QString>("mostrado");   // the box's text as shown afterwards
    QTest::addColumn<QString>("fornecedor"); // CDFORNBENEF|NMFANTFORN|NMRAZSOCFORN|IDTPIJURFORN
    QTest::addColumn<QString>("mensagem");
    PorBanco([](TKind k, const QString &db) {
        for (TSaida s : {TSaida::Tab, TSaida::Clique}) {
            const QString p = db + NomeSaida(s) + QStringLiteral(": ");
            // Eleven digits take the individual's mask: 52998224725 is shown as 529.982.247-25.
            // The request stores the code FOR005, not the number.
            QTest::addRow("%s", qPrintable(p + "individual, same kind"))
                << k << P1 << "52998224725" << s << "529.982.247-25" << "FOR005|Elisa Prado|Elisa Prado|F" << "";
            // Fourteen digits take the company's mask: 11222333000181 is shown as
            // 11.222.333/0001-81, and the kind changes from F to J.
            QTest::addRow("%s", qPrintable(p + "individual to company"))
                << k << P1 << "11222333000181" << s << "11.222.333/0001-81"
                << "FOR003|Rápidos|Transportes Rápidos Ltda|J" << "";
            QTest::addRow("%s", qPrintable(p + "company to individual"))
                << k << P2J << "98765432100" << s << "987.654.321-00" << "FOR002|Bruno Lima|Bruno Lima|F" << "";
            QTest::addRow("%s", qPrintable(p + "new request, company"))
                << k << QString() << "04252011000110" << s << "04.252.011/0001-10"
                << "FOR006|Posto Estrela|Posto Estrela Ltda|J" << "";
        }
        // Refused: the request keeps its supplier (the name beside the box went with the typing)
        // and the box the number as typed.
        QTest::addRow("%s", qPrintable(db + "unregistered individual number"))
            << k << P1 << "11111111111" << TSaida::Tab << "111.111.111-11" << "FOR001||Ana Souza|F" << ForCadCad;
        // Fourteen digits do not fit the eleven-digit mask of the present supplier, so they must
        // be shown bare and complete rather than cut.
        QTest::addRow("%s", qPrintable(db + "unregistered number longer than the old mask"))
            << k << P1 << "99888777000166" << TSaida::Clique << "99888777000166" << "FOR001||Ana Souza|F" << ForCadCad;
        // Clearing the box is accepted. It empties the supplier's code and both names but leaves
        // the kind at F.
        QTest::addRow("%s", qPrintable(db + "cleared")) << k << P1 << "" << TSaida::Tab << "" << "|||F" << "";
    });
}

void TstCabecalho::fornecedorDigitado()
{
    QFETCH(TKind, kind);
    QFETCH(QString, chave);
    QFETCH(QString, digitado);
    QFETCH(TSaida, saida);
    QFETCH(QString, mostrado);
    QFETCH(QString, fornecedor);
    QFETCH(QString, mensagem);
    TTela t;
    QVERIFY2(t.Abre(kind, QStringLiteral("ANA"), chave), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    Digita(f->medCdForneced, digitado);
    // Typing alone starts the edit of a browsed request. A new request is in insert state already.
    QCOMPARE(f->cdsReembSupri->State(), chave.isEmpty() ? TDataSetState::dsInsert : TDataSetState::dsEdit);
    Sai(f, f->medCdForneced, saida);
    QCOMPARE(t.Dlg.Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    // EditText includes the characters the mask adds, such as the dots and the hyphen, which makes
    // the mask itself part of the check.
    QCOMPARE(f->medCdForneced->EditText(), mostrado);
    // split keeps empty parts, so "|||F" yields three empty strings and "F". That matches the four
    // fields read below one for one.
    const QStringList esperado = fornecedor.split(QLatin1Char('|'));
    QCOMPARE(QStringList({t.Campo("CDFORNBENEF"), t.Campo("NMFANTFORN"), t.Campo("NMRAZSOCFORN"), t.Campo("IDTPIJURFORN")}),
             esperado);
    // After typing, the box beside the number shows NMFANTFORN, the second part of the expected
    // text.
    QCOMPARE(f->dbeNmFornecedBene->Text(), esperado[1]);
    if (mensagem.isEmpty()) {
        QVERIFY(f->ActiveControl() != f->medCdForneced);
        // Shown in display state; an empty box stays as it was typed.
        QCOMPARE(f->medCdForneced->MaxLength(), mostrado.isEmpty() ? 20 : 0);
    } else {
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->medCdForneced));
        // The refused number can be corrected at once: the form page is still shown and the box
        // has the focus.
        QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
    }
}

void TstCabecalho::fornecedorEntradaESaida()
{
    // Browsing: entering shows the bare number for typing, leaving the mask of the person kind;
    // neither edits the request nor touches the name beside the box.
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    TMaskEdit *m = f->medCdForneced;
    // Before the box is entered it is in display state, with the number in the individual's mask
    // and no length limit.
    QCOMPARE(m->EditText(), QStringLiteral("123.456.789-09"));
    QCOMPARE(m->MaxLength(), 0);
    QVERIFY(ModuleTest::Despacha([m] { m->SetFocus(); }));
    // Entering swaps 123.456.789-09 for 12345678909 and sets the limit of 20 used for typing.
    QCOMPARE(m->EditText(), QStringLiteral("12345678909"));
    QVERIFY(!m->IsMasked());
    QCOMPARE(m->MaxLength(), 20);
    // The program changed the box's text here, not the operator. That must not count as typing,
    // which would start an edit and blank the name.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(t.Campo("NMFANTFORN"), QStringLiteral("Ana Souza"));
    Sai(f, m, TSaida::Tab);
    QCOMPARE(m->EditText(), QStringLiteral("123.456.789-09"));
    // Leaving an unchanged number may put the mask back but must not edit the request either.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(t.Campo("NMFANTFORN"), QStringLiteral("Ana Souza"));
    QVERIFY(t.Dlg.Texts().isEmpty());

    // Typing is limited to 20 characters.
    Digita(m, QStringLiteral("1234567890123456789012345"));
    // Of the 25 digits typed the first 20 remain and the last five are dropped. The box is not
    // left again, so this number is never looked up.
    QCOMPARE(m->Text(), QStringLiteral("12345678901234567890"));
}

void TstCabecalho::teclaDeleteNoFornecedor_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("mensagem");   // "" = the request goes into edit state
    // On a pending request the requester and an approver of its supplier may both change the
    // number. Other operators are refused.
    QTest::addRow("pending, its requester") << P1 << "ANA" << "";
    QTest::addRow("pending, approver of its supplier") << P1 << "BRUNO" << "";
    QTest::addRow("pending, neither") << P1 << "ELISA" << OperNaoAltera;
    // A1 is approved as well, yet the message expected is the one about permission: for ANA that
    // check is decided before the status.
    QTest::addRow("approved, its requester") << A1 << "ANA" << OperNaoAltera;
    QTest::addRow("released") << L1 << "BRUNO" << AlteraL;
}

void TstCabecalho::teclaDeleteNoFornecedor()
{
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(QString, mensagem);
    TTela t;
    QVERIFY2(t.Abre(TKind::SQLite, operador, chave), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;
    TMaskEdit *m = f->medCdForneced;
    // Text leaves out the characters of the mask, so the value read here can be compared with the
    // bare number shown once the box is entered.
    const QString antes = m->Text();
    if (m->Enabled()) {
        // Focus comes first because entering the box replaces the masked text by the bare number.
        // The key then meets the digits alone.
        QVERIFY(ModuleTest::Despacha([m] { m->SetFocus(); }));
        // Moves the caret before the first digit without selecting, so that Delete removes one
        // digit. With the whole text selected it would clear the box.
        m->home(false);
        QTest::keyClick(m, Qt::Key_Delete);
    } else {
        // Disabled on a request that is not pending: the key as the box would pass it on.
        Word key = VK_DELETE;
        // A disabled widget takes no key events, so the key is handed to KeyDown directly. That
        // way the guards are asked on requests that are not pending too.
        ModuleTest::Despacha([m, &key] { m->KeyDown(key, TShiftState()); });
    }
    QCOMPARE(t.Dlg.Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    // An accepted key starts the edit at once, while the box still has the focus.
    QCOMPARE(f->cdsReembSupri->State(), mensagem.isEmpty() ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
    // A refused key changes nothing; an accepted one deletes the first digit.
    QCOMPARE(m->Text(), mensagem.isEmpty() ? antes.mid(1) : antes);
}

void TstCabecalho::pesquisaDeFornecedor_data()
{
    QTest::addColumn<TKind>("kind");
    PorBanco([](TKind k, const QString &db) { QTest::addRow("%s", qPrintable(db + "all suppliers")) << k; });
}

void TstCabecalho::pesquisaDeFornecedor()
{
    QFETCH(TKind, kind);
    TTela t;
    // P1 belongs to an individual, so choosing a company later on changes the mask as well as the
    // supplier.
    QVERIFY2(t.Abre(kind, QStringLiteral("ANA"), P1), qPrintable(t.Amb->Erro));
    TfrmReembSupri *f = t.F;

    // The list: every supplier by legal name, each number in its own kind's mask, read row by
    // row as the search dialog reads them.
    QVERIFY(ModuleTest::Despacha([f] {
        bool continua = true;
        // The handler that prepares the search is called on its own, so the query is open and can
        // be read without a dialog.
        f->BtnPesqFornecedBeneBeforePesq(f->BtnPesqFornecedBene, continua);
    }));
    QStringList linhas;
    TDataSet *lista = f->qryFornecedor->Query;
    // Reads through display rows instead of moving the cursor. DisplayText is taken because the
    // mask, chosen for each row by its person kind, is what is being checked.
    for (int r = 0; r < lista->DisplayRowCount(); ++r) {
        lista->SetDisplayRow(r);
        linhas << lista->FieldByName(QStringLiteral("NMRAZSOCFORN"))->AsString() + QLatin1Char('=')
                      + lista->FieldByName(QStringLiteral("NRINSJURFORN"))->DisplayText();
    }
    // Ends the reading by display row before the search below uses the same query. Otherwise its
    // fields could go on answering for the last row read.
    lista->SetDisplayRow(-1);
    // The order is part of the expectation, and so are the two masks, which alternate within one
    // column.
    QCOMPARE(linhas, QStringList({"Ana Souza=123.456.789-09", "Bruno Lima=987.654.321-00", "Elisa Prado=529.982.247-25",
                                  "Papelaria Central Ltda=45.997.418/0001-53", "Posto Estrela Ltda=04.252.011/0001-10",
                                  "Transportes Rápidos Ltda=11.222.333/0001-81"}));
    // Preparing the list must not start an edit; the choice does that.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);

    // Choosing a company for a request of an individual: edited, stored, the legal name shown.
    t.Dlg.ChooseByValues(QStringLiteral("NRINSJURFORN"), {QStringLiteral("11222333000181")});
    // The scripted choice names the supplier by the bare number stored in the column, not by the
    // masked text the list displays.
    QTest::mouseClick(f->BtnPesqFornecedBene, Qt::LeftButton);
    QVERIFY2(t.Dlg.Texts().isEmpty(), qPrintable(t.Dlg.Texts().join(QLatin1Char('\n'))));
    QCOMPARE(t.Dlg.ChoicesShown.size(), 1);
    QCOMPARE(t.Dlg.ChoicesShown[0].Title, QStringLiteral("Fornecedor"));
    QCOMPARE(t.Dlg.ChoicesShown[0].RecordCount, 6);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    // The box goes straight to the company's mask, although it has not been entered or left.
    QCOMPARE(f->medCdForneced->EditText(), QStringLiteral("11.222.333/0001-81"));
    QCOMPARE(t.Campo("CDFORNBENEF"), QStringLiteral("FOR003"));
    QCOMPARE(t.Campo("NMFANTFORN"), QStringLiteral("Rápidos"));
    QCOMPARE(t.Campo("IDTPIJURFORN"), QStringLiteral("J"));
    // After a choice the name box shows the legal name while NMFANTFORN holds "Rápidos". After
    // typing the same number it shows "Rápidos" instead.
    QCOMPARE(f->dbeNmFornecedBene->Text(), QStringLiteral("Transportes Rápidos Ltda"));

    // Leaving the box afterwards validates the choice and completes the legal name.
    Digita(f->medCdForneced, QStringLiteral("11222333000181"));
    // The same number is typed again before the box is left, so this exit runs the full validation
    // on a supplier that is already chosen.
    Sai(f, f->medCdForneced, TSaida::Tab);
    QVERIFY(t.Dlg.Texts().isEmpty());
    // The legal name is now checked in the request's own field. Up to here it was read only from
    // the box beside the number.
    QCOMPARE(t.Campo("NMRAZSOCFORN"), QStringLiteral("Transportes Rápidos Ltda"));
    QCOMPARE(f->medCdForneced->EditText(), QStringLiteral("11.222.333/0001-81"));
}

KMR_GUI_TEST_MAIN(TstCabecalho)
#include "tst_cabecalho.moc"
