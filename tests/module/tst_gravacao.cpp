// New requests, saving, cancelling: the defaults of a new request, the header checks and the
// approver's authentication, the save call of each operation with the reload onto the saved
// request, the server's refusals (back in edit state, Confirmar repeatable), Cancelar, and the page
// the operator is on across reloads. Real server on loopback, demo databases, widgets offscreen.
#include "ButtonFlat.h"
#include "GuiTest.h"
#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DateEditPlus.h"
#include "Format.h"
#include "MaskEdit.h"
#include "Menus.h"
#include "NetConnection.h"
#include "filtrofixture.h"
#include "modulefixture.h"
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// These texts are compared whole with what the dialogs showed, so a change of wording or
// punctuation on the screen has to be made here as well.
const QString DataUtil = QStringLiteral("Data inicial deve ser menor que data final.");
const QString DeveAutenticar = QStringLiteral("Essa operação deve ser autenticada.");
const QString Aprovada = QStringLiteral("Solicitação de suprimento aprovada.");
const QString ItensVazios = QStringLiteral("Itens do reembolso devem ser informados.");
const QString Canc = QStringLiteral("Cancelar operação?");

// Demo: 0001/1 pending, by ANA, FOR001 (approver BRUNO); 0002/1 pending by CARLA, FOR003
// (approvers BRUNO and CARLA); 0001/10 approved by CARLA, FOR003, entered by BRUNO.
const QString P1 = QStringLiteral("0001/0000000001");
// Keys are branch, slash, number. Abre() cuts them by position, here into 0002 and 0000000001, so
// a key passed to it needs a four-character branch. Guardado() splits at the slash and takes
// shorter branches too.
const QString P2 = QStringLiteral("0002/0000000001");
const QString A10 = QStringLiteral("0001/0000000010");

// The page a test starts from. It is declared as a metatype below so that it can be the type of a
// data column.
enum TPaginaInicial { Lista, Formulario, Itens };

// Gives a text instead of a pointer, so a failed comparison can be read. Any page other than the
// first two counts as Itens.
QString Pagina(TfrmReembSupri *f)
{
    TTabSheet *p = f->pgcPadrao->ActivePage();
    return p == f->tshFolhaDados ? QStringLiteral("Lista") : p == f->tshFormulario ? QStringLiteral("Form")
                                                                                  : QStringLiteral("Itens");
}

/** What the operator can use: the commands (menu item, with its button agreeing) and the pages. */
QStringList Usaveis(TfrmReembSupri *f)
{
    QStringList on;
    const QList<QPair<TMenuItem *, TButtonFlat *>> comandos = {
        {f->mnuIncluir, f->sbtIncluir},     {f->mnuAlterar, f->sbtAlterar},   {f->mnuExcluir, f->sbtExcluir},
        {f->mnuProcurar, f->sbtProcurar},   {f->mnuVerificar, f->sbtVerificar}, {f->mnuConfirmar, f->sbtConfirmar},
        {f->mnuCancelar, f->sbtCancelar},   {f->mnuFiltro, f->sbtFiltro},     {f->mnuContab, f->sbtContab},
        {f->mnuConcluiReemb, f->sbtConcluiReemb}};
    // A command is listed when either its menu item or its button is enabled. If only mnuAlterar
    // is enabled and sbtAlterar is not, the entry becomes "mnuAlterar (differs)", so comparing two
    // lists also catches the two getting out of step.
    for (const auto &[menu, botao] : comandos)
        if (menu->Enabled() || botao->Enabled())
            on << menu->Name() + (menu->Enabled() == botao->Enabled() ? QString() : QStringLiteral(" (differs)"));
    for (TTabSheet *p : {f->tshFolhaDados, f->tshFormulario, f->tshItensReemb})
        if (p->Enabled())
            on << p->Name();
    // Added apart from the others because this menu item has no button to agree with.
    if (f->mnuItensReemb->Enabled())
        on << QStringLiteral("mnuItensReemb");
    return on;
}

// Looks the field up on the header dataset, so after a reload it reads whichever request is
// current then.
TField *Campo(TfrmReembSupri *f, const char *nome)
{
    return f->cdsReembSupri->FieldByName(QString::fromLatin1(nome));
}

/** Types a whole valid header into a request being entered, as the form shows it: requesting
 *  branch `fili`, supplier FOR001 (approver BRUNO), type 001, approver `aprovador`. */
void PreencheCabecalho(TfrmReembSupri *f, const QString &fili, const QString &aprovador)
{
    // The same digits as NRINSJURFORN below, so that the edit and the record name the same
    // supplier.
    f->medCdForneced->SetText(QStringLiteral("12345678909"));
    // Writing fields directly passes by the searches, so each code is written together with its
    // name. The approver's name is fixed, which fits the callers: they pass either BRUNO or
    // nothing, and with nothing the name is emptied too.
    const QList<QPair<const char *, QString>> valores = {
        {"CDFILISOLI", fili},
        {"CDFILAPROVSOLI", QStringLiteral("0001")},
        {"NMFILAPROVSOLI", QStringLiteral("Matriz São Paulo")},
        {"CDCENTCUST", QStringLiteral("0002")},
        {"NMCENTCUST", QStringLiteral("Comercial")},
        {"CDTIPOSUPRI", QStringLiteral("001")},
        {"NMTIPOSUPRI", QStringLiteral("Reembolso de viagem")},
        {"IDACERTOSOLISUP", QStringLiteral("S")},
        {"CDFORNBENEF", QStringLiteral("FOR001")},
        {"NMFANTFORN", QStringLiteral("Ana Souza")},
        {"NMRAZSOCFORN", QStringLiteral("Ana Souza")},
        {"IDTPIJURFORN", QStringLiteral("F")},
        {"NRINSJURFORN", QStringLiteral("12345678909")},
        {"CDOPERAPROV", aprovador},
        {"NMOPERAPROV", aprovador.isEmpty() ? QString() : QStringLiteral("Bruno Lima")},
        {"DSOBSSOLISUP", QStringLiteral("Visita ao cliente")},
    };
    for (const auto &[nome, valor] : valores)
        Campo(f, nome)->SetAsString(valor);
    // The dates go in as text through the edits, as an operator would type them. From the 17th to
    // the 20th is a period the header check accepts.
    f->depDeUti->SetText(QStringLiteral("17/03/2025"));
    f->depAteUti->SetText(QStringLiteral("20/03/2025"));
}

/** Where the item rules of the screen are not bound, what they do when an item of a saved request
 *  starts being changed (a deletion puts the list into editing): the operation becomes the item
 *  changes. */
