#include "Classes/Utils/GameCenter/GameCenterController.h"

#include "Platform/Foundation/UserDefaults.h"

// Game Center is not part of this application: the switch stays off, so the player is never
// logged in and everything below the availability test is unreachable by design.
GameCenterController::GameCenterController() : m_gameCenterSwitch(false) {}

bool GameCenterController::isGameCenterAvailable() const {
    if (!m_gameCenterSwitch) return false;
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(kGameCenterEnabledKey)) return true;
    return defaults.boolForKey(kGameCenterEnabledKey);
}

// With the switch off there is no local player to be logged in.
bool GameCenterController::didLoginGameCenter() const {
    return false;
}

void GameCenterController::loginGameCenter() {}

void GameCenterController::checkListenAchievement(const std::shared_ptr<GlobalUseLog>&,
                                                  const std::vector<std::shared_ptr<DailyUseLog>>&) {}

void GameCenterController::checkWordCountAchievement(std::int64_t) {}

void GameCenterController::gotLoginTwitterAchievement() {}

bool GameCenterController::getAchievementCount(bool) {
    return didLoginGameCenter();
}

std::optional<std::int64_t> GameCenterController::getCachedAchievementCount() const {
    return std::nullopt;
}

void GameCenterController::reportPoints(std::int64_t, const std::string&) {}

std::optional<std::string> GameCenterController::getLocalUserName() const {
    return std::nullopt;
}

std::optional<std::string> GameCenterController::getLocalUserId() const {
    return std::nullopt;
}

void GameCenterController::mapUserIdToUserName(const std::string&) {}

void GameCenterController::resetAchievement() {}
