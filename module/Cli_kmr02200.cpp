#include "Cli_kmr02200.h"
#include "Application.h"
#include "Cli_kmr02000.h"
#include "Consiste.h"
#include "DateEditPlus.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include <QCoreApplication>

namespace Cli_kmr02200 {

TfrmDtVencCont *frmDtVencCont = nullptr;
bool boIdCriado = false;
bool boConfirma = false;

namespace {

int g_contagemCarga = 0;

const QStringList NomesDias = {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                               QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                               QStringLiteral("Sábado")};

/** The hourglass for the life of a scope, back to the default however the scope ends. */
struct TAmpulheta {
    TAmpulheta() { Screen()->SetCursor(crHourGlass); }
    ~TAmpulheta() { Screen()->SetCursor(crDefault); }
};

} // namespace

void InicializaUnidade()
{
    if (g_contagemCarga++ > 0)
        return;
    frmDtVencCont = nullptr;
    boIdCriado = false;
    boConfirma = false;
}

void FinalizaUnidade()
{
    if (g_contagemCarga == 0 || --g_contagemCarga > 0)
        return;
    // Widgets can only be freed while the application object lives.
    if (frmDtVencCont && QCoreApplication::instance())
        delete frmDtVencCont;
}

TDateTime ProximaSexta(TDateTime dtEntrada)
{
    const int d = DayOfWeek(dtEntrada);
    return TDateTime(DateOf(dtEntrada).Value + (d <= 3 ? 6 - d : 13 - d));
}

bool CriaDtVencCont(TDateTime &dtVencimento)
{
    TAmpulheta ampulheta;
    if (!boIdCriado) {
        TfrmDtVencCont *form = nullptr;
        try {
            Application()->CreateForm(form, Application()->MainWindow());
        } catch (...) {
            delete form;
            throw;
        }
        frmDtVencCont = form;
        boIdCriado = true;
    }
    TfrmDtVencCont *form = frmDtVencCont;
    try {
        form->ShowModal();
    } catch (...) {
        // The run ended without closing (the server's date could not be read): the dialog goes, so
        // the next conclusion starts with a fresh one.
        boConfirma = false;
        if (frmDtVencCont == form)
            delete form;
        throw;
    }
    if (boConfirma)
        dtVencimento = form->dtVencCont;
    return boConfirma;
}

// ---------------------------------------------------------------------------- the dialog

TfrmDtVencCont::TfrmDtVencCont(QWidget *owner) : TfrmRotiGeral(owner)
{
    SetName(QStringLiteral("frmDtVencCont"));
    SetCaption(QStringLiteral("Data de Vencimento da Conta a Pagar"));
    lblCodTela->SetCaption(QStringLiteral("KMR02200"));
    SetClientWidth(326);
    SetClientHeight(87);

    grbDtEntr = new TGroupBox(grbDadosRel);
    grbDtEntr->SetName(QStringLiteral("grbDtEntr"));
    grbDtEntr->SetBounds(6, 8, 228, 72);
    grbDtEntr->Font().SetStyle(fsBold);

    auto data = [this](const char *name, int left) {
        auto *d = new TDateEditPlus(grbDtEntr);
        d->SetName(QString::fromLatin1(name));
        d->SetBounds(left, 36, 106, 21);
        d->SetColor(clInfoBk);
        d->SetSaveTime(false);
        d->SetDayNames(NomesDias);
        d->SetValidDateColor(clBlue);
        return d;
    };
    lblDtEntr = new TLabel(grbDtEntr, QStringLiteral("Data de Entrada"));
    lblDtEntr->SetName(QStringLiteral("lblDtEntr"));
    lblDtEntr->SetBounds(8, 18, 106, 16);
    lblDtEntr->SetEnabled(false);
    depDtEntr = data("depDtEntr", 8);
    depDtEntr->SetEnabled(false);
    depDtEntr->Font().SetStyle(fsBold);

    lblDtVencCont = new TLabel(grbDtEntr, QStringLiteral("Data de Vencimento"));
    lblDtVencCont->SetName(QStringLiteral("lblDtVencCont"));
    lblDtVencCont->SetBounds(116, 18, 106, 16);
    depDtVencCont = data("depDtVencCont", 116);
    lblDtVencCont->SetFocusControl(depDtVencCont);

    msgPadrao->Messages = QStringList{
        QStringLiteral("DATAVENCMENOR|Data de Vencimento deve ser maior ou igual à Data de Entrada."),
    };
}

TfrmDtVencCont::~TfrmDtVencCont()
{
    if (frmDtVencCont == this) {
        frmDtVencCont = nullptr;
        boIdCriado = false;
    }
}

void TfrmDtVencCont::FormActivate(QObject *Sender)
{
    TfrmRotiGeral::FormActivate(Sender);
    boConfirma = false;
    if (!Cli_kmr02000::frmReembSupri)
        throw Exception(QStringLiteral("A tela de reembolso de suprimento não está aberta."));
    const Variant answer = Cli_kmr02000::frmReembSupri->netReembSupri->AppServer().Call(QStringLiteral("GetData"));
    const TDateTime entrada = DateOf(Consiste::CheckResultServ(answer, true, 0).ToDateTime());
    depDtEntr->SetDate(entrada);
    depDtVencCont->SetDate(ProximaSexta(entrada));
    if (depDtVencCont->CanFocus())
        depDtVencCont->SetFocus();
}

void TfrmDtVencCont::FormClose(QObject *Sender, TCloseAction &Action)
{
    TfrmRotiGeral::FormClose(Sender, Action);
    boIdCriado = false;
}

void TfrmDtVencCont::sbtConfirmaClick(QObject *)
{
    VD_DtVencCont();
    dtVencCont = depDtVencCont->GetDate();
    boConfirma = true;
    Close();
}

void TfrmDtVencCont::VD_DtVencCont()
{
    depDtVencCont->CheckValidDate();
    if (depDtEntr->GetDate() > depDtVencCont->GetDate()) {
        if (depDtVencCont->CanFocus())
            depDtVencCont->SetFocus();
        Consiste::MensErro(msgPadrao->Msg(QStringLiteral("DATAVENCMENOR")), true);
    }
}

} // namespace Cli_kmr02200
