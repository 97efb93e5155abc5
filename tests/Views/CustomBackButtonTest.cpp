/*
 * Tests free functions that place custom buttons on a view controller's navigation item. These
 * cover a back button titled after the screen below, a small arrow-only back button, image and
 * titled side buttons, and a logo or custom title view. makeStack builds a fresh window root each
 * time, with a titled root screen and a pushed screen, so the functions have a stack to read. The
 * checks cover sizes and insets derived from a 12-point bold title or an image size, which screens
 * get no button, and whether pressing back pops the screen or calls a CustomBackButtonHandler.
 */
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/NavigationController.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

// Width of a string in the 12-point bold system font that titled buttons use, so expected widths
// follow the real text measure.
double boldTwelveWidth(const std::string& s) {
    text::TextStyle style;
    style.font = gfx::Font::boldSystemFont(12);
    return text::measureText(s, style).width;
}

std::shared_ptr<ui::Button> buttonOf(const std::shared_ptr<ui::BarButtonItem>& item) {
    // Null when there is no item or when its custom view is not a button.
    return item ? std::dynamic_pointer_cast<ui::Button>(item->customView) : nullptr;
}

// A screen that handles its back button itself.
class CountingScreen : public ui::ViewController, public CustomBackButtonHandler {
public:
    // Counts presses; the test expects this call to replace popping.
    void backButtonPressed() override { ++presses; }
    int presses = 0;
};

class CustomBackButtonTest : public UITest {
protected:
    // A navigation stack of a root titled `rootTitle` and a pushed screen.
    void makeStack(const std::string& rootTitle, std::shared_ptr<ui::ViewController> top = nullptr) {
        // Each call replaces root, nav and pushed and sets a new window root, so the cases in one
        // test do not share a stack.
        root = std::make_shared<ui::ViewController>();
        root->setTitle(rootTitle);
        nav = std::make_shared<ui::NavigationController>(root);
        window->setRootViewController(nav);
        pushed = top ? top : std::make_shared<ui::ViewController>();
        nav->pushViewController(pushed, false);
        // Lets the push settle before any button is set.
        runUntilIdle();
    }
    std::shared_ptr<ui::ViewController> root, pushed;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(CustomBackButtonTest, TitledBackButtonIsSizedByTheTitleBelow) {
    struct Case {
        std::string below;
        double width;
    };
    // The width is the title width plus 26, which is the 17-point left and 9-point right title
    // insets. With an empty title, only the 26 is left.
    const Case cases[] = {
        {"Storylets", boldTwelveWidth("Storylets") + 26},
        {"", 26}, // an untitled screen below measures nothing
    };
    for (const auto& c : cases) {
        makeStack(c.below);
        setCustomBackButton(*pushed);
        auto button = buttonOf(pushed->navigationItem().leftBarButtonItem);
        ASSERT_TRUE(button) << c.below;
        EXPECT_EQ(button->bounds().size, (gfx::Size{c.width, 30})) << c.below;
        EXPECT_EQ(button->titleEdgeInsets(), (gfx::EdgeInsets{0, 17, 0, 9}));
        // value_or("?") makes a missing title fail the check rather than match the empty case.
        EXPECT_EQ(button->titleForState(ui::ControlState::Normal).value_or("?"), c.below);
        EXPECT_FALSE(button->backgroundImageForState(ui::ControlState::Normal).isNull());
        EXPECT_FALSE(button->backgroundImageForState(ui::ControlState::Highlighted).isNull());
        EXPECT_EQ(button->titleLabel().font(), gfx::Font::boldSystemFont(12));
        EXPECT_EQ(button->titleLabel().lineBreakMode(), text::LineBreakMode::TruncateTail);
    }
}

TEST_F(CustomBackButtonTest, RootScreenGetsNoBackButton) {
    makeStack("Home");
    // A screen at the bottom of the stack has nothing to go back to, so neither function gives it
    // a left item.
    setCustomBackButton(*root);
    setSmallBackButton(*root);
    EXPECT_EQ(root->navigationItem().leftBarButtonItem, nullptr);
    // Deeper screens are named after the screen just below them.
    pushed->setTitle("Second");
    auto third = std::make_shared<ui::ViewController>();
    nav->pushViewController(third, false);
    setCustomBackButton(*third);
    // Called on a screen below the top, the title still comes from the screen just below it, not
    // from the top screen.
    setCustomBackButton(*pushed);
    EXPECT_EQ(buttonOf(third->navigationItem().leftBarButtonItem)->titleForState(ui::ControlState::Normal),
              "Second");
    EXPECT_EQ(buttonOf(pushed->navigationItem().leftBarButtonItem)->titleForState(ui::ControlState::Normal),
              "Home");
    setCustomBackButton(*root);
    EXPECT_EQ(root->navigationItem().leftBarButtonItem, nullptr);
    // Not in a navigation controller at all.
    auto loose = std::make_shared<ui::ViewController>();
    setCustomBackButton(*loose);
    // A screen outside any navigation controller gets no back button either.
    setSmallBackButton(*loose);
    EXPECT_EQ(loose->navigationItem().leftBarButtonItem, nullptr);
}

TEST_F(CustomBackButtonTest, BackButtonPopsTheScreen) {
    makeStack("Home");
    setCustomBackButton(*pushed);
    auto button = buttonOf(pushed->navigationItem().leftBarButtonItem);
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // Time and an idle run loop let the pop finish before the stack is counted.
    advance(1);
    runUntilIdle();
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), root.get());
}

