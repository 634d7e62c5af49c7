#pragma once
// The blocking waits of a workstation's connection (connecting, writing, reading), in slices:
// between two slices `between` runs (the connection decides there whether the call has lasted
// long enough to repaint the windows and tell its progress; it may throw, which ends the wait).
// Without `between` each is one wait up to the deadline. No event loop runs: a call stays
// synchronous for its caller and no input handler runs in the middle of it.
#include <QDeadlineTimer>
#include <QString>
#include <functional>

class QObject;
class QTcpSocket;

namespace SocketWait {

using TBetween = std::function<void()>;

/** How long one slice lasts at most. */
constexpr int SliceMs = 40;

/** Connects a new socket (child of `parent`) to host:port within `deadline`; the host's name is
 *  resolved first when it is not an address (on a thread of its own while this one waits), and
 *  its addresses are tried in turn. Null on failure, with `reason`: "tempo esgotado" when the
 *  deadline passed, else what the socket said. With `between` the connect is the system's own,
 *  polled in slices and handed to the socket once made. */
QTcpSocket *Connect(const QString &host, quint16 port, QObject *parent, const QDeadlineTimer &deadline,
                    const TBetween &between, QString &reason);

/** Waits until the socket has written everything it holds. False when the deadline passed (the
 *  socket still connected) or the connection went. */
bool Written(QTcpSocket *socket, const QDeadlineTimer &deadline, const TBetween &between);

/** Waits until the socket has bytes to read. False when the deadline passed (the socket still
 *  connected, its error SocketTimeoutError) or the connection went. */
bool Readable(QTcpSocket *socket, const QDeadlineTimer &deadline, const TBetween &between);

/** Sleeps `ms` (the thread does nothing else), in slices. */
void Pause(int ms, const TBetween &between);

/** What is left of `deadline` for one wait of Qt (-1: no limit; at least 1). */
int Left(const QDeadlineTimer &deadline);

}  // namespace SocketWait
