#include "NetConnection.h"
#include "RpcCodec.h"
#include "ServerList.h"
#include "SysUtils.h"
#include "TlsClient.h"
#include <QDeadlineTimer>
#include <QMutex>
#include <QTcpSocket>
#include <atomic>
#include <limits>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
QMutex g_tokenMutex;
QString g_token;
std::atomic<qint64> g_maxAnswer{TNetConnection::DefaultMaxAnswerBytes};

QString LostText()
{
    return QStringLiteral("Conexão com o servidor de aplicação perdida.");
}

}  // namespace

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

bool TNetConnection::Connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString TNetConnection::Where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

void TNetConnection::Drop()
{
    if (m_tls && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(m_tls->Close());
        m_socket->flush();
    }
    m_tls.reset();
    if (!m_socket)
        return;
    m_socket->abort();
    delete m_socket;
    m_socket = nullptr;
}

void TNetConnection::SendTlsOutput()
{
    // What OpenSSL answers by itself (a key update) goes out at once.
    if (const QByteArray output = m_tls->TakeOutput(); !output.isEmpty() && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(output);
        m_socket->flush();
    }
}

bool TNetConnection::ReadPlain(QByteArray &plain)
{
    if (!m_tls) {
        plain += m_socket->readAll();
        return true;
    }
    const bool open = m_tls->Feed(m_socket->readAll(), plain);
    SendTlsOutput();
    return open;
}

bool TNetConnection::ReadTls(Rpc::TFrameReader &reader, QByteArray &answer, qint64 &direct, qint64 most)
{
    // Decrypted where the bytes go: the rest of a part into the answer (reserved for all of it),
    // anything else into the reader, which gives a frame of known length no room past its end.
    bool open = m_tls->Put(m_socket->readAll());
    if (open && m_tls->Pending() > 0) {
        if (direct > 0) {
            const qsizetype at = answer.size();
            const qint64 n = qMin(direct, m_tls->Pending());
            answer.resize(at + qsizetype(n));
            qint64 got = 0;
            open = m_tls->ReadInto(answer.data() + at, n, got);
            answer.resize(at + qsizetype(got));
            direct -= got;
        } else {
            reader.ReadWith(qMin(most, m_tls->Pending()), [&](char *to, qint64 n) {
                qint64 got = 0;
                open = m_tls->ReadInto(to, n, got);
                return got;
            });
        }
    }
    SendTlsOutput();
    return open;
}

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
    if (const TConnectFailureNotice &notice = ConnectFailureNotice())
        notice(failure);
    else
        qWarning("%s", qUtf8Printable(failure));
}

namespace {

TNetConnection::TConnectFailureNotice &NoticeSlot()
{
    static TNetConnection::TConnectFailureNotice notice;
    return notice;
}

}  // namespace

void TNetConnection::SetConnectFailureNotice(TConnectFailureNotice notice)
{
    NoticeSlot() = std::move(notice);
}

const TNetConnection::TConnectFailureNotice &TNetConnection::ConnectFailureNotice()
{
    return NoticeSlot();
}

QString TNetConnection::TryConnect()
{
    Drop();
    m_active.reset();
    if (BeforeConnect)
        BeforeConnect(this);
    std::shared_ptr<TServerList> list = m_servers;
    if (!list) {
        std::shared_ptr<TServerList> workstation = TServerList::Default();
        if (workstation && workstation->Count() > 1 && workstation->Contains(TServerAddress{m_host, m_port}))
            list = workstation;
    }
    bool reached = false;
    if (!list || list->Count() == 0)
        return ConnectTo(reached);
    QStringList failures;
    for (const TServerAddress &a : list->InTurn()) {
        m_host = a.Host;
        m_port = a.Port;
        const QString failure = ConnectTo(reached);
        if (failure.isEmpty()) {
            list->Answered(a);
            m_active = list;
            return {};
        }
        // A server that answered and refused (an ended session) would be answered the same by
        // the others.
        if (reached)
            return failure;
        list->Failed(a);
        failures << failure;
    }
    return failures.join(u'\n');
}

