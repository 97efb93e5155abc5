// GameCenterController: the bridge to Game Center - the achievement and leaderboard rules behind
// one availability switch, and the points rule (GCScoreController) that is always there. The
// switch is off in this application and nothing changes it: no Game Center object is made, every
// query answers NO or nothing and every action does nothing. Main thread; owned by UserInfoHelper.
#pragma once

#include "Classes/Utils/GameCenter/GCAchievementController.h"
#include "Classes/Utils/GameCenter/GCScoreController.h"
#include "Classes/Utils/GameCenter/GameCenterManager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GlobalUseLog;
class DailyUseLog;

// The leaderboard of the overall points.
inline constexpr const char* kGameCenterOverallLeaderboard = "com.morvane.vantle.overall";
// User default that lets a user turn Game Center off once the switch is on (YES when absent).
inline constexpr const char* kGameCenterEnabledKey = "GameCenterEnabled";

// What the bridge reports (all optional).
class GameCenterControllerDelegate {
public:
    virtual ~GameCenterControllerDelegate() = default;
    // Achievements at 100 %, none on failure.
    virtual void achievementCountReceived(std::optional<std::int64_t> /*count*/) {}
    virtual void achievementEarned(const std::string& /*shortIdentifier*/, double /*percentComplete*/) {}
    virtual void mappedPlayerIDToPlayer(const std::optional<std::string>& /*alias*/) {}
    virtual void gotLocalUserName(const std::string& /*alias*/, const std::string& /*playerId*/) {}
};

class GameCenterController {
public:
    // The application's controller: the switch off. Tests may turn it on and give a player service.
    explicit GameCenterController(bool gameCenterSwitch = false,
                                  std::shared_ptr<GameCenterPlayerService> playerService = nullptr);
    ~GameCenterController();
    GameCenterController(const GameCenterController&) = delete;
    GameCenterController& operator=(const GameCenterController&) = delete;

    // The availability switch (off); with it on, the user default "GameCenterEnabled".
    bool isGameCenterAvailable() const;
    bool didLoginGameCenter() const;
    void loginGameCenter();

    // Achievement rules; each needs a logged-in player and so does nothing here.
    void checkListenAchievement(const std::shared_ptr<GlobalUseLog>& globalLog,
                                const std::vector<std::shared_ptr<DailyUseLog>>& dailyUserLogs);
    void checkWordCountAchievement(std::int64_t wordCount);
    void gotLoginTwitterAchievement();
    // Starts loading the achievements: true when it did, false when no player is logged in.
    bool getAchievementCount(bool force);
    std::optional<std::int64_t> getCachedAchievementCount() const;
    void reportPoints(std::int64_t points, const std::string& category);
    std::optional<std::string> getLocalUserName() const;
    std::optional<std::string> getLocalUserId() const;
    void mapUserIdToUserName(const std::string& playerId);
    void resetAchievement();

    // The points rule, used whether or not Game Center is available.
    const GCScoreController& gcScore() const { return m_gcScore; }
    GameCenterManager* gcManager() const { return m_gcManager.get(); }
    GCAchievementController* gcAchievement() const { return m_gcAchievement.get(); }

    void setDelegate(std::weak_ptr<GameCenterControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::weak_ptr<GameCenterControllerDelegate> delegate() const { return m_delegate; }

private:
    class Bridge;
    // Fixed for the life of the process.
    const bool m_gameCenterSwitch;
    // Only with the switch on.
    std::unique_ptr<GameCenterManager> m_gcManager;
    std::unique_ptr<GCAchievementController> m_gcAchievement;
    std::shared_ptr<Bridge> m_bridge;
    GCScoreController m_gcScore;
    std::weak_ptr<GameCenterControllerDelegate> m_delegate;
};
