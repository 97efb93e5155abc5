// Property lists (the settings store, bundle information): what parses is written and read back
// to the same list; and every string the store writes, as a key or a value, comes back unchanged.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Text.h"

namespace {

// XML 1.0 carries these characters; the others (most C0 controls, U+FFFE, U+FFFF, invalid UTF-8)
// cannot be written at all and are replaced.
bool representable(std::string_view s) {
    if (!fnd::isValidUtf8(s)) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);

    if (auto parsed = fnd::parsePropertyList(text)) {
        auto written = fnd::serializePropertyList(*parsed);
        if (!parsed->isNull()) {
            FUZZ_CHECK(written.has_value(), "a list that was read could not be written");
            auto again = fnd::parsePropertyList(*written);
            FUZZ_CHECK(again.has_value(), *written);
            auto rewritten = fnd::serializePropertyList(*again);
            FUZZ_CHECK(rewritten && *rewritten == *written, *written);
        }
    }

    // The input as a string value and as a key.
    const std::string s(text);
    fnd::Dictionary d;
    d[s] = fnd::Value(s);
    d["list"] = fnd::Value(fnd::Array{fnd::Value(s)});
    const fnd::Value value{d};
    auto written = fnd::serializePropertyList(value);
    FUZZ_CHECK(written.has_value(), s);
    auto back = fnd::parsePropertyList(*written);
    FUZZ_CHECK(back.has_value(), *written);
    if (representable(s)) FUZZ_CHECK(*back == value, *written);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
