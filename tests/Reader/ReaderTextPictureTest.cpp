// The reader's text as a user sees it, on the phone and the tablet: a 20 KB storylet with group 3
// lit up, a word under the finger with the loupe, and a three-line phrase in green. The pictures go
// to VANTLE_READER_PNG_DIR (or the build tree's ui-test-output); the assertions check the pixels
// that tell a right picture from a wrong one.
#include "Classes/Reader/MagnifierView.h"
#include "Classes/Reader/NBMagnifierViewController.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "LongStorylet.h"
#include "ReaderTextFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

bool dark(const gfx::PixelRGBA& p) {
    return p.a > 200 && p.r < 80 && p.g < 80 && p.b < 80;
}
bool light(const gfx::PixelRGBA& p) {
    return p.r > 200 && p.g > 200 && p.b > 200;
}

class ReaderTextPictureTest : public UITest, public ::testing::WithParamInterface<const char*> {
protected:
    static std::filesystem::path dir() {
        if (const char* d = std::getenv("VANTLE_READER_PNG_DIR"); d && *d) {
            std::filesystem::create_directories(d);
            return d;
        }
        return outputDir();
    }
    gfx::Image shoot(const std::string& name) {
        gfx::Image picture = ui::Window::renderScreen(2);
        EXPECT_TRUE(picture.writePNG(dir() / ("reader_" + std::string(GetParam()) + "_" + name + ".png"))
                        .has_value());
        return picture;
    }
};

TEST_P(ReaderTextPictureTest, GroupWordAndPhrase) {
    auto root = std::make_shared<ui::ViewController>();
    auto textView = showReaderText(GetParam(), window, root);
    VOANewsFormatter formatter(longTimedText());
    const text::AttributedString& text = formatter.text();
    ASSERT_GE(formatter.groupRanges().size(), 200u);
    textView->setAttributedString(text);
    textView->setGroupRanges(formatter.groupRanges());

    // The reader's loupe, sized the way the reader sizes it.
    auto delegate = std::make_shared<ReaderLikeDelegate>();
    auto loupe = std::make_shared<MagnifierView>();
    delegate->loupe = loupe;
    delegate->readerLoupe = loupe;
    delegate->loupeFrame = [&](const gfx::Rect& word) {
        const double badge = loupe->modeChangeView()->alpha() != 0 ? MagnifierView::kBadgeExtra : 0;
        return gfx::Rect(0, 0, std::fmax(150, std::ceil(word.width() * 1.2) + 40) + badge,
                         std::ceil(word.height() * 1.2) + 27 + 14);
    };
    delegate->waitingTime = 1.5;
    textView->setDelegate(delegate);
    window->layoutIfNeeded();
    runUntilIdle();

    // The sentence group being spoken.
    const gfx::Image plain = ui::Window::renderScreen(2);
    textView->highlight(formatter.groupRanges()[3], false, NBSelectionMode::Group);
    runUntilIdle();
    const gfx::Image group = shoot("group3");
    const auto& hv = textView->highlightView();
    ASSERT_FALSE(hv->highlightedBlocks().empty());
    // Every dark glyph pixel of the text beneath is white in the block: the redrawn text lies
    // exactly over it.
    std::size_t glyphPixels = 0, covered = 0, blockPixels = 0, blue = 0;
    for (const gfx::Rect& block : hv->highlightedBlocks()) {
        const gfx::Rect inner = hv->convertRectTo(block.insetBy(3, 3), nullptr);
        for (int y = int(inner.minY() * 2); y < int(inner.maxY() * 2); ++y)
            for (int x = int(inner.minX() * 2); x < int(inner.maxX() * 2); ++x) {
                const gfx::PixelRGBA before = plain.pixel(x, y), after = group.pixel(x, y);
                ++blockPixels;
                if (after == gfx::PixelRGBA{5, 140, 245, 255}) ++blue;
                if (!dark(before)) continue;
                ++glyphPixels;
                if (light(after)) ++covered;
            }
    }
    ASSERT_GT(glyphPixels, 200u);
    EXPECT_GT(double(covered) / double(glyphPixels), 0.97) << covered << " of " << glyphPixels;
    EXPECT_GT(double(blue) / double(blockPixels), 0.5);

    // A word under the finger, the loupe above it.
    textView->clearHighlight();
    ui::TouchInjector finger(window.get());
    const auto& content = *textView->attributedTextView()->contentView();
    const text::Range group5 = formatter.groupRanges()[5];
    const auto rects = content.layoutFrame().rectsForRange({group5.location + 4, 3});
    ASSERT_FALSE(rects.empty());
    const gfx::Point origin = content.layoutOrigin();
    const gfx::Point wordPoint =
        content.convertPointTo(rects[0].offsetBy(origin.x, origin.y).center(), nullptr);
    finger.touchDown(wordPoint);
    advance(0.45);
    runUntilIdle();
    ASSERT_TRUE(textView->selectedText());
    shoot("word_loupe");
    EXPECT_FALSE(textView->magnifierWindow()->isHidden());
    EXPECT_EQ(loupe->frame().maxY(),
              std::floor(loupe->superview()->convertPointFrom(wordPoint, nullptr).y - 20));
    advance(0.5);
    shoot("word_countdown");
    EXPECT_EQ(loupe->modeChangeView()->alpha(), 1.0);

    // Held still: phrase mode; then two lines down: a three-line phrase in green.
    advance(0.8);
    ASSERT_EQ(textView->selectionMode(), NBSelectionMode::Phrase);
    const double lineHeight = content.layoutFrame().lines().front().frame().height();
    finger.moveTo({wordPoint.x, wordPoint.y + 2 * lineHeight});
    advance(0.25);
    runUntilIdle();
    const gfx::Image phrase = shoot("phrase");
    ASSERT_EQ(hv->highlightedBlocks().size(), 3u);
    // Right of the last glyphs of the middle line (the loupe may cover its left part).
    const gfx::Rect middle = hv->highlightedBlocks()[1];
    const gfx::Point mid = hv->convertPointTo({middle.maxX() - 4, middle.midY()}, nullptr);
    EXPECT_EQ(phrase.pixel(int(mid.x * 2), int(mid.y * 2)), (gfx::PixelRGBA{153, 204, 0, 255}));
    finger.touchUp();
    advance(0.3);
    runUntilIdle();
    EXPECT_TRUE(textView->magnifierWindow()->isHidden());
    shoot("phrase_released");
}

INSTANTIATE_TEST_SUITE_P(Profiles, ReaderTextPictureTest, ::testing::Values("phone", "tablet"));

} // namespace
