/*
 * Keeps a view's geometry as a centre, bounds and transform, from which the frame and all
 * coordinate conversions are derived. It also keeps a back-to-front subview list whose last entry
 * is hit-tested first. Setters return early on unchanged or unusable values. While the Animator
 * records, they hand it the current presentation value and the new one. They then mark layout,
 * display or content as changed, so the window schedules a layout pass or bumps its content
 * generation. Hierarchy changes run the move hooks in a fixed order and pass the old and new
 * window down the subtree. Presentation getters read in-flight values from the Animator and fall
 * back to the model values.
 */
#include "Platform/UI/View.h"

#include "Platform/Foundation/MainThread.h"

#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Places content of the given size inside b. The aspect modes scale by the smaller (fit) or larger
// (fill) of the two ratios and centre the result. Example: 200x100 content in a 100x100 box scales
// by 0.5 to 100x50 at y 25 for fit, or by 1 to 200x100 at x -50 for fill. Empty content makes the
// aspect modes return b; the other modes keep the content size and only place it.
gfx::Rect contentRect(ContentMode mode, gfx::Size content, const gfx::Rect& b) {
    const double w = content.width, h = content.height;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        if (w <= 0 || h <= 0) return b;
        double sx = b.width() / w, sy = b.height() / h;
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        gfx::Size sz{w * s, h * s};
        return {b.midX() - sz.width / 2, b.midY() - sz.height / 2, sz.width, sz.height};
    }
    case ContentMode::Center:
        return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    case ContentMode::Top:
        return {b.midX() - w / 2, b.minY(), w, h};
    case ContentMode::Bottom:
        return {b.midX() - w / 2, b.maxY() - h, w, h};
    case ContentMode::Left:
        return {b.minX(), b.midY() - h / 2, w, h};
    case ContentMode::Right:
        return {b.maxX() - w, b.midY() - h / 2, w, h};
    case ContentMode::TopLeft:
        return {b.minX(), b.minY(), w, h};
    case ContentMode::TopRight:
        return {b.maxX() - w, b.minY(), w, h};
    case ContentMode::BottomLeft:
        return {b.minX(), b.maxY() - h, w, h};
    case ContentMode::BottomRight:
        return {b.maxX() - w, b.maxY() - h, w, h};
    }
    return b;
}

View::View(const gfx::Rect& frame) {
    // A null frame becomes zero. Otherwise the standardized frame splits into bounds at the origin
    // and a centre.
    gfx::Rect f = frame.isNull() ? gfx::Rect::zero() : frame.standardized();
    m_bounds = {0, 0, f.size.width, f.size.height};
    m_center = f.center();
}

View::~View() {
    // Stops the Animator tracking this view and clears the back-pointers held by its recognizers
    // and subviews, so none keeps pointing at the destroyed view.
    Animator::shared().viewDestroyed(this);
    for (auto& g : m_recognizers)
        g->setViewInternal(nullptr);
    for (auto& s : m_subviews)
        s->m_superview = nullptr;
}

// --- geometry ---

gfx::AffineTransform View::toSuperviewTransform(bool presentation) const {
    // Moves the bounds centre to the origin, applies the transform about it, then moves to the
    // centre. Example: bounds (0,0,100,50) and centre (200,100) with identity map point (0,0) to
    // (150,75).
    gfx::Rect b = presentation ? presentationBounds() : m_bounds;
    gfx::Point c = presentation ? presentationCenter() : m_center;
    gfx::AffineTransform t = presentation ? presentationTransform() : m_transform;
    return gfx::AffineTransform::translation(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2)
        .concatenating(t)
        .concatenating(gfx::AffineTransform::translation(c.x, c.y));
}

gfx::Rect View::frame() const {
    // Without a transform the frame is the bounds size around the centre; otherwise it is the box
    // around the transformed bounds.
    if (m_transform.isIdentity())
        return {m_center.x - m_bounds.size.width / 2, m_center.y - m_bounds.size.height / 2,
                m_bounds.size.width, m_bounds.size.height};
    return toSuperviewTransform(false).apply(m_bounds);
}

void View::setFrame(const gfx::Rect& frame) {
    fnd::requireMainThread("View", "setFrame");
    // Null or non-finite frames are ignored. The centre is set first, then the size, and the
    // bounds origin is kept.
    if (frame.isNull()) return;
    gfx::Rect f = frame.standardized();
    if (!std::isfinite(f.origin.x) || !std::isfinite(f.origin.y) || !std::isfinite(f.size.width) ||
        !std::isfinite(f.size.height))
        return;
    setCenter(f.center());
    setBounds({m_bounds.origin, f.size});
}

