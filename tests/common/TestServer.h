#pragma once
// The application server of a test, on a fresh copy of the demo database (TTestDatabase), with the
// server's date fixed to the demo date and every demo operator given the password the test chose.
// It listens on 127.0.0.1 on a free port, in this process (Start) or as a kmr-appserver child
// process (StartProcess), with the session service and the module's objects; Stop, or the
// destructor, ends it.
//
//   KmrTest::TTestServer server(TTestDatabase::TKind::SQLite);
//   QVERIFY2(server.Start(QStringLiteral("senha-de-teste")), qPrintable(server.ErrorString()));
//   TNetConnection::Login(server.Host(), server.Port(), "ANA", "senha-de-teste");
#include "RpcObject.h"
#include "RpcServer.h"
#include "ServerConfig.h"
#include "TestDatabases.h"
#include <QList>
#include <QProcess>
#include <QString>
#include <memory>

namespace KmrTest {

class TTestServer {
public:
    explicit TTestServer(TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite, bool demo = true);
    ~TTestServer();
    TTestServer(const TTestServer &) = delete;
    TTestServer &operator=(const TTestServer &) = delete;

    /** The database; its files stay for the object's lifetime (a restart finds the same data). */
    TTestDatabase Db;
    /** The settings the server starts with (Db.Config(): dialect, files, fixed date, loopback);
     *  a test may change them before Start. */
    TServerConfig Config;

    /** Objects registered besides the session service and the module's (in-process only). */
    void Register(std::shared_ptr<TRpcObject> object) { m_extra.append(std::move(object)); }

    /** Gives every operator of the database `password`, then starts the server in this process.
     *  False, with ErrorString(), when it cannot. */
    bool Start(const QString &password);
    /** The same with the kmr-appserver executable as a child process. */
    bool StartProcess(const QString &password);
    /** Stops and starts again the same way on the same files: on a new port, or with `samePort` on
     *  the one it had (a workstation then finds it where it was). Sessions outlive it only when
     *  kept in the database (Config.SharedSessions). */
    bool Restart(bool samePort = false);
    void Stop();

    bool IsRunning() const;
    QString Host() const { return QStringLiteral("127.0.0.1"); }
    quint16 Port() const { return m_port; }
    /** The in-process server (null for a child process or when stopped). */
    TRpcServer *Server() const { return m_server.get(); }
    const QString &ErrorString() const { return m_error; }
    /** The child process's exit code after Stop (0 when it stopped cleanly on SIGTERM). */
    int ExitCode() const { return m_exitCode; }

private:
    bool Provision(const QString &password);
    bool StartHere();
    bool StartChild();

    enum class TMode { None, InProcess, Child };
    TMode m_mode = TMode::None;
    QList<std::shared_ptr<TRpcObject>> m_extra;
    std::unique_ptr<TRpcServer> m_server;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    int m_exitCode = 0;
    QString m_error;
};

} // namespace KmrTest
