#include "Platform/Foundation/FreedMemory.h"

#include "Platform/Foundation/RunLoop.h"

#include <malloc.h>

namespace fnd {

namespace {

struct Watch {
    double delay = 2.0;
    bool due = false;           // a check is scheduled
    bool checking = false;      // the turn now running is the check's own
    std::size_t freeBefore = 0; // free heap memory at the last check
};

void check(Watch& watch) {
    watch.due = false;
    watch.checking = true;
    // Pages given back stay counted as free: only what was freed since the last check is news (a
    // reader playing frees and takes back the same few buffers; giving those back each time would
    // only cost the faults of taking them again).
    const struct mallinfo2 heap = ::mallinfo2();
    if (heap.fordblks >= watch.freeBefore + kFreedMemoryWorthReturning) ::malloc_trim(0);
    watch.freeBefore = heap.fordblks;
}

} // namespace

std::shared_ptr<void> returnFreedMemoryWhenCalm(double delaySeconds) {
    auto watch = std::make_shared<Watch>();
    watch->delay = delaySeconds;
    std::weak_ptr<Watch> weak = watch;
    RunLoop::main().addCountingTurnObserver(watch, [weak](std::size_t callbacksRun) {
        auto w = weak.lock();
        if (!w) return;
        // A turn that only woke up did no work; the check's own turn is no work to check after
        // (else it would come back for ever).
        const bool onlyTheCheck = w->checking && callbacksRun <= 1;
        w->checking = false;
        if (callbacksRun == 0 || onlyTheCheck || w->due) return;
        w->due = true;
        RunLoop::main().performAfter(w->delay, weak, "return freed memory", [weak] {
            if (auto w2 = weak.lock()) check(*w2);
        });
    });
    return watch;
}

} // namespace fnd
