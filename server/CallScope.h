#pragma once
// One call of the server, from taking its call slot to the end of its answer. The connection that
// runs the call makes it on its stack and hands it to the server object in TCallContext::Call; the
// object passes it on to the store (TStore::Write, PacketQuery::Read), which is how the store
// learns that it runs inside a call. Nothing about the call is kept per thread.
//
// The bound on calls running at once is a bound on work, not on waiting: a call that has to wait
// for its turn to write gives its slot back meanwhile (WaitOutside), so reads are not queued behind
// writers. What a call leaves for after its answer has gone out (the end of its SQLite read
// transaction) is deferred to the scope (Defer), so the workstation has the answer a little sooner.
//
// Outside the server (tools, benchmarks, tests) the store is given no scope: it waits where it is
// and does deferred work at once.
#include <QSemaphore>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <utility>

class QByteArrayView;
class TSavedCall;

class TCallScope {
public:
    using TWork = void (*)(void *);

    /** Where a call whose result is a long byte string (a list's packet) can send it piece by
     *  piece while it is still being made: the connection's transport. A piece that cannot be
     *  delivered (the workstation gone, or taking nothing for too long) throws. */
    class TResultStream {
    public:
        virtual void ResultPiece(QByteArrayView bytes) = 0;

    protected:
        ~TResultStream() = default;
    };

    /** Takes a slot of `pool`, waiting for one; null: a call without a bound (in a test). (Not
     *  named "slots": Qt defines that word away.) */
    explicit TCallScope(QSemaphore *pool) : m_slots(pool)
    {
        if (m_slots)
            m_slots->acquire();
        m_holding = m_slots != nullptr;
    }
    /** Gives the slot back if the call still holds it and runs what waits for the answer. */
    ~TCallScope()
    {
        EndWork();
        AnswerSent();
    }
    TCallScope(const TCallScope &) = delete;
    TCallScope &operator=(const TCallScope &) = delete;

    /** True until AnswerSent(): deferred work waits for it. */
    bool Open() const { return m_open; }

    /** Runs `wait` (something that blocks) with the call's slot given back meanwhile. */
    template <class F>
    void WaitOutside(F &&wait)
    {
        if (!m_holding) {
            wait();
            return;
        }
        m_slots->release();
        m_holding = false;
        wait();
        m_slots->acquire();
        m_holding = true;
    }
    /** The call holds one of the slots (given back by EndWork and while WaitOutside waits). */
    bool HoldsSlot() const { return m_holding; }

    /** The save this call makes under the workstation's name for it (SavedCalls.h); null: none. */
    TSavedCall *Saved() const { return m_saved; }
    void SetSaved(TSavedCall *saved) { m_saved = saved; }

    /** Runs work(ctx) once the answer is sent; at once when it is, or when the scope is full. */
    void Defer(TWork work, void *ctx)
    {
        if (!m_open || m_count == int(m_work.size())) {
            work(ctx);
            return;
        }
        m_work[std::size_t(m_count++)] = {work, ctx};
    }
    /** Drops what was deferred for ctx, which goes away or did the work itself. */
    void Forget(void *ctx)
    {
        int kept = 0;
        for (int i = 0; i < m_count; ++i) {
            if (m_work[std::size_t(i)].second != ctx)
                m_work[std::size_t(kept++)] = m_work[std::size_t(i)];
        }
        m_count = kept;
    }

    /** The server object is done: the slot goes back before the answer is written. */
    void EndWork()
    {
        if (m_holding) {
            m_slots->release();
            m_holding = false;
        }
    }
    /** The answer is out (or goes out in parts at the workstation's pace): the deferred work runs. */
    void AnswerSent()
    {
        if (!m_open)
            return;
        // The answer goes out after the object's work, whose slot went back first.
        Q_ASSERT(!m_holding);
        m_open = false;
        const auto work = m_work;
        const int count = std::exchange(m_count, 0);
        Q_ASSERT(count >= 0 && count <= int(m_work.size()));
        for (int i = 0; i < count; ++i)
            work[std::size_t(i)].first(work[std::size_t(i)].second);
    }

    /** The call's result may be streamed to `stream` (null: it goes in the answer). */
    void StreamTo(TResultStream *stream) { m_stream = stream; }
    TResultStream *Stream() const { return m_stream; }
    /** The result went out through the stream: the answer that closes it carries no result. */
    void MarkStreamed() { m_streamed = true; }
    bool Streamed() const { return m_streamed; }

private:
    QSemaphore *m_slots;
    TResultStream *m_stream = nullptr;
    bool m_streamed = false;
    bool m_holding = false;   // the call holds one of m_slots' slots
    bool m_open = true;
    TSavedCall *m_saved = nullptr;
    std::array<std::pair<TWork, void *>, 4> m_work{};
    int m_count = 0;
};
