/*
 * Builds the frame of a standard MDI child screen: tool bar, navigator row, main menu and two
 * pages, all working on the dataset linked to dtsPadrao. The constructor runs BuildToolBar,
 * BuildMenus and BuildPages in that order, because the menus are tied to buttons that must already
 * exist. A command chosen in the menu runs the OnClick of its button, while the enabled state
 * travels the other way, from menu item to button. The handlers act on whatever DataSetPadrao
 * returns at that moment, and a screen changes a command by overriding its handler.
 */
#include "FrmPadrao.h"

#include "Dialogs.h"
#include "Impressao.h"
#include "Procurar.h"

#include <QAction>
#include <QChildEvent>
#include <QFrame>
#include <QHBoxLayout>

namespace {

QFrame *toolSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(8);
    return line;
}

// The owner and the parent are separate: BuildMenus passes the form as owner at every depth, while
// parent only decides under which menu the item appears.
TMenuItem *menuItem(QObject *owner, TMenuItem *parent, const QString &name, const QString &caption)
{
    auto *item = new TMenuItem(owner, caption);
    item->SetName(name);
    parent->Add(item);
    return item;
}

/** Puts screen buttons created on the tool bar panel into its layout when Qt polishes them. */
class TToolBarWatcher : public QObject {
public:
    // The form is the QObject parent, so the watcher is freed with it. The caller still has to
    // install it as a filter on the panel.
    TToolBarWatcher(TfrmPadrao *form, QHBoxLayout *layout) : QObject(form), m_form(form), m_layout(layout) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // ChildAdded would be too early: it is sent while the child's constructor is still
        // running, when dynamic_cast cannot yet see a TButtonFlat.
        if (e->type() == QEvent::ChildPolished) {
            auto *child = static_cast<QChildEvent *>(e)->child();
            // Buttons already in the layout are left alone. That covers the frame's own and those
            // a screen has placed itself through AddToolButton.
            if (auto *b = dynamic_cast<TButtonFlat *>(child); b && m_layout->indexOf(b) < 0)
                m_form->AddToolButton(b);
        }
        // The event is only observed, not consumed, so the panel still receives it.
        return QObject::eventFilter(watched, e);
    }

private:
    TfrmPadrao *m_form;
    QHBoxLayout *m_layout;
};

} // namespace

TfrmPadrao::TfrmPadrao(QWidget *owner) : TForm(owner)
{
    SetName(QStringLiteral("frmPadrao"));
    SetFormStyle(fsMDIChild);
    SetClientWidth(780);
    SetClientHeight(520);

    dtsPadrao = new TDataSource(this, QStringLiteral("dtsPadrao"));
    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));
    msgMensagensPadroes = new TMessages(this, QStringLiteral("msgMensagensPadroes"));
    // The part before the bar is the key that sbtExcluirClick and sbtCancelarClick pass to
    // ShowMsg, so a key must be changed in both places.
    msgMensagensPadroes->Messages << QStringLiteral("Excl|Confirma exclusão?") << QStringLiteral("Canc|Cancelar operação?");

    BuildToolBar();
    BuildMenus();
    BuildPages();

    // The events go through lambdas that call the member at the time of the event, so a virtual
    // handler overridden by a screen is the one that runs, even though the hook is set in this
    // constructor.
    OnCreate = [this](QObject *s) { FormCreate(s); };
    OnActivate = [this](QObject *s) { FormActivate(s); };
    OnClose = [this](QObject *s, TCloseAction &a) { FormClose(s, a); };
    pgcPadrao->OnChange = [this](QObject *s) { pgcPadraoChange(s); };
    pgcPadrao->SetActivePage(tshFolhaDados);
    // Called directly so that the menu marks are right from the start, whether or not setting the
    // page above raised OnChange.
    MarcaPaginaAtiva();

    // Nothing to confirm or cancel before an edit starts.
    mnuConfirmar->SetEnabled(false);
    // Disabling the menu item is enough, for this pair as for the one above: BindTwin passes the
    // state on to the button.
    mnuCancelar->SetEnabled(false);
}