void OperacaoDeItens(TfrmReembSupri *f)
{
    // Moves on only from 0, when nothing is in progress. While a new request (1) or a header edit
    // (2) is running, item changes belong to that operation and must not turn it into 3.
    const auto inicia = [](TDataSet *) {
        if (inOperac == 0)
            inOperac = 3;
    };
    // A handler that is already bound is kept; replacing it would take the screen's own item rules
    // out of the test.
    if (!f->cdsItens->AfterEdit)
        f->cdsItens->AfterEdit = inicia;
    if (!f->cdsItens->AfterInsert)
        f->cdsItens->AfterInsert = inicia;
    // A deletion fires neither of the handlers above. Calling Edit() puts the list into editing,
    // which fires AfterEdit, and that takes inOperac from 0 to 3.
    if (!f->cdsItens->AfterDelete)
        f->cdsItens->AfterDelete = [](TDataSet *ds) {
            if (inOperac == 0)
                ds->Edit();
        };
}

} // namespace

Q_DECLARE_METATYPE(TPaginaInicial)

class TstGravacao : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:

    void novaSolicitacaoPadroes();
    void incluirEConfirmarSemDadosNaoGrava();
    void aprovadorNaInclusao_data();
    void aprovadorNaInclusao();
    void reaprovacaoAutenticaDeNovo_data();
    void reaprovacaoAutenticaDeNovo();
    void periodo_data();
    void periodo();
    void saidaDoPeriodoComDataInvalida();
    void novaSolicitacaoEncontradaAposRecarga_data();
    void novaSolicitacaoEncontradaAposRecarga();
    void recusaDoServidorERepeticao_data();
    void recusaDoServidorERepeticao();
    void cancelarNovaRecusadaTiraDaLista();
    void itensVaziosSoNaAlteracaoDeItens();
    void alteracaoDeItensGravada();
    void cancelarItemNaInclusao();
    void naoACancelarNaoMudaNada_data();
    void naoACancelarNaoMudaNada();
    void recargaMantemPagina_data();
    void recargaMantemPagina();
    void procurarNosItens();
    void diaDoOperadorSobreviveAoReinicio();

private:
    // Answers for the dialogs are queued here before an action, as Answers, Passwords or Choices,
    // and what was shown is read here afterwards.
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    // Null until Inicia() runs. Guardadas() and Guardado() read through it, so they can be used
    // only after Inicia() or Abre().
    std::unique_ptr<TAmbiente> m_amb;
    bool Inicia(TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite);
    TfrmReembSupri *Abre(const QString &op, const QString &chave = QString());
    /** Incluir on the list page and a valid header typed in. */
    bool NovaComCabecalho(TfrmReembSupri *f, const QString &fili, const QString &aprovador);
    int Guardadas(const QString &where = QString());
    QString Guardado(const QString &coluna, const QString &chave);
};

void TstGravacao::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
}

// The environment goes first, so that the dialog replacement is still in place while it is torn
// down.
void TstGravacao::Cleanup()
{
    m_amb.reset();
    m_dlg.reset();
}

// Called directly by a test that needs a certain database or extra rows before the screen opens;
// Abre() then uses the environment it finds.
bool TstGravacao::Inicia(TTestDatabase::TKind kind)
{
    m_amb = std::make_unique<TAmbiente>(kind);
    return m_amb->Inicia();
}

// Starts the default environment if there is none, logs the operator in, opens the screen and
// moves to the request asked for. Null means one of these steps failed, and callers then print the
// environment's error.
TfrmReembSupri *TstGravacao::Abre(const QString &op, const QString &chave)
{
    if (!m_amb && !Inicia())
        return nullptr;
    if (!m_amb->Entra(op))
        return nullptr;
    TfrmReembSupri *f = m_amb->AbreTela();
    // For 0001/0000000010 the first four characters give the branch 0001 and the text from
    // position 5 gives the number 0000000010. An empty key leaves the screen on the request it
    // opened with.
    if (!f || (!chave.isEmpty() && !VaiPara(f, chave.left(4), chave.mid(5))))
        return nullptr;
    // Drops what was shown while logging in and opening, so that a test sees only the dialogs its
    // own actions raise. Answers and passwords are queued after this point.
    m_dlg->Clear();
    return f;
}

bool TstGravacao::NovaComCabecalho(TfrmReembSupri *f, const QString &fili, const QString &aprovador)
{
    // Two checks, because a click can end without an error and still not have started a new
    // request.
    if (!Despacha([f] { f->sbtIncluir->Click(); }) || f->cdsReembSupri->State() != TDataSetState::dsInsert)
        return false;
    PreencheCabecalho(f, fili, aprovador);
    return true;
}

// Counts in the database, not in the dataset on the screen, so it tells what the server really
// stored.
int TstGravacao::Guardadas(const QString &where)
{
    return m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI") + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .ToInt();
}

// Reads one stored column past the screen and the server. Splitting at the slash keeps it right
// for short branches such as 7A.
QString TstGravacao::Guardado(const QString &coluna, const QString &chave)
{
    return m_amb
        ->Le(QStringLiteral("SELECT %1 FROM SOLISUPRI WHERE CDFILISOLI = '%2' AND NRSOLISUPRI = '%3'")
                 .arg(coluna, chave.section(u'/', 0, 0), chave.section(u'/', 1)))
        .ToString();
}

// ---------------------------------------------------------------------------- new request

