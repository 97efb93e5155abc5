/*
 * Tests view animation through ui::animate and related calls. A change made in an animation block
 * sets the model value at once, while the presentation value moves from old to new as the
 * fixture's clock is advanced. Completion handlers receive true when an animation runs to its end,
 * and false when it is replaced, removed or loses its view; the false ones arrive after
 * runUntilIdle. Each test starts from a 100 × 100 red view in the fixture's window.
 */
#include "UITestSupport.h"

#include "Platform/UI/View.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using ui::View;

class AnimationTest : public UITest {
protected:
    std::shared_ptr<View> view = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    void SetUp() override {
        view->setBackgroundColor(kRed);
        window->addSubview(view);
    }
};

TEST_F(AnimationTest, ModelChangesAtOncePresentationFollowsTheClock) {
    std::optional<bool> finished;
    ui::AnimationOptions linear;
    linear.curve = ui::AnimationCurve::Linear;
    // One second, no delay, linear: alpha goes from 1 to 0 and centre x from 50 to 150. Each
    // quarter second therefore moves alpha by 0.25 and x by 25.
    ui::animate(
        1.0, 0, linear,
        [&] {
            view->setAlpha(0);
            view->setCenter({150, 50});
        },
        [&](bool f) { finished = f; });
    EXPECT_EQ(view->alpha(), 0);
    // The presentation still shows the starting value until time passes.
    EXPECT_EQ(view->presentationAlpha(), 1);
    struct Step {
        double advanceBy;
        double alpha;
        double x;
    } steps[] = {{0.25, 0.75, 75}, {0.25, 0.5, 100}, {0.25, 0.25, 125}};
    for (const auto& s : steps) {
        advance(s.advanceBy);
        EXPECT_NEAR(view->presentationAlpha(), s.alpha, 1e-9);
        EXPECT_NEAR(view->presentationCenter().x, s.x, 1e-9);
        EXPECT_FALSE(finished);
    }
    // The last quarter completes the animation, so finished becomes true and the presentation
    // rests on the model centre.
    advance(0.25);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(*finished);
    EXPECT_FALSE(view->hasRunningAnimations());
    EXPECT_EQ(view->presentationCenter(), gfx::Point(150, 50));
}

TEST_F(AnimationTest, CurvesShapeProgress) {
    struct Case {
        ui::AnimationCurve curve;
        double quarter; // value at t = 0.25
    } cases[] = {
        {ui::AnimationCurve::Linear, 0.25},
        {ui::AnimationCurve::EaseIn, 0.0935},
        {ui::AnimationCurve::EaseOut, 0.378},
        {ui::AnimationCurve::EaseInOut, 0.1291},
    };
    // Every curve maps 0 to 0 and 1 to 1 and differs only in between, which is checked at t = 0.25
    // within 0.01.
    for (const auto& c : cases) {
        EXPECT_NEAR(ui::curveValue(c.curve, 0.25), c.quarter, 0.01) << int(c.curve);
        EXPECT_DOUBLE_EQ(ui::curveValue(c.curve, 0), 0);
        EXPECT_DOUBLE_EQ(ui::curveValue(c.curve, 1), 1);
    }
    EXPECT_NEAR(ui::curveValue(ui::AnimationCurve::EaseInOut, 0.5), 0.5, 1e-6);
    // Easing in mirrors easing out.
    for (double t : {0.1, 0.3, 0.7})
        EXPECT_NEAR(ui::curveValue(ui::AnimationCurve::EaseIn, t) +
                        ui::curveValue(ui::AnimationCurve::EaseOut, 1 - t),
                    1, 1e-5);
}

TEST_F(AnimationTest, DelayHoldsTheStartValue) {
    ui::AnimationOptions o;
    o.curve = ui::AnimationCurve::Linear;
    // Half a second of delay, then one second of motion. At 0.4 s nothing has moved; at 1.0 s it
    // is half done, x = 0.5 × 100 = 50.
    ui::animate(1.0, 0.5, o, [&] { view->setFrame({100, 0, 100, 100}); });
    advance(0.4);
    EXPECT_EQ(view->presentationFrame().origin.x, 0);
    advance(0.6);
    EXPECT_NEAR(view->presentationFrame().origin.x, 50, 1e-9);
}

