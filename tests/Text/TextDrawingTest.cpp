/*
 * Tests text::measureText, text::drawText and text::drawTextAtPoint. It checks the sizes they
 * report, with heights taken as counts of the font's line height, and the pixels they leave in a
 * gfx::Context. Drawn images are scanned for pixels with alpha over 100, and bounds at scale 2 are
 * halved back to points. Other cases cover shadow and colour from the context, sharing a baseline
 * across scripts, and input that must not fail.
 */
#include "Platform/Text/TextDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using text::TextStyle;

const char* kLong = "Can't find in bundled dict. Tap to use external dict. The definition goes on and on "
                    "for quite a few more words than one line can hold.";

// A Georgia TextStyle with the given line limit and break mode; a limit of 0 is used for no limit.
TextStyle style(int lines, text::LineBreakMode mode, double size = 14) {
    TextStyle s;
    s.font = gfx::Font::named("Georgia", size);
    s.numberOfLines = lines;
    s.lineBreakMode = mode;
    return s;
}

TEST(TextDrawing, MeasuresLines) {
    const TextStyle one = style(1, text::LineBreakMode::TruncateTail);
    const double lh = one.font.lineHeight();
    const gfx::Size single = text::measureText("Hello", one);
    // Measured sizes are rounded up to whole points, so one line is the ceiling of the line height
    // and the width has no fraction.
    EXPECT_EQ(single.height, std::ceil(lh));
    EXPECT_GT(single.width, 20);
    EXPECT_EQ(single.width, std::ceil(single.width));
    EXPECT_EQ(text::measureText("", one), gfx::Size());

    struct Case {
        const char* name;
        int lines;
        text::LineBreakMode mode;
        gfx::Size constraint;
        int expectedLines; // 0: more than 2
    };
    // Each expected line count is worked out from the measured height divided by the line height.
    // A height constraint of 2.5 line heights fits two lines. A constraint of 3 points, less than
    // one line, still yields one line.
    const Case cases[] = {
        {"one line, truncated", 1, text::LineBreakMode::TruncateTail, {290, text::kUnlimited}, 1},
        {"one line, word wrap shows the first", 1, text::LineBreakMode::WordWrap, {290, text::kUnlimited}, 1},
        {"two lines", 2, text::LineBreakMode::TruncateTail, {290, text::kUnlimited}, 2},
        {"two lines, head truncation", 2, text::LineBreakMode::TruncateHead, {290, text::kUnlimited}, 2},
        {"unlimited", 0, text::LineBreakMode::WordWrap, {120, text::kUnlimited}, 0},
        {"height holds two", 0, text::LineBreakMode::TruncateTail, {120, 2.5 * lh}, 2},
        {"height below one line still shows one", 0, text::LineBreakMode::WordWrap, {120, 3}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::Size s = text::measureText(kLong, style(c.lines, c.mode), c.constraint);
        // The height is a ceiling of a whole number of lines, so dividing and rounding gives the
        // count back.
        const int lines = static_cast<int>(std::lround(s.height / lh));
        if (c.expectedLines == 0)
            EXPECT_GT(lines, 2);
        else
            EXPECT_EQ(lines, c.expectedLines);
        EXPECT_LE(s.width, c.constraint.width);
    }
    // Clipping keeps one long line, no wider than the constraint.
    EXPECT_EQ(text::measureText(kLong, style(1, text::LineBreakMode::Clip), {100, 50}).width, 100);
    EXPECT_GT(text::measureText(kLong, style(1, text::LineBreakMode::Clip)).width, 300);
}

TEST(TextDrawing, NewlinesStartLines) {
    const TextStyle s = style(0, text::LineBreakMode::WordWrap);
    const double lh = s.font.lineHeight();
    // Three lines separated by "\n", with up to one point of rounding allowed.
    EXPECT_NEAR(text::measureText("a\nb\nc", s).height, std::ceil(3 * lh), 1);
    // A single line that stops at a newline still shows that more follows.
    const double oneLine =
        text::measureText("short\nmore", style(1, text::LineBreakMode::TruncateTail), {300, 100}).width;
    const double plain =
        text::measureText("short", style(1, text::LineBreakMode::TruncateTail), {300, 100}).width;
    EXPECT_GT(oneLine, plain);
}

struct Ink {
    // Starting values let the first inked pixel set both bounds; a count of 0 means nothing was
    // drawn.
    int minX = 1 << 30, maxX = -1, count = 0;
};

Ink inkOf(const gfx::Image& img) {
    Ink ink;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixel(x, y).a > 100) {
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ++ink.count;
            }
    return ink;
}

