// The main run loop: a FIFO of posted calls plus one time-ordered schedule of timers and delayed
// calls (a binary heap: scheduling, cancelling and firing each cost O(log n) in what is pending).
// Callbacks always run with no lock held, so a callback may post, schedule, cancel, invalidate or
// run a nested loop. Anything a dropped callback captured is destroyed outside the lock as well,
// since its destructor may call back into the loop.
#include "Platform/Foundation/RunLoop.h"

#include "Platform/Foundation/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fnd {

namespace {

// The platform clamps repeating intervals the same way; a zero interval would otherwise be due
// forever and a manual-clock test would never become idle.
constexpr double kMinimumRepeatInterval = 0.0001;

// A call that keeps re-posting itself with no delay would keep runUntilIdle() busy forever; past
// this many callbacks it returns and leaves the rest for the next turn.
constexpr std::size_t kMaxCallbacksPerTurn = 1'000'000;

double nonNegative(double seconds) {
    return seconds > 0 ? seconds : 0.0;
}

class TimerImpl;

struct Entry {
    std::shared_ptr<TimerImpl> timer; // set for timers; the fields below are for delayed calls
    std::weak_ptr<void> target;
    bool hasTarget = false;
    const void* targetId = nullptr;
    std::string key;
    std::function<void()> fn;
};

// Timers and delayed calls in firing order: due time (monotonic seconds), then order of
// scheduling. A binary heap of (due, order, slot) over a table of slots that are reused, so a
// scheduled item costs no allocation of its own once the table has grown; each slot knows its
// place in the heap, so a timer leaves it directly. Delayed calls with a target are also chained
// per (target, key), so cancelling costs the calls it cancels, not a walk over everything.
// Not locked itself: the loop's mutex guards it.
class Schedule {
public:
    using Handle = std::uint32_t;

    bool empty() const { return m_heap.empty(); }
    double firstDue() const { return m_heap.front().due; }

