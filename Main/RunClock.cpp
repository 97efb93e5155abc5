#include "Main/RunClock.h"

#include "Platform/Foundation/Clock.h"

#include <memory>

namespace vantle {
namespace {

// The system's time moved by a fixed amount, as a device whose clock was set to another day; its
// timers run as the system's do.
class ShiftedClock final : public fnd::Clock {
public:
    explicit ShiftedClock(double offset) : m_offset(offset) {}
    fnd::Date now() const override { return m_system.now().addingSeconds(m_offset); }
    double monotonic() const override { return m_system.monotonic(); }

private:
    fnd::SystemClock m_system;
    double m_offset;
};

} // namespace

void installRunClock(ClockMode mode, double offsetSeconds) {
    // A manual clock starts at today's date (moved by the offset), so what the service dates from
    // its own start reads the same on both clocks.
    if (mode == ClockMode::Manual)
        fnd::setClock(
            std::make_shared<fnd::ManualClock>(fnd::SystemClock().now().addingSeconds(offsetSeconds)));
    else if (offsetSeconds != 0)
        fnd::setClock(std::make_shared<ShiftedClock>(offsetSeconds));
}

} // namespace vantle
