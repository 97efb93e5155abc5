// The records of the service's usage reply (its "global_use_log" and each of its "daily_use_logs")
// read into the figures the profile shows. What must hold: a day record has a day, and its day is a
// day key (midnight GMT); times are finite and not negative, counts not negative, and none is past
// what a day (a day record) or a lifetime (the global record) can hold; a figure the record does
// not hold as a number is absent rather than made up.
#include "fuzz/FuzzTarget.h"

#include "Classes/Usage/UserInfoSyncManager.h"
#include "Platform/Foundation/Json.h"

#include <cmath>

namespace {

void checkProfile(const fnd::Json& record, bool needDay) {
    const auto profile = UserInfoSyncManager::profileFromRecord(record, needDay);
    if (!profile) return;
    FUZZ_CHECK(record.is_object(), "a profile from something other than an object");
    if (needDay) {
        FUZZ_CHECK(profile->date.has_value(), "a day record without its day");
        const double seconds = profile->date->secondsSince1970;
        FUZZ_CHECK(std::isfinite(seconds) && std::fmod(seconds, 86400.0) == 0.0,
                   "a day that is not a day key: " + fnd::jsonString(record, "day").value_or(""));
    }
    const UsageCeilings& most = needDay ? kDayUsageCeilings : kLifetimeUsageCeilings;
    const std::pair<const char*, std::optional<double>> times[] = {{"active_time", profile->activeTime},
                                                                   {"listen_time", profile->playTime},
                                                                   {"read_time", profile->readTime}};
    for (const auto& [key, value] : times) {
        if (!value) continue;
        FUZZ_CHECK(std::isfinite(*value) && *value >= 0 && *value <= most.seconds, key);
        FUZZ_CHECK(fnd::jsonNumber(record, key) == value, key);
    }
    const std::pair<const char*, std::optional<std::int64_t>> counts[] = {
        {"listen_count", profile->playCount},
        {"read_count", profile->readCount},
        {"points", profile->points},
        {"award_count", profile->achievementCount}};
    for (const auto& [key, value] : counts) {
        if (!value) continue;
        FUZZ_CHECK(*value >= 0 && *value <= (std::string(key) == "points" ? most.points : most.count), key);
        FUZZ_CHECK(fnd::jsonInteger(record, key) == value, key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = fnd::parseJson(vantle_fuzz::asText(data, size));
    if (!reply) return 0;
    checkProfile(*reply, false);
    checkProfile(*reply, true);
    if (const fnd::Json* global = fnd::jsonMember(*reply, "global_use_log")) checkProfile(*global, false);
    if (const fnd::Json* days = fnd::jsonMember(*reply, "daily_use_logs"); days && days->is_array())
        for (const auto& record : *days)
            checkProfile(record, true);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