    Handle insert(double due, Entry entry) {
        Handle id;
        if (!m_free.empty()) {
            id = m_free.back();
            m_free.pop_back();
        } else {
            id = static_cast<Handle>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[id];
        slot.entry = std::move(entry);
        if (!slot.entry.timer && slot.entry.hasTarget) {
            auto [group, made] = m_groups.try_emplace({slot.entry.targetId, slot.entry.key}, kNone);
            slot.grouped = true;
            slot.group = group;
            slot.prev = kNone;
            slot.next = group->second;
            if (group->second != kNone) m_slots[group->second].prev = id;
            group->second = id;
        }
        m_heap.push_back(Item{due, m_nextOrder++, id});
        slot.heapPos = m_heap.size() - 1;
        siftUp(slot.heapPos);
        return id;
    }

    // Takes out the first item; the schedule must not be empty.
    std::pair<double, Entry> popFirst() {
        const double due = m_heap.front().due;
        return {due, remove(m_heap.front().slot)};
    }

    // Takes out the item of a handle that is still scheduled.
    Entry remove(Handle id) {
        Slot& slot = m_slots[id];
        eraseAt(slot.heapPos);
        unchain(id);
        Entry entry = std::move(slot.entry);
        slot.entry = Entry{};
        m_free.push_back(id);
        return entry;
    }

    // Takes out target's delayed calls (with `key` only, when given) into `dropped`.
    void cancel(const void* target, const std::string* key, std::vector<Entry>& dropped) {
        auto group = key ? m_groups.find({target, *key}) : m_groups.lower_bound({target, std::string()});
        while (group != m_groups.end() && group->first.first == target &&
               (!key || group->first.second == *key)) {
            for (Handle id = group->second; id != kNone;) {
                Slot& slot = m_slots[id];
                const Handle next = slot.next;
                slot.grouped = false;
                eraseAt(slot.heapPos);
                dropped.push_back(std::move(slot.entry));
                slot.entry = Entry{};
                m_free.push_back(id);
                id = next;
            }
            group = m_groups.erase(group);
        }
    }

    // Empties the schedule, handing back every entry.
    std::vector<Entry> takeAll() {
        std::vector<Entry> out;
        out.reserve(m_heap.size());
        for (const Item& item : m_heap)
            out.push_back(std::move(m_slots[item.slot].entry));
        m_heap.clear();
        m_slots.clear();
        m_free.clear();
        m_groups.clear();
        return out;
    }

private:
    static constexpr Handle kNone = std::numeric_limits<Handle>::max();
    using Groups = std::map<std::pair<const void*, std::string>, Handle>; // first call of each chain
    struct Item {
        double due;
        std::uint64_t order;
        Handle slot;
        bool operator<(const Item& o) const { return due < o.due || (due == o.due && order < o.order); }
    };
    struct Slot {
        Entry entry;
        std::size_t heapPos = 0;
        bool grouped = false;
        Groups::iterator group;
        Handle prev = kNone;
        Handle next = kNone;
    };

    void place(std::size_t pos, const Item& item) {
        m_heap[pos] = item;
        m_slots[item.slot].heapPos = pos;
    }
    void siftUp(std::size_t pos) {
        const Item item = m_heap[pos];
        while (pos > 0) {
            const std::size_t parent = (pos - 1) / 2;
            if (!(item < m_heap[parent])) break;
            place(pos, m_heap[parent]);
            pos = parent;
        }
        place(pos, item);
    }
    void siftDown(std::size_t pos) {
        const Item item = m_heap[pos];
        const std::size_t n = m_heap.size();
        for (;;) {
            std::size_t child = 2 * pos + 1;
            if (child >= n) break;
            if (child + 1 < n && m_heap[child + 1] < m_heap[child]) ++child;
            if (!(m_heap[child] < item)) break;
            place(pos, m_heap[child]);
            pos = child;
        }
        place(pos, item);
    }
    void eraseAt(std::size_t pos) {
        const Item last = m_heap.back();
        m_heap.pop_back();
        if (pos == m_heap.size()) return;
        place(pos, last);
        if (pos > 0 && last < m_heap[(pos - 1) / 2])
            siftUp(pos);
        else
            siftDown(pos);
    }
    void unchain(Handle id) {
        Slot& slot = m_slots[id];
        if (!slot.grouped) return;
        slot.grouped = false;
        if (slot.prev != kNone)
            m_slots[slot.prev].next = slot.next;
        else
            slot.group->second = slot.next;
        if (slot.next != kNone) m_slots[slot.next].prev = slot.prev;
        if (slot.group->second == kNone) m_groups.erase(slot.group);
    }

    std::vector<Item> m_heap;
    std::vector<Slot> m_slots;
    std::vector<Handle> m_free;
    Groups m_groups;
    std::uint64_t m_nextOrder = 0;
};

struct Posted {
    std::function<void()> fn;
    std::optional<std::promise<void>> done; // a waiting poster; a dropped promise releases it too
};

struct Level {
    bool stoppable = false; // run() levels end on stop(); runFor() levels run their span out
    bool stopped = false;
};

enum class Step { None, Ran, Skipped };

struct Core {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    std::deque<Posted> posted;
    Schedule schedule;
    std::uint64_t changes = 0; // bumped on everything a waiting loop must look at again
    std::vector<std::shared_ptr<Level>> levels;
    struct TurnObserver {
        std::weak_ptr<void> owner;
        std::function<void(std::size_t)> fn;
    };
    std::vector<TurnObserver> turnObservers;
    // Runs the live observers (dropping dead ones) with the callbacks the turn ran; true when any ran.
    bool runTurnObservers(std::size_t callbacksRun);
    bool hasPostedWork() {
        std::lock_guard lock(mutex);
        return !posted.empty();
    }

    // Requires mutex.
    Schedule::Handle insertLocked(double due, Entry entry) {
        const Schedule::Handle handle = schedule.insert(due, std::move(entry));
        ++changes;
        cv.notify_all();
        return handle;
    }

