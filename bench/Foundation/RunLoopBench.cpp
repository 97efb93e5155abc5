// Run-loop throughput: timers scheduled and fired under a manual clock, keyed delayed calls
// replaced, and calls posted from another thread and drained on the main thread. References, each
// in the same run: a std::multimap of due times to callbacks (the floor of a timer queue, one-shot
// and repeating), a std::map keyed by (target, key) (the floor of a keyed replace), a
// mutex-guarded std::deque of callbacks drained by the main thread (the floor of posting) and a
// mutex and condition variable hand-off (the floor of a waiting post).
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Installs a manual clock and a clean main loop bound to the benchmark's thread.
class ManualClockScope {
public:
    ManualClockScope() : m_previous(fnd::currentClock()), m_clock(std::make_shared<fnd::ManualClock>()) {
        fnd::setClock(m_clock);
        fnd::RunLoop::main().bindToCurrentThread();
        fnd::RunLoop::main().reset();
    }
    ~ManualClockScope() {
        fnd::RunLoop::main().reset();
        fnd::setClock(m_previous);
    }
    fnd::ManualClock& clock() { return *m_clock; }

private:
    std::shared_ptr<fnd::Clock> m_previous;
    std::shared_ptr<fnd::ManualClock> m_clock;
};

// N one-shot timers with spread-out due times, all fired by one clock step.
void BM_ScheduleAndFireOneShotTimers(benchmark::State& state) {
    ManualClockScope scope;
    auto& loop = fnd::RunLoop::main();
    const int n = int(state.range(0));
    std::size_t fired = 0;
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            for (int i = 0; i < n; ++i)
                loop.scheduleTimer(0.001 * (i % 1000), false, [&](fnd::Timer&) { ++fired; });
            scope.clock().advance(1.0);
            loop.runUntilIdle();
        });
        ratio.reference(state, [&] {
            std::multimap<double, std::function<void()>> due;
            for (int i = 0; i < n; ++i)
                due.emplace(0.001 * (i % 1000), [&] { ++fired; });
            while (!due.empty()) {
                auto first = due.begin();
                auto fn = std::move(first->second);
                due.erase(first);
                fn();
            }
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
    ratio.report(state, "multimap_queue");
    benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_ScheduleAndFireOneShotTimers)->Arg(100)->Arg(10'000);

// A repeating timer stepped through beat by beat with runFor(), as tests drive animations.
void BM_RepeatingTimerStepped(benchmark::State& state) {
    ManualClockScope scope;
    auto& loop = fnd::RunLoop::main();
    std::size_t fired = 0;
    auto timer = loop.scheduleTimer(0.02, true, [&](fnd::Timer&) { ++fired; });
    bench::Ratio ratio;
    std::size_t floorFired = 0;
    for (auto _ : state) {
        ratio.ours([&] { loop.runFor(1.0); }); // 50 beats
        ratio.reference(state, [&] {
            // The same beats from a due-time queue: take the first, run it, put it back one beat on.
            std::multimap<double, std::function<void()>> due;
            due.emplace(0.02, [&] { ++floorFired; });
            for (double now = 0.02; now <= 1.0 + 1e-9; now += 0.02) {
                auto first = due.begin();
                auto fn = std::move(first->second);
                due.erase(first);
                fn();
                due.emplace(now + 0.02, std::move(fn));
            }
        });
    }
    timer->invalidate();
    state.SetItemsProcessed(std::int64_t(fired));
    ratio.report(state, "multimap_queue");
    benchmark::DoNotOptimize(floorFired);
}
BENCHMARK(BM_RepeatingTimerStepped);

// Keyed delayed calls scheduled and then cancelled by key (the pattern of a view re-arming its
// phrase-mode wait on every touch move), with a background of other pending calls.
void BM_KeyedPerformScheduleAndCancel(benchmark::State& state) {
    ManualClockScope scope;
    auto& loop = fnd::RunLoop::main();
    auto target = std::make_shared<int>(0);
    std::vector<std::shared_ptr<int>> others;
    for (int i = 0; i < int(state.range(0)); ++i) {
        others.push_back(std::make_shared<int>(i));
        loop.performAfter(60, others.back(), "other", [] {});
    }
    // The floor: pending calls in a map keyed by (target, key), the same background included.
    std::map<std::pair<const void*, std::string>, std::pair<double, std::function<void()>>> keyed;
    for (auto& other : others)
        keyed.emplace(std::pair<const void*, std::string>{other.get(), "other"},
                      std::pair<double, std::function<void()>>{60, [] {}});
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            for (int i = 0; i < 100; ++i) {
                loop.cancelPerform(target.get(), "changeMode");
                loop.performAfter(1.0, target, "changeMode", [] {});
            }
        });
        ratio.reference(state, [&] {
            for (int i = 0; i < 100; ++i) {
                keyed.erase({target.get(), "changeMode"});
                keyed.emplace(std::pair<const void*, std::string>{target.get(), "changeMode"},
                              std::pair<double, std::function<void()>>{1.0, [] {}});
            }
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 100);
    ratio.report(state, "keyed_map");
}
BENCHMARK(BM_KeyedPerformScheduleAndCancel)->Arg(10)->Arg(1000);

// Calls posted from a worker thread, drained on the main thread.
void BM_PostFromWorkerDrainOnMain(benchmark::State& state) {
    ManualClockScope scope;
    auto& loop = fnd::RunLoop::main();
    const int n = int(state.range(0));
    std::size_t ran = 0;
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            std::thread worker([&] {
                for (int i = 0; i < n; ++i)
                    loop.post([&] { ++ran; });
            });
            std::size_t drained = 0;
            while (drained < std::size_t(n))
                drained += loop.runUntilIdle();
            worker.join();
        });
        ratio.reference(state, [&] {
            std::mutex mutex;
            std::deque<std::function<void()>> queue;
            std::thread worker([&] {
                for (int i = 0; i < n; ++i) {
                    std::lock_guard lock(mutex);
                    queue.emplace_back([&] { ++ran; });
                }
            });
            int drained = 0;
            while (drained < n) {
                std::deque<std::function<void()>> batch;
                {
                    std::lock_guard lock(mutex);
                    batch.swap(queue);
                }
                for (auto& fn : batch)
                    fn();
                drained += int(batch.size());
            }
            worker.join();
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
    ratio.report(state, "mutex_deque");
    benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_PostFromWorkerDrainOnMain)->Arg(10'000)->UseRealTime();

// Round trips of a waiting post from a worker while the main thread runs the loop.
void BM_WaitingPostRoundTrip(benchmark::State& state) {
    ManualClockScope scope;
    auto& loop = fnd::RunLoop::main();
    const int n = int(state.range(0));
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            std::thread worker([&] {
                for (int i = 0; i < n; ++i)
                    loop.post([] {}, /*wait=*/true);
                loop.post([&] { loop.stop(); });
            });
            loop.run();
            worker.join();
        });
        ratio.reference(state, [&] {
            // The floor: one slot handed over under a mutex, each side waking the other.
            std::mutex mutex;
            std::condition_variable cv;
            std::function<void()> slot;
            bool done = false, finished = false;
            std::thread worker([&] {
                for (int i = 0; i < n; ++i) {
                    std::unique_lock lock(mutex);
                    slot = [] {};
                    done = false;
                    cv.notify_all();
                    cv.wait(lock, [&] { return done; });
                }
                std::lock_guard lock(mutex);
                finished = true;
                cv.notify_all();
            });
            std::unique_lock lock(mutex);
            for (;;) {
                cv.wait(lock, [&] { return bool(slot) || finished; });
                if (!slot) break;
                auto fn = std::move(slot);
                slot = nullptr;
                fn();
                done = true;
                cv.notify_all();
            }
            lock.unlock();
            worker.join();
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
    ratio.report(state, "mutex_condition_variable");
}
BENCHMARK(BM_WaitingPostRoundTrip)->Arg(1000)->UseRealTime();

} // namespace
