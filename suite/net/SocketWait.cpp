#include "SocketWait.h"
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <thread>

namespace SocketWait {

int Left(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(qMax<qint64>(1, deadline.remainingTime()));
}

namespace {

QString TimedOutText()
{
    return QStringLiteral("tempo esgotado");
}

/** One slice of a wait: SliceMs, or what is left of the deadline when that is less. */
int Slice(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? SliceMs : qMin(SliceMs, Left(deadline));
}

/** The addresses of `host`. The lookup runs on a thread of its own while this one waits in
 *  slices: a name server that does not answer holds the call to its deadline, not beyond. */
bool Resolve(const QString &host, const QDeadlineTimer &deadline, const TBetween &between, QList<QHostAddress> &addresses,
             QString &reason)
{
    QHostInfo info;
    if (!between) {
        info = QHostInfo::fromName(host);
    } else {
        struct TLookup {
            std::mutex Mutex;
            std::condition_variable Done;
            bool Ready = false;
            QHostInfo Info;
        };
        const auto lookup = std::make_shared<TLookup>();
        // Left to finish on its own when the deadline passes first (the lookup cannot be cut).
        std::thread([lookup, host] {
            const QHostInfo found = QHostInfo::fromName(host);
            std::lock_guard lock(lookup->Mutex);
            lookup->Info = found;
            lookup->Ready = true;
            lookup->Done.notify_all();
        }).detach();
        std::unique_lock lock(lookup->Mutex);
        for (;;) {
            if (lookup->Done.wait_for(lock, std::chrono::milliseconds(Slice(deadline)), [&] { return lookup->Ready; }))
                break;
            if (deadline.hasExpired()) {
                reason = TimedOutText();
                return false;
            }
            lock.unlock();
            between();
            lock.lock();
        }
        info = lookup->Info;
    }
    addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        reason = QCoreApplication::translate("QAbstractSocket", "Host not found");
        return false;
    }
    return true;
}

/** A socket of the system's, connecting without blocking, closed unless handed over. */
struct TPending {
    int Fd = -1;
    TPending() = default;
    TPending(const TPending &) = delete;
    TPending &operator=(const TPending &) = delete;
    ~TPending() { Close(); }
    void Close()
    {
        if (Fd >= 0)
            ::close(std::exchange(Fd, -1));
    }
    int Take() { return std::exchange(Fd, -1); }
};

/** Starts connecting `pending` to address:port; the connect's errno (0: made, EINPROGRESS: on
 *  its way), or -1 when the address cannot be connected to this way. */
int StartConnect(TPending &pending, const QHostAddress &address, quint16 port)
{
    sockaddr_storage where{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *a = reinterpret_cast<sockaddr_in *>(&where);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty()) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&where);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    pending.Fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (pending.Fd < 0)
        return -1;
    if (::connect(pending.Fd, reinterpret_cast<const sockaddr *>(&where), length) == 0)
        return 0;
    return errno == EINTR ? EINPROGRESS : errno;
}

/** Connects `socket` to one address; empty on success, else why not. While it waits the
 *  connect is the system's own, polled in slices (Qt's wait for a connect cannot be sliced: it
 *  gives the connect up when it returns); once made, the socket is handed to `socket`. One that
 *  failed is made again by Qt, for the failure to be told in its words (a refusal is immediate). */
QString ConnectOne(QTcpSocket &socket, const QHostAddress &address, quint16 port, const QDeadlineTimer &deadline,
                   const TBetween &between)
{
    TPending pending;
    int error = between ? StartConnect(pending, address, port) : -1;
    while (error == EINPROGRESS) {
        pollfd p{pending.Fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, Slice(deadline));
        if (ready > 0) {
            int soError = 0;
            socklen_t soLength = sizeof soError;
            error = ::getsockopt(pending.Fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) == 0 ? soError : errno;
            break;
        }
        if (ready < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        if (deadline.hasExpired())
            return TimedOutText();
        between();
    }
    if (error == 0) {
        if (socket.setSocketDescriptor(pending.Fd, QAbstractSocket::ConnectedState)) {
            pending.Take();
            return {};
        }
        return socket.errorString();
    }
    pending.Close();
    socket.connectToHost(address, port);
    if (socket.state() != QAbstractSocket::ConnectedState)
        socket.waitForConnected(Left(deadline));
    if (socket.state() == QAbstractSocket::ConnectedState)
        return {};
    return socket.error() == QAbstractSocket::SocketTimeoutError ? TimedOutText() : socket.errorString();
}

}  // namespace

QTcpSocket *Connect(const QString &host, quint16 port, QObject *parent, const QDeadlineTimer &deadline,
                    const TBetween &between, QString &reason)
{
    QList<QHostAddress> addresses;
    if (const QHostAddress literal(host); !literal.isNull())
        addresses << literal;
    else if (!Resolve(host, deadline, between, addresses, reason))
        return nullptr;
    auto socket = std::make_unique<QTcpSocket>(parent);
    for (const QHostAddress &address : std::as_const(addresses)) {
        reason = ConnectOne(*socket, address, port, deadline, between);
        if (reason.isEmpty())
            return socket.release();
        if (deadline.hasExpired())
            break;
        socket->abort();
    }
    return nullptr;
}

bool Written(QTcpSocket *socket, const QDeadlineTimer &deadline, const TBetween &between)
{
    while (socket->bytesToWrite() > 0) {
        if (!between) {
            if (!socket->waitForBytesWritten(Left(deadline)))
                return false;
            continue;
        }
        if (socket->waitForBytesWritten(Slice(deadline)))
            continue;
        if (socket->state() != QAbstractSocket::ConnectedState || socket->error() != QAbstractSocket::SocketTimeoutError
            || deadline.hasExpired())
            return false;
        between();
    }
    return true;
}

bool Readable(QTcpSocket *socket, const QDeadlineTimer &deadline, const TBetween &between)
{
    if (socket->bytesAvailable() > 0)
        return true;
    if (!between)
        return socket->waitForReadyRead(Left(deadline));
    for (;;) {
        if (socket->waitForReadyRead(Slice(deadline)) || socket->bytesAvailable() > 0)
            return true;
        if (socket->state() != QAbstractSocket::ConnectedState || socket->error() != QAbstractSocket::SocketTimeoutError
            || deadline.hasExpired())
            return false;
        between();
    }
}

void Pause(int ms, const TBetween &between)
{
    if (ms <= 0)
        return;
    if (!between) {
        QThread::msleep(ulong(ms));
        return;
    }
    const QDeadlineTimer until(ms);
    for (;;) {
        QThread::msleep(ulong(qMin<qint64>(SliceMs, qMax<qint64>(1, until.remainingTime()))));
        if (until.hasExpired())
            return;
        between();
    }
}

}  // namespace SocketWait
