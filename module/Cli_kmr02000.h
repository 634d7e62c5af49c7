#pragma once
// Cli_kmr02000: the maintenance screen of reimbursement requests ("Reembolso de Suprimento de
// Valores", screen KMR02000) and the unit's module variables.
//
// The screen derives from the suite's standard maintenance frame. Its components are public
// members under their own names and its handlers are public methods bound to them by name, so
// that tests and automation do what an operator does (f->sbtExcluirClick(nullptr)).
#include "DBGrid.h"
#include "DataSet.h"
#include "DataSource.h"
#include "FrmPadrao.h"
#include "Variant.h"
#include <QString>

class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TDBDateEditPlus;
class TDBEdit;
class TDBMemo;
class TDBRadioGroup;
class TGroupBox;
class TImage;
class TLabel;
class TMaskEdit;
class TMenuItem;
class TNetConnection;
class TPanel;
class TTabSheet;

namespace Cli_kmr02000 {

class TfrmReembSupri;
class TfraComprovantes;

/** The one instance of the screen; null until created and again once it is destroyed. */
extern TfrmReembSupri *frmReembSupri;
/** The screen was activated at least once; while true no second screen is created. Cleared by
 *  unit initialisation and when the screen is destroyed. */
extern bool boIdCriado;
/** The items of the request being entered were changed by hand (the supply type is frozen). */
extern bool boItensAlterados;
/** The operation in progress: 0 none, 1 new request, 2 header edit, 3 item changes. */
extern qint32 inOperac;

/** Unit initialisation, guarded by a load counter: the first call clears boIdCriado and
 *  inOperac (boItensAlterados is left alone); nested calls only count. */
void InicializaUnidade();
/** Unit finalisation: counts the load down; the last one frees an integration screen left by a
 *  conclusion and the maintenance screen (the unit is the screen's owner; the MDI area only
 *  shows it), and logs "kmr02000: unidade Cli_kmr02000 finalizada". */
void FinalizaUnidade();
/** How many initialisations are not yet finalised. */
int ContagemCarga();

/** Creates the screen once, shows it and maximises it (hourglass and busy animation meanwhile). */
void CriaReembSupri();

class TfrmReembSupri : public TfrmPadrao {
public:
    explicit TfrmReembSupri(QWidget *owner = nullptr);
    ~TfrmReembSupri() override;

    // ---- data ----
    TClientDataSet *cdsReembSupri;
    TClientDataSet *cdsItens;
    TClientDataSet *cdsItensJCad;
    TDataSource *dtsItens;
    TNetConnection *netReembSupri;

    // ---- lookup queries (each with its data source where it has one) ----
    TADOIBQuery *qryFilial;
    TDataSource *dtsFilial;
    TADOIBQuery *qryCentCust;
    TDataSource *dtsCentCust;
    TADOIBQuery *qryTipo;
    TDataSource *dtsTipo;
    TADOIBQuery *qryOperador;
    TDataSource *dtsOperador;
    TADOIBQuery *qryOperAcesso;
    TDataSource *dtsOperAcesso;
    TField *ADOIBStringField1;   // qryOperAcesso.CDOPERADOR
    TField *ADOIBStringField2;   // qryOperAcesso.NMOPERADOR
    TADOIBQuery *qryFornecedor;
    TDataSource *dtsFornecedor;
    TADOIBQuery *qryProduto;
    TDataSource *dtsProduto;
    TADOIBQuery *qryFiliPadrao;
    TDataSource *dtsFiliPadrao;
    TADOIBQuery *qryInsereItens;
    TADOIBQuery *qryIdReembProd;

    // ---- menus and tool buttons ----
    TMenuItem *mnuItensReemb;
    TMenuItem *mnuSepManutencao;
    TMenuItem *mnuFiltro;
    TMenuItem *mnuContab;
    TMenuItem *mnuConcluiReemb;
    TButtonFlat *sbtContab;
    TButtonFlat *sbtFiltro;
    TButtonFlat *sbtConcluiReemb;
    /** The status pictures of the request grid (hidden, on the tool bar). */
    TImage *imgAmarelo;
    TImage *imgVerde;
    TImage *imgAzul;
    TImage *imgCinza;

