// The maintenance screen: loading requests and items from the server, the display texts of the
// fields and the painting of the request grid.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_Comprovantes.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "BtnPesquisa.h"
#include "ButtonFlat.h"
#include "Cli_kmr02100.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "ConsisteGrid.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "DateEditPlus.h"
#include "DateTime.h"
#include "Format.h"
#include "Kalvora.h"
#include "Lib00101.h"
#include "MaskEdit.h"
#include "Menus.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "StatusImages.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

// ---------------------------------------------------------------------------- loading

void TfrmReembSupri::GetReembSupri(bool relocate, const QString &key)
{
    // The key is read before the call, because the reload replaces the rows and with them the
    // current one. A blank key means staying on the current request; a given one, such as "12
    // 0000000345", splits into branch "12" and number "0000000345".
    QString fili, nr;
    if (relocate) {
        if (Consiste::EmptyString(key)) {
            fili = Campo(QStringLiteral("CDFILISOLI"));
            nr = Campo(QStringLiteral("NRSOLISUPRI"));
        } else {
            // The branch part is four characters wide, blank-filled for a shorter code.
            fili = key.mid(0, 4).trimmed();
            nr = key.mid(4, 10).trimmed();
        }
    }
    {
        Showavi::TAguarde aguarde(Application()->MainForm(), 1);
        QString tipos, fornecedores, filiais, situacoes, operLanc, operAprov;
        TDateTime deSol, ateSol, deApr, ateApr, deVen, ateVen;
        // Each slot starts at a local empty string, so the call has something to refer to without
        // a filter screen. The slots don't follow the argument order: the server gets slots 0 to
        // 3, then the six dates, then slots 4 and 5.
        QString *listas[6] = {&tipos, &fornecedores, &filiais, &situacoes, &operLanc, &operAprov};
        // The filter screen's own strings travel by reference. Before the filter screen exists (it
        // is created at the first activation) the criteria are empty.
        if (auto *filtro = Cli_kmr02100::frmFiltroReembSupri) {
            listas[0] = &filtro->ListaTipoSup;
            listas[1] = &filtro->ListaFornBenef;
            listas[2] = &filtro->ListaFiliSoli;
            listas[3] = &filtro->ListaSituacao;
            listas[4] = &filtro->ListaOperLanc;
            listas[5] = &filtro->ListaOperAprov;
            deSol = filtro->depDeSol->GetDate();
            ateSol = filtro->depAteSol->GetDate();
            deApr = filtro->depDeApr->GetDate();
            ateApr = filtro->depAteApr->GetDate();
            deVen = filtro->depDataVenDe->GetDate();
            ateVen = filtro->depDataVenAte->GetDate();
        }
        Showavi::TProgressoCarga progresso(netReembSupri);
        // A long list comes streamed: the one it replaces is let go once the server has taken
        // the call and the rows begin to come (a refused filter leaves it as it was), so that a
        // reload never holds two lists.
        netReembSupri->BeforeStreamedResult([this] { cdsReembSupri->Close(); });
        // Its rows are decoded as they come, counted in the progress, and not decoded again.
        TPacketStreamDecoder lista;
        // The connection gets the decoder's address, so lista must live through the call and until
        // SetData has taken its rows.
        netReembSupri->DecodeStreamedResult(&lista);
        const Variant answer = netReembSupri->AppServer().Call(
            QStringLiteral("GetReembSupri"),
            {ByRef(*listas[0]), ByRef(*listas[1]), ByRef(*listas[2]), ByRef(*listas[3]), deSol, ateSol, deApr, ateApr,
             deVen, ateVen, ByRef(*listas[4]), ByRef(*listas[5])});
        // If CheckResultServ raises, SetData is not reached. The block ends right after, so the
        // wait and progress objects are gone before Locate moves the cursor, which can set off
        // cdsReembSupriAfterScroll and another server call.
        cdsReembSupri->SetData(Consiste::CheckResultServ(answer, true, 0), lista);
    }
    if (relocate)
        cdsReembSupri->Locate(QStringLiteral("CDFILISOLI;NRSOLISUPRI"), VarArrayOf({fili, nr}), loCaseInsensitive);
}

