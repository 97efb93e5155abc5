/*
 * Drags, animated offsets and decelerations all end up as bounds-origin changes through setBounds,
 * which lays out and tells the delegate on each real move. Drags come from the view's own pan
 * recogniser, which PanGate lets begin only when scrolling is enabled and some axis can move.
 * Animations share one path: startMotion records start point, target, start time and duration, and
 * a repeating run-loop timer calls step until the eased progress reaches 1. motionFinished then
 * sends the end callback for the kind of motion. m_timer is the timer's liveness token, and
 * dropping it stops the motion at the next tick.
 */
#include "Platform/UI/ScrollView.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Lets the pan begin only when there is something to scroll.
struct PanGate : GestureRecognizerDelegate {
    ScrollView* owner = nullptr;
    std::function<bool()> canBegin;
    // An unset canBegin refuses, so the pan never begins without it.
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return canBegin && canBegin(); }
};

// One tick per sixtieth of a second; also the shortest motion duration startMotion allows.
constexpr double kFrameInterval = 1.0 / 60.0;

} // namespace

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) {
    setClipsToBounds(true);
    m_pan = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
    auto gate = std::make_shared<PanGate>();
    // Evaluated each time a pan tries to begin, so later changes to size, insets or bounce flags
    // take effect.
    gate->canBegin = [this] { return m_scrollEnabled && (canScrollX() || canScrollY()); };
    m_pan->setDelegate(gate);
    // The gate lives as long as the recogniser: keep it in a capture of an action.
    m_pan->addTarget([gate](GestureRecognizer&) {});
    addGestureRecognizer(m_pan);
}

ScrollView::~ScrollView() {
    // Dropping the token makes a pending tick invalidate its timer instead of stepping this view.
    m_timer.reset();
}

void ScrollView::setContentSize(gfx::Size s) {
    if (s == m_contentSize) return;
    m_contentSize = s;
    setNeedsLayout();
}

void ScrollView::setContentInset(gfx::EdgeInsets e) {
    m_inset = e;
    setNeedsLayout();
    // Smaller insets leave the content where it now may not rest (a pull-to-refresh's header let
    // go of at the refresh's end): it comes back within them, in the caller's animation when there
    // is one. A finger on the content holds it where it is; a motion under way ends within them.
    if (m_dragging) return;
    if (m_motion != Motion::None) {
        // A running animation or deceleration keeps going but now ends inside the new range.
        m_to = clampOffset(m_to);
        return;
    }
    const gfx::Point o = contentOffset();
    const gfx::Point within = clampOffset(o);
    if (within != o) setBounds({within, bounds().size});
}

void ScrollView::setScrollEnabled(bool e) {
    m_scrollEnabled = e;
    m_pan->setEnabled(e);
}

gfx::Point ScrollView::minimumContentOffset() const {
    return {-m_inset.left, -m_inset.top};
}

gfx::Point ScrollView::maximumContentOffset() const {
    gfx::Rect b = bounds();
    // Never below the minimum, so content that fits gets max equal to min. Example: content height
    // 1000, bottom inset 0 and bounds height 480 give max y 520; a content height of 300 gives the
    // −top inset.
    double maxX = std::max(-m_inset.left, m_contentSize.width + m_inset.right - b.width());
    double maxY = std::max(-m_inset.top, m_contentSize.height + m_inset.bottom - b.height());
    return {maxX, maxY};
}

