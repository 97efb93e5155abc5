// ".strings" tables of the resources and of downloaded packages: a table reads as UTF-8 (from UTF-8
// or UTF-16 either way round), and the same table in UTF-16 reads the same.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);
    auto table = fnd::parseStringsFile(text);
    if (!table) return 0;
    for (const auto& [key, value] : *table) {
        FUZZ_CHECK(fnd::isValidUtf8(key), key);
        FUZZ_CHECK(fnd::isValidUtf8(value), value);
    }
    if (!fnd::isValidUtf8(text) || text.starts_with("\xEF\xBB\xBF")) return 0;
    // The same text as UTF-16 with a byte-order mark, little and big endian.
    const std::u16string units = fnd::toUtf16(text);
    for (bool little : {true, false}) {
        std::string wide = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t u : units) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            wide += little ? lo : hi;
            wide += little ? hi : lo;
        }
        auto same = fnd::parseStringsFile(wide);
        FUZZ_CHECK(same && *same == *table, "UTF-16 reads differently");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