TEST(TextDrawing, AlignsAndTruncatesWithinTheRect) {
    struct Case {
        const char* text;
        text::TextAlignment alignment;
        text::LineBreakMode mode;
        double minLeft, maxRight; // ink bounds, points
    };
    const Case cases[] = {
        {"Hi", text::TextAlignment::Left, text::LineBreakMode::TruncateTail, 0, 30},
        {"Hi", text::TextAlignment::Right, text::LineBreakMode::TruncateTail, 170, 200},
        {"Hi", text::TextAlignment::Center, text::LineBreakMode::TruncateTail, 85, 115},
        {kLong, text::TextAlignment::Left, text::LineBreakMode::TruncateTail, 0, 200},
        {kLong, text::TextAlignment::Left, text::LineBreakMode::Clip, 0, 200},
        {kLong, text::TextAlignment::Left, text::LineBreakMode::TruncateMiddle, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The canvas is 240 wide but the rect is 200, so ink past 200 points would show in the
        // scan. Scale 2 means pixel x over 2 is in points.
        gfx::Context ctx({240, 30}, 2);
        TextStyle s = style(1, c.mode);
        s.alignment = c.alignment;
        const gfx::Size used = text::drawText(ctx, c.text, {0, 0, 200, 30}, s);
        EXPECT_LE(used.width, 200);
        const Ink ink = inkOf(ctx.makeImage());
        ASSERT_GT(ink.count, 0);
        // Right alignment must push "Hi" into the last 30 points and centring must put it within
        // 15 of 100.
        EXPECT_GE(ink.minX / 2.0, c.minLeft);
        EXPECT_LE(ink.maxX / 2.0, c.maxRight);
        // Pointer comparison: true only for the cases that share the same long string.
        if (c.text == kLong) {
            EXPECT_GT(ink.maxX / 2.0, 170); // the line runs up to the edge
        }
    }
}

TEST(TextDrawing, ShadowAndAlphaComeFromTheContext) {
    gfx::Context ctx({100, 30}, 2);
    // Offset {0,1}, blur 0 and black: the shadow sits one point below the white glyphs.
    ctx.setShadow({0, 1}, 0, gfx::Color::black());
    TextStyle s = style(1, text::LineBreakMode::TruncateTail, 20);
    s.color = gfx::Color::white();
    text::drawText(ctx, "Word", {0, 0, 100, 30}, s);
    const gfx::Image img = ctx.makeImage();
    // When this environment variable names a directory, the drawn image is saved there as a PNG
    // for inspection.
    if (const char* dir = std::getenv("VANTLE_TEST_PNG_DIR")) {
        EXPECT_TRUE(img.writePNG(std::filesystem::path(dir) / "label-shadow.png"));
    }
    // Only nearly opaque pixels count: very bright ones are the glyphs, very dark ones the shadow.
    int white = 0, black = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) {
            const auto p = img.pixel(x, y);
            if (p.a < 250) continue;
            if (p.r > 240) ++white;
            if (p.r < 15) ++black;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(black, 20); // the shadow shows below the glyphs
}

TEST(TextDrawing, DrawAtPoint) {
    gfx::Context ctx({200, 40}, 1);
    const gfx::Size s = text::drawTextAtPoint(ctx, "At a point\nsecond", {50, 10}, gfx::Font::systemFont(12),
                                              gfx::Color::black());
    // The height of one line despite the "\n", so drawing at a point reports a single line.
    EXPECT_EQ(s.height, std::ceil(gfx::Font::systemFont(12).lineHeight()));
    const Ink ink = inkOf(ctx.makeImage());
    // The ink starts at the given x of 50, and less than 5 points past it.
    EXPECT_GE(ink.minX, 50);
    EXPECT_LT(ink.minX, 55);
}

// Japanese glyphs come from a taller fallback face; a line still stands on its own font's ascent and
// descent, so a Japanese text drawn from the same top as a Latin one shares its baseline ("2" of
// "2日前" sits where a lone "2" does) and takes the same height (tab titles stay inside their bar).
TEST(TextDrawing, LatinAndJapaneseShareTheBaseline) {
    const gfx::Font font = gfx::Font::systemFont(13);
    TextStyle st;
    st.font = font;
    const double latin = text::measureText("by Kenji,", st).height;
    for (const char* t : {"2日前", "単語帳", "プロフィール", "設定"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(text::measureText(t, st).height, latin);
    }
    // The lowest inked row under the first glyph (a "2"), in pixels at scale 2.
    auto digitBottom = [&](const char* t) {
        // Drawn from point {2,2} at scale 2. Columns 4 to 15 are points 2 to 8, which cover only
        // the leading "2".
        gfx::Context ctx({120, 30}, 2);
        text::drawTextAtPoint(ctx, t, {2, 2}, font, gfx::Color::black());
        const gfx::Image img = ctx.makeImage();
        int bottom = -1;
        for (int y = 0; y < img.pixelHeight(); ++y)
            for (int x = 4; x < 16; ++x)
                if (img.pixel(x, y).a > 100) bottom = y;
        return bottom;
    };
    const int alone = digitBottom("2");
    ASSERT_GT(alone, 0);
    // A one-pixel tolerance: the Japanese and Latin lines must put the digit's bottom row at the
    // same place.
    EXPECT_NEAR(digitBottom("2日前"), alone, 1);
    EXPECT_NEAR(digitBottom("2 by Kenji,"), alone, 1);
}

TEST(TextDrawing, BadTextIsDrawnNotFatal) {
    gfx::Context ctx({100, 30}, 1);
    // Invalid UTF-8 still draws and reports a positive width.
    EXPECT_GT(text::drawText(ctx, "bad \xff\xfe bytes", {0, 0, 100, 30},
                             style(1, text::LineBreakMode::TruncateTail))
                  .width,
              0);
    // A null rect draws nothing and reports a zero size.
    EXPECT_EQ(text::drawText(ctx, "x", gfx::Rect::null(), style(1, text::LineBreakMode::TruncateTail)),
              gfx::Size());
    // A constraint of {0,0} still measures a positive width.
    EXPECT_GT(text::measureText("x", style(1, text::LineBreakMode::WordWrap), {0, 0}).width, 0);
}

} // namespace
