/*
 * Drives the platform's controls, alerts, sheets and the shared on-screen keyboard the way an app
 * would, then checks state, delegate calls and rendered pixels. Each case builds views, adds them
 * to the fixture's window, presses them with a TouchInjector and uses advance() to let show and
 * hide animations finish before reading results. Pictures come from snapshot(), render() or
 * renderScreen(), and pixels are compared to colours or to one another. Keyboard cases call
 * Keyboard::shared().reset() first because the keyboard is shared by all windows. AlertRecorder
 * logs delegate calls as strings so the order of calls can be checked.
 */
#include "UITestSupport.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/TouchInjector.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ui::Button;
using ui::ControlState;

// Fixture helpers: a touch source, a one-colour image maker and a text measurer that keeps
// expected widths tied to the real font metrics instead of fixed numbers.
class ControlTest : public UITest {
protected:
    // Default touch source for taps and drags in these cases; the keyboard-touch case builds its
    // own injectors so it can pick the window that receives the touch.
    ui::TouchInjector finger;
    // A picture of size s filled with c, drawn at scale 2, used as button images, backgrounds and
    // image-view content.
    static gfx::Image solid(gfx::Size s, gfx::Color c) {
        gfx::Context ctx(s, 2);
        ctx.setFillColor(c);
        ctx.fillRect({{}, s});
        return ctx.makeImage();
    }
    // The width measureText gives for t in font f; labels and button titles are expected to match
    // it.
    static double titleWidth(const std::string& t, const gfx::Font& f) {
        text::TextStyle s;
        s.font = f;
        return text::measureText(t, s).width;
    }
};

// Only Normal, Highlighted and Disabled get values here; any state without its own value uses the
// Normal one.
TEST_F(ControlTest, ButtonStateValuesFallBackToNormal) {
    Button b;
    b.setTitle("Go");
    b.setTitle("Going", ControlState::Highlighted);
    b.setTitleColor(kRed, ControlState::Disabled);
    EXPECT_EQ(b.currentTitle(), "Go");
    b.setHighlighted(true);
    EXPECT_EQ(b.currentTitle(), "Going");
    b.setHighlighted(false);
    b.setSelected(true);
    // Selected has no title of its own, so "Go" from Normal is used.
    EXPECT_EQ(b.currentTitle(), "Go") << "selected falls back to normal";
    b.setEnabled(false);
    EXPECT_EQ(b.currentTitleColor(), kRed);
    // A combined state with no entry falls back to the Normal title, not to the Disabled or
    // Selected entries.
    EXPECT_EQ(b.titleForState(ControlState::Disabled | ControlState::Selected), "Go");
    // Clearing the Normal title leaves nothing to fall back on, so the lookup returns an empty
    // optional.
    b.setTitle(std::nullopt);
    EXPECT_FALSE(b.titleForState(ControlState::Normal));
}

// The bar-button recipes: a title inset into a frame sized around it, an image centred by its insets.
TEST_F(ControlTest, ButtonInsetsPlaceTitleAndImage) {
    // The frame is the title width plus 26, the sum of the 17 and 9 side insets, so the title gets
    // exactly tw starting at x 17.
    auto titled = std::make_shared<Button>();
    titled->titleLabel().setFont(gfx::Font::boldSystemFont(12));
    titled->setTitle("Storylets");
    double tw = titleWidth("Storylets", gfx::Font::boldSystemFont(12));
    titled->setFrame({0, 0, tw + 26, 30});
    titled->setTitleEdgeInsets({0, 17, 0, 9});
    titled->layoutIfNeeded();
    gfx::Rect tr = titled->titleLabel().frame();
    EXPECT_DOUBLE_EQ(tr.origin.x, 17);
    EXPECT_DOUBLE_EQ(tr.width(), tw);

    // Vertical inset v = max(0, floor((30 − h) / 2)): h 20 gives 5, h 30 gives 0, and h 40 gives
    // floor(−5), clamped to 0.
    struct Case {
        double imageHeight;
        double inset;
    } cases[] = {{20, 5}, {30, 0}, {40, 0}};
    for (const auto& c : cases) {
        auto b = std::make_shared<Button>();
        gfx::Image img = solid({12, c.imageHeight}, kBlue);
        b->setImage(img);
        double v = std::max(0.0, std::floor((30 - c.imageHeight) / 2));
        EXPECT_EQ(v, c.inset);
        // 28 points wide: two 8-point side insets leave exactly the image's 12 points.
        b->setFrame({0, 0, 12 + 16, 30});
        b->setImageEdgeInsets({v, 8, v, 8});
        b->layoutIfNeeded();
        gfx::Rect ir = b->imageView().frame();
        EXPECT_DOUBLE_EQ(ir.origin.x, 8) << c.imageHeight;
        EXPECT_DOUBLE_EQ(ir.width(), 12);
        EXPECT_DOUBLE_EQ(ir.origin.y, v) << c.imageHeight;
        // A 40-point image in a 30-point button with zero insets is limited to 30 points; shorter
        // images keep their height.
        EXPECT_DOUBLE_EQ(ir.height(), std::min(c.imageHeight, 30 - 2 * v));
    }
}

