/*
 * Decides when the screen is drawn again. start hooks a turn observer onto the main run loop that
 * holds the scheduler only weakly, so the end of each turn calls turnEnded while the scheduler
 * lives. turnEnded draws at once when the last frame is stale and a frame interval has passed;
 * otherwise it books one delayed frame. drawNow records the screen generation and time it drew,
 * and books the next frame while the animator runs. m_frameScheduled keeps at most one booked
 * frame at a time.
 */
#include "Platform/UI/FrameScheduler.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

FrameScheduler::FrameScheduler(std::function<void()> draw) : m_draw(std::move(draw)) {}

std::shared_ptr<FrameScheduler> FrameScheduler::start(std::function<void()> draw) {
    std::shared_ptr<FrameScheduler> scheduler(new FrameScheduler(std::move(draw)));
    std::weak_ptr<FrameScheduler> weak = scheduler;
    // The observer captures only a weak pointer, so once the last owner releases the scheduler the
    // callback does nothing.
    fnd::RunLoop::main().addTurnObserver(weak, [weak] {
        if (auto self = weak.lock()) self->turnEnded();
    });
    return scheduler;
}

void FrameScheduler::drawNow() {
    fnd::requireMainThread("FrameScheduler", "drawNow");
    m_drawing = true;
    if (m_draw) m_draw();
    m_drawing = false;
    // Read after drawing: drawing lays the screen out first, and that belongs to this frame.
    m_drawnGeneration = Window::screenGeneration();
    m_lastDraw = fnd::clock().monotonic();
    ++m_frames;
    // While animating, each booked frame's drawNow books the next one, so frames come about every
    // 1/60 s until the animator stops.
    if (Animator::shared().isAnimating()) scheduleFrame(kFrameInterval);
}

bool FrameScheduler::isCurrent() const {
    return m_frames > 0 && m_drawnGeneration == Window::screenGeneration() &&
           !Animator::shared().isAnimating();
}

void FrameScheduler::turnEnded() {
    // Asked from inside the drawing (events read while drawing): the next frame shows it.
    if (m_drawing) return scheduleFrame(kFrameInterval);
    if (m_frameScheduled || isCurrent()) return;
    const double since = fnd::clock().monotonic() - m_lastDraw;
    // m_lastDraw starts at -1, so the first change draws at once. Drawing 0.005 s after the last
    // frame is instead booked for 1/60 - 0.005, about 0.0117 s later.
    if (m_lastDraw < 0 || since >= kFrameInterval) {
        drawNow();
    } else {
        scheduleFrame(kFrameInterval - since);
    }
}

void FrameScheduler::scheduleFrame(double delay) {
    if (m_frameScheduled) return;
    m_frameScheduled = true;
    std::weak_ptr<FrameScheduler> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(std::max(0.0, delay), weak, "frame", [weak] {
        if (auto self = weak.lock()) {
            // Cleared before drawing so that drawNow can book the next frame while an animation
            // runs.
            self->m_frameScheduled = false;
            self->drawNow();
        }
    });
}

} // namespace ui
