// Which commands, pages and header fields the maintenance screen enables, by the state of both
// datasets, the active page, the request's status, the operator and the operation in progress.
#include "BtnPesquisa.h"
#include "GuiTest.h"
#include "ButtonFlat.h"
#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DBNavigator.h"
#include "DateEditPlus.h"
#include "MaskEdit.h"
#include "Menus.h"
#include "modulefixture.h"
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// The states of the screen that comandosEPaginas sets up. Its first switch turns a value into the
// key of a request and its second into clicks or a change of page. A new value needs a case in one
// of them unless the pending request, merely opened on the list page, is what it wants.
enum TCena {
    SemSolicitacao,
    Pendente,
    Aprovada,
    Liberada,
    Concluida,
    Inclusao,
    Edicao,
    ItensComItens,
    ItensSemItens,
    ItensEmEdicao,
    ItensDeAprovada,
};

/** The enabled commands and pages, by short names, in a fixed order. */
QStringList Habilitados(TfrmReembSupri *f)
{
    // The list is filled in the order of the comandos array, then the navigator, then the pages.
    // QCOMPARE compares lists element by element, so the expected lists must keep this order:
    // Confirmar before Cancelar, Contab before Conclui, and both of those before Nav.
    QStringList on;
    const struct {
        const char *Nome;
        TMenuItem *Menu;
        TButtonFlat *Botao;
    } comandos[] = {{"Incluir", f->mnuIncluir, f->sbtIncluir},       {"Alterar", f->mnuAlterar, f->sbtAlterar},
                    {"Excluir", f->mnuExcluir, f->sbtExcluir},       {"Procurar", f->mnuProcurar, f->sbtProcurar},
                    {"Verificar", f->mnuVerificar, f->sbtVerificar}, {"Confirmar", f->mnuConfirmar, f->sbtConfirmar},
                    {"Cancelar", f->mnuCancelar, f->sbtCancelar},    {"Filtro", f->mnuFiltro, f->sbtFiltro},
                    {"Contab", f->mnuContab, f->sbtContab},          {"Conclui", f->mnuConcluiReemb, f->sbtConcluiReemb}};
    // A pair that disagrees adds a sentence in place of its short name. No expected list holds
    // such a sentence, so the comparison fails and its message points at the command. A pair
    // disabled on both sides adds nothing.
    for (const auto &c : comandos) {
        // Every tool button shows the state of its menu item.
        if (c.Menu->Enabled() != c.Botao->Enabled())
            on << QStringLiteral("%1: menu and button differ").arg(QLatin1String(c.Nome));
        else if (c.Menu->Enabled())
            on << QLatin1String(c.Nome);
    }
    if (f->dbnPadrao->Enabled())
        on << QStringLiteral("Nav");
    // The list and form pages must agree with their menu items. The items page is not compared
    // this way, because on a new request it is enabled while its menu item is not, so Itens and
    // mnuItens are reported separately.
    if (f->tshFolhaDados->Enabled() != f->mnuFolhaDados->Enabled())
        on << QStringLiteral("list page and its menu item differ");
    if (f->tshFormulario->Enabled() != f->mnuFormulario->Enabled())
        on << QStringLiteral("form page and its menu item differ");
    if (f->tshFolhaDados->Enabled())
        on << QStringLiteral("Lista");
    if (f->tshFormulario->Enabled())
        on << QStringLiteral("Form");
    if (f->tshItensReemb->Enabled())
        on << QStringLiteral("Itens");
    if (f->mnuItensReemb->Enabled())
        on << QStringLiteral("mnuItens");
    return on;
}

QString Pagina(TfrmReembSupri *f)
{
    // Whatever is neither the list nor the form comes out as Itens, so a fourth page would be
    // reported under that name too.
    TTabSheet *p = f->pgcPadrao->ActivePage();
    return p == f->tshFolhaDados ? QStringLiteral("Lista") : p == f->tshFormulario ? QStringLiteral("Form")
                                                                                  : QStringLiteral("Itens");
}

