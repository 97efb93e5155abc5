/*
 * Animates views by recording, for each view and property, a track of values owned by a group; a
 * group is opened by begin (pushed on a frame stack, whose top decides where record() puts new
 * tracks) and committed, which stamps its start time and schedules its finish on the main run
 * loop. Nothing is stepped per frame: presentation values, transition states and interaction
 * blocking are computed on demand from the clock through progress, the curve and keyframe
 * interpolation. A new track for the same view and property cancels the old one, and a group that
 * loses its last track is finished on the next loop turn. A null frame on the stack turns
 * recording off.
 */
#include "Platform/UI/Animation.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

// Every start time and progress reading comes from this one monotonic clock, so a manual clock
// moves all animations together.
double now() {
    return fnd::clock().monotonic();
}

// x(t) of a cubic bezier from (0,0) to (1,1) with control points (x1,y1), (x2,y2).
double bezier(double t, double p1, double p2) {
    // One coordinate of the curve: the x coordinate when given x1, x2 and the y coordinate when
    // given y1, y2, with end values 0 and 1.
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// Finds by bisection the curve parameter whose x equals the input, then returns y at that
// parameter. For example, with EaseInOut at x = 0.5 the first guess t = 0.5 already gives x = 0.5,
// and y comes out as 0.5.
double solveCurve(double x, double x1, double y1, double x2, double y2) {
    // Inputs outside 0..1 return the end values.
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // The input itself is the first guess, with lo and hi bracketing the parameter; the loop stops
    // after 60 halvings or within 1e-7.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 60; ++i) {
        double v = bezier(t, x1, x2);
        if (std::fabs(v - x) < 1e-7) break;
        if (v < x)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return bezier(t, y1, y2);
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

struct Decomposed {
    double tx, ty, angle, sx, sy;
};

// sx is the length of the first column and the angle is its direction; sy is the determinant over
// sx, so a mirrored matrix gets a negative sy. When sx is 0, the length of the second column is
// used instead.
Decomposed decompose(const gfx::AffineTransform& m) {
    double sx = std::hypot(m.a, m.b);
    double angle = std::atan2(m.b, m.a);
    double det = m.a * m.d - m.b * m.c;
    double sy = sx != 0 ? det / sx : std::hypot(m.c, m.d);
    return {m.tx, m.ty, angle, sx, sy};
}

// Only translation, rotation and the two scales are carried, so any shear in the interpolated
// matrices is not kept between the end points.
gfx::AffineTransform recompose(const Decomposed& d) {
    return gfx::AffineTransform::scale(d.sx, d.sy)
        .concatenating(gfx::AffineTransform::rotation(d.angle))
        .concatenating(gfx::AffineTransform::translation(d.tx, d.ty));
}

AnimatedValue interpolate(const AnimatedValue& a, const AnimatedValue& b, double t) {
    // Values of different kinds cannot blend: the first is shown until t reaches 1.
    if (a.index() != b.index()) return t < 1 ? a : b;
    if (auto* p = std::get_if<gfx::Point>(&a)) {
        auto q = std::get<gfx::Point>(b);
        return gfx::Point{lerp(p->x, q.x, t), lerp(p->y, q.y, t)};
    }
    if (auto* r = std::get_if<gfx::Rect>(&a)) {
        auto s = std::get<gfx::Rect>(b);
        return gfx::Rect{lerp(r->origin.x, s.origin.x, t), lerp(r->origin.y, s.origin.y, t),
                         lerp(r->size.width, s.size.width, t), lerp(r->size.height, s.size.height, t)};
    }
    if (auto* d = std::get_if<double>(&a)) return lerp(*d, std::get<double>(b), t);
    if (auto* m = std::get_if<gfx::AffineTransform>(&a)) {
        const auto& n = std::get<gfx::AffineTransform>(b);
        // The end points are returned exactly, so decomposing and recomposing never rounds the
        // start or end matrix.
        if (t <= 0) return *m;
        if (t >= 1) return n;
        Decomposed x = decompose(*m), y = decompose(n);
        // Turn the short way round.
        double da = y.angle - x.angle;
        while (da > std::numbers::pi)
            da -= 2 * std::numbers::pi;
        while (da < -std::numbers::pi)
            da += 2 * std::numbers::pi;
        return recompose({lerp(x.tx, y.tx, t), lerp(x.ty, y.ty, t), x.angle + da * t, lerp(x.sx, y.sx, t),
                          lerp(x.sy, y.sy, t)});
    }
    // The variant's last alternative, Color, is the only kind left here.
    auto c = std::get<gfx::Color>(a), e = std::get<gfx::Color>(b);
    return gfx::Color{lerp(c.red, e.red, t), lerp(c.green, e.green, t), lerp(c.blue, e.blue, t),
                      lerp(c.alpha, e.alpha, t)};
}

} // namespace

double curveValue(AnimationCurve curve, double t) {
    // Progress is clamped before the curve is applied, so the bisection only sees values in 0..1.
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case AnimationCurve::Linear:
        return t;
    case AnimationCurve::EaseIn:
        return solveCurve(t, 0.42, 0, 1, 1);
    case AnimationCurve::EaseOut:
        return solveCurve(t, 0, 0, 0.58, 1);
    case AnimationCurve::EaseInOut:
        return solveCurve(t, 0.42, 0, 0.58, 1);
    }
    // Reached only for a value outside the enum's cases; it is treated as linear.
    return t;
}

