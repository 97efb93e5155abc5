/*
 * Tests the shared ui::Application. Lifecycle transitions are reported to a recording delegate and
 * also posted as notifications. It also covers URL opening by scheme, local notifications that are
 * scheduled on the fixture's clock or presented at once, the background banner, the badge, the
 * pasteboard, device profiles, key windows and background tasks. The delegate records each
 * callback as a string in call order, so a whole expected sequence can be compared at once. Timed
 * events are driven by advance, and deferred deliveries arrive on runUntilIdle.
 */
#include "UITestSupport.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Records each callback by name, along with every URL and notification it receives.
// didFinishLaunching and handleOpenURL return true.
struct RecordingDelegate : ui::ApplicationDelegate {
    std::vector<std::string> calls;
    std::vector<std::string> urls;
    std::vector<ui::LocalNotification> notes;
    bool didFinishLaunching(ui::Application&, const fnd::Dictionary&) override {
        calls.push_back("launch");
        return true;
    }
    void didBecomeActive(ui::Application&) override { calls.push_back("active"); }
    void willResignActive(ui::Application&) override { calls.push_back("resign"); }
    void didEnterBackground(ui::Application&) override { calls.push_back("background"); }
    void willEnterForeground(ui::Application&) override { calls.push_back("foreground"); }
    void willTerminate(ui::Application&) override { calls.push_back("terminate"); }
    bool handleOpenURL(ui::Application&, const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    void didReceiveLocalNotification(ui::Application& app, const ui::LocalNotification& n) override {
        // Tags each notification with the state at delivery; one that brings the application back
        // from the background arrives while it is Inactive.
        calls.push_back(app.applicationState() == ui::ApplicationState::Inactive ? "note-inactive"
                                                                                 : "note-active");
        notes.push_back(n);
    }
};

class ApplicationTest : public UITest {
protected:
    // Application::shared() is the same object in every test, so SetUp replaces its delegate each
    // time rather than creating a new application.
    ui::Application& app = ui::Application::shared();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    void SetUp() override { app.setDelegate(delegate); }
};

TEST_F(ApplicationTest, LifecycleCallsDelegateAndPostsInOrder) {
    std::vector<std::string> posted;
    // An empty name observes every notification that app posts, so posted holds the full sequence.
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        "", &app, [&](const fnd::Notification& n) { posted.push_back(n.name); });
    app.launch();
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
    app.becomeActive();
    app.terminate();
    // launch gives launch and active, and enterBackground gives resign then background.
    // becomeActive from the background passes through foreground before active. One notification
    // is posted per delegate call, so indices 0, 3 and 6 match launch, background and terminate.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"launch", "active", "resign", "background",
                                                         "foreground", "active", "terminate"}));
    ASSERT_EQ(posted.size(), 7u);
    EXPECT_EQ(posted[0], ui::kApplicationDidFinishLaunchingNotification);
    EXPECT_EQ(posted[3], ui::kApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(posted[6], ui::kApplicationWillTerminateNotification);
}

TEST_F(ApplicationTest, OpenURLFollowsInstalledSchemes) {
    app.addOwnScheme("ZqVantlePro");
    // opens means canOpenURL and openURL both return true; recorded means the URL appears in
    // openedURLs. The application's own scheme opens without being recorded, because it is
    // delivered to the delegate instead.
    struct Case {
        std::string url;
        bool opens;
        bool recorded;
    } cases[] = {
        {"http://example.com/a", true, true},     {"mailto:someone@example.com", true, true},
        {"eijiro://search?q=word", false, false}, {"not a url", false, false},
        {"ZqVantlePro://GoBack", true, false},
    };
    for (const auto& c : cases) {
        // The list is cleared for each case, so the size check sees only that case's URL.
        app.clearOpenedURLs();
        EXPECT_EQ(app.canOpenURL(c.url), c.opens) << c.url;
        EXPECT_EQ(app.openURL(c.url), c.opens) << c.url;
        EXPECT_EQ(app.openedURLs().size(), c.recorded ? 1u : 0u) << c.url;
    }
    // An installed dictionary application makes its scheme openable.
    app.installScheme("eijiro");
    EXPECT_TRUE(app.openURL("eijiro://search?q=word"));
    app.uninstallScheme("eijiro");
    EXPECT_FALSE(app.canOpenURL("eijiro://x"));
    // The application's own URL comes back to its delegate on the next turn of the loop.
    EXPECT_TRUE(delegate->urls.empty());
    runUntilIdle();
    EXPECT_EQ(delegate->urls, std::vector<std::string>{"ZqVantlePro://GoBack"});
}

