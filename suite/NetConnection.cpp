/*
 * Carries remote method calls to the application server over one TCP or TLS socket, one request
 * and one answer at a time. Call opens the connection when needed through TryConnect, which
 * introduces itself with a hello frame; both send their frames through Exchange, which waits for
 * the answer under a deadline. A failure that leaves the stream in doubt drops the socket, so the
 * next call starts on a fresh one. The session token is shared by the whole process: Login stores
 * it, later hellos present it, and Logout clears it.
 */
#include "NetConnection.h"
#include "Dialogs.h"
#include "RpcCodec.h"
#include "SysUtils.h"
#include "TlsClient.h"
#include <QDeadlineTimer>
#include <QMutex>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
// Answers carry whole data packets; the bound only keeps a broken peer from exhausting memory.
constexpr qint64 MaxAnswerBytes = 4 * Rpc::DefaultMaxFrameBytes;

// Guards g_token, which connections in different threads may read or replace.
QMutex g_tokenMutex;
QString g_token;

QString LostText()
{
    return QStringLiteral("Conexão com o servidor de aplicação perdida.");
}

}  // namespace

// Writes the server's final value back into the caller's variable. The target is an untyped
// pointer, so the kind alone decides the cast, and the two must match as the ByRef overloads pair
// them. A plain value has nothing to write back.
void TNetArg::Assign(const Variant &final) const
{
    switch (m_kind) {
    case TKind::Value: break;
    case TKind::RefVariant: *static_cast<Variant *>(m_target) = final; break;
    case TKind::RefString: *static_cast<QString *>(m_target) = final.ToString(); break;
    case TKind::RefDate: *static_cast<TDateTime *>(m_target) = final.ToDateTime(); break;
    case TKind::RefInt: *static_cast<int *>(m_target) = final.ToInt(); break;
    case TKind::RefDouble: *static_cast<double *>(m_target) = final.ToDouble(); break;
    }
}

// Each overload sends the variable's present value and keeps its address for Assign, so the
// variable must live until the call returns.
TNetArg ByRef(Variant &v) { return TNetArg(TNetArg::TKind::RefVariant, &v, v); }
TNetArg ByRef(QString &v) { return TNetArg(TNetArg::TKind::RefString, &v, Variant(v)); }
TNetArg ByRef(TDateTime &v) { return TNetArg(TNetArg::TKind::RefDate, &v, Variant(v)); }
TNetArg ByRef(int &v) { return TNetArg(TNetArg::TKind::RefInt, &v, Variant(v)); }
TNetArg ByRef(double &v) { return TNetArg(TNetArg::TKind::RefDouble, &v, Variant(v)); }

Variant TNetAppServer::Call(const QString &method, std::initializer_list<TNetArg> args) const
{
    return m_connection->Call(method, QList<TNetArg>(args));
}

Variant TNetAppServer::Call(const QString &method, const QList<TNetArg> &args) const
{
    return m_connection->Call(method, args);
}

TNetConnection::TNetConnection(QObject *owner) : QObject(owner) {}

TNetConnection::~TNetConnection()
{
    Drop();
}

// This is the socket's last known state. A close by the server shows only after the socket has
// been polled, which is why Call polls before it relies on this.
bool TNetConnection::Connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString TNetConnection::Where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

// Closes at once and discards unsent data. The null pointer is what Connected reads as closed, and
// it makes a second Drop do nothing.
void TNetConnection::Drop()
{
    if (!m_socket)
        return;
    m_socket->abort();
    delete m_socket;
    m_socket = nullptr;
}

// Opening explicitly reports a failure as an exception or as a dialog, depending on
// m_throwException. Call goes to TryConnect directly and always throws.
void TNetConnection::SetConnected(bool on)
{
    if (!on) {
        Drop();
        return;
    }
    if (Connected())
        return;
    const QString failure = TryConnect();
    if (failure.isEmpty())
        return;
    if (m_throwException)
        throw Exception(failure);
    Dialogs().MessageDlg(failure, TMsgDlgType::mtError, mbOK, 0);
}