    // ---- form page ----
    TGroupBox *grbDados;
    TLabel *Label1;
    TDBEdit *dbeCdFiliSolicitada;
    TBtnPesquisa *BtnPesqFilSolicitada;
    TDBEdit *dbeNmFiliSolicitada;
    TLabel *lblFiliSolicitante;
    TDBEdit *dbeCdFiliSolicitante;
    TBtnPesquisa *BtnPesqFiliSolicitante;
    TDBEdit *dbeNmFiliSolicitante;
    TLabel *Label3;
    TDBEdit *dbeCdCtrCusto;
    TBtnPesquisa *BtnPesqCtroCusto;
    TDBEdit *dbeNmCtrCusto;
    TLabel *lblTipo;
    TDBEdit *dbeCdTipoSup;
    TBtnPesquisa *BtnPesqTipoSup;
    TDBEdit *dbeNmTipoSup;
    TLabel *lblNrReembolso;
    TDBEdit *dbeNmSol;
    TLabel *lblSituacao;
    TDBEdit *dbeNmSituacao;
    TLabel *lblDataEmissao;
    TDBDateEditPlus *depOper;

    TGroupBox *grbSolicitante;
    TLabel *lblOperSoli;
    TDBEdit *dbeCdOper;
    TDBEdit *dbeNmOper;

    TGroupBox *grbBeneficiario;
    TLabel *lblFornBenef;
    TMaskEdit *medCdForneced;
    TBtnPesquisa *BtnPesqFornecedBene;
    TDBEdit *dbeNmFornecedBene;

    TGroupBox *grbPeriodUti;
    TLabel *Label12;
    TDBDateEditPlus *depDeUti;
    TLabel *Label13;
    TDBDateEditPlus *depAteUti;

    TGroupBox *grbAprovacao;
    TLabel *lblOperAprov;
    TDBEdit *dbeCdOperApr;
    TBtnPesquisa *BtnPesqOperApr;
    TDBEdit *dbeNmOperApr;
    TLabel *Label15;
    TDBDateEditPlus *dbdDataAprov;

    TGroupBox *grbRecebimento;
    TDBRadioGroup *dbrReceber;
    TLabel *lblDtVenc;
    TDBDateEditPlus *depDtVenc;

    TPanel *Panel1;
    TLabel *lblObservacao;
    TDBMemo *mmoObservacao;
    TLabel *lblVrTotal;
    TDBEdit *dbeVrTotal;

    // ---- items page ----
    TTabSheet *tshItensReemb;
    TDBGrid *dbgItensReemb;

    // ---- receipts and history pages (_Comprovantes) ----
    TfraComprovantes *fraComprovantes = nullptr;

    // ---- loading ----
    /** Reloads every request with the filter screen's criteria; with `relocate`, returns to the
     *  current request (`key` empty) or to the request of `key` (branch, then number). */
    void GetReembSupri(bool relocate, const QString &key);
    /** Reloads the items of the current request; with `relocate`, returns to the current item. */
    void GetItensReembSupri(bool relocate);

    // ---- guards ----
    /** The operator's right to change the current request; refuses with Oper_nao_altera. */
    void Vd_Acesso();
    /** The status of a browsed request allows changes only while it is pending. */
    void Vd_Status();
    /** The current operator is an approving manager of the request's beneficiary supplier. */
    bool OperadorAprovador();

    // ---- enabling ----
    void Habilita();
    void HabilitaCamposEdicao(bool enable);

