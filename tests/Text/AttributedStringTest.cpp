/*
 * Tests how AttributedString keeps its text as UTF-16 and covers it with attribute runs. Each edit
 * (append, replace, erase, setColor, setAttributes) is expected to leave runs that start at 0,
 * follow one another with no gap and fill the whole length. Neighbouring runs with equal
 * attributes merge into one. Most cases start from the three-run string built by sample() and
 * check edits, substrings and queries against hand-computed run ranges.
 */
#include "Platform/Text/AttributedString.h"

#include <gtest/gtest.h>

namespace {

using text::AttributedString;
using text::Attributes;
using text::Range;

// Attributes that differ from a default Attributes only in colour, with red set to r, so two calls
// with the same r give equal runs that merge.
Attributes colored(double r) {
    Attributes a;
    a.color = gfx::Color(r, 0, 0);
    return a;
}

// Runs are {0,5}, {5,4} and {9,6}, length 15; the later tests' ranges are all worked out from
// these offsets.
AttributedString sample() {
    // "Hello" plain, " big" bold, " world" red.
    AttributedString s = AttributedString::fromUtf8("Hello");
    Attributes bold;
    bold.font = gfx::Font::boldSystemFont(12);
    s.append(u" big", bold);
    s.append(u" world", colored(1));
    return s;
}

// Gives only the run ranges, so a test can compare the run layout while ignoring attributes.
std::vector<Range> runRanges(const AttributedString& s) {
    std::vector<Range> out;
    for (const auto& r : s.runs())
        out.push_back(r.range);
    return out;
}

TEST(AttributedString, LengthsAreUTF16) {
    // Length: c, a, f, é and a space are five code units and the emoji adds two, so 7.
    const AttributedString s = AttributedString::fromUtf8("café 😀");
    EXPECT_EQ(s.length(), 7u); // the emoji is two code units
    EXPECT_EQ(s.utf8(), "café 😀");
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 7}}));
    // An empty string has no runs at all, not a single empty run.
    EXPECT_TRUE(AttributedString().runs().empty());
}

TEST(AttributedString, RunsCoverTheTextAndMergeWhenEqual) {
    AttributedString s = sample();
    // The three appends keep their own runs because each carries different attributes.
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 5}, {5, 4}, {9, 6}}));
    s.append(u"!", colored(1)); // same as the last run: it grows
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 5}, {5, 4}, {9, 7}}));
    Range effective;
    // Index 10 falls inside the merged red run, so the effective range reported is the whole run
    // {9,7}.
    EXPECT_EQ(s.attributesAt(10, &effective).color, gfx::Color(1, 0, 0));
    EXPECT_EQ(effective, Range(9, 7));
    EXPECT_EQ(s.attributesAt(1000, &effective).color, gfx::Color(1, 0, 0)); // clamped to the last
}

TEST(AttributedString, Substring) {
    const AttributedString s = sample();
    struct Case {
        Range range;
        const char* text;
        std::vector<Range> runs;
    };
    // {3,8} crosses all three runs, and the result's runs are rebased to 0: "lo" 2, " big" 4, " w"
    // 2. {12,100} is clamped to the end, so it gives "rld". A not-found location and a zero length
    // both give an empty string with no runs.
    const std::vector<Case> cases = {
        {{3, 8}, "lo big w", {{0, 2}, {2, 4}, {6, 2}}},
        {{5, 4}, " big", {{0, 4}}},
        {{12, 100}, "rld", {{0, 3}}},
        {{text::kNotFound, 3}, "", {}},
        {{0, 0}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.describe());
        const AttributedString sub = s.substring(c.range);
        EXPECT_EQ(sub.utf8(), c.text);
        EXPECT_EQ(runRanges(sub), c.runs);
    }
    // The substring keeps the bold font of the run it came from.
    EXPECT_TRUE(s.substring({5, 4}).attributesAt(0).font->isBold());
}

