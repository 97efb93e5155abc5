/*
 * Tests the shared TimeCounter object, which keeps named stopwatches, a whole-second in-app clock
 * and integer counters. The fixture resets that object before each test, and the table-driven
 * stopwatch test resets it again before each case, so every story starts with no stopwatches. Each
 * story is a list of steps replayed through one switch, and its Stop and End steps check the
 * seconds returned. Other tests read a stopwatch's record through atomForKey to check state that
 * the return values do not show.
 */
#include "Classes/Usage/TimeCounter.h"

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

class TimeCounterTest : public testing_support::AppTest {
protected:
    // sharedCounter hands out one object for the whole process, so without this reset one test's
    // stopwatches and counts would carry into the next.
    TimeCounterTest() { TimeCounter::resetForTesting(); }
    static TimeCounter& counter() { return TimeCounter::sharedCounter(); }
};

// One step of a stopwatch story.
struct Step {
    // Resign, Active, Background and Foreground call the matching lifecycle hooks. ClockBack and
    // ClockForward move the device clock by whole days, and Zone switches the device time zone.
    enum Kind {
        Start,
        StartPausing,
        Tick,
        Resign,
        Active,
        Background,
        Foreground,
        Stop,
        End,
        ClockBack,
        ClockForward,
        Zone
    };
    Kind kind;
    double value = 0; // ticks for Tick; the expected result for Stop and End
};

