// The listener: one accept thread owns the listening socket; every connection is served by a thread
// of its own, which owns the connection's socket and runs its calls inline. A client connection has
// at most one call in flight, so a call costs no hand-over between threads and its answers stay in
// order; different connections run in parallel. The number of connection threads is bounded
// (MaxConnections); at most WorkerThreads calls run at once.
#include "RpcServer.h"
#include "CallEnd.h"
#include "CallSlots.h"
#include "ConnectionLimits.h"
#include "LogLimiter.h"
#include "RpcCodec.h"
#include "TlsChannel.h"
#include "TlsSettings.h"
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
const QString LoginMethod = QStringLiteral("Login");
constexpr qint64 SocketReadBuffer = 1024 * 1024;  // beyond this, TCP itself holds a fast sender back
constexpr qint64 WriteBacklog = 8 * 1024 * 1024;   // a peer that does not read its answers is not read either
constexpr int RefusedGraceMs = 2000;               // a refused peer that says nothing is dropped after this
constexpr int PartWriteTimeoutMs = 60000;          // a peer that takes nothing of a long answer for this long is dropped
constexpr qsizetype TlsWriteChunk = 256 * 1024;    // plaintext encrypted at a time of a long frame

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

QString PreLoginFrameText(qint64 length, qint64 limit)
{
    return QStringLiteral("Quadro de %1 bytes excede o limite de %2 bytes de uma conexão sem sessão. Faça o login no sistema.")
        .arg(length)
        .arg(limit);
}

QHostAddress PeerAddressOf(qintptr descriptor)
{
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return {};
    QHostAddress a;
    a.setAddress(reinterpret_cast<const sockaddr *>(&addr));
    return a;
}

QString PeerOf(const QTcpSocket &socket)
{
    return QStringLiteral("%1:%2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
}

}  // namespace

class TRpcConnectionThread;

/** Hands every accepted descriptor to TImpl instead of queueing a socket in the accept thread. */
class TRpcListener : public QTcpServer {
public:
    std::function<void(qintptr)> Incoming;

protected:
    void incomingConnection(qintptr descriptor) override { Incoming(descriptor); }
};

struct TRpcServer::TImpl {
    TServerConfig Config;
    TSessionRegistry Sessions;
    QSemaphore CallSlots;   // bounds the calls running at once
    std::shared_ptr<ServerTls::TContext> Tls;   // set by Listen(); null = plain text
    std::unique_ptr<TConnectionAdmission> Admission;
    int DescriptorLimit = 1024;
    TLogLimiter RefusalLog;   // refusals of the listener, one source for all peers
    int RefusedPending = 0;   // refused peers still being answered; touched only in IoThread

    mutable QReadWriteLock ObjectsLock;
    QHash<QString, std::shared_ptr<TRpcObject>> Objects;

    QThread IoThread;
    QObject *Anchor = nullptr;          // lives in IoThread; parent of the listener and refused sockets
    TRpcListener *Listener = nullptr;   // touched only in IoThread

    QMutex ConnectionsMutex;
    QSet<TRpcConnectionThread *> Connections;
    bool Stopping = false;              // under ConnectionsMutex: no new connection thread

    mutable QMutex StateMutex;
    QString Error;
    quint16 Port = 0;
    QHostAddress Address;
    bool Listening = false;

    std::shared_ptr<TRpcObject> Object(const QString &name) const
    {
        QReadLocker lock(&ObjectsLock);
        return Objects.value(name);
    }
    void Accept(qintptr descriptor);
    void Refuse(qintptr descriptor, const QString &text);
    void Reap(TRpcConnectionThread *thread);
};