// Runs before the base class destructor, while the controls and pages used here still exist.
TfrmPadrao::~TfrmPadrao()
{
    // The controls linked to dtsPadrao go before it, so none is left pointing at a freed source.
    dbnPadrao->SetDataSource(nullptr);
    dbtNome->SetDataSource(nullptr);
    // The grid sits on tshFolhaDados, so it has to be unlinked before the loop below deletes that
    // page.
    dbgPadrao->SetDataSource(nullptr);
    // Pages go while their page control is whole (a page leaving a half-destroyed one crashes).
    while (pgcPadrao->PageCount() > 0)
        delete pgcPadrao->widget(0);
}

// The order of the addWidget calls is the order on screen, and AddToolButton relies on it: seven
// commands at 0 to 6, a separator at 7, then screen buttons from 8 on. Adding or removing a
// command here means changing that 8 as well.
void TfrmPadrao::BuildToolBar()
{
    panBotoes = new TPanel(this);
    panBotoes->SetName(QStringLiteral("panBotoes"));
    panBotoes->SetBevelOuter(bvNone);
    panBotoes->SetHeight(42);
    panBotoes->SetAlign(alTop);
    m_toolLayout = new QHBoxLayout(panBotoes);
    m_toolLayout->setContentsMargins(4, 3, 8, 3);
    m_toolLayout->setSpacing(2);

    auto button = [this](const char *name, TButtonFlatIcon icon, const QString &hint) {
        auto *b = new TButtonFlat(panBotoes, icon, hint);
        b->SetName(QString::fromLatin1(name));
        m_toolLayout->addWidget(b);
        return b;
    };
    sbtIncluir = button("sbtIncluir", TButtonFlatIcon::Incluir, QStringLiteral("Incluir"));
    sbtAlterar = button("sbtAlterar", TButtonFlatIcon::Alterar, QStringLiteral("Alterar"));
    sbtExcluir = button("sbtExcluir", TButtonFlatIcon::Excluir, QStringLiteral("Excluir"));
    sbtProcurar = button("sbtProcurar", TButtonFlatIcon::Procurar, QStringLiteral("Procurar"));
    sbtVerificar = button("sbtVerificar", TButtonFlatIcon::Verificar, QStringLiteral("Verificar"));
    sbtConfirmar = button("sbtConfirmar", TButtonFlatIcon::Confirmar, QStringLiteral("Confirmar"));
    sbtCancelar = button("sbtCancelar", TButtonFlatIcon::Cancelar, QStringLiteral("Cancelar"));
    m_toolLayout->addWidget(toolSeparator(panBotoes));
    // Screen buttons go here (AddToolButton), before the second separator.
    m_toolLayout->addWidget(toolSeparator(panBotoes));
    sbtAjuda = button("sbtAjuda", TButtonFlatIcon::Ajuda, QStringLiteral("Ajuda"));
    sbtImprimir = button("sbtImprimir", TButtonFlatIcon::Imprimir, QStringLiteral("Imprimir"));
    sbtFechar = button("sbtFechar", TButtonFlatIcon::Fechar, QStringLiteral("Fechar"));
    // The stretch takes the spare width and so pushes the screen code to the right edge.
    m_toolLayout->addStretch(1);

    lblCodTela = new TLabel(panBotoes);
    lblCodTela->SetName(QStringLiteral("lblCodTela"));
    lblCodTela->Font().SetStyle(fsBold);
    lblCodTela->Font().SetSize(10);
    lblCodTela->Font().SetColor(clNavy);
    lblCodTela->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_toolLayout->addWidget(lblCodTela);

    // Only the buttons get the command handlers. The menu items of the first seven reach them
    // through BindTwin, and mnuSair reaches sbtFechar in its own handler.
    sbtIncluir->OnClick = [this](QObject *s) { sbtIncluirClick(s); };
    sbtAlterar->OnClick = [this](QObject *s) { sbtAlterarClick(s); };
    sbtExcluir->OnClick = [this](QObject *s) { sbtExcluirClick(s); };
    sbtProcurar->OnClick = [this](QObject *s) { sbtProcurarClick(s); };
    sbtVerificar->OnClick = [this](QObject *s) { sbtVerificarClick(s); };
    sbtConfirmar->OnClick = [this](QObject *s) { sbtConfirmarClick(s); };
    sbtCancelar->OnClick = [this](QObject *s) { sbtCancelarClick(s); };
    sbtAjuda->OnClick = [this](QObject *s) { sbtAjudaClick(s); };
    sbtImprimir->OnClick = [this](QObject *s) { sbtImprimirClick(s); };
    sbtFechar->OnClick = [this](QObject *s) { sbtFecharClick(s); };

    // Lets a screen simply create a TButtonFlat with panBotoes as its parent; the watcher moves it
    // into the layout when it is polished.
    panBotoes->installEventFilter(new TToolBarWatcher(this, m_toolLayout));

    // The navigator row under the tool bar.
    panNavigator = new TPanel(this);
    panNavigator->SetName(QStringLiteral("panNavigator"));
    panNavigator->SetBevelOuter(bvLowered);
    panNavigator->SetHeight(30);
    panNavigator->SetTop(50);   // below panBotoes among the top-aligned panels
    panNavigator->SetAlign(alTop);
    auto *nav = new QHBoxLayout(panNavigator);
    nav->setContentsMargins(8, 2, 4, 2);
    // Linked to the data source but given no field here, so which field is shown is left to the
    // screen. The stretch of 1 gives it the width the navigator does not need.
    dbtNome = new TDBText(panNavigator);
    dbtNome->SetName(QStringLiteral("dbtNome"));
    dbtNome->Font().SetStyle(fsBold);
    dbtNome->SetDataSource(dtsPadrao);
    nav->addWidget(dbtNome, 1);
    dbnPadrao = new TDBNavigator(panNavigator);
    dbnPadrao->SetName(QStringLiteral("dbnPadrao"));
    dbnPadrao->SetDataSource(dtsPadrao);
    nav->addWidget(dbnPadrao);
}

