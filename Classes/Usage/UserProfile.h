// UserProfile: usage figures carried between the recording, the use-log store, the
// synchronisation and the profile screen. A plain value; every field is optional and an absent
// number means the figure is not given. Safe to copy across threads.
#pragma once

#include "Platform/Foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

// What a day or a whole lifetime of use can hold. A figure past them comes from nowhere real (a
// reply that lies, a store written by such a reply): the service's are refused, sums stop at them,
// and the profile shows none in their place.
struct UsageCeilings {
    double seconds;      // listening, reading or active time
    std::int64_t points; // one point for each full half-minute of listening
    std::int64_t count;  // listens, reads, awards
};
// A day of 25 hours (the day the clocks go back).
inline constexpr UsageCeilings kDayUsageCeilings{25 * 3600.0, 25 * 3600 / 30, 25 * 3600};
// 150 years of days spent listening and nothing else.
inline constexpr std::int64_t kLifetimeUsageSeconds = 150LL * 366 * 86400;
inline constexpr UsageCeilings kLifetimeUsageCeilings{double(kLifetimeUsageSeconds),
                                                      kLifetimeUsageSeconds / 30, kLifetimeUsageSeconds};

struct UserProfile {
    // The day the figures belong to (a day key), or for a profile request the requested moment.
    std::optional<fnd::Date> date;
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    std::optional<std::int64_t> points;
    std::optional<std::int64_t> wordCount;
    // Seconds.
    std::optional<double> readTime;
    std::optional<double> playTime;
    std::optional<std::int64_t> readCount;
    std::optional<std::int64_t> playCount;
    std::optional<double> readTimeGlobal;
    std::optional<double> playTimeGlobal;
    std::optional<std::int64_t> readCountGlobal;
    std::optional<std::int64_t> playCountGlobal;
    std::optional<std::int64_t> achievementCount;
    std::optional<double> activeTime;
    std::optional<fnd::Date> lastSyncServerDate;
    std::optional<double> vRP;

    bool operator==(const UserProfile&) const = default;
};
