/*
 * Parses the key=value text of a dictionary's information file into an InfoFile and judges it in
 * two ways: check() holds the rules the loader needs before reading the index, formatProblem() the
 * stricter ones for a dictionary brought in from outside. Text fields keep their values exactly as
 * written and numbers are read by leadingNumber with saturation, so parsing itself rejects no
 * malformed value; only non-UTF-8 text fails it.
 */
#include "Classes/Utils/DB/InfoFile.h"

#include "Platform/Foundation/BidiControls.h"
#include "Platform/Foundation/Text.h"

#include <cctype>
#include <limits>

namespace {

// Leading decimal digits after optional blanks, the way the format's numbers have always been read
// ("12\r" is 12, "abc" is 0); saturates instead of wrapping.
std::uint64_t leadingNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && s[i] == '+') ++i;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Stops before value * 10 + digit would pass the maximum: "18446744073709551615" parses
        // exactly, and any further digit returns the maximum instead of wrapping; "  +42x" gives
        // 42.
        if (value > (kMax - digit) / 10) return kMax;
        value = value * 10 + digit;
    }
    return value;
}

std::uint32_t leadingNumber32(std::string_view s) {
    const std::uint64_t v = leadingNumber(s);
    // Counts above 4294967295, such as "5000000000", are clamped to that value rather than cut to
    // their low 32 bits.
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

fnd::Status invalid(const char* what) {
    return fnd::fail(kStarDictErrorDomain, static_cast<long>(StarDictErrorCode::InvalidInfoFile), what);
}

} // namespace

fnd::Result<InfoFile> InfoFile::parse(std::string_view bytes) {
    // Everything from the first NUL on is dropped before the UTF-8 check, so bytes past it can
    // never fail the parse.
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (!fnd::isValidUtf8(bytes)) return fnd::fail(invalid("the information file is not UTF-8").error());

    InfoFile info;
    {
        std::string_view first = bytes.substr(0, bytes.find('\n'));
        if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
        if (first.ends_with('\r')) first.remove_suffix(1);
        info.hasMagicLine = first == kMagicLine;
    }
    std::size_t start = 0;
    // The "<=" lets a last line without a trailing newline be read; after a final newline the
    // extra empty line has no "=" and is skipped.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;

        const std::size_t eq = line.find('=');
        // A line with a second "=", as in "description=a=b", is dropped whole rather than split at
        // the first one.
        if (eq == std::string_view::npos || line.find('=', eq + 1) != std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);

        // A key that appears twice keeps its last value; keys must match exactly, so "bookname ="
        // with a space is not read.
        if (key == "bookname")
            info.bookName = std::string(value);
        else if (key == "author")
            info.author = std::string(value);
        else if (key == "description")
            info.description = std::string(value);
        else if (key == "date")
            info.date = std::string(value);
        else if (key == "sametypesequence")
            info.sameTypeSequence = std::string(value);
        else if (key == "dicttype")
            info.dictType = std::string(value);
        else if (key == "version")
            info.dictVersion = std::string(value);
        else if (key == "wordcount")
            info.wordCount = leadingNumber32(value);
        else if (key == "synwordcount")
            info.synWordCount = leadingNumber32(value);
        else if (key == "idxfilesize")
            info.iDXFileSize = leadingNumber(value);
        else if (key == "idxoffsetbits")
            info.iDXOffsetBits = leadingNumber(value);
    }
    return info;
}

fnd::Status InfoFile::check() const {
    if (!bookName) return invalid("the information file has no \"bookname\"");
    // A missing number and one that parsed as 0 are the same 0 here and fail alike.
    if (wordCount == 0) return invalid("the information file's \"wordcount\" is 0 or missing");
    if (iDXFileSize == 0) return invalid("the information file's \"idxfilesize\" is 0 or missing");
    if (!sameTypeSequence) return invalid("the information file has no \"sametypesequence\"");
    if (!dictVersion) return invalid("the information file has no \"version\"");
    // Index records are read with 32-bit offsets; a 64-bit index would be read as garbage.
    if (iDXOffsetBits != 0 && iDXOffsetBits != 32)
        return fnd::fail(kStarDictErrorDomain, static_cast<long>(StarDictErrorCode::UnsupportedOffsetBits),
                         "the index uses " + std::to_string(iDXOffsetBits) +
                             "-bit offsets; only 32-bit ones are read");
    return {};
}

std::optional<InfoFile::FormatProblem> InfoFile::formatProblem() const {
    // Values are kept as written: a file with "\r\n" line ends has a "\r" after each.
    auto withoutLineEnd = [](std::string_view value) {
        if (value.ends_with('\r')) value.remove_suffix(1);
        return value;
    };
    if (!hasMagicLine) return FormatProblem::NoMagicLine;
    if (sameTypeSequence) {
        const std::string_view types = withoutLineEnd(*sameTypeSequence);
        // A "\r" left by a CRLF line end is removed first, so it neither counts as an unknown
        // letter nor makes "\r" alone pass as non-empty.
        if (types.empty() || types.find_first_not_of(kKnownTypes) != std::string_view::npos)
            return FormatProblem::UnknownTypes;
    }
    if (bookName) {
        if (withoutLineEnd(*bookName).size() > kMaxBookNameBytes) return FormatProblem::BookNameTooLong;
        // The direction-control check runs on the stored value, "\r" included, while the length
        // check ignores that "\r", so a CRLF file gets the same 255-byte limit.
        if (fnd::containsBidiControl(*bookName)) return FormatProblem::BookNameDirectionControls;
    }
    return std::nullopt;
}
