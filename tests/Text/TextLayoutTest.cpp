/*
 * Exercises text layout from input to pixels: an attributed string and a wrap width go into
 * TextLayout, which splits the text into lines at paragraph separators and at the width. The tests
 * then read back line ranges, glyph frames, baselines, caret and link hit-testing, attachment
 * placement, and finally the pixels drawn into a gfx::Context. Shared helpers check properties
 * that many cases rely on: that line ranges tile the text, what rectangle a character range covers
 * on one line, and how much ink a drawn rectangle holds. Rendered images are saved for inspection
 * only when an output directory is named in the environment.
 */
#include "Platform/Text/TextLayout.h"
#include "Platform/Graphics/FontSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using text::AttributedString;
using text::Attributes;
using text::Range;
using text::TextLayout;
using text::TextLine;

// Builds attributes that set only the font, in the system family unless another is named; every
// other attribute keeps its default.
Attributes font(double size, const char* family = gfx::Font::kSystemFamily) {
    Attributes a;
    a.font = gfx::Font(family, size);
    return a;
}

// Writes the image as a PNG into the directory named by the environment variable. With the
// variable unset it does nothing, so the tests need no writable location.
void keep(const gfx::Image& img, const char* name) {
    if (const char* dir = std::getenv("VANTLE_TEST_PNG_DIR")) {
        EXPECT_TRUE(img.writePNG(std::filesystem::path(dir) / name));
    }
}

// Line ranges run from 0 to the end without gaps or overlaps.
void expectCoverage(const TextLayout& layout) {
    // next is where the following line must begin. A gap, an overlap or an empty line fails, and
    // the last line's end must equal the text length.
    std::size_t next = 0;
    for (const TextLine& line : layout.lines()) {
        EXPECT_EQ(line.stringRange().location, next);
        EXPECT_GT(line.stringRange().length, 0u);
        next = line.stringRange().end();
    }
    EXPECT_EQ(next, layout.attributedString().length());
}

// Returns the union of the frames of the line's glyphs whose string index lies in r. When no glyph
// qualifies it returns the null rect, so callers can test isNull to see whether the range is on
// this line at all.
gfx::Rect frameOf(const TextLine& line, Range r) {
    gfx::Rect u = gfx::Rect::null();
    for (std::size_t g = 0; g < line.glyphCount(); ++g)
        if (r.contains(line.glyphStringIndices()[g])) u = u.unionWith(line.glyphFrame(g));
    return u;
}

// Runs the same invariants at several wrap widths, from 30 points, where the text breaks into many
// lines, to unlimited width.
class CafeLayout : public ::testing::TestWithParam<double> {};

