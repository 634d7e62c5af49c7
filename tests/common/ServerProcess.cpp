/*
 * Runs the server program as a child and follows it through its output. Start turns the settings
 * into options, launches the program and reads standard output until the line with the address
 * appears, from which it takes the port. Stop and Kill end the child and then collect the rest of
 * its standard error through Log, which adds to one growing buffer. Limits and environment take
 * effect at the next Start.
 */
#include "ServerProcess.h"
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

QString TServerProcess::Program()
{
    return QStringLiteral(KMR_BINARY_DIR "/bin/kmr-appserver");
}

TServerProcess::TServerProcess(const TServerConfig &config, QStringList extraArgs)
    : m_config(config), m_extra(std::move(extraArgs)), m_env(QProcessEnvironment::systemEnvironment())
{
}

TServerProcess::~TServerProcess()
{
    if (Running())
        Kill();
}

bool TServerProcess::Start(int timeoutMs)
{
    QStringList args = {QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(m_config.Port),
                        QStringLiteral("--db-kind"), m_config.DbKind, QStringLiteral("--db-path"), m_config.DbPath,
                        QStringLiteral("--credentials"), m_config.CredentialStorePath};
    if (m_config.FixedDate.isValid())
        args << QStringLiteral("--server-date") << m_config.FixedDate.toString(Qt::ISODate);
    if (!m_config.DbHost.isEmpty())
        args << QStringLiteral("--db-host") << m_config.DbHost;
    if (!m_config.DbUser.isEmpty())
        args << QStringLiteral("--db-user") << m_config.DbUser;
    // Sessions kept in the database are the server's own default.
    if (!m_config.SharedSessions)
        args << QStringLiteral("--shared-sessions") << QStringLiteral("false");
    args << m_extra;
    QString program = Program();
    if (!QFile::exists(program)) {
        m_error = QStringLiteral("no program ") + program;
        return false;
    }
    if (m_nofile > 0 || m_fsize > 0) {
        // Prepended in reverse, so the program ends up after the limits: prlimit --fsize=4096:4096
        // --nofile=64:64, then the program and its own options.
        args.prepend(program);
        if (m_nofile > 0)
            args.prepend(QStringLiteral("--nofile=%1:%1").arg(m_nofile));
        if (m_fsize > 0)
            args.prepend(QStringLiteral("--fsize=%1:%1").arg(m_fsize));
        program = QStringLiteral("prlimit");
    }
    m_process.setProcessEnvironment(m_env);
    m_process.start(program, args);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("^kmr-appserver ouvindo em [^ ]+:(\\d+)$"));
    // Counted anew after the wait for the launch, so Start can take up to about twice timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        while (m_process.canReadLine()) {
            const QRegularExpressionMatch m = ready.match(QString::fromUtf8(m_process.readLine()).trimmed());
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        // Waits in slices of at most 500 ms, so that the loop looks at the deadline and the
        // child's state again; at least 1 ms, since a negative time would mean no limit.
        m_process.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 500))));
    }
    // A child that is still running here is left running; the destructor kills it.
    m_error = QStringLiteral("the server did not report its address: ") + QString::fromUtf8(Log());
    return false;
}

void TServerProcess::Kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
    Log();
}

bool TServerProcess::Stop(int timeoutMs)
{
    m_process.terminate();
    const bool ended = m_process.waitForFinished(timeoutMs);
    Log();
    if (!ended)
        m_log += "\n[the server did not end within the time given]\n";
    else if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
        m_log += QStringLiteral("\n[the server ended with status %1, code %2]\n").arg(int(m_process.exitStatus())).arg(m_process.exitCode()).toUtf8();
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QByteArray TServerProcess::Log()
{
    m_log += m_process.readAllStandardError();
    return m_log;
}
