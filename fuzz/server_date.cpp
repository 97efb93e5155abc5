// Dates in the service's replies ("2026-01-02T03:04:05Z"): what reads is written back as the same
// text, and the local pattern the word book shows reads back what it writes.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/DateFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);
    if (auto date = fnd::parseServerDate(text)) {
        FUZZ_CHECK(fnd::formatServerDate(*date) == text, text);
    }
    static const fnd::DateFormatter day("yyyy-MM-dd", "en_US_POSIX", fnd::TimeZone::gmt());
    if (auto date = day.date(std::string(text))) {
        auto again = day.date(day.string(*date));
        FUZZ_CHECK(again && *again == *date, text);
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
