// Test support: a fresh, isolated process state for one test — a manual clock, the main run loop
// bound to the test's thread, a temporary app home, fresh user defaults, the source tree's
// resources as the bundle and no time-zone override — restored when the test ends.
// Main thread (the test's thread) only; one environment at a time.
#pragma once

#include "Platform/Foundation/Clock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace testing_support {

// How long a wait for work that is sure to end (a reply, a background job, a screen loading) may
// take before the test counts it as hung. A loaded machine under the sanitizers is slow, and no
// verdict rests on how slow: the limit only stops a test that would wait for ever.
inline constexpr double kHungAfterSeconds = 120;

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    // The installed manual clock: advance() only moves time, it runs nothing.
    fnd::ManualClock& clock() { return *m_clock; }
    // The temporary app home (removed at the end).
    const std::filesystem::path& home() const { return m_home; }
    // The source tree's "Resources" folder, the bundle during the test.
    static std::filesystem::path resourcesPath();

    // Runs the main loop's posted calls and due items (the clock stands still).
    std::size_t runUntilIdle();
    // Moves the clock forward by `seconds`, stopping at each due timer and delayed call on the way
    // and running it at its own time, so a repeating timer fires once per interval.
    void advance(double seconds);
    // Runs the loop until done() holds, waiting in real time (at most timeoutSeconds) for calls
    // posted by background threads; the clock stands still. Returns done().
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = kHungAfterSeconds);

private:
    std::shared_ptr<fnd::ManualClock> m_clock;
    std::shared_ptr<fnd::Clock> m_previousClock;
    std::filesystem::path m_home;
    std::filesystem::path m_previousHome;
    bool m_restoreHome = false;
    std::filesystem::path m_previousBundle;
};

// Fixture base for tests that touch the application's process state. The environment is made in
// the constructor, so members of a derived fixture already see it.
class AppTest : public ::testing::Test {
protected:
    AppTest() : m_env(std::make_unique<TestEnvironment>()) {}

    TestEnvironment& env() { return *m_env; }
    fnd::ManualClock& clock() { return m_env->clock(); }
    const std::filesystem::path& home() const { return m_env->home(); }
    std::size_t runUntilIdle() { return m_env->runUntilIdle(); }
    void advance(double seconds) { m_env->advance(seconds); }
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = kHungAfterSeconds) {
        return m_env->runUntil(done, timeoutSeconds);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

} // namespace testing_support
