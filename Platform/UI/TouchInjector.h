// TouchInjector: drives a window with touches as a finger would (tests, and the device window
// turning the mouse into touches). Points are in window coordinates unless a view is given.
// Time comes from the process clock: a test advances the manual clock between steps to hold a
// finger down. Main thread only; owned by the test.
#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Responder.h"

#include <memory>
#include <vector>

namespace ui {

class View;
class Window;

class TouchInjector {
public:
    // Without a window, each new touch goes to the frontmost window under it (an alert's window
    // above the application's); points are then screen points.
    explicit TouchInjector(Window* window = nullptr) : m_window(window) {}

    // One finger (index 0), or several at once.
    void touchDown(gfx::Point p);
    void touchDown(const std::vector<gfx::Point>& points);
    void moveTo(gfx::Point p);
    void moveTo(const std::vector<gfx::Point>& points);
    void touchUp();
    // The system takes the touches away (a call comes in).
    void cancel();

    // Down and up at one place, no time between.
    void tap(gfx::Point p);
    // The centre of a view (in its window).
    void tap(const View* view);
    static gfx::Point centerOf(const View* view);
    // Down at `from`, `steps` moves to `to`, up; no time passes unless `stepSeconds` > 0, in which
    // case the manual clock must be installed (the injector advances the process clock's time
    // through the run loop, running due timers as it goes).
    void drag(gfx::Point from, gfx::Point to, int steps = 5, double stepSeconds = 0);

    bool isDown() const { return !m_touches.empty(); }
    // The touches of the sequence under way (or the last one).
    const TouchSet& touches() const { return m_last; }

private:
    Window* window(gfx::Point at) const;
    Window* m_current = nullptr; // the window of the sequence under way
    void send(TouchPhase phase, const std::vector<gfx::Point>* points);

    Window* m_window;
    TouchSet m_touches;
    TouchSet m_last;
    gfx::Point m_lastTapPoint;
    double m_lastTapTime = -1;
    int m_tapCount = 0;
};

} // namespace ui