void TstGravacao::novaSolicitacaoPadroes()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // Set beforehand so that the check below proves Incluir clears the flag left by earlier work;
    // a false that was there already would prove nothing.
    boItensAlterados = true;
    // The expected date is asked of the server, so the test does not depend on the clock of the
    // machine that runs the screen.
    const TDateTime hoje = f->netReembSupri->AppServer().Call(QStringLiteral("GetData")).ToDateTime();
    QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));

    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
    // inOperac tells which operation is open: 0 none, 1 a new request, 2 a header edit, 3 item
    // changes. The tests below check it together with the dataset state, since Confirmar and
    // Cancelar act differently for each.
    QCOMPARE(inOperac, 1);
    QCOMPARE(boItensAlterados, false);
    QCOMPARE(Pagina(f), QStringLiteral("Form"));
    QCOMPARE(Campo(f, "DTSOLISUPRI")->AsDateTime(), hoje);
    QCOMPARE(f->depOper->GetDate(), hoje);
    // NRSOLISUPRI holds TEMP until the server gives the number. The field has the word while the
    // edit shows nothing, so both are checked.
    const QList<QPair<const char *, const char *>> padroes = {
        {"IDFATURASOLISUP", "N"}, {"IDREEMBSOLISUPR", "N"}, {"IDTPRECSOLISUPR", "P"}, {"IDSITUSOLISUP", "P"},
        {"IDORIGSOLISUPRI", "2"}, {"CDOPERSOLI", "ANA"},     {"NMOPERSOLI", "Ana Souza"}, {"NRSOLISUPRI", "TEMP"}};
    for (const auto &[nome, valor] : padroes)
        QCOMPARE(Campo(f, nome)->AsString(), QString::fromLatin1(valor));
    QCOMPARE(Campo(f, "VRAPROVADOSUP")->AsFloat(), 0.0);
    QCOMPARE(f->dbeNmSol->Text(), QString());   // the number shows empty until the server gives one
    // A date that is not set must show as blank text, not as some zero date.
    for (TDBDateEditPlus *d : {f->depDtVenc, f->depDeUti, f->depAteUti, f->dbdDataAprov})
        QCOMPARE(d->Text(), QString());
    // The items of the new request start empty.
    QVERIFY(f->cdsItens->Active());
    QCOMPARE(f->cdsItens->RecordCount(), 0);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstGravacao::incluirEConfirmarSemDadosNaoGrava()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // Taken before the attempt, since only the difference shows whether something was stored.
    const int antes = Guardadas();
    QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
    // Nothing typed: whoever refuses it (a header check or the server), the operator is told and
    // the request is still being entered; the server stored nothing.
    QVERIFY(!Despacha([f] { f->sbtConfirmar->Click(); }));
    QVERIFY(!m_dlg->Shown.isEmpty());
    // Only the kind of the last message is checked, because the text depends on which check
    // refuses first.
    QCOMPARE(m_dlg->Shown.last().Type, TMsgDlgType::mtError);
    QVERIFY(IsEditing(f->cdsReembSupri));
    QCOMPARE(inOperac, 1);
    QCOMPARE(Guardadas(), antes);
    // The level has to be back at zero although the save ended in an error.
    QCOMPARE(Showavi::Nivel(), 0);
}

void TstGravacao::aprovadorNaInclusao_data()
{
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("aprovador");
    QTest::addColumn<QStringList>("senhas");      // what the approver types when asked
    // This one column decides both outcomes: a letter is the situation expected after saving, and
    // an empty text means the save is refused.
    QTest::addColumn<QString>("situacao");        // "" = refused
    QTest::addColumn<QStringList>("mensagens");

    QTest::addRow("no approver: pending") << "ANA" << "" << QStringList() << "P" << QStringList();
    QTest::addRow("approver is the operator: approved, no password, no message")
        << "BRUNO" << "BRUNO" << QStringList() << "A" << QStringList();
    QTest::addRow("another approver authenticates: approved, no message")
        << "ANA" << "BRUNO" << QStringList{Senha} << "A" << QStringList();
    // An empty password list means something else here than in the first two rows: there nobody is
    // asked, here the approver is asked and cancels.
    QTest::addRow("another approver cancels the password: refused")
        << "ANA" << "BRUNO" << QStringList() << "" << QStringList{DeveAutenticar};
}

void TstGravacao::aprovadorNaInclusao()
{
    QFETCH(QString, operador);
    QFETCH(QString, aprovador);
    QFETCH(QStringList, senhas);
    QFETCH(QString, situacao);
    QFETCH(QStringList, mensagens);
    TfrmReembSupri *f = Abre(operador);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    const int antes = Guardadas();
    QVERIFY(NovaComCabecalho(f, QStringLiteral("0001"), aprovador));
    // Queued after Abre(), and checked to be used up after the save. A password left over would
    // mean the approver was not asked.
    m_dlg->Passwords = senhas;
    const bool ok = Despacha([f] { f->sbtConfirmar->Click(); });
    QCOMPARE(ok, !situacao.isEmpty());
    QCOMPARE(m_dlg->Texts(), mensagens);
    QVERIFY(m_dlg->Passwords.isEmpty());   // asked exactly when another approver was named
    if (situacao.isEmpty()) {
        // Refused before anything went to the server, so the request is still in insert state. A
        // refusal by the server leaves it in edit state instead, as recusaDoServidorERepeticao()
        // shows.
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
        QCOMPARE(Campo(f, "IDSITUSOLISUP")->AsString(), QStringLiteral("P"));
        QCOMPARE(inOperac, 1);
        QCOMPARE(Guardadas(), antes);
        return;
    }
    // Exactly one more: a request stored twice would fail here as well.
    QCOMPARE(Guardadas(), antes + 1);
    QCOMPARE(inOperac, 0);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(Campo(f, "CDOPERSOLI")->AsString(), operador);
    QCOMPARE(Campo(f, "IDSITUSOLISUP")->AsString(), situacao);
    // The form and the database are checked separately, because the screen could show an approval
    // that was never stored.
    QCOMPARE(Guardado(QStringLiteral("IDSITUSOLISUP"), Chave(f)), situacao);
}

void TstGravacao::reaprovacaoAutenticaDeNovo_data()
{
    QTest::addColumn<QStringList>("senhas");
    QTest::addColumn<bool>("grava");
    QTest::addRow("the approver's password: saved, approval told") << QStringList{Senha} << true;
    QTest::addRow("a wrong password: pending in the form, refused") << QStringList{"nao-e-a-senha"} << false;
    QTest::addRow("the password cancelled: pending in the form, refused") << QStringList() << false;
}

void TstGravacao::reaprovacaoAutenticaDeNovo()
{
    QFETCH(QStringList, senhas);
    QFETCH(bool, grava);
    // BRUNO, an approver of FOR003, edits a request that CARLA approved: CARLA authenticates again.
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), A10);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // The active page decides what Alterar edits: here it opens the header and inOperac becomes 2,
    // while on the items page it becomes 3.
    f->pgcPadrao->SetActivePage(f->tshFormulario);
    // Kept to show after a refusal that the stored text is still the old one and not the one
    // typed.
    const QString guardada = Guardado(QStringLiteral("DSOBSSOLISUP"), A10);
    QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    QCOMPARE(inOperac, 2);
    Campo(f, "DSOBSSOLISUP")->SetAsString(QStringLiteral("Revisada"));
    m_dlg->Passwords = senhas;
    QCOMPARE(Despacha([f] { f->sbtConfirmar->Click(); }), grava);
    QVERIFY(m_dlg->Passwords.isEmpty());
    if (grava) {
        // Approving while changing an existing request is announced, unlike approval of a new one,
        // which aprovadorNaInclusao() expects to pass without a message.
        QCOMPARE(m_dlg->Texts(), QStringList{Aprovada});
        QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtInformation);
        QCOMPARE(Chave(f), A10);
        QCOMPARE(Guardado(QStringLiteral("DSOBSSOLISUP"), A10), QStringLiteral("Revisada"));
        QCOMPARE(Guardado(QStringLiteral("IDSITUSOLISUP"), A10), QStringLiteral("A"));
        QCOMPARE(inOperac, 0);
        return;
    }
    // The last message is the one compared, because a wrong password may bring a message of its
    // own first.
    QCOMPARE(m_dlg->Texts().last(), DeveAutenticar);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    // Form and database differ on purpose here: the form falls back to pending, while the stored
    // request stays approved because nothing was saved.
    QCOMPARE(Campo(f, "IDSITUSOLISUP")->AsString(), QStringLiteral("P"));
    QCOMPARE(f->dbeNmSituacao->Text(), QStringLiteral("Pendente"));
    QCOMPARE(Guardado(QStringLiteral("DSOBSSOLISUP"), A10), guardada);
    QCOMPARE(Guardado(QStringLiteral("IDSITUSOLISUP"), A10), QStringLiteral("A"));
    QCOMPARE(inOperac, 2);
}

