// The suite configuration (file and environment, no secret in either), the log-in session and the
// processing date read through the general data module on SQLite and embedded Firebird.
#include "DBGeral.h"
#include "Kalvora.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include "TestDialogs.h"
#include "suitedb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <unistd.h>
#include <QtTest>

using Kalvora::TDBKind;
// dataProc_data() uses both types as table columns, and Qt Test stores column values by their meta
// type.
Q_DECLARE_METATYPE(TDBKind)
Q_DECLARE_METATYPE(TDateTime)

namespace {

// init() unsets these before and after each test row. A variable that a test sets but that is not
// listed here would stay set for the rows that follow. XDG_CONFIG_HOME is left out on purpose:
// initTestCase() sets it once and it must last for the whole run.
const char *const kVariables[] = {
    "KMR_CONFIG",     "KMR_SERVER_HOST", "KMR_SERVER_PORT", "KMR_DB_KIND",     "KMR_DB_NAME",
    "KMR_DB_HOST",    "KMR_DB_PORT",     "KMR_DB_USER",     "KMR_DB_ROLE",     "KMR_DB_BUSY_TIMEOUT_MS",
    "KMR_BRANCH",     "KMR_BRANCH_MODE", "KMR_PRODUCT_MASK", "KMR_DB_PASSWORD", "KMR_MAX_ANSWER_MB",
};

// Turns one field into text, so that a single "Field=value" list can check strings, numbers,
// Booleans and the database kind. A misspelt field name in a row comes back as the "<unknown field
// ...>" text, which does not match the expected value, so the row fails instead of passing
// unnoticed.
QString describe(const Kalvora::TConfig &c, const QString &field)
{
    if (field == QLatin1String("ServerHost")) return c.ServerHost;
    if (field == QLatin1String("ServerPort")) return QString::number(c.ServerPort);
    if (field == QLatin1String("MaxAnswerMB")) return QString::number(c.MaxAnswerMB);
    if (field == QLatin1String("DBKind")) return Kalvora::DBKindName(c.DBKind);
    if (field == QLatin1String("DBName")) return c.DBName;
    if (field == QLatin1String("DBHost")) return c.DBHost;
    if (field == QLatin1String("DBPort")) return QString::number(c.DBPort);
    if (field == QLatin1String("DBUser")) return c.DBUser;
    if (field == QLatin1String("DBRole")) return c.DBRole;
    if (field == QLatin1String("DBBusyTimeoutMs")) return QString::number(c.DBBusyTimeoutMs);
    if (field == QLatin1String("FiliProc")) return c.FiliProc;
    if (field == QLatin1String("ModuFili")) return c.ModuFili ? QStringLiteral("true") : QStringLiteral("false");
    if (field == QLatin1String("DBPictProduto")) return c.DBPictProduto;
    return QStringLiteral("<unknown field %1>").arg(field);
}

} // namespace