// One Group per begin/commit pair, animate call, transition or keyframe call. liveTracks counts
// its tracks, done keeps finish from running twice, and anyCancelled makes the completion report
// false.
struct Animator::Impl {
    struct Group {
        double start = 0;
        // The duration used when an old-style block never calls setAnimationDuration.
        double duration = 0.2;
        double delay = 0;
        AnimationOptions options;
        AnimationCompletion completion;
        bool committed = false;
        bool done = false;
        bool anyCancelled = false;
        int liveTracks = 0;
    };
    struct Track {
        // A raw pointer, not an owner; viewDestroyed must remove the view's tracks before the view
        // goes.
        const View* view;
        AnimatedProperty prop;
        // Two values (from, to) when made by record(), or the keyframes.
        std::vector<AnimatedValue> values;
        std::vector<double> keyTimes; // empty: equal steps
        std::shared_ptr<Group> group;
    };
    struct Transition {
        const View* view;
        gfx::Image old;
        AnimationTransition kind;
        std::shared_ptr<Group> group;
    };
    struct Frame {
        std::shared_ptr<Group> group; // null: animations off for this frame
    };

    std::vector<std::shared_ptr<Group>> groups;
    std::vector<Track> tracks;
    std::vector<Transition> transitions;
    // Nested open blocks, innermost last.
    std::vector<Frame> stack;
    bool enabled = true;

    // Linear progress 0..1 of a committed group at `t` (repeats and reversals folded in).
    double progress(const Group& g, double t) const {
        // Example: start 10, duration 2, t = 13 gives p = 1.5. With autoreverse alone that is 0.5
        // on the way back, with repeat alone 0.5 of the second cycle, and with both fmod(1.5, 2)
        // folds to 0.5. During the delay p <= 0, so the start value shows.
        if (!g.committed) return 0;
        // A zero duration jumps straight to the end once the start time is reached.
        if (g.duration <= 0) return t >= g.start ? 1 : 0;
        double p = (t - g.start) / g.duration;
        if (p <= 0) return 0;
        if (g.options.repeat) {
            if (g.options.autoreverse) {
                double cycle = std::fmod(p, 2.0);
                return cycle <= 1 ? cycle : 2 - cycle;
            }
            return std::fmod(p, 1.0);
        }
        // A non-repeating autoreverse ends back at progress 0, the from value.
        if (g.options.autoreverse) return p >= 2 ? 0 : (p <= 1 ? p : 2 - p);
        return std::min(p, 1.0);
    }

