// JSON from the service: parsing never throws, and what parses is written out and read back as the
// same document.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);
    auto parsed = fnd::parseJson(text);
    if (!parsed) return 0;
    const std::string dumped = fnd::dumpJson(*parsed);
    auto again = fnd::parseJson(dumped);
    FUZZ_CHECK(again.has_value(), dumped);
    FUZZ_CHECK(*again == *parsed, dumped);
    FUZZ_CHECK(fnd::dumpJson(*again) == dumped, dumped);
    if (parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) {
            FUZZ_CHECK(fnd::jsonMember(*parsed, key) != nullptr, key);
            FUZZ_CHECK(fnd::jsonString(*parsed, key).has_value() == value.is_string(), key);
            (void)fnd::jsonInteger(*parsed, key);
            (void)fnd::jsonNumber(*parsed, key);
            (void)fnd::jsonBool(*parsed, key);
        }
    }
    // A limit of depth refuses, it never truncates.
    auto shallow = fnd::parseJson(text, 2);
    FUZZ_CHECK(!shallow || *shallow == *parsed, dumped);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
