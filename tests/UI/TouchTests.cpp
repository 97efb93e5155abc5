/*
 * Checks touch delivery and gesture recognition on two nested views that record every touch they
 * get. outer spans 0 to 200 in the window and inner spans 50 to 150 inside it, so a touch at (60,
 * 60) hits inner while outer's recognisers can still see it. Each test drives touches with the
 * TouchInjector and moves time with advance, so timers such as a double tap's wait or a long
 * press's duration run out on demand. A Recorder passes touches to View's own handlers only when
 * forward is set, which is how reaching the outer view through the chain is tested.
 */
#include "UITestSupport.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/View.h"

#include <gtest/gtest.h>

namespace {

using ui::GestureState;
using ui::View;

// Records the touches it gets; passes them on when told to.
class Recorder : public View {
public:
    using View::View;
    std::vector<std::string> log;
    bool forward = false;
    // Each phase is logged before any forwarding, so the log shows exactly what this view was
    // sent.
    void touchesBegan(const ui::TouchSet& t, const ui::Event* e) override {
        log.push_back("began");
        if (forward) View::touchesBegan(t, e);
    }
    void touchesMoved(const ui::TouchSet& t, const ui::Event* e) override {
        log.push_back("moved");
        if (forward) View::touchesMoved(t, e);
    }
    void touchesEnded(const ui::TouchSet& t, const ui::Event* e) override {
        log.push_back("ended");
        if (forward) View::touchesEnded(t, e);
    }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event* e) override {
        log.push_back("cancelled");
        if (forward) View::touchesCancelled(t, e);
    }
};

class TouchTest : public UITest {
protected:
    std::shared_ptr<Recorder> outer = std::make_shared<Recorder>(gfx::Rect{0, 0, 200, 200});
    std::shared_ptr<Recorder> inner = std::make_shared<Recorder>(gfx::Rect{50, 50, 100, 100});
    ui::TouchInjector finger;
    void SetUp() override {
        window->addSubview(outer);
        outer->addSubview(inner);
    }
};

// Without forwarding, inner keeps its touches and outer gets none.
TEST_F(TouchTest, TouchesGoToTheHitViewAndUpTheChainWhenPassedOn) {
    finger.touchDown({60, 60});
    finger.moveTo({70, 70});
    finger.touchUp();
    EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_TRUE(outer->log.empty());
    inner->forward = true;
    finger.tap({60, 60});
    // With forwarding on, outer sees the same tap through View's handlers.
    EXPECT_EQ(outer->log, (std::vector<std::string>{"began", "ended"}));
    // The touch stays with the view it began in, wherever it moves.
    inner->log.clear();
    finger.touchDown({60, 60});
    // (5, 5) lies outside inner, yet the move and the end still go to inner.
    finger.moveTo({5, 5});
    finger.touchUp();
    EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "moved", "ended"}));
    const auto& t = *finger.touches().front();
    // In inner's coordinates (5, 5) is 5 - 50 = -45 on each axis.
    EXPECT_EQ(t.locationInView(inner.get()), gfx::Point(-45, -45));
    // With nullptr the previous location is in window coordinates; the touch ended where it last
    // moved, so it is (5, 5) too.
    EXPECT_EQ(t.previousLocationInView(nullptr), gfx::Point(5, 5));
}

// While ignored, the tap is dropped outright; afterwards a tap brings began and ended, two
// entries.
TEST_F(TouchTest, IgnoringInteractionDropsNewTouches) {
    ui::Application::shared().beginIgnoringInteractionEvents();
    finger.tap({60, 60});
    EXPECT_TRUE(inner->log.empty());
    ui::Application::shared().endIgnoringInteractionEvents();
    finger.tap({60, 60});
    EXPECT_EQ(inner->log.size(), 2u);
}