/** The header groups whose controls are all enabled (a group that is partly enabled is named so). */
QStringList CamposHabilitados(TfrmReembSupri *f)
{
    // Controls in a group are expected to switch together. A control left out of its group goes
    // unchecked, and the order of the groups is the order the expected lists of
    // camposDoCabecalho_data have to follow.
    const QList<QPair<QString, QList<TControl *>>> grupos = {
        {"Solicitada", {f->Label1, f->dbeCdFiliSolicitada, f->BtnPesqFilSolicitada}},
        {"Solicitante", {f->lblFiliSolicitante, f->dbeCdFiliSolicitante, f->BtnPesqFiliSolicitante}},
        {"CentCusto", {f->Label3, f->dbeCdCtrCusto, f->BtnPesqCtroCusto}},
        {"Tipo", {f->lblTipo, f->dbeCdTipoSup, f->BtnPesqTipoSup}},
        {"Fornecedor", {f->lblFornBenef, f->medCdForneced, f->BtnPesqFornecedBene}},
        {"Periodo", {f->Label12, f->depDeUti, f->Label13, f->depAteUti}},
        {"Aprovador", {f->lblOperAprov, f->dbeCdOperApr, f->BtnPesqOperApr}},
        {"Receber", {f->dbrReceber, f->mmoObservacao}},
    };
    QStringList on;
    for (const auto &[nome, controles] : grupos) {
        int n = 0;
        for (TControl *c : controles)
            n += c->Enabled() ? 1 : 0;
        // Periodo has four controls: with four enabled it is listed as Periodo, with one to three
        // as "Periodo (partly)", which no expected list contains, and with none it is left out.
        if (n == controles.size())
            on << nome;
        else if (n > 0)
            on << nome + QStringLiteral(" (partly)");
    }
    return on;
}

} // namespace

// Lets a data column carry the enum and QFETCH read it back. The macro specialises a Qt template,
// so it has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(TCena)

class TstHabilita : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:
    void comandosEPaginas_data();
    void comandosEPaginas();
    void operacaoEmCursoMantemComandos();
    void camposDoCabecalho_data();
    void camposDoCabecalho();
    void layoutDoFormulario();

private:
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;
    TfrmReembSupri *Abre(const QString &op, const QString &chave);
};

void TstHabilita::Init()
{
    // The dialogs object is created before the environment and Cleanup destroys it after, so it
    // exists for as long as a screen can show a message.
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_amb = std::make_unique<TAmbiente>();
    QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
}

void TstHabilita::Cleanup()
{
    m_amb.reset();
    m_dlg.reset();
}

TfrmReembSupri *TstHabilita::Abre(const QString &op, const QString &chave)
{
    // A key is the branch, a slash and the number: "0001/0000000001" gives left(4) = "0001" and
    // mid(5) = "0000000001", which skips the slash. With an empty key the screen stays where it
    // opened. A failure of any step gives nullptr, so callers verify the pointer before they use
    // it.
    if (!m_amb->Entra(op))
        return nullptr;
    TfrmReembSupri *f = m_amb->AbreTela();
    if (!f || (!chave.isEmpty() && !VaiPara(f, chave.left(4), chave.mid(5))))
        return nullptr;
    return f;
}