// Returns an empty text on success and the reason otherwise, leaving it to the caller how to
// report it. The connection counts as made only when the server has accepted the hello; until then
// any failure drops the socket.
QString TNetConnection::TryConnect()
{
    Drop();
    // Runs before the host and port are read, so the hook can still change them.
    if (BeforeConnect)
        BeforeConnect(this);
    const QString prefix = QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: ").arg(Where());
    if (const TTlsClientSettings tls = TlsClient::Settings(); tls.Enabled) {
        QString failure;
        m_socket = TlsClient::Connect(m_host, m_port, tls, m_timeoutMs, this, prefix, failure);
        if (!m_socket)
            return failure;
    } else {
        m_socket = new QTcpSocket(this);
        m_socket->connectToHost(m_host, m_port);
        if (!m_socket->waitForConnected(m_timeoutMs)) {
            const QString reason = m_socket->error() == QAbstractSocket::SocketTimeoutError
                                       ? QStringLiteral("tempo esgotado")
                                       : m_socket->errorString();
            Drop();
            return prefix + reason;
        }
    }
    // Small request frames go out at once instead of being held back to be joined with later data.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = m_serverName;
    // Call puts no token in its own requests, so a token stored later reaches only connections
    // opened after that.
    if (m_presentToken)
        hello.Token = SessionToken();
    try {
        const Rpc::TRpcAnswer ans = Rpc::DecodeAnswer(Exchange(Rpc::EncodeRequestFrame(hello), QString()));
        if (!ans.Ok) {
            Drop();
            return prefix + ans.Error;
        }
    } catch (const Exception &e) {
        Drop();
        return prefix + e.Message();
    }
    return {};
}

// Sends one frame and returns the payload of its answer; the socket must already exist. A single
// deadline covers writing and reading: with 30000 ms allowed and 12000 spent sending, 18000 remain
// for the answer. On a timeout the connection is dropped, since a late answer would otherwise be
// taken for that of the next call. An empty `what` marks the hello, which has no method to name.
QByteArray TNetConnection::Exchange(const QByteArray &frame, const QString &what)
{
    // A negative timeout waits for ever.
    const QDeadlineTimer deadline = m_timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(m_timeoutMs);
    // Qt takes -1 as no limit. An expired deadline still gives 1 ms, and the loops test for expiry
    // themselves.
    auto left = [&] { return deadline.isForever() ? -1 : int(qMax<qint64>(1, deadline.remainingTime())); };
    auto timedOut = [&] {
        Drop();
        return Exception(what.isEmpty()
                             ? QStringLiteral("Tempo esgotado aguardando o servidor de aplicação %1.").arg(Where())
                             : QStringLiteral("Tempo esgotado aguardando o servidor de aplicação %1 (método %2).").arg(Where(), what));
    };
    auto lost = [&] {
        Drop();
        return Exception(LostText());
    };
    // The whole frame (length prefix and payload) goes out in one write, at once; a wait for the
    // rest only when the kernel did not take it all.
    if (m_socket->write(frame) != frame.size())
        throw lost();
    m_socket->flush();
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(left()))
            throw m_socket->state() == QAbstractSocket::ConnectedState && deadline.hasExpired() ? timedOut() : lost();
    }
    Rpc::TFrameReader reader(MaxAnswerBytes);
    QByteArray payload;
    for (;;) {
        // Bytes already received are taken before the state is tested, so an answer that arrived
        // just before the server closed the connection still counts.
        if (m_socket->bytesAvailable() > 0)
            reader.Append(m_socket->readAll());
        try {
            if (reader.Next(payload))
                break;
        } catch (const ERpcProtocolError &) {
            Drop();
            throw;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw lost();
        if (deadline.hasExpired())
            throw timedOut();
        // A failed wait may still leave data behind, so that is looked at first. Only a socket
        // that is still connected and reports a timeout counts as timed out; the rest is a lost
        // connection.
        if (!m_socket->waitForReadyRead(left())) {
            if (m_socket->bytesAvailable() > 0)
                continue;
            if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->error() != QAbstractSocket::SocketTimeoutError)
                throw lost();
            throw timedOut();
        }
    }
    // One call at a time: anything after the answer would belong to no call.
    if (reader.Buffered() > 0) {
        Drop();
        throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
    }
    return payload;
}