struct StopwatchCase {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(TimeCounterTest, StopwatchStories) {
    using S = Step;
    const std::string key = "Watch";
    // In the first story, the stopwatch started with pausing counts 10 s, drops the 5 s while
    // resigned and adds 4 s after becoming active, so Stop gives 14. The player story counts all
    // three stretches, so Stop gives 19.
    const std::vector<StopwatchCase> cases = {
        {"reader pauses while inactive",
         {{S::StartPausing},
          {S::Tick, 10},
          {S::Resign},
          {S::Tick, 5},
          {S::Active},
          {S::Tick, 4},
          {S::Stop, 14}}},
        {"player counts through inactivity",
         {{S::Start}, {S::Tick, 10}, {S::Resign}, {S::Tick, 5}, {S::Active}, {S::Tick, 4}, {S::Stop, 19}}},
        {"stop before the first tick", {{S::Start}, {S::Stop, 0}}},
        {"second start of a running stopwatch is ignored",
         {{S::Start},
          {S::Tick, 5},
          {S::StartPausing},
          {S::Tick, 3},
          {S::Resign},
          {S::Tick, 2},
          {S::Active},
          {S::Stop, 10}}},
        {"a second stop returns 0", {{S::Start}, {S::Tick, 3}, {S::Stop, 3}, {S::Tick, 2}, {S::Stop, 0}}},
        {"restart after a stop counts from 0",
         {{S::Start}, {S::Tick, 3}, {S::Stop, 3}, {S::Start}, {S::Tick, 2}, {S::Stop, 2}}},
        {"resign then background pauses once",
         {{S::StartPausing},
          {S::Tick, 3},
          {S::Resign},
          {S::Background},
          {S::Tick, 50},
          {S::Foreground},
          {S::Active},
          {S::Tick, 2},
          {S::Stop, 5}}},
        {"a paused stopwatch cannot be stopped and runs on after activation",
         {{S::StartPausing},
          {S::Tick, 3},
          {S::Resign},
          {S::Stop, 0},
          {S::Tick, 4},
          {S::Active},
          {S::Tick, 2},
          {S::Stop, 5}}},
        {"the end takes a paused stopwatch's time from before its pause, and stops it",
         {{S::StartPausing},
          {S::Tick, 20},
          {S::Resign},
          {S::Background},
          {S::Tick, 600},
          {S::End, 20},
          {S::Foreground},
          {S::Active},
          {S::Tick, 5},
          {S::Stop, 0}}},
        {"the end of a running stopwatch is its stop",
         {{S::StartPausing}, {S::Tick, 7}, {S::End, 7}, {S::Stop, 0}}},
        {"the end of a stopped stopwatch is 0", {{S::Start}, {S::Tick, 3}, {S::Stop, 3}, {S::End, 0}}},
        {"device clock set back and forward mid-run",
         {{S::Start},
          {S::Tick, 5},
          {S::ClockBack},
          {S::Tick, 5},
          {S::ClockForward},
          {S::Tick, 2},
          {S::Stop, 12}}},
        {"time zone change mid-run",
         {{S::StartPausing}, {S::Tick, 7}, {S::Zone}, {S::Tick, 6}, {S::Stop, 13}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeCounter::resetForTesting();
        // Every case starts in Tokyo so that a Zone step is a real change. The time zone story
        // still expects 7 + 6 = 13, so the change does not affect counting.
        fnd::TimeZone::setDeviceOverride("Asia/Tokyo");
        for (const auto& s : c.steps) {
            switch (s.kind) {
            case S::Start:
                counter().startTimeCount(key);
                break;
            case S::StartPausing:
                counter().startTimeCount(key, true);
                break;
            case S::Tick:
                advance(s.value);
                break;
            case S::Resign:
                counter().applicationWillResignActive();
                break;
            case S::Active:
                counter().applicationDidBecomeActive();
                break;
            case S::Background:
                counter().applicationDidEnterBackground();
                break;
            case S::Foreground:
                counter().applicationWillEnterForeground();
                break;
            case S::Stop:
                // In these stories Stop returns 0 for a stopwatch that is already stopped or is
                // paused. A paused stopwatch keeps counting after Active and can be stopped then.
                EXPECT_DOUBLE_EQ(counter().stopTimeCount(key), s.value);
                break;
            case S::End:
                // End on a paused stopwatch returns the time counted before its pause (20 s, not
                // 620 s) and stops it, so the later Stop returns 0.
                EXPECT_DOUBLE_EQ(counter().endTimeCount(key), s.value);
                break;
            case S::ClockBack:
                // The story expects 5 + 5 + 2 = 12, so jumps of -3 and +10 days on the device
                // clock add nothing.
                clock().setNow(clock().now().addingSeconds(-3 * 86400.0));
                break;
            case S::ClockForward:
                clock().setNow(clock().now().addingSeconds(10 * 86400.0));
                break;
            case S::Zone:
                fnd::TimeZone::setDeviceOverride("America/Los_Angeles");
                break;
            }
        }
    }
}

TEST_F(TimeCounterTest, ClockCountsWholeSecondsAndSchedulesNothing) {
    // After a reset the in-app clock reads 0. Readings drop the fraction: 2.5 s gives 2, another
    // 0.5 s gives 3, and ten 0.1 s steps bring it to 4.
    EXPECT_EQ(counter().inAppClockTimeInterval(), 0);
    // Nothing on the main loop: an idle application is not woken to count.
    EXPECT_FALSE(fnd::RunLoop::main().nextDueTime());
    advance(2.5);
    EXPECT_EQ(counter().inAppClockTimeInterval(), 2);
    advance(0.5);
    EXPECT_EQ(counter().inAppClockTimeInterval(), 3);
    for (int i = 0; i < 10; ++i)
        advance(0.1);
    EXPECT_EQ(counter().inAppClockTimeInterval(), 4);
    // Moving the device clock changes nothing.
    clock().setNow(clock().now().addingSeconds(3600));
    runUntilIdle();
    EXPECT_EQ(counter().inAppClockTimeInterval(), 4);
    clock().setNow(clock().now().addingSeconds(-7200));
    EXPECT_EQ(counter().inAppClockTimeInterval(), 4);
}

TEST_F(TimeCounterTest, SecondsOfABusyMainLoopCount) {
    // The main loop does not turn for 8 s (a long piece of work); the stopwatch still sees them.
    counter().startTimeCount(kTimeCounterPlayer);
    advance(1);
    // This moves the time without turning the main loop. The expected 9 is the 1 s from advance
    // plus these 8 s.
    clock().advance(8);
    runUntilIdle();
    EXPECT_EQ(counter().stopTimeCount(kTimeCounterPlayer), 9);
}

TEST_F(TimeCounterTest, UnknownKeysReadZeroAndCreateNothing) {
    EXPECT_EQ(counter().stopTimeCount("Nobody"), 0);
    EXPECT_EQ(counter().getTimeIntervalWithKey("Nobody"), 0);
    // A read of an unknown key leaves no record behind, so atomForKey still finds nothing.
    EXPECT_FALSE(counter().atomForKey("Nobody"));
}

TEST_F(TimeCounterTest, SecondStartKeepsFirstStartAndPauseFlag) {
    counter().startTimeCount(kTimeCounterPlayer, false);
    advance(4);
    // This second start comes 4 s later and asks for pausing. The checks below show that the
    // record still holds the first start's clock time of 0 and its pause flag of false.
    counter().startTimeCount(kTimeCounterPlayer, true);
    auto atom = counter().atomForKey(kTimeCounterPlayer);
    ASSERT_TRUE(atom);
    EXPECT_FALSE(atom->pauseWhenInactive);
    EXPECT_EQ(atom->startAtTimeInterval, 0);
    EXPECT_TRUE(atom->isCounting);
    EXPECT_EQ(atom->key, kTimeCounterPlayer);
}

TEST_F(TimeCounterTest, TimeIntervalReadsTheLastRunUntilTheNextStart) {
    counter().startTimeCount("W");
    advance(6);
    EXPECT_EQ(counter().getTimeIntervalWithKey("W"), 0); // the running stretch is not read
    counter().stopTimeCount("W");
    advance(3);
    // The value is still 6 after 3 more seconds because it holds the last finished run. The next
    // start clears it to 0.
    EXPECT_EQ(counter().getTimeIntervalWithKey("W"), 6);
    counter().startTimeCount("W");
    EXPECT_EQ(counter().getTimeIntervalWithKey("W"), 0);
}

TEST_F(TimeCounterTest, PausedStopwatchKeepsItsStateOnStop) {
    counter().startTimeCount(kTimeCounterReader, true);
    advance(3);
    counter().applicationWillResignActive();
    // Stop on a paused stopwatch returns 0 and changes nothing. The record stays counting and
    // paused, with its 3 s kept.
    EXPECT_EQ(counter().stopTimeCount(kTimeCounterReader), 0);
    auto atom = counter().atomForKey(kTimeCounterReader);
    ASSERT_TRUE(atom);
    EXPECT_TRUE(atom->isCounting);
    EXPECT_TRUE(atom->isPaused);
    EXPECT_EQ(atom->countedTime, 3);
}

// The active stopwatch runs from didBecomeActive to willResignActive (20 s). The foreground one
// runs from willEnterForeground to didEnterBackground (20 + 5 = 25 s). In the second round
// willTerminate closes the foreground stopwatch at 7 s, the same as the active one, since no time
// passed after resigning.
TEST_F(TimeCounterTest, LifecycleHooksRunForegroundAndActiveStopwatches) {
    counter().applicationDidFinishLaunching();
    counter().applicationWillEnterForeground();
    counter().applicationDidBecomeActive();
    advance(20);
    counter().applicationWillResignActive();
    EXPECT_EQ(counter().getTimeIntervalWithKey(kTimeCounterActive), 20);
    advance(5);
    counter().applicationDidEnterBackground();
    EXPECT_EQ(counter().getTimeIntervalWithKey(kTimeCounterForeground), 25);
    counter().applicationWillEnterForeground();
    counter().applicationDidBecomeActive();
    advance(7);
    counter().applicationWillResignActive();
    EXPECT_EQ(counter().getTimeIntervalWithKey(kTimeCounterActive), 7);
    counter().applicationWillTerminate();
    EXPECT_EQ(counter().getTimeIntervalWithKey(kTimeCounterForeground), 7);
}

TEST_F(TimeCounterTest, Counters) {
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 0);
    // Before the first countBy a reset does nothing.
    counter().resetCountToZero(kPointsCounter);
    // Neither reset creates a record, so both keys still read 0.
    counter().resetCount(kPointsCounterForSync, 9);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 0);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), 0);

    EXPECT_EQ(counter().countBy(3, kPointsCounter), 3);
    EXPECT_EQ(counter().countBy(2, kPointsCounter), 5);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 5);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), 0);
    // After kPointsCounter has been counted, resetCount on the sync key takes effect, whereas the
    // same call before any counting did not.
    counter().resetCount(kPointsCounterForSync, 4);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), 4);
    counter().resetCountToZero(kPointsCounter);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 0);
}

TEST_F(TimeCounterTest, SharedCounterIsOneObject) {
    EXPECT_EQ(&TimeCounter::sharedCounter(), &TimeCounter::sharedCounter());
    // This checks at compile time that the shared object cannot be copied, so every caller works
    // on the same instance.
    static_assert(!std::is_copy_constructible_v<TimeCounter>);
}

} // namespace
