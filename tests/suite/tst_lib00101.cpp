// The accounting-entry routines of the suite: the integration screen (Lib00101::CriaManutencao)
// driven by the modal driver on entries built by the server's own packet code, with the chart of
// accounts read from a SQLite suite database; the entry viewer (Lib00101::GetLancCont) reading a
// stored entry from the real accounting-entry service over loopback.
#include "Application.h"
#include "GuiTest.h"
#include "CredentialStore.h"
#include "DBGeral.h"
#include "Kalvora.h"
#include "LancCont.h"
#include "Lib00101.h"
#include "ModalScope.h"
#include "NetConnection.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "Store.h"
#include "SysUtils.h"
#include "TestDialogs.h"
#include "suitedb.h"
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Builds one line of an entry. The history text is derived from seq, so it differs from line to
// line, and an empty error, the default, stands for a line with nothing to correct.
TLancLine Line(const QString &company, int seq, const QString &account, const QString &side, double value,
               const QString &error = QString())
{
    TLancLine l;
    l.Empresa = company;
    l.Seq = seq;
    l.Conta = account;
    l.DebCred = side;
    l.Valor = value;
    l.Historico = QStringLiteral("Reemb. 0001/0000000015 linha %1").arg(seq);
    l.Erro = error;
    return l;
}

/** Entries of company `company` whose second line is in error. */
Variant EntriesInError(const QString &company = QStringLiteral("01"))
{
    return LancCont::ToPacket({Line(company, 1, QStringLiteral("3.1.01.001"), QStringLiteral("D"), 1100),
                               Line(company, 2, QStringLiteral("9.9"), QStringLiteral("D"), 140.5,
                                    QStringLiteral("Conta 9.9 não cadastrada no plano de contas da empresa %1.").arg(company)),
                               Line(company, 3, QStringLiteral("2.1.05.001"), QStringLiteral("C"), 1240.5)})
        .ToVariant();
}

// The ways a test corrects the account: typing in the edit, choosing with the button beside it,
// typing in the grid cell, or choosing with the cell's own button. The typing and choosing routes
// must end in the same returned entry.
enum TAcao { Digitar, Escolher, DigitarNaGrade, BotaoDaGrade };

} // namespace

// Lets the enum travel through the QVariant columns of the test data. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first
// addColumn<TAcao>.
Q_DECLARE_METATYPE(TAcao)

class TestLib00101 : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    // CriaManutencao leaves its screen alive, hidden, after it returns, so a test has to free it
    // or the next one would start with a leftover. Deleting a null pointer does nothing, which
    // covers the tests that never open this screen.
    void Cleanup() override
    {
        delete Lib00101::frmManutIntegra;
        QVERIFY(!Lib00101::frmManutIntegra);   // freeing the screen clears the pointer
    }


    // The directory holds both the suite database and the credentials file. It is declared first
    // so that it is destroyed last, after the server, the credential store and the database object
    // that use files in it.
    QTemporaryDir m_dir;
    std::unique_ptr<SuiteDb::TTestDb> m_db;
    std::shared_ptr<TCredentialStore> m_store;
    std::unique_ptr<TRpcServer> m_server;

    // Gives null when the modal form is of another class, so callers check it before use. A
    // QVERIFY that fails inside a driver lambda returns from that lambda only; the test function
    // itself goes on after the modal call.
    static TfrmManutIntegra *Integra(TForm *f) { return dynamic_cast<TfrmManutIntegra *>(f); }