    AnimatedValue valueOf(const Track& tr, double t) const {
        // A single value stays constant for the whole time.
        if (tr.values.size() == 1) return tr.values.front();
        double p = curveValue(tr.group->options.curve, progress(*tr.group, t));
        std::size_t n = tr.values.size();
        std::vector<double> kt = tr.keyTimes;
        // Missing or mismatched key times are spread evenly: for 3 values they are 0, 0.5 and 1.
        if (kt.size() != n) {
            kt.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                kt[i] = double(i) / double(n - 1);
        }
        if (p <= kt.front()) return tr.values.front();
        if (p >= kt.back()) return tr.values.back();
        // The curve is applied to the whole progress before a segment is picked. With key times
        // {0, 0.5, 1} and p = 0.75, segment 1 is chosen with local = 0.5; a zero-length segment
        // takes its later value.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (p <= kt[i + 1]) {
                double span = kt[i + 1] - kt[i];
                double local = span > 0 ? (p - kt[i]) / span : 1;
                return interpolate(tr.values[i], tr.values[i + 1], local);
            }
        }
        return tr.values.back();
    }

    void finish(const std::shared_ptr<Group>& g, bool finished) {
        // The done flag makes timers, posts and removals that race for the same group complete it
        // only once.
        if (g->done) return;
        g->done = true;
        // The group's tracks and transitions are dropped before the completion runs, so the
        // completion sees the view at rest and can start new animations.
        std::erase_if(tracks, [&](const Track& t) { return t.group == g; });
        std::erase_if(transitions, [&](const Transition& t) { return t.group == g; });
        std::erase(groups, g);
        if (g->completion) {
            // The completion is moved out first, so it cannot run again even if it re-enters the
            // animator.
            auto fn = std::move(g->completion);
            fn(finished && !g->anyCancelled);
        }
    }

    // A group lost its last track early: its completion runs on the next turn of the loop.
    void finishSoon(const std::shared_ptr<Group>& g) {
        std::weak_ptr<Group> weak = g;
        // A weak pointer is captured: after reset() drops every owner, the lock fails and no
        // completion runs.
        fnd::RunLoop::main().post([this, weak] {
            if (auto group = weak.lock()) finish(group, false);
        });
    }

    void removeTrack(std::vector<Track>::iterator it) {
        auto g = it->group;
        // Erasing invalidates the callers' iterators, which is why loops over tracks restart from
        // begin() after each call.
        tracks.erase(it);
        g->anyCancelled = true;
        // An uncommitted group may still receive tracks in its open block; its commit will
        // schedule the finish.
        if (--g->liveTracks <= 0 && g->committed) finishSoon(g);
    }

    void commit(const std::shared_ptr<Group>& g) {
        g->committed = true;
        // The start time includes the delay, so progress stays 0 until the delay has passed.
        g->start = now() + g->delay;
        if (g->options.repeat) return; // ends only when replaced or removed
        // Example: delay 0.5, duration 1 and autoreverse give a finish 2.5 seconds after commit.
        double total = g->delay + g->duration * (g->options.autoreverse ? 2 : 1);
        std::weak_ptr<Group> weak = g;
        fnd::RunLoop::main().performAfter(std::max(0.0, total), std::weak_ptr<void>(g), "animation",
                                          [this, weak] {
                                              if (auto group = weak.lock()) finish(group, true);
                                          });
    }

    std::shared_ptr<Group> begin() {
        auto g = std::make_shared<Group>();
        groups.push_back(g);
        stack.push_back({g});
        return g;
    }
};

Animator& Animator::shared() {
    // A function-local static, made on first use and kept for the life of the process.
    static Animator a;
    return a;
}

Animator::Animator() : m_impl(std::make_unique<Impl>()) {}

bool Animator::isRecording() const {
    // A null frame pushed by performWithoutAnimation makes this false even inside an open block.
    return m_impl->enabled && !m_impl->stack.empty() && m_impl->stack.back().group != nullptr;
}

