// CSStringTokenizer: an object over the platform's string tokenizer with settable text, range,
// options (unit and attribute flags) and locale, handing out CSStringToken objects — all at once,
// one by one, at a character, or by fast enumeration. The reader's text view keeps one and points
// it at each touched line. Each property may be read and written from any thread; reading tokens
// moves the tokenizer, so one thread at a time reads them.
#pragma once

#include "Classes/Reader/CSStringToken.h"
#include "Platform/Text/Range.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace text {
class StringTokenizer;
}

// The state of a fast enumeration, kept by the caller between calls; `state` is 0 on the first.
struct CSFastEnumerationState {
    unsigned long state = 0;
    std::shared_ptr<CSStringToken>* itemsPtr = nullptr;
    const unsigned long* mutationsPtr = nullptr;
    unsigned long extra[5] = {};
};

class CSStringTokenizer {
public:
    // Option values of the platform tokenizer (units and attributes).
    static constexpr unsigned long kUnitWord = 0;
    static constexpr unsigned long kUnitSentence = 1;
    static constexpr unsigned long kUnitParagraph = 2;
    static constexpr unsigned long kUnitLineBreak = 3;
    static constexpr unsigned long kUnitWordBoundary = 4;
    static constexpr unsigned long kAttributeLatinTranscription = 1ul << 16;
    static constexpr unsigned long kAttributeLanguage = 1ul << 17;

    // The designated initialiser: a missing range is the whole string, a missing locale the
    // process's current one. A range running past the end of the string is cut at its end.
    CSStringTokenizer(std::u16string string, std::optional<text::Range> range, unsigned long options,
                      std::optional<std::string> locale);
    CSStringTokenizer(); // no text, range (0,0)
    explicit CSStringTokenizer(std::u16string string);
    CSStringTokenizer(std::u16string string, text::Range range);
    CSStringTokenizer(std::u16string string, unsigned long options);
    CSStringTokenizer(std::u16string string, std::string locale);
    CSStringTokenizer(std::u16string string, text::Range range, unsigned long options);
    CSStringTokenizer(std::u16string string, text::Range range, std::string locale);
    CSStringTokenizer(std::u16string string, unsigned long options, std::string locale);
    CSStringTokenizer(std::u16string string, text::Range range, unsigned long options, std::string locale);
    ~CSStringTokenizer();
    CSStringTokenizer(const CSStringTokenizer&) = delete;
    CSStringTokenizer& operator=(const CSStringTokenizer&) = delete;

    static std::shared_ptr<CSStringTokenizer> tokenizer();
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string, text::Range range);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string,
                                                                  unsigned long options);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string, std::string locale);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string, text::Range range,
                                                                  unsigned long options);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string, text::Range range,
                                                                  std::string locale);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string,
                                                                  unsigned long options, std::string locale);
    static std::shared_ptr<CSStringTokenizer> tokenizerWithString(std::u16string string, text::Range range,
                                                                  unsigned long options, std::string locale);

    // --- tokens (each made with the current string, tokenType and fetchesSubTokens) ---
    // Every token from the one at character 0 on, in order; none when the range does not hold 0.
    std::vector<std::shared_ptr<CSStringToken>> tokens();
    // Advances and returns the token there; nullptr at the end.
    std::shared_ptr<CSStringToken> nextToken();
    // Moves to the token holding the character; nullptr outside the range or between tokens.
    std::shared_ptr<CSStringToken> tokenForCharacterAtIndex(std::size_t index);
    // Fast enumeration: fills `buffer` with the next tokens and returns how many; 0 ends it. Every
    // token is handed out once, in order, whatever the buffer's size.
    std::size_t countByEnumerating(CSFastEnumerationState& state,
                                   std::span<std::shared_ptr<CSStringToken>> buffer);
    // The same tokens as tokens(), without building the list; `f` returns false to stop.
    void enumerateTokens(const std::function<bool(const std::shared_ptr<CSStringToken>&)>& f);

    std::optional<std::string> bestStringLanguage() const;
    static std::optional<std::string> bestStringLanguage(const std::u16string& string);
    static std::optional<std::string> bestStringLanguage(const std::u16string& string, text::Range range);

    // --- properties ---
    // Changing the string or the range re-points the platform tokenizer; changing the options or
    // the locale makes a new one. A caller changing both text and range sets the string first.
    std::u16string string() const;
    void setString(std::u16string string);
    text::Range range() const;
    void setRange(text::Range range);
    unsigned long options() const;
    void setOptions(unsigned long options);
    std::string locale() const;
    void setLocale(std::string locale);
    bool fetchesSubTokens() const;
    void setFetchesSubTokens(bool fetch);
    unsigned tokenType() const;
    void setTokenType(unsigned type);

    // How many platform tokenizers this object has made (tests: a new text re-points, new options
    // make a new one).
    std::size_t tokenizersCreated() const;

private:
    void createTokenizer();
    void repoint();
    std::shared_ptr<CSStringToken> tokenHere(unsigned mask);

    mutable std::mutex m_mutex;
    std::unique_ptr<text::StringTokenizer> m_tokenizer;
    std::u16string m_string;
    text::Range m_range;
    unsigned long m_options = 0;
    std::string m_locale;
    bool m_fetchesSubTokens = false;
    unsigned m_tokenType = CSStringToken::kTypeString | CSStringToken::kTypeRange;
    std::size_t m_created = 0;
    unsigned long m_mutations = 0; // never changes: the enumeration's mutation word
};
