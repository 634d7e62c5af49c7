#pragma once
// TfrmPadrao: the suite's standard maintenance screen. A list page with the grid of the main
// dataset and a form page for one record, a tool bar with the seven maintenance commands (each a
// flat button with a twin item in the "Manutenção" menu), the help, print and close buttons, an
// "Operação" menu with the page items, and a navigator panel showing the current record.
//
// Derived screens set dtsPadrao's DataSet, put their controls on tshFormulario (and may add pages,
// menu items and tool buttons), and override the public virtual handlers; an override runs the
// frame's handler where it needs the frame's behaviour (TfrmPadrao::sbtIncluirClick(Sender)).
// Every command button's OnClick and every menu twin runs the virtual handler of that command,
// so a screen only overrides the button handlers.
#include "ButtonFlat.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "DataSource.h"
#include "Form.h"
#include "Menus.h"
#include "Messages.h"

namespace Impressao {
class TDocumento;
}

class TfrmPadrao : public TForm {
public:
    explicit TfrmPadrao(QWidget *owner = nullptr);
    ~TfrmPadrao() override;

    // ---- menus ----
    TMainMenu *mnuPadrao;
    /** "Operação": the page items (mnuFolhaDados, mnuFormulario; checked for the active page),
     *  a separator, mnuListagem, mnuConfigImpressora, a separator and mnuSair (close). Screens
     *  insert their own page items after the frame's two (index 2). */
    TMenuItem *mnuOperacao;
    TMenuItem *mnuFolhaDados;
    TMenuItem *mnuFormulario;
    TMenuItem *mnuListagem;
    TMenuItem *mnuConfigImpressora;
    TMenuItem *mnuSair;
    /** "Manutenção": the twins of the seven commands; screens append their own after them. */
    TMenuItem *mnuManutencao;
    TMenuItem *mnuIncluir;
    TMenuItem *mnuAlterar;
    TMenuItem *mnuExcluir;
    TMenuItem *mnuProcurar;
    TMenuItem *mnuVerificar;
    TMenuItem *mnuConfirmar;
    TMenuItem *mnuCancelar;

    // ---- tool bar ----
    /** The button panel at the top: the command buttons, then screen buttons added with
     *  AddToolButton, then help, print and close, then lblCodTela at the right. */
    TPanel *panBotoes;
    TButtonFlat *sbtIncluir;
    TButtonFlat *sbtAlterar;
    TButtonFlat *sbtExcluir;
    TButtonFlat *sbtProcurar;
    TButtonFlat *sbtVerificar;
    TButtonFlat *sbtConfirmar;
    TButtonFlat *sbtCancelar;
    TButtonFlat *sbtAjuda;
    TButtonFlat *sbtImprimir;
    TButtonFlat *sbtFechar;
    /** The screen code, at the top right. */
    TLabel *lblCodTela;

    // ---- navigator ----
    /** Under the tool bar: the caption of the current record (dbtNome, bound to dtsPadrao; the
     *  screen chooses its field) and the navigator dbnPadrao (first, prior, next, last over
     *  dtsPadrao). dbnPadrao is the control the screen enables only while browsing. */
    TPanel *panNavigator;
    TDBText *dbtNome;
    TDBNavigator *dbnPadrao;

    // ---- pages ----
    TPageControl *pgcPadrao;
    TTabSheet *tshFolhaDados;   // "Folha de Dados": dbgPadrao fills it
    TTabSheet *tshFormulario;   // "Formulário": the screen's record controls
    /** The list of the main dataset (read-only, whole rows selected); the screen sets its columns. */
    TDBGrid *dbgPadrao;

    // ---- data and messages ----
    /** The main dataset's data source (the screen sets its DataSet). */
    TDataSource *dtsPadrao;
    /** The screen's own catalogue (the screen fills it). */
    TMessages *msgPadrao;
    /** The frame's catalogue: "Excl|Confirma exclusão?" and "Canc|Cancelar operação?". */
    TMessages *msgMensagensPadroes;

    /** The main dataset (dtsPadrao's), or nullptr. */
    TDataSet *DataSetPadrao() const;

    /**
     * Puts a screen's button on the tool bar after the frame's commands (and after the buttons
     * added before it), or at position `index` among the screen's buttons (0 = first). `button`
     * should be a child of panBotoes (it is reparented there otherwise). A button created on
     * panBotoes and never added is put at the end when Qt first polishes it.
     */
    void AddToolButton(TButtonFlat *button, int index = -1);

    // ---- handlers (bound by the frame; override and call the frame's where needed) ----
    virtual void FormCreate(QObject *Sender);
    virtual void FormActivate(QObject *Sender);
    /** The frame frees the screen on close (caFree). */
    virtual void FormClose(QObject *Sender, TCloseAction &Action);
    /** The operator changed the page: checks the page item of the active page. */
    virtual void pgcPadraoChange(QObject *Sender);
    /** Inserts a record into the main dataset. */
    virtual void sbtIncluirClick(QObject *Sender);
    /** Puts the main dataset into edit state. */
    virtual void sbtAlterarClick(QObject *Sender);
    /** Asks "Excl" (Yes/No) and deletes the current record on Yes. */
    virtual void sbtExcluirClick(QObject *Sender);
    /** Procurar::Procura over the main dataset. */
    virtual void sbtProcurarClick(QObject *Sender);
    /** Re-reads the current position: the grid and the controls show the dataset again. */
    virtual void sbtVerificarClick(QObject *Sender);
    /** Posts the main dataset when it edits or inserts. */
    virtual void sbtConfirmarClick(QObject *Sender);
    /** Asks "Canc" (Yes/No) and cancels the edit or insert on Yes. */
    virtual void sbtCancelarClick(QObject *Sender);
    virtual void sbtAjudaClick(QObject *Sender);
    /** The print button: the frame prints nothing of its own; a screen prints its record. */
    virtual void sbtImprimirClick(QObject *Sender);
    /** Listagem: the list in the print preview (MontaListagem gives its body). */
    virtual void mnuListagemClick(QObject *Sender);
    /** Configurar Impressora: the page setup, remembered on this workstation. */
    virtual void mnuConfigImpressoraClick(QObject *Sender);
    /** The listing's body: by default the grid's columns over every row of the main dataset, with
     *  the texts the grid shows. A screen adds its criteria and totals. */
    virtual void MontaListagem(Impressao::TDocumento &doc);
    /** The page header and footer of the screen's documents: caption, screen code, who prints and
     *  when. */
    void PreparaDocumento(Impressao::TDocumento &doc) const;
    virtual void sbtFecharClick(QObject *Sender);
    /** Page items: make their page active (as code does: no page-change handler). */
    virtual void mnuFolhaDadosClick(QObject *Sender);
    virtual void mnuFormularioClick(QObject *Sender);

    /** Checks the frame's page items after the active page. */
    void MarcaPaginaAtiva();

private:
    void BuildMenus();
    void BuildToolBar();
    void BuildPages();
    void BindTwin(TButtonFlat *button, TMenuItem *item);
    class QHBoxLayout *m_toolLayout = nullptr;
    int m_screenButtons = 0;
};