/** One client connection; lives in its connection thread and runs the calls there. */
class TRpcConnection : public QObject {
public:
    TRpcConnection(TRpcServer::TImpl *server, QTcpSocket *socket)
        : m_server(server), m_socket(socket), m_reader(server->Config.MaxFrameBytes),
          m_anonymous(std::make_shared<TSession>(QByteArray(), QString(), QString()))
    {
        if (server->Tls)
            m_tls = std::make_unique<ServerTls::TChannel>(*server->Tls);
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Until a session is presented, only small frames are accepted: no more is buffered.
        m_socket->setReadBufferSize(qMin<qint64>(SocketReadBuffer, server->Config.PreLoginFrameBytes + Rpc::FrameHeaderBytes));
        m_peer = PeerOf(*m_socket);
        m_opened.start();
        m_lastFrame.start();
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, this, [this] { CheckDeadlines(); });
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { ProcessInput(); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { Closed(); });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { Resume(); });
    }

    bool Dead() const { return m_dead; }
    /** The connection presented a valid session at some point. */
    bool Authenticated() const { return m_authenticated; }

    void Start()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            Closed();
        else
            ProcessInput();   // bytes that came before the socket was watched
    }

private:
    /** Answer bytes not yet handed to the kernel (over TLS, already encrypted). */
    qint64 Backlog() const { return m_socket->bytesToWrite(); }
    /** A line of the server's log about this connection, within its share of the log. */
    template <class... A>
    void Log(const char *format, A... args)
    {
        int suppressed = 0;
        if (!m_log.Allow(suppressed))
            return;
        const QString line = QString::asprintf(format, args...);
        if (suppressed > 0)
            qWarning("%s (%d similar lines from %s left out)", qPrintable(line), suppressed, qPrintable(m_peer));
        else
            qWarning("%s", qPrintable(line));
    }

    /** Reading again once the answers held back have gone out. Only then: every answer's write
     *  reports its bytes, and taking the next call from inside that report would only add work to
     *  each answer's way out. */
    void Resume()
    {
        if (m_heldBack && Backlog() < WriteBacklog) {
            m_heldBack = false;
            ProcessInput();
        }
    }

    void ProcessInput()
    {
        while (!m_dead && !m_refused) {
            if (Backlog() >= WriteBacklog) {
                m_heldBack = true;
                return;
            }
            if (m_socket->bytesAvailable() > 0) {
                if (m_tls) {
                    if (!Decrypt())
                        return;
                } else {
                    if (!m_greetingSeen && !PlainGreeting())
                        return;
                    m_reader.Append(m_socket->readAll());
                }
            }
            if (!m_authenticated && m_reader.PendingLength() > m_server->Config.PreLoginFrameBytes) {
                // Nothing larger is read from a peer that has shown no session: answered and closed.
                Log("rpc: frame of %lld bytes from %s refused before a session", m_reader.PendingLength(), qPrintable(m_peer));
                Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(
                    PreLoginFrameText(m_reader.PendingLength(), m_server->Config.PreLoginFrameBytes))));
                Close();
                return;
            }
            QByteArray payload;
            try {
                if (!m_reader.Next(payload)) {
                    if (m_reader.Buffered() > 0 && !m_frameBegun.isValid())
                        m_frameBegun.start();
                    Rearm();
                    return;
                }
            } catch (const ERpcProtocolError &e) {
                // Oversized: the reader drops the frame's bytes; the connection goes on after it.
                Log("rpc: frame refused from %s: %s", qPrintable(m_peer), e.what());
                Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(e.Message())));
                continue;
            }
            m_frameBegun.invalidate();
            m_lastFrame.start();
            Handle(payload);
            m_lastFrame.start();
        }
        Rearm();
    }

    /** Milliseconds left before the nearest deadline of the connection (<= 0: one has passed),
     *  with the reason of that deadline. */
    qint64 NextDeadline(const char *&reason) const
    {
        const TServerConfig &c = m_server->Config;
        qint64 left = qint64(c.IdleSeconds) * 1000 - m_lastFrame.elapsed();
        reason = "idle";
        if (!m_authenticated) {
            const qint64 login = qint64(c.LoginSeconds) * 1000 - m_opened.elapsed();
            if (login < left) {
                left = login;
                reason = "no session presented in time";
            }
        }
        if (m_frameBegun.isValid()) {
            const qint64 frame = qint64(c.FrameSeconds) * 1000 - m_frameBegun.elapsed();
            if (frame < left) {
                left = frame;
                reason = "frame not completed in time";
            }
        }
        return left;
    }

    void Rearm()
    {
        if (m_dead)
            return;
        const char *reason = nullptr;
        const qint64 left = NextDeadline(reason);
        m_deadline.start(int(qBound<qint64>(qint64(1), left + 5, qint64(24) * 3600 * 1000)));
    }

    void CheckDeadlines()
    {
        if (m_dead)
            return;
        const char *reason = nullptr;
        if (NextDeadline(reason) > 0) {
            Rearm();
            return;
        }
        Log("rpc: connection from %s closed: %s", qPrintable(m_peer), reason);
        Close();
    }

    /** Over TLS: what the socket has read goes through the channel, the plaintext to the frame
     *  reader, and whatever OpenSSL answers (handshake, ticket, key update, alert) goes out now.
     *  False when the connection ends here. */
    bool Decrypt()
    {
        const bool wasEstablished = m_tls->Established();
        QByteArray plain;
        const bool ok = m_tls->Feed(m_socket->readAll(), plain);
        WriteTls();
        if (!plain.isEmpty())
            m_reader.Append(plain);
        if (ok)
            return true;
        if (m_tls->Failed()) {
            if (wasEstablished)
                Log("tls: connection from %s closed: %s", qPrintable(m_peer), qPrintable(m_tls->Error()));
            else
                Log("tls: negotiation with %s failed: %s", qPrintable(m_peer), qPrintable(m_tls->Error()));
        }
        // The frames that came before the peer's close_notify are not answered: it is gone.
        Close();
        return false;
    }

    /** Hands what the TLS channel produced to the socket, at once. */
    void WriteTls()
    {
        if (!m_tls->HasOutput() || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_socket->write(m_tls->TakeOutput());
        m_socket->flush();
    }

    void Close()
    {
        if (m_tls) {
            m_tls->Shutdown();   // close_notify, after the answers already written
            WriteTls();
        }
        m_socket->flush();
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            Closed();
        else   // what is still to be written gets a moment, not the peer's good will
            QTimer::singleShot(2000, this, [this] { m_socket->abort(); Closed(); });
    }

    void BecomeAuthenticated()
    {
        if (m_authenticated)
            return;
        m_authenticated = true;
        m_server->Admission->Authenticated();
        m_socket->setReadBufferSize(SocketReadBuffer);
    }

    /** A plain-text server's look at the first bytes of a connection: a ClientHello would be read
     *  as an oversized frame, so a TLS client is told at once that this server has no TLS. False
     *  = read nothing now. */
    bool PlainGreeting()
    {
        const QByteArray first = m_socket->peek(2);
        if (first.size() < 2 && quint8(first[0]) == 0x16)
            return false;   // the second byte decides
        m_greetingSeen = true;
        if (!ServerTls::LooksLikeTls(first))
            return true;
        m_refused = true;
        ServerTls::RefuseTlsClient(*m_socket, m_peer);
        return false;
    }

    void Handle(const QByteArray &payload)
    {
        Rpc::TRpcRequest req;
        try {
            req = Rpc::DecodeRequest(payload);
        } catch (const ERpcProtocolError &e) {
            Log("rpc: malformed frame from %s: %s", qPrintable(m_peer), e.what());
            Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(e.Message())));
            return;
        }
        std::shared_ptr<TRpcObject> object = m_server->Object(req.Object);
        if (!object) {
            Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(UnknownObjectText(req.Object))));
            return;
        }
        if (req.Kind == Rpc::TRpcKind::Hello) {
            m_token.clear();
            if (!req.Token.isEmpty()) {
                const auto session = m_server->Sessions.FindText(req.Token);
                if (!session) {
                    Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(InvalidSessionText())));
                    return;
                }
                m_token = session->Token();
                BecomeAuthenticated();
            }
            Rpc::TRpcAnswer ok;
            ok.Result = Variant(true);
            Send(Rpc::EncodeAnswerFrame(ok));
            return;
        }
        // Looked up again for every call, so a session that was ended is refused at once.
        std::shared_ptr<TSession> session;
        if (!req.Token.isEmpty() || !m_token.isEmpty()) {
            session = req.Token.isEmpty() ? m_server->Sessions.Find(m_token) : m_server->Sessions.FindText(req.Token);
            if (!session) {
                Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(InvalidSessionText())));
                return;
            }
        }
        if (!session && !(req.Object == SessionObject && req.Method == LoginMethod)) {
            Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(NoSessionText())));
            return;
        }
        m_server->CallSlots.acquire();
        ::CallSlots::Current() = &m_server->CallSlots;
        CallEnd::Begin();
        Rpc::TAnswerFrames frames = Run(*object, session ? session : m_anonymous, req, m_server->Config.MaxFrameBytes, m_peer);
        ::CallSlots::Current() = nullptr;
        m_server->CallSlots.release();
        // What the call left for later (its read's end) waits for the answer, unless the answer
        // is a long one that goes out as fast as the workstation takes it.
        if (frames.InParts())
            CallEnd::Finish();
        SendFrames(frames);
        CallEnd::Finish();
    }

    Rpc::TAnswerFrames Run(TRpcObject &object, const std::shared_ptr<TSession> &session,
                           Rpc::TRpcRequest &req, qint64 maxFrame, const QString &peer)
    {
        Rpc::TRpcAnswer ans;
        try {
            TCallContext ctx;
            ctx.Session = session.get();
            ctx.Operator = session->Operator();
            ctx.OperatorName = session->OperatorName();
            ctx.Peer = peer;
            VariantArray args = req.Args;
            ans.Result = object.Invoke(req.Method, args, ctx);
            ans.Args.resize(args.size());
            for (qsizetype i = 0; i < args.size(); ++i) {
                if (req.IsRef(int(i)))
                    ans.Args[i] = args[i];
            }
        } catch (const Exception &e) {
            ans = Rpc::TRpcAnswer::Failure(e.Message());
        } catch (const std::exception &e) {
            // Logged with the object and method only: arguments may hold secrets.
            Log("rpc: internal error in %s.%s called from %s: %s", qPrintable(req.Object),
                qPrintable(req.Method), qPrintable(peer), e.what());
            ans = Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor."));
        } catch (...) {
            Log("rpc: internal error in %s.%s called from %s: unknown exception", qPrintable(req.Object),
                qPrintable(req.Method), qPrintable(peer));
            ans = Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor."));
        }
        // An answer longer than a frame goes in parts (see RpcCodec.h).
        try {
            return Rpc::TAnswerFrames(ans, maxFrame);
        } catch (const ERpcProtocolError &e) {
            Log("rpc: answer of %s.%s cannot be encoded: %s", qPrintable(req.Object), qPrintable(req.Method), e.what());
            return Rpc::TAnswerFrames(Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor.")), maxFrame);
        }
    }

    /** Sends every frame of an answer; a long one part by part as the peer takes them, so that
     *  no more than the backlog waits in memory beside the answer itself. */
    void SendFrames(Rpc::TAnswerFrames &frames)
    {
        // One frame: its large strings (a list's packet) go out from where they are, not copied
        // into a frame of their size first.
        if (QList<QByteArray> buffers; frames.NextBuffers(buffers)) {
            for (const QByteArray &b : std::as_const(buffers))
                Send(b);
            return;
        }
        QByteArray frame;
        while (frames.Next(frame)) {
            Send(frame);
            while (frames.InParts() && m_socket->state() == QAbstractSocket::ConnectedState
                   && Backlog() > WriteBacklog) {
                if (!m_socket->waitForBytesWritten(PartWriteTimeoutMs)) {
                    Log("rpc: %s stopped reading a long answer; connection closed", qPrintable(m_peer));
                    m_socket->abort();
                    Closed();
                    return;
                }
            }
        }
    }

    void Send(const QByteArray &frame)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_tls) {
            // A long frame in pieces: the first records are on their way while the rest is
            // encrypted, and OpenSSL's buffer stays small.
            for (qsizetype at = 0; at < frame.size(); at += TlsWriteChunk) {
                if (!m_tls->Encrypt(QByteArrayView(frame).sliced(at, qMin(TlsWriteChunk, frame.size() - at))))
                    return;
                WriteTls();
            }
            return;
        }
        m_socket->write(frame);
        m_socket->flush();   // now, not on the next turn of the event loop
    }

    void Closed()
    {
        if (m_dead)
            return;
        m_dead = true;
        QThread::currentThread()->quit();
    }

    TRpcServer::TImpl *m_server;
    QTcpSocket *m_socket;
    std::unique_ptr<ServerTls::TChannel> m_tls;   // null: plain text
    Rpc::TFrameReader m_reader;
    QByteArray m_token;                      // presented by the hello; empty = none
    std::shared_ptr<TSession> m_anonymous;   // the context of a log-in on a connection without one
    QString m_peer;
    bool m_dead = false;   // read nothing more; the thread ends
    bool m_authenticated = false;
    TLogLimiter m_log;
    QTimer m_deadline;
    QElapsedTimer m_opened;       // since accept: the log-in deadline
    QElapsedTimer m_lastFrame;    // since the last whole frame or answer: the idle timeout
    QElapsedTimer m_frameBegun;   // since the first byte of an incomplete frame; invalid = none
    bool m_heldBack = false;       // input left unread until the answers' backlog drains
    bool m_greetingSeen = false;   // the first bytes were looked at
    bool m_refused = false;        // a TLS client on a plain-text server: closing
};

