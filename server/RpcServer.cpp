// The listener: one I/O thread owns the listening socket and every connection; calls run on a
// fixed pool of worker threads (no thread per call) and their answers go back to the I/O thread,
// which writes them. Each connection has at most one call in flight, so its answers stay in order;
// different connections run in parallel.
#include "RpcServer.h"
#include "RpcCodec.h"
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QReadWriteLock>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QtDebug>

namespace {

const QString SessionObject = QStringLiteral("Kalvora.Sessao");
const QString LoginMethod = QStringLiteral("Login");
constexpr qint64 SocketReadBuffer = 1024 * 1024;  // beyond this, TCP itself holds a fast sender back
constexpr qint64 WriteBacklog = 8 * 1024 * 1024;   // a peer that does not read its answers is not read either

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

}  // namespace

class TRpcConnection;

struct TRpcServer::TImpl {
    TServerConfig Config;
    TSessionRegistry Sessions;

    mutable QReadWriteLock ObjectsLock;
    QHash<QString, std::shared_ptr<TRpcObject>> Objects;

    QThread IoThread;
    QThreadPool Pool;
    QObject *Anchor = nullptr;        // lives in IoThread; parent of the listener and connections
    QTcpServer *Listener = nullptr;   // touched only in IoThread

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
    void Accept();
};

/** One client connection; lives in the I/O thread. */
class TRpcConnection : public QObject {
public:
    TRpcConnection(TRpcServer::TImpl *server, QTcpSocket *socket, QObject *parent)
        : QObject(parent), m_server(server), m_socket(socket), m_reader(server->Config.MaxFrameBytes),
          m_anonymous(std::make_shared<TSession>(QByteArray(), QString(), QString()))
    {
        m_socket->setParent(this);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->setReadBufferSize(SocketReadBuffer);
        m_peer = QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
        QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { ProcessInput(); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { Closed(); });
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() < WriteBacklog)
                ProcessInput();
        });
    }

    /** Closes without waiting for the client (server shutdown). */
    void Abort()
    {
        m_dead = true;
        m_socket->abort();
        Closed();
    }

private:
    void ProcessInput()
    {
        while (!m_busy && !m_dead && m_socket->bytesToWrite() < WriteBacklog) {
            if (m_socket->bytesAvailable() > 0)
                m_reader.Append(m_socket->readAll());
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
        Dispatch(std::move(object), session ? session : m_anonymous, std::move(req));
    }

    void Dispatch(std::shared_ptr<TRpcObject> object, std::shared_ptr<TSession> session, Rpc::TRpcRequest req)
    {
        m_busy = true;
        const qint64 maxFrame = m_server->Config.MaxFrameBytes;
        const QString peer = m_peer;
        TRpcConnection *self = this;   // stays alive while m_busy (see Closed)
        m_server->Pool.start([self, object = std::move(object), session = std::move(session),
                              req = std::move(req), maxFrame, peer]() mutable {
            const QByteArray frame = Run(*object, session, req, maxFrame, peer);
            QMetaObject::invokeMethod(self, [self, frame] { self->CallDone(frame); }, Qt::QueuedConnection);
        });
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

    void CallDone(const QByteArray &frame)
    {
        m_busy = false;
        if (m_closed) {
            deleteLater();
            return;
        }
        Send(frame);
        ProcessInput();
    }

    void Send(const QByteArray &frame)
    {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(frame);
    }

    void Closed()
    {
        if (m_closed)
            return;
        m_closed = true;
        m_dead = true;
        // A call in flight still refers to this connection: it is deleted when the call returns.
        if (!m_busy)
            deleteLater();
    }

    TRpcServer::TImpl *m_server;
    QTcpSocket *m_socket;
    Rpc::TFrameReader m_reader;
    QByteArray m_token;                      // presented by the hello; empty = none
    std::shared_ptr<TSession> m_anonymous;   // the context of a log-in on a connection without one
    QString m_peer;
    bool m_busy = false;
    bool m_dead = false;     // read nothing more
    bool m_closed = false;   // the socket is gone
};

void TRpcServer::TImpl::Accept()
{
    while (Listener->hasPendingConnections()) {
        QTcpSocket *socket = Listener->nextPendingConnection();
        new TRpcConnection(this, socket, Anchor);
    }
}

TRpcServer::TRpcServer(TServerConfig config) : d(std::make_unique<TImpl>())
{
    d->Config = std::move(config);
    d->Pool.setMaxThreadCount(qMax(1, d->Config.WorkerThreads));
    d->Pool.setExpiryTimeout(-1);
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
    if (!d->IoThread.isRunning()) {
        d->Anchor = new QObject;
        d->Anchor->moveToThread(&d->IoThread);
        d->IoThread.start();
    }
    TImpl *impl = d.get();
    QMetaObject::invokeMethod(d->Anchor, [impl] {
        auto *listener = new QTcpServer(impl->Anchor);
        listener->setMaxPendingConnections(1024);
        QObject::connect(listener, &QTcpServer::newConnection, listener, [impl] { impl->Accept(); });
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
    // Stop accepting and drop every connection; calls in progress finish on the pool.
    QMetaObject::invokeMethod(d->Anchor, [impl] {
        if (impl->Listener) {
            impl->Listener->close();
            delete impl->Listener;
            impl->Listener = nullptr;
        }
        const QObjectList children = impl->Anchor->children();
        for (QObject *child : children) {
            if (auto *conn = dynamic_cast<TRpcConnection *>(child))
                conn->Abort();
        }
    }, Qt::BlockingQueuedConnection);
    d->Pool.waitForDone();
    // The finished calls' answers are queued in the I/O thread: delete what is left there.
    QMetaObject::invokeMethod(d->Anchor, [impl] {
        const QObjectList children = impl->Anchor->children();
        qDeleteAll(children);
    },
                              Qt::BlockingQueuedConnection);
    d->IoThread.quit();
    d->IoThread.wait();
    delete d->Anchor;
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
