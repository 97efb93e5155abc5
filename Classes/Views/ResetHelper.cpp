#include "Classes/Views/ResetHelper.h"

#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"

ResetHelper& ResetHelper::sharedHelper() {
    static ResetHelper helper;
    return helper;
}

std::filesystem::path ResetHelper::newsListCachePath() {
    return fnd::AppHome::caches() / "newsList";
}
std::filesystem::path ResetHelper::avatarImagePath() {
    return AppInfoHelper::paths().avatarImage;
}
std::filesystem::path ResetHelper::localDictionaryPath() {
    return AppInfoHelper::paths().localDictionaries;
}

bool ResetHelper::deleteFileAtPath(const std::filesystem::path& path) {
    if (path.empty()) return false;
    // Reached through the home's own folders: with a link on the way, what is there is the user's.
    const auto removed = fnd::removeItemOfRealFolder(path.parent_path(), path.filename().string());
    fnd::logIfFailed("removing " + path.string(), removed);
    return removed.has_value();
}

void ResetHelper::clearDB(const std::string& entity, bool deleteFile) {
    if (m_hooks.clearDB) m_hooks.clearDB(entity, deleteFile);
}

void ResetHelper::resetHistory() {
    // Rows of every user, not only the signed-in one.
    clearDB("Words", false);
    clearDB("News", true);
    clearDB("GlobalUseLog", false);
    clearDB("DailyUseLog", false);
    if (m_hooks.clearDataHelper) m_hooks.clearDataHelper();
    if (m_hooks.userDataCleared) m_hooks.userDataCleared();
    if (m_hooks.clearImageCache) m_hooks.clearImageCache();
    clearUserLoginInfo();
    if (m_hooks.logout) m_hooks.logout();
}

void ResetHelper::resetSettings() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    defaults.removePersistentDomain();
    // The next launch must not run upgrade steps again.
    defaults.setString("currentVersion", AppInfoHelper::appVersion());
    fnd::logIfFailed("saving user defaults after a reset", defaults.synchronize());
    deleteFileAtPath(localDictionaryPath());
    if (m_hooks.clearSavedPlayerSettings) m_hooks.clearSavedPlayerSettings();
}

void ResetHelper::clearUserLoginInfo() {
    // Held pages would outlive their files (and their pending writes would bring them back).
    if (m_hooks.clearListPages) m_hooks.clearListPages();
    deleteFileAtPath(newsListCachePath());
    deleteFileAtPath(avatarImagePath());
    if (m_hooks.signOutSharers) m_hooks.signOutSharers();
    if (m_hooks.endWebSession) m_hooks.endWebSession();
}