/** The thread of one connection: its socket and calls live here from accept to close. */
class TRpcConnectionThread : public QThread {
public:
    TRpcConnectionThread(TRpcServer::TImpl *server, qintptr descriptor, QHostAddress peer)
        : m_server(server), m_descriptor(descriptor), m_peerAddress(std::move(peer))
    {
        setObjectName(QStringLiteral("rpc-conn"));
    }

    /** Ends the connection from outside its thread: the peer sees it closed at once and the thread's
     *  socket sees end of input; a call in progress still finishes. */
    void Shut()
    {
        QMutexLocker lock(&m_fdMutex);
        m_shut = true;
        if (m_open)
            ::shutdown(int(m_descriptor), SHUT_RDWR);
        quit();
    }

protected:
    void run() override
    {
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(m_descriptor)) {
            qWarning("rpc: connection not taken: %s", qPrintable(socket->errorString()));
            delete socket;
            ::close(int(m_descriptor));
            m_server->Admission->Release(m_peerAddress, true);
            return;
        }
        {
            QMutexLocker lock(&m_fdMutex);
            m_open = true;
            if (m_shut)
                ::shutdown(int(m_descriptor), SHUT_RDWR);
        }
        if (m_server->Tls && !ServerTls::Admit(*socket, m_descriptor, PeerOf(*socket))) {
            QMutexLocker lock(&m_fdMutex);
            m_open = false;
            socket->abort();
            delete socket;
            m_server->Admission->Release(m_peerAddress, true);   // or its slot would stay taken for good
            return;
        }
        {
            TRpcConnection connection(m_server, socket);
            connection.Start();
            if (!connection.Dead())   // a quit() before exec() would be lost
                exec();
            // The descriptor is closed with the socket: Shut() must not touch it after that.
            QMutexLocker lock(&m_fdMutex);
            m_open = false;
            socket->abort();
            m_server->Admission->Release(m_peerAddress, !connection.Authenticated());
        }
    }

