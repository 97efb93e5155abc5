// The application delegate: launch on a fresh and a used app home, URL opening, the jump from a
// finished-download notification into the reader, folders and the install report.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/AppHandOffs.h"
#include "Classes/App/VantleAppDelegate_iPhone.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/WordListViewController.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/NewsViewController.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Testing/ReadOnlyFolder.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Fixture shared by every test: the constructor clears the shared application, the storylet and
// usage helpers and the timer, and picks the phone profile; the destructor undoes the same. A
// launch in one test therefore leaves no delegate, alert, cached store or forced reachability
// behind for the next. The helpers runUntilIdle, advance, runUntil and home come from
// testing_support::AppTest.
class AppDelegateTest : public testing_support::AppTest {
protected:
    AppDelegateTest() {
        // The application is reset before any helper, so no delegate from an earlier test can
        // react while the helpers below are cleared.
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        // The override stays in force until the destructor sets it back to std::nullopt;
        // InternetConnectionCheck switches it per case.
        net::Reachability::setOverride(false); // nothing leaves the machine
        DataHelper::localHelper().resetForTesting();
        TimeCounter::resetForTesting();
        UserInfoHelper::resetForTesting();
        // A user who has read this version's help pages: the first activation shows the launch cover.
        defaults().setString("HelpViewReadVersion", AppInfoHelper::appVersion());
    }
    // Visible alerts are dismissed before the application is reset, and queued work is drained
    // before the helpers are cleared. The account is cleared only here, not in the constructor, so
    // an account saved by launchSignedIn never reaches the next test.
    ~AppDelegateTest() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::Application::shared().reset();
        // Lets work queued by the terminate path run while the helpers it may touch still exist.
        runUntilIdle();
        // std::nullopt drops the override rather than forcing either state.
        net::Reachability::setOverride(std::nullopt);
        DataHelper::localHelper().resetForTesting();
        UserInfoHelper::resetForTesting();
        AppUserAuthentication::resetForTesting();
    }

    // Installs a new delegate on the shared application, launches with the given options and keeps
    // the result in m_launched. It then drains the run loop so the tabs, alerts and launch cover
    // the launch queued are in place before the test asserts anything. Calling it twice without
    // relaunchProcess would replace the delegate on the same application.
    std::shared_ptr<VantleAppDelegate_iPhone> launch(const fnd::Dictionary& options = {}) {
        auto delegate = std::make_shared<VantleAppDelegate_iPhone>();
        ui::Application::shared().setDelegate(delegate);
        // False when the delegate refuses the launch, as it does whenever the store cannot be
        // opened (see the tests on a missing Application Support folder, a locked store and a
        // read-only home).
        m_launched = ui::Application::shared().launch(options);
        runUntilIdle();
        return delegate;
    }
    // A launch whose user signs in after it (the account is kept in the keychain from launch on),
    // past the launch cover, which opens and leaves.
    std::shared_ptr<VantleAppDelegate_iPhone> launchSignedIn() {
        auto delegate = launch();
        // The first two arguments are the user id and token that
        // TheLaunchStartsThePlatformServices reads back after a relaunch.
        AppUserAuthentication::saveUserId("u1", "t1", "a@b.c", "Ann", "Ann A");
        // One second of advanced time is what the tests rely on for the launch cover to leave;
        // TheFirstScreenShowsTheFourTabs checks that no modal remains after it.
        advance(1.0);
        return delegate;
    }
    // The process ends and starts again on the same app home.
    void relaunchProcess() {
        // terminate runs the delegate's exit path first;
        // AfterTheApplicationEndsTheStoreFileAloneHoldsTheRows shows that this empties the
        // write-ahead log. Files and defaults in the app home survive, while the in-memory helpers
        // are cleared. That is why the next launch counts 2 and finds the store. The account is
        // not cleared here, so a test that needs it read back from disk clears it itself.
        ui::Application::shared().terminate();
        ui::Application::shared().reset();
        runUntilIdle();
        DataHelper::localHelper().resetForTesting();
        UserInfoHelper::resetForTesting();
        TimeCounter::resetForTesting();
    }
    fnd::UserDefaults& defaults() { return fnd::UserDefaults::standardUserDefaults(); }
    // Result of the most recent launch() call only; it keeps its value until the next launch
    // overwrites it.
    bool m_launched = false;
};

// Checks a launch on an empty app home: the store and download folder land in Application Support,
// the version and count are written to defaults, and DataHelper shares the delegate's context.
TEST_F(AppDelegateTest, FirstLaunchMakesTheFoldersAndTheStoreAndRunsNoUpgradeStep) {
    auto delegate = launch();
    ASSERT_TRUE(m_launched);
    const fs::path support = fnd::AppHome::applicationSupport();
    EXPECT_TRUE(fs::is_directory(support / "DownloadedData"));
    EXPECT_TRUE(fs::exists(support / "Vantle.sqlite"));
    // No store may be made in Documents, not even as a fallback.
    EXPECT_FALSE(fs::exists(fnd::AppHome::documents() / "Vantle.sqlite"));
    EXPECT_EQ(defaults().stringForKey("currentVersion"), AppInfoHelper::appVersion());
    EXPECT_EQ(defaults().integerForKey("AppLaunchedCount"), 1);
    EXPECT_EQ(delegate->launchedCount(), 1);
    ASSERT_NE(delegate->managedObjectContext(), nullptr);
    // Same pointer, so storylet code and the delegate read and write one store through one
    // context.
    EXPECT_EQ(DataHelper::localHelper().managedObjectContext(), delegate->managedObjectContext());

    // AppLaunchedCount lives in defaults, which survive the relaunch, so the second launch reads 1
    // and stores 2.
    relaunchProcess();
    auto second = launch();
    ASSERT_TRUE(m_launched);
    EXPECT_EQ(second->launchedCount(), 2);
}

