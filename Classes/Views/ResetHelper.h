// ResetHelper: clears the user's history (object store rows, storylet files, caches, login) or the
// settings. A process-wide singleton (sharedHelper()), main thread only.
// The stores and services it clears belong to other parts of the application; they register
// their clearing operations in Hooks at launch so this file depends on none of them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class ResetHelper {
public:
    // Operations of other services used by the reset. Unset hooks are skipped.
    struct Hooks {
        // Deletes every object of the entity in the application's context (and each storylet's
        // files first when deleteFiles), then saves when there are changes.
        std::function<void(const std::string& entity, bool deleteFiles)> clearDB;
        std::function<void()> clearDataHelper;          // empties the storylet store's lists and caches
        std::function<void()> clearListPages;           // the storylet lists' pages held in memory
        std::function<void()> userDataCleared;          // so the next use-log pull runs
        std::function<void()> clearImageCache;          // the image loader's disk cache
        std::function<void()> signOutSharers;           // every service of the sharing facility
        std::function<void()> endWebSession;            // the service's session cookies
        std::function<void()> logout;                   // the account
        std::function<void()> clearSavedPlayerSettings; // the audio player's saved settings
    };

    static ResetHelper& sharedHelper();

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

    void resetHistory();
    void resetSettings();
    void clearUserLoginInfo();
    void clearDB(const std::string& entity, bool deleteFile);

    // NO for an empty path; YES when nothing is there; otherwise whether the removal worked.
    static bool deleteFileAtPath(const std::filesystem::path& path);

    // Folder locations (the application delegate's), computed from the app home.
    static std::filesystem::path newsListCachePath();
    static std::filesystem::path avatarImagePath();
    static std::filesystem::path localDictionaryPath();

    ResetHelper(const ResetHelper&) = delete;
    ResetHelper& operator=(const ResetHelper&) = delete;

private:
    ResetHelper() = default;
    Hooks m_hooks;
};
