// The loupe: how it grows, where it stands, its countdown badge and what it shows.
#include "Classes/Reader/MagnifierView.h"
#include "Classes/Reader/NBMagnifierView.h"
#include "Classes/Reader/NBMagnifierViewController.h"
#include "Classes/Reader/ReaderViewController.h"
#include "ReaderTextFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>

namespace {

class MagnifierTest : public ReaderTextTest {
protected:
    MagnifierTest() : finger(window.get()) {}
    std::shared_ptr<ui::View> loupe() const { return textView->magnifierViewController()->magnifierUIView(); }
    ui::TouchInjector finger;
};

TEST_F(MagnifierTest, FirstShowGrowsOutOfTheFingerLaterMovesJump) {
    const gfx::Point p = pointOn("basket");
    finger.touchDown(p);
    advance(NBTapableAttributedTextView::kMinimumPressDuration);
    ASSERT_TRUE(textView->magnifierWindow());
    EXPECT_FALSE(textView->magnifierWindow()->isHidden());
    auto view = loupe();
    const gfx::Point tip = view->superview()->convertPointFrom(p, nullptr);
    const gfx::Rect start = view->presentationFrame();
    EXPECT_NEAR(start.width(), 0, 1e-6);
    EXPECT_NEAR(start.midX(), tip.x, 1.0);
    EXPECT_NEAR(start.midY(), tip.y, 1.0);
    advance(0.1);
    EXPECT_GT(view->presentationFrame().width(), 0);
    EXPECT_LT(view->presentationFrame().width(), view->frame().width());
    advance(0.1);
    EXPECT_EQ(view->presentationFrame(), view->frame());
    EXPECT_EQ(view->alpha(), 1.0);
    // Its bottom edge stands 40 points above the finger.
    EXPECT_EQ(view->frame().maxY(), std::floor(tip.y - 40));

    // A word of the same height keeps the loupe's size: it moves at once.
    finger.moveTo(pointOn("bread"));
    EXPECT_FALSE(view->hasRunningAnimations());
    EXPECT_EQ(view->frame().maxY(),
              std::floor(view->superview()->convertPointFrom(pointOn("bread"), nullptr).y - 40));

    // Release: it shrinks into the finger and the window hides when that is over.
    finger.touchUp();
    EXPECT_EQ(view->alpha(), 0.0);
    EXPECT_FALSE(textView->magnifierWindow()->isHidden());
    advance(0.2);
    runUntilIdle();
    EXPECT_TRUE(textView->magnifierWindow()->isHidden());
}

TEST_F(MagnifierTest, AShowDuringTheHideKeepsTheWindow) {
    const gfx::Rect word = frameOf("basket");
    textView->showMagnifierViewOfFrame(word, word.center());
    advance(0.2);
    textView->hideMagnifierView();
    advance(0.1);
    textView->showMagnifierViewOfFrame(word, word.center());
    advance(0.3);
    runUntilIdle();
    EXPECT_FALSE(textView->magnifierWindow()->isHidden());
    EXPECT_EQ(loupe()->alpha(), 1.0);
    // Hiding an already hidden loupe changes nothing.
    textView->hideMagnifierView();
    advance(0.3);
    EXPECT_TRUE(textView->magnifierWindow()->isHidden());
    textView->hideMagnifierView();
    EXPECT_FALSE(loupe()->hasRunningAnimations());
}

TEST_F(MagnifierTest, TheLoupeGrowsAndShrinksAtTheFingerWhereverTheTextsWindowIs) {
    window->setFrame({0, 100, 320, 380});
    window->layoutIfNeeded();
    const gfx::Rect word = frameOf("basket");
    const gfx::Point inWindow = content().convertPointTo(word.center(), nullptr);
    const gfx::Point onScreen{inWindow.x, inWindow.y + 100};
    textView->showMagnifierViewOfFrame(word, word.center());
    auto view = loupe();
    const gfx::Point tip =
        view->superview()->convertPointFrom(onScreen, nullptr); // the loupe's window is at 0
    EXPECT_NEAR(view->presentationFrame().midY(), tip.y, 1.0);
    advance(0.2);
    EXPECT_EQ(view->frame().maxY(), std::floor(tip.y - 40));
    textView->hideMagnifierView();
    advance(0.2);
    EXPECT_NEAR(view->presentationFrame().midX(), std::floor(tip.x), 1.0);
    EXPECT_NEAR(view->presentationFrame().midY(), std::floor(tip.y), 1.0);
}

// The loupe lives in a window of the text view's own and looks at the screen's root view, which holds
// the text view: it must not hold that view in turn, or a reader screen that showed the loupe once
// is never freed.
TEST_F(MagnifierTest, TheLoupeKeepsNeitherTheMagnifiedViewNorItsTextViewAlive) {
    const gfx::Rect word = frameOf("basket");
    textView->showMagnifierViewOfFrame(word, word.center());
    advance(0.2);
    ASSERT_EQ(loupe()->alpha(), 1.0);
    const std::weak_ptr<ui::View> magnified = host;
    const std::weak_ptr<ui::View> text = textView;
    window->setRootViewController(nullptr);
    root.reset();
    host.reset();
    textView.reset();
    runUntilIdle();
    EXPECT_TRUE(magnified.expired());
    EXPECT_TRUE(text.expired());
}

TEST_F(MagnifierTest, PlainLoupeSizeAndPlace) {
    textView->setFrame({0, 0, 320, 480});
    const gfx::Point touch{100, 300};
    textView->showMagnifierViewOfFrame({85, 290, 30, 20}, touch);
    advance(0.2);
    auto view = loupe();
    EXPECT_EQ(view->bounds().size, (gfx::Size{214, 50}));
    const gfx::Point inV =
        root->view()->convertPointFrom(touch, textView->attributedTextView()->contentView().get());
    EXPECT_EQ(textView->magnifierViewController()->magnifierView()->touchPoint(), inV);
    const gfx::Point tip =
        view->superview()->convertPointFrom(root->view()->convertPointTo(inV, nullptr), nullptr);
    EXPECT_EQ(view->center().y, std::floor(tip.y - 25 - 40));
    // Centred over the finger, moved in just enough to keep its 214 points on the screen.
    EXPECT_EQ(view->center().x, std::max(tip.x, 107.0));
}

// Near the screen's left and right edges the loupe moves in just enough to stay whole on the screen;
// it still shows what lies under the finger.
TEST_F(MagnifierTest, NearTheEdgesTheLoupeStaysOnTheScreen) {
    textView->setFrame({0, 0, 320, 480});
    struct Case {
        const char* story;
        gfx::Point touch;
    };
    for (const Case& c :
         {Case{"a word at the left margin", {12, 300}}, Case{"at the right edge", {312, 300}}}) {
        SCOPED_TRACE(c.story);
        textView->showMagnifierViewOfFrame({c.touch.x - 5, c.touch.y - 10, 10, 20}, c.touch);
        advance(0.2);
        auto view = loupe();
        const gfx::Rect room = view->superview()->bounds();
        EXPECT_GE(view->frame().minX(), room.minX());
        EXPECT_LE(view->frame().maxX(), room.maxX());
        const gfx::Point inV =
            root->view()->convertPointFrom(c.touch, textView->attributedTextView()->contentView().get());
        EXPECT_EQ(textView->magnifierViewController()->magnifierView()->touchPoint(), inV);
        textView->hideMagnifierView();
        advance(0.2);
        runUntilIdle();
    }
}

TEST_F(MagnifierTest, TheLoupeShowsTheMagnifiedViewAtOnePointTwoAroundTheFinger) {
    // A picture with a sharp edge: red left of x = 100, blue right of it.
    auto left = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 400));
    left->setBackgroundColor(kRed);
    auto right = std::make_shared<ui::View>(gfx::Rect(100, 0, 220, 400));
    right->setBackgroundColor(kBlue);
    textView->removeFromSuperview();
    host->addSubview(left);
    host->addSubview(right);

    auto loupeWindow = std::make_shared<ui::Window>();
    loupeWindow->setWindowLevel(ui::kWindowLevelStatusBar + 1);
    auto controller = std::make_shared<NBMagnifierViewController>();
    loupeWindow->setRootViewController(controller);
    loupeWindow->setHidden(false);
    auto plain = std::dynamic_pointer_cast<NBMagnifierView>(controller->magnifierView());
    ASSERT_TRUE(plain);
    plain->setViewToMagnify(host);
    plain->setFrame({0, 0, 100, 60});
    plain->setTouchPoint({110, 200});

    const gfx::Image source = host->snapshot(2);
    const gfx::Image shown = plain->snapshot(2);
    const gfx::Point c{std::floor(50.0), std::floor(30.0)};
    auto at = [&](double dx) { return shown.pixel(int((c.x + dx) * 2), int(c.y * 2)); };
    EXPECT_EQ(at(0), source.pixel(2 * 110, 2 * 200));
    // The edge, 10 points left of the finger, shows 12 points left of the centre.
    EXPECT_EQ(at(-11), (gfx::PixelRGBA{0, 0, 255, 255}));
    EXPECT_EQ(at(-13), (gfx::PixelRGBA{255, 0, 0, 255}));

    // Following the finger draws from the same picture; a change of the magnified view takes a new one.
    const std::size_t taken = plain->surfaceCache().renderCount();
    for (int i = 0; i < 5; ++i) {
        plain->setTouchPoint({110.0 + i, 200});
        plain->setNeedsDisplay();
        (void)plain->snapshot(2);
    }
    EXPECT_EQ(plain->surfaceCache().renderCount(), taken);
    right->setBackgroundColor(kGreen);
    plain->setNeedsDisplay();
    const gfx::Image after = plain->snapshot(2);
    EXPECT_EQ(plain->surfaceCache().renderCount(), taken + 1);
    EXPECT_EQ(after.pixel(int(c.x * 2), int(c.y * 2)), (gfx::PixelRGBA{0, 255, 0, 255}));
}

