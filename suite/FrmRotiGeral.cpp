/*
 * Builds the frame of a small dialog: a group box for the data and a side panel holding the help
 * area, the screen code and the confirm and close buttons. The constructor creates the controls
 * and ties the form's events and both buttons to virtual handlers, so a derived dialog changes its
 * behaviour by overriding them. Both button handlers end the dialog in the same way and differ
 * only in the modal result they leave.
 */
#include "FrmRotiGeral.h"

#include <QVBoxLayout>

TfrmRotiGeral::TfrmRotiGeral(QWidget *owner) : TForm(owner)
{
    SetName(QStringLiteral("frmRotiGeral"));
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(420);
    SetClientHeight(150);

    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));

    // Side panel at the right: the screen code and help text on top, the buttons at the bottom.
    panMenu = new TPanel(this);
    panMenu->SetName(QStringLiteral("panMenu"));
    panMenu->SetBevelOuter(bvNone);
    panMenu->SetWidth(86);
    panMenu->SetAlign(alRight);

    panBotoes = new TPanel(panMenu);
    panBotoes->SetName(QStringLiteral("panBotoes"));
    panBotoes->SetBevelOuter(bvNone);
    panBotoes->SetHeight(40);
    panBotoes->SetAlign(alBottom);
    auto *buttons = new QHBoxLayout(panBotoes);
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->setSpacing(4);
    sbtConfirma = new TButtonFlat(panBotoes, TButtonFlatIcon::Confirmar, QStringLiteral("Confirmar"));
    sbtConfirma->SetName(QStringLiteral("sbtConfirma"));
    sbtFechar = new TButtonFlat(panBotoes, TButtonFlatIcon::Fechar, QStringLiteral("Fechar"));
    sbtFechar->SetName(QStringLiteral("sbtFechar"));
    buttons->addWidget(sbtConfirma);
    buttons->addWidget(sbtFechar);

    panHelp = new TPanel(panMenu);
    panHelp->SetName(QStringLiteral("panHelp"));
    panHelp->SetBevelOuter(bvLowered);
    panHelp->SetAlign(alClient);
    lblCodTela = new TLabel(panHelp);
    lblCodTela->SetName(QStringLiteral("lblCodTela"));
    lblCodTela->SetAlignment(taRightJustify);
    lblCodTela->SetAutoSize(false);
    lblCodTela->SetHeight(18);
    lblCodTela->SetAlign(alTop);
    lblCodTela->Font().SetStyle(fsBold);
    lblCodTela->Font().SetColor(clNavy);

    grbDadosRel = new TGroupBox(this);
    grbDadosRel->SetName(QStringLiteral("grbDadosRel"));
    grbDadosRel->SetAlign(alClient);

    // The lambdas find the handler when the event fires, which lets overrides run; a direct
    // virtual call in this constructor would still reach the frame's own version.
    OnCreate = [this](QObject *s) { FormCreate(s); };
    OnActivate = [this](QObject *s) { FormActivate(s); };
    OnClose = [this](QObject *s, TCloseAction &a) { FormClose(s, a); };
    sbtConfirma->OnClick = [this](QObject *s) { sbtConfirmaClick(s); };
    sbtFechar->OnClick = [this](QObject *s) { sbtFecharClick(s); };
    SetDefaultButton(sbtConfirma);   // Enter confirms, Esc closes without confirming
    SetCancelButton(sbtFechar);
}

TfrmRotiGeral::~TfrmRotiGeral() = default;

void TfrmRotiGeral::FormCreate(QObject *) {}

void TfrmRotiGeral::FormActivate(QObject *) {}

void TfrmRotiGeral::FormClose(QObject *, TCloseAction &Action)
{
    Action = caFree;
}

void TfrmRotiGeral::sbtConfirmaClick(QObject *)
{
    // A modal result only has a reader in a modal run; otherwise the dialog is simply closed. An
    // override that must keep the dialog open, say after a failed check, returns without calling
    // this.
    if (Modal())
        SetModalResult(mrOk);
    else
        Close();
}

void TfrmRotiGeral::sbtFecharClick(QObject *)
{
    if (Modal())
        SetModalResult(mrCancel);
    else
        Close();
}
