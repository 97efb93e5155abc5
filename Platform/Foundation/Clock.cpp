// Clock implementations and the process-wide clock slot.
#include "Platform/Foundation/Clock.h"

#include <ctime>
#include <utility>

namespace fnd {

namespace {

double readClock(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct ClockSlot {
    std::mutex mutex;
    std::shared_ptr<Clock> current = std::make_shared<SystemClock>();
};

ClockSlot& slot() {
    // Never destroyed: timers and threads may still read the clock while the process exits.
    static ClockSlot* s = new ClockSlot;
    return *s;
}

// Forwards to whatever clock is installed when it is asked, holding it alive for the call, so
// a swap on another thread never leaves a caller with a dangling clock.
class ForwardingClock final : public Clock {
public:
    Date now() const override { return currentClock()->now(); }
    double monotonic() const override { return currentClock()->monotonic(); }
};

} // namespace

Date SystemClock::now() const {
    return Date::fromSince1970(readClock(CLOCK_REALTIME));
}

double SystemClock::monotonic() const {
    return readClock(CLOCK_MONOTONIC);
}

ManualClock::ManualClock(Date start) : m_now(start) {}

Date ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

double ManualClock::monotonic() const {
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

void ManualClock::advance(double seconds) {
    if (!(seconds > 0)) return; // monotonic time never goes back (NaN is ignored too)
    std::lock_guard lock(m_mutex);
    m_monotonic += seconds;
    m_now = m_now.addingSeconds(seconds);
}

void ManualClock::advanceTo(double monotonic) {
    std::lock_guard lock(m_mutex);
    if (!(monotonic > m_monotonic)) return;
    m_now = m_now.addingSeconds(monotonic - m_monotonic);
    m_monotonic = monotonic;
}

void ManualClock::setNow(Date date) {
    std::lock_guard lock(m_mutex);
    m_now = date;
}

Clock& clock() {
    static ForwardingClock* forwarder = new ForwardingClock;
    return *forwarder;
}

std::shared_ptr<Clock> currentClock() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.current;
}

void setClock(std::shared_ptr<Clock> c) {
    if (!c) c = std::make_shared<SystemClock>();
    auto& s = slot();
    std::shared_ptr<Clock> old;
    {
        std::lock_guard lock(s.mutex);
        old = std::exchange(s.current, std::move(c));
    }
    // `old` is released outside the lock.
}

} // namespace fnd
