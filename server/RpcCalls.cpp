#include "RpcCalls.h"
#include "CallScope.h"
#include "RpcSessions.h"
#include "SavedCalls.h"
#include "ServerConfig.h"
#include <optional>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
const QString LoginMethod = QStringLiteral("Login");

QString InvalidSessionText()
{
    return QStringLiteral("Sessão inválida ou expirada. Faça o login novamente.");
}

QString NoSessionText()
{
    return QStringLiteral("Acesso negado: a conexão não apresentou uma sessão. Faça o login no sistema.");
}

QString UnknownObjectText(const QString &name)
{
    return QStringLiteral("Objeto desconhecido no servidor de aplicação: %1").arg(name);
}

QString InternalErrorText()
{
    return QStringLiteral("Erro interno do servidor.");
}

QString BadCallIdText()
{
    return QStringLiteral("Identificador de gravação inválido.");
}

}  // namespace

void TRpcObjects::Register(std::shared_ptr<TRpcObject> object)
{
    if (!object)
        return;
    const QString name = object->ObjectName();
    QWriteLocker lock(&m_lock);
    m_objects.insert(name, std::move(object));
}

std::shared_ptr<TRpcObject> TRpcObjects::Find(const QString &name) const
{
    QReadLocker lock(&m_lock);
    return m_objects.value(name);
}

TRpcCalls::TRpcCalls(const TRpcCallShared &shared, TRpcTransport &transport)
    : m_shared(shared), m_transport(transport), m_anonymous(std::make_shared<TSession>(QByteArray(), QString(), QString()))
{
}

void TRpcCalls::Frame(const QByteArray &payload)
{
    Rpc::TRpcRequest req;
    try {
        req = Rpc::DecodeRequest(payload);
    } catch (const ERpcProtocolError &e) {
        m_transport.Log("rpc: malformed frame from %s: %s", qPrintable(m_transport.Peer()), e.what());
        m_transport.SendError(e.Message());
        return;
    }
    std::shared_ptr<TRpcObject> object = m_shared.Objects.Find(req.Object);
    if (!object) {
        m_transport.SendError(UnknownObjectText(req.Object));
        return;
    }
    if (req.Kind == Rpc::TRpcKind::Hello) {
        Hello(req);
        return;
    }
    std::shared_ptr<TSession> session;
    if (!CallSession(req, session))
        return;
    Call(*object, session ? session : m_anonymous, req);
}

/** The opening frame: the session the connection's calls run in, or none (a log-in follows). */
void TRpcCalls::Hello(const Rpc::TRpcRequest &req)
{
    m_token.clear();
    if (!req.Token.isEmpty()) {
        const auto session = m_shared.Sessions.FindText(req.Token);
        if (!session) {
            m_transport.SendError(InvalidSessionText());
            return;
        }
        m_token = session->Token();
        m_transport.BecomeAuthenticated(session->Token());
    }
    Rpc::TRpcAnswer ok;
    ok.Result = Variant(true);
    m_transport.SendAnswer(ok);
}

bool TRpcCalls::CallSession(const Rpc::TRpcRequest &req, std::shared_ptr<TSession> &session)
{
    // Looked up again for every call, so a session that was ended is refused at once.
    if (!req.Token.isEmpty() || !m_token.isEmpty()) {
        session = req.Token.isEmpty() ? m_shared.Sessions.Find(m_token) : m_shared.Sessions.FindText(req.Token);
        if (!session) {
            m_transport.SendError(InvalidSessionText());
            return false;
        }
    }
    if (!session && !(req.Object == SessionObject && req.Method == LoginMethod)) {
        m_transport.SendError(NoSessionText());
        return false;
    }
    return true;
}

