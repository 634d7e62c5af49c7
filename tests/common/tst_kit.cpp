// The test kit itself: the scripted dialogs' default answer and queues, the modal scope, the
// window check, and the test server in this process and as a kmr-appserver child process.
#include "Form.h"
#include "GuiTest.h"
#include "ModalScope.h"
#include "NetConnection.h"
#include "Printers.h"
#include "TestDialogs.h"
#include "TestServer.h"
#include "FirebirdServer.h"
#include "Store.h"
#include <QtTest>

// Seams, scopes and servers are local to each slot, so their destructors put shared state back
// before the next slot runs. A slot ending in _data supplies the rows for the slot of the same
// name, which runs once for each.
class TstKit : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void defaultAnswerIsTheBoxDefaultButton_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::addRow("yes/no") << int(mbYes | mbNo) << int(mrYes);
        QTest::addRow("yes/no/cancel") << int(mbYes | mbNo | mbCancel) << int(mrYes);
        QTest::addRow("ok") << int(mbOK) << int(mrOk);
        QTest::addRow("ok/cancel") << int(mbOK | mbCancel) << int(mrOk);
        // No flag matches here, so this row reaches the fallback after the button table.
        QTest::addRow("no buttons asked") << 0 << int(mrOk);
        QTest::addRow("abort/retry/ignore") << int(mbAbort | mbRetry | mbIgnore) << int(mrAbort);
    }
    void defaultAnswerIsTheBoxDefaultButton()
    {
        QFETCH(int, buttons);
        QFETCH(int, answer);
        KmrTest::TTestDialogs dialogs;
        // One queued answer covers both paths: the first box takes mrNo, even in rows that do not
        // offer No, and the second finds the queue empty and gets the default. Their different
        // types let Errors() and Others() be told apart.
        dialogs.Answers = {mrNo};
        QCOMPARE(MessageDlg(QStringLiteral("primeira"), TMsgDlgType::mtConfirmation, buttons), int(mrNo));
        QCOMPARE(MessageDlg(QStringLiteral("segunda"), TMsgDlgType::mtError, buttons), answer);
        QCOMPARE(dialogs.Texts(), (QStringList{"primeira", "segunda"}));
        QCOMPARE(dialogs.Errors(), QStringList{"segunda"});
        QCOMPARE(dialogs.Others(), QStringList{"primeira"});
    }

    void nestedSeamsComeBack()
    {
        KmrTest::TTestDialogs outer;
        {
            // While the inner seam exists the outer one records nothing; its end must bring the
            // outer one back, which then sees only "fora".
            KmrTest::TTestDialogs inner;
            ShowMessage(QStringLiteral("dentro"));
            QCOMPARE(inner.Texts(), QStringList{"dentro"});
        }
        ShowMessage(QStringLiteral("fora"));
        QCOMPARE(outer.Texts(), QStringList{"fora"});
        QString typed;
        // Three prompts follow for two entries: the first is typed, the second is cancelled by the
        // null string and the third by the empty queue. Cancelled prompts are recorded too, hence
        // the count of 3.
        outer.Passwords = {QStringLiteral("s3nha"), QString()};
        QVERIFY(Dialogs().PasswordDlg(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("ANA"), typed));
        QCOMPARE(typed, QStringLiteral("s3nha"));
        QVERIFY(!Dialogs().PasswordDlg(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("ANA"), typed));
        QVERIFY(!Dialogs().PasswordDlg(QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("ANA"), typed));
        QCOMPARE(outer.Prompts.size(), 3);
    }

    void modalScopeDrivesAndRestores()
    {
        QStringList seen;
        // This driver must run for the second form only: the inner scope takes the first, so the
        // outer one counts a single run and "inner" comes first in the list.
        KmrTest::TModalScope outer([&](TForm *f) {
            seen << QStringLiteral("outer");
            f->SetModalResult(mrOk);
        });
        {
            KmrTest::TModalScope inner([&](TForm *) { seen << QStringLiteral("inner"); });
            TForm form;
            QCOMPARE(form.ShowModal(), int(mrCancel));  // left open by the driver: closed as cancelled
            QCOMPARE(inner.Runs(), 1);
        }
        TForm form;
        QCOMPARE(form.ShowModal(), int(mrOk));
        QCOMPARE(seen, (QStringList{"inner", "outer"}));
        QCOMPARE(outer.Runs(), 1);
    }

    void windowCheckNamesWhatIsLeft()
    {
        // Made on the heap without an owner, so the window stays open until the check finds it.
        auto *leaked = new TForm;
        leaked->setObjectName(QStringLiteral("frmEsquecido"));
        leaked->show();
        const QStringList left = LeftWindows();
        QCOMPARE(left.size(), 1);
        QVERIFY2(left[0].contains(QStringLiteral("frmEsquecido")), qPrintable(left[0]));
        // The check also hides what it reports, but does not delete it, so the form is still the
        // test's to delete.
        QVERIFY(!leaked->isVisible());
        delete leaked;
        QCOMPARE(LeftWindows(), QStringList());
    }

    void serverStarts_data()
    {
        QTest::addColumn<bool>("child");
        QTest::addRow("in process") << false;
        QTest::addRow("child process") << true;
    }
    void serverStarts()
    {
        QFETCH(bool, child);
        const QString password = QStringLiteral("senha do kit 5");
        KmrTest::TTestServer server;
        QVERIFY2(child ? server.StartProcess(password) : server.Start(password), qPrintable(server.ErrorString()));
        // Only the in-process server can be reached as an object; for a child the pointer is null.
        QCOMPARE(server.Server() != nullptr, !child);
        QVERIFY(server.IsRunning());
        const Variant login = TNetConnection::Login(server.Host(), server.Port(), QStringLiteral("ANA"), password);
        QCOMPARE(login[0], Variant("OK"));
        // The wrong password has to be refused, or the successful login above would not show that
        // passwords are checked.
        QVERIFY(TNetConnection::Login(server.Host(), server.Port(), QStringLiteral("ANA"), QStringLiteral("outra"))[0]
                != Variant("OK"));

        // The server's date is the demo data's.
        TNetConnection::SetSessionToken(login[1].ToString());
        {
            TNetConnection net;
            net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
            net.SetHost(server.Host());
            net.SetPort(server.Port());
            // For the child process this also shows that the fixed date arrived through its
            // environment.
            QCOMPARE(net.AppServer().Call(QStringLiteral("GetData")).ToDateTime().ToQDate(), TTestDatabase::DemoDate());
        }
        // The token is static and so shared by the process's connections; it is cleared because
        // the session it names does not survive the restart below.
        TNetConnection::SetSessionToken(QString());

        // Restart() does not provision again, so the login of a second operator with the same
        // password shows that the credential store was kept. The port is read anew because it may
        // have changed.
        QVERIFY2(server.Restart(), qPrintable(server.ErrorString()));
        QVERIFY(server.Port() != 0);
        QCOMPARE(TNetConnection::Login(server.Host(), server.Port(), QStringLiteral("BRUNO"), password)[0], Variant("OK"));
        server.Stop();
        QVERIFY(!server.IsRunning());
        // For the child, 0 means that it ended by itself when asked to, since a kill would give
        // -1. In process the value is simply the initial 0.
        QCOMPARE(server.ExitCode(), 0);
    }

    void firebirdServerRuns()
    {
        QString why;
        // A machine without a usable Firebird server skips the test with the reason instead of
        // failing it.
        if (!TFirebirdServer::Available(&why))
            QSKIP(qPrintable(why));
        TFirebirdServer fb;
        QVERIFY2(fb.Start(), qPrintable(fb.ErrorString()));
        TServerConfig cfg = fb.CreateDatabase(QStringLiteral("kit"), true, QStringLiteral("senha do kit 6"));
        // CreateDatabase() signals failure by a configuration with an empty path, so this is
        // checked before the settings are used.
        QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fb.ErrorString()));
        {
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            // Only the presence of operators matters, not their number, so the demo data can grow
            // without changing this test.
            QCOMPARE(StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM OPERADOR")).toInt() > 0, true);
        }
        // SYSDBA is the run's, with its password only.
        cfg.DbPassword = QStringLiteral("masterkey");
        // Constructing the store does not connect yet; the refusal of the wrong password is
        // expected from Db().
        TStore wrong(cfg);
        QVERIFY_THROWS_EXCEPTION(EStoreError, wrong.Db());
        fb.Stop();
        QVERIFY(!fb.Running());
    }
};

KMR_GUI_TEST_MAIN(TstKit)
#include "tst_kit.moc"
