/*
 * Handles UTF-8 and UTF-16 conversion and offset mapping, plain string helpers, ICU case handling,
 * version comparison and a printf-like template filler. Every UTF-8 walk goes through decodeAt,
 * which consumes one byte per bad sequence and yields U+FFFD for it. Because of that, toUtf16,
 * utf16Length and the two index mappings agree on how many UTF-16 units each stretch of bytes is
 * worth. The case functions round-trip through an ICU UnicodeString in the root locale. format
 * parses every placeholder itself and reads values through the argAs helpers, so argument text is
 * only copied into the result, never read as a template.
 */
#include "Platform/Foundation/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace fnd {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`. Returns the code point and the bytes it took; an invalid or
// truncated sequence yields U+FFFD for its first byte only, so decoding always makes progress.
struct Decoded {
    char32_t cp;
    std::size_t len;
    // False only for the replacement produced for a bad byte, so a genuine U+FFFD in the input
    // still counts as valid.
    bool valid;
};

// The lead byte sets the sequence length and the smallest code point that length may encode; 80 to
// C1 and F5 to FF never start a sequence, and the min check rejects overlong forms. Example: E2 82
// AC gives 0x2, then 0x2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC, with length 3.
Decoded decodeAt(std::string_view s, std::size_t i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {kReplacement, 1, false};
    }
    // The last continuation byte sits at i + need, so the sequence is truncated when that index is
    // not below size.
    if (i + need >= s.size()) return {kReplacement, 1, false};
    for (std::size_t k = 1; k <= need; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {kReplacement, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1, false};
    return {cp, need + 1, true};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromUnicode(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace

// One unit per byte is always enough, since no code point needs more UTF-16 units than UTF-8
// bytes. U+1F600 gives v = 0xF600, so the high half is 0xD800 + 0x3D = 0xD83D and the low half is
// 0xDC00 + 0x200 = 0xDE00.
std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        auto d = decodeAt(utf8, i);
        i += d.len;
        if (d.cp >= 0x10000) {
            char32_t v = d.cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t u = utf16[i];
        // A high surrogate pairs only with a low one right after it; either half on its own
        // becomes U+FFFD, so the output is always valid UTF-8.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                appendUtf8(out, cp);
                ++i;
            } else {
                appendUtf8(out, kReplacement);
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        auto d = decodeAt(bytes, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

// Counts what toUtf16 would produce without building it: two units for each supplementary code
// point and one for anything else, including each bad byte.
std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto d = decodeAt(utf8, i);
        i += d.len;
        n += d.cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::size_t utf16IndexFromUtf8(std::string_view utf8, std::size_t byteOffset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto d = decodeAt(utf8, i);
        // Stops before a sequence that would end past byteOffset. In "aé" (61 C3 A9), byte 2 falls
        // inside é and maps to 1, and any offset past the end gives the full length.
        if (i + d.len > byteOffset) break;
        i += d.len;
        units += d.cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::size_t utf8IndexFromUtf16(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto d = decodeAt(utf8, i);
        std::size_t w = d.cp >= 0x10000 ? 2 : 1;
        // A UTF-16 offset that falls between the halves of a pair returns the pair's first byte.
        // For "a😀", offset 2 gives byte 1 and offset 3 gives 5, which is utf8.size().
        if (units + w > utf16Offset) break;
        units += w;
        i += d.len;
    }
    return i;
}

std::string trim(std::string_view s) {
    // Walk code points from the front, then find the last non-space one.
    std::size_t begin = s.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto d = decodeAt(s, i);
        // Invalid bytes never count as white space, so they anchor begin or end and survive
        // trimming.
        bool space = d.valid && u_isUWhiteSpace(static_cast<UChar32>(d.cp));
        if (!space) {
            if (begin == s.size()) begin = i;
            end = i + d.len;
        }
        i += d.len;
    }
    // For empty or all-white-space input, begin stays at s.size() and end stays at 0.
    if (begin >= end) return {};
    return std::string(s.substr(begin, end - begin));
}

// Pieces are kept even when empty, so "a,,b" gives three pieces and an empty s gives one empty
// piece. An empty separator returns s whole rather than matching at every position.
std::vector<std::string> split(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(separator, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            break;
        }
        parts.emplace_back(s.substr(start, pos - start));
        start = pos + separator.size();
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Matches are searched in s and never in the inserted text, so replacing "a" with "aa" ends. An
// empty from returns s unchanged.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    std::string out;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(from, start);
        if (pos == std::string::npos) break;
        out.append(s, start, pos - start);
        out += to;
        start = pos + from.size();
    }
    out.append(s, start, std::string::npos);
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.ends_with(suffix);
}

std::string toLower(std::string_view s) {
    auto u = toUnicode(s);
    u.toLower(icu::Locale::getRoot());
    return fromUnicode(u);
}

std::string toUpper(std::string_view s) {
    auto u = toUnicode(s);
    u.toUpper(icu::Locale::getRoot());
    return fromUnicode(u);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return toUnicode(a).caseCompare(toUnicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

namespace {

// One dotted part: its leading decimal digits compare as a number of any length (leading zeros
// dropped, then by length, then digit by digit); whatever follows the digits breaks ties as text.
int comparePart(std::string_view a, std::string_view b) {
    // Length of the leading ASCII digit run. A part with no digits has an empty number, which ties
    // with zero.
    auto digits = [](std::string_view p) {
        std::size_t n = 0;
        while (n < p.size() && p[n] >= '0' && p[n] <= '9')
            ++n;
        return n;
    };
    std::size_t da = digits(a), db = digits(b);
    std::string_view na = a.substr(0, da), nb = b.substr(0, db);
    while (!na.empty() && na.front() == '0')
        na.remove_prefix(1);
    while (!nb.empty() && nb.front() == '0')
        nb.remove_prefix(1);
    // Once leading zeros are gone, the longer digit run is the larger number, so "10" beats "9"
    // and long runs never overflow; equal lengths then compare digit by digit.
    if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
    if (int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
    // Only equal numbers get here; the remainders compare as bytes, so "1a" < "1b" and "1" < "1a".
    int c = a.substr(da).compare(b.substr(db));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int compareVersions(std::string_view a, std::string_view b) {
    auto pa = split(a, ".");
    auto pb = split(b, ".");
    // Empty parts from doubled or trailing dots also compare as zero, so "2." equals "2.0".
    std::size_t n = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A missing part counts as 0, so "3" and "3.0" are the same version.
        std::string_view x = i < pa.size() ? std::string_view(pa[i]) : std::string_view("0");
        std::string_view y = i < pb.size() ? std::string_view(pb[i]) : std::string_view("0");
        if (int c = comparePart(x, y); c != 0) return c;
    }
    return 0;
}

namespace {

// Reals use to_chars' shortest round-trip form, so 0.1 prints as "0.1"; integers use to_string.
std::string argAsText(const FormatArg& a) {
    if (!a.isNumber) return a.text;
    if (a.isReal) {
        if (std::isnan(a.real)) return "nan";
        if (std::isinf(a.real)) return a.real > 0 ? "inf" : "-inf";
        char buf[64];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, a.real);
        return ec == std::errc() ? std::string(buf, p) : std::string("0");
    }
    return std::to_string(a.integer);
}

// Reals are truncated toward zero and NaN gives 0. Magnitudes at or beyond 9.2e18 clamp to
// LLONG_MAX or LLONG_MIN before the cast, keeping the cast within range.
long long argAsInteger(const FormatArg& a) {
    if (a.isNumber) {
        if (!a.isReal) return a.integer;
        if (std::isnan(a.real)) return 0;
        if (a.real >= 9.2e18) return LLONG_MAX;
        if (a.real <= -9.2e18) return LLONG_MIN;
        return static_cast<long long>(a.real);
    }
    // Text given for a number reads its leading integer, like the platform's integerValue.
    long long v = 0;
    std::string_view t = a.text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    bool plus = !t.empty() && t.front() == '+';
    if (plus) t.remove_prefix(1);
    // from_chars takes an optional '-' and then digits, stopping at the first other byte. With no
    // digits or on overflow v keeps 0, so "  +42px" gives 42 and "abc" gives 0.
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

double argAsReal(const FormatArg& a) {
    if (a.isNumber) return a.isReal ? a.real : static_cast<double>(a.integer);
    double v = 0;
    std::string_view t = a.text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

std::string fixedText(double d, int precision) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[512];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
    if (ec == std::errc()) return std::string(buf, p);
    // Huge magnitudes do not fit the buffer in fixed notation; scientific keeps them readable.
    auto [q, ec2] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, precision);
    return ec2 == std::errc() ? std::string(buf, q) : std::string("0");
}

} // namespace

// Reads each placeholder as %, an optional n$, an optional .N, skipped length letters and one
// conversion character. Positional placeholders read args[n-1] without moving the sequential
// counter, so "%2$@ %1$@" with {"a", "b"} gives "b a".
std::string format(std::string_view templ, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(templ.size() + 16);
    std::size_t next = 0; // next sequential argument
    std::size_t i = 0;
    while (i < templ.size()) {
        char c = templ[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (j < templ.size() && templ[j] == '%') {
            out += '%';
            i = j + 1;
            continue;
        }
        // %[n$][.N][l|ll|q|z|h]conv
        std::optional<std::size_t> position;
        {
            std::size_t k = j;
            std::size_t n = 0;
            // Up to four digits count as a position, and only when '$' follows and n > 0.
            // Otherwise j stays put and the digit fails as a conversion below, so "%5d" comes out
            // as written.
            while (k < templ.size() && templ[k] >= '0' && templ[k] <= '9' && k - j < 4)
                n = n * 10 + (templ[k++] - '0');
            if (k > j && k < templ.size() && templ[k] == '$' && n > 0) {
                position = n;
                j = k + 1;
            }
        }
        int precision = -1;
        if (j < templ.size() && templ[j] == '.') {
            std::size_t k = j + 1;
            int n = 0;
            // Up to three digits, capped at 100; "%.f" means precision 0. Only %f uses the
            // precision.
            while (k < templ.size() && templ[k] >= '0' && templ[k] <= '9' && k - j <= 3)
                n = n * 10 + (templ[k++] - '0');
            precision = std::min(n, 100);
            j = k;
        }
        while (j < templ.size() &&
               (templ[j] == 'l' || templ[j] == 'q' || templ[j] == 'z' || templ[j] == 'h') && j - i < 8)
            ++j;
        if (j >= templ.size()) {
            // A dangling "%" (or an unfinished sequence) at the end stays as written.
            out.append(templ.substr(i));
            break;
        }
        char conv = templ[j];
        bool known = conv == '@' || conv == 'd' || conv == 'i' || conv == 'u' || conv == 'f';
        // Only the '%' is emitted and scanning resumes right after it, so the rest of the sequence
        // comes out as plain text and no argument is used.
        if (!known) {
            out += '%';
            i += 1;
            continue;
        }
        const FormatArg* arg = nullptr;
        if (position) {
            if (*position - 1 < args.size()) arg = &args[*position - 1];
        } else if (next < args.size()) {
            arg = &args[next++];
        }
        i = j + 1;
        if (!arg) continue; // no argument left: the placeholder goes away
        switch (conv) {
        case '@':
            out += argAsText(*arg);
            break;
        case 'd':
        case 'i':
            out += std::to_string(argAsInteger(*arg));
            break;
        case 'u':
            // Negative values wrap, so -1 prints as 18446744073709551615.
            out += std::to_string(static_cast<unsigned long long>(argAsInteger(*arg)));
            break;
        case 'f':
            // Defaults to 6 decimals: 3.14159 gives "3.141590" with %f and "3.14" with %.2f.
            out += fixedText(argAsReal(*arg), precision < 0 ? 6 : precision);
            break;
        }
    }
    return out;
}

} // namespace fnd
