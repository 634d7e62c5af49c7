#pragma once
// TfrmManutIntegra: the integration screen: the accounting entries that the server refused, with
// why each line is in error, and the account of each line for the operator to correct (typed, or
// chosen from the chart of accounts of the line's company).
#include "ADOIBQuery.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataSet.h"
#include "DataSource.h"
#include "FrmRotiGeral.h"

class TfrmManutIntegra : public TfrmRotiGeral {
public:
    explicit TfrmManutIntegra(QWidget *owner = nullptr);
    ~TfrmManutIntegra() override;

    /** The entry lines (persistent fields of the packet; only CDCONTA may be changed). */
    TClientDataSet *cdsLanc;
    TDataSource *dtsLanc;
    /** Analytic accounts of a company (CDCONTA, NMCONTA), read-only from the suite database. */
    TADOIBQuery *qryConta;
    TDataSource *dtsConta;

    TLabel *lblMensagem;
    /** The lines; only the account column is editable, with an ellipsis button to choose it. */
    TDBGrid *dbgLancamentos;
    TPanel *panConta;
    TLabel *lblConta;
    TDBEdit *dbeCdConta;
    TButtonFlat *sbtConta;
    TLabel *lblErro;
    TDBText *dbtErro;

    /** Loads the entries; Exception when they are no packet of entry lines (nothing loaded). The
     *  current line becomes the first one in error. */
    void SetLancamentos(const Variant &entries);

    // ---- handlers ----
    /** The focus starts on the account of the current line. */
    void FormActivate(QObject *Sender) override;
    void FormClose(QObject *Sender, TCloseAction &Action) override;
    /** Writes the pending change and ends the run as confirmed. */
    void sbtConfirmaClick(QObject *Sender) override;
    /** Drops the pending change and ends the run without entries. */
    void sbtFecharClick(QObject *Sender) override;
    /** Lists the analytic accounts of the current line's company; the chosen one becomes the
     *  line's account. */
    void sbtContaClick(QObject *Sender);
    /** Lines are corrected, never added or removed. */
    /** Lines in error are written in maroon. */
    void dbgLancamentosDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol, TColumn *Column,
                                      TGridDrawState State);
    void cdsLancBeforeInsert(TDataSet *DataSet);
    void cdsLancBeforeDelete(TDataSet *DataSet);
};

namespace Lib00101 {
/** Creates the persistent fields of an entry-line packet on `ds` (labels, widths; every field but
 *  CDCONTA read-only; VRLANC shown as money). */
void CriaCamposLancCont(TDataSet *ds);
} // namespace Lib00101
