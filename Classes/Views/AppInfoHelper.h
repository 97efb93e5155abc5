// AppInfoHelper: the application's name and versions from the bundle, and the version upgrade
// steps run at every launch. An instance lives for the launch call only; main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class AppInfoHelper {
public:
    static std::string appName();
    static std::string appVersion();
    static std::string copyrightInfo();
    // "currentVersion" of the user defaults, or "1.0".
    static std::string currentVersion();

    AppInfoHelper();
    // Runs the steps of every version above the stored one (when it differs from the app's), then
    // stores the app version as "currentVersion".
    void updateToLatest();
    // The "3.0.2" step: marks existing downloads, imported dictionaries and the avatar as excluded
    // from backup.
    virtual void addDoNotBackupForiOS501();
    virtual ~AppInfoHelper() = default;
    // Marks every entry below the folder (not the folder itself); failures are skipped.
    void updateAllSubPathsAtPath(const std::filesystem::path& folder);

    const std::vector<std::string>& versions() const { return m_versions; }

    // The folders the "3.0.2" step walks. The application delegate owns the real paths and sets
    // them at launch; until then they default to the app home's layout.
    struct Paths {
        std::filesystem::path downloadedData;
        std::filesystem::path localDictionaries;
        std::filesystem::path avatarImage;
    };
    static void setPaths(Paths paths);
    static Paths paths();

    // The app version as the bundle gives it; tests may override it.
    static void setAppVersionOverride(std::optional<std::string> version);

private:
    std::vector<std::string> m_versions;
    std::map<std::string, std::function<void()>> m_actionMaps;
};
