// The host: loading module packages (missing, without entry, with an entry that works or fails),
// the modules menu of the main window, and the operator's log-in through the real session service
// of an in-process application server.
#include "Application.h"
#include "GuiTest.h"
#include "CredentialStore.h"
#include "Kalvora.h"
#include "LoginDialog.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "FrmPadrao.h"
#include "NetConnection.h"
#include "RpcServer.h"
#include "SessionService.h"
#include "TestDialogs.h"
#include <QAction>
#include <QDir>
#include <QLibrary>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QStringLiteral takes only a string literal, so the build must define KMR_TEST_PACKAGES as a
// quoted path.
const QString Packages = QStringLiteral(KMR_TEST_PACKAGES);
// This package exports plain int variables: ChamadasIniProc and ChamadasFimProc count its calls,
// and FalhaIniProc and FalhaFimProc make a call fail when set to 1. They belong to the process,
// not to one test, so a test compares a count with a value it read earlier and puts a flag back to
// 0.
const QString Recorder = QStringLiteral("libkmrpacoteteste.so");

/** A variable exported by a test package (the package is loaded by then). */
int *Exported(const QString &file, const char *name)
{
    // The QLibrary is local, but its destructor does not unload the library, so the returned
    // pointer stays usable while the package is mapped. resolve() gives null for a symbol the
    // package does not export, and finaliza() relies on that.
    QLibrary lib(QDir(Packages).filePath(file));
    return reinterpret_cast<int *>(lib.resolve(name));
}

} // namespace

// Each slot builds its own loader, window or server, but the packages' counters, the Kalvora
// configuration and the operator's session outlive the slot. A new test should therefore set the
// configuration it needs and not count on the state another one left.
class TestHost : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Cleanup() override
    {
        // The refused rows of login() expect an empty operator, which a session left over from an
        // accepted row would spoil.
        Kalvora::EncerraSessao();
    }


