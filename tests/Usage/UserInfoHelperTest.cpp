/*
 * Tests the usage helper. It covers how listening stretches become points, how pending points
 * appear as a timed pop-up, when the helper pushes to or pulls from the sync service, and what
 * profile and multi-day figures reach its delegate. It also covers how the application hand-offs
 * start, pause and record the timers. The fixture fixes the zone to Tokyo and swaps the pop-up
 * presenter for a recorder. The shared RecordingSync captures every push and pull, and the manual
 * clock makes every duration and day boundary exact.
 */
#include "Classes/Usage/UserInfoHelper.h"

#include "UsageTestSupport.h"

#include "Classes/Usage/UsageHandOffs.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

namespace {

// Keeps every delegate callback in call order, so tests can count how often each kind was sent.
class RecordingDelegate : public UserInfoHelperDelegate {
public:
    void receivedUserName(const std::optional<std::string>& name) override { names.push_back(name); }
    void receivedAwardCount(std::optional<std::int64_t> count) override { awards.push_back(count); }
    void receivedProfile(const UserProfile& p) override { profiles.push_back(p); }
    void receivedMultiDaysInfo(const std::vector<UserProfile>& d) override { days.push_back(d); }
    std::vector<std::optional<std::string>> names;
    std::vector<std::optional<std::int64_t>> awards;
    std::vector<UserProfile> profiles;
    std::vector<std::vector<UserProfile>> days;
};

class UserInfoHelperTest : public UsageTest {
protected:
    UserInfoHelperTest() {
        setZone("Asia/Tokyo");
        // Replaces the on-screen pop-up with a record of the view and its display time. The test
        // that checks the real view sets the presenter back to null.
        helper().setPointMessagePresenter(
            [this](const std::shared_ptr<GCPointMessageView>& view, double seconds) {
                shown.push_back({view, seconds});
            });
    }
    struct Shown {
        std::shared_ptr<GCPointMessageView> view;
        double seconds;
    };
    std::shared_ptr<DailyUseLog> today(const std::optional<std::string>& user) {
        return dayLog(user, DateTimeHelper::dateWithoutTime(fnd::now()));
    }
    std::vector<Shown> shown;
};

TEST_F(UserInfoHelperTest, ListeningStretchEarnsOnePointPerFullHalfMinute) {
    struct Case {
        double seconds;
        std::int64_t points;
    };
    // Points are whole half-minutes of one stretch: 29 s gives 0, 59 s gives 1, and 95 s gives 3.
    // Each case uses a fresh user and a reset counter, so nothing carries over between cases.
    for (const Case& c : {Case{29, 0}, Case{30, 1}, Case{59, 1}, Case{60, 2}, Case{95, 3}, Case{0, 0}}) {
        SCOPED_TRACE(c.seconds);
        TimeCounter::resetForTesting();
        const std::string user = "u" + std::to_string(static_cast<int>(c.seconds));
        signIn(user);
        listen(c.seconds);
        EXPECT_EQ(counter().getCountWithKey(kPointsCounter), c.points);
        EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), c.points);
        auto log = today(user);
        ASSERT_TRUE(log);
        EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), c.seconds);
        EXPECT_EQ(log->points().value_or(-1), c.points);
        EXPECT_EQ(globalLog(user)->points().value_or(-1), c.points);
    }
}

TEST_F(UserInfoHelperTest, PointsAreCountedPerStretch) {
    signIn();
    // Each 20 s stretch is below 30 s and earns 0 points. The summed 40 s does not earn one.
    listen(20);
    listen(20);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 0);
    EXPECT_DOUBLE_EQ(today("u1")->listenTime().value_or(-1), 40);
    EXPECT_EQ(today("u1")->points().value_or(-1), 0);
}

TEST_F(UserInfoHelperTest, PendingPointsShowOnePopUpAtTheNextStorylet) {
    signIn();
    // 120 s earns 4 points. The next storylet, counted by countReader, shows them for 1.5 s and
    // empties the display counter.
    listen(120);
    ASSERT_EQ(counter().getCountWithKey(kPointsCounter), 4);
    helper().countReader();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].seconds, 1.5);
    EXPECT_EQ(shown[0].view->points(), 4);
    EXPECT_EQ(shown[0].view->numberLabel()->text(), "4");
    EXPECT_EQ(shown[0].view->unitLabel()->text(), "pts");
    EXPECT_TRUE(shown[0].view->autoRemoveFromSuperview());
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 0);
    // The points for the next push are another counter.
    EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), 4);

    // With the display counter at 0, the second storylet shows nothing. It still raises the day's
    // readCount to 2, and the points stay 4.
    helper().countReader();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(today("u1")->readCount().value_or(-1), 2);
    EXPECT_EQ(today("u1")->points().value_or(-1), 4);
}