TEST_P(CafeLayout, LinesGlyphsAndHitTesting) {
    // In UTF-16 units: c0 a1 f2 é3, space 4, the emoji as the pair 5–6, space 7, "word" 8–11,
    // separators 12 and 13, and "next" 14–17. That gives the length 18 asserted next.
    const AttributedString s = AttributedString::fromUtf8("café 😀 word\n\nnext", font(20));
    ASSERT_EQ(s.length(), 18u);
    const TextLayout layout(s, GetParam());
    // There are at least three lines at any width, because the two separators end two paragraphs
    // before "next".
    ASSERT_GE(layout.lines().size(), 3u);
    expectCoverage(layout);

    // Glyph string indices ascend through the whole text.
    std::size_t last = 0;
    // last carries over from one line to the next, so indices may not step back at a line break
    // either. Equal consecutive indices are allowed.
    for (const TextLine& line : layout.lines()) {
        for (std::size_t g = 0; g < line.glyphCount(); ++g) {
            const std::size_t idx = line.glyphStringIndices()[g];
            EXPECT_GE(idx, last);
            EXPECT_TRUE(line.stringRange().contains(idx));
            last = idx;
        }
    }

    // "word" is framed at its line's full height.
    const auto wordLine = layout.lineIndexForCharacter(8);
    ASSERT_TRUE(wordLine);
    const TextLine& wl = layout.lines()[*wordLine];
    const gfx::Rect word = frameOf(wl, {8, 4});
    ASSERT_FALSE(word.isNull());
    // A run's frame spans the whole line height and starts at the line's top, rather than fitting
    // the letters' ink.
    EXPECT_DOUBLE_EQ(word.height(), wl.frame().height());
    EXPECT_DOUBLE_EQ(word.minY(), wl.frame().minY());
    EXPECT_GT(word.width(), 0);

    // The empty paragraph is a line of its own: the second separator, no glyphs, no width.
    const auto emptyIndex = layout.lineIndexForCharacter(13);
    ASSERT_TRUE(emptyIndex);
    const TextLine& empty = layout.lines()[*emptyIndex];
    EXPECT_EQ(empty.stringRange(), Range(13, 1));
    EXPECT_EQ(empty.glyphCount(), 0u);
    EXPECT_EQ(empty.frame().width(), 0);
    EXPECT_GT(empty.frame().height(), 0);
    // Asking for glyph 0 of a line with no glyphs returns the null rect instead of failing.
    EXPECT_TRUE(empty.glyphFrame(0).isNull());
    // A point on the empty line, here x = 5 at its vertical middle, maps to its separator, index
    // 13.
    EXPECT_EQ(layout.characterIndexAt({5, empty.frame().midY()}), 13u);
    const auto nextLine = layout.lineIndexForCharacter(14);
    EXPECT_EQ(layout.lines()[*nextLine].stringRange().location, 14u); // a paragraph starts a line
    EXPECT_EQ(layout.lines().back().stringRange().end(), 18u);

    // The centre of every glyph hits its own index.
    for (const TextLine& line : layout.lines()) {
        for (std::size_t g = 0; g < line.glyphCount(); ++g) {
            const gfx::Rect f = line.glyphFrame(g);
            // A zero-width glyph has no interior whose centre could be hit, so it is skipped.
            if (f.width() <= 0) continue;
            EXPECT_EQ(layout.characterIndexAt(f.center()), line.glyphStringIndices()[g]) << f.describe();
        }
    }
    // Lines follow each other downwards.
    for (std::size_t i = 1; i < layout.lines().size(); ++i)
        EXPECT_GE(layout.lines()[i].frame().minY(), layout.lines()[i - 1].frame().maxY() - 1e-9);
}

// kUnlimitedWidth turns off wrapping, so in that instance only the separators break lines.
INSTANTIATE_TEST_SUITE_P(Widths, CafeLayout,
                         ::testing::Values(30.0, 80.0, 200.0, TextLayout::kUnlimitedWidth));

TEST(TextLayout, ParagraphSeparators) {
    struct Case {
        std::u16string text;
        std::vector<Range> lines;
    };
    // CR LF counts as one separator and stays on the line it ends, giving {0, 3}. A trailing
    // newline adds no empty line after it, while two newlines give two one-character lines. U+2029
    // and a lone CR also end lines, and empty text has no lines.
    const std::vector<Case> cases = {
        {u"a\r\nb", {{0, 3}, {3, 1}}},
        {u"abc\n", {{0, 4}}},
        {u"\n\n", {{0, 1}, {1, 1}}},
        {u"a\u2029b\rc", {{0, 2}, {2, 2}, {4, 1}}},
        {u"one\u2028two", {{0, 4}, {4, 3}}}, // a line separator breaks the line, not the paragraph
        {u"", {}},
        {u"a\xD800z", {{0, 3}}}, // a lone surrogate is one character
    };
    for (const auto& c : cases) {
        // The width is unlimited so that only separators can break lines, never wrapping.
        const TextLayout layout(AttributedString(c.text, font(14)), TextLayout::kUnlimitedWidth);
        std::vector<Range> got;
        for (const auto& l : layout.lines())
            got.push_back(l.stringRange());
        EXPECT_EQ(got, c.lines);
        expectCoverage(layout);
    }
}

TEST(TextLayout, EmptyText) {
    // A default AttributedString is empty: each query must return an empty or zero result, and
    // draw must simply do nothing.
    const TextLayout layout(AttributedString(), 100);
    EXPECT_TRUE(layout.lines().empty());
    EXPECT_EQ(layout.size(), gfx::Size());
    EXPECT_EQ(layout.characterIndexAt({10, 10}), 0u);
    EXPECT_FALSE(layout.closestLineIndex(0));
    EXPECT_TRUE(layout.rectsForRange({0, 5}).empty());
    gfx::Context ctx({10, 10}, 1);
    layout.draw(ctx, {0, 0});
    EXPECT_TRUE(TextLayout().lines().empty());
}

const char* kStory =
    "The spacecraft passed within a few thousand kilometres of the surface, sending back pictures "
    "of craters, ridges and plains that scientists had never seen before. Engineers said the "
    "mission would continue for at least two more years, and that the team hoped to study the "
    "moons as well. Some of the data will take months to reach Earth.";

