/*
 * Cuts a UTF-16 range into tokens with ICU and serves them through a cursor. The constructor
 * builds one break iterator for the unit and locale, except for the paragraph unit, which needs
 * none; setString clamps the range and marks the tokens stale. The first read after that runs
 * segment(), which fills m_tokens with ranges in whole-text coordinates, each with a type mask.
 * The cursor methods then look up or step through m_tokens, while attributes and sub-tokens are
 * worked out from the current token when asked for.
 */
#include "Platform/Text/StringTokenizer.h"

#include "Platform/Foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <map>
#include <memory>

namespace text {
namespace {

// Decodes the code point at i and reports its width in code units. A lone surrogate has width 1,
// so a caller's loop still advances. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600 with width 2.
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t* width) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        *width = 2;
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
    }
    *width = 1;
    return c;
}

bool isLetterLike(char32_t c) {
    // Combining marks belong to the letter they sit on.
    return u_isalpha(UChar32(c)) || (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0;
}

// Only Han, Hiragana and Katakana count; Hangul does not set the CJ flag.
bool isCJ(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(c), &status);
    return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
}

// Example: in the word unit, "don't" has letters and the apostrophe, so it gets
// Normal|HasNonLetters|HasSubTokens; "ab12" also gets HasNumbers, because digits are not
// letter-like. A CJ word unit that mixes letters and non-letters gets no sub-tokens, and the long
// units drop the CJ flag.
unsigned maskFor(std::u16string_view token, unsigned long unit) {
    unsigned mask = kTokenNormal;
    bool letters = false, others = false;
    for (std::size_t i = 0, w = 1; i < token.size(); i += w) {
        const char32_t c = codePointAt(token, i, &w);
        if (u_isdigit(UChar32(c))) mask |= kTokenHasNumbers;
        if (isLetterLike(c)) {
            letters = true;
        } else {
            mask |= kTokenHasNonLetters;
            others = true;
        }
        if (isCJ(c)) mask |= kTokenIsCJWord;
    }
    // Sentences and paragraphs hold words; a word glued with inner punctuation holds its parts.
    const bool longUnit =
        unit == kTokenizerUnitSentence || unit == kTokenizerUnitParagraph || unit == kTokenizerUnitLineBreak;
    if (letters && others && (longUnit || (mask & kTokenIsCJWord) == 0)) mask |= kTokenHasSubTokens;
    if (longUnit) mask &= ~unsigned(kTokenIsCJWord);
    return mask;
}

// One to three UTF-16 units, all alphabetic, such as "U" or "etc".
bool isShortLetterRun(std::u16string_view s) {
    if (s.empty() || s.size() > 3) return false;
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return u_isalpha(c) != 0; });
}

// Abbreviations ("U.S.", "e.g.") are one token: ICU's word rules part short letter runs from the
// periods between and after them.
bool isAbbreviationStem(std::u16string_view s) {
    // Needs an inner period and no trailing one, with every run between periods one to three
    // letters long. Examples: "U.S" and "e.g" qualify; "U.S." fails on its final period and "etc"
    // fails for lack of a period.
    if (s.empty() || s.back() == u'.' || s.find(u'.') == std::u16string_view::npos) return false;
    std::size_t run = 0;
    for (char16_t c : s) {
        if (c == u'.') {
            if (run == 0 || run > 3) return false;
            run = 0;
        } else if (u_isalpha(c)) {
            ++run;
        } else {
            return false;
        }
    }
    return run > 0 && run <= 3;
}

// Returns null when ICU fails, and segment() then yields no tokens. The word-boundary unit shares
// the word iterator and differs only in what segment() skips.
std::unique_ptr<icu::BreakIterator> makeIterator(unsigned long unit, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it;
    switch (unit) {
    case kTokenizerUnitSentence:
        it.reset(icu::BreakIterator::createSentenceInstance(locale, status));
        break;
    case kTokenizerUnitLineBreak:
        it.reset(icu::BreakIterator::createLineInstance(locale, status));
        break;
    default:
        it.reset(icu::BreakIterator::createWordInstance(locale, status));
        break;
    }
    if (U_FAILURE(status)) return nullptr;
    return it;
}

icu::Locale localeFor(const std::string& id) {
    return id.empty() ? icu::Locale::getDefault() : icu::Locale(id.c_str());
}

} // namespace

struct StringTokenizer::Engine {
    std::unique_ptr<icu::BreakIterator> iterator;
};

// The deleter is a lambda so that the header can hold a pointer to the incomplete Engine. The
// iterator is built once here and reused by every later setString.
StringTokenizer::StringTokenizer(std::u16string text, Range range, unsigned long options, std::string locale)
    : m_options(options), m_locale(std::move(locale)), m_engine(new Engine, [](Engine* e) { delete e; }) {
    if ((m_options & 0xFF) != kTokenizerUnitParagraph)
        m_engine->iterator = makeIterator(m_options & 0xFF, localeFor(m_locale));
    setString(std::move(text), range);
}

const std::vector<StringTokenizer::Token>& StringTokenizer::allTokens() const {
    segment();
    return m_tokens;
}