// The tests share process-wide state: the environment, the current Kalvora configuration, the
// session and the one kmr.ini in m_dir. They do not depend on each other's order because init()
// puts all of that back around each row. A test that changes anything else must undo it itself, as
// configPath() does with the user's file.
class tst_Kalvora : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The file name is the same each time, so a second call in one test replaces the first text.
    // The QFile is closed when the function returns, which puts the text on disk before the caller
    // loads it. A null string comes back when the file cannot be opened.
    QString writeIni(const QString &text)
    {
        const QString path = m_dir.filePath(QStringLiteral("kmr.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(text.toUtf8());
        return path;
    }

    // Opens the file through the suite's own connection class with nothing but the database name
    // set, and expects an Exception whose text contains the message. The Qt Test macros record a
    // failure and leave only this helper, so the calling test still reaches its own clean-up
    // lines.
    static void check(const QString &file, const QString &message)
    {
        TDBConnection conn;
        TDBConnectionParams p;
        p.DatabaseName = file;
        conn.SetParams(p);
        try {
            conn.Open();
            QFAIL("the open should fail");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        // A refused open must not leave the connection half open.
        QVERIFY(!conn.Connected());
    }

    static void setEnv(const QStringList &assignments)
    {
        for (const QString &a : assignments) {
            // The split is at the first '=', so a value may hold further ones. For
            // "KMR_SERVER_PORT=9000" eq is 15: the name is the first 15 characters and the value
            // starts at 16.
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            qputenv(a.left(eq).toLatin1().constData(), a.mid(eq + 1).toUtf8());
        }
    }

private slots:
    void initTestCase()
    {
        // The configuration files and test databases go into this folder, so nothing else can run
        // without it.
        QVERIFY(m_dir.isValid());
        SuiteDb::PrepareFirebird(m_dir.path());
        // The user's configuration folder is this test's own, so that no file of the machine's
        // user is read.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("xdg"))));
    }

    // Qt Test calls this before each test function and, for the table-driven ones, before each
    // row, so a row starts with no suite variables, no kmr.ini, the default configuration and no
    // session.
    void init()
    {
        for (const char *v : kVariables)
            qunsetenv(v);
        QFile::remove(m_dir.filePath(QStringLiteral("kmr.ini")));
        // The default configuration goes in before the session ends, because EncerraSessao()
        // brings the branch and the branch mode back to the configured values, as session()
        // checks.
        Kalvora::SetConfig(Kalvora::TConfig());
        Kalvora::EncerraSessao();
    }

    // The same reset afterwards, also when a test fails halfway, so that nothing is left set after
    // the last one.
    void cleanup() { init(); }

    void loadConfig_data()
    {
        QTest::addColumn<QString>("ini");        // null: no file
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QStringList>("expected");   // "Field=value"
        // The first column is a null QString, not an empty one; loadConfig() takes null to mean
        // that no file is written at all.
        QTest::addRow("no file: defaults") << QString() << QStringList()
            << QStringList{"ServerHost=127.0.0.1", "ServerPort=0", "DBKind=SQLite", "DBName=", "DBBusyTimeoutMs=5000",
                           "FiliProc=", "ModuFili=false", "DBPictProduto="};
        // Also covers both comment signs and the spaces around '='. The value of the product mask
        // holds semicolons, so a semicolon inside a value must not start a comment. The kind
        // "Firebird" is reported under the name InterBase.
        QTest::addRow("every key of the file")
            << "; suite configuration\n# comment\n[server]\nhost = srv.kalvora.local\nport = 8211\n"
               "[database]\nkind = Firebird\nname = /srv/kmr/kmr.fdb\nhost = dbsrv\nport = 3050\nuser = KMR_CONSULTA\n"
               "role = KMR_LEITOR\nbusy_timeout_ms = 2500\n[session]\nbranch = 0003\nbranch_mode = true\n"
               "[masks]\nproduct = 99.999;0;_\n"
            << QStringList()
            << QStringList{"ServerHost=srv.kalvora.local", "ServerPort=8211", "DBKind=InterBase", "DBName=/srv/kmr/kmr.fdb",
                           "DBHost=dbsrv", "DBPort=3050", "DBUser=KMR_CONSULTA", "DBRole=KMR_LEITOR", "DBBusyTimeoutMs=2500",
                           "FiliProc=0003", "ModuFili=true", "DBPictProduto=99.999;0;_"};
        // The choice is made key by key: the port goes from the file's 8211 to 9000, while the
        // host, which has no variable set, stays "a".
        QTest::addRow("the environment wins over the file")
            << "[server]\nhost=a\nport=8211\n[database]\nkind=sqlite\n"
            << QStringList{"KMR_SERVER_PORT=9000", "KMR_DB_KIND=interbase", "KMR_PRODUCT_MASK=9.9;1;_", "KMR_BRANCH_MODE=1"}
            << QStringList{"ServerHost=a", "ServerPort=9000", "DBKind=InterBase", "DBPictProduto=9.9;1;_", "ModuFili=true"};
        // Zeros are added on the left: "2" becomes "0002".
        QTest::addRow("the branch is brought to four characters") << "[session]\nbranch=2\n" << QStringList()
                                                                  << QStringList{"FiliProc=0002"};
        // The quotes are dropped but protect the spaces inside them, which would be trimmed from a
        // bare value.
        QTest::addRow("quoted value") << "[server]\nhost=\"  spaced  \"\n" << QStringList()
                                      << QStringList{"ServerHost=  spaced  "};
        QTest::addRow("Portuguese yes/no") << "[session]\nbranch_mode=Sim\n" << QStringList() << QStringList{"ModuFili=true"};
        QTest::addRow("SQL Server kind") << "[database]\nkind=SQLServer\n" << QStringList() << QStringList{"DBKind=MSSQL"};
        QTest::addRow("largest answer") << "[server]\nmax_answer_mb=2048\n" << QStringList() << QStringList{"MaxAnswerMB=2048"};
        // The text here is empty but not null, so an empty file is written and must load as a
        // valid configuration.
        QTest::addRow("largest answer from the environment") << "" << QStringList{"KMR_MAX_ANSWER_MB=64"}
                                                              << QStringList{"MaxAnswerMB=64"};
    }

    void loadConfig()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, env);
        QFETCH(QStringList, expected);
        // For a null text the path names a file that init() has removed, so LoadConfig() is given
        // a path with nothing behind it and must fall back to the defaults without raising.
        const QString path = ini.isNull() ? m_dir.filePath(QStringLiteral("kmr.ini")) : writeIni(ini);
        setEnv(env);
        const Kalvora::TConfig c = Kalvora::LoadConfig(path);
        // SourceFile is empty exactly when no file was read; an empty file still counts as read.
        QCOMPARE(c.SourceFile.isEmpty(), ini.isNull());
        for (const QString &e : expected) {
            // An entry such as "DBName=" is valid: the part after the sign is empty, and the field
            // must then be empty too.
            const qsizetype eq = e.indexOf(QLatin1Char('='));
            QCOMPARE(describe(c, e.left(eq)), e.mid(eq + 1));
        }
    }

    // The expected paths depend on the run, so the rows use placeholders: '@' stands for the
    // folder of the configuration file and '#' for the working directory. databasePath() fills
    // them in.
    void databasePath_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expected");   // relative to the temporary directory, or absolute
        QTest::addRow("SQLite file beside the configuration") << "[database]\nname=kmr.db\n" << QStringList() << "@/kmr.db";
        QTest::addRow("embedded Firebird file beside it") << "[database]\nkind=firebird\nname=data/kmr.fdb\n" << QStringList()
                                                         << "@/data/kmr.fdb";
        // A bare name with no folder is taken as an alias for Firebird, whereas "kmr.db" in the
        // SQLite row is a file and gets the folder in front.
        QTest::addRow("Firebird alias stays a name") << "[database]\nkind=firebird\nname=KMR\n" << QStringList() << "KMR";
        // The same name as in the embedded row, but with a host: the path belongs to the server's
        // machine, so it must not be joined to a local folder.
        QTest::addRow("Firebird server path stays as given")
            << "[database]\nkind=firebird\nhost=dbsrv\nname=data/kmr.fdb\n" << QStringList() << "data/kmr.fdb";
        QTest::addRow("absolute path kept") << "[database]\nname=/var/kmr/kmr.db\n" << QStringList() << "/var/kmr/kmr.db";
        // The base folder follows the source of the value: a name from the file is relative to the
        // file, a name from the environment to where the program was started.
        QTest::addRow("environment path relative to the working directory") << "[database]\nname=kmr.db\n"
                                                                            << QStringList{"KMR_DB_NAME=other.db"}
                                                                            << "#/other.db";
    }

    void databasePath()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        setEnv(env);
        const Kalvora::TConfig c = Kalvora::LoadConfig(writeIni(ini));
        // writeIni() puts kmr.ini directly in m_dir, so that folder is the base for names given in
        // the file.
        expected.replace(QLatin1Char('@'), m_dir.path());
        expected.replace(QLatin1Char('#'), QDir::currentPath());
        QCOMPARE(c.DBName, expected);
    }

    // The last column is the part of the message that leads the user to the mistake: the key as
    // section/key, the variable's name, or the line number.
    void refusedConfig_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("inMessage");
        // The message must name the variable that takes the password instead. The value "segredo"
        // is also what refusedConfig() looks for in the messages.
        QTest::addRow("a password in the file") << "[database]\nuser=KMR_CONSULTA\npassword=segredo\n" << QStringList()
                                                << "KMR_DB_PASSWORD";
        QTest::addRow("a senha in the file") << "[database]\nsenha=segredo\n" << QStringList() << "KMR_DB_PASSWORD";
        QTest::addRow("a token in the file") << "[session]\ntoken=abc\n" << QStringList() << "token";
        QTest::addRow("port that is no number") << "[server]\nport=abc\n" << QStringList() << "server/port";
        // 70000 is a valid number but above 65535, the highest TCP port.
        QTest::addRow("port out of range") << "[server]\nport=70000\n" << QStringList() << "server/port";
        QTest::addRow("largest answer of zero") << "[server]\nmax_answer_mb=0\n" << QStringList() << "server/max_answer_mb";
        QTest::addRow("unknown database kind") << "[database]\nkind=postgres\n" << QStringList() << "database/kind";
        QTest::addRow("branch mode that is no Boolean") << "[session]\nbranch_mode=maybe\n" << QStringList()
                                                        << "session/branch_mode";
        QTest::addRow("a line that is no key=value") << "[server]\njusttext\n" << QStringList() << "linha 2";
        QTest::addRow("an unclosed section") << "[server\n" << QStringList() << "linha 1";
        QTest::addRow("environment port that is no number") << "" << QStringList{"KMR_SERVER_PORT=x"} << "KMR_SERVER_PORT";
    }

    void refusedConfig()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, env);
        QFETCH(QString, inMessage);
        const QString path = writeIni(ini);
        setEnv(env);
        try {
            Kalvora::LoadConfig(path);
            QFAIL("the configuration should be refused");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(inMessage), qPrintable(e.Message()));
            // The message may name the key but must not repeat the value, since messages end up on
            // screens and in logs.
            QVERIFY(!e.Message().contains(QLatin1String("segredo")));
        }
    }

    void unknownKeyIsIgnoredWithAWarning()
    {
        const QString path = writeIni(QStringLiteral("[server]\nhots=typo\nport=1\n"));
        // Must come before the load: Qt Test then swallows the warning, and fails the test if no
        // warning naming the key arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("server/hots")));
        const Kalvora::TConfig c = Kalvora::LoadConfig(path);
        // The misspelt host leaves the default in place, and the valid key after it is still read.
        QCOMPARE(c.ServerHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(c.ServerPort, 1);
    }

    void configPath()
    {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kmr.ini"));
        // This place follows from the XDG_CONFIG_HOME set in initTestCase().
        const QString user = m_dir.filePath(QStringLiteral("xdg/kmr/kmr.ini"));
        QCOMPARE(Kalvora::ConfigCandidates(), QStringList({user, QStringLiteral("/etc/kmr/kmr.ini"), beside}));
        // Checked only on a machine without its own file in /etc. With neither of the first two
        // files there, the last candidate is expected without asking whether it exists.
        if (!QFileInfo::exists(QStringLiteral("/etc/kmr/kmr.ini")))
            QCOMPARE(Kalvora::ConfigPath(), beside);

        // The user's own file comes before the machine's and the program's.
        QVERIFY(QDir().mkpath(QFileInfo(user).absolutePath()));
        QFile f(user);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[server]\nport=8400\n");
        // Closed by hand because the same function reads the file next; the text could otherwise
        // still be in the buffer.
        f.close();
        QCOMPARE(Kalvora::ConfigPath(), user);
        QCOMPARE(Kalvora::LoadConfig().ServerPort, 8400);

        // KMR_CONFIG comes before all of them, even when it names a file that is not there.
        qputenv("KMR_CONFIG", "/etc/kmr/suite.ini");
        QCOMPARE(Kalvora::ConfigPath(), QStringLiteral("/etc/kmr/suite.ini"));
        const QString path = writeIni(QStringLiteral("[server]\nport=8300\n"));
        qputenv("KMR_CONFIG", path.toLocal8Bit());
        // The user's file with port 8400 still exists here, so 8300 shows that KMR_CONFIG decided.
        QCOMPARE(Kalvora::LoadConfig().ServerPort, 8300);
        // init() removes only the kmr.ini directly in m_dir. Left in place, this file would be
        // found by later searches for a configuration.
        QVERIFY(QFile::remove(user));
    }

    // What a reader is told when it cannot open the SQLite database: missing is not refused.
    void sqliteOpenMessages_data()
    {
        QTest::addColumn<QString>("setup");     // what the folder and the file are made
        QTest::addColumn<QString>("message");   // %1 = the file, %2 = its folder
        QTest::addColumn<bool>("needsUser");    // permissions: meaningless to root
        QTest::newRow("missing file") << "none" << "Banco de dados SQLite não encontrado: '%1'." << false;
        QTest::newRow("missing folder") << "nofolder" << "Banco de dados SQLite não encontrado: '%1'." << false;
        QTest::newRow("not a database") << "garbage" << "Não foi possível ler o banco de dados SQLite '%1'" << false;
        // The text stops at the opening bracket, so what follows it is not compared.
        QTest::newRow("file refused") << "file0000" << "Banco de dados SQLite '%1': sem permissão de leitura em '%1' (" << true;
        QTest::newRow("folder refused") << "dir0000" << "Banco de dados SQLite '%1': sem permissão de leitura em '%2' (" << true;
        QTest::newRow("write-ahead file refused") << "wal0000" << "sem permissão de leitura em '%1-wal' (" << true;
        // The database itself can be read here. What is missing is the write-ahead file, and the
        // folder does not let the reader create one.
        QTest::newRow("no server's write-ahead files") << "walgone" << "sem o arquivo '%1-wal', que o servidor de aplicação" << true;
    }

    void sqliteOpenMessages()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(bool, needsUser);
        if (needsUser && ::geteuid() == 0)
            QSKIP("root reads every file; the installation test checks this as an ordinary user");
        // A folder of its own, because the rows take permissions away from it.
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("estado"));
        // For "nofolder" the path goes through "falta", which is never created; the other rows use
        // "estado".
        const QString file = (setup == QLatin1String("nofolder") ? tmp.filePath(QStringLiteral("falta")) : dir)
                             + QStringLiteral("/kmr.db");
        QVERIFY(QDir().mkpath(dir));
        if (setup == QLatin1String("garbage")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 4096 bytes without the SQLite header, so the file is found and readable but is no
            // database.
            f.write(QByteArray(4096, 'x'));
        } else if (setup != QLatin1String("none") && setup != QLatin1String("nofolder")) {
            {
                // The file is made with Qt's own driver on a named connection. The inner block
                // ends the life of db and q before removeDatabase(), which requires that nothing
                // still uses the connection.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
                db.setDatabaseName(file);
                QVERIFY(db.open());
                QSqlQuery q(db);
                // The journal mode is stored in the database file, so a later reader also needs
                // the write-ahead files.
                QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE T (A INTEGER)")));
                if (setup == QLatin1String("wal0000")) {
                    // Kept open: the write-ahead files stay, as while the server serves.
                    QVERIFY(q.exec(QStringLiteral("INSERT INTO T VALUES (1)")));
                    QVERIFY(QFile::setPermissions(file + QStringLiteral("-wal"), QFileDevice::WriteOwner));
                    // The check has to run while the writer is open: SQLite deletes the "-wal"
                    // file when the last connection closes, and there would be nothing left to
                    // refuse.
                    check(file, QString(message).replace(QLatin1String("%1"), file).replace(QLatin1String("%2"), dir));
                    q = QSqlQuery();
                    db.close();
                }
            }
            // For the other set-ups this closes the writer, and with it the write-ahead files go.
            // Permissions are changed only afterwards, so that they do not disturb the closing.
            QSqlDatabase::removeDatabase(QStringLiteral("writer"));
            if (setup == QLatin1String("wal0000"))
                return;
            if (setup == QLatin1String("file0000"))
                QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
            // Without the execute right on the folder the file inside cannot be reached, whatever
            // its own permissions are.
            if (setup == QLatin1String("dir0000"))
                QVERIFY(QFile::setPermissions(dir, QFileDevice::WriteOwner));
            // Read and execute let the reader find and open the file; the missing write right
            // stops SQLite from creating the write-ahead files.
            if (setup == QLatin1String("walgone"))
                QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        check(file, QString(message).replace(QLatin1String("%1"), file).replace(QLatin1String("%2"), dir));
        // Gives the rights back so that QTemporaryDir can delete the folder and its contents.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void configAccessors()
    {
        Kalvora::TConfig c;
        c.ServerHost = QStringLiteral("srv");
        c.ServerPort = 8211;
        c.DBKind = TDBKind::InterBase;
        c.DBPictProduto = QStringLiteral("99.999;0;_");
        Kalvora::SetConfig(c);
        QCOMPARE(Kalvora::WebURL(), QStringLiteral("srv"));
        QCOMPARE(Kalvora::WebPort(), 8211);
        QCOMPARE(Kalvora::DBKind(), TDBKind::InterBase);
        // Index 0 is the product mask; index 1 gives an empty string.
        QCOMPARE(Kalvora::DBPict(0), QStringLiteral("99.999;0;_"));
        QCOMPARE(Kalvora::DBPict(1), QString());
    }

    void session()
    {
        Kalvora::TConfig c;
        c.FiliProc = QStringLiteral("0001");
        c.ModuFili = false;
        Kalvora::SetConfig(c);
        // Before anyone logs in there is no operator, and the branch is the configured one.
        QCOMPARE(Kalvora::Operador(), QString());
        QCOMPARE(Kalvora::FiliProc(), QStringLiteral("0001"));

        // The log-in values lie over the configuration without changing it, which is why the
        // configured branch can come back below.
        Kalvora::SetOperador(QStringLiteral("BRUNO"), QStringLiteral("Bruno Lima"));
        Kalvora::SetFiliProc(QStringLiteral("0003"));
        Kalvora::SetModuFili(true);
        Kalvora::SetSessionToken(QStringLiteral("tok-123"));
        QCOMPARE(Kalvora::Operador(), QStringLiteral("BRUNO"));
        QCOMPARE(Kalvora::NomeOperador(), QStringLiteral("Bruno Lima"));
        QCOMPARE(Kalvora::FiliProc(), QStringLiteral("0003"));
        QVERIFY(Kalvora::ModuFili());
        // The one token every server connection presents.
        QCOMPARE(TNetConnection::SessionToken(), QStringLiteral("tok-123"));
        QCOMPARE(Kalvora::SessionToken(), QStringLiteral("tok-123"));

        // Ending the session clears the operator, the name and the token, and the branch goes from
        // "0003" back to the configured "0001".
        Kalvora::EncerraSessao();
        QCOMPARE(Kalvora::Operador(), QString());
        QCOMPARE(Kalvora::NomeOperador(), QString());
        QCOMPARE(Kalvora::FiliProc(), QStringLiteral("0001"));
        QVERIFY(!Kalvora::ModuFili());
        QCOMPARE(TNetConnection::SessionToken(), QString());
    }

    // The network client shows nothing itself; with the suite loaded, a failed connect that does
    // not raise is one error message box.
    void failedConnectShownAsErrorBox()
    {
        // Port 0 lets the system choose a free port. Closing the listener again gives a port
        // number on which nothing answers, so the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        // Must exist before Open(), as it collects the message boxes in Shown for the checks
        // below.
        KmrTest::TTestDialogs dialogs;
        TNetConnection net;
        net.SetServerName(QStringLiteral("Teste.Sonda"));
        net.SetHost(QStringLiteral("127.0.0.1"));
        net.SetPort(closed);
        net.SetThrowException(false);
        net.Open();
        QVERIFY(!net.Connected());
        QCOMPARE(dialogs.Shown.size(), 1);
        QCOMPARE(dialogs.Shown[0].Type, TMsgDlgType::mtError);
        QCOMPARE(dialogs.Shown[0].Buttons, TMsgDlgButtons(mbOK));
        // Only the beginning is compared, since the reason after the colon comes from the failed
        // connection.
        const QString prefix = QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: ").arg(closed);
        QVERIFY2(dialogs.Shown[0].Text.startsWith(prefix), qPrintable(dialogs.Shown[0].Text));
    }

    void dataProc_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<TDateTime>("date");
        // The same three cases run on both engines, which must give equal dates.
        for (TDBKind k : {TDBKind::SQLite, TDBKind::InterBase}) {
            const char *db = k == TDBKind::SQLite ? "sqlite" : "firebird";
            QTest::addRow("%s: the branch's processing date", db) << k << "0001" << EncodeDate(2025, 3, 14);
            QTest::addRow("%s: another branch, another date", db) << k << "0002" << EncodeDate(2024, 12, 31);
            QTest::addRow("%s: a branch without a row gives the zero date", db) << k << "0009" << TDateTime();
        }
    }

    void dataProc()
    {
        QFETCH(TDBKind, kind);
        QFETCH(QString, branch);
        QFETCH(TDateTime, date);
        QString why;
        static int counter = 0;
        // The counter is static so that each row gets its own database name, dataproc1, dataproc2
        // and so on, and finds no rows of an earlier one. A null result means the engine is not
        // available, and the row is skipped with the reason.
        auto db = SuiteDb::Create(kind, m_dir.path(), QStringLiteral("dataproc%1").arg(++counter), &why);
        if (!db)
            QSKIP(qPrintable(why));
        // A database that was created but reports an error fails the test; only a null result
        // skips it.
        QVERIFY2(db->Error.isEmpty(), qPrintable(db->Error));
        // The rows go in from the top down: the company, the branches that name it, then the dates
        // that name the branches. Branch "0009" is never inserted.
        QVERIFY_SQL(*db, QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa')"));
        for (const char *b : {"0001", "0002"})
            QVERIFY_SQL(*db, QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('%1', 'F', '01')").arg(QLatin1String(b)));
        QVERIFY_SQL(*db, QStringLiteral("INSERT INTO DATAPROCFILIAL (CDFILIAL, DTPROCESSO) VALUES ('0001', '2025-03-14')"));
        QVERIFY_SQL(*db, QStringLiteral("INSERT INTO DATAPROCFILIAL (CDFILIAL, DTPROCESSO) VALUES ('0002', '2024-12-31')"));

        // CriaDBGeral() takes no arguments, so the configuration must already point to the new
        // database.
        Kalvora::SetConfig(db->Config());
        TdtmDBGeral *dm = CriaDBGeral();
        // The kind decides which connection the module uses: dtbGeral for Firebird, adcGeral for
        // SQLite.
        QCOMPARE(dm->ActiveConnection(), kind == TDBKind::InterBase ? dm->dtbGeral : dm->adcGeral);
        const TDateTime got = Kalvora::DataProc(branch);
        // The date is kept in a local and the module released before the comparison, because a
        // failing QCOMPARE returns at once and would leave the module open for the next row.
        LiberaDBGeral();
        QVERIFY(!dtmDBGeral);
        QCOMPARE(got.Value, date.Value);
    }
};

// Starts a QCoreApplication, which applicationDirPath() needs, and no display is required.
QTEST_GUILESS_MAIN(tst_Kalvora)
#include "tst_kalvora.moc"
