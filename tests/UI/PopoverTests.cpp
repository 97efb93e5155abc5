// The popover: where the box goes for anchors around the screen, what a tap outside it or inside
// it does, and the content screen's appearance calls.
#include "UITestSupport.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/PopoverController.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/ViewController.h"

#include <gtest/gtest.h>

namespace {

// Appends each appearance call to log by name, so a test can compare the exact order of
// willAppear, didAppear, willDisappear and didDisappear as the popover shows and hides its
// content.
class Content : public ui::ViewController {
public:
    std::vector<std::string> log;
    void viewWillAppear(bool) override { log.push_back("willAppear"); }
    void viewDidAppear(bool) override { log.push_back("didAppear"); }
    void viewWillDisappear(bool) override { log.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back("didDisappear"); }
};

// Counts how often the popover asks whether it may close and how often it reports that it closed;
// allow is the answer it gives when asked.
class Listener : public ui::PopoverControllerDelegate {
public:
    bool allow = true;
    int asked = 0, dismissed = 0;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override {
        ++asked;
        return allow;
    }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { ++dismissed; }
};

class PopoverTest : public UITest {
protected:
    // The tablet profile is applied before the window is made, so the window's bounds are the 768
    // by 1024 screen that the placement story checks below assume.
    PopoverTest() {
        ui::applyDeviceProfile(ui::DeviceProfile::tablet());
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(gfx::Color::white());
        window->makeKeyAndVisible();
        // host covers the whole window and is the view the anchor rects are given in, so anchor
        // and window coordinates agree.
        host = std::make_shared<ui::View>(window->bounds());
        window->addSubview(host);
    }
    std::shared_ptr<ui::View> host;
};

TEST_F(PopoverTest, BoxGoesWhereItFitsAndPointsAtTheAnchor) {
    struct Story {
        const char* name;
        gfx::Rect anchor;
        // A bit mask of PopoverArrowDirection values the popover may choose from; expected is the
        // one it should pick.
        unsigned allowed;
        ui::PopoverArrowDirection expected;
    };
    // The tablet window's size; it bounds every box and places the right-edge anchor at x = 718,
    // so that anchor spans 718 to 758.
    const double w = 768, h = 1024;
    const std::vector<Story> stories = {
        {"near the top: below it",
         {14, 14, 72, 72},
         ui::PopoverArrowDirectionAny,
         ui::PopoverArrowDirectionUp},
        {"near the bottom: above it",
         {350, 900, 60, 60},
         ui::PopoverArrowDirectionAny,
         ui::PopoverArrowDirectionDown},
        {"mid-height on the left: no room above or below, so to its right",
         {10, 480, 40, 60},
         ui::PopoverArrowDirectionAny,
         ui::PopoverArrowDirectionLeft},
        {"only sideways allowed, at the left edge",
         {10, 300, 40, 40},
         ui::PopoverArrowDirectionLeft | ui::PopoverArrowDirectionRight,
         ui::PopoverArrowDirectionLeft},
        {"only sideways allowed, at the right edge",
         {w - 50, 300, 40, 40},
         ui::PopoverArrowDirectionLeft | ui::PopoverArrowDirectionRight,
         ui::PopoverArrowDirectionRight},
        {"nothing fits: the first allowed, pushed inside",
         {300, 500, 40, 40},
         ui::PopoverArrowDirectionUp,
         ui::PopoverArrowDirectionUp},
    };
    // Each story gets its own content and popover, so nothing shown in one story carries into the
    // next.
    for (const auto& s : stories) {
        SCOPED_TRACE(s.name);
        auto content = std::make_shared<Content>();
        ui::PopoverController popover(content);
        // Unanimated, so the box's frame and the arrow can be checked at once.
        ASSERT_TRUE(popover.presentPopoverFromRect(s.anchor, host.get(), s.allowed, false));
        EXPECT_EQ(popover.popoverArrowDirection(), s.expected);
        const gfx::Rect box = popover.containerView()->frame();
        // Always whole, inside the window's margins, and touching the anchor on the arrow's side.
        EXPECT_GE(box.minX(), 0);
        EXPECT_GE(box.minY(), 0);
        EXPECT_LE(box.maxX(), w);
        EXPECT_LE(box.maxY(), h);
        // The story is picked out by its name's prefix: when nothing fits, the box does not touch
        // the anchor and is only required to stay kScreenMargin clear of the bottom edge.
        if (std::string(s.name).starts_with("nothing")) {
            EXPECT_LE(box.maxY(), h - ui::PopoverController::kScreenMargin);
        } else if (s.expected == ui::PopoverArrowDirectionUp) {
            // An up arrow means the box hangs below the anchor, so its top is the anchor's bottom:
            // for the first story, 14 + 72 = 86.
            EXPECT_EQ(box.minY(), s.anchor.maxY());
        } else if (s.expected == ui::PopoverArrowDirectionDown) {
            EXPECT_EQ(box.maxY(), s.anchor.minY());
        } else if (s.expected == ui::PopoverArrowDirectionLeft) {
            EXPECT_EQ(box.minX(), s.anchor.maxX());
        } else {
            EXPECT_EQ(box.maxX(), s.anchor.minX());
        }
        // The content screen sits inside the box at its size.
        EXPECT_EQ(content->view()->frame().size, popover.popoverContentSize());
        EXPECT_EQ(content->view()->window(), window.get());
        // Presenting again while the popover is shown is refused.
        EXPECT_FALSE(popover.presentPopoverFromRect(s.anchor, host.get(), s.allowed, false)); // already shown
        popover.dismissPopoverAnimated(false);
        EXPECT_FALSE(popover.isPopoverVisible());
        // After dismissal the content view is no longer in any view.
        EXPECT_EQ(content->view()->superview(), nullptr);
    }
}

TEST_F(PopoverTest, TapOutsideAsksThenClosesTapInsideReachesTheContent) {
    auto content = std::make_shared<Content>();
    auto popover = std::make_shared<ui::PopoverController>(content);
    // A 300 by 200 box below the top-left anchor stays well clear of (600, 900), the point that
    // later counts as outside.
    popover->setPopoverContentSize({300, 200});
    auto listener = std::make_shared<Listener>();
    popover->setDelegate(listener);
    // Animated this time; advance(1) lets the animation end so didAppear has been sent before the
    // log is checked.
    ASSERT_TRUE(
        popover->presentPopoverFromRect({14, 14, 72, 72}, host.get(), ui::PopoverArrowDirectionAny, true));
    advance(1);
    EXPECT_EQ(content->log, (std::vector<std::string>{"willAppear", "didAppear"}));

    int taps = 0;
    // The button sits in the content view, so this tap shows that touches inside the box reach the
    // content and do not count as outside.
    auto button = std::make_shared<ui::Button>(gfx::Rect(10, 10, 100, 40));
    button->addTarget(
        ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++taps; }, this);
    content->view()->addSubview(button);
    ui::TouchInjector finger;
    finger.tap(button.get());
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(popover->isPopoverVisible());

    // Refused: the tap outside asks once and the popover stays.
    listener->allow = false;
    finger.tap(gfx::Point{600, 900});
    EXPECT_EQ(listener->asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());

    // Allowed now: the same tap closes the popover, and advance lets the animated dismissal finish
    // before the disappear calls and the count are checked.
    listener->allow = true;
    finger.tap(gfx::Point{600, 900});
    advance(1);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(listener->dismissed, 1);
    EXPECT_EQ(content->log,
              (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));
    // Nothing of it stays in the window.
    EXPECT_EQ(window->subviews().size(), 1u);
    // A dismissal from code tells nobody.
    ASSERT_TRUE(
        popover->presentPopoverFromRect({14, 14, 72, 72}, host.get(), ui::PopoverArrowDirectionAny, false));
    // Dismissing from code does not send popoverControllerDidDismissPopover, so dismissed stays at
    // 1.
    popover->dismissPopoverAnimated(false);
    EXPECT_EQ(listener->dismissed, 1);
}

} // namespace
