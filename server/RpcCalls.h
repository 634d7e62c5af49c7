#pragma once
// The call half of one client connection: each whole frame the transport reads (RpcTransport.h)
// becomes one call, in four steps a reader can follow:
//   Decode  - the frame as a hello or a call; a malformed one is an error answer;
//   Session - the session the hello presented, or the call's own token, looked up again for every
//             call so that an ended session is refused at once;
//   Dispatch- with a call slot taken by a TCallScope (CallScope.h), the server object's method
//             runs with a TCallContext that carries the scope; the slot goes back with the
//             object's work done. A call that names a save (its "id") is answered from the save's
//             stored answer when it was done before, and else commits its writes together with
//             its answer (SavedCalls.h);
//   Answer  - the answer goes out through the transport, and then what the call left for after
//             its answer (its read's end) runs.
// Which refusals are error answers and which are answers: server/README.md, "Protocol".
#include "RpcObject.h"
#include "RpcTransport.h"
#include <QHash>
#include <QReadWriteLock>
#include <QSemaphore>
#include <memory>

class TSavedCall;
class TSavedCalls;
class TSession;
class TSessionRegistry;
struct TServerConfig;
namespace Rpc {
struct TRpcRequest;
}

/** The server objects by name; read by every connection, written by TRpcServer::Register. */
class TRpcObjects {
public:
    void Register(std::shared_ptr<TRpcObject> object);
    std::shared_ptr<TRpcObject> Find(const QString &name) const;

private:
    mutable QReadWriteLock m_lock;
    QHash<QString, std::shared_ptr<TRpcObject>> m_objects;
};

/** What every connection's calls share: the objects, the sessions and the call slots. */
struct TRpcCallShared {
    const TServerConfig &Config;
    const TRpcObjects &Objects;
    TSessionRegistry &Sessions;
    QSemaphore &CallSlots;   // bounds the calls running at once
    TSavedCalls *Saved = nullptr;   // the answers of named saves; null: calls' names are not kept
};

class TRpcCalls : public TRpcTransport::TFrames {
public:
    TRpcCalls(const TRpcCallShared &shared, TRpcTransport &transport);

    void Frame(const QByteArray &payload) override;

private:
    void Hello(const Rpc::TRpcRequest &req);
    /** The session of a call; false when the call is refused (the error answer already sent). */
    bool CallSession(const Rpc::TRpcRequest &req, std::shared_ptr<TSession> &session);
    void Call(TRpcObject &object, const std::shared_ptr<TSession> &session, Rpc::TRpcRequest &req);
    /** The answer of a call that names a save: the stored one of a save done before, else the
     *  object's, committed with the save (SavedCalls.h). */
    Rpc::TRpcAnswer Save(TRpcObject &object, TSession &session, Rpc::TRpcRequest &req, TCallScope &call, TSavedCall &saved);
    Rpc::TRpcAnswer Dispatch(TRpcObject &object, TSession &session, Rpc::TRpcRequest &req, TCallScope &call);
    Rpc::TAnswerFrames Frames(const Rpc::TRpcAnswer &ans, const Rpc::TRpcRequest &req);

    const TRpcCallShared &m_shared;
    TRpcTransport &m_transport;
    QByteArray m_token;                      // presented by the hello; empty = none
    std::shared_ptr<TSession> m_anonymous;   // the context of a log-in on a connection without one
};
