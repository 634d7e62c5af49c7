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
#include <poll.h>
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

/** Connects `socket` to one address; empty on success, else why not. */
QString ConnectOne(QTcpSocket &socket, const QHostAddress &address, quint16 port, const QDeadlineTimer &deadline,
                   const TBetween &between)
{
    socket.connectToHost(address, port);
    while (socket.state() == QAbstractSocket::ConnectingState) {
        const qintptr fd = socket.socketDescriptor();
        if (!between || fd < 0) {
            socket.waitForConnected(Left(deadline));
            break;
        }
        // The socket becomes writable when the connection is made or refused; Qt then reads
        // which at once.
        pollfd p{int(fd), POLLOUT, 0};
        if (::poll(&p, 1, Slice(deadline)) > 0) {
            socket.waitForConnected(Left(deadline));
            break;
        }
        if (deadline.hasExpired()) {
            socket.abort();
            return TimedOutText();
        }
        between();
    }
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