// ---------------------------------------------------------------------------- period of use

void TstGravacao::periodo_data()
{
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("ate");
    QTest::addColumn<TPaginaInicial>("pagina");
    QTest::addColumn<bool>("grava");
    QTest::addRow("ends before it starts, from the list page") << "20/03/2025" << "19/03/2025" << Lista << false;
    QTest::addRow("ends before it starts, start edit not focused") << "20/03/2025" << "01/03/2025" << Formulario << false;
    // The lower limit of a valid period. The message asks for a start before the end, yet equal
    // dates are accepted: from the 20th to the 20th is one day of use.
    QTest::addRow("one day") << "20/03/2025" << "20/03/2025" << Lista << true;
    QTest::addRow("two days") << "20/03/2025" << "21/03/2025" << Formulario << true;
}

void TstGravacao::periodo()
{
    QFETCH(QString, de);
    QFETCH(QString, ate);
    QFETCH(TPaginaInicial, pagina);
    QFETCH(bool, grava);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    if (pagina == Formulario)
        f->pgcPadrao->SetActivePage(f->tshFormulario);
    QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    f->depDeUti->SetText(de);
    f->depAteUti->SetText(ate);
    // Moves the focus away from the dates, so that finding it on depDeUti after the refusal proves
    // the check put it there.
    if (pagina == Formulario)
        f->FocusTo(f->mmoObservacao);
    QCOMPARE(Despacha([f] { f->sbtConfirmar->Click(); }), grava);
    if (grava) {
        QCOMPARE(m_dlg->Texts(), QStringList());
        // Compared as text in the form the row gives it, which shows that the date was neither
        // shifted nor read with day and month exchanged.
        QCOMPARE(FormatDateTime(QStringLiteral("dd/mm/yyyy"), Campo(f, "DTFINUTILIZASUP")->AsDateTime()), ate);
        QCOMPARE(Chave(f), P1);
        return;
    }
    QCOMPARE(m_dlg->Texts(), QStringList{DataUtil});
    // Holds for the list page too: the edit to be corrected is on the form page, so the refusal
    // has to change pages before it can give it the focus.
    QCOMPARE(Pagina(f), QStringLiteral("Form"));
    // Checked first because the next line uses the pointer.
    QVERIFY(f->ActiveControl());
    QCOMPARE(f->ActiveControl()->Name(), QStringLiteral("depDeUti"));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    QCOMPARE(inOperac, 2);
}

void TstGravacao::saidaDoPeriodoComDataInvalida()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    f->pgcPadrao->SetActivePage(f->tshFormulario);
    QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    for (TDBDateEditPlus *d : {f->depDeUti, f->depAteUti}) {
        // Shown messages add up, so without this the second edit would also find the message of
        // the first.
        m_dlg->Clear();
        f->FocusTo(d);
        d->SetText(QStringLiteral("31/02/2025"));
        // The 31st of February does not exist. Leaving the edit has to fail with its own message
        // and keep the focus there, before any save is tried.
        QVERIFY(!Despacha([f] { f->FocusTo(f->mmoObservacao); }));
        QCOMPARE(m_dlg->Texts(), QStringList{d->InvalidDateMessage()});
        QCOMPARE(f->ActiveControl(), d);
        // A valid date lets the focus leave again. Without it the next round could not move from
        // the first edit to the second.
        d->SetText(QStringLiteral("20/03/2025"));
    }
    QVERIFY(Despacha([f] { f->FocusTo(f->mmoObservacao); }));
}

// ---------------------------------------------------------------------------- saving and reloading

void TstGravacao::novaSolicitacaoEncontradaAposRecarga_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("fili");
    // Runs on every kind because the reload finds the request by its branch code, and codes
    // shorter than four characters are where databases may differ in padding and comparing text.
    for (TTestDatabase::TKind k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: branch 0003", n.data()) << k << "0003";
        // Codes the branch box's digit mask still shows (a code of letters only it shows empty).
        QTest::addRow("%s: a two-character branch", n.data()) << k << "7A";
        QTest::addRow("%s: a three-character branch", n.data()) << k << "X9Z";
    }
}

void TstGravacao::novaSolicitacaoEncontradaAposRecarga()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, fili);
    // Started here and not left to Abre(), so that the branch can be added before the screen
    // opens.
    QVERIFY2(Inicia(kind), qPrintable(m_amb->Erro));
    // Branch 0003 is in the demo data; the shorter codes are not, and a request needs an existing
    // branch.
    if (fili.size() < 4)
        QVERIFY2(m_amb->Executa(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('%1', 'Filial %1', '01')").arg(fili)),
                 qPrintable(m_amb->Erro));
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    const int antes = Guardadas();
    // With no approver the request is saved as pending and no password is asked, which keeps this
    // test to the reload alone.
    QVERIFY(NovaComCabecalho(f, fili, QString()));
    QVERIFY2(Despacha([f] { f->sbtConfirmar->Click(); }), qPrintable(m_dlg->Texts().join(u'|')));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(Guardadas(), antes + 1);
    // The numbers are text filled with zeros to a fixed width, so the highest text is also the
    // highest number, that of the request just saved.
    const QString numero =
        m_amb->Le(QStringLiteral("SELECT MAX(NRSOLISUPRI) FROM SOLISUPRI WHERE CDFILISOLI = '%1'").arg(fili)).ToString();
    // The list was read again and stands on the new request, numbered by the server.
    QCOMPARE(f->cdsReembSupri->RecordCount(), antes + 1);
    QCOMPARE(Chave(f), fili + u'/' + numero);
    // After the reload no local change may remain, or the screen would still hold work the server
    // already has.
    QCOMPARE(f->cdsReembSupri->ChangeCount(), 0);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(inOperac, 0);
    QCOMPARE(Pagina(f), QStringLiteral("Form"));
    QCOMPARE(Campo(f, "DSOBSSOLISUP")->AsString(), QStringLiteral("Visita ao cliente"));
    QCOMPARE(Guardado(QStringLiteral("CDOPERSOLI"), fili + u'/' + numero), QStringLiteral("BRUNO"));
    // The items shown are the server's items of that request.
    QCOMPARE(f->cdsItens->RecordCount(),
             m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM ITSOLISUPRI WHERE CDFILISOLI = '%1' AND NRSOLISUPRI = '%2'")
                           .arg(fili, numero))
                 .ToInt());
    // Checks that the items belong to this request and not to the one shown before. A request
    // without items reads as an empty text.
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString(),
             f->cdsItens->IsEmpty() ? QString() : numero);
}

