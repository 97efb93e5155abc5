// The reader's tokenizer on ICU: tokens, flags, ranges and the ways of reading them.
#include "Classes/Reader/CSStringTokenizer.h"

#include "Platform/Foundation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Converts a UTF-8 literal to the UTF-16 text that the tokenizer and its tokens work in.
std::u16string u(const char* s) {
    return fnd::toUtf16(s);
}

// Holds one token's text and its three flags. The defaulted == compares all four, so a story fails
// on any flag that differs. A story's brace list leaves trailing flags false: {"Hello", false}
// means letters only, no numbers, not CJ.
struct Seen {
    std::string text;
    bool nonLetters = false;
    bool numbers = false;
    bool cj = false;
    bool operator==(const Seen&) const = default;
};

// Tokenizes the whole string at word boundaries and records every token in order. A token without
// a string is recorded as empty text through value_or.
std::vector<Seen> wordsOf(const char* s) {
    CSStringTokenizer t(u(s), CSStringTokenizer::kUnitWordBoundary);
    std::vector<Seen> out;
    for (const auto& token : t.tokens())
        out.push_back({fnd::toUtf8(token->string().value_or(u"")), token->containsNonLetters(),
                       token->containsNumbers(), token->isCJWord()});
    return out;
}

TEST(CSStringTokenizerTest, WordBoundaryTokens) {
    struct Story {
        const char* name;
        const char* text;
        std::vector<Seen> expected;
    };
    const Story stories[] = {
        {"words, punctuation and spaces each stand alone",
         "Hello, world",
         {{"Hello", false}, {",", true}, {" ", true}, {"world", false}}},
        {"an apostrophe keeps a word whole but marks it",
         "don't go",
         {{"don't", true}, {" ", true}, {"go", false}}},
        {"an abbreviation keeps its last period",
         "U.S. army",
         {{"U.S.", true}, {" ", true}, {"army", false}}},
        {"a decade is one token with numbers", "1990s", {{"1990s", true, true}}},
        {"a sentence's final period is not an abbreviation's",
         "It ends.",
         {{"It", false}, {" ", true}, {"ends", false}, {".", true}}},
    };
    // Each story's tokens are compared as a whole list; the story's name is printed with any
    // failure.
    for (const Story& s : stories)
        EXPECT_EQ(wordsOf(s.text), s.expected) << s.name;
}

// The text has no spaces, so the split can only come from the word boundaries. Joining every token
// must give back the original text exactly, which proves nothing is dropped or repeated.
TEST(CSStringTokenizerTest, JapaneseSplitsIntoWordsMarkedCJ) {
    CSStringTokenizer t(u("東京に行く"), CSStringTokenizer::kUnitWordBoundary);
    const auto tokens = t.tokens();
    ASSERT_GE(tokens.size(), 2u);
    std::u16string joined;
    for (const auto& token : tokens) {
        EXPECT_TRUE(token->isCJWord()) << fnd::toUtf8(*token->string());
        EXPECT_FALSE(token->containsNonLetters());
        joined += *token->string();
    }
    EXPECT_EQ(joined, u("東京に行く"));
    EXPECT_EQ(fnd::toUtf8(*tokens.front()->string()), "東京");
}

TEST(CSStringTokenizerTest, RangesAndIndices) {
    // A range that runs past the end of the text is cut before ICU sees it.
    CSStringTokenizer past(u("abcd"), text::Range{3, 5}, CSStringTokenizer::kUnitWordBoundary);
    EXPECT_TRUE(past.tokens().empty()); // the range does not hold character 0
    // Index lookup still works inside the clipped range {3, 1} and finds the single token "d".
    EXPECT_EQ(past.tokenForCharacterAtIndex(3)->string(), u("d"));
    EXPECT_EQ(past.tokenForCharacterAtIndex(99), nullptr);

    CSStringTokenizer t(u("Hello, world"), CSStringTokenizer::kUnitWordBoundary);
    EXPECT_EQ(t.tokenForCharacterAtIndex(99), nullptr);
    // "Hello, " is 7 characters, so index 9 falls inside "world", whose range is {7, 5}.
    auto w = t.tokenForCharacterAtIndex(9);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->range(), (text::Range{7, 5}));
    EXPECT_EQ(t.nextToken(), nullptr); // "world" was the last

    // A shorter text keeps an old, longer range from reaching past it.
    t.setString(u("Hi"));
    // With "Hi" the kept range is cut to the new length: one token, {0, 2}.
    ASSERT_EQ(t.tokens().size(), 1u);
    EXPECT_EQ(t.tokens()[0]->range(), (text::Range{0, 2}));
}