TEST_F(ApplicationTest, LocalNotificationFiresAtItsTime) {
    ui::LocalNotification n;
    // The notification fires 60 seconds from the current clock time: 59 seconds is not enough, and
    // one more second is.
    n.fireDate = fnd::now().addingSeconds(60);
    n.alertBody = "Downloaded";
    n.applicationIconBadgeNumber = 3;
    n.userInfo["NewsID"] = "42";
    app.scheduleLocalNotification(n);
    EXPECT_EQ(app.scheduledLocalNotifications().size(), 1u);
    advance(59);
    EXPECT_TRUE(delegate->notes.empty());
    advance(1);
    ASSERT_EQ(delegate->notes.size(), 1u);
    EXPECT_EQ(*delegate->notes[0].userInfo["NewsID"].string(), "42");
    // Once fired, a notification leaves the scheduled list.
    EXPECT_TRUE(app.scheduledLocalNotifications().empty());

    // In the background it is presented to the user and raises the badge instead.
    app.enterBackground();
    // Presenting in the background records the notification and sets the badge to its number, 3.
    app.presentLocalNotificationNow(n);
    EXPECT_EQ(app.presentedLocalNotifications().size(), 1u);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    // Opening it makes the application active, and the delegate receives it while Inactive.
    app.openLocalNotification(n);
    EXPECT_EQ(delegate->calls.back(), "active");
    EXPECT_NE(std::find(delegate->calls.begin(), delegate->calls.end(), "note-inactive"),
              delegate->calls.end());
}

// Whether the top band of a screen picture (scale 2) is the banner: dark, with white text in it.
bool showsBanner(const gfx::Image& screen) {
    int dark = 0, white = 0, all = 0;
    // Samples every second pixel in rows 42–77 and columns 80–599, which is 18 × 260 = 4680
    // samples. More than half must be dark, and more than 20 must be near white.
    for (int y = 42; y < 78; y += 2)
        for (int x = 80; x < 600; x += 2) {
            const auto p = screen.pixel(x, y);
            ++all;
            if (p.r < 70 && p.g < 70 && p.b < 80) ++dark;
            if (p.r > 220 && p.g > 220 && p.b > 220) ++white;
        }
    return dark > all / 2 && white > 20;
}

// A notification delivered while the application is away shows as the system's banner over the top
// of the screen for five seconds; a tap on it (or on the newest one kept) brings the application
// forward with it. An active application gets its notifications itself and shows no banner.
TEST_F(ApplicationTest, ADeliveredNotificationShowsItsBannerUntilItIsOpenedOrTimesOut) {
    window->setBackgroundColor(gfx::Color::white());
    ui::LocalNotification first;
    first.alertBody = "First storylet is downloaded";
    first.userInfo["NewsID"] = "1";
    ui::LocalNotification second = first;
    second.alertBody = "Second storylet is downloaded";
    second.userInfo["NewsID"] = "2";

    app.launch();
    // While active, the notification goes to the delegate with no banner, so there is nothing
    // presented to open.
    app.presentLocalNotificationNow(first); // active: to the delegate, no banner
    EXPECT_FALSE(app.notificationBanner());
    EXPECT_FALSE(showsBanner(ui::Window::renderScreen(2)));
    EXPECT_FALSE(app.openPresentedLocalNotification()) << "nothing was presented";

    app.enterBackground();
    app.presentLocalNotificationNow(first);
    ASSERT_TRUE(app.notificationBanner());
    EXPECT_EQ(app.notificationBanner()->alertBody, first.alertBody);
    const gfx::Image shown = ui::Window::renderScreen(2);
    EXPECT_TRUE(shown.writePNG(outputDir() / "notification-banner.png"));
    EXPECT_TRUE(showsBanner(shown));
    // The banner is still up 4.9 s after presentation and gone by 5.1 s.
    advance(4.9);
    EXPECT_TRUE(app.notificationBanner());
    advance(0.2);
    EXPECT_FALSE(app.notificationBanner()) << "the banner goes after five seconds";
    EXPECT_FALSE(showsBanner(ui::Window::renderScreen(2)));

    // A newer one takes the banner (and its own five seconds); the tap opens the newest.
    app.presentLocalNotificationNow(first);
    advance(3);
    app.presentLocalNotificationNow(second);
    advance(3);
    ASSERT_TRUE(app.notificationBanner());
    EXPECT_EQ(app.notificationBanner()->alertBody, second.alertBody);
    delegate->calls.clear();
    EXPECT_TRUE(app.openPresentedLocalNotification());
    EXPECT_FALSE(app.notificationBanner());
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
    // Opening from the banner gives foreground, then the notification while Inactive, then active.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"foreground", "note-inactive", "active"}));
    EXPECT_EQ(*delegate->notes.back().userInfo["NewsID"].string(), "2");
    EXPECT_EQ(app.presentedLocalNotifications().size(), 2u) << "the older ones stay for later";
}