void TstGravacao::recusaDoServidorERepeticao_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addRow("changed by someone else after loading") << "stale";
    QTest::addRow("the operator lost the right to change it") << "acesso";
    QTest::addRow("a new request the store refuses") << "inclusao";
}

void TstGravacao::recusaDoServidorERepeticao()
{
    QFETCH(QString, caso);
    const bool nova = caso == QLatin1String("inclusao");
    // The lost right is tested on the request whose supplier has two approvers, so removing one
    // takes the right from this operator alone.
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), caso == QLatin1String("acesso") ? P2 : P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    const QString chave = Chave(f);
    QString desfaz;
    if (nova) {
        QVERIFY(NovaComCabecalho(f, QStringLiteral("0001"), QString()));
        // The store cannot write the request's history: the whole save is refused.
        QVERIFY(m_amb->Executa(QStringLiteral("ALTER TABLE HISTSOLISUPRI RENAME TO HISTSOLISUPRI_FORA")));
        // Each case keeps the statement that takes its cause away, so the second half of the test
        // is the same for all three.
        desfaz = QStringLiteral("ALTER TABLE HISTSOLISUPRI_FORA RENAME TO HISTSOLISUPRI");
    } else {
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        Campo(f, "DSOBSSOLISUP")->SetAsString(QStringLiteral("Corrigida"));
        if (caso == QLatin1String("stale")) {
            // Changes a column the test itself does not edit, after the screen has loaded the
            // request. The server has to notice that the stored row is no longer the one that was
            // read.
            QVERIFY(m_amb->Executa(QStringLiteral("UPDATE SOLISUPRI SET CDCENTCUST = '0004' WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")));
            // Putting the old value back makes the stored row equal to the loaded one again, so
            // the same edit can go through without a reload.
            desfaz = QStringLiteral("UPDATE SOLISUPRI SET CDCENTCUST = '0001' WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'");
        } else {
            // The right is removed after Alterar was allowed, so only the server's own check at
            // saving can notice it.
            QVERIFY(m_amb->Executa(QStringLiteral("DELETE FROM OPERAPROVSUPRI WHERE CDFORNECED = 'FOR003' AND CDGERENTEAPROV = 'BRUNO'")));
            desfaz = QStringLiteral("INSERT INTO OPERAPROVSUPRI (CDFORNECED, CDGERENTEAPROV) VALUES ('FOR003', 'BRUNO')");
        }
    }
    const int antes = Guardadas();
    QVERIFY(!Despacha([f] { f->sbtConfirmar->Click(); }));
    // The server's own text; everything as typed, back in edit state, nothing stored.
    QCOMPARE(m_dlg->Shown.size(), 1);
    QCOMPARE(m_dlg->Shown[0].Type, TMsgDlgType::mtError);
    QVERIFY(!m_dlg->Shown[0].Text.isEmpty());
    // Even a new request comes back in edit state and no longer in insert state, because its row
    // is already in the local list. inOperac is what still tells a new request from a changed one.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    QCOMPARE(inOperac, nova ? 1 : 2);
    QCOMPARE(Campo(f, "DSOBSSOLISUP")->AsString(), nova ? QStringLiteral("Visita ao cliente") : QStringLiteral("Corrigida"));
    // Menu item and button both have to stay enabled, since the operator's only way on is to
    // confirm again or cancel.
    QVERIFY(f->mnuConfirmar->Enabled() && f->sbtConfirmar->Enabled());
    QCOMPARE(Guardadas(), antes);
    QCOMPARE(Showavi::Nivel(), 0);
    // A new request has no stored row yet; for it the unchanged count above is the proof.
    if (!nova)
        QVERIFY(Guardado(QStringLiteral("DSOBSSOLISUP"), chave) != QLatin1String("Corrigida"));

    // Once the cause is gone, the same Confirmar goes through.
    QVERIFY(m_amb->Executa(desfaz));
    // Takes away the refusal's message so that the check after the second attempt sees only new
    // ones.
    m_dlg->Clear();
    QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(inOperac, 0);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    if (nova) {
        // One more and not two: the refused attempt must not have left a request behind.
        QCOMPARE(Guardadas(), antes + 1);
        QCOMPARE(Campo(f, "CDOPERSOLI")->AsString(), QStringLiteral("BRUNO"));
        // The reload has to replace the temporary number with the one the server gave.
        QVERIFY(Campo(f, "NRSOLISUPRI")->AsString() != QLatin1String("TEMP"));
        QCOMPARE(Guardado(QStringLiteral("DSOBSSOLISUP"), Chave(f)), QStringLiteral("Visita ao cliente"));
    } else {
        QCOMPARE(Chave(f), chave);
        QCOMPARE(Guardado(QStringLiteral("DSOBSSOLISUP"), chave), QStringLiteral("Corrigida"));
    }
}

void TstGravacao::cancelarNovaRecusadaTiraDaLista()
{
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    const int antes = f->cdsReembSupri->RecordCount();
    QVERIFY(NovaComCabecalho(f, QStringLiteral("0001"), QString()));
    // Forces a refusal after the row has entered the local list, which is the state this test
    // needs. The table is not renamed back, as no save follows.
    QVERIFY(m_amb->Executa(QStringLiteral("ALTER TABLE HISTSOLISUPRI RENAME TO HISTSOLISUPRI_FORA")));
    QVERIFY(!Despacha([f] { f->sbtConfirmar->Click(); }));
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
    // Giving up: the request the server never stored leaves the list.
    m_dlg->Answers = {mrYes};
    // Going back to the row's old values is not enough here, because the row itself exists only on
    // the screen. Cancelar has to remove it.
    QVERIFY(Despacha([f] { f->sbtCancelar->Click(); }));
    QCOMPARE(inOperac, 0);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(f->cdsReembSupri->RecordCount(), antes);
    QVERIFY(!f->cdsReembSupri->Locate(QStringLiteral("NRSOLISUPRI"), Variant(QStringLiteral("TEMP"))));
    // The local change has to go too, not only the visible row.
    QCOMPARE(f->cdsReembSupri->ChangeCount(), 0);
}

