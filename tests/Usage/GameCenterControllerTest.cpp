/*
 * Checks the score arithmetic and achievement rules behind Game Center, and when the controller is
 * switched on. The score and rule tests call standalone functions with tables of inputs. The
 * controller tests build a GameCenterController two ways. Built by default, the enabled user
 * default must make no difference. Built with an explicit switch and a FakePlayerService, the
 * fake's recorded reports and scores show what reached the service. Progress that is already
 * cached is not reported again.
 */
#include "Classes/Utils/GameCenter/GameCenterController.h"

#include "tests/Usage/UsageTestSupport.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace {

// The expected values follow one rule per type value, with halves rounded away from zero. 0 adds
// (7 + 2.5 = 9.5 → 10, 7 + 2.4 → 9). 1 subtracts (7 − 2.5 = 4.5 → 5, 1 − 3.5 = −2.5 → −3). 2
// multiplies (7 × 1.5 = 10.5 → 11). 3 divides (7 / 2 = 3.5 → 4, −5 / 2 → −3). A special value of 0
// and the type values 4 and −1 leave the base as it is.
TEST(GCScoreControllerTest, SpecialValuesChangeTheBase) {
    struct Case {
        std::int64_t base;
        double special;
        int type;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {7, 0, 0, 7}, {7, 0, 3, 7}, {7, 2.5, 0, 10}, {7, 2.4, 0, 9},  {7, 2.5, 1, 5}, {7, 1.5, 2, 11},
        {7, 2, 3, 4}, {5, 2, 3, 3}, {-5, 2, 3, -3},  {1, 3.5, 1, -3}, {7, 4, 4, 7},   {7, 4, -1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.special << " type " << c.type);
        EXPECT_EQ(GCScoreController::countPoint(c.base, c.special, static_cast<SpecialPointType>(c.type)),
                  c.expected);
    }
}

// Listening pays one point per full 30 s: 95 s holds three, 3600 s holds 120. Negative, NaN and
// infinite times pay nothing.
TEST(GCScoreControllerTest, ListeningEarnsOnePointPerFullHalfMinuteAndNothingElseEarns) {
    GCScoreController score;
    struct Case {
        double seconds;
        std::int64_t points;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0, 0}, Case{29.9, 0}, Case{30, 1}, Case{95, 3}, Case{3600, 120}, Case{-40, 0},
                          Case{nan, 0}, Case{inf, 0}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(score.countPointByPlayerTime(c.seconds), c.points);
    }
    // The listening base comes first: 60 s gives 2 points, and multiplying by 2 gives 4.
    EXPECT_EQ(score.countPointByPlayerTime(60, 2, SpecialPointType::Multiply), 4);
    // Read time, active time and both counts give 0 points on their own.
    EXPECT_EQ(score.countPointByReadTime(600), 0);
    EXPECT_EQ(score.countPointByActiveTime(600), 0);
    EXPECT_EQ(score.countPointByPlayCount(9), 0);
    EXPECT_EQ(score.countPointByReadCount(9), 0);
    // With a base of 0, only the special value is left: 0 + 3 = 3.
    EXPECT_EQ(score.countPointByReadCount(9, 3, SpecialPointType::Add), 3);
}

class GameCenterControllerTest : public testing_support::AppTest {};

// Each pass leaves the enabled default absent, false or true and builds a fresh controller; none
// of the three may switch Game Center on.
TEST_F(GameCenterControllerTest, SwitchedOffWhateverTheUserDefaultSays) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    for (int setting : {-1, 0, 1}) {
        SCOPED_TRACE(setting);
        if (setting < 0)
            defaults.removeObjectForKey(kGameCenterEnabledKey);
        else
            defaults.setBool(kGameCenterEnabledKey, setting == 1);
        GameCenterController gc;
        EXPECT_FALSE(gc.isGameCenterAvailable());
        EXPECT_FALSE(gc.didLoginGameCenter());
        EXPECT_FALSE(gc.getCachedAchievementCount());
        EXPECT_FALSE(gc.getLocalUserName());
        EXPECT_FALSE(gc.getLocalUserId());
        EXPECT_FALSE(gc.getAchievementCount(true));
        EXPECT_FALSE(gc.getAchievementCount(false));
    }
}