// The window is black, so a white pixel proves the stretched background is drawn. Point (100, 25)
// is 90 points into the button, well inside the stretched middle of the 29-point image.
TEST_F(ControlTest, ButtonBackgroundStretchesAndDarkensWhenHighlighted) {
    auto b = std::make_shared<Button>(gfx::Rect{10, 10, 100, 30});
    b->setBackgroundImage(solid({29, 30}, gfx::Color::white()).stretchable(14, 0));
    window->setBackgroundColor(gfx::Color::black());
    window->addSubview(b);
    EXPECT_EQ(window->render(1).pixel(100, 25), (gfx::PixelRGBA{255, 255, 255, 255}));
    // Holding a finger down highlights the button; the red channel falling below 200 shows the
    // background is darkened.
    finger.touchDown({50, 25});
    auto lit = window->render(1).pixel(100, 25);
    EXPECT_LT(lit.r, 200);
    finger.touchUp();
    // With darkening switched off, even a highlight set from code leaves the background pure
    // white.
    b->adjustsImageWhenHighlighted = false;
    b->setHighlighted(true);
    EXPECT_EQ(window->render(1).pixel(100, 25), (gfx::PixelRGBA{255, 255, 255, 255}));
}

TEST_F(ControlTest, LabelMeasuresTruncatesAndFits) {
    auto l = std::make_shared<ui::Label>(gfx::Rect{11, 11, 240, 20});
    l->setFont(gfx::Font::boldSystemFont(14));
    l->setText("Word Book");
    // sizeToFit keeps the origin and changes only the size.
    l->sizeToFit();
    EXPECT_EQ(l->frame().origin, gfx::Point(11, 11));
    EXPECT_NEAR(l->frame().width(), titleWidth("Word Book", gfx::Font::boldSystemFont(14)), 1);
    EXPECT_GT(l->frame().height(), 14);
    // More lines when allowed.
    l->setText("a long sentence that will not fit on one line of a narrow label at all");
    // Zero lines means no limit, so the text wraps within the 100-point width; more than twice the
    // one-line height means at least three lines.
    l->setNumberOfLines(0);
    gfx::Size two = l->sizeThatFits({100, 0});
    l->setNumberOfLines(1);
    gfx::Size one = l->sizeThatFits({100, 0});
    EXPECT_GT(two.height, one.height * 2);
    EXPECT_LE(two.width, 100);
    // Shrinking to fit.
    l->setFrame({0, 0, 60, 20});
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumFontSize(8);
    EXPECT_LT(l->fittedFont().pointSize(), 14);
    EXPECT_GE(l->fittedFont().pointSize(), 8);
    // Drawn: a label with text leaves ink, centred vertically.
    auto big = std::make_shared<ui::Label>(gfx::Rect{0, 0, 200, 60});
    big->setText("Hello");
    big->setTextAlignment(text::TextAlignment::Center);
    gfx::Image img = big->snapshot(1);
    // Ink rows are tracked from opposite ends; centred text in a 60-point label should leave at
    // least 10 empty rows above and below.
    int inkTop = 60, inkBottom = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (img.pixel(x, y).a > 0) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    EXPECT_GT(inkTop, 10);
    EXPECT_LT(inkBottom, 50);
}

TEST_F(ControlTest, ImageViewSizesAndModes) {
    gfx::Image img = solid({30, 20}, kRed);
    ui::ImageView iv(img);
    // An image view made from an image takes that image's size as its frame.
    EXPECT_EQ(iv.frame().size, gfx::Size(30, 20));
    iv.setFrame({0, 0, 60, 60});
    // Aspect fit of 30×20 into 60×60 scales by 2 to 60×40, centred at y 10–50: the middle is red
    // and y 5 falls in the empty band above.
    iv.setContentMode(ui::ContentMode::ScaleAspectFit);
    gfx::Image shot = iv.snapshot(1);
    EXPECT_EQ(shot.pixel(30, 30).r, 255);
    EXPECT_EQ(shot.pixel(30, 5).a, 0);
    // Center keeps a 10×10 content at its size, offset by (30 − 10)/2 = 10 on each axis.
    EXPECT_EQ(ui::contentRect(ui::ContentMode::Center, {10, 10}, {0, 0, 30, 30}), gfx::Rect(10, 10, 10, 10));
    // Aspect fill scales 10×20 by max(40/10, 40/20) = 4 to 40×80, centred vertically at (40 −
    // 80)/2 = −20.
    EXPECT_EQ(ui::contentRect(ui::ContentMode::ScaleAspectFill, {10, 20}, {0, 0, 40, 40}),
              gfx::Rect(0, -20, 40, 80));
}

TEST_F(ControlTest, SwitchSliderPageControlProgress) {
    auto sw = std::make_shared<ui::Switch>(gfx::Rect{10, 10, 0, 0});
    auto slider = std::make_shared<ui::Slider>(gfx::Rect{10, 60, 200, 23});
    auto pages = std::make_shared<ui::PageControl>(gfx::Rect{0, 100, 320, 36});
    window->addSubview(sw);
    window->addSubview(slider);
    window->addSubview(pages);
    int switchChanges = 0, sliderChanges = 0, pageChanges = 0;
    sw->addTarget(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++switchChanges; });
    slider->addTarget(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++sliderChanges; });
    pages->addTarget(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++pageChanges; });

    // A switch given a zero size takes its fixed 79×27 size.
    EXPECT_EQ(sw->frame().size, gfx::Size(79, 27));
    finger.tap(sw.get());
    EXPECT_TRUE(sw->isOn());
    sw->setOn(false);
    // The tap sent one ValueChanged; setOn from code sends none, so the count stays 1.
    EXPECT_EQ(switchChanges, 1) << "changes from code send nothing";

    // The drag starts 11 points into the slider and ends at its right edge, so the value reaches
    // its maximum.
    finger.drag({10 + 11, 70}, {10 + 200, 70}, 4);
    EXPECT_DOUBLE_EQ(slider->value(), 1);
    EXPECT_GE(sliderChanges, 1);
    // Values past the maximum are clamped, so 7 reads back as 1.
    slider->setValue(7);
    EXPECT_EQ(slider->value(), 1);

    pages->setNumberOfPages(3);
    // Taps right of the page control's middle go forward one page: 0→1, then 1→2, then no change
    // on the last page; the tap at x 20 goes back to 1. Three page changes, so three ValueChanged
    // events.
    finger.tap({250, 118});
    EXPECT_EQ(pages->currentPage(), 1);
    finger.tap({250, 118});
    finger.tap({250, 118});
    EXPECT_EQ(pages->currentPage(), 2);
    finger.tap({20, 118});
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(pageChanges, 3);

    ui::ProgressView progress;
    // Progress is clamped to the range 0 to 1.
    progress.setProgress(1.5);
    EXPECT_EQ(progress.progress(), 1);
    progress.setProgress(-1);
    EXPECT_EQ(progress.progress(), 0);

    ui::ActivityIndicatorView spinner(ui::ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(spinner.bounds().size, gfx::Size(37, 37));
    // The spinner is hidden whenever it is not animating.
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
}