void TfrmPadrao::BuildMenus()
{
    mnuPadrao = new TMainMenu(this);
    mnuPadrao->SetName(QStringLiteral("mnuPadrao"));
    TMenuItem *root = mnuPadrao->Items();

    mnuOperacao = menuItem(this, root, QStringLiteral("mnuOperacao"), QStringLiteral("&Operação"));
    mnuFolhaDados = menuItem(this, mnuOperacao, QStringLiteral("mnuFolhaDados"), QStringLiteral("&Folha de Dados"));
    // Access letters are unique within a menu. F already belongs to "Folha de Dados", so this item
    // takes O; "Confirmar" does the same below because C belongs to "Cancelar".
    mnuFormulario = menuItem(this, mnuOperacao, QStringLiteral("mnuFormulario"), QStringLiteral("F&ormulário"));
    menuItem(this, mnuOperacao, QStringLiteral("mnuSepOperacao1"), QStringLiteral("-"));
    mnuListagem = menuItem(this, mnuOperacao, QStringLiteral("mnuListagem"), QStringLiteral("&Listagem"));
    mnuConfigImpressora = menuItem(this, mnuOperacao, QStringLiteral("mnuConfigImpressora"),
                                   QStringLiteral("&Configurar Impressora"));
    menuItem(this, mnuOperacao, QStringLiteral("mnuSepOperacao2"), QStringLiteral("-"));
    mnuSair = menuItem(this, mnuOperacao, QStringLiteral("mnuSair"), QStringLiteral("&Sair"));

    mnuManutencao = menuItem(this, root, QStringLiteral("mnuManutencao"), QStringLiteral("&Manutenção"));
    mnuIncluir = menuItem(this, mnuManutencao, QStringLiteral("mnuIncluir"), QStringLiteral("&Incluir"));
    mnuAlterar = menuItem(this, mnuManutencao, QStringLiteral("mnuAlterar"), QStringLiteral("&Alterar"));
    mnuExcluir = menuItem(this, mnuManutencao, QStringLiteral("mnuExcluir"), QStringLiteral("&Excluir"));
    mnuProcurar = menuItem(this, mnuManutencao, QStringLiteral("mnuProcurar"), QStringLiteral("&Procurar"));
    mnuVerificar = menuItem(this, mnuManutencao, QStringLiteral("mnuVerificar"), QStringLiteral("&Verificar"));
    mnuConfirmar = menuItem(this, mnuManutencao, QStringLiteral("mnuConfirmar"), QStringLiteral("C&onfirmar"));
    mnuCancelar = menuItem(this, mnuManutencao, QStringLiteral("mnuCancelar"), QStringLiteral("&Cancelar"));

    // From here on these buttons should be enabled and disabled through their menu items, since
    // the state is copied in that direction only.
    BindTwin(sbtIncluir, mnuIncluir);
    BindTwin(sbtAlterar, mnuAlterar);
    BindTwin(sbtExcluir, mnuExcluir);
    BindTwin(sbtProcurar, mnuProcurar);
    BindTwin(sbtVerificar, mnuVerificar);
    BindTwin(sbtConfirmar, mnuConfirmar);
    BindTwin(sbtCancelar, mnuCancelar);

    mnuListagem->OnClick = [this](QObject *s) { mnuListagemClick(s); };
    mnuConfigImpressora->OnClick = [this](QObject *s) { mnuConfigImpressoraClick(s); };
    // Forwards to the button like a twin, so a replaced sbtFechar->OnClick also serves the menu,
    // but the enabled state is not linked.
    mnuSair->OnClick = [this](QObject *) {
        if (sbtFechar->OnClick)
            sbtFechar->OnClick(sbtFechar);
    };
    mnuFolhaDados->OnClick = [this](QObject *s) { mnuFolhaDadosClick(s); };
    mnuFormulario->OnClick = [this](QObject *s) { mnuFormularioClick(s); };
}