TEST_F(TouchTest, TapRecognizerFiresAndCancelsTheViewsTouches) {
    int taps = 0;
    auto tap = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer& g) {
        EXPECT_EQ(g.state(), GestureState::Ended);
        ++taps;
    });
    outer->addGestureRecognizer(tap);
    // Recognising the tap cancels inner's touch, so inner logs began and then cancelled instead of
    // ended.
    finger.tap({60, 60}); // on the inner view: the outer view's recogniser sees it too
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_EQ(tap->locationInView(outer.get()), gfx::Point(60, 60));

    // Moving too far is no tap; the view keeps its touches.
    inner->log.clear();
    finger.touchDown({60, 60});
    // A 30-point move fails the tap, and inner then keeps and finishes its own sequence.
    finger.moveTo({90, 60});
    finger.touchUp();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(tap->state(), GestureState::Failed);
    EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "moved", "ended"}));

    // Without cancelling, the view sees the whole sequence as well.
    tap->setCancelsTouchesInView(false);
    inner->log.clear();
    finger.tap({60, 60});
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(TouchTest, DoubleTapAndSingleTapThatWaitsForIt) {
    std::vector<std::string> log;
    auto single = std::make_shared<ui::TapGestureRecognizer>([&](auto&) { log.push_back("single"); });
    auto dbl = std::make_shared<ui::TapGestureRecognizer>([&](auto&) { log.push_back("double"); });
    dbl->numberOfTapsRequired = 2;
    // single may fire only after dbl has failed, which for a lone tap takes the wait that
    // advance(0.4) lets pass.
    single->requireGestureRecognizerToFail(dbl);
    outer->addGestureRecognizer(single);
    outer->addGestureRecognizer(dbl);

    finger.tap({10, 10});
    EXPECT_TRUE(log.empty()) << "the single tap waits for the double tap to fail";
    advance(0.4);
    EXPECT_EQ(log, std::vector<std::string>{"single"});

    log.clear();
    // A second of quiet first, so the earlier tap cannot pair with these two, 0.1 seconds and 2
    // points apart.
    advance(1);
    finger.tap({10, 10});
    advance(0.1);
    finger.tap({12, 10});
    EXPECT_EQ(log, std::vector<std::string>{"double"});
    // Once the double tap has fired, single does not fire late.
    advance(1);
    EXPECT_EQ(log, std::vector<std::string>{"double"});
}

TEST_F(TouchTest, LongPressNeedsItsDurationAndStaysWithinItsMovement) {
    std::vector<GestureState> states;
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(
        [&](ui::GestureRecognizer& g) { states.push_back(g.state()); });
    // 0.2 seconds and 15 points are the limits each case is measured against.
    press->minimumPressDuration = 0.2;
    press->allowableMovement = 15;
    inner->addGestureRecognizer(press);
    struct Case {
        const char* name;
        double hold;
        double move;
        std::vector<GestureState> expected;
    } cases[] = {
        {"too short", 0.1, 0, {}},
        {"held", 0.25, 0, {GestureState::Began, GestureState::Ended}},
        {"moved within, then held",
         0.25,
         10,
         {GestureState::Began, GestureState::Changed, GestureState::Ended}},
        {"moved too far first", 0.25, 20, {}},
    };
    for (const auto& c : cases) {
        states.clear();
        finger.touchDown({60, 60});
        // A move beyond 15 points happens before the hold, so the press fails; one within it comes
        // after the press began and shows up as Changed.
        if (c.move > 0 && c.move > 15) finger.moveTo({60 + c.move, 60});
        advance(c.hold);
        if (c.move > 0 && c.move <= 15) finger.moveTo({60 + c.move, 60});
        finger.touchUp();
        // A second between cases lets any pending timers run out before the next touch.
        advance(1);
        EXPECT_EQ(states, c.expected) << c.name;
    }
}

TEST_F(TouchTest, LongPressExcludesTapOnTheSameTouch) {
    int taps = 0, presses = 0;
    auto tap = std::make_shared<ui::TapGestureRecognizer>([&](auto&) { ++taps; });
    auto press = std::make_shared<ui::LongPressGestureRecognizer>([&](ui::GestureRecognizer& g) {
        if (g.state() == GestureState::Began) ++presses;
    });
    inner->addGestureRecognizer(tap);
    inner->addGestureRecognizer(press);
    // Held for 0.6 seconds, the long press begins, and the same touch then yields no tap; a later
    // quick tap counts while presses stays 1.
    finger.touchDown({60, 60});
    advance(0.6);
    finger.touchUp();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 0);
    finger.tap({60, 60});
    advance(1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);
}

