/*
 * Runs a private Firebird 3 server on the loopback address for tests, with its own root folder,
 * port, security database and SYSDBA password. Start prepares the folder and the account with isql
 * before any server runs, then Launch starts the process and waits until its port answers. After
 * Stop or Kill, Relaunch brings the server back on the same files, port and password.
 * CreateDatabase and Validate work through the address Host gives, so they need a started server.
 * Failures in starting or in creating a database leave their text in m_error.
 */
#include "FirebirdServer.h"
#include <QRegularExpression>
#include "DbTool.h"
#include "SysUtils.h"
#include "TestDatabases.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

const QString kServerProgram = QStringLiteral("/usr/sbin/firebird");

/** The installed engine's folder (plugins, messages, character sets). */
QString SystemRoot()
{
    const QDir lib(QStringLiteral("/usr/lib"));
    // The engine sits below a folder named after the architecture, so each one is tried, e.g.
    // /usr/lib/x86_64-linux-gnu/firebird/3.0. The first that holds the engine plugin wins, and an
    // empty string means none does.
    for (const QString &arch : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString root = lib.filePath(arch + QStringLiteral("/firebird/3.0"));
        if (QFile::exists(root + QStringLiteral("/plugins/libEngine12.so")))
            return root;
    }
    return {};
}

// Listening on port 0 makes the system choose an unused port. The probe closes when it goes out of
// scope, which leaves the number for the server to bind. 0 means that no port could be had.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Replaces the whole file; a write that takes fewer bytes than given counts as failure.
bool WriteFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

}  // namespace

TFirebirdServer::TFirebirdServer() = default;

TFirebirdServer::~TFirebirdServer()
{
    Stop();
}

// Checks the server, then isql, then the plugins, and names just the first one lacking. A non-null
// why is emptied when nothing is lacking.
bool TFirebirdServer::Available(QString *why)
{
    QString lack;
    if (!QFile::exists(kServerProgram))
        lack = kServerProgram + QStringLiteral(" (package firebird3.0-server)");
    else if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty())
        lack = QStringLiteral("isql-fb (package firebird3.0-utils)");
    else if (SystemRoot().isEmpty())
        lack = QStringLiteral("the engine's plugins (package firebird3.0-server-core)");
    if (why)
        *why = lack.isEmpty() ? QString() : QStringLiteral("not installed: ") + lack;
    return lack.isEmpty();
}

QString TFirebirdServer::Host() const
{
    return QStringLiteral("127.0.0.1/%1").arg(m_port);
}

// Always false, so a caller can record the reason and leave in one return statement.
bool TFirebirdServer::Fail(const QString &why)
{
    m_error = why;
    return false;
}

// Succeeds only if isql exits with 0 and prints nothing: errors arrive as text in the merged
// channels, so the input must hold statements that produce no output. When isql does not start or
// runs past its time, output is left as it was.
bool TFirebirdServer::RunIsql(const QStringList &args, const QByteArray &input, QString &output)
{
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The embedded engine of isql reads this folder's configuration (its security database).
    env.insert(QStringLiteral("FIREBIRD"), m_root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), m_root + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), m_root + QStringLiteral("/tmp"));
    // Credentials set in the developer's environment must not reach this isql.
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), args);
    if (!isql.waitForStarted(30000))
        return false;
    isql.write(input);   // statements (and the password) through standard input, not the command line
    // The end of input is what makes isql finish; with the channel open it would wait for more
    // statements until the time limit.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000)) {
        isql.kill();
        isql.waitForFinished();
        return false;
    }
    output = QString::fromLocal8Bit(isql.readAll()).trimmed();
    return isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0 && output.isEmpty();
}