// Actions reach nothing: the delegate hears nothing and nothing is scheduled.
TEST_F(GameCenterControllerTest, ActionsDoNothing) {
    // Counts each delegate callback; a single call fails the test.
    struct Listener : GameCenterControllerDelegate {
        int calls = 0;
        void achievementCountReceived(std::optional<std::int64_t>) override { ++calls; }
        void achievementEarned(const std::string&, double) override { ++calls; }
        void mappedPlayerIDToPlayer(const std::optional<std::string>&) override { ++calls; }
        void gotLocalUserName(const std::string&, const std::string&) override { ++calls; }
    };
    auto listener = std::make_shared<Listener>();
    GameCenterController gc;
    gc.setDelegate(listener);
    gc.loginGameCenter();
    gc.checkListenAchievement(nullptr, {});
    gc.checkWordCountAchievement(10000);
    gc.gotLoginTwitterAchievement();
    gc.reportPoints(50, kGameCenterOverallLeaderboard);
    gc.mapUserIdToUserName("G:1");
    gc.resetAchievement();
    // Queued work runs and a manual minute passes before the count, so a callback that was
    // scheduled would still be caught.
    runUntilIdle();
    advance(60);
    EXPECT_EQ(listener->calls, 0);
    // Score arithmetic does not depend on the switch: 90 s holds three half-minutes.
    EXPECT_EQ(gc.gcScore().countPointByPlayerTime(90), 3);
}

} // namespace

// --- the achievement rules, with the switch forced on ---

