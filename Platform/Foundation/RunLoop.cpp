// The main run loop: a FIFO of posted calls plus one time-ordered table of timers and delayed calls.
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
#include <set>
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

double nonNegative(double seconds) { return seconds > 0 ? seconds : 0.0; }

class TimerImpl;

// Position in the schedule: due time (monotonic seconds), then order of scheduling.
using DueKey = std::pair<double, std::uint64_t>;

struct Entry {
    std::shared_ptr<TimerImpl> timer; // set for timers; the fields below are for delayed calls
    std::weak_ptr<void> target;
    bool hasTarget = false;
    const void* targetId = nullptr;
    std::string key;
    std::function<void()> fn;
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
    std::map<DueKey, Entry> schedule;
    // The pending delayed calls of each (target, key), so cancelling costs the calls it cancels,
    // not a walk over everything scheduled. Kept with `schedule` under the mutex.
    std::map<std::pair<const void*, std::string>, std::set<DueKey>> byTarget;
    std::uint64_t nextSeq = 0;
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
    DueKey insertLocked(double due, Entry entry) {
        DueKey key{due, nextSeq++};
        if (!entry.timer && entry.hasTarget) byTarget[{entry.targetId, entry.key}].insert(key);
        schedule.emplace(key, std::move(entry));
        ++changes;
        cv.notify_all();
        return key;
    }

    Step runNext();
    Step fireTimer(std::unique_lock<std::mutex>& lock, std::shared_ptr<TimerImpl> timer, double due);
    std::size_t runTurn(const Level* level);
    void waitForWork(double maxSeconds, const Level& level, bool untilNextDue = true);
    std::shared_ptr<Level> pushLevel(bool stoppable);
    // Requires mutex. Forgets a delayed call that left the schedule (ran or was skipped).
    void unindexLocked(const Entry& entry, const DueKey& due) {
        if (entry.timer || !entry.hasTarget) return;
        auto it = byTarget.find({entry.targetId, entry.key});
        if (it == byTarget.end()) return;
        it->second.erase(due);
        if (it->second.empty()) byTarget.erase(it);
    }
    // Drops target's delayed calls (with `key` only, when given).
    void cancelPerforms(const void* target, const std::string* key) {
        std::vector<Entry> dropped; // destroyed after the lock is released
        std::lock_guard lock(mutex);
        auto first = key ? byTarget.find({target, *key}) : byTarget.lower_bound({target, std::string()});
        auto last = first;
        while (last != byTarget.end() && last->first.first == target && (!key || last->first.second == *key)) {
            for (const DueKey& due : last->second) {
                auto it = schedule.find(due);
                if (it == schedule.end()) continue;
                dropped.push_back(std::move(it->second));
                schedule.erase(it);
            }
            ++last;
        }
        byTarget.erase(first, last);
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
            m_loop.schedule.erase(m_key);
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
        if (m_scheduled) m_loop.schedule.erase(m_key);
        m_key = m_loop.insertLocked(due, Entry{self, {}, false, nullptr, {}, {}});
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
    DueKey m_key{};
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
    if (schedule.empty() || schedule.begin()->first.first > now) return Step::None;

    auto it = schedule.begin();
    const double due = it->first.first;
    Entry entry = std::move(it->second);
    unindexLocked(entry, it->first);
    schedule.erase(it);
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
            const double now = fnd::clock().monotonic();
            std::function<void(Timer&)> drop;
            std::lock_guard relock(loop.mutex);
            timer.m_firing = false;
            if (!timer.m_valid) {
                drop = std::move(timer.m_handler);
            } else if (timer.m_rearm) {
                timer.m_key = loop.insertLocked(*timer.m_rearm, Entry{timer.shared_from_this(), {}, false, nullptr, {}, {}});
                timer.m_scheduled = true;
                timer.m_rearm.reset();
            } else if (timer.m_repeats) {
                // Keep to the original grid (no drift); after a jump far ahead, fire once and
                // skip the missed beats instead of firing a burst.
                const double interval = timer.m_interval;
                double next = due + interval;
                if (next <= now) {
                    next = due + interval * (std::floor((now - due) / interval) + 1.0);
                    while (next <= now) next += interval;
                }
                timer.m_key = loop.insertLocked(next, Entry{timer.shared_from_this(), {}, false, nullptr, {}, {}});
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
    for (auto& [owner, fn] : live) fn(callbacksRun);
    return !live.empty();
}

// Blocks until something is posted, the schedule changes, the level is stopped, the next item
// falls due (when untilNextDue; due times are in clock time, meaningless to wait for in real
// time under a manual clock) or maxSeconds pass.
void Core::waitForWork(double maxSeconds, const Level& level, bool untilNextDue) {
    std::unique_lock lock(mutex);
    if (!posted.empty() || level.stopped) return;
    double timeout = maxSeconds;
    if (untilNextDue && !schedule.empty()) timeout = std::min(timeout, schedule.begin()->first.first - fnd::clock().monotonic());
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

bool RunLoop::isMainThread() const { return std::this_thread::get_id() == m_impl->mainThread.load(); }

void RunLoop::bindToCurrentThread() { m_impl->mainThread.store(std::this_thread::get_id()); }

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

std::shared_ptr<Timer> RunLoop::scheduleTimer(double intervalSeconds, bool repeats, std::weak_ptr<void> target,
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

std::size_t RunLoop::runUntilIdle() { return m_impl->runTurn(nullptr); }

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(nonNegative(timeoutSeconds));
    auto level = m_impl->pushLevel(false);
    struct Pop {
        Impl& impl;
        std::shared_ptr<Level>& level;
        ~Pop() { impl.popLevel(level); }
    } pop{*m_impl, level};
    for (;;) {
        m_impl->runTurn(level.get());
        if (done()) return true;
        const double remaining = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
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
    return m_impl->schedule.begin()->first.first;
}

void RunLoop::reset() {
    std::deque<Posted> posted;
    std::map<DueKey, Entry> schedule;
    std::vector<std::function<void(Timer&)>> handlers;
    {
        std::lock_guard lock(m_impl->mutex);
        posted.swap(m_impl->posted);
        schedule.swap(m_impl->schedule);
        m_impl->byTarget.clear();
        m_impl->turnObservers.clear();
        for (auto& [key, entry] : schedule) {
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
