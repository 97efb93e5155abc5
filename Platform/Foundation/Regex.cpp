/*
 * Wraps ICU regular expressions for UTF-8 text. Each call decodes the text to UTF-16, makes a
 * fresh matcher on the shared compiled pattern, and re-encodes results as UTF-8. A Regex holding
 * no pattern (for example after a move) matches nothing and leaves text unchanged. A matcher that
 * cannot be created is handled the same way. Replacing and splitting walk the matches with find()
 * and copy the text between them.
 */
#include "Platform/Foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace fnd {

// The compiled pattern is shared by every copy; ICU allows concurrent matchers on one pattern.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// All offsets used below are UTF-16 units of this decoded copy, not byte offsets into the UTF-8
// input.
icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// start and end are UTF-16 offsets into u; the slice is re-encoded as UTF-8 into a new string.
std::string fromUnicode(const icu::UnicodeString& u, int32_t start, int32_t end) {
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

// Fills groups 0 to groupCount for the matcher's current match. The status is reset for each group
// so that one failure does not mark the groups after it. For "(a)|(b)" on "b", group 1 has start
// -1 and becomes nullopt with range (SIZE_MAX, 0), while group 2 gets range (0, 1).
RegexMatch makeMatch(icu::RegexMatcher& m, const icu::UnicodeString& input) {
    RegexMatch match;
    UErrorCode st = U_ZERO_ERROR;
    int32_t groups = m.groupCount();
    for (int32_t g = 0; g <= groups; ++g) {
        st = U_ZERO_ERROR;
        int32_t s = m.start(g, st);
        int32_t e = m.end(g, st);
        if (U_FAILURE(st) || s < 0) {
            match.groups.emplace_back(std::nullopt);
            match.ranges16.emplace_back(SIZE_MAX, 0);
        } else {
            match.groups.emplace_back(fromUnicode(input, s, e));
            match.ranges16.emplace_back(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
        }
    }
    return match;
}

// Expands a replacement template for the current match: "$n" is group n (the longest number that
// names an existing group), "\x" is x itself, any other "$" stays as written.
void appendExpansion(icu::UnicodeString& out, const icu::UnicodeString& templ, icu::RegexMatcher& m,
                     const icu::UnicodeString& input) {
    int32_t groups = m.groupCount();
    int32_t n = templ.length();
    for (int32_t i = 0; i < n;) {
        char16_t c = templ.charAt(i);
        // A backslash at the very end has nothing to escape, so it falls through and is copied as
        // written.
        if (c == u'\\' && i + 1 < n) {
            out.append(templ.charAt(i + 1));
            i += 2;
            continue;
        }
        if (c == u'$' && i + 1 < n && templ.charAt(i + 1) >= u'0' && templ.charAt(i + 1) <= u'9') {
            int32_t k = i + 1;
            int32_t group = templ.charAt(k) - u'0';
            ++k;
            while (k < n && templ.charAt(k) >= u'0' && templ.charAt(k) <= u'9') {
                int32_t more = group * 10 + (templ.charAt(k) - u'0');
                // Digits are taken only while the number still names a group. With 12 groups "$12"
                // is group 12; with 3 groups it is group 1 followed by a literal "2".
                if (more > groups) break;
                group = more;
                ++k;
            }
            // A first digit above the group count expands to nothing, and the "$" and the digit
            // are still consumed, so "$5" with 2 groups vanishes.
            if (group <= groups) {
                UErrorCode st = U_ZERO_ERROR;
                int32_t s = m.start(group, st);
                int32_t e = m.end(group, st);
                // A group that did not take part in the match expands to empty text.
                if (U_SUCCESS(st) && s >= 0) out.append(input, s, e - s);
            }
            i = k;
            continue;
        }
        out.append(c);
        ++i;
    }
}

} // namespace

Regex::Regex() = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

// Option bits other than the three known ones are ignored. On a compile failure the Error's code
// is the ICU status, with no description and no parse position.
Result<Regex> Regex::make(std::string_view pattern, unsigned options) {
    uint32_t flags = 0;
    if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & MultiLine) flags |= UREGEX_MULTILINE;
    if (options & DotAll) flags |= UREGEX_DOTALL;
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe{};
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(toUnicode(pattern), flags, pe, st));
    if (U_FAILURE(st) || !p) return fail(kRegexErrorDomain, st, std::nullopt);
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(p);
    Regex r;
    r.m_impl = std::move(impl);
    return r;
}

