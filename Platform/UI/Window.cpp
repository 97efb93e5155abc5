/*
 * Registers each window with the application object from construction to destruction, picks the
 * frontmost window under a point, runs layout at most once per run-loop turn, and dispatches touch
 * events. During dispatch, touches that begin get a view and a list of recognisers. Recognisers
 * then see each phase of their touches, then views get their touches grouped by view. Keyboard
 * lifts come last. A visible window that is destroyed or restacked moves the screen generation.
 */
#include "Platform/UI/Window.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"

#include <algorithm>
#include <array>
#include <map>

namespace ui {

namespace {
// Creation counter: windowAtPoint breaks ties between equal levels with it, so the later window
// wins.
std::uint64_t g_windowOrder = 0;
} // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const gfx::Rect& frame) : View(frame) {
    m_order = ++g_windowOrder;
    // m_root is still null here, so this hides the window without any appearance calls.
    setHidden(true);
    Application::shared().addWindow(this);
}

Window::~Window() {
    // Only a visible window's departure changes what the screen shows.
    if (!isHidden()) noteScreenChange();
    Application::shared().removeWindow(this);
}

void Window::setWindowLevel(double l) {
    if (l == m_level) return;
    m_level = l;
    noteScreenChange();
}

void Window::setHidden(bool h) {
    bool wasHidden = isHidden();
    View::setHidden(h);
    // Appearance calls go out only on a real change with a root; hiding an already hidden window
    // sends none.
    if (wasHidden == h || !m_root) return;
    // The root screen appears and disappears with its window.
    m_root->beginAppearanceTransition(!h, false);
    m_root->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() {
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == m_root) return;
    bool visible = !isHidden();
    if (m_root) {
        auto old = m_root;
        if (visible) old->beginAppearanceTransition(false, false);
        // The old view is removed only while it still sits directly in this window; if it was
        // moved elsewhere, it is left there.
        if (auto* v = old->viewIfLoaded(); v && v->superview() == this) v->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    m_root = std::move(vc);
    if (!m_root) return;
    auto v = m_root->view();
    gfx::Rect app = Screen::mainScreen().applicationFrame();
    // If the application frame, taken into window coordinates, misses the bounds entirely (a
    // window placed off the screen), the view fills the bounds instead.
    v->setFrame(convertRectFrom(app, nullptr).intersection(bounds()).isNull() ? bounds() : app);
    v->setAutoresizingMask(kFlexibleSize);
    // Begin before addSubview and end after, so the controller hears will-appear before its view
    // joins and did-appear once it has.
    if (visible) m_root->beginAppearanceTransition(true, false);
    addSubview(v);
    if (visible) m_root->endAppearanceTransition();
}

Window* Window::windowAtPoint(gfx::Point p) {
    Window* best = nullptr;
    for (Window* w : Application::shared().windows()) {
        if (w->isHidden() || !w->isUserInteractionEnabled() || !w->frame().contains(p)) continue;
        // Higher level wins, then later creation: two normal windows with orders 1 and 2 give
        // window 2, while an alert window with order 1 beats both.
        if (!best || w->m_level > best->m_level ||
            (w->m_level == best->m_level && w->m_order > best->m_order))
            best = w;
    }
    return best;
}

void Window::scheduleLayoutPass() {
    // One pass per turn of the loop however many views ask: a newer request replaces the older.
    static auto token = std::make_shared<int>(0);
    // Cancelling the queued call before queueing a new one keeps a single pending pass however
    // many requests arrive in one turn.
    fnd::RunLoop::main().cancelPerform(token.get(), "layout");
    fnd::RunLoop::main().performAfter(0, std::weak_ptr<void>(token), "layout", [] { layoutAllWindows(); });
}

void Window::layoutAllWindows() {
    // Iterates a copy, so layout that adds or removes windows does not disturb the loop.
    auto windows = Application::shared().windows();
    for (Window* w : windows)
        w->layoutIfNeeded();
}

void Window::sendEvent(Event& event) {
    auto& app = Application::shared();
    if (event.type != EventType::Touches) return;
    // A zero timestamp counts as unset and is filled from the monotonic clock.
    if (event.timestamp == 0) event.timestamp = fnd::clock().monotonic();

    // New touches find their view and the recognisers that will see them.
    for (auto& t : event.allTouches) {
        if (t->m_phase != TouchPhase::Began) continue;
        t->m_window = this;
        if (app.isIgnoringInteractionEvents()) {
            t->m_viewCancelled = true;
            continue;
        }
        // The keyboard lies over every window: what begins on it is its own, not the view's beneath.
        if (Keyboard::shared().takesTouchAt(frame().origin + t->m_location)) {
            t->m_keyboard = true;
            t->m_viewCancelled = true;
            t->m_recognizers.clear();
            continue;
        }
        View* hit = hitTest(t->m_location, &event);
        if (!hit) {
            t->m_viewCancelled = true;
            continue;
        }
        t->m_view = hit->sharedFromThis();
        t->m_recognizers.clear();
        // Walks from the hit view up through its ancestors, so the innermost view's recognisers
        // come first. Each enabled recogniser is reset before its delegate may refuse the touch.
        for (View* v = hit; v; v = v->superview()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->isEnabled()) continue;
                g->prepareForNewSequence();
                if (auto d = g->delegate(); d && !d->shouldReceiveTouch(*g, *t)) continue;
                t->m_recognizers.push_back(g);
            }
        }
    }

    // Keys act last: what they do (a return that closes the screen) may take this window away.
    std::vector<gfx::Point> keysLifted;
    for (auto& t : event.allTouches)
        if (t->m_keyboard && t->m_phase == TouchPhase::Ended)
            keysLifted.push_back(frame().origin + t->m_location);

    // Recognisers first, each with its own touches of each phase.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    // Deduplicates in order of first appearance; recognisers already destroyed drop out here.
    for (auto& t : event.allTouches)
        for (auto& w : t->m_recognizers)
            if (auto g = w.lock();
                g && std::find(recognizers.begin(), recognizers.end(), g) == recognizers.end())
                recognizers.push_back(g);
    for (auto& g : recognizers) {
        if (!g->isEnabled() || !g->view()) continue;
        // One set per phase value. Calls then go out as began, moved, ended, cancelled, whatever
        // order the touches had.
        TouchSet phases[5];
        for (auto& t : event.allTouches) {
            bool mine = std::any_of(t->m_recognizers.begin(), t->m_recognizers.end(),
                                    [&](auto& w) { return w.lock() == g; });
            if (mine) phases[int(t->m_phase)].push_back(t);
        }
        if (!phases[int(TouchPhase::Began)].empty()) g->touchesBegan(phases[int(TouchPhase::Began)], &event);
        if (!phases[int(TouchPhase::Moved)].empty()) g->touchesMoved(phases[int(TouchPhase::Moved)], &event);
        if (!phases[int(TouchPhase::Ended)].empty()) g->touchesEnded(phases[int(TouchPhase::Ended)], &event);
        if (!phases[int(TouchPhase::Cancelled)].empty())
            g->touchesCancelled(phases[int(TouchPhase::Cancelled)], &event);
    }

    // Then the views, grouped by view and phase.
    std::map<View*, std::pair<std::shared_ptr<View>, std::array<TouchSet, 5>>> byView;
    std::vector<View*> order;
    for (auto& t : event.allTouches) {
        if (t->m_viewCancelled) continue;
        auto v = t->m_view.lock();
        if (!v) continue;
        auto& entry = byView[v.get()];
        if (!entry.first) {
            entry.first = v;
            order.push_back(v.get());
        }
        entry.second[int(t->m_phase)].push_back(t);
    }
    for (View* key : order) {
        auto& [view, phases] = byView[key];
        if (!phases[int(TouchPhase::Began)].empty())
            view->touchesBegan(phases[int(TouchPhase::Began)], &event);
        if (!phases[int(TouchPhase::Moved)].empty())
            view->touchesMoved(phases[int(TouchPhase::Moved)], &event);
        // Touches are marked ended before the view's own ended or cancelled call runs.
        for (auto& t : phases[int(TouchPhase::Ended)])
            t->m_viewEnded = true;
        for (auto& t : phases[int(TouchPhase::Cancelled)])
            t->m_viewEnded = true;
        if (!phases[int(TouchPhase::Ended)].empty())
            view->touchesEnded(phases[int(TouchPhase::Ended)], &event);
        if (!phases[int(TouchPhase::Cancelled)].empty())
            view->touchesCancelled(phases[int(TouchPhase::Cancelled)], &event);
    }

    for (gfx::Point p : keysLifted)
        Keyboard::shared().touchLiftedAt(p);
}

} // namespace ui
