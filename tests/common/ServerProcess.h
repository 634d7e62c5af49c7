#pragma once
// The real kmr-appserver as a child process of a test: started with the settings of a test
// database on a free loopback port, its address read from its first line, stopped (or killed) by
// the test. Its log (standard error) is kept for the test to read.
#include "ServerConfig.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TServerProcess {
public:
    /** Settings passed as options; `extraArgs` are appended (e.g. "--max-connections", "8"). */
    explicit TServerProcess(const TServerConfig &config, QStringList extraArgs = {});
    ~TServerProcess();
    TServerProcess(const TServerProcess &) = delete;
    TServerProcess &operator=(const TServerProcess &) = delete;

    /** Runs the server through `prlimit --nofile=N:N` (descriptor limit of the child only). */
    void SetDescriptorLimit(int n) { m_nofile = n; }
    /** Runs the server through `prlimit --fsize=N:N`: no file of it grows past N bytes (a full
     *  disk as the child sees it; its writes there fail). Combines with SetDescriptorLimit. */
    void SetFileSizeLimit(qint64 bytes) { m_fsize = bytes; }
    /** Extra environment for the child. */
    void SetEnv(const QString &name, const QString &value) { m_env.insert(name, value); }

    /** Starts it and waits until it listens; false with ErrorString() otherwise. */
    bool Start(int timeoutMs = 60000);
    quint16 Port() const { return m_port; }
    bool Running() const { return m_process.state() == QProcess::Running; }
    /** SIGKILL, then waits for the end. */
    void Kill();
    /** SIGTERM, then waits; true when it ended by itself with exit code 0. */
    bool Stop(int timeoutMs = 30000);
    QString ErrorString() const { return m_error; }
    /** Everything written to standard error so far. */
    QByteArray Log();
    qint64 Pid() const { return m_process.processId(); }
    QProcess &Process() { return m_process; }

    static QString Program();

private:
    TServerConfig m_config;
    QStringList m_extra;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_log;
    QString m_error;
    quint16 m_port = 0;
    int m_nofile = 0;
    qint64 m_fsize = 0;
};