// Seeds an install of an older version: defaults say "3.0.1", a downloaded file exists and a store
// with the current model is on disk. The launch must then run the upgrade and store the current
// version.
TEST_F(AppDelegateTest, AnUpgradeFromAnOlderVersionRunsItsSteps) {
    // A store from an older version exists: "currentVersion" stays as stored until the upgrade.
    defaults().setString("currentVersion", "3.0.1");
    const fs::path downloads = fnd::AppHome::applicationSupport() / "DownloadedData";
    fs::create_directories(downloads);
    std::ofstream(downloads / "7.mp3") << "x";
    {
        // The inner block closes this context before launch() opens the same file, so the launch
        // does not meet a second open handle.
        auto context = store::Context::open((fnd::AppHome::applicationSupport() / "Vantle.sqlite").string(),
                                            vantleModel());
        ASSERT_TRUE(context);
    }
    launch();
    ASSERT_TRUE(m_launched);
    EXPECT_EQ(defaults().stringForKey("currentVersion"), AppInfoHelper::appVersion());
    // The "3.0.2" step marks existing downloads as excluded from backup (where the file system can).
    auto probe = fnd::setExcludedFromBackup(fnd::AppHome::caches(), true);
    if (probe && *probe) {
        EXPECT_TRUE(fnd::isExcludedFromBackup(downloads / "7.mp3"));
    }
}

// Application Support cannot be made, so the launch must fail with a localized error and no
// context. It must also leave no store in Documents instead.
TEST_F(AppDelegateTest, WithoutApplicationSupportTheLaunchStopsWithAMessageAndNothingInDocuments) {
    fs::remove_all(fnd::AppHome::applicationSupport());
    // A file where the folder must be: it cannot be made.
    std::ofstream(fnd::AppHome::applicationSupport()) << "not a folder";
    auto delegate = launch();
    EXPECT_FALSE(m_launched);
    ASSERT_TRUE(delegate->storeError().has_value());
    EXPECT_TRUE(delegate->storeError()->localizedDescription.has_value());
    EXPECT_EQ(delegate->managedObjectContext(), nullptr);
    EXPECT_FALSE(fs::exists(fnd::AppHome::documents() / "Vantle.sqlite"));
    // The folder operations fall back to Documents, as their callers expect.
    EXPECT_EQ(VantleAppDelegate::applicationDownloadedDataDirectory(true), fnd::AppHome::documents());
    EXPECT_EQ(VantleAppDelegate::applicationDownloadedDataDirectory(false),
              fnd::AppHome::applicationSupport() / "DownloadedData");
}

// A file of 4096 'x' bytes is not a database, so opening it fails. The launch moves it aside under
// a "Vantle.sqlite.unreadable-" name, opens a new store and shows one alert.
TEST_F(AppDelegateTest, AnUnreadableStoreIsKeptAsideAndAFreshOneOpens) {
    fs::create_directories(fnd::AppHome::applicationSupport());
    std::ofstream(fnd::AppHome::applicationSupport() / "Vantle.sqlite") << std::string(4096, 'x');
    auto delegate = launch();
    ASSERT_TRUE(m_launched);
    EXPECT_NE(delegate->managedObjectContext(), nullptr);
    // Only the name prefix is matched, so the test does not depend on what follows the dash.
    // Exactly one match means the file was moved aside once, not copied.
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(fnd::AppHome::applicationSupport()))
        if (entry.path().filename().string().starts_with("Vantle.sqlite.unreadable-")) ++aside;
    EXPECT_EQ(aside, 1);
    // The user is told.
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), fnd::L("store.reset.title"));
}

// Checks the tab order news, word list, profile, settings against the delegate's own navigation
// controllers. Each tab needs an image, a selected image and a title.
TEST_F(AppDelegateTest, TheTabBarHasFourTabsInOrderWithTheirImages) {
    auto delegate = launch();
    ASSERT_TRUE(m_launched);
    auto tabs = delegate->tabBarController();
    ASSERT_NE(tabs, nullptr);
    // The tab bar controller is the window's root itself, not wrapped in another controller.
    EXPECT_EQ(delegate->window()->rootViewController(), tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 4u);
    EXPECT_EQ(tabs->viewControllers()[0], delegate->newsNavigationController());
    EXPECT_EQ(tabs->viewControllers()[1], delegate->wordListNavigationController());
    EXPECT_EQ(tabs->viewControllers()[2], delegate->profileNavigationController());
    EXPECT_EQ(tabs->viewControllers()[3], delegate->settingsNavigationController());
    for (const auto& tab : tabs->viewControllers()) {
        EXPECT_FALSE(tab->tabBarItem().image.isNull());
        EXPECT_FALSE(tab->tabBarItem().selectedImage.isNull());
        EXPECT_FALSE(tab->tabBarItem().title.empty());
    }
    // The window's background pattern is set as well.
    EXPECT_FALSE(delegate->window()->backgroundPatternImage().isNull());
}