// Runs `method` on the current server object and returns its result, connecting first if
// necessary. Failures to connect, to encode or to get an answer, and errors the server reports,
// all raise an exception. Once the frame has been sent the call is not repeated, because the
// server may already have carried it out.
Variant TNetConnection::Call(const QString &method, const QList<TNetArg> &args)
{
    if (Connected()) {
        // A server that went away while the connection was idle (a restart) closed it: notice that
        // now, and connect again, rather than fail the call on a dead socket.
        m_socket->waitForReadyRead(0);
        // No answer is pending between calls, so bytes waiting here belong to none and would be
        // read as the reply to this one.
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0)
            Drop();
    }
    if (!Connected()) {
        const QString failure = TryConnect();
        if (!failure.isEmpty())
            throw Exception(failure);
    }
    Rpc::TRpcRequest req;
    // The object is named in each request, so SetServerName can switch it on an open connection,
    // as GetLancCont does.
    req.Object = m_serverName;
    req.Method = method;
    req.AllRefs = false;
    req.Args.reserve(args.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        req.Args.append(args[i].Value());
        // Refs lists the positions of the by-reference arguments: a value, a ByRef, a value and a
        // ByRef give 1 and 3.
        if (args[i].IsRef())
            req.Refs.append(int(i));
    }
    QByteArray frame;
    // Encoding comes before any sending, so a failure here leaves the connection usable.
    try {
        frame = Rpc::EncodeRequestFrame(req);
    } catch (const ERpcProtocolError &e) {
        throw Exception(e.Message());
    }
    Rpc::TRpcAnswer ans;
    try {
        ans = Rpc::DecodeAnswer(Exchange(frame, method));
    } catch (const ERpcProtocolError &e) {
        Drop();
        throw Exception(e.Message());
    }
    // An error reported by the server is a complete answer: the connection stays open and the
    // caller's variables keep their values.
    if (!ans.Ok)
        throw Exception(ans.Error);
    // The answer holds one value per argument, by reference or not. The count is checked before
    // the first Assign, so a mismatch changes none of the caller's variables.
    if (ans.Args.size() != args.size()) {
        Drop();
        throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
    }
    for (qsizetype i = 0; i < args.size(); ++i)
        args[i].Assign(ans.Args[i]);
    return ans.Result;
}

void TNetConnection::SetSessionToken(const QString &token)
{
    QMutexLocker lock(&g_tokenMutex);
    g_token = token;
}

QString TNetConnection::SessionToken()
{
    QMutexLocker lock(&g_tokenMutex);
    return g_token;
}

// Uses a connection of its own that closes on return and presents no earlier token. The token is
// stored only from an answer whose first element is "OK" and that has a second one; any other
// answer leaves the stored token alone and goes back to the caller to interpret.
Variant TNetConnection::Login(const QString &host, quint16 port, const QString &op, const QString &password,
                              int timeoutMs)
{
    TNetConnection net;
    net.SetServerName(SessionObject);
    net.SetHost(host);
    net.SetPort(port);
    net.SetTimeout(timeoutMs);
    net.m_presentToken = false;
    const Variant answer = net.Call(QStringLiteral("Login"), {op, password});
    if (answer.IsArray() && answer.ArrayLength() >= 2 && answer[0] == Variant("OK"))
        SetSessionToken(answer[1].ToString());
    return answer;
}

// Does nothing without a token. The token is cleared after the call, not before, because a hello
// reads it while connecting.
void TNetConnection::Logout(const QString &host, quint16 port, int timeoutMs)
{
    if (SessionToken().isEmpty())
        return;
    TNetConnection net;
    net.SetServerName(SessionObject);
    net.SetHost(host);
    net.SetPort(port);
    net.SetTimeout(timeoutMs);
    try {
        net.Call(QStringLiteral("Logout"), {});
    } catch (const Exception &) {
        // The token is forgotten either way; a server that is gone has forgotten it too.
    }
    SetSessionToken(QString());
}
