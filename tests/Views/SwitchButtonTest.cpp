/*
 * Tests two controls. SwitchButton is a segmented switch whose slider button, drawn above the
 * segment buttons, can be dragged or tapped; it reports the chosen index to its delegate once the
 * touch ends. CircleProgressView is a 24-point pie with a ring and a wedge; in indeterminate mode
 * it steps its own progress on a timer. Touches go through TouchInjector and time through
 * advance().
 */
#include "Classes/Views/SwitchButton.h"
#include "Classes/Views/CircleProgressView.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/TouchInjector.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Listener records each index the switch reports, in order, so a test can check both the count and
// the sequence of reports.
struct Listener : SwitchButtonDelegate {
    std::vector<long> indexes;
    void switchButton(SwitchButton&, long index) override { indexes.push_back(index); }
};

class SwitchButtonTest : public UITest {
protected:
    // A two-position switch 292 points wide at (14, 100) in the window.
    std::shared_ptr<SwitchButton> makeSwitch(double width = 292, std::vector<SwitchButtonSegment> segments = {
                                                                     {"Statistics", ""}, {"Graph", ""}}) {
        // The height is fixed at 30. A new Listener is made on each call, so indexes only hold
        // reports from the switch just built.
        auto s = std::make_shared<SwitchButton>(gfx::Rect{14, 100, width, 30}, segments);
        listener = std::make_shared<Listener>();
        s->setDelegate(listener);
        window->addSubview(s);
        return s;
    }
    std::shared_ptr<Listener> listener;
};

TEST_F(SwitchButtonTest, SegmentsShareTheWidth) {
    struct Case {
        double width;
        std::size_t count;
        std::vector<double> xs;
        double segmentWidth;
    };
    // Each segment is (W - 4)/n wide, starting 2 points in, at y 2 and 26 high. For example, W =
    // 304 and n = 3 give widths of 100 at x 2, 102 and 202. With W = 0, the width stays at 0
    // rather than going negative, so both segments start at 2.
    const std::vector<Case> cases = {
        {292, 2, {2, 146}, 144}, {304, 3, {2, 102, 202}, 100},
        {100, 1, {2}, 96},       {0, 2, {2, 2}, 0}, // no room: empty segments, no negative widths
        {292, 0, {}, 0},                            // no segments at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " / " << c.count);
        std::vector<SwitchButtonSegment> segments;
        for (std::size_t i = 0; i < c.count; ++i)
            segments.push_back({"S" + std::to_string(i), ""});
        auto s = makeSwitch(c.width, segments);
        ASSERT_EQ(s->buttons().size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(s->buttons()[i]->frame(), (gfx::Rect{c.xs[i], 2, c.segmentWidth, 26}));
            EXPECT_EQ(s->buttons()[i]->titleForState(ui::ControlState::Normal), "S" + std::to_string(i));
        }
        // The slider is the last subview, so it draws above the segments.
        EXPECT_EQ(s->subviews().back(), s->slider()); // above the segments
        // With no segments there is no current button or index. moveToCurrent and a drag across
        // the switch must report nothing.
        if (c.count == 0) {
            EXPECT_FALSE(s->currentButton());
            EXPECT_FALSE(s->currentIndex());
            s->moveToCurrent();
            ui::TouchInjector(window.get()).drag({50, 115}, {150, 115});
            EXPECT_TRUE(listener->indexes.empty());
        } else {
            EXPECT_EQ(s->currentIndex(), 0);
            EXPECT_EQ(s->slider()->frame(), s->buttons()[0]->frame());
            EXPECT_EQ(s->slider()->titleForState(ui::ControlState::Normal), "S0");
        }
        s->removeFromSuperview();
    }
}

