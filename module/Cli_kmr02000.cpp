// The maintenance screen: unit variables, entry, the screen's own handlers and small helpers.
// The rest of the class is split by concern: Cli_kmr02000_Componentes (components and queries),
// _Carga (loading and display), _Guardas (guards and enabling), _Cabecalho (header fields),
// _Itens (request items and the item grid), _TipoSupri (supply type and its standard items),
// _Gravacao (new request, saving, cancelling, deleting) and _Conclusao (due date, conclusion and
// expense accounting).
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
#include "Dialogs.h"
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
#include <QCoreApplication>
#include <QtDebug>

namespace Cli_kmr02000 {

TfrmReembSupri *frmReembSupri = nullptr;
bool boIdCriado = false;
bool boItensAlterados = false;
qint32 inOperac = 0;

namespace {

int g_contagemCarga = 0;

} // namespace

// ---------------------------------------------------------------------------- unit and entry

void InicializaUnidade()
{
    // The count is tested before it is raised, so only the step from 0 to 1 resets the variables.
    // After two initialisations and one finalisation it stands at 1, and a further initialisation
    // resets nothing.
    if (g_contagemCarga++ == 0) {
        boIdCriado = false;
        inOperac = 0;
    }
}

void FinalizaUnidade()
{
    if (g_contagemCarga == 0 || --g_contagemCarga > 0)
        return;
    // The package ends while the application exists (the host ends it after its event loop, before
    // its main window goes): an integration screen the conclusion left and the maintenance screen
    // go now, not with the main window.
    if (QCoreApplication::instance()) {
        Lib00101::LiberaManutencao();
        TfrmReembSupri *form = frmReembSupri;
        frmReembSupri = nullptr;
        delete form;
    }
    boIdCriado = false;
    inOperac = 0;
    qInfo().noquote() << QStringLiteral("kmr02000: unidade Cli_kmr02000 finalizada");
}

int ContagemCarga()
{
    return g_contagemCarga;
}

void CriaReembSupri()
{
    Showavi::TAguarde aguarde(Application()->MainForm(), 1, true);
    // A screen created but never activated (its showing failed) is shown again, not doubled.
    if (!boIdCriado && !frmReembSupri) {
        try {
            Application()->CreateForm(frmReembSupri);
        } catch (...) {
            // Covers a failure both before and after the pointer was stored, since deleting null
            // does nothing. With the pointer null again, the next call can create the screen
            // afresh.
            delete frmReembSupri;
            frmReembSupri = nullptr;
            throw;
        }
    }
    aguarde.FimAnimacao();
    frmReembSupri->Show();
    frmReembSupri->SetWindowState(wsMaximized);
}

// ---------------------------------------------------------------------------- construction

TfrmReembSupri::TfrmReembSupri(QWidget *owner) : TfrmPadrao(owner)
{
    SetName(QStringLiteral("frmReembSupri"));
    SetCaption(QStringLiteral("Reembolso de Suprimento de Valores"));
    SetFormStyle(fsMDIChild);
    lblCodTela->SetCaption(QStringLiteral("KMR02000"));

    CriaDados();
    CriaConsultas();
    CriaMenusEBotoes();
    CriaImpressao();
    CriaFormulario();
    CriaPaginaItens();
    CriaGradePadrao();
    PreencheMensagens();
    LigaCabecalho();
    LigaItens();
    LigaGravacao();
    LigaConclusao();
    fraComprovantes = new TfraComprovantes(this);

    netReembSupri = new TNetConnection(this);
    netReembSupri->setObjectName(QStringLiteral("netReembSupri"));
    netReembSupri->SetServerName(NomeServidor);
    netReembSupri->SetThrowException(false);
    netReembSupri->BeforeConnect = [this](TNetConnection *c) { netReembSupriBeforeConnect(c); };
    OnCloseQuery = [this](QObject *s, bool &c) { FormCloseQuery(s, c); };
}

TfrmReembSupri::~TfrmReembSupri()
{
    // Nothing may call back into the screen while its parts go.
    dtsPadrao->OnStateChange = nullptr;
    dtsItens->OnStateChange = nullptr;
    for (TDataSet *ds : {static_cast<TDataSet *>(cdsReembSupri), static_cast<TDataSet *>(cdsItens)}) {
        ds->AfterScroll = nullptr;
        ds->BeforeEdit = nullptr;
        ds->BeforeDelete = nullptr;
        ds->AfterCancel = nullptr;
        ds->AfterDelete = nullptr;
        for (TField *f : ds->Fields()) {
            f->OnGetText = nullptr;
            f->OnSetText = nullptr;
            f->OnChange = nullptr;
        }
    }
    if (medCdForneced)
        medCdForneced->OnChange = nullptr;
    // The unit variables are cleared only by the instance they refer to. Clearing boIdCriado as
    // well as the pointer matters, because CriaReembSupri creates a screen only when both are
    // clear.
    if (frmReembSupri == this) {
        frmReembSupri = nullptr;
        boIdCriado = false;
    }
}

// ---------------------------------------------------------------------------- helpers

QString TfrmReembSupri::Campo(const QString &field) const
{
    // With the dataset closed a field reads as empty text, so Situacao and the other callers need
    // no check of their own before the requests are loaded.
    if (!cdsReembSupri->Active())
        return QString();
    return cdsReembSupri->FieldByName(field)->AsString();
}

QString TfrmReembSupri::Situacao() const
{
    return Campo(QStringLiteral("IDSITUSOLISUP"));
}

void TfrmReembSupri::TestaStatus(const Variant &answer)
{
    const VariantArray &a = answer.ToArray();
    // An empty answer is read as an empty text, which fails the "OK" test, so element 0 is not
    // read from an array that has none.
    const Variant first = a.isEmpty() ? Variant(QString()) : a.first();
    if (first != Variant(QStringLiteral("OK")))
        Consiste::MensErro(first.ToString(), true);
}

void TfrmReembSupri::MostraFornecedor()
{
    // The handler is detached because the text set below is a display and not typing by the
    // operator. It is attached again in the last line, so a new early return in between would
    // leave typing unnoticed.
    medCdForneced->OnChange = nullptr;
    // The old mask goes first, so that a number longer than the previous kind's mask is not cut.
    medCdForneced->SetEditMask(QString());
    medCdForneced->SetText(Campo(QStringLiteral("NRINSJURFORN")));
    medCdForneced->SetMaxLength(0);
    medCdForneced->SetEditMask(Consiste::PictPess(Campo(QStringLiteral("IDTPIJURFORN"))));
    medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
}

bool TfrmReembSupri::OperadorAprovador()
{
    // Closed first so that the new parameters take effect on reopening: each call asks again for
    // the current operator and the supplier of the current request. One row is enough for a yes.
    qryOperAcesso->Close();
    qryOperAcesso->ParamByName(QStringLiteral("P_CDOPERADOR"))->SetAsString(Kalvora::Operador());
    qryOperAcesso->ParamByName(QStringLiteral("P_CDFORNECED"))->SetAsString(Campo(QStringLiteral("CDFORNBENEF")));
    qryOperAcesso->Open();
    return !qryOperAcesso->IsEmpty();
}

// ---------------------------------------------------------------------------- screen

void TfrmReembSupri::FormCreate(QObject *Sender)
{
    TfrmPadrao::FormCreate(Sender);
    // Connecting leads to netReembSupriBeforeConnect, which supplies host and port, so Kalvora's
    // configuration has to be loaded by now.
    netReembSupri->SetConnected(true);
    // In this mode the requesting branch cannot be chosen: label, box and search button are
    // disabled together, and the box takes the colour of the background.
    const bool modoFilial = Kalvora::ModuFili();
    lblFiliSolicitante->SetEnabled(!modoFilial);
    dbeCdFiliSolicitante->SetEnabled(!modoFilial);
    BtnPesqFiliSolicitante->SetEnabled(!modoFilial);
    dbeCdFiliSolicitante->SetColor(modoFilial ? clBtnFace : clInfoBk);
    pgcPadrao->SetActivePage(tshFolhaDados);
}

void TfrmReembSupri::FormActivate(QObject *Sender)
{
    TfrmPadrao::FormActivate(Sender);
    if (!boIdCriado) {
        boIdCriado = true;
        EscolheMascaraFiliais();
        Cli_kmr02100::CriaFiltroReembSupri();
    }
    const QString mascara = Kalvora::DBPict(0);
    cdsItens->FieldByName(QStringLiteral("CDARVPROD"))->SetEditMask(mascara);
    qryProduto->FieldByName(QStringLiteral("CDARVPROD"))->SetEditMask(mascara);
    qryProduto->FieldByName(QStringLiteral("CDPRODUTO"))->SetEditMask(mascara);
}

void TfrmReembSupri::EscolheMascaraFiliais()
{
    // The four-digit mask would blank a registered code with letters (and so lose it when the box
    // writes back): such a registry gets a mask that takes letters too, or none at all.
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(QString());
    qryFilial->Open();
    bool digitos = true, alfanumericos = true;
    TField *codigo = qryFilial->FieldByName(QStringLiteral("CDFILIAL"));
    for (qryFilial->First(); !qryFilial->Eof(); qryFilial->Next()) {
        for (const QChar c : codigo->AsString().trimmed()) {
            digitos = digitos && c.isDigit();
            alfanumericos = alfanumericos && c.isLetterOrNumber();
        }
    }
    qryFilial->Close();
    const QString mascara = digitos ? MascaraCodigo : alfanumericos ? QStringLiteral("aaaa;0; ") : QString();
    for (const char *campo : {"CDFILISOLI", "CDFILAPROVSOLI"})
        cdsReembSupri->FieldByName(QString::fromLatin1(campo))->SetEditMask(mascara);
}

bool TfrmReembSupri::HaAlteracoes() const
{
    return inOperac != 0 || IsEditing(cdsReembSupri) || IsEditing(cdsItens);
}

void TfrmReembSupri::FormCloseQuery(QObject *, bool &CanClose)
{
    if (!HaAlteracoes())
        return;
    // Leaving is asked first, No being the safe answer; Yes drops the change as Cancelar does.
    if (MessageDlg(msgPadrao->Msg(QStringLiteral("Descarta")), TMsgDlgType::mtConfirmation,
                   mbYes | mbNo | MsgDlgDefault(mbNo), 0) != mrYes) {
        CanClose = false;
        return;
    }
    DescartaAlteracoes();
}

void TfrmReembSupri::DescartaAlteracoes()
{
    // The screen is going: the change is undone without reading the list again.
    if (IsEditing(cdsItens))
        cdsItens->Cancel();
    inOperac = 0;
    boItensAlterados = false;
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->Cancel();
    Habilita();
}

void TfrmReembSupri::FormClose(QObject *Sender, TCloseAction &Action)
{
    TfrmPadrao::FormClose(Sender, Action);
    Lib00101::LiberaManutencao();
    netReembSupri->SetConnected(false);
}

void TfrmReembSupri::netReembSupriBeforeConnect(TNetConnection *Sender)
{
    // A null Sender stands for the screen's own connection, so the handler can also be called
    // directly.
    TNetConnection *c = Sender ? Sender : netReembSupri;
    c->SetHost(Kalvora::WebURL());
    c->SetPort(quint16(Kalvora::WebPort()));
}

void TfrmReembSupri::pgcPadraoChange(QObject *Sender)
{
    TfrmPadrao::pgcPadraoChange(Sender);
    const bool itens = pgcPadrao->ActivePage() == tshItensReemb;
    mnuItensReemb->SetChecked(itens);
    if (itens && dbgItensReemb->CanFocus())
        dbgItensReemb->SetFocus();
    Habilita();
    fraComprovantes->Atualiza();
}

void TfrmReembSupri::mnuItensReembClick(QObject *)
{
    pgcPadrao->SetActivePage(tshItensReemb);
}

void TfrmReembSupri::mnuFiltroClick(QObject *)
{
    sbtFiltro->Click();
}

void TfrmReembSupri::sbtFiltroClick(QObject *)
{
    // The same call as on the first activation, so the filter opens in one way however it is
    // reached.
    Cli_kmr02100::CriaFiltroReembSupri();
}

void TfrmReembSupri::mnuConcluiReembClick(QObject *)
{
    // Clicks the tool button instead of repeating the command, so menu and tool bar share the one
    // handler bound to the button. The filter and accounting menu items work the same way.
    sbtConcluiReemb->Click();
}

void TfrmReembSupri::mnuContabClick(QObject *)
{
    sbtContab->Click();
}

} // namespace Cli_kmr02000