TEST_F(UserInfoHelperTest, PopUpSitsCentredOnTheRootScreenAndGoesAfterItsTime) {
    // With no presenter set, the helper adds the view to the root view controller of the window it
    // was given.
    helper().setPointMessagePresenter(nullptr);
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    helper().setWindow(window);
    auto host = root->view();

    signIn();
    // 90 s earns 3 points. The view is 100 × 100, has whole-point edges and is centred within half
    // a point.
    listen(90);
    helper().showPointMessage();
    ASSERT_EQ(host->subviews().size(), 1u);
    auto view = std::dynamic_pointer_cast<GCPointMessageView>(host->subviews().front());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isHidden());
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->numberLabel()->text(), "3");
    EXPECT_EQ(view->frame(), view->frame().integral());
    EXPECT_EQ(view->frame().size, gfx::Size(100, 100));
    EXPECT_NEAR(view->center().x, host->bounds().center().x, 0.5);
    EXPECT_NEAR(view->center().y, host->bounds().center().y, 0.5);
    EXPECT_EQ(view->autoresizingMask(), ui::kFlexibleMargins);

    // 0.3 s growing in, 1.5 s on show, 0.3 s shrinking away.
    advance(2.0);
    EXPECT_EQ(host->subviews().size(), 1u);
    advance(0.2);
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(UserInfoHelperTest, NoPopUpWithoutPointsOrWindow) {
    // With no pending points, nothing is shown.
    helper().showPointMessage();
    EXPECT_TRUE(shown.empty());
    helper().setPointMessagePresenter(nullptr);
    listen(60);
    helper().showPointMessage(); // no window: nothing to show it on, nothing breaks
    // The 2 points of the 60 s stretch are cleared even though there is no window to show them on.
    EXPECT_EQ(counter().getCountWithKey(kPointsCounter), 0);
}

TEST_F(UserInfoHelperTest, UnauthorisedUserRecordsButSendsNothing) {
    // With no one signed in and the application in the background, none of the push or pull calls
    // reaches the service. The 95 s are still stored under no user, and the 3 points wait in the
    // sync counter.
    ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    listen(95);
    helper().syncPointsToServerIfNeeded();
    helper().syncToServer();
    helper().syncFromServer(true);
    helper().getUserProfile(fnd::now());
    EXPECT_TRUE(sync->pushes.empty());
    EXPECT_TRUE(sync->pulls.empty());
    // Recorded without an account.
    auto log = today(std::nullopt);
    ASSERT_TRUE(log);
    EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), 95);
    EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), 3);
}

TEST_F(UserInfoHelperTest, PlaybackEndingInTheBackgroundPushesAtOnce) {
    signIn("u7");
    listen(45); // foreground: waits for the next trigger
    EXPECT_TRUE(sync->pushes.empty());

    ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    // The 45 s and 30 s stretches earned 1 point each. The background push sends them and resets
    // the sync counter to 0.
    listen(30);
    ASSERT_EQ(sync->pushes.size(), 1u);
    EXPECT_EQ(sync->pushes[0].userId, "u7");
    EXPECT_FALSE(sync->pushes[0].alias); // no Game Center alias while it is off
    EXPECT_EQ(counter().getCountWithKey(kPointsCounterForSync), 0);

    // No new points, no push.
    listen(10);
    // A 10 s stretch earns no point, so the background end does not push. An explicit syncToServer
    // pushes anyway.
    EXPECT_EQ(sync->pushes.size(), 1u);
    helper().syncToServer();
    EXPECT_EQ(sync->pushes.size(), 2u);
}