// Signed in and past the cover, only tab 0 has a loaded screen, yet every bar already carries its
// background image. Opening tab 2 later must reuse that same bar.
TEST_F(AppDelegateTest, ALaunchLoadsTheShownTabsScreenOnlyAndDressesEveryBar) {
    auto delegate = launchSignedIn();
    auto tabs = delegate->tabBarController();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->selectedIndex(), 0u);
    const std::vector<std::shared_ptr<ui::NavigationController>> navigations = {
        delegate->newsNavigationController(), delegate->wordListNavigationController(),
        delegate->profileNavigationController(), delegate->settingsNavigationController()};
    for (std::size_t i = 0; i < navigations.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(navigations[i], nullptr);
        ASSERT_NE(navigations[i]->topViewController(), nullptr);
        EXPECT_FALSE(navigations[i]->navigationBar().backgroundImage().isNull());
        // Only the storylets are on the screen; the other tabs load when they are first shown.
        EXPECT_EQ(navigations[i]->topViewController()->viewIfLoaded() != nullptr, i == 0);
    }
    // Selecting the profile tab is what loads its screen; the drain lets that load finish.
    tabs->setSelectedIndex(2);
    runUntilIdle();
    ASSERT_NE(navigations[2]->topViewController()->viewIfLoaded(), nullptr);
    // The bar dressed before the screen loaded is the one on the screen, showing the screen's item.
    auto& bar = navigations[2]->navigationBar();
    // The bar's parent is the navigation controller's own view, so the bar dressed at launch is
    // the shown one, not a replacement.
    EXPECT_EQ(bar.superview(), navigations[2]->viewIfLoaded());
    EXPECT_FALSE(bar.backgroundImage().isNull());
    // Either a text title or a custom title view counts as the screen's item.
    EXPECT_TRUE(!bar.titleText().empty() || bar.titleView());
}

// One row of OpeningURLs: expected is what handleOpenURL must return.
struct URLCase {
    const char* name;
    const char* launchURL; // "" for none
    const char* url;
    bool expected;
    bool posted; // "kHandleOpenURL" with the URL
};

