// UserInfoSyncManager: exchanges the signed-in user's use logs with the service on "usages". A
// push sends the logs changed on this device since they last went out; a pull stores the service's
// logs over the local ones. The network call runs on a background job; flags, the store and the
// delegate are touched on the main thread only. Failures are silent (the delegate hears them, the
// user does not); the next trigger tries again.
//
// What it promises, so that nothing recorded is lost:
// - A push marks synced only what it sent: each log's change counter is read when the body is
//   built, and a recording made while the request is out keeps the log unsynced.
// - A pull never overwrites a log holding local changes that have not gone out: the service's
//   figures (another device's meanwhile included) and what this device recorded since the log was
//   last synced are added up, and the sum goes out with the next push. A log synced by a version
//   that did not keep its synced figures keeps its own figures whole instead.
// - A pull reply that may tell of the service before a push of this device landed is dropped: it
//   would lay older figures over the pushed ones. That is one whose pull was out while a push was
//   (the service's dates are whole seconds and cannot order the two within one), or whose
//   "last_sync" is older than the last date this device had from the service.
// - Pushes are throttled on the monotonic clock, so setting the device clock back delays nothing
//   and loses nothing. The push before the end is not throttled: a push in flight then is let
//   finish, and the end's own push follows it (sending what the first did not cover).
// - The synced state belongs to a user: a pull for another account always runs.
// - userDataCleared() makes every request in flight drop its result when it comes back.
#pragma once

#include "Classes/Usage/UserInfoSync.h"
#include "Classes/Usage/UserProfile.h"
#include "Platform/Foundation/Json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DailyUseLog;
class GlobalUseLog;
class UseLog;

class UserInfoSyncManager : public UserInfoSyncService,
                            public std::enable_shared_from_this<UserInfoSyncManager> {
public:
    // Seconds after a successful push during which further pushes are dropped.
    static constexpr double kPushInterval = 60;

    static std::shared_ptr<UserInfoSyncManager> create();

    void setUserInfoDB(UserInfoDBManager* db) override { m_userInfoDB = db; }
    void setDelegate(std::weak_ptr<UserInfoSyncDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }
    void syncToServer(const std::optional<std::string>& userId,
                      const std::optional<std::string>& alias) override;
    void syncToServerBeforeEnd(const std::optional<std::string>& userId,
                               const std::optional<std::string>& alias) override;
    void syncFromServer(const std::optional<std::string>& userId, bool forceRefresh) override;
    void syncFromServer(const std::optional<std::string>& userId) { syncFromServer(userId, false); }
    void userDataCleared() override;

    // Whether a pull for this user has succeeded and nothing has reset it since.
    bool isSynced(const std::optional<std::string>& userId) const;
    bool syncingToServer() const { return m_syncingToServer; }
    bool syncingFromServer() const { return m_syncingFromServer; }

    // One log on the wire; "day" (yyyy-MM-dd of the day key, read in GMT) only for a day log.
    static fnd::Json useLogRecord(const UseLog& log, const std::optional<fnd::Date>& dayKey);
    // The figures of a record. Null or wrongly typed members count as absent; with `needDay`, a
    // record without a readable "day" gives nothing.
    static std::optional<UserProfile> profileFromRecord(const fnd::Json& record, bool needDay);

private:
    UserInfoSyncManager() = default;

    struct SentLog {
        std::shared_ptr<UseLog> log;
        std::int64_t changeMark = 0;
        UserProfile figures; // as sent: what the service holds once it has taken the push
    };
    struct PushRequest {
        std::optional<std::string> userId;
        std::optional<std::string> alias;
    };
    void startPush(const std::optional<std::string>& userId, const std::optional<std::string>& alias);
    void pushEnded(std::uint64_t generation, const std::optional<fnd::Date>& serverDate);
    void pullEnded(std::uint64_t generation, const std::optional<std::string>& userId,
                   const std::optional<fnd::Json>& reply);
    bool mayPredateAPush(const std::optional<std::string>& userId, const fnd::Json& reply) const;
    void applyPull(const std::optional<std::string>& userId, const fnd::Json& reply);
    void reportPush(bool ok);
    void reportPull(bool ok);

    UserInfoDBManager* m_userInfoDB = nullptr;
    std::weak_ptr<UserInfoSyncDelegate> m_delegate;
    // The user whose pull last succeeded (isSynced for that user only).
    std::optional<std::optional<std::string>> m_syncedUser;
    bool m_syncingToServer = false;
    bool m_syncingFromServer = false;
    // Monotonic time of the last successful push, and its user; none until one succeeds.
    std::optional<double> m_lastPushMonotonic;
    std::optional<std::string> m_lastPushUser;
    // Bumped by userDataCleared(): results of requests started before it are dropped.
    std::uint64_t m_generation = 0;
    // The logs of the push in flight with their change counters as sent (the global log first).
    std::vector<SentLog> m_sentLogs;
    // Pushes that went out and have ended (whatever their outcome), and their number when the pull
    // in flight started: a pull reply is not applied when a push ended or was out meanwhile.
    std::uint64_t m_pushesEnded = 0;
    std::uint64_t m_pushesEndedAtPull = 0;
    // The push before the end, asked for while another was in flight: it starts when that one ends.
    std::optional<PushRequest> m_owedPush;
};