void View::setBounds(const gfx::Rect& bounds) {
    fnd::requireMainThread("View", "setBounds");
    if (bounds.isNull()) return;
    gfx::Rect b = bounds.standardized();
    if (b == m_bounds) return;
    // The on-screen value is the start, so an animation begun mid-flight starts where the view
    // appears.
    if (Animator::shared().isRecording())
        Animator::shared().record(this, AnimatedProperty::Bounds, presentationBounds(), b);
    gfx::Size old = m_bounds.size;
    m_bounds = b;
    // Only a size change autoresizes subviews and asks for layout. A moved origin shifts where the
    // subviews appear and only needs a redraw.
    if (old != b.size) {
        resizeSubviews(old);
        setNeedsLayout();
        setNeedsDisplay();
    } else {
        setNeedsDisplay();
    }
}

void View::setCenter(gfx::Point c) {
    fnd::requireMainThread("View", "setCenter");
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || c == m_center) return;
    if (Animator::shared().isRecording())
        Animator::shared().record(this, AnimatedProperty::Center, presentationCenter(), c);
    m_center = c;
    noteContentChange();
}

void View::setTransform(const gfx::AffineTransform& t) {
    if (t == m_transform) return;
    if (Animator::shared().isRecording())
        Animator::shared().record(this, AnimatedProperty::Transform, presentationTransform(), t);
    m_transform = t;
    noteContentChange();
}

void View::setAlpha(double a) {
    // NaN or infinity counts as fully opaque; anything else is clamped to 0...1.
    a = std::clamp(std::isfinite(a) ? a : 1.0, 0.0, 1.0);
    if (a == m_alpha) return;
    if (Animator::shared().isRecording())
        Animator::shared().record(this, AnimatedProperty::Alpha, presentationAlpha(), a);
    m_alpha = a;
    noteContentChange();
}

void View::setHidden(bool h) {
    if (h == m_hidden) return;
    m_hidden = h;
    noteContentChange();
    // A hidden view keeps no keyboard focus.
    if (h && isFirstResponder()) resignFirstResponder();
}

void View::setBackgroundColor(std::optional<gfx::Color> c) {
    // The early return needs both an unchanged colour and no pattern image; a set pattern image is
    // always dropped below, even for the same colour.
    if (c == m_backgroundColor && m_patternImage.isNull()) return;
    if (Animator::shared().isRecording())
        Animator::shared().record(this, AnimatedProperty::BackgroundColor,
                                  presentationBackgroundColor().value_or(gfx::Color::clear()),
                                  c.value_or(gfx::Color::clear()));
    m_backgroundColor = c;
    m_patternImage = gfx::Image();
    setNeedsDisplay();
}

void View::setBackgroundPatternImage(gfx::Image image) {
    m_patternImage = std::move(image);
    // A pattern image replaces the colour; a null image leaves the colour as it was.
    if (!m_patternImage.isNull()) m_backgroundColor.reset();
    setNeedsDisplay();
}