TEST(TextLayout, WrapsToTheWidth) {
    const AttributedString s = AttributedString::fromUtf8(kStory, font(16, "Georgia"));
    // The same text at 150 and 400 points: the narrower width must need more lines.
    const TextLayout narrow(s, 150), wide(s, 400);
    EXPECT_GT(narrow.lines().size(), wide.lines().size());
    for (const auto* l : {&narrow, &wide}) {
        expectCoverage(*l);
        // No line may reach past the wrap width. The 0.01 allows for floating-point error in
        // summed advances.
        for (const TextLine& line : l->lines())
            EXPECT_LE(line.frame().maxX(), l->width() + 0.01);
        EXPECT_LE(l->size().width, l->width() + 0.01);
    }
    // sizeFor gives the size of the same layout rounded up to whole points; a height of 120.3, for
    // example, becomes 121.
    const gfx::Size sized = TextLayout::sizeFor(s, 150);
    EXPECT_EQ(sized.height, std::ceil(narrow.size().height));
    EXPECT_EQ(sized.width, std::ceil(narrow.size().width));
    // A width of 0 is taken as no limit, which the single line shows, rather than as a width too
    // small for any glyph.
    EXPECT_EQ(TextLayout(s, 0).lines().size(), 1u); // no width: no wrapping
}

TEST(TextLayout, SubstringOfWholeLinesKeepsItsLineBreaks) {
    // The highlight redraws a few lines on their own: they must break where they broke in the text.
    AttributedString s = AttributedString::fromUtf8(kStory, font(19.2, "Georgia"));
    // Two copies of the story are joined by a newline, and an italic span at {20, 30} makes some
    // lines mix two fonts.
    s.append(u"\n", font(19.2, "Georgia"));
    s.append(AttributedString::fromUtf8(kStory, font(19.2, "Georgia")));
    s.setFont({20, 30}, gfx::Font("Georgia", 19.2, false, true));
    const TextLayout whole(s, 300);
    ASSERT_GT(whole.lines().size(), 8u);
    for (std::size_t first : {std::size_t{1}, std::size_t{3}, whole.lines().size() - 3}) {
        SCOPED_TRACE(first);
        // The union of the first and third ranges also covers the middle line, because line ranges
        // tile the text.
        const Range span =
            whole.lines()[first].stringRange().unionWith(whole.lines()[first + 2].stringRange());
        // Laid out on its own at the same width, the substring must break into the same three
        // lines.
        const TextLayout part(s.substring(span), 300);
        ASSERT_EQ(part.lines().size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            const TextLine& a = whole.lines()[first + k];
            const TextLine& b = part.lines()[k];
            // Ranges in part are relative to the substring, so adding span.location maps them back
            // into the whole text.
            EXPECT_EQ(b.stringRange().location + span.location, a.stringRange().location);
            EXPECT_EQ(b.stringRange().length, a.stringRange().length);
            EXPECT_NEAR(b.frame().width(), a.frame().width(), 1e-6);
            EXPECT_NEAR(b.frame().height(), a.frame().height(), 1e-6);
            ASSERT_EQ(b.glyphCount(), a.glyphCount());
            for (std::size_t g = 0; g < a.glyphCount(); ++g)
                EXPECT_NEAR(b.glyphFrame(g).minX(), a.glyphFrame(g).minX(), 1e-6);
        }
        // Baselines sit at the same offsets from the first line's.
        const double dy = whole.lines()[first].baselineOrigin().y - part.lines()[0].baselineOrigin().y;
        // dy is how far the window's first baseline moved. Applying it to the third line checks
        // that the spacing between lines is kept, not just each line's height.
        EXPECT_NEAR(whole.lines()[first + 2].baselineOrigin().y - dy, part.lines()[2].baselineOrigin().y,
                    1e-6);
    }
}