TEST(AttributedString, ReplaceWithPlainTextTakesNeighbouringAttributes) {
    struct Case {
        const char* name;
        Range range;
        std::u16string with;
        const char* text;
        std::size_t probe; // an index in the new characters
        bool expectBold;
    };
    // Replacing {5,2} removes " b", and the new text takes the attributes of index 5 (bold).
    // Inserting at 9 takes index 8 (bold). Inserting at 0 takes index 0 (plain). {99,5} is clamped
    // to an append at 15 and takes the red, unbolded last run.
    const std::vector<Case> cases = {
        {"first replaced character", {5, 2}, u"XY", "HelloXYig world", 5, true},
        {"insertion takes the one before", {9, 0}, u"!", "Hello big! world", 9, true},
        {"insertion at the start", {0, 0}, u">", ">Hello big world", 0, false},
        {"past the end is clamped", {99, 5}, u".", "Hello big world.", 15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString s = sample();
        s.replace(c.range, c.with);
        EXPECT_EQ(s.utf8(), c.text);
        // The font is optional in Attributes, so it is checked for a value before isBold is
        // called.
        EXPECT_EQ(s.attributesAt(c.probe).font.has_value() && s.attributesAt(c.probe).font->isBold(),
                  c.expectBold);
        // Whatever the replacement, the runs must still tile the text: each starts where the last
        // ended and the total equals the length.
        std::size_t covered = 0;
        for (const auto& r : s.runs()) {
            EXPECT_EQ(r.range.location, covered);
            covered += r.range.length;
        }
        EXPECT_EQ(covered, s.length());
    }
}

TEST(AttributedString, EraseMergesEqualNeighbours) {
    // fromUtf8 gives the default Attributes, which equal Attributes{}, so erasing the red "bbb"
    // leaves two equal neighbours that merge into {0,6}.
    AttributedString s = AttributedString::fromUtf8("aaa");
    s.append(u"bbb", colored(1));
    s.append(u"ccc", Attributes{});
    s.erase({3, 3});
    EXPECT_EQ(s.utf8(), "aaaccc");
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 6}}));
}

TEST(AttributedString, ReplaceWithAttributedText) {
    AttributedString s = sample();
    AttributedString italic = AttributedString::fromUtf8("(MUSIC)");
    italic.setFont({0, 7}, gfx::Font::italicSystemFont(12));
    // {6,3} is "big". The seven code units of "(MUSIC)" keep their own italic run {6,7}, and the
    // bold space before them becomes a one-unit run.
    s.replace({6, 3}, italic);
    EXPECT_EQ(s.utf8(), "Hello (MUSIC) world");
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 5}, {5, 1}, {6, 7}, {13, 6}}));
    EXPECT_TRUE(s.attributesAt(6).font->isItalic());
}

TEST(AttributedString, UpdateAttributesOverPartOfRuns) {
    AttributedString s = sample();
    s.setColor({3, 4}, gfx::Color::white());
    // {3,4} covers 3 to 6, so it splits "Hello" at 3 and " big" at 7, giving five runs.
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 3}, {3, 2}, {5, 2}, {7, 2}, {9, 6}}));
    EXPECT_EQ(s.attributesAt(6).color, gfx::Color::white());
    EXPECT_TRUE(s.attributesAt(6).font->isBold()); // the rest of the run's attributes stay
    // Setting one set of attributes over the whole length collapses everything into a single run.
    s.setAttributes({0, s.length()}, Attributes{});
    EXPECT_EQ(runRanges(s), (std::vector<Range>{{0, 15}}));
}

TEST(AttributedString, EqualityLooksAtAttributes) {
    EXPECT_EQ(sample(), sample());
    AttributedString other = sample();
    other.setColor({0, 1}, gfx::Color::black());
    EXPECT_NE(sample(), other);
    EXPECT_NE(AttributedString::fromUtf8("a"), AttributedString::fromUtf8("b"));
    // A default-constructed string equals one built from an empty UTF-8 string.
    EXPECT_EQ(AttributedString(), AttributedString::fromUtf8(""));
}

TEST(AttributedString, EnumerateRunsWithinARange) {
    const AttributedString s = sample();
    std::vector<Range> seen;
    s.enumerateRuns({4, 7}, [&](Range r, const Attributes&) { seen.push_back(r); });
    // The callback sees runs clipped to {4,7}, which is 4 to 10: the tail of "Hello", all of "
    // big", and the first two units of " world".
    EXPECT_EQ(seen, (std::vector<Range>{{4, 1}, {5, 4}, {9, 2}}));
}

TEST(Range, Operations) {
    // [2,7) meets [4,14) in [4,7), which is (4,3). Ranges that don't meet give length 0. The union
    // spans from 2 to 11, which is (2,9).
    EXPECT_EQ(Range(2, 5).intersection({4, 10}), Range(4, 3));
    EXPECT_EQ(Range(2, 2).intersection({10, 1}).length, 0u);
    EXPECT_EQ(Range(2, 2).unionWith({10, 1}), Range(2, 9));
    EXPECT_TRUE(Range(2, 5).contains(Range(3, 2)));
    EXPECT_FALSE(Range(2, 5).contains(Range(3, 5)));
    // The end is exclusive: (2,5) holds 2 to 6, so 6 is inside and 7 is not.
    EXPECT_TRUE(Range(2, 5).contains(std::size_t{6}));
    EXPECT_FALSE(Range(2, 5).contains(std::size_t{7}));
    EXPECT_TRUE(Range::notFound().isNotFound());
}

} // namespace