View* View::viewWithTag(long tag) {
    // Depth-first: this view first, then the subviews from back to front; the first match wins.
    if (m_tag == tag) return this;
    for (auto& s : m_subviews)
        if (auto* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

View* View::viewWithIdentifier(const std::string& id) {
    if (m_identifier == id) return this;
    for (auto& s : m_subviews)
        if (auto* v = s->viewWithIdentifier(id)) return v;
    return nullptr;
}

// --- hierarchy ---

Window* View::window() const {
    const View* v = this;
    // Climbs to the root; only a root that is a Window counts, so a detached subtree gives null.
    while (v->m_superview)
        v = v->m_superview;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->m_superview)
        if (v == view) return true;
    return false;
}

std::optional<std::size_t> View::indexOfSubview(const View* view) const {
    for (std::size_t i = 0; i < m_subviews.size(); ++i)
        if (m_subviews[i].get() == view) return i;
    return std::nullopt;
}

void View::notifyWindowChange(Window* oldWindow, Window* newWindow) {
    if (oldWindow == newWindow) return;
    // willMoveToWindow runs before the subviews are told and didMoveToWindow after them. The list
    // is copied because a hook may add or remove subviews.
    willMoveToWindow(newWindow);
    // A focused field leaving its window gives up the focus (the keyboard goes away).
    if (!newWindow && isFirstResponder()) resignFirstResponder();
    auto subs = m_subviews;
    for (auto& s : subs)
        s->notifyWindowChange(oldWindow, newWindow);
    didMoveToWindow();
}

// With notifyHooks false, insertSubview has already run willMoveToSuperview and willRemoveSubview,
// and it reports the window change itself once the view has landed. The view must be owned by a
// shared_ptr for shared_from_this. `keep` stops the erase from destroying it mid-call.
void View::detachFromSuperview(bool notifyHooks) {
    fnd::requireMainThread("View", "removeFromSuperview");
    View* sup = m_superview;
    if (!sup) return;
    Window* oldWindow = window();
    // Noted while still in the old window, so that window repaints.
    noteContentChange();
    auto keep = shared_from_this();
    if (notifyHooks) {
        sup->willRemoveSubview(this);
        willMoveToSuperview(nullptr);
    }
    auto idx = sup->indexOfSubview(this);
    if (idx) sup->m_subviews.erase(sup->m_subviews.begin() + long(*idx));
    m_superview = nullptr;
    if (notifyHooks) {
        notifyWindowChange(oldWindow, nullptr);
        didMoveToSuperview();
    }
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    fnd::requireMainThread("View", "insertSubview");
    // Adding a view to itself or to one of its ancestors would make a cycle, so it is ignored; so
    // is null.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    Window* oldWindow = view->window();
    // A view already here only changes order, with no hooks and no layout or redraw request. The
    // index then counts in the list without the view, hence the clamp.
    if (view->m_superview == this) {
        auto idx = indexOfSubview(view.get());
        m_subviews.erase(m_subviews.begin() + long(*idx));
        index = std::min(index, m_subviews.size());
        m_subviews.insert(m_subviews.begin() + long(index), view);
        return;
    }
    view->willMoveToSuperview(this);
    if (view->m_superview) {
        view->m_superview->willRemoveSubview(view.get());
        view->detachFromSuperview(false);
    }
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + long(index), view);
    view->m_superview = this;
    // oldWindow was read before the detach, so the subtree learns where it came from.
    view->notifyWindowChange(oldWindow, window());
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    // Schedules the pass even when the view was already marked and setNeedsLayout returned early.
    if (Window* w = window()) w->scheduleLayoutPass();
    noteContentChange();
}

void View::addSubview(std::shared_ptr<View> view) {
    std::size_t end = m_subviews.size();
    // A view already here goes to the last slot, which is size - 1 once it is removed.
    if (view && view->m_superview == this) end = m_subviews.size() - 1;
    insertSubview(std::move(view), end);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto idx = indexOfSubview(sibling);
    if (!idx) return addSubview(std::move(view));
    std::size_t at = *idx + 1;
    // Removing a view that sits before the sibling shifts the sibling down by one. Example: in
    // A,B,C, moving A above C gives target 3, adjusted to 2, resulting in B,C,A.
    if (view && view->m_superview == this && indexOfSubview(view.get()) < idx) --at;
    insertSubview(std::move(view), at);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto idx = indexOfSubview(sibling);
    if (!idx) return addSubview(std::move(view));
    std::size_t at = *idx;
    // Same shift as above. Example: in A,B,C, moving A below C gives target 2, adjusted to 1,
    // resulting in B,A,C.
    if (view && view->m_superview == this && indexOfSubview(view.get()) < idx) --at;
    insertSubview(std::move(view), at);
}

void View::removeFromSuperview() {
    detachFromSuperview(true);
}

void View::bringSubviewToFront(const View* view) {
    fnd::requireMainThread("View", "bringSubviewToFront");
    auto idx = indexOfSubview(view);
    if (!idx) return;
    auto v = m_subviews[*idx];
    m_subviews.erase(m_subviews.begin() + long(*idx));
    m_subviews.push_back(v);
    noteContentChange();
}

void View::sendSubviewToBack(const View* view) {
    fnd::requireMainThread("View", "sendSubviewToBack");
    auto idx = indexOfSubview(view);
    if (!idx) return;
    auto v = m_subviews[*idx];
    m_subviews.erase(m_subviews.begin() + long(*idx));
    m_subviews.insert(m_subviews.begin(), v);
    noteContentChange();
}

void View::exchangeSubviews(std::size_t i, std::size_t j) {
    fnd::requireMainThread("View", "exchangeSubviews");
    // Out-of-range indices swap nothing, but a content change is still noted.
    if (i < m_subviews.size() && j < m_subviews.size()) std::swap(m_subviews[i], m_subviews[j]);
    noteContentChange();
}

// --- layout ---

