/*
 * Tests for VOANewsFormatter, which turns text with time marks of the form [mm:ss.xx] into an
 * attributed string and two parallel lists: each group's start time and its range in the produced
 * text. The lists stay empty until text() is first asked for, and the setters replace them.
 * Further cases cover line breaks, the HTML form of a source, parsing of a single mark, and fonts
 * sized by a stored multiplier.
 */
#include "Classes/Reader/VOANewsFormatter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using text::Range;

class VOANewsFormatterTest : public testing_support::AppTest {};

std::string textOf(VOANewsFormatter& f) {
    return f.text().utf8();
}

// True only when the range is non-empty and every run in it has an italic font. A run without a
// font counts as upright, and a zero-length group is never italic.
bool isItalic(const text::AttributedString& s, Range r) {
    if (r.length == 0) return false;
    bool all = true;
    s.enumerateRuns(r, [&](Range, const text::Attributes& a) { all = all && a.font && a.font->isItalic(); });
    return all;
}

// True when at least one run in the range has an italic font.
bool anyItalic(const text::AttributedString& s, Range r) {
    bool any = false;
    s.enumerateRuns(r,
                    [&](Range, const text::Attributes& a) { any = any || (a.font && a.font->isItalic()); });
    return any;
}

// A mark is exactly two ASCII digits, a colon, two digits, a dot and two digits in brackets, so
// [01:02.50] gives 62.5. The text up to the next mark forms a group; in "Hello. (MUSIC)", "Hello.
// " is {0,7} and "(MUSIC)" is {7,7}. Text before the first mark is in no group. Blanks right after
// a mark are dropped. Only a group wholly in parentheses is italic. Entities and markup stay
// literal unless the source begins, after blanks, with HTML. Times keep source order.
TEST_F(VOANewsFormatterTest, GroupsTimesAndText) {
    struct Case {
        const char* name;
        std::string source;
        std::string text;
        std::vector<float> times;
        std::vector<Range> ranges;
        std::vector<bool> italic; // per range
    };
    const std::vector<Case> cases = {
        {"sentence and a note",
         "[00:01.00]Hello. [00:02.50](MUSIC)",
         "Hello. (MUSIC)",
         {1.0f, 2.5f},
         {{0, 7}, {7, 7}},
         {false, true}},
        {"minutes count sixty seconds", "[01:02.50]x", "x", {62.5f}, {{0, 1}}, {false}},
        {"one-digit minutes is no mark", "[1:02.50]A", "[1:02.50]A", {}, {}, {}},
        {"adjacent marks give an empty first group",
         "[00:01.00][00:02.00]Hi",
         "Hi",
         {1.0f, 2.0f},
         {{0, 0}, {0, 2}},
         {false, false}},
        {"text before the first mark lies in no group",
         "Intro [00:01.00]Hi",
         "Intro Hi",
         {1.0f},
         {{6, 2}},
         {false}},
        {"note before the first mark stays upright",
         "(intro) [00:01.00]Hi",
         "(intro) Hi",
         {1.0f},
         {{8, 2}},
         {false}},
        {"markup characters of plain text are kept",
         "[00:01.00]Prices <rise> at AT&T",
         "Prices <rise> at AT&T",
         {1.0f},
         {{0, 21}},
         {false}},
        {"an entity-like text is not decoded", "[00:01.00]a &amp; b", "a &amp; b", {1.0f}, {{0, 9}}, {false}},
        {"full-width digits are no mark", "[０１:０２.５０]", "[０１:０２.５０]", {}, {}, {}},
        {"Arabic-Indic digits are no mark", "[٠١:٠٢.٥٠]x", "[٠١:٠٢.٥٠]x", {}, {}, {}},
        {"no marks at all", "Just a sentence.", "Just a sentence.", {}, {}, {}},
        {"times stay in source order",
         "[00:05.00]a [00:01.00]b",
         "a b",
         {5.0f, 1.0f},
         {{0, 2}, {2, 1}},
         {false, false}},
        {"a mark at the very end opens an empty group",
         "[00:01.00]a [00:02.00]",
         "a ",
         {1.0f, 2.0f},
         {{0, 2}, {2, 0}},
         {false, false}},
        {"a partly parenthesised group is upright",
         "[00:01.00]Hello (world)",
         "Hello (world)",
         {1.0f},
         {{0, 13}},
         {false}},
        {"an ampersand inside a note keeps its text", "[00:01.00](Q&A)", "(Q&A)", {1.0f}, {{0, 5}}, {true}},
        {"HTML is used as it stands",
         "  <p>[00:01.00]AT&amp;T <b>rises</b></p>",
         "AT&T rises",
         {1.0f},
         {{0, 10}},
         {false}},
        {"largest mark", "[99:59.99]z", "z", {99 * 60 + 59.99f}, {{0, 1}}, {false}},
        {"blanks right after a mark belong to the mark",
         "[00:01.00]   Hi [00:02.00]\tthere",
         "Hi there",
         {1.0f, 2.0f},
         {{0, 3}, {3, 5}},
         {false, false}},
        {"a note followed by a paragraph gap is still italic",
         "[00:01.00](MUSIC)\n\n[00:02.00]Hi",
         "(MUSIC)\u2028\u2028Hi",
         {1.0f, 2.0f},
         {{0, 9}, {9, 2}},
         {true, false}},
        {"empty source", "", "", {}, {}, {}},
    };
    for (const auto& c : cases) {
        VOANewsFormatter f(c.source);
        EXPECT_EQ(textOf(f), c.text) << c.name;
        ASSERT_EQ(f.groupTimeline().size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            EXPECT_FLOAT_EQ(f.groupTimeline()[i], c.times[i]) << c.name;
        EXPECT_EQ(f.groupRanges(), c.ranges) << c.name;
        // Bounded by both sizes so a ranges list of the wrong size cannot be indexed past its end;
        // the size difference itself fails the EXPECT_EQ above.
        for (std::size_t i = 0; i < c.italic.size() && i < f.groupRanges().size(); ++i)
            EXPECT_EQ(isItalic(f.text(), f.groupRanges()[i]), c.italic[i]) << c.name << " group " << i;
    }
}

// "Before " is seven characters and lies in no group; it stays upright, as does "Hello. ", while
// only the "(MUSIC)" group is italic.
TEST_F(VOANewsFormatterTest, OnlyTheNoteIsItalic) {
    VOANewsFormatter f("Before [00:01.00]Hello. [00:02.50](MUSIC)");
    const auto& t = f.text();
    ASSERT_EQ(f.groupRanges().size(), 2u);
    EXPECT_FALSE(anyItalic(t, Range(0, 7)));
    EXPECT_FALSE(anyItalic(t, f.groupRanges()[0]));
    EXPECT_TRUE(isItalic(t, f.groupRanges()[1]));
}

// Both lists are empty before the first text() call. A second call gives the same text and leaves
// two entries each, so the lists are filled once and not appended to again.
TEST_F(VOANewsFormatterTest, ListsFillOnlyOnTheFirstTextRequest) {
    VOANewsFormatter f("[00:01.00]One. [00:02.00]Two.");
    EXPECT_TRUE(f.groupRanges().empty());
    EXPECT_TRUE(f.groupTimeline().empty());
    const std::string first = textOf(f);
    const std::string second = textOf(f);
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.groupRanges().size(), 2u);
    EXPECT_EQ(f.groupTimeline().size(), 2u);
}