TEST_F(ControlTest, TextFieldsBringTheKeyboardWithNotifications) {
    ui::Keyboard::shared().reset();
    std::vector<std::string> posted;
    std::optional<gfx::Rect> endFrame;
    // A catch-all observer; rfind at position 0 is a starts-with test that keeps only keyboard
    // notifications, and the end frame is kept from those that carry one.
    auto token =
        fnd::NotificationCenter::defaultCenter().addObserver("", nullptr, [&](const fnd::Notification& n) {
            if (n.name.rfind("UIKeyboard", 0) != 0) return;
            posted.push_back(n.name);
            if (auto it = n.userInfo.find(ui::kKeyboardFrameEndUserInfoKey); it != n.userInfo.end())
                endFrame = ui::rectFromValue(it->second);
        });
    auto email = std::make_shared<ui::TextField>(gfx::Rect{10, 40, 200, 31});
    auto password = std::make_shared<ui::TextField>(gfx::Rect{10, 80, 200, 31});
    password->secureTextEntry = true;
    window->addSubview(email);
    window->addSubview(password);
    finger.tap(email.get());
    EXPECT_TRUE(email->isFirstResponder());
    EXPECT_EQ(posted, std::vector<std::string>{ui::kKeyboardWillShowNotification});
    // On the 320×480 screen a 216-point keyboard sits at the bottom, starting at y 480 − 216 =
    // 264.
    EXPECT_EQ(endFrame, gfx::Rect(0, 480 - 216, 320, 216));
    // The did-show notification comes only after the 0.3-second show animation.
    advance(0.3);
    EXPECT_EQ(posted.back(), ui::kKeyboardDidShowNotification);
    ui::Keyboard::shared().type("a@b.c");
    EXPECT_EQ(email->text(), "a@b.c");
    email->borderStyle = ui::TextBorderStyle::RoundedRect;
    email->setNeedsDisplay();
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "keyboard.png"));
    // Moving to the next field keeps the keyboard up.
    password->becomeFirstResponder();
    runUntilIdle();
    // Only the will-show and did-show notifications so far: passing focus between fields neither
    // hides nor re-shows the keyboard.
    EXPECT_EQ(posted.size(), 2u);
    ui::Keyboard::shared().type("pw");
    ui::Keyboard::shared().backspace();
    // "pw" followed by one backspace leaves "p".
    EXPECT_EQ(password->text(), "p");
    password->resignFirstResponder();
    runUntilIdle();
    // Will-hide is posted as focus is resigned; did-hide follows the 0.3-second animation.
    EXPECT_EQ(posted.back(), ui::kKeyboardWillHideNotification);
    advance(0.3);
    EXPECT_EQ(posted.back(), ui::kKeyboardDidHideNotification);
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
}

TEST_F(ControlTest, TextFieldDelegateGuardsChangesAndReturn) {
    // Records where each change would land and rejects any replacement that is exactly "!"; return
    // is always refused.
    struct Guard : ui::TextFieldDelegate {
        int returns = 0;
        std::vector<std::size_t> locations;
        bool shouldChangeCharacters(ui::TextField&, std::size_t loc, std::size_t,
                                    const std::string& r) override {
            locations.push_back(loc);
            return r != "!";
        }
        bool shouldReturn(ui::TextField&) override {
            ++returns;
            return false;
        }
    };
    auto g = std::make_shared<Guard>();
    auto f = std::make_shared<ui::TextField>(gfx::Rect{0, 0, 100, 30});
    f->setDelegate(g);
    window->addSubview(f);
    f->becomeFirstResponder();
    ui::Keyboard::shared().type("日本");
    ui::Keyboard::shared().type("!");
    ui::Keyboard::shared().type("語");
    EXPECT_EQ(f->text(), "日本語");
    // Locations count characters, not UTF-8 bytes: after "日本", which takes six bytes, the next
    // change lands at 2. The rejected "!" leaves the text alone, so "語" also lands at 2.
    EXPECT_EQ(g->locations, (std::vector<std::size_t>{0, 2, 2}));
    ui::Keyboard::shared().pressReturn();
    EXPECT_EQ(g->returns, 1);
    EXPECT_EQ(f->text(), "日本語") << "the return key inserts nothing";
}

