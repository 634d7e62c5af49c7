#pragma once
// What the RPC listener dispatches to: named server objects with late-bound methods.
#include "SysUtils.h"
#include "Variant.h"
#include <QString>

class TCallScope;
class TSession;

/** The caller of one method call, known from the session token its connection presented. */
struct TCallContext {
    TSession *Session = nullptr;   // never null for a call that reached an object
    QString Operator;              // operator code of the session
    QString OperatorName;
    QString Peer;                  // "address:port", for the server's own log
    /** The call itself (CallScope.h): handed on to the store's writes and list reads, so that a
     *  write waits for its turn without the call's slot and a read ends after the answer. Null
     *  when an object is called outside the server. */
    TCallScope *Call = nullptr;
};

/**
 * A server object ("KMR02000.rdmReembSupri", "Kalvora.Sessao", ...). Invoke runs one method with
 * positional arguments; it may change `args` in place, and the changed values travel back as the
 * final values of by-reference arguments. It throws Exception for a refused or failed call: its
 * message reaches the client as the call's error. Objects must be safe to call from several
 * worker threads at once.
 */
class TRpcObject {
public:
    virtual ~TRpcObject() = default;
    virtual QString ObjectName() const = 0;
    virtual Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) = 0;
};

/** The refusal of a method an object does not have; objects end their dispatch with it. */
[[noreturn]] inline void RpcUnknownMethod(const TRpcObject &object, const QString &method)
{
    throw Exception(QStringLiteral("Método desconhecido no servidor de aplicação: %1.%2").arg(object.ObjectName(), method));
}