private slots:
    // ---- loading packages ----

    void refusedPackages_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("Pacote libkmr02000.so não encontrado.");
        QTest::addRow("no such package") << QStringList{QDir::tempPath() + QStringLiteral("/kmr-nenhum")}
                                         << QStringLiteral("libkmr02000.so") << missing;
        // An empty directory list must give the same message as a directory that does not exist,
        // not a separate error.
        QTest::addRow("no directory configured") << QStringList{} << QStringLiteral("libkmr02000.so") << missing;
        QTest::addRow("package without entry") << QStringList{Packages} << QStringLiteral("libkmrsementrada.so")
                                               << QStringLiteral("O pacote não exporta IniProc.");
        // The loader must answer as it does for a missing file and repeat the name exactly as it
        // was given, path included.
        QTest::addRow("a name with a path is not looked up")
            << QStringList{Packages} << QStringLiteral("../pacotes/libkmrpacoteteste.so")
            << QStringLiteral("Pacote ../pacotes/libkmrpacoteteste.so não encontrado.");
    }
    void refusedPackages()
    {
        QFETCH(QStringList, dirs);
        QFETCH(QString, file);
        QFETCH(QString, message);
        KmrTest::TTestDialogs dialogs;
        TModuleLoader loader(dirs);
        // The expectation must be set before Run(), which logs the warning. If the warning never
        // comes, Qt Test fails the row. The text is escaped because its dots would otherwise match
        // any character.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
        QVERIFY(!loader.Run(file));
        // Comparing the whole list also proves that the error was shown once, not once per
        // directory searched.
        QCOMPARE(dialogs.Errors(), QStringList{message});
        QVERIFY(dialogs.Others().isEmpty());
    }

    void runCallsIniProcOfTheLoadedPackage()
    {
        KmrTest::TTestDialogs dialogs;
        // The first directory does not exist, so Find() has to go past it and return the path in
        // the second.
        TModuleLoader loader({QDir::tempPath() + QStringLiteral("/kmr-nenhum"), Packages});
        QCOMPARE(loader.Find(Recorder), QDir(Packages).filePath(Recorder));
        QVERIFY(loader.Run(Recorder));
        QVERIFY(loader.IsLoaded(Recorder));
        int *calls = Exported(Recorder, "ChamadasIniProc");
        QVERIFY(calls);
        // Read after the first entry, because other tests in this process may already have raised
        // the counter; only the difference made by the next Run() counts.
        const int before = *calls;
        // A second entry calls the same loaded package again.
        QVERIFY(loader.Run(Recorder));
        QCOMPARE(*calls, before + 1);
        QVERIFY(dialogs.Errors().isEmpty());
    }

    void failingIniProcIsShownByTheDispatcher()
    {
        KmrTest::TTestDialogs dialogs;
        TModuleLoader loader({Packages});
        // This first entry must succeed: it loads the package, so that its failure flag can be
        // reached and set for the second.
        QVERIFY(loader.Run(Recorder));
        int *fail = Exported(Recorder, "FalhaIniProc");
        QVERIFY(fail);
        *fail = 1;
        // The result is kept in a variable so that the flag is cleared before any check. A failed
        // QVERIFY returns from the slot at once and would leave the package failing for the tests
        // that follow.
        const bool ran = loader.Run(Recorder);
        *fail = 0;
        QVERIFY(!ran);
        QCOMPARE(dialogs.Errors(), QStringList{QStringLiteral("Falha no módulo de teste.")});
    }

    // ---- ending packages ----

    void finaliza_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("errors");
        QTest::addRow("package with an end") << Recorder << false << QStringList{};
        QTest::addRow("package with nothing to end") << QStringLiteral("libkmrsemfim.so") << false << QStringList{};
        QTest::addRow("end that raises") << Recorder << true
                                         << QStringList{QStringLiteral("Falha ao encerrar o módulo de teste.")};
    }
    void finaliza()
    {
        QFETCH(QString, file);
        QFETCH(bool, fails);
        QFETCH(QStringList, errors);
        KmrTest::TTestDialogs dialogs;
        TModuleLoader loader({Packages});
        // Finaliza() returns how many packages it ended, so a loader that has run nothing gives 0.
        QCOMPARE(loader.Finaliza(), 0);   // nothing entered, nothing to end
        QVERIFY(loader.Run(file));
        QVERIFY(loader.Run(file));
        int *ends = Exported(file, "ChamadasFimProc");
        // Only the recorder exports this counter. For libkmrsemfim.so the pointer is null, and the
        // checks of the count are skipped.
        QCOMPARE(ends != nullptr, file == Recorder);
        const int before = ends ? *ends : 0;
        // The flag is set only after both entries and cleared straight after the first Finaliza(),
        // so the later restart and second end run without the error.
        if (int *fail = Exported(file, "FalhaFimProc"))
            *fail = fails;
        // Entered twice, ended once; what the end raises is shown and the package counts as ended.
        QCOMPARE(loader.Finaliza(), 1);
        if (int *fail = Exported(file, "FalhaFimProc"))
            *fail = 0;
        if (ends)
            QCOMPARE(*ends, before + 1);
        QCOMPARE(dialogs.Errors(), errors);
        // The package left the loader's list even when its end raised, so a second call finds
        // nothing to end.
        QCOMPARE(loader.Finaliza(), 0);
        // A new entry starts the package again, and it is ended again.
        QVERIFY(loader.Run(file));
        QCOMPARE(loader.Finaliza(), 1);
        if (ends)
            QCOMPARE(*ends, before + 2);
        QVERIFY(loader.IsLoaded(file));   // its code stays mapped
    }

    void packagesEndInReverseOrderOfEntry()
    {
        KmrTest::TTestDialogs dialogs;
        TModuleLoader loader({Packages});
        // The entries are semfim, recorder, semfim again. The expected end order is recorder, then
        // semfim, so a repeated entry neither adds a second end nor moves the package to a later
        // place.
        QVERIFY(loader.Run(QStringLiteral("libkmrsemfim.so")));
        QVERIFY(loader.Run(Recorder));
        QVERIFY(loader.Run(QStringLiteral("libkmrsemfim.so")));
        // The list is static and would still hold the names from an earlier run.
        s_ended.clear();
        // qInstallMessageHandler takes a plain function pointer, so the lambda can capture nothing
        // and collects the names in the static s_ended. While it is installed, messages that do
        // not match are dropped.
        const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            // The name part accepts lowercase letters only: libkmrsemfim.so matches, while a name
            // with digits such as libkmr02000.so would not be recorded.
            static const QRegularExpression re(QStringLiteral("pacote encerrado: .*/(lib[a-z]+\\.so)$"));
            const QRegularExpressionMatch match = re.match(m);
            if (match.hasMatch())
                s_ended << match.captured(1);
        });
        const int ended = loader.Finaliza();
        // The former handler goes back before the comparisons, since a failing one returns early
        // and would leave this handler in place.
        qInstallMessageHandler(before);
        QCOMPARE(ended, 2);
        QCOMPARE(s_ended, (QStringList{Recorder, QStringLiteral("libkmrsemfim.so")}));
        QVERIFY(dialogs.Errors().isEmpty());
    }

    void defaultDirs()
    {
        // A configured directory replaces the default list; it is not added to it.
        QCOMPARE(TModuleLoader::DefaultDirs(QStringLiteral("/opt/kmr/pacotes")), QStringList{QStringLiteral("/opt/kmr/pacotes")});
        const QString exe = QCoreApplication::applicationDirPath();
        // The order is the search order: the installed package directory, then ../lib, then the
        // program's own directory. absoluteFilePath() does not resolve "..", so the comparison is
        // textual and the loader must build its paths the same way.
        QCOMPARE(TModuleLoader::DefaultDirs(),
                 (QStringList{QDir(exe).absoluteFilePath(QStringLiteral("../" KMR_INSTALL_PKGDIR)),
                              QDir(exe).absoluteFilePath(QStringLiteral("../lib")), exe}));
    }

    // ---- the main window ----

    void mainWindowIsTheApplicationsMdiHost()
    {
        TModuleLoader loader({Packages});
        TMainWindow w(&loader);
        QCOMPARE(Application()->MainWindow(), &w);
        QCOMPARE(Application()->MdiArea(), w.MdiArea());
    }

    void noTwoMenusOfTheWindowShareAnAltLetter()
    {
        TModuleLoader loader({Packages});
        TMainWindow w(&loader);
        w.show();
        auto *screen = new TfrmPadrao;   // a module's screen, with its menus, inside the window
        screen->Show();
        QVERIFY(screen->MdiSubWindow());
        QStringList menus;
        QHash<QChar, QString> byLetter;
        // findChildren() searches the whole tree, so it returns the window's own menu bar as well
        // as that of the screen placed inside it.
        for (QMenuBar *bar : w.findChildren<QMenuBar *>())
            for (QAction *a : bar->actions()) {
                if (a->isSeparator() || !a->isVisible())
                    continue;
                const QString t = a->text();
                menus << t;
                const qsizetype amp = t.indexOf(QLatin1Char('&'));
                // The second condition refuses a text that ends in "&" and keeps the at() call
                // below within range.
                QVERIFY2(amp >= 0 && amp + 1 < t.size(), qPrintable(t + QStringLiteral(" has no Alt letter")));
                // Alt letters ignore case. "&Manutenção" gives m and "Mó&dulos" gives d, so the
                // two do not clash although both begin with M.
                const QChar letter = t.at(amp + 1).toLower();
                QVERIFY2(!byLetter.contains(letter),
                         qPrintable(QStringLiteral("%1 and %2 share Alt+%3").arg(byLetter.value(letter), t, QString(letter))));
                byLetter.insert(letter, t);
            }
        // These two checks prove that the loop really saw the menus of both the screen and the
        // window; with no bars found it would pass without testing anything.
        QVERIFY(menus.contains(QStringLiteral("&Manutenção")));
        QVERIFY(menus.contains(QStringLiteral("Mó&dulos")));
        // The screen is deleted while the window holding it still exists; w itself goes at the end
        // of the slot.
        delete screen;
    }

    void menuEntryLoadsTheModule_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addRow("package present") << true;
        QTest::addRow("package missing") << false;
    }
    void menuEntryLoadsTheModule()
    {
        QFETCH(bool, present);
        KmrTest::TTestDialogs dialogs;
        TModuleLoader loader({present ? Packages : QDir::tempPath() + QStringLiteral("/kmr-nenhum")});
        TMainWindow w(&loader);
        QCOMPARE(w.mnuReembSupri->text(), QStringLiteral("&Reembolso de Suprimento de Valores (KMR02000)"));
        // Only the missing package logs a warning. Expecting it in the other row would fail that
        // row, because the message would never arrive.
        if (!present)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("não encontrado")));
        w.mnuReembSupri->trigger();
        // Each row has a new loader, so a package loaded by the first row does not count as loaded
        // in the second.
        QCOMPARE(loader.IsLoaded(TMainWindow::PacoteReembSupri()), present);
        if (present) {
            int *calls = Exported(QStringLiteral("libkmr02000.so"), "ChamadasIniProc");
            QVERIFY(calls);
            // An absolute count works here because no other slot enters libkmr02000.so
            // successfully. A test that did so in this process would break this check.
            QCOMPARE(*calls, 1);
            QVERIFY(dialogs.Errors().isEmpty());
        } else {
            QCOMPARE(dialogs.Errors(), QStringList{QStringLiteral("Pacote libkmr02000.so não encontrado.")});
        }
    }

    // ---- the log-in ----

    void login_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        // The operator types the short code and the log-in pads it with zeros to twelve digits:
        // "12" becomes "000000000012", the form under which the credential is stored.
        QTest::addRow("right password") << QStringLiteral("12") << QStringLiteral("chave certa") << true << QString();
        QTest::addRow("code as stored") << QStringLiteral("000000000012") << QStringLiteral("chave certa") << true << QString();
        QTest::addRow("wrong password") << QStringLiteral("12") << QStringLiteral("chave errada") << false
                                        << QStringLiteral("Operador ou senha inválidos.");
        // A code made only of spaces counts as empty and gets its own message.
        QTest::addRow("no operator") << QStringLiteral("  ") << QStringLiteral("chave certa") << false
                                     << QStringLiteral("Informe o código do operador.");
    }
    void login()
    {
        QFETCH(QString, op);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        TLoginServer srv;
        QVERIFY(srv.Start());
        // Entrar() takes the password by reference and empties it whether or not the log-in
        // succeeds, so it is given a copy of the row's value.
        QString pw = password, why;
        QCOMPARE(HostLogin::Entrar(op, pw, why), ok);
        QCOMPARE(why, error);
        QVERIFY(pw.isEmpty());
        QCOMPARE(Kalvora::Operador(), ok ? QStringLiteral("000000000012") : QString());
        QCOMPARE(Kalvora::NomeOperador(), ok ? QStringLiteral("Operadora de Caixa") : QString());
        // The token is the one of a live session of that operator on the server.
        const auto session = srv.Server->Sessions().FindText(TNetConnection::SessionToken());
        // A refused log-in must leave no token that the server recognises, so the lookup has to
        // come back empty.
        QCOMPARE(bool(session), ok);
        if (ok)
            QCOMPARE(session->Operator(), QStringLiteral("000000000012"));
    }

    void loginWithoutServer_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addRow("port not configured") << false;
        QTest::addRow("server not running") << true;
    }
    void loginWithoutServer()
    {
        QFETCH(bool, configured);
        quint16 port = 0;
        if (configured) {
            // Starting and then destroying a server yields a port that was free a moment ago and
            // has no listener now. The port is read before the block ends and takes the server
            // with it.
            TLoginServer gone;
            QVERIFY(gone.Start());
            port = gone.Server->ServerPort();
        }
        // TLoginServer::Start() has already pointed the suite at its own server, so the
        // configuration is replaced here. Port 0 stands for the unconfigured case.
        Kalvora::TConfig c;
        c.ServerPort = port;
        Kalvora::SetConfig(c);
        QString pw = QStringLiteral("chave certa"), why;
        QVERIFY(!HostLogin::Entrar(QStringLiteral("12"), pw, why));
        QVERIFY(!why.isEmpty());
        QVERIFY(TNetConnection::SessionToken().isEmpty());
        QVERIFY(pw.isEmpty());
    }

    void loginDialog_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("right password") << QStringLiteral("chave certa") << true;
        // This is a prefix of the right password, so a comparison that stopped at the shorter
        // length would be caught.
        QTest::addRow("wrong password") << QStringLiteral("chave") << false;
    }
    void loginDialog()
    {
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        TLoginServer srv;
        QVERIFY(srv.Start());
        TLoginDialog dlg;
        dlg.show();
        QTest::keyClicks(dlg.edtOperador, QStringLiteral("12"));
        QTest::keyClicks(dlg.edtSenha, password);
        QTest::mouseClick(dlg.btnEntrar, Qt::LeftButton);
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
        // The password box never keeps what was typed.
        QVERIFY(dlg.edtSenha->text().isEmpty());
        QCOMPARE(dlg.Mensagem(), accepted ? QString() : QStringLiteral("Operador ou senha inválidos."));
        // result() also reads as Rejected for a dialog that has not finished, so visibility is
        // what shows that a refusal leaves the dialog open for another try.
        QCOMPARE(dlg.isVisible(), !accepted);
    }

    void loginDialogShowsTheWholeMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("beforeShowing");   // set as an unattended log-in's refusal is
        // The fingerprint is a run of 95 characters without a space, which makes this text much
        // harder to wrap than an ordinary sentence.
        const QString tls = QStringLiteral(
            "Certificado do servidor de aplicação servidor-de-aplicacao.filial-0001.exemplo.com.br:8211 não confere: "
            "a impressão digital SHA-256 "
            "3F:A1:09:6C:D2:44:7B:E8:51:0A:9C:33:6E:F0:12:7D:88:C4:2B:95:E1:0F:6A:D7:3C:49:B2:80:1E:F5:67:A4 "
            "não é a configurada; não foi emitido por uma autoridade certificadora reconhecida. A conexão foi recusada.");
        QTest::addRow("a TLS refusal, after a try") << tls << false;
        QTest::addRow("a TLS refusal, before showing") << tls << true;
        QTest::addRow("one short line") << QStringLiteral("Operador ou senha inválidos.") << false;
    }
    void loginDialogShowsTheWholeMessage()
    {
        QFETCH(QString, text);
        QFETCH(bool, beforeShowing);
        TLoginDialog dlg;
        if (beforeShowing)
            dlg.SetMensagem(text);
        dlg.show();
        // Sizes mean little until the window is on screen, so the wait comes before any geometry
        // is read.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        if (!beforeShowing)
            dlg.SetMensagem(text);
        // Changing the text only posts a layout request; handling the pending events lets the
        // label and dialog take their new sizes before they are measured.
        QCoreApplication::processEvents();
        auto *label = dlg.findChild<QLabel *>(QStringLiteral("lblMensagem"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QVERIFY(label->isVisible());
        // Every line of the wrapped text fits, inside the dialog.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        // geometry() is relative to the parent widget, so this check and the next hold only while
        // the label and the password box are direct children of the dialog.
        QVERIFY(dlg.rect().contains(label->geometry()));
        QVERIFY(!dlg.edtSenha->geometry().intersects(label->geometry()));
    }

    void refusedLoginIsLogged()
    {
        // A port nobody listens on: the connection's failure is the refusal.
        quint16 port = 0;
        {
            TLoginServer gone;
            QVERIFY(gone.Start());
            port = gone.Server->ServerPort();
        }
        Kalvora::TConfig c;
        c.ServerHost = QStringLiteral("127.0.0.1");
        c.ServerPort = port;
        Kalvora::SetConfig(c);
        TLoginDialog dlg;
        dlg.show();
        QTest::keyClicks(dlg.edtOperador, QStringLiteral("12"));
        QTest::keyClicks(dlg.edtSenha, QStringLiteral("chave certa"));
        // The log must carry the padded code and some reason after the colon, whatever its words.
        // It is set before the click because the attempt finishes within the click, as the message
        // read right after it shows.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^kmr-host: entrada do operador 000000000012 recusada: .+")));
        QTest::mouseClick(dlg.btnEntrar, Qt::LeftButton);
        QVERIFY(!dlg.Mensagem().isEmpty());
    }

private:
    static inline QStringList s_ended;   // packages reported ended, in order

    /** The session service over a credential store in a temporary directory, on a loopback port,
     *  configured as the suite's application server. */
    struct TLoginServer {
        // Members are destroyed in reverse order: the server first, then this reference to the
        // store, and the directory with the database file last. Keep the declarations in this
        // order.
        QTemporaryDir Dir;
        std::shared_ptr<TCredentialStore> Store = std::make_shared<TCredentialStore>();
        std::unique_ptr<TRpcServer> Server;
        bool Start()
        {
            if (!Dir.isValid() || !Store->Open(Dir.filePath(QStringLiteral("credenciais.db"))))
                return false;
            // The code is stored in its padded form, which is what the log-in sends after padding
            // what was typed.
            Store->SetPassword(QStringLiteral("000000000012"), QStringLiteral("Operadora de Caixa"), QStringLiteral("chave certa"));
            TServerConfig cfg;
            cfg.ListenAddress = QHostAddress(QHostAddress::LocalHost);
            cfg.WorkerThreads = 2;
            Server = std::make_unique<TRpcServer>(cfg);
            // The service works on the server's own session table, which is how login() can look
            // up the client's token through Server->Sessions().
            Server->Register(std::make_shared<TSessionService>(Server->Sessions(), Store, cfg));
            if (!Server->Listen())
                return false;
            Kalvora::TConfig c;
            c.ServerHost = QStringLiteral("127.0.0.1");
            // The port is read only after Listen() has succeeded, since cfg names none. The
            // configuration set here stays in force after the server is gone.
            c.ServerPort = Server->ServerPort();
            Kalvora::SetConfig(c);
            return true;
        }
    };
};

KMR_GUI_TEST_MAIN(TestHost)
#include "tst_host.moc"
