#pragma once
// A bound on what one source (a connection, the listener's refusals) may write to the server's
// log: a short burst, then one line per interval, the lines left out counted in the next one.
// A client sending garbage as fast as it can costs a few lines a minute, not megabytes.
#include <QElapsedTimer>
#include <QMutex>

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