// Ties a menu item to its button: clicks go from item to button, the enabled state from item to
// button too. A button disabled on its own leaves its item enabled and is enabled again at the
// item's next change.
void TfrmPadrao::BindTwin(TButtonFlat *button, TMenuItem *item)
{
    // Choosing the menu item is pressing its button: the button's (screen-bound) handler runs.
    item->OnClick = [button](QObject *) {
        // OnClick is looked up at the time of the click, so a handler assigned after this binding
        // is honoured, and an empty one is skipped.
        if (button->OnClick)
            button->OnClick(button);
    };
    // The button shows the enabled state of its menu item whenever that changes.
    QObject::connect(item->Action(), &QAction::changed, button, [button, item] {
        if (button->Enabled() != item->Enabled())
            button->SetEnabled(item->Enabled());
    });
    // The signal reports later changes only, so the starting state is copied once here.
    button->SetEnabled(item->Enabled());
}

// Only the data sheet page gets content, the grid; tshFormulario stays empty for the controls of
// the screen.
void TfrmPadrao::BuildPages()
{
    pgcPadrao = new TPageControl(this);
    pgcPadrao->SetName(QStringLiteral("pgcPadrao"));
    pgcPadrao->SetAlign(alClient);
    tshFolhaDados = new TTabSheet(pgcPadrao, QStringLiteral("Folha de Dados"));
    tshFolhaDados->SetName(QStringLiteral("tshFolhaDados"));
    tshFormulario = new TTabSheet(pgcPadrao, QStringLiteral("Formulário"));
    tshFormulario->SetName(QStringLiteral("tshFormulario"));
    dbgPadrao = new TDBGrid(tshFolhaDados);
    dbgPadrao->SetName(QStringLiteral("dbgPadrao"));
    dbgPadrao->SetAlign(alClient);
    // Whole rows are selected, and the selection stays visible when the focus moves to another
    // control.
    dbgPadrao->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgRowSelect |
                          dgAlwaysShowSelection);
    dbgPadrao->SetReadOnly(true);
    dbgPadrao->SetDataSource(dtsPadrao);
}