TEST(TextLayout, ParagraphStyles) {
    Attributes plain = font(14);
    const TextLayout base(AttributedString::fromUtf8("one\ntwo", plain), 200);
    // The height of one plain 14-point line is the unit that the styled expectations are measured
    // in.
    const double lineH = base.lines()[0].frame().height();

    Attributes spaced = plain;
    text::ParagraphStyle ps;
    ps.paragraphSpacing = 10;
    ps.headIndent = 12;
    ps.firstLineHeadIndent = 12;
    ps.lineHeightMultiple = 2;
    spaced.paragraphStyle = ps;
    const TextLayout styled(AttributedString::fromUtf8("one\ntwo", spaced), 200);
    ASSERT_EQ(styled.lines().size(), 2u);
    // lineHeightMultiple 2 doubles each line. Two doubled lines plus one paragraphSpacing give the
    // 4 × lineH + 10 total checked below; for example, with lineH = 17 that is 78.
    EXPECT_NEAR(styled.lines()[0].frame().height(), 2 * lineH, 1e-6);
    // The second paragraph starts after the doubled first line plus the spacing: 2 × lineH + 10.
    EXPECT_NEAR(styled.lines()[1].frame().minY(), 2 * lineH + 10, 1e-6);
    // firstLineHeadIndent moves the first line's frame 12 points to the right.
    EXPECT_NEAR(styled.lines()[0].frame().minX(), 12, 1e-6);
    EXPECT_NEAR(styled.size().height, 4 * lineH + 10, 1e-6); // no spacing after the last paragraph
    // Extra line height goes above the glyphs: the baseline keeps its distance from the bottom.
    EXPECT_NEAR(styled.lines()[0].frame().maxY() - styled.lines()[0].baselineOrigin().y,
                base.lines()[0].frame().maxY() - base.lines()[0].baselineOrigin().y, 1e-6);

    struct Case {
        text::TextAlignment alignment;
        double expectedCentre; // of the line's frame, as a fraction of the width
    };
    // −1 and −2 are markers, not fractions. −1 expects the left edge at 0 and −2 the right edge at
    // the 200-point width; Center expects the middle at 100.
    for (const auto& c : {Case{text::TextAlignment::Left, -1}, Case{text::TextAlignment::Center, 0.5},
                          Case{text::TextAlignment::Right, -2}}) {
        Attributes a = plain;
        text::ParagraphStyle p;
        p.alignment = c.alignment;
        a.paragraphStyle = p;
        // The alignment must hold under both wrapping and clipping, and "short" fits the width
        // either way.
        for (auto mode : {text::LineBreakMode::WordWrap, text::LineBreakMode::Clip}) {
            p.lineBreakMode = mode;
            a.paragraphStyle = p;
            const TextLayout l(AttributedString::fromUtf8("short", a), 200);
            const gfx::Rect f = l.lines()[0].frame();
            if (c.expectedCentre == -1)
                EXPECT_NEAR(f.minX(), 0, 1e-6);
            else if (c.expectedCentre == -2)
                EXPECT_NEAR(f.maxX(), 200, 0.01);
            else
                EXPECT_NEAR(f.midX(), 100, 0.01);
        }
    }
}

TEST(TextLayout, RectsCaretsAndLinks) {
    AttributedString s = AttributedString::fromUtf8("Read the ", font(16));
    Attributes link = font(16);
    link.link = "http://example.com/";
    s.append(u"full story", link);
    s.append(u" online today, or listen to it later in the evening.", font(16));
    const TextLayout layout(s, 160);
    ASSERT_GE(layout.lines().size(), 2u);

    // One rectangle per line touched; a whole line is its frame.
    const auto rects = layout.rectsForRange({0, s.length()});
    // The whole text touches every line once, so there is exactly one rectangle per line.
    ASSERT_EQ(rects.size(), layout.lines().size());
    EXPECT_EQ(rects[0], layout.lines()[0].frame());
    // "Read" is {0, 4}. Its rectangle starts at the line's left edge and is narrower than the
    // line.
    const auto word = layout.rectsForRange({0, 4});
    ASSERT_EQ(word.size(), 1u);
    EXPECT_NEAR(word[0].minX(), 0, 1e-6);
    EXPECT_LT(word[0].width(), layout.lines()[0].frame().width());

    // Carets: before a character on its left half, after it on its right half.
    const TextLine& first = layout.lines()[0];
    // Glyph 1 is the "e" of "Read", whose carets are 1 before it and 2 after it. Points one point
    // inside each edge pick between those two.
    const gfx::Rect r = first.glyphFrame(1);
    EXPECT_EQ(layout.caretIndexAt({r.minX() + 1, r.midY()}), 1u);
    EXPECT_EQ(layout.caretIndexAt({r.maxX() - 1, r.midY()}), 2u);
    // A point to the left of all text clamps to caret 0.
    EXPECT_EQ(layout.caretIndexAt({-50, r.midY()}), 0u);

    // The link is found on any of its glyphs, with its whole range.
    const auto linkRects = layout.rectsForRange({9, 10});
    ASSERT_FALSE(linkRects.empty());
    // "Read the " is 9 characters, so the link "full story" is {9, 10}. A hit on any of its glyphs
    // reports that whole attributed range, not the single character under the point.
    const auto hit = layout.linkAt(linkRects[0].center());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->link, "http://example.com/");
    EXPECT_EQ(hit->range, Range(9, 10));
    // Points on plain text or outside the layout find no link.
    EXPECT_FALSE(layout.linkAt(word[0].center()));
    EXPECT_FALSE(layout.linkAt({-10, -10}));
}