namespace {

// Shares `delta` between the flexible parts of one axis in proportion to their sizes (equally
// when all flexible parts are empty).
void distribute(double delta, bool f0, bool f1, bool f2, double& a, double& b, double& c) {
    // Example: the width grows by 30 with a flexible left margin of 20, a flexible width of 40 and
    // a fixed right margin. The total is 60, so the left margin gains 10 and the width gains 20.
    // The shares always add up to delta.
    int n = int(f0) + int(f1) + int(f2);
    if (n == 0 || delta == 0) return;
    double total = (f0 ? a : 0) + (f1 ? b : 0) + (f2 ? c : 0);
    if (total <= 0) {
        double share = delta / n;
        if (f0) a += share;
        if (f1) b += share;
        if (f2) c += share;
        return;
    }
    double da = f0 ? delta * a / total : 0, db = f1 ? delta * b / total : 0, dc = f2 ? delta * c / total : 0;
    a += da;
    b += db;
    c += dc;
}

} // namespace

void View::resizeSubviews(gfx::Size oldSize) {
    // With autoresizing off, subviews keep their frames through any resize.
    if (!m_autoresizesSubviews) return;
    double dw = m_bounds.size.width - oldSize.width;
    double dh = m_bounds.size.height - oldSize.height;
    for (auto& s : m_subviews) {
        Autoresizing m = s->m_autoresizing;
        if (m == Autoresizing::None) continue;
        // The rule works on the untransformed frame (the centre and the bounds' size) and leaves
        // the transform alone: a panel slid away by a translation or shrunk by a scale keeps its
        // place and size through every resize, and its transformed frame follows.
        const gfx::Size size = s->m_bounds.size;
        const double x = s->m_center.x - size.width / 2, y = s->m_center.y - size.height / 2;
        // Margins are measured against the old size; after distribute, left + width + right equals
        // the new size until the clamp to zero below.
        double left = x, width = size.width, right = oldSize.width - (x + size.width);
        double top = y, height = size.height, bottom = oldSize.height - (y + size.height);
        distribute(dw, has(m, Autoresizing::FlexibleLeftMargin), has(m, Autoresizing::FlexibleWidth),
                   has(m, Autoresizing::FlexibleRightMargin), left, width, right);
        distribute(dh, has(m, Autoresizing::FlexibleTopMargin), has(m, Autoresizing::FlexibleHeight),
                   has(m, Autoresizing::FlexibleBottomMargin), top, height, bottom);
        width = std::max(0.0, width);
        height = std::max(0.0, height);
        // These go through the subview's own setters, so they may record animation and autoresize
        // that subview's subviews in turn.
        s->setCenter({left + width / 2, top + height / 2});
        s->setBounds({s->m_bounds.origin, {width, height}});
    }
}

void View::setNeedsLayout() {
    // Already pending: the window has been asked, or the view gets its pass when insertSubview
    // adds it to a window.
    if (m_needsLayout) return;
    m_needsLayout = true;
    if (auto* w = window()) w->scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    // The flag is cleared before layoutSubviews, so a request made inside it sets the flag again
    // for a later pass. Subviews follow their parent, from a copied list, so they lay out against
    // the sizes it just set.
    if (m_needsLayout) {
        m_needsLayout = false;
        layoutSubviews();
    }
    auto subs = m_subviews;
    for (auto& s : subs)
        s->layoutIfNeeded();
}

gfx::Size View::sizeThatFits(gfx::Size) const {
    // The base returns the current size, so sizeToFit only changes something when a subclass
    // overrides this.
    return m_bounds.size;
}

void View::sizeToFit() {
    gfx::Size s = sizeThatFits(m_bounds.size);
    // The frame's top-left corner is kept, so the view grows right and down.
    gfx::Rect f = frame();
    setFrame({f.origin, s});
}

// --- drawing ---

void View::drawRect(gfx::Context&, const gfx::Rect&) {}

void View::setNeedsDisplay() {
    m_needsDisplay = true;
    noteContentChange();
}

void View::noteContentChange() {
    // Only a view in a window counts: that window's generation goes up and a screen change is
    // noted.
    if (Window* w = window()) {
        ++w->m_contentGeneration;
        Window::noteScreenChange();
    }
}

void View::setNeedsDisplayInRect(const gfx::Rect&) {
    setNeedsDisplay();
}

// --- conversion ---

namespace {

// From `v`'s bounds coordinates up to its root's bounds coordinates (a window's own space).
gfx::AffineTransform toRoot(const View* v, bool presentation) {
    gfx::AffineTransform t;
    // Stops below the root, leaving out the root's own centre and transform. The result is in the
    // root's bounds space, which is why centerOf adds the window's frame origin.
    for (; v && v->superview(); v = v->superview())
        t = t.concatenating(v->toSuperviewTransform(presentation));
    return t;
}

} // namespace