TEST_F(UserInfoHelperTest, HandOffsCountActiveAndReadingTime) {
    signIn();
    // Launch wiring: the hand-offs are given the fixture's context.
    UsageHandOffs::applicationDidFinishLaunching(context, {});
    helper().startTimerForReader();
    advance(10);
    UsageHandOffs::applicationWillResignActive();
    // The resign records the 10 s of active time and pauses the reader, so the 5 s after it and
    // the 30 s in the background are not counted.
    EXPECT_DOUBLE_EQ(today("u1")->activeTime().value_or(-1), 10);
    // Active time earns no points but is unsynced: it goes out too.
    EXPECT_EQ(sync->pushes.size(), 1u);
    advance(5);
    UsageHandOffs::applicationDidEnterBackground();
    advance(30);
    UsageHandOffs::applicationWillEnterForeground();
    UsageHandOffs::applicationDidBecomeActive();
    advance(4);
    helper().stopTimerForReader();
    // The read time is 10 s before the resign plus 4 s after becoming active again, giving 14. The
    // active time gives the same sum.
    EXPECT_DOUBLE_EQ(today("u1")->readTime().value_or(-1), 14);
    UsageHandOffs::applicationWillResignActive();
    EXPECT_DOUBLE_EQ(today("u1")->activeTime().value_or(-1), 14);
    EXPECT_EQ(sync->pushes.size(), 2u);

    helper().startTimerForPlayer();
    advance(60);
    // Becoming active while the player runs must not stop the stretch. The 60 s earn points, and
    // the resign pushes a third time.
    UsageHandOffs::applicationDidBecomeActive();
    helper().stopTimerForPlayer();
    UsageHandOffs::applicationWillResignActive();
    EXPECT_EQ(sync->pushes.size(), 3u);
    UsageHandOffs::applicationWillTerminate();
}

TEST_F(UserInfoHelperTest, ProfileWithoutDelegateStillPullsAndKeepsTheMoment) {
    signIn();
    const fnd::Date moment = localTime(2024, 6, 1, 12, 0);
    // With no delegate set, the moment is still kept and a pull without force is requested for the
    // signed-in user.
    helper().getUserProfile(moment);
    EXPECT_EQ(helper().gettingDate(), moment);
    ASSERT_EQ(sync->pulls.size(), 1u);
    EXPECT_EQ(sync->pulls[0].userId, "u1");
    EXPECT_FALSE(sync->pulls[0].force);
}

TEST_F(UserInfoHelperTest, ProfileCarriesTheDayAndOverallFigures) {
    auto delegate = std::make_shared<RecordingDelegate>();
    helper().setDelegate(delegate);
    signIn("u1", "Aki");
    // On 1 June, 90 s earns 3 points and one storylet is counted. On 2 June, 30 s earns 1 point,
    // so the overall figures are 120 s and 4 points.
    clock().setNow(localTime(2024, 6, 1, 9, 0));
    listen(90);
    helper().countReader();
    clock().setNow(localTime(2024, 6, 2, 9, 0));
    listen(30);
    for (const char* w : {"a", "b"}) {
        auto word = context->insert<Words>();
        ASSERT_TRUE(word);
        (*word)->setUserId(std::string("u1"));
        (*word)->setWord(std::string(w));
    }

    // 23:00 local time on 1 June gives the day key of 1 June. The profile carries that day's 90 s
    // and one read, along with the overall figures and the count of two words.
    helper().getUserProfile(localTime(2024, 6, 1, 23, 0));
    ASSERT_EQ(delegate->profiles.size(), 1u);
    const UserProfile& p = delegate->profiles[0];
    EXPECT_EQ(p.userName, "Aki");
    EXPECT_EQ(p.wordCount, 2);
    EXPECT_EQ(p.date, dayKey(2024, 6, 1));
    EXPECT_EQ(p.playTime, 90);
    EXPECT_EQ(p.readCount, 1);
    EXPECT_EQ(p.playTimeGlobal, 120);
    EXPECT_EQ(p.points, 4);
    EXPECT_EQ(p.readCountGlobal, 1);
    EXPECT_FALSE(p.achievementCount);

    // A day without a log gives only the overall figures.
    helper().getUserProfile(localTime(2024, 6, 5, 9, 0));
    ASSERT_EQ(delegate->profiles.size(), 2u);
    EXPECT_FALSE(delegate->profiles[1].date);
    EXPECT_FALSE(delegate->profiles[1].playTime);
    EXPECT_EQ(delegate->profiles[1].playTimeGlobal, 120);
}

TEST_F(UserInfoHelperTest, ProfileNameFallsBackToALocalisedText) {
    auto delegate = std::make_shared<RecordingDelegate>();
    helper().setDelegate(delegate);
    // An empty nickname counts as no name, and the profile carries the localised text instead.
    signIn("u1", "");
    helper().getUserProfile(fnd::now());
    ASSERT_EQ(delegate->profiles.size(), 1u);
    EXPECT_EQ(delegate->profiles[0].userName, "No name");
}

