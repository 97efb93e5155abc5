// A dictionary's ".ifo" (from a downloaded package): parsing fails only for text that is not UTF-8,
// and what the loader accepts has the numbers it relies on.
#include "fuzz/FuzzTarget.h"

#include "Classes/Utils/DB/InfoFile.h"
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
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