class MagnifierViewTest : public UITest {
protected:
    MagnifierViewTest() {
        loupe = std::make_shared<MagnifierView>(gfx::Rect(0, 0, 200, 80));
        window->addSubview(loupe);
    }
    std::shared_ptr<MagnifierView> loupe;
};

TEST_F(MagnifierViewTest, CountDownShowsTheBadgeThenFillsTheRingInTwentySteps) {
    const double width = loupe->frame().width();
    loupe->startCountDown(1.5);
    EXPECT_EQ(loupe->countDownTime(), 1.0);
    advance(0.49);
    EXPECT_EQ(loupe->modeChangeView()->alpha(), 0.0);
    EXPECT_EQ(loupe->frame().width(), width);
    advance(0.01);
    EXPECT_EQ(loupe->modeChangeView()->alpha(), 1.0);
    EXPECT_EQ(loupe->frame().width(), width + MagnifierView::kBadgeExtra);
    EXPECT_EQ(loupe->mgView()->frame().maxX(), loupe->bounds().maxX() - 47);
    std::vector<double> steps{loupe->progressView()->progress()};
    for (int i = 0; i < 30; ++i) {
        advance(0.05);
        if (loupe->progressView()->progress() != steps.back())
            steps.push_back(loupe->progressView()->progress());
    }
    EXPECT_EQ(steps.size(), 20u);
    EXPECT_EQ(steps.back(), 1.0);
    EXPECT_NEAR(steps.front(), 0.05, 1e-9);
}

