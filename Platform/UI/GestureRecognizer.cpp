/*
 * Implements gesture recognizers: a base class that tracks the touches a recognizer sees and runs
 * its state machine, plus tap, long-press, pan and swipe subclasses that turn touch callbacks into
 * state changes. Each recognizer that gets a view or reaches setState is listed weakly in a
 * process-wide registry. setState walks that registry so that a recognizer which starts
 * recognizing fails the Possible ones sharing its touches, unless a delegate allows both, and so
 * that recognizers requiring this one to fail hear its outcome. A recognition is held pending
 * while a required recognizer is still Possible.
 */
#include "Platform/UI/GestureRecognizer.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double distance(gfx::Point a, gfx::Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool terminal(GestureState s) {
    return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

// Ended counts as active, so a recognizer that has just ended still refuses others on its touches.
bool active(GestureState s) {
    return s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended;
}

} // namespace

// A function-local static, so the registry exists before any recognizer does. Entries are weak and
// are pruned of expired ones whenever a recognizer is destroyed, including the one being
// destroyed.
std::vector<std::weak_ptr<GestureRecognizer>>& GestureRecognizer::live() {
    static std::vector<std::weak_ptr<GestureRecognizer>> v;
    return v;
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) m_actions.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() {
    std::erase_if(live(), [](const auto& w) { return w.expired(); });
}

void GestureRecognizer::addTarget(Action action) {
    if (action) m_actions.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool e) {
    if (e == m_enabled) return;
    m_enabled = e;
    // Disabling fires Cancelled for a gesture in progress, then returns to Possible, dropping
    // touches and any pending state.
    if (!e) {
        if (m_state == GestureState::Began || m_state == GestureState::Changed)
            setState(GestureState::Cancelled);
        resetAll();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // Null and self are ignored; duplicates are not checked.
    if (other && other.get() != this) m_requiredToFail.push_back(other);
}

// Returns the centroid of the touches down, in window coordinates; touches at (0,0) and (10,20)
// give (5,10). With no touch down it returns the last centroid saved, so a location is still
// readable after the last finger lifts.
gfx::Point GestureRecognizer::locationInView(const View* view) const {
    gfx::Point p = m_lastLocation;
    if (!m_touches.empty()) {
        double x = 0, y = 0;
        for (auto& t : m_touches) {
            x += t->locationInWindow().x;
            y += t->locationInWindow().y;
        }
        p = {x / double(m_touches.size()), y / double(m_touches.size())};
    }
    return view ? view->convertPointFrom(p, nullptr) : p;
}

gfx::Point GestureRecognizer::locationOfTouch(std::size_t index, const View* view) const {
    // An out-of-range index falls back to the centroid rather than failing.
    if (index >= m_touches.size()) return locationInView(view);
    return m_touches[index]->locationInView(view);
}

bool GestureRecognizer::isTracking(const Touch* t) const {
    return std::any_of(m_touches.begin(), m_touches.end(), [&](auto& x) { return x.get() == t; });
}

// m_touches holds the touches now down. m_sequence keeps every touch seen since the last reset;
// cancelTouchesInView walks it.
void GestureRecognizer::trackTouches(const TouchSet& touches) {
    for (auto& t : touches) {
        if (!isTracking(t.get())) m_touches.push_back(t);
        if (std::find(m_sequence.begin(), m_sequence.end(), t) == m_sequence.end()) m_sequence.push_back(t);
    }
    if (!m_touches.empty()) m_lastLocation = locationInView(nullptr);
}

void GestureRecognizer::untrackTouches(const TouchSet& touches) {
    // Saved before removing, so the place where the lifting touches were stays in m_lastLocation.
    if (!m_touches.empty()) m_lastLocation = locationInView(nullptr);
    for (auto& t : touches)
        std::erase(m_touches, t);
}

void GestureRecognizer::registerLive() {
    if (m_registered) return;
    auto self = weak_from_this();
    // weak_from_this is empty while no shared_ptr owns the object, for example inside the
    // constructor; registration then waits for a later call.
    if (self.expired()) return;
    live().push_back(self);
    m_registered = true;
}

void GestureRecognizer::setViewInternal(View* v) {
    m_view = v;
    if (v)
        registerLive();
    else
        resetAll();
}

void GestureRecognizer::prepareForNewSequence() {
    if (m_pending) return; // still waiting for another recogniser to fail
    // A finished recognizer with no touch down goes back to Possible for the next sequence; one
    // holding a pending state keeps it.
    if (terminal(m_state) && m_touches.empty()) resetAll();
}

void GestureRecognizer::resetAll() {
    m_state = GestureState::Possible;
    m_pending.reset();
    m_touches.clear();
    m_sequence.clear();
    reset();
}

void GestureRecognizer::touchesBegan(const TouchSet& touches, const Event*) {
    trackTouches(touches);
}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event*) {
    if (!m_touches.empty()) m_lastLocation = locationInView(nullptr);
}
void GestureRecognizer::touchesEnded(const TouchSet& touches, const Event*) {
    untrackTouches(touches);
}
void GestureRecognizer::touchesCancelled(const TouchSet& touches, const Event*) {
    untrackTouches(touches);
    // Cancelled touches end an active gesture as Cancelled and make a Possible one fail.
    if (m_state == GestureState::Began || m_state == GestureState::Changed)
        setState(GestureState::Cancelled);
    else if (m_state == GestureState::Possible)
        setState(GestureState::Failed);
}

