/*
 * Runs a modal dialog that proposes a due date from the server's entry date and hands the
 * operator's choice to the caller. CriaDtVencCont creates the form, shows it and reads the result;
 * during the modal run FormActivate loads both dates, and sbtConfirmaClick validates, stores the
 * date and sets boConfirma. The module variables link these steps: FormClose drops boIdCriado so
 * that the next run builds a new form, and the destructor clears the pointer. A load counter pairs
 * InicializaUnidade with FinalizaUnidade.
 */
#include "Cli_kmr02200.h"
#include "Application.h"
#include "Cli_kmr02000.h"
#include "Consiste.h"
#include "DateEditPlus.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include <QCoreApplication>
#include <QtDebug>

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
    // The zero test comes first and short-circuits, so a call without a matching InicializaUnidade
    // cannot drive the counter negative. After two loads, the first call leaves 1 and returns; the
    // second reaches 0 and cleans up.
    if (g_contagemCarga == 0 || --g_contagemCarga > 0)
        return;
    // Called by the package's end, while the application exists (never from static destruction).
    if (QCoreApplication::instance()) {
        // The global is cleared before the delete, so the destructor finds no match and leaves the
        // flags to the lines below.
        TfrmDtVencCont *form = frmDtVencCont;
        frmDtVencCont = nullptr;
        delete form;
    }
    boIdCriado = false;
    boConfirma = false;
    qInfo().noquote() << QStringLiteral("kmr02000: unidade Cli_kmr02200 finalizada");
}

TDateTime ProximaSexta(TDateTime dtEntrada)
{
    // Days count from 1 for Sunday, so Friday is 6. Tuesday (3) adds 6 - 3 = 3 days; Wednesday (4)
    // adds 13 - 4 = 9, and Friday itself adds 7.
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
        // Published after CreateForm has succeeded, so a failed creation leaves both module
        // variables as they were.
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
        // The destructor nulls the global, so a match means that the form still exists; without
        // this test a form already freed would be deleted twice.
        if (frmDtVencCont == form)
            delete form;
        throw;
    }
    // FormActivate cleared the flag for this run, so true comes from sbtConfirmaClick. The form is
    // read after ShowModal returns, so closing must not destroy it before this point.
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

    // The bold group's controls keep the regular font (the entry date alone is bold), so that the
    // captions and the due date's weekday fit the small dialog.
    grbDtEntr = new TGroupBox(grbDadosRel);
    grbDtEntr->SetName(QStringLiteral("grbDtEntr"));
    grbDtEntr->SetAlign(alClient);
    grbDtEntr->Font().SetStyle(fsBold);

    auto rotulo = [this](const char *name, const QString &caption, int left, int width) {
        auto *l = new TLabel(grbDtEntr, caption);
        l->SetName(QString::fromLatin1(name));
        l->SetParentFont(false);
        l->Font().SetStyle(0);
        l->SetBounds(left, 14, width, 16);
        return l;
    };
    auto data = [this](const char *name, int left, int width) {
        auto *d = new TDateEditPlus(grbDtEntr);
        d->SetName(QString::fromLatin1(name));
        d->SetParentFont(false);
        d->Font().SetStyle(0);
        d->SetBounds(left, 32, width, 21);
        d->SetColor(clInfoBk);
        d->SetSaveTime(false);
        d->SetDayNames(NomesDias);
        d->SetValidDateColor(clBlue);
        return d;
    };
    lblDtEntr = rotulo("lblDtEntr", QStringLiteral("Data de Entrada"), 6, 98);
    lblDtEntr->SetEnabled(false);
    depDtEntr = data("depDtEntr", 6, 98);
    depDtEntr->SetEnabled(false);
    depDtEntr->Font().SetStyle(fsBold);

    lblDtVencCont = rotulo("lblDtVencCont", QStringLiteral("Data de Vencimento"), 108, 122);
    depDtVencCont = data("depDtVencCont", 108, 122);
    lblDtVencCont->SetFocusControl(depDtVencCont);

    // The text before the bar is the key that VD_DtVencCont passes to Msg.
    msgPadrao->Messages = QStringList{
        QStringLiteral("DATAVENCMENOR|Data de Vencimento deve ser maior ou igual à Data de Entrada."),
    };
}

TfrmDtVencCont::~TfrmDtVencCont()
{
    // After FormClose a newer dialog may already own the global; an older one destroyed later must
    // not clear it.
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
    // Dropping the time of day lets a due date on the entry day compare as equal; an entry at
    // 14:30 would otherwise be later than that same date.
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
    // Runs first because a refused date leaves by exception, skipping the assignment, the flag and
    // Close.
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
