/*
 * Tests NonblockingAlertView's class methods, which build a message box (optionally with an icon)
 * and attach it to the top view controller's view on the next main-loop turn. The box grows in,
 * waits, shrinks out and removes itself. The fixture installs a root view controller whose view,
 * `host`, is where alerts are expected. `runUntilIdle` delivers the queued show, and `advance`
 * moves animation and timer time forward. The second half of the file tests the base
 * NonblockingView's `showMessageView` directly: its delegate calls, its hide-time rules and what
 * happens when it is freed mid-animation.
 */
#include "Classes/Views/NonblockingAlertView.h"

#include "Platform/Graphics/Font.h"
#include "Platform/UI/ViewController.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Words too wide to share a 160-point line in bold 14: one word per line.
std::string wordsOnLines(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += (i ? " " : "") + std::string("WWWWWWWW");
    return s;
}

// Records delegate calls in order; "+" marks an animated show or hide and "-" an unanimated one.
struct Recorder : NonblockingViewDelegate {
    std::vector<std::string> calls;
    void messageDidShow(NonblockingView&, bool animated) override {
        calls.push_back(animated ? "show+" : "show-");
    }
    void messageDidHide(NonblockingView&, bool animated) override {
        calls.push_back(animated ? "hide+" : "hide-");
    }
};

class NonblockingAlertViewTest : public UITest {
protected:
    // The alert goes to the root view controller's view, which is held as `host` for checking
    // superviews and subviews.
    NonblockingAlertViewTest() {
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        host = root->view();
    }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::View> host;
};

TEST_F(NonblockingAlertViewTest, DisplayTimeGrowsWithTheLines) {
    struct Case {
        int lines;
        double seconds;
    };
    const std::vector<Case> cases = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 5}};
    const double lineHeight = gfx::Font::boldSystemFont(14).lineHeight();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        NonblockingAlertView::showAlertViewWithMessage(wordsOnLines(c.lines));
        // The show is queued for the main loop, so nothing is current until `runUntilIdle` runs
        // it.
        EXPECT_FALSE(NonblockingAlertView::currentAlert()); // the main loop's next turn
        runUntilIdle();
        auto alert = NonblockingAlertView::currentAlert();
        ASSERT_TRUE(alert);
        // Label height divided by line height gives the number of lines the message wrapped to,
        // within 0.3.
        EXPECT_NEAR(alert->label()->frame().height() / lineHeight, c.lines, 0.3);
        EXPECT_EQ(alert->autoCountHideTime(), c.seconds);
        EXPECT_EQ(alert->autoHideAfter(), c.seconds);
        EXPECT_EQ(alert->superview(), host.get());

        // Timeline: grow for `kAnimationDuration`, wait `c.seconds`, shrink for
        // `kAnimationDuration`, then leave the superview.
        advance(NonblockingView::kAnimationDuration); // grown in
        EXPECT_EQ(alert->presentationAlpha(), 1);
        advance(c.seconds - 0.01);
        EXPECT_EQ(alert->superview(), host.get());
        EXPECT_FALSE(alert->isHidden());
        // 0.01 s before the end of the wait the alert is still up. The rest of the wait plus the
        // shrink removes it, hides it and clears `currentAlert`.
        advance(0.01 + NonblockingView::kAnimationDuration + 0.001); // the time, then the shrinking
        EXPECT_EQ(alert->superview(), nullptr);
        EXPECT_TRUE(alert->isHidden());
        EXPECT_FALSE(NonblockingAlertView::currentAlert());
        EXPECT_TRUE(host->subviews().empty());
    }
}

TEST_F(NonblockingAlertViewTest, BoxIsCentredDarkAndRounded) {
    NonblockingAlertView::showAlertViewWithMessage("Saved");
    runUntilIdle();
    auto alert = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(alert);
    const gfx::Size text = alert->label()->frame().size;
    // The frame is whole-numbered. It is 20 points wider and 10 points taller than the text on
    // each side, centred in `host`.
    EXPECT_EQ(alert->frame(), alert->frame().integral());
    EXPECT_NEAR(alert->frame().width(), text.width + 40, 1);
    EXPECT_NEAR(alert->frame().height(), text.height + 20, 1);
    EXPECT_NEAR(alert->center().x, host->bounds().midX(), 1);
    EXPECT_NEAR(alert->center().y, host->bounds().midY(), 1);
    EXPECT_EQ(alert->label()->frame().minX(), 20);
    EXPECT_EQ(alert->label()->frame().minY(), 10);
    EXPECT_EQ(alert->label()->textAlignment(), text::TextAlignment::Center);
    EXPECT_EQ(alert->label()->numberOfLines(), 0);
    // Flexible margins keep the box centred when `host` resizes.
    EXPECT_EQ(alert->autoresizingMask(), ui::kFlexibleMargins);
    EXPECT_EQ(alert->backgroundColor(), gfx::Color::black().withAlpha(0.8));
    EXPECT_EQ(alert->layer().cornerRadius, 5);
    EXPECT_FALSE(alert->isUserInteractionEnabled());
    EXPECT_TRUE(alert->autoRemoveFromSuperview());
    EXPECT_FALSE(alert->imageView());
}

