/*
 * Checks the reader's header as it lays out its date, title, source arrow and optional picture:
 * exact frames on a 320-point phone width, the picture column on a 768-point tablet width, and the
 * date in the user's language. Each test builds a store row, hands it to a header placed in the
 * fixture's window, and lays it out. A picture is delivered by setting it on the header's image
 * view and then calling imageViewLoadedImage, the same order a finished download follows.
 * FrameRecorder counts how often the header reports a changed frame to its delegate.
 */
#include "Classes/Reader/ReaderHeaderButton.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Graphics/Context.h"
#include "tests/Reader/ReaderTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Delegate that only counts frame-change reports, so a test can compare the count before and after
// the picture arrives.
struct FrameRecorder : ReaderHeaderButtonDelegate {
    int calls = 0;
    void readerHeaderButtonFrameChanged(ReaderHeaderButton&) override { ++calls; }
};

// A solid-colour image of the given point size at scale 1, used as the header's downloaded
// picture.
gfx::Image picture(double width, double height) {
    gfx::Context ctx({width, height}, 1);
    ctx.setFillColor(gfx::Color::rgb255(40, 90, 160));
    ctx.fillRect({0, 0, width, height});
    return ctx.makeImage();
}

using ReaderHeaderButtonTest = ReaderFixture;

TEST_F(ReaderHeaderButtonTest, PhoneLayoutOnThreeHundredTwentyPoints) {
    // The date is formatted in the device time zone, so it is pinned to UTC for a fixed day and
    // cleared again at the end so later tests see the normal zone.
    fnd::TimeZone::setDeviceOverride("UTC");
    auto row = storeRow("h1", fnd::Date::fromSince1970(1700000000), true);
    // The spaces and newline around the title should be trimmed away in the label.
    row->setTitle("  A storylet about the sea\n");
    row->setHasImage(true);
    row->setImageCredit("Photo: the sea");

    auto header = std::make_shared<ReaderHeaderButton>(gfx::Rect{0, 0, 320, 100});
    auto recorder = std::make_shared<FrameRecorder>();
    header->setDelegate(recorder);
    header->setItem(row);
    window->addSubview(header);
    header->layoutIfNeeded();

    EXPECT_EQ(header->dateLabel().text(), "November 14, 2023");
    // 320 minus 305 leaves a 15-point right margin, matching the title's 15-point left margin.
    EXPECT_EQ(header->dateLabel().frame().maxX(), 305);
    EXPECT_EQ(header->dateLabel().frame().minY(), 5);
    EXPECT_EQ(header->calendarIcon().frame().maxX(), header->dateLabel().frame().minX() - 3);
    EXPECT_EQ(header->titleLabel().text(), "A storylet about the sea");
    // 15 + 265 = 280 leaves the last 40 points for the arrow, whose centre sits at 300.
    EXPECT_EQ(header->titleLabel().frame().width(), 265);
    EXPECT_EQ(header->titleLabel().frame().minX(), 15);
    EXPECT_EQ(header->titleLabel().frame().minY(), header->dateLabel().frame().maxY() + 4);
    EXPECT_EQ(header->arrowButton().center().x, 300);
    EXPECT_FALSE(header->arrowButton().isHidden());
    EXPECT_NEAR(header->background().center().y, header->titleLabel().frame().maxY() + 15, 0.5);
    EXPECT_EQ(header->frame().height(), header->background().frame().maxY() + 5);
    // No picture yet: nothing of it shows.
    EXPECT_TRUE(header->picture().isHidden());
    EXPECT_TRUE(header->pictureFrame().isHidden());
    EXPECT_GE(recorder->calls, 1);

    const int before = recorder->calls;
    // Image first, then the load callback: the callback is what makes the header lay out the
    // picture and report its new frame once.
    header->picture().setImage(picture(600, 300));
    header->imageViewLoadedImage(header->picture());
    EXPECT_EQ(recorder->calls, before + 1);
    const double bgBottom = header->background().frame().maxY();
    // 320 wide less 13 on the left and 15 on the right gives 292; the 2:1 image scaled to 292 wide
    // is 146 high.
    EXPECT_EQ(header->picture().frame(), (gfx::Rect{13, bgBottom + 18, 292, 146}));
    // The frame reaches 8 points left of and above the picture and 10 points right of and below
    // it: 13 − 5 = 8, and 5 + 310 = 315 against 305.
    EXPECT_EQ(header->pictureFrame().frame(), (gfx::Rect{5, bgBottom + 10, 310, 164}));
    EXPECT_FALSE(header->picture().isHidden());
    EXPECT_FALSE(header->creditLabel().isHidden());
    // The credit starts 3 points above the frame's bottom edge, overlapping it.
    EXPECT_EQ(header->creditLabel().frame().minY(), header->pictureFrame().frame().maxY() - 3);
    EXPECT_EQ(header->frame().height(), header->creditLabel().frame().maxY() + 5);
    fnd::TimeZone::setDeviceOverride(std::nullopt);
}

