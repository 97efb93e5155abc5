// A storylet's timed text ("[mm:ss.hh]" marks in plain text or HTML): the groups follow each other
// without gaps from the first mark to the end of the text, there is one start time per group, and
// the styled text's runs cover it.
#include "fuzz/FuzzTarget.h"
#include "fuzz/TextChecks.h"

#include "Classes/Reader/VOANewsFormatter.h"

#include <cmath>

namespace {

// The latest time a mark can give, worked out the way the formatter reads "[99:99.99]": two-digit
// minutes times 60, plus a seconds field that may itself read up to 99.99.
const float kLatestMarkTime = static_cast<float>(99 * 60) + static_cast<float>(99 + 99 / 100.0);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VOANewsFormatter formatter{std::string(vantle_fuzz::asText(data, size))};
    const auto& styled = formatter.text();
    vantle_fuzz::checkRuns(styled);
    const auto& ranges = formatter.groupRanges();
    const auto& times = formatter.groupTimeline();
    FUZZ_CHECK(ranges.size() == times.size(), "a group without its time");
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        FUZZ_CHECK(ranges[i].location + ranges[i].length <= styled.length(), "a group outside the text");
        if (i > 0)
            FUZZ_CHECK(ranges[i].location == ranges[i - 1].location + ranges[i - 1].length, "groups apart");
        FUZZ_CHECK(std::isfinite(times[i]) && times[i] >= 0 && times[i] <= kLatestMarkTime,
                   "a time no mark can give");
    }
    if (!ranges.empty())
        FUZZ_CHECK(ranges.back().location + ranges.back().length == styled.length(),
                   "the last group stops early");
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
