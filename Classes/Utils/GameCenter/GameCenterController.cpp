/*
 * Wires the Game Center parts together only when the switch is on. It builds a GameCenterManager
 * over the given player service and a GCAchievementController whose submissions go to that
 * manager. One Bridge listens to both and forwards their answers to this controller's own
 * delegate. Every action first asks didLoginGameCenter, which needs the switch, the
 * "GameCenterEnabled" default and an authenticated manager. The listening figures are pulled from
 * the use logs here and handed to the rules as plain numbers.
 */
#include "Classes/Utils/GameCenter/GameCenterController.h"

#include "Classes/App/VantleModel.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/UserDefaults.h"

#include <algorithm>

namespace {

std::string shortIdentifier(const std::string& identifier) {
    // Keeps what follows the last dot, e.g. "a.b.listen_10" gives "listen_10"; an identifier
    // without a dot is returned whole.
    const auto dot = identifier.rfind('.');
    return dot == std::string::npos ? identifier : identifier.substr(dot + 1);
}

} // namespace

// Passes the wrapper's answers on to the controller's delegate.
class GameCenterController::Bridge : public GameCenterManagerDelegate, public GCAchievementDelegate {
public:
    explicit Bridge(GameCenterController& owner) : m_owner(owner) {}
    void achievementSubmitted(const std::string& identifier, int percent) override {
        // The delegate is held weakly and locked on each call, so a delegate that is gone is
        // skipped.
        if (auto d = m_owner.m_delegate.lock()) d->achievementEarned(shortIdentifier(identifier), percent);
    }
    void achievementLoaded(const std::map<std::string, int>&) override {
        // The loaded map itself is not used; the count is recomputed from the manager's cache,
        // which loadAllAchievements has just filled.
        if (auto d = m_owner.m_delegate.lock())
            d->achievementCountReceived(m_owner.getCachedAchievementCount());
    }
    void processGameCenterAuth(bool ok) override {
        // A failed authentication reports nothing; a name is reported only when both alias and
        // player id are present.
        if (!ok) return;
        auto alias = m_owner.getLocalUserName();
        auto id = m_owner.getLocalUserId();
        if (auto d = m_owner.m_delegate.lock(); d && alias && id) d->gotLocalUserName(*alias, *id);
    }

private:
    // The Bridge is owned by the controller through m_bridge, while the manager and the
    // achievement controller keep it only as weak delegates.
    GameCenterController& m_owner;
};

// Game Center is not part of this application: the switch stays off, so the player is never
// logged in and everything below the availability test does nothing.
GameCenterController::GameCenterController(bool gameCenterSwitch,
                                           std::shared_ptr<GameCenterPlayerService> playerService)
    : m_gameCenterSwitch(gameCenterSwitch) {
    // With the switch off, m_gcManager and m_gcAchievement stay null; the methods that dereference
    // them pass didLoginGameCenter first, which is false without the switch.
    if (!m_gameCenterSwitch) return;
    // Made before the setDelegate calls because those keep only a weak pointer; m_bridge is what
    // keeps it alive.
    m_bridge = std::make_shared<Bridge>(*this);
    m_gcManager = std::make_unique<GameCenterManager>(std::move(playerService));
    m_gcManager->setDelegate(m_bridge);
    m_gcAchievement = std::make_unique<GCAchievementController>();
    m_gcAchievement->setDelegate(m_bridge);
    // Captures this; the achievement controller that stores the lambda is owned by this
    // non-copyable object, so the pointer lives as long as the lambda.
    m_gcAchievement->setSubmitter([this](const std::string& identifier, int percent) {
        m_gcManager->submitAchievement(identifier, percent);
    });
}

GameCenterController::~GameCenterController() = default;

bool GameCenterController::isGameCenterAvailable() const {
    if (!m_gameCenterSwitch) return false;
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // A missing default counts as enabled; only a stored NO turns Game Center off.
    if (!defaults.objectForKey(kGameCenterEnabledKey)) return true;
    return defaults.boolForKey(kGameCenterEnabledKey);
}

bool GameCenterController::didLoginGameCenter() const {
    return isGameCenterAvailable() && m_gcManager && m_gcManager->isAuthenticated();
}

void GameCenterController::loginGameCenter() {
    if (isGameCenterAvailable() && m_gcManager) m_gcManager->authenticateLocalUser();
}

void GameCenterController::checkListenAchievement(
    const std::shared_ptr<GlobalUseLog>& globalLog,
    const std::vector<std::shared_ptr<DailyUseLog>>& dailyUserLogs) {
    // With no global log or no daily logs, no achievement is checked.
    if (!didLoginGameCenter() || !globalLog || dailyUserLogs.empty()) return;
    // The figures are taken from the logs here, on the store's thread.
    std::vector<GCAchievementController::ListeningDay> days;
    for (const auto& log : dailyUserLogs)
        if (log && log->date()) days.push_back({*log->date(), log->listenTime().value_or(0)});
    // The weeks are counted back from this week's Saturday, with the time stripped so it compares
    // as a day.
    const fnd::Date saturday = DateTimeHelper::dateWithoutTime(DateTimeHelper::thisWeekSaturday());
    m_gcAchievement->checkListenAchievement(globalLog->listenTime().value_or(0), days, saturday);
}

void GameCenterController::checkWordCountAchievement(std::int64_t wordCount) {
    if (didLoginGameCenter()) m_gcAchievement->checkWordCountAchievement(wordCount);
}

void GameCenterController::gotLoginTwitterAchievement() {
    // Always reports 100 % under the full identifier; the manager skips it when the cache already
    // holds it as complete.
    if (didLoginGameCenter())
        m_gcManager->submitAchievement(std::string(kAchievementPrefix) + "login_twitter", 100);
}

bool GameCenterController::getAchievementCount(bool force) {
    if (!didLoginGameCenter()) return false;
    // The count arrives later through Bridge::achievementLoaded; true only means that loading was
    // started.
    m_gcManager->loadAllAchievements(force);
    return true;
}

std::optional<std::int64_t> GameCenterController::getCachedAchievementCount() const {
    if (!didLoginGameCenter() || !m_gcManager->earnedAchievementCache()) return std::nullopt;
    const auto& cache = *m_gcManager->earnedAchievementCache();
    // Counts entries at 100 or more; e.g. the cache {a: 100, b: 50, c: 100} gives 2.
    return static_cast<std::int64_t>(
        std::count_if(cache.begin(), cache.end(), [](const auto& entry) { return entry.second >= 100; }));
}

void GameCenterController::reportPoints(std::int64_t points, const std::string& category) {
    if (didLoginGameCenter()) m_gcManager->reportScore(points, category);
}

std::optional<std::string> GameCenterController::getLocalUserName() const {
    return didLoginGameCenter() ? m_gcManager->alias() : std::nullopt;
}

std::optional<std::string> GameCenterController::getLocalUserId() const {
    return didLoginGameCenter() ? m_gcManager->playerId() : std::nullopt;
}

// No mapping is made and no delegate call follows.
void GameCenterController::mapUserIdToUserName(const std::string&) {}

void GameCenterController::resetAchievement() {
    // Only drops the manager's local cache; nothing is sent, and the next submission reloads the
    // cache from the service.
    if (didLoginGameCenter()) m_gcManager->resetAchievements();
}