// Meant for one call per object, since the links cannot be made a second time; Relaunch is the way
// to restart. The timeout applies to Launch alone, not to the isql steps before it.
bool TFirebirdServer::Start(int timeoutMs)
{
    QString why;
    if (!Available(&why))
        return Fail(why);
    if (!m_dir.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    m_root = m_dir.filePath(QStringLiteral("root"));
    const QString system = SystemRoot();
    QDir().mkpath(m_root + QStringLiteral("/lock"));
    QDir().mkpath(m_root + QStringLiteral("/tmp"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
    // The engine finds everything under its root folder: the installed parts are linked, the
    // configuration is this server's.
    for (const char *part : {"plugins", "intl", "firebird.msg", "plugins.conf", "UDF", "lib"}) {
        // A part the installation does not have is skipped; only a link that cannot be made is an
        // error.
        const QString from = system + u'/' + QLatin1String(part);
        if (QFile::exists(from) && !QFile::link(from, m_root + u'/' + QLatin1String(part)))
            return Fail(QStringLiteral("cannot link ") + from);
    }
    // Chosen before the configuration is written, because the file holds it, and kept for
    // Relaunch.
    m_port = FreePort();
    if (m_port == 0)
        return Fail(QStringLiteral("no free port"));
    const QString security = m_root + QStringLiteral("/security3.fdb");
    const QByteArray conf = QStringLiteral("RemoteServicePort = %1\n"
                                           "RemoteBindAddress = 127.0.0.1\n"
                                           "SecurityDatabase = %2\n"
                                           "ServerMode = Super\n"
                                           "AuthServer = Srp\n"
                                           "UserManager = Srp\n"
                                           "WireCrypt = Enabled\n"
                                           "UdfAccess = None\n")
                                .arg(m_port).arg(security).toUtf8();
    if (!WriteFile(m_root + QStringLiteral("/firebird.conf"), conf)
        || !WriteFile(m_root + QStringLiteral("/databases.conf"), QStringLiteral("security.db = %1\n").arg(security).toUtf8()))
        return Fail(QStringLiteral("cannot write the configuration"));

    // Its own security database, and SYSDBA with a password made for this run.
    m_password = DbTool::RandomPassword(20);
    QString out;
    // The path has no host, so isql's embedded engine creates the file without a server. The
    // database must exist before the next step can add SYSDBA to it, using the same Srp plugin
    // that the configuration names for logins.
    if (!RunIsql({QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")},
                 QStringLiteral("CREATE DATABASE '%1';\n").arg(security).toUtf8(), out))
        return Fail(QStringLiteral("cannot create the security database: ") + out);
    if (!RunIsql({QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), security},
                 QStringLiteral("CREATE USER SYSDBA PASSWORD '%1' USING PLUGIN Srp;\nCOMMIT;\n").arg(m_password).toUtf8(), out))
        return Fail(QStringLiteral("cannot create SYSDBA: ") + out);

    return Launch(timeoutMs);
}

// Does nothing when the server already runs. A port of 0 shows that Start never got far enough to
// choose one.
bool TFirebirdServer::Relaunch(int timeoutMs)
{
    if (Running())
        return true;
    if (m_port == 0)
        return Fail(QStringLiteral("the Firebird server was never started"));
    return Launch(timeoutMs);
}

// The timeout is used twice, once for the process to start and once for the port to answer, so a
// failing call can take about double.
bool TFirebirdServer::Launch(int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), m_root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), m_root + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), m_root + QStringLiteral("/tmp"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kServerProgram, {});
    if (!m_process.waitForStarted(timeoutMs))
        return Fail(QStringLiteral("the Firebird server did not start: ") + m_process.errorString());
    // It serves once its port takes connections.
    const QDeadlineTimer deadline(timeoutMs);
    // A server that exits early ends the loop at once instead of using up the deadline.
    while (!deadline.hasExpired() && Running()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return true;
        }
        QThread::msleep(100);
    }
    const QString log = QString::fromLocal8Bit(Log());
    Stop();
    return Fail(QStringLiteral("the Firebird server did not listen on port %1: %2").arg(m_port).arg(log));
}

// Asks for an orderly end first and kills only after 20 seconds. The last call moves the remaining
// output into m_log, where it outlives a relaunch.
void TFirebirdServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    Log();
}

// Ends the server with no chance to shut down in order, as a crash would, and leaves its files for
// Relaunch.
void TFirebirdServer::Kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
    Log();
}

QString TFirebirdServer::Validate(const QString &path)
{
    return GfixProblems({QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"), m_password, Host() + u':' + path});
}

// An empty result means gfix found no errors. The caller's args give the login and the database;
// output, if not null, receives the full text once gfix has finished.
QString GfixProblems(const QStringList &args, QString *output)
{
    QProcess gfix;
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), QStringList{QStringLiteral("-v"), QStringLiteral("-full")} + args);
    if (!gfix.waitForFinished(120000)) {
        gfix.kill();
        gfix.waitForFinished(10000);
        return QStringLiteral("gfix did not finish");
    }
    const QString out = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    if (output)
        *output = out;
    QStringList problems;
    static const QRegularExpression line(QStringLiteral("Number of ([^:]+?)\\s*:\\s*(\\d+)"));
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // "Number of record level errors : 3" is a problem; a count of 0, or one whose name
        // contains "warnings", is not.
        if (m.captured(2).toInt() > 0 && !m.captured(1).contains(QLatin1String("warnings")))
            problems << m.captured(0);
    }
    // Text without the summary is not a validation report, for example a refused login, so all of
    // it is returned as a problem.
    if (gfix.exitCode() != 0 || (!out.isEmpty() && !out.contains(QLatin1String("Summary of validation errors"))))
        problems << out;
    return problems.join(QLatin1String("; "));
}

// Process output can be read only once, so it gathers in m_log. The server's own log file is read
// afresh each time and joined only to the returned value, which keeps it from being repeated.
QByteArray TFirebirdServer::Log()
{
    m_log += m_process.readAll();
    QFile own(m_root + QStringLiteral("/firebird.log"));
    if (own.open(QIODevice::ReadOnly))
        return m_log + own.readAll();
    return m_log;
}

// On failure the returned configuration has an empty DbPath and m_error holds the message. That
// includes a failure to provision credentials after the database itself was made. Credentials are
// provisioned only for a demo database with a non-empty operator password.
TServerConfig TFirebirdServer::CreateDatabase(const QString &name, bool demo, const QString &operatorPassword)
{
    TServerConfig cfg;
    cfg.DbKind = QStringLiteral("firebird");
    cfg.DbHost = Host();
    cfg.DbPath = m_dir.filePath(QStringLiteral("data/%1.fdb").arg(name));
    cfg.DbUser = QStringLiteral("SYSDBA");
    cfg.DbPassword = m_password;
    cfg.CredentialStorePath = m_dir.filePath(QStringLiteral("data/%1-credenciais.db").arg(name));
    cfg.FixedDate = TTestDatabase::DemoDate();
    cfg.ListenAddress = QHostAddress(QHostAddress::LocalHost);
    cfg.Port = 0;
    try {
        DbTool::CreateDatabase(cfg, demo);
        if (demo && !operatorPassword.isEmpty())
            DbTool::ProvisionCredentials(cfg, cfg.CredentialStorePath, operatorPassword);
    } catch (const Exception &e) {
        m_error = e.Message();
        cfg.DbPath.clear();
    }
    return cfg;
}