TEST_F(MagnifierViewTest, ZeroDoesNothingAndCancelTakesTheBadgeBack) {
    const double width = loupe->frame().width();
    loupe->startCountDown(0);
    advance(1.0);
    EXPECT_EQ(loupe->modeChangeView()->alpha(), 0.0);
    EXPECT_EQ(loupe->frame().width(), width);

    loupe->startCountDown(0.8);
    EXPECT_EQ(loupe->countDownTime(), 0.8);
    advance(0.6);
    ASSERT_EQ(loupe->modeChangeView()->alpha(), 1.0);
    loupe->cancelCountDown();
    EXPECT_EQ(loupe->modeChangeView()->alpha(), 0.0);
    EXPECT_EQ(loupe->frame().width(), width);
    EXPECT_EQ(loupe->progressView()->progress(), 0.0);
    EXPECT_EQ(loupe->mgView()->frame().maxX(), loupe->bounds().maxX() - 9);
    const double progress = loupe->progressView()->progress();
    advance(1.0);
    EXPECT_EQ(loupe->progressView()->progress(), progress);

    // Phrase mode hides the badge too; hiding the loupe sets the mode back to word.
    loupe->startCountDown(1.5);
    advance(0.6);
    loupe->setMode(2);
    EXPECT_EQ(loupe->modeChangeView()->alpha(), 0.0);
    EXPECT_EQ(loupe->mode(), 2);
    loupe->setHidden(true);
    EXPECT_EQ(loupe->mode(), 0);
}

TEST_F(MagnifierViewTest, ContentSitsInsideTheFrameAndFollowsTheFinger) {
    EXPECT_EQ(loupe->resizeMgView(), (gfx::Rect{9, 7, 182, 53}));
    auto magnified = std::make_shared<ui::View>(window->bounds());
    window->addSubview(magnified);
    loupe->setViewToMagnify(magnified);
    loupe->setTouchPoint({120.7, 300.2});
    EXPECT_EQ(loupe->touchPoint(), (gfx::Point{120, 300}));
    EXPECT_EQ(loupe->mgView()->translatePoint(), (gfx::Point{120, 300}));
    EXPECT_EQ(loupe->center(), (gfx::Point{120, std::floor(300 - 40 - 20)}));
}

