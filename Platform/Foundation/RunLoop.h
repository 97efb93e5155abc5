// RunLoop: the main thread's run loop. Timers, delayed calls and calls posted from other threads
// all run here, in order, reading the process clock (Clock.h). Tests drive it with a manual clock:
// advance the clock, then runUntilIdle().
// Owned by the process (RunLoop::main()); every member is safe to call from any thread unless noted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fnd {

class RunLoop;

// A timer scheduled on the main run loop. Holding the shared_ptr does not keep it scheduled;
// invalidate() (or the death of its weak target) stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual double interval() const = 0;
    // Move the next firing (monotonic seconds from now).
    virtual void fireAfter(double seconds) = 0;
};

class RunLoop {
public:
    static RunLoop& main();

    // True on the thread that runs the main loop (the thread that first asked for main()
    // unless bindToCurrentThread() moved it).
    bool isMainThread() const;
    void bindToCurrentThread();

    // Runs fn on the main loop at its next turn, in posting order. With wait = true the caller
    // blocks until fn has run; from the main thread itself the call then runs fn inline.
    void post(std::function<void()> fn, bool wait = false);

    // One-shot or repeating timers. The handler runs on the main loop. A timer with a target
    // holds it weakly and stops when it dies. Timers keep firing while a modal alert runs a
    // nested loop.
    std::shared_ptr<Timer> scheduleTimer(double intervalSeconds, bool repeats,
                                         std::function<void(Timer&)> handler);
    std::shared_ptr<Timer> scheduleTimer(double intervalSeconds, bool repeats, std::weak_ptr<void> target,
                                         std::function<void(Timer&)> handler);

    // Delayed call keyed by (target, key): cancelPerform(target, key) cancels every pending call
    // with that pair; cancelPerforms(target) cancels all of target's. A dead target's calls never run.
    void performAfter(double delaySeconds, std::weak_ptr<void> target, std::string key,
                      std::function<void()> fn);
    void performAfter(double delaySeconds, std::function<void()> fn);
    void cancelPerform(const void* target, const std::string& key);
    void cancelPerforms(const void* target);
    // Calls fn on the main thread at the end of every turn of the loop (after the due work of the
    // turn has run), for as long as owner lives. Work fn posts runs in the same runUntilIdle().
    // (The object store's context sends its change notifications from here.)
    void addTurnObserver(std::weak_ptr<void> owner, std::function<void()> fn);
    // The same, told how many callbacks the turn ran (0 when the loop only woke up), so an
    // observer can tell a turn that changed something from an idle wake-up (the device window
    // redraws only after the former).
    void addCountingTurnObserver(std::weak_ptr<void> owner, std::function<void(std::size_t callbacksRun)> fn);

    // --- driving the loop (main thread only) ---
    // Runs everything that is due now: posted calls, then due timers and delayed calls; repeats
    // until nothing more is due. Returns the number of callbacks run. Does not advance the clock.
    std::size_t runUntilIdle();
    // Runs for a span of clock time: with a manual clock, advances it step by step to each due
    // item and finally to now + seconds; with the system clock, waits in real time.
    void runFor(double seconds);
    // Runs until stop() is called (the application's main loop). Also usable nested (modal alerts).
    // With a ManualClock an idle run() moves the clock to its next due item (nobody else would), so
    // a nested modal loop in a test still sees its timers; with nothing scheduled it waits for a
    // post or stop() from another thread.
    void run();
    // Runs posted calls and due items until done() holds or timeoutSeconds of real time pass,
    // waiting for posts from other threads in between; never moves a ManualClock. Returns done().
    // (Tests waiting for a background thread's result; the executable's main loop, which sleeps
    // until a timer, a post or the end it waits for.)
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    void stop();
    // Monotonic time of the next due timer/delayed call, if any.
    std::optional<double> nextDueTime() const;
    // Drops every pending call and timer (tests, between cases).
    void reset();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    ~RunLoop();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

inline bool isMainThread() {
    return RunLoop::main().isMainThread();
}

} // namespace fnd
