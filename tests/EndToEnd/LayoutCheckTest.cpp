// The layout rules the screen walk checks, each on a small screen that keeps or breaks it.
#include "Main/LayoutCheck.h"
#include "Classes/App/HelpTextLine.h"
#include "Classes/Views/ABTableViewCell.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TabBarController.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ui::Label> label(const std::string& text, gfx::Rect frame, double size = 17) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(text);
    l->setFont(gfx::Font::systemFont(size));
    return l;
}

// `under` with a page over it: a view whose opaque background covers `cover`, drawn after it.
std::shared_ptr<ui::View> covered(std::shared_ptr<ui::View> under, gfx::Rect cover,
                                  gfx::Color colour = gfx::Color::white()) {
    auto holder = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
    holder->addSubview(std::move(under));
    auto page = std::make_shared<ui::View>(cover);
    page->setBackgroundColor(colour);
    holder->addSubview(page);
    return holder;
}

class LayoutCheckTest : public UITest {
protected:
    // The faults' rules, the part before the colon.
    static std::vector<std::string> rules() {
        std::vector<std::string> out;
        for (const auto& f : vantle::layoutFaults())
            out.push_back(f.substr(0, f.find(':')));
        return out;
    }
};

TEST_F(LayoutCheckTest, ALabelWhoseTextDoesNotFitIsCut) {
    struct Case {
        const char* story;
        std::function<std::shared_ptr<ui::View>()> make;
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"a title that fits",
         [] {
             return label("Close", {10, 10, 100, 21});
         },
         {}},
        {"a settings row cut short",
         [] {
             return label("Pause while looking up words", {10, 10, 150, 21});
         },
         {"text cut"}},
        {"the same row shrinking to its floor",
         [] {
             auto l = label("Pause while looking up words", {10, 10, 200, 21}, 15);
             l->setAdjustsFontSizeToFitWidth(true);
             l->setMinimumFontSize(11);
             return l;
         },
         {}},
        {"the same row wrapping into two lines",
         [] {
             auto l = label("Pause while looking up words", {10, 10, 150, 44}, 15);
             l->setNumberOfLines(2);
             l->setLineBreakMode(text::LineBreakMode::WordWrap);
             return l;
         },
         {}},
        {"wrapping into more lines than the box holds",
         [] {
             auto l = label("Pause while looking up words", {10, 10, 100, 44}, 15);
             l->setNumberOfLines(0);
             l->setLineBreakMode(text::LineBreakMode::WordWrap);
             return l;
         },
         {"text cut"}},
        {"a storylet's own title, shortened on purpose",
         [] {
             return label("City Gardens Grow on Rooftops in Many Large Cities", {10, 10, 150, 21});
         },
         {}},
        {"a hidden label is not seen",
         [] {
             auto l = label("Pause while looking up words", {10, 10, 50, 21});
             l->setHidden(true);
             return l;
         },
         {}},
        {"a cut label under a page drawn over it is not seen",
         [] {
             return covered(label("Pause while looking up words", {10, 10, 50, 21}), {0, 0, 320, 480});
         },
         {}},
        {"a cut label beside a page over half the screen",
         [] {
             return covered(label("Pause while looking up words", {10, 10, 50, 21}), {0, 240, 320, 240});
         },
         {"text cut"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        auto v = c.make();
        window->addSubview(v);
        EXPECT_EQ(rules(), c.faults);
        v->removeFromSuperview();
    }
}

TEST_F(LayoutCheckTest, WhatCanBeSeenLiesInsideTheScreen) {
    struct Case {
        const char* story;
        gfx::Rect frame;
        bool picture; // a backdrop picture rather than a button
        bool clippedByParent;
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"inside", {276, 436, 44, 44}, false, false, {}},
        {"a button past the right edge", {300, 436, 44, 44}, false, false, {"outside the screen"}},
        {"a button parked wholly below the screen", {0, 480, 320, 200}, false, false, {}},
        {"past the edge of a parent that clips it away", {300, 436, 44, 44}, false, true, {}},
        {"a backdrop reaching above the screen", {0, -147, 320, 240}, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        auto parent = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
        parent->setClipsToBounds(c.clippedByParent);
        std::shared_ptr<ui::View> v;
        if (c.picture)
            v = std::make_shared<ui::ImageView>(c.frame);
        else
            v = std::make_shared<ui::Button>(c.frame, ui::ButtonType::Custom);
        v->setBackgroundColor(gfx::Color::black());
        parent->addSubview(v);
        window->addSubview(parent);
        EXPECT_EQ(rules(), c.faults);
        parent->removeFromSuperview();
    }

    // Rows scrolled out of a scroll view are cut away by it.
    auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 320, 480});
    scroll->setContentSize({320, 2000});
    scroll->addSubview(label("Close", {10, 1200, 100, 21}));
    window->addSubview(scroll);
    EXPECT_EQ(rules(), std::vector<std::string>{});
}

