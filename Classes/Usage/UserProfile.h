// UserProfile: usage figures carried between the recording, the use-log store, the
// synchronisation and the profile screen. A plain value; every field is optional and an absent
// number means the figure is not given. Safe to copy across threads.
#pragma once

#include "Platform/Foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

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