TEST_F(NonblockingAlertViewTest, IconSitsAboveTheText) {
    NonblockingAlertView::showFailureAlertViewWithMessage("Please check your Internet connection");
    runUntilIdle();
    auto alert = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->imageView());
    const gfx::Size icon = alert->imageView()->image().size();
    ASSERT_FALSE(icon.isEmpty()); // the failure icon is a resource
    const gfx::Rect box = alert->bounds();
    const gfx::Size text = alert->label()->frame().size;
    EXPECT_NEAR(box.width(), text.width + 40, 1);
    // Height is 10 + icon + 5 + text + 10: the icon sits 10 from the top, with a 5-point gap
    // before the text.
    EXPECT_NEAR(box.height(), text.height + icon.height + 25, 1);
    EXPECT_EQ(alert->imageView()->frame().minY(), 10);
    EXPECT_NEAR(alert->imageView()->frame().midX(), box.midX(), 1);
    EXPECT_EQ(alert->label()->frame().minY(), alert->imageView()->frame().maxY() + 5);
}

TEST_F(NonblockingAlertViewTest, LongTextIsCutAtTwoHundredPoints) {
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "many words here ";
    // Built directly rather than shown, to check only the label's size limits and tail truncation.
    NonblockingAlertView view(longText);
    EXPECT_LE(view.label()->frame().height(), NonblockingAlertView::kMaxTextHeight);
    EXPECT_LE(view.label()->frame().width(), NonblockingAlertView::kMaxTextWidth);
    EXPECT_EQ(view.label()->lineBreakMode(), text::LineBreakMode::TruncateTail);
}

