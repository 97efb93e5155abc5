// TimeCounter: the process-wide keyed stopwatches and integer counters behind every usage figure.
// Durations are read on an in-app clock: the whole seconds of the process's monotonic clock since
// the service began, so changes of the device's date, time or zone never change a measured time and
// a suspended machine's time never counts. The clock is read when a figure is needed; it schedules
// nothing, so an idle application is not woken every second to count.
// Main thread only (creation of the shared object may happen anywhere); lives for the process.
#pragma once

#include "Classes/Usage/TimeCounterAtom.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

// The keys in use.
inline constexpr const char* kTimeCounterForeground = "TimeCounterForeground";
inline constexpr const char* kTimeCounterActive = "TimeCounterActive";
inline constexpr const char* kTimeCounterPlayer = "TimeCounterPlayer";
inline constexpr const char* kTimeCounterReader = "TimeCounterReader";
inline constexpr const char* kPointsCounter = "PointsCounter";
inline constexpr const char* kPointsCounterForSync = "PointsCounterForSync";

class TimeCounter {
public:
    // The one service; its clock starts at 0 with this first call.
    static TimeCounter& sharedCounter();

    // --- stopwatches ---
    // A second start of a counting stopwatch (paused or not) changes nothing.
    void startTimeCount(const std::string& key, bool pauseWhenInactive = false);
    // The run's counted time; 0 (and no change) for an unknown, stopped or paused stopwatch.
    double stopTimeCount(const std::string& key);
    // At the end of the process, when no activation will come to resume a paused stopwatch: stops
    // it, paused or not, and returns the run's counted time (a paused one's: what it counted before
    // its pause, the time since not included); 0 (and no change) for an unknown or stopped one.
    double endTimeCount(const std::string& key);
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

    // The in-app clock, whole seconds.
    double inAppClockTimeInterval() const;
    // A copy of a stopwatch's state, none when the key was never started.
    std::optional<TimeCounterAtom> atomForKey(const std::string& key) const;

    // Back to a new service: clock 0 from now, no stopwatches, no counters (tests).
    static void resetForTesting();

    TimeCounter(const TimeCounter&) = delete;
    TimeCounter& operator=(const TimeCounter&) = delete;
    ~TimeCounter();

private:
    TimeCounter();
    static std::shared_ptr<TimeCounter>& instance();
    void startClock();
    void pauseForInactivity();
    void restartAfterInactivity();

    std::optional<std::map<std::string, TimeCounterAtom>> m_countingTimers;
    std::optional<std::map<std::string, long long>> m_countingCounts;
    double m_clockOrigin = 0; // the monotonic time the clock stood at 0
    // The highest reading given, so that the clock never goes back (a test may install a clock
    // that stands behind the one the service started on).
    mutable double m_lastReading = 0;
};