private slots:
    // Qt Test runs this once before the tests. The order matters: the database is filled first,
    // then the data module is created on it, then the server is started over the same file, and
    // the log-in comes last because it needs the listening port.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString why;
        m_db = SuiteDb::Create(Kalvora::TDBKind::SQLite, m_dir.path(), QStringLiteral("suite"), &why);
        QVERIFY2(m_db && m_db->Error.isEmpty(), qPrintable(why));
        // Company 01 has one synthetic account ('N') and two analytic ones ('S'), inserted in
        // reverse code order so that sorting shows. Company 02's account must not be offered to
        // 01, and company 03 has none. Entry 000000000001 balances, 1100 + 140.25 = 1240.25; entry
        // 000000000002 is 10 apart, 100 against 90.
        for (const char *sql : {
                 "INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Kalvora Comércio')",
                 "INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('02', 'Kalvora Serviços')",
                 "INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('03', 'Sem plano')",
                 "INSERT INTO PLANOCONTA VALUES ('01', '3.1', 'Despesas operacionais', 'N')",
                 "INSERT INTO PLANOCONTA VALUES ('01', '3.1.01.002', 'Hospedagens', 'S')",
                 "INSERT INTO PLANOCONTA VALUES ('01', '3.1.01.001', 'Passagens', 'S')",
                 "INSERT INTO PLANOCONTA VALUES ('02', '3.1.01.009', 'Outra empresa', 'S')",
                 "INSERT INTO LANCCONT (CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DTLANC, CDFILIAL) "
                 "VALUES ('01', '000000000001', 1, '3.1.01.001', 'D', 1100.0, 'Passagem', '2025-02-16', '0001')",
                 "INSERT INTO LANCCONT (CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DTLANC, CDFILIAL) "
                 "VALUES ('01', '000000000001', 2, '3.1.01.002', 'D', 140.25, 'Hospedagem', '2025-02-16', '0001')",
                 "INSERT INTO LANCCONT (CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DTLANC, CDFILIAL) "
                 "VALUES ('01', '000000000001', 3, '2.1.05.001', 'C', 1240.25, 'Ana Souza', '2025-02-16', '0001')",
                 "INSERT INTO LANCCONT (CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DTLANC, CDFILIAL) "
                 "VALUES ('01', '000000000002', 1, '2.1.05.001', 'D', 100.0, 'Desequilibrado', '2025-02-16', '0001')",
                 "INSERT INTO LANCCONT (CDEMPRESA, NRLANCCONT, NRSEQLANC, CDCONTA, IDDEBCRED, VRLANC, DSHISTORICO, DTLANC, CDFILIAL) "
                 "VALUES ('01', '000000000002', 2, '2.1.01.001', 'C', 90.0, 'Desequilibrado', '2025-02-16', '0001')",
             })
            QVERIFY_SQL(*m_db, QString::fromUtf8(sql));

        // The screens read the chart of accounts read-only through the general data module.
        Kalvora::TConfig kc = m_db->Config();
        // The configuration has to be set before the data module is made. Releasing first makes
        // sure that a module created earlier under other settings is not kept.
        Kalvora::SetConfig(kc);
        LiberaDBGeral();
        CriaDBGeral();

        // The application server: log-in and the accounting-entry service over the same file.
        m_store = std::make_shared<TCredentialStore>();
        QVERIFY(m_store->Open(m_dir.filePath(QStringLiteral("credenciais.db"))));
        m_store->SetPassword(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), QStringLiteral("senha da Ana"));
        TServerConfig cfg;
        cfg.ListenAddress = QHostAddress(QHostAddress::LocalHost);
        cfg.WorkerThreads = 2;
        cfg.DbKind = QStringLiteral("sqlite");
        cfg.DbPath = m_db->Path;
        m_server = std::make_unique<TRpcServer>(cfg);
        // The session service works on the server's own session table, so the server object must
        // exist before the service is made. Both services are registered before Listen, so no
        // client can connect while one is still absent.
        m_server->Register(std::make_shared<TSessionService>(m_server->Sessions(), m_store, cfg));
        m_server->Register(std::make_shared<TLancContObject>(std::make_shared<TStore>(cfg)));
        QVERIFY2(m_server->Listen(), qPrintable(m_server->ErrorString()));
        // The port is asked of the server after Listen, since the configuration above names none.
        // The viewer tests create their own connections without logging in, so this log-in has to
        // come before them.
        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), m_server->ServerPort(),
                                                    QStringLiteral("ANA"), QStringLiteral("senha da Ana"));
        QCOMPARE(login[0].ToString(), QStringLiteral("OK"));
    }

    void cleanupTestCase()
    {
        // The session token is static, shared by the connections of the process, so it is cleared
        // here. The server and the data module are let go before the fixture's members remove the
        // database and its directory.
        TNetConnection::SetSessionToken(QString());
        m_server.reset();
        LiberaDBGeral();
    }


    // ---- the integration screen ----

    void confirmReturnsTheCorrectedEntries_data()
    {
        QTest::addColumn<TAcao>("acao");
        QTest::addRow("account typed") << Digitar;
        QTest::addRow("account chosen from the chart") << Escolher;
        QTest::addRow("account typed in the grid") << DigitarNaGrade;
        QTest::addRow("account chosen with the grid's cell button") << BotaoDaGrade;
    }
    void confirmReturnsTheCorrectedEntries()
    {
        QFETCH(TAcao, acao);
        KmrTest::TTestDialogs dialogs;
        dialogs.Choices = {QList<int>{2}};   // the second analytic account of company 01, in code order
        // The driver must exist before CriaManutencao is called: that call blocks while the screen
        // is modal, and the lambda acts as the user in the meantime.
        KmrTest::TModalScope driver([&](TForm *form) {
            TfrmManutIntegra *f = Integra(form);
            QVERIFY(f);
            QCOMPARE(f->Caption(), QStringLiteral("Manutenção da Integração Contábil"));
            // The screen opens on the line in error, with the focus on its account.
            QCOMPARE(f->cdsLanc->FieldByName(QStringLiteral("NRSEQLANC"))->AsInteger(), 2);
            QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbeCdConta));
            QCOMPARE(f->dbtErro->Caption(), QStringLiteral("Conta 9.9 não cadastrada no plano de contas da empresa 01."));
            if (acao == Digitar) {
                // The edit still holds 9.9. Selecting it all makes the typed account replace the
                // old text instead of being added to it.
                f->dbeCdConta->selectAll();
                QTest::keyClicks(f->dbeCdConta, QStringLiteral("3.1.01.002"));
            } else if (acao == Escolher) {
                f->sbtConta->Click();
            } else {
                f->dbgLancamentos->SetFocus();
                // Focusing the grid does not by itself say which cell is current, so the account
                // column is selected explicitly; both the typing and the cell button act on the
                // selected field.
                f->dbgLancamentos->SetSelectedField(f->cdsLanc->FieldByName(QStringLiteral("CDCONTA")));
                QCOMPARE(f->dbgLancamentos->SelectedField()->FieldName(), QStringLiteral("CDCONTA"));
                if (acao == BotaoDaGrade) {
                    QVERIFY(!f->dbgLancamentos->EditButtonRect().isNull());
                    f->dbgLancamentos->EditButtonClick();
                } else {
                    // Typing into a cell replaces its text.
                    QTest::keyClicks(f->dbgLancamentos, QStringLiteral("3.1.01.002"));
                    QVERIFY(f->dbgLancamentos->EditorMode());
                }
            }
            // No Enter or Tab is sent first, so in the typing rows the new account may still be
            // sitting in the edit or in the open cell editor. Confirming has to write that pending
            // text before the entries are returned.
            f->sbtConfirma->Click();
        });

        const Variant result = Lib00101::CriaManutencao(EntriesInError());

        // The checks inside the lambda count only if it ran. Without this line, a call that never
        // showed the screen would skip them unnoticed.
        QCOMPARE(driver.Runs(), 1);
        QVERIFY(dialogs.Errors().isEmpty());
        if (acao == Escolher || acao == BotaoDaGrade) {
            QCOMPARE(dialogs.ChoiceTitles(), QStringList{QStringLiteral("Contas Contábeis")});
            // Only the analytic accounts of the line's company are offered.
            QCOMPARE(dialogs.ChoiceColumns(), (QList<QStringList>{{QStringLiteral("3.1.01.001"), QStringLiteral("3.1.01.002")}}));
        }
        QVERIFY(Lib00101::frmManutIntegra);
        const QList<TLancLine> lines = LancCont::FromVariant(result);
        QCOMPARE(lines.size(), 3);
        const QStringList accounts{lines[0].Conta, lines[1].Conta, lines[2].Conta};
        QCOMPARE(accounts, (QStringList{QStringLiteral("3.1.01.001"), QStringLiteral("3.1.01.002"), QStringLiteral("2.1.05.001")}));
        // Correcting the account must leave the rest of the line as it was sent: amount, side and
        // company are compared with what EntriesInError put there.
        QCOMPARE(lines[1].Valor, 140.5);
        QCOMPARE(lines[1].DebCred, QStringLiteral("D"));
        QCOMPARE(lines[1].Empresa, QStringLiteral("01"));
    }

    void withoutConfirmNothingComesBack_data()
    {
        QTest::addColumn<bool>("pressCancel");
        QTest::addRow("cancel pressed") << true;
        QTest::addRow("closed by the window") << false;
    }
    void withoutConfirmNothingComesBack()
    {
        QFETCH(bool, pressCancel);
        KmrTest::TTestDialogs dialogs;
        KmrTest::TModalScope driver([&](TForm *form) {
            TfrmManutIntegra *f = Integra(form);
            QVERIFY(f);
            // A correction is typed before leaving, so the null result shows that the change was
            // dropped and not merely that there was nothing to return.
            f->dbeCdConta->selectAll();
            QTest::keyClicks(f->dbeCdConta, QStringLiteral("3.1.01.002"));
            if (pressCancel)
                f->sbtFechar->Click();
        });
        const Variant result = Lib00101::CriaManutencao(EntriesInError());
        QCOMPARE(driver.Runs(), 1);
        // A null result is how the caller learns that the user gave up. The screen object outlives
        // the call but must no longer be visible.
        QVERIFY(result.IsNull());
        QVERIFY(Lib00101::frmManutIntegra);
        QVERIFY(!Lib00101::frmManutIntegra->isVisible());
    }

    void integrationScreenByKeys_data()
    {
        QTest::addColumn<bool>("inGrid");
        QTest::addColumn<QStringList>("keys");    // "\r" Enter, "\x1b" Esc, other texts typed
        QTest::addColumn<QString>("account");     // of the corrected line; empty: nothing came back
        QTest::addRow("account typed, Enter confirms") << false << QStringList{"3.1.01.002", "\r"} << "3.1.01.002";
        QTest::addRow("account typed, Esc cancels") << false << QStringList{"3.1.01.002", "\x1b"} << "";
        QTest::addRow("grid: Enter writes the cell, Enter again confirms")
            << true << QStringList{"3.1.01.002", "\r", "\r"} << "3.1.01.002";
        QTest::addRow("grid: Esc undoes the typing, then the edit, then cancels")
            << true << QStringList{"3.1.01.002", "\x1b", "\x1b", "\x1b"} << "";
    }
    void integrationScreenByKeys()
    {
        QFETCH(bool, inGrid);
        QFETCH(QStringList, keys);
        QFETCH(QString, account);
        KmrTest::TTestDialogs dialogs;
        QStringList closedBy;
        KmrTest::TModalScope driver([&](TForm *form) {
            TfrmManutIntegra *f = Integra(form);
            QVERIFY(f);
            if (inGrid) {
                f->dbgLancamentos->SetFocus();
                f->dbgLancamentos->SetSelectedField(f->cdsLanc->FieldByName(QStringLiteral("CDCONTA")));
            }
            for (const QString &k : std::as_const(keys)) {
                // Each key must find the screen still running. If Enter in the grid confirmed at
                // once instead of first writing the cell, the second Enter of that row would fail
                // here.
                QVERIFY2(f->ModalResult() == mrNone, "the run ended before its last key");
                // The target is worked out again for every key, because typing opens the cell
                // editor and Enter or Esc may close it. A key goes to the editor while it is open
                // and to the grid otherwise.
                QWidget *target = !inGrid ? static_cast<QWidget *>(f->dbeCdConta)
                                  : f->dbgLancamentos->EditorMode() ? static_cast<QWidget *>(f->dbgLancamentos->InplaceEditor())
                                                                    : f->dbgLancamentos;
                if (k == QLatin1String("\r"))
                    QTest::keyClick(target, Qt::Key_Return);
                else if (k == QLatin1String("\x1b"))
                    QTest::keyClick(target, Qt::Key_Escape);
                else
                    QTest::keyClicks(target, k);
            }
            QVERIFY2(f->ModalResult() != mrNone, "the keys did not end the run");
        });
        const Variant result = Lib00101::CriaManutencao(EntriesInError());
        QCOMPARE(driver.Runs(), 1);
        QCOMPARE(dialogs.Texts(), QStringList());
        // An empty account in the row means the run was cancelled, so the result must be null.
        // Otherwise index 1 is the line with sequence 2, the one in error.
        if (account.isEmpty())
            QVERIFY(result.IsNull());
        else
            QCOMPARE(LancCont::FromVariant(result).at(1).Conta, account);
    }

    void companyWithoutChartOfAccounts()
    {
        KmrTest::TTestDialogs dialogs;
        KmrTest::TModalScope driver([&](TForm *form) {
            TfrmManutIntegra *f = Integra(form);
            QVERIFY(f);
            Dispatch([&] { f->sbtConta->Click(); });
            QCOMPARE(f->cdsLanc->FieldByName(QStringLiteral("CDCONTA"))->AsString(), QStringLiteral("9.9"));
            f->sbtConfirma->Click();
        });
        // Company 03 has no chart of accounts, so the button gives an error and no list, and the
        // account stays 9.9. Confirming still returns the entries: the screen does not insist that
        // the account be corrected.
        const Variant result = Lib00101::CriaManutencao(EntriesInError(QStringLiteral("03")));
        QCOMPARE(dialogs.Errors(), QStringList{QStringLiteral("Não há conta analítica no plano de contas da empresa 03.")});
        QVERIFY(dialogs.ChoiceTitles().isEmpty());
        QCOMPARE(LancCont::FromVariant(result).at(1).Conta, QStringLiteral("9.9"));
    }

    void linesAreNeitherAddedNorRemoved()
    {
        KmrTest::TModalScope driver([&](TForm *form) {
            TfrmManutIntegra *f = Integra(form);
            QVERIFY(f);
            QVERIFY_THROWS_EXCEPTION(EAbort, f->cdsLanc->Append());
            QVERIFY_THROWS_EXCEPTION(EAbort, f->cdsLanc->Delete());
            // Only the account may change.
            f->cdsLanc->Edit();
            // Edit comes first so that the dataset is already open to changes and the refusal
            // tested is that of the amount field itself.
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, f->cdsLanc->FieldByName(QStringLiteral("VRLANC"))->SetAsFloat(1));
            f->sbtConfirma->Click();
        });
        QCOMPARE(LancCont::FromVariant(Lib00101::CriaManutencao(EntriesInError())).size(), 3);
    }

    void screenLeftBehindIsFreedByTheNextCall()
    {
        KmrTest::TModalScope driver([](TForm *) {});
        Lib00101::CriaManutencao(EntriesInError());
        // QPointer turns null when the widget is destroyed. Comparing plain addresses would not
        // do, since the second screen could be allocated where the first one was.
        QPointer<QWidget> first = Lib00101::frmManutIntegra;
        QVERIFY(first);
        Lib00101::CriaManutencao(EntriesInError());
        QVERIFY(!first);
        QVERIFY(Lib00101::frmManutIntegra);
        QCOMPARE(driver.Runs(), 2);
    }

    void entriesThatAreNoPacketShowNoScreen_data()
    {
        QTest::addColumn<Variant>("entries");
        QTest::addRow("null") << Variant::Null();
        QTest::addRow("error answer") << VarArrayOf({Variant("Erro qualquer")});
        TDataPacket lacking = LancCont::ToPacket({Line(QStringLiteral("01"), 1, QStringLiteral("3.1"), QStringLiteral("D"), 1)});
        // Dropping the field definition alone would leave rows that disagree with it. Each row is
        // therefore rewritten with 7 of its 8 values, skipping index 3, so the packet stays well
        // formed and lacks nothing but the account.
        lacking.FieldDefs.removeAt(3);   // no CDCONTA
        for (TPacketRow &row : lacking.Rows) {
            TRecordWriter w(7);
            for (int i = 0; i < 8; ++i)
                if (i != 3)
                    w.AddFrom(row.Current, i);
            row.Current = w.Finish();
        }
        QTest::addRow("packet without the account") << lacking.ToVariant();
    }
    void entriesThatAreNoPacketShowNoScreen()
    {
        QFETCH(Variant, entries);
        KmrTest::TModalScope driver([](TForm *) {});
        QVERIFY_THROWS_EXCEPTION(Exception, Lib00101::CriaManutencao(entries));
        // Zero runs shows that the entries are refused before a screen is shown, not after the
        // user has seen an empty one.
        QCOMPARE(driver.Runs(), 0);
    }

    // ---- the entry viewer ----

    void getLancContShowsTheEntry_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("debit");
        QTest::addColumn<QString>("credit");
        QTest::addColumn<QString>("difference");   // empty: not shown
        QTest::addColumn<QString>("byKey");
        // The expected totals are the sums of the seeded lines by side: 1100,00 + 140,25 gives
        // 1.240,25, equal to the credit, so no difference is expected. The next row has 100,00
        // against 90,00 and must show 10,00.
        QTest::addRow("balanced entry, closed by Esc") << QStringLiteral("000000000001") << 3 << QStringLiteral("Total a débito: 1.240,25")
                                        << QStringLiteral("Total a crédito: 1.240,25") << QString() << "Esc";
        QTest::addRow("unbalanced entry, closed by Enter") << QStringLiteral("000000000002") << 2 << QStringLiteral("Total a débito: 100,00")
                                          << QStringLiteral("Total a crédito: 90,00") << QStringLiteral("Diferença: 10,00") << "Enter";
    }
    void getLancContShowsTheEntry()
    {
        QFETCH(QString, number);
        QFETCH(int, lines);
        QFETCH(QString, debit);
        QFETCH(QString, credit);
        QFETCH(QString, difference);
        QFETCH(QString, byKey);
        KmrTest::TTestDialogs dialogs;
        TNetConnection net;
        // The connection is given the name of another server object on purpose. The viewer reads
        // through the accounting-entry service over this same connection, so it has to put the
        // name back, which the end of the test checks.
        net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        net.SetPort(m_server->ServerPort());
        KmrTest::TModalScope driver([&](TForm *form) {
            auto *f = dynamic_cast<TfrmLancCont *>(form);
            QVERIFY(f);
            QCOMPARE(f->cdsLinhas->RecordCount(), lines);
            QCOMPARE(f->lblNumero->Caption(), QStringLiteral("Lançamento: ") + number);
            QCOMPARE(f->lblTotalDebito->Caption(), debit);
            QCOMPARE(f->lblTotalCredito->Caption(), credit);
            QCOMPARE(f->lblDiferenca->Visible(), !difference.isEmpty());
            if (!difference.isEmpty())
                QCOMPARE(f->lblDiferenca->Caption(), difference);
            // Enter or Esc from the lines closes the viewer as its button does.
            f->dbgLinhas->SetFocus();
            QTest::keyClick(f->dbgLinhas, byKey == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
            // The viewer changes nothing, so Enter and Esc alike end it with mrCancel.
            QCOMPARE(f->ModalResult(), int(mrCancel));
        });
        Lib00101::GetLancCont(&net, QStringLiteral("01"), number);
        QCOMPARE(driver.Runs(), 1);
        QVERIFY(dialogs.Errors().isEmpty());
        // The caller's connection still calls its own server object.
        QCOMPARE(net.ServerName(), QStringLiteral("KMR02000.rdmReembSupri"));
    }

    void getLancContOfAMissingEntryShowsTheServersText()
    {
        KmrTest::TTestDialogs dialogs;
        TNetConnection net;
        net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        net.SetPort(m_server->ServerPort());
        KmrTest::TModalScope driver([](TForm *) {});
        // This number is not among the seeded entries. The server's text is shown once as an error
        // and EAbort then stops the caller; no viewer is opened.
        QVERIFY_THROWS_EXCEPTION(EAbort, Lib00101::GetLancCont(&net, QStringLiteral("01"), QStringLiteral("999999999999")));
        QCOMPARE(driver.Runs(), 0);
        QCOMPARE(dialogs.Errors(), QStringList{QStringLiteral("Lançamento contábil 999999999999 da empresa 01 não encontrado.")});
        // The server name must be restored on the failing path too, or the caller's next call
        // would go to the wrong server object.
        QCOMPARE(net.ServerName(), QStringLiteral("KMR02000.rdmReembSupri"));
    }
};

KMR_GUI_TEST_MAIN(TestLib00101)
#include "tst_lib00101.moc"
