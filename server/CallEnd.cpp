/*
 * Keeps, per thread, up to four callbacks that a call puts off until its answer is out. Begin
 * opens the list, Defer fills it, and Finish closes it and runs the entries in the order they
 * came.
 */
#include "CallEnd.h"
#include <array>
#include <cstddef>
#include <utility>

namespace {

struct TPending {
    bool Open = false;
    std::array<std::pair<CallEnd::TWork, void *>, 4> Work{};
    int Count = 0;
};

TPending &Pending()
{
    static thread_local TPending pending;
    return pending;
}

}  // namespace

bool CallEnd::Open()
{
    return Pending().Open;
}

void CallEnd::Defer(TWork work, void *ctx)
{
    TPending &p = Pending();
    if (!p.Open || p.Count == int(p.Work.size())) {
        work(ctx);
        return;
    }
    p.Work[std::size_t(p.Count++)] = {work, ctx};
}

void CallEnd::Forget(void *ctx)
{
    TPending &p = Pending();
    int kept = 0;
    for (int i = 0; i < p.Count; ++i) {
        if (p.Work[std::size_t(i)].second != ctx)
            p.Work[std::size_t(kept++)] = p.Work[std::size_t(i)];
    }
    p.Count = kept;
}

void CallEnd::Begin()
{
    Pending().Open = true;
}

void CallEnd::Finish()
{
    TPending &p = Pending();
    p.Open = false;
    // The list is closed, copied and emptied first, so work that calls Defer runs its own at once.
    const auto work = p.Work;
    const int count = std::exchange(p.Count, 0);
    for (int i = 0; i < count; ++i)
        work[std::size_t(i)].first(work[std::size_t(i)].second);
}