// Day figures over ranges of every length; logs on the first, a middle and the last day.
TEST_F(UserInfoHelperTest, DayFiguresCoverEveryDayOfTheRange) {
    struct Case {
        const char* name;
        int days; // length of the range in days, both ends included
        int middle;
    };
    // The middle offset is counted in days from 20 January 2024. The 70-day case crosses 29
    // February, and the 400-day case runs past the year's end.
    const std::vector<Case> cases = {{"one day", 1, 0},           {"three weeks", 21, 4},
                                     {"a month", 31, 15},         {"45 days", 45, 31},
                                     {"over a leap day", 70, 29}, {"a year and more", 400, 366}};
    auto delegate = std::make_shared<RecordingDelegate>();
    helper().setDelegate(delegate);
    signIn();
    const fnd::Date start = localTime(2024, 1, 20, 8, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rolling back removes the previous case's unsaved logs, so each case starts empty.
        context->rollback();
        delegate->days.clear();
        const int last = c.days - 1;
        // Each write lands at 08:00 local time on its day. In the one-day case, all three offsets
        // are 0, so that day holds 30 s and 3 reads.
        for (int offset : {0, c.middle, last}) {
            clock().setNow(fnd::Calendar().addingDays(start, offset));
            UserProfile p;
            p.playTime = 10 + offset;
            p.readCount = 1;
            helper().saveUpdateToDB(p, 0);
        }
        // Any moments of the first and last day name the range.
        helper().getMultiDaysInfoFrom(localTime(2024, 1, 20, 23, 30),
                                      fnd::Calendar().addingDays(start, last));
        ASSERT_EQ(delegate->days.size(), 1u);
        const auto& days = delegate->days[0];
        ASSERT_EQ(days.size(), static_cast<std::size_t>(c.days));
        // Every day of the range appears once, in order. Days without a log have an unset
        // playTime, and days with one carry the summed time, the reads and a playCount of 0.
        for (int i = 0; i < c.days; ++i) {
            EXPECT_EQ(days[i].date, dayKey(2024, 1, 20).addingSeconds(i * 86400.0)) << i;
            double playTime = 0;
            std::int64_t reads = 0;
            for (int offset : {0, c.middle, last})
                if (offset == i) playTime += 10 + offset, ++reads;
            EXPECT_EQ(days[i].playTime.has_value(), reads > 0) << i;
            if (reads > 0) {
                EXPECT_EQ(days[i].playTime, playTime) << i;
                EXPECT_EQ(days[i].readCount, reads) << i;
                EXPECT_EQ(days[i].playCount, 0) << i;
            }
        }
    }
}

TEST_F(UserInfoHelperTest, ReversedRangeGivesNoDays) {
    auto delegate = std::make_shared<RecordingDelegate>();
    helper().setDelegate(delegate);
    // A start after the end still sends one callback, carrying an empty list.
    helper().getMultiDaysInfoFrom(localTime(2024, 3, 2, 9, 0), localTime(2024, 3, 1, 9, 0));
    ASSERT_EQ(delegate->days.size(), 1u);
    EXPECT_TRUE(delegate->days[0].empty());
}

TEST_F(UserInfoHelperTest, LogInRefreshesTheProfileScreen) {
    auto delegate = std::make_shared<RecordingDelegate>();
    helper().setDelegate(delegate);
    helper().getMultiDaysInfoFrom(localTime(2024, 3, 1, 9, 0), localTime(2024, 3, 7, 9, 0));
    helper().getUserProfile(localTime(2024, 3, 1, 9, 0));
    delegate->profiles.clear();
    delegate->days.clear();

    // Signing in and posting the notification sends the name, a profile, the 7 days from 1 to 7
    // March, and a pull for u9.
    signIn("u9", "Mika");
    fnd::NotificationCenter::defaultCenter().post(kAppUserDidAuthenticateNotification);
    ASSERT_EQ(delegate->names.size(), 1u);
    EXPECT_EQ(delegate->names[0], "Mika");
    EXPECT_EQ(delegate->profiles.size(), 1u);
    ASSERT_EQ(delegate->days.size(), 1u);
    EXPECT_EQ(delegate->days[0].size(), 7u);
    ASSERT_EQ(sync->pulls.size(), 1u);
    EXPECT_EQ(sync->pulls[0].userId, "u9");

    // A finished push or pull sends both again; failures send nothing.
    auto syncDelegate = sync->delegate.lock();
    ASSERT_TRUE(syncDelegate);
    // Each finished push or pull resends the profile and the days. The two finishes take each
    // count from 1 to 3, and the failures add nothing.
    syncDelegate->syncToServerFinished();
    syncDelegate->syncFromServerFinished();
    syncDelegate->syncToServerFailed();
    syncDelegate->syncFromServerFailed();
    EXPECT_EQ(delegate->profiles.size(), 3u);
    EXPECT_EQ(delegate->days.size(), 3u);

    // Once the screen is gone nothing more is sent.
    helper().setDelegate({});
    syncDelegate->syncFromServerFinished();
    EXPECT_EQ(delegate->profiles.size(), 3u);
}

