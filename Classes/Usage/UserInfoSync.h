// The use-log synchronisation as UserInfoHelper drives it: the operations it asks for and the
// delegate through which the results come back. UserInfoSyncManager implements UserInfoSyncService;
// UserInfoHelper is the one delegate. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

class UserInfoDBManager;

// Results of pushes and pulls (all optional).
class UserInfoSyncDelegate {
public:
    virtual ~UserInfoSyncDelegate() = default;
    virtual void syncToServerFinished() {}
    virtual void syncFromServerFinished() {}
    virtual void syncToServerFailed() {}
    virtual void syncFromServerFailed() {}
};

class UserInfoSyncService {
public:
    virtual ~UserInfoSyncService() = default;
    // Set once when the helper takes the service.
    virtual void setUserInfoDB(UserInfoDBManager* db) = 0;
    virtual void setDelegate(std::weak_ptr<UserInfoSyncDelegate> delegate) = 0;
    // Pushes the user's unsynced logs; `alias` is the Game Center alias (none while it is off).
    virtual void syncToServer(const std::optional<std::string>& userId,
                              const std::optional<std::string>& alias) = 0;
    // The last push before the application ends: the same, but never held back by the interval
    // that spaces out pushes while the application is in use. A service without such an interval
    // pushes as usual.
    virtual void syncToServerBeforeEnd(const std::optional<std::string>& userId,
                                       const std::optional<std::string>& alias) {
        syncToServer(userId, alias);
    }
    // Pulls the user's logs from the service over the local ones.
    virtual void syncFromServer(const std::optional<std::string>& userId, bool forceRefresh) = 0;
    // All logs were deleted: the next pull runs even without force.
    virtual void userDataCleared() = 0;
};