    Step runNext();
    Step fireTimer(std::unique_lock<std::mutex>& lock, std::shared_ptr<TimerImpl> timer, double due);
    std::size_t runTurn(const Level* level);
    void waitForWork(double maxSeconds, const Level& level, bool untilNextDue = true);
    std::shared_ptr<Level> pushLevel(bool stoppable);
    // Drops target's delayed calls (with `key` only, when given).
    void cancelPerforms(const void* target, const std::string* key) {
        std::vector<Entry> dropped; // destroyed after the lock is released
        std::lock_guard lock(mutex);
        schedule.cancel(target, key, dropped);
    }
    void popLevel(const std::shared_ptr<Level>& level);
};

class TimerImpl final : public Timer, public std::enable_shared_from_this<TimerImpl> {
public:
    TimerImpl(Core& loop, double interval, bool repeats, std::weak_ptr<void> target, bool hasTarget,
              std::function<void(Timer&)> handler)
        : m_loop(loop), m_interval(interval), m_repeats(repeats), m_target(std::move(target)),
          m_hasTarget(hasTarget), m_handler(std::move(handler)) {}

    void invalidate() override {
        auto self = shared_from_this();
        std::function<void(Timer&)> drop;
        std::lock_guard lock(m_loop.mutex);
        if (!m_valid) return;
        m_valid = false;
        m_rearm.reset();
        if (m_scheduled) {
            (void)m_loop.schedule.remove(m_slot); // its entry holds this timer, kept alive by `self`
            m_scheduled = false;
        }
        // A handler that invalidates its own timer is still running; it is dropped after it returns.
        if (!m_firing) drop = std::move(m_handler);
        // `drop` is declared before `lock`, so it is destroyed after the lock is released.
    }

    bool isValid() const override { return m_valid; }
    double interval() const override { return m_interval; }

    void fireAfter(double seconds) override {
        auto self = shared_from_this();
        const double due = fnd::clock().monotonic() + nonNegative(seconds);
        std::lock_guard lock(m_loop.mutex);
        if (!m_valid) return;
        if (m_firing) {
            m_rearm = due; // takes effect when the handler returns
            return;
        }
        if (m_scheduled) (void)m_loop.schedule.remove(m_slot);
        m_slot = m_loop.insertLocked(due, Entry{self, {}, false, nullptr, {}, {}});
        m_scheduled = true;
    }

