/*
 * Decides under one mutex whether a line may be written; the interval runs from the last written
 * line, not refused ones.
 */
#include "LogLimiter.h"

bool TLogLimiter::Allow(int &suppressed)
{
    QMutexLocker lock(&m_mutex);
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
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