TEST_F(SwitchButtonTest, DraggingTheSliderStopsAtTheEdges) {
    struct Case {
        double dx;
        double sliderX;
        long currentWhileDragging;
    };
    // The slider starts at x 2 with width 144 and moves with the finger, clamped to the range 1 to
    // 147. The index follows the slider's centre against the segment boundary at 146. For example,
    // dx 60 puts the slider at 62 with centre 134, so it is still on the first segment. dx 80 puts
    // it at 82 with centre 154, so it is on the second.
    const std::vector<Case> cases = {
        {-50, 1, 0},   // past the left edge
        {400, 147, 1}, // past the right edge: W - 1 - width
        {60, 62, 0},   // centre 134, still on the first segment
        {80, 82, 1},   // centre 154, past the middle: the second at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        auto s = makeSwitch();
        ui::TouchInjector finger(window.get());
        const gfx::Point start = ui::TouchInjector::centerOf(s->slider().get());
        finger.touchDown(start);
        EXPECT_TRUE(s->slider()->isHighlighted());
        // The drag goes in two steps. The vertical offset of 3 on the second step does not change
        // the outcome.
        finger.moveTo({start.x + c.dx / 2, start.y});
        finger.moveTo({start.x + c.dx, start.y + 3});
        EXPECT_EQ(s->slider()->frame().minX(), c.sliderX);
        EXPECT_EQ(s->currentIndex(), c.currentWhileDragging);
        EXPECT_EQ(s->slider()->titleForState(ui::ControlState::Normal),
                  c.currentWhileDragging ? "Graph" : "Statistics");
        EXPECT_TRUE(listener->indexes.empty()); // only when the finger lifts

        finger.touchUp();
        EXPECT_EQ(listener->indexes, std::vector<long>{c.currentWhileDragging});
        EXPECT_FALSE(s->slider()->isHighlighted());
        // Once the animation has run, both the model frame and the presentation frame of the
        // slider match the current button. The slider is back to two subviews.
        advance(SwitchButton::kAnimationDuration + 0.01);
        EXPECT_EQ(s->slider()->frame(), s->currentButton()->frame()); // snapped onto it
        EXPECT_EQ(s->slider()->presentationFrame(), s->currentButton()->frame());
        EXPECT_EQ(s->slider()->subviews().size(), 2u); // the cross-fade pictures are gone
        s->removeFromSuperview();
    }
}

TEST_F(SwitchButtonTest, TappingSegments) {
    auto s = makeSwitch();
    ui::TouchInjector finger(window.get());
    // Tapping the already current segment, which lies under the slider, still reports its index
    // again.
    finger.tap(s->buttons()[1].get());
    EXPECT_EQ(s->currentIndex(), 1);
    EXPECT_EQ(listener->indexes, std::vector<long>{1});
    advance(0.3);
    // The selected segment lies under the slider: tapping it still reports.
    finger.tap(s->buttons()[1].get());
    EXPECT_EQ(listener->indexes, (std::vector<long>{1, 1}));
    advance(0.3);
    finger.tap(s->buttons()[0].get());
    EXPECT_EQ(listener->indexes, (std::vector<long>{1, 1, 0}));
    EXPECT_EQ(s->slider()->titleForState(ui::ControlState::Normal), "Statistics");
}

TEST_F(SwitchButtonTest, CancelledDragChangesNothing) {
    auto s = makeSwitch();
    ui::TouchInjector finger(window.get());
    const gfx::Point start = ui::TouchInjector::centerOf(s->slider().get());
    finger.touchDown(start);
    finger.moveTo({start.x + 20, start.y});
    finger.cancel();
    EXPECT_TRUE(listener->indexes.empty());
    // A cancelled drag leaves the slider where the finger took it (2 + 20 = 22), unhighlighted and
    // with no report.
    EXPECT_EQ(s->slider()->frame().minX(), 22);
    EXPECT_FALSE(s->slider()->isHighlighted());
}

TEST_F(SwitchButtonTest, FreedWhileCrossFading) {
    auto s = makeSwitch();
    // setCurrentAndMove starts a cross-fade. The switch is then freed, and advance(1) runs the
    // fade's completion with no switch left.
    s->setCurrentAndMove(s->buttons()[1].get());
    s->removeFromSuperview();
    s.reset();
    advance(1); // the fade's completion finds nothing
    SUCCEED();
}

// --- the progress pie ---

using CircleProgressViewTest = UITest;

// Is the pie filled at radius 4 from the centre, in each quarter: top right, bottom right, bottom
// left, top left?
std::vector<bool> filledQuarters(CircleProgressView& view) {
    // The 24-point view is rendered at scale 2, so it is 48 pixels square. Each sample sits 4
    // points from the centre (12, 12), with y growing downward, so -45° is top right. For -45°: x
    // = (12 + 2.83)·2 ≈ 29.7, which rounds to 30, and y = (12 - 2.83)·2 ≈ 18.3, which rounds to
    // 18. An alpha over 128 counts as filled.
    const gfx::Image picture = view.snapshot(2);
    std::vector<bool> filled;
    for (double deg : {-45.0, 45.0, 135.0, -135.0}) {
        const double a = deg * std::numbers::pi / 180;
        const int x = int(std::lround((12 + 4 * std::cos(a)) * 2));
        const int y = int(std::lround((12 + 4 * std::sin(a)) * 2));
        filled.push_back(picture.pixel(x, y).a > 128);
    }
    return filled;
}

