// The maintenance screen: new request, saving, cancelling and deleting.
//
// A change is one operation (inOperac): a new request with its items (1), a header edit (2) or the
// item changes of a saved request (3). Confirmar sends exactly the save call of the operation and
// reloads the whole list from the server, so the screen never shows a change the server did not
// store; a refused save puts the data back into edit state as typed, for the same Confirmar again.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "Application.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "DateEditPlus.h"
#include "Dialogs.h"
#include "Kalvora.h"
#include "Lib02900.h"
#include "NetConnection.h"
#include "Procurar.h"
#include "Showavi.h"
#include "SysUtils.h"
#include <QMainWindow>
#include <QStatusBar>
#include <utility>

namespace Cli_kmr02000 {

void TfrmReembSupri::LigaGravacao()
{
    cdsReembSupri->OnNewRecord = [this](TDataSet *ds) { cdsReembSupriNewRecord(ds); };
    cdsReembSupri->AfterInsert = [this](TDataSet *ds) { cdsReembSupriAfterInsert(ds); };
    cdsReembSupri->AfterEdit = [this](TDataSet *ds) { cdsReembSupriAfterEdit(ds); };
    cdsReembSupri->BeforePost = [this](TDataSet *ds) { cdsReembSupriBeforePost(ds); };
    cdsReembSupri->AfterCancel = [this](TDataSet *ds) { cdsReembSupriAfterCancel(ds); };
    cdsReembSupri->AfterDelete = [this](TDataSet *ds) { cdsReembSupriAfterDelete(ds); };
    depDeUti->OnExit = [this](QObject *s) { depDeUtiExit(s); };
    depAteUti->OnExit = [this](QObject *s) { depAteUtiExit(s); };
}

bool TfrmReembSupri::NovaSolicitacao() const
{
    return cdsReembSupri->State() == TDataSetState::dsInsert || inOperac == 1;
}

// ---------------------------------------------------------------------------- commands

void TfrmReembSupri::sbtIncluirClick(QObject *Sender)
{
    if (pgcPadrao->ActivePage() == tshItensReemb) {
        cdsItens->Insert();
    } else {
        TfrmPadrao::sbtIncluirClick(Sender);
        // A new request starts with untouched items, whatever its default branch turns out to be.
        boItensAlterados = false;
        preenche_fili_padrao();
    }
    boItensAlterados = false;
}

void TfrmReembSupri::sbtConfirmarClick(QObject *)
{
    // An item row holding only its defaults is no item: it is dropped, not checked.
    if (IsEditing(cdsItens)) {
        if (cdsItens->State() == TDataSetState::dsInsert && !cdsItens->Modified())
            cdsItens->Cancel();
        else
            cdsItens->Post();
    }
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->Post();

    // The request being saved, as the operator will be told of it.
    QString fili = Campo(QStringLiteral("CDFILISOLI")).trimmed(), numero = Campo(QStringLiteral("NRSOLISUPRI")).trimmed();
    QString chave;
    try {
        chave = EnviaOperacao();
    } catch (...) {
        // Nothing was stored: the data stay as typed, back in edit state, for another Confirmar.
        if (inOperac == 1 || inOperac == 2)
            VoltaAEditar();
        else
            cdsItens->Edit();
        throw;
    }
    inOperac = 0;
    Habilita();
    if (!chave.isEmpty()) {
        fili = chave.mid(0, 4).trimmed();
        numero = chave.mid(4, 10).trimmed();
    }
    GetReembSupri(true, chave);
    InformaGravacao(fili, numero);
}

void TfrmReembSupri::InformaGravacao(const QString &fili, const QString &numero)
{
    const QString solicitacao = fili + QLatin1Char('/') + numero;
    MostraStatus(msgPadrao->Msg(QStringLiteral("Gravada")).arg(solicitacao));
    // The reload stands on the saved request unless the filter leaves it out: then the list shows
    // another one, and the operator must not take it for the request just saved.
    const bool naLista = Campo(QStringLiteral("CDFILISOLI")).trimmed().compare(fili, Qt::CaseInsensitive) == 0
                         && Campo(QStringLiteral("NRSOLISUPRI")).trimmed() == numero;
    if (!naLista)
        MessageDlg(msgPadrao->Msg(QStringLiteral("Fora_filtro")).arg(solicitacao), TMsgDlgType::mtInformation, mbOK, 0);
}

void TfrmReembSupri::MostraStatus(const QString &texto)
{
    if (auto *janela = qobject_cast<QMainWindow *>(Application()->MainWindow()))
        janela->statusBar()->showMessage(texto);
}

void TfrmReembSupri::VoltaAEditar()
{
    // The operator was let into this change and the server judges every save: the edit guards are
    // not asked again, so the server's refusal is the one text the operator reads and the request
    // stays editable for a correction or a Cancelar.
    TDataSetNotifyEvent guarda = std::exchange(cdsReembSupri->BeforeEdit, nullptr);
    try {
        cdsReembSupri->Edit();
    } catch (...) {
        cdsReembSupri->BeforeEdit = std::move(guarda);
        throw;
    }
    cdsReembSupri->BeforeEdit = std::move(guarda);
}

QString TfrmReembSupri::EnviaOperacao()
{
    // The animation covers the call only: a refusal is read without the veil over the screen.
    const auto chama = [this](const QString &metodo, const QList<TNetArg> &args) {
        Showavi::TAguarde aguarde(Application()->MainForm(), 1);
        return netReembSupri->AppServer().Call(metodo, args);
    };
    switch (inOperac) {
    case 1: {
        const Variant answer = chama(QStringLiteral("SetIncReemb"), {cdsReembSupri->Data(), cdsItens->Data()});
        TestaStatus(answer);
        const VariantArray a = answer.ToArray();
        return a.size() > 1 ? a.at(1).ToString() : QString();
    }
    case 2:
        TestaStatus(chama(QStringLiteral("SetUpdReemb"), {cdsReembSupri->Data(), Campo(QStringLiteral("CDFILISOLI")),
                                                          Campo(QStringLiteral("NRSOLISUPRI"))}));
        return QString();
    default:
        if (cdsItens->RecordCount() < 1)
            Consiste::MensErro(msgPadrao->Msg(QStringLiteral("ITENSEMPTY")), true);
        TestaStatus(chama(QStringLiteral("SetItensReemb"), {cdsItens->Data()}));
        return QString();
    }
}

void TfrmReembSupri::sbtCancelarClick(QObject *)
{
    const auto confirma = [this] {
        return msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes;
    };
    if (inOperac == 1 || inOperac == 2) {
        if (pgcPadrao->ActivePage() == tshItensReemb && IsEditing(cdsItens)) {
            cdsItens->Cancel();
            return;
        }
        if (!confirma())
            return;
        // A new request that a refused save already posted locally is no request of the server:
        // cancelling only undoes its edit, so the list is read again without it.
        const bool novo = inOperac == 1;
        const bool soLocal = novo && cdsReembSupri->State() != TDataSetState::dsInsert;
        inOperac = 0;
        cdsReembSupri->Cancel();
        Habilita();
        if (soLocal)
            GetReembSupri(false, QString());
        else if (novo && !cdsReembSupri->IsEmpty())
            // Dropping the new record makes the previous request current again without a scroll:
            // its items replace the ones that were being entered.
            GetItensReembSupri(false);
        return;
    }
    if (!confirma())
        return;
    inOperac = 0;
    GetItensReembSupri(false);
    Habilita();
}

void TfrmReembSupri::sbtProcurarClick(QObject *Sender)
{
    if (pgcPadrao->ActivePage() == tshItensReemb) {
        if (dtsItens->DataSet() && dtsItens->DataSet()->Active())
            Procurar::Procura(cdsItens);
        return;
    }
    TfrmPadrao::sbtProcurarClick(Sender);
}

void TfrmReembSupri::depDeUtiExit(QObject *)
{
    depDeUti->CheckValidDate();
}

void TfrmReembSupri::depAteUtiExit(QObject *)
{
    depAteUti->CheckValidDate();
}

// ---------------------------------------------------------------------------- request dataset

void TfrmReembSupri::cdsReembSupriNewRecord(TDataSet *)
{
    auto campo = [this](const char *name) { return cdsReembSupri->FieldByName(QString::fromLatin1(name)); };
    campo("IDFATURASOLISUP")->SetAsString(QStringLiteral("N"));
    campo("IDREEMBSOLISUPR")->SetAsString(QStringLiteral("N"));
    campo("IDTPRECSOLISUPR")->SetAsString(QStringLiteral("P"));
    campo("IDSITUSOLISUP")->SetAsString(QStringLiteral("P"));
    campo("IDORIGSOLISUPRI")->SetAsString(QStringLiteral("2"));
    campo("VRAPROVADOSUP")->SetAsFloat(0);
    campo("CDOPERSOLI")->SetAsString(Kalvora::Operador());
    campo("NMOPERSOLI")->SetAsString(Kalvora::NomeOperador());
    campo("NRSOLISUPRI")->SetAsString(QStringLiteral("TEMP"));
    // The request date is the server's, never the workstation's.
    const Variant hoje = netReembSupri->AppServer().Call(QStringLiteral("GetData"));
    campo("DTSOLISUPRI")->SetAsDateTime(hoje.ToDateTime());
    depOper->SetText(campo("DTSOLISUPRI")->Text());
    const std::pair<const char *, TDBDateEditPlus *> datas[] = {
        {"DTVENCCONTPG", depDtVenc}, {"DTINIUTILIZASUP", depDeUti}, {"DTFINUTILIZASUP", depAteUti}, {"DTAPROVSOLISUP", dbdDataAprov}};
    for (const auto &[nome, edicao] : datas) {
        campo(nome)->SetAsDateTime(TDateTime());
        edicao->SetText(QString());
    }
}

void TfrmReembSupri::cdsReembSupriAfterInsert(TDataSet *)
{
    if (inOperac != 0)
        return;
    inOperac = 1;
    if (!cdsItens->Active())
        cdsItens->CreateDataSet();
    cdsItens->EmptyDataSet();
}

void TfrmReembSupri::cdsReembSupriAfterEdit(TDataSet *)
{
    if (inOperac == 0)
        inOperac = 2;
}

void TfrmReembSupri::cdsReembSupriBeforePost(TDataSet *)
{
    Vd_OperAprov();
    Vd_FiliSolicitada(true);
    Vd_FiliSolicitante(true);
    Vd_TipoSupri(true);
    Vd_Fornecedor(true);

    depDeUti->CheckValidDate();
    depAteUti->CheckValidDate();
    if (depAteUti->GetDate() < depDeUti->GetDate()) {
        pgcPadrao->SetActivePage(tshFormulario);
        if (depDeUti->CanFocus())
            depDeUti->SetFocus();
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Data_util")), true);
    }

    TField *situacao = cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"));
    TField *aprovador = cdsReembSupri->FieldByName(QStringLiteral("CDOPERAPROV"));
    if (cdsReembSupri->State() == TDataSetState::dsInsert) {
        situacao->SetAsString(Consiste::EmptyString(aprovador->AsString()) ? QStringLiteral("P") : QStringLiteral("A"));
        TField *total = cdsReembSupri->FieldByName(QStringLiteral("VRAPROVADOSUP"));
        if (total->IsNull())
            total->SetAsFloat(0);
    }
    aprovador->SetAsString(Consiste::Ajusta(aprovador->AsString(), 12));
    if (Consiste::EmptyString(aprovador->AsString()))
        return;

    // The approval is told only when an existing request is approved: a new request saved with an
    // approver is simply stored approved.
    const auto aprova = [&] {
        situacao->SetAsString(QStringLiteral("A"));
        if (!NovaSolicitacao())
            MessageDlg(msgPadrao->Msg(QStringLiteral("Aprovada")), TMsgDlgType::mtInformation, mbOK, 0);
    };
    if (aprovador->AsString() == Kalvora::Operador()) {
        aprova();
        return;
    }
    // Another approver authenticates at this workstation each time the request is saved.
    QString codigo = aprovador->AsString();
    QString nome = cdsReembSupri->FieldByName(QStringLiteral("NMOPERAPROV"))->AsString();
    const QString motivo = msgPadrao->Msg(QStringLiteral("Oper_deve_autentica"));
    if (Lib02900::Autentica_Operador(codigo, nome, motivo, false)) {
        aprova();
    } else {
        situacao->SetAsString(QStringLiteral("P"));
        Consiste::MensErro(motivo, true);
    }
}

void TfrmReembSupri::cdsReembSupriAfterCancel(TDataSet *)
{
    MostraFornecedor();
}

void TfrmReembSupri::cdsReembSupriAfterDelete(TDataSet *)
{
    MostraFornecedor();
}

} // namespace Cli_kmr02000