// ---------------------------------------------------------------------------- items

void TstGravacao::itensVaziosSoNaAlteracaoDeItens()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    OperacaoDeItens(f);
    // Changes the page the way the operator does, so the screen can refuse it; the result tells
    // whether it was allowed.
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    const int itens = f->cdsItens->RecordCount();
    // Without items the loop would not run and the check for an emptied list would not be tested.
    QVERIFY(itens > 0);
    // Every pass must remove exactly one item. The comparison at the end of the pass leaves the
    // test if none went, which also keeps the loop from running forever.
    while (f->cdsItens->RecordCount() > 0) {
        const int n = f->cdsItens->RecordCount();
        // The deletion before this one left the list in editing. That edit is given up first, so
        // that the next deletion starts from a settled row.
        if (IsEditing(f->cdsItens))
            f->cdsItens->Cancel();
        QVERIFY(Despacha([f] { f->sbtExcluirClick(f->sbtExcluir); }));
        QCOMPARE(f->cdsItens->RecordCount(), n - 1);
    }
    QCOMPARE(inOperac, 3);
    QVERIFY(!Despacha([f] { f->sbtConfirmar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList{ItensVazios});
    // The operator stays in the item changes and can add an item or cancel.
    QVERIFY(IsEditing(f->cdsItens));
    QCOMPARE(inOperac, 3);
    // The deletions were made on the screen only; the stored items are all still there.
    QCOMPARE(m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")).ToInt(),
             itens);

    // A new request makes no such check: it is saved without items.
    m_dlg->Answers = {mrYes};
    QVERIFY(Despacha([f] { f->sbtCancelar->Click(); }));
    QCOMPARE(inOperac, 0);
    // Cancelling brings back every item from the server, which also leaves a settled request for
    // the second half of the test.
    QCOMPARE(f->cdsItens->RecordCount(), itens);
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFolhaDados->PageIndex()));
    const int antes = Guardadas();
    QVERIFY(NovaComCabecalho(f, QStringLiteral("0001"), QString()));
    // The chosen type may bring in items of its own. Only an empty list can show that a new
    // request is not checked for items, so otherwise this part is left out.
    if (f->cdsItens->RecordCount() == 0) {
        m_dlg->Clear();
        QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
        QCOMPARE(m_dlg->Texts(), QStringList());
        QCOMPARE(Guardadas(), antes + 1);
    }
}

void TstGravacao::alteracaoDeItensGravada()
{
    // An item of a saved pending request changed on the items page is sent alone and stored.
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    OperacaoDeItens(f);
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    // Remembered before saving, because the reload may leave the list on another item, and the
    // query below needs the changed one.
    const QString prod = f->cdsItens->FieldByName(QStringLiteral("CDPRODSOLISUP"))->AsString();
    QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    // The same button as in the header tests; being on the items page makes it start item changes.
    QCOMPARE(inOperac, 3);
    f->cdsItens->FieldByName(QStringLiteral("QTPRODSOLISUP"))->SetAsFloat(2);
    QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(inOperac, 0);
    // Saving reloads everything, yet the operator has to stay on the items page and on the same
    // request.
    QCOMPARE(Pagina(f), QStringLiteral("Itens"));
    QCOMPARE(Chave(f), P1);
    QCOMPARE(m_amb->Le(QStringLiteral("SELECT QTPRODSOLISUP FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = "
                                      "'0000000001' AND CDPRODSOLISUP = '%1'").arg(prod)).ToDouble(),
             2.0);
}

