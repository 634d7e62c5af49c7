#pragma once
// TfrmLancCont: the viewer of a stored accounting entry: its lines and the totals of its debits
// and credits.
#include "DataSet.h"
#include "DataSource.h"
#include "DBGrid.h"
#include "FrmRotiGeral.h"
#include "Variant.h"

class TfrmLancCont : public TfrmRotiGeral {
public:
    explicit TfrmLancCont(QWidget *owner = nullptr);
    ~TfrmLancCont() override;

    TClientDataSet *cdsLinhas;
    TDataSource *dtsLinhas;
    TLabel *lblEmpresa;
    TLabel *lblNumero;
    TDBGrid *dbgLinhas;
    TPanel *panTotais;
    TLabel *lblTotalDebito;
    TLabel *lblTotalCredito;
    /** Shown only when debits and credits differ. */
    TLabel *lblDiferenca;

    /** Shows the lines of the entry `number` of `company` (a packet of entry lines). */
    void SetLancamento(const QString &company, const QString &number, const Variant &lines);
    /** Sums of the debit ("D") and credit ("C") lines, to the cent. */
    double TotalDebito() const { return m_debito; }
    double TotalCredito() const { return m_credito; }

    void FormClose(QObject *Sender, TCloseAction &Action) override;

private:
    double m_debito = 0;
    double m_credito = 0;
};