private:
    TRpcServer::TImpl *m_server;
    qintptr m_descriptor;
    QHostAddress m_peerAddress;
    QMutex m_fdMutex;
    bool m_open = false;   // the descriptor belongs to this connection's socket
    bool m_shut = false;
};

void TRpcServer::TImpl::Accept(qintptr descriptor)
{
    // Descriptors are handed out lowest first, so the number says how many are open: near the
    // limit nothing more is taken, not even to answer (the budget below should keep us far away).
    if (descriptor >= DescriptorLimit - ConnectionLimits::ReservedDescriptors / 4) {
        ::close(int(descriptor));
        int suppressed = 0;
        if (RefusalLog.Allow(suppressed))
            qWarning("rpc: connection closed unanswered: %lld descriptors open (limit %d)", qint64(descriptor), DescriptorLimit);
        return;
    }
    QMutexLocker lock(&ConnectionsMutex);
    if (Stopping) {
        ::close(int(descriptor));
        return;
    }
    const QHostAddress peer = PeerAddressOf(descriptor);
    QString refusal;
    if (!Admission->Admit(peer, refusal)) {
        lock.unlock();
        Refuse(descriptor, refusal);
        return;
    }
    auto *thread = new TRpcConnectionThread(this, descriptor, peer);
    Connections.insert(thread);
    QObject::connect(thread, &QThread::finished, Anchor, [this, thread] { Reap(thread); }, Qt::QueuedConnection);
    thread->start();
}