TEST_F(AnimationTest, ReplacedAnimationFinishesUnfinished) {
    std::vector<std::pair<int, bool>> done;
    ui::animate(
        1.0, [&] { view->setAlpha(0); },
        [&](bool f) {
            done.push_back({1, f});
        });
    advance(0.5);
    // The default curve applies here, so mid is whatever alpha is shown halfway, not assumed to be
    // 0.5.
    double mid = view->presentationAlpha();
    ui::animate(
        1.0, [&] { view->setAlpha(1); },
        [&](bool f) {
            done.push_back({2, f});
        });
    // The new animation starts from what was on screen.
    EXPECT_NEAR(view->presentationAlpha(), mid, 1e-9);
    // The replaced animation reports false on a later turn of the loop, not inside the second
    // animate call.
    runUntilIdle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::make_pair(1, false));
    advance(1.0);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], std::make_pair(2, true));
}

TEST_F(AnimationTest, NestedAndDisabledAnimations) {
    ui::animate(1.0, [&] {
        view->setAlpha(0.5);
        // The centre change applies at once even inside the animation block, while alpha still
        // animates from 1.
        ui::performWithoutAnimation([&] { view->setCenter({10, 10}); });
    });
    EXPECT_EQ(view->presentationCenter(), gfx::Point(10, 10));
    EXPECT_EQ(view->presentationAlpha(), 1);
    // Disabling animations makes animate apply its changes at once. The setting is not tied to
    // this view, so it is switched back on before the test ends.
    ui::setAnimationsEnabled(false);
    ui::animate(1.0, [&] { view->setTransform(gfx::AffineTransform::scale(2, 2)); });
    EXPECT_EQ(view->presentationTransform(), gfx::AffineTransform::scale(2, 2));
    ui::setAnimationsEnabled(true);
}

TEST_F(AnimationTest, OldStyleBeginCommit) {
    bool stopped = false;
    // The begin/commit form applies its settings to changes made between the two calls. With 0.2 s
    // linear to ty −100, 0.1 s shows −50.
    ui::beginAnimations();
    ui::setAnimationDuration(0.2);
    ui::setAnimationCurve(ui::AnimationCurve::Linear);
    ui::setAnimationDidStop([&](bool) { stopped = true; });
    view->setTransform(gfx::AffineTransform::translation(0, -100));
    ui::commitAnimations();
    advance(0.1);
    EXPECT_NEAR(view->presentationTransform().ty, -50, 1e-9);
    advance(0.1);
    EXPECT_TRUE(stopped);
}

TEST_F(AnimationTest, ScaleAndRotationInterpolateAsTransforms) {
    ui::AnimationOptions o;
    o.curve = ui::AnimationCurve::Linear;
    // Scale 2 animated to identity, linear: at half time the diagonal entries are 1.5 and b stays
    // 0.
    view->setTransform(gfx::AffineTransform::scale(2, 2));
    ui::animate(1.0, 0, o, [&] { view->setTransform(gfx::AffineTransform::identity()); });
    advance(0.5);
    auto t = view->presentationTransform();
    EXPECT_NEAR(t.a, 1.5, 1e-9);
    EXPECT_NEAR(t.d, 1.5, 1e-9);
    EXPECT_NEAR(t.b, 0, 1e-9);
}

TEST_F(AnimationTest, KeyframePathPacedAndTimed) {
    ui::KeyframePath path;
    // The legs are 100 and 300 points, 400 in all. Paced motion over 4 s covers 100 points per
    // second, so 1 s reaches the corner (100, 0) and 3 s is 200 points down the second leg.
    path.points = {{0, 0}, {100, 0}, {100, 300}};
    path.paced = true;
    bool done = false;
    ui::animateCenterAlongPath(view.get(), path, 4.0, ui::AnimationCurve::Linear, [&](bool f) { done = f; });
    advance(1.0); // a quarter of 400 points
    EXPECT_NEAR(view->presentationCenter().x, 100, 1e-9);
    EXPECT_NEAR(view->presentationCenter().y, 0, 1e-9);
    advance(2.0);
    EXPECT_NEAR(view->presentationCenter().y, 200, 1e-9);
    advance(1.0);
    EXPECT_TRUE(done);
    EXPECT_EQ(view->presentationCenter(), view->center()); // the model centre was not moved

    // Alpha values 1, 0, 1 at key times 0, 0.2 and 1 over one second. At 0.2 s alpha is 0; at 0.6
    // s the animation is halfway through the 0.2–1 segment, so alpha is 0.5.
    ui::animateAlphaKeyframes(view.get(), {1, 0, 1}, {0, 0.2, 1}, 1.0);
    advance(0.2);
    EXPECT_NEAR(view->presentationAlpha(), 0, 1e-9);
    advance(0.4);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
}

