// UserInfoHelper: the usage-statistics facade. Turns the stopwatches of TimeCounter into listening,
// reading and active time and listening time into points, records them in the user's day and
// global logs, shows the points pop-up, starts use-log pushes and pulls, and gives the profile
// screen its figures. Main thread only; one process-wide object (sharedHelper()).
#pragma once

#include "Classes/Usage/GCAwardMessageView.h"
#include "Classes/Usage/GCPointMessageView.h"
#include "Classes/Usage/UserInfoDBManager.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Classes/Usage/UserProfile.h"
#include "Classes/Utils/GameCenter/GameCenterController.h"
#include "Platform/Foundation/Date.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fnd {
class ObserverToken;
}
namespace ui {
class Window;
}

// Posted by the account code after a log-in; the helper refreshes the profile figures on it.
inline constexpr const char* kAppUserDidAuthenticateNotification = "AppUserDidAuthenticateNotification";
// Seconds the points pop-up stays up.
inline constexpr double kPointMessageDuration = 1.5;
// Seconds the pop-up of a completed achievement stays up.
inline constexpr double kAwardMessageDuration = 2.0;

// What the profile screen hears while it is the delegate (all optional).
class UserInfoHelperDelegate {
public:
    virtual ~UserInfoHelperDelegate() = default;
    virtual void receivedUserName(const std::optional<std::string>& /*name*/) {}
    virtual void receivedAwardCount(std::optional<std::int64_t> /*count*/) {}
    virtual void receivedProfile(const UserProfile& /*profile*/) {}
    // One profile per day of the asked range, oldest first; days without a log carry no figures.
    virtual void receivedMultiDaysInfo(const std::vector<UserProfile>& /*days*/) {}
};

