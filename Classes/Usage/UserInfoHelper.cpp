/*
 * Turns stopwatch results and reading events into use figures, drives their synchronisation, and
 * feeds the profile screen and the Game Center pop-ups. saveUpdateToDB files each UserProfile
 * delta under the signed-in user and today's day key, in both the day log and the global log.
 * Pushes and pulls go through the installed UserInfoSyncService; when it reports back, afterSync
 * reports the points to Game Center and resends the profile-screen data. The dates the screen
 * asked for are kept so that later pulls and log-ins can answer the delegate again. A single
 * shared instance serves the process. makeHelper wires its weak self-references before any
 * notification can reach it.
 */
#include "Classes/Usage/UserInfoHelper.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <cmath>

namespace {

constexpr double kSecondsPerDay = 86400;
// The listening-achievement window: this week's Saturday and the 27 days before it.
constexpr double kAchievementWindowSeconds = 2'332'800;
// A longer range than anyone shows is cut here rather than building millions of empty days.
constexpr long long kMaxDaysInRange = 36'600;

// Day keys are midnight GMT, so the GMT day number names a key's calendar date.
long long dayNumber(fnd::Date dayKey) {
    // floor keeps keys before 1970 on their own day: one second before 1970 gives day -1, not 0.
    // 172800 seconds gives day 2.
    return static_cast<long long>(std::floor(dayKey.secondsSince1970 / kSecondsPerDay));
}

} // namespace

// --- creation ---

UserInfoHelper::UserInfoHelper(bool gameCenterSwitch, std::shared_ptr<GameCenterPlayerService> playerService)
    : m_gameCenterController(gameCenterSwitch, std::move(playerService)) {}

UserInfoHelper::~UserInfoHelper() = default;

std::shared_ptr<UserInfoHelper>
UserInfoHelper::makeHelper(bool gameCenterSwitch, std::shared_ptr<GameCenterPlayerService> playerService) {
    std::shared_ptr<UserInfoHelper> helper(new UserInfoHelper(gameCenterSwitch, std::move(playerService)));
    // The controller's delegate and the observer hold the helper weakly, so neither keeps it
    // alive.
    std::weak_ptr<UserInfoHelper> weak = helper;
    helper->m_gameCenterController.setDelegate(weak);
    // Log-ins may be announced from any thread; the figures are read on the main thread.
    helper->m_loginObserver = fnd::NotificationCenter::defaultCenter().addObserver(
        kAppUserDidAuthenticateNotification, nullptr, [weak](const fnd::Notification&) {
            auto run = [weak] {
                // After resetForTesting has replaced this helper, the lock fails and a late
                // notification does nothing.
                if (auto self = weak.lock()) self->VantleUserLogedIn();
            };
            // On the main thread the work runs at once; from any other thread it is posted to the
            // main run loop.
            if (fnd::isMainThread())
                run();
            else
                fnd::RunLoop::main().post(run);
        });
    return helper;
}

std::shared_ptr<UserInfoHelper>& UserInfoHelper::instance() {
    // A function-local static, created on first use; the language makes this initialisation happen
    // once even with concurrent callers.
    static std::shared_ptr<UserInfoHelper> shared = makeHelper();
    return shared;
}

UserInfoHelper& UserInfoHelper::sharedHelper() {
    return *instance();
}

void UserInfoHelper::resetForTesting(bool gameCenterSwitch,
                                     std::shared_ptr<GameCenterPlayerService> playerService) {
    // The old helper is released; its pending callbacks find nothing through their weak pointers.
    instance() = makeHelper(gameCenterSwitch, std::move(playerService));
}

void UserInfoHelper::setUserInfoSync(std::shared_ptr<UserInfoSyncService> sync) {
    m_userInfoSync = std::move(sync);
    if (m_userInfoSync) {
        m_userInfoSync->setUserInfoDB(&m_userInfoDB);
        // shared_from_this needs the helper to be owned by a shared_ptr, which makeHelper ensures.
        // The cast picks the delegate base.
        m_userInfoSync->setDelegate(std::static_pointer_cast<UserInfoSyncDelegate>(shared_from_this()));
    }
}

// --- recording ---

void UserInfoHelper::saveUpdateToDB(UserProfile profile, std::int64_t points) {
    // Only positive points are set; zero leaves the points figure untouched.
    if (points > 0) profile.points = points;
    // An absent user id files the figures under the logs recorded without an account.
    profile.userId = AppUserAuthentication::userId();
    // The day key is taken when the figures are saved, so playback that crosses midnight is filed
    // under the day it stops.
    profile.date = DateTimeHelper::dateWithoutTime(fnd::now());
    // Both logs are summed rather than replaced and are not marked synced, so each call counts one
    // local change in each log.
    m_userInfoDB.updateDailyData(profile, false, false);
    m_userInfoDB.updateGlobalData(profile, false, false);
}