void StringTokenizer::setString(std::u16string text, Range range) {
    m_text = std::move(text);
    // Never hand ICU a range beyond the text.
    const std::size_t n = m_text.size();
    // Examples for a 10-unit text: {8,5} becomes {8,2}, while {12,3} and notFound both become
    // {10,0}.
    if (range.isNotFound() || range.location > n) range = {n, 0};
    range.length = std::min(range.length, n - range.location);
    m_range = range;
    m_current.reset();
    // Tokens are rebuilt lazily on the next read, not here.
    m_segmented = false;
}

void StringTokenizer::segment() const {
    if (m_segmented) return;
    // Set before the work, so an empty range or an ICU failure leaves an empty token list that is
    // not retried until setString.
    m_segmented = true;
    m_tokens.clear();
    if (m_range.length == 0) return;
    const unsigned long unit = m_options & 0xFF;
    const std::u16string_view all(m_text);
    const std::size_t base = m_range.location;

    // Offsets arrive relative to the range; base turns them into whole-text positions.
    auto push = [&](std::size_t start, std::size_t end) {
        if (end <= start) return;
        m_tokens.push_back(
            {{base + start, end - start}, maskFor(all.substr(base + start, end - start), unit)});
    };

    // Each paragraph keeps its separator, and CR LF counts as one. Example: "a\r\nb" gives {0,3}
    // and {3,1}.
    if (unit == kTokenizerUnitParagraph) {
        const std::u16string_view part = all.substr(base, m_range.length);
        std::size_t start = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char16_t c = part[i];
            if (c == u'\n' || c == u'\r' || c == 0x2029) {
                std::size_t end = i + 1;
                if (c == u'\r' && end < part.size() && part[end] == u'\n') ++end, ++i;
                push(start, end);
                start = end;
            }
        }
        push(start, part.size());
        return;
    }

    icu::BreakIterator* it = m_engine->iterator.get();
    if (!it) return;
    UErrorCode status = U_ZERO_ERROR;
    // The UText covers only the range, so every break offset is relative to base.
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(all.data() + base),
                                 int64_t(m_range.length), &status);
    if (U_FAILURE(status)) return;
    it->setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        return;
    }
    const bool wordUnit = unit == kTokenizerUnitWord || unit == kTokenizerUnitWordBoundary;
    // All pieces are gathered first so the abbreviation merge can look ahead.
    std::vector<std::pair<std::size_t, std::size_t>> pieces; // [start, end) within the range
    std::vector<bool> skipped;
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        pieces.emplace_back(std::size_t(start), std::size_t(end));
        // Only the word unit drops pieces whose rule status is below UBRK_WORD_NONE_LIMIT; the
        // word-boundary unit keeps every piece.
        skipped.push_back(unit == kTokenizerUnitWord && it->getRuleStatus() < UBRK_WORD_NONE_LIMIT);
    }
    auto text = [&](std::size_t s, std::size_t e) { return all.substr(base + s, e - s); };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::size_t s = pieces[i].first, e = pieces[i].second;
        // Trace for "U.S.", split into "U" "." "S" ".": j steps to 2, and stem is true because j >
        // i. The trailing period takes j to 3, so one token covers all four units. For "a. b", j
        // stays at i and "a" has no period, so "a" is pushed alone.
        if (wordUnit && isShortLetterRun(text(s, e))) {
            // Letter runs joined by periods, then the final period when the run of them is an abbreviation.
            std::size_t j = i;
            while (j + 2 < pieces.size() && text(pieces[j + 1].first, pieces[j + 1].second) == u"." &&
                   isShortLetterRun(text(pieces[j + 2].first, pieces[j + 2].second)))
                j += 2;
            const bool stem = j > i || isAbbreviationStem(text(s, e));
            if (stem && j + 1 < pieces.size() && text(pieces[j + 1].first, pieces[j + 1].second) == u".") ++j;
            if (stem) {
                e = pieces[j].second;
                i = j;
            }
        } else if (wordUnit && isAbbreviationStem(text(s, e)) && i + 1 < pieces.size() &&
                   text(pieces[i + 1].first, pieces[i + 1].second) == u".") {
            e = pieces[++i].second;
        } else if (skipped[i]) {
            continue;
        }
        push(s, e);
    }
    utext_close(ut);
}

unsigned StringTokenizer::goToTokenAtIndex(std::size_t index) {
    segment();
    m_current.reset();
    // upper_bound finds the first token that starts after index, which makes the one before it the
    // only candidate. Example with tokens {0,3},{4,5}: index 3 lands on {0,3}, which does not
    // contain it, so the result is kTokenNone.
    auto it = std::upper_bound(m_tokens.begin(), m_tokens.end(), index,
                               [](std::size_t i, const Token& t) { return i < t.range.location; });
    // Because the cursor was reset, an advanceToNextToken after a miss starts again at the first
    // token.
    if (it == m_tokens.begin()) return kTokenNone;
    --it;
    if (!it->range.contains(index)) return kTokenNone;
    m_current = std::size_t(it - m_tokens.begin());
    return it->mask;
}

