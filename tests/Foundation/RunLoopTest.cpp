#include "Platform/Foundation/RunLoop.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using fnd::RunLoop;
using fnd::Timer;

namespace {

class RunLoopTest : public testing_support::AppTest {
protected:
    RunLoop& loop = RunLoop::main();
    double start = clock().monotonic();
    double elapsed() { return clock().monotonic() - start; }
};

TEST_F(RunLoopTest, PostedCallsRunInPostingOrderPerThread) {
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                loop.post([&ran, t, i] { ran.emplace_back(t, i); });
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(ran.empty()) << "posted calls wait for the loop's turn";
    EXPECT_EQ(loop.runUntilIdle(), std::size_t(kThreads * kEach));

    ASSERT_EQ(ran.size(), std::size_t(kThreads * kEach));
    std::map<int, int> last;
    for (auto [t, i] : ran) {
        auto it = last.find(t);
        EXPECT_EQ(i, it == last.end() ? 0 : it->second + 1) << "thread " << t;
        last[t] = i;
    }
}

TEST_F(RunLoopTest, PostedCallsFromMainRunInOrderAndCallsPostedMeanwhileRunInTheSameTurn) {
    std::vector<int> ran;
    loop.post([&] {
        ran.push_back(1);
        loop.post([&] { ran.push_back(3); });
    });
    loop.post([&] { ran.push_back(2); });
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(loop.runUntilIdle(), 0u);
}

TEST_F(RunLoopTest, WaitingPostFromMainRunsInlineAheadOfQueuedCalls) {
    std::vector<int> ran;
    loop.post([&] { ran.push_back(1); });
    loop.post([&] { ran.push_back(2); }, /*wait=*/true);
    EXPECT_EQ(ran, std::vector<int>{2});
    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

TEST_F(RunLoopTest, WaitingPostFromWorkerReturnsOnlyAfterTheCallRanOnMain) {
    std::atomic<bool> ran{false}, ranOnMain{false}, ranBeforeReturn{false};
    std::thread worker([&] {
        loop.post(
            [&] {
                ranOnMain = loop.isMainThread();
                ran = true;
            },
            /*wait=*/true);
        ranBeforeReturn = ran.load();
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST_F(RunLoopTest, MainThreadIsTheBoundThread) {
    EXPECT_TRUE(loop.isMainThread());
    EXPECT_TRUE(fnd::isMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = loop.isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

struct TimerCase {
    double interval;
    bool repeats;
    double advanceBy;
    int fires;
};

TEST_F(RunLoopTest, TimersFireExactlyOncePerIntervalWhileTheClockAdvances) {
    const std::vector<TimerCase> cases = {
        {1.0, false, 0.5, 0},     {1.0, false, 1.0, 1},  {1.0, false, 10.0, 1}, {1.0, true, 0.99, 0},
        {1.0, true, 1.0, 1},      {1.0, true, 10.0, 10}, {0.25, true, 1.0, 4},  {3.0, true, 10.0, 3},
        {0.125, true, 300, 2400}, {0.0, false, 0.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "interval " << c.interval << " repeats " << c.repeats << " advance " << c.advanceBy);
        int fires = 0;
        auto timer = loop.scheduleTimer(c.interval, c.repeats, [&](Timer&) { ++fires; });
        advance(c.advanceBy);
        EXPECT_EQ(fires, c.fires);
        EXPECT_EQ(timer->isValid(), c.repeats || c.fires == 0);
        timer->invalidate();
        advance(c.interval * 2);
        EXPECT_EQ(fires, c.fires) << "no firing after invalidate()";
    }
}

TEST_F(RunLoopTest, HandlerSeesTheClockAtItsScheduledTime) {
    std::vector<double> at;
    auto timer = loop.scheduleTimer(0.5, true, [&](Timer&) { at.push_back(elapsed()); });
    advance(2.0);
    EXPECT_EQ(at, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    EXPECT_DOUBLE_EQ(elapsed(), 2.0);
}

TEST_F(RunLoopTest, DroppingTheTimerHandleDoesNotUnscheduleIt) {
    int fires = 0;
    loop.scheduleTimer(1.0, true, [&](Timer&) { ++fires; });
    advance(3);
    EXPECT_EQ(fires, 3);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsGridWhenFiredLate) {
    int fires = 0;
    auto timer = loop.scheduleTimer(1.0, true, [&](Timer&) { ++fires; });
    clock().advance(1.5);
    EXPECT_EQ(runUntilIdle(), 1u);
    ASSERT_TRUE(loop.nextDueTime());
    EXPECT_DOUBLE_EQ(*loop.nextDueTime() - start, 2.0)
        << "next beat from the scheduled time, not the late one";
}

TEST_F(RunLoopTest, RepeatingTimerFiresOnceAfterTheClockJumpsFarAhead) {
    int fires = 0;
    auto timer = loop.scheduleTimer(1.0, true, [&](Timer&) { ++fires; });
    clock().advance(100.25);
    runUntilIdle();
    EXPECT_EQ(fires, 1);
    ASSERT_TRUE(loop.nextDueTime());
    EXPECT_DOUBLE_EQ(*loop.nextDueTime() - start, 101.0);
    advance(1.0);
    EXPECT_EQ(fires, 2);
}

TEST_F(RunLoopTest, RunUntilIdleNeverMovesTheClock) {
    int fires = 0;
    loop.scheduleTimer(5, false, [&](Timer&) { ++fires; });
    loop.performAfter(0, [&] { ++fires; });
    EXPECT_EQ(runUntilIdle(), 1u);
    EXPECT_EQ(elapsed(), 0.0);
    EXPECT_EQ(fires, 1);
}

TEST_F(RunLoopTest, ZeroIntervalRepeatingTimerDoesNotKeepTheLoopBusy) {
    int fires = 0;
    auto timer = loop.scheduleTimer(0, true, [&](Timer&) { ++fires; });
    EXPECT_EQ(runUntilIdle(), 0u);
    EXPECT_GT(timer->interval(), 0.0);
    advance(0.01);
    EXPECT_GT(fires, 0);
    timer->invalidate();
}

TEST_F(RunLoopTest, TimerWithTargetStopsWhenTheTargetDies) {
    auto target = std::make_shared<int>(0);
    int fires = 0;
    auto timer = loop.scheduleTimer(1.0, true, target, [&](Timer&) { ++fires; });
    advance(2);
    EXPECT_EQ(fires, 2);
    target.reset();
    advance(5);
    EXPECT_EQ(fires, 2);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, TimerKeepsItsTargetAliveWhileTheHandlerRuns) {
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weak = target;
    int seen = 0;
    loop.scheduleTimer(1.0, false, target, [&](Timer&) {
        target.reset(); // the last outside owner goes away inside the handler
        if (auto t = weak.lock()) seen = *t;
    });
    advance(1);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, HandlerCanInvalidateItsOwnTimer) {
    int fires = 0;
    auto timer = loop.scheduleTimer(1.0, true, [&](Timer& t) {
        if (++fires == 3) t.invalidate();
        EXPECT_EQ(t.isValid(), fires < 3);
    });
    advance(10);
    EXPECT_EQ(fires, 3);
    EXPECT_FALSE(timer->isValid());
    EXPECT_FALSE(loop.nextDueTime());
}

TEST_F(RunLoopTest, InvalidatingTheLastHandleInsideTheHandlerIsSafe) {
    struct Probe {
        std::shared_ptr<Timer> timer;
        int fires = 0;
    };
    auto probe = std::make_shared<Probe>();
    probe->timer = loop.scheduleTimer(1.0, true, [probe](Timer&) {
        ++probe->fires;
        probe->timer->invalidate();
        probe->timer.reset(); // the handler (and its captures) must stay alive until it returns
    });
    std::weak_ptr<Probe> weak = probe;
    probe.reset();
    advance(3);
    EXPECT_TRUE(weak.expired()) << "an invalidated timer releases its handler";
}

TEST_F(RunLoopTest, OneShotTimerCanBeRearmedFromItsHandler) {
    std::vector<double> at;
    auto timer = loop.scheduleTimer(1.0, false, [&](Timer& t) {
        at.push_back(elapsed());
        if (at.size() == 1) t.fireAfter(2.0);
    });
    advance(10);
    EXPECT_EQ(at, (std::vector<double>{1.0, 3.0}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, FireAfterMovesAPendingTimer) {
    std::vector<double> at;
    auto timer = loop.scheduleTimer(1.0, true, [&](Timer&) { at.push_back(elapsed()); });
    timer->fireAfter(0.25);
    advance(2.5);
    EXPECT_EQ(at, (std::vector<double>{0.25, 1.25, 2.25}));
}

TEST_F(RunLoopTest, HandlerMaySchedulePostAndCancel) {
    std::vector<std::string> ran;
    auto target = std::make_shared<int>(0);
    loop.performAfter(2.0, target, "later", [&] { ran.push_back("later"); });
    loop.scheduleTimer(1.0, false, [&](Timer&) {
        ran.push_back("timer");
        loop.cancelPerform(target.get(), "later");
        loop.post([&] { ran.push_back("posted"); });
        loop.scheduleTimer(0.5, false, [&](Timer&) { ran.push_back("inner"); });
    });
    advance(3);
    EXPECT_EQ(ran, (std::vector<std::string>{"timer", "posted", "inner"}));
}

TEST_F(RunLoopTest, DelayedCallsRunInDueOrderAtTheirOwnTime) {
    std::vector<std::pair<int, double>> ran;
    for (int delay : {3, 1, 2, 1})
        loop.performAfter(delay, [&, delay] { ran.emplace_back(delay, elapsed()); });
    loop.performAfter(0, [&] { ran.emplace_back(0, elapsed()); });
    EXPECT_TRUE(ran.empty()) << "a zero delay still waits for the next turn";
    advance(5);
    EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{0, 0.0}, {1, 1.0}, {1, 1.0}, {2, 2.0}, {3, 3.0}}));
    EXPECT_DOUBLE_EQ(elapsed(), 5.0);
}

struct CancelCase {
    const char* name;
    std::function<void(RunLoop&, const void* a, const void* b)> cancel;
    std::set<std::string> ran;
};

TEST_F(RunLoopTest, CancellingDelayedCallsMatchesTargetAndKey) {
    const std::vector<CancelCase> cases = {
        {"nothing", [](RunLoop&, const void*, const void*) {}, {"a.x", "a.x2", "a.y", "b.x", "anon"}},
        {"a/x",
         [](RunLoop& l, const void* a, const void*) { l.cancelPerform(a, "x"); },
         {"a.y", "b.x", "anon"}},
        {"a/z",
         [](RunLoop& l, const void* a, const void*) { l.cancelPerform(a, "z"); },
         {"a.x", "a.x2", "a.y", "b.x", "anon"}},
        {"b/x",
         [](RunLoop& l, const void*, const void* b) { l.cancelPerform(b, "x"); },
         {"a.x", "a.x2", "a.y", "anon"}},
        {"all of a", [](RunLoop& l, const void* a, const void*) { l.cancelPerforms(a); }, {"b.x", "anon"}},
        {"no target",
         [](RunLoop& l, const void*, const void*) { l.cancelPerforms(nullptr); },
         {"a.x", "a.x2", "a.y", "b.x", "anon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
        std::set<std::string> ran;
        loop.performAfter(1, a, "x", [&] { ran.insert("a.x"); });
        loop.performAfter(2, a, "x", [&] { ran.insert("a.x2"); });
        loop.performAfter(1, a, "y", [&] { ran.insert("a.y"); });
        loop.performAfter(1, b, "x", [&] { ran.insert("b.x"); });
        loop.performAfter(1, [&] { ran.insert("anon"); });
        c.cancel(loop, a.get(), b.get());
        advance(3);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(RunLoopTest, CancelFromAnEarlierCallOfTheSameTurnWins) {
    auto target = std::make_shared<int>(0);
    std::vector<std::string> ran;
    loop.performAfter(1, [&] {
        ran.push_back("first");
        loop.cancelPerforms(target.get());
    });
    loop.performAfter(1, target, "k", [&] { ran.push_back("second"); });
    advance(1);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST_F(RunLoopTest, DelayedCallOfADeadTargetNeverRuns) {
    auto target = std::make_shared<int>(0);
    bool ran = false;
    loop.performAfter(1, target, "k", [&] { ran = true; });
    target.reset();
    advance(2);
    EXPECT_FALSE(ran);

    loop.performAfter(0, std::weak_ptr<int>{}, "k", [&] { ran = true; });
    advance(1);
    EXPECT_FALSE(ran) << "an already dead target schedules nothing";
}

TEST_F(RunLoopTest, NestedRunKeepsTimersFiringAndReturnsOnStop) {
    std::vector<std::string> log;
    int nestedFires = 0;
    bool inModal = false;
    auto ticker = loop.scheduleTimer(1.0, true, [&](Timer&) {
        if (inModal && ++nestedFires == 3) loop.stop();
    });
    loop.performAfter(0.5, [&] {
        log.push_back("modal shown");
        inModal = true;
        loop.run(); // a modal alert's loop
        inModal = false;
        log.push_back("modal closed");
    });
    loop.performAfter(1.75, [&] { log.push_back("inside modal"); });
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"modal shown", "inside modal", "modal closed"}));
    EXPECT_EQ(nestedFires, 3);
    EXPECT_DOUBLE_EQ(elapsed(), 3.0) << "the idle modal loop moved the manual clock to each due item";
    ticker->invalidate();
}

TEST_F(RunLoopTest, StopEndsOnlyTheInnermostRun) {
    std::vector<std::string> log;
    loop.post([&] {
        loop.post([&] {
            log.push_back("inner stop");
            loop.stop();
        });
        loop.run();
        log.push_back("inner returned");
        loop.post([&] {
            log.push_back("outer stop");
            loop.stop();
        });
    });
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"inner stop", "inner returned", "outer stop"}));
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRun) {
    std::atomic<bool> entered{false};
    loop.post([&] { entered = true; });
    std::thread stopper([&] {
        // Stop is only meaningful once the loop runs; the post above proves that.
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    stopper.join();
    EXPECT_TRUE(entered);
}

TEST_F(RunLoopTest, RunUntilWaitsForABackgroundResultWithoutMovingTheClock) {
    int fires = 0;
    auto ticker = loop.scheduleTimer(1.0, true, [&](Timer&) { ++fires; });
    std::optional<int> result;
    std::thread worker([&] { loop.post([&] { result = 42; }); });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(elapsed(), 0.0);
    EXPECT_EQ(fires, 0);
    ticker->invalidate();
}

TEST_F(RunLoopTest, RunUntilRunsWhatIsDueAndGivesUpAtItsTimeout) {
    int ran = 0;
    loop.performAfter(0, [&] { ++ran; });
    loop.performAfter(1, [&] { ++ran; });
    EXPECT_FALSE(runUntil([] { return false; }, 0.0));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(runUntil([&] { return ran == 1; }, 0.0));
}

TEST_F(RunLoopTest, NextDueTimeReportsTheEarliestItem) {
    EXPECT_FALSE(loop.nextDueTime());
    loop.performAfter(4, [] {});
    auto timer = loop.scheduleTimer(2, false, [](Timer&) {});
    ASSERT_TRUE(loop.nextDueTime());
    EXPECT_DOUBLE_EQ(*loop.nextDueTime() - start, 2.0);
    timer->invalidate();
    EXPECT_DOUBLE_EQ(*loop.nextDueTime() - start, 4.0);
}

TEST_F(RunLoopTest, ResetDropsEverythingPending) {
    int ran = 0;
    auto timer = loop.scheduleTimer(1, true, [&](Timer&) { ++ran; });
    loop.performAfter(1, [&] { ++ran; });
    loop.post([&] { ++ran; });
    loop.reset();
    EXPECT_FALSE(timer->isValid());
    advance(5);
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(loop.nextDueTime());
}

TEST_F(RunLoopTest, ManualClockAdvanceMovesWallAndMonotonicTimeTogether) {
    const fnd::Date wall = clock().now();
    clock().advance(90);
    EXPECT_DOUBLE_EQ(clock().now().secondsSince(wall), 90.0);
    EXPECT_DOUBLE_EQ(elapsed(), 90.0);
    clock().setNow(fnd::Date::fromSince1970(0));
    EXPECT_DOUBLE_EQ(elapsed(), 90.0) << "setting the wall clock leaves monotonic time alone";
    clock().advance(-5);
    EXPECT_DOUBLE_EQ(elapsed(), 90.0) << "monotonic time never goes back";
    EXPECT_EQ(fnd::now(), fnd::Date::fromSince1970(0));
}

TEST(ClockTest, SystemClockIsTheDefaultAndMonotonicNeverGoesBack) {
    fnd::SystemClock c;
    const double a = c.monotonic();
    const double b = c.monotonic();
    EXPECT_LE(a, b);
    EXPECT_GT(c.now().secondsSince1970, 1.6e9);

    auto manual = std::make_shared<fnd::ManualClock>(fnd::Date::fromSince1970(42));
    auto previous = fnd::currentClock();
    fnd::Clock& forwarder = fnd::clock();
    fnd::setClock(manual);
    EXPECT_EQ(forwarder.now(), fnd::Date::fromSince1970(42)) << "a kept reference follows the swap";
    fnd::setClock(nullptr);
    EXPECT_NE(dynamic_cast<fnd::SystemClock*>(fnd::currentClock().get()), nullptr);
    fnd::setClock(previous);
}

} // namespace

namespace {

TEST_F(RunLoopTest, CancellingByKeyStaysExactAmongManyPendingCalls) {
    // Many targets and keys pending at once; calls that already ran leave nothing behind that a
    // later cancel could hit, and a call rescheduled under a cancelled key runs.
    std::vector<std::shared_ptr<int>> targets;
    for (int t = 0; t < 20; ++t)
        targets.push_back(std::make_shared<int>(t));
    std::map<std::string, int> ran;
    for (int t = 0; t < 20; ++t) {
        for (int k = 0; k < 10; ++k) {
            const std::string name = std::to_string(t) + "." + std::to_string(k);
            loop.performAfter(1 + k, targets[t], "k" + std::to_string(k), [&ran, name] { ++ran[name]; });
        }
    }
    advance(1.5); // every "k0" has run
    for (int t = 0; t < 20; ++t)
        loop.cancelPerform(targets[t].get(), "k0");
    loop.performAfter(1, targets[3], "k0", [&] { ++ran["3.k0 again"]; });
    loop.cancelPerform(targets[5].get(), "k4");
    loop.cancelPerforms(targets[7].get());
    targets[9].reset(); // a dead target's calls never run
    advance(20);
    for (int t = 0; t < 20; ++t) {
        for (int k = 0; k < 10; ++k) {
            const std::string name = std::to_string(t) + "." + std::to_string(k);
            const bool expected = k == 0 || (t != 7 && t != 9 && !(t == 5 && k == 4));
            EXPECT_EQ(ran.count(name) ? ran[name] : 0, expected ? 1 : 0) << name;
        }
    }
    EXPECT_EQ(ran["3.k0 again"], 1);
}

} // namespace

namespace {

// Items falling due at the same moment run in the order they were scheduled, timers and delayed
// calls alike; a callback may cancel, invalidate or move the others of its moment before they run.
struct TieStory {
    const char* name;
    // Runs inside the callback of "a", the first item of the moment.
    std::function<void(RunLoop&, const void* target, const std::shared_ptr<Timer>& c,
                       std::vector<std::string>& ran)>
        whileFiringA;
    std::vector<std::string> ran;
};

TEST_F(RunLoopTest, ItemsDueTogetherRunInSchedulingOrderAndCallbacksCanCancelTheRest) {
    const std::vector<TieStory> stories = {
        {"nothing cancelled", {}, {"a", "b", "c", "d", "e"}},
        {"a later call cancelled by key",
         [](RunLoop& l, const void* t, auto&, auto&) { l.cancelPerform(t, "d"); },
         {"a", "b", "c", "e"}},
        {"every call of the target cancelled",
         [](RunLoop& l, const void* t, auto&, auto&) { l.cancelPerforms(t); },
         {"a", "c", "e"}},
        {"a later timer invalidated",
         [](RunLoop&, const void*, auto& c, auto&) { c->invalidate(); },
         {"a", "b", "d", "e"}},
        {"a later timer moved to the same moment goes last",
         [](RunLoop&, const void*, auto& c, auto&) { c->fireAfter(0); },
         {"a", "b", "d", "e", "c"}},
        {"a call scheduled for now runs after the others of the moment",
         [](RunLoop& l, const void*, auto&, auto& ran) { l.performAfter(0, [&ran] { ran.push_back("f"); }); },
         {"a", "b", "c", "d", "e", "f"}},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        auto target = std::make_shared<int>(0);
        std::vector<std::string> ran;
        std::shared_ptr<Timer> c;
        loop.performAfter(2, [&] { ran.push_back("late"); }); // scheduled first, due last
        loop.scheduleTimer(1, false, [&](Timer&) {
            ran.push_back("a");
            if (story.whileFiringA) story.whileFiringA(loop, target.get(), c, ran);
        });
        loop.performAfter(1, target, "b", [&] { ran.push_back("b"); });
        c = loop.scheduleTimer(1, false, [&](Timer&) { ran.push_back("c"); });
        loop.performAfter(1, target, "d", [&] { ran.push_back("d"); });
        loop.performAfter(1, [&] { ran.push_back("e"); });
        advance(1);
        EXPECT_EQ(ran, story.ran);
        advance(1);
        ASSERT_FALSE(ran.empty());
        EXPECT_EQ(ran.back(), "late");
    }
}

TEST_F(RunLoopTest, ManyItemsFireInDueThenSchedulingOrderWhateverIsCancelled) {
    // Thousands of timers and keyed calls on few distinct due times (many ties), some cancelled by
    // key, some invalidated, some moved: what fires, and in what order, is exactly the survivors
    // sorted by (due time, order of scheduling).
    struct Item {
        double due;
        long long rank; // order of scheduling; a moved timer takes a new one
        int id;
        int key; // -1 for a timer
        std::shared_ptr<Timer> timer;
    };
    std::vector<Item> items;
    std::vector<int> ran;
    auto target = std::make_shared<int>(0);
    long long rank = 0;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int id = 0; id < 3000; ++id) {
        const double due = 1 + double(next() % 20) * 0.5;
        if (next() % 2) {
            auto timer = loop.scheduleTimer(due, false, [&ran, id](Timer&) { ran.push_back(id); });
            items.push_back({due, rank++, id, -1, timer});
        } else {
            const int key = int(next() % 50);
            loop.performAfter(due, target, "k" + std::to_string(key), [&ran, id] { ran.push_back(id); });
            items.push_back({due, rank++, id, key, nullptr});
        }
    }
    for (int key = 0; key < 50; key += 7)
        loop.cancelPerform(target.get(), "k" + std::to_string(key));
    int timerCount = 0;
    for (auto& item : items) {
        if (!item.timer) continue;
        const int t = timerCount++;
        if (t % 3 == 0) {
            item.timer->invalidate();
        } else if (t % 5 == 0) {
            item.timer->fireAfter(2); // behind everything already due at 2 s
            item.due = 2;
            item.rank = rank++;
        }
    }
    std::vector<const Item*> survivors;
    for (const auto& item : items) {
        if (item.timer ? !item.timer->isValid() : item.key % 7 == 0) continue;
        survivors.push_back(&item);
    }
    std::sort(survivors.begin(), survivors.end(), [](const Item* a, const Item* b) {
        return std::pair(a->due, a->rank) < std::pair(b->due, b->rank);
    });
    std::vector<int> want;
    for (const auto* item : survivors)
        want.push_back(item->id);
    advance(20);
    EXPECT_EQ(ran, want);
    EXPECT_FALSE(loop.nextDueTime());
}

} // namespace
