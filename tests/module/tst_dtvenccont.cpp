// The payable due-date dialog: the entry date from the application server (whatever the
// workstation's clock says), the Friday it proposes for each weekday, the check of the due date
// and what reaches the caller, against the real server on loopback with the real dialog offscreen.
#include "Cli_kmr02200.h"
#include "DateEditPlus.h"
#include "gravador.h"
#include "GuiTest.h"
#include "modulefixture.h"
#include <QtTest>

using namespace ModuleTest;
using Cli_kmr02200::TfrmDtVencCont;

namespace {

TDateTime Dia(int y, int m, int d)
{
    return EncodeDate(y, m, d);
}

} // namespace

class TstDtVencCont : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:

    void aparencia();
    void proposta_data();
    void proposta();
    void confirmacao_data();
    void confirmacao();
    void teclado_data();
    void teclado();
    void servidorInacessivel();

private:
    /** Runs the dialog with `acao` as the operator's part; returns what CriaDtVencCont gave. */
    bool Executa(const std::function<void(TfrmDtVencCont *)> &acao, TDateTime &data);

    std::unique_ptr<TAmbiente> m_amb;
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
};

void TstDtVencCont::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_amb = std::make_unique<TAmbiente>();
    QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
    QVERIFY2(m_amb->Entra(QStringLiteral("BRUNO")), qPrintable(m_amb->Erro));
}

void TstDtVencCont::Cleanup()
{
    m_amb.reset();
    Application()->ProcessMessages();
    // Every run frees its dialog.
    QCOMPARE(Cli_kmr02200::frmDtVencCont, nullptr);
    QVERIFY(!Cli_kmr02200::boIdCriado);
    QCOMPARE(Screen()->Cursor(), crDefault);
    m_dlg.reset();
}

bool TstDtVencCont::Executa(const std::function<void(TfrmDtVencCont *)> &acao, TDateTime &data)
{
    // The dialog reads the server's date through the maintenance screen's connection.
    if (!Cli_kmr02000::frmReembSupri)
        m_amb->AbreTela();
    m_amb->OutroModal = [&](TForm *f) {
        auto *d = dynamic_cast<TfrmDtVencCont *>(f);
        QVERIFY(d);
        QCOMPARE(Cli_kmr02200::frmDtVencCont, d);
        QVERIFY(Cli_kmr02200::boIdCriado);
        acao(d);
    };
    bool ok = false;
    Despacha([&] { ok = Cli_kmr02200::CriaDtVencCont(data); });
    Application()->ProcessMessages();
    return ok;
}

void TstDtVencCont::aparencia()
{
    TDateTime data;
    const bool ok = Executa(
        [](TfrmDtVencCont *d) {
            QCOMPARE(d->Caption(), QStringLiteral("Data de Vencimento da Conta a Pagar"));
            QCOMPARE(d->lblCodTela->Caption(), QStringLiteral("KMR02200"));
            QCOMPARE(d->ClientWidth(), 326);
            QCOMPARE(d->ClientHeight(), 87);
            QCOMPARE(d->lblDtEntr->Caption(), QStringLiteral("Data de Entrada"));
            QCOMPARE(d->lblDtVencCont->Caption(), QStringLiteral("Data de Vencimento"));
            QVERIFY(d->grbDtEntr->Font().Style() & fsBold);
            QVERIFY(!d->lblDtEntr->Enabled());
            // The entry date is shown, never typed; the due date is the one place to type.
            QVERIFY(!d->depDtEntr->Enabled());
            QVERIFY(d->depDtEntr->Font().Style() & fsBold);
            QVERIFY(d->depDtVencCont->Enabled());
            QCOMPARE(d->ActiveControl(), static_cast<TWinControl *>(d->depDtVencCont));
            for (TDateEditPlus *e : {d->depDtEntr, d->depDtVencCont}) {
                QCOMPARE(e->Color(), clInfoBk);
                QVERIFY(!e->SaveTime());
                QCOMPARE(e->ValidDateColor(), clBlue);
                QCOMPARE(e->DayNames(), (QStringList{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}));
            }
            QCOMPARE(d->msgPadrao->Msg(QStringLiteral("DATAVENCMENOR")),
                     QStringLiteral("Data de Vencimento deve ser maior ou igual à Data de Entrada."));
            d->sbtFechar->Click();
        },
        data);
    QVERIFY(!ok);
    QVERIFY(!Cli_kmr02200::boConfirma);
}