gfx::Point View::convertPointTo(gfx::Point p, const View* to) const {
    gfx::Point inRoot = toRoot(this, false).apply(p);
    if (!to) return inRoot;
    // If the target's transform can't be inverted, the point comes back in root space.
    auto inv = toRoot(to, false).inverted();
    return inv ? inv->apply(inRoot) : inRoot;
}

gfx::Point View::convertPointFrom(gfx::Point p, const View* from) const {
    // A null `from` means p is already in the root's space.
    gfx::Point inRoot = from ? toRoot(from, false).apply(p) : p;
    auto inv = toRoot(this, false).inverted();
    return inv ? inv->apply(inRoot) : inRoot;
}

gfx::Rect View::convertRectTo(const gfx::Rect& r, const View* to) const {
    gfx::AffineTransform t = toRoot(this, false);
    if (to) {
        auto inv = toRoot(to, false).inverted();
        if (inv) t = t.concatenating(*inv);
    }
    return t.apply(r);
}

gfx::Rect View::convertRectFrom(const gfx::Rect& r, const View* from) const {
    gfx::AffineTransform t = from ? toRoot(from, false) : gfx::AffineTransform{};
    auto inv = toRoot(this, false).inverted();
    if (inv) t = t.concatenating(*inv);
    return t.apply(r);
}

bool View::pointInside(gfx::Point p, const Event*) const {
    return m_bounds.contains(p);
}

View* View::hitTest(gfx::Point p, const Event* event) {
    // Hidden, non-interactive or nearly transparent views (alpha below 0.01) take no touches, and
    // neither does any of their subviews.
    if (m_hidden || !m_userInteraction || m_alpha < 0.01) return nullptr;
    if (Animator::shared().blocksInteraction(this)) return nullptr;
    // A point outside the bounds reaches no subview, even one drawn beyond them.
    if (!pointInside(p, event)) return nullptr;
    // Frontmost subview first. The point is taken into each subview's bounds space through its
    // inverted transform, and a subview whose transform can't be inverted is skipped.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& s = *it;
        auto inv = s->toSuperviewTransform(false).inverted();
        if (!inv) continue;
        if (View* hit = s->hitTest(inv->apply(p), event)) return hit;
    }
    return this;
}

// --- gestures ---

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
    if (!g) return;
    // The recognizer leaves any other view first; adding one already here changes nothing.
    if (g->view() && g->view() != this) g->view()->removeGestureRecognizer(g.get());
    if (std::find(m_recognizers.begin(), m_recognizers.end(), g) != m_recognizers.end()) return;
    g->setViewInternal(this);
    m_recognizers.push_back(std::move(g));
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(), [&](auto& r) { return r.get() == g; });
    if (it == m_recognizers.end()) return;
    (*it)->setViewInternal(nullptr);
    m_recognizers.erase(it);
}

// --- presentation ---

gfx::Point View::presentationCenter() const {
    // An in-flight value counts only if it holds the matching type; otherwise the model value is
    // returned.
    if (auto v = Animator::shared().presentationValue(this, AnimatedProperty::Center))
        if (auto* p = std::get_if<gfx::Point>(&*v)) return *p;
    return m_center;
}

gfx::Rect View::presentationBounds() const {
    if (auto v = Animator::shared().presentationValue(this, AnimatedProperty::Bounds))
        if (auto* r = std::get_if<gfx::Rect>(&*v)) return *r;
    return m_bounds;
}

gfx::Rect View::presentationFrame() const {
    return toSuperviewTransform(true).apply(presentationBounds());
}

double View::presentationAlpha() const {
    if (auto v = Animator::shared().presentationValue(this, AnimatedProperty::Alpha))
        if (auto* a = std::get_if<double>(&*v)) return *a;
    return m_alpha;
}

gfx::AffineTransform View::presentationTransform() const {
    if (auto v = Animator::shared().presentationValue(this, AnimatedProperty::Transform))
        if (auto* t = std::get_if<gfx::AffineTransform>(&*v)) return *t;
    return m_transform;
}

std::optional<gfx::Color> View::presentationBackgroundColor() const {
    if (auto v = Animator::shared().presentationValue(this, AnimatedProperty::BackgroundColor))
        if (auto* c = std::get_if<gfx::Color>(&*v)) return *c;
    return m_backgroundColor;
}

bool View::hasRunningAnimations() const {
    return Animator::shared().hasAnimations(this);
}

Responder* View::nextResponder() const {
    // The view's controller, if any, comes before the superview.
    if (m_controller) return m_controller;
    return m_superview;
}

} // namespace ui
