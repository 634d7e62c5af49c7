/*
 * Lets the operator correct the account of accounting lines that came back with errors. Grid,
 * account edit and error text all hang on dtsLanc, so they follow the same current line of
 * cdsLanc. SetLancamentos must load the packet before the screen is shown; the account is then
 * typed, or picked through sbtContaClick, which queries the chart of accounts for that line's
 * company. Confirming posts the pending edit and leaves the lines in cdsLanc, where CriaManutencao
 * reads them after the modal run.
 */
#include "ManutIntegra.h"
#include "ButtonFlat.h"
#include "Consiste.h"
#include "DBGeral.h"
#include "Format.h"
#include "Lib00101.h"
#include "Pesquisa.h"
#include "SysUtils.h"
#include <QHBoxLayout>

namespace Lib00101 {

// Both this screen and the viewer build their dataset here, so a change to a field's name, size or
// label reaches both.
void CriaCamposLancCont(TDataSet *ds)
{
    auto add = [ds](TField *f, const QString &label, int width, bool readOnly) {
        f->SetDisplayLabel(label);
        // A width of 0 or less would keep the field's own display width.
        if (width > 0)
            f->SetDisplayWidth(width);
        f->SetReadOnly(readOnly);
    };
    add(new TStringField(ds, QStringLiteral("CDEMPRESA"), 2), QStringLiteral("Empresa"), 7, true);
    add(new TStringField(ds, QStringLiteral("NRLANCCONT"), 12), QStringLiteral("Lançamento"), 12, true);
    add(new TIntegerField(ds, QStringLiteral("NRSEQLANC")), QStringLiteral("Seq."), 4, true);
    add(new TStringField(ds, QStringLiteral("CDCONTA"), 20), QStringLiteral("Conta"), 16, false);
    add(new TStringField(ds, QStringLiteral("IDDEBCRED"), 1), QStringLiteral("D/C"), 3, true);
    add(new TFloatField(ds, QStringLiteral("VRLANC")), QStringLiteral("Valor"), 12, true);
    add(new TStringField(ds, QStringLiteral("DSHISTORICO"), 100), QStringLiteral("Histórico"), 30, true);
    add(new TStringField(ds, QStringLiteral("DSERRO"), 200), QStringLiteral("Erro"), 40, true);
    // A null amount is shown as blank rather than as zero.
    ds->FieldByName(QStringLiteral("VRLANC"))->OnGetText = [](TField *f, QString &text, bool) {
        text = f->IsNull() ? QString() : FormatFloat(QStringLiteral("#,##0.00"), f->AsFloat());
    };
}

} // namespace Lib00101