// After the setters, a later text() call does not refill the timeline, since filling happens only
// on the first request.
TEST_F(VOANewsFormatterTest, SettersReplaceTheLists) {
    VOANewsFormatter f("[00:01.00]One.");
    (void)f.text();
    f.setGroupRanges({{0, 1}, {1, 2}});
    f.setGroupTimeline({3.0f});
    EXPECT_EQ(f.groupRanges(), (std::vector<Range>{{0, 1}, {1, 2}}));
    EXPECT_EQ(f.groupTimeline(), std::vector<float>{3.0f});
    (void)f.text();
    EXPECT_EQ(f.groupTimeline(), std::vector<float>{3.0f});
}

// A single LF or CR LF becomes a space; a blank line becomes two U+2028 line separators.
TEST_F(VOANewsFormatterTest, PlainLineBreaks) {
    struct Case {
        const char* name;
        std::string source;
        std::u16string expected;
    };
    const std::u16string gap = u"\u2028\u2028";
    const std::vector<Case> cases = {
        {"single line feed is a space", "A\nB", u"A B"},
        {"single CR LF is a space", "A\r\nB", u"A B"},
        {"blank line is a paragraph gap", "A\n\nB", u"A " + gap + u"B"},
        {"Windows blank line is a paragraph gap", "A\r\n\r\nB", u"A " + gap + u"B"},
    };
    for (const auto& c : cases) {
        VOANewsFormatter f(c.source);
        std::u16string got = f.text().string();
        // The renderer may or may not keep a blank before a line break; only the break matters.
        std::u16string expected = c.expected;
        auto strip = [](std::u16string s) {
            std::u16string out;
            for (std::size_t i = 0; i < s.size(); ++i)
                if (!(s[i] == u' ' && i + 1 < s.size() && s[i + 1] == u'\u2028')) out += s[i];
            return out;
        };
        EXPECT_EQ(strip(got), strip(expected)) << c.name << ": " << fnd::toUtf8(got);
    }
}

