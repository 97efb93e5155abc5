// TimeCounter: the process-wide keyed stopwatches and integer counters behind every usage figure.
// Durations are read on an in-app clock that a one-second repeating timer advances, so changes of
// the device's date, time or zone never change a measured time and suspended time never counts.
// Main thread only (creation of the shared object may happen anywhere); lives for the process.
#pragma once

#include "Classes/Usage/TimeCounterAtom.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fnd {
class Timer;
}

// The keys in use.
inline constexpr const char* kTimeCounterForeground = "TimeCounterForeground";
inline constexpr const char* kTimeCounterActive = "TimeCounterActive";
inline constexpr const char* kTimeCounterPlayer = "TimeCounterPlayer";
inline constexpr const char* kTimeCounterReader = "TimeCounterReader";
inline constexpr const char* kPointsCounter = "PointsCounter";
inline constexpr const char* kPointsCounterForSync = "PointsCounterForSync";

class TimeCounter {
public:
    // The one service; its clock starts at 0 and its timer runs from this first call on.
    static TimeCounter& sharedCounter();

    // --- stopwatches ---
    // A second start of a counting stopwatch (paused or not) changes nothing.
    void startTimeCount(const std::string& key, bool pauseWhenInactive = false);
    // The run's counted time; 0 (and no change) for an unknown, stopped or paused stopwatch.
    double stopTimeCount(const std::string& key);
    // The stopwatch's counted time without the running stretch (after a stop: the whole run).
    double getTimeIntervalWithKey(const std::string& key) const;

    // --- counters ---
    // Adds `amount` and returns the new value.
    long long countBy(long long amount, const std::string& key);
    void resetCountToZero(const std::string& key);
    // Only once a counter has been raised: before the first countBy() a reset does nothing.
    void resetCount(const std::string& key, long long value);
    long long getCountWithKey(const std::string& key) const;

    // --- lifecycle hooks, called by the application delegate ---
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    // The in-app clock, seconds.
    double inAppClockTimeInterval() const { return m_inAppClockTimeInterval; }
    // A copy of a stopwatch's state, none when the key was never started.
    std::optional<TimeCounterAtom> atomForKey(const std::string& key) const;

    // Back to a new service: clock 0, no stopwatches, no counters, a new timer on the main run loop
    // (tests, after the run loop was reset).
    static void resetForTesting();

    TimeCounter(const TimeCounter&) = delete;
    TimeCounter& operator=(const TimeCounter&) = delete;
    ~TimeCounter();

private:
    TimeCounter();
    static std::shared_ptr<TimeCounter>& instance();
    void startClock(const std::weak_ptr<TimeCounter>& self);
    void tick(double seconds);
    void pauseForInactivity();
    void restartAfterInactivity();

    std::optional<std::map<std::string, TimeCounterAtom>> m_countingTimers;
    std::optional<std::map<std::string, long long>> m_countingCounts;
    std::shared_ptr<fnd::Timer> m_inAppClock;
    double m_inAppClockTimeInterval = 0;
};
