/*
 * Draws a white ring with a filled pie wedge whose angles come from the progress value, and can
 * spin that wedge. In indeterminate mode, a delayed step on the main run loop advances the
 * progress by 0.05 every 0.05 s and schedules the next step. Every step uses one key, so switching
 * the mode cancels the pending one. A weak reference lets the view be destroyed while a step is
 * pending.
 */
#include "Classes/Views/CircleProgressView.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* kSpinKey = "spinStep";
// Minus a quarter turn; with y growing downwards, this is 12 o'clock.
constexpr double kTop = -std::numbers::pi / 2;

} // namespace

CircleProgressView::CircleProgressView() : ui::View(gfx::Rect(0, 0, kSide, kSide)) {
    setOpaque(false);
}

CircleProgressView::~CircleProgressView() {
    // Any step still queued for this view is cancelled.
    fnd::RunLoop::main().cancelPerforms(this);
}

void CircleProgressView::setProgress(double progress) {
    // Examples: 1.3 becomes 1, -0.2 becomes 0, and NaN or infinity becomes 0.
    m_progress = std::isfinite(progress) ? std::fmin(std::fmax(progress, 0.0), 1.0) : 0.0;
    setNeedsDisplay();
}

void CircleProgressView::setIndeterminateMode(bool spinning) {
    m_indeterminate = spinning;
    // At most one step pending, however often the mode is switched on.
    fnd::RunLoop::main().cancelPerform(this, kSpinKey);
    if (spinning) scheduleSpinStep();
    setNeedsDisplay();
}

void CircleProgressView::scheduleSpinStep() {
    std::weak_ptr<View> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(kSpinInterval, weak, kSpinKey, [weak] {
        if (auto self = std::static_pointer_cast<CircleProgressView>(weak.lock())) self->spinStep();
    });
}

void CircleProgressView::spinStep() {
    // Switching the mode off ends the chain: the step neither redraws nor schedules another.
    if (!m_indeterminate) return;
    double next = m_progress + kSpinStep;
    // Example: 0.97 + 0.05 = 1.02 wraps to 0.02.
    if (next > 1) next -= 1;
    m_progress = next;
    setNeedsDisplay();
    scheduleSpinStep();
}

std::pair<double, double> CircleProgressView::wedgeAngles() const {
    const double a = m_progress * 2 * std::numbers::pi + kTop;
    // Spinning draws a quarter wedge starting at the progress angle. Otherwise the wedge runs from
    // 12 o'clock to that angle, so progress 0.25 gives -pi/2 to 0, which is 12 to 3 o'clock.
    if (m_indeterminate) return {a, a + std::numbers::pi / 2};
    return {kTop, a};
}

void CircleProgressView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect r = bounds();
    ctx.save();
    ctx.setStrokeColor(gfx::Color::white());
    ctx.setFillColor(gfx::Color::white());
    ctx.setLineWidth(2);
    const gfx::Rect ring = r.insetBy(2, 2);
    if (!ring.isNull()) ctx.strokeEllipse(ring);

    // A view too small for a wedge shows the ring alone.
    const double radius = r.width() / 2 - 5;
    const auto [start, end] = wedgeAngles();
    // At progress 0, outside spinning mode, start equals end and no wedge is drawn.
    if (radius > 0 && end > start) {
        const gfx::Point centre{r.width() / 2, r.height() / 2};
        ctx.beginPath();
        ctx.moveTo(centre);
        ctx.addArc(centre, radius, start, end, true);
        ctx.closePath();
        ctx.fillPath();
    }
    ctx.restore();
}