// Each URL gets its own launch and relaunch. Both letter cases of the app's scheme are accepted.
// Only the web page is passed on as a kHandleOpenURL notification; the app's scheme and file URLs
// are handled without it. All four return true.
TEST_F(AppDelegateTest, OpeningURLs) {
    const URLCase cases[] = {
        {"own scheme, any case", "", "zqvantlepro://GoBack", true, false},
        {"own scheme, upper case", "", "ZQVANTLEPRO://GoBack", true, false},
        {"web page", "", "http://example.com/page", true, true},
        {"file URL", "", "file:///tmp/x.zqsdic", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = launch();
        std::vector<std::string> posted;
        auto token = fnd::NotificationCenter::defaultCenter().addObserver(
            kHandleOpenURL, nullptr, [&](const fnd::Notification& n) {
                // Only notifications whose userInfo carries a "URL" entry are recorded; others are
                // ignored.
                if (auto it = n.userInfo.find("URL"); it != n.userInfo.end())
                    posted.push_back(*it->second.asString());
            });
        // The URL goes through the shared application, the way the platform delivers it, so the
        // delegate is reached by its normal path.
        EXPECT_EQ(ui::Application::shared().handleOpenURL(c.url), c.expected);
        // Draining here also catches a notification posted on a later turn, not just one posted
        // during the call.
        runUntilIdle();
        EXPECT_EQ(posted, c.posted ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        // The relaunch makes sure no state from the last case, such as a launch URL still awaited,
        // carries into the next.
        relaunchProcess();
    }
}

// A launch given a URL sets handledURLinAppDidFinishLaunching, so the platform's later delivery of
// that same URL is skipped. The first test shows that a different URL is still handled and clears
// the flag. The second shows that the awaited URL is accepted once and clears it too.
TEST_F(AppDelegateTest, TheLaunchURLIsSkippedOnceAndDoesNotSwallowAnotherURL) {
    auto delegate = launch({{ui::kLaunchOptionsURLKey, fnd::Value("zqvantlepro://addURLType?ZqName=x")}});
    ASSERT_TRUE(m_launched);
    EXPECT_TRUE(delegate->handledURLinAppDidFinishLaunching());
    // A different URL comes first: it is handled, and the launch URL is no longer awaited.
    EXPECT_TRUE(delegate->handleOpenURL(ui::Application::shared(), "zqvantlepro://GoBack"));
    EXPECT_FALSE(delegate->handledURLinAppDidFinishLaunching());

    relaunchProcess();
    auto again = launch({{ui::kLaunchOptionsURLKey, fnd::Value("file:///tmp/a.zqsdic")}});
    EXPECT_TRUE(again->handleOpenURL(ui::Application::shared(), "file:///tmp/a.zqsdic"));
    EXPECT_FALSE(again->handledURLinAppDidFinishLaunching());
}

// A launch removes the package copies an earlier run left in the inbox (named as the import names
// them), whether it hands a package over or not, but not the package it hands over from there: that
// one is checked (and here refused for what it holds, not found missing). A file of the user's there
// is not the launch's to remove.
TEST_F(AppDelegateTest, TheLaunchClearsTheInboxButForThePackageItHandsOver) {
    const struct Case {
        const char* name;
        bool handsOver;
    } cases[] = {{"a launch that hands nothing over", false},
                 {"a launch that hands over a copy there", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The inbox and both seeded files are made again on each turn, since the previous launch
        // removed the left-over copy.
        const fs::path inbox = LocalDictHelper::inboxPath();
        fs::create_directories(inbox);
        // The left-over copy and the handed-over one use the 32-character names the import gives
        // its copies; "mine" uses a plain name, so it is the user's.
        const fs::path left = inbox / "0123456789ABCDEF0123456789ABCDEF.zqsdic";
        const fs::path handed = inbox / "FEDCBA9876543210FEDCBA9876543210.zqsdic";
        const fs::path mine = inbox / "mine.zqsdic";
        std::ofstream(left) << "PK\x03\x04 part of a copy";
        std::ofstream(mine) << "PK\x03\x04 the user's own";
        fnd::Dictionary options;
        if (c.handsOver) {
            // The handed file holds text that is not a package. Its refusal as NotZip therefore
            // shows it was opened and checked rather than swept with the other copy.
            std::ofstream(handed) << "not a package";
            // The handed file is passed as the launch URL, in the file URL form the platform uses.
            options[ui::kLaunchOptionsURLKey] = fnd::Value(fnd::URL::fileURL(handed.string()).absoluteString);
        }
        launch(options);
        ASSERT_TRUE(m_launched);
        EXPECT_FALSE(fs::exists(left));
        EXPECT_TRUE(fs::exists(mine));
        if (c.handsOver) {
            // Finds the visible alert titled "Import Failed", or returns null when there is none.
            auto refusal = [] {
                for (const auto& alert : ui::AlertView::visibleAlerts())
                    if (alert->title() == fnd::L("Import Failed")) return alert;
                return std::shared_ptr<ui::AlertView>();
            };
            // The refusal may come after the launch's idle point, so the test waits until it
            // shows.
            ASSERT_TRUE(runUntil([&] { return refusal() != nullptr; }));
            EXPECT_EQ(refusal()->message(),
                      fnd::L(LocalDictHelper::failureMessageKey(PackageFailure::NotZip)));
        }
        relaunchProcess();
    }
}

// The same notification is tested in two states. Inactive, the user opened the app from the
// notification, so it switches to the news tab and asks for the reader with autoplay. Active, it
// keeps the selected tab and opens nothing. The badge is cleared in both cases.
TEST_F(AppDelegateTest, AFinishedDownloadNotificationOpensTheReaderOnlyWhenOpenedByTheUser) {
    struct Case {
        const char* name;
        ui::ApplicationState state;
        bool opensReader;
    };
    const Case cases[] = {{"opened by the user", ui::ApplicationState::Inactive, true},
                          {"arrives while active", ui::ApplicationState::Active, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = launch();
        // Selecting tab 2 first makes a switch back to tab 0 visible.
        delegate->tabBarController()->setSelectedIndex(2);
        // A non-zero badge shows that the clearing happens in both cases.
        ui::Application::shared().setApplicationIconBadgeNumber(3);
        ui::LocalNotification note;
        // The NewsID "42" is the id the reader request must carry.
        note.userInfo = {{"NewsID", fnd::Value("42")}};
        ui::Application::shared().setApplicationState(c.state);
        delegate->didReceiveLocalNotification(ui::Application::shared(), note);
        EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
        const auto& request = delegate->newsViewController()->lastReaderRequest();
        if (c.opensReader) {
            EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 0u);
            ASSERT_TRUE(request.has_value());
            EXPECT_EQ(request->newsID, "42");
            EXPECT_TRUE(request->autoPlay);
        } else {
            EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 2u);
            EXPECT_FALSE(request.has_value());
        }
        relaunchProcess();
    }
}

// Two downloaded storylets with audio exist, and the word "cherry" comes from storylet 7. Asking
// the word's source from the word book must push the reader onto the word book's own stack, play
// storylet 7 alone and leave the news tab's stack untouched.
TEST_F(AppDelegateTest, TheWordBooksSourceOpensTheReaderOverTheWordBookOnThatStoryletAlone) {
    auto delegate = launchSignedIn();
    auto context = delegate->managedObjectContext();
    ASSERT_NE(context, nullptr);
    for (const char* id : {"7", "8"}) { // two downloaded storylets with audio
        auto news = *context->insert<News>();
        news->setNewsID(std::string(id));
        news->setUserId(std::string("u1"));
        news->setTitle(std::string("Storylet ") + id);
        news->setHasAudio(true);
        news->setHasDownloaded(true);
    }
    auto word = *context->insert<Words>();
    word->setWord(std::string("cherry"));
    word->setUserId(std::string("u1"));
    word->setCount(1);
    word->setNewsID(std::string("7"));
    // The rows are saved before the word book tab loads, so its first fetch sees the word.
    ASSERT_TRUE(context->save());
    auto tabs = delegate->tabBarController();
    tabs->setSelectedIndex(1);
    // Advanced time followed by a drain lets the tab's load and any transition finish.
    advance(1);
    runUntilIdle();
    auto book = delegate->wordListViewController();
    // The short explanation view exists only once the word book's screen has loaded, which is why
    // the tab was shown first.
    ASSERT_NE(book->shortExplainView(), nullptr);
    book->shortExplainView()->setManagedWord(word);

    // returnNews is the word book's action that opens the word's source storylet.
    book->returnNews();
    advance(1);
    runUntilIdle();
    EXPECT_EQ(tabs->selectedIndex(), 1u) << "the word book's tab stays";
    auto navigation = delegate->wordListNavigationController();
    // The cast is null unless the top of the word book's stack is the reader itself.
    auto* reader = dynamic_cast<ReaderViewController_iPhone*>(navigation->topViewController());
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->newsWrapper(), nullptr);
    EXPECT_EQ(reader->newsWrapper()->newsID(), "7");
    const auto playlist = ZqMusicPlayer::sharedPlayer()->playlist();
    // Storylet 8 also has downloaded audio, so one entry in the playlist means storylet 7 was
    // queued alone.
    ASSERT_EQ(playlist.size(), 1u) << "that storylet alone";
    EXPECT_EQ(std::static_pointer_cast<NewsWrapper>(playlist.front())->newsID(), "7");
    // Still one controller on the news stack, so the reader was not pushed there.
    EXPECT_EQ(delegate->newsNavigationController()->viewControllers().size(), 1u);
    // The snapshots go to ui-test-output under the working directory; writePNG returning a value
    // counts as a written file.
    const auto dir = std::filesystem::current_path() / "ui-test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(delegate->window()->snapshot(2).writePNG(dir / "wordbook-source-reader.png").has_value());

    // An animated pop needs advanced time before the word book is on top again.
    navigation->popViewController(true);
    advance(1);
    runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), book.get());
    EXPECT_TRUE(delegate->window()->snapshot(2).writePNG(dir / "wordbook-source-back.png").has_value());
    // The shared player lets go of the storylet before the store it came from goes.
    ZqMusicPlayer::resetSharedPlayer();
}

