#pragma once
// A Firebird server process of a test: the engine's own server (/usr/sbin/firebird, Debian's
// firebird3.0-server) run as a child with a configuration of its own in a temporary folder: a
// free loopback port, its own lock and temporary folders, its own security database whose SYSDBA
// has a random password made for the run. Nothing of the machine's Firebird installation is used
// or changed besides its programs and plugins.
//
//   TFirebirdServer fb;
//   QVERIFY2(fb.Start(), qPrintable(fb.ErrorString()));
//   TServerConfig cfg = fb.CreateDatabase(QStringLiteral("kmr"), true);   // demo data, via the server
//   // cfg: kind firebird, host "127.0.0.1/<port>", path, SYSDBA and its password (KMR_DB_PASSWORD
//   // for a kmr-appserver child), credentials file beside it, the demo date
#include "ServerConfig.h"
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TFirebirdServer {
public:
    TFirebirdServer();
    ~TFirebirdServer();
    TFirebirdServer(const TFirebirdServer &) = delete;
    TFirebirdServer &operator=(const TFirebirdServer &) = delete;

    /** True when the server program and isql-fb are installed; otherwise `why` says what lacks. */
    static bool Available(QString *why = nullptr);

    /** Makes its folder and security database and starts it; false with ErrorString(). */
    bool Start(int timeoutMs = 60000);
    /** SIGTERM, then SIGKILL when it has not ended within a while. */
    void Stop();
    /** SIGKILL at once (a crash of the database server), and waits for the process to end. */
    void Kill();
    /** Starts the server again after Stop or Kill: the same port, folders and databases. */
    bool Relaunch(int timeoutMs = 60000);
    /** `gfix -v -full` of database `path` through the server: empty when it found no error (orphan
     *  pages, which a cut transaction leaves, are warnings); otherwise what it found. */
    QString Validate(const QString &path);
    bool Running() const { return m_process.state() == QProcess::Running; }

    quint16 Port() const { return m_port; }
    /** The host part of a database name on this server ("127.0.0.1/port"), as [database] host. */
    QString Host() const;
    QString Password() const { return m_password; }
    QString Dir() const { return m_dir.path(); }
    const QString &ErrorString() const { return m_error; }
    /** What the server wrote, and its own log file. */
    QByteArray Log();

    /**
     * Creates database `name` in its folder through the server, with the schema and, with `demo`,
     * the demo data; the demo operators get `operatorPassword` in a credential store beside it.
     * Returns the settings of an application server on it; on failure DbPath is empty and
     * ErrorString() says why.
     */
    TServerConfig CreateDatabase(const QString &name, bool demo, const QString &operatorPassword = QString());

private:
    bool Fail(const QString &why);
    bool RunIsql(const QStringList &args, const QByteArray &input, QString &output);
    bool Launch(int timeoutMs);

    QTemporaryDir m_dir;
    QString m_root;
    QString m_password;
    quint16 m_port = 0;
    QProcess m_process;
    QByteArray m_log;
    QString m_error;
};

/**
 * Runs `gfix -v -full` with `args` (credentials, then the database) and returns the problems its
 * summary counts: every error (index, record, page), not the warnings (an orphan page a cut
 * transaction left costs space only); empty when there are none. `output` receives what it
 * printed. "gfix did not finish" when it hangs for two minutes.
 */
QString GfixProblems(const QStringList &args, QString *output = nullptr);