// A source that begins, after blanks, with markup is returned unchanged, blanks included.
// Otherwise &, < and > are escaped before blank lines become "<br /><br />", so the inserted tags
// stay unescaped. A single line ending, including LF CR and a lone CR, becomes one space.
TEST_F(VOANewsFormatterTest, HtmlForSource) {
    struct Case {
        const char* name;
        std::string source;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"HTML stays", "<p>a\n\nb</p>", "<p>a\n\nb</p>"},
        {"leading blanks before markup", " \n <p>x</p>", " \n <p>x</p>"},
        {"plain escaped", "a<b & c>d", "a&lt;b &amp; c&gt;d"},
        {"escape before line breaks", "x &\n\ny", "x &amp;<br /><br />y"},
        {"LF CR folds", "a\n\rb", "a b"},
        {"CR alone", "a\rb", "a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VOANewsFormatter::htmlForSource(c.source), c.html) << c.name;
}

// Text after the closing bracket is allowed ("[10:00.01] " gives 600.01). One-digit minutes, a
// letter, a dash or comma separator, a missing bracket, full-width digits and the empty string all
// give nullopt.
TEST_F(VOANewsFormatterTest, TimeOfMark) {
    struct Case {
        std::u16string mark;
        std::optional<float> seconds;
    };
    const std::vector<Case> cases = {
        {u"[00:00.00]", 0.0f},         {u"[00:01.00]", 1.0f},
        {u"[01:02.50]", 62.5f},        {u"[10:00.01] ", 600.01f},
        {u"[1:02.50]", std::nullopt},  {u"[00:0a.00]", std::nullopt},
        {u"[00-01.00]", std::nullopt}, {u"[00:01,00]", std::nullopt},
        {u"[00:01.00", std::nullopt},  {u"[０１:０２.５０]", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = VOANewsFormatter::timeOfMark(c.mark);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << fnd::toUtf8(c.mark);
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.seconds) << fnd::toUtf8(c.mark);
        }
    }
}

// Without a stored value the multiplier reads 1.6. After 3.0 is stored under
// kTextSizeMultiplierKey, a formatter built afterwards has a larger point size than one built
// before, in the same family and text colour.
TEST_F(VOANewsFormatterTest, RenderOptionsFollowTheStoredMultiplier) {
    EXPECT_DOUBLE_EQ(VOANewsFormatter::textSizeMultiplier(), 1.6);
    auto options = VOANewsFormatter::renderOptions();
    EXPECT_EQ(options.defaultFontFamily, "Georgia");
    EXPECT_EQ(options.defaultTextColor, gfx::Color::rgb255(49, 49, 49));

    VOANewsFormatter small("[00:01.00]Hi");
    const auto smallFont = small.text().attributesAt(0).font;
    fnd::UserDefaults::standardUserDefaults().setDouble(VOANewsFormatter::kTextSizeMultiplierKey, 3.0);
    EXPECT_FLOAT_EQ(static_cast<float>(VOANewsFormatter::textSizeMultiplier()), 3.0f);
    VOANewsFormatter large("[00:01.00]Hi");
    const auto largeFont = large.text().attributesAt(0).font;
    ASSERT_TRUE(smallFont && largeFont);
    EXPECT_EQ(smallFont->family(), "Georgia");
    EXPECT_GT(largeFont->pointSize(), smallFont->pointSize());
    EXPECT_EQ(large.text().attributesAt(0).color, gfx::Color::rgb255(49, 49, 49));
}

} // namespace