// Loads the items of the current request, asked for by branch and number. With relocate, the
// cursor returns to the same product afterwards, since SetData puts new rows in place of the old
// ones.
void TfrmReembSupri::GetItensReembSupri(bool relocate)
{
    QString fili, nr, prod;
    if (relocate && cdsItens->Active()) {
        fili = cdsItens->FieldByName(QStringLiteral("CDFILISOLI"))->AsString();
        nr = cdsItens->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString();
        prod = cdsItens->FieldByName(QStringLiteral("CDPRODSOLISUP"))->AsString();
    }
    {
        Showavi::TAguarde aguarde(Application()->MainForm(), 1);
        const Variant answer = netReembSupri->AppServer().Call(
            QStringLiteral("GetItens"), {Campo(QStringLiteral("CDFILISOLI")), Campo(QStringLiteral("NRSOLISUPRI"))});
        cdsItens->SetData(Consiste::CheckResultServ(answer, true, 0));
    }
    if (relocate)
        cdsItens->Locate(QStringLiteral("CDFILISOLI;NRSOLISUPRI;CDPRODSOLISUP"), VarArrayOf({fili, nr, prod}),
                         loCaseInsensitive);
}

// Brings the item list, the editable state, the supplier and the receipts frame in line with the
// request just reached. Each move outside editing costs a server call for the items.
void TfrmReembSupri::cdsReembSupriAfterScroll(TDataSet *)
{
    // While the request is being edited the items are left alone: a reload would replace item rows
    // that were changed and not yet saved.
    if (!IsEditing(cdsReembSupri))
        GetItensReembSupri(false);
    HabilitaCamposEdicao(Situacao() == QLatin1String("P"));
    MostraFornecedor();
    // The frame pointer can be null, so the refresh is skipped until there is a frame.
    if (fraComprovantes)
        fraComprovantes->Atualiza();
}

// Refreshes what the user is looking at: the items on the items page, otherwise the whole request
// list. The blank key makes GetReembSupri return to the request that was current.
void TfrmReembSupri::sbtVerificarClick(QObject *)
{
    if (pgcPadrao->ActivePage() == tshItensReemb)
        GetItensReembSupri(true);
    else
        GetReembSupri(true, QString());
}

// ---------------------------------------------------------------------------- display texts

void TfrmReembSupri::cdsReembSupriIDSITUSOLISUPGetText(TField *Sender, QString &Text, bool)
{
    // The field stores one letter and shows a word from msgPadrao, so "A" appears as "Aprovada". A
    // letter outside P, A, L and C appears blank.
    const QString codigo = Sender->AsString();
    if (codigo == QLatin1String("P"))
        Text = msgPadrao->Msg(QStringLiteral("sitP"));
    else if (codigo == QLatin1String("A"))
        Text = msgPadrao->Msg(QStringLiteral("sitA"));
    else if (codigo == QLatin1String("L"))
        Text = msgPadrao->Msg(QStringLiteral("sitL"));
    else if (codigo == QLatin1String("C"))
        Text = msgPadrao->Msg(QStringLiteral("sitC"));
    else
        Text.clear();
}

// Inverse of the GetText above: it looks for the status whose catalogue word equals the text and
// stores its letter, "Liberada" giving "L". The match is exact, including case, and a text that
// matches none leaves the field unchanged.
void TfrmReembSupri::cdsReembSupriIDSITUSOLISUPSetText(TField *Sender, const QString &Text)
{
    static const char *const chaves[][2] = {{"sitP", "P"}, {"sitA", "A"}, {"sitL", "L"}, {"sitC", "C"}};
    for (const auto &c : chaves) {
        if (Text == msgPadrao->Msg(QString::fromLatin1(c[0]))) {
            Sender->SetAsString(QString::fromLatin1(c[1]));
            return;
        }
    }
}

void TfrmReembSupri::cdsReembSupriNRSOLISUPRIGetText(TField *Sender, QString &Text, bool)
{
    // The value TEMP stands in the field but is shown as blank, so code that needs it must read
    // the stored value, not the displayed text.
    const QString numero = Sender->AsString();
    Text = numero == QLatin1String("TEMP") ? QString() : numero;
}

void TfrmReembSupri::cdsReembSupriNMFILISOLIGetText(TField *Sender, QString &Text, bool)
{
    // Without this check an empty list would show a lone " - " between two blank parts. With a row
    // the text is code and name, as in "12 - Centro".
    if (cdsReembSupri->IsEmpty()) {
        Text.clear();
        return;
    }
    Text = cdsReembSupri->FieldByName(QStringLiteral("CDFILISOLI"))->AsString() + QStringLiteral(" - ") + Sender->AsString();
}