TEST_F(CircleProgressViewTest, WedgeFillsClockwiseFromTwelve) {
    struct Case {
        double progress;
        bool spinning;
        std::vector<bool> quarters;
    };
    // In determinate mode the wedge grows clockwise from twelve by progress × 360°. In spinning
    // mode a quarter wedge starts at progress × 360° clockwise from twelve. For 0.9 it runs from
    // 324° to 414°, so only the top-right sample at 45° falls inside.
    const std::vector<Case> cases = {
        {0, false, {false, false, false, false}},
        {0.25, false, {true, false, false, false}},
        {0.5, false, {true, true, false, false}},
        {0.75, false, {true, true, true, false}},
        {1, false, {true, true, true, true}},
        {0, true, {true, false, false, false}},    // a quarter from twelve
        {0.25, true, {false, true, false, false}}, // a quarter from three
        {0.75, true, {false, false, false, true}}, // a quarter from nine
        {0.9, true, {true, false, false, false}},  // 234 to 324 degrees
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.progress << (c.spinning ? " spinning" : ""));
        auto view = std::make_shared<CircleProgressView>();
        view->setIndeterminateMode(c.spinning);
        view->setProgress(c.progress);
        EXPECT_EQ(filledQuarters(*view), c.quarters);
        // The ring at twelve o'clock is always there.
        EXPECT_GT(view->snapshot(2).pixel(24, 4).a, 128);
    }
    CircleProgressView view;
    view.setProgress(0.25);
    // Angles are in radians with y down: twelve is -π/2, and progress 0.25 ends at three, which is
    // 0.
    EXPECT_DOUBLE_EQ(view.wedgeAngles().first, -std::numbers::pi / 2);
    EXPECT_NEAR(view.wedgeAngles().second, 0, 1e-12);
    EXPECT_EQ(view.frame(), (gfx::Rect{0, 0, 24, 24}));
    EXPECT_FALSE(view.isOpaque());
}

// Each 0.05-second tick adds 0.05 to progress: 0.9 becomes 0.95, then 1.0, then wraps to 0.05. A
// second setIndeterminateMode(true) must not schedule a second step. Turning the mode off stops
// the stepping.
TEST_F(CircleProgressViewTest, SpinningStepsOncePerTick) {
    auto view = std::make_shared<CircleProgressView>();
    view->setProgress(0.9);
    view->setIndeterminateMode(true);
    view->setIndeterminateMode(true); // one pending step, not two
    advance(0.05);
    EXPECT_NEAR(view->progress(), 0.95, 1e-9);
    const auto draws = view->drawCount();
    advance(0.05);
    EXPECT_NEAR(view->progress(), 1.0, 1e-9);
    advance(0.05);
    EXPECT_NEAR(view->progress(), 0.05, 1e-9); // past 1: round again
    view->snapshot(1);
    EXPECT_GT(view->drawCount(), draws);
    view->setIndeterminateMode(false);
    advance(1);
    EXPECT_NEAR(view->progress(), 0.05, 1e-9);
}

TEST_F(CircleProgressViewTest, OddInputsAreHarmless) {
    auto view = std::make_shared<CircleProgressView>();
    // NaN is stored as 0 and 7 is clamped to 1, so progress stays in the range 0 to 1.
    view->setProgress(std::nan(""));
    EXPECT_EQ(view->progress(), 0);
    view->setProgress(7);
    EXPECT_EQ(view->progress(), 1);
    // A zero frame has no room for the ring or the wedge. At 8 points the ring fits but the
    // wedge's radius falls below 0, so drawing must cope with both.
    view->setFrame({0, 0, 0, 0});
    gfx::Context ctx({4, 4}, 1);
    view->drawRect(ctx, view->bounds()); // no room for ring or wedge
    view->setFrame({0, 0, 8, 8});
    view->drawRect(ctx, view->bounds()); // a ring, no wedge (radius below 0)

    // Freed while spinning: the pending step dies with it.
    view->setIndeterminateMode(true);
    view.reset();
    advance(1);
    SUCCEED();
}

} // namespace
