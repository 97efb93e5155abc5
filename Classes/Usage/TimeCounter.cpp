/*
 * Keeps named stopwatches and integer counters on one shared object, timing them on a whole-second
 * clock measured from the monotonic origin that startClock() sets. Each stopwatch builds up
 * countedTime stretch by stretch: a stop, pause or end adds the current reading minus
 * startAtTimeInterval, and a start or restart moves that start mark to now. The lifecycle hooks
 * drive the foreground and active stopwatches, then pause or resume every stopwatch started with
 * pauseWhenInactive, so those count only active time.
 */
#include "Classes/Usage/TimeCounter.h"

#include "Platform/Foundation/Clock.h"

#include <algorithm>
#include <cmath>

namespace {
// The clock's step in seconds; every reading is a whole multiple of it.
constexpr double kClockInterval = 1.0;
}

TimeCounter::TimeCounter() = default;

TimeCounter::~TimeCounter() = default;

std::shared_ptr<TimeCounter>& TimeCounter::instance() {
    // Function-local static: created once, under the language's own lock.
    static std::shared_ptr<TimeCounter> shared = [] {
        // Built with new because the constructor is private; the clock starts here, so the first
        // sharedCounter() call marks the in-app clock's zero.
        std::shared_ptr<TimeCounter> counter(new TimeCounter());
        counter->startClock();
        return counter;
    }();
    return shared;
}

TimeCounter& TimeCounter::sharedCounter() {
    return *instance();
}

void TimeCounter::resetForTesting() {
    TimeCounter& c = sharedCounter();
    // startClock() also zeroes m_lastReading, so after this reset the clock may read lower than
    // before.
    c.m_countingTimers.reset();
    c.m_countingCounts.reset();
    c.startClock();
}

void TimeCounter::startClock() {
    m_clockOrigin = fnd::clock().monotonic();
    m_lastReading = 0;
}

double TimeCounter::inAppClockTimeInterval() const {
    // Whole seconds, as a one-second tick would count them, but read from the clock itself: seconds
    // in which the main loop was busy count as well.
    // (A hair of slack keeps a sum of short steps that lands on a whole second from reading just
    // under it.)
    const double elapsed =
        std::floor((fnd::clock().monotonic() - m_clockOrigin) / kClockInterval + 1e-9) * kClockInterval;
    // Example: a monotonic gap of 2.9999999995 gives floor(3.0000000005) = 3; if an earlier call
    // had returned 4, 4 is returned again.
    m_lastReading = std::max(m_lastReading, elapsed);
    return m_lastReading;
}

void TimeCounter::startTimeCount(const std::string& key, bool pauseWhenInactive) {
    if (!m_countingTimers) m_countingTimers.emplace();
    auto it = m_countingTimers->find(key);
    if (it != m_countingTimers->end() && it->second.isCounting) return;
    // operator[] creates the atom for a new key; a stopped atom is reused and its earlier
    // countedTime is discarded, so each run counts from 0.
    TimeCounterAtom& atom = (*m_countingTimers)[key];
    atom.key = key;
    atom.countedTime = 0;
    atom.isCounting = true;
    atom.pauseWhenInactive = pauseWhenInactive;
    atom.isPaused = false;
    atom.startAtTimeInterval = inAppClockTimeInterval();
}

double TimeCounter::stopTimeCount(const std::string& key) {
    if (!m_countingTimers) return 0;
    auto it = m_countingTimers->find(key);
    if (it == m_countingTimers->end()) return 0;
    TimeCounterAtom& atom = it->second;
    // A paused stopwatch keeps counting and keeps its time: it resumes with the next activation.
    if (!atom.isCounting || atom.isPaused) return 0;
    atom.isCounting = false;
    // Example: started at 10 and stopped at 25 gives 15; with a pause at 20 (10 counted), a
    // restart at 30 and a stop at 35, the result is 10 + 5 = 15.
    atom.countedTime += inAppClockTimeInterval() - atom.startAtTimeInterval;
    return atom.countedTime;
}

double TimeCounter::endTimeCount(const std::string& key) {
    const auto atom = atomForKey(key);
    if (!atom || !atom->isCounting) return 0;
    if (!atom->isPaused) return stopTimeCount(key);
    // atomForKey() found the key, so at() cannot throw; the time before the pause is already in
    // countedTime, so nothing is added.
    TimeCounterAtom& paused = m_countingTimers->at(key);
    paused.isCounting = false;
    paused.isPaused = false;
    return paused.countedTime;
}

double TimeCounter::getTimeIntervalWithKey(const std::string& key) const {
    if (!m_countingTimers) return 0;
    auto it = m_countingTimers->find(key);
    return it == m_countingTimers->end() ? 0 : it->second.countedTime;
}

std::optional<TimeCounterAtom> TimeCounter::atomForKey(const std::string& key) const {
    if (!m_countingTimers) return std::nullopt;
    auto it = m_countingTimers->find(key);
    if (it == m_countingTimers->end()) return std::nullopt;
    return it->second;
}

long long TimeCounter::countBy(long long amount, const std::string& key) {
    if (!m_countingCounts) m_countingCounts.emplace();
    // A new key starts at 0, so a first countBy(5) returns 5.
    long long& value = (*m_countingCounts)[key];
    value += amount;
    return value;
}

void TimeCounter::resetCountToZero(const std::string& key) {
    resetCount(key, 0);
}

void TimeCounter::resetCount(const std::string& key, long long value) {
    if (!m_countingCounts) return;
    (*m_countingCounts)[key] = value;
}

long long TimeCounter::getCountWithKey(const std::string& key) const {
    if (!m_countingCounts) return 0;
    auto it = m_countingCounts->find(key);
    return it == m_countingCounts->end() ? 0 : it->second;
}

void TimeCounter::pauseForInactivity() {
    if (!m_countingTimers) return;
    const double now = inAppClockTimeInterval();
    for (auto& [key, atom] : *m_countingTimers) {
        if (atom.isCounting && atom.pauseWhenInactive && !atom.isPaused) {
            // The running stretch is added now and the start mark moves only on restart, so the
            // time spent inactive is left out.
            atom.countedTime += now - atom.startAtTimeInterval;
            atom.isPaused = true;
        }
    }
}

void TimeCounter::restartAfterInactivity() {
    if (!m_countingTimers) return;
    const double now = inAppClockTimeInterval();
    for (auto& [key, atom] : *m_countingTimers) {
        if (atom.isCounting && atom.pauseWhenInactive && atom.isPaused) {
            atom.startAtTimeInterval = now;
            atom.isPaused = false;
        }
    }
}

void TimeCounter::applicationDidFinishLaunching() {
    startTimeCount(kTimeCounterForeground);
}

void TimeCounter::applicationWillTerminate() {
    stopTimeCount(kTimeCounterForeground);
}

void TimeCounter::applicationDidEnterBackground() {
    // The foreground stopwatch is started without pauseWhenInactive, so it is stopped outright;
    // applicationWillEnterForeground() then starts a fresh run from 0.
    stopTimeCount(kTimeCounterForeground);
    pauseForInactivity();
}

void TimeCounter::applicationWillEnterForeground() {
    startTimeCount(kTimeCounterForeground);
    restartAfterInactivity();
}

void TimeCounter::applicationWillResignActive() {
    stopTimeCount(kTimeCounterActive);
    pauseForInactivity();
}

void TimeCounter::applicationDidBecomeActive() {
    // Only this hook starts the active stopwatch; applicationDidFinishLaunching() starts just the
    // foreground one.
    startTimeCount(kTimeCounterActive);
    restartAfterInactivity();
}
