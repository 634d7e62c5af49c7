// Concluding a reimbursement from the maintenance screen and opening its expense accounting
// entry: every outcome the demo data gives, through the due-date dialog, the integration screen on
// the entries in error and the repeated calls, against the real application server on loopback
// (calls recorded on their way to the real objects) with real widgets offscreen.
#include "ButtonFlat.h"
#include "Cli_kmr02200.h"
#include "DBControls.h"
#include "DateEditPlus.h"
#include "LancContView.h"
#include "Lib00101.h"
#include "ManutIntegra.h"
#include "Menus.h"
#include "gravador.h"
#include "GuiTest.h"
#include "modulefixture.h"
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// The "I: " prefix is the one Mensagens() puts before an information text, so the constant
// compares directly with an element of that list.
const QString kSucesso = QStringLiteral("I: Reembolso foi concluído com sucesso.");

// Each value is one way for the callback in dialogoFechado to finish with the due-date dialog
// without a valid confirmation. DeixaAberto means that the callback does nothing at all, and
// DataRecusada first confirms a date that is refused and then closes the window.
enum TFecho { Fechar, CloseForm, JanelaFechada, DeixaAberto, DataRecusada };

// The three routes by which Executa can start the same command.
enum TComando { Botao, Menu, Atalho };

} // namespace

// QtTest carries the values of a data column in a QVariant, so addColumn and QFETCH need the
// metatype of these enumerations. The declarations have to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(TFecho)
Q_DECLARE_METATYPE(TComando)

class TstConcluiReemb : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:

    void desfechos_data();
    void desfechos();
    void falhas_data();
    void falhas();
    void correcoesGravadas_data();
    void correcoesGravadas();
    void dialogoFechado_data();
    void dialogoFechado();
    void comandos_data();
    void comandos();
    void contabiliza_data();
    void contabiliza();

private:
    /** Starts the server (calls recorded) and opens the screen for `op` on request fili/nr. */
    TfrmReembSupri *Abre(const QString &op, const QString &fili, const QString &nr,
                         TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite);
    void DirigeModal(TForm *f);
    /** The messages shown, "I: text" for information and "E: text" for errors. */
    QStringList Mensagens() const;
    // Reads the status stored in the database, not the one on the screen, so a test can check the
    // two separately.
    QString Situacao(const QString &fili, const QString &nr);
    /** Runs `comando` as the operator does on the open screen. */
    void Executa(TfrmReembSupri *f, TComando comando, TMenuItem *menu, TButtonFlat *botao, Qt::Key tecla);

    // These three are declared in order of dependence: the recorder is built on the environment,
    // so it has to go before it. Cleanup resets them in that order, and the reverse destruction of
    // members follows it too.
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;
    std::unique_ptr<TGravador> m_servidor;

    // ---- the operator's part in the modal forms ----
    int m_dialogos = 0;
    // What the operator does each time the due-date dialog opens. DirigeModal calls it without
    // testing it, so it must never be left empty; Init gives it a default and a test replaces it
    // before clicking.
    std::function<void(Cli_kmr02200::TfrmDtVencCont *)> m_noDialogo;
    /** The account typed in each integration screen, in order ("" = leaves it without confirming). */
    QStringList m_contas;
    /** Each integration screen opened: "despesas" or "conta", and whether the animation was up. */
    QStringList m_telas;
    // Starts true and is and-ed with the state found at each integration screen, so one screen
    // opened without the animation keeps it false to the end. It stays true when no screen opens.
    bool m_animacaoNasTelas = true;
    /** The entry viewers opened: their company and number captions and line count. */
    QStringList m_lancamentos;
};

// The same test object serves all the data rows, so the counter, the lists and the dialog callback
// are put back to their starting values here. An account left over from one row would otherwise be
// typed in the next.
void TstConcluiReemb::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
    m_dialogos = 0;
    // Unless a test says otherwise, the dialog is confirmed at once with the date it proposes.
    m_noDialogo = [](Cli_kmr02200::TfrmDtVencCont *d) { d->sbtConfirma->Click(); };
    m_contas.clear();
    m_telas.clear();
    m_animacaoNasTelas = true;
    m_lancamentos.clear();
}