void TRpcServer::TImpl::Reap(TRpcConnectionThread *thread)
{
    {
        QMutexLocker lock(&ConnectionsMutex);
        if (!Connections.remove(thread))
            return;   // Stop() took it
    }
    thread->wait();
    delete thread;
}

void TRpcServer::TImpl::Refuse(qintptr descriptor, const QString &text)
{
    int suppressed = 0;
    if (RefusalLog.Allow(suppressed))
        qWarning("rpc: connection from %s refused: %s (%d more refusals not logged)", qPrintable(PeerAddressOf(descriptor).toString()),
                 qPrintable(text), suppressed);
    // A flood of refused peers is not kept waiting for: beyond a few, they are closed at once.
    if (RefusedPending >= ConnectionLimits::MaxRefusedPending) {
        ::close(int(descriptor));
        return;
    }
    // Answered in the accept thread: the client reads the reason instead of a bare close.
    auto *socket = new QTcpSocket(Anchor);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    ++RefusedPending;
    QObject::connect(socket, &QObject::destroyed, Anchor, [this] { --RefusedPending; });
    // A TLS client reads the reason over TLS, through the same channel as an admitted connection.
    std::shared_ptr<ServerTls::TChannel> channel;
    if (Tls)
        channel = std::make_shared<ServerTls::TChannel>(*Tls);
    const QByteArray frame = Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(text));
    // Answers once the client's first frame is in, then reads what else comes until it closes: a
    // close with unread input would reset the connection and could lose the answer.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, frame, answered, channel] {
        const QByteArray in = socket->readAll();
        if (!channel) {
            if (*answered)
                return;
            *answered = true;
            socket->write(frame);
            socket->disconnectFromHost();
            return;
        }
        QByteArray plain;
        const bool ok = channel->Feed(in, plain);
        if (ok && !plain.isEmpty() && !*answered) {
            *answered = true;
            channel->Encrypt(frame);
            channel->Shutdown();
        }
        if (channel->HasOutput())
            socket->write(channel->TakeOutput());
        if (!ok || *answered)
            socket->disconnectFromHost();   // once what is written is out
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(RefusedGraceMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
}