bool Regex::matches(std::string_view text) const {
    if (!m_impl) return false;
    auto input = toUnicode(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(m_impl->pattern->matcher(input, st));
    if (U_FAILURE(st)) return false;
    // ICU's matches() requires the whole input to match, unlike find() below.
    bool ok = m->matches(st);
    return U_SUCCESS(st) && ok;
}

bool Regex::search(std::string_view text) const {
    if (!m_impl) return false;
    auto input = toUnicode(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(m_impl->pattern->matcher(input, st));
    if (U_FAILURE(st)) return false;
    return m->find();
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    if (!m_impl) return std::nullopt;
    auto input = toUnicode(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(m_impl->pattern->matcher(input, st));
    if (U_FAILURE(st) || !m->find()) return std::nullopt;
    return makeMatch(*m, input);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    std::vector<RegexMatch> out;
    if (!m_impl) return out;
    auto input = toUnicode(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(m_impl->pattern->matcher(input, st));
    if (U_FAILURE(st)) return out;
    // Each find() resumes after the previous match, and ICU steps past an empty match, so the loop
    // ends.
    while (m->find())
        out.push_back(makeMatch(*m, input));
    return out;
}

namespace {

// With all false only the first match is replaced. With no match the result equals the input text.
std::string replaceMatches(const icu::RegexPattern& pattern, std::string_view text, std::string_view templ,
                           bool all) {
    auto input = toUnicode(text);
    auto tmpl = toUnicode(templ);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, st));
    if (U_FAILURE(st)) return std::string(text);
    icu::UnicodeString out;
    // Holds the UTF-16 offset just past the previous match. For pattern "b", text "abcb" and
    // template "X", the parts copied verbatim are "a" and "c", giving "aXcX".
    int32_t last = 0;
    while (m->find()) {
        int32_t s = m->start(st);
        int32_t e = m->end(st);
        // If the match bounds cannot be read, the text from last onward is copied unchanged.
        if (U_FAILURE(st)) break;
        out.append(input, last, s - last);
        appendExpansion(out, tmpl, *m, input);
        last = e;
        if (!all) break;
    }
    out.append(input, last, input.length() - last);
    std::string result;
    out.toUTF8String(result);
    return result;
}

} // namespace

std::string Regex::replaceAll(std::string_view text, std::string_view templ) const {
    if (!m_impl) return std::string(text);
    return replaceMatches(*m_impl->pattern, text, templ, true);
}

std::string Regex::replaceFirst(std::string_view text, std::string_view templ) const {
    if (!m_impl) return std::string(text);
    return replaceMatches(*m_impl->pattern, text, templ, false);
}

// Separators next to each other or at the ends yield empty pieces: "," on ",a,,b" gives "", "a",
// "", "b". Empty text gives one empty piece.
std::vector<std::string> Regex::split(std::string_view text) const {
    std::vector<std::string> out;
    if (!m_impl) {
        out.emplace_back(text);
        return out;
    }
    auto input = toUnicode(text);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(m_impl->pattern->matcher(input, st));
    if (U_FAILURE(st)) {
        out.emplace_back(text);
        return out;
    }
    int32_t last = 0;
    while (m->find()) {
        int32_t s = m->start(st);
        int32_t e = m->end(st);
        if (U_FAILURE(st)) break;
        // An empty match separates nothing; splitting on it would cut the text into characters.
        if (e == s) continue;
        out.push_back(fromUnicode(input, last, s));
        last = e;
    }
    // The tail after the last separator is always added, so there is always one more piece than
    // there are separators.
    out.push_back(fromUnicode(input, last, input.length()));
    return out;
}

} // namespace fnd