void TstConcluiReemb::Cleanup()
{
    // The recorder was constructed on the environment, so it is released while the environment
    // still exists.
    m_servidor.reset();
    m_amb.reset();
    // Messages still pending after the screen and the server are gone are handled now, before the
    // global dialog pointer is examined.
    Application()->ProcessMessages();
    // Whatever way a test closed the due-date dialog, even by leaving it open, no instance may
    // remain once the screen is gone.
    QCOMPARE(Cli_kmr02200::frmDtVencCont, nullptr);
    m_dlg.reset();
}

// Starts the server, puts the recorder in place, logs in, installs the modal handler, opens the
// screen and moves to the request, each step needing the one before. It returns nullptr as soon as
// one fails, so callers check the pointer before using it. The environment's error text is logged
// when the start or the login fails.
TfrmReembSupri *TstConcluiReemb::Abre(const QString &op, const QString &fili, const QString &nr, TTestDatabase::TKind kind)
{
    m_amb = std::make_unique<TAmbiente>(kind);
    if (!m_amb->Inicia()) {
        qWarning().noquote() << m_amb->Erro;
        return nullptr;
    }
    // Created after the server has started and before the login, so the recorder is already in
    // place when the operator enters.
    m_servidor = std::make_unique<TGravador>(*m_amb);
    if (!m_amb->Entra(op)) {
        qWarning().noquote() << m_amb->Erro;
        return nullptr;
    }
    // Set before the screen opens: a modal form holds up the code that opened it, so something has
    // to answer it from inside that call.
    m_amb->OutroModal = [this](TForm *f) { DirigeModal(f); };
    TfrmReembSupri *f = m_amb->AbreTela();
    if (!f || !VaiPara(f, fili, nr))
        return nullptr;
    // Calls and messages from the login, the loading and the move to the request are dropped, so
    // every count in a test starts from zero. Without this, the exact call lists in dialogoFechado
    // and contabiliza would not match.
    m_servidor->Limpa();
    m_dlg->Clear();
    return f;
}

// Plays the operator in each modal form, chosen by its class, and notes what was opened for the
// test to compare afterwards. It runs while the command under test is still waiting on that form.
// A failed check here marks the test as failed but leaves only this function, not the test itself.
void TstConcluiReemb::DirigeModal(TForm *f)
{
    if (auto *d = dynamic_cast<Cli_kmr02200::TfrmDtVencCont *>(f)) {
        ++m_dialogos;
        m_noDialogo(d);
        return;
    }
    if (auto *integra = dynamic_cast<TfrmManutIntegra *>(f)) {
        // Expenses and payable share one screen class, so the entry is told by the history text of
        // the current line: "Conta a pagar..." is the payable, and anything else counts as
        // expenses.
        const bool conta = integra->cdsLanc->FieldByName(QStringLiteral("DSHISTORICO"))->AsString().startsWith(QLatin1String("Conta a pagar"));
        m_telas << (conta ? QStringLiteral("conta") : QStringLiteral("despesas"));
        // The level has to be read here, while the screen is open, because it is back at 0 by the
        // time the command has ended.
        m_animacaoNasTelas = m_animacaoNasTelas && Showavi::Nivel() > 0;
        const QString contaDigitada = m_contas.isEmpty() ? QString() : m_contas.takeFirst();
        if (contaDigitada.isEmpty()) {
            integra->sbtFechar->Click();
            return;
        }
        // The screen opens on the line in error with the focus on its account.
        QCOMPARE(integra->ActiveControl(), static_cast<TWinControl *>(integra->dbeCdConta));
        // The line the screen stands on must carry an error text, since that is the line about to
        // be corrected.
        QVERIFY(!integra->cdsLanc->FieldByName(QStringLiteral("DSERRO"))->AsString().isEmpty());
        // The whole text is selected so that the typed account replaces the one in error instead
        // of being added to it.
        integra->dbeCdConta->selectAll();
        QTest::keyClicks(integra->dbeCdConta, contaDigitada);
        integra->sbtConfirma->Click();
        return;
    }
    if (auto *lanc = dynamic_cast<TfrmLancCont *>(f)) {
        // The captions carry their own labels, so a noted entry reads, for example, "Empresa: 01,
        // Lançamento: 000000000001, 3 linhas".
        m_lancamentos << lanc->lblEmpresa->Caption() + QStringLiteral(", ") + lanc->lblNumero->Caption()
                             + QStringLiteral(", %1 linhas").arg(lanc->cdsLinhas->RecordCount());
        // Unlike the integration screens, the viewer has to open with the animation already down.
        QCOMPARE(Showavi::Nivel(), 0);
        lanc->sbtFechar->Click();
        return;
    }
    // A form no test foresees is reported by name.
    QFAIL(qPrintable(QStringLiteral("unexpected modal form %1").arg(f->Name())));
}