QString TNetConnection::ConnectTo(bool &reached)
{
    reached = false;
    const QString prefix = QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: ").arg(Where());
    if (const TTlsClientSettings tls = TlsClient::Settings(); tls.Enabled) {
        QString failure;
        m_socket = TlsClient::Connect(m_host, m_port, tls, m_timeoutMs, this, prefix, failure, m_tls);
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
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = m_serverName;
    if (m_presentToken)
        hello.Token = m_token.isEmpty() ? SessionToken() : m_token;
    try {
        const Rpc::TRpcAnswer ans = Rpc::DecodeAnswer(Exchange(Rpc::EncodeRequestFrame(hello), QString()));
        if (!ans.Ok) {
            reached = true;
            Drop();
            return prefix + ans.Error;
        }
    } catch (const Exception &e) {
        Drop();
        return prefix + e.Message();
    }
    return {};
}

QString TNetConnection::UnansweredText(const QString &method) const
{
    return QStringLiteral("A conexão com o servidor de aplicação %1 foi perdida antes da resposta de %2: não se sabe se a operação "
                          "foi concluída. Confira antes de repeti-la.").arg(Where(), method);
}

QByteArray TNetConnection::Exchange(const QByteArray &frame, const QString &what)
{
    m_lost = false;
    // A negative timeout waits for ever.
    const QDeadlineTimer deadline = m_timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(m_timeoutMs);
    auto left = [&] { return deadline.isForever() ? -1 : int(qMax<qint64>(1, deadline.remainingTime())); };
    auto timedOut = [&] {
        m_lost = true;
        Drop();
        return Exception(what.isEmpty()
                             ? QStringLiteral("Tempo esgotado aguardando o servidor de aplicação %1.").arg(Where())
                             : QStringLiteral("Tempo esgotado aguardando o servidor de aplicação %1 (método %2).").arg(Where(), what));
    };
    auto lost = [&] {
        m_lost = true;
        Drop();
        return Exception(LostText());
    };
    // The whole frame (length prefix and payload) goes out in one write, at once; a wait for the
    // rest only when the kernel did not take it all.
    if (m_tls) {
        if (!m_tls->Encrypt(frame))
            throw lost();
        const QByteArray records = m_tls->TakeOutput();
        if (m_socket->write(records) != records.size())
            throw lost();
    } else if (m_socket->write(frame) != frame.size()) {
        throw lost();
    }
    m_socket->flush();
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(left()))
            throw m_socket->state() == QAbstractSocket::ConnectedState && deadline.hasExpired() ? timedOut() : lost();
    }
    const qint64 maxAnswer = qMax<qint64>(1024, m_maxAnswerBytes);
    auto tooLarge = [&](qint64 bytes) {
        Drop();
        return Exception(QStringLiteral("A resposta do servidor de aplicação (%1 bytes) excede o tamanho máximo de %2 bytes aceito por esta estação.")
                             .arg(bytes).arg(maxAnswer));
    };
    // A frame holds the whole answer or one part of it (RpcCodec.h); parts are gathered into one
    // buffer of the answer's announced length.
    Rpc::TFrameReader reader(maxAnswer);
    QByteArray payload;
    quint64 total = 0;
    qint64 direct = 0;          // bytes of the part being received still to read into `payload`
    bool sessionOver = false;   // over TLS: the server closed the session (or it broke)
    // A part's bytes go straight into the answer, from the socket or, over TLS, from OpenSSL; the
    // reader sees only the frames' heads (a read of a few bytes while parts come).
    constexpr qint64 kHeadRead = 64;
    auto startPart = [&](quint64 announced, qint64 partBytes) {
        if (total == 0) {
            if (announced > quint64(maxAnswer))
                throw tooLarge(qint64(qMin<quint64>(announced, quint64(std::numeric_limits<qint64>::max()))));
            total = announced;
            payload.reserve(qsizetype(total));
        } else if (announced != total) {
            throw ERpcProtocolError(QStringLiteral("Partes inconsistentes na resposta do servidor de aplicação."));
        }
        if (quint64(payload.size()) + quint64(partBytes) > total)
            throw ERpcProtocolError(QStringLiteral("Partes inconsistentes na resposta do servidor de aplicação."));
    };
    for (;;) {
        if (m_socket->bytesAvailable() > 0 || (m_tls && m_tls->Pending() > 0)) {
            if (!m_tls && direct > 0) {
                const qint64 n = qMin(direct, m_socket->bytesAvailable());
                const qsizetype at = payload.size();
                payload.resize(at + qsizetype(n));
                const qint64 got = m_socket->read(payload.data() + at, n);
                payload.resize(at + qsizetype(qMax<qint64>(0, got)));
                if (got <= 0)
                    throw lost();
                direct -= got;
            } else if (!m_tls) {
                reader.ReadFrom(*m_socket, total > 0 ? kHeadRead : std::numeric_limits<qint64>::max());
            } else {
                sessionOver = !ReadTls(reader, payload, direct, total > 0 ? kHeadRead : std::numeric_limits<qint64>::max())
                              || sessionOver;
            }
        }
        if (reader.PendingLength() > maxAnswer)
            throw tooLarge(reader.PendingLength());
        bool complete = total != 0 && direct == 0 && quint64(payload.size()) == total;
        try {
            QByteArrayView frame;
            while (!complete && direct == 0 && reader.NextView(frame)) {
                quint64 announced = 0;
                QByteArrayView part;
                if (!Rpc::ReadAnswerPart(frame, announced, part)) {
                    if (total != 0)
                        throw ERpcProtocolError(QStringLiteral("Resposta do servidor de aplicação interrompida."));
                    payload = reader.TakeViewed(frame);
                    complete = true;
                    break;
                }
                startPart(announced, part.size());
                payload.append(part.data(), part.size());
                complete = quint64(payload.size()) == total;
            }
            if (!complete && direct == 0) {
                // A part whose head is here and whose bytes are still coming: the rest is read
                // into the answer as it arrives.
                const QByteArrayView prefix = reader.PendingPrefix();
                quint64 announced = 0;
                qsizetype head = 0;
                if (!prefix.isEmpty() && Rpc::ReadAnswerPartHead(prefix, reader.PendingLength(), announced, head) > 0) {
                    const qint64 partBytes = reader.PendingLength() - head;
                    startPart(announced, partBytes);
                    const QByteArrayView here = prefix.sliced(head);
                    payload.append(here.data(), here.size());
                    direct = partBytes - here.size();
                    reader.DropPending();
                }
            }
        } catch (const ERpcProtocolError &) {
            Drop();
            throw;
        }
        if (complete)
            break;
        // Bytes already taken from the socket come first (parts are read a piece at a time): those
        // Qt holds, and over TLS the records OpenSSL has not given out yet.
        if ((m_socket->bytesAvailable() > 0 || (m_tls && m_tls->Pending() > 0)) && !sessionOver && !deadline.hasExpired())
            continue;
        if (sessionOver || m_socket->state() != QAbstractSocket::ConnectedState)
            throw lost();
        if (deadline.hasExpired())
            throw timedOut();
        if (!m_socket->waitForReadyRead(left())) {
            if (m_socket->bytesAvailable() > 0)
                continue;
            if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->error() != QAbstractSocket::SocketTimeoutError)
                throw lost();
            throw timedOut();
        }
    }
    // One call at a time: anything after the answer would belong to no call. Over TLS the
    // records that came with the answer are read to the end (a close_notify among them ends the
    // session as before).
    if (m_tls && m_tls->Pending() > 0) {
        QByteArray rest;
        ReadPlain(rest);
        reader.Append(rest);
    }
    if (reader.Buffered() > 0 || (!m_tls && total != 0 && m_socket->bytesAvailable() > 0)) {
        Drop();
        throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
    }
    return payload;
}

