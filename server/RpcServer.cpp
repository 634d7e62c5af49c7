// The listener: one accept thread owns the listening socket; every connection is served by a thread
// of its own, which owns the connection's socket and runs its calls inline. A client connection has
// at most one call in flight, so a call costs no hand-over between threads and its answers stay in
// order; different connections run in parallel. The number of connection threads is bounded
// (MaxConnections); at most WorkerThreads calls run at once.
#include "RpcServer.h"
#include "RpcCodec.h"
#include "TlsSettings.h"
#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QSet>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <functional>
#include <sys/socket.h>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
const QString LoginMethod = QStringLiteral("Login");
constexpr qint64 SocketReadBuffer = 1024 * 1024;  // beyond this, TCP itself holds a fast sender back
constexpr qint64 WriteBacklog = 8 * 1024 * 1024;   // a peer that does not read its answers is not read either
constexpr int RefusedGraceMs = 5000;               // a refused peer that says nothing is dropped after this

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

QString TooManyConnectionsText(int limit)
{
    return QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas. Tente novamente mais tarde.")
        .arg(limit);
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
    std::optional<QSslConfiguration> Tls;   // set by Listen(); nullopt = plain text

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
    void Refuse(qintptr descriptor);
    void Reap(TRpcConnectionThread *thread);
};

/** One client connection; lives in its connection thread and runs the calls there. */
class TRpcConnection : public QObject {
public:
    TRpcConnection(TRpcServer::TImpl *server, QTcpSocket *socket)
        : m_server(server), m_socket(socket), m_reader(server->Config.MaxFrameBytes),
          m_anonymous(std::make_shared<TSession>(QByteArray(), QString(), QString()))
    {
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->setReadBufferSize(SocketReadBuffer);
        m_peer = PeerOf(*m_socket);
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { ProcessInput(); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { Closed(); });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { Resume(); });
        if (auto *ssl = qobject_cast<QSslSocket *>(m_socket)) {
            m_ssl = ssl;
            QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { Resume(); });
        }
    }

    bool Dead() const { return m_dead; }

    void Start()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            Closed();
        else
            ProcessInput();   // bytes that came before the socket was watched
    }

private:
    /** Answer bytes not yet handed to the kernel; over TLS most wait already encrypted. */
    qint64 Backlog() const { return m_socket->bytesToWrite() + (m_ssl ? m_ssl->encryptedBytesToWrite() : 0); }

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
                if (!m_ssl && !m_greetingSeen && !PlainGreeting())
                    return;
                m_reader.Append(m_socket->readAll());
            }
            QByteArray payload;
            try {
                if (!m_reader.Next(payload))
                    return;
            } catch (const ERpcProtocolError &e) {
                // Oversized: the reader drops the frame's bytes; the connection goes on after it.
                qWarning("rpc: frame refused from %s: %s", qPrintable(m_peer), e.what());
                Send(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(e.Message())));
                continue;
            }
            Handle(payload);
        }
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
            qWarning("rpc: malformed frame from %s: %s", qPrintable(m_peer), e.what());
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
        const QByteArray frame = Run(*object, session ? session : m_anonymous, req, m_server->Config.MaxFrameBytes, m_peer);
        m_server->CallSlots.release();
        Send(frame);
    }

    static QByteArray Run(TRpcObject &object, const std::shared_ptr<TSession> &session,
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
            qWarning("rpc: internal error in %s.%s called from %s: %s", qPrintable(req.Object),
                     qPrintable(req.Method), qPrintable(peer), e.what());
            ans = Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor."));
        } catch (...) {
            qWarning("rpc: internal error in %s.%s called from %s: unknown exception", qPrintable(req.Object),
                     qPrintable(req.Method), qPrintable(peer));
            ans = Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor."));
        }
        QByteArray frame;
        try {
            frame = Rpc::EncodeAnswerFrame(ans);
        } catch (const ERpcProtocolError &e) {
            qWarning("rpc: answer of %s.%s cannot be encoded: %s", qPrintable(req.Object), qPrintable(req.Method), e.what());
            frame = Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(QStringLiteral("Erro interno do servidor.")));
        }
        if (frame.size() - Rpc::FrameHeaderBytes > maxFrame) {
            qWarning("rpc: answer of %s.%s exceeds the frame limit (%lld bytes)", qPrintable(req.Object),
                     qPrintable(req.Method), qint64(frame.size()));
            frame = Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(
                QStringLiteral("A resposta do servidor de aplicação excede o tamanho máximo de %1 bytes.").arg(maxFrame)));
        }
        return frame;
    }

    void Send(const QByteArray &frame)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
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
    QSslSocket *m_ssl = nullptr;   // m_socket when the connection is TLS
    Rpc::TFrameReader m_reader;
    QByteArray m_token;                      // presented by the hello; empty = none
    std::shared_ptr<TSession> m_anonymous;   // the context of a log-in on a connection without one
    QString m_peer;
    bool m_dead = false;   // read nothing more; the thread ends
    bool m_heldBack = false;       // input left unread until the answers' backlog drains
    bool m_greetingSeen = false;   // the first bytes were looked at
    bool m_refused = false;        // a TLS client on a plain-text server: closing
};

