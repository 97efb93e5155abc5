// What the tests of vantle's end look at once it has ended: the script they play (a guest plays a
// storylet for fifteen seconds and looks a word up), the listening time the store kept, and the
// words that reached the loopback service.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace ending_checks {

// The word the script looks up last.
inline constexpr const char* kLastWord = "water";

// The script, with `more` lines after it, written to `to`.
inline std::filesystem::path listenThenEnd(const std::filesystem::path& to, const std::string& more = {}) {
    std::ifstream in(std::filesystem::path(VANTLE_SOURCE_ROOT) / "tests/EndToEnd/listen-then-end.vantle");
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(to) << text.str() << more;
    return to;
}

inline std::filesystem::path storeOf(const std::filesystem::path& home) {
    return home / "Library/Application Support/Vantle.sqlite";
}

// The listening time of the days the store logged (a run that crosses midnight has two).
inline double listeningTime(const std::filesystem::path& home) {
    auto ctx = store::Context::open(storeOf(home).string(), vantleModel());
    EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error().describe());
    if (!ctx) return -1;
    auto days = (*ctx)->fetch<DailyUseLog>(store::FetchRequest(DailyUseLog::kEntityName));
    EXPECT_TRUE(days);
    double seconds = 0;
    if (days)
        for (const auto& day : *days)
            seconds += day->listenTime().value_or(0);
    return seconds;
}

// The words the service holds, whoever's they are.
inline std::set<std::string> wordsOnService(const testing_support::ServiceDoubleProcess& service) {
    std::set<std::string> words;
    auto users = service.control("users");
    EXPECT_TRUE(users);
    if (users)
        for (const auto& user : *users)
            for (const auto& w : user["words"])
                words.insert(w["word"].get<std::string>());
    return words;
}

} // namespace ending_checks