QStringList TstConcluiReemb::Mensagens() const
{
    QStringList m;
    // Any type other than information and error is marked "?: ", so a warning or a question can
    // never match an expected message, even with the right text.
    for (const KmrTest::TTestDialogs::TShown &d : m_dlg->Shown)
        m << (d.Type == TMsgDlgType::mtInformation ? QStringLiteral("I: ") : d.Type == TMsgDlgType::mtError ? QStringLiteral("E: ") : QStringLiteral("?: "))
                 + d.Text;
    return m;
}

QString TstConcluiReemb::Situacao(const QString &fili, const QString &nr)
{
    return m_amb->Le(QStringLiteral("SELECT IDSITUSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '%1' AND NRSOLISUPRI = '%2'").arg(fili, nr)).ToString();
}

// Only the argument that belongs to the chosen route is used: the button, the menu entry or the
// key. Nothing is returned, so callers learn whether the command ran from the dialogs, messages
// and recorded calls.
void TstConcluiReemb::Executa(TfrmReembSupri *f, TComando comando, TMenuItem *menu, TButtonFlat *botao, Qt::Key tecla)
{
    switch (comando) {
    case Botao:
        QTest::mouseClick(botao, Qt::LeftButton);
        break;
    case Menu:
        // Triggering a disabled action does nothing, and comandos counts on that when it tries a
        // command that is off.
        menu->Action()->trigger();
        break;
    case Atalho:
        // Qt delivers shortcuts only in the active window, so the screen is activated and waited
        // for before the key is sent.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // The key goes to the grid, not to the form, so the shortcut has to work while a child
        // control receives the keyboard.
        QTest::keyClick(f->dbgPadrao, tecla, Qt::ControlModifier);
        break;
    }
}

// ---------------------------------------------------------------------------- outcomes

