#pragma once
// The application server's listener: accepts TCP connections on the configured address, reads
// length-prefixed CBOR frames (see RpcCodec.h), and dispatches each call by object name to a
// registered TRpcObject on a worker pool. Its socket I/O runs in a thread of its own, so a test can
// host it in-process and call it from the test thread over a real loopback socket.
#include "RpcObject.h"
#include "RpcSessions.h"
#include "ServerConfig.h"
#include <QHostAddress>
#include <QString>
#include <memory>

class TSavedCalls;

class TRpcServer {
public:
    explicit TRpcServer(TServerConfig config);
    ~TRpcServer();                 // stops the server
    TRpcServer(const TRpcServer &) = delete;
    TRpcServer &operator=(const TRpcServer &) = delete;

    /** Makes `object` reachable by its ObjectName(); replaces an object of the same name. */
    void Register(std::shared_ptr<TRpcObject> object);
    /** Where the answers of named saves are kept (SavedCalls.h); before Listen(). Without it the
     *  names of calls are ignored. */
    void SetSavedCalls(std::shared_ptr<TSavedCalls> saved);
    /** Starts listening on ListenAddress:Port. False, with ErrorString(), when it cannot. */
    bool Listen();
    bool IsListening() const;
    QString ErrorString() const;
    quint16 ServerPort() const;
    QHostAddress ServerAddress() const;
    /** Closes the listener and every connection after the calls in progress finish. */
    void Stop();

    TSessionRegistry &Sessions();
    const TServerConfig &Config() const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> d;
};