TRpcServer::TRpcServer(TServerConfig config) : d(std::make_unique<TImpl>())
{
    d->Config = std::move(config);
    d->CallSlots.release(qMax(1, d->Config.WorkerThreads));
    d->DescriptorLimit = ConnectionLimits::DescriptorLimit();
    d->Admission = std::make_unique<TConnectionAdmission>(d->Config, d->DescriptorLimit);
    d->Sessions.SetLifetimes(d->Config.SessionIdleSeconds, d->Config.SessionMaxSeconds);
    d->IoThread.setObjectName(QStringLiteral("rpc-io"));
}

TRpcServer::~TRpcServer()
{
    Stop();
}

void TRpcServer::Register(std::shared_ptr<TRpcObject> object)
{
    if (!object)
        return;
    const QString name = object->ObjectName();
    QWriteLocker lock(&d->ObjectsLock);
    d->Objects.insert(name, std::move(object));
}

bool TRpcServer::Listen()
{
    if (IsListening())
        return true;
    QString tlsError;
    if (!ServerTls::Prepare(d->Config, d->Tls, tlsError)) {
        QMutexLocker lock(&d->StateMutex);
        d->Error = tlsError;
        return false;
    }
    if (!d->IoThread.isRunning()) {
        d->Anchor = new QObject;
        d->Anchor->moveToThread(&d->IoThread);
        d->IoThread.start();
    }
    {
        QMutexLocker lock(&d->ConnectionsMutex);
        d->Stopping = false;
    }
    TImpl *impl = d.get();
    QMetaObject::invokeMethod(d->Anchor, [impl] {
        auto *listener = new TRpcListener;
        listener->setParent(impl->Anchor);
        listener->Incoming = [impl](qintptr descriptor) { impl->Accept(descriptor); };
        const bool ok = listener->listen(impl->Config.ListenAddress, impl->Config.Port);
        QMutexLocker lock(&impl->StateMutex);
        if (ok) {
            impl->Listener = listener;
            impl->Listening = true;
            impl->Port = listener->serverPort();
            impl->Address = listener->serverAddress();
            impl->Error.clear();
        } else {
            impl->Error = listener->errorString();
            delete listener;
        }
    }, Qt::BlockingQueuedConnection);
    return IsListening();
}