void TstDtVencCont::proposta_data()
{
    QTest::addColumn<QDate>("entrada");
    QTest::addColumn<int>("dias");
    QTest::addRow("Sunday: Friday of the same week") << QDate(2025, 3, 9) << 5;
    QTest::addRow("Monday: Friday of the same week") << QDate(2025, 3, 10) << 4;
    QTest::addRow("Tuesday: Friday of the same week") << QDate(2025, 3, 11) << 3;
    QTest::addRow("Wednesday: Friday of the next week") << QDate(2025, 3, 12) << 9;
    QTest::addRow("Thursday: Friday of the next week") << QDate(2025, 3, 13) << 8;
    QTest::addRow("Friday: Friday of the next week") << QDate(2025, 3, 14) << 7;
    QTest::addRow("Saturday: Friday of the next week") << QDate(2025, 3, 15) << 6;
    QTest::addRow("Friday across a year") << QDate(2021, 12, 31) << 7;
}

void TstDtVencCont::proposta()
{
    QFETCH(QDate, entrada);
    QFETCH(int, dias);
    TGravador servidor(*m_amb, entrada);
    m_amb->AbreTela();
    servidor.Limpa();
    const TDateTime esperada = TDateTime::FromQDate(entrada.addDays(dias));
    TDateTime data;
    const bool ok = Executa(
        [&](TfrmDtVencCont *d) {
            QCOMPARE(d->depDtEntr->GetDate(), TDateTime::FromQDate(entrada));
            QCOMPARE(d->depDtVencCont->GetDate(), esperada);
            QCOMPARE(d->depDtVencCont->WeekDayText(), QStringLiteral("Sexta"));
            d->sbtConfirma->Click();
        },
        data);
    QVERIFY(ok);
    QVERIFY(Cli_kmr02200::boConfirma);
    // The proposal reaches the caller after the dialog is gone.
    QCOMPARE(data, esperada);
    QCOMPARE(servidor.Chamadas(), QStringList{QStringLiteral("KMR02000.rdmReembSupri.GetData")});
    QVERIFY(m_dlg->Shown.isEmpty());
}

void TstDtVencCont::confirmacao_data()
{
    QTest::addColumn<QString>("digitada");
    QTest::addColumn<bool>("aceita");
    QTest::addColumn<QString>("mensagem");
    const QString menor = QStringLiteral("Data de Vencimento deve ser maior ou igual à Data de Entrada.");
    QTest::addRow("equal to the entry date") << "14/03/2025" << true << "";
    QTest::addRow("a later date, not a Friday") << "02/04/2025" << true << "";
    QTest::addRow("one day before the entry date") << "13/03/2025" << false << menor;
    QTest::addRow("a year before") << "14/03/2024" << false << menor;
    QTest::addRow("empty") << "" << false << menor;
    QTest::addRow("no such day") << "31/02/2025" << false << "Data inválida.";
}