void Animator::record(View* view, AnimatedProperty p, const AnimatedValue& from, const AnimatedValue& to) {
    if (!isRecording()) return;
    auto& im = *m_impl;
    auto it = std::find_if(im.tracks.begin(), im.tracks.end(),
                           [&](const Impl::Track& t) { return t.view == view && t.prop == p; });
    // The view's earlier animation of this property is cancelled, and its group's completion will
    // report false.
    if (it != im.tracks.end()) im.removeTrack(it);
    auto g = im.stack.back().group;
    im.tracks.push_back({view, p, {from, to}, {}, g});
    ++g->liveTracks;
}

std::optional<AnimatedValue> Animator::presentationValue(const View* view, AnimatedProperty p) const {
    const auto& im = *m_impl;
    // nullopt means the view shows its model value.
    if (im.tracks.empty()) return std::nullopt;
    for (const auto& t : im.tracks)
        if (t.view == view && t.prop == p) return im.valueOf(t, now());
    return std::nullopt;
}

bool Animator::hasAnimations(const View* view) const {
    for (const auto& t : m_impl->tracks)
        if (t.view == view) return true;
    for (const auto& t : m_impl->transitions)
        if (t.view == view) return true;
    return false;
}

bool Animator::blocksInteraction(const View* view) const {
    double t = now();
    // The check is t < start + duration, so the delay also blocks touches; a repeating group
    // blocks for as long as it lasts.
    for (const auto& tr : m_impl->tracks)
        if (tr.view == view && !tr.group->options.allowUserInteraction && tr.group->committed &&
            (tr.group->options.repeat || t < tr.group->start + tr.group->duration))
            return true;
    return false;
}

bool Animator::isAnimating() const {
    return !m_impl->tracks.empty() || !m_impl->transitions.empty();
}

std::optional<Animator::TransitionState> Animator::transitionState(const View* view) const {
    for (const auto& tr : m_impl->transitions) {
        if (tr.view != view) continue;
        double p = curveValue(tr.group->options.curve, m_impl->progress(*tr.group, now()));
        TransitionState s;
        if (tr.kind == AnimationTransition::FlipFromLeft || tr.kind == AnimationTransition::FlipFromRight) {
            s.flipping = true;
            // Example: at p = 0.25 the scale is about 0.707, and it reaches 0 at the midpoint,
            // where the picture switches to the new look.
            s.scaleX = std::fabs(std::cos(std::numbers::pi * p));
            if (p < 0.5) s.oldPicture = tr.old;
        } else {
            s.oldPicture = tr.old;
            s.oldAlpha = 1 - p;
        }
        return s;
    }
    return std::nullopt;
}

void Animator::viewDestroyed(const View* view) {
    auto& im = *m_impl;
    for (auto it = im.tracks.begin(); it != im.tracks.end();) {
        if (it->view == view) {
            im.removeTrack(it);
            it = im.tracks.begin();
        } else {
            ++it;
        }
    }
    std::erase_if(im.transitions, [&](const Impl::Transition& t) { return t.view == view; });
}

void Animator::reset() {
    m_impl->tracks.clear();
    m_impl->transitions.clear();
    m_impl->groups.clear();
    m_impl->stack.clear();
    m_impl->enabled = true;
}

// --- the public calls ---

void beginAnimations() {
    // Must be paired with commitAnimations, which pops this group's frame.
    Animator::shared().impl().begin();
}

namespace {
Animator::Impl::Group* openGroup() {
    auto& im = Animator::shared().impl();
    // Null outside any block or under performWithoutAnimation, so the setters below are then
    // ignored.
    if (im.stack.empty() || !im.stack.back().group) return nullptr;
    return im.stack.back().group.get();
}
} // namespace