// The reader's loupe, sized as the reader sizes it, for a word at either margin of the phone's and
// the tablet's text: half a second into the press the countdown's badge widens it at its right edge,
// and it must stay whole on the screen then too, and after phrase mode narrows it again.
class LoupeAtTheMarginsTest : public UITest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoupeAtTheMarginsTest, TheLoupeStaysOnTheScreenWithTheWidthItWillHave) {
    auto root = std::make_shared<ui::ViewController>();
    auto textView = showReaderText(GetParam(), window, root);
    const ReaderSample sample = ReaderSample::make();
    textView->setAttributedString(sample.text);
    textView->setGroupRanges(sample.groups);
    auto delegate = std::make_shared<ReaderLikeDelegate>();
    auto loupe = std::make_shared<MagnifierView>();
    delegate->loupe = loupe;
    delegate->readerLoupe = loupe;
    delegate->loupeFrame = [&](const gfx::Rect& word) {
        return ReaderViewController::magnifierFrame(root->view()->frame(), word,
                                                    loupe->modeChangeView()->alpha() != 0);
    };
    delegate->waitingTime = ReaderViewController::kChangeModeWaitingTime;
    textView->setDelegate(delegate);
    window->layoutIfNeeded();
    runUntilIdle();

    // The middle of the first or the last letter of the line that reaches furthest right.
    const auto& content = *textView->attributedTextView()->contentView();
    const std::u16string& chars = content.attributedString().string();
    const auto& lines = content.layoutFrame().lines();
    const text::TextLine* widest = nullptr;
    for (const auto& line : lines)
        if (line.stringRange().length > 0 && (!widest || line.frame().maxX() > widest->frame().maxX()))
            widest = &line;
    ASSERT_TRUE(widest);
    auto letterPoint = [&](bool last) {
        const text::Range r = widest->stringRange();
        std::size_t i = last ? r.end() - 1 : r.location;
        while (!std::isalpha(int(chars[i])))
            i = last ? i - 1 : i + 1;
        const auto rects = content.layoutFrame().rectsForRange({i, 1});
        const gfx::Point o = content.layoutOrigin();
        return content.convertPointTo(rects.front().offsetBy(o.x, o.y).center(), nullptr);
    };

    struct Case {
        const char* story;
        bool rightMargin;
    };
    for (const Case& c : {Case{"the last word of a line", true}, Case{"the first word of a line", false}}) {
        SCOPED_TRACE(c.story);
        ui::TouchInjector finger(window.get());
        const gfx::Point p = letterPoint(c.rightMargin);
        finger.touchDown(p);
        auto inside = [&](const char* when) {
            SCOPED_TRACE(when);
            const gfx::Rect room = loupe->superview()->bounds();
            for (const gfx::Rect& f : {loupe->frame(), loupe->presentationFrame()}) {
                EXPECT_GE(f.minX(), room.minX());
                EXPECT_LE(f.maxX(), room.maxX());
            }
        };
        advance(NBTapableAttributedTextView::kMinimumPressDuration);
        ASSERT_FALSE(textView->magnifierWindow()->isHidden());
        advance(0.1);
        inside("while it grows out of the finger");
        advance(0.1);
        inside("shown");
        const double width = loupe->frame().width();
        // The badge shows half a second into the wait (which began with the press) and widens the
        // loupe in a tenth of a second.
        advance(MagnifierView::kCountDownDelay - 0.2 + 0.05);
        inside("while the badge comes");
        advance(0.05);
        ASSERT_EQ(loupe->modeChangeView()->alpha(), 1.0);
        EXPECT_EQ(loupe->frame().width(), width + MagnifierView::kBadgeExtra);
        inside("with the badge");
        // A small move keeps the badge; the loupe follows the finger.
        finger.moveTo({p.x + (c.rightMargin ? -3 : 3), p.y});
        inside("with the badge, moved");
        advance(ReaderViewController::kChangeModeWaitingTime);
        ASSERT_EQ(textView->selectionMode(), NBSelectionMode::Phrase);
        advance(0.1);
        inside("in phrase mode");
        finger.touchUp();
        advance(0.3);
        runUntilIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, LoupeAtTheMarginsTest, ::testing::Values("phone", "tablet"));

} // namespace