    // ---- handlers: screen ----
    void FormCreate(QObject *Sender) override;
    void FormActivate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction &Action) override;
    /** Closing the screen (its window, Fechar, the host's Sair or its window) with a change in
     *  progress asks first; "Não" keeps everything as it was, "Sim" drops the change. */
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    /** A request or an item being inserted or edited, not yet saved. */
    bool HaAlteracoes() const;
    void pgcPadraoChange(QObject *Sender) override;
    void netReembSupriBeforeConnect(TNetConnection *Sender);
    void mnuItensReembClick(QObject *Sender);
    void mnuFiltroClick(QObject *Sender);
    void sbtFiltroClick(QObject *Sender);
    void mnuConcluiReembClick(QObject *Sender);
    void mnuContabClick(QObject *Sender);

    // ---- handlers: commands of the frame ----
    void sbtAlterarClick(QObject *Sender) override;
    void sbtExcluirClick(QObject *Sender) override;
    void sbtVerificarClick(QObject *Sender) override;

    // ---- handlers: datasets and data sources ----
    void cdsReembSupriAfterScroll(TDataSet *DataSet);
    void cdsReembSupriBeforeEdit(TDataSet *DataSet);
    void cdsReembSupriBeforeDelete(TDataSet *DataSet);
    void dtsPadraoStateChange(QObject *Sender);
    void dtsItensStateChange(QObject *Sender);

    // ---- handlers: display texts ----
    void cdsReembSupriIDSITUSOLISUPGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriIDSITUSOLISUPSetText(TField *Sender, const QString &Text);
    void cdsReembSupriNRSOLISUPRIGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriNMFILISOLIGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriSOLICITANTEGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriAPROVACAOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriBENEFICIARIOGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriVRAPROVADOSUPGetText(TField *Sender, QString &Text, bool DisplayText);
    void cdsReembSupriIDREEMBSOLISUPRGetText(TField *Sender, QString &Text, bool DisplayText);
    /** The item money fields (limit, unit value, total) share this rule. */
    void cdsItensVRLIMITESOLISUPGetText(TField *Sender, QString &Text, bool DisplayText);