void TstHabilita::comandosEPaginas_data()
{
    QTest::addColumn<TCena>("cena");
    QTest::addColumn<QStringList>("habilitados");
    QTest::addColumn<QString>("pagina");

    // The commands come before the pages in Habilitados, so navegando + paginas is already in the
    // order the comparison needs. A command that belongs between them, such as Conclui or Contab,
    // forces the row to write its commands out.
    const QStringList navegando{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Filtro"};
    const QStringList paginas{"Nav", "Lista", "Form", "Itens", "mnuItens"};
    QTest::addRow("no request: Incluir, the filter and the list page")
        << SemSolicitacao << QStringList{"Incluir", "Filtro", "Nav", "Lista"} << "Lista";
    QTest::addRow("browsing a pending request") << Pendente << navegando + paginas << "Lista";
    QTest::addRow("browsing an approved request: Concluir")
        << Aprovada << QStringList{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Filtro", "Conclui"} + paginas
        << "Lista";
    QTest::addRow("browsing a released request") << Liberada << navegando + paginas << "Lista";
    QTest::addRow("browsing a concluded request: Contabilizar")
        << Concluida << QStringList{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Filtro", "Contab"} + paginas
        << "Lista";
    // Nav and Lista are absent: while a new request is being entered, neither the navigator nor
    // the list page can take the operator to another record.
    QTest::addRow("Incluir: form page, items page usable, its menu item not")
        << Inclusao << QStringList{"Confirmar", "Cancelar", "Form", "Itens"} << "Form";
    QTest::addRow("header edit: no items page") << Edicao << QStringList{"Confirmar", "Cancelar", "Form"} << "Form";
    // Against browsing on the list page, the one difference for a pending request is that Filtro
    // is disabled.
    QTest::addRow("items page with items")
        << ItensComItens
        << QStringList{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Nav", "Lista", "Form", "Itens", "mnuItens"}
        << "Itens";
    QTest::addRow("items page without items: Incluir and Verificar")
        << ItensSemItens << QStringList{"Incluir", "Verificar", "Nav", "Lista", "Form", "Itens", "mnuItens"} << "Itens";
    QTest::addRow("items page, an item being edited")
        << ItensEmEdicao << QStringList{"Confirmar", "Cancelar", "Itens", "mnuItens"} << "Itens";
    QTest::addRow("items page of an approved request: no Concluir")
        << ItensDeAprovada
        << QStringList{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Nav", "Lista", "Form", "Itens", "mnuItens"}
        << "Itens";
}

void TstHabilita::comandosEPaginas()
{
    QFETCH(TCena, cena);
    QFETCH(QStringList, habilitados);
    QFETCH(QString, pagina);

    // The default key and operator serve the scenes without a case below: Pendente, Inclusao,
    // Edicao, ItensComItens and ItensEmEdicao all work on this pending request.
    QString chave = QStringLiteral("0001/0000000001");
    QString op = QStringLiteral("ANA");
    switch (cena) {
    case SemSolicitacao:
        // The items are deleted before the requests they belong to, and both before Abre, so the
        // screen opens on tables that are already empty. The key is cleared because there is no
        // record left to move to.
        QVERIFY(m_amb->Executa(QStringLiteral("DELETE FROM ITSOLISUPRI")));
        QVERIFY(m_amb->Executa(QStringLiteral("DELETE FROM SOLISUPRI")));
        chave.clear();
        break;
    case Aprovada:
    case ItensDeAprovada:
        chave = QStringLiteral("0001/0000000006");
        break;
    case Liberada:
        chave = QStringLiteral("0001/0000000013");
        break;
    case Concluida:
        chave = QStringLiteral("0001/0000000015");
        break;
    case ItensSemItens:
        chave = QStringLiteral("0001/0000000005");
        break;
    default:
        break;
    }
    TfrmReembSupri *f = Abre(op, chave);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    auto paraItens = [f] {
        // The operator's change of page.
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    };
    switch (cena) {
    case Inclusao:
        QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
        // The dataset's state is checked before the commands, so a click that did not start the
        // insertion fails here and not as a puzzling difference between two lists.
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
        break;
    case Edicao:
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
        break;
    case ItensComItens:
    case ItensSemItens:
    case ItensDeAprovada:
        paraItens();
        break;
    case ItensEmEdicao:
        paraItens();
        // The item is put in edit through its dataset, not through a button, so the commands have
        // to follow the state of cdsItens itself.
        QVERIFY(Despacha([f] { f->cdsItens->Edit(); }));
        QCOMPARE(f->cdsItens->State(), TDataSetState::dsEdit);
        break;
    default:
        break;
    }
    QCOMPARE(Habilitados(f), habilitados);
    QCOMPARE(Pagina(f), pagina);
    // No scene may show a message: a dialog raised on the way would be recorded in Texts and fail
    // the test.
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstHabilita::operacaoEmCursoMantemComandos()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), QStringLiteral("0001/0000000001"));
    QVERIFY(f);
    // What the item rules do when an item of a saved request starts being changed.
    f->cdsItens->AfterEdit = [](TDataSet *) {
        // This handler replaces the dataset's own AfterEdit. It marks the operation only when
        // inOperac is 0, so one already in progress keeps its value.
        if (inOperac == 0)
            inOperac = 3;
    };
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
    QVERIFY(Despacha([f] { f->cdsItens->Edit(); }));
    QCOMPARE(inOperac, 3);
    const QStringList editando{"Confirmar", "Cancelar", "Itens", "mnuItens"};
    QCOMPARE(Habilitados(f), editando);
    // Posting the item leaves the commands in their editing state until the operation ends.
    QVERIFY(Despacha([f] { f->cdsItens->Post(); }));
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsBrowse);
    // cdsItens is back in dsBrowse, yet the list is unchanged: it is inOperac, still 3, that holds
    // the commands, not the state of the dataset.
    QCOMPARE(Habilitados(f), editando);
    // Even with the list page active and Habilita called directly, the operation in progress
    // outweighs the page, so the commands of the list page do not come back.
    f->pgcPadrao->SetActivePage(f->tshFolhaDados);
    f->Habilita();
    QCOMPARE(Habilitados(f), editando);
    // With no operation in progress the tables apply again.
    inOperac = 0;
    // Habilita is called again after inOperac is cleared. The list page is active by now, so the
    // result is the same list that comandosEPaginas expects when browsing a pending request.
    f->Habilita();
    QCOMPARE(Habilitados(f),
             (QStringList{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Filtro", "Nav", "Lista", "Form",
                          "Itens", "mnuItens"}));
}

void TstHabilita::camposDoCabecalho_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("acao");       // "", "Alterar" or "Incluir", then ",true"/",false" for a direct call
    QTest::addColumn<QStringList>("habilitados");

    // Solicitante and Tipo are missing on purpose: the rows below show them enabled on a new
    // request only. Browsing and editing a pending request share this list, so Alterar changes
    // none of these groups.
    const QStringList pendente{"Solicitada", "CentCusto", "Fornecedor", "Periodo", "Aprovador", "Receber"};
    QTest::addRow("pending, browsed") << "0001/0000000001" << "ANA" << "" << pendente;
    QTest::addRow("pending, edited") << "0001/0000000001" << "ANA" << "Alterar" << pendente;
    QTest::addRow("approved, not an approver") << "0001/0000000006" << "ANA" << "" << QStringList{};
    QTest::addRow("approved, approver: only the approving operator")
        << "0001/0000000006" << "BRUNO" << "" << QStringList{"Aprovador"};
    QTest::addRow("approved, edited by an approver")
        << "0001/0000000006" << "BRUNO" << "Alterar" << QStringList{"Aprovador"};
    // The direct call with true opens the header fields despite the approved status, but Aprovador
    // stays disabled because ANA is not an approver.
    QTest::addRow("approved, enable true, not an approver")
        << "0001/0000000006" << "ANA" << ",true"
        << QStringList{"Solicitada", "CentCusto", "Fornecedor", "Periodo", "Receber"};
    // The reverse case: false closes the other groups, yet Aprovador stays enabled for an approver
    // on an approved request.
    QTest::addRow("approved, enable false, approver")
        << "0001/0000000006" << "BRUNO" << ",false" << QStringList{"Aprovador"};
    QTest::addRow("concluded, approver") << "0001/0000000015" << "BRUNO" << "" << QStringList{};
    QTest::addRow("released") << "0001/0000000013" << "BRUNO" << "" << QStringList{};
    QTest::addRow("new request: requesting branch and type too")
        << "0001/0000000006" << "ANA" << "Incluir,true"
        << QStringList{"Solicitada", "Solicitante", "CentCusto", "Tipo", "Fornecedor", "Periodo", "Aprovador", "Receber"};
    // The argument does not reach Solicitante and Tipo: on a new request they are enabled with
    // true and with false alike.
    QTest::addRow("new request, enable false: requesting branch and type stay")
        << "0001/0000000006" << "ANA" << "Incluir,false" << QStringList{"Solicitante", "Tipo"};
}

void TstHabilita::camposDoCabecalho()
{
    QFETCH(QString, chave);
    QFETCH(QString, operador);
    QFETCH(QString, acao);
    QFETCH(QStringList, habilitados);
    TfrmReembSupri *f = Abre(operador, chave);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // The text is split at the comma: "Incluir,false" gives comando "Incluir" and chamada "false",
    // ",true" gives an empty comando, and "Alterar" an empty chamada.
    const QString comando = acao.section(u',', 0, 0), chamada = acao.section(u',', 1);
    if (comando == QLatin1String("Alterar"))
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
    else if (comando == QLatin1String("Incluir"))
        QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
    // The direct call comes after the click, so it overrides what the click set. With an empty
    // chamada the test sees only what the screen did by itself.
    if (!chamada.isEmpty())
        f->HabilitaCamposEdicao(chamada == QLatin1String("true"));
    QCOMPARE(CamposHabilitados(f), habilitados);
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstHabilita::layoutDoFormulario()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), QStringLiteral("0001/0000000001"));
    QVERIFY(f);
    // Required entries in the info colour, the optional cost centre in the window colour.
    for (TControl *c : std::initializer_list<TControl *>{f->dbeCdFiliSolicitada, f->dbeCdFiliSolicitante,
                                                         f->dbeCdTipoSup, f->medCdForneced})
        QCOMPARE(c->Color(), clInfoBk);
    QCOMPARE(f->dbeCdCtrCusto->Color(), clWindow);
    // Display-only controls: grey and disabled, whatever the request.
    for (TControl *c : std::initializer_list<TControl *>{
             f->dbeNmFiliSolicitada, f->dbeNmFiliSolicitante, f->dbeNmCtrCusto, f->dbeNmTipoSup, f->dbeNmSol,
             f->dbeNmSituacao, f->depOper, f->dbeNmFornecedBene, f->dbeNmOperApr, f->dbdDataAprov, f->depDtVenc,
             f->dbeVrTotal, f->dbeCdOper, f->dbeNmOper}) {
        // Each failure carries the control's name, since inside the loop the line number alone
        // would not tell which control was wrong.
        QVERIFY2(!c->Enabled(), qPrintable(c->Name()));
        QCOMPARE(c->Color(), clBtnFace);
    }
    QVERIFY(!f->grbSolicitante->Enabled());
    QVERIFY(f->depOper->ReadOnly());
    QVERIFY(f->dbdDataAprov->ReadOnly());
    QVERIFY(!f->Label15->Enabled());
    QCOMPARE(f->mmoObservacao->MaxLength(), 2000);
    // Items and Values are parallel lists: the first caption, "Depósito", stores "P" and the
    // second, "Dinheiro", stores "D". Reordering one without the other would change what is saved.
    QCOMPARE(f->dbrReceber->Items(), (QStringList{"Depósito", "Dinheiro"}));
    QCOMPARE(f->dbrReceber->Values(), (QStringList{"P", "D"}));
    QCOMPARE(f->dbrReceber->Columns(), 2);
    QCOMPARE(f->dbrReceber->Value(), QStringLiteral("P"));
    // The print commands on a browsed request (their rules: tst_imprime).
    QVERIFY(f->sbtImprimir->Enabled());
    QVERIFY(f->mnuListagem->Enabled());
    QVERIFY(f->mnuConfigImpressora->Enabled());
    // The screen's menu items and their shortcuts.
    QCOMPARE(f->mnuOperacao->IndexOf(f->mnuItensReemb), 2);
    QCOMPARE(f->mnuFiltro->ShortCut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QCOMPARE(f->mnuContab->ShortCut(), QKeySequence(QStringLiteral("Ctrl+B")));
    QCOMPARE(f->mnuConcluiReemb->ShortCut(), QKeySequence(QStringLiteral("Ctrl+U")));
    // Positions are taken relative to Filtro, so entries added earlier in the menu do not break
    // the test. What is fixed is the sequence: separator, Filtro, Contab, Conclui.
    const int filtro = f->mnuManutencao->IndexOf(f->mnuFiltro);
    QVERIFY(f->mnuManutencao->Items(filtro - 1)->IsLine());
    QCOMPARE(f->mnuManutencao->IndexOf(f->mnuContab), filtro + 1);
    QCOMPARE(f->mnuManutencao->IndexOf(f->mnuConcluiReemb), filtro + 2);
}

// Because the Q_OBJECT class is defined in a .cpp file, the generated .moc has to be included
// after it.
KMR_GUI_TEST_MAIN(TstHabilita)
#include "tst_habilita.moc"