void TstConcluiReemb::desfechos_data()
{
    // The first three columns choose the operator and the request, "contas" feeds DirigeModal, and
    // the rest is what must be observed afterwards.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("fili");
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QStringList>("contas");       // typed in each integration screen ("" = left)
    QTest::addColumn<QStringList>("telas");        // integration screens opened, in order
    // One call for the first attempt plus one for each round of corrections sent back. Correcting
    // one entry twice makes 1 + 2 = 3 calls, while correcting both entries in the same round makes
    // 1 + 1 = 2.
    QTest::addColumn<int>("chamadas");             // SetConcluiReemb calls
    QTest::addColumn<QStringList>("mensagens");
    QTest::addColumn<QString>("situacao");         // the request's status afterwards

    // An empty list means that no integration screen is expected. A list holding one empty string
    // is different: one screen opens and is left unconfirmed.
    const QStringList nada;
    const QString despesas = QStringLiteral("despesas"), conta = QStringLiteral("conta");
    // Builds the expected list of a single error, with the prefix of Mensagens(). The text is
    // decoded as UTF-8 because the literals contain accented letters.
    auto erro = [](const char *t) { return QStringList{QStringLiteral("E: ") + QString::fromUtf8(t)}; };

    QTest::addRow("concluded at once") << "BRUNO" << "0001" << "0000000007" << nada << nada << 1 << QStringList{kSucesso} << "C";
    // The first call brings the expense entry back in error, the screen takes a new account and
    // the second call concludes the request.
    QTest::addRow("expense entry corrected and sent back")
        << "DIEGO" << "0003" << "0000000005" << QStringList{"3.1.03.003"} << QStringList{despesas} << 2 << QStringList{kSucesso} << "C";
    // The account "3.1" is not accepted, so the second call brings the same screen up again and
    // only the third call succeeds.
    QTest::addRow("expense entry corrected twice")
        << "DIEGO" << "0003" << "0000000005" << QStringList{"3.1", "3.1.03.003"} << QStringList{despesas, despesas} << 3
        << QStringList{kSucesso} << "C";
    QTest::addRow("expense entry left uncorrected")
        << "DIEGO" << "0003" << "0000000005" << QStringList{""} << QStringList{despesas} << 1
        << erro("Não é possível contabilizar as despesas com erro de contabilização.") << "A";
    QTest::addRow("payable entry corrected and sent back")
        << "BRUNO" << "0002" << "0000000004" << QStringList{"2.1.01.001"} << QStringList{conta} << 2 << QStringList{kSucesso} << "C";
    QTest::addRow("payable entry left uncorrected")
        << "BRUNO" << "0002" << "0000000004" << QStringList{""} << QStringList{conta} << 1
        << erro("Não é possível gerar conta com erro de contabilização.") << "A";
    // The two screens open one after the other, expenses first, and a single repeated call carries
    // both corrections.
    QTest::addRow("both entries corrected, one repeated call")
        << "DIEGO" << "0003" << "0000000006" << QStringList{"3.1.03.003", "2.1.01.001"} << QStringList{despesas, conta} << 2
        << QStringList{kSucesso} << "C";
    // Leaving the expenses screen ends the command, so the payable in error is never shown and
    // nothing is sent again.
    QTest::addRow("both in error, expenses left: no screen for the payable")
        << "DIEGO" << "0003" << "0000000006" << QStringList{""} << QStringList{despesas} << 1
        << erro("Não é possível contabilizar as despesas com erro de contabilização.") << "A";
    QTest::addRow("payable not parametrised") << "BRUNO" << "0001" << "0000000009" << nada << nada << 1
                                              << erro("Conta não pode ser gerada. Verifique as parametrizações.") << "A";
    QTest::addRow("payable document already registered") << "BRUNO" << "0001" << "0000000010" << nada << nada << 1
                                                         << erro("Documento gerado já cadastrado.") << "A";
    QTest::addRow("payable document locked by another operator")
        << "BRUNO" << "0001" << "0000000011" << nada << nada << 1
        << erro("Operação bloqueada. Documento em alteração por outro usuário.") << "A";
    QTest::addRow("request without items") << "BRUNO" << "0001" << "0000000012" << nada << nada << 1
                                           << erro("Reembolso sem itens não pode ser concluído.") << "A";
    // For these operators the button is enabled and the dialog opens as usual; the refusal comes
    // only with the answer to the one SetConcluiReemb call.
    for (const char *op : {"ANA", "CARLA", "ELISA"})
        QTest::addRow("%s may not conclude", op) << op << "0001" << "0000000007" << nada << nada << 1
                                                 << erro("Operador não possui permissão para concluir o reembolso.") << "A";
}

