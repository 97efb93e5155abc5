/*
 * Wraps one platform tokenizer, owned by unique_ptr, together with the text, range, options and
 * locale it was made from, all guarded by one mutex. Every token read locks, moves the platform
 * tokenizer (to index 0, to a character, or one step on) and turns the mask it answers into a
 * CSStringToken through tokenHere, using the current tokenType and fetchesSubTokens. A new text or
 * range re-points the existing tokenizer, while new options or a new locale build another one,
 * counted in m_created. Fast enumeration keeps its place partly in the platform tokenizer, so any
 * other read between two calls changes what later calls return.
 */
#include "Classes/Reader/CSStringTokenizer.h"

#include "Platform/Text/StringTokenizer.h"

#include <algorithm>

CSStringTokenizer::CSStringTokenizer(std::u16string string, std::optional<text::Range> range,
                                     unsigned long options, std::optional<std::string> locale)
    : m_string(std::move(string)), m_options(options), m_locale(locale.value_or(std::string())) {
    // Reads m_string, not the parameter, which has already been moved into it; this needs m_string
    // to be initialised first.
    m_range = range.value_or(text::Range{0, m_string.size()});
    // Made once here, so m_created starts at 1.
    createTokenizer();
}

CSStringTokenizer::CSStringTokenizer()
    : CSStringTokenizer(std::u16string(), text::Range{0, 0}, 0, std::nullopt) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string)
    : CSStringTokenizer(std::move(string), std::nullopt, 0, std::nullopt) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, text::Range range)
    : CSStringTokenizer(std::move(string), range, 0, std::nullopt) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, unsigned long options)
    : CSStringTokenizer(std::move(string), std::nullopt, options, std::nullopt) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, std::string locale)
    : CSStringTokenizer(std::move(string), std::nullopt, 0, std::move(locale)) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, text::Range range, unsigned long options)
    : CSStringTokenizer(std::move(string), std::optional(range), options, std::nullopt) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, text::Range range, std::string locale)
    : CSStringTokenizer(std::move(string), std::optional(range), 0, std::move(locale)) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, unsigned long options, std::string locale)
    : CSStringTokenizer(std::move(string), std::nullopt, options, std::optional(std::move(locale))) {}
CSStringTokenizer::CSStringTokenizer(std::u16string string, text::Range range, unsigned long options,
                                     std::string locale)
    : CSStringTokenizer(std::move(string), std::optional(range), options, std::optional(std::move(locale))) {}

CSStringTokenizer::~CSStringTokenizer() = default;

std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizer() {
    return std::make_shared<CSStringTokenizer>();
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s) {
    return std::make_shared<CSStringTokenizer>(std::move(s));
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, text::Range r) {
    return std::make_shared<CSStringTokenizer>(std::move(s), r);
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, unsigned long o) {
    return std::make_shared<CSStringTokenizer>(std::move(s), o);
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, std::string l) {
    return std::make_shared<CSStringTokenizer>(std::move(s), std::move(l));
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, text::Range r,
                                                                          unsigned long o) {
    return std::make_shared<CSStringTokenizer>(std::move(s), r, o);
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, text::Range r,
                                                                          std::string l) {
    return std::make_shared<CSStringTokenizer>(std::move(s), r, std::move(l));
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, unsigned long o,
                                                                          std::string l) {
    return std::make_shared<CSStringTokenizer>(std::move(s), o, std::move(l));
}
std::shared_ptr<CSStringTokenizer> CSStringTokenizer::tokenizerWithString(std::u16string s, text::Range r,
                                                                          unsigned long o, std::string l) {
    return std::make_shared<CSStringTokenizer>(std::move(s), r, o, std::move(l));
}

void CSStringTokenizer::createTokenizer() {
    // Replacing the unique_ptr destroys the previous tokenizer, and its position goes with it.
    m_tokenizer = std::make_unique<text::StringTokenizer>(m_string, m_range, m_options, m_locale);
    ++m_created;
}

void CSStringTokenizer::repoint() {
    // Keeps the same tokenizer, options and locale, so m_created does not change.
    m_tokenizer->setString(m_string, m_range);
}

std::shared_ptr<CSStringToken> CSStringTokenizer::tokenHere(unsigned mask) {
    // Passes the tokenizer's own text, so token and sub-token text is cut from the string its
    // ranges were measured on.
    return CSStringToken::tokenFromTokenizer(*m_tokenizer, m_tokenizer->string(), mask, m_tokenType,
                                             m_fetchesSubTokens);
}

std::vector<std::shared_ptr<CSStringToken>> CSStringTokenizer::tokens() {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<CSStringToken>> out;
    // Starts at character 0 and advances until kTokenNone; if 0 is not a token position, the first
    // mask is none and the list is empty.
    for (unsigned mask = m_tokenizer->goToTokenAtIndex(0); mask != text::kTokenNone;
         mask = m_tokenizer->advanceToNextToken())
        out.push_back(tokenHere(mask));
    return out;
}

std::shared_ptr<CSStringToken> CSStringTokenizer::nextToken() {
    std::lock_guard lock(m_mutex);
    return tokenHere(m_tokenizer->advanceToNextToken());
}

