/*
 * Tests the Regex wrapper. Regex::make compiles a pattern with option flags into an expected-like
 * result. The compiled object offers whole-text and partial matching, first and all matches with
 * capture groups and UTF-16 ranges, template replacement and splitting. The tests cover bad
 * patterns, option flags, Unicode text, invalid UTF-8 input and concurrent use of copies.
 */
#include "Platform/Foundation/Regex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

using namespace fnd;

namespace {

// Compiles a pattern the test expects to be valid, recording a failure that names the pattern if
// it is not.
Regex re(std::string_view pattern, unsigned options = Regex::None) {
    auto r = Regex::make(pattern, options);
    EXPECT_TRUE(r) << pattern;
    return *r;
}

TEST(RegexTest, BadPatternIsAnError) {
    for (const char* p : {"(", "[a-", "a{2,1}", "*x", "(?<name"}) {
        auto r = Regex::make(p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().domain, kRegexErrorDomain);
        EXPECT_NE(r.error().code, 0);
    }
}

struct MatchCase {
    std::string pattern, text;
    unsigned options;
    // whole is the expected result of matches, which needs the entire text to match; any is the
    // expected result of search, which accepts a match anywhere.
    bool whole, any;
};

TEST(RegexTest, MatchesAndSearch) {
    const std::vector<MatchCase> cases = {
        {"\\[\\d{2}:\\d{2}\\.\\d{2}\\]", "[01:02.03]", Regex::None, true, true},
        {"\\d+", "abc 123", Regex::None, false, true},
        {"abc", "ABC", Regex::None, false, false},
        {"abc", "ABC", Regex::CaseInsensitive, true, true},
        {"^b$", "a\nb\nc", Regex::None, false, false},
        {"^b$", "a\nb\nc", Regex::MultiLine, false, true},
        {"a.b", "a\nb", Regex::None, false, false},
        {"a.b", "a\nb", Regex::DotAll, true, true},
        {"\\p{L}+", "日本語", Regex::None, true, true},
    };
    for (const auto& c : cases) {
        auto r = re(c.pattern, c.options);
        EXPECT_EQ(r.matches(c.text), c.whole) << c.pattern << " on " << c.text;
        EXPECT_EQ(r.search(c.text), c.any) << c.pattern << " on " << c.text;
    }
}

TEST(RegexTest, GroupsAndUtf16RangesAfterEmoji) {
    auto m = re("([a-z]+)(\\d+)").firstMatch("\U0001F600 abc123 x");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->groups.size(), 3u);
    EXPECT_EQ(m->groups[0], "abc123");
    EXPECT_EQ(m->groups[1], "abc");
    EXPECT_EQ(m->groups[2], "123");
    // The emoji is two UTF-16 units, then a space.
    EXPECT_EQ(m->ranges16[0], (std::pair<std::size_t, std::size_t>{3, 6}));
    EXPECT_EQ(m->ranges16[1], (std::pair<std::size_t, std::size_t>{3, 3}));
    EXPECT_EQ(m->ranges16[2], (std::pair<std::size_t, std::size_t>{6, 3}));
}

TEST(RegexTest, UnmatchedGroupIsAbsent) {
    auto m = re("(a)?b").firstMatch("b");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->groups[1]);
    // An optional group that took no part has no text, and its range start is SIZE_MAX.
    EXPECT_EQ(m->ranges16[1].first, SIZE_MAX);
    EXPECT_FALSE(re("x").firstMatch("abc"));
}

TEST(RegexTest, AllMatchesInOrder) {
    auto all = re("\\[(\\d\\d):(\\d\\d)\\.(\\d\\d)\\]").allMatches("[00:01.50]Hello [00:03.25]World");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].groups[2], "01");
    EXPECT_EQ(all[1].groups[3], "25");
    // [00:01.50] is 10 units and "Hello " is 6 more, so the second match starts at 16.
    EXPECT_EQ(all[1].ranges16[0].first, 16u);
    EXPECT_TRUE(re("z").allMatches("abc").empty());
}

struct ReplaceCase {
    std::string pattern, text, templ, all, first;
};

TEST(RegexTest, ReplaceWithTemplates) {
    // $n inserts group n, \$ gives a literal dollar, and a lone $ stays as written. In each row
    // the first expected text is for replaceAll and the second for replaceFirst.
    const std::vector<ReplaceCase> cases = {
        {"(\\w+)@(\\w+)", "a@b c@d", "$2 at $1", "b at a d at c", "b at a c@d"},
        {"(\\w+)", "ab", "\\$1", "$1", "$1"},
        {"(\\w+)", "ab", "$", "$", "$"},
        {"(\\w+)", "ab", "$12", "ab2", "ab2"}, // no group 12: group 1 then "2"
        {"(x)?y", "y", "[$1]", "[]", "[]"},    // unmatched group is empty
        {"ies$", "studies", "y", "study", "study"},
        {"<b>(.*?)</b>", "<b>日本</b>と<b>語</b>", "*$1*", "*日本*と*語*", "*日本*と<b>語</b>"},
        {"\\s+", "a  b\tc", " ", "a b c", "a b\tc"},
        {"q", "abc", "x", "abc", "abc"},
    };
    for (const auto& c : cases) {
        auto r = re(c.pattern);
        EXPECT_EQ(r.replaceAll(c.text, c.templ), c.all) << c.pattern;
        EXPECT_EQ(r.replaceFirst(c.text, c.templ), c.first) << c.pattern;
    }
}

struct SplitCase {
    std::string pattern, text;
    std::vector<std::string> parts;
};

TEST(RegexTest, Split) {
    // A separator at either end yields an empty part on that side.
    const std::vector<SplitCase> cases = {
        {",\\s*", "a, b,c", {"a", "b", "c"}},
        {",", "abc", {"abc"}},
        {",", ",a", {"", "a"}},
        {",", "a,", {"a", ""}},
        {"x*", "abc", {"abc"}}, // empty matches do not cut
        {"、", "日本、語", {"日本", "語"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(re(c.pattern).split(c.text), c.parts) << c.pattern << " on " << c.text;
}

TEST(RegexTest, InvalidUtf8InputIsSearchedAsReplacementCharacters) {
    auto r = re("b+");
    // The 0xFF byte is read as one replacement character, so the match after it is still found.
    // The replaced text then carries that character in UTF-8.
    EXPECT_TRUE(r.search("a\xFF"
                         "bb"));
    EXPECT_EQ(r.replaceAll("a\xFF"
                           "bb",
                           "c"),
              "a\xEF\xBF\xBD"
              "c");
}

TEST(RegexTest, CopiesShareOnePatternAcrossThreads) {
    auto r = re("(\\d+)");
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread gets its own copy of r, and all four must give the right result for 200
        // inputs while running at the same time.
        threads.emplace_back([copy = r, &ok, t] {
            for (int i = 0; i < 200; ++i)
                if (copy.replaceAll("n" + std::to_string(i), "<$1>") == "n<" + std::to_string(i) + ">")
                    ++ok[t];
        });
    }
    for (auto& th : threads)
        th.join();
    for (int n : ok)
        EXPECT_EQ(n, 200);
}

} // namespace
