/*
 * Builds a read-only window over one accounting entry and adds up its two sides. The constructor
 * links a client dataset through a data source to the grid, which fills the space between a header
 * panel and a totals panel. SetLancamento loads a packet into that dataset, walks its lines once,
 * and fills the captions from the rounded sums, which it also keeps for the total getters. Call it
 * before showing the window, because the constructor leaves the captions without an entry.
 */
#include "LancContView.h"
#include "Format.h"
#include "ManutIntegra.h"
#include "SysUtils.h"
#include <QHBoxLayout>
#include <cmath>

namespace {

// Rounds to whole cents, halves away from zero, so that sums of binary fractions can be compared
// as money. 0.1 + 0.2 is held as 0.30000000000000004 and comes back as 0.3.
double Centavos(double v)
{
    return std::round(v * 100.0) / 100.0;
}

QString Dinheiro(double v)
{
    return FormatFloat(QStringLiteral("#,##0.00"), v);
}

} // namespace

TfrmLancCont::TfrmLancCont(QWidget *owner) : TfrmRotiGeral(owner)
{
    SetName(QStringLiteral("frmLancCont"));
    SetCaption(QStringLiteral("Lançamento Contábil"));
    SetBorderStyle(bsSizeable);
    SetClientWidth(820);
    SetClientHeight(340);
    lblCodTela->SetCaption(QStringLiteral("LIB00101"));
    // A viewer: nothing to confirm.
    sbtConfirma->Hide();
    SetDefaultButton(sbtFechar);   // Enter closes it as Esc does

    cdsLinhas = new TClientDataSet(this, QStringLiteral("cdsLinhas"));
    Lib00101::CriaCamposLancCont(cdsLinhas);
    // The company and entry number are the same for the whole entry and stand in the header panel.
    // The hidden fields stay in the dataset; only the grid leaves them out.
    for (const char *hidden : {"CDEMPRESA", "NRLANCCONT", "DSERRO"})
        cdsLinhas->FieldByName(QLatin1String(hidden))->SetVisible(false);
    // CriaCamposLancCont leaves this one field editable for the integration screen, so the viewer
    // has to close it itself.
    cdsLinhas->FieldByName(QStringLiteral("CDCONTA"))->SetReadOnly(true);
    dtsLinhas = new TDataSource(this, QStringLiteral("dtsLinhas"));
    dtsLinhas->SetDataSet(cdsLinhas);

    auto *top = new TPanel(grbDadosRel);
    top->SetName(QStringLiteral("panCabecalho"));
    top->SetBevelOuter(bvNone);
    top->SetHeight(28);
    top->SetAlign(alTop);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(4, 4, 4, 4);
    lblEmpresa = new TLabel(top);
    lblEmpresa->SetName(QStringLiteral("lblEmpresa"));
    lblEmpresa->Font().SetStyle(fsBold);
    lblNumero = new TLabel(top);
    lblNumero->SetName(QStringLiteral("lblNumero"));
    lblNumero->Font().SetStyle(fsBold);
    topRow->addWidget(lblEmpresa);
    topRow->addSpacing(24);
    topRow->addWidget(lblNumero);
    topRow->addStretch(1);

    panTotais = new TPanel(grbDadosRel);
    panTotais->SetName(QStringLiteral("panTotais"));
    panTotais->SetBevelOuter(bvNone);
    panTotais->SetHeight(28);
    panTotais->SetAlign(alBottom);
    auto *totals = new QHBoxLayout(panTotais);
    totals->setContentsMargins(4, 4, 4, 4);
    lblTotalDebito = new TLabel(panTotais);
    lblTotalDebito->SetName(QStringLiteral("lblTotalDebito"));
    lblTotalCredito = new TLabel(panTotais);
    lblTotalCredito->SetName(QStringLiteral("lblTotalCredito"));
    lblDiferenca = new TLabel(panTotais);
    lblDiferenca->SetName(QStringLiteral("lblDiferenca"));
    lblDiferenca->Font().SetColor(clRed);
    // Stays hidden until SetLancamento finds the two sides unequal.
    lblDiferenca->Hide();
    totals->addStretch(1);
    totals->addWidget(lblTotalDebito);
    totals->addSpacing(24);
    totals->addWidget(lblTotalCredito);
    totals->addSpacing(24);
    totals->addWidget(lblDiferenca);

    dbgLinhas = new TDBGrid(grbDadosRel);
    dbgLinhas->SetName(QStringLiteral("dbgLinhas"));
    dbgLinhas->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgRowSelect
                          | dgAlwaysShowSelection);
    dbgLinhas->SetReadOnly(true);
    dbgLinhas->SetDataSource(dtsLinhas);
    dbgLinhas->SetAlign(alClient);
}

TfrmLancCont::~TfrmLancCont() = default;

void TfrmLancCont::SetLancamento(const QString &company, const QString &number, const Variant &lines)
{
    cdsLinhas->SetData(lines);
    lblEmpresa->SetCaption(QStringLiteral("Empresa: %1").arg(company));
    lblNumero->SetCaption(QStringLiteral("Lançamento: %1").arg(number));
    double debit = 0, credit = 0;
    // With the controls detached the grid does not follow the cursor line by line. First puts the
    // cursor back on the top line before they are attached again.
    cdsLinhas->DisableControls();
    for (cdsLinhas->First(); !cdsLinhas->Eof(); cdsLinhas->Next()) {
        // Blanks and case are ignored, so " d" counts as a debit. A line with another mark, or
        // none, enters neither sum but remains in the dataset.
        const QString side = cdsLinhas->FieldByName(QStringLiteral("IDDEBCRED"))->AsString().trimmed().toUpper();
        const double value = cdsLinhas->FieldByName(QStringLiteral("VRLANC"))->AsFloat();
        if (side == QLatin1String("D"))
            debit += value;
        else if (side == QLatin1String("C"))
            credit += value;
    }
    cdsLinhas->First();
    cdsLinhas->EnableControls();
    m_debito = Centavos(debit);
    m_credito = Centavos(credit);
    lblTotalDebito->SetCaption(QStringLiteral("Total a débito: %1").arg(Dinheiro(m_debito)));
    lblTotalCredito->SetCaption(QStringLiteral("Total a crédito: %1").arg(Dinheiro(m_credito)));
    // Subtracting two cent values can leave a tiny residue (0.3 - 0.1 gives 0.19999999999999998),
    // so the result is rounded again before the test against zero. Debits of 100.00 and credits of
    // 99.90 show 0.10; larger credits give a negative difference, which is shown too.
    const double diff = Centavos(m_debito - m_credito);
    lblDiferenca->SetCaption(QStringLiteral("Diferença: %1").arg(Dinheiro(diff)));
    lblDiferenca->SetVisible(diff != 0);
}

void TfrmLancCont::FormClose(QObject *, TCloseAction &Action)
{
    Action = caHide;   // GetLancCont frees the viewer when its run is over
}