TEST_F(UserInfoHelperTest, SyncServiceGetsTheStoreAndDataReset) {
    // The service receives the helper's own store, and a data reset is passed on to it once.
    EXPECT_EQ(sync->db, &helper().userInfoDB());
    helper().userDataCleared();
    EXPECT_EQ(sync->cleared, 1);
}

TEST_F(UserInfoHelperTest, GameCenterStaysOff) {
    // The fixture builds the helper with its Game Center switch off. Setting the stored preference
    // to true changes nothing: no login happens, and no achievement count is given.
    fnd::UserDefaults::standardUserDefaults().setBool(kGameCenterEnabledKey, true);
    EXPECT_FALSE(helper().isGameCenterAvailable());
    EXPECT_FALSE(helper().didGameCenterLogin());
    EXPECT_FALSE(helper().getAchievementCount(true));
    helper().loginGameCenter();
    signIn();
    UsageHandOffs::loginGameCenterIfNeeded();
    listen(300);
    helper().checkListenAchievement();
    EXPECT_FALSE(helper().gameCenterController().didLoginGameCenter());
    EXPECT_EQ(shown.size(), 0u);
}

TEST_F(UserInfoHelperTest, SharedHelperIsOneObject) {
    EXPECT_EQ(&UserInfoHelper::sharedHelper(), &UserInfoHelper::sharedHelper());
    // A copy would split the shared state, so the type refuses to be copied.
    static_assert(!std::is_copy_constructible_v<UserInfoHelper>);
}

} // namespace

// The end: a reader still open records its time before the resign would pause it, and the end's
// push is the one that no interval holds back - from the resign, or at once when the application
// is already in the background and no resign comes.
TEST_F(UserInfoHelperTest, TheEndRecordsAnOpenReaderAndPushesBeforeItsResign) {
    signIn("u1");
    UsageHandOffs::applicationDidFinishLaunching(context, {});
    helper().startTimerForReader();
    advance(20);
    // The end records the reader's 20 s but leaves the push to the resign that follows. That
    // resign's push is marked as coming before the end.
    UsageHandOffs::applicationWillEnd(false);
    EXPECT_DOUBLE_EQ(today("u1")->readTime().value_or(-1), 20);
    EXPECT_TRUE(sync->pushes.empty()) << "the resign pushes";
    UsageHandOffs::applicationWillResignActive(true);
    ASSERT_EQ(sync->pushes.size(), 1u);
    EXPECT_TRUE(sync->pushes[0].beforeEnd);

    // Already in the background: the reader's paused stopwatch records what was read before the
    // application left the screen (not the time in the background), and with the logs unsynced
    // the end's push goes from here.
    helper().startTimerForReader();
    advance(5);
    UsageHandOffs::applicationDidEnterBackground();
    advance(10);
    sync->pushes.clear();
    UsageHandOffs::applicationWillEnd(true);
    // The reader counts only the 5 s before the application went into the background, giving 20 +
    // 5 = 25. The end pushes at once because no resign will follow.
    EXPECT_DOUBLE_EQ(today("u1")->readTime().value_or(-1), 25);
    ASSERT_EQ(sync->pushes.size(), 1u);
    EXPECT_TRUE(sync->pushes[0].beforeEnd);
}

TEST_F(UserInfoHelperTest, ResignActivePushesOnlyWhenSomethingIsUnsynced) {
    signIn("u3");
    // Nothing is recorded yet, so nothing is unsynced and nothing is pushed.
    helper().syncUnsyncedToServerIfNeeded();
    EXPECT_TRUE(sync->pushes.empty()); // nothing recorded yet
    helper().startTimerForReader();
    advance(20);
    helper().stopTimerForReader(); // reading earns no points
    // Reading earns no points, but it leaves the logs unsynced, and that alone is enough for a
    // push.
    helper().syncUnsyncedToServerIfNeeded();
    ASSERT_EQ(sync->pushes.size(), 1u);
    EXPECT_EQ(sync->pushes[0].userId, "u3");
}