// Only required recognizers still attached to a view and still Possible hold this one back;
// destroyed or detached ones do not.
bool GestureRecognizer::waitingForFailures() const {
    for (auto& w : m_requiredToFail)
        if (auto r = w.lock(); r && r->m_view && r->m_state == GestureState::Possible) return true;
    return false;
}

namespace {
// Either recognizer's delegate may allow the pair, so each is asked with itself first.
bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    if (auto d = a.delegate(); d && d->shouldRecognizeSimultaneously(a, b)) return true;
    if (auto d = b.delegate(); d && d->shouldRecognizeSimultaneously(b, a)) return true;
    return false;
}
} // namespace

bool GestureRecognizer::excludedByOthers() {
    for (auto& w : live()) {
        auto o = w.lock();
        if (!o || o.get() == this || !active(o->m_state)) continue;
        // The other recognizer shares a touch when it tracks any touch this one tracks.
        bool shares =
            std::any_of(m_touches.begin(), m_touches.end(), [&](auto& t) { return o->isTracking(t.get()); });
        if (shares && !simultaneous(*this, *o)) return true;
    }
    return false;
}

void GestureRecognizer::excludeOthers() {
    // Iterates over a copy, because failing others runs further setState calls that may change the
    // registry.
    auto all = live();
    for (auto& w : all) {
        auto o = w.lock();
        if (!o || o.get() == this || o->m_state != GestureState::Possible) continue;
        bool shares =
            std::any_of(m_touches.begin(), m_touches.end(), [&](auto& t) { return o->isTracking(t.get()); });
        if (shares && !simultaneous(*this, *o)) {
            // The pending state is cleared first so the failure is not held back, and the failure
            // also reaches the failed recognizer's dependents.
            o->m_pending.reset();
            o->setState(GestureState::Failed);
        }
    }
}

void GestureRecognizer::cancelTouchesInView() {
    auto touches = m_sequence;
    for (auto& t : touches) {
        auto v = t->m_view.lock();
        // Each touch's view is cancelled at most once, and never after it has ended or its view is
        // gone.
        if (t->m_viewCancelled || t->m_viewEnded || !v) continue;
        t->m_viewCancelled = true;
        v->touchesCancelled({t}, nullptr);
    }
}

void GestureRecognizer::fireActions() {
    // The recognizer is kept alive and its actions are copied, so an action that drops the last
    // owner or adds a target does not break the loop.
    auto keep = weak_from_this().lock();
    auto actions = m_actions;
    for (auto& a : actions)
        a(*this);
}

// Failure of a required recognizer releases the pending state once no other required one is still
// Possible. Recognition by it makes this one fail instead.
void GestureRecognizer::requiredDidChange(GestureRecognizer& r) {
    if (!m_pending) return;
    if (r.m_state == GestureState::Failed) {
        if (waitingForFailures()) return;
        GestureState s = *m_pending;
        m_pending.reset();
        setState(s);
    } else if (active(r.m_state)) {
        m_pending.reset();
        setState(GestureState::Failed);
    }
}