// The texts a run reports for a screen are those the learner can read there: what is hidden, see-through,
// cut away by a clipping view or covered whole by an opaque page drawn over it is not among them.
TEST_F(LayoutCheckTest, TheTextsShownAreThoseOfTheLabelsSeen) {
    struct Case {
        const char* story;
        std::function<std::shared_ptr<ui::View>()> make;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"a label in view",
         [] {
             return label("Close", {10, 10, 100, 21});
         },
         {"Close"}},
        {"a button's title",
         [] {
             auto b = std::make_shared<ui::Button>(gfx::Rect{10, 10, 100, 30}, ui::ButtonType::Custom);
             b->setTitle("Cancel");
             b->layoutIfNeeded();
             return b;
         },
         {"Cancel"}},
        {"a hidden label",
         [] {
             auto l = label("Close", {10, 10, 100, 21});
             l->setHidden(true);
             return l;
         },
         {}},
        {"a see-through label",
         [] {
             auto l = label("Close", {10, 10, 100, 21});
             l->setAlpha(0);
             return l;
         },
         {}},
        {"a label scrolled out of its scroll view",
         [] {
             auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 320, 480});
             scroll->setContentSize({320, 2000});
             scroll->addSubview(label("Close", {10, 1200, 100, 21}));
             return scroll;
         },
         {}},
        {"a label under a page drawn over it",
         [] {
             return covered(label("No News", {10, 10, 100, 21}), {0, 0, 320, 480});
         },
         {}},
        {"a label under a see-through veil",
         [] {
             return covered(label("No News", {10, 10, 100, 21}), {0, 0, 320, 480},
                            gfx::Color::black().withAlpha(0.4));
         },
         {"No News"}},
        {"a label half under a page",
         [] {
             return covered(label("No News", {10, 10, 100, 21}), {0, 20, 320, 460});
         },
         {"No News"}},
        {"a label over the page drawn before it",
         [] {
             auto holder = covered(std::make_shared<ui::View>(), {0, 0, 320, 480});
             holder->addSubview(label("No News", {10, 10, 100, 21}));
             return holder;
         },
         {"No News"}},
        {"a help page's line, drawn by itself",
         [] {
             auto line = HelpTextLine::initWithIndex(0, 300);
             line->setText("Tap a <b>word</b> to look it up.");
             line->layoutHeight();
             line->layoutIfNeeded();
             return line;
         },
         {"1", "Tap a word to look it up."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        auto v = c.make();
        window->addSubview(v);
        EXPECT_EQ(vantle::shownTexts(), c.shown);
        v->removeFromSuperview();
    }
}

