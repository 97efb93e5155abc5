/*
 * Tests three alert and overlay views: a progress alert that holds a bar, a spinning indicator or
 * both, a loading overlay with a box, spinner and label, and an alert that carries a text field.
 * Each test builds the view, lays it out in the UITest window, and checks frames against numbers
 * derived from the view's own message frame or size. Time-based work such as dismissal only
 * finishes after advance() moves the test clock, so the tests check visibleAlerts only after
 * advancing.
 */
#include "Classes/Views/ProgressAlertView.h"
#include "Classes/Views/AlertViewWithTextField.h"
#include "Classes/Views/LoadingIndicatorView.h"

#include "Platform/Foundation/Bundle.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using ProgressAlertViewTest = UITest;

// Every alert gets the same title and message and an empty weak delegate. cancel decides whether a
// "Cancel" button title is passed, and bar and indicator decide whether those parts are built at
// all.
std::shared_ptr<ProgressAlertView> makeProgressAlert(bool cancel, bool bar, bool indicator) {
    return std::make_shared<ProgressAlertView>(
        "Importing", "Dictionary package", std::weak_ptr<ui::AlertViewDelegate>(),
        cancel ? std::optional<std::string>("Cancel") : std::nullopt, bar, indicator);
}

TEST_F(ProgressAlertViewTest, BarSitsUnderTheMessage) {
    struct Case {
        bool cancel;
        bool bar;
        bool indicator;
    };
    // The cases cover five of the cancel, bar and indicator combinations. The case with neither a
    // bar nor an indicator is not among them.
    const std::vector<Case> cases = {{true, true, true},
                                     {false, true, true},
                                     {true, true, false},
                                     {false, false, true},
                                     {true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cancel << c.bar << c.indicator);
        auto alert = makeProgressAlert(c.cancel, c.bar, c.indicator);
        // The message is padded with two newlines, which leaves empty lines in the message frame
        // below the text for the bar to sit in.
        EXPECT_EQ(alert->message(), "Dictionary package\n\n");
        EXPECT_EQ(alert->canCancel(), c.cancel);
        EXPECT_EQ(alert->numberOfButtons(), c.cancel ? 1 : 0);
        EXPECT_EQ(alert->progressView() != nullptr, c.bar);
        EXPECT_EQ(alert->indicator() != nullptr, c.indicator);
        alert->showWithProgressBarFirst();
        alert->layoutIfNeeded();

        const gfx::Rect text = lowestTextFrameOfAlert(*alert);
        ASSERT_FALSE(text.isZero());
        EXPECT_EQ(text, alert->messageFrame());
        // The expected bar rectangle is derived from the bottom of the message frame, m. With a
        // cancel button, the bar's centre sits on m (y = m - h/2). Without one, its top sits a
        // whole bar height below m (y = m + h). For example, with m = 100 and h = 9, y is 95.5
        // with cancel and 109 without, before integral().
        const double m = text.maxY();
        // Without a bar, h is 0, so expected collapses to a zero-height rect at the text's bottom.
        // The indicator checks below still use it as their anchor.
        const double h = c.bar ? alert->progressView()->bounds().height() : 0;
        const double y = c.cancel ? m - h * 0.5 : m + h;
        const gfx::Rect expected = gfx::Rect(text.minX(), y, text.width(), h).integral();
        if (c.bar) {
            EXPECT_EQ(alert->progressView()->frame(), expected);
            EXPECT_EQ(alert->progressView()->progressViewStyle, ui::ProgressViewStyle::Bar);
            EXPECT_FALSE(alert->progressView()->isHidden());
        }
        if (c.indicator) {
            EXPECT_NEAR(alert->indicator()->center().x, expected.midX(), 1);
            // The indicator's centre is expected 10 points below the centre of the bar rectangle,
            // within a point.
            EXPECT_NEAR(alert->indicator()->center().y, expected.midY() + 10, 1);
            EXPECT_EQ(alert->indicator()->frame(), alert->indicator()->frame().integral());
            EXPECT_TRUE(alert->indicator()->isHidden()); // stopped: it hides itself
        }
        // Bar and indicator stay clear of the buttons and inside the alert.
        const double partsBottom =
            std::max(expected.maxY(), c.indicator ? alert->indicator()->frame().maxY() : 0.0);
        EXPECT_LT(partsBottom, alert->bounds().height());
        if (c.cancel) {
            EXPECT_LT(partsBottom, alert->buttonAtIndex(0)->frame().minY());
        }
        // The alert is dismissed without animation, so the next case starts with no alert from
        // this one still on screen.
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(ProgressAlertViewTest, SwitchingBetweenBarAndIndicator) {
    auto alert = makeProgressAlert(true, true, true);
    EXPECT_FALSE(alert->indicator()->isHidden()); // not hidden at first
    alert->showWithIndicatorFirst();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->indicator()->isAnimating());
    EXPECT_FALSE(alert->indicator()->isHidden());
    EXPECT_TRUE(alert->progressView()->isHidden());
    // Switching stops the spinner and hides it, then reveals the bar, which showWithIndicatorFirst
    // had hidden.
    alert->switchToProgressBar();
    EXPECT_FALSE(alert->indicator()->isAnimating());
    EXPECT_TRUE(alert->indicator()->isHidden());
    EXPECT_FALSE(alert->progressView()->isHidden());
    alert->setProgress(0.4);
    EXPECT_DOUBLE_EQ(alert->progress(), 0.4);
    // The tap starts the dismissal. advance(1) lets it finish before visibleAlerts is checked.
    alert->tapButton(0);
    advance(1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(ProgressAlertViewTest, WithoutABarProgressIsZero) {
    auto alert = makeProgressAlert(false, false, true);
    // With no bar, setProgress has nothing to store into, so progress() reads 0 rather than 0.7.
    alert->setProgress(0.7);
    EXPECT_EQ(alert->progress(), 0);
    alert->switchToProgressBar(); // nothing to show: no harm
    alert->switchToIndicator();
    EXPECT_TRUE(alert->indicator()->isAnimating());
}

TEST_F(ProgressAlertViewTest, ZeroBoundsLayOutNothing) {
    auto alert = makeProgressAlert(true, true, false);
    // With zero bounds, layoutSubviews must leave the bar at its construction frame, (12, 15, 260,
    // bar height), instead of placing it from a message frame.
    alert->setBounds(gfx::Rect::zero());
    const gfx::Rect before = alert->progressView()->frame();
    alert->layoutSubviews();
    EXPECT_EQ(alert->progressView()->frame(), before);
    EXPECT_EQ(before, (gfx::Rect{12, 15, 260, alert->progressView()->bounds().height()}));
}

// --- the loading overlay ---

using LoadingIndicatorViewTest = UITest;

// The overlay centres a box of kBoxWidth in its own width. The case data fit a width of 120: 320/2
// - 60 = 100, 768/2 - 60 = 324. The 100-point-wide view gives 50 - 60 = -10, so the box overhangs
// the left edge instead of shrinking.
TEST_F(LoadingIndicatorViewTest, BoxIsCentredAndOneHundredTwentyWide) {
    struct Case {
        gfx::Size size;
        double boxX;
    };
    const std::vector<Case> cases = {
        {{320, 480}, 100}, {{320, 568}, 100}, {{768, 1024}, 324}, {{100, 100}, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width);
        auto view = std::make_shared<LoadingIndicatorView>(gfx::Rect({0, 0}, c.size));
        window->addSubview(view);
        view->startAnimating();
        view->layoutIfNeeded();
        const gfx::Rect box = view->bgView()->frame();
        EXPECT_EQ(box.minX(), c.boxX);
        EXPECT_EQ(box.width(), LoadingIndicatorView::kBoxWidth);
        EXPECT_NEAR(box.midY(), c.size.height / 2, 1);
        // The spinner 15 points below the box's top, the text 10 points below the spinner, the
        // box 10 points below the text.
        const gfx::Rect spinner = view->indicator()->frame();
        const gfx::Rect label = view->loadingLabel()->frame();
        EXPECT_NEAR(spinner.minY() - box.minY(), 15, 1);
        EXPECT_NEAR(label.minY() - spinner.maxY(), 10, 1);
        EXPECT_NEAR(box.maxY() - label.maxY(), 10, 1);
        // The spinner is centred on the floor of half the view's width, within a point.
        EXPECT_NEAR(spinner.midX(), std::floor(c.size.width / 2), 1);
        view->removeFromSuperview();
    }
}

TEST_F(LoadingIndicatorViewTest, MessageThenLoadingAgain) {
    auto view = std::make_shared<LoadingIndicatorView>(gfx::Rect{0, 0, 320, 480});
    window->addSubview(view);
    EXPECT_EQ(view->backgroundColor(), gfx::Color::black().withAlpha(0.2));
    EXPECT_EQ(view->subviews().front(), view->bgView()); // the box lies behind everything
    EXPECT_EQ(view->bgView()->alpha(), 0.7);
    EXPECT_EQ(view->loadingLabel()->text(), "Loading...");

    // stopAnimating takes the overlay's alpha to 0 with no advance() in between.
    view->stopAnimating();
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_FALSE(view->indicator()->isAnimating());

    view->showMessage("Saving your words");
    view->layoutIfNeeded();
    // showMessage leaves the overlay's own alpha as stopAnimating set it. It hides the spinner
    // through its alpha and shrinks the box to the label plus 10 points above and below, with the
    // label centred.
    EXPECT_EQ(view->alpha(), 0); // left as it was
    EXPECT_EQ(view->indicator()->alpha(), 0);
    EXPECT_EQ(view->loadingLabel()->text(), "Saving your words");
    const gfx::Rect box = view->bgView()->frame();
    const gfx::Rect label = view->loadingLabel()->frame();
    EXPECT_NEAR(box.height(), label.height() + 20, 1);
    EXPECT_NEAR(label.midY(), box.midY(), 1);

    // startAnimating restores the default "Loading..." text and both alphas. The box grows taller
    // than label + 20 + 15 because the spinner and its 15-point top gap are back inside it.
    view->startAnimating();
    view->layoutIfNeeded();
    EXPECT_EQ(view->loadingLabel()->text(), "Loading...");
    EXPECT_EQ(view->indicator()->alpha(), 1);
    EXPECT_EQ(view->alpha(), 1);
    EXPECT_TRUE(view->indicator()->isAnimating());
    EXPECT_GT(view->bgView()->frame().height(), view->loadingLabel()->frame().height() + 20 + 15);
}

TEST_F(LoadingIndicatorViewTest, LoadingTextIsLocalised) {
    // The preferred language is switched to "ja", so the label should hold the localised string,
    // which must differ from the English text. The language is set back to "en" at the end so
    // later tests see English.
    fnd::Bundle::mainBundle().setPreferredLanguage("ja");
    LoadingIndicatorView view({0, 0, 320, 480});
    EXPECT_EQ(view.loadingLabel()->text(), fnd::L("Loading..."));
    EXPECT_NE(view.loadingLabel()->text(), "Loading...");
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
}

// --- the text-field alert ---

using AlertViewWithTextFieldTest = UITest;

// Before it is shown, the text-field alert pads its message with three newlines and places the
// field at (12, 80, 260, 30). The shadow is one point taller and takes no touches. The placeholder
// and editing rects are inset by 8 and 5 on the left and 4 at the top, and both end 30 points
// short of the right edge (8 + 222 = 5 + 225 = 230).
TEST_F(AlertViewWithTextFieldTest, FieldSitsInThePaddedMessage) {
    auto alert = std::make_shared<AlertViewWithTextField>(
        "Name", "Your new name", std::weak_ptr<ui::AlertViewDelegate>(), "Cancel", "OK");
    EXPECT_EQ(alert->message(), "Your new name\n\n\n");
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->textField()->frame(), (gfx::Rect{12, 80, 260, 30}));
    EXPECT_EQ(alert->shadowView()->frame(), (gfx::Rect{12, 80, 260, 31}));
    EXPECT_FALSE(alert->shadowView()->isUserInteractionEnabled());
    EXPECT_EQ(alert->textField()->placeholderRectForBounds({0, 0, 260, 30}), (gfx::Rect{8, 4, 222, 30}));
    EXPECT_EQ(alert->textField()->editingRectForBounds({0, 0, 260, 30}), (gfx::Rect{5, 4, 225, 30}));

    alert->show();
    alert->layoutIfNeeded();
    EXPECT_TRUE(alert->textField()->isFirstResponder());
    const double m = alert->messageFrame().maxY();
    // Once shown, the field's top sits 25 points (15 + 10) above the bottom of the message frame,
    // and the shadow follows it.
    EXPECT_EQ(alert->textField()->frame(), gfx::Rect(12, m - 15 - 10, 260, 30).integral());
    EXPECT_EQ(alert->shadowView()->frame(), gfx::Rect(12, m - 15 - 10, 260, 31).integral());
    // Inside the alert, under the message's own text.
    EXPECT_GT(alert->textField()->frame().minY(), alert->messageFrame().minY());
    EXPECT_LT(alert->textField()->frame().maxY(), alert->buttonAtIndex(0)->frame().minY());

    // Lifted clear of the keyboard.
    EXPECT_TRUE(ui::Keyboard::shared().isVisible());
    // Converting to nullptr gives window coordinates, so the alert's bottom must be at or above
    // the keyboard's top. The alert must also stay at least 20 points from the top of its
    // superview.
    EXPECT_LE(alert->convertRectTo(alert->bounds(), nullptr).maxY(), ui::Keyboard::shared().frame().minY());
    EXPECT_GE(alert->frame().minY(), 20);

    // Typed keys go to the field because show() made it first responder. Tapping button 1 (OK)
    // followed by advance(1) lets the dismissal complete.
    ui::Keyboard::shared().type("Ann");
    EXPECT_EQ(alert->textField()->text(), "Ann");
    alert->tapButton(1);
    advance(1);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

} // namespace
