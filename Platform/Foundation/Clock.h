// Clock: the one source of "now" for the whole process.
// Wall time (Date) and a monotonic time (seconds, never going back) come from the same clock so a
// test can swap in a ManualClock and drive every timer, delayed call and animation by advancing it.
// Thread-safe. The current clock is process-wide; tests install a manual one and restore it.
#pragma once

#include "Platform/Foundation/Date.h"

#include <memory>
#include <mutex>

namespace fnd {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time (may jump when the user changes the device clock).
    virtual Date now() const = 0;
    // Seconds from an arbitrary start; never goes backwards. Timers are scheduled on this.
    virtual double monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    double monotonic() const override;
};

// Time stands still until a test moves it. advance() moves both wall and monotonic time;
// setNow() moves the wall time only (the device clock being set), monotonic time is untouched.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date::fromSince1970(1'700'000'000.0));
    Date now() const override;
    double monotonic() const override;
    void advance(double seconds);
    // Moves monotonic time to `monotonic` exactly (and wall time by the same amount); a value in
    // the past is ignored. The run loop steps to a due time this way without rounding drift.
    void advanceTo(double monotonic);
    void setNow(Date date);

private:
    mutable std::mutex m_mutex;
    Date m_now;
    double m_monotonic = 1000.0;
};

// The process clock (a SystemClock unless replaced). clock() is a stable forwarder: each call
// reads the clock installed at that moment, so a reference kept across setClock() stays valid.
// Use currentClock() to reach the installed object itself (for instance to find a ManualClock).
Clock& clock();
std::shared_ptr<Clock> currentClock();
void setClock(std::shared_ptr<Clock> c); // nullptr restores a SystemClock
inline Date now() {
    return clock().now();
}

} // namespace fnd
