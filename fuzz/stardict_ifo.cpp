// A dictionary's ".ifo" (from a downloaded package): parsing fails only for text that is not UTF-8,
// what the loader accepts has the numbers it relies on, and what passes the format check begins
// with the format's first line and has a name that fits the settings' list.
#include "fuzz/FuzzTarget.h"

#include "Classes/Utils/DB/InfoFile.h"
#include "Platform/Foundation/BidiControls.h"
#include "Platform/Foundation/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = vantle_fuzz::asText(data, size);
    auto info = InfoFile::parse(bytes);
    const auto text = bytes.substr(0, bytes.find('\0'));
    FUZZ_CHECK(info.has_value() == fnd::isValidUtf8(text), "only text that is not UTF-8 fails");
    if (!info) return 0;
    // Only what stands before the first NUL counts.
    auto again = InfoFile::parse(std::string(text) + std::string("\0bookname=x\n", 12));
    FUZZ_CHECK(again && *again == *info, "bytes after a NUL were read");
    if (info->check()) {
        FUZZ_CHECK(info->bookName && info->sameTypeSequence && info->dictVersion, "accepted without a field");
        FUZZ_CHECK(info->wordCount > 0 && info->iDXFileSize > 0, "accepted without its counts");
        FUZZ_CHECK(info->iDXOffsetBits == 0 || info->iDXOffsetBits == 32, "accepted 64-bit offsets");
    }
    if (!info->formatProblem()) {
        std::string_view first = text;
        if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
        const std::string_view magic = InfoFile::kMagicLine;
        FUZZ_CHECK(first.starts_with(magic) &&
                       (first.size() == magic.size() || first[magic.size()] == '\n' ||
                        first.substr(magic.size(), 2) == "\r\n" || first.substr(magic.size()) == "\r"),
                   "passed without the first line");
        if (info->bookName) {
            // The value keeps the "\r" of a "\r\n" line end.
            FUZZ_CHECK(info->bookName->size() <= InfoFile::kMaxBookNameBytes + 1, "passed with a long name");
            FUZZ_CHECK(!fnd::containsBidiControl(*info->bookName), "passed with a name turned around");
        }
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
