#pragma once
// The bound on calls running at once is a bound on work, not on waiting: a call that has to wait
// for its turn to write gives its slot back meanwhile, so reads are not queued behind writers.
#include <QSemaphore>

namespace CallSlots {

/** The slot pool of the call running on this thread; null outside a call. Set by the server. */
QSemaphore *&Current();

/** Runs `wait` (something that blocks) with this thread's call slot given back. */
template <class F>
void WaitOutside(F &&wait)
{
    QSemaphore *pool = Current();
    if (!pool) {
        wait();
        return;
    }
    pool->release();
    wait();
    pool->acquire();
}

}  // namespace CallSlots
