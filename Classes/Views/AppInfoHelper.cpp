#include "Classes/Views/AppInfoHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"

#include <mutex>

namespace {
constexpr const char* kCurrentVersionKey = "currentVersion";

std::mutex g_mutex;
std::optional<AppInfoHelper::Paths> g_paths;
std::optional<std::string> g_versionOverride;

// The localised value wins when it is asked for and present; otherwise the plain info dictionary
// value is used, or an empty string when the key is missing.
std::string infoValue(const std::string& key, bool localised) {
    auto& bundle = fnd::Bundle::mainBundle();
    if (localised) {
        if (auto v = bundle.localizedInfoValue(key)) return *v;
    }
    return bundle.objectForInfoDictionaryKey(key).value_or("");
}
} // namespace

std::string AppInfoHelper::appName() {
    return infoValue("CFBundleDisplayName", true);
}

std::string AppInfoHelper::appVersion() {
    {
        std::lock_guard lock(g_mutex);
        // The lock covers only the override; the bundle is read after the lock is released.
        if (g_versionOverride) return *g_versionOverride;
    }
    return infoValue("CFBundleShortVersionString", false);
}

std::string AppInfoHelper::copyrightInfo() {
    return infoValue("NSHumanReadableCopyright", true);
}

std::string AppInfoHelper::currentVersion() {
    // With nothing stored, "1.0" compares below "3.0.2", so the 3.0.2 step runs on the first
    // launch.
    return fnd::UserDefaults::standardUserDefaults().stringForKey(kCurrentVersionKey).value_or("1.0");
}

void AppInfoHelper::setAppVersionOverride(std::optional<std::string> version) {
    std::lock_guard lock(g_mutex);
    g_versionOverride = std::move(version);
}

void AppInfoHelper::setPaths(Paths paths) {
    std::lock_guard lock(g_mutex);
    g_paths = std::move(paths);
}

AppInfoHelper::Paths AppInfoHelper::paths() {
    std::lock_guard lock(g_mutex);
    if (g_paths) return *g_paths;
    const auto support = fnd::AppHome::applicationSupport();
    // Until setPaths is called, the defaults are rebuilt from the application support folder on
    // each call.
    return Paths{support / "DownloadedData", support / "ZqSDics", support / "avatarImage.png"};
}

AppInfoHelper::AppInfoHelper() {
    m_versions = {"3.0.2"};
    m_actionMaps["3.0.2"] = [this] { addDoNotBackupForiOS501(); };
}

void AppInfoHelper::updateToLatest() {
    const std::string stored = currentVersion();
    const std::string app = appVersion();
    // Example: stored "3.0.1" and app "3.1" differ, and "3.0.1" is below "3.0.2", so that step
    // runs and then "3.1" is stored. Equal versions return before any step or write.
    if (fnd::compareVersions(stored, app) == 0) return;
    for (const auto& version : m_versions) {
        if (fnd::compareVersions(stored, version) < 0) {
            if (auto it = m_actionMaps.find(version); it != m_actionMaps.end()) it->second();
        }
    }
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    defaults.setString(kCurrentVersionKey, app);
    fnd::logIfFailed("saving user defaults", defaults.synchronize());
}

void AppInfoHelper::addDoNotBackupForiOS501() {
    const Paths p = paths();
    updateAllSubPathsAtPath(p.downloadedData);
    updateAllSubPathsAtPath(p.localDictionaries);
    if (fnd::fileExists(p.avatarImage))
        if (auto r = fnd::setExcludedFromBackup(p.avatarImage); !r)
            fnd::logWarning("excluding the avatar from backups", r.error());
}

void AppInfoHelper::updateAllSubPathsAtPath(const std::filesystem::path& folder) {
    for (const auto& relative : fnd::subpaths(folder)) {
        // A file that cannot be marked is skipped; the rest still are.
        if (auto r = fnd::setExcludedFromBackup(folder / relative); !r)
            fnd::logWarning("excluding a folder from backups", r.error());
    }
}