// Columns of a picture (on a transparent ground) that hold ink: text, placeholder, caret.
std::vector<int> inkColumns(const gfx::Image& img, int fromY, int toY) {
    // Column indices in ascending order, each at most once: the scan of a column stops at its
    // first pixel with alpha above 64, which skips faint edge pixels.
    std::vector<int> cols;
    for (int x = 0; x < img.pixelWidth(); ++x)
        for (int y = fromY; y < toY; ++y) {
            const auto p = img.pixel(x, y);
            if (p.a > 64) {
                cols.push_back(x);
                break;
            }
        }
    return cols;
}

// While editing, a text wider than the field scrolls so the caret and the end of the text show;
// not editing, the start shows.
TEST_F(ControlTest, AnEditedFieldShowsTheCaretAtTheEndOfALongText) {
    auto f = std::make_shared<ui::TextField>(gfx::Rect{0, 0, 120, 30});
    f->setText("someone.with.a.very.long.name@example.org");
    window->addSubview(f);
    // The idle picture is taken before focus, so it shows the start of the text.
    const gfx::Image idle = f->snapshot(1);
    f->becomeFirstResponder();
    const gfx::Image editing = f->snapshot(1);
    // The caret (blue) stands inside the field, near its right edge.
    int caretX = -1;
    // The caret is found as a strongly blue pixel on the middle row; the last such column wins, so
    // it must lie between x 100 and the field's right edge.
    for (int x = 0; x < 120; ++x) {
        const auto p = editing.pixel(x, 15);
        if (p.a > 200 && p.b > 200 && p.r < 100) caretX = x;
    }
    EXPECT_GT(caretX, 100);
    EXPECT_LT(caretX, 120);
    EXPECT_NE(idle.encodePNG().value_or(""), editing.encodePNG().value_or(""));
    // No ink outside the field's bounds is possible, and the text reaches its left edge (scrolled).
    const auto cols = inkColumns(editing, 0, 30);
    ASSERT_FALSE(cols.empty());
    // Scrolled to its end, the text runs up to the left edge, within 2 points of it.
    EXPECT_LE(cols.front(), 2);
}

TEST_F(ControlTest, TheClearButtonShowsAsAskedAndEmptiesTheField) {
    struct Case {
        ui::TextFieldViewMode mode;
        bool editing;
        bool shown;
    };
    const Case cases[] = {
        {ui::TextFieldViewMode::Never, true, false},
        {ui::TextFieldViewMode::WhileEditing, true, true},
        {ui::TextFieldViewMode::WhileEditing, false, false},
        {ui::TextFieldViewMode::UnlessEditing, false, true},
        {ui::TextFieldViewMode::UnlessEditing, true, false},
        {ui::TextFieldViewMode::Always, false, true},
    };
    for (const auto& c : cases) {
        // Packs the mode and the editing flag into one number so a failure names its case.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.editing);
        auto f = std::make_shared<ui::TextField>(gfx::Rect{10, 40, 200, 30});
        f->clearButtonMode = c.mode;
        f->setText("abc");
        window->addSubview(f);
        if (c.editing) f->becomeFirstResponder();
        EXPECT_EQ(f->isClearButtonShown(), c.shown);
        const gfx::Rect button = f->clearButtonRectForBounds(f->bounds());
        // A 19-point square flush with the right edge (181 + 19 = 200), the same whether or not it
        // is shown.
        EXPECT_EQ(button, gfx::Rect(181, 5, 19, 19));
        // The disc is drawn only when shown.
        const auto p = f->snapshot(1).pixel(int(button.midX()) - 5, int(button.midY()));
        EXPECT_EQ(p.a > 0, c.shown);
        // A tap on it clears the field; elsewhere it only focuses.
        ui::TouchInjector tapper(window.get());
        // The button rectangle is in the field's coordinates, so the field's origin (10, 40) is
        // added to reach window coordinates.
        tapper.tap({10 + button.midX(), 40 + button.midY()});
        runUntilIdle();
        EXPECT_EQ(f->text(), c.shown ? "" : "abc");
        // Each case leaves no focus and no field behind, so the next one starts clean.
        f->resignFirstResponder();
        f->removeFromSuperview();
    }
    // An empty field never shows it.
    auto empty = std::make_shared<ui::TextField>(gfx::Rect{0, 0, 100, 30});
    // With no text there is nothing to clear, so even Always shows no button.
    empty->clearButtonMode = ui::TextFieldViewMode::Always;
    EXPECT_FALSE(empty->isClearButtonShown());
}

// A subclass moves the placeholder and the edited text; drawing follows its rectangles.
TEST_F(ControlTest, SubclassesPlaceThePlaceholderAndTheEditedText) {
    struct Shifted : ui::TextField {
        using ui::TextField::TextField;
        // Overrides move the placeholder to x 60 and the edited text to x 80; the drawing must
        // follow them.
        gfx::Rect placeholderRectForBounds(const gfx::Rect& b) const override {
            return {60, 0, 100, b.height()};
        }
        gfx::Rect editingRectForBounds(const gfx::Rect& b) const override { return {80, 0, 100, b.height()}; }
    };
    auto f = std::make_shared<Shifted>(gfx::Rect{0, 0, 200, 30});
    f->setPlaceholder("Name");
    window->addSubview(f);
    auto cols = inkColumns(f->snapshot(1), 0, 30);
    ASSERT_FALSE(cols.empty());
    // The placeholder's first ink falls within 6 points of its rectangle's left edge.
    EXPECT_GE(cols.front(), 60);
    EXPECT_LT(cols.front(), 66);
    // Once there is text and focus, the editing rectangle is used instead of the placeholder's.
    f->setText("Ann");
    f->becomeFirstResponder();
    cols = inkColumns(f->snapshot(1), 0, 30);
    ASSERT_FALSE(cols.empty());
    EXPECT_GE(cols.front(), 80);
    EXPECT_LT(cols.front(), 86);
}

