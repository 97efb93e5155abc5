// UserInfoDBManager: the use-log store - finds, creates, merges, queries and saves the day and
// global logs of each user on the application's one object-store context. Main thread only; owned
// by UserInfoHelper for the life of the process.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Classes/Usage/UserProfile.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {
class Context;
}

class UserInfoDBManager {
public:
    using DailyLogs = std::vector<std::shared_ptr<DailyUseLog>>;
    using GlobalLogs = std::vector<std::shared_ptr<GlobalUseLog>>;

    // The shared context, handed over once at launch.
    void setManagedObjectContext(std::shared_ptr<store::Context> context);
    const std::shared_ptr<store::Context>& managedObjectContext() const { return m_managedObjectContext; }

    // The day log of the profile's user and day key (profile.date), found or created, with the
    // profile applied: summed into it, or with `replacement` put in place of the figures it
    // brings. `isSync` marks a write that came from the service, after which the log is synced.
    // None without a context or without a day key.
    std::shared_ptr<DailyUseLog> updateDailyData(const UserProfile& profile, bool replacement, bool isSync);
    // The global log of the profile's user, found or created, with the profile applied; also keeps
    // the service's last synchronisation date and points figure when the profile brings them.
    std::shared_ptr<GlobalUseLog> updateGlobalData(const UserProfile& profile, bool replacement, bool isSync);

    // The user's day logs with day keys from `fromDate` to `toDate` inclusive, oldest first.
    // An absent user identifier stands for the logs recorded without an account.
    DailyLogs getDataOfUser(const std::optional<std::string>& userId, fnd::Date fromDate, fnd::Date toDate);
    DailyLogs getDataOfUser(const std::optional<std::string>& userId, fnd::Date date);
    GlobalLogs getGlobalDataOfUser(const std::optional<std::string>& userId);
    // Logs holding local changes the service has not had yet (unsorted).
    DailyLogs getUnsyncedDailyDataOfUser(const std::optional<std::string>& userId);
    GlobalLogs getUnsyncedGlobalDataOfUser(const std::optional<std::string>& userId);
    // Number of word-book words of the user.
    std::size_t getWordCountOfUser(const std::optional<std::string>& userId);

    // Saves the shared context when it has changes. A failure keeps the changes for the next save.
    fnd::Status save();

    // --- the unsynced state ---
    // A log is unsynced while it was never synced or while it holds local changes made after the
    // last synchronisation. This is read from a change counter, not from lastUpdate/lastSync: the
    // device clock may be set back, and a change made then must still go out with the next push.
    static bool isUnsynced(const UseLog& log);
    // The log's change counter; an upload reads it when it takes the log's figures.
    static std::int64_t changeMark(const UseLog& log);
    // After the service accepted an upload: lastSync = `at`, and every change up to
    // `sentChangeMark` counts as synced. Changes made while the upload was on its way stay unsynced.
    static void markSynced(UseLog& log, fnd::Date at, std::int64_t sentChangeMark);
    // For code that writes figures into a log directly (not through update...Data): counts one
    // local change and sets lastUpdate, so the log goes out with the next push.
    static void noteLocalChange(UseLog& log);
    // Applies a profile's figures to a log (does nothing unless both are given). With `isSync` the
    // log's figures are then what the service holds: they become its synced figures.
    static void applyProfile(const UserProfile* profile, UseLog* log, bool replacement, bool isSync);

    // --- the figures of the last synchronisation ---
    // A log's seven figures (an unset one reads 0).
    static UserProfile figuresOf(const UseLog& log);
    // The figures the service held for the log when it was last synced: none while they are not
    // known (the log was synced by a version that did not keep them); all 0 for a log never synced.
    static std::optional<UserProfile> syncedFiguresOf(const UseLog& log);
    // The service now holds `figures` for the log (a push it accepted, or a pull).
    static void keepSyncedFigures(UseLog& log, const UserProfile& figures);
    // A pull that meets local figures not yet sent: each figure the service sent becomes that
    // figure plus what this device recorded since the last synchronisation (its own less the
    // synced one), and the service's figures become the synced ones. The log stays unsynced, so
    // the sum goes out with the next push. False, and nothing changed, while the synced figures
    // are not known.
    static bool addLocalChangesToServiceFigures(const UserProfile& service, UseLog& log);

private:
    std::shared_ptr<GlobalUseLog> findGlobalLog(const std::optional<std::string>& userId);

    std::shared_ptr<store::Context> m_managedObjectContext;
    // The global log last found or made per user. Day logs and global logs share one table, so a
    // look-up of the global log by user walks the index entries of all the user's day logs; every
    // recording would pay that. Kept only while it is still a live, undeleted object of the context.
    std::map<std::optional<std::string>, std::shared_ptr<GlobalUseLog>> m_globalLogs;
};