/** The thread of one connection: its socket and calls live here from accept to close. */
class TRpcConnectionThread : public QThread {
public:
    TRpcConnectionThread(TRpcServer::TImpl *server, qintptr descriptor) : m_server(server), m_descriptor(descriptor)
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
        QTcpSocket *socket = ServerTls::NewSocket(m_server->Tls);
        if (!socket->setSocketDescriptor(m_descriptor)) {
            qWarning("rpc: connection not taken: %s", qPrintable(socket->errorString()));
            delete socket;
            return;
        }
        {
            QMutexLocker lock(&m_fdMutex);
            m_open = true;
            if (m_shut)
                ::shutdown(int(m_descriptor), SHUT_RDWR);
        }
        if (auto *ssl = qobject_cast<QSslSocket *>(socket); ssl && !ServerTls::Admit(*ssl, m_descriptor, PeerOf(*socket))) {
            QMutexLocker lock(&m_fdMutex);
            m_open = false;
            socket->abort();
            delete socket;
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
        }
    }

private:
    TRpcServer::TImpl *m_server;
    qintptr m_descriptor;
    QMutex m_fdMutex;
    bool m_open = false;   // the descriptor belongs to this connection's socket
    bool m_shut = false;
};

void TRpcServer::TImpl::Accept(qintptr descriptor)
{
    QMutexLocker lock(&ConnectionsMutex);
    if (Stopping)
        return;
    if (Connections.size() >= qMax(1, Config.MaxConnections)) {
        lock.unlock();
        Refuse(descriptor);
        return;
    }
    auto *thread = new TRpcConnectionThread(this, descriptor);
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

void TRpcServer::TImpl::Refuse(qintptr descriptor)
{
    // Answered in the accept thread: the client reads the reason instead of a bare close.
    QTcpSocket *socket = ServerTls::NewSocket(Tls);
    socket->setParent(Anchor);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ServerTls::StartEncryption(socket);   // a TLS client reads the reason over TLS
    const QString peer = PeerOf(*socket);
    qWarning("rpc: connection from %s refused: limit of %d connections reached", qPrintable(peer), Config.MaxConnections);
    const QByteArray frame = Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(TooManyConnectionsText(Config.MaxConnections)));
    // Answers once the client's first frame is in, then reads what else comes until it closes: a
    // close with unread input would reset the connection and could lose the answer.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, frame, answered] {
        socket->readAll();
        if (*answered)
            return;
        *answered = true;
        socket->write(frame);
        socket->disconnectFromHost();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(RefusedGraceMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
}

TRpcServer::TRpcServer(TServerConfig config) : d(std::make_unique<TImpl>())
{
    d->Config = std::move(config);
    d->CallSlots.release(qMax(1, d->Config.WorkerThreads));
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