void setAnimationDuration(double d) {
    // Negative durations become 0.
    if (auto* g = openGroup()) g->duration = std::max(0.0, d);
}
void setAnimationDelay(double d) {
    if (auto* g = openGroup()) g->delay = std::max(0.0, d);
}
void setAnimationCurve(AnimationCurve c) {
    if (auto* g = openGroup()) g->options.curve = c;
}
void setAnimationBeginsFromCurrentState(bool b) {
    if (auto* g = openGroup()) g->options.beginFromCurrentState = b;
}
void setAnimationDidStop(AnimationCompletion fn) {
    if (auto* g = openGroup()) g->completion = std::move(fn);
}

void commitAnimations() {
    auto& im = Animator::shared().impl();
    // A commit without a begin is ignored.
    if (im.stack.empty()) return;
    auto g = im.stack.back().group;
    im.stack.pop_back();
    // A null frame is popped without committing anything. A group with no tracks is still
    // committed, and its completion runs when its time is up.
    if (g) im.commit(g);
}

void animate(double duration, double delay, const AnimationOptions& options,
             const std::function<void()>& animations, AnimationCompletion completion) {
    auto& im = Animator::shared().impl();
    auto g = im.begin();
    g->duration = std::max(0.0, duration);
    // Negative delays become 0.
    g->delay = std::max(0.0, delay);
    // The group is set up before the block runs, so every change the block records goes into this
    // group.
    g->options = options;
    g->completion = std::move(completion);
    if (animations) animations();
    commitAnimations();
}