// Gives nullptr while no dataset is linked to dtsPadrao.
TDataSet *TfrmPadrao::DataSetPadrao() const
{
    return dtsPadrao->DataSet();
}

// Places a screen button between the two separators, or moves one already there. A negative index
// appends and a large one is cut to the end: with two screen buttons, index 0 gives layout
// position 8, while -1 and 5 both give 10.
void TfrmPadrao::AddToolButton(TButtonFlat *button, int index)
{
    if (!button)
        return;
    if (button->parentWidget() != panBotoes)
        button->setParent(panBotoes);
    // Layout: 7 commands, separator, screen buttons, separator, help/print/close, stretch, code.
    const int first = 8;
    const int existing = m_toolLayout->indexOf(button);
    if (existing >= 0) {
        if (existing < first || existing >= first + m_screenButtons)
            return;   // one of the frame's own buttons: it keeps its place
        // The count must drop together with the removal, before the new position is worked out.
        // With two buttons, moving the first to the end gives 8 + 1 = 9; with the old count it
        // would land behind the separator.
        m_toolLayout->removeWidget(button);
        --m_screenButtons;
    }
    int at = first + m_screenButtons;
    if (index >= 0)
        at = first + qMin(index, m_screenButtons);
    m_toolLayout->insertWidget(at, button);
    ++m_screenButtons;
    // setParent hides a widget, so a button brought in from another parent has to be shown again.
    button->show();
}

// ---- handlers -----------------------------------------------------------------------------------

void TfrmPadrao::FormCreate(QObject *) {}

void TfrmPadrao::FormActivate(QObject *) {}

// The screen is freed on closing, not hidden, so pointers to it must not be used afterwards.
void TfrmPadrao::FormClose(QObject *, TCloseAction &Action)
{
    Action = caFree;
}

// Both marks are set from the same active page, so at most one is checked, and neither is when a
// page added by a screen is active.
void TfrmPadrao::MarcaPaginaAtiva()
{
    TTabSheet *page = pgcPadrao->ActivePage();
    mnuFolhaDados->SetChecked(page == tshFolhaDados);
    mnuFormulario->SetChecked(page == tshFormulario);
}

void TfrmPadrao::pgcPadraoChange(QObject *)
{
    MarcaPaginaAtiva();
}

void TfrmPadrao::mnuFolhaDadosClick(QObject *)
{
    // A disabled page is not entered and the marks stay as they are. Otherwise they are set again
    // directly, which also covers choosing the page that is already active.
    if (tshFolhaDados->Enabled()) {
        pgcPadrao->SetActivePage(tshFolhaDados);
        MarcaPaginaAtiva();
    }
}

void TfrmPadrao::mnuFormularioClick(QObject *)
{
    if (tshFormulario->Enabled()) {
        pgcPadrao->SetActivePage(tshFormulario);
        MarcaPaginaAtiva();
    }
}

void TfrmPadrao::sbtIncluirClick(QObject *)
{
    if (TDataSet *ds = DataSetPadrao())
        ds->Insert();
}

void TfrmPadrao::sbtAlterarClick(QObject *)
{
    if (TDataSet *ds = DataSetPadrao())
        ds->Edit();
}

void TfrmPadrao::sbtExcluirClick(QObject *)
{
    TDataSet *ds = DataSetPadrao();
    if (!ds)
        return;
    // Any answer other than Yes, including closing the box, keeps the record.
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Excl"), TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes)
        ds->Delete();
}

void TfrmPadrao::sbtProcurarClick(QObject *)
{
    Procurar::Procura(DataSetPadrao());
}

void TfrmPadrao::sbtVerificarClick(QObject *)
{
    // Shows the current record again: the controls re-read it and the scroll handlers run.
    TDataSet *ds = DataSetPadrao();
    // Going back to a bookmark needs a current record, so a closed or empty dataset is left alone.
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    // A pending edit is settled before the bookmark is taken; going to the record's own bookmark
    // then causes the refresh without changing position.
    ds->CheckBrowseMode();
    ds->GotoBookmark(ds->GetBookmark());
}

