// StringTokenizer: the platform's string tokenizer on ICU's break iterators — words (with or
// without the spaces and punctuation between them), sentences, paragraphs and line-break
// opportunities of a UTF-16 text within a range, each token with its type mask, its Latin
// transcription and a language guess. A cursor object: goToTokenAtIndex and advanceToNextToken
// move it, the current-token queries read it. The text is segmented when first read after a
// setString, with the one ICU break iterator the tokenizer keeps for its options and locale, so
// re-pointing it at new text and moving over it are cheap. One thread at a time; owned by its caller.
#pragma once

#include "Platform/Text/Range.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The unit is the low byte of the options; attribute flags ask for per-token attributes.
enum : unsigned long {
    kTokenizerUnitWord = 0, // words only: spaces and punctuation between them are skipped
    kTokenizerUnitSentence = 1,
    kTokenizerUnitParagraph = 2,
    kTokenizerUnitLineBreak = 3,
    kTokenizerUnitWordBoundary = 4, // every piece between word boundaries, spaces and punctuation too
    kTokenizerAttributeLatinTranscription = 1ul << 16,
    kTokenizerAttributeLanguage = 1ul << 17,
};

// The token type mask (0: no token where the cursor is).
enum : unsigned {
    kTokenNone = 0,
    kTokenNormal = 1,
    kTokenHasSubTokens = 2,
    kTokenHasDerivedSubTokens = 4,
    kTokenHasNumbers = 8,
    kTokenHasNonLetters = 16,
    kTokenIsCJWord = 32,
};

class StringTokenizer {
public:
    // A range that runs past the end of the text is cut at the end; one that starts past it is
    // empty. An empty locale is the process's current one.
    StringTokenizer(std::u16string text, Range range, unsigned long options, std::string locale = {});
    // Its break iterator is its own: no copies.
    StringTokenizer(const StringTokenizer&) = delete;
    StringTokenizer& operator=(const StringTokenizer&) = delete;

    // Points the tokenizer at new text (the options and locale stay); the cursor is reset.
    void setString(std::u16string text, Range range);
    const std::u16string& string() const { return m_text; }
    Range range() const { return m_range; }
    unsigned long options() const { return m_options; }
    const std::string& locale() const { return m_locale; }

    // Moves to the token holding the character; kTokenNone (and no current token) when the index
    // is outside the range or falls between tokens (a space in the word unit).
    unsigned goToTokenAtIndex(std::size_t index);
    // Moves to the next token (the first one when there is no current token yet).
    unsigned advanceToNextToken();
    // The current token's range; notFound when there is none.
    Range currentTokenRange() const;
    unsigned currentTokenMask() const;
    // kTokenizerAttributeLatinTranscription or kTokenizerAttributeLanguage of the current token;
    // nullopt unless the options ask for that attribute.
    std::optional<std::string> currentTokenAttribute(unsigned long attribute) const;
    // The current token's sub-tokens: the words inside a sentence, paragraph or line token, the
    // letter and digit runs of a word made with inner punctuation ("don't"). No derived texts are
    // made (`derived` is left empty).
    std::vector<Range> currentSubTokens(std::vector<std::u16string>* derived = nullptr) const;

    // A guess at the language of the text from the scripts of its letters ("en" for Latin, "ja"
    // when kana appear, "zh" for Han alone, ...); nullopt without letters.
    static std::optional<std::string> bestLanguage(std::u16string_view text, Range range);

    // The tokens the tokenizer holds (for callers that want them all at once).
    struct Token {
        Range range;
        unsigned mask = kTokenNone;
    };
    const std::vector<Token>& allTokens() const;

private:
    struct Engine; // the ICU break iterator, made once
    void segment() const;

    std::u16string m_text;
    Range m_range;
    unsigned long m_options = 0;
    std::string m_locale;
    std::unique_ptr<Engine, void (*)(Engine*)> m_engine;
    mutable std::vector<Token> m_tokens;
    mutable bool m_segmented = false;
    std::optional<std::size_t> m_current; // index into m_tokens
};

} // namespace text
