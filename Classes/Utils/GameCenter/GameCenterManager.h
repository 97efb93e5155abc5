// GameCenterManager: the thin layer over the Game Center player service - authentication, the
// cache of earned achievements, submissions that skip what is already reported, scores. This
// application has no Game Center service: the player service is absent, so the local player is
// never authenticated and nothing is sent. Main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

class GameCenterManagerDelegate {
public:
    virtual ~GameCenterManagerDelegate() = default;
    virtual void processGameCenterAuth(bool /*ok*/) {}
    virtual void achievementSubmitted(const std::string& /*identifier*/, int /*percent*/) {}
    virtual void achievementLoaded(const std::map<std::string, int>& /*cache*/) {}
    virtual void scoreReported(bool /*ok*/) {}
};

// What a platform with Game Center would provide.
class GameCenterPlayerService {
public:
    virtual ~GameCenterPlayerService() = default;
    virtual bool authenticate() = 0;
    virtual std::optional<std::map<std::string, int>> loadAchievements() = 0;
    virtual bool reportAchievement(const std::string& identifier, int percent) = 0;
    virtual bool reportScore(long long value, const std::string& category) = 0;
    virtual std::optional<std::string> alias() const = 0;
    virtual std::optional<std::string> playerId() const = 0;
};

class GameCenterManager {
public:
    explicit GameCenterManager(std::shared_ptr<GameCenterPlayerService> service = nullptr)
        : m_service(std::move(service)) {}

    void setDelegate(std::weak_ptr<GameCenterManagerDelegate> d) { m_delegate = std::move(d); }
    bool isAuthenticated() const { return m_authenticated; }
    void authenticateLocalUser();
    void loadAllAchievements(bool force);
    // Reports an achievement unless it is cached as complete or at this very percent.
    void submitAchievement(const std::string& identifier, int percent);
    void reportScore(long long value, const std::string& category);
    void resetAchievements() { m_cache.reset(); }
    const std::optional<std::map<std::string, int>>& earnedAchievementCache() const { return m_cache; }
    std::optional<std::string> alias() const {
        return m_service && m_authenticated ? m_service->alias() : std::nullopt;
    }
    std::optional<std::string> playerId() const {
        return m_service && m_authenticated ? m_service->playerId() : std::nullopt;
    }

private:
    std::shared_ptr<GameCenterPlayerService> m_service;
    std::weak_ptr<GameCenterManagerDelegate> m_delegate;
    bool m_authenticated = false;
    std::optional<std::map<std::string, int>> m_cache;
};
