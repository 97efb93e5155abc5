// FrameScheduler: decides when a screen shown to a person is drawn again. At the end of a turn of
// the main run loop the screen is drawn when something it shows has changed (the screen generation
// moved: a view marked for display, moved, shown, hidden, added or removed, a window, the keyboard
// or the status bar shown or hidden) or while an animation runs, at most 60 times a second. A turn
// that ran only timers and calls which changed nothing on the screen (the usage clock's tick, the
// end-of-item check of a paused player) draws nothing: an idle application costs its wake-ups only.
// Frame times read the process clock, so tests drive it with the manual clock.
// Main thread only. Held by whatever shows the screen (the device window); it calls `draw` while
// it lives and stops watching the loop when it dies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

class FrameScheduler : public std::enable_shared_from_this<FrameScheduler> {
public:
    static constexpr double kFrameInterval = 1.0 / 60.0;

    // Watches the main loop's turns from now on; `draw` paints the whole screen as it is now.
    static std::shared_ptr<FrameScheduler> start(std::function<void()> draw);

    // Draws now, whatever changed (the first frame), and asks for the next frame while animating.
    void drawNow();
    // What the end of a turn does: draws, now or at the next frame time, when the screen changed
    // since the last frame or an animation runs. For work done outside a turn (events read after
    // a frame) as well.
    void turnEnded();
    // Whether the last frame still shows the screen as it is (no change since, no animation).
    bool isCurrent() const;
    std::uint64_t framesDrawn() const { return m_frames; }

private:
    explicit FrameScheduler(std::function<void()> draw);
    void scheduleFrame(double delay);

    std::function<void()> m_draw;
    std::uint64_t m_frames = 0;
    std::uint64_t m_drawnGeneration = 0;
    double m_lastDraw = -1;
    bool m_frameScheduled = false;
    bool m_drawing = false;
};

} // namespace ui