// Going to the background must post kDidEnterBackgroundNotification once, clear the badge and ask
// the word book for one more sync. Coming back must post kWillEnterForegroundNotification once.
TEST_F(AppDelegateTest, LifecycleForwarding) {
    auto delegate = launch();
    int background = 0, foreground = 0;
    auto t1 = fnd::NotificationCenter::defaultCenter().addObserver(
        kDidEnterBackgroundNotification, nullptr, [&](const fnd::Notification&) { ++background; });
    auto t2 = fnd::NotificationCenter::defaultCenter().addObserver(
        kWillEnterForegroundNotification, nullptr, [&](const fnd::Notification&) { ++foreground; });
    ui::Application::shared().setApplicationIconBadgeNumber(5);
    // The sync count is read before, since the launch may already have asked for syncs; only the
    // increase of one is checked.
    const int syncRequestsBefore = delegate->wordListViewController()->syncRequests();
    ui::Application::shared().enterBackground();
    runUntilIdle();
    EXPECT_EQ(background, 1);
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    // Resigning active asks the word book to synchronise.
    EXPECT_EQ(delegate->wordListViewController()->syncRequests(), syncRequestsBefore + 1);
    ui::Application::shared().enterForeground();
    runUntilIdle();
    EXPECT_EQ(foreground, 1);
}

// One signed-in launch serves all three cases. The function returns the reachability whatever
// showMessage says; a pop-up appears only when offline and asked to tell.
TEST_F(AppDelegateTest, InternetConnectionCheck) {
    struct Case {
        const char* name;
        bool reachable;
        bool showMessage;
        const char* popUp; // "" for none
    };
    const Case cases[] = {
        {"reachable", true, true, ""},
        {"offline, asked to tell", false, true, "Please check your Internet connection"},
        {"offline, quiet", false, false, ""},
    };
    auto delegate = launchSignedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The override set here stands until the next case or the fixture's destructor.
        net::Reachability::setOverride(c.reachable);
        EXPECT_EQ(VantleAppDelegate::hasInternetConnection(c.showMessage), c.reachable);
        runUntilIdle();
        auto alert = NonblockingAlertView::currentAlert();
        EXPECT_EQ(alert ? alert->label()->text() : std::string(), fnd::L(c.popUp));
        // Ten seconds let any pop-up expire, as DownloadFailuresReachTheScreen shows, so the next
        // case starts with none.
        advance(10);
    }
}

// A missing path and an empty folder both count 0, so the folder passed in does not count its own
// size. Worked example: a subfolder of size S plus files of 100 and 23 bytes gives 123 + S.
TEST_F(AppDelegateTest, UsedSizeInPath) {
    EXPECT_EQ(VantleAppDelegate::usedSizeInPath(home() / "missing"), 0u);
    const fs::path folder = home() / "sized";
    fs::create_directories(folder);
    EXPECT_EQ(VantleAppDelegate::usedSizeInPath(folder), 0u);
    fs::create_directories(folder / "sub");
    // The folder "sub" counts with its own size, as the recursive listing reports it.
    struct stat st {};
    // lstat reads the subfolder's own size without following links. That size depends on the file
    // system, so it is measured rather than written in.
    ASSERT_EQ(::lstat((folder / "sub").c_str(), &st), 0);
    const auto folderSize = static_cast<std::uint64_t>(st.st_size);
    EXPECT_GT(folderSize, 0u);
    EXPECT_EQ(VantleAppDelegate::usedSizeInPath(folder), folderSize);
    std::ofstream(folder / "a") << std::string(100, 'a');
    std::ofstream(folder / "sub" / "b") << std::string(23, 'b');
    EXPECT_EQ(VantleAppDelegate::usedSizeInPath(folder), 123u + folderSize);
}