// Makes one complete attempt per row from a single click, with DirigeModal answering the forms in
// between. It then compares what was opened, what was called, what was shown, what was stored and
// what the screen displays.
void TstConcluiReemb::desfechos()
{
    QFETCH(QString, op);
    QFETCH(QString, fili);
    QFETCH(QString, nr);
    QFETCH(QStringList, contas);
    QFETCH(QStringList, telas);
    QFETCH(int, chamadas);
    QFETCH(QStringList, mensagens);
    QFETCH(QString, situacao);
    TfrmReembSupri *f = Abre(op, fili, nr);
    QVERIFY(f);
    // The command must be on before the click, even in the rows where the conclusion will be
    // refused.
    QVERIFY(f->sbtConcluiReemb->Enabled());
    m_contas = contas;

    // The result is not compared because the rows include both successes and refusals; the
    // messages and the stored status tell them apart.
    Despacha([f] { f->sbtConcluiReemb->Click(); });

    // The date is asked for once, even in the row that makes three calls: a repeated call does not
    // bring the dialog back.
    QCOMPARE(m_dialogos, 1);
    QCOMPARE(m_telas, telas);
    QVERIFY(m_animacaoNasTelas);
    QCOMPARE(m_servidor->Quantas(QStringLiteral("SetConcluiReemb")), chamadas);
    QCOMPARE(Mensagens(), mensagens);
    // The stored status is compared here and the one on the screen further down, so a screen that
    // disagrees with the database is noticed.
    QCOMPARE(Situacao(fili, nr), situacao);
    const bool concluida = situacao == QLatin1String("C");
    // Reloaded only after success, back on the same request, now concluded.
    QCOMPARE(m_servidor->Quantas(QStringLiteral("GetReembSupri")), concluida ? 1 : 0);
    QCOMPARE(Chave(f), fili + QLatin1Char('/') + nr);
    QCOMPARE(f->Situacao(), situacao);
    QCOMPARE(f->sbtContab->Enabled(), concluida);
    // The two commands exclude each other: status C turns accounting on and conclusion off, and
    // status A does the reverse.
    QCOMPARE(f->sbtConcluiReemb->Enabled(), !concluida);
    if (concluida)
        QCOMPARE(m_amb->Le(QStringLiteral("SELECT DTVENCCONTPG FROM SOLISUPRI WHERE CDFILISOLI = '%1' AND NRSOLISUPRI = '%2'").arg(fili, nr))
                     .ToString()
                     .left(10),
                 QStringLiteral("2025-03-21"));   // the Friday the dialog proposed
    // Nothing left behind, whatever the outcome.
    QCOMPARE(Showavi::Nivel(), 0);
    QCOMPARE(Screen()->Cursor(), crDefault);
    QCOMPARE(Lib00101::frmManutIntegra, nullptr);
    // An account left in the list would mean that fewer screens opened than the row planned for.
    QVERIFY(m_contas.isEmpty());
}

void TstConcluiReemb::falhas_data()
{
    QTest::addColumn<bool>("servidorFora");
    // An empty text stands for an error whose wording belongs to the transport; only its type is
    // then compared.
    QTest::addColumn<QString>("mensagem");
    QTest::addRow("any other answer: the server's own text") << false << "E: Solicitação de suprimento já está concluída.";
    QTest::addRow("the server gone after the dialog") << true << "";
}