void animate(double duration, const std::function<void()>& animations, AnimationCompletion completion) {
    animate(duration, 0, AnimationOptions{}, animations, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes) {
    auto& im = Animator::shared().impl();
    // The null frame stops record() until it is popped.
    im.stack.push_back({nullptr});
    if (changes) changes();
    im.stack.pop_back();
}

bool areAnimationsEnabled() {
    return Animator::shared().impl().enabled;
}
void setAnimationsEnabled(bool enabled) {
    Animator::shared().impl().enabled = enabled;
}

void transitionWithView(View* view, double duration, const AnimationOptions& options,
                        const std::function<void()>& animations, AnimationCompletion completion) {
    auto& im = Animator::shared().impl();
    // Without a view the changes still apply, and the completion is posted for the next turn,
    // reporting true.
    if (!view) {
        if (animations) animations();
        if (completion) fnd::RunLoop::main().post([completion] { completion(true); });
        return;
    }
    // The old look is captured before the changes, at the main screen's scale.
    gfx::Image old = view->snapshot(Screen::mainScreen().scale());
    auto g = im.begin();
    g->duration = std::max(0.0, duration);
    g->options = options;
    g->completion = std::move(completion);
    // The changes apply at once, without tracks, so only the picture transition is seen.
    performWithoutAnimation(animations);
    AnimationTransition kind = options.transition == AnimationTransition::None
                                   ? AnimationTransition::CrossDissolve
                                   : options.transition;
    // A view shows only one transition at a time; a newer one replaces the older.
    std::erase_if(im.transitions, [&](const Animator::Impl::Transition& t) { return t.view == view; });
    im.transitions.push_back({view, old, kind, g});
    commitAnimations();
}

void transitionFromView(View* from, std::shared_ptr<View> to, double duration,
                        const AnimationOptions& options, AnimationCompletion completion) {
    if (!from || !to) return;
    View* container = from->superview();
    // Without a superview nothing is replaced and only the completion is posted.
    if (!container) {
        if (completion) fnd::RunLoop::main().post([completion] { completion(true); });
        return;
    }
    // Keeps `from` alive across removeFromSuperview, in case the superview held its last owner.
    auto keep = from->sharedFromThis();
    transitionWithView(
        container, duration, options,
        [&] {
            // If `from` is somehow not found, `to` is appended at the end.
            auto idx = container->indexOfSubview(from).value_or(container->subviews().size());
            from->removeFromSuperview();
            container->insertSubview(to, idx);
        },
        std::move(completion));
}

namespace {

// Keyframes get a group of their own that is never on the stack, so an open block cannot capture
// it; it is committed at once.
void addKeyframes(View* view, AnimatedProperty prop, std::vector<AnimatedValue> values,
                  std::vector<double> keyTimes, double duration, AnimationCurve curve,
                  AnimationCompletion completion) {
    auto& im = Animator::shared().impl();
    // With no view or no values nothing starts and the completion is never called.
    if (!view || values.empty()) return;
    auto it = std::find_if(im.tracks.begin(), im.tracks.end(),
                           [&](const Animator::Impl::Track& t) { return t.view == view && t.prop == prop; });
    if (it != im.tracks.end()) im.removeTrack(it);
    auto g = std::make_shared<Animator::Impl::Group>();
    im.groups.push_back(g);
    g->duration = std::max(0.0, duration);
    g->options.curve = curve;
    g->completion = std::move(completion);
    // Key times that do not match the value count are dropped, and valueOf falls back to equal
    // steps.
    if (keyTimes.size() != values.size()) keyTimes.clear();
    im.tracks.push_back({view, prop, std::move(values), std::move(keyTimes), g});
    g->liveTracks = 1;
    im.commit(g);
}

} // namespace

void animateCenterAlongPath(View* view, const KeyframePath& path, double duration, AnimationCurve curve,
                            AnimationCompletion completion) {
    std::vector<AnimatedValue> values(path.points.begin(), path.points.end());
    std::vector<double> keyTimes = path.keyTimes;
    // Paced key times follow the cumulative length. For example, points (0,0), (3,4), (3,10) have
    // segment lengths 5 and 6, giving key times 0, 5/11 and 1.
    if (path.paced && path.points.size() > 1) {
        keyTimes.assign(path.points.size(), 0);
        double total = 0;
        for (std::size_t i = 1; i < path.points.size(); ++i) {
            total +=
                std::hypot(path.points[i].x - path.points[i - 1].x, path.points[i].y - path.points[i - 1].y);
            keyTimes[i] = total;
        }
        for (auto& k : keyTimes)
            k = total > 0 ? k / total : 0;
        // When every point is the same, the path has no length, so equal steps are used.
        if (total <= 0)
            for (std::size_t i = 0; i < keyTimes.size(); ++i)
                keyTimes[i] = double(i) / double(keyTimes.size() - 1);
    }
    addKeyframes(view, AnimatedProperty::Center, std::move(values), std::move(keyTimes), duration, curve,
                 std::move(completion));
}

void animateAlphaKeyframes(View* view, std::vector<double> values, std::vector<double> keyTimes,
                           double duration, AnimationCompletion completion) {
    std::vector<AnimatedValue> v(values.begin(), values.end());
    // Alpha keyframes always use the linear curve between values.
    addKeyframes(view, AnimatedProperty::Alpha, std::move(v), std::move(keyTimes), duration,
                 AnimationCurve::Linear, std::move(completion));
}

void animateTransformKeyframes(View* view, std::vector<gfx::AffineTransform> values,
                               std::vector<double> keyTimes, double duration,
                               AnimationCompletion completion) {
    std::vector<AnimatedValue> v(values.begin(), values.end());
    addKeyframes(view, AnimatedProperty::Transform, std::move(v), std::move(keyTimes), duration,
                 AnimationCurve::Linear, std::move(completion));
}

void removeAllAnimations(View* view) {
    auto& im = Animator::shared().impl();
    // Each removed track marks its group cancelled, so its completion reports false on the next
    // loop turn.
    for (auto it = im.tracks.begin(); it != im.tracks.end();) {
        if (it->view == view) {
            im.removeTrack(it);
            it = im.tracks.begin();
        } else {
            ++it;
        }
    }
    // Transitions are also finished on the next turn as cancelled, whether or not their group has
    // reached its time.
    for (auto it = im.transitions.begin(); it != im.transitions.end();) {
        if (it->view == view) {
            auto g = it->group;
            g->anyCancelled = true;
            it = im.transitions.erase(it);
            im.finishSoon(g);
        } else {
            ++it;
        }
    }
}

} // namespace ui
