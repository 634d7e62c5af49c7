#pragma once
// Cli_kmr02200: the payable due-date dialog ("Data de Vencimento da Conta a Pagar", screen
// KMR02200) that a conclusion runs first, and the unit's module variables.
//
// The dialog shows the entry date (the application server's date, not editable) and proposes a
// due date on a Friday; confirming hands the due date to the caller, closing it any other way
// cancels. It is created afresh for every run and freed when it closes.
#include "DateTime.h"
#include "FrmRotiGeral.h"

class TDateEditPlus;
class TGroupBox;
class TLabel;

namespace Cli_kmr02200 {

class TfrmDtVencCont;

/** The dialog while it exists (null before the first run and once it is freed). */
extern TfrmDtVencCont *frmDtVencCont;
/** The dialog instance exists; false at unit start and from the moment the dialog closes. */
extern bool boIdCriado;
/** The last run was confirmed with a valid due date. */
extern bool boConfirma;

/** Unit initialisation, guarded by a load counter like the other units: the first call clears the
 *  three variables. */
void InicializaUnidade();
/** Unit finalisation: the last one frees a dialog left behind and logs "kmr02000: unidade
 *  Cli_kmr02200 finalizada"; the package's end calls it while the application exists. */
void FinalizaUnidade();

/**
 * Runs the dialog modally (hourglass while it is prepared). True when the operator confirmed a
 * valid due date, which is then in `dtVencimento` (the caller's own copy, valid after the dialog
 * is gone); false when the dialog was closed in any other way (`dtVencimento` untouched). What
 * the dialog's activation raises (the server's date could not be read) passes on after the
 * dialog is freed and the cursor restored.
 */
bool CriaDtVencCont(TDateTime &dtVencimento);

/** The proposed due date for an entry date: the Friday of the same week for Sunday to Tuesday,
 *  else the Friday of the following week. */
TDateTime ProximaSexta(TDateTime dtEntrada);

class TfrmDtVencCont : public TfrmRotiGeral {
public:
    explicit TfrmDtVencCont(QWidget *owner = nullptr);
    ~TfrmDtVencCont() override;

    TGroupBox *grbDtEntr;
    TLabel *lblDtEntr;
    TDateEditPlus *depDtEntr;
    TLabel *lblDtVencCont;
    TDateEditPlus *depDtVencCont;

    /** The due date at the moment of confirmation. */
    TDateTime dtVencCont;

    // ---- handlers ----
    /** Fills the entry date from the server and proposes the due date; clears boConfirma. */
    void FormActivate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction &Action) override;
    /** Checks the due date, keeps it, confirms and closes; a refused date leaves the dialog open. */
    void sbtConfirmaClick(QObject *Sender) override;

    /** The due date is a valid date, not before the entry date; ends the operation otherwise. */
    void VD_DtVencCont();
};

} // namespace Cli_kmr02200