void TstConcluiReemb::falhas()
{
    // The request was concluded by someone else after the list was loaded, or the server went
    // away while the operator was in the dialog: the command ends with the error, no reload.
    QFETCH(bool, servidorFora);
    QFETCH(QString, mensagem);
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), QStringLiteral("0001"), QStringLiteral("0000000007"));
    QVERIFY(f);
    // The row is changed directly in the database after the screen has loaded it, so the screen
    // still shows status A and offers the command, and the refusal can only come from the server.
    if (!servidorFora)
        QVERIFY2(m_amb->Executa(QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = 'C' WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000007'")),
                 qPrintable(m_amb->Erro));
    // The server is stopped from inside the dialog, after the dialog has opened with the server
    // running, so the loss strikes the conclusion call and not the opening of the dialog.
    m_noDialogo = [this, servidorFora](Cli_kmr02200::TfrmDtVencCont *d) {
        if (servidorFora)
            m_amb->Srv.Stop();
        d->sbtConfirma->Click();
    };
    QVERIFY(!Despacha([f] { f->sbtConcluiReemb->Click(); }));   // ended by the error
    QCOMPARE(m_dialogos, 1);
    QCOMPARE(m_dlg->Shown.size(), 1);
    if (mensagem.isEmpty())
        QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtError);   // the transport's own text
    else
        QCOMPARE(Mensagens(), QStringList{mensagem});
    // With the server stopped, the call never reaches the recorder. In the other row it arrives
    // once and is answered with the refusal.
    QCOMPARE(m_servidor->Quantas(QStringLiteral("SetConcluiReemb")), servidorFora ? 0 : 1);
    QCOMPARE(m_servidor->Quantas(QStringLiteral("GetReembSupri")), 0);
    QCOMPARE(f->Situacao(), QStringLiteral("A"));   // the list as it was loaded
    QCOMPARE(Showavi::Nivel(), 0);
    QCOMPARE(Screen()->Cursor(), crDefault);
}

// One row for each kind of database the tests can create, since this test checks what is really
// stored.
void TstConcluiReemb::correcoesGravadas_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (auto k : TTestDatabase::Kinds())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

void TstConcluiReemb::correcoesGravadas()
{
    // Both entries of 0003/0000000006 are corrected in the integration screen; the one repeated
    // call carries both, and the server stores the accounts the operator typed.
    QFETCH(TTestDatabase::TKind, kind);
    TfrmReembSupri *f = Abre(QStringLiteral("DIEGO"), QStringLiteral("0003"), QStringLiteral("0000000006"), kind);
    QVERIFY(f);
    // Taken in the order the screens open: the first for the expenses, the second for the payable.
    // Both differ from the accounts used in desfechos_data.
    m_contas = QStringList{QStringLiteral("3.1.01.004"), QStringLiteral("2.1.05.001")};
    m_noDialogo = [](Cli_kmr02200::TfrmDtVencCont *d) {
        // A week after the 21/03/2025 that the dialog proposes, so finding this date at the end
        // proves that the typed one was used.
        d->depDtVencCont->SetText(QStringLiteral("28/03/2025"));
        d->sbtConfirma->Click();
    };
    Despacha([f] { f->sbtConcluiReemb->Click(); });
    QCOMPARE(Mensagens(), QStringList{kSucesso});
    QCOMPARE(m_servidor->Quantas(QStringLiteral("SetConcluiReemb")), 2);
    // The entry number is read from the reloaded list, since it exists only once the request has
    // been concluded.
    const QString desp = f->cdsReembSupri->FieldByName(QStringLiteral("NRLANCCONTDESP"))->AsString();
    QVERIFY(!desp.isEmpty());
    // The typed expense account must appear in exactly one line of that entry.
    QCOMPARE(m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM LANCCONT WHERE CDEMPRESA = '02' AND NRLANCCONT = '%1' AND CDCONTA = '3.1.01.004'").arg(desp)).ToString(),
             QStringLiteral("1"));
    // The payable's entry is reached through CONTAPAGAR, by the request's key, and its company and
    // entry number lead to the lines. The typed account must be on exactly one credit line.
    QCOMPARE(m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM LANCCONT L JOIN CONTAPAGAR C ON C.CDEMPRESA = L.CDEMPRESA AND C.NRLANCCONT = L.NRLANCCONT "
                                      "WHERE C.CDFILISOLI = '0003' AND C.NRSOLISUPRI = '0000000006' AND L.CDCONTA = '2.1.05.001' AND L.IDDEBCRED = 'C'"))
                 .ToString(),
             QStringLiteral("1"));
    // The due date the operator typed is the payable's.
    QCOMPARE(f->cdsReembSupri->FieldByName(QStringLiteral("DTVENCCONTPG"))->AsDateTime(), EncodeDate(2025, 3, 28));
}