void TfrmPadrao::sbtConfirmarClick(QObject *)
{
    TDataSet *ds = DataSetPadrao();
    // Outside an edit there is nothing to post, and ds is used only once IsEditing has confirmed
    // one.
    if (IsEditing(ds))
        ds->Post();
}

void TfrmPadrao::sbtCancelarClick(QObject *)
{
    TDataSet *ds = DataSetPadrao();
    // The question is asked only while an edit is open. Answering No leaves that edit as it is.
    if (!IsEditing(ds))
        return;
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes)
        ds->Cancel();
}

void TfrmPadrao::sbtAjudaClick(QObject *)
{
    const QString code = lblCodTela->Caption().trimmed();
    // A caption "Clientes" with code "C10" gives "Clientes (C10)"; a blank code gives the caption
    // alone. Passing both values in one arg call keeps a "%2" inside the caption from being
    // replaced.
    ShowMessage(code.isEmpty() ? Caption() : QStringLiteral("%1 (%2)").arg(Caption(), code));
}

void TfrmPadrao::sbtImprimirClick(QObject *)
{
    // The frame has no listing of its own; a screen with one overrides this handler.
}

// Fills in only the title, screen code and footer; the body is added separately, here by
// MontaListagem.
void TfrmPadrao::PreparaDocumento(Impressao::TDocumento &doc) const
{
    doc.Titulo = Caption();
    doc.CodTela = lblCodTela->Caption().trimmed();
    doc.Rodape = Impressao::ImpressoPor();
}

// Adds the grid's columns and the dataset's rows as one table. Without an open dataset the
// document gets no table.
void TfrmPadrao::MontaListagem(Impressao::TDocumento &doc)
{
    TDataSet *ds = DataSetPadrao();
    if (!ds || !ds->Active())
        return;
    QList<Impressao::TColuna> colunas;
    QList<TColumn *> grade;
    for (int i = 0; i < dbgPadrao->Columns().Count(); ++i) {
        TColumn *c = dbgPadrao->Columns()[i];
        // A column without a field has no text to print. Skipping it before both lists are filled
        // keeps colunas and grade parallel.
        if (!c->Field())
            continue;
        const TFieldType t = c->Field()->DataType();
        const bool numero = t == TFieldType::ftFloat || t == TFieldType::ftInteger;
        // The grid width is used with a floor of 20, so a column of width 5 counts as 20 and one
        // of 120 stays 120. Only float and integer fields are aligned to the right.
        colunas << Impressao::TColuna{c->Title().Caption(), double(std::max(20, c->Width())),
                                      numero ? Impressao::TAlinhamento::Direita : Impressao::TAlinhamento::Esquerda};
        grade << c;
    }
    // Rows are produced on demand, each text in the order of colunas. The function keeps pointers
    // to the dataset and the grid columns, so both must exist for as long as the document reads
    // rows.
    doc.Tabela(colunas, ds->DisplayRowCount(), [ds, grade](int linha) {
        ds->SetDisplayRow(linha);
        QStringList textos;
        for (TColumn *c : grade)
            textos << c->Field()->DisplayText();
        ds->SetDisplayRow(-1);
        return textos;
    });
}

void TfrmPadrao::mnuListagemClick(QObject *)
{
    Impressao::TDocumento doc;
    // Must come before the preview call, which takes doc.CodTela for its last argument.
    PreparaDocumento(doc);
    MontaListagem(doc);
    Impressao::Visualiza(doc, QStringLiteral("Listagem - %1").arg(Caption()), QStringLiteral("Listagem %1").arg(doc.CodTela));
}

void TfrmPadrao::mnuConfigImpressoraClick(QObject *)
{
    Impressao::ConfiguraImpressora();
}

void TfrmPadrao::sbtFecharClick(QObject *)
{
    // Goes through OnClose and thus FormClose, so a screen that sets another close action there
    // changes what this button does.
    Close();
}
