#include "Classes/Utils/GameCenter/GameCenterController.h"

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(GCScoreControllerTest, SpecialValuesChangeTheBase) {
    struct Case {
        std::int64_t base;
        double special;
        int type;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {7, 0, 0, 7},     {7, 0, 3, 7},      {7, 2.5, 0, 10},  {7, 2.4, 0, 9},   {7, 2.5, 1, 5},
        {7, 1.5, 2, 11},  {7, 2, 3, 4},      {5, 2, 3, 3},     {-5, 2, 3, -3},   {1, 3.5, 1, -3},
        {7, 4, 4, 7},     {7, 4, -1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.special << " type " << c.type);
        EXPECT_EQ(GCScoreController::countPoint(c.base, c.special, static_cast<SpecialPointType>(c.type)), c.expected);
    }
}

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
    EXPECT_EQ(score.countPointByPlayerTime(60, 2, SpecialPointType::Multiply), 4);
    EXPECT_EQ(score.countPointByReadTime(600), 0);
    EXPECT_EQ(score.countPointByActiveTime(600), 0);
    EXPECT_EQ(score.countPointByPlayCount(9), 0);
    EXPECT_EQ(score.countPointByReadCount(9), 0);
    EXPECT_EQ(score.countPointByReadCount(9, 3, SpecialPointType::Add), 3);
}

class GameCenterControllerTest : public testing_support::AppTest {};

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
    runUntilIdle();
    advance(60);
    EXPECT_EQ(listener->calls, 0);
    EXPECT_EQ(gc.gcScore().countPointByPlayerTime(90), 3);
}

} // namespace
