/*
 * Keeps the log from being flooded, at two levels. TLogLimiter is a gate that one source asks
 * before it logs. ServerLog installs a Qt message handler that takes each message under one mutex,
 * applies the full-disk rule or else the per-session rule, and writes what is left to the
 * descriptor. TSource links the two sides of the session rule by setting a thread-local pointer
 * that the handler reads. Install() must come first, as it starts the clock the handler measures
 * with.
 */
#include "LogLimiter.h"

// The burst is granted once in the object's life, as m_written is not reset. With the defaults,
// ten lines at 0 s pass, five more at 1 s are refused, and one at 10 s passes with `suppressed`
// set to 5. On false, `suppressed` is left untouched.
bool TLogLimiter::Allow(int &suppressed)
{
    QMutexLocker lock(&m_mutex);
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    // The interval runs from the last line allowed; refused lines do not extend it, so a steady
    // flood still gets one line through per interval.
    if (m_written < m_burst || now - m_last >= m_intervalMs) {
        ++m_written;
        m_last = now;
        suppressed = m_suppressed;
        m_suppressed = 0;
        return true;
    }
    ++m_suppressed;
    return false;
}

#include <QHash>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ServerLog {
namespace {

constexpr int SessionBurst = 5;
// Also the quiet time after which a kind's entry may be dropped from a full table.
constexpr qint64 SessionIntervalMs = 10000;
constexpr qint64 DiskEpisodeMs = 60000;   // a full disk not mentioned for this long ends its episode
constexpr int MaxKinds = 4096;            // entries kept before the quiet ones are forgotten

// Points at the caller's own byte array, and per thread: lines logged by another thread on a
// call's behalf are not counted against its session.
thread_local const QByteArray *t_session = nullptr;

struct TKind {
    int Written = 0;
    qint64 Last = 0;
    int Suppressed = 0;
};

struct TLog {
    QMutex Mutex;
    QElapsedTimer Clock;
    int Fd = -1;
    QtMessageHandler Replaced = nullptr;
    QHash<QByteArray, TKind> Kinds;
    // The full disk's episode, for every session.
    qint64 DiskLast = -DiskEpisodeMs;
    int DiskSuppressed = 0;
    // The log's own writes.
    bool Failing = false;
    qint64 Lost = 0;
    QByteArray FailReason;
};

TLog &Log()
{
    static TLog log;
    return log;
}

// Goes by the wording alone, matched anywhere in the line and without regard to case.
bool AboutAFullDisk(const QString &text)
{
    static const QRegularExpression full(QStringLiteral("disk is full|no space left|SQLITE_FULL|ENOSPC|disco cheio"),
                                         QRegularExpression::CaseInsensitiveOption);
    return full.match(text).hasMatch();
}

// Each run of digits becomes one "#", so "row 12 of 305" and "row 7 of 9" are both "row # of #".
// Lines that differ only after their first 120 characters count as the same kind.
QByteArray KindOf(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    QString kind = text.left(120);
    kind.replace(digits, QStringLiteral("#"));
    return kind.toUtf8();
}

// Continues after partial writes and retries when a signal interrupts. On false, part of the bytes
// may already be out.
bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

/** Writes one line; under the log's mutex. */
void Write(TLog &log, const QByteArray &line)
{
    if (log.Failing) {
        // While failing, each new line first tries this notice. If it does not get through, the
        // new line is dropped and added to the count.
        const QByteArray back = "log: the log is written again; " + QByteArray::number(log.Lost)
                                + " lines were lost while it could not be written (" + log.FailReason + ")\n";
        if (!WriteAll(log.Fd, back)) {
            ++log.Lost;
            return;
        }
        log.Failing = false;
        log.Lost = 0;
    }
    if (WriteAll(log.Fd, line))
        return;
    // Said once: a line about the failure, which may well not get through either.
    log.Failing = true;
    // Starts at 1 to count the line that has just failed.
    log.Lost = 1;
    log.FailReason = QByteArray(std::strerror(errno));
    (void)WriteAll(log.Fd, "log: the log cannot be written (" + log.FailReason + "); lines are lost until it can\n");
}

void Handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    TLog &log = Log();
    QString text = message;
    {
        QMutexLocker lock(&log.Mutex);
        const qint64 now = log.Clock.elapsed();
        // Tested before the session rule, so these lines share one count across sessions. Fatal
        // messages bypass both limits.
        if (type != QtFatalMsg && AboutAFullDisk(message)) {
            if (now - log.DiskLast < DiskEpisodeMs) {
                // Suppressed lines also move the time forward, unlike in the session rule. With
                // lines at 0, 50, 100 and 170 s, the first is written, the next two are counted,
                // and the last is written with "2 lines" in its note.
                log.DiskLast = now;
                ++log.DiskSuppressed;
                return;
            }
            log.DiskLast = now;
            if (log.DiskSuppressed > 0)
                text += QStringLiteral(" (%1 lines about a full disk left out in its last episode)").arg(log.DiskSuppressed);
            log.DiskSuppressed = 0;
        } else if (type != QtFatalMsg && t_session && !t_session->isEmpty()) {
            // Reaching MaxKinds triggers a clean-up and is not a hard cap: kinds active in the
            // last 10 s stay even if the table grows further. A dropped kind starts again with a
            // full burst.
            if (log.Kinds.size() >= MaxKinds) {
                for (auto it = log.Kinds.begin(); it != log.Kinds.end();)
                    it = now - it->Last >= SessionIntervalMs ? log.Kinds.erase(it) : std::next(it);
            }
            TKind &kind = log.Kinds[*t_session + '\0' + KindOf(message)];
            if (kind.Written >= SessionBurst && now - kind.Last < SessionIntervalMs) {
                ++kind.Suppressed;
                return;
            }
            ++kind.Written;
            kind.Last = now;
            if (kind.Suppressed > 0)
                text += QStringLiteral(" (%1 such lines of this session left out)").arg(kind.Suppressed);
            kind.Suppressed = 0;
        }
        // Written while the mutex is held, so lines from different threads do not mix.
        Write(log, (qFormatLogMessage(type, context, text) + u'\n').toUtf8());
    }
    if (type == QtFatalMsg)
        std::abort();
}

}  // namespace

void Install(int fd)
{
    TLog &log = Log();
    {
        QMutexLocker lock(&log.Mutex);
        if (!log.Clock.isValid())
            log.Clock.start();
        log.Fd = fd;
        log.Kinds.clear();
        log.Failing = false;
        log.Lost = 0;
        // One millisecond beyond the window, so the first full-disk line after installing is
        // written even when the clock reads 0.
        log.DiskLast = -DiskEpisodeMs - 1;
        log.DiskSuppressed = 0;
    }
    const QtMessageHandler previous = qInstallMessageHandler(Handler);
    // On a repeated Install() the previous handler is this one; storing it would make Restore()
    // put it back in place of the original.
    if (previous != Handler)
        log.Replaced = previous;
}

void Restore()
{
    qInstallMessageHandler(Log().Replaced);
}

// Keeps the address, not a copy, so `session` must outlive this object and must not be a
// temporary. Nested sources on a thread have to end in reverse order, as each one puts back the
// pointer it found.
TSource::TSource(const QByteArray &session) : m_previous(t_session)
{
    t_session = &session;
}

TSource::~TSource()
{
    t_session = m_previous;
}

}  // namespace ServerLog