TfrmManutIntegra::TfrmManutIntegra(QWidget *owner) : TfrmRotiGeral(owner)
{
    SetName(QStringLiteral("frmManutIntegra"));
    SetCaption(QStringLiteral("Manutenção da Integração Contábil"));
    SetBorderStyle(bsSizeable);
    SetClientWidth(1000);
    SetClientHeight(380);
    lblCodTela->SetCaption(QStringLiteral("LIB00101"));
    sbtConfirma->SetHint(QStringLiteral("Confirmar as contas e reenviar os lançamentos"));
    sbtFechar->SetHint(QStringLiteral("Cancelar sem reenviar os lançamentos"));

    // Each line is a key, a bar and the text; the code that fetches a text with %1 fills it in
    // with arg().
    msgPadrao->Messages = {
        QStringLiteral("Titulo|Contas Contábeis"),
        QStringLiteral("SemConta|Não há conta analítica no plano de contas da empresa %1."),
        QStringLiteral("SemLanc|Não há lançamentos contábeis para corrigir."),
        QStringLiteral("LancInv|Lançamentos contábeis inválidos: %1"),
    };

    cdsLanc = new TClientDataSet(this, QStringLiteral("cdsLanc"));
    Lib00101::CriaCamposLancCont(cdsLanc);
    // The grid's own keys could otherwise add or remove lines; both hooks abort the operation
    // before it happens.
    cdsLanc->BeforeInsert = [this](TDataSet *ds) { cdsLancBeforeInsert(ds); };
    cdsLanc->BeforeDelete = [this](TDataSet *ds) { cdsLancBeforeDelete(ds); };
    dtsLanc = new TDataSource(this, QStringLiteral("dtsLanc"));
    dtsLanc->SetDataSet(cdsLanc);

    qryConta = new TADOIBQuery(this, QStringLiteral("qryConta"));
    // The query is only prepared here. sbtContaClick sets the company and opens it, because the
    // lines of one packet may belong to different companies.
    qryConta->SQL = QStringList{QStringLiteral("SELECT CDCONTA, NMCONTA FROM PLANOCONTA "
                                               "WHERE CDEMPRESA = :P_CDEMPRESA AND IDANALITICA = 'S' "
                                               "ORDER BY CDCONTA")};
    qryConta->AddStringField(QStringLiteral("CDCONTA"), 20, QStringLiteral("Conta"));
    qryConta->AddStringField(QStringLiteral("NMCONTA"), 60, QStringLiteral("Nome"));
    dtsConta = new TDataSource(this, QStringLiteral("dtsConta"));
    dtsConta->SetDataSet(qryConta->Query);

    lblMensagem = new TLabel(grbDadosRel, QStringLiteral("Os lançamentos contábeis abaixo têm erro. Corrija a conta "
                                                         "de cada lançamento com erro e confirme para reenviá-los."));
    lblMensagem->SetName(QStringLiteral("lblMensagem"));
    lblMensagem->setWordWrap(true);
    lblMensagem->SetAutoSize(false);
    lblMensagem->SetHeight(34);
    lblMensagem->SetAlign(alTop);

    panConta = new TPanel(grbDadosRel);
    panConta->SetName(QStringLiteral("panConta"));
    panConta->SetBevelOuter(bvNone);
    panConta->SetHeight(36);
    panConta->SetAlign(alBottom);
    auto *row = new QHBoxLayout(panConta);
    row->setContentsMargins(4, 4, 4, 4);
    lblConta = new TLabel(panConta, QStringLiteral("&Conta:"));
    lblConta->SetName(QStringLiteral("lblConta"));
    dbeCdConta = new TDBEdit(panConta);
    dbeCdConta->SetName(QStringLiteral("dbeCdConta"));
    dbeCdConta->SetDataSource(dtsLanc);
    dbeCdConta->SetDataField(QStringLiteral("CDCONTA"));
    dbeCdConta->SetColor(clInfoBk);
    dbeCdConta->setFixedWidth(170);
    lblConta->SetFocusControl(dbeCdConta);
    lblConta->setBuddy(dbeCdConta);
    sbtConta = new TButtonFlat(panConta, TButtonFlatIcon::Pesquisa, QStringLiteral("Escolher a conta no plano de contas (F2)"));
    sbtConta->SetName(QStringLiteral("sbtConta"));
    lblErro = new TLabel(panConta, QStringLiteral("Erro:"));
    lblErro->SetName(QStringLiteral("lblErro"));
    dbtErro = new TDBText(panConta);
    dbtErro->SetName(QStringLiteral("dbtErro"));
    dbtErro->SetDataSource(dtsLanc);
    dbtErro->SetDataField(QStringLiteral("DSERRO"));
    dbtErro->Font().SetColor(clMaroon);
    dbtErro->setWordWrap(true);
    row->addWidget(lblConta);
    row->addWidget(dbeCdConta);
    row->addWidget(sbtConta);
    row->addSpacing(12);
    row->addWidget(lblErro);
    row->addWidget(dbtErro, 1);

    // Created after the panels so that it takes the room they leave.
    dbgLancamentos = new TDBGrid(grbDadosRel);
    dbgLancamentos->SetName(QStringLiteral("dbgLancamentos"));
    // Deletion is aborted in cdsLancBeforeDelete, so the grid must not ask the operator to confirm
    // one.
    dbgLancamentos->SetOptions((dgDefaultOptions | dgAlwaysShowSelection) & ~dgConfirmDelete);
    dbgLancamentos->SetDataSource(dtsLanc);
    for (const char *name : {"CDEMPRESA", "NRLANCCONT", "NRSEQLANC", "CDCONTA", "IDDEBCRED", "VRLANC", "DSHISTORICO", "DSERRO"}) {
        TColumn *column = dbgLancamentos->Columns().Add();
        column->SetFieldName(QLatin1String(name));
        if (qstrcmp(name, "CDCONTA") == 0) {
            column->SetButtonStyle(cbsEllipsis);
            column->SetColor(clInfoBk);
        } else {
            column->SetReadOnly(true);
        }
    }
    dbgLancamentos->SetSelectedIndex(3);   // the account, the one column to correct
    // With default drawing off, the handler can set the font colour first and then have the cell
    // drawn by DefaultDrawColumnCell.
    dbgLancamentos->SetDefaultDrawing(false);
    dbgLancamentos->OnDrawColumnCell = [this](QObject *s, const QRect &r, int c, TColumn *col, TGridDrawState st) {
        dbgLancamentosDrawColumnCell(s, r, c, col, st);
    };
    // The ellipsis in the grid, the button beside the edit and F2 in the edit all lead to
    // sbtContaClick, so they behave alike.
    dbgLancamentos->OnEditButtonClick = [this](QObject *s) { sbtContaClick(s); };
    dbgLancamentos->SetAlign(alClient);

    sbtConta->OnClick = [this](QObject *s) { sbtContaClick(s); };
    dbeCdConta->OnKeyDown = [this](QObject *s, Word &key, TShiftState shift) {
        if (key == VK_F2 && shift.Empty()) {
            // Zeroing the key marks it as handled, so F2 has no further effect in the edit.
            key = 0;
            sbtContaClick(s);
        }
    };
}