bool ScrollView::canScrollX() const {
    return alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollY() const {
    return alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

gfx::Point ScrollView::clampOffset(gfx::Point p) const {
    gfx::Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

gfx::Point ScrollView::rubberBand(gfx::Point p) const {
    gfx::Point c = clampOffset(p);
    if (!bounces) return c;
    // Only the overshoot is halved. Example: limit y 520 and a requested 580 give 550.
    return {c.x + (p.x - c.x) * 0.5, c.y + (p.y - c.y) * 0.5};
}

void ScrollView::setBounds(const gfx::Rect& b) {
    gfx::Point old = bounds().origin;
    View::setBounds(b);
    // Only a moved origin counts as a scroll; a size-only change calls neither setNeedsLayout nor
    // didScroll here.
    if (bounds().origin != old) {
        setNeedsLayout();
        didScroll();
    }
}

void ScrollView::didScroll() {
    if (auto d = m_delegate.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(gfx::Point p, bool animated) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (!animated) {
        // Cancels any running motion first, which reports didEndDecelerating if a deceleration was
        // under way.
        stopScrolling();
        setBounds({p, bounds().size});
        return;
    }
    startMotion(p, 0.3, Motion::Animation);
}

void ScrollView::scrollRectToVisible(const gfx::Rect& rect, bool animated) {
    gfx::Rect b = bounds();
    gfx::Point o = b.origin;
    // Each axis moves only as far as needed, and the leading edge wins when the rect is larger
    // than the view. Example: origin y 0, height 480 and a rect from y 600 to 650 give y 170.
    if (rect.maxX() > o.x + b.width()) o.x = rect.maxX() - b.width();
    if (rect.minX() < o.x) o.x = rect.minX();
    if (rect.maxY() > o.y + b.height()) o.y = rect.maxY() - b.height();
    if (rect.minY() < o.y) o.y = rect.minY();
    o = clampOffset(o);
    if (o != b.origin) setContentOffset(o, animated);
}

void ScrollView::scrollToTop() {
    if (!scrollsToTop) return;
    if (auto d = m_delegate.lock(); d && !d->scrollViewShouldScrollToTop(*this)) return;
    setContentOffset({contentOffset().x, minimumContentOffset().y}, true);
    std::weak_ptr<View> weak = weak_from_this();
    // Fires just after the 0.3 s animation would end; the weak reference skips the callback once
    // the view has gone.
    fnd::RunLoop::main().performAfter(0.31, [weak] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->m_delegate.lock()) d->scrollViewDidScrollToTop(*self);
    });
}

void ScrollView::startMotion(gfx::Point target, double duration, Motion kind) {
    m_timer.reset();
    m_motion = kind;
    m_from = contentOffset();
    m_to = target;
    m_motionStart = fnd::clock().monotonic();
    // At least one frame long, so step never divides by zero.
    m_motionDuration = std::max(kFrameInterval, duration);
    m_timer = std::make_shared<int>(0);
    std::weak_ptr<int> alive = m_timer;
    fnd::RunLoop::main().scheduleTimer(kFrameInterval, true, std::weak_ptr<void>(m_timer),
                                       [this, alive](fnd::Timer& t) {
                                           // The token is gone because it was reset, replaced or
                                           // destroyed along with the view, so this timer stops
                                           // instead of stepping.
                                           if (!alive.lock()) return t.invalidate();
                                           step();
                                       });
}

void ScrollView::step() {
    double t = (fnd::clock().monotonic() - m_motionStart) / m_motionDuration;
    // Capping progress at 1 makes a late tick land exactly on m_to. Example: from y 0 to 100, each
    // tick sets y to 100 times the eased fraction of elapsed time.
    double p = curveValue(AnimationCurve::EaseOut, std::min(1.0, t));
    gfx::Point o{m_from.x + (m_to.x - m_from.x) * p, m_from.y + (m_to.y - m_from.y) * p};
    setBounds({o, bounds().size});
    if (t >= 1) motionFinished();
}

void ScrollView::motionFinished() {
    Motion kind = m_motion;
    m_motion = Motion::None;
    m_timer.reset();
    // Keeps the view alive while the delegate runs, in case that call drops the last reference.
    auto keep = weak_from_this().lock();
    if (kind == Motion::Deceleration) {
        m_decelerating = false;
        if (auto d = m_delegate.lock()) d->scrollViewDidEndDecelerating(*this);
    } else if (kind == Motion::Animation) {
        if (auto d = m_delegate.lock()) d->scrollViewDidEndScrollingAnimation(*this);
    }
}

void ScrollView::stopScrolling() {
    if (m_motion == Motion::None) return;
    // A stopped Animation ends silently; only a deceleration's end is reported.
    m_timer.reset();
    bool wasDecelerating = m_motion == Motion::Deceleration;
    m_motion = Motion::None;
    if (wasDecelerating) {
        m_decelerating = false;
        if (auto d = m_delegate.lock()) d->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::touchesBegan(const TouchSet&, const Event*) {
    m_tracking = true;
    // A finger on a moving view stops it.
    if (m_motion == Motion::Deceleration) stopScrolling();
}

void ScrollView::touchesEnded(const TouchSet&, const Event*) {
    m_tracking = false;
}
void ScrollView::touchesCancelled(const TouchSet&, const Event*) {
    m_tracking = false;
}

void ScrollView::didMoveToWindow() {
    // Leaving the window drops the timer token, so the ticks stop.
    if (!window()) m_timer.reset();
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    auto keep = weak_from_this().lock();
    switch (pan.state()) {
    case GestureState::Began: {
        // A new drag halts any motion without the end callbacks that stopScrolling would send.
        if (m_motion != Motion::None) {
            m_timer.reset();
            if (m_motion == Motion::Deceleration) m_decelerating = false;
            m_motion = Motion::None;
        }
        m_dragging = true;
        m_tracking = true;
        m_dragStartOffset = contentOffset();
        // Translation restarts at zero so that Changed measures from this offset.
        pan.setTranslation({0, 0}, nullptr);
        if (auto d = m_delegate.lock()) d->scrollViewWillBeginDragging(*this);
        break;
    }
    case GestureState::Changed: {
        gfx::Point tr = pan.translationInView(nullptr);
        gfx::Point o{m_dragStartOffset.x - (canScrollX() ? tr.x : 0),
                     m_dragStartOffset.y - (canScrollY() ? tr.y : 0)};
        if (directionalLockEnabled) {
            // Only the dominant axis follows the finger. Example: a translation of (30, −5) keeps
            // y at the drag's start.
            if (std::fabs(tr.x) > std::fabs(tr.y))
                o.y = m_dragStartOffset.y;
            else
                o.x = m_dragStartOffset.x;
        }
        setBounds({rubberBand(o), bounds().size});
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
        m_dragging = false;
        m_tracking = false;
        gfx::Point v = pan.velocityInView(nullptr);
        gfx::Point o = contentOffset();
        // Where the finger sent the content, before the insets clamp it: the delegate told of the
        // drag's end may change the insets (a pull-to-refresh holds its header open), and the
        // motion must end within the insets as they are after that call, not as they were before.
        gfx::Point aim;
        double duration = 0.3;
        if (pagingEnabled) {
            gfx::Size page = bounds().size;
            // Fast flings go to the next page in the direction of travel, slow ones to the nearest
            // page. Example: width 320 and offset 350 (page 1.09) give page 2 for velocity −300,
            // and page 1 for +300 or 0.
            auto pageFor = [](double offset, double size, double velocity) {
                if (size <= 0) return 0.0;
                double p = offset / size;
                if (velocity < -200) return std::ceil(p);
                if (velocity > 200) return std::floor(p);
                return std::round(p);
            };
            aim = {canScrollX() ? pageFor(o.x, page.width, v.x) * page.width : o.x,
                   canScrollY() ? pageFor(o.y, page.height, v.y) * page.height : o.y};
        } else {
            // The content coasts 0.35 s of the velocity. Example: offset y 100 and velocity y
            // −1000 aim at 450; with max y 520 the distance is 350, giving a duration of
            // 2·350/1000 = 0.7 s, which lies within 0.3 to 1.5 s.
            aim = {o.x - (canScrollX() ? v.x : 0) * 0.35, o.y - (canScrollY() ? v.y : 0) * 0.35};
            const gfx::Point target = clampOffset(aim);
            double dist = std::hypot(target.x - o.x, target.y - o.y);
            double speed = std::hypot(v.x, v.y);
            duration = speed > 1 ? std::clamp(2 * dist / speed, 0.3, 1.5) : 0.3;
        }
        gfx::Point target = clampOffset(aim);
        // Moves of half a point or less are not animated.
        bool decelerate = std::hypot(target.x - o.x, target.y - o.y) > 0.5;
        if (auto d = m_delegate.lock()) d->scrollViewDidEndDragging(*this, decelerate);
        target = clampOffset(aim);
        if (decelerate) {
            m_decelerating = true;
            if (auto d = m_delegate.lock()) d->scrollViewWillBeginDecelerating(*this);
            startMotion(target, duration, Motion::Deceleration);
        } else if (target != o) {
            // A short distance is jumped straight to, without deceleration callbacks.
            setBounds({target, bounds().size});
        }
        break;
    }
    default:
        break;
    }
}

} // namespace ui