std::shared_ptr<CSStringToken> CSStringTokenizer::tokenForCharacterAtIndex(std::size_t index) {
    std::lock_guard lock(m_mutex);
    return tokenHere(m_tokenizer->goToTokenAtIndex(index));
}

std::size_t CSStringTokenizer::countByEnumerating(CSFastEnumerationState& state,
                                                  std::span<std::shared_ptr<CSStringToken>> buffer) {
    std::lock_guard lock(m_mutex);
    // extra[0]: 1 while the tokenizer stands on the next token to hand out; extra[1]: its mask.
    unsigned mask = 0;
    // State 0 marks the first call: start at character 0 and publish the mutation word, which
    // never changes, so enumeration never reports a mutation.
    if (state.state == 0) {
        mask = m_tokenizer->goToTokenAtIndex(0);
        state.mutationsPtr = &m_mutations;
    } else {
        // Later calls resume with the mask saved last time; the tokenizer already stands on that
        // token because the previous call advanced onto it. With 20 tokens and 16 slots, the first
        // call fills 16 and saves the 17th's mask, the second fills 4 and saves kTokenNone, and
        // the third returns 0.
        mask = unsigned(state.extra[1]);
    }
    std::size_t n = 0;
    while (n < buffer.size() && mask != text::kTokenNone) {
        buffer[n++] = tokenHere(mask);
        mask = m_tokenizer->advanceToNextToken();
    }
    state.extra[1] = mask;
    // Counts tokens handed out; after any non-empty batch it is above 0, so later calls resume
    // instead of restarting.
    state.state += n;
    // Points into the caller's buffer, which must outlive the caller's use of these items.
    state.itemsPtr = buffer.data();
    return n;
}

void CSStringTokenizer::enumerateTokens(const std::function<bool(const std::shared_ptr<CSStringToken>&)>& f) {
    CSFastEnumerationState state;
    // Works in batches of 16. When f stops early, the tokenizer is left part-way through, where
    // the next nextToken continues.
    std::shared_ptr<CSStringToken> buffer[16];
    for (std::size_t n = countByEnumerating(state, buffer); n > 0; n = countByEnumerating(state, buffer))
        for (std::size_t i = 0; i < n; ++i)
            if (!f(buffer[i])) return;
}

std::optional<std::string> CSStringTokenizer::bestStringLanguage() const {
    std::lock_guard lock(m_mutex);
    // Looks at the whole string, not m_range.
    return text::StringTokenizer::bestLanguage(m_string, {0, m_string.size()});
}
std::optional<std::string> CSStringTokenizer::bestStringLanguage(const std::u16string& string) {
    // Uses only its arguments and none of the instance's state, so it takes no lock.
    return text::StringTokenizer::bestLanguage(string, {0, string.size()});
}
std::optional<std::string> CSStringTokenizer::bestStringLanguage(const std::u16string& string,
                                                                 text::Range range) {
    return text::StringTokenizer::bestLanguage(string, range);
}

std::u16string CSStringTokenizer::string() const {
    std::lock_guard lock(m_mutex);
    return m_string;
}
void CSStringTokenizer::setString(std::u16string string) {
    std::lock_guard lock(m_mutex);
    m_string = std::move(string);
    // The new text is paired with the current range; a following setRange then pairs its range
    // with this text.
    repoint();
}
text::Range CSStringTokenizer::range() const {
    std::lock_guard lock(m_mutex);
    return m_range;
}
void CSStringTokenizer::setRange(text::Range range) {
    std::lock_guard lock(m_mutex);
    m_range = range;
    repoint();
}
unsigned long CSStringTokenizer::options() const {
    std::lock_guard lock(m_mutex);
    return m_options;
}
void CSStringTokenizer::setOptions(unsigned long options) {
    std::lock_guard lock(m_mutex);
    m_options = options;
    // Rebuilt from the current text and range; the earlier position is lost.
    createTokenizer();
}
std::string CSStringTokenizer::locale() const {
    std::lock_guard lock(m_mutex);
    return m_locale;
}
void CSStringTokenizer::setLocale(std::string locale) {
    std::lock_guard lock(m_mutex);
    m_locale = std::move(locale);
    createTokenizer();
}
bool CSStringTokenizer::fetchesSubTokens() const {
    std::lock_guard lock(m_mutex);
    return m_fetchesSubTokens;
}
void CSStringTokenizer::setFetchesSubTokens(bool fetch) {
    std::lock_guard lock(m_mutex);
    // Affects only tokens made after this call; tokens already handed out keep what they have.
    m_fetchesSubTokens = fetch;
}
unsigned CSStringTokenizer::tokenType() const {
    std::lock_guard lock(m_mutex);
    return m_tokenType;
}
void CSStringTokenizer::setTokenType(unsigned type) {
    std::lock_guard lock(m_mutex);
    // Tokens made earlier keep the flags they were made with.
    m_tokenType = type;
}
std::size_t CSStringTokenizer::tokenizersCreated() const {
    std::lock_guard lock(m_mutex);
    // Includes the tokenizer made by the constructor.
    return m_created;
}