    // ---- painting ----
    void dbgPadraoDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol, TColumn *Column, TGridDrawState State);

    /** The status of the current request ("" when there is none). */
    QString Situacao() const;

    // ---- header fields: branches, cost centre, supplier, approver (_Cabecalho) ----
    /** Each validator ends the operation with its own message on a fault; with `boObrigatorio`
     *  an empty code is a fault too. Saving calls them with true, leaving a code box with false. */
    void Vd_FiliSolicitada(bool boObrigatorio);
    void Vd_FiliSolicitante(bool boObrigatorio);
    void Vd_CentCusto();
    void Vd_Fornecedor(bool boObrigatorio);
    void Vd_OperAprov();
    /** Fills the default requested branch of a new request. */
    void preenche_fili_padrao();
    // Code boxes: a change clears the name beside the code, leaving the box validates it.
    void dbeCdFiliSolicitadaChange(QObject *Sender);
    void dbeCdFiliSolicitanteChange(QObject *Sender);
    void dbeCdCtrCustoChange(QObject *Sender);
    void dbeCdFiliSolicitadaExit(QObject *Sender);
    void dbeCdFiliSolicitanteExit(QObject *Sender);
    void dbeCdCtrCustoExit(QObject *Sender);
    // Search buttons: before the list opens (guards, the query opened on every row) and after a
    // row was chosen (the request edited, the row copied into it). `Continua` is left alone.
    void BtnPesqFilSolicitadaBeforePesq(QObject *Sender, bool &Continua);
    void BtnPesqFilSolicitadaAfterPesq(QObject *Sender);
    void BtnPesqFiliSolicitanteBeforePesq(QObject *Sender, bool &Continua);
    void BtnPesqFiliSolicitanteAfterPesq(QObject *Sender);
    void BtnPesqCtroCustoBeforePesq(QObject *Sender, bool &Continua);
    void BtnPesqCtroCustoAfterPesq(QObject *Sender);
    // The beneficiary's registration number: bare while typed, masked by person kind when shown.
    void medCdFornecedChange(QObject *Sender);
    void medCdFornecedEnter(QObject *Sender);
    void medCdFornecedKeyPress(QObject *Sender, QChar &Key);
    void medCdFornecedKeyDown(QObject *Sender, Word &Key, TShiftState Shift);
    void medCdFornecedExit(QObject *Sender);
    void BtnPesqFornecedBeneBeforePesq(QObject *Sender, bool &Continua);
    void BtnPesqFornecedBeneAfterPesq(QObject *Sender);
    /** The search list's registration number, formatted by the row's person kind. */
    void qryFornecedorNRINSJURFORNGetText(TField *Sender, QString &Text, bool DisplayText);
    // The approving operator: only registered approving managers of the request's supplier.
    void dbeCdOperAprChange(QObject *Sender);
    void dbeCdOperAprExit(QObject *Sender);
    void BtnPesqOperAprBeforePesq(QObject *Sender, bool &Continua);
    void BtnPesqOperAprAfterPesq(QObject *Sender);

    // ---- supply type and its standard items (_TipoSupri) ----
    /** Only while a request is being entered: validates the typed type for the operator, fills the
     *  items with its standard items while they were not changed by hand, and completes name and
     *  settlement indicator. With `boObrigatorio` an empty type is a fault. A fault shows the form
     *  page with the type box focused. */
    void Vd_TipoSupri(bool boObrigatorio);
    /** Replaces the items by the standard items of the type in the type box (nothing when it has
     *  none); they are posted without the item checks and the total rule, which are attached again
     *  afterwards whatever happens. */
    void ItensTipoSupri();
    void dbeCdTipoSupChange(QObject *Sender);
    void dbeCdTipoSupExit(QObject *Sender);
    void dbeCdTipoSupKeyPress(QObject *Sender, QChar &Key);
    /** Delete, cut and paste are refused as dbeCdTipoSupKeyPress refuses characters, while the
     *  type is frozen. */
    void dbeCdTipoSupKeyDown(QObject *Sender, Word &Key, TShiftState Shift);
    void BtnPesqTipoSupBeforePesq(QObject *Sender, bool &Continua);
    void BtnPesqTipoSupAfterPesq(QObject *Sender);

    // ---- request items and the item grid (_Itens) ----
    /** The marks of the item grid's delete column (hidden, on the tool bar). */
    TImage *imgDeletaItem;
    TImage *imgItemApr;
    /** Validates the current item's typed product code and fills its product fields; with
     *  `boObrigatorio` an empty code is a fault. Every fault focuses the "Código" column. */
    void Vd_Produto(bool boObrigatorio);
    void cdsItensBeforeInsert(TDataSet *DataSet);
    void cdsItensBeforeEdit(TDataSet *DataSet);
    void cdsItensNewRecord(TDataSet *DataSet);
    void cdsItensAfterInsert(TDataSet *DataSet);
    void cdsItensAfterEdit(TDataSet *DataSet);
    void cdsItensBeforePost(TDataSet *DataSet);
    void cdsItensAfterPost(TDataSet *DataSet);
    void cdsItensBeforeDelete(TDataSet *DataSet);
    void cdsItensAfterDelete(TDataSet *DataSet);
    /** The line total of the item of the changed field's dataset (cdsItens or its copy). */
    void cdsItensQTPRODSOLISUPChange(TField *Sender);
    void cdsItensVRITEMSOLISUPChange(TField *Sender);
    void dbgItensReembEnter(QObject *Sender);
    void dbgItensReembExit(QObject *Sender);
    void dbgItensReembColEnter(QObject *Sender);
    void dbgItensReembColExit(QObject *Sender);
    void dbgItensReembCellClick(TColumn *Column);
    void dbgItensReembKeyDown(QObject *Sender, Word &Key, TShiftState Shift);
    void dbgItensReembTitleClick(TColumn *Column);
    void dbgItensReembDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol, TColumn *Column,
                                     TGridDrawState State);
    void dbgItensReembEditButtonClick(QObject *Sender);

    // ---- new request, saving, cancelling and deleting (_Gravacao) ----
    /** A new request on the list and form pages, a new item on the items page. */
    void sbtIncluirClick(QObject *Sender) override;
    /** Posts item and header, sends the one save call of the operation in progress and reloads
     *  the list onto the saved request; a refused save leaves everything back in edit state. */
    void sbtConfirmarClick(QObject *Sender) override;
    /** Undoes the operation in progress after the operator confirms. */
    void sbtCancelarClick(QObject *Sender) override;
    /** The item search on the items page, the request search elsewhere. */
    void sbtProcurarClick(QObject *Sender) override;
    void depDeUtiExit(QObject *Sender);
    void depAteUtiExit(QObject *Sender);
    void cdsReembSupriNewRecord(TDataSet *DataSet);
    void cdsReembSupriAfterInsert(TDataSet *DataSet);
    void cdsReembSupriAfterEdit(TDataSet *DataSet);
    /** The header checks, the approver's authentication and the status they decide. */
    void cdsReembSupriBeforePost(TDataSet *DataSet);
    void cdsReembSupriAfterCancel(TDataSet *DataSet);
    void cdsReembSupriAfterDelete(TDataSet *DataSet);

    // ---- due date, conclusion and expense accounting (_Conclusao) ----
    /** Concluir Reembolso: asks the payable due date, concludes the current (approved) request on
     *  the server, lets the operator correct accounting entries in error until the server accepts
     *  or an error ends the command, and reloads the requests on success. */
    void sbtConcluiReembClick(QObject *Sender);
    /** Contabilizar Despesas: opens the expense accounting entry of the current (concluded)
     *  request. */
    void sbtContabClick(QObject *Sender);

    // ---- printing and export (_Impressao) ----
    /** The company of a branch (its name), for the printed request's header. */
    TADOIBQuery *qryEmpresa;
    /** "Exportar" in the Operação menu, after the print items: the list or the current request's
     *  items, to a spreadsheet (XLSX) or to CSV. */
    TMenuItem *mnuExportar;
    TMenuItem *mnuExpListaXlsx;
    TMenuItem *mnuExpListaCsv;
    TMenuItem *mnuExpItensXlsx;
    TMenuItem *mnuExpItensCsv;
    /** Imprimir: the current request for signatures, in the print preview. */
    void sbtImprimirClick(QObject *Sender) override;
    /** The listing: the criteria of the filter, the list with the grid's columns and the number,
     *  the totals by status and overall. */
    void MontaListagem(Impressao::TDocumento &doc) override;
    /** The printed request: header, beneficiary, approval, observations, items with their total,
     *  signature lines. */
    void MontaSolicitacao(Impressao::TDocumento &doc);
    /** Exports the loaded list (or the current request's items) to the file the operator chooses;
     *  `planilha` XLSX, otherwise CSV. */
    void ExportaLista(bool planilha);
    void ExportaItens(bool planilha);
    /** The print and export commands: usable on a browsed list that is not empty, with no item
     *  being changed, on a request the server listed (a request being entered has nothing to
     *  print); the page setup whenever nothing is being edited. Run by Habilita. */
    void HabilitaImpressao();