TEST_F(NonblockingAlertViewTest, AlertsFromAWorkerThreadLeaveOnlyTheLastCurrent) {
    // The worker thread only queues the show; the alert is built and attached on the main loop.
    std::thread([] { NonblockingAlertView::showFailureAlertViewWithMessage("first"); }).join();
    runUntilIdle();
    auto first = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(first);
    advance(0.1);
    std::thread([] { NonblockingAlertView::showFailureAlertViewWithMessage("second"); }).join();
    runUntilIdle();
    auto second = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->label()->text(), "second");
    // The second alert replaces the first as current. While the first shrinks out, both are in
    // `host`.
    EXPECT_EQ(host->subviews().size(), 2u); // the first shrinks away while the second grows

    advance(NonblockingView::kAnimationDuration + 0.01);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(NonblockingAlertView::currentAlert(), second);
    ASSERT_EQ(host->subviews().size(), 1u);
    EXPECT_EQ(host->subviews().front(), second);

    // The first one's grow animation was overtaken: no late automatic hide of it touches anything.
    advance(second->autoHideAfter() + 2 * NonblockingView::kAnimationDuration);
    EXPECT_FALSE(NonblockingAlertView::currentAlert());
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(NonblockingAlertViewTest, NothingToShowOrNowhereToShowIt) {
    struct Case {
        const char* name;
        std::string message;
        bool withImage;
        std::function<void(ui::Window&)> arrange;
    };
    const std::vector<Case> cases = {
        {"empty message, no image", "", false, [](ui::Window&) {}},
        {"no root view controller", "text", false, [](ui::Window& w) { w.setRootViewController(nullptr); }},
        {"no key window", "text", true, [](ui::Window&) { ui::Application::shared().setKeyWindow(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case breaks one precondition: no text and no image, no root view controller, or no
        // key window. The root and key window are restored after each case.
        c.arrange(*window);
        if (c.withImage)
            NonblockingAlertView::showSuccessAlertViewWithMessage(c.message);
        else
            NonblockingAlertView::showAlertViewWithMessage(c.message);
        runUntilIdle();
        advance(10);
        EXPECT_FALSE(NonblockingAlertView::currentAlert());
        EXPECT_TRUE(host->subviews().empty());
        window->setRootViewController(root);
        window->makeKeyWindow();
    }
    // An image alone is enough.
    NonblockingAlertView::showSuccessAlertViewWithMessage("");
    runUntilIdle();
    EXPECT_TRUE(NonblockingAlertView::currentAlert());
}

TEST_F(NonblockingAlertViewTest, PresentedScreenGetsTheAlert) {
    auto modal = std::make_shared<ui::ViewController>();
    ASSERT_TRUE(root->presentViewController(modal, false));
    runUntilIdle();
    NonblockingAlertView::showAlertViewWithMessage("over the modal screen");
    runUntilIdle();
    auto alert = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(alert);
    // The alert attaches to the presented controller's view, not to the root's.
    EXPECT_EQ(alert->superview(), modal->view().get());
}

// --- the base ---

TEST_F(NonblockingAlertViewTest, ShowingAndHidingTellTheDelegate) {
    struct Case {
        bool animated;
        double seconds;
        double ownTime;
        double expectedAfter;
        std::vector<std::string> calls; // after the whole showing
        bool staysUp;
    };
    // A positive `seconds` is used as given; a negative one falls back to `autoCountHideTime`; 0
    // means the view stays up and is never hidden. Example: -1 with its own time 2.0 gives
    // `autoHideAfter` 2.0.
    const std::vector<Case> cases = {
        {true, 1.0, 0, 1.0, {"show+", "hide+"}, false},
        {false, 1.0, 0, 1.0, {"show-", "hide-"}, false},
        {true, -1, 2.0, 2.0, {"show+", "hide+"}, false},
        {true, 0, 2.0, 0, {"show+"}, true},
        {false, 0, 0, 0, {"show-"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animated << " " << c.seconds);
        auto view = std::make_shared<NonblockingView>(gfx::Rect{0, 0, 50, 50});
        auto recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
        view->setAutoCountHideTime(c.ownTime);
        view->setAutoRemoveFromSuperview(true);
        view->setHidden(true);
        host->addSubview(view);
        // The view must start hidden for `showMessageView` to act.
        view->showMessageView(c.animated, c.seconds);
        EXPECT_EQ(view->autoHideAfter(), c.expectedAfter);
        EXPECT_FALSE(view->isHidden());
        if (c.animated) {
            // An animated show starts at alpha 0 and scale 2, then grows in to alpha 1 and the
            // identity transform.
            EXPECT_EQ(view->presentationAlpha(), 0);
            EXPECT_EQ(view->presentationTransform(), gfx::AffineTransform::scale(2, 2));
        }
        advance(20);
        EXPECT_EQ(recorder->calls, c.calls);
        EXPECT_EQ(view->superview() != nullptr, c.staysUp);
        // The delegate is cleared when the view leaves its superview; a view that stays up keeps
        // it.
        EXPECT_EQ(view->delegate() != nullptr, c.staysUp); // cleared when it leaves
        if (c.staysUp) {
            EXPECT_EQ(view->alpha(), 1);
            EXPECT_TRUE(view->transform().isIdentity());
            view->removeFromSuperview();
        }
    }
}

TEST_F(NonblockingAlertViewTest, ShowingTwiceChangesNothing) {
    auto view = std::make_shared<NonblockingView>(gfx::Rect{0, 0, 50, 50});
    host->addSubview(view);
    // An already visible view is left alone, so `autoHideAfter` stays 0.
    view->showMessageView(false, 3); // a plain view starts visible: nothing happens
    EXPECT_EQ(view->autoHideAfter(), 0);
    view->setHidden(true);
    view->showMessageView(false, 3);
    view->showMessageView(true, 1);
    // The second show, on a view already shown, is ignored: the 3 s wait and the unanimated full
    // alpha remain.
    EXPECT_EQ(view->autoHideAfter(), 3);
    EXPECT_EQ(view->alpha(), 1);
    advance(2.5);
    EXPECT_FALSE(view->isHidden());
    advance(0.6);
    EXPECT_TRUE(view->isHidden());
    // The view hides after 3 s but stays attached, because automatic removal was not turned on.
    EXPECT_EQ(view->superview(), host.get()); // no automatic removal asked for
}

TEST_F(NonblockingAlertViewTest, FreedMidWayLeavesNothingBehind) {
    struct Case {
        const char* name;
        double freeAfter;
    };
    // While growing, while waiting, while shrinking.
    const std::vector<Case> cases = {{"growing", 0.1}, {"waiting", 0.8}, {"shrinking", 1.45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        {
            // `host` becomes the view's only owner once this scope ends.
            auto view = std::make_shared<NonblockingView>(gfx::Rect{0, 0, 50, 50});
            view->setDelegate(recorder);
            view->setHidden(true);
            view->setAutoRemoveFromSuperview(true);
            host->addSubview(view);
            view->showMessageView(true, 1);
        }
        // `freeAfter` stops the view while it grows, while it waits or while it shrinks.
        advance(c.freeAfter);
        auto last = host->subviews().front();
        last->removeFromSuperview();
        // After this the view is freed. Its pending animations and timer must then leave `host`
        // empty.
        last.reset(); // the last reference goes
        advance(5);
        EXPECT_TRUE(host->subviews().empty());
        // At most the show call is recorded; no hide call follows for a freed view.
        EXPECT_LE(recorder->calls.size(), 1u);
    }
}

} // namespace