// The date is read by the user: written the way their language writes dates.
TEST_F(ReaderHeaderButtonTest, TheDateIsWrittenInTheUsersLanguage) {
    fnd::TimeZone::setDeviceOverride("UTC");
    auto row = storeRow("h2", fnd::Date::fromSince1970(1700000000), true);
    row->setTitle("A storylet about the sea");
    // One header per language from the same row; the Japanese case expects the year-month-day
    // form.
    for (const auto& [language, date] : {std::pair<std::string, std::string>{"en", "November 14, 2023"},
                                         {"ja", "2023\u5e7411\u670814\u65e5"}}) {
        SCOPED_TRACE(language);
        fnd::Bundle::mainBundle().setPreferredLanguage(language);
        auto header = std::make_shared<ReaderHeaderButton>(gfx::Rect{0, 0, 320, 100});
        header->setItem(row);
        window->addSubview(header);
        header->layoutIfNeeded();
        EXPECT_EQ(header->dateLabel().text(), date);
        // Removed so the next language's header is not laid out alongside it.
        header->removeFromSuperview();
    }
    // The preferred language is reset so later tests format in English.
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
    fnd::TimeZone::setDeviceOverride(std::nullopt);
}

TEST_F(ReaderHeaderButtonTest, NoSourceNoArrowAndWidePicturesStayInAColumn) {
    auto row = storeRow("h2", fnd::Date::fromSince1970(1700000000), true);
    // An empty source address is expected to hide the arrow.
    row->setNewsUrl("");
    row->setHasImage(true);
    auto header = std::make_shared<ReaderHeaderButton>(gfx::Rect{0, 0, 768, 100});
    header->setItem(row);
    window->addSubview(header);
    header->layoutIfNeeded();
    EXPECT_TRUE(header->arrowButton().isHidden());

    header->picture().setImage(picture(400, 400));
    header->imageViewLoadedImage(header->picture());
    // A 400-point column in the middle of 768 points.
    EXPECT_EQ(header->picture().frame().minX(), 184 + 13);
    EXPECT_EQ(header->picture().frame().width(), 372);
    EXPECT_EQ(header->picture().frame().height(), 372);
    // No credit was set on this row, so the label hides and the header ends 5 points below the
    // frame.
    EXPECT_TRUE(header->creditLabel().isHidden());
    EXPECT_EQ(header->frame().height(), header->pictureFrame().frame().maxY() + 5);
}

// The header sizes itself, and a change of its size asks for another layout pass: a pass must
// end with the header needing none, or the main loop lays it out for ever.
TEST_F(ReaderHeaderButtonTest, SettlesInOnePassAfterThePictureArrives) {
    struct Case {
        const char* name;
        const char* id;
        const char* credit;
        double width;
    };
    const Case cases[] = {
        {"phone with a credit", "settle1", "Photo: the sea", 320},
        {"phone without a credit", "settle2", "", 320},
        {"tablet with a credit", "settle3", "Photo: the sea", 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = storeRow(c.id, fnd::Date::fromSince1970(1700000000), true);
        row->setHasImage(true);
        row->setImageCredit(c.credit);
        auto header = std::make_shared<ReaderHeaderButton>(gfx::Rect{0, 0, c.width, 100});
        auto recorder = std::make_shared<FrameRecorder>();
        header->setDelegate(recorder);
        header->setItem(row);
        window->addSubview(header);
        header->layoutIfNeeded();
        header->picture().setImage(picture(600, 300));
        header->imageViewLoadedImage(header->picture());

        const gfx::Rect settled = header->frame();
        EXPECT_GT(settled.height(), header->pictureFrame().frame().maxY());
        // Each forced pass must leave no further layout pending and the frame exactly as after the
        // picture loaded; a changed height would request another pass.
        for (int pass = 0; pass < 4; ++pass) {
            SCOPED_TRACE(pass);
            header->setNeedsLayout();
            header->layoutIfNeeded();
            EXPECT_FALSE(header->needsLayout());
            EXPECT_EQ(header->frame(), settled);
            EXPECT_FALSE(header->picture().isHidden());
        }
        header->removeFromSuperview();
    }
}

} // namespace