TEST_F(ApplicationTest, CancelledNotificationsNeverFire) {
    ui::LocalNotification n;
    n.fireDate = fnd::now().addingSeconds(5);
    app.scheduleLocalNotification(n);
    // Cancelling removes the scheduled notification before its 5 s are up, so 10 s pass with no
    // delivery.
    app.cancelAllLocalNotifications();
    advance(10);
    EXPECT_TRUE(delegate->notes.empty());
}

TEST_F(ApplicationTest, BadgeAndIdleTimerAndPasteboard) {
    // A negative badge number is stored as 0.
    app.setApplicationIconBadgeNumber(-4);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    auto& pb = ui::Pasteboard::general();
    long before = pb.changeCount();
    pb.setString("word");
    EXPECT_EQ(pb.string(), "word");
    // Each setString counts as exactly one change.
    EXPECT_EQ(pb.changeCount(), before + 1);
}

TEST_F(ApplicationTest, DeviceProfilesSetScreenDeviceAndSystem) {
    struct Case {
        ui::DeviceProfile profile;
        gfx::Size size;
        double scale;
        ui::UserInterfaceIdiom idiom;
        std::string model;
    } cases[] = {
        {ui::DeviceProfile::phone(), {320, 480}, 2, ui::UserInterfaceIdiom::Phone, "iPhone"},
        {ui::DeviceProfile::phone568(), {320, 568}, 2, ui::UserInterfaceIdiom::Phone, "iPhone"},
        {ui::DeviceProfile::tablet(), {768, 1024}, 1, ui::UserInterfaceIdiom::Pad, "iPad"},
    };
    for (const auto& c : cases) {
        // Applying a profile sets the screen size and scale, the device idiom and model, and the
        // reported system version together. The mail composer class exists under all three
        // profiles.
        ui::applyDeviceProfile(c.profile);
        EXPECT_EQ(ui::Screen::mainScreen().bounds().size, c.size) << c.profile.name;
        EXPECT_EQ(ui::Screen::mainScreen().scale(), c.scale);
        EXPECT_EQ(ui::Device::current().userInterfaceIdiom(), c.idiom);
        EXPECT_EQ(ui::Device::current().model(), c.model);
        EXPECT_EQ(fnd::ProcessInfo::systemVersion(), c.profile.systemVersion);
        EXPECT_TRUE(fnd::ProcessInfo::classExists("MFMailComposeViewController"));
    }
    EXPECT_TRUE(fnd::ProcessInfo::classExists("UIPopoverController"));
    // An older system lacks the newer classes.
    auto old = ui::DeviceProfile::phone();
    old.systemVersion = "4.3";
    old.platformClasses = {"MFMailComposeViewController"};
    ui::applyDeviceProfile(old);
    EXPECT_EQ(fnd::ProcessInfo::systemVersion(), "4.3");
    EXPECT_FALSE(fnd::ProcessInfo::classExists("SLComposeViewController"));
    EXPECT_FALSE(fnd::ProcessInfo::classExists("UIPopoverController"));
    EXPECT_EQ(ui::DeviceProfile::named("tablet")->screenSize, gfx::Size(768, 1024));
    // An unknown profile name gives an empty result.
    EXPECT_FALSE(ui::DeviceProfile::named("watch"));
}

TEST_F(ApplicationTest, KeyWindowFollowsMakeKey) {
    // The fixture's window starts as the key window.
    EXPECT_EQ(app.keyWindow(), window.get());
    auto other = std::make_shared<ui::Window>();
    other->makeKeyAndVisible();
    EXPECT_TRUE(other->isKeyWindow());
    EXPECT_FALSE(window->isKeyWindow());
    // Destroying the key window leaves no key window, since key status does not return to the
    // earlier one. The window list shrinks back to the fixture's window.
    other.reset();
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_EQ(app.windows().size(), 1u);
}

} // namespace

TEST_F(ApplicationTest, BackgroundTasksAreRecordedUntilTheyEndOrExpire) {
    int expired = 0;
    // Each begin returns a nonzero id distinct from the others, and activeBackgroundTasks lists
    // the ids in begin order.
    const auto first = app.beginBackgroundTask([&] { ++expired; });
    std::uint64_t second = 0;
    // second is captured by reference, so the handler sees the id assigned after
    // beginBackgroundTask returns.
    second = app.beginBackgroundTask([&] {
        ++expired;
        app.endBackgroundTask(second); // ending itself from its handler is harmless
    });
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(app.activeBackgroundTasks(), (std::vector<std::uint64_t>{first, second}));
    app.endBackgroundTask(first);
    app.endBackgroundTask(first); // twice: nothing more
    EXPECT_EQ(app.activeBackgroundTasks(), (std::vector<std::uint64_t>{second}));
    // Expiry runs the handler of each task still active, only second here, so expired becomes 1,
    // and then clears the list. A second expiry finds nothing to run.
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
    EXPECT_TRUE(app.activeBackgroundTasks().empty());
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, 1);
}