void TfrmReembSupri::cdsReembSupriSOLICITANTEGetText(TField *, QString &Text, bool)
{
    const QString nome = cdsReembSupri->FieldByName(QStringLiteral("NMOPERSOLI"))->AsString();
    const TDateTime data = cdsReembSupri->FieldByName(QStringLiteral("DTSOLISUPRI"))->AsDateTime();
    // DataNome is called just when there is a real date; otherwise the name stands alone.
    if (data.IsZero() || cdsReembSupri->IsEmpty())
        Text = nome;
    else
        Text = DataNome(data, nome);
}

void TfrmReembSupri::cdsReembSupriAPROVACAOGetText(TField *, QString &Text, bool)
{
    if (cdsReembSupri->IsEmpty()) {
        Text.clear();
        return;
    }
    const QString nome = cdsReembSupri->FieldByName(QStringLiteral("NMOPERAPROV"))->AsString();
    const TDateTime data = cdsReembSupri->FieldByName(QStringLiteral("DTAPROVSOLISUP"))->AsDateTime();
    // The waiting text needs both a blank approver and status P. A blank approver in another
    // status falls through to the date cases.
    if (Consiste::EmptyString(nome) && Situacao() == QLatin1String("P"))
        Text = msgPadrao->Msg(QStringLiteral("Nao_Aprov"));
    else if (data.IsZero())
        Text = nome;   // no approval date: the zero date would read as a day of 1899
    else
        Text = DataNome(data, nome);
}

void TfrmReembSupri::cdsReembSupriBENEFICIARIOGetText(TField *, QString &Text, bool)
{
    Text = cdsReembSupri->IsEmpty() ? QString() : cdsReembSupri->FieldByName(QStringLiteral("NMFANTFORN"))->AsString();
}

void TfrmReembSupri::cdsReembSupriVRAPROVADOSUPGetText(TField *Sender, QString &Text, bool)
{
    Text = Dinheiro(Sender->AsFloat());
}

void TfrmReembSupri::cdsReembSupriIDREEMBSOLISUPRGetText(TField *Sender, QString &Text, bool)
{
    const QString valor = Sender->AsString();
    if (valor == QLatin1String("S"))
        Text = msgPadrao->Msg(QStringLiteral("sim"));
    else if (valor == QLatin1String("N"))
        Text = msgPadrao->Msg(QStringLiteral("nao"));
    else
        Text.clear();
}

// Shared by the limit, value and total fields of both item datasets. An amount that was not given
// shows blank, which keeps it apart from a real zero.
void TfrmReembSupri::cdsItensVRLIMITESOLISUPGetText(TField *Sender, QString &Text, bool)
{
    // The rule reads the field of the current item, whichever dataset holds it.
    Text = Sender->AsString().isEmpty() ? QString() : Dinheiro(Sender->AsFloat());
}

// ---------------------------------------------------------------------------- painting

void TfrmReembSupri::dbgPadraoDrawColumnCell(QObject *, const QRect &Rect, int, TColumn *Column, TGridDrawState State)
{
    if (cdsReembSupri->IsEmpty())
        return;
    // The dataset reads the row being painted.
    const QString situacao = Situacao();
    TImage *figura;
    if (situacao == QLatin1String("P")) {
        figura = imgAmarelo;
    } else if (situacao == QLatin1String("A")) {
        figura = imgVerde;
    } else if (situacao == QLatin1String("L")) {
        figura = imgAzul;
    } else {
        // Any status other than P, A or L lands here, C included. The grey applies to each column
        // of the row, and it must come before the ball is drawn, or it would paint over it.
        PintaCinza(dbgPadrao, Rect, Column, State);
        figura = imgCinza;
    }
    if (Column && Column->FieldName().compare(QLatin1String("IDSITUSOLISUP"), Qt::CaseInsensitive) == 0) {
        // The ball alone: the status text the cell was painted with goes first.
        dbgPadrao->Canvas()->FillRect(Rect);
        Consiste::InsereImagem(dbgPadrao, Rect, figura->Picture(), clOlive);
    }
}

} // namespace Cli_kmr02000