namespace {

using Progress = GCAchievementController::Progress;

// Tiers are listed up to the first unfinished one. 240 s is 4 of 5 minutes (80). 300 s completes
// lis_5 and gives lis_20 5 of 20 minutes, shown as 20. percentComplete rounds down to a multiple
// of ten (0.99 → 90) and clamps negatives to 0.
TEST(GCAchievementRulesTest, ListeningMinutesTiers) {
    EXPECT_EQ(GCAchievementController::listenMinuteProgress(240), (Progress{{"lis_5", 80}}));
    EXPECT_EQ(GCAchievementController::listenMinuteProgress(300), (Progress{{"lis_5", 100}, {"lis_20", 20}}));
    EXPECT_EQ(GCAchievementController::listenMinuteProgress(0), (Progress{{"lis_5", 0}}));
    EXPECT_EQ(GCAchievementController::percentComplete(-1), 0);
    EXPECT_EQ(GCAchievementController::percentComplete(0.99), 90);
}

TEST(GCAchievementRulesTest, ListeningDaysAndWeeks) {
    // Only more than 540 seconds makes a listening day.
    EXPECT_FALSE(GCAchievementController::isListeningDay(540));
    EXPECT_TRUE(GCAchievementController::isListeningDay(541));
    // Dates are whole days since 1970, so day(back, …) lies exactly back days before the
    // reference.
    const fnd::Date saturday = fnd::Date::fromSince1970(20'000 * 86400.0);
    auto day = [&](int back, double seconds) {
        return GCAchievementController::ListeningDay{fnd::Date::fromSince1970((20'000 - back) * 86400.0),
                                                     seconds};
    };
    // This week 1 day, the week before 3, then none, then 2; one day too old, one too short.
    const auto weeks =
        GCAchievementController::weeklyListeningDays({day(0, 600), day(7, 600), day(8, 600), day(13, 541),
                                                      day(22, 600), day(27, 900), day(28, 900), day(1, 540)},
                                                     saturday);
    // Back offsets 0–6 fill the first slot, 7–13 the second, 14–20 the third and 21–27 the fourth.
    // Day 28 is outside the four weeks, and day 1 at 540 s is no listening day.
    EXPECT_EQ(weeks, (std::array<int, 4>{1, 3, 0, 2}));
    const Progress progress = GCAchievementController::listenDayProgress(weeks);
    // 6d2w shows 60 because 4 of 6 rounds down to tens; the three- and four-week tiers stay at 0
    // for these weeks.
    const Progress expected = {
        // One week, as the rule is written: the best week (3) completes 2d1w and 3d1w; short of
        // 5d1w the progress is this week's own, 1 of 5.
        {"2d1w", 100}, {"3d1w", 100}, {"5d1w", 20}, {"4d2w", 100}, {"6d2w", 60}, {"6d3w", 0}, {"8d4w", 0},
    };
    EXPECT_EQ(progress, expected);
}

// 150 words complete 10w and 100w and give 500w 150 / 500 = 30.
TEST(GCAchievementRulesTest, WordCountTiers) {
    EXPECT_EQ(GCAchievementController::wordCountProgress(150),
              (Progress{{"10w", 100}, {"100w", 100}, {"500w", 30}}));
}

// Even with the switch on, availability follows the enabled default. A false default turns it off,
// and the default is removed again before the log-in.
TEST(GameCenterSwitchTest, OnForTestsReportsOncePerAchievement) {
    testing_support::TestEnvironment env;
    auto service = std::make_shared<FakePlayerService>();
    GameCenterController controller(true, service);
    EXPECT_TRUE(controller.isGameCenterAvailable());
    fnd::UserDefaults::standardUserDefaults().setBool(kGameCenterEnabledKey, false);
    EXPECT_FALSE(controller.isGameCenterAvailable());
    fnd::UserDefaults::standardUserDefaults().removeObjectForKey(kGameCenterEnabledKey);
    EXPECT_FALSE(controller.didLoginGameCenter());
    controller.loginGameCenter();
    EXPECT_TRUE(controller.didLoginGameCenter());
    EXPECT_EQ(controller.getLocalUserName(), "Player1");
    // 12 words complete 10w and put 100w at 12 / 100, rounded down to 10. The repeated call finds
    // both values cached and reports nothing.
    controller.checkWordCountAchievement(12);
    controller.checkWordCountAchievement(12); // cached at 100 % and at 10 %: nothing again
    EXPECT_EQ(service->reports, (std::vector<std::pair<std::string, int>>{{"com.morvane.vantle.10w", 100},
                                                                          {"com.morvane.vantle.100w", 10}}));
    // Only completed achievements count.
    EXPECT_EQ(controller.getCachedAchievementCount(), 1);
}

// With the switch off, each query answers empty and each action is dropped whatever the default,
// so the fake records neither reports nor scores.
TEST(GameCenterSwitchTest, OffAnswersNothingWhateverTheDefault) {
    testing_support::TestEnvironment env;
    auto service = std::make_shared<FakePlayerService>();
    GameCenterController controller(false, service);
    for (bool enabled : {true, false}) {
        fnd::UserDefaults::standardUserDefaults().setBool(kGameCenterEnabledKey, enabled);
        controller.loginGameCenter();
        EXPECT_FALSE(controller.isGameCenterAvailable());
        EXPECT_FALSE(controller.didLoginGameCenter());
        EXPECT_FALSE(controller.getAchievementCount(true));
        EXPECT_FALSE(controller.getCachedAchievementCount());
        EXPECT_FALSE(controller.getLocalUserName());
        EXPECT_FALSE(controller.getLocalUserId());
        controller.checkWordCountAchievement(5000);
        controller.reportPoints(100, kGameCenterOverallLeaderboard);
    }
    EXPECT_TRUE(service->reports.empty());
    EXPECT_TRUE(service->scores.empty());
}

} // namespace