// The token's type is read as a number here: 2 for a range only, 0 for neither text nor range, and
// 3 for both. Index 2 is "two", after "one" and the space.
TEST(CSStringTokenizerTest, TokenTypesCarryTextOrRange) {
    CSStringTokenizer t(u("one two"), CSStringTokenizer::kUnitWordBoundary);
    t.setTokenType(CSStringToken::kTypeRange);
    auto second = t.tokens().at(2);
    EXPECT_EQ(second->type(), 2u);
    EXPECT_FALSE(second->string().has_value());
    EXPECT_EQ(second->range(), (text::Range{4, 3}));

    t.setTokenType(CSStringToken::kTypeString);
    second = t.tokens().at(2);
    EXPECT_EQ(second->string(), u("two"));
    // A string-type token carries its text but not its place in the source, so its range starts at
    // 0.
    EXPECT_EQ(second->range().location, 0u);

    auto made = CSStringToken::tokenWithString(std::nullopt, text::Range::notFound());
    EXPECT_EQ(made->type(), 0u);
    EXPECT_EQ(CSStringToken::tokenWithString(u("x"), {2, 1})->type(), 3u);
}

// "w0" to "w19" with a space between each gives 39 tokens, and the final period makes 40.
TEST(CSStringTokenizerTest, EnumerationHandsOutEveryTokenOnceInOrder) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "w" + std::to_string(i) + " ";
    text.pop_back(); // 20 words and 19 spaces
    text += ".";     // 40 tokens
    CSStringTokenizer t(u(text.c_str()), CSStringTokenizer::kUnitWordBoundary);
    const auto all = t.tokens();
    ASSERT_EQ(all.size(), 40u);

    // State starts zeroed. Each call fills at most 16 slots (the buffer's size) and returns the
    // count, and 0 ends the loop. For 40 tokens the batches are 16 + 16 + 8.
    CSFastEnumerationState state;
    std::shared_ptr<CSStringToken> buffer[16];
    std::vector<text::Range> seen;
    std::vector<std::size_t> batches;
    for (std::size_t n = t.countByEnumerating(state, buffer); n > 0;
         n = t.countByEnumerating(state, buffer)) {
        batches.push_back(n);
        for (std::size_t i = 0; i < n; ++i)
            seen.push_back(state.itemsPtr[i]->range());
        ASSERT_NE(state.mutationsPtr, nullptr);
    }
    EXPECT_EQ(batches, (std::vector<std::size_t>{16, 16, 8}));
    ASSERT_EQ(seen.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(seen[i], all[i]->range()) << i;
}

// Changing the text or the range reuses the one ICU tokenizer; only a change of options builds a
// new one. "c d e" gives 5 tokens: three letters and two spaces.
TEST(CSStringTokenizerTest, NewTextRepointsNewOptionsRecreate) {
    CSStringTokenizer t(u("a b"), CSStringTokenizer::kUnitWordBoundary);
    EXPECT_EQ(t.tokenizersCreated(), 1u);
    t.setString(u("c d e"));
    t.setRange({0, 5});
    EXPECT_EQ(t.tokenizersCreated(), 1u);
    EXPECT_EQ(t.tokens().size(), 5u);
    t.setOptions(CSStringTokenizer::kUnitWord);
    EXPECT_EQ(t.tokenizersCreated(), 2u);
    EXPECT_EQ(t.tokens().size(), 3u); // the word unit skips the spaces
}

// With sub-tokens on, "don't" splits at the apostrophe into "don" and "t", and "t" starts at index
// 4.
TEST(CSStringTokenizerTest, SubTokensAttributesAndLanguage) {
    CSStringTokenizer t(u("don't"),
                        CSStringTokenizer::kUnitWordBoundary | CSStringTokenizer::kAttributeLanguage);
    t.setFetchesSubTokens(true);
    auto token = t.tokens().at(0);
    EXPECT_TRUE(token->hasSubTokens());
    ASSERT_TRUE(token->subTokens());
    ASSERT_EQ(token->subTokens()->size(), 2u);
    EXPECT_EQ((*token->subTokens())[0]->string(), u("don"));
    EXPECT_EQ((*token->subTokens())[1]->range(), (text::Range{4, 1}));
    EXPECT_EQ(token->language(), "en");
    EXPECT_FALSE(token->latinTranscription()); // not asked for

    CSStringTokenizer ja(u("東京"), CSStringTokenizer::kUnitWordBoundary |
                                        CSStringTokenizer::kAttributeLatinTranscription);
    auto tokyo = ja.tokens().at(0);
    ASSERT_TRUE(tokyo->latinTranscription());
    EXPECT_FALSE(tokyo->latinTranscription()->empty());

    // Digits and punctuation alone give no language. Given the range {4, 2}, only 東京 is judged,
    // and it is judged "zh", unlike the kana-bearing sentence above, which is judged "ja".
    EXPECT_EQ(CSStringTokenizer::bestStringLanguage(u("東京に行く")), "ja");
    EXPECT_EQ(CSStringTokenizer::bestStringLanguage(u("Hello there")), "en");
    EXPECT_EQ(CSStringTokenizer::bestStringLanguage(u("12, 34")), std::nullopt);
    EXPECT_EQ(CSStringTokenizer::bestStringLanguage(u("abc 東京"), {4, 2}), "zh");
}

} // namespace