unsigned StringTokenizer::advanceToNextToken() {
    segment();
    const std::size_t next = m_current ? *m_current + 1 : 0;
    if (next >= m_tokens.size()) {
        // Past the end, every further advance returns kTokenNone, and the range and mask queries
        // see index >= size.
        m_current = m_tokens.size(); // past the end: stays there
        return kTokenNone;
    }
    m_current = next;
    return m_tokens[next].mask;
}

Range StringTokenizer::currentTokenRange() const {
    if (!m_current || *m_current >= m_tokens.size()) return Range::notFound();
    return m_tokens[*m_current].range;
}

unsigned StringTokenizer::currentTokenMask() const {
    if (!m_current || *m_current >= m_tokens.size()) return kTokenNone;
    return m_tokens[*m_current].mask;
}

std::optional<std::string> StringTokenizer::currentTokenAttribute(unsigned long attribute) const {
    const Range r = currentTokenRange();
    // Attributes are made only for a tokenizer that asked for them in its options.
    if (r.isNotFound() || (m_options & attribute) == 0) return std::nullopt;
    const std::u16string_view token = std::u16string_view(m_text).substr(r.location, r.length);
    if (attribute == kTokenizerAttributeLanguage) return bestLanguage(token, {0, token.size()});
    if (attribute != kTokenizerAttributeLatinTranscription) return std::nullopt;
    // One transliterator per thread: making one parses its rules, which is far dearer than using it.
    thread_local std::unique_ptr<icu::Transliterator> toLatin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    if (!toLatin) return std::nullopt;
    // The transliteration works in place on a copy of the token, and the result is returned as
    // UTF-8.
    icu::UnicodeString s(reinterpret_cast<const UChar*>(token.data()), std::int32_t(token.size()));
    toLatin->transliterate(s);
    return fnd::toUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(s.getBuffer()), std::size_t(s.length())));
}

std::vector<Range> StringTokenizer::currentSubTokens(std::vector<std::u16string>* derived) const {
    if (derived) derived->clear();
    std::vector<Range> out;
    if ((currentTokenMask() & kTokenHasSubTokens) == 0) return out;
    const Range r = currentTokenRange();
    const unsigned long unit = m_options & 0xFF;
    if (unit == kTokenizerUnitWord || unit == kTokenizerUnitWordBoundary) {
        // The letter and digit runs of the word.
        const std::u16string_view all(m_text);
        std::size_t runStart = kNotFound;
        // The loop runs one step past the token end so that a run reaching the end still gets
        // closed; w is forced to 1 on that step so the loop ends. Example: "don't" yields runs of
        // 3 and 1 units.
        for (std::size_t i = r.location, w = 1; i <= r.end(); i += w) {
            const bool inWord = i < r.end() && [&] {
                const char32_t c = codePointAt(all, i, &w);
                return isLetterLike(c) || u_isdigit(UChar32(c));
            }();
            if (i == r.end()) w = 1;
            if (inWord && runStart == kNotFound) runStart = i;
            if (!inWord && runStart != kNotFound) {
                out.push_back({runStart, i - runStart});
                runStart = kNotFound;
            }
        }
        return out;
    }
    // For sentence, paragraph and line tokens, a nested word-unit tokenizer over the same text,
    // range and locale; its ranges are already whole-text positions.
    StringTokenizer words(m_text, r, kTokenizerUnitWord, m_locale);
    for (const Token& t : words.allTokens())
        out.push_back(t.range);
    return out;
}

// Counts letters by script. Any kana at all gives "ja"; otherwise the most frequent script wins,
// and a tie goes to the earlier script in map order. Example: "Привет world" has 6 Cyrillic and 5
// Latin letters, giving "ru". A script outside the list gives nullopt.
std::optional<std::string> StringTokenizer::bestLanguage(std::u16string_view text, Range range) {
    if (range.isNotFound() || range.location > text.size()) return std::nullopt;
    const std::u16string_view part =
        text.substr(range.location, std::min(range.length, text.size() - range.location));
    std::map<UScriptCode, std::size_t> counts;
    bool kana = false;
    for (std::size_t i = 0, w = 1; i < part.size(); i += w) {
        const char32_t c = codePointAt(part, i, &w);
        if (!u_isalpha(UChar32(c))) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        if (U_FAILURE(status)) continue;
        if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) kana = true;
        ++counts[script];
    }
    if (counts.empty()) return std::nullopt;
    if (kana) return "ja";
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    switch (best->first) {
    case USCRIPT_LATIN:
        return "en";
    case USCRIPT_HAN:
        return "zh";
    case USCRIPT_HANGUL:
        return "ko";
    case USCRIPT_CYRILLIC:
        return "ru";
    case USCRIPT_GREEK:
        return "el";
    case USCRIPT_ARABIC:
        return "ar";
    case USCRIPT_HEBREW:
        return "he";
    case USCRIPT_THAI:
        return "th";
    case USCRIPT_DEVANAGARI:
        return "hi";
    default:
        return std::nullopt;
    }
}

} // namespace text
