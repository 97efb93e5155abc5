// Animations on the run loop's clock: block animations of centre, bounds (frame), alpha, transform
// and background colour with durations, delays, curves and completions; view transitions (flip,
// cross-dissolve); keyframe animations along paths. A view's model value changes at once; what the
// screen shows (View::presentation*) is computed from the clock's time, so a test with the manual
// clock reaches any moment by advancing it. Completions run on the main run loop when their time
// has come. Main thread only; the animator is owned by the process.
#pragma once

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ui {

class View;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

enum class AnimationTransition {
    None = 0,
    FlipFromLeft = 1,
    FlipFromRight = 2,
    CurlUp = 3,
    CurlDown = 4,
    CrossDissolve = 5,
};

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowUserInteraction = false; // touches reach animating views only with this
    bool beginFromCurrentState = false;
    bool repeat = false; // repeats until replaced (completion never runs on its own)
    bool autoreverse = false;
    AnimationTransition transition = AnimationTransition::None;
};

using AnimationCompletion = std::function<void(bool finished)>;

// The block animation calls.
void animate(double duration, const std::function<void()>& animations, AnimationCompletion completion = {});
void animate(double duration, double delay, const AnimationOptions& options,
             const std::function<void()>& animations, AnimationCompletion completion = {});
// Changes made inside `changes` are not animated even inside an animation block.
void performWithoutAnimation(const std::function<void()>& changes);
bool areAnimationsEnabled();
void setAnimationsEnabled(bool enabled);

// Transitions: the view's old look turns into its new look (changed by `animations`).
void transitionWithView(View* view, double duration, const AnimationOptions& options,
                        const std::function<void()>& animations, AnimationCompletion completion = {});
// Replaces `from` by `to` in from's superview (at from's index) with a transition of that superview.
void transitionFromView(View* from, std::shared_ptr<View> to, double duration,
                        const AnimationOptions& options, AnimationCompletion completion = {});

// The old-style calls: properties changed between begin and commit animate together.
void beginAnimations();
void setAnimationDuration(double d);
void setAnimationDelay(double d);
void setAnimationCurve(AnimationCurve c);
void setAnimationBeginsFromCurrentState(bool b);
void setAnimationDidStop(AnimationCompletion fn);
void commitAnimations();

// A keyframe animation of a view's centre along a path of points (the platform's keyframe
// animation on "position"). keyTimes (0..1, one per point, increasing) default to equal time per
// segment; with `paced` the view moves at one speed over the path's length. The model centre is
// not changed (as with a layer animation added by hand): set it yourself when it should stay.
struct KeyframePath {
    std::vector<gfx::Point> points;
    std::vector<double> keyTimes;
    bool paced = false;
};
void animateCenterAlongPath(View* view, const KeyframePath& path, double duration, AnimationCurve curve,
                            AnimationCompletion completion = {});
// Keyframes of alpha and of a transform (each step linear between values).
void animateAlphaKeyframes(View* view, std::vector<double> values, std::vector<double> keyTimes,
                           double duration, AnimationCompletion completion = {});
void animateTransformKeyframes(View* view, std::vector<gfx::AffineTransform> values,
                               std::vector<double> keyTimes, double duration,
                               AnimationCompletion completion = {});

// Removes every animation of the view (completions run with finished = false).
void removeAllAnimations(View* view);

// The fraction of the curve at linear progress t (0..1).
double curveValue(AnimationCurve curve, double t);

// --- the engine (used by View) ---
enum class AnimatedProperty { Center = 0, Bounds = 1, Alpha = 2, Transform = 3, BackgroundColor = 4 };
using AnimatedValue = std::variant<gfx::Point, gfx::Rect, double, gfx::AffineTransform, gfx::Color>;

class Animator {
public:
    static Animator& shared();
    // True inside an animation block with animations enabled: View setters then call record().
    bool isRecording() const;
    // A property of `view` changes from `from` (the value shown now) to `to`.
    void record(View* view, AnimatedProperty p, const AnimatedValue& from, const AnimatedValue& to);
    std::optional<AnimatedValue> presentationValue(const View* view, AnimatedProperty p) const;
    bool hasAnimations(const View* view) const;
    bool isAnimating() const;
    // A view moving in an animation without allowUserInteraction takes no touches.
    bool blocksInteraction(const View* view) const;
    // An active transition of `view`: the picture to show instead of the view's own drawing for
    // the first half, and the horizontal scale (flip) or old picture's alpha (dissolve) now.
    struct TransitionState {
        gfx::Image oldPicture; // null once past the midpoint of a flip
        double scaleX = 1;
        double oldAlpha = 0; // cross-dissolve: the old picture drawn over with this alpha
        bool flipping = false;
    };
    std::optional<TransitionState> transitionState(const View* view) const;
    // A view is dying: its animations end (completions still run, finished = false).
    void viewDestroyed(const View* view);
    // Drops everything without calling completions (tests, between cases).
    void reset();

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    Animator();
    std::unique_ptr<Impl> m_impl;
};

} // namespace ui