// The parameter is built from the kind, model and system version of the applied profile.
// wireServices is called after each profile change so the API reads the new one; the phone profile
// is restored at the end.
TEST_F(AppDelegateTest, TheDeviceParameterComesFromTheDeviceProfile) {
    struct Case {
        ui::DeviceProfile profile;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {ui::DeviceProfile::phone(), "iPhone_iPhone4,1_iOS_"},
        {ui::DeviceProfile::phone568(), "iPhone_iPhone5,1_iOS_"},
        {ui::DeviceProfile::tablet(), "iPad_iPad2,1_iOS_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        ui::applyDeviceProfile(c.profile);
        AppHandOffs::wireServices();
        EXPECT_EQ(VantleAPI::deviceParameter(), c.prefix + c.profile.systemVersion);
    }
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
}

// The device name holds an apostrophe, an ampersand and a '#', yet it parses back unchanged, so
// every value is escaped. A raw '#' would end the query and start a fragment, dropping the rest.
TEST_F(AppDelegateTest, TheInstallReportEscapesEveryValue) {
    ui::DeviceProfile profile = ui::DeviceProfile::phone();
    profile.deviceName = "Ann's phone & more #1";
    ui::applyDeviceProfile(profile);
    auto url = VantleAppDelegate::installReportURL();
    ASSERT_TRUE(url.has_value());
    auto parsed = fnd::URL::parse(*url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->path, "/api/phohome");
    std::map<std::string, std::string> items;
    for (const auto& [k, v] : parsed->queryItems())
        items[k] = v;
    EXPECT_EQ(items.size(), 8u); // no "Update": nothing stored
    EXPECT_EQ(items["Name"], "Ann's phone & more #1");
    EXPECT_EQ(items["Key"], "0");
    EXPECT_EQ(items["Model"], profile.model);
    // The UUID is sent without dashes.
    EXPECT_EQ(items["UUID"].find('-'), std::string::npos);
    EXPECT_EQ(url->find('#'), std::string::npos);

    // A stored bundle version equal to the bundle's: nothing to send; another one: "Update=yes".
    const auto bundleVersion = fnd::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion");
    ASSERT_TRUE(bundleVersion.has_value());
    // The bundle's own version is stored first, so the only difference is the stored value.
    defaults().setString("CFBundleVersion", *bundleVersion);
    EXPECT_FALSE(VantleAppDelegate::installReportURL().has_value());
    defaults().setString("CFBundleVersion", "0.9");
    auto update = VantleAppDelegate::installReportURL();
    ASSERT_TRUE(update.has_value());
    // Update=yes is the last query item, after the eight checked above.
    EXPECT_TRUE(update->ends_with("&Update=yes"));
}

// The help pages show only on a phone, of either size, whose stored help version is missing or
// differs from the app's. In every other case the launch cover is presented. The key is set or
// removed per case, replacing what the constructor stored.
TEST_F(AppDelegateTest, TheFirstActivationShowsTheHelpPagesOnlyOnAPhoneNotReadForThisVersion) {
    struct Case {
        const char* story;
        ui::DeviceProfile profile;
        std::optional<std::string> read;
        bool help;
    };
    const std::vector<Case> cases = {
        {"a phone's first launch", ui::DeviceProfile::phone(), std::nullopt, true},
        {"a phone after an update", ui::DeviceProfile::phone568(), "0.9", true},
        {"a phone that read them", ui::DeviceProfile::phone(), AppInfoHelper::appVersion(), false},
        {"a tablet's first launch", ui::DeviceProfile::tablet(), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        ui::applyDeviceProfile(c.profile);
        if (c.read)
            defaults().setString("HelpViewReadVersion", *c.read);
        else
            defaults().removeObjectForKey("HelpViewReadVersion");
        auto delegate = launch();
        auto modal = delegate->window()->rootViewController()->presentedViewController();
        EXPECT_EQ(dynamic_cast<HelpViewController*>(modal.get()) != nullptr, c.help);
        EXPECT_EQ(dynamic_cast<StartupViewController*>(modal.get()) != nullptr, !c.help);
        // Once the launch has drained, the delegate no longer counts as cold launching in any
        // case.
        EXPECT_FALSE(delegate->isColdLaunching());
        relaunchProcess();
    }
}

// The shot covers the phone profile's full screen in pixels; with no modal left, it shows the tab
// bar with tab 0 selected.
TEST_F(AppDelegateTest, TheFirstScreenShowsTheFourTabs) {
    // A signed-in user meets the tabs once the launch cover has left (others meet the login).
    auto delegate = launchSignedIn();
    ASSERT_TRUE(m_launched);
    auto tabs = delegate->tabBarController();
    EXPECT_EQ(tabs->tabBar().itemCount(), 4u);
    EXPECT_EQ(tabs->tabBar().selectedIndex(), std::optional<std::size_t>(0));
    const gfx::Image shot = ui::Window::renderScreen();
    EXPECT_EQ(shot.pixelWidth(), 640);
    EXPECT_EQ(shot.pixelHeight(), 960);
    EXPECT_EQ(delegate->window()->rootViewController()->presentedViewController(), nullptr);
    // The PNG is written only when VANTLE_TEST_SHOTS names a folder.
    if (const char* dir = std::getenv("VANTLE_TEST_SHOTS")) {
        EXPECT_TRUE(shot.writePNG(fs::path(dir) / "app-tabs.png"));
    }
}

// The storylet store's download failures reach the screen through what the launch wired.
TEST_F(AppDelegateTest, DownloadFailuresReachTheScreen) {
    // The launch fills DataHelper's hooks, and each hook must reach the screen. The alert hook
    // shows a two-button alert with the given tag. The pop-up hook works from another thread and
    // expires after ten seconds. The notification hook reaches the application.
    auto delegate = launchSignedIn();
    const StoryletPlatformHooks& hooks = DataHelper::localHelper().hooks();
    ASSERT_TRUE(hooks.showDownloadFailedAlert);
    ASSERT_TRUE(hooks.showFailurePopup);

    hooks.showDownloadFailedAlert(
        {"Download Failed", "try another location", "No", "Yes", DataHelper::kDownloadFailedAlertTag, {}});
    runUntilIdle();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->tag(), DataHelper::kDownloadFailedAlertTag);
    EXPECT_EQ(alerts[0]->numberOfButtons(), 2);
    // Button 0 dismisses the alert so it does not count against later checks.
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    runUntilIdle();

    // The pop-up may be asked for from a download's worker thread.
    std::thread([&] { hooks.showFailurePopup("Download One or more Tasks Failed..."); }).join();
    runUntilIdle();
    auto popup = NonblockingAlertView::currentAlert();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->label()->text(), "Download One or more Tasks Failed...");
    advance(10);
    EXPECT_EQ(NonblockingAlertView::currentAlert(), nullptr);

    // Finished downloads notify through the application object and raise the badge.
    ASSERT_TRUE(hooks.scheduleLocalNotification);
    ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    ui::LocalNotification note;
    note.alertBody = "x is downloaded";
    // The badge is one above the hooks' current count, the number a further finished download
    // would carry.
    note.applicationIconBadgeNumber = hooks.applicationIconBadgeNumber() + 1;
    hooks.scheduleLocalNotification(note);
    runUntilIdle();
    EXPECT_EQ(ui::Application::shared().presentedLocalNotifications().size(), 1u);
}

