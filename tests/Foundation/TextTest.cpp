#include "Platform/Foundation/Text.h"

#include <gtest/gtest.h>

using namespace fnd;

namespace {

TEST(TextTest, Utf16ConversionOfAccentsAndEmoji) {
    EXPECT_EQ(toUtf16("aé😀"), (std::u16string{u'a', u'\u00E9', 0xD83D, 0xDE00}));
    EXPECT_EQ(toUtf8(u"aé😀"), "aé😀");
    EXPECT_EQ(utf16Length("aé😀"), 4u);
    EXPECT_EQ(utf16Length("e\u0301"), 2u); // e + combining acute: two units, three bytes
    EXPECT_EQ(utf16Length(""), 0u);
}

TEST(TextTest, InvalidInputBecomesReplacementCharacter) {
    EXPECT_EQ(toUtf16("a\xFF"
                      "b"),
              (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(toUtf16("\xE6\x97"), (std::u16string{0xFFFD, 0xFFFD}));             // truncated sequence
    EXPECT_EQ(toUtf16("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));             // overlong "/"
    EXPECT_EQ(toUtf16("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD})); // encoded surrogate
    EXPECT_EQ(toUtf8(std::u16string{u'x', 0xD800}), "x\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(std::u16string{0xDC00, u'y'}), "\xEF\xBF\xBDy");
    EXPECT_TRUE(isValidUtf8("日本語 😀"));
    EXPECT_FALSE(isValidUtf8("\xF5\x80\x80\x80"));
    EXPECT_FALSE(isValidUtf8("\xE6\x97"));
}

struct IndexCase {
    std::size_t from;
    std::size_t expected;
};

// "aé😀b": bytes a=0, é=1..2, 😀=3..6, b=7; UTF-16 a=0, é=1, 😀=2..3, b=4.
constexpr const char* kMixed = "a\u00E9\U0001F600b";

TEST(TextTest, Utf16IndexFromUtf8) {
    const std::vector<IndexCase> cases = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {7, 4}, {8, 5}, {100, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(utf16IndexFromUtf8(kMixed, c.from), c.expected) << "byte " << c.from;
}

TEST(TextTest, Utf8IndexFromUtf16) {
    const std::vector<IndexCase> cases = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 7}, {5, 8}, {99, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(utf8IndexFromUtf16(kMixed, c.from), c.expected) << "unit " << c.from;
}

TEST(TextTest, IndexConversionRoundTripsAtCharacterBoundaries) {
    std::string text = "Caf\u00E9 \U0001F1EF\U0001F1F5 na\u0131ve e\u0301";
    for (std::size_t byte = 0; byte <= text.size(); ++byte) {
        if (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) continue;
        EXPECT_EQ(utf8IndexFromUtf16(text, utf16IndexFromUtf8(text, byte)), byte);
    }
}

struct TrimCase {
    std::string in, out;
};

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceAndLineEnds) {
    const std::vector<TrimCase> cases = {
        {"  a b \n", "a b"},
        {"\u3000x\u00A0", "x"}, // ideographic and no-break spaces
        {"\u2028x\u0085", "x"}, // line separator, next line
        {"\t\r\n", ""},
        {"", ""},
        {"x", "x"},
        {"\u200Bx", "\u200Bx"}, // zero-width space is not white space
        {" 日本 ", "日本"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim(c.in), c.out) << c.in;
}

struct SplitCase {
    std::string text, sep;
    std::vector<std::string> parts;
};

TEST(TextTest, SplitKeepsEmptyPieces) {
    const std::vector<SplitCase> cases = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"abc", "", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"日本,語", ",", {"日本", "語"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.sep), c.parts) << c.text;
        EXPECT_EQ(join(c.parts, c.sep.empty() ? "" : c.sep), c.text) << c.text;
    }
}

TEST(TextTest, ReplaceAllAndAffixes) {
    EXPECT_EQ(replaceAll("a.b.c", ".", "::"), "a::b::c");
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_TRUE(startsWith("mailto:x", "mailto:"));
    EXPECT_FALSE(startsWith("mail", "mailto:"));
    EXPECT_TRUE(endsWith("a.mp3", ".mp3"));
}

TEST(TextTest, CaseMappingIsFullUnicode) {
    EXPECT_EQ(toLower("ÀÉÎ STRASSE"), "àéî strasse");
    EXPECT_EQ(toUpper("straße"), "STRASSE");
    EXPECT_EQ(toUpper("ﬁ"), "FI");
    EXPECT_EQ(toLower("ΑΣ"), "ας"); // final sigma
    EXPECT_TRUE(equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(equalsIgnoringCase("Mailto", "mailTO"));
    EXPECT_FALSE(equalsIgnoringCase("mailto", "mailt0"));
}

struct VersionCase {
    std::string a, b;
    int expected;
};

TEST(TextTest, CompareVersionsNumerically) {
    const std::vector<VersionCase> cases = {
        {"4.10", "4.9", 1},
        {"3.0", "3", 0},
        {"3.0.1", "3.0.2", -1},
        {"1.0", "3.0.2", -1},
        {"3.0.2", "3.1", -1},
        {"3.0.2", "3.0.2", 0},
        {"10", "9", 1},
        {"", "0", 0},
        {"1.01", "1.1", 0},
        {"5.1", "6.0", -1},
        {"6.1", "6.0", 1},
        {"6.0", "6", 0},
        {"99999999999999999999", "1", 1},
        {"3.1", "3.0.99", 1},
        {"2", "10", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

struct FormatCase {
    std::string templ;
    std::vector<FormatArg> args;
    std::string expected;
};

TEST(TextTest, FormatFillsPlaceholders) {
    const std::vector<FormatCase> cases = {
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%d items", {3}, "3 items"},
        {"%ld/%lld/%i", {1, 2L, 3LL}, "1/2/3"},
        {"%u", {7u}, "7"},
        {"%f", {0.5}, "0.500000"},
        {"%.2f", {3.14159}, "3.14"},
        {"%.1f%%", {99.95}, "100.0%"},
        {"100%%", {}, "100%"},
        {"%@", {42}, "42"},
        {"%@", {0.5}, "0.5"},
        {"%d", {"12abc"}, "12"},
        {"%d", {3.9}, "3"},
        {"%.2f", {"x"}, "0.00"},
        {"%.1f", {2}, "2.0"},
        {"%@さん、こんにちは", {"太郎"}, "太郎さん、こんにちは"},
        {"http://x/%@?q=%@", {"a b", "%d"}, "http://x/a b?q=%d"}, // arguments are never formats
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.templ, c.args), c.expected) << c.templ;
}

TEST(TextTest, FormatWithMissingArgumentsRemovesPlaceholders) {
    const std::vector<FormatCase> cases = {
        {"%@ missing %@", {"x"}, "x missing "},
        {"%d", {}, ""},
        {"[%@][%d][%.2f]", {}, "[][][]"},
        {"%3$@", {"a"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.templ, c.args), c.expected) << c.templ;
}

TEST(TextTest, FormatPositionalArguments) {
    EXPECT_EQ(format("%2$@ %1$@", {"a", "b"}), "b a");
    EXPECT_EQ(format("%1$@-%1$@", {"x"}), "x-x");
    EXPECT_EQ(format("%2$d/%1$.1f", {1.25, 7}), "7/1.2");
}

TEST(TextTest, FormatKeepsUnknownSequencesLiterally) {
    const std::vector<FormatCase> cases = {
        {"%s %@", {"a"}, "%s a"},     {"50% off", {}, "50% off"}, {"end %", {}, "end %"},
        {"%n%x%p", {1, 2}, "%n%x%p"}, {"%l", {}, "%l"},           {"%.", {}, "%."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.templ, c.args), c.expected) << c.templ;
}

} // namespace
