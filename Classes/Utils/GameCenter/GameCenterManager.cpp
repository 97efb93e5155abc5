/*
 * Carries GameCenterManager's calls to the player service. Without a service, every call does
 * nothing, and every call except authentication also needs an earlier successful
 * authenticateLocalUser. The earned-achievement cache is loaded on first need and updated on each
 * submission. Results go to a weakly held delegate.
 */
#include "Classes/Utils/GameCenter/GameCenterManager.h"

void GameCenterManager::authenticateLocalUser() {
    // Once authenticated, later calls return without asking the service again or notifying the
    // delegate.
    if (m_authenticated || !m_service) return;
    m_authenticated = m_service->authenticate();
    if (auto d = m_delegate.lock()) d->processGameCenterAuth(m_authenticated);
}

void GameCenterManager::loadAllAchievements(bool force) {
    if (!m_service || !m_authenticated) return;
    if (!m_cache || force) {
        auto loaded = m_service->loadAchievements();
        // A failed load keeps the old cache and tells the delegate nothing.
        if (!loaded) return;
        m_cache = std::move(*loaded);
    }
    if (auto d = m_delegate.lock()) d->achievementLoaded(*m_cache);
}

void GameCenterManager::submitAchievement(const std::string& identifier, int percent) {
    if (!m_service || !m_authenticated) return;
    if (!m_cache) {
        auto loaded = m_service->loadAchievements();
        if (!loaded) return;
        m_cache = std::move(*loaded);
    }
    // Example: with 50 cached, submitting 50 is skipped and 60 is sent; once 100 is cached,
    // nothing more is sent for that identifier.
    if (auto it = m_cache->find(identifier);
        it != m_cache->end() && (it->second >= 100 || it->second == percent))
        return;
    (*m_cache)[identifier] = percent;
    if (!m_service->reportAchievement(identifier, percent)) return;
    if (auto d = m_delegate.lock()) d->achievementSubmitted(identifier, percent);
}

void GameCenterManager::reportScore(long long value, const std::string& category) {
    if (!m_service || !m_authenticated) return;
    const bool ok = m_service->reportScore(value, category);
    // The delegate hears failures as well as successes.
    if (auto d = m_delegate.lock()) d->scoreReported(ok);
}