void TstDtVencCont::confirmacao()
{
    QFETCH(QString, digitada);
    QFETCH(bool, aceita);
    QFETCH(QString, mensagem);
    TDateTime data = Dia(1999, 1, 1);
    const bool ok = Executa(
        [&](TfrmDtVencCont *d) {
            d->depDtVencCont->SetText(digitada);
            Despacha([d] { d->sbtConfirma->Click(); });
            if (aceita)
                return;
            // Refused: the dialog stays open with what was typed, the focus on the due date.
            QVERIFY(d->Modal());
            QCOMPARE(d->ModalResult(), mrNone);
            QVERIFY(!Cli_kmr02200::boConfirma);
            QCOMPARE(d->ActiveControl(), static_cast<TWinControl *>(d->depDtVencCont));
            QCOMPARE(d->depDtVencCont->Text(), digitada.isEmpty() ? QString() : digitada);
            // Then the operator gives up with the window's own close.
            d->close();
        },
        data);
    QCOMPARE(ok, aceita);
    QCOMPARE(Cli_kmr02200::boConfirma, aceita);
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    if (aceita)
        QCOMPARE(data, TDateTime::FromQDate(QDate::fromString(digitada, QStringLiteral("dd/MM/yyyy"))));
    else
        QCOMPARE(data, Dia(1999, 1, 1));   // the caller's date is left alone
}

void TstDtVencCont::teclado_data()
{
    // Keys typed into the due date, which has the focus: "\r" Enter, "\x1b" Esc, other texts typed.
    QTest::addColumn<QStringList>("teclas");
    QTest::addColumn<bool>("aceita");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("mensagem");
    const QString menor = QStringLiteral("Data de Vencimento deve ser maior ou igual à Data de Entrada.");
    QTest::addRow("Enter confirms the proposal") << QStringList{"\r"} << true << "21/03/2025" << "";
    QTest::addRow("Esc cancels") << QStringList{"\x1b"} << false << "" << "";
    QTest::addRow("a date typed over the proposal, Enter") << QStringList{"28/03/25", "\r"} << true << "28/03/2025" << "";
    QTest::addRow("a refused date keeps the dialog, then Esc")
        << QStringList{"13/03/25", "\r", "\x1b"} << false << "" << menor;
}

void TstDtVencCont::teclado()
{
    QFETCH(QStringList, teclas);
    QFETCH(bool, aceita);
    QFETCH(QString, data);
    QFETCH(QString, mensagem);
    TDateTime escolhida;
    const bool ok = Executa(
        [&](TfrmDtVencCont *d) {
            QCOMPARE(d->ActiveControl(), static_cast<TWinControl *>(d->depDtVencCont));
            for (const QString &t : std::as_const(teclas)) {
                QVERIFY(d->Modal());
                QVERIFY(d->ModalResult() == mrNone);
                if (t == QLatin1String("\r"))
                    QTest::keyClick(d->depDtVencCont, Qt::Key_Return);
                else if (t == QLatin1String("\x1b"))
                    QTest::keyClick(d->depDtVencCont, Qt::Key_Escape);
                else
                    QTest::keyClicks(d->depDtVencCont, t);
            }
            // The last key ended the run itself (the driver did not have to close it).
            QVERIFY(aceita ? Cli_kmr02200::boConfirma : d->ModalResult() == mrCancel);
        },
        escolhida);
    QCOMPARE(ok, aceita);
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    if (aceita)
        QCOMPARE(escolhida, TDateTime::FromQDate(QDate::fromString(data, QStringLiteral("dd/MM/yyyy"))));
}

void TstDtVencCont::servidorInacessivel()
{
    // Without the server's date there is nothing to propose: the dialog goes and the caller gets
    // the error.
    m_amb->AbreTela();
    m_amb->Srv.Stop();
    int abertos = 0;
    m_amb->OutroModal = [&](TForm *) { ++abertos; };
    TDateTime data;
    bool ok = true;
    QVERIFY(!Despacha([&] { ok = Cli_kmr02200::CriaDtVencCont(data); }));
    Application()->ProcessMessages();
    QVERIFY(ok);   // never assigned: the call raised
    QCOMPARE(abertos, 0);
    QCOMPARE(m_dlg->Shown.size(), 1);
    QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtError);
}

KMR_GUI_TEST_MAIN(TstDtVencCont)
#include "tst_dtvenccont.moc"