void TstGravacao::cancelarItemNaInclusao()
{
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    QVERIFY(NovaComCabecalho(f, QStringLiteral("0001"), QString()));
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    // Counted after the page change, since the new request may already have items by then and the
    // cancelled one has to leave that number untouched.
    const int itens = f->cdsItens->RecordCount();
    // Run through Despacha(), so that an error raised by the item rules makes the check fail.
    QVERIFY(Despacha([f] { f->cdsItens->Append(); }));
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsInsert);
    // The first Cancelar drops the item only, without asking.
    QVERIFY(Despacha([f] { f->sbtCancelar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsBrowse);
    QCOMPARE(f->cdsItens->RecordCount(), itens);
    // The first cancel must not reach the header: the new request is still being entered with all
    // that was typed.
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
    QCOMPARE(inOperac, 1);
    // The second asks, and on Yes discards the request.
    m_dlg->Answers = {mrYes};
    QVERIFY(Despacha([f] { f->sbtCancelar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList{Canc});
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(inOperac, 0);
    // Discarding the new request returns to the one that was current before Incluir, not to the
    // first of the list.
    QCOMPARE(Chave(f), P1);
    // The items shown are those of the request that is current again.
    QCOMPARE(f->cdsItens->RecordCount(),
             m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM ITSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")).ToInt());
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString(), QStringLiteral("0000000001"));
}

// ---------------------------------------------------------------------------- cancelling

void TstGravacao::naoACancelarNaoMudaNada_data()
{
    // The number is the value inOperac must have once the operation is open, so the test compares
    // the two directly.
    QTest::addColumn<int>("operacao");
    QTest::addRow("new request") << 1;
    QTest::addRow("header edit") << 2;
    QTest::addRow("item changes") << 3;
}

void TstGravacao::naoACancelarNaoMudaNada()
{
    QFETCH(int, operacao);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    OperacaoDeItens(f);
    if (operacao == 1) {
        QVERIFY(NovaComCabecalho(f, QStringLiteral("0001"), QString()));
    } else if (operacao == 2) {
        // The screen is on the list page here, so Alterar opens the header.
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        Campo(f, "DSOBSSOLISUP")->SetAsString(QStringLiteral("Mudou"));
    } else {
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        f->cdsItens->FieldByName(QStringLiteral("QTPRODSOLISUP"))->SetAsFloat(9);
        // Posting leaves the changed item in the list with no edit open. Answering No has to keep
        // such posted changes as well as unfinished typing.
        QVERIFY(Despacha([f] { f->cdsItens->Post(); }));
    }
    // Confirms that the preparation really opened the wanted operation before its cancelling is
    // tried.
    QCOMPARE(inOperac, operacao);
    // A picture of everything the operator can see or use, taken just before the question, so that
    // each part can be compared after No.
    const QStringList usaveis = Usaveis(f);
    const QString pagina = Pagina(f);
    const TDataSetState s = f->cdsReembSupri->State(), t = f->cdsItens->State();
    const QString obs = Campo(f, "DSOBSSOLISUP")->AsString();
    const double qt = f->cdsItens->FieldByName(QStringLiteral("QTPRODSOLISUP"))->AsFloat();

    m_dlg->Answers = {mrNo};
    QVERIFY(Despacha([f] { f->sbtCancelar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList{Canc});
    // Catches a screen that switches its commands before asking and does not switch them back.
    QCOMPARE(Usaveis(f), usaveis);
    QCOMPARE(Pagina(f), pagina);
    QCOMPARE(f->cdsReembSupri->State(), s);
    QCOMPARE(f->cdsItens->State(), t);
    QCOMPARE(inOperac, operacao);
    QCOMPARE(Campo(f, "DSOBSSOLISUP")->AsString(), obs);
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("QTPRODSOLISUP"))->AsFloat(), qt);

    // Yes undoes it: the header's values come back, the items are the server's again.
    m_dlg->Answers = {mrYes};
    QVERIFY(Despacha([f] { f->sbtCancelar->Click(); }));
    QCOMPARE(inOperac, 0);
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(Chave(f), P1);
    // Compared with the stored text and not with the earlier picture, since for the header edit
    // that picture already held the changed text.
    QCOMPARE(Campo(f, "DSOBSSOLISUP")->AsString(), Guardado(QStringLiteral("DSOBSSOLISUP"), P1));
    // No item change may be left waiting, or it could go out with a later save.
    QCOMPARE(f->cdsItens->ChangeCount(), 0);
    QVERIFY(f->mnuIncluir->Enabled() && f->sbtIncluir->Enabled());
}

// ---------------------------------------------------------------------------- the operator's page

void TstGravacao::recargaMantemPagina_data()
{
    QTest::addColumn<QString>("comando");
    QTest::addColumn<TPaginaInicial>("pagina");
    QTest::addRow("Verificar on the form page") << "Verificar" << Formulario;
    QTest::addRow("Filtrar on the form page") << "Filtrar" << Formulario;
    QTest::addRow("saving a header edit on the form page") << "Confirmar" << Formulario;
    QTest::addRow("Verificar on the list page") << "Verificar" << Lista;
    QTest::addRow("Verificar on the items page") << "Verificar" << Itens;
}

void TstGravacao::recargaMantemPagina()
{
    QFETCH(QString, comando);
    QFETCH(TPaginaInicial, pagina);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    TTabSheet *alvo = pagina == Lista ? f->tshFolhaDados : pagina == Formulario ? f->tshFormulario : f->tshItensReemb;
    // The screen may already be on the wanted page, and then there is no change for the operator
    // to make.
    if (alvo != f->pgcPadrao->ActivePage())
        QVERIFY(f->pgcPadrao->ChangePageByUser(alvo->PageIndex()));
    const QString antes = Pagina(f);
    const QStringList usaveis = Usaveis(f);
    // The count before the command, so that the filter case can prove that its screen was really
    // opened. If it was not, the page would stay the same for the wrong reason.
    const int filtros = m_amb->FiltrosAbertos;
    if (comando == QLatin1String("Verificar")) {
        QVERIFY(Despacha([f] { f->sbtVerificar->Click(); }));
    } else if (comando == QLatin1String("Filtrar")) {
        QVERIFY(Despacha([f] { f->sbtFiltro->Click(); }));
        QCOMPARE(m_amb->FiltrosAbertos, filtros + 1);
    } else {
        // From the form page this is a header edit. Saving it reloads the list, which is the third
        // way a reload comes about.
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        Campo(f, "DSOBSSOLISUP")->SetAsString(QStringLiteral("Outra visita"));
        QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
        QCOMPARE(Guardado(QStringLiteral("DSOBSSOLISUP"), P1), QStringLiteral("Outra visita"));
    }
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(Pagina(f), antes);
    // The reload closes and opens the datasets, and the commands have to end up exactly as they
    // were, not only the page.
    QCOMPARE(Usaveis(f), usaveis);
    // A filter loads a new result, which need not stand on the same request. The other commands
    // must return to it.
    if (comando != QLatin1String("Filtrar"))
        QCOMPARE(Chave(f), P1);
}

void TstGravacao::procurarNosItens()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), P1);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    // With a single item the cursor would be right without having moved.
    QVERIFY(f->cdsItens->RecordCount() > 1);
    // Choices are row numbers counted from 1, so choosing the record count picks the last item,
    // and RecNo() has to equal it afterwards.
    m_dlg->Choices << QList<int>{f->cdsItens->RecordCount()};
    QVERIFY(Despacha([f] { f->sbtProcurar->Click(); }));
    QCOMPARE(m_dlg->ChoicesShown.size(), 1);
    // The active page decides which dataset is searched: the items here, the requests on the list
    // page.
    QVERIFY(m_dlg->ChoicesShown.first().DataSet == f->cdsItens);
    QCOMPARE(f->cdsItens->RecNo(), f->cdsItens->RecordCount());
    QCOMPARE(Chave(f), P1);
    // Elsewhere the search is over the requests.
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFolhaDados->PageIndex()));
    m_dlg->Choices << QList<int>{1};
    QVERIFY(Despacha([f] { f->sbtProcurar->Click(); }));
    // The searches shown add up, so the second one is the last in the list.
    QCOMPARE(m_dlg->ChoicesShown.size(), 2);
    QVERIFY(m_dlg->ChoicesShown.last().DataSet == f->cdsReembSupri);
}

