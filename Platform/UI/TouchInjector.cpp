/*
 * Turns calls such as touchDown, moveTo and touchUp into touch events for one window. The fingers
 * of the sequence under way are shared Touch objects, and send() rewrites their location, previous
 * location, phase and timestamp before each event. touchDown picks the window once, so every later
 * event of that sequence goes to the same window. The time and place of the last touchUp decide
 * whether the next touchDown counts as a further tap.
 */
#include "Platform/UI/TouchInjector.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// A tap close in time and place to the last one counts as its next tap.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 40;
} // namespace

// A window given at construction wins; otherwise the frontmost window under the point, and failing
// that the key window, which may be null.
Window* TouchInjector::window(gfx::Point at) const {
    if (m_window) return m_window;
    if (Window* w = Window::windowAtPoint(at)) return w;
    return Application::shared().keyWindow();
}

// Gives the view's centre as a screen point: the bounds centre goes up to the root's space, then
// the window's frame origin is added. A null view gives the zero point.
gfx::Point TouchInjector::centerOf(const View* view) {
    if (!view) return {};
    gfx::Rect b = view->bounds();
    gfx::Point p = view->convertPointTo(b.center(), nullptr);
    if (Window* w = view->window()) p = p + w->frame().origin;
    return p;
}

// Every touch gets the same phase and time. A touch moves only when `points` has an entry at its
// index, so a shorter list leaves the rest in place. m_last keeps the set after touchUp or cancel
// clears m_touches.
void TouchInjector::send(TouchPhase phase, const std::vector<gfx::Point>* points) {
    Window* w = m_current;
    // The window may have closed since touchDown; nothing is sent then.
    if (!w || std::find(Application::shared().windows().begin(), Application::shared().windows().end(), w) ==
                  Application::shared().windows().end())
        return;
    double now = fnd::clock().monotonic();
    // Screen points become the window's own (a window given by the test takes its own points).
    gfx::Point origin = m_window ? gfx::Point{} : w->frame().origin;
    Event e;
    e.type = EventType::Touches;
    e.timestamp = now;
    for (std::size_t i = 0; i < m_touches.size(); ++i) {
        auto& t = m_touches[i];
        t->m_previous = t->m_location;
        if (points && i < points->size()) t->m_location = (*points)[i] - origin;
        t->m_phase = phase;
        t->m_timestamp = now;
    }
    e.allTouches = m_touches;
    m_last = m_touches;
    w->sendEvent(e);
}

void TouchInjector::touchDown(gfx::Point p) {
    touchDown(std::vector<gfx::Point>{p});
}

void TouchInjector::touchDown(const std::vector<gfx::Point>& points) {
    // Cancelling the old sequence also resets the tap history, so this touch counts as a first
    // tap.
    if (!m_touches.empty()) cancel();
    double now = fnd::clock().monotonic();
    gfx::Point first = points.empty() ? gfx::Point{} : points.front();
    // Example: a down 0.2 s after the last up and 30 points away is the next tap; at 0.5 s, or 50
    // points away, the count restarts at 1. Only the first finger is compared.
    bool again = m_lastTapTime >= 0 && now - m_lastTapTime <= kMultiTapInterval &&
                 std::hypot(first.x - m_lastTapPoint.x, first.y - m_lastTapPoint.y) <= kMultiTapDistance;
    m_tapCount = again ? m_tapCount + 1 : 1;
    for (auto p : points) {
        auto t = std::make_shared<Touch>();
        t->m_location = t->m_previous = p;
        t->m_tapCount = m_tapCount;
        m_touches.push_back(t);
    }
    m_current = window(first);
    // Screen points become window points here, so send(nullptr) leaves them as they are.
    if (m_current && !m_window)
        for (auto& t : m_touches)
            t->m_location = t->m_previous = t->m_location - m_current->frame().origin;
    send(TouchPhase::Began, nullptr);
}

void TouchInjector::moveTo(gfx::Point p) {
    moveTo(std::vector<gfx::Point>(m_touches.size(), p));
}

void TouchInjector::moveTo(const std::vector<gfx::Point>& points) {
    if (m_touches.empty()) return;
    send(TouchPhase::Moved, &points);
}

void TouchInjector::touchUp() {
    if (m_touches.empty()) return;
    // Recorded before send so the next touchDown can compare with where this finger lifted.
    m_lastTapPoint = m_touches.front()->m_location;
    m_lastTapTime = fnd::clock().monotonic();
    send(TouchPhase::Ended, nullptr);
    m_touches.clear();
}

void TouchInjector::cancel() {
    if (m_touches.empty()) return;
    send(TouchPhase::Cancelled, nullptr);
    m_touches.clear();
    m_lastTapTime = -1;
}

void TouchInjector::tap(gfx::Point p) {
    touchDown(p);
    touchUp();
}

void TouchInjector::tap(const View* view) {
    tap(centerOf(view));
}

// Move i goes to fraction i/steps of the way, so the last move lands on `to`. For example, (0,0)
// to (100,0) in 4 steps moves to x 25, 50, 75 and 100.
void TouchInjector::drag(gfx::Point from, gfx::Point to, int steps, double stepSeconds) {
    touchDown(from);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        if (stepSeconds > 0) fnd::RunLoop::main().runFor(stepSeconds);
        double f = double(i) / steps;
        moveTo(gfx::Point{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp();
}

} // namespace ui