TEST_F(TouchTest, DelegateCanRefuseTouchesAndBeginning) {
    struct Refuser : ui::GestureRecognizerDelegate {
        bool receive = true, begin = true;
        bool shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch&) override { return receive; }
        bool gestureRecognizerShouldBegin(ui::GestureRecognizer&) override { return begin; }
    };
    auto d = std::make_shared<Refuser>();
    int taps = 0;
    auto tap = std::make_shared<ui::TapGestureRecognizer>([&](auto&) { ++taps; });
    tap->setDelegate(d);
    inner->addGestureRecognizer(tap);
    // Refusing the touch, then refusing to begin, both leave taps at 0; only with both allowed
    // does the third tap count.
    d->receive = false;
    finger.tap({60, 60});
    d->receive = true;
    d->begin = false;
    finger.tap({60, 60});
    EXPECT_EQ(taps, 0);
    d->begin = true;
    finger.tap({60, 60});
    EXPECT_EQ(taps, 1);
}

TEST_F(TouchTest, PanAndSwipe) {
    std::vector<GestureState> pans;
    gfx::Point translation;
    auto pan = std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& g) {
        pans.push_back(g.state());
        translation = static_cast<ui::PanGestureRecognizer&>(g).translationInView(nullptr);
    });
    outer->addGestureRecognizer(pan);
    // A 100-point drag down in four steps gives Began, at least one Changed, and Ended, with
    // translation (0, 100).
    finger.drag({20, 20}, {20, 120}, 4, 0.01);
    ASSERT_GE(pans.size(), 3u);
    EXPECT_EQ(pans.front(), GestureState::Began);
    EXPECT_EQ(pans.back(), GestureState::Ended);
    EXPECT_EQ(translation, gfx::Point(0, 100));
    // The pan is removed so it does not compete with the swipe for the next drags.
    outer->removeGestureRecognizer(pan.get());

    int swipes = 0;
    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([&](auto&) { ++swipes; });
    // direction takes a bit mask of SwipeDirection values, hence the cast to unsigned.
    swipe->direction = unsigned(ui::SwipeDirection::Left);
    outer->addGestureRecognizer(swipe);
    finger.drag({150, 20}, {50, 20}, 4, 0.01);
    EXPECT_EQ(swipes, 1);
    finger.drag({50, 20}, {150, 20}, 4, 0.01); // the wrong way
    EXPECT_EQ(swipes, 1);
}

TEST_F(TouchTest, ControlEventsFromTouches) {
    auto button = std::make_shared<ui::Control>(gfx::Rect{0, 0, 100, 40});
    window->addSubview(button);
    std::vector<std::string> events;
    // Each handler captures events by reference and its own name by value, so the name outlives
    // this call.
    auto note = [&](const char* name) { return [&events, name](ui::Control&) { events.push_back(name); }; };
    button->addTarget(ui::ControlEvent::TouchDown, note("down"));
    button->addTarget(ui::ControlEvent::TouchUpInside, note("upInside"));
    button->addTarget(ui::ControlEvent::TouchUpOutside, note("upOutside"));
    button->addTarget(ui::ControlEvent::TouchDragExit, note("exit"));
    finger.touchDown({10, 10});
    EXPECT_TRUE(button->isHighlighted());
    finger.touchUp();
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
    events.clear();
    finger.touchDown({10, 10});
    // y = 60 is 20 points below the 40-point control, still within its slop, so no exit; y = 200
    // is past it, giving exit and then upOutside.
    finger.moveTo({10, 60}); // still within the slop around the control
    finger.moveTo({10, 200});
    finger.touchUp();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "upOutside"}));
    events.clear();
    // A disabled control sends no events for a full tap.
    button->setEnabled(false);
    finger.tap({10, 10});
    EXPECT_TRUE(events.empty());
    button->setEnabled(true);
    // Only the TouchDown handlers are removed; the upInside handler still fires.
    button->removeTargets(nullptr, ui::ControlEvent::TouchDown);
    finger.tap({10, 10});
    EXPECT_EQ(events, std::vector<std::string>{"upInside"});
}

TEST_F(TouchTest, FirstResponderIsOneAtATime) {
    struct Field : View {
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto a = std::make_shared<Field>(), b = std::make_shared<Field>();
    // b taking first responder takes it from a, so only one holds it at a time.
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    // outer cannot become first responder and the call reports that.
    EXPECT_FALSE(outer->becomeFirstResponder());
    // Once b is destroyed, there is no current first responder.
    b.reset();
    EXPECT_EQ(ui::Responder::currentFirstResponder(), nullptr);
}

} // namespace
