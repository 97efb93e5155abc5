// Text utilities: UTF-8 <-> UTF-16 conversion, UTF-16 lengths and index conversion, trimming,
// splitting, case folding (ICU), numeric version comparison and the safe template filler.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

std::u16string toUtf16(std::string_view utf8); // invalid bytes become U+FFFD
std::string toUtf8(std::u16string_view utf16); // lone surrogates become U+FFFD
bool isValidUtf8(std::string_view bytes);
std::size_t utf16Length(std::string_view utf8);
// UTF-16 offset of a byte offset and back (clamped to the text's bounds; a byte offset inside a
// character maps to that character's start).
std::size_t utf16IndexFromUtf8(std::string_view utf8, std::size_t byteOffset);
std::size_t utf8IndexFromUtf16(std::string_view utf8, std::size_t utf16Offset);

// White space and line ends (Unicode White_Space) trimmed from both ends.
std::string trim(std::string_view s);
std::vector<std::string> split(std::string_view s, std::string_view separator); // keeps empty pieces
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string toLower(std::string_view s); // full Unicode lower-casing (ICU, root locale)
std::string toUpper(std::string_view s);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Numeric comparison of version strings part by part: "4.10" > "4.9", "3.0" == "3", "3.0.1" < "3.0.2".
// Returns -1, 0 or 1.
int compareVersions(std::string_view a, std::string_view b);

// Fills a template with %@ (string), %d / %ld / %lld / %i (integer), %f and %.Nf (real) and %%.
// Arguments are consumed in order; a placeholder with no argument left is removed (never read past
// the list); positional forms like %1$@ are honoured. Outside text is never used as a format.
struct FormatArg {
    FormatArg(std::string s) : text(std::move(s)) {}
    FormatArg(const char* s) : text(s ? s : "(null)") {}
    FormatArg(std::string_view s) : text(s) {}
    FormatArg(long long i) : integer(i), isNumber(true) {}
    FormatArg(long i) : integer(i), isNumber(true) {}
    FormatArg(int i) : integer(i), isNumber(true) {}
    FormatArg(unsigned i) : integer(i), isNumber(true) {}
    FormatArg(double d) : real(d), isNumber(true), isReal(true) {}
    std::string text;
    long long integer = 0;
    double real = 0;
    bool isNumber = false;
    bool isReal = false;
};
std::string format(std::string_view templ, const std::vector<FormatArg>& args);

} // namespace fnd
