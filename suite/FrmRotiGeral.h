#pragma once
// TfrmRotiGeral: the suite's standard dialog of a small routine, run modally: the data area
// grbDadosRel at the left, the side panel panMenu at the right with the help text area panHelp
// and the button panel panBotoes (confirm and close), the screen code at the top right. The
// dialog is freed on close.
#include "ButtonFlat.h"
#include "Form.h"
#include "Messages.h"

class TfrmRotiGeral : public TForm {
public:
    explicit TfrmRotiGeral(QWidget *owner = nullptr);
    ~TfrmRotiGeral() override;

    TLabel *lblCodTela;
    /** The data area: the dialog's controls go inside. */
    TGroupBox *grbDadosRel;
    TPanel *panMenu;
    /** A short help text (SetCaption) or the dialog's own help controls. */
    TPanel *panHelp;
    TPanel *panBotoes;
    TButtonFlat *sbtConfirma;
    /** Ends the modal run without confirming. */
    TButtonFlat *sbtFechar;
    TMessages *msgPadrao;

    // ---- handlers ----
    virtual void FormCreate(QObject *Sender);
    virtual void FormActivate(QObject *Sender);
    /** The dialog is freed on close (caFree). */
    virtual void FormClose(QObject *Sender, TCloseAction &Action);
    /** Frame default: ends the modal run as confirmed (mrOk). */
    virtual void sbtConfirmaClick(QObject *Sender);
    /** Ends the modal run with mrCancel (closes the dialog outside a modal run). */
    virtual void sbtFecharClick(QObject *Sender);
};