// ---------------------------------------------------------------------------- the dialog as the confirmation

void TstConcluiReemb::dialogoFechado_data()
{
    QTest::addColumn<TFecho>("fecho");
    QTest::addColumn<QStringList>("mensagens");
    QTest::addRow("its close button") << Fechar << QStringList();
    QTest::addRow("closed by code") << CloseForm << QStringList();
    QTest::addRow("the window's close") << JanelaFechada << QStringList();
    QTest::addRow("left open") << DeixaAberto << QStringList();
    QTest::addRow("a refused date, then closed")
        << DataRecusada << QStringList{QStringLiteral("E: Data de Vencimento deve ser maior ou igual à Data de Entrada.")};
}

// Every way out of the dialog other than a valid confirmation must leave the request as it was,
// without any conclusion call.
void TstConcluiReemb::dialogoFechado()
{
    QFETCH(TFecho, fecho);
    QFETCH(QStringList, mensagens);
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), QStringLiteral("0001"), QStringLiteral("0000000007"));
    QVERIFY(f);
    m_noDialogo = [fecho](Cli_kmr02200::TfrmDtVencCont *d) {
        switch (fecho) {
        case Fechar: d->sbtFechar->Click(); break;
        // Close() is the form's own method and close(), in the next case, is the one from QWidget.
        // They are separate ways in, and both must count as giving up.
        case CloseForm: d->Close(); break;
        case JanelaFechada: d->close(); break;
        case DeixaAberto: break;
        case DataRecusada:
            // This date is before the request's entry date, so the confirmation is refused with
            // the error the row expects.
            d->depDtVencCont->SetText(QStringLiteral("13/03/2025"));
            // The inner Despacha takes the error of the refused date, so the callback goes on and
            // reaches the close() that follows.
            Despacha([d] { d->sbtConfirma->Click(); });
            d->close();
            break;
        }
    };
    Despacha([f] { f->sbtConcluiReemb->Click(); });
    QCOMPARE(m_dialogos, 1);
    // Only the dialog's own call for the server's date: no conclusion, no reload.
    QCOMPARE(m_servidor->Chamadas(), QStringList{QStringLiteral("KMR02000.rdmReembSupri.GetData")});
    QCOMPARE(Mensagens(), mensagens);
    // The database is read as well, because the call list alone would not show what is stored.
    QCOMPARE(Situacao(QStringLiteral("0001"), QStringLiteral("0000000007")), QStringLiteral("A"));
    QCOMPARE(Showavi::Nivel(), 0);
    QCOMPARE(Screen()->Cursor(), crDefault);
}

// ---------------------------------------------------------------------------- menu entries and shortcuts

void TstConcluiReemb::comandos_data()
{
    QTest::addColumn<TComando>("comando");
    QTest::addRow("tool buttons") << Botao;
    QTest::addRow("menu entries") << Menu;
    QTest::addRow("Ctrl+U and Ctrl+B") << Atalho;
}