class UserInfoHelper : public UserInfoSyncDelegate,
                       public GameCenterControllerDelegate,
                       public std::enable_shared_from_this<UserInfoHelper> {
public:
    static UserInfoHelper& sharedHelper();

    // The use-log store (receives the shared context at launch).
    UserInfoDBManager& userInfoDB() { return m_userInfoDB; }
    GameCenterController& gameCenterController() { return m_gameCenterController; }
    // The synchronisation; none until one is installed (then pushes and pulls do nothing).
    void setUserInfoSync(std::shared_ptr<UserInfoSyncService> sync);
    const std::shared_ptr<UserInfoSyncService>& userInfoSync() const { return m_userInfoSync; }
    // The application window; pop-ups go into its root view controller's view.
    void setWindow(std::weak_ptr<ui::Window> window) { m_window = std::move(window); }

    // How a points pop-up reaches the screen. The default puts it on the window's root view,
    // centred, and shows it for the given seconds; tests and a richer pop-up layer may replace it.
    using PointMessagePresenter =
        std::function<void(const std::shared_ptr<GCPointMessageView>&, double seconds)>;
    void setPointMessagePresenter(PointMessagePresenter presenter) { m_presenter = std::move(presenter); }

    // --- the reader's calls ---
    void startTimerForPlayer();
    // Records the listening stretch as listening time and points.
    void stopTimerForPlayer();
    void startTimerForReader();
    // Records the reading time (time while the application was inactive excluded).
    void stopTimerForReader();
    // Before the application ends: a reader still open records its reading time now, as leaving it
    // would (the end's resign would pause the stopwatch and its time would never be recorded). Ended
    // from the background, the paused stopwatch's time is recorded: what was read before the
    // application left the screen. Nothing when no reader is counting.
    void stopTimerForReaderBeforeEnd();
    // Records one storylet read, then shows the points waiting to be shown.
    void countReader();
    void showPointMessage();
    // Hands the recent day logs to the achievement rules.
    void checkListenAchievement();

    // --- the application delegate's calls ---
    // On resigning active, after TimeCounter::applicationWillResignActive (which stopped the
    // active stopwatch): records the active time.
    void saveActiveTime();

    // --- synchronisation triggers (authorised users only) ---
    // Pushes when points were earned since the last push request.
    void syncPointsToServerIfNeeded();
    // On resigning active: pushes when points wait or any of the user's logs holds figures the
    // service has not had (reading and active time earn no points but must not be lost).
    void syncUnsyncedToServerIfNeeded();
    // The same before the application ends: the push goes whatever the interval since the last one.
    void syncUnsyncedToServerBeforeEnd();
    void syncToServer();
    void syncFromServer(bool force);
    void userDataCleared();

    // --- the profile screen ---
    // Figures of the given moment's day (and a pull without force).
    void getUserProfile(fnd::Date date);
    // One figure set per day from `from` to `to`.
    void getMultiDaysInfoFrom(fnd::Date from, fnd::Date to);
    void setDelegate(std::weak_ptr<UserInfoHelperDelegate> delegate) { m_delegate = std::move(delegate); }
    std::optional<fnd::Date> gettingDate() const { return m_gettingDate; }
    std::optional<fnd::Date> gettingFrom() const { return m_gettingFrom; }
    std::optional<fnd::Date> gettingTo() const { return m_gettingTo; }

    // --- Game Center (switched off: NO or nothing) ---
    bool isGameCenterAvailable() const { return m_gameCenterController.isGameCenterAvailable(); }
    bool didGameCenterLogin() const { return m_gameCenterController.didLoginGameCenter(); }
    void loginGameCenter() { m_gameCenterController.loginGameCenter(); }
    bool getAchievementCount(bool force) { return m_gameCenterController.getAchievementCount(force); }

    // Adds the profile's figures (and `points` when above 0) to the current user's log of today and
    // global log. Nothing is saved here: the next save of the shared context writes them.
    void saveUpdateToDB(UserProfile profile, std::int64_t points);

    // --- UserInfoSyncDelegate ---
    void syncToServerFinished() override;
    void syncFromServerFinished() override;

    // --- GameCenterControllerDelegate ---
    void achievementCountReceived(std::optional<std::int64_t> count) override;
    // A completed achievement (100 % or more) shows its pop-up on the window's root screen.
    void achievementEarned(const std::string& shortIdentifier, double percentComplete) override;

    // A new helper (new store object, bridge and notification observer) in place of the shared
    // one; the window, synchronisation, presenter and delegate are dropped (tests). Tests of the
    // achievement rules may turn the Game Center switch on and give it a player service.
    static void resetForTesting(bool gameCenterSwitch = false,
                                std::shared_ptr<GameCenterPlayerService> playerService = nullptr);

    UserInfoHelper(const UserInfoHelper&) = delete;
    UserInfoHelper& operator=(const UserInfoHelper&) = delete;
    ~UserInfoHelper() override;

private:
    UserInfoHelper(bool gameCenterSwitch, std::shared_ptr<GameCenterPlayerService> playerService);
    static std::shared_ptr<UserInfoHelper>
    makeHelper(bool gameCenterSwitch = false,
               std::shared_ptr<GameCenterPlayerService> playerService = nullptr);
    static std::shared_ptr<UserInfoHelper>& instance();
    // Records the seconds as reading time (no points).
    void saveReadTime(double seconds);

    void VantleUserLogedIn();
    void sendUserProfile();
    void sendMultiDaysInfo();
    void afterSync();
    void syncUnsyncedToServer(bool beforeEnd);
    void presentOnWindow(const std::shared_ptr<NonblockingView>& view, double seconds);

    UserInfoDBManager m_userInfoDB;
    GameCenterController m_gameCenterController;
    std::shared_ptr<UserInfoSyncService> m_userInfoSync;
    std::weak_ptr<ui::Window> m_window;
    std::optional<fnd::Date> m_gettingDate;
    std::optional<fnd::Date> m_gettingFrom;
    std::optional<fnd::Date> m_gettingTo;
    std::weak_ptr<UserInfoHelperDelegate> m_delegate;
    PointMessagePresenter m_presenter;
    std::unique_ptr<fnd::ObserverToken> m_loginObserver;
};
