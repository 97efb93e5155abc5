// The layout rules the screen walk checks, each on a small screen that keeps or breaks it.
#include "Main/LayoutCheck.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ScrollView.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ui::Label> label(const std::string& text, gfx::Rect frame, double size = 17) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(text);
    l->setFont(gfx::Font::systemFont(size));
    return l;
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