void TstConcluiReemb::comandos()
{
    // The same commands from the button, the menu entry and the shortcut: conclude an approved
    // request, then open the expense entry of the request now concluded.
    QFETCH(TComando, comando);
    TfrmReembSupri *f = Abre(QStringLiteral("BRUNO"), QStringLiteral("0001"), QStringLiteral("0000000007"));
    QVERIFY(f);
    // On the approved request the accounting command is off.
    Executa(f, comando, f->mnuContab, f->sbtContab, Qt::Key_B);
    // DirigeModal would have noted the viewer here, so an empty list proves that the disabled
    // command did nothing by this route.
    QVERIFY(m_lancamentos.isEmpty());

    Executa(f, comando, f->mnuConcluiReemb, f->sbtConcluiReemb, Qt::Key_U);
    QCOMPARE(m_dialogos, 1);
    QCOMPARE(Mensagens(), QStringList{kSucesso});
    QCOMPARE(f->Situacao(), QStringLiteral("C"));
    // Kept from the reloaded request to build the viewer's caption expected below.
    const QString numero = f->cdsReembSupri->FieldByName(QStringLiteral("NRLANCCONTDESP"))->AsString();

    // On the concluded request the conclusion is off and the accounting command on.
    Executa(f, comando, f->mnuConcluiReemb, f->sbtConcluiReemb, Qt::Key_U);
    // Still 1 after the second attempt: the disabled command did not even open the dialog.
    QCOMPARE(m_dialogos, 1);
    Executa(f, comando, f->mnuContab, f->sbtContab, Qt::Key_B);
    QCOMPARE(m_lancamentos, QStringList{QStringLiteral("Empresa: 01, Lançamento: %1, 3 linhas").arg(numero)});
    // Totals over the four commands given above: the two tried while disabled left no call on the
    // server.
    QCOMPARE(m_servidor->Quantas(QStringLiteral("SetConcluiReemb")), 1);
    QCOMPARE(m_servidor->Quantas(QStringLiteral("GetLancCont")), 1);
}

// ---------------------------------------------------------------------------- expense accounting

void TstConcluiReemb::contabiliza_data()
{
    QTest::addColumn<QString>("fili");
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QString>("gravado");   // NRLANCCONTDESP as stored ("" = as in the demo data)
    QTest::addColumn<QString>("lancamento");
    QTest::addRow("twelve characters, unchanged") << "0001" << "0000000015" << "" << "Empresa: 01, Lançamento: 000000000001, 3 linhas";
    // The stored "1" is filled with zeros on the left to twelve characters, giving 000000000001.
    QTest::addRow("stored short, formed to twelve") << "0003" << "0000000008" << "1" << "Empresa: 02, Lançamento: 000000000001, 3 linhas";
}

// Runs as ELISA, whom desfechos_data shows being refused the conclusion: opening the expense entry
// does not need that permission.
void TstConcluiReemb::contabiliza()
{
    QFETCH(QString, fili);
    QFETCH(QString, nr);
    QFETCH(QString, gravado);
    QFETCH(QString, lancamento);
    TfrmReembSupri *f = Abre(QStringLiteral("ELISA"), fili, nr);
    QVERIFY(f);
    // The short number is written straight to the database and the search is run again so that the
    // screen loads it.
    if (!gravado.isEmpty()) {
        QVERIFY2(m_amb->Executa(QStringLiteral("UPDATE SOLISUPRI SET NRLANCCONTDESP = '%1' WHERE CDFILISOLI = '%2' AND NRSOLISUPRI = '%3'").arg(gravado, fili, nr)),
                 qPrintable(m_amb->Erro));
        Despacha([f] { f->sbtVerificarClick(nullptr); });
        // The list must hold the number exactly as stored, which shows that the zeros are added
        // when the entry is opened and not when the list is loaded.
        QCOMPARE(f->cdsReembSupri->FieldByName(QStringLiteral("NRLANCCONTDESP"))->AsString(), gravado);
        // The search just made was recorded too, and would spoil the exact call list compared
        // below.
        m_servidor->Limpa();
    }
    QVERIFY(f->sbtContab->Enabled());
    Despacha([f] { f->sbtContab->Click(); });
    QCOMPARE(m_lancamentos, QStringList{lancamento});
    // The entry's own call only: no reload, no message, no animation.
    QCOMPARE(m_servidor->Chamadas(), QStringList{QStringLiteral("Lib00101.LancCont.GetLancCont")});
    QVERIFY(m_dlg->Shown.isEmpty());
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it.
KMR_GUI_TEST_MAIN(TstConcluiReemb)
#include "tst_concluireemb.moc"
