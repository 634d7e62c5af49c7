// The listener: one accept thread owns the listening socket; every connection is served by a thread
// of its own, which owns the connection's socket and runs its calls inline. A client connection has
// at most one call in flight, so a call costs no hand-over between threads and its answers stay in
// order; different connections run in parallel. The number of connection threads is bounded
// (MaxConnections); at most WorkerThreads calls run at once.
//
// A connection is two pieces in its thread: the transport (RpcTransport.h: socket, TLS, frames,
// deadlines, answers in parts) and the call half (RpcCalls.h: session, call slot, dispatch, answer).
#include "RpcServer.h"
#include "ConnectionLimits.h"
#include "LogLimiter.h"
#include "RpcCalls.h"
#include "RpcCodec.h"
#include "RpcTransport.h"
#include "TlsChannel.h"
#include "TlsSettings.h"
#include <QMutex>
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

constexpr int RefusedGraceMs = 2000;               // a refused peer that says nothing is dropped after this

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

/** Answers a refused peer without waiting for it: what it already sent is read (a close with
 *  unread input would reset the connection and lose the answer), the short answer goes into the
 *  socket's empty send buffer, and the connection is closed after it. Over TLS no answer can be
 *  written without a handshake: the connection is only closed. */
void AnswerAndClose(qintptr descriptor, const QByteArray &frame)
{
    const int fd = int(descriptor);
    if (!frame.isEmpty()) {
        char scratch[4096];
        for (int i = 0; i < 16 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
        }
        (void)::send(fd, frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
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
    QHash<QString, int> RefusedOverTls;   // of them, those answered over TLS, per address; IoThread only

    TRpcObjects Objects;
    TRpcCallShared Calls{Config, Objects, Sessions, CallSlots};   // what every connection's calls share
    std::shared_ptr<TSavedCalls> Saved;   // Calls.Saved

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

    void Accept(qintptr descriptor);
    void Refuse(qintptr descriptor, const QString &text);
    void Reap(TRpcConnectionThread *thread);
};

/** The thread of one connection: its socket and calls live here from accept to close. */
class TRpcConnectionThread : public QThread {
public:
    TRpcConnectionThread(TRpcServer::TImpl *server, qintptr descriptor, QHostAddress peer)
        : m_server(server), m_descriptor(descriptor), m_peerAddress(std::move(peer))
    {
        setObjectName(QStringLiteral("rpc-conn"));
    }

    void SetTicket(quint64 ticket) { m_ticket = ticket; }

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

    /** The connection, still without a session, gives its place to a newer one (from the accept
     *  thread, while the server keeps this thread from being deleted): told why, then closed. */
    void Evict(const QString &text)
    {
        QMutexLocker lock(&m_fdMutex);
        if (m_transport) {
            TRpcTransport *transport = m_transport;
            QMetaObject::invokeMethod(transport, [transport, text] { transport->Evicted(text); }, Qt::QueuedConnection);
            return;
        }
        // Not served yet (a TLS greeting awaited): nothing it could read can be said.
        m_evicted = true;
        if (m_open)
            ::shutdown(int(m_descriptor), SHUT_RDWR);
    }

protected:
    void run() override
    {
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(m_descriptor)) {
            qWarning("rpc: connection not taken: %s", qPrintable(socket->errorString()));
            delete socket;
            ::close(int(m_descriptor));
            m_server->Admission->Release(m_ticket);
            if (m_server->Tls)
                m_server->Admission->HandshakeDone(m_peerAddress);
            return;
        }
        {
            QMutexLocker lock(&m_fdMutex);
            m_open = true;
            if (m_shut || m_evicted)
                ::shutdown(int(m_descriptor), SHUT_RDWR);
        }
        if (m_server->Tls && !ServerTls::Admit(*socket, m_descriptor, PeerOf(*socket))) {
            QMutexLocker lock(&m_fdMutex);
            m_open = false;
            socket->abort();
            delete socket;
            m_server->Admission->Release(m_ticket);   // or its slot would stay taken for good
            m_server->Admission->HandshakeDone(m_peerAddress);
            return;
        }
        {
            TRpcTransport transport(m_server->Config, m_server->Tls.get(), *m_server->Admission, m_ticket, socket);
            TRpcCalls calls(m_server->Calls, transport);
            transport.SetReceiver(&calls);
            {
                QMutexLocker lock(&m_fdMutex);
                m_transport = &transport;
            }
            transport.Start();
            if (!transport.Dead())   // a quit() before exec() would be lost
                exec();
            // The descriptor is closed with the socket: Shut() must not touch it after that.
            QMutexLocker lock(&m_fdMutex);
            m_transport = nullptr;
            m_open = false;
            socket->abort();
            m_server->Admission->Release(m_ticket);
        }
    }

private:
    TRpcServer::TImpl *m_server;
    qintptr m_descriptor;
    QHostAddress m_peerAddress;
    quint64 m_ticket = 0;
    QMutex m_fdMutex;
    bool m_open = false;   // the descriptor belongs to this connection's socket
    bool m_shut = false;
    bool m_evicted = false;
    TRpcTransport *m_transport = nullptr;   // under m_fdMutex: the connection is being served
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
    // Over TLS, each connection's handshake costs the server dearly: a peer gets only so many.
    if (Tls && !Admission->TakeHandshake(peer, refusal)) {
        lock.unlock();
        Refuse(descriptor, refusal);
        return;
    }
    auto *thread = new TRpcConnectionThread(this, descriptor, peer);
    std::vector<TConnectionAdmission::TEvict> evicted;
    const quint64 ticket = Admission->Admit(peer, [thread](const QString &text) { thread->Evict(text); }, refusal, evicted);
    // Under ConnectionsMutex: a dropped connection's thread is not reaped (deleted) meanwhile.
    for (const auto &evict : evicted)
        evict(TConnectionAdmission::PendingFullText());
    if (ticket == 0) {
        delete thread;
        if (Tls)
            Admission->HandshakeDone(peer);
        lock.unlock();
        Refuse(descriptor, refusal);
        return;
    }
    thread->SetTicket(ticket);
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
    // A flood of refused peers is not kept waiting for: beyond a few, each is answered with what
    // the socket takes at once, and closed.
    // Over TLS each answer costs a handshake in this thread: one address gets only a few at once.
    const QString address = PeerAddressOf(descriptor).toString();
    if (RefusedPending >= ConnectionLimits::MaxRefusedPending
        || (Tls && RefusedOverTls.value(address) >= ConnectionLimits::MaxRefusedOverTlsPerPeer)) {
        AnswerAndClose(descriptor, Tls ? QByteArray() : Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(text)));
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
    if (Tls)
        ++RefusedOverTls[address];
    QObject::connect(socket, &QObject::destroyed, Anchor, [this, address, tls = bool(Tls)] {
        --RefusedPending;
        if (tls && --RefusedOverTls[address] <= 0)
            RefusedOverTls.remove(address);
    });
    // A TLS client reads the reason over TLS, through the same channel as an admitted connection.
    std::shared_ptr<ServerTls::TChannel> channel;
    if (Tls)
        channel = std::make_shared<ServerTls::TChannel>(*Tls);
    const QByteArray frame = Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(text));
    auto answered = std::make_shared<bool>(false);
    if (!channel) {
        // In plain text the answer goes at once, read or not; what the client sends is read until
        // it closes (a close with unread input would reset the connection and could lose the answer).
        socket->write(frame);
        *answered = true;
    }
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, frame, answered, channel] {
        const QByteArray in = socket->readAll();
        if (!channel) {
            socket->disconnectFromHost();
            return;
        }
        // Over TLS the answer follows the handshake, once the client's first frame is in.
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
    QTimer::singleShot(RefusedGraceMs, socket, [socket, answered] {
        // A peer that never said anything had its plain-text answer: it ends as a close, not a reset.
        if (*answered && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
        else
            socket->abort();
        socket->deleteLater();
    });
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
    d->Objects.Register(std::move(object));
}

void TRpcServer::SetSavedCalls(std::shared_ptr<TSavedCalls> saved)
{
    d->Saved = std::move(saved);
    d->Calls.Saved = d->Saved.get();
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
    // Every call ended with its connection: every slot is back.
    Q_ASSERT(d->CallSlots.available() == qMax(1, d->Config.WorkerThreads));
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
