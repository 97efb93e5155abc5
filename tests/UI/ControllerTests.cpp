/*
 * Checks view controller behaviour through a real window: lifecycle call order, memory warnings,
 * navigation push and pop, tab switching and modal presentation. Each Screen appends "name.event"
 * strings to the fixture's shared log, so a test clears the log and then compares the exact
 * sequence it expects. Animated steps only finish when advance moves the manual clock on, and the
 * TouchInjector sends taps through hit testing rather than calling actions directly.
 */
#include "UITestSupport.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/ViewController.h"

#include <gtest/gtest.h>

namespace {

using ui::ViewController;

// Writes its lifecycle calls to a shared log, prefixed with its name.
class Screen : public ViewController {
public:
    // The title is set to the screen's name, so navigation tests can compare bar titles and
    // back-button titles against the names.
    Screen(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {
        setTitle(m_name);
    }
    void viewDidLoad() override { m_log.push_back(m_name + ".load"); }
    void viewWillAppear(bool) override { m_log.push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { m_log.push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { m_log.push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { m_log.push_back(m_name + ".didDisappear"); }
    void viewDidUnload() override { m_log.push_back(m_name + ".unload"); }

private:
    std::string m_name;
    // Held by reference, so every screen made by one fixture writes to the same log; a screen must
    // not outlive the fixture that owns the log.
    std::vector<std::string>& m_log;
};

class ControllerTest : public UITest {
protected:
    std::vector<std::string> log;
    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
    ui::TouchInjector finger;
};

TEST_F(ControllerTest, RootOfTheWindowLoadsAndAppears) {
    auto a = screen("a");
    window->setRootViewController(a);
    EXPECT_EQ(log, (std::vector<std::string>{"a.load", "a.willAppear", "a.didAppear"}));
    // The root view is expected to start 20 points down and fill the rest of the 320-wide window.
    EXPECT_EQ(a->view()->frame(), gfx::Rect(0, 20, 320, 460));
    // The responder chain runs from the view to its controller and then to the window.
    EXPECT_EQ(a->view()->nextResponder(), a.get());
    EXPECT_EQ(a->nextResponder(), window.get());
}

TEST_F(ControllerTest, MemoryWarningUnloadsOnlyHiddenViews) {
    auto a = screen("a"), b = screen("b");
    window->setRootViewController(a);
    // Calling view() loads b's view without adding it to the window, so b is loaded but hidden and
    // is the only one the warning unloads.
    b->view();
    ui::Application::shared().receiveMemoryWarning();
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_FALSE(b->isViewLoaded());
    EXPECT_EQ(log.back(), "b.unload");
}

TEST_F(ControllerTest, NavigationPushPopWithAppearanceOrder) {
    auto root = screen("root"), second = screen("second"), third = screen("third");
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    log.clear();
    nav->pushViewController(second, true);
    // An animated push logs only the will-calls at once, appearing screen first; the did-calls
    // wait for the animation.
    EXPECT_EQ(log, (std::vector<std::string>{"second.load", "second.willAppear", "root.willDisappear"}));
    EXPECT_TRUE(nav->isTransitioning());
    // The two advances add up to 0.4 seconds, which the test expects to be enough to finish the
    // push.
    advance(0.2); // halfway: both screens on the move
    EXPECT_GT(second->view()->presentationFrame().origin.x, 0);
    EXPECT_LT(second->view()->presentationFrame().origin.x, 320);
    advance(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"second.load", "second.willAppear", "root.willDisappear",
                                             "second.didAppear", "root.didDisappear"}));
    EXPECT_EQ(root->view()->superview(), nullptr);
    EXPECT_EQ(second->navigationController(), nav.get());
    // The bar shows the title and a back button titled with the screen below.
    EXPECT_EQ(nav->navigationBar().titleText(), "second");
    ASSERT_TRUE(nav->navigationBar().backButton());
    EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "root");

    nav->pushViewController(third, false);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // Pushing a controller that is already on the stack leaves the count at 3.
    nav->pushViewController(third, false); // already there: nothing
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    log.clear();
    auto popped = nav->popToRootViewController(false);
    ASSERT_EQ(popped.size(), 2u);
    // The popped list runs from bottom to top, so second comes before third.
    EXPECT_EQ(popped[0], second);
    // Second was never on screen here, so only the appearing root and the leaving third log calls.
    EXPECT_EQ(log, (std::vector<std::string>{"root.willAppear", "third.willDisappear", "root.didAppear",
                                             "third.didDisappear"}));
    EXPECT_EQ(second->parentViewController(), nullptr);
    // With only the root left, a pop does nothing and returns false.
    EXPECT_FALSE(nav->popViewController(true)) << "the root stays";
    EXPECT_FALSE(nav->navigationBar().backButton());
}

TEST_F(ControllerTest, BackButtonTapPops) {
    auto root = screen("root"), second = screen("second");
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    nav->pushViewController(second, false);
    finger.tap(nav->navigationBar().backButton().get());
    // Half a second lets the animated pop started by the tap finish.
    advance(0.5);
    EXPECT_EQ(nav->topViewController(), root.get());
}

TEST_F(ControllerTest, BarItemsTitleViewAndBackground) {
    auto root = screen("root");
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    int taps = 0;
    auto item =
        std::make_shared<ui::BarButtonItem>("Edit", ui::BarButtonItemStyle::Bordered, [&] { ++taps; });
    // Setting the item on the top screen's navigation item puts the item's bar view straight into
    // the bar.
    root->navigationItem().setRightBarButtonItem(item);
    EXPECT_EQ(nav->navigationBar().rightView(), item->barView());
    finger.tap(item->barView().get());
    EXPECT_EQ(taps, 1);
    auto logo = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 30});
    root->navigationItem().titleView = logo;
    root->setTitle("root"); // any change shows the item again
    EXPECT_EQ(nav->navigationBar().titleView(), logo);
    // The logo is centred in the bar: (320 - 100) / 2 = 110 across and (44 - 30) / 2 = 7 down.
    EXPECT_EQ(logo->frame(), gfx::Rect(110, 7, 100, 30));
    EXPECT_TRUE(ui::NavigationBar::supportsBackgroundImage());
    // The screenshot goes to the test output directory for people to inspect.
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "navigation.png"));
}