Variant TNetConnection::Call(const QString &method, const QList<TNetArg> &args)
{
    Rpc::TRpcRequest req;
    req.Object = m_serverName;
    req.Method = method;
    req.AllRefs = false;
    req.Args.reserve(args.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        req.Args.append(args[i].Value());
        if (args[i].IsRef())
            req.Refs.append(int(i));
    }
    QByteArray frame;
    try {
        frame = Rpc::EncodeRequestFrame(req);
    } catch (const ERpcProtocolError &e) {
        throw Exception(e.Message());
    }
    Rpc::TRpcAnswer ans;
    for (int attempt = 1;; ++attempt) {
        if (Connected()) {
            // A server that went away while the connection was idle (a restart) closed it: notice
            // that now, and connect again, rather than fail the call on a dead socket.
            m_socket->waitForReadyRead(0);
            bool stale = m_socket->state() != QAbstractSocket::ConnectedState;
            if (!stale && m_socket->bytesAvailable() > 0) {
                // Over TLS the server may have sent records of its own (a session ticket): only
                // plaintext, or the session's end, makes the connection stale.
                QByteArray plain;
                stale = !ReadPlain(plain) || !plain.isEmpty();
            }
            if (stale)
                Drop();
        }
        if (!Connected()) {
            const QString failure = TryConnect();
            if (!failure.isEmpty())
                throw Exception(failure);
        }
        try {
            ans = Rpc::DecodeAnswer(Exchange(frame, method));   // a packet stays in the received buffer
            break;
        } catch (const ERpcProtocolError &e) {
            Drop();
            throw Exception(e.Message());
        } catch (const Exception &) {
            const std::shared_ptr<TServerList> list = m_active;
            if (!m_lost || !list || list->Count() < 2)
                throw;
            // No answer from a server of a list: the next call goes to the next server; this one
            // follows it there only when sending it twice cannot do anything twice.
            list->Failed(TServerAddress{m_host, m_port});
            if (!TServerList::IsRead(method))
                throw Exception(UnansweredText(method));
            if (attempt >= list->Count())
                throw;
        }
    }
    if (!ans.Ok)
        throw Exception(ans.Error);
    if (ans.Args.size() != args.size()) {
        Drop();
        throw Exception(QStringLiteral("Resposta inesperada do servidor de aplicação %1.").arg(Where()));
    }
    for (qsizetype i = 0; i < args.size(); ++i)
        args[i].Assign(ans.Args[i]);
    return ans.Result;
}

void TNetConnection::SetDefaultMaxAnswerBytes(qint64 bytes)
{
    g_maxAnswer.store(qMax<qint64>(1024, bytes));
}

qint64 TNetConnection::DefaultMaxAnswer()
{
    return g_maxAnswer.load();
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