// One recorder for both delegate kinds; each call becomes a string, so tests compare the exact
// order of calls.
struct AlertRecorder : ui::AlertViewDelegate, ui::ActionSheetDelegate {
    std::vector<std::string> log;
    void clickedButtonAtIndex(ui::AlertView& a, long i) override {
        log.push_back("clicked " + std::to_string(a.tag()) + ":" + std::to_string(i));
    }
    void willDismissWithButtonIndex(ui::AlertView&, long i) override {
        log.push_back("willDismiss " + std::to_string(i));
    }
    void didDismissWithButtonIndex(ui::AlertView&, long i) override {
        log.push_back("didDismiss " + std::to_string(i));
    }
    void clickedButtonAtIndex(ui::ActionSheet&, long i) override {
        log.push_back("sheet " + std::to_string(i));
    }
    void didDismissWithButtonIndex(ui::ActionSheet&, long i) override {
        log.push_back("sheetGone " + std::to_string(i));
    }
    using ui::ActionSheetDelegate::willDismissWithButtonIndex;
};

TEST_F(ControlTest, AlertButtonsTagsAndDelegate) {
    auto rec = std::make_shared<AlertRecorder>();
    {
        auto alert =
            std::make_shared<ui::AlertView>("login.forgotPassword.title", "Open Support Page in Safari?", rec,
                                            "Cancel", std::vector<std::string>{"Open"});
        // The tag appears in the clicked log entry, so it shows the delegate received this alert.
        alert->setTag(1002);
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
        EXPECT_EQ(alert->numberOfButtons(), 2);
        alert->show();
    }
    // The local pointer has gone out of scope, yet the shown alert is still reachable through
    // visibleAlerts.
    auto shown = ui::AlertView::visibleAlerts();
    ASSERT_EQ(shown.size(), 1u);
    advance(0.3);
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "alert.png"));
    // The alert's window is above the others: a tap on its button reaches it.
    finger.tap(ui::TouchInjector::centerOf(shown[0]->buttonAtIndex(1).get()));
    // Clicked and will-dismiss arrive together at the tap; did-dismiss waits for the 0.3-second
    // close animation.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"clicked 1002:1", "willDismiss 1"}));
    advance(0.3);
    ASSERT_FALSE(rec->log.empty());
    EXPECT_EQ(rec->log.back(), "didDismiss 1");
    // After the alert's window goes, the fixture's window is key again.
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // Dismissing from code skips the clicked call.
    auto again = std::make_shared<ui::AlertView>("t", "m", rec, "OK");
    again->show();
    rec->log.clear();
    // With no animation, both dismiss calls arrive at once.
    again->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"willDismiss 0", "didDismiss 0"}));
}

TEST_F(ControlTest, ActionSheetOrdersDestructiveFirstAndCancelLast) {
    auto rec = std::make_shared<AlertRecorder>();
    // Arguments are title, delegate, cancel title and destructive title; the destructive button
    // takes index 0 and cancel comes after it.
    auto sheet = std::make_shared<ui::ActionSheet>("Download audio file?", rec, "Cancel", "Download");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    sheet->showInView(window.get());
    advance(0.4);
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "action-sheet.png"));
    finger.tap(ui::TouchInjector::centerOf(sheet->buttonAtIndex(0).get()));
    advance(0.4);
    // Only the clicked and did-dismiss calls are logged, because the recorder does not override
    // the sheet's will-dismiss call.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"sheet 0", "sheetGone 0"}));
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
}

// A plain button of a light sheet has a dark title: its shadow must not lay a grey second copy of
// the title on the light fill. Every pixel the shadow changes may only be lighter than without it.
TEST_F(ControlTest, LightSheetButtonTitlesCastNoDarkGhost) {
    auto rec = std::make_shared<AlertRecorder>();
    auto sheet = std::make_shared<ui::ActionSheet>("External Dictionary", rec, "Cancel", std::nullopt,
                                                   std::vector<std::string>{"Weblio", "Cambridge"});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::Default);
    sheet->showInView(window.get());
    advance(0.4);
    // Each button is drawn with its shadow and again without it, and the shadow is then restored;
    // the two pictures are compared pixel by pixel.
    for (long i : {0L, 1L}) {
        SCOPED_TRACE(sheet->buttonTitleAtIndex(i));
        auto button = sheet->buttonAtIndex(i);
        const gfx::Image shadowed = button->snapshot(2);
        const auto shadow = button->titleShadowColorForState(ui::ControlState::Normal);
        button->setTitleShadowColor(std::nullopt);
        const gfx::Image plain = button->snapshot(2);
        button->setTitleShadowColor(shadow);
        // Weighted luminance; a pixel counts as darkened only when the shadowed picture is more
        // than 24 below the plain one, so small edge differences are ignored.
        auto luminance = [](gfx::PixelRGBA p) { return 0.3 * p.r + 0.59 * p.g + 0.11 * p.b; };
        int darkened = 0;
        for (int y = 0; y < plain.pixelHeight(); ++y)
            for (int x = 0; x < plain.pixelWidth(); ++x)
                if (luminance(shadowed.pixel(x, y)) < luminance(plain.pixel(x, y)) - 24) ++darkened;
        EXPECT_EQ(darkened, 0);
    }
    // Closed without animation so no sheet is left for later cases.
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    advance(0.4);
}