void UserInfoHelper::startTimerForPlayer() {
    TimeCounter::sharedCounter().startTimeCount(kTimeCounterPlayer, false);
}

void UserInfoHelper::stopTimerForPlayer() {
    TimeCounter& counter = TimeCounter::sharedCounter();
    const double seconds = counter.stopTimeCount(kTimeCounterPlayer);
    // Points are derived from the seconds just counted.
    const std::int64_t points =
        m_gameCenterController.gcScore().countPointByPlayerTime(seconds, 0, SpecialPointType::Add);
    // Two tallies of the same points: kPointsCounter feeds the pop-up and kPointsCounterForSync
    // the push, and each is reset on its own.
    counter.countBy(points, kPointsCounter);
    counter.countBy(points, kPointsCounterForSync);

    UserProfile profile;
    profile.playTime = seconds;
    saveUpdateToDB(profile, points);

    // Playback that ends in the background may be the last chance for a while to send the points.
    if (ui::Device::current().isMultitaskingSupported() &&
        ui::Application::shared().applicationState() == ui::ApplicationState::Background)
        syncPointsToServerIfNeeded();
}

void UserInfoHelper::startTimerForReader() {
    // `true` pauses the reader's stopwatch while the application is inactive. The player's
    // stopwatch, started with `false`, keeps counting in the background.
    TimeCounter::sharedCounter().startTimeCount(kTimeCounterReader, true);
}

void UserInfoHelper::stopTimerForReader() {
    saveReadTime(TimeCounter::sharedCounter().stopTimeCount(kTimeCounterReader));
}

void UserInfoHelper::stopTimerForReaderBeforeEnd() {
    TimeCounter& counter = TimeCounter::sharedCounter();
    const auto reader = counter.atomForKey(kTimeCounterReader);
    // With no reader stopwatch, or one not counting, nothing is recorded.
    if (!reader || !reader->isCounting) return;
    // Paused (the application is in the background), the stopwatch holds what was read before the
    // pause; no activation will come to resume it, so that is the time to record.
    saveReadTime(counter.endTimeCount(kTimeCounterReader));
}

void UserInfoHelper::saveReadTime(double seconds) {
    UserProfile profile;
    profile.readTime = seconds;
    saveUpdateToDB(profile, 0);
}

void UserInfoHelper::countReader() {
    UserProfile profile;
    profile.readCount = 1;
    saveUpdateToDB(profile, 0);
    // The pop-up shows the points gathered since it was last shown, if there are any.
    showPointMessage();
}

void UserInfoHelper::saveActiveTime() {
    UserProfile profile;
    profile.activeTime = TimeCounter::sharedCounter().getTimeIntervalWithKey(kTimeCounterActive);
    saveUpdateToDB(profile, 0);
}

// --- the points pop-up ---

void UserInfoHelper::showPointMessage() {
    TimeCounter& counter = TimeCounter::sharedCounter();
    const long long points = counter.getCountWithKey(kPointsCounter);
    // Zero or fewer points means no pop-up. The tally is reset before the pop-up is shown, so each
    // point is shown only once.
    if (points <= 0) return;
    counter.resetCountToZero(kPointsCounter);

    auto view = std::make_shared<GCPointMessageView>(points);
    view->setAutoRemoveFromSuperview(true);
    // An injected presenter takes precedence over the window.
    if (m_presenter)
        m_presenter(view, kPointMessageDuration);
    else
        presentOnWindow(view, kPointMessageDuration);
}

void UserInfoHelper::presentOnWindow(const std::shared_ptr<NonblockingView>& view, double seconds) {
    // The window is held weakly; if it is gone, or it has no root view, nothing is shown.
    auto window = m_window.lock();
    if (!window) return;
    auto root = window->rootViewController();
    if (!root) return;
    auto host = root->view();
    if (!host) return;
    host->addSubview(view);
    view->setCenter(host->bounds().center());
    // The centring can land on half points; integral() snaps the frame to whole ones.
    view->setFrame(view->frame().integral());
    view->setAutoresizingMask(ui::kFlexibleMargins);
    view->showMessageView(true, seconds);
}

// --- synchronisation ---

void UserInfoHelper::syncPointsToServerIfNeeded() {
    if (!AppUserAuthentication::isAuthorized()) return;
    TimeCounter& counter = TimeCounter::sharedCounter();
    // With no points pending, this method pushes nothing, even when unsynced logs exist.
    if (counter.getCountWithKey(kPointsCounterForSync) <= 0) return;
    // Zeroed first: a push that is throttled or already running drops this request, and the
    // unsynced logs then go out with the next push.
    counter.resetCountToZero(kPointsCounterForSync);
    if (m_userInfoSync)
        m_userInfoSync->syncToServer(AppUserAuthentication::userId(),
                                     m_gameCenterController.getLocalUserName());
}