TEST_F(ControllerTest, TabsSwitchScreensAndHideForPushedScreens) {
    auto a = screen("a"), b = screen("b"), pushed = screen("pushed");
    pushed->hidesBottomBarWhenPushed = true;
    auto nav = std::make_shared<ui::NavigationController>(a);
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav, b});
    window->setRootViewController(tabs);
    EXPECT_EQ(tabs->selectedViewController(), nav.get());
    log.clear();
    // With two tabs across a 320-wide bar, the centre at x 160 plus 80 gives 240, which falls
    // inside the second tab.
    finger.tap(ui::TouchInjector::centerOf(&tabs->tabBar()) + gfx::Point{80, 0});
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    // b loads only when its tab is first selected.
    EXPECT_EQ(log, (std::vector<std::string>{"b.load", "b.willAppear", "a.willDisappear", "b.didAppear",
                                             "a.didDisappear"}));
    tabs->setSelectedIndex(0);
    nav->pushViewController(pushed, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    // Only the 44-point navigation bar is taken off the 460 height, because the tab bar is hidden.
    EXPECT_EQ(pushed->view()->frame().height(), 460 - 44);
    // Touching the selected navigation tab takes it back to its root.
    nav->popViewController(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    nav->pushViewController(screen("deeper"), false);
    // Selecting the tab that is already selected pops its navigation stack back to the root, with
    // an animation that the advance lets finish.
    tabs->userSelected(0);
    advance(0.5);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    tabs->setSelectedIndex(9); // ignored
    EXPECT_EQ(tabs->selectedIndex(), 0u);
}

TEST_F(ControllerTest, ModalPresentationStylesAndCompletions) {
    auto root = screen("root"), modal = screen("modal");
    window->setRootViewController(root);
    log.clear();
    bool presented = false;
    // Returns true when the presentation starts; the completion runs only after the animation
    // ends.
    EXPECT_TRUE(root->presentViewController(modal, true, [&] { presented = true; }));
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_FALSE(root->presentViewController(screen("other"), true)) << "one at a time";
    advance(0.2);
    // Partway through the slide the modal is still below its final y of 20.
    EXPECT_GT(modal->view()->presentationFrame().origin.y, 20) << "sliding up";
    advance(0.2);
    EXPECT_TRUE(presented);
    EXPECT_EQ(modal->view()->frame(), gfx::Rect(0, 20, 320, 460));
    EXPECT_EQ(log, (std::vector<std::string>{"modal.load", "modal.willAppear", "root.willDisappear",
                                             "modal.didAppear", "root.didDisappear"}));
    log.clear();
    bool dismissed = false;
    modal->dismissViewController(true, [&] { dismissed = true; }); // asked of the presented screen itself
    advance(0.4);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"modal.willDisappear", "root.willAppear", "modal.didDisappear",
                                             "root.didAppear"}));

    // A form sheet is a full screen on a phone, a centred sheet on a tablet.
    auto sheet = screen("sheet");
    sheet->modalPresentationStyle = ui::ModalPresentationStyle::FormSheet;
    root->presentViewController(sheet, false);
    // On the phone profile a form sheet gets the same frame as a full-screen modal.
    EXPECT_EQ(sheet->view()->frame(), gfx::Rect(0, 20, 320, 460));
    root->dismissViewController(false);
    ui::applyDeviceProfile(ui::DeviceProfile::tablet());
    // A new window is made after the tablet profile is applied, so it takes the tablet's screen
    // size.
    auto padWindow = std::make_shared<ui::Window>();
    auto padRoot = screen("padRoot");
    padWindow->setRootViewController(padRoot);
    padWindow->makeKeyAndVisible();
    auto padSheet = screen("padSheet");
    padSheet->modalPresentationStyle = ui::ModalPresentationStyle::FormSheet;
    padRoot->presentViewController(padSheet, false);
    EXPECT_EQ(padSheet->view()->frame().size, gfx::Size(540, 620));
    // The 540 by 620 sheet is centred in the 768 by 1004 area that starts 20 points down.
    EXPECT_EQ(padSheet->view()->frame().center(), gfx::Rect(0, 20, 768, 1004).center());
    padRoot->dismissViewController(false);

    // Current context covers only the presenting screen's view.
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    // The holder puts inner's view somewhere other than the window root, so the test can tell
    // which superview the presented view joins.
    auto holder = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    auto inner = screen("inner");
    inner->view()->setFrame({0, 100, 320, 200});
    holder->addSubview(inner->view());
    window->addSubview(holder);
    auto ctx = screen("ctx");
    ctx->modalPresentationStyle = ui::ModalPresentationStyle::CurrentContext;
    inner->presentViewController(ctx, false);
    // The presented view takes inner's frame and is added to inner's superview, the holder, not
    // the window.
    EXPECT_EQ(ctx->view()->frame(), gfx::Rect(0, 100, 320, 200));
    EXPECT_EQ(ctx->view()->superview(), holder.get());
}

TEST_F(ControllerTest, FlipPresentationRendersMidway) {
    auto root = screen("root"), back = screen("back");
    // Contrasting solid colours make the centre pixel show which side of the flip is in front.
    root->view()->setBackgroundColor(kRed);
    back->view()->setBackgroundColor(kBlue);
    back->modalTransitionStyle = ui::ModalTransitionStyle::FlipHorizontal;
    window->setRootViewController(root);
    bool done = false;
    root->presentViewController(back, true, [&] { done = true; });
    advance(0.15);
    // At 0.15 seconds the front (red) side still shows; by 0.45 seconds the back (blue) side
    // shows; by 0.65 seconds the completion has run.
    EXPECT_EQ(window->render(1).pixel(160, 240), (gfx::PixelRGBA{255, 0, 0, 255}));
    advance(0.3);
    EXPECT_EQ(window->render(1).pixel(160, 240), (gfx::PixelRGBA{0, 0, 255, 255}));
    advance(0.2);
    EXPECT_TRUE(done);
}

} // namespace