TEST(TextLayout, AttachmentsStandOnTheBaseline) {
    AttributedString s = AttributedString::fromUtf8("a", font(14));
    Attributes att = font(14);
    text::TextAttachment picture;
    picture.source = "pic.png";
    picture.size = {30, 20};
    att.attachment = picture;
    // U+FFFC carrying an attachment attribute is laid out as a box of the attachment's size. The
    // indices are a0, the picture 1, the wide one 2 and b3.
    s.append(u"\uFFFC", att);
    text::TextAttachment wide = picture;
    wide.size = {400, 100};
    att.attachment = wide;
    s.append(u"\uFFFC", att);
    s.append(u"b", font(14));
    const TextLayout layout(s, 200);
    const auto placed = layout.attachments();
    ASSERT_EQ(placed.size(), 2u);
    // Attachments are reported in string order with their character index, so the first one sits
    // at index 1.
    EXPECT_EQ(placed[0].index, 1u);
    EXPECT_NEAR(placed[0].frame.width(), 30, 1e-3);
    EXPECT_NEAR(placed[0].frame.height(), 20, 1e-3);
    const auto line = layout.lineIndexForCharacter(1);
    // The bottom of the attachment's frame rests on its line's baseline.
    EXPECT_NEAR(placed[0].frame.maxY(), layout.lines()[*line].baselineOrigin().y, 1e-3);
    // Wider than the text: scaled down to its width, keeping the proportions.
    EXPECT_NEAR(placed[1].frame.width(), 200, 1e-3);
    // 400 × 100 is wider than 200 points, so it is scaled by 200 / 400 = 0.5 to 200 × 50.
    EXPECT_NEAR(placed[1].frame.height(), 50, 1e-3);
    expectCoverage(layout);
}

// Lines stand on the metrics of the fonts the text asks for, not of the taller face Japanese falls
// back to: a Japanese line is as high as a Latin one and its baseline lies as far from its top.
TEST(TextLayout, JapaneseLinesStandOnTheRequestedFontsMetrics) {
    // f supplies the requested face's ascender, which each line's ascent must equal.
    const gfx::Font f(gfx::Font::kSystemFamily, 16);
    auto only = [&](const char* t) { return AttributedString::fromUtf8(t, font(16)); };
    // The Latin-only line is the reference height and baseline.
    const TextLayout latin(only("by Kenji,"), 300);
    ASSERT_EQ(latin.lines().size(), 1u);
    // Japanese alone, Japanese after Latin, and katakana must each match the reference line.
    for (const char* t : {"2日前", "by Kenji, 2日前", "プロフィール"}) {
        SCOPED_TRACE(t);
        const TextLayout layout(only(t), 300);
        ASSERT_EQ(layout.lines().size(), 1u);
        const TextLine& line = layout.lines()[0];
        EXPECT_NEAR(line.frame().height(), latin.lines()[0].frame().height(), 0.01);
        EXPECT_NEAR(line.baselineOrigin().y, latin.lines()[0].baselineOrigin().y, 0.01);
        EXPECT_NEAR(line.ascent(), f.ascender(), 0.01);
    }
}

TEST(TextLayout, KerningWidens) {
    Attributes a = font(14);
    const double plain = TextLayout(AttributedString::fromUtf8("kerning", a), 500).size().width;
    // A kerning of 2 adds space between neighbouring letters: seven letters have six gaps, so 6 ×
    // 2 = 12. The width of 500 keeps the word on one line.
    a.kerning = 2;
    const double kerned = TextLayout(AttributedString::fromUtf8("kerning", a), 500).size().width;
    EXPECT_NEAR(kerned - plain, 12, 0.5); // between the seven letters
}