// On a tablet a sheet shown from a rectangle stands beside it, whole on the screen, with no cancel
// button: a tap outside it cancels. On a phone the same call slides the sheet up full width.
TEST_F(ControlTest, ASheetShownFromARectStandsBesideItOnATablet) {
    ui::applyDeviceProfile(ui::DeviceProfile::tablet());
    // The window is resized to the tablet screen so window and screen coordinates agree.
    window->setFrame(ui::Screen::mainScreen().bounds());
    struct Case {
        const char* story;
        gfx::Rect tapped; // in the window
    };
    for (const Case& c :
         {Case{"a row near the top", {0, 100, 768, 70}}, Case{"a row at the bottom", {0, 930, 768, 70}},
          Case{"a button at the right edge", {720, 980, 44, 44}},
          Case{"an avatar at the top left", {10, 70, 60, 60}}}) {
        SCOPED_TRACE(c.story);
        auto rec = std::make_shared<AlertRecorder>();
        auto sheet = std::make_shared<ui::ActionSheet>("Download audio file?", rec, "Cancel", "Download");
        sheet->showFromRect(c.tapped, window.get(), true);
        advance(0.4);
        const gfx::Rect f = sheet->frame();
        EXPECT_EQ(sheet->anchorRect(), c.tapped);
        EXPECT_TRUE(ui::Screen::mainScreen().bounds().contains(f)) << f.minX() << "," << f.minY();
        EXPECT_LT(f.width(), 400);
        // Beside means wholly above or below the rectangle (with 1 point of slack), or, for a
        // rectangle taller than the sheet, starting within its vertical span.
        EXPECT_TRUE(f.maxY() <= c.tapped.minY() + 1 || f.minY() >= c.tapped.maxY() - 1 ||
                    (f.minY() >= c.tapped.minY() && c.tapped.height() > f.height()))
            << "beside the rectangle, not over it";
        EXPECT_TRUE(f.minX() <= c.tapped.midX() && c.tapped.midX() <= f.maxX())
            << "its arrow reaches the middle";
        // On a tablet the cancel button is hidden; a tap outside the sheet stands in for it.
        EXPECT_TRUE(sheet->buttonAtIndex(sheet->cancelButtonIndex())->isHidden());
        // A tap far from the sheet is its cancel button.
        const gfx::Point away = f.midY() > 512 ? gfx::Point{f.midX(), 10} : gfx::Point{f.midX(), 1014};
        finger.tap(away);
        advance(0.4);
        // Index 1 is the cancel index, reported as if that button had been tapped.
        EXPECT_EQ(rec->log, (std::vector<std::string>{"sheet 1", "sheetGone 1"}));
        EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    }

    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    window->setFrame(ui::Screen::mainScreen().bounds());
    auto rec = std::make_shared<AlertRecorder>();
    auto sheet = std::make_shared<ui::ActionSheet>("Open In Safari", rec, "Cancel", std::nullopt,
                                                   std::vector<std::string>{"Open In Safari"});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    sheet->showFromRect({280, 436, 40, 44}, window.get(), true);
    advance(0.4);
    // On a phone the rectangle is ignored: no anchor is kept and the sheet spans the 320-point
    // width and ends at the bottom of the 480-point screen.
    EXPECT_TRUE(sheet->anchorRect().isNull());
    EXPECT_EQ(sheet->frame().width(), 320);
    EXPECT_EQ(sheet->frame().maxY(), 480);
    EXPECT_FALSE(sheet->buttonAtIndex(sheet->cancelButtonIndex())->isHidden());
    finger.tap(ui::TouchInjector::centerOf(sheet->buttonAtIndex(sheet->cancelButtonIndex()).get()));
    advance(0.4);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"sheet 1", "sheetGone 1"}));
}

// The keyboard is drawn over every window: an alert shown while it is up stands above it, its
// buttons within reach.
TEST_F(ControlTest, AnAlertShownWhileTheKeyboardIsUpStandsAboveIt) {
    ui::Keyboard::shared().reset();
    auto field = std::make_shared<ui::TextField>(gfx::Rect{10, 100, 300, 31});
    window->addSubview(field);
    field->becomeFirstResponder();
    advance(0.3);
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    auto rec = std::make_shared<AlertRecorder>();
    auto alert = std::make_shared<ui::AlertView>("Message is too long", "", rec, "Close");
    alert->show();
    advance(0.3);
    const gfx::Rect keyboard = ui::Keyboard::shared().frame();
    // Converted out of the button with a null destination so it can be compared with the
    // keyboard's frame; it is read before the tap dismisses the alert.
    const gfx::Rect close =
        alert->buttonAtIndex(0)->convertRectTo(alert->buttonAtIndex(0)->bounds(), nullptr);
    // The whole alert sits between 20 points from the top and the keyboard's top edge.
    EXPECT_LE(alert->frame().maxY(), keyboard.minY());
    EXPECT_GE(alert->frame().minY(), 20);
    finger.tap(ui::TouchInjector::centerOf(alert->buttonAtIndex(0).get()));
    EXPECT_LE(close.maxY(), keyboard.minY());
    // The alert's tag was never set, so the entry shows tag 0 and button 0.
    EXPECT_EQ(rec->log.front(), "clicked 0:0");
    advance(0.3);
    field->resignFirstResponder();
}

