// The maintenance screen: the edit guards of a request and the enabling rules of commands,
// pages and fields.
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

// ---------------------------------------------------------------------------- guards

void TfrmReembSupri::Vd_Acesso()
{
    // A request still being inserted has nothing stored to protect, so it passes before any status
    // or operator is looked at.
    if (cdsReembSupri->State() == TDataSetState::dsInsert)
        return;
    const QString situacao = Situacao();
    // Only P and A are judged here. L and C pass, so a caller must refuse those itself, as
    // cdsReembSupriBeforeEdit does before the call and sbtExcluirClick after it.
    if (situacao != QLatin1String("P") && situacao != QLatin1String("A"))
        return;
    if (OperadorAprovador())
        return;
    // The requester keeps the right to change a request only while it is P. Once it is A, the same
    // operator falls through to the refusal unless OperadorAprovador has already let them in.
    if (situacao == QLatin1String("P") && Kalvora::Operador() == Campo(QStringLiteral("CDOPERSOLI")))
        return;
    Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Oper_nao_altera")), true);
}

void TfrmReembSupri::Vd_Status()
{
    // Only a request at rest is judged. cdsReembSupriBeforePost may already have set the status to
    // A when a refused save goes back to edit state, and that open change must not be stopped
    // here.
    if (cdsReembSupri->State() != TDataSetState::dsBrowse)
        return;
    const QString situacao = Situacao();
    if (situacao == QLatin1String("L"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Altera_L")), true);
    if (situacao == QLatin1String("C"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Altera_C")), true);
    // A is refused to everyone here, approvers included, which is stricter than
    // cdsReembSupriBeforeEdit.
    if (situacao == QLatin1String("A"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Altera_A")), true);
}

// Runs before the dataset enters edit state, so a refusal leaves the request as it was. A has no
// refusal of its own here, because Vd_Acesso still admits an approver to an approved request.
// VoltaAEditar takes the BeforeEdit handler off while it reopens a refused save.
void TfrmReembSupri::cdsReembSupriBeforeEdit(TDataSet *)
{
    const QString situacao = Situacao();
    if (situacao == QLatin1String("L"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Altera_L")), true);
    if (situacao == QLatin1String("C"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Altera_C")), true);
    Vd_Acesso();
}

void TfrmReembSupri::sbtAlterarClick(QObject *Sender)
{
    if (pgcPadrao->ActivePage() == tshItensReemb) {
        cdsItens->Edit();
        return;
    }
    TfrmPadrao::sbtAlterarClick(Sender);
    // The page is read again because starting the edit can move the screen from the list to the
    // form. Focus must land on an enabled field: with status A, HabilitaCamposEdicao leaves only
    // the approver's controls open.
    if (pgcPadrao->ActivePage() == tshFormulario) {
        if (Situacao() == QLatin1String("A"))
            cdsReembSupri->FieldByName(QStringLiteral("CDOPERAPROV"))->FocusControl();
        else
            cdsReembSupri->FieldByName(QStringLiteral("CDFILAPROVSOLI"))->FocusControl();
    }
}

void TfrmReembSupri::sbtExcluirClick(QObject *Sender)
{
    // Asked first for both pages, so an operator without the right is refused before an item or a
    // request is touched.
    Vd_Acesso();
    if (pgcPadrao->ActivePage() == tshItensReemb) {
        cdsItens->Delete();
        return;
    }
    // Only P reaches the actual deletion. An approver passes Vd_Acesso with A but is still stopped
    // here.
    const QString situacao = Situacao();
    if (situacao == QLatin1String("P"))
        TfrmPadrao::sbtExcluirClick(Sender);
    else if (situacao == QLatin1String("A"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Excl_erro_A")), true);
    else if (situacao == QLatin1String("L"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Excl_erro_L")), true);
    else if (situacao == QLatin1String("C"))
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("Excl_erro_C")), true);
}

void TfrmReembSupri::cdsReembSupriBeforeDelete(TDataSet *)
{
    Showavi::TAguarde aguarde(Application()->MainForm(), 1);
    // The server deletes first, while the key can still be read from the current row. If
    // TestaStatus refuses the answer, the local row is not removed.
    const Variant answer = netReembSupri->AppServer().Call(
        QStringLiteral("SetExclReemb"), {Campo(QStringLiteral("CDFILISOLI")), Campo(QStringLiteral("NRSOLISUPRI"))});
    TestaStatus(answer);
}

// ---------------------------------------------------------------------------- enabling

void TfrmReembSupri::dtsPadraoStateChange(QObject *)
{
    const bool enable = cdsReembSupri->Active()
                        && (Situacao() == QLatin1String("P") || cdsReembSupri->State() == TDataSetState::dsInsert);
    HabilitaCamposEdicao(enable);
    Habilita();
}

void TfrmReembSupri::dtsItensStateChange(QObject *)
{
    if (dtsPadrao->State() != TDataSetState::dsInsert)
        Habilita();
}

void TfrmReembSupri::Habilita()
{
    // Done before the inOperac test, so the receipts page follows state changes during an
    // operation too.
    if (fraComprovantes)
        fraComprovantes->Habilita();
    // While an operation is open, the commands keep the state they already have. Code that ends
    // one must zero inOperac before calling this, as sbtConfirmarClick and sbtCancelarClick do.
    if (inOperac != 0)
        return;
    const TDataSetState s = dtsPadrao->State();
    const bool sBrowse = s == TDataSetState::dsBrowse;
    const bool sInsert = s == TDataSetState::dsInsert;
    const bool sEditando = IsEditing(s);
    const bool vazio = cdsReembSupri->IsEmpty();
    TTabSheet *ativa = pgcPadrao->ActivePage();

    struct TComando {
        TMenuItem *Menu;
        TButtonFlat *Botao;
    };
    const TComando comandos[] = {{mnuIncluir, sbtIncluir}, {mnuAlterar, sbtAlterar}, {mnuExcluir, sbtExcluir},
                                 {mnuProcurar, sbtProcurar}, {mnuVerificar, sbtVerificar},
                                 {mnuConfirmar, sbtConfirmar}, {mnuCancelar, sbtCancelar}};
    // The menu items hold the rule and the buttons mirror them, so this has to run after the last
    // of these menu items is set.
    auto copiaBotoes = [&] {
        for (const TComando &c : comandos)
            c.Botao->SetEnabled(c.Menu->Enabled());
    };
    auto pagina = [](TTabSheet *page, TMenuItem *item, bool enabled) {
        page->SetEnabled(enabled);
        if (item)
            item->SetEnabled(enabled);
    };

    if (ativa == tshFolhaDados || ativa == tshFormulario) {
        const QString situacao = Situacao();
        mnuConfirmar->SetEnabled(sEditando);
        mnuCancelar->SetEnabled(sEditando);
        mnuIncluir->SetEnabled(sBrowse);
        for (TMenuItem *m : {mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar})
            m->SetEnabled(sBrowse && !vazio);
        copiaBotoes();
        dbnPadrao->SetEnabled(sBrowse);
        // The pages' final states first, then the page to show: the active page is never the one
        // being disabled (a page control would move to another page by itself).
        bool lista = !sEditando, formulario = !sInsert, itens = !sEditando, menuItens = !sEditando;
        // Browsing with rows opens all three pages and an empty list only tshFolhaDados. An edit
        // opens only tshFormulario, while an insert opens tshFormulario and tshItensReemb.
        TTabSheet *destino = ativa;
        if (!sEditando && vazio) {
            lista = true;
            destino = tshFolhaDados;
            formulario = itens = menuItens = false;
        }
        if (sEditando) {
            formulario = true;
            if (ativa == tshFolhaDados)
                destino = tshFormulario;
            itens = sInsert;
        }
        if (destino != ativa) {
            // The target may still be disabled. Inserting into an empty list starts on
            // tshFolhaDados with tshFormulario off, so the form is enabled, then shown, and only
            // then is the list disabled.
            pagina(destino, nullptr, true);
            pgcPadrao->SetActivePage(destino);
        }
        pagina(tshFolhaDados, mnuFolhaDados, lista);
        pagina(tshFormulario, mnuFormulario, formulario);
        pagina(tshItensReemb, mnuItensReemb, itens);
        // Must follow the pagina call above, which gave this menu the page's value. During an
        // insert the page is open but its menu item stays off.
        mnuItensReemb->SetEnabled(menuItens);
        mnuContab->SetEnabled(sBrowse && !vazio && situacao == QLatin1String("C"));
        sbtContab->SetEnabled(mnuContab->Enabled());
        mnuFiltro->SetEnabled(sBrowse);
        sbtFiltro->SetEnabled(mnuFiltro->Enabled());
        // Concluding needs A and the accounting entry needs C, so the two are not enabled
        // together.
        sbtConcluiReemb->SetEnabled(sBrowse && !vazio && situacao == QLatin1String("A"));
        mnuConcluiReemb->SetEnabled(sbtConcluiReemb->Enabled());
        HabilitaImpressao();
    } else if (ativa == tshItensReemb && !sInsert) {
        const TDataSetState t = dtsItens->State();
        const bool tBrowse = t == TDataSetState::dsBrowse;
        const bool tEditando = IsEditing(t);
        const bool itensVazio = cdsItens->IsEmpty();
        mnuConfirmar->SetEnabled(tEditando);
        mnuCancelar->SetEnabled(tEditando);
        mnuIncluir->SetEnabled(tBrowse);
        for (TMenuItem *m : {mnuAlterar, mnuExcluir, mnuProcurar})
            m->SetEnabled(tBrowse && !itensVazio);
        mnuVerificar->SetEnabled(tBrowse);
        mnuContab->SetEnabled(false);
        sbtContab->SetEnabled(false);
        mnuFiltro->SetEnabled(false);
        sbtFiltro->SetEnabled(false);
        sbtConcluiReemb->SetEnabled(false);
        mnuConcluiReemb->SetEnabled(false);
        copiaBotoes();
        HabilitaImpressao();
        // Moving to another request would replace the items on screen, so both datasets must be
        // browsing.
        dbnPadrao->SetEnabled(sBrowse && tBrowse);
        pagina(tshFolhaDados, mnuFolhaDados, !tEditando);
        pagina(tshFormulario, mnuFormulario, !tEditando);
        if (!sEditando && vazio) {
            pagina(tshFolhaDados, mnuFolhaDados, true);
            pgcPadrao->SetActivePage(tshFolhaDados);
            // The second pass finds tshFolhaDados active and takes the first branch, so the call
            // repeats only once.
            Habilita();
        }
    }
}

void TfrmReembSupri::HabilitaCamposEdicao(bool enable)
{
    const bool inserindo = dtsPadrao->State() == TDataSetState::dsInsert;
    for (TControl *c : std::initializer_list<TControl *>{Label1, dbeCdFiliSolicitada, BtnPesqFilSolicitada, Label3,
                                                         dbeCdCtrCusto, BtnPesqCtroCusto, lblFornBenef, medCdForneced,
                                                         BtnPesqFornecedBene, Label12, depDeUti, Label13, depAteUti,
                                                         dbrReceber, mmoObservacao})
        c->SetEnabled(enable);
    // These controls open only for a new request. Editing a stored one leaves them disabled, even
    // with status P.
    for (TControl *c : std::initializer_list<TControl *>{lblFiliSolicitante, dbeCdFiliSolicitante, BtnPesqFiliSolicitante,
                                                         lblTipo, dbeCdTipoSup, BtnPesqTipoSup})
        c->SetEnabled(inserindo);
    // With status A, `enable` arrives false from dtsPadraoStateChange, yet an approver still gets
    // these three controls. In other states they follow `enable`: open for P or an insert, closed
    // for L and C.
    const bool aprovador = Situacao() == QLatin1String("A") ? OperadorAprovador() : enable;
    for (TControl *c : std::initializer_list<TControl *>{lblOperAprov, dbeCdOperApr, BtnPesqOperApr})
        c->SetEnabled(aprovador);
}

} // namespace Cli_kmr02000