void UserInfoHelper::syncUnsyncedToServerIfNeeded() {
    syncUnsyncedToServer(false);
}

void UserInfoHelper::syncUnsyncedToServerBeforeEnd() {
    syncUnsyncedToServer(true);
}

void UserInfoHelper::syncUnsyncedToServer(bool beforeEnd) {
    if (!AppUserAuthentication::isAuthorized()) return;
    TimeCounter& counter = TimeCounter::sharedCounter();
    const bool pointsWaiting = counter.getCountWithKey(kPointsCounterForSync) > 0;
    // A push happens when points are waiting or the user's global log is unsynced. Day logs alone
    // do not start one.
    if (!pointsWaiting && m_userInfoDB.getUnsyncedGlobalDataOfUser(AppUserAuthentication::userId()).empty())
        return;
    counter.resetCountToZero(kPointsCounterForSync);
    // The ordinary path goes through syncToServer; the end path asks the service for its
    // end-of-run push.
    if (!beforeEnd) {
        syncToServer();
        return;
    }
    if (m_userInfoSync)
        m_userInfoSync->syncToServerBeforeEnd(AppUserAuthentication::userId(),
                                              m_gameCenterController.getLocalUserName());
}

void UserInfoHelper::syncToServer() {
    if (!AppUserAuthentication::isAuthorized()) return;
    if (m_userInfoSync)
        m_userInfoSync->syncToServer(AppUserAuthentication::userId(),
                                     m_gameCenterController.getLocalUserName());
}

void UserInfoHelper::syncFromServer(bool force) {
    if (!AppUserAuthentication::isAuthorized()) return;
    // `force` is passed on to the service unchanged.
    if (m_userInfoSync) m_userInfoSync->syncFromServer(AppUserAuthentication::userId(), force);
}

void UserInfoHelper::userDataCleared() {
    if (m_userInfoSync) m_userInfoSync->userDataCleared();
}

void UserInfoHelper::syncToServerFinished() {
    afterSync();
}

void UserInfoHelper::syncFromServerFinished() {
    afterSync();
}

void UserInfoHelper::afterSync() {
    if (m_gameCenterController.isGameCenterAvailable()) {
        // Only the first global log of the user is reported.
        auto global = m_userInfoDB.getGlobalDataOfUser(AppUserAuthentication::userId());
        if (!global.empty())
            m_gameCenterController.reportPoints(global.front()->points().value_or(0),
                                                kGameCenterOverallLeaderboard);
    }
    sendUserProfile();
    sendMultiDaysInfo();
}

// --- the profile screen ---

void UserInfoHelper::getUserProfile(fnd::Date date) {
    // The date is kept, so afterSync and later log-ins can resend the profile.
    m_gettingDate = date;
    // The pull starts, and the local figures are sent at once. When the pull finishes, afterSync
    // sends them again.
    syncFromServer(false);
    sendUserProfile();
}

void UserInfoHelper::getMultiDaysInfoFrom(fnd::Date from, fnd::Date to) {
    m_gettingFrom = from;
    m_gettingTo = to;
    sendMultiDaysInfo();
}

void UserInfoHelper::sendUserProfile() {
    auto delegate = m_delegate.lock();
    // Nothing is sent before the screen has asked for a date or while no delegate is set.
    if (!delegate || !m_gettingDate) return;
    const auto userId = AppUserAuthentication::userId();

    UserProfile profile;
    profile.wordCount = static_cast<std::int64_t>(m_userInfoDB.getWordCountOfUser(userId));
    auto name = AppUserAuthentication::nicknameOrFullName();
    if (!name || name->empty())
        name = fnd::L(AppUserAuthentication::isGuest() ? "user.info.nickname.guest"
                                                       : "user.info.nickname.empty");
    profile.userName = name;

    auto global = m_userInfoDB.getGlobalDataOfUser(userId);
    if (!global.empty()) {
        const auto& g = *global.front();
        profile.readCountGlobal = g.readCount();
        profile.readTimeGlobal = g.readTime();
        profile.playCountGlobal = g.listenCount();
        profile.playTimeGlobal = g.listenTime();
        profile.points = g.points();
        profile.vRP = g.vRP();
        // The cached achievement count is filled only when a global log exists.
        profile.achievementCount = m_gameCenterController.getCachedAchievementCount();
    }
    // The requested date is cut to its day key, so any time of that day finds the same log.
    auto day = m_userInfoDB.getDataOfUser(userId, DateTimeHelper::dateWithoutTime(*m_gettingDate));
    if (!day.empty()) {
        const auto& d = *day.front();
        profile.date = d.date();
        profile.readCount = d.readCount();
        profile.readTime = d.readTime();
        profile.playCount = d.listenCount();
        profile.playTime = d.listenTime();
    }
    delegate->receivedProfile(profile);
    // The word-count achievement is checked each time the profile is sent.
    m_gameCenterController.checkWordCountAchievement(profile.wordCount.value_or(0));
}