// The centre of the drawn keyboard's key showing `cap` (screen points).
gfx::Point keyCentre(const std::string& cap) {
    // Searches the keys the keyboard currently shows, so it only works while the keyboard is up.
    for (const auto& key : ui::Keyboard::shared().keys())
        if (key.cap == cap) return key.frame.center();
    // Records a non-fatal failure and returns the origin, so the other cases still run.
    ADD_FAILURE() << "no key " << cap;
    return {};
}

// A touch on the keyboard and its expected result in a field holding "ab".
struct KeyboardTouchCase {
    const char* story;
    // A function so that key frames are read only after the keyboard has appeared.
    std::function<gfx::Point()> where; // screen point, read while the keyboard is up
    const char* textAfter;             // in the field that had "ab"
    int returns;
};

// The keyboard is drawn over every window: a finger on it reaches no control, recogniser or window
// beneath, whichever way the touch is sent; the key it lifts on acts, anything else is swallowed.
TEST_F(ControlTest, TheKeyboardTakesEveryTouchOnItsFrame) {
    // Traced from "ab": q, space and @ append; delete removes "b" to leave "a"; return calls
    // shouldReturn once without typing; shift and the untouched areas change nothing.
    const std::vector<KeyboardTouchCase> cases = {
        {"a letter types", [] { return keyCentre("q"); }, "abq", 0},
        {"the space bar types a space", [] { return keyCentre("space"); }, "ab ", 0},
        {"the at sign types", [] { return keyCentre("@"); }, "ab@", 0},
        {"delete takes the last character", [] { return keyCentre("\u232b"); }, "a", 0},
        {"return asks the field", [] { return keyCentre("\u21b5"); }, "ab", 1},
        {"shift is swallowed", [] { return keyCentre("\u21e7"); }, "ab", 0},
        {"the gap beside the space bar is swallowed",
         [] {
             const gfx::Rect f = ui::Keyboard::shared().frame();
             return gfx::Point{f.minX() + 55, f.maxY() - 10};
         },
         "ab", 0},
        {"the keyboard's top edge is swallowed",
         [] {
             const gfx::Rect f = ui::Keyboard::shared().frame();
             return gfx::Point{f.midX(), f.minY() + 1};
         },
         "ab", 0},
    };
    struct Returns : ui::TextFieldDelegate {
        int count = 0;
        bool shouldReturn(ui::TextField&) override {
            ++count;
            return false;
        }
    };
    for (const auto& c : cases) {
        // Each touch goes twice: through a null window, which sends screen points to the frontmost
        // window, and through the fixture's window.
        for (bool screenPoints : {true, false}) {
            SCOPED_TRACE(std::string(c.story) + (screenPoints ? " (frontmost window)" : " (given window)"));
            ui::Keyboard::shared().reset();
            // A button covering y 200–480 and a window-wide tap recogniser lie under the keyboard,
            // which starts at y 264; neither may fire for a touch on the keyboard.
            auto underneath = std::make_shared<ui::Button>(gfx::Rect{0, 200, 320, 280});
            int pressed = 0, tapped = 0;
            underneath->addTarget(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++pressed; });
            window->addSubview(underneath);
            auto recogniser =
                std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++tapped; });
            window->addGestureRecognizer(recogniser);
            auto returns = std::make_shared<Returns>();
            auto field = std::make_shared<ui::TextField>(gfx::Rect{10, 60, 300, 31});
            field->setDelegate(returns);
            window->addSubview(field);
            field->becomeFirstResponder();
            field->setText("ab");
            advance(0.3);

            ui::TouchInjector injector(screenPoints ? nullptr : window.get());
            injector.tap(c.where());
            runUntilIdle();
            EXPECT_EQ(field->text(), c.textAfter);
            EXPECT_EQ(returns->count, c.returns);
            EXPECT_EQ(pressed, 0);
            EXPECT_EQ(tapped, 0);
            // The field keeps focus: a touch on the keyboard never ends editing.
            EXPECT_TRUE(field->isFirstResponder());

            // Above the keyboard the same button and the recogniser take the finger.
            injector.tap({160, 230});
            EXPECT_EQ(pressed + tapped, 1);

            // The recogniser, button and field are removed and the hide animation is run, so each
            // repeat starts with a bare window.
            field->resignFirstResponder();
            window->removeGestureRecognizer(recogniser.get());
            underneath->removeFromSuperview();
            field->removeFromSuperview();
            advance(0.3);
        }
    }
}

// The keys are drawn where they are hit, each with its label.
TEST_F(ControlTest, TheKeyboardShowsItsKeysWhereTheyAreHit) {
    ui::Keyboard::shared().reset();
    auto field = std::make_shared<ui::TextField>(gfx::Rect{10, 60, 300, 31});
    window->addSubview(field);
    field->becomeFirstResponder();
    advance(0.3);
    const gfx::Image screen = ui::Window::renderScreen();
    ASSERT_TRUE(screen.writePNG(outputDir() / "keyboard-keys.png"));
    // Key frames are in points; pixel reads multiply by the picture's scale.
    const double scale = screen.scale();
    for (const auto& key : ui::Keyboard::shared().keys()) {
        SCOPED_TRACE(key.cap);
        // White cap at its corner, dark label ink inside it.
        const gfx::Rect f = key.frame;
        // A point 5 points in from the key's top-left corner must be near white.
        const auto corner = screen.pixel(int((f.minX() + 5) * scale), int((f.minY() + 5) * scale));
        EXPECT_GT(corner.r, 240);
        bool ink = false;
        // Steps of half a point inside a margin of 4 points vertically and 2 horizontally,
        // stopping at the first dark pixel, which is taken as label ink.
        for (double y = f.minY() + 4; y < f.maxY() - 4 && !ink; y += 0.5)
            for (double x = f.minX() + 2; x < f.maxX() - 2 && !ink; x += 0.5)
                ink = screen.pixel(int(x * scale), int(y * scale)).r < 120;
        EXPECT_TRUE(ink);
    }
    field->resignFirstResponder();
    advance(0.3);
}