// An alert draws its title and message itself: the learner reads them as a label's, so the run
// lists them and they show whole. A message too long for the screen runs past its edges, and only
// what shows of the alert is listed.
TEST_F(LayoutCheckTest, AnAlertsTitleAndMessageAreSeenAndShowWhole) {
    std::string tooLong;
    for (int i = 0; i < 40; ++i)
        tooLong += "The dictionary could not be imported. ";
    struct Case {
        const char* story;
        std::string title, message;
        std::vector<std::string> shown, faults;
    };
    const std::vector<Case> cases = {
        {"the welcome", "Vantle", "Welcome to Vantle.", {"Vantle", "Welcome to Vantle.", "OK"}, {}},
        {"a message without a title", "", "Welcome to Vantle.", {"Welcome to Vantle.", "OK"}, {}},
        // Its title and button stand off the screen, above and below it.
        {"a message longer than the screen", "Vantle", tooLong, {tooLong}, {"text cut"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        auto alert =
            std::make_shared<ui::AlertView>(c.title, c.message, std::weak_ptr<ui::AlertViewDelegate>{}, "OK");
        alert->show();
        advance(0.3);
        EXPECT_EQ(vantle::shownTexts(), c.shown);
        EXPECT_EQ(rules(), c.faults);
        ui::AlertView::discardAll();
    }
}

// An action sheet's title is drawn by the sheet too.
TEST_F(LayoutCheckTest, AnActionSheetsTitleIsSeen) {
    auto sheet = std::make_shared<ui::ActionSheet>(
        "Download audio file?", std::weak_ptr<ui::ActionSheetDelegate>{}, "Cancel", "Download");
    sheet->showInView(window.get());
    advance(0.4);
    EXPECT_EQ(vantle::shownTexts(), (std::vector<std::string>{"Download audio file?", "Download", "Cancel"}));
    EXPECT_EQ(rules(), std::vector<std::string>{});
    ui::ActionSheet::discardAll();
}

// A drawn row laid out for a column narrower than its cell, as a storylet's row is in a tablet's list.
class ColumnRow : public ABTableViewCell {
public:
    static constexpr double kColumn = 200;
    gfx::Rect rowBounds() const override { return {0, 0, kColumn, bounds().height()}; }
};

// What a row shows stands in the row: a panel moved out of it must be gone, not stand beside it.
TEST_F(LayoutCheckTest, WhatARowShowsStaysInsideTheRow) {
    struct Case {
        const char* story;
        bool columnRow;   // a drawn row narrower than its cell
        double cellWidth; // in a table of 320 points, which clips its rows
        gfx::Rect button; // in the cell
        bool hidden;
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"a button inside its row", false, 320, {280, 29, 40, 30}, false, {}},
        {"moved out of a row as wide as the table: cut away", false, 320, {320, 29, 40, 30}, false, {}},
        {"moved out of a row narrower than the table",
         false,
         240,
         {240, 29, 40, 30},
         false,
         {"outside its row"}},
        {"inside the column of a drawn row", true, 320, {160, 29, 40, 30}, false, {}},
        {"reaching a little past the column's edge", true, 320, {170, 29, 40, 30}, false, {}},
        {"moved out of the column, beside it in the cell",
         true,
         320,
         {200, 29, 40, 30},
         false,
         {"outside its row"}},
        {"moved out of the column and hidden", true, 320, {200, 29, 40, 30}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        auto table = std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, 320, 480});
        std::shared_ptr<ui::TableViewCell> cell;
        if (c.columnRow)
            cell = std::make_shared<ColumnRow>();
        else
            cell = std::make_shared<ui::TableViewCell>();
        cell->setFrame({0, 0, c.cellWidth, 88});
        auto button = std::make_shared<ui::Button>(c.button, ui::ButtonType::Custom);
        button->setHidden(c.hidden);
        cell->addSubview(button);
        table->addSubview(cell);
        window->addSubview(table);
        EXPECT_EQ(rules(), c.faults);
        table->removeFromSuperview();
    }
}

// A tab bar shows whole, or a sheet covers it whole; a view over a part of it leaves tabs cut in two.
TEST_F(LayoutCheckTest, ATabBarIsSeenWholeOrCoveredWhole) {
    struct Case {
        const char* story;
        gfx::Rect panel;
        bool drawn; // a clear holder puts nothing over what lies under it
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"a panel standing above the tab bar", {80, 231, 160, 200}, true, {}},
        {"a sheet over the whole tab bar", {0, 200, 320, 280}, true, {}},
        {"a panel over the middle of the tab bar", {80, 280, 160, 200}, true, {"over part of the tab bar"}},
        {"a clear holder over the middle of it", {80, 280, 160, 200}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        auto bar =
            std::make_shared<ui::TabBar>(gfx::Rect{0, 480 - ui::kTabBarHeight, 320, ui::kTabBarHeight});
        window->addSubview(bar);
        auto panel = std::make_shared<ui::View>(c.panel);
        if (c.drawn) panel->setBackgroundColor(gfx::Color::black());
        window->addSubview(panel);
        EXPECT_EQ(rules(), c.faults);
        panel->removeFromSuperview();
        bar->removeFromSuperview();
    }
}

// The system's banner of a notification is no view, but its text must show whole all the same: in
// the two lines a banner has on a phone, in either language.
TEST_F(LayoutCheckTest, ABannerWhoseTextNeedsMoreThanTwoLinesIsCut) {
    struct Case {
        const char* story;
        std::string text;
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"one line", "A Library With No Books is downloaded", {}},
        {"Japanese, two lines",
         "A Library With No Books \u306e\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9\u304c"
         "\u5b8c\u4e86\u3057\u307e\u3057\u305f",
         {}},
        {"three lines",
         "A Library With No Books, A Library With No Books, A Library With No Books, "
         "A Library With No Books is downloaded",
         {"text cut"}},
    };
    auto& app = ui::Application::shared();
    app.launch();
    app.enterBackground();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        ui::LocalNotification note;
        note.alertBody = c.text;
        app.presentLocalNotificationNow(note);
        ASSERT_TRUE(app.notificationBanner());
        EXPECT_EQ(rules(), c.faults);
    }
}

} // namespace