void UserInfoHelper::sendMultiDaysInfo() {
    auto delegate = m_delegate.lock();
    if (!delegate || !m_gettingFrom || !m_gettingTo) return;
    const fnd::Date first = DateTimeHelper::dateWithoutTime(*m_gettingFrom);
    const fnd::Date last = DateTimeHelper::dateWithoutTime(*m_gettingTo);
    auto logs = m_userInfoDB.getDataOfUser(AppUserAuthentication::userId(), first, last);

    // Whole calendar days between the two dates. Both keys are midnight GMT, so the count is exact
    // for any length of range (months and years included).
    const long long firstDay = dayNumber(first);
    // Example: first is day 19000 and last is day 19002. Then n = 2 and three entries are sent,
    // one for each of the days 19000, 19001 and 19002.
    long long n = dayNumber(last) - firstDay;
    if (n > kMaxDaysInRange) n = kMaxDaysInRange;

    std::vector<UserProfile> days;
    // When `to` lies before `from`, n is negative: the loop does not run and an empty list is
    // sent.
    if (n >= 0) days.reserve(static_cast<std::size_t>(n) + 1);
    std::size_t cursor = 0;
    for (long long i = 0; i <= n; ++i) {
        UserProfile p;
        p.date = fnd::Date::fromSince1970(static_cast<double>(firstDay + i) * kSecondsPerDay);
        // Logs are oldest first; one that is somehow keyed off midnight still names its day.
        while (cursor < logs.size() &&
               (!logs[cursor]->date() || dayNumber(*logs[cursor]->date()) < firstDay + i))
            ++cursor;
        // A day without a log keeps only its date, with every figure unset.
        if (cursor < logs.size() && dayNumber(*logs[cursor]->date()) == firstDay + i) {
            const auto& log = *logs[cursor];
            p.readCount = log.readCount();
            p.readTime = log.readTime();
            p.playCount = log.listenCount();
            p.playTime = log.listenTime();
            ++cursor;
        }
        days.push_back(std::move(p));
    }
    delegate->receivedMultiDaysInfo(days);
}

void UserInfoHelper::VantleUserLogedIn() {
    if (auto delegate = m_delegate.lock())
        delegate->receivedUserName(AppUserAuthentication::nicknameOrFullName());
    // A fresh account authentication also starts a Game Center log-in if one is needed.
    if (isGameCenterAvailable() && !didGameCenterLogin()) loginGameCenter();
    sendUserProfile();
    sendMultiDaysInfo();
    // The pull comes last; when it finishes, afterSync resends the screen data with the service's
    // figures.
    syncFromServer(false);
}

void UserInfoHelper::checkListenAchievement() {
    // The rules need a logged-in player; without one there is no point reading the logs.
    if (!didGameCenterLogin()) return;
    const fnd::Date saturday = DateTimeHelper::thisWeekSaturday();
    const fnd::Date first = saturday.addingSeconds(-kAchievementWindowSeconds);
    const auto userId = AppUserAuthentication::userId();
    auto global = m_userInfoDB.getGlobalDataOfUser(userId);
    // Both ends are cut to day keys, so the window covers whole days.
    auto days = m_userInfoDB.getDataOfUser(userId, DateTimeHelper::dateWithoutTime(first),
                                           DateTimeHelper::dateWithoutTime(saturday));
    // With no global log the controller gets null along with the day logs.
    m_gameCenterController.checkListenAchievement(global.empty() ? nullptr : global.front(), days);
}

void UserInfoHelper::achievementCountReceived(std::optional<std::int64_t> count) {
    if (auto delegate = m_delegate.lock()) delegate->receivedAwardCount(count);
}

void UserInfoHelper::achievementEarned(const std::string& shortIdentifier, double percentComplete) {
    // Progress short of completion is reported to Game Center but earns no pop-up.
    if (!(percentComplete >= 100)) return;
    auto view = std::make_shared<GCAwardMessageView>(shortIdentifier);
    view->setAutoRemoveFromSuperview(true);
    // Award pop-ups always go to the window and never to the injected presenter.
    presentOnWindow(view, kAwardMessageDuration);
}