// Counts pixels with alpha above 128 inside a rectangle given in points, converted to pixels by
// the image scale. With redOnly set, only strong red pixels are counted. At scale 2, for example,
// x from 10 to 20 points scans pixel columns 20 to 39.
int inkInRect(const gfx::Image& img, const gfx::Rect& points, bool redOnly = false) {
    int n = 0;
    const double s = img.scale();
    // Edges are truncated toward zero, so a fractional edge loses part of a pixel rather than
    // adding one.
    for (int y = static_cast<int>(points.minY() * s); y < static_cast<int>(points.maxY() * s); ++y)
        for (int x = static_cast<int>(points.minX() * s); x < static_cast<int>(points.maxX() * s); ++x) {
            const auto p = img.pixel(x, y);
            if (p.a > 128 && (!redOnly || (p.r > 150 && p.g < 80 && p.b < 80))) ++n;
        }
    return n;
}

TEST(TextLayout, DrawsRunsInTheirColours) {
    // "black " is indices 0–5 and "RED" is 6–8, so {6, 3} is the red run and {0, 5} is the black
    // word.
    AttributedString s = AttributedString::fromUtf8("black ", font(20));
    Attributes red = font(20);
    red.color = gfx::Color(1, 0, 0);
    s.append(u"RED", red);
    s.append(u"\nsecond line\nthird line", font(20));
    const TextLayout layout(s, 300);
    ASSERT_EQ(layout.lines().size(), 3u);
    // The context is 300 × 80 points at scale 2; inkInRect scales the point rectangles to match.
    gfx::Context ctx({300, 80}, 2);
    layout.draw(ctx, {0, 0});
    const gfx::Image img = ctx.makeImage();
    keep(img, "layout-colours.png");
    const gfx::Rect redRect = layout.rectsForRange({6, 3})[0];
    const gfx::Rect blackRect = layout.rectsForRange({0, 5})[0];
    EXPECT_GT(inkInRect(img, redRect, true), 50);
    // The black word has no strongly red pixels but plenty of opaque ones, so each run is drawn in
    // its own colour.
    EXPECT_EQ(inkInRect(img, blackRect, true), 0);
    EXPECT_GT(inkInRect(img, blackRect), 50);

    // Only lines meeting the visible rectangle are drawn.
    gfx::Context partial({300, 80}, 2);
    // The third argument limits drawing to lines that meet the rectangle, and the first line's
    // frame does not reach the third line.
    layout.draw(partial, {0, 0}, layout.lines()[0].frame());
    const gfx::Image p = partial.makeImage();
    EXPECT_GT(inkInRect(p, layout.lines()[0].frame()), 50);
    EXPECT_EQ(inkInRect(p, layout.lines()[2].frame()), 0);
}

TEST(TextLayout, JapaneseHasGlyphsNotBoxes) {
    const char* japanese = "日本語の読み物、ありがとう。";
    const AttributedString s = AttributedString::fromUtf8(japanese, font(18, "Georgia"));
    const TextLayout layout(s, 400);
    ASSERT_EQ(layout.lines().size(), 1u);
    // Every character here is a single UTF-16 unit, so one glyph per character makes the glyph
    // count equal to the string length.
    EXPECT_EQ(layout.lines()[0].glyphCount(), s.length());

    // Pango finds a real glyph for every character, from the CJK face.
    PangoLayout* pl = pango_layout_new(gfx::fonts::context());
    PangoFontDescription* d = gfx::fonts::newDescription(gfx::Font("Georgia", 18));
    pango_layout_set_font_description(pl, d);
    pango_font_description_free(d);
    pango_layout_set_text(pl, japanese, -1);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(pl), 0);
    PangoLayoutLine* line = pango_layout_get_line_readonly(pl, 0);
    ASSERT_NE(line->runs, nullptr);
    auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
    // pango_font_describe returns a new description, which is freed once its family has been
    // compared.
    PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
    EXPECT_STREQ(pango_font_description_get_family(used), "Noto Serif CJK JP");
    pango_font_description_free(used);
    // Releases the layout made by pango_layout_new.
    g_object_unref(pl);

    gfx::Context ctx({400, 40}, 2);
    // A white background makes glyph ink show up as pixels with low red.
    ctx.setFillColor(gfx::Color::white());
    ctx.fillRect({0, 0, 400, 40});
    layout.draw(ctx, {0, 5});
    const gfx::Image img = ctx.makeImage();
    keep(img, "japanese.png");
    int dark = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixel(x, y).r < 100) ++dark;
    // Over 500 dark pixels across the whole image means filled glyphs were drawn.
    EXPECT_GT(dark, 500);
}

} // namespace