void TRpcCalls::Call(TRpcObject &object, const std::shared_ptr<TSession> &session, Rpc::TRpcRequest &req)
{
    // The slot is taken here and given back once the object's work is done, by the scope on any
    // way out; what the call left for later (its read's end) waits for the answer, unless the
    // answer is a long one that goes out as fast as the workstation takes it.
    TCallScope call(&m_shared.CallSlots);
    std::optional<TSavedCall> saved;
    if (!req.CallId.isEmpty() && m_shared.Saved && !session->Operator().isEmpty())
        saved.emplace(*m_shared.Saved, req.CallId, session->Operator());
    call.StreamTo(&m_transport);
    Rpc::TRpcAnswer ans = saved ? Save(object, *session, req, call, *saved) : Dispatch(object, *session, req, call);
    if (call.Streamed() && ans.Ok) {
        // The result went out in chunks while it was read; this answer closes them.
        if (!ans.Result.IsNullOrEmpty() && !(ans.Result.VarType() == TVarType::varBytes && ans.Result.ToBytes().isEmpty())) {
            m_transport.Log("rpc: %s.%s answered more than its streamed result", qPrintable(req.Object), qPrintable(req.Method));
            ans = Rpc::TRpcAnswer::Failure(InternalErrorText());
        } else {
            ans.Result = Variant();
        }
    }
    Rpc::TAnswerFrames frames = Frames(ans, req);
    saved.reset();   // nothing of the call's transaction outlives its work
    call.EndWork();
    if (frames.InParts())
        call.AnswerSent();
    m_transport.SendAnswer(frames);
    call.AnswerSent();
}

Rpc::TRpcAnswer TRpcCalls::Save(TRpcObject &object, TSession &session, Rpc::TRpcRequest &req, TCallScope &call, TSavedCall &saved)
{
    if (!TSavedCalls::ValidId(req.CallId))
        return Rpc::TRpcAnswer::Failure(BadCallIdText());
    Rpc::TRpcAnswer stored;
    try {
        if (saved.Stored(stored))
            return stored;
    } catch (const Exception &e) {
        return Rpc::TRpcAnswer::Failure(e.Message());
    }
    call.SetSaved(&saved);
    Rpc::TRpcAnswer ans = saved.Finish(Dispatch(object, session, req, call));
    call.SetSaved(nullptr);
    return ans;
}

/** The object's method with the call's context. An Exception is the call's error answer; any other
 *  failure is logged (object and method only: arguments may hold secrets) and answered as an
 *  internal error. */
Rpc::TRpcAnswer TRpcCalls::Dispatch(TRpcObject &object, TSession &session, Rpc::TRpcRequest &req, TCallScope &call)
{
    Rpc::TRpcAnswer ans;
    try {
        TCallContext ctx;
        ctx.Session = &session;
        ctx.Operator = session.Operator();
        ctx.OperatorName = session.OperatorName();
        ctx.Peer = m_transport.Peer();
        ctx.Call = &call;
        VariantArray args = req.Args;
        ans.Result = object.Invoke(req.Method, args, ctx);
        ans.Args.resize(args.size());
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (req.IsRef(int(i)))
                ans.Args[i] = args[i];
        }
    } catch (const Exception &e) {
        ans = Rpc::TRpcAnswer::Failure(e.Message());
        // Writers of another server collided with this call's too often: nothing was written.
        if (const auto *store = dynamic_cast<const EStoreError *>(&e))
            ans.Busy = store->Conflict();
    } catch (const std::exception &e) {
        m_transport.Log("rpc: internal error in %s.%s called from %s: %s", qPrintable(req.Object), qPrintable(req.Method),
                        qPrintable(m_transport.Peer()), e.what());
        ans = Rpc::TRpcAnswer::Failure(InternalErrorText());
    } catch (...) {
        m_transport.Log("rpc: internal error in %s.%s called from %s: unknown exception", qPrintable(req.Object),
                        qPrintable(req.Method), qPrintable(m_transport.Peer()));
        ans = Rpc::TRpcAnswer::Failure(InternalErrorText());
    }
    return ans;
}

/** The answer's frames: one, or parts when it is longer than a frame (see RpcCodec.h). */
Rpc::TAnswerFrames TRpcCalls::Frames(const Rpc::TRpcAnswer &ans, const Rpc::TRpcRequest &req)
{
    try {
        return Rpc::TAnswerFrames(ans, m_shared.Config.MaxFrameBytes);
    } catch (const ERpcProtocolError &e) {
        m_transport.Log("rpc: answer of %s.%s cannot be encoded: %s", qPrintable(req.Object), qPrintable(req.Method), e.what());
        return Rpc::TAnswerFrames(Rpc::TRpcAnswer::Failure(InternalErrorText()), m_shared.Config.MaxFrameBytes);
    }
}