TEST_F(CustomBackButtonTest, ScreenWithItsOwnHandlerIsNotPopped) {
    auto screen = std::make_shared<CountingScreen>();
    makeStack("Home", screen);
    setSmallBackButton(*screen);
    auto button = buttonOf(screen->navigationItem().leftBarButtonItem);
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    advance(1);
    runUntilIdle();
    EXPECT_EQ(screen->presses, 1);
    // Two remaining screens show that the handler took the press instead of a pop.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(CustomBackButtonTest, SmallBackButtonFitsTheArrow) {
    makeStack("Home");
    setSmallBackButton(*pushed);
    auto button = buttonOf(pushed->navigationItem().leftBarButtonItem);
    ASSERT_TRUE(button);
    gfx::Image arrow = button->imageForState(ui::ControlState::Normal);
    ASSERT_FALSE(arrow.isNull());
    // The width is the arrow image width plus 24, which is the 14-point and 10-point image insets.
    EXPECT_EQ(button->bounds().size, (gfx::Size{arrow.size().width + 24, 30}));
    EXPECT_EQ(button->imageEdgeInsets(), (gfx::EdgeInsets{0, 14, 0, 10}));
    EXPECT_FALSE(button->adjustsImageWhenHighlighted);
}

TEST_F(CustomBackButtonTest, ImageButtonCentresTheImageVertically) {
    struct Case {
        double imageHeight;
        double inset;
    };
    // The vertical inset is (30 - image height) / 2, rounded down and never below 0: 20 gives 5,
    // 25 gives 2, and 30 and 44 give 0.
    const Case cases[] = {{20, 5}, {30, 0}, {44, 0}, {25, 2}};
    for (const auto& c : cases) {
        gfx::Image image = gfx::Image::blank({18, c.imageHeight});
        auto button = buttonOf(getCustomButtonItemWithImage(image, {}));
        ASSERT_TRUE(button);
        // The frame stays 30 high whatever the image height; only the insets change, and the width
        // is the image plus two 8-point insets.
        EXPECT_EQ(button->frame(), (gfx::Rect{0, 0, 18 + 16, 30})) << c.imageHeight;
        EXPECT_EQ(button->imageEdgeInsets(), (gfx::EdgeInsets{c.inset, 8, c.inset, 8})) << c.imageHeight;
    }
    auto noImage = buttonOf(getCustomButtonItemWithImage(gfx::Image{}, {}));
    // With no image, only the 16 points of insets remain.
    EXPECT_EQ(noImage->frame(), (gfx::Rect{0, 0, 16, 30}));
}

TEST_F(CustomBackButtonTest, SideButtonsFireTheirActionAndLandOnTheirSide) {
    makeStack("Home");
    int taps = 0;
    // Each action adds a different amount, so a total of 11 shows that both fired exactly once.
    setCustomRightButtonWithName(*pushed, "Edit", [&] { ++taps; });
    setCustomLeftButtonWithImage(*pushed, gfx::Image::blank({20, 20}), [&] { taps += 10; });
    auto right = buttonOf(pushed->navigationItem().rightBarButtonItem);
    auto left = buttonOf(pushed->navigationItem().leftBarButtonItem);
    ASSERT_TRUE(right && left);
    // A titled side button is the bold title width plus 24.
    EXPECT_EQ(right->bounds().size, (gfx::Size{boldTwelveWidth("Edit") + 24, 30}));
    EXPECT_EQ(right->titleEdgeInsets(), (gfx::EdgeInsets{0, 2, 0, 2}));
    EXPECT_FALSE(right->adjustsImageWhenHighlighted);
    EXPECT_TRUE(right->adjustsImageWhenDisabled);
    pushed->navigationItem().rightBarButtonItem->trigger();
    pushed->navigationItem().leftBarButtonItem->trigger();
    EXPECT_EQ(taps, 11);

    // Empty actions are accepted, and the button is still built.
    setCustomLeftButtonWithName(*pushed, "Done", {});
    setCustomRightButtonWithImage(*pushed, gfx::Image::blank({20, 20}), {});
    EXPECT_EQ(buttonOf(pushed->navigationItem().leftBarButtonItem)->titleForState(ui::ControlState::Normal),
              "Done");
    EXPECT_FALSE(buttonOf(pushed->navigationItem().rightBarButtonItem)
                     ->imageForState(ui::ControlState::Normal)
                     .isNull());
}

TEST_F(CustomBackButtonTest, LogoTitleAndBarBackground) {
    makeStack("Home");
    setCustomBackButton(*pushed);
    setCustomRightButtonWithName(*pushed, "Share", {});
    setLogoAsNavigationItemTitle(*pushed);
    auto logo = std::dynamic_pointer_cast<ui::ImageView>(pushed->navigationItem().titleView);
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->image().isNull());
    // Bars that cannot take a background image get it as layer contents instead.
    if (ui::NavigationBar::supportsBackgroundImage())
        EXPECT_FALSE(nav->navigationBar().backgroundImage().isNull());
    else
        EXPECT_FALSE(nav->navigationBar().layer().contents.isNull());
    // The logo set on the item is the title view the bar shows, since the pushed screen is on top.
    EXPECT_EQ(nav->navigationBar().titleView(), pushed->navigationItem().titleView);

    auto custom = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 30});
    setNavigationItemTitleView(*pushed, custom);
    EXPECT_EQ(nav->navigationBar().titleView(), custom);
    // Writes a snapshot of the bar to the test output folder and fails if the file cannot be
    // written.
    ASSERT_TRUE(nav->navigationBar().snapshot().writePNG(outputDir() / "bars-navbar.png"));
}

} // namespace