void GestureRecognizer::setState(GestureState s) {
    // Repeated states are ignored, except Changed, which fires the actions on each move.
    if (s == m_state && s != GestureState::Changed) return;
    registerLive();
    // Leaving Possible for Began or Ended is the recognition step, where requirements, exclusion
    // and the delegate are checked in that order.
    bool recognizing =
        m_state == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
    auto keep = weak_from_this().lock();
    if (recognizing) {
        if (waitingForFailures()) {
            // Stays Possible; requiredDidChange later applies the held state or turns it into a
            // failure.
            m_pending = s;
            return;
        }
        bool refused = excludedByOthers();
        if (!refused)
            if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) refused = true;
        if (refused) s = GestureState::Failed;
    }
    if (s == GestureState::Failed) m_pending.reset();
    m_state = s;
    if (recognizing && s != GestureState::Failed) {
        excludeOthers();
        if (m_cancelsTouches) cancelTouchesInView();
    }
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
        s == GestureState::Cancelled)
        fireActions();
    // Dependents hear about failures and recognitions only; Changed, Ended or Cancelled after
    // Began tell them nothing.
    if (s == GestureState::Failed || (recognizing && s != GestureState::Failed)) {
        auto all = live();
        for (auto& w : all) {
            auto o = w.lock();
            if (!o || o.get() == this) continue;
            bool depends = std::any_of(o->m_requiredToFail.begin(), o->m_requiredToFail.end(),
                                       [&](auto& x) { return x.lock().get() == this; });
            if (depends) o->requiredDidChange(*this);
        }
    }
}

// --- tap ---

void TapGestureRecognizer::reset() {
    m_taps = 0;
    m_maxTouches = 0;
    m_timer.reset();
}

void TapGestureRecognizer::armTimeout() {
    // A fresh token is made on each arming, and the timer holds it weakly, so resetting or
    // replacing m_timer silences any earlier timeout.
    m_timer = std::make_shared<int>(0);
    fnd::RunLoop::main().performAfter(maximumTapInterval, std::weak_ptr<void>(m_timer), "tapTimeout", [this] {
        // If the next tap does not begin within maximumTapInterval, the sequence fails.
        if (state() == GestureState::Possible) setState(GestureState::Failed);
    });
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event* e) {
    if (state() != GestureState::Possible) return;
    m_timer.reset();
    // The sequence starts only when no finger is down and no tap has counted yet; its location
    // becomes m_start.
    bool first = m_touches.empty() && m_taps == 0;
    GestureRecognizer::touchesBegan(touches, e);
    // A later tap that starts from no fingers down fails when it lands more than four times
    // allowableMovement from the first; with 10 that is 40.
    if (first)
        m_start = locationInView(nullptr);
    else if (m_touches.size() == touches.size() &&
             distance(locationInView(nullptr), m_start) > allowableMovement * 4)
        return setState(GestureState::Failed);
    m_maxTouches = std::max(m_maxTouches, int(m_touches.size()));
    // More fingers than required, counted as the most down at once during this tap, fail the tap.
    if (m_maxTouches > numberOfTouchesRequired) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesMoved(touches, e);
    if (state() != GestureState::Possible) return;
    // Movement is checked only during the first tap.
    if (m_taps == 0 && distance(locationInView(nullptr), m_start) > allowableMovement)
        setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesEnded(touches, e);
    if (state() != GestureState::Possible || !m_touches.empty()) return;
    ++m_taps;
    // A tap counts once all fingers lift, and it must have had exactly the required number of
    // fingers; for example, one finger against a two-finger requirement fails.
    if (m_maxTouches != numberOfTouchesRequired) return setState(GestureState::Failed);
    m_maxTouches = 0;
    if (m_taps >= numberOfTapsRequired) return setState(GestureState::Ended);
    // More taps are needed, so the wait for the next one starts.
    armTimeout();
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event* e) {
    m_timer.reset();
    GestureRecognizer::touchesCancelled(touches, e);
}

// --- long press ---