    // The fields below are guarded by the loop's mutex (m_valid is also read without it).
    Core& m_loop;
    const double m_interval;
    const bool m_repeats;
    const std::weak_ptr<void> m_target;
    const bool m_hasTarget;
    std::function<void(Timer&)> m_handler;
    std::atomic<bool> m_valid{true};
    bool m_scheduled = false;
    Schedule::Handle m_slot = 0; // while scheduled
    bool m_firing = false;
    std::optional<double> m_rearm;
};

Step Core::runNext() {
    const double now = fnd::clock().monotonic();
    std::unique_lock lock(mutex);
    if (!posted.empty()) {
        Posted item = std::move(posted.front());
        posted.pop_front();
        lock.unlock();
        if (item.fn) item.fn();
        if (item.done) item.done->set_value();
        return Step::Ran;
    }
    if (schedule.empty() || schedule.firstDue() > now) return Step::None;

    auto [due, entry] = schedule.popFirst();
    if (entry.timer) return fireTimer(lock, std::move(entry.timer), due);

    std::shared_ptr<void> keepTarget;
    if (entry.hasTarget) {
        keepTarget = entry.target.lock();
        if (!keepTarget) {
            lock.unlock();
            entry = Entry{};
            return Step::Skipped;
        }
    }
    lock.unlock();
    entry.fn();
    return Step::Ran;
}

Step Core::fireTimer(std::unique_lock<std::mutex>& lock, std::shared_ptr<TimerImpl> timer, double due) {
    timer->m_scheduled = false;
    std::shared_ptr<void> keepTarget;
    if (timer->m_hasTarget) {
        keepTarget = timer->m_target.lock();
        if (!keepTarget) {
            timer->m_valid = false;
            auto drop = std::move(timer->m_handler);
            lock.unlock();
            return Step::Skipped;
        }
    }
    // While its handler runs the timer is out of the schedule, so a nested loop inside the handler
    // does not fire it again re-entrantly.
    timer->m_firing = true;
    timer->m_rearm.reset();
    lock.unlock();

    struct Finish {
        Core& loop;
        TimerImpl& timer;
        double due;
        ~Finish() {
            const double now = timer.m_repeats ? fnd::clock().monotonic() : 0.0; // only a repeat needs it
            std::function<void(Timer&)> drop;
            std::lock_guard relock(loop.mutex);
            timer.m_firing = false;
            if (!timer.m_valid) {
                drop = std::move(timer.m_handler);
            } else if (timer.m_rearm) {
                timer.m_slot = loop.insertLocked(*timer.m_rearm,
                                                 Entry{timer.shared_from_this(), {}, false, nullptr, {}, {}});
                timer.m_scheduled = true;
                timer.m_rearm.reset();
            } else if (timer.m_repeats) {
                // Keep to the original grid (no drift); after a jump far ahead, fire once and
                // skip the missed beats instead of firing a burst.
                const double interval = timer.m_interval;
                double next = due + interval;
                if (next <= now) {
                    next = due + interval * (std::floor((now - due) / interval) + 1.0);
                    while (next <= now)
                        next += interval;
                }
                timer.m_slot =
                    loop.insertLocked(next, Entry{timer.shared_from_this(), {}, false, nullptr, {}, {}});
                timer.m_scheduled = true;
            } else {
                timer.m_valid = false;
                drop = std::move(timer.m_handler);
            }
        }
    } finish{*this, *timer, due};
    timer->m_handler(*timer);
    return Step::Ran;
}

std::size_t Core::runTurn(const Level* level) {
    std::size_t count = 0;
    std::size_t steps = 0;
    for (;;) {
        for (; steps < kMaxCallbacksPerTurn; ++steps) {
            if (level) {
                std::lock_guard lock(mutex);
                if (level->stopped) break;
            }
            const Step step = runNext();
            if (step == Step::None) break;
            if (step == Step::Ran) ++count;
        }
        // Observers may post follow-up work (change notifications); it belongs to this turn.
        if (!runTurnObservers(count) || !hasPostedWork() || steps >= kMaxCallbacksPerTurn) break;
        if (level) {
            std::lock_guard lock(mutex);
            if (level->stopped) break;
        }
    }
    return count;
}

bool Core::runTurnObservers(std::size_t callbacksRun) {
    std::vector<std::pair<std::shared_ptr<void>, std::function<void(std::size_t)>>> live;
    {
        std::lock_guard lock(mutex);
        std::erase_if(turnObservers, [](const TurnObserver& o) { return o.owner.expired(); });
        for (const TurnObserver& o : turnObservers)
            if (auto owner = o.owner.lock()) live.emplace_back(std::move(owner), o.fn);
    }
    for (auto& [owner, fn] : live)
        fn(callbacksRun);
    return !live.empty();
}

// Blocks until something is posted, the schedule changes, the level is stopped, the next item
// falls due (when untilNextDue; due times are in clock time, meaningless to wait for in real
// time under a manual clock) or maxSeconds pass.
void Core::waitForWork(double maxSeconds, const Level& level, bool untilNextDue) {
    std::unique_lock lock(mutex);
    if (!posted.empty() || level.stopped) return;
    double timeout = maxSeconds;
    if (untilNextDue && !schedule.empty())
        timeout = std::min(timeout, schedule.firstDue() - fnd::clock().monotonic());
    if (!(timeout > 0)) return;
    const std::uint64_t seen = changes;
    auto ready = [&] { return !posted.empty() || level.stopped || changes != seen; };
    if (std::isinf(timeout)) {
        cv.wait(lock, ready);
    } else {
        cv.wait_for(lock, std::chrono::duration<double>(std::min(timeout, 3600.0)), ready);
    }
}

std::shared_ptr<Level> Core::pushLevel(bool stoppable) {
    auto level = std::make_shared<Level>();
    level->stoppable = stoppable;
    std::lock_guard lock(mutex);
    levels.push_back(level);
    return level;
}

void Core::popLevel(const std::shared_ptr<Level>& level) {
    std::lock_guard lock(mutex);
    std::erase(levels, level);
}

} // namespace

struct RunLoop::Impl : Core {};

RunLoop::RunLoop() : m_impl(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: timers held by other statics may still be invalidated during exit.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

bool RunLoop::isMainThread() const {
    return std::this_thread::get_id() == m_impl->mainThread.load();
}

void RunLoop::bindToCurrentThread() {
    m_impl->mainThread.store(std::this_thread::get_id());
}

void RunLoop::post(std::function<void()> fn, bool wait) {
    if (!fn) return;
    if (wait && isMainThread()) {
        fn();
        return;
    }
    std::future<void> finished;
    {
        Posted item{std::move(fn), std::nullopt};
        if (wait) {
            item.done.emplace();
            finished = item.done->get_future();
        }
        std::lock_guard lock(m_impl->mutex);
        m_impl->posted.push_back(std::move(item));
        ++m_impl->changes;
    }
    m_impl->cv.notify_all();
    // Also returns when the call is dropped (reset()) or throws: the promise is then abandoned.
    if (wait) finished.wait();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double intervalSeconds, bool repeats,
                                              std::function<void(Timer&)> handler) {
    intervalSeconds = nonNegative(intervalSeconds);
    if (repeats) intervalSeconds = std::max(intervalSeconds, kMinimumRepeatInterval);
    auto timer = std::make_shared<TimerImpl>(*m_impl, intervalSeconds, repeats, std::weak_ptr<void>{}, false,
                                             std::move(handler));
    timer->fireAfter(intervalSeconds);
    return timer;
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double intervalSeconds, bool repeats,
                                              std::weak_ptr<void> target,
                                              std::function<void(Timer&)> handler) {
    intervalSeconds = nonNegative(intervalSeconds);
    if (repeats) intervalSeconds = std::max(intervalSeconds, kMinimumRepeatInterval);
    auto timer = std::make_shared<TimerImpl>(*m_impl, intervalSeconds, repeats, std::move(target), true,
                                             std::move(handler));
    timer->fireAfter(intervalSeconds);
    return timer;
}

void RunLoop::performAfter(double delaySeconds, std::weak_ptr<void> target, std::string key,
                           std::function<void()> fn) {
    std::shared_ptr<void> alive = target.lock();
    if (!alive || !fn) return;
    const double due = fnd::clock().monotonic() + nonNegative(delaySeconds);
    Entry entry{nullptr, std::move(target), true, alive.get(), std::move(key), std::move(fn)};
    std::lock_guard lock(m_impl->mutex);
    m_impl->insertLocked(due, std::move(entry));
}

void RunLoop::performAfter(double delaySeconds, std::function<void()> fn) {
    if (!fn) return;
    const double due = fnd::clock().monotonic() + nonNegative(delaySeconds);
    std::lock_guard lock(m_impl->mutex);
    m_impl->insertLocked(due, Entry{nullptr, {}, false, nullptr, {}, std::move(fn)});
}

void RunLoop::cancelPerform(const void* target, const std::string& key) {
    m_impl->cancelPerforms(target, &key);
}

void RunLoop::cancelPerforms(const void* target) {
    m_impl->cancelPerforms(target, nullptr);
}

std::size_t RunLoop::runUntilIdle() {
    return m_impl->runTurn(nullptr);
}

void RunLoop::addTurnObserver(std::weak_ptr<void> owner, std::function<void()> fn) {
    addCountingTurnObserver(std::move(owner), [fn = std::move(fn)](std::size_t) { fn(); });
}

void RunLoop::addCountingTurnObserver(std::weak_ptr<void> owner, std::function<void(std::size_t)> fn) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->turnObservers.push_back({std::move(owner), std::move(fn)});
}

void RunLoop::runFor(double seconds) {
    const std::shared_ptr<Clock> clockNow = currentClock();
    auto* manual = dynamic_cast<ManualClock*>(clockNow.get());
    const double end = clockNow->monotonic() + nonNegative(seconds);
    auto level = m_impl->pushLevel(false);
    struct Pop {
        Impl& impl;
        std::shared_ptr<Level>& level;
        ~Pop() { impl.popLevel(level); }
    } pop{*m_impl, level};

    if (manual) {
        for (;;) {
            m_impl->runTurn(level.get());
            const auto next = nextDueTime();
            // A due time not past now means the turn gave up (a call re-posting itself): stop stepping.
            if (!next || *next > end || *next <= manual->monotonic()) break;
            manual->advanceTo(*next);
        }
        manual->advanceTo(end);
        m_impl->runTurn(level.get());
        return;
    }
    for (;;) {
        m_impl->runTurn(level.get());
        const double now = clockNow->monotonic();
        if (now >= end) break;
        m_impl->waitForWork(end - now, *level);
    }
}

void RunLoop::run() {
    auto level = m_impl->pushLevel(true);
    struct Pop {
        Impl& impl;
        std::shared_ptr<Level>& level;
        ~Pop() { impl.popLevel(level); }
    } pop{*m_impl, level};
    auto stopped = [&] {
        std::lock_guard lock(m_impl->mutex);
        return level->stopped;
    };

    while (!stopped()) {
        m_impl->runTurn(level.get());
        if (stopped()) break;
        // With a manual clock nobody else moves time, so an idle loop jumps to its next due item
        // (a modal loop in a test then still sees its timers fire); with nothing scheduled it
        // waits for a post or stop() from another thread.
        const std::shared_ptr<Clock> clockNow = currentClock();
        if (auto* manual = dynamic_cast<ManualClock*>(clockNow.get())) {
            const auto next = nextDueTime();
            if (next && *next > manual->monotonic()) {
                manual->advanceTo(*next);
                continue;
            }
            if (next) continue;
        }
        m_impl->waitForWork(std::numeric_limits<double>::infinity(), *level);
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    if (!done) return false;
    if (done()) return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(nonNegative(timeoutSeconds));
    auto level = m_impl->pushLevel(false);
    struct Pop {
        Impl& impl;
        std::shared_ptr<Level>& level;
        ~Pop() { impl.popLevel(level); }
    } pop{*m_impl, level};
    for (;;) {
        m_impl->runTurn(level.get());
        if (done()) return true;
        const double remaining =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining <= 0) return false;
        const bool manual = dynamic_cast<ManualClock*>(currentClock().get()) != nullptr;
        m_impl->waitForWork(remaining, *level, /*untilNextDue=*/!manual);
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_impl->mutex);
        for (auto it = m_impl->levels.rbegin(); it != m_impl->levels.rend(); ++it) {
            if ((*it)->stoppable) {
                (*it)->stopped = true;
                break;
            }
        }
        ++m_impl->changes;
    }
    m_impl->cv.notify_all();
}

std::optional<double> RunLoop::nextDueTime() const {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->schedule.empty()) return std::nullopt;
    return m_impl->schedule.firstDue();
}

void RunLoop::reset() {
    std::deque<Posted> posted;
    std::vector<Entry> schedule;
    std::vector<std::function<void(Timer&)>> handlers;
    {
        std::lock_guard lock(m_impl->mutex);
        posted.swap(m_impl->posted);
        schedule = m_impl->schedule.takeAll();
        m_impl->turnObservers.clear();
        for (auto& entry : schedule) {
            if (!entry.timer) continue;
            entry.timer->m_valid = false;
            entry.timer->m_scheduled = false;
            if (!entry.timer->m_firing) handlers.push_back(std::move(entry.timer->m_handler));
        }
        ++m_impl->changes;
    }
    m_impl->cv.notify_all();
    // Dropped calls are destroyed here, outside the lock; waiting posters are released.
}

} // namespace fnd