// Clears the global pointer only when it refers to this very form. CriaManutencao depends on this:
// it deletes an earlier form through the pointer, and after the modal run it tests the pointer
// before reading the lines.
TfrmManutIntegra::~TfrmManutIntegra()
{
    if (Lib00101::frmManutIntegra == this)
        Lib00101::frmManutIntegra = nullptr;
}

void TfrmManutIntegra::SetLancamentos(const Variant &entries)
{
    if (entries.IsNullOrEmpty())
        throw Exception(msgPadrao->Msg(QStringLiteral("SemLanc")));
    try {
        cdsLanc->SetData(entries);
    } catch (const Exception &e) {
        // Closing before the new exception is raised keeps a partly loaded packet from staying in
        // the dataset.
        cdsLanc->Close();
        throw Exception(msgPadrao->Msg(QStringLiteral("LancInv")).arg(e.Message()));
    }
    // Start on the first line the operator has to correct.
    int first = 1;
    cdsLanc->DisableControls();
    for (cdsLanc->First(); !cdsLanc->Eof(); cdsLanc->Next()) {
        if (!Consiste::EmptyString(cdsLanc->FieldByName(QStringLiteral("DSERRO"))->AsString())) {
            first = cdsLanc->RecNo();
            break;
        }
    }
    // A packet with no rows has no record 1 to go to.
    if (!cdsLanc->IsEmpty())
        cdsLanc->SetRecNo(first);
    cdsLanc->EnableControls();
}

void TfrmManutIntegra::FormActivate(QObject *)
{
    if (dbeCdConta->CanFocus())
        dbeCdConta->SetFocus();
}

void TfrmManutIntegra::FormClose(QObject *, TCloseAction &Action)
{
    // The caller frees the screen (it reads the entries from it first).
    Action = caHide;
}

void TfrmManutIntegra::sbtConfirmaClick(QObject *Sender)
{
    // The pending edit has to be posted before the base class ends the run, since CriaManutencao
    // takes the packet as soon as ShowModal returns; otherwise the account typed last would be
    // missing from it.
    if (cdsLanc->Active())
        cdsLanc->CheckBrowseMode();
    TfrmRotiGeral::sbtConfirmaClick(Sender);
}

void TfrmManutIntegra::sbtFecharClick(QObject *Sender)
{
    // Only the edit still open is undone. Accounts already posted on other lines stay in cdsLanc,
    // but CriaManutencao returns Null for a cancelled run, so they go no further.
    if (cdsLanc->Active())
        cdsLanc->Cancel();
    TfrmRotiGeral::sbtFecharClick(Sender);
}

void TfrmManutIntegra::sbtContaClick(QObject *)
{
    if (!cdsLanc->Active() || cdsLanc->IsEmpty())
        return;
    const QString company = cdsLanc->FieldByName(QStringLiteral("CDEMPRESA"))->AsString();
    // The database module is created on first need, so a run in which accounts are only typed does
    // not require it here.
    if (!dtmDBGeral)
        CriaDBGeral();
    // Closed first so that the query runs anew with this line's company instead of keeping the
    // previous line's accounts.
    qryConta->Close();
    qryConta->ParamByName(QStringLiteral("P_CDEMPRESA"))->SetAsString(company);
    qryConta->Open();
    // Title and empty-list message travel in one string, split by a bar: for company 01 it is
    // "Contas Contábeis|Não há conta analítica no plano de contas da empresa 01."
    const QString text = msgPadrao->Msg(QStringLiteral("Titulo")) + QLatin1Char('|')
                         + msgPadrao->Msg(QStringLiteral("SemConta")).arg(company);
    if (!Pesquisa::Pesquisar(dtsConta, text, false, true))
        return;
    // The choice is handed back as the current row of qryConta, so it is read before anything
    // moves or closes the query.
    const QString account = qryConta->FieldByName(QStringLiteral("CDCONTA"))->AsString();
    // Edited and posted in one go, so a picked account is not left pending and a later Cancel does
    // not undo it.
    cdsLanc->Edit();
    cdsLanc->FieldByName(QStringLiteral("CDCONTA"))->SetAsString(account);
    cdsLanc->Post();
}

void TfrmManutIntegra::dbgLancamentosDrawColumnCell(QObject *, const QRect &Rect, int DataCol, TColumn *Column,
                                                    TGridDrawState State)
{
    // The error text is read from cdsLanc, which relies on the grid having the dataset on the row
    // being painted. Selected cells keep their highlight colours, as maroon would be hard to read
    // there.
    if (!State.Contains(gdSelected) && !Consiste::EmptyString(cdsLanc->FieldByName(QStringLiteral("DSERRO"))->AsString()))
        dbgLancamentos->Canvas()->Font().SetColor(clMaroon);
    dbgLancamentos->DefaultDrawColumnCell(Rect, DataCol, Column, State);
}

void TfrmManutIntegra::cdsLancBeforeInsert(TDataSet *)
{
    // Abort raises the silent EAbort, so the insert stops without an error message.
    Abort();
}

void TfrmManutIntegra::cdsLancBeforeDelete(TDataSet *)
{
    // Keeps the packet's line count intact, again without a message.
    Abort();
}
