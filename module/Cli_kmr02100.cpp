/*
 * Shows a modal window where the operator picks the criteria for the reimbursement list, then asks
 * the maintenance screen to load it. Accepted criteria live in the global Filtro. FormActivate
 * copies them into the controls and the working Lista strings, the search buttons edit those
 * strings, and GuardaFiltro copies everything back once a load has succeeded. CriaFiltroReembSupri
 * creates the single window on first use and afterwards shows the same one again, since closing
 * merely hides it. InicializaUnidade and FinalizaUnidade bracket this shared state with a use
 * count.
 */
#include "Cli_kmr02100.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "BtnPesquisa.h"
#include "Cli_kmr02000.h"
#include "Consiste.h"
#include "DataSource.h"
#include "DateEditPlus.h"
#include "DateTime.h"
#include "Kalvora.h"
#include "Pesqlista.h"
#include "Showavi.h"
#include "SysUtils.h"
#include <QCoreApplication>
#include <QtDebug>
#include <cstddef>
#include <type_traits>

namespace Cli_kmr02100 {

// The record is exported by the package: its members keep their order, and the four status flags
// are adjacent bytes.
static_assert(sizeof(bool) == 1);
// offsetof is only sure to work on standard-layout types, so this check has to hold for the offset
// checks below it to mean anything.
static_assert(std::is_standard_layout_v<TSITUACAO>);
// Counted from Pendente, the flags must sit at byte distances 1, 2 and 3 in the order Liberada,
// Aprovada, Concluida. Moving one, or putting another member between them, stops the build here
// instead of shifting the record for whoever reads it by position.
static_assert(offsetof(TSITUACAO, Liberada) == offsetof(TSITUACAO, Pendente) + 1);
static_assert(offsetof(TSITUACAO, Aprovada) == offsetof(TSITUACAO, Pendente) + 2);
static_assert(offsetof(TSITUACAO, Concluida) == offsetof(TSITUACAO, Pendente) + 3);
static_assert(offsetof(TSITUACAO, Codigos) > offsetof(TSITUACAO, Concluida));
static_assert(offsetof(TTIPOSUP, Todos) < offsetof(TTIPOSUP, Lista));
static_assert(offsetof(TOPERLANC, Lista) < offsetof(TOPERLANC, Todos));
static_assert(offsetof(TOPERAPROV, Lista) < offsetof(TOPERAPROV, Todos));
// The outer record is held to the same rule: the checks that follow chain its members pairwise,
// from TipoSup to OperAprov, so swapping two of them fails to compile.
static_assert(std::is_standard_layout_v<TFILTRO>);
static_assert(offsetof(TFILTRO, TipoSup) < offsetof(TFILTRO, FiliSoli));
static_assert(offsetof(TFILTRO, FiliSoli) < offsetof(TFILTRO, FornBenef));
static_assert(offsetof(TFILTRO, FornBenef) < offsetof(TFILTRO, Situacao));
static_assert(offsetof(TFILTRO, Situacao) < offsetof(TFILTRO, DataSol));
static_assert(offsetof(TFILTRO, DataSol) < offsetof(TFILTRO, DataApr));
static_assert(offsetof(TFILTRO, DataApr) < offsetof(TFILTRO, DataVen));
static_assert(offsetof(TFILTRO, DataVen) < offsetof(TFILTRO, OperLanc));
static_assert(offsetof(TFILTRO, OperLanc) < offsetof(TFILTRO, OperAprov));

// The criteria last accepted, saved or loaded. They outlive a single showing of the window:
// FormActivate reads them each time, so edits that were abandoned do not come back.
TFILTRO Filtro;
// The one window instance, or null. The destructor also resets it, so a window destroyed from
// elsewhere leaves no dangling pointer here.
TfrmFiltroReembSupri *frmFiltroReembSupri = nullptr;
// True while frmFiltroReembSupri points to a completely created window. CriaFiltroReembSupri
// decides by this flag and not by the pointer, so the two have to change together.
bool boIdCriado = false;

namespace {

// How many InicializaUnidade calls have not yet been matched by FinalizaUnidade.
int g_contagemCarga = 0;

// Keys of the saved options.
const QString KeyTipoSup = QStringLiteral("stTipoSup");
const QString KeyFornBenef = QStringLiteral("stFornBenef");
const QString KeyDeSol = QStringLiteral("depDeSol");
const QString KeyAteSol = QStringLiteral("depAteSol");
const QString KeyDeApr = QStringLiteral("depDeApr");
const QString KeyAteApr = QStringLiteral("depAteApr");
// The stored names of the due-date options are shorter than the names of their edits, depDataVenDe
// and depDataVenAte. Saving and loading both go through these constants; changing a text would
// stop options saved earlier from being found.
const QString KeyDeVen = QStringLiteral("depDeVen");
const QString KeyAteVen = QStringLiteral("depAteVen");
const QString KeyFiliSoli = QStringLiteral("stFiliSoli");
const QString KeyOperLanc = QStringLiteral("stOperLanc");
const QString KeyOperAprov = QStringLiteral("stOperAprov");

// Creates a string field on the query with its size and column heading. An empty label falls back
// to the field's own name, which is what the hidden columns use: a field the search list does not
// show can still serve as its key.
TADOIBStringField *Texto(TADOIBQuery *q, const char *name, int size, const QString &label, bool visible = true)
{
    auto *f = new TADOIBStringField(q, QString::fromLatin1(name), size);
    f->SetDisplayLabel(label.isEmpty() ? QString::fromLatin1(name) : label);
    f->SetVisible(visible);
    return f;
}

/** Selects the "Todos" radio button when `todos` is true, else the "Lista" one. */
void Seleciona(TRadioButton *tds, TRadioButton *list, bool todos)
{
    // Only the chosen button is set; the other one is cleared by the exclusion between radio
    // buttons of the same group box.
    if (todos)
        tds->SetChecked(true);
    else
        list->SetChecked(true);
}

/** Focus for a failed check; a screen that is not shown cannot take it, and the message still
 *  has to reach the operator. */
void Foca(TWinControl *control)
{
    if (control->CanFocus())
        control->SetFocus();
}

} // namespace

// Resets the shared state on the first call only. The count is compared before it is raised: the
// first call sees 0 and continues, a second sees 1 and returns, so a later user cannot wipe
// criteria already in use.
void InicializaUnidade()
{
    if (g_contagemCarga++ > 0)
        return;
    Filtro = TFILTRO();
    frmFiltroReembSupri = nullptr;
    boIdCriado = false;
}

// Undoes InicializaUnidade when the last user leaves. With a count of 2 the first call lowers it
// to 1 and returns, and the next reaches 0 and cleans up. A surplus call finds 0 and returns
// without making the count negative.
void FinalizaUnidade()
{
    if (g_contagemCarga == 0 || --g_contagemCarga > 0)
        return;
    // Called by the package's end, while the application exists (never from static destruction:
    // at process exit the screen may still be running its modal loop).
    if (QCoreApplication::instance()) {
        // The global is cleared before the delete, so nothing that runs during destruction can
        // reach the dying window through it. The destructor then finds that the global is no
        // longer itself and leaves the flag to the line below.
        TfrmFiltroReembSupri *form = frmFiltroReembSupri;
        frmFiltroReembSupri = nullptr;
        delete form;
    }
    boIdCriado = false;
    Filtro = TFILTRO();
    qInfo().noquote() << QStringLiteral("kmr02000: unidade Cli_kmr02100 finalizada");
}

// Entry point of the filter: creates the window the first time, reuses it later, and returns when
// the modal run ends. Reuse is what lets the criteria controls and queries be built just once.
void CriaFiltroReembSupri()
{
    if (!boIdCriado) {
        // Lives only inside this block, so the waiting display has ended before ShowModal takes
        // over.
        Showavi::TAguarde aguarde(Application()->MainForm(), 1, true);
        TfrmFiltroReembSupri *form = nullptr;
        try {
            // CreateForm hands the instance back through its first argument. A local pointer is
            // used so that the global never shows a window whose creation is still running or has
            // failed.
            Application()->CreateForm(form, Application()->MainWindow());
        } catch (...) {
            // A creation that failed leaves no half-made instance behind: the next call tries again.
            delete form;
            throw;
        }
        // Published only now, after creation has succeeded; pointer and flag are set together.
        frmFiltroReembSupri = form;
        boIdCriado = true;
    }

    // A form that is already visible cannot be shown modally, so it is hidden first.
    if (frmFiltroReembSupri->Visible())
        frmFiltroReembSupri->Hide();
    frmFiltroReembSupri->ShowModal();
}

// ---------------------------------------------------------------------------- construction

TfrmFiltroReembSupri::TfrmFiltroReembSupri(QWidget *owner) : TfrmFiltroPadrao(owner)
{
    // The constructor builds the parts and leaves the starting values to FormCreate, which needs
    // the date edits made here.
    SetName(QStringLiteral("frmFiltroReembSupri"));
    SetCaption(QStringLiteral("Filtro de Reembolso de Suprimento de Valores"));
    lblCodTela->SetCaption(QStringLiteral("KMR02100"));
    SetClientWidth(640);
    SetClientHeight(330);

    // The queries are only defined at this point. None is opened until its search button is
    // pressed, so building the window reads no rows from these tables.
    CriaConsultas();
    CriaCriterios();
    PreencheMensagens();
}

// Covers a window destroyed by its owner rather than by FinalizaUnidade. The comparison with this
// keeps an instance that failed during creation, or one already unpublished, from resetting the
// state of another.
TfrmFiltroReembSupri::~TfrmFiltroReembSupri()
{
    if (frmFiltroReembSupri == this) {
        frmFiltroReembSupri = nullptr;
        boIdCriado = false;
    }
}

// Defines the four lookup queries with their fields and data sources. The field names must match
// the columns of each SELECT, and the key names passed to PesquisaLista must be among them.
void TfrmFiltroReembSupri::CriaConsultas()
{
    qryTipoSup = new TADOIBQuery(this, QStringLiteral("qryTipoSup"));
    // The condition limits the choice to the supply types marked 'R'; other types in the table are
    // not offered in this filter.
    qryTipoSup->SQL = QStringList{QStringLiteral("SELECT CDTIPOSUPRI, NMTIPOSUPRI FROM TIPOSUPRI WHERE IDTIPOSUPRI = 'R'")};
    Texto(qryTipoSup, "CDTIPOSUPRI", 3, QStringLiteral("Código"));
    Texto(qryTipoSup, "NMTIPOSUPRI", 50, QStringLiteral("Tipo de Suprimento"));
    dtsTipoSup = new TDataSource(this, QStringLiteral("dtsTipoSup"));
    dtsTipoSup->SetDataSet(qryTipoSup->Query);

    qryFornBenef = new TADOIBQuery(this, QStringLiteral("qryFornBenef"));
    qryFornBenef->SQL = QStringList{QStringLiteral(
        "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR ORDER BY NMRAZSOCFORN")};
    // Hidden from the operator, yet this is the key that BtnPesqFornecedClick collects, so it must
    // stay in both the SELECT and the field list.
    Texto(qryFornBenef, "CDFORNECED", 21, QString(), false);
    Texto(qryFornBenef, "NRINSJURFORN", 20, QStringLiteral("Inscrição"));
    Texto(qryFornBenef, "NMRAZSOCFORN", 40, QStringLiteral("Razão Social"));
    Texto(qryFornBenef, "NMFANTFORN", 40, QStringLiteral("Nome Fantasia"));
    Texto(qryFornBenef, "IDTPIJURFORN", 1, QString(), false);
    dtsFornBenef = new TDataSource(this, QStringLiteral("dtsFornBenef"));
    dtsFornBenef->SetDataSet(qryFornBenef->Query);

    qryFilial = new TADOIBQuery(this, QStringLiteral("qryFilial"));
    qryFilial->SQL = QStringList{QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL")};
    Texto(qryFilial, "CDFILIAL", 4, QStringLiteral("Código"));
    Texto(qryFilial, "NMFILIAL", 30, QStringLiteral("Nome"));
    dtsFilial = new TDataSource(this, QStringLiteral("dtsFilial"));
    dtsFilial->SetDataSet(qryFilial->Query);

    // One operator query serves two criteria, the entering and the approving operator. Each search
    // reopens it and writes to its own list, so the two selections stay apart.
    qryOperador = new TADOIBQuery(this, QStringLiteral("qryOperador"));
    qryOperador->SQL = QStringList{QStringLiteral("SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR")};
    Texto(qryOperador, "CDOPERADOR", 12, QStringLiteral("Código"));
    Texto(qryOperador, "NMOPERADOR", 40, QStringLiteral("Operador"));
    dtsOperador = new TDataSource(this, QStringLiteral("dtsOperador"));
    dtsOperador->SetDataSet(qryOperador->Query);
}

// Builds the criteria with small local helpers that receive the member pointers by reference and
// fill them. The handlers are attached at the very end, when every control they touch exists.
void TfrmFiltroReembSupri::CriaCriterios()
{
    QWidget *area = grbFiltroPadrao;
    // The left column ends at 8 + 268 = 276, which leaves 8 pixels before the right one at 284.
    // Rows start every 52 pixels and boxes are 46 high: the fifth row starts at 14 + 4 * 52 = 222
    // and ends at 268.
    constexpr int colW = 268, rowH = 52, leftX = 8, rightX = 284, top = 14;

    // A list criterion: "Todos" selected and the search button disabled, as the screen starts.
    auto lista = [&](TGroupBox *&grb, const char *grbName, const QString &caption, int x, int y, TRadioButton *&tds,
                     const char *tdsName, TRadioButton *&list, const char *listName, TBtnPesquisa *&btn,
                     const char *btnName, const QString &hint) {
        grb = new TGroupBox(area, caption);
        grb->SetName(QString::fromLatin1(grbName));
        grb->SetBounds(x, y, colW, rowH - 6);
        tds = new TRadioButton(grb, QStringLiteral("Todos"));
        tds->SetName(QString::fromLatin1(tdsName));
        tds->SetBounds(12, 20, 70, 20);
        list = new TRadioButton(grb, QStringLiteral("Lista"));
        list->SetName(QString::fromLatin1(listName));
        list->SetBounds(92, 20, 70, 20);
        btn = new TBtnPesquisa(grb);
        btn->SetName(QString::fromLatin1(btnName));
        btn->SetBounds(168, 16, 28, 26);
        btn->SetTitle(caption);
        btn->SetHint(hint);
        tds->SetChecked(true);
        btn->SetEnabled(false);
    };
    lista(grbTipoSup, "grbTipoSup", QStringLiteral("Tipo de Suprimento"), leftX, top, rbtTipoSupTds, "rbtTipoSupTds",
          rbtTipoSupList, "rbtTipoSupList", btnPesqTipoSup, "btnPesqTipoSup", QStringLiteral("Pesquisa Tipo de Suprimento"));
    lista(grbForneced, "grbForneced", QStringLiteral("Fornecedor Beneficiário"), leftX, top + rowH, rbtFornecedTds,
          "rbtFornecedTds", rbtFornecedList, "rbtFornecedList", BtnPesqForneced, "BtnPesqForneced",
          QStringLiteral("Pesquisa Fornecedor Beneficiário"));
    lista(grbFiliSoli, "grbFiliSoli", QStringLiteral("Filial Solicitante"), leftX, top + 2 * rowH, rbtTodasFili,
          "rbtTodasFili", rbtListaFili, "rbtListaFili", btpFiliSoli, "btpFiliSoli",
          QStringLiteral("Pesquisa Filial Solicitante"));
    lista(grbOperLanc, "grbOperLanc", QStringLiteral("Operador de Lançamento"), leftX, top + 3 * rowH, rbtTodosOperLanc,
          "rbtTodosOperLanc", rbtListaOperLanc, "rbtListaOperLanc", btpOperLanc, "btpOperLanc",
          QStringLiteral("Pesquisa Operador de Lançamento"));
    lista(grbOperAprov, "grbOperAprov", QStringLiteral("Operador de Aprovação"), leftX, top + 4 * rowH,
          rbtTodosOperAprov, "rbtTodosOperAprov", rbtListaOperAprov, "rbtListaOperAprov", btpOperAprov, "btpOperAprov",
          QStringLiteral("Pesquisa Operador de Aprovação"));

    auto periodo = [&](TGroupBox *&grb, const char *grbName, const QString &caption, int y, TLabel *&lblDe,
                       const char *lblDeName, TDateEditPlus *&de, const char *deName, TLabel *&lblAte,
                       const char *lblAteName, TDateEditPlus *&ate, const char *ateName) {
        // A period is two date edits in one box. Either may stay empty here; whether the pair
        // makes sense is decided later by VD_Periodo.
        grb = new TGroupBox(area, caption);
        grb->SetName(QString::fromLatin1(grbName));
        grb->SetBounds(rightX, y, colW, rowH - 6);
        lblDe = new TLabel(grb, QStringLiteral("De:"));
        lblDe->SetName(QString::fromLatin1(lblDeName));
        lblDe->SetBounds(8, 22, 24, 16);
        de = new TDateEditPlus(grb);
        de->SetName(QString::fromLatin1(deName));
        de->SetBounds(32, 18, 100, 22);
        lblAte = new TLabel(grb, QStringLiteral("Até:"));
        lblAte->SetName(QString::fromLatin1(lblAteName));
        lblAte->SetBounds(138, 22, 26, 16);
        ate = new TDateEditPlus(grb);
        ate->SetName(QString::fromLatin1(ateName));
        ate->SetBounds(164, 18, 100, 22);
        lblDe->SetFocusControl(de);
        lblAte->SetFocusControl(ate);
    };
    periodo(grbDtSol, "grbDtSol", QStringLiteral("Data da Solicitação"), top, lblDeSol, "lblDeSol", depDeSol, "depDeSol",
            lblAteSol, "lblAteSol", depAteSol, "depAteSol");
    periodo(grbDtApr, "grbDtApr", QStringLiteral("Data da Aprovação"), top + rowH, lblDeApr, "lblDeApr", depDeApr,
            "depDeApr", lblAteApr, "lblAteApr", depAteApr, "depAteApr");
    periodo(grbDataVen, "grbDataVen", QStringLiteral("Data de Vencimento"), top + 2 * rowH, lblDeVen, "lblDeVen",
            depDataVenDe, "depDataVenDe", lblAteVen, "lblAteVen", depDataVenAte, "depDataVenAte");

    grbSituacao = new TGroupBox(area, QStringLiteral("Situação"));
    grbSituacao->SetName(QStringLiteral("grbSituacao"));
    // Takes the height of two rows: from 14 + 3 * 52 = 170 over 98 pixels it ends at 268, level
    // with the last box of the left column.
    grbSituacao->SetBounds(rightX, top + 3 * rowH, colW, 2 * rowH - 6);
    auto caixa = [&](TCheckBox *&chb, const char *name, const QString &caption, int x, int y) {
        chb = new TCheckBox(grbSituacao, caption);
        chb->SetName(QString::fromLatin1(name));
        chb->SetBounds(x, y, 110, 20);
    };
    caixa(chbPendente, "chbPendente", QStringLiteral("Pendente"), 16, 22);
    caixa(chbLiberada, "chbLiberada", QStringLiteral("Liberada"), 16, 52);
    caixa(chbAprovada, "chbAprovada", QStringLiteral("Aprovada"), 140, 22);
    caixa(chbConcluida, "chbConcluida", QStringLiteral("Concluída"), 140, 52);

    // Tab order: the criteria as they stand on the screen, column by column.
    int order = 0;
    for (TWinControl *c : std::initializer_list<TWinControl *>{
             grbTipoSup, grbForneced, grbFiliSoli, grbOperLanc, grbOperAprov, grbDtSol, grbDtApr, grbDataVen, grbSituacao})
        c->SetTabOrder(order++);

    // ---- handlers ----
    btnPesqTipoSup->OnClick = [this](QObject *s) { btnPesqTipoSupClick(s); };
    // The lambdas capture this, so they are valid only as long as the window that owns these
    // buttons.
    BtnPesqForneced->OnClick = [this](QObject *s) { BtnPesqFornecedClick(s); };
    btpFiliSoli->OnClick = [this](QObject *s) { btpFiliSoliClick(s); };
    btpOperLanc->OnClick = [this](QObject *s) { btpOperLancClick(s); };
    btpOperAprov->OnClick = [this](QObject *s) { btpOperAprovClick(s); };

    // Both buttons of a pair run the same handler. That works because the handler reads which
    // button is checked and ignores the sender.
    rbtTipoSupTds->OnClick = rbtTipoSupList->OnClick = [this](QObject *s) { rbtTipoSupTdsClick(s); };
    rbtFornecedTds->OnClick = rbtFornecedList->OnClick = [this](QObject *s) { rbtFornecedTdsClick(s); };
    rbtTodasFili->OnClick = rbtListaFili->OnClick = [this](QObject *s) { rbtTodasFiliClick(s); };
    rbtTodosOperLanc->OnClick = rbtListaOperLanc->OnClick = [this](QObject *s) { rbtTodosOperLancClick(s); };
    rbtTodosOperAprov->OnClick = rbtListaOperAprov->OnClick = [this](QObject *s) { rbtTodosOperAprovClick(s); };

    // Only these two boxes have a handler, since they follow each other; Pendente and Aprovada are
    // chosen independently.
    chbLiberada->OnClick = [this](QObject *s) { chbLiberadaClick(s); };
    chbConcluida->OnClick = [this](QObject *s) { chbConcluidaClick(s); };

    depDeSol->OnExit = [this](QObject *s) { depDeSolExit(s); };
    depAteSol->OnExit = [this](QObject *s) { depAteSolExit(s); };
    depDeApr->OnExit = [this](QObject *s) { depDeAprExit(s); };
    depAteApr->OnExit = [this](QObject *s) { depAteAprExit(s); };
    depDataVenDe->OnExit = [this](QObject *s) { depDataVenDeExit(s); };
    depDataVenAte->OnExit = [this](QObject *s) { depDataVenAteExit(s); };
}

// Fills the message table, one "key|text" entry per line. The checks and the search buttons look
// texts up by key, so a key renamed here must be renamed in those calls too.
void TfrmFiltroReembSupri::PreencheMensagens()
{
    msgPadrao->Messages = QStringList{
        QStringLiteral("TipoSup|Tipo de Suprimentos"),
        QStringLiteral("FornBenef|Fornecedor Beneficiário"),
        QStringLiteral("FiliSoli|Filial Solicitante"),
        QStringLiteral("NAO_HA_DADOS|Não há dados cadastrados"),
        QStringLiteral("AprDe_NI|Data inicial em \"Data da Aprovação\" deve ser informada"),
        QStringLiteral("AprAte_NI|Data final em \"Data da Aprovação\" deve ser informada"),
        QStringLiteral("DataVenDe_NI|Data inicial em \"Data de Vencimento\" deve ser informada"),
        QStringLiteral("DataVenAte_NI|Data final em \"Data de Vencimento\" deve ser informada"),
        QStringLiteral("SolDe_NI|Data inicial em \"Data da Solicitação\" deve ser informada"),
        QStringLiteral("SolAte_NI|Data final em \"Data da Solicitação\" deve ser informada"),
        QStringLiteral("Tipo_Inf|Tipo de Suprimento deve ser informado"),
        QStringLiteral("Forn_Inf|Fornecedor Beneficiário deve ser informado"),
        QStringLiteral("Fili_Inf|Filial Solicitante deve ser informada"),
        QStringLiteral("DATA_MAIOR|Data inicial deve ser menor ou igual à data final"),
        QStringLiteral("OperadorAprov|Operador de Aprovação"),
        QStringLiteral("OperadorLanc|Operador de lançamento"),
        QStringLiteral("OperLanc_Inf|Operador de Lançamento deve ser informado."),
        QStringLiteral("OperAprov_Inf|Operador de Aprovação deve ser informado."),
    };
}

// ---------------------------------------------------------------------------- screen

void TfrmFiltroReembSupri::FormCreate(QObject *Sender)
{
    // The base class sets itself up first; what follows gives Filtro and the date edits their
    // starting values.
    TfrmFiltroPadrao::FormCreate(Sender);

    Filtro.TipoSup.Todos = true;
    Filtro.TipoSup.Lista.clear();
    Filtro.FiliSoli.Todos = true;
    Filtro.FiliSoli.Lista.clear();
    Filtro.FornBenef.Todos = true;
    Filtro.FornBenef.Lista.clear();
    Filtro.OperLanc.Todos = true;
    Filtro.OperLanc.Lista.clear();
    Filtro.OperAprov.Todos = true;
    Filtro.OperAprov.Lista.clear();
    Filtro.Situacao.Pendente = false;
    Filtro.Situacao.Liberada = false;
    Filtro.Situacao.Aprovada = false;
    Filtro.Situacao.Concluida = false;

    // The request range proposed: the month up to the branch's processing date. A branch without
    // a processing date proposes no range rather than one ending before it starts.
    const TDateTime proc = Kalvora::DataProc(Kalvora::FiliProc());
    // For a processing date of 15 March the proposal runs from 15 February to 15 March. With a
    // zero date both edits stay empty, a combination VD_Periodo accepts.
    depDeSol->SetDate(proc.IsZero() ? TDateTime() : IncMonth(proc, -1));
    depAteSol->SetDate(proc);
    // Approval and due dates start empty, so they do not narrow the list until the operator fills
    // them in.
    depDeApr->SetDate(TDateTime());
    depAteApr->SetDate(TDateTime());
    depDataVenDe->SetDate(TDateTime());
    depDataVenAte->SetDate(TDateTime());

    // The dates are kept as the edits' own text, not as date values, because FormActivate writes
    // them back with SetText. Reading them after SetDate gives exactly the format the edits use.
    Filtro.DataSol.De = depDeSol->Text();
    Filtro.DataSol.Ate = depAteSol->Text();
    Filtro.DataApr.De = depDeApr->Text();
    Filtro.DataApr.Ate = depAteApr->Text();
    Filtro.DataVen.De = depDataVenDe->Text();
    Filtro.DataVen.Ate = depDataVenAte->Text();
}

// Rebuilds the screen from Filtro. Changes that were never confirmed, saved or loaded through the
// options are dropped here, since controls and working lists are both overwritten.
void TfrmFiltroReembSupri::FormActivate(QObject *Sender)
{
    TfrmFiltroPadrao::FormActivate(Sender);
    Repaint();

    Seleciona(rbtTipoSupTds, rbtTipoSupList, Filtro.TipoSup.Todos);
    Seleciona(rbtFornecedTds, rbtFornecedList, Filtro.FornBenef.Todos);
    Seleciona(rbtTodasFili, rbtListaFili, Filtro.FiliSoli.Todos);
    Seleciona(rbtTodosOperLanc, rbtListaOperLanc, Filtro.OperLanc.Todos);
    Seleciona(rbtTodosOperAprov, rbtListaOperAprov, Filtro.OperAprov.Todos);
    // A button that was already selected runs no click; the search buttons follow the selection
    // all the same.
    rbtTipoSupTdsClick(rbtTipoSupTds);
    rbtFornecedTdsClick(rbtFornecedTds);
    rbtTodasFiliClick(rbtTodasFili);
    rbtTodosOperLancClick(rbtTodosOperLanc);
    rbtTodosOperAprovClick(rbtTodosOperAprov);

    // Read from the flags in Filtro, not decoded from the code string; GuardaFiltro stores both.
    chbPendente->SetChecked(Filtro.Situacao.Pendente);
    chbLiberada->SetChecked(Filtro.Situacao.Liberada);
    chbAprovada->SetChecked(Filtro.Situacao.Aprovada);
    chbConcluida->SetChecked(Filtro.Situacao.Concluida);

    // Working copies: the search buttons change these and not Filtro, so a selection can still be
    // given up by cancelling.
    ListaTipoSup = Filtro.TipoSup.Lista;
    ListaFiliSoli = Filtro.FiliSoli.Lista;
    ListaFornBenef = Filtro.FornBenef.Lista;
    ListaOperLanc = Filtro.OperLanc.Lista;
    ListaOperAprov = Filtro.OperAprov.Lista;
    ListaSituacao = Filtro.Situacao.Codigos;

    depDeSol->SetText(Filtro.DataSol.De);
    depAteSol->SetText(Filtro.DataSol.Ate);
    depDeApr->SetText(Filtro.DataApr.De);
    depAteApr->SetText(Filtro.DataApr.Ate);
    depDataVenDe->SetText(Filtro.DataVen.De);
    depDataVenAte->SetText(Filtro.DataVen.Ate);
}

// The base handler runs first so that the action set below is the one that counts. Hiding instead
// of freeing keeps frmFiltroReembSupri valid for the next CriaFiltroReembSupri.
void TfrmFiltroReembSupri::FormClose(QObject *Sender, TCloseAction &Action)
{
    TfrmFiltroPadrao::FormClose(Sender, Action);
    Action = caHide;
    // However the run ends (cancel button or the window's close button), the maintenance screen
    // must be left with a list it can work with.
    if (Cli_kmr02000::frmReembSupri && !Cli_kmr02000::frmReembSupri->cdsReembSupri->Active())
        Cli_kmr02000::frmReembSupri->cdsReembSupri->CreateDataSet();
}

void TfrmFiltroReembSupri::sbtConfirmaClick(QObject *Sender)
{
    // The confirm button takes no focus, so the edit that holds it was never left: every date
    // edit's own check runs here first, refusing as leaving that edit would.
    for (TDateEditPlus *d : {depDeSol, depAteSol, depDeApr, depAteApr, depDataVenDe, depDataVenAte}) {
        // An empty edit passes here because a period may be left open; a missing half is reported
        // by VD_Periodo. Focus moves before CheckValidDate so that the operator is already on the
        // wrong date when it refuses.
        if (!d->IsEmpty() && !d->ValidDate()) {
            Foca(d);
            d->CheckValidDate();
        }
    }
    // The checks return nothing, so only an exception can stop the confirmation. They run before
    // anything is changed, which leaves lists and Filtro as they were when one refuses.
    VD_TipoSup();
    VD_FornBenef();
    VD_FiliSoli();
    VD_DataSol();
    VD_DataApr();
    VD_DataVen();
    VD_OperLanc();
    VD_OperAprov();

    if (rbtTipoSupTds->Checked())
        ListaTipoSup.clear();
    if (rbtFornecedTds->Checked())
        ListaFornBenef.clear();
    if (rbtTodasFili->Checked())
        ListaFiliSoli.clear();
    if (rbtTodosOperLanc->Checked())
        ListaOperLanc.clear();
    if (rbtTodosOperAprov->Checked())
        ListaOperAprov.clear();

    // Status codes in the order the server reads them, not the order of the boxes.
    ListaSituacao.clear();
    // Each checked box adds a two-character code. Pendente together with the coupled pair Liberada
    // and Concluida gives "P_L_C_"; with no box checked the string stays empty.
    if (chbPendente->Checked())
        ListaSituacao += QStringLiteral("P_");
    if (chbAprovada->Checked())
        ListaSituacao += QStringLiteral("A_");
    if (chbLiberada->Checked())
        ListaSituacao += QStringLiteral("L_");
    if (chbConcluida->Checked())
        ListaSituacao += QStringLiteral("C_");

    // Tested before the window is hidden, so this failure leaves the filter on the screen.
    if (!Cli_kmr02000::frmReembSupri)
        throw Exception(QStringLiteral("A tela de Reembolso de Suprimento de Valores não está aberta."));
    // The filter goes away before the list is asked for: the busy animation and the list are seen
    // while it loads, not this window. A load that fails brings it back, to change the criteria.
    QWidget *janela = Frame();
    // Remembers whether the window was showing, so that a failed load brings back only a window
    // that was there before.
    const bool mostrada = janela->isVisible();
    janela->hide();
    try {
        // Runs before GuardaFiltro and before the base handler. If it throws, this method has not
        // touched Filtro and the base confirmation does not run.
        Cli_kmr02000::frmReembSupri->GetReembSupri(false, QString());
    } catch (...) {
        if (mostrada)
            janela->show();
        throw;
    }

    // Reached only after a successful load: from now on these are the criteria the next showing
    // starts with.
    GuardaFiltro();
    TfrmFiltroPadrao::sbtConfirmaClick(Sender);
}

// Filtro is not written here, so the previous criteria stay in force. The data set is created only
// when it is not active; FormClose makes the same test, and whichever comes second finds the work
// done.
void TfrmFiltroReembSupri::sbtCancelClick(QObject *Sender)
{
    TfrmFiltroPadrao::sbtCancelClick(Sender);
    if (Cli_kmr02000::frmReembSupri && !Cli_kmr02000::frmReembSupri->cdsReembSupri->Active())
        Cli_kmr02000::frmReembSupri->cdsReembSupri->CreateDataSet();
}

// The inverse of FormActivate: what that method restores must be stored here, so a new criterion
// needs a line in both. It copies without checking, and callers that need valid values must check
// first.
void TfrmFiltroReembSupri::GuardaFiltro()
{
    Filtro.TipoSup.Todos = rbtTipoSupTds->Checked();
    Filtro.TipoSup.Lista = ListaTipoSup;
    Filtro.FiliSoli.Todos = rbtTodasFili->Checked();
    Filtro.FiliSoli.Lista = ListaFiliSoli;
    Filtro.FornBenef.Todos = rbtFornecedTds->Checked();
    Filtro.FornBenef.Lista = ListaFornBenef;
    Filtro.OperLanc.Todos = rbtTodosOperLanc->Checked();
    Filtro.OperLanc.Lista = ListaOperLanc;
    Filtro.OperAprov.Todos = rbtTodosOperAprov->Checked();
    Filtro.OperAprov.Lista = ListaOperAprov;
    Filtro.Situacao.Pendente = chbPendente->Checked();
    Filtro.Situacao.Liberada = chbLiberada->Checked();
    Filtro.Situacao.Aprovada = chbAprovada->Checked();
    Filtro.Situacao.Concluida = chbConcluida->Checked();
    Filtro.Situacao.Codigos = ListaSituacao;
    Filtro.DataSol.De = depDeSol->Text();
    Filtro.DataSol.Ate = depAteSol->Text();
    Filtro.DataApr.De = depDeApr->Text();
    Filtro.DataApr.Ate = depAteApr->Text();
    Filtro.DataVen.De = depDataVenDe->Text();
    Filtro.DataVen.Ate = depDataVenAte->Text();
}

// ---------------------------------------------------------------------------- saved options

void TfrmFiltroReembSupri::btfSaveOpcClick(QObject *Sender)
{
    // The base handler comes last, since the option values have to be in ListaOpcoes before it
    // runs. This path does not run the VD checks, so unfinished criteria can be stored as well.
    GuardaFiltro();
    ListaOpcoes.SetValues(KeyTipoSup, ListaTipoSup);
    ListaOpcoes.SetValues(KeyFornBenef, ListaFornBenef);
    ListaOpcoes.SetValues(KeyDeSol, depDeSol->Text());
    ListaOpcoes.SetValues(KeyAteSol, depAteSol->Text());
    ListaOpcoes.SetValues(KeyDeApr, depDeApr->Text());
    ListaOpcoes.SetValues(KeyAteApr, depAteApr->Text());
    ListaOpcoes.SetValues(KeyDeVen, depDataVenDe->Text());
    ListaOpcoes.SetValues(KeyAteVen, depDataVenAte->Text());
    ListaOpcoes.SetValues(KeyFiliSoli, ListaFiliSoli);
    ListaOpcoes.SetValues(KeyOperLanc, ListaOperLanc);
    ListaOpcoes.SetValues(KeyOperAprov, ListaOperAprov);
    TfrmFiltroPadrao::btfSaveOpcClick(Sender);
}

// Mirrors btfSaveOpcClick with the order turned round: the base handler goes first, and the values
// are read from ListaOpcoes after it. They go straight into Filtro, so cancelling afterwards does
// not bring the earlier lists back.
void TfrmFiltroReembSupri::btfLoadOpcClick(QObject *Sender)
{
    TfrmFiltroPadrao::btfLoadOpcClick(Sender);

    Filtro.TipoSup.Lista = ListaOpcoes.Values(KeyTipoSup);
    Filtro.FiliSoli.Lista = ListaOpcoes.Values(KeyFiliSoli);
    Filtro.FornBenef.Lista = ListaOpcoes.Values(KeyFornBenef);
    Filtro.OperLanc.Lista = ListaOpcoes.Values(KeyOperLanc);
    Filtro.OperAprov.Lista = ListaOpcoes.Values(KeyOperAprov);
    Filtro.DataSol.De = ListaOpcoes.Values(KeyDeSol);
    Filtro.DataSol.Ate = ListaOpcoes.Values(KeyAteSol);
    Filtro.DataApr.De = ListaOpcoes.Values(KeyDeApr);
    Filtro.DataApr.Ate = ListaOpcoes.Values(KeyAteApr);
    Filtro.DataVen.De = ListaOpcoes.Values(KeyDeVen);
    Filtro.DataVen.Ate = ListaOpcoes.Values(KeyAteVen);

    // The checks and the confirmation look at the working lists, so the loaded values must reach
    // them too and not just Filtro.
    ListaTipoSup = Filtro.TipoSup.Lista;
    ListaFiliSoli = Filtro.FiliSoli.Lista;
    ListaFornBenef = Filtro.FornBenef.Lista;
    ListaOperLanc = Filtro.OperLanc.Lista;
    ListaOperAprov = Filtro.OperAprov.Lista;
    ListaSituacao = Filtro.Situacao.Codigos;

    // An empty saved date leaves its edit as it is.
    const std::pair<TDateEditPlus *, const QString *> datas[] = {
        {depDeSol, &Filtro.DataSol.De},     {depAteSol, &Filtro.DataSol.Ate},
        {depDeApr, &Filtro.DataApr.De},     {depAteApr, &Filtro.DataApr.Ate},
        {depDataVenDe, &Filtro.DataVen.De}, {depDataVenAte, &Filtro.DataVen.Ate},
    };
    // The table pairs each edit with the address of its text in Filtro, so the loop sees the
    // values assigned above without copying them.
    for (const auto &[edit, text] : datas)
        if (!Consiste::EmptyString(*text))
            edit->SetText(*text);
}

// ---------------------------------------------------------------------------- search buttons

void TfrmFiltroReembSupri::PesquisaLista(TADOIBQuery *query, TDataSource *source, const QString &keyField,
                                         const QString &captionKey, QString &list)
{
    // Closing first makes Open run the query again, so entries registered since the last search
    // appear in the list.
    query->Close();
    query->Open();
    // Joins the title and the text for an empty table with a bar, for example "Tipo de
    // Suprimentos|Não há dados cadastrados".
    const QString text = msgPadrao->Msg(captionKey) + QLatin1Char('|') + msgPadrao->Msg(QStringLiteral("NAO_HA_DADOS"));
    // The qualifier is required: without it the name would resolve to this member function. The
    // list is handed over by reference and is the caller's working string, such as ListaTipoSup,
    // so the choice needs no return value.
    Pesqlista::PesquisaLista(source, keyField, text, false, list);
}

void TfrmFiltroReembSupri::btnPesqTipoSupClick(QObject *)
{
    PesquisaLista(qryTipoSup, dtsTipoSup, QStringLiteral("CDTIPOSUPRI"), QStringLiteral("TipoSup"), ListaTipoSup);
}

void TfrmFiltroReembSupri::BtnPesqFornecedClick(QObject *)
{
    PesquisaLista(qryFornBenef, dtsFornBenef, QStringLiteral("CDFORNECED"), QStringLiteral("FornBenef"), ListaFornBenef);
}

void TfrmFiltroReembSupri::btpFiliSoliClick(QObject *)
{
    PesquisaLista(qryFilial, dtsFilial, QStringLiteral("CDFILIAL"), QStringLiteral("FiliSoli"), ListaFiliSoli);
}

// Shares query and data source with btpOperAprovClick; the caption and the target list are what
// tell the two searches apart.
void TfrmFiltroReembSupri::btpOperLancClick(QObject *)
{
    PesquisaLista(qryOperador, dtsOperador, QStringLiteral("CDOPERADOR"), QStringLiteral("OperadorLanc"), ListaOperLanc);
}

void TfrmFiltroReembSupri::btpOperAprovClick(QObject *)
{
    PesquisaLista(qryOperador, dtsOperador, QStringLiteral("CDOPERADOR"), QStringLiteral("OperadorAprov"), ListaOperAprov);
}

// ---------------------------------------------------------------------------- radio buttons

void TfrmFiltroReembSupri::rbtTipoSupTdsClick(QObject *)
{
    // Derived from the current selection, not from the click itself, which is why FormActivate can
    // call it directly to bring the button into line. The other four pairs work the same way.
    btnPesqTipoSup->SetEnabled(rbtTipoSupList->Checked());
}

void TfrmFiltroReembSupri::rbtFornecedTdsClick(QObject *)
{
    BtnPesqForneced->SetEnabled(rbtFornecedList->Checked());
}

void TfrmFiltroReembSupri::rbtTodasFiliClick(QObject *)
{
    btpFiliSoli->SetEnabled(rbtListaFili->Checked());
}

void TfrmFiltroReembSupri::rbtTodosOperLancClick(QObject *)
{
    btpOperLanc->SetEnabled(rbtListaOperLanc->Checked());
}

void TfrmFiltroReembSupri::rbtTodosOperAprovClick(QObject *)
{
    btpOperAprov->SetEnabled(rbtListaOperAprov->Checked());
}

// ---------------------------------------------------------------------------- status coupling

void TfrmFiltroReembSupri::chbLiberadaClick(QObject *)
{
    // Released and concluded requests are selected together: each box copies its state to the
    // other, so their codes enter ListaSituacao as a pair. If the copy triggers the other handler,
    // that one writes back the value this box already has.
    chbConcluida->SetChecked(chbLiberada->Checked());
}

void TfrmFiltroReembSupri::chbConcluidaClick(QObject *)
{
    chbLiberada->SetChecked(chbConcluida->Checked());
}

// ---------------------------------------------------------------------------- date edits

void TfrmFiltroReembSupri::depDeSolExit(QObject *)
{
    // Checks the date as soon as the edit is left. sbtConfirmaClick repeats the check for the edit
    // that still has the focus, so these exit handlers are not the only guard.
    depDeSol->CheckValidDate();
}

void TfrmFiltroReembSupri::depAteSolExit(QObject *)
{
    depAteSol->CheckValidDate();
}

void TfrmFiltroReembSupri::depDeAprExit(QObject *)
{
    depDeApr->CheckValidDate();
}

void TfrmFiltroReembSupri::depAteAprExit(QObject *)
{
    depAteApr->CheckValidDate();
}

void TfrmFiltroReembSupri::depDataVenDeExit(QObject *)
{
    depDataVenDe->CheckValidDate();
}

void TfrmFiltroReembSupri::depDataVenAteExit(QObject *)
{
    depDataVenAte->CheckValidDate();
}

// ---------------------------------------------------------------------------- checks

void TfrmFiltroReembSupri::VD_Lista(TRadioButton *list, const QString &workingString, const QString &key)
{
    if (list->Checked() && Consiste::EmptyString(workingString)) {
        Foca(list);
        Consiste::MensErro(msgPadrao->Msg(key), true);
    }
}

// Accepts a period with both ends empty or with both filled and the start not after the end. A
// single filled end is refused with the message for the missing one, and the focus goes to the
// edit that has to be completed.
void TfrmFiltroReembSupri::VD_Periodo(TDateEditPlus *start, TDateEditPlus *end, const QString &startKey,
                                      const QString &endKey)
{
    const TDateTime s = start->GetDate();
    const TDateTime e = end->GetDate();
    if (s.IsZero() && !e.IsZero()) {
        Foca(start);
        Consiste::MensErro(msgPadrao->Msg(startKey), true);
    } else if (!s.IsZero() && e.IsZero()) {
        Foca(end);
        Consiste::MensErro(msgPadrao->Msg(endKey), true);
    }
    // Two empty dates compare equal and pass, as does the same day at both ends; from the 10th to
    // the 9th is refused.
    if (e < s)
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("DATA_MAIOR")), true);
}