// The launch keeps the account in the keychain file and registers the device with the push host
// through the platform's token delivery.
TEST_F(AppDelegateTest, TheLaunchStartsThePlatformServices) {
    // Checks that the launch saves the account to a keychain file under the app home and asks for
    // remote notifications. The device token and an analytics session are written after the drain.
    // After a relaunch with the in-memory account cleared, the launch reads u9 and t9 back from
    // that file.
    auto delegate = launch();
    ASSERT_TRUE(m_launched);
    AppUserAuthentication::saveUserId("u9", "t9", "x@y.z", "X", "X Y");
    EXPECT_TRUE(fs::exists(home() / "Library" / "Keychain"));
    EXPECT_NE(ui::Application::shared().enabledRemoteNotificationTypes(), 0u);
    // The token arrives on a later turn and is kept for the next launch.
    runUntilIdle();
    EXPECT_TRUE(fs::exists(fnd::AppHome::applicationSupport() / "Push" / "device-token"));
    // The after-launch operations started the analytics session.
    auto lines = fnd::readFile(fnd::AppHome::applicationSupport() / "Analytics" / "events.jsonl");
    ASSERT_TRUE(lines.has_value());
    EXPECT_NE(lines->find("\"session\""), std::string::npos);

    relaunchProcess();
    // Clearing the in-memory account means the ids checked below can only come from the keychain
    // file on disk.
    AppUserAuthentication::resetForTesting();
    auto again = launch();
    EXPECT_EQ(AppUserAuthentication::userId(), std::optional<std::string>("u9"));
    EXPECT_EQ(AppUserAuthentication::token(), std::optional<std::string>("t9"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Nothing the user has is lost at launch and exit.

namespace {

using testing_support::ReadOnlyFolder;

// The error_code overload reports a missing file without throwing, so a deleted log and an emptied
// one both read 0.
std::size_t fileSizeOrZero(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? 0 : std::size_t(size);
}

// A second connection opens the existing store in SQLite's exclusive locking mode and writes once.
// SQLite then keeps the lock after the commit, for as long as "other" is alive. The launch must
// fail with that message, without moving the store aside as unreadable and without an alert.
TEST_F(AppDelegateTest, AStoreAnotherCopyHoldsStopsTheLaunchWithAClearMessageAndRenamesNothing) {
    const fs::path file = fnd::AppHome::applicationSupport() / "Vantle.sqlite";
    {
        fs::create_directories(file.parent_path());
        auto context = store::Context::open(file.string(), vantleModel());
        ASSERT_TRUE(context);
    }
    store::OpenOptions o;
    // create = false opens only the file made above and never makes a new one.
    o.create = false;
    auto other = store::Database::open(file.string(), o);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; CREATE TABLE held (x); COMMIT"));

    auto delegate = launch();
    EXPECT_FALSE(m_launched);
    ASSERT_TRUE(delegate->storeError().has_value());
    EXPECT_EQ(delegate->storeError()->describe(), "another copy of Vantle is using this data");
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Vantle.sqlite.unreadable-"))
            << entry.path();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(AppDelegateTest, AReadOnlyHomeStopsTheLaunchBeforeAnythingIsLost) {
    const fs::path support = fnd::AppHome::applicationSupport();
    fs::create_directories(support / "DownloadedData");
    // The folder stays read-only while readOnly is alive, here to the end of the test.
    ReadOnlyFolder readOnly(support);
    // When running as root the permissions do not hold, so the test is skipped rather than passing
    // for the wrong reason.
    if (!readOnly.inForce()) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    auto delegate = launch();
    EXPECT_FALSE(m_launched);
    ASSERT_TRUE(delegate->storeError().has_value());
    // The message names the Application Support path, so the user can tell which folder is at
    // fault.
    EXPECT_NE(delegate->storeError()->describe().find(support.string()), std::string::npos)
        << delegate->storeError()->describe();
}

// Once the settings cannot be saved, the first flush shows one alert, a second flush shows none,
// and the unsaved value stays readable in memory.
TEST_F(AppDelegateTest, SettingsThatCannotBeWrittenAreToldToTheUserOnce) {
    auto delegate = launch();
    ASSERT_TRUE(m_launched);
    // Alerts raised by the launch are dismissed first, so the count below holds only the write
    // failure.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    // The settings file's place is taken by a folder: every write of the settings fails from now on.
    const fs::path settings = defaults().file();
    fs::remove(settings);
    // A non-empty folder in the file's place cannot be replaced by a file, so every write fails.
    fs::create_directories(settings / "blocked");
    defaults().setString("unsaved", "value");

    delegate->flushData();
    runUntilIdle();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), fnd::L("store.write.title"));
    alerts[0]->dismissWithClickedButtonIndex(0, false);

    delegate->flushData();
    runUntilIdle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(defaults().stringForKey("unsaved"), "value"); // kept for the next attempt
    // The folder is removed so later tests can write their settings again.
    fs::remove_all(settings);
}

// Only hidden files in the app's own folders that end in ".part-" or ".tmp-" plus six characters
// are swept. In tmp, only package files with the import's 32-character names are swept, whether
// partial or finished. Visible names, longer suffixes, files in Documents, other names in tmp and
// the 31-character name are all kept.
TEST_F(AppDelegateTest, TemporaryFilesOfAKilledProcessAreSweptAtLaunchAndNothingElse) {
    const fs::path downloads = fnd::AppHome::applicationSupport() / "DownloadedData";
    // The preferences folder is the one holding the settings file, so the sweep of a half-written
    // settings copy is tested where it would occur.
    const fs::path preferences = defaults().file().parent_path();
    fs::create_directories(downloads);
    fs::create_directories(preferences);
    struct Story {
        fs::path path;
        bool swept;
    };
    const Story stories[] = {
        {downloads / ".7.mp3.part-a1B2c3", true},
        {downloads / ".7.lrc.tmp-Zz9y8X", true},
        {preferences / ".com.example.vantle.plist.tmp-q1w2e3", true},
        {fnd::AppHome::caches() / ".page-1.json.tmp-abcdef", true},
        {downloads / "7.mp3", false},
        {downloads / "notes.part-abcdef", false},              // not hidden: not ours
        {downloads / ".7.mp3.part-toolongname", false},        // not mkstemp's
        {fnd::AppHome::documents() / ".x.part-abcdef", false}, // the user's own folder
        // The app home's "tmp": a package download cut short and one whose import never came; the
        // rest is not the application's.
        {fnd::AppHome::temporary() / ".0123456789ABCDEF0123456789ABCDEF.zqsdic.part-a1B2c3", true},
        {fnd::AppHome::temporary() / "FEDCBA9876543210FEDCBA9876543210.zqsdic", true},
        {fnd::AppHome::temporary() / "EngJpn.zqsdic", false},
        {fnd::AppHome::temporary() / "FEDCBA9876543210FEDCBA987654321.zqsdic", false},
        {fnd::AppHome::temporary() / ".EngJpn.zqsdic.part-a1B2c3", false},
        {fnd::AppHome::temporary() / "report.txt", false},
    };
    // Each parent folder is made first, since Caches and tmp need not exist before a launch.
    for (const auto& s : stories) {
        fs::create_directories(s.path.parent_path());
        std::ofstream(s.path) << "x";
    }
    launch();
    ASSERT_TRUE(m_launched);
    for (const auto& s : stories)
        EXPECT_EQ(!fs::exists(s.path), s.swept) << s.path;
}

// With the app home's "tmp" a link to a folder of the user's, the launch sweeps nothing there, not
// even files named as a download names its package: the folder is not the application's.
TEST_F(AppDelegateTest, ALinkInThePlaceOfTmpLeadsTheLaunchsSweepNowhere) {
    // The user's folder lies outside the app home. Once tmp is replaced by a link to it, the sweep
    // must leave even files named like the import's downloads there.
    testing_support::TempFolder users;
    const fs::path named = users.path() / "FEDCBA9876543210FEDCBA9876543210.zqsdic";
    const fs::path part = users.path() / ".0123456789ABCDEF0123456789ABCDEF.zqsdic.part-a1B2c3";
    std::ofstream(named) << "PK\x03\x04 the user's";
    std::ofstream(part) << "PK\x03\x04 the user's too";
    const fs::path tmp = fnd::AppHome::temporary();
    fs::remove_all(tmp);
    fs::create_directories(tmp.parent_path());
    fs::create_directory_symlink(users.path(), tmp);
    launch();
    ASSERT_TRUE(m_launched);
    EXPECT_TRUE(fs::exists(named));
    EXPECT_TRUE(fs::exists(part));
}

// A saved row first sits in the write-ahead log, since the log is non-empty after the save. After
// terminate the log is empty or gone, and a copy of the main file alone opened elsewhere still
// holds the row. Copying the file means the check cannot read from a leftover log.
TEST_F(AppDelegateTest, AfterTheApplicationEndsTheStoreFileAloneHoldsTheRows) {
    auto delegate = launch();
    ASSERT_TRUE(m_launched);
    auto context = delegate->managedObjectContext();
    ASSERT_NE(context, nullptr);
    // The generic insert and setValue need no typed News class.
    auto row = context->insert("News");
    ASSERT_TRUE(row);
    ASSERT_TRUE((*row)->setValue("newsID", fnd::Value("kept-1")));
    ASSERT_TRUE(context->save());
    const fs::path file = fnd::AppHome::applicationSupport() / "Vantle.sqlite";
    EXPECT_GT(fileSizeOrZero(file.string() + "-wal"), 0u);

    ui::Application::shared().terminate();
    runUntilIdle();
    // Either a truncated or a removed log reads 0 through fileSizeOrZero.
    EXPECT_EQ(fileSizeOrZero(file.string() + "-wal"), 0u);
    const fs::path copy = fnd::AppHome::documents() / "copy.sqlite";
    fs::create_directories(copy.parent_path());
    // The copy has no "-wal" file beside it, so the fetch below can only read rows from the main
    // file.
    fs::copy_file(file, copy);
    auto alone = store::Context::open(copy.string(), vantleModel());
    ASSERT_TRUE(alone);
    store::FetchRequest request("News");
    auto rows = (*alone)->fetch(request);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]->get<std::string>("newsID"), "kept-1");
}

} // namespace