void TstGravacao::diaDoOperadorSobreviveAoReinicio()
{
    // ANA enters a request with an item, changes the item, has BRUNO approve the header with his
    // password, enters another one and deletes it; after the server restarts all of it is there.
    FiltroTest::TAmbienteFiltro amb;
    // Blanks all six dates and confirms, so that no period limits the list and the counts before
    // and after the restart can be compared.
    const auto confirmaTudo = [](Cli_kmr02100::TfrmFiltroReembSupri *filtro) {
        for (TDateEditPlus *d : FiltroTest::Edits(filtro))
            d->SetDate(TDateTime());
        Despacha([filtro] { filtro->sbtConfirmaClick(nullptr); });
    };
    // Queued before the screen is opened, and again before it is opened after the restart. This
    // test uses its own environment, so the helpers that read through m_amb are not available to
    // it.
    amb.Passos << confirmaTudo;
    QVERIFY2(amb.Inicia(QStringLiteral("ANA")), qPrintable(amb.Erro));
    TfrmReembSupri *f = amb.AbreTela();
    QVERIFY(f && f->cdsReembSupri->RecordCount() > 0);
    const int inicial = f->cdsReembSupri->RecordCount();
    OperacaoDeItens(f);

    QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
    // The header is filled in before the items page is opened, because the type in it decides
    // which standard items appear there.
    PreencheCabecalho(f, QStringLiteral("0001"), QString());
    // On the items page the type's standard items may already be there; one more by hand.
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    // The item is written straight into the dataset, so its total is given by hand: 2 times 45.5
    // is 91. For the same reason the changed flag is set here. An error inside is caught by
    // Despacha() and printed with the dialog texts.
    QVERIFY2(Despacha([f] {
        f->cdsItens->Append();
        const QList<QPair<const char *, Variant>> item = {
            {"CDPRODSOLISUP", QStringLiteral("0000000005")}, {"CDARVPROD", QStringLiteral("102001")},
            {"NMPRODUTO", QStringLiteral("Material de escritório")}, {"SGUNIDADE", QStringLiteral("UN")},
            {"QTPRODSOLISUP", 2.0}, {"VRITEMSOLISUP", 45.5}, {"VRTOTAL", 91.0}};
        for (const auto &[nome, valor] : item)
            f->cdsItens->FieldByName(QString::fromLatin1(nome))->SetValue(valor);
        f->cdsItens->Post();
        boItensAlterados = true;
    }), qPrintable(m_dlg->Texts().join(u'|')));
    // Includes any standard items of the type, so the later checks do not depend on how many there
    // are.
    const int itens = f->cdsItens->RecordCount();
    QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(inOperac, 0);
    const QString chave = Chave(f);
    QVERIFY(!chave.endsWith(QLatin1String("TEMP")));

    // The item typed by hand: three instead of two.
    const auto meuItem = [&f] {
        // Locate() also moves to the item, so after this check the next edit acts on it. The
        // screen pointer is captured by reference, so the same lambda serves the new screen after
        // the restart.
        return f->cdsItens->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000005")));
    };
    QCOMPARE(Pagina(f), QStringLiteral("Itens"));
    // The same count after the reload shows that the items were stored with the request, none lost
    // and none doubled.
    QCOMPARE(f->cdsItens->RecordCount(), itens);
    QVERIFY(meuItem());
    QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    // Only the quantity is written. The item's total is left to the program and checked after the
    // restart.
    f->cdsItens->FieldByName(QStringLiteral("QTPRODSOLISUP"))->SetAsFloat(3);
    QVERIFY2(Despacha([f] { f->sbtConfirmar->Click(); }), qPrintable(m_dlg->Texts().join(u'|')));
    QCOMPARE(Chave(f), chave);

    // Its header, approved by BRUNO.
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
    QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    // Naming an approver on a pending request is what makes Confirmar ask for that person's
    // password, which is queued below.
    Campo(f, "CDOPERAPROV")->SetAsString(QStringLiteral("BRUNO"));
    Campo(f, "NMOPERAPROV")->SetAsString(QStringLiteral("Bruno Lima"));
    Campo(f, "DSOBSSOLISUP")->SetAsString(QStringLiteral("Aprovada por Bruno"));
    m_dlg->Passwords = {Senha};
    QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
    QCOMPARE(m_dlg->Texts(), QStringList{Aprovada});
    QCOMPARE(Campo(f, "IDSITUSOLISUP")->AsString(), QStringLiteral("A"));

    // Another one, pending, deleted again.
    QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
    // Another branch than the first request, so the two keys cannot be mixed up.
    PreencheCabecalho(f, QStringLiteral("0002"), QString());
    QVERIFY(Despacha([f] { f->sbtConfirmar->Click(); }));
    const QString apagada = Chave(f);
    QVERIFY(apagada.startsWith(QLatin1String("0002/")));
    // Answers the question that Excluir asks before it deletes.
    m_dlg->Answers = {mrYes};
    QVERIFY(Despacha([f] { f->sbtExcluir->Click(); }));
    // The deleted request must be gone from the list at once, and again after the restart.
    QVERIFY(!VaiPara(f, apagada.left(4), apagada.mid(5)));

    // The server goes down and comes back; a fresh screen reads what was stored.
    QVERIFY2(amb.ReiniciaServidor(), qPrintable(amb.Erro));
    // Closes the old screen so that nothing below is read from data it still holds. The form
    // pointer must not be used again until the new screen is assigned to it.
    TAmbiente::FechaTelas();
    QVERIFY(amb.Entra(QStringLiteral("ANA")));
    amb.Passos << confirmaTudo;
    f = amb.AbreTela();
    QVERIFY(f);
    // Two requests were entered and one of them was deleted, so exactly one more than at the start
    // remains.
    QCOMPARE(f->cdsReembSupri->RecordCount(), inicial + 1);
    QVERIFY(!VaiPara(f, apagada.left(4), apagada.mid(5)));
    QVERIFY(VaiPara(f, chave.left(4), chave.mid(5)));
    QCOMPARE(Campo(f, "IDSITUSOLISUP")->AsString(), QStringLiteral("A"));
    QCOMPARE(Campo(f, "CDOPERAPROV")->AsString(), QStringLiteral("BRUNO"));
    QCOMPARE(Campo(f, "DSOBSSOLISUP")->AsString(), QStringLiteral("Aprovada por Bruno"));
    QCOMPARE(f->cdsItens->RecordCount(), itens);
    QVERIFY(meuItem());
    // Read on the item the check above has just moved to.
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("QTPRODSOLISUP"))->AsFloat(), 3.0);
    // The quantity went from 2 to 3 and nobody wrote a new total, so 136.5 in place of 91 shows
    // that it was worked out again.
    QCOMPARE(f->cdsItens->FieldByName(QStringLiteral("VRTOTAL"))->AsFloat(), 3 * 45.5);
    double total = 0;
    // Walks the list to its end and leaves the cursor there, so it comes after the checks that
    // need the item typed by hand.
    for (f->cdsItens->First(); !f->cdsItens->Eof(); f->cdsItens->Next())
        total += f->cdsItens->FieldByName(QStringLiteral("VRTOTAL"))->AsFloat();
    // The header's approved value has to follow the items: it must equal the sum of their totals,
    // including the item changed after the first save.
    QCOMPARE(Campo(f, "VRAPROVADOSUP")->AsFloat(), total);
}

KMR_GUI_TEST_MAIN(TstGravacao)
#include "tst_gravacao.moc"
