/*
 * Holds one token's data behind a per-token mutex; every getter copies its field under the lock
 * and every setter replaces it under the lock, through the two helpers. Tokens come from the
 * two-argument constructor, which sets type flags from which inputs are present, or from
 * tokenFromTokenizer. That function reads the platform tokenizer's current position: mask bits
 * become booleans, range and text are copied as the requested type flags say, and transcription
 * and language attributes are read. Sub-tokens become child tokens only when both the mask and the
 * caller ask for them.
 */
#include "Classes/Reader/CSStringToken.h"

#include "Platform/Text/StringTokenizer.h"

namespace {
// Returns a copy taken while the lock is held, so a reader never sees a half-written value and
// nothing refers to the field once the lock is gone.
template <typename T> T locked(std::mutex& m, const T& v) {
    std::lock_guard lock(m);
    return v;
}
// Forwarding lets strings, optionals and vectors be moved in rather than copied.
template <typename T, typename U> void store(std::mutex& m, T& field, U&& v) {
    std::lock_guard lock(m);
    field = std::forward<U>(v);
}
} // namespace

CSStringToken::CSStringToken(std::optional<std::u16string> string, text::Range range) {
    if (string) {
        m_string = std::move(string);
        m_type |= kTypeString;
    }
    // A notFound range leaves m_range at its default and the range flag unset.
    if (!range.isNotFound()) {
        m_range = range;
        m_type |= kTypeRange;
    }
}

std::shared_ptr<CSStringToken> CSStringToken::tokenWithString(std::optional<std::u16string> string,
                                                              text::Range range) {
    return std::make_shared<CSStringToken>(std::move(string), range);
}

std::shared_ptr<CSStringToken> CSStringToken::tokenFromTokenizer(const text::StringTokenizer& tokenizer,
                                                                 const std::u16string& string, unsigned mask,
                                                                 unsigned type, bool fetchSubTokens) {
    // kTokenNone means the tokenizer stands on no token; callers read the nullptr as the end.
    if (mask == text::kTokenNone) return nullptr;
    auto token = std::make_shared<CSStringToken>();
    token->m_containsNumbers = (mask & text::kTokenHasNumbers) != 0;
    token->m_containsNonLetters = (mask & text::kTokenHasNonLetters) != 0;
    token->m_isCJWord = (mask & text::kTokenIsCJWord) != 0;
    // Either plain or derived sub-tokens count.
    token->m_hasSubTokens = (mask & (text::kTokenHasSubTokens | text::kTokenHasDerivedSubTokens)) != 0;
    // The flags are stored as passed, so the text flag can be set while m_string stays nullopt
    // when the range does not fit in `string`.
    token->m_type = type;

    const text::Range r = tokenizer.currentTokenRange();
    if (!r.isNotFound()) {
        if (type & kTypeRange) token->m_range = r;
        // The tokenizer's text is the one it was made with; a caller's copy could be shorter.
        if (type & kTypeString && r.end() <= string.size())
            token->m_string = string.substr(r.location, r.length);
    }
    // Both attributes are read whatever the type flags; each keeps whatever the tokenizer answers.
    token->m_latinTranscription =
        tokenizer.currentTokenAttribute(text::kTokenizerAttributeLatinTranscription);
    token->m_language = tokenizer.currentTokenAttribute(text::kTokenizerAttributeLanguage);

    if (token->m_hasSubTokens && fetchSubTokens) {
        std::vector<std::u16string> derived;
        const std::vector<text::Range> ranges = tokenizer.currentSubTokens(&derived);
        std::vector<std::shared_ptr<CSStringToken>> subs;
        // Without ranges the derived strings set the count: no ranges and 3 derived strings give 3
        // text-only sub-tokens. When ranges exist, derived strings past their count are not used.
        const std::size_t count = ranges.empty() ? derived.size() : ranges.size();
        for (std::size_t i = 0; i < count; ++i) {
            std::optional<std::u16string> s;
            if (type & kTypeString) {
                // Text is cut from the whole string when the sub-range fits, and otherwise taken
                // from the derived string at the same index.
                if (i < ranges.size() && ranges[i].end() <= string.size())
                    s = string.substr(ranges[i].location, ranges[i].length);
                else if (i < derived.size())
                    s = derived[i];
            }
            const text::Range sr =
                (type & kTypeRange) && i < ranges.size() ? ranges[i] : text::Range::notFound();
            auto sub = tokenWithString(std::move(s), sr);
            // A sub-token without a range keeps a default Range, so its range() gives the empty
            // default and never notFound.
            if (sr.isNotFound()) sub->m_range = {};
            subs.push_back(std::move(sub));
        }
        // The only place sub-tokens are set; otherwise they stay nullopt. A count of 0 leaves an
        // engaged but empty list.
        token->m_subTokens = std::move(subs);
    }
    return token;
}

unsigned CSStringToken::type() const {
    return locked(m_mutex, m_type);
}
void CSStringToken::setType(unsigned t) {
    store(m_mutex, m_type, t);
}
std::optional<std::u16string> CSStringToken::string() const {
    return locked(m_mutex, m_string);
}
void CSStringToken::setString(std::optional<std::u16string> s) {
    store(m_mutex, m_string, std::move(s));
}
text::Range CSStringToken::range() const {
    return locked(m_mutex, m_range);
}
void CSStringToken::setRange(text::Range r) {
    store(m_mutex, m_range, r);
}
std::optional<std::string> CSStringToken::latinTranscription() const {
    return locked(m_mutex, m_latinTranscription);
}
void CSStringToken::setLatinTranscription(std::optional<std::string> s) {
    store(m_mutex, m_latinTranscription, std::move(s));
}
std::optional<std::string> CSStringToken::language() const {
    return locked(m_mutex, m_language);
}
void CSStringToken::setLanguage(std::optional<std::string> s) {
    store(m_mutex, m_language, std::move(s));
}
bool CSStringToken::hasSubTokens() const {
    return locked(m_mutex, m_hasSubTokens);
}
void CSStringToken::setHasSubTokens(bool b) {
    store(m_mutex, m_hasSubTokens, b);
}
// Copies the list of pointers only: the child tokens are shared, so a write through one is seen by
// every holder.
std::optional<std::vector<std::shared_ptr<CSStringToken>>> CSStringToken::subTokens() const {
    return locked(m_mutex, m_subTokens);
}
void CSStringToken::setSubTokens(std::optional<std::vector<std::shared_ptr<CSStringToken>>> t) {
    store(m_mutex, m_subTokens, std::move(t));
}
bool CSStringToken::containsNumbers() const {
    return locked(m_mutex, m_containsNumbers);
}
void CSStringToken::setContainsNumbers(bool b) {
    store(m_mutex, m_containsNumbers, b);
}
bool CSStringToken::containsNonLetters() const {
    return locked(m_mutex, m_containsNonLetters);
}
void CSStringToken::setContainsNonLetters(bool b) {
    store(m_mutex, m_containsNonLetters, b);
}
bool CSStringToken::isCJWord() const {
    return locked(m_mutex, m_isCJWord);
}
void CSStringToken::setIsCJWord(bool b) {
    store(m_mutex, m_isCJWord, b);
}
