#pragma once
// A bound on what one source (a connection, the listener's refusals) may write to the server's
// log: a short burst, then one line per interval, the lines left out counted in the next one.
// A client sending garbage as fast as it can costs a few lines a minute, not megabytes.
#include <QElapsedTimer>
#include <QByteArray>
#include <QMutex>
#include <QtGlobal>

class TLogLimiter {
public:
    explicit TLogLimiter(int burst = 10, int intervalMs = 10000) : m_burst(burst), m_intervalMs(intervalMs) {}

    /** True when a line may be written now; `suppressed` is then the number of lines left out
     *  since the last one written. Thread-safe. */
    bool Allow(int &suppressed);

private:
    QMutex m_mutex;
    QElapsedTimer m_clock;
    int m_burst;
    int m_intervalMs;
    int m_written = 0;
    qint64 m_last = 0;
    int m_suppressed = 0;
};

/**
 * The server's log: every line of the process goes through here to one descriptor (standard
 * error in kmr-appserver). Two bounds on top of each source's own limiter:
 *
 * - Lines written while a call of a session runs (TSource) are limited per session and per kind
 *   of line (its text without its numbers): a burst of 5, then one per 10 s with the count left
 *   out, so a client repeating a failing call cannot fill the disk. Lines about a full disk
 *   (the database's or the system's) are written once per episode, for all sessions together; an
 *   episode ends after a minute without one.
 * - When the log itself cannot be written (a full disk, a closed descriptor), that is said once,
 *   the lines are counted, and once writes succeed again a line says how many were lost.
 */
namespace ServerLog {

/** Routes the process's log lines to `fd`; the handler it replaces is kept for Restore(). */
void Install(int fd);
/** Puts back the handler that Install() replaced (tests). */
void Restore();

/** While alive, the lines of this thread belong to the calls of `session` (its token; empty =
 *  no session: the lines are not limited here). */
class TSource {
public:
    explicit TSource(const QByteArray &session);
    ~TSource();
    TSource(const TSource &) = delete;
    TSource &operator=(const TSource &) = delete;

private:
    const QByteArray *m_previous;
};

}  // namespace ServerLog
