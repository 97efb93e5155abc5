// CSStringToken: one token of a CSStringTokenizer — its text and/or range (by its type flags), the
// tokenizer's type flags for it (numbers, non-letters, Chinese or Japanese word), its Latin
// transcription and language, and its sub-tokens when asked for. Every property may be read and
// written from any thread (each access takes the token's lock); tokens are shared by shared_ptr.
#pragma once

#include "Platform/Text/Range.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace text {
class StringTokenizer;
}

class CSStringToken {
public:
    // The `type` flags.
    static constexpr unsigned kTypeString = 1;
    static constexpr unsigned kTypeRange = 2;

    CSStringToken() = default;
    // Text when given (flag 1); a range unless its location is kNotFound (flag 2).
    CSStringToken(std::optional<std::u16string> string, text::Range range);
    static std::shared_ptr<CSStringToken> tokenWithString(std::optional<std::u16string> string,
                                                          text::Range range);
    // The token where `tokenizer` stands, `mask` being what its last move answered; nullptr for mask 0.
    // `string` is the tokenizer's whole text; `type` the flags to carry.
    static std::shared_ptr<CSStringToken> tokenFromTokenizer(const text::StringTokenizer& tokenizer,
                                                             const std::u16string& string, unsigned mask,
                                                             unsigned type, bool fetchSubTokens);

    unsigned type() const;
    void setType(unsigned t);
    // nullopt without the text flag.
    std::optional<std::u16string> string() const;
    void setString(std::optional<std::u16string> s);
    // (0, 0) without the range flag.
    text::Range range() const;
    void setRange(text::Range r);
    std::optional<std::string> latinTranscription() const;
    void setLatinTranscription(std::optional<std::string> s);
    std::optional<std::string> language() const;
    void setLanguage(std::optional<std::string> s);
    bool hasSubTokens() const;
    void setHasSubTokens(bool b);
    // Filled only when sub-tokens were asked for; nullopt otherwise.
    std::optional<std::vector<std::shared_ptr<CSStringToken>>> subTokens() const;
    void setSubTokens(std::optional<std::vector<std::shared_ptr<CSStringToken>>> t);
    bool containsNumbers() const;
    void setContainsNumbers(bool b);
    bool containsNonLetters() const;
    void setContainsNonLetters(bool b);
    bool isCJWord() const;
    void setIsCJWord(bool b);

private:
    mutable std::mutex m_mutex;
    unsigned m_type = 0;
    std::optional<std::u16string> m_string;
    text::Range m_range;
    std::optional<std::string> m_latinTranscription;
    std::optional<std::string> m_language;
    bool m_hasSubTokens = false;
    std::optional<std::vector<std::shared_ptr<CSStringToken>>> m_subTokens;
    bool m_containsNumbers = false;
    bool m_containsNonLetters = false;
    bool m_isCJWord = false;
};
