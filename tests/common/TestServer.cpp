/*
 * Runs the application server for a test, either as an object in this process or as a child
 * process. Both kinds of start first stop whatever runs, then provision the passwords, note the
 * mode and launch; the port is known only once the server listens. Stop forgets mode and port, so
 * Restart saves them beforehand. Failures come back as false with the reason in the error string.
 */
#include "TestServer.h"
#include "CredentialStore.h"
#include "ModuleObjects.h"
#include "SessionService.h"
#include "SessionStore.h"
#include "Store.h"
#include "SysUtils.h"
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace KmrTest {

// Config is built from Db, which works because Db is declared first in the class and so is
// constructed first.
TTestServer::TTestServer(TTestDatabase::TKind kind, bool demo) : Db(kind, demo), Config(Db.Config())
{
}

TTestServer::~TTestServer()
{
    Stop();
}

bool TTestServer::Provision(const QString &password)
{
    m_error.clear();
    if (!Db.IsValid()) {
        m_error = Db.ErrorString();
        return false;
    }
    // SetPasswords reports failure by throwing; it is turned into false here so that callers have
    // one way to check.
    try {
        Db.SetPasswords(password);
    } catch (const Exception &e) {
        m_error = e.Message();
        return false;
    }
    return true;
}

bool TTestServer::Start(const QString &password)
{
    Stop();
    if (!Provision(password))
        return false;
    // Set before the launch, so a launch that fails can still be tried again with Restart, while a
    // failed Provision leaves the mode at None.
    m_mode = TMode::InProcess;
    return StartHere();
}

bool TTestServer::StartProcess(const QString &password)
{
    Stop();
    if (!Provision(password))
        return false;
    m_mode = TMode::Child;
    return StartChild();
}

bool TTestServer::Restart(bool samePort)
{
    // Both must be read before Stop, which resets them. Passwords are not provisioned again: the
    // credential store keeps what it had.
    const TMode mode = m_mode;
    const quint16 port = m_port;
    Stop();
    m_mode = mode;
    const quint16 configured = Config.Port;
    if (samePort)
        Config.Port = port;
    bool ok = false;
    if (mode == TMode::InProcess)
        ok = StartHere();
    else if (mode == TMode::Child)
        ok = StartChild();
    else
        m_error = QStringLiteral("the server was never started");
    // The configured port comes back whatever the outcome. With Config.Port 0 and a server that
    // ran on 40123, samePort starts it with 40123 and leaves 0 for later starts.
    Config.Port = configured;
    return ok;
}

bool TTestServer::StartHere()
{
    auto creds = std::make_shared<TCredentialStore>();
    auto db = std::make_shared<TStore>(Config);
    if (!creds->OpenFor(Config, db)) {
        m_error = creds->ErrorString();
        return false;
    }
    // Everything is registered, and the session store set, before Listen, so no client can connect
    // to a half-equipped server.
    m_server = std::make_unique<TRpcServer>(Config);
    m_server->Register(std::make_shared<TSessionService>(m_server->Sessions(), creds, Config));
    for (const auto &o : CreateModuleObjects(db))
        m_server->Register(o);
    if (Config.SharedSessions)
        m_server->Sessions().SetStore(std::make_shared<TSessionStore>(db));
    // The list keeps its objects, so a restart registers the same ones on the new server.
    for (const auto &o : std::as_const(m_extra))
        m_server->Register(o);
    if (!m_server->Listen()) {
        m_error = m_server->ErrorString();
        m_server.reset();
        return false;
    }
    // Asked of the server because the configured port may be 0, meaning any free one.
    m_port = m_server->ServerPort();
    return true;
}

bool TTestServer::StartChild()
{
    if (!m_extra.isEmpty()) {
        m_error = QStringLiteral("extra objects are served in process only");
        return false;
    }
    // The child cannot see Config: only the values put in these variables and in the arguments
    // below reach it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KMR_DB_KIND"), Config.DbKind);
    env.insert(QStringLiteral("KMR_DB_PATH"), Config.DbPath);
    env.insert(QStringLiteral("KMR_CREDENTIALS"), Config.CredentialStorePath);
    if (Config.FixedDate.isValid())
        env.insert(QStringLiteral("KMR_SERVER_DATE"), Config.FixedDate.toString(Qt::ISODate));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    // Errors go straight to the test's own output, while standard output stays readable here for
    // the line that announces the port.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("--listen"), Host(), QStringLiteral("--port"), QString::number(Config.Port),
                        QStringLiteral("--workers"), QString::number(Config.WorkerThreads)};
    // Sessions kept in the database are the server's own default.
    if (!Config.SharedSessions)
        args << QStringLiteral("--shared-sessions") << QStringLiteral("false");
    m_process->start(QStringLiteral(KMR_APPSERVER), args);
    if (!m_process->waitForStarted(30000)) {
        m_error = QStringLiteral("kmr-appserver did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // The server says where it listens once it does.
    const QRegularExpression ready(QStringLiteral("^kmr-appserver ouvindo em 127\\.0\\.0\\.1:(\\d+)$"));
    // One limit of 60 seconds for the whole wait, however many other lines come first. The loop
    // also ends as soon as the child exits.
    QDeadlineTimer deadline(60000);
    while (m_process->state() == QProcess::Running && !deadline.hasExpired()) {
        // Only complete lines are read, so a port number cut in half by buffering is never parsed.
        while (m_process->canReadLine()) {
            const QRegularExpressionMatch m = ready.match(QString::fromUtf8(m_process->readLine()).trimmed());
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_error = QStringLiteral("kmr-appserver did not report its address (exit code %1)").arg(m_process->exitCode());
    m_process->kill();
    m_process->waitForFinished(10000);
    m_process.reset();
    return false;
}

void TTestServer::Stop()
{
    if (m_server) {
        m_server->Stop();
        m_server.reset();
    }
    if (m_process) {
        // Asks the child to end and allows it 30 seconds before killing it. A child that crashed
        // or had to be killed leaves exit code -1.
        m_process->terminate();
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        m_exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        m_process.reset();
    }
    m_port = 0;
    m_mode = TMode::None;
}

bool TTestServer::IsRunning() const
{
    return (m_server && m_server->IsListening()) || (m_process && m_process->state() == QProcess::Running);
}

} // namespace KmrTest