bool TRpcServer::IsListening() const
{
    QMutexLocker lock(&d->StateMutex);
    return d->Listening;
}

QString TRpcServer::ErrorString() const
{
    QMutexLocker lock(&d->StateMutex);
    return d->Error;
}

quint16 TRpcServer::ServerPort() const
{
    QMutexLocker lock(&d->StateMutex);
    return d->Port;
}

QHostAddress TRpcServer::ServerAddress() const
{
    QMutexLocker lock(&d->StateMutex);
    return d->Address;
}

void TRpcServer::Stop()
{
    if (!d->IoThread.isRunning())
        return;
    TImpl *impl = d.get();
    // Stop accepting and drop the refused peers still being answered.
    QMetaObject::invokeMethod(d->Anchor, [impl] {
        if (impl->Listener) {
            impl->Listener->close();
            delete impl->Listener;
            impl->Listener = nullptr;
        }
        qDeleteAll(impl->Anchor->children());
    }, Qt::BlockingQueuedConnection);
    // Close every connection; calls in progress finish in their threads.
    QSet<TRpcConnectionThread *> connections;
    {
        QMutexLocker lock(&d->ConnectionsMutex);
        d->Stopping = true;
        connections.swap(d->Connections);
    }
    for (TRpcConnectionThread *thread : std::as_const(connections))
        thread->Shut();
    for (TRpcConnectionThread *thread : std::as_const(connections)) {
        thread->wait();
        delete thread;
    }
    d->IoThread.quit();
    d->IoThread.wait();
    delete d->Anchor;   // with it the reaping still queued for the threads deleted above
    d->Anchor = nullptr;
    QMutexLocker lock(&d->StateMutex);
    d->Listening = false;
}

TSessionRegistry &TRpcServer::Sessions()
{
    return d->Sessions;
}

const TServerConfig &TRpcServer::Config() const
{
    return d->Config;
}