// A title that adjusts its font to fit shrinks beside its image (never below its floor), and the
// image keeps its place and size inside the button.
TEST_F(ControlTest, AnAdjustingButtonTitleShrinksBesideItsImage) {
    // 105 points cannot hold a 28-point image and the title at 13 points, so the title must shrink
    // to fit beside the image.
    auto button = std::make_shared<ui::Button>(gfx::Rect{0, 0, 105, 40}, ui::ButtonType::Custom);
    button->setImage(solid({28, 28}, kRed));
    button->setTitle("External Dict");
    button->titleLabel().setFont(gfx::Font::boldSystemFont(13));
    button->setImageEdgeInsets({0, -3, 0, 0});
    button->setTitleEdgeInsets({0, 3, 0, 0});
    button->titleLabel().setAdjustsFontSizeToFitWidth(true);
    button->titleLabel().setMinimumFontSize(9);
    window->addSubview(button);
    button->layoutIfNeeded();
    const gfx::Rect image = button->imageView().frame();
    const ui::Label& title = button->titleLabel();
    EXPECT_GE(image.minX(), 0);
    EXPECT_EQ(image.size, (gfx::Size{28, 28}));
    EXPECT_LE(title.frame().maxX(), 105);
    EXPECT_GE(title.frame().minX(), image.maxX());
    EXPECT_LT(title.fittedFont().pointSize(), 13);
    EXPECT_GE(title.fittedFont().pointSize(), 9);
    // The title measured in its fitted font fits its frame, within half a point.
    EXPECT_LE(titleWidth("External Dict", title.fittedFont()), title.frame().width() + 0.5);

    // Without adjusting, the title keeps its size and is cut short instead.
    button->titleLabel().setAdjustsFontSizeToFitWidth(false);
    // Switching adjusting off does not lay the button out again, so a layout is requested first.
    button->setNeedsLayout();
    button->layoutIfNeeded();
    EXPECT_EQ(button->titleLabel().fittedFont().pointSize(), 13);
}

// A label of two lines that adjusts its font: a text that fits one line at the floor size shrinks on
// one line; a longer one wraps into the second line at the largest size whose lines fit the label.
TEST_F(ControlTest, AnAdjustingLabelOfTwoLinesShrinksThenWraps) {
    struct Case {
        const char* text;
        double width;
        double size;   // the font size it is drawn at
        double height; // what its text takes
    };
    const gfx::Font bold = gfx::Font::boldSystemFont(15);
    // Traced: "Play automatically" fits 200 points on one line at 15; "Remove read storylets" fits
    // 150 on one line at the floor of 13; "Pause while looking up words" does not, so it wraps
    // into two lines at 15.
    for (const Case& c : {Case{"Play automatically", 200, 15, std::ceil(bold.lineHeight())},
                          Case{"Remove read storylets", 150, 13, std::ceil(bold.withSize(13).lineHeight())},
                          Case{"Pause while looking up words", 150, 15, std::ceil(2 * bold.lineHeight())}}) {
        SCOPED_TRACE(c.text);
        auto label = std::make_shared<ui::Label>(gfx::Rect{0, 0, c.width, 46});
        label->setFont(bold);
        label->setMinimumFontSize(13);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setNumberOfLines(2);
        label->setLineBreakMode(text::LineBreakMode::WordWrap);
        label->setText(c.text);
        EXPECT_EQ(label->fittedFont().pointSize(), c.size);
        // Heights are rounded up from line heights and checked within 1 point.
        EXPECT_NEAR(label->textRectForBounds(label->bounds(), 2).height(), c.height, 1);
    }
}

// An alert or sheet still up, or caught in its closing animation, when the application is reset
// goes with the windows: it and its window hold each other, so nothing else would free them.
TEST_F(ControlTest, AResetTakesDownTheAlertsAndSheetsStillUp) {
    auto rec = std::make_shared<AlertRecorder>();
    auto alert = std::make_shared<ui::AlertView>("Mail", "Kept in the outbox.", rec, std::string("OK"));
    alert->show();
    auto closing = std::make_shared<ui::AlertView>("Sync", "Done.", rec, std::string("OK"));
    closing->show();
    auto sheet = std::make_shared<ui::ActionSheet>("Download audio file?", rec, "Cancel", "Download");
    sheet->showInView(window.get());
    advance(0.4);
    // Closing starts the close animation; resetting the animator below drops it, so its end never
    // runs.
    closing->tapButton(0); // its window goes when the animation ends, which never comes
    // Weak pointers see whether the reset frees the objects once the local pointers are dropped.
    const std::weak_ptr<ui::View> alertGone = alert, closingGone = closing, sheetGone = sheet;
    alert.reset();
    closing.reset();
    sheet.reset();
    ui::Animator::shared().reset();
    ui::Application::shared().reset();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    EXPECT_TRUE(alertGone.expired());
    EXPECT_TRUE(closingGone.expired());
    EXPECT_TRUE(sheetGone.expired());
    // Only the entries from tapping the closing alert; the reset adds no delegate calls for the
    // alert or the sheet.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"clicked 0:0", "willDismiss 0"}))
        << "the reset tells no delegate";
}

} // namespace