private:
    /** The branch fields' mask from the registered branch codes: four digits while every code is
     *  digits, letters and digits otherwise (no mask for a code with other characters). */
    void EscolheMascaraFiliais();
    void CriaDados();
    void CriaConsultas();
    void CriaMenusEBotoes();
    void CriaImpressao();
    void CriaFormulario();
    void CriaPaginaItens();
    void CriaGradePadrao();
    void PreencheMensagens();
    // Each concern binds its own handlers to the components, called once by the constructor.
    void LigaCabecalho();
    void LigaItens();
    void LigaGravacao();
    void LigaConclusao();
    /** Shows the current request's registration number in medCdForneced without its change
     *  handler, in the mask of its person kind. */
    void MostraFornecedor();
    /** The status test of a save or delete answer: element 0 must be "OK". */
    void TestaStatus(const Variant &answer);
    QString Campo(const QString &field) const;

    // ---- header fields (_Cabecalho) ----
    /** Runs a header validation; on any failure shows the form page, focuses `foco` (when it
     *  can take the focus) and lets the failure end the operation. */
    void ValidaCampo(const std::function<void()> &passos, const std::function<TWinControl *()> &foco);
    /** The control bound to `field` on the form page. */
    TWinControl *ControleDe(const QString &field) const;
    /** Puts a browsed request into edit state through the frame's data source (guards apply). */
    void EditaPelaPesquisa();
    /** The guards of a header change, then `consulta` opened on every row (`parametro` empty). */
    void AbrePesquisa(TADOIBQuery *consulta, const QString &parametro);
    /** A search's chosen row written into the request: edit state first, then the code, then the
     *  name. */
    void GravaEscolha(TADOIBQuery *consulta, const QString &codigoEscolhido, const QString &nomeEscolhido,
                      const QString &campoCodigo, const QString &campoNome);
    /** The registration-number box for typing: no mask, at most 20 characters. */
    void FornecedorDigitacao();
    /** The registration-number box for display: no length limit, the mask of `tipoPessoa`. */
    void FornecedorExibicao(const QString &tipoPessoa);
    /** The application server's date (GetData). */
    TDateTime DataServidor();
    void LigaAprovacao();

    // ---- supply type (_TipoSupri) ----
    /** Binds the supply-type box and its search button; called by LigaItens. */
    void LigaTipoSupri();

    // ---- request items (_Itens) ----
    /** The rule shared by before-insert and before-edit of an item: guards, then the copy. */
    void ItensAntesDeAlterar();
    /** The current item's value, quantity and line total (and with `comTotal` the request total
     *  it makes) within TetoValor; a fault focuses the column at fault. */
    void VerificaTetos(bool comTotal);
    /** The sum of the item totals, first to last, the current item kept. */
    double SomaItens();
    /** A product the list held when the current item started changing (case ignored), other
     *  than the edited row's own entry from before the edit. */
    bool ProdutoDuplicado(const QString &cdProduto, const QString &cdArvProd);
    /** The row being edited as it stood when its edit began (Ativo false for a new row). */
    struct TItemEditado {
        bool Ativo = false;
        QString Produto, Arvore;
    } m_itemEditado;
    bool m_itemEmEdicao = false;
    /** The field of the current item. */
    TField *Item(const QString &field) const;

    // ---- saving (_Gravacao) ----
    /** The save call of `inOperac`, status-tested; the new request's key after SetIncReemb. */
    QString EnviaOperacao();
    /** Tells the operator which request was stored (the status bar), and in a message when the
     *  reload's filter left it out of the list. */
    void InformaGravacao(const QString &fili, const QString &numero);
    /** A text on the host's status bar (nothing without one). */
    void MostraStatus(const QString &texto);
    /** Undoes the change in progress without asking, as a confirmed Cancelar, for a screen that
     *  closes. */
    void DescartaAlteracoes();
    /** Puts the request whose save was refused back into edit state. */
    void VoltaAEditar();
    /** A request that is being entered: inserting, or posted locally by a save the server refused. */
    bool NovaSolicitacao() const;

    // ---- conclusion (_Conclusao) ----
    /** What every call of one conclusion passes first: the request, the operator's branch and
     *  code, and the due date held for the whole command. */
    struct TConclusao {
        QString Fili, Numero, FiliProc, Operador;
        TDateTime Vencimento;
    };
    /** One SetConcluiReemb call with the payable's and the expenses' entries (Null at first). */
    VariantArray ChamaConclusao(TConclusao &c, const Variant &lancConta, const Variant &lancDesp);
    /** Examines each answer of the conclusion in turn, opening the integration screen on entries
     *  in error and calling again with the corrected entries, until "OK" (returns; the caller
     *  tells the operator) or an error. */
    void TrataRetornoConclusao(VariantArray V, TConclusao &c);
    /** Runs the integration screen on `entries`, frees it, and returns what it gave back. */
    Variant CorrigeLancamentos(const Variant &entries);
};

} // namespace Cli_kmr02000