void LongPressGestureRecognizer::reset() {
    m_timer.reset();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event* e) {
    if (state() != GestureState::Possible) return;
    GestureRecognizer::touchesBegan(touches, e);
    // More fingers than required fail at once and drop any running timer.
    if (int(m_touches.size()) > numberOfTouchesRequired) {
        m_timer.reset();
        return setState(GestureState::Failed);
    }
    // The timer starts only when exactly the required count is down. It begins the press after
    // minimumPressDuration if the recognizer is still Possible and a finger is still down.
    if (int(m_touches.size()) == numberOfTouchesRequired) {
        m_start = locationInView(nullptr);
        m_timer = std::make_shared<int>(0);
        fnd::RunLoop::main().performAfter(minimumPressDuration, std::weak_ptr<void>(m_timer), "longPress",
                                          [this] {
                                              m_timer.reset();
                                              if (state() == GestureState::Possible && !m_touches.empty())
                                                  setState(GestureState::Began);
                                          });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesMoved(touches, e);
    if (state() == GestureState::Possible) {
        // Moving beyond allowableMovement before the press is recognized fails it; after Began,
        // every move reports Changed.
        if (distance(locationInView(nullptr), m_start) > allowableMovement) {
            m_timer.reset();
            setState(GestureState::Failed);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesEnded(touches, e);
    // Lifting before the press time fails; once recognized, the press ends when the last finger
    // lifts.
    if (state() == GestureState::Possible) {
        m_timer.reset();
        setState(GestureState::Failed);
    } else if ((state() == GestureState::Began || state() == GestureState::Changed) && m_touches.empty()) {
        setState(GestureState::Ended);
    }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event* e) {
    m_timer.reset();
    GestureRecognizer::touchesCancelled(touches, e);
}

// --- pan ---

void PanGestureRecognizer::reset() {
    m_offset = {};
    m_velocity = {};
}

// The translation is the centroid now, minus the centroid at start, plus m_offset; the view is not
// used. Start (0,0), now (30,0), then setTranslation((0,0)) stores offset (-30,0), so a later move
// to (40,0) reads (10,0).
gfx::Point PanGestureRecognizer::translationInView(const View*) const {
    gfx::Point now = locationInView(nullptr);
    return {now.x - m_start.x + m_offset.x, now.y - m_start.y + m_offset.y};
}

void PanGestureRecognizer::setTranslation(gfx::Point t, const View*) {
    gfx::Point now = locationInView(nullptr);
    m_offset = {t.x - (now.x - m_start.x), t.y - (now.y - m_start.y)};
}

gfx::Point PanGestureRecognizer::velocityInView(const View*) const {
    return m_velocity;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event* e) {
    if (terminal(state())) return;
    GestureRecognizer::touchesBegan(touches, e);
    // m_start is set only while Possible, so a finger added mid-pan does not restart the
    // translation.
    if (state() == GestureState::Possible) m_start = locationInView(nullptr);
    if (!touches.empty()) m_lastTime = touches.front()->timestamp();
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event* e) {
    // The touches already hold their new places; where they were is their previous location.
    gfx::Point before;
    if (!m_touches.empty()) {
        for (auto& t : m_touches)
            before = before + t->previousLocationInView(nullptr);
        before = {before.x / double(m_touches.size()), before.y / double(m_touches.size())};
    }
    GestureRecognizer::touchesMoved(touches, e);
    gfx::Point after = locationInView(nullptr);
    double t = touches.empty() ? m_lastTime : touches.front()->timestamp();
    double dt = t - m_lastTime;
    // Points per second over the step: 12 points in 0.1 s gives 120. A zero or negative time step
    // keeps the last velocity.
    if (dt > 0) m_velocity = {(after.x - before.x) / dt, (after.y - before.y) / dt};
    m_lastTime = t;
    if (state() == GestureState::Possible) {
        // Begins once the centroid has moved minimumMovement from m_start.
        if (distance(after, m_start) >= minimumMovement) setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesEnded(touches, e);
    // The pan ends, or fails if never begun, only when the last finger lifts.
    if (!m_touches.empty()) return;
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesCancelled(touches, e);
}

// --- swipe ---

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event* e) {
    if (state() != GestureState::Possible) return;
    GestureRecognizer::touchesBegan(touches, e);
    // Each new finger restarts the swipe's origin and timing.
    m_start = locationInView(nullptr);
    if (!touches.empty()) m_startTime = touches.front()->timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesMoved(touches, e);
    if (state() != GestureState::Possible) return;
    // A swipe still unrecognized after maximumDuration fails.
    if (!touches.empty() && touches.front()->timestamp() - m_startTime > maximumDuration)
        return setState(GestureState::Failed);
    gfx::Point p = locationInView(nullptr);
    double dx = p.x - m_start.x, dy = p.y - m_start.y;
    auto wants = [&](SwipeDirection d) { return (direction & unsigned(d)) != 0; };
    // The larger axis decides, and a tie counts as vertical. With dx = -60, dy = 10,
    // minimumDistance 50 and Left set in the direction mask, the swipe ends.
    bool horizontal = std::fabs(dx) > std::fabs(dy);
    if (horizontal && std::fabs(dx) >= minimumDistance &&
        ((dx > 0 && wants(SwipeDirection::Right)) || (dx < 0 && wants(SwipeDirection::Left))))
        return setState(GestureState::Ended);
    if (!horizontal && std::fabs(dy) >= minimumDistance &&
        ((dy > 0 && wants(SwipeDirection::Down)) || (dy < 0 && wants(SwipeDirection::Up))))
        return setState(GestureState::Ended);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesEnded(touches, e);
    // Lifting every finger before reaching the distance fails the swipe.
    if (state() == GestureState::Possible && m_touches.empty()) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event* e) {
    GestureRecognizer::touchesCancelled(touches, e);
}

} // namespace ui