// The VD methods only tie a control and its working value to a message key; the rule itself is in
// VD_Lista or VD_Periodo. sbtConfirmaClick calls them in a fixed order, which decides the error
// reported first when several criteria are wrong.
void TfrmFiltroReembSupri::VD_TipoSup()
{
    VD_Lista(rbtTipoSupList, ListaTipoSup, QStringLiteral("Tipo_Inf"));
}

void TfrmFiltroReembSupri::VD_FornBenef()
{
    VD_Lista(rbtFornecedList, ListaFornBenef, QStringLiteral("Forn_Inf"));
}

void TfrmFiltroReembSupri::VD_FiliSoli()
{
    VD_Lista(rbtListaFili, ListaFiliSoli, QStringLiteral("Fili_Inf"));
}

void TfrmFiltroReembSupri::VD_OperLanc()
{
    VD_Lista(rbtListaOperLanc, ListaOperLanc, QStringLiteral("OperLanc_Inf"));
}

void TfrmFiltroReembSupri::VD_OperAprov()
{
    VD_Lista(rbtListaOperAprov, ListaOperAprov, QStringLiteral("OperAprov_Inf"));
}

// The two keys go in the order start, end. Swapping them would name the wrong edit in the message
// while the focus still went to the right one.
void TfrmFiltroReembSupri::VD_DataSol()
{
    VD_Periodo(depDeSol, depAteSol, QStringLiteral("SolDe_NI"), QStringLiteral("SolAte_NI"));
}

void TfrmFiltroReembSupri::VD_DataApr()
{
    VD_Periodo(depDeApr, depAteApr, QStringLiteral("AprDe_NI"), QStringLiteral("AprAte_NI"));
}

void TfrmFiltroReembSupri::VD_DataVen()
{
    VD_Periodo(depDataVenDe, depDataVenAte, QStringLiteral("DataVenDe_NI"), QStringLiteral("DataVenAte_NI"));
}

} // namespace Cli_kmr02100