TEST_F(AnimationTest, RepeatingAutoreverseRunsUntilRemoved) {
    ui::AnimationOptions o;
    o.curve = ui::AnimationCurve::Linear;
    o.repeat = true;
    o.autoreverse = true;
    std::optional<bool> finished;
    ui::animate(
        1.0, 0, o, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
    // With autoreverse, the second second runs back from 0 to 1, so 1.5 s shows 0.5.
    advance(1.5);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    advance(10);
    EXPECT_FALSE(finished);
    // A repeating animation ends only when removed. Its completion then reports false, and the
    // presentation snaps to the model alpha of 0.
    ui::removeAllAnimations(view.get());
    runUntilIdle();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    EXPECT_EQ(view->presentationAlpha(), 0);
}

TEST_F(AnimationTest, RenderingShowsTheMomentOfTheAnimation) {
    ui::AnimationOptions o;
    o.curve = ui::AnimationCurve::Linear;
    ui::animate(1.0, 0, o, [&] { view->setFrame({200, 0, 100, 100}); });
    // Halfway through, x has gone from 0 to 100, so the view covers 100–200: pixel 150 is red, and
    // pixel 50, which the view has left, is white.
    advance(0.5);
    gfx::Image img = window->render(1);
    EXPECT_EQ(img.pixel(150, 50), (gfx::PixelRGBA{255, 0, 0, 255}));
    EXPECT_EQ(img.pixel(50, 50), (gfx::PixelRGBA{255, 255, 255, 255}));
}

TEST_F(AnimationTest, AnimatingViewsTakeNoTouchesUnlessAllowed) {
    ui::animate(1.0, [&] { view->setAlpha(0.5); });
    // While an animation without allowUserInteraction runs, hit testing skips the view and the
    // point falls through to the window.
    EXPECT_EQ(window->hitTest({50, 50}, nullptr), window.get());
    advance(1.0);
    EXPECT_EQ(window->hitTest({50, 50}, nullptr), view.get());
    ui::AnimationOptions o;
    o.allowUserInteraction = true;
    ui::animate(1.0, 0, o, [&] { view->setAlpha(1); });
    EXPECT_EQ(window->hitTest({50, 50}, nullptr), view.get());
}

TEST_F(AnimationTest, FlipTransitionShowsOldThenNew) {
    auto container = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    auto front = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    front->setBackgroundColor(kRed);
    auto back = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    back->setBackgroundColor(kBlue);
    container->addSubview(front);
    view->removeFromSuperview();
    window->addSubview(container);
    bool done = false;
    ui::AnimationOptions o;
    o.transition = ui::AnimationTransition::FlipFromRight;
    o.curve = ui::AnimationCurve::Linear;
    // The swap in the view tree happens at once; only the picture is animated.
    ui::transitionFromView(front.get(), back, 0.6, o, [&](bool) { done = true; });
    EXPECT_EQ(front->superview(), nullptr);
    EXPECT_EQ(back->superview(), container.get());
    advance(0.15); // a quarter: the old face, narrowed
    gfx::Image img = window->render(1);
    EXPECT_EQ(img.pixel(50, 50), (gfx::PixelRGBA{255, 0, 0, 255}));
    EXPECT_EQ(img.pixel(5, 50), (gfx::PixelRGBA{255, 255, 255, 255}));
    advance(0.3); // three quarters: the new face
    img = window->render(1);
    EXPECT_EQ(img.pixel(50, 50), (gfx::PixelRGBA{0, 0, 255, 255}));
    // 0.15 + 0.3 + 0.16 = 0.61 s, which passes the 0.6 s duration.
    advance(0.16);
    EXPECT_TRUE(done);
    EXPECT_EQ(window->render(1).pixel(5, 50), (gfx::PixelRGBA{0, 0, 255, 255}));
}

TEST_F(AnimationTest, DyingViewEndsItsAnimations) {
    std::optional<bool> finished;
    ui::animate(
        1.0, [&] { view->setAlpha(0); }, [&](bool f) { finished = f; });
    view->removeFromSuperview();
    // With the view out of the window and the fixture's pointer reset, its animation must end with
    // false.
    view.reset();
    runUntilIdle();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
}

} // namespace
