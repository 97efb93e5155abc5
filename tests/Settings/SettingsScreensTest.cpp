// The settings tab: cells by row type, the root table and its actions, the web page's caught
// links, the choice lists, the editable list and its entry editor, disk usage with clearing all
// data, and the account screen; the download location and the account page against the loopback
// service over real HTTP. Pictures of the screens go to ui-test-output/ for people to look at.
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include "Classes/API/AppUserAuthViewController.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/AppHandOffs.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/WordListSyncController.h"
#include "Classes/Settings/AccountInformationViewController.h"
#include "Classes/Settings/DiskUsageViewController.h"
#include "Classes/Settings/SettingCell.h"
#include "Classes/Settings/SettingsEditViewController.h"
#include "Classes/Settings/SettingsEditableMultiViewController.h"
#include "Classes/Settings/SettingsMultiViewController.h"
#include "Classes/Settings/SettingsScreens.h"
#include "Classes/Settings/SettingsViewController.h"
#include "Classes/Settings/SettingsWebViewController.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSyncManager.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Classes/Views/ProgressAlertView.h"
#include "Classes/Views/ResetHelper.h"

#include "Classes/Views/LoadingIndicatorView.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/NumberFormatter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Sets the dictionary's question hook, keeping the others.
void setConfirmPresenter(DictionaryHooks::ConfirmPresenter presenter) {
    auto hooks = DictionaryHooks::hooks();
    hooks.confirm = std::move(presenter);
    // Passing a null presenter, as TearDown does, removes the question hook while keeping the
    // rest.
    DictionaryHooks::setHooks(std::move(hooks));
}

fnd::UserDefaults& defaults() {
    return fnd::UserDefaults::standardUserDefaults();
}

// Lets rows be written inline as dictionary literals.
SettingRow row(fnd::Dictionary fields) {
    return fields;
}

// A request carrying only a URL, used to ask the web page whether it may load that address.
net::Request request(const std::string& url) {
    net::Request r;
    r.url = url;
    return r;
}

// Counts one notification name while alive.
struct NotificationCounter {
    // The observer lambda captures this, so the counter must stay at one address while its token
    // is alive; the null sender accepts posts from any object.
    explicit NotificationCounter(const char* name)
        : token(fnd::NotificationCenter::defaultCenter().addObserver(name, nullptr,
                                                                     [this](const fnd::Notification& n) {
                                                                         ++count;
                                                                         // Each notification's user info is kept so tests can
                                                                         // check what was announced.
                                                                         infos.push_back(n.userInfo);
                                                                     })) {}
    int count = 0;
    std::vector<fnd::Dictionary> infos;
    std::unique_ptr<fnd::ObserverToken> token;
};

// Runs against a loopback service process shared by the suite as s_double, on top of the
// application test environment; serviceOptions configures that process.
class SettingsScreensTest
    : public testing_support::ServiceDoubleSuite<SettingsScreensTest, testing_support::AppTest> {
public:
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        // Three accounts the service accepts. signIn uses the first; the web-session test switches
        // between the second and the third.
        auto options = testing_support::ServiceDoubleProcess::Options::withUsers(
            {"u7:tok7:ann@example.com:pw:Ann", "u1000:tokbob:bob@example.com:pw:Bob",
             "u8:tok8:bea@example.com:pw:Bea"});
        // The sample data holds the dictionary packages the service lists on its page.
        options.dataDir = VANTLE_SAMPLE_STORYLETS;
        return options;
    }

protected:
    // Every test starts from a reset animator and application, the phone profile, forced
    // reachability, a US English locale and an empty settings cache.
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        net::Reachability::setOverride(true);
        fnd::setCurrentLocaleIdentifier("en_US");
        SettingsDescription::resetCache();
        // The question hook records each question's title and message and answers with answerYes,
        // so tests decide confirmations without any alert.
        setConfirmPresenter([this](const std::string& title, const std::string& message, const std::string&,
                                   const std::string&, std::function<void(bool)> answer) {
            questions.push_back(title + " | " + message);
            answer(answerYes);
        });
        // Authentication and cookies are cleared so no session from an earlier test remains.
        AppUserAuthentication::resetForTesting();
        net::CookieStorage::shared()->removeAll();
    }
    void TearDown() override {
        // Visible alerts are dismissed first so their callbacks cannot run into the next test.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        setConfirmPresenter(nullptr);
        net::Reachability::setOverride(std::nullopt);
        fnd::setCurrentLocaleIdentifier(std::nullopt);
        ResetHelper::sharedHelper().setHooks({});
        DataHelper::localHelper().setTaskCount(0);
        AppUserAuthentication::resetForTesting();
        // The screens are released first. Then the loop is drained and background jobs are waited
        // on, and only after that are the animator and application reset.
        nav.reset();
        window.reset();
        runUntilIdle();
        fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds);
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }

    // The screen at the bottom of a navigation controller in a key window, as the tab shows it.
    template <typename T> std::shared_ptr<T> show(std::shared_ptr<T> screen) {
        // Each call builds a new window and navigation controller, so a screen shown earlier is
        // released unless the test keeps it.
        window = std::make_shared<ui::Window>();
        // The root is an empty view controller, so the screen sits one level deep; a count of one
        // view controller later means the screen popped itself.
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(screen, false);
        settle();
        return screen;
    }
    // Drains the loop, advances the test clock by 1 so timers and animations fire, then drains
    // again for the work they queue.
    void settle() {
        runUntilIdle();
        advance(1);
        runUntilIdle();
    }
    // Lays out first so the snapshot shows final frames; the file goes to ui-test-output under the
    // working directory, and a failed write fails the test.
    void picture(const std::string& name) {
        window->layoutIfNeeded();
        const auto dir = std::filesystem::current_path() / "ui-test-output";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(window->snapshot().writePNG(dir / name).has_value());
    }
    // Where the root table shows the row of this Key.
    static std::optional<ui::IndexPath> rowWithKey(SettingsViewController& root, const std::string& key) {
        // Walks every section and row in order and returns the first position whose row has the
        // key; rowAt must hold a row at every position the table reports.
        ui::TableView& table = *root.tableView();
        for (long section = 0; section < table.numberOfSections(); ++section)
            for (long r = 0; r < table.numberOfRows(section); ++r)
                if (root.rowAt({section, r}).value()["Key"].asString() == key)
                    return ui::IndexPath{section, r};
        return std::nullopt;
    }
    // The most recently shown visible alert, or null when none is up.
    static std::shared_ptr<ui::AlertView> lastAlert() {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Stores the first service account as signed in without asking the service.
    void signIn() {
        AppUserAuthentication::saveUserId("u7", "tok7", std::string("ann@example.com"), std::string("Ann"),
                                          std::nullopt);
    }

    // Signed in against the loopback service; the download location's row.
    SettingRow signInWithTheService() {
        // A copy of the build settings with the API host pointed at the loopback service is
        // installed, so account calls reach the double.
        BuildSettings settings = *BuildSettings::shared();
        settings.apiHost = s_double->baseURL();
        BuildSettings::setShared(settings);
        signIn();
        // Main section 1, row 1 is the CDN location row.
        return *SettingsDescription::getSettingDictionaryFrom(1, 1);
    }

    std::vector<std::string> questions;
    bool answerYes = true;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
};

// ---- cells ----

TEST_F(SettingsScreensTest, RowPositionsInASection) {
    // positionForRow's code for each row in sections of 1 to 4 rows: a lone row gets 3, the first
    // row 0, the last 2 and any middle row 1.
    const std::vector<std::vector<int>> expected = {{3}, {0, 2}, {0, 1, 2}, {0, 1, 1, 2}};
    for (std::size_t n = 1; n <= expected.size(); ++n) {
        std::vector<int> got;
        for (long r = 0; r < long(n); ++r)
            got.push_back(SettingBasicCell::positionForRow(r, long(n)));
        EXPECT_EQ(got, expected[n - 1]) << n << " rows";
    }
}

// setCellData reads the row's type, stores the Default when nothing is stored, and builds the
// controls to match.
TEST_F(SettingsScreensTest, CellsShowEachTypeAndWriteChanges) {
    SettingCell cell;
    cell.setFrame({0, 0, 320, 46});
    // A switch row shown for the first time stores its default and shows it.
    cell.setCellData(row({{"Key", "autoPlay"}, {"Type", "OnOff"}, {"Default", "1"}, {"Label", "Play"}}));
    EXPECT_EQ(cell.cellType(), 1);
    EXPECT_EQ(defaults().stringForKey("autoPlay"), "1");
    ASSERT_TRUE(cell.valueSwitch());
    EXPECT_TRUE(cell.valueSwitch()->isOn());
    // In a 320-wide cell the switch's right edge sits at 290.
    EXPECT_EQ(cell.valueSwitch()->frame().maxX(), 290);
    NotificationCounter changes(kSettingChangedNotification);
    cell.valueSwitch()->setOn(false);
    // Sending ValueChanged, as a tap would, stores "0" and posts exactly one setting-changed
    // notification.
    cell.valueSwitch()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_EQ(defaults().stringForKey("autoPlay"), "0");
    EXPECT_EQ(changes.count, 1);

    // The same cell reused for an action row: the switch goes, the stored text shows.
    defaults().setString("support", "mail us");
    cell.setCellData(row({{"Key", "support"}, {"Type", "Action"}, {"Label", "Support"}}));
    // Reusing the cell for another type hides the switch rather than removing it, so valueSwitch
    // stays non-null.
    EXPECT_TRUE(cell.valueSwitch()->isHidden());
    EXPECT_EQ(cell.detailTextLabel().text(), "mail us");

    struct Case {
        const char* name;
        SettingRow row;
        std::optional<std::string> stored;
        std::string detail;
    };
    const fnd::Array titles{"A", "B", "C"};
    // Multi rows show the title at the stored index. An index past the titles, or an empty title
    // list, shows empty text instead of failing. A row with no Key has no stored value and no
    // detail.
    const std::vector<Case> cases = {
        {"choice within the titles", row({{"Key", "m"}, {"Type", "Multi"}, {"Titles", titles}}), "2", "C"},
        {"choice beyond the titles", row({{"Key", "m"}, {"Type", "Multi"}, {"Titles", titles}}), "7", ""},
        {"choice without titles", row({{"Key", "m"}, {"Type", "Multi"}, {"Titles", fnd::Array{}}}), "0", ""},
        {"row without Key", row({{"Label", "Just a label"}}), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only cases with a stored value write one; the row-without-Key case leaves "m" as the
        // previous case set it.
        if (c.stored) defaults().setString("m", *c.stored);
        cell.setCellData(c.row);
        EXPECT_EQ(cell.detailTextLabel().text(), c.detail);
        EXPECT_TRUE(cell.valueSwitch()->isHidden());
    }
    // After the loop the cell holds the row without a Key, whose type code is 0.
    EXPECT_EQ(cell.cellType(), 0); // a row without Key has no type
}

// The text Default 0.2 sets the slider's starting value. Each move posts one notification and
// stores a real number, not text, so the last move (0.8) is what remains.
TEST_F(SettingsScreensTest, EverySliderMoveIsStoredAsANumberAndAnnounced) {
    SettingCell cell;
    cell.setFrame({0, 0, 320, 46});
    cell.setCellData(row({{"Key", "volume"}, {"Type", "Slider"}, {"Default", "0.2"}}));
    ASSERT_TRUE(cell.valueSlider());
    EXPECT_DOUBLE_EQ(cell.valueSlider()->value(), 0.2);
    NotificationCounter changes(kSettingChangedNotification);
    for (double v : {0.4, 0.5, 0.7, 0.8}) {
        cell.valueSlider()->setValue(v);
        cell.valueSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }
    EXPECT_EQ(changes.count, 4);
    const auto stored = defaults().objectForKey("volume");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isReal());
    EXPECT_DOUBLE_EQ(stored->asDouble().value_or(0), 0.8);
}

// ---- tables and root actions ----

TEST_F(SettingsScreensTest, DetailPagesAreWebAddressesOnlyForHttpAndHttps) {
    struct Case {
        const char* address;
        bool web;
    };
    for (const auto& c : {Case{"HTTPS://h/p", true}, Case{"http://x/y", true}, Case{"ftp://x", false},
                          Case{"about.html", false}}) {
        // isWebAddress matches the scheme regardless of case.
        EXPECT_EQ(settings_screens::isWebAddress(c.address), c.web) << c.address;
        auto page = std::dynamic_pointer_cast<SettingsWebViewController>(settings_screens::screenForRow(
            row({{"Key", "p"}, {"Type", "DetailHtml"}, {"Default", c.address}}), "Page"));
        ASSERT_TRUE(page);
        // A DetailHtml row always opens a web page: with a URL for web addresses and a bundle file
        // name otherwise, never both.
        EXPECT_EQ(page->url().has_value(), c.web) << c.address;
        EXPECT_EQ(page->fileName().empty(), c.web) << c.address;
    }
}

// "About Vantle" opens the page of the learner's language: the row's per-language default names it,
// and the page shown holds that language's text.
TEST_F(SettingsScreensTest, TheAboutPageIsInTheLearnersLanguage) {
    struct Case {
        const char* language;
        const char* file;
        const char* text;  // a sentence of the page
        const char* other; // the same sentence in the other language
    };
    const Case cases[] = {
        {"en", "about.html", "Press on a word to look it up", "単語を長押しすると"},
        {"ja", "about_ja.html", "単語を長押しすると意味を調べられ", "Press on a word"},
    };
    // The root is rebuilt for each language so its rows pick up that language's defaults.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        fnd::Bundle::mainBundle().setPreferredLanguage(c.language);
        auto root = show(std::make_shared<SettingsViewController>());
        auto table = root->tableView();
        const auto about = rowWithKey(*root, "AboutPage");
        ASSERT_TRUE(about);
        // Scrolling first makes the row's cell exist before it is selected.
        table->scrollToRow(*about, ui::TableViewScrollPosition::Middle, false);
        root->didSelectRow(*table, *about);
        settle();
        // Selecting the row pushed the page, so it is now the top of the navigation stack.
        auto page = std::dynamic_pointer_cast<SettingsWebViewController>(nav->viewControllers().back());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->fileName(), c.file);
        ASSERT_TRUE(
            runUntil([&] { return !page->webView()->isLoading() && !page->webView()->plainText().empty(); }));
        const std::string text = page->webView()->plainText();
        // The page must hold this language's sentence and not the other language's.
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.find(c.other), std::string::npos) << text;
    }
    // The language is set back so later tests read English.
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
}

// The background picture is a 40-point tile: repeated, the screen's left margin (outside the
// grouped cells) shows the same pixels every 40 points down; stretched, it would be one smear.
TEST_F(SettingsScreensTest, TheBackgroundIsTiledNotStretched) {
    auto root = show(std::make_shared<SettingsViewController>());
    window->layoutIfNeeded();
    // The picture is checked on the table's background view, which must be at least 300 points
    // tall to cover several periods.
    auto background = root->tableView()->backgroundView();
    ASSERT_TRUE(background);
    ASSERT_GE(background->bounds().height(), 300);
    const gfx::Image shot = background->snapshot(2);
    const int period = 80; // 40 points at scale 2
    int differing = 0, compared = 0;
    // Samples every 7th row and every 11th column. Each sample is compared with the pixel one
    // period down and one period across, so a tiled picture shows no difference. More than 1000
    // comparisons are required so the check cannot pass on too few samples.
    for (int y = 0; y + period < shot.pixelHeight(); y += 7)
        for (int x = 0; x + period < shot.pixelWidth(); x += 11) {
            compared += 2;
            if (shot.pixel(x, y) != shot.pixel(x, y + period)) ++differing;
            if (shot.pixel(x, y) != shot.pixel(x + period, y)) ++differing;
        }
    ASSERT_GT(compared, 1000);
    EXPECT_EQ(differing, 0);
}

TEST_F(SettingsScreensTest, RootTableShowsTheResourceAndResetsOnlyWhenAsked) {
    auto root = show(std::make_shared<SettingsViewController>());
    auto table = root->tableView();
    ASSERT_EQ(table->numberOfSections(), 5);
    EXPECT_EQ(table->numberOfRows(1), 5);
    // The footer shows the version after " v".
    EXPECT_NE(root->footerLabel()->text().find(" v"), std::string::npos);
    // This first display of the rows is what stores their defaults.
    picture("settings-root-phone.png");
    // Showing the rows stored their defaults.
    EXPECT_EQ(defaults().stringForKey("autoScroll"), "1");
    defaults().setString("autoScroll", "0");
    // Signing in lets the reset be seen ending the session.
    signIn();

    // The reset row sits in the last section.
    const long last = table->numberOfSections() - 1;
    long resetRow = -1;
    // Keeps the last match; the test needs the reset row to appear somewhere in the last section.
    for (long r = 0; r < table->numberOfRows(last); ++r)
        if (root->rowAt({last, r}).value()["Key"].asString() == "ResetSettings") resetRow = r;
    ASSERT_GE(resetRow, 0);
    // Answer 0 taps Cancel and answer 1 taps Reset. The same row is selected both times, and after
    // either answer the selection must be cleared.
    for (long answer : {0L, 1L}) {
        SCOPED_TRACE(answer == 0 ? "Cancel" : "Reset");
        table->scrollToRow({last, resetRow}, ui::TableViewScrollPosition::Middle, false);
        table->selectRow(ui::IndexPath{last, resetRow}, false);
        root->didSelectRow(*table, {last, resetRow});
        // Selecting the row raises the reset alert, tagged so the controller can tell it apart
        // from other alerts.
        auto alert = root->resetAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), SettingsViewController::kResetAlertTag);
        alert->tapButton(answer);
        settle();
        // Selection is cleared whichever button was tapped.
        EXPECT_FALSE(table->indexPathForSelectedRow());
        if (answer == 0) {
            EXPECT_EQ(defaults().stringForKey("autoScroll"), "0");
            EXPECT_TRUE(AppUserAuthentication::isAuthorized());
        } else {
            // Nothing half signed out: the settings and the account went together.
            EXPECT_NE(defaults().stringForKey("autoScroll"), "0");
            EXPECT_FALSE(AppUserAuthentication::isAuthorized());
            EXPECT_FALSE(AppUserAuthentication::nickname());
        }
    }
}

// A Sets row opens a nested Sets screen built from its SubSettings: a list of section titles, then
// one list of rows per section. The nested screen drops rows not meant for this target and passes
// action rows to the outer screen's delegate.
TEST_F(SettingsScreensTest, ActionsInNestedSetsReachTheRoot) {
    struct Recorder : SettingsSetsViewControllerDelegate {
        std::vector<std::string> keys;
        void handleActions(const SettingRow& r) override {
            keys.push_back(r.at("Key").asString().value_or(""));
        }
    };
    auto recorder = std::make_shared<Recorder>();
    auto outer = std::make_shared<SettingsSetsViewController>();
    outer->setDelegate(recorder);
    const SettingRow sets =
        row({{"Key", "more"},
             {"Type", "Sets"},
             {"Label", "More"},
             {"SubSettings",
              fnd::Array{fnd::Array{"Inner"}, fnd::Array{row({{"Key", "hidden"},
                                                              {"Type", "Action"},
                                                              {"NotForTargets", fnd::Array{"VantleApp"}}}),
                                                         row({{"Key", "feedback"}, {"Type", "Action"}})}}}});
    // One section holding one row: the inner list is wrapped in a value, so no compiler can read the
    // braces as a copy of the inner list.
    outer->setSectionData(fnd::Array{fnd::Value(fnd::Array{sets})});
    show(outer);
    // Selecting the Sets row pushes the inner screen.
    outer->didSelectRow(*outer->tableView(), {0, 0});
    settle();
    auto inner = std::dynamic_pointer_cast<SettingsSetsViewController>(nav->viewControllers().back());
    ASSERT_TRUE(inner);
    ASSERT_NE(inner, outer);
    // Only one of the two inner rows is left after filtering.
    EXPECT_EQ(inner->tableView()->numberOfRows(0), 1); // the row not for this target is gone
    inner->didSelectRow(*inner->tableView(), {0, 0});
    // Only the remaining row, feedback, reaches the recorder.
    EXPECT_EQ(recorder->keys, (std::vector<std::string>{"feedback"}));
}

TEST_F(SettingsScreensTest, SupportMailGoesToTheSupportAddress) {
    const std::string url = SettingsViewController::mailURL("mail.title.support");
    // The URL starts with mailto, the support address and a subject. The percent-escaped body
    // begins with a line break, then "Model: " and the device model.
    EXPECT_EQ(url.rfind("mailto:" + BuildSettings::shared()->supportAddress + "?subject=", 0), 0u) << url;
    EXPECT_NE(url.find("&body=%0AModel%3A%20iPhone"), std::string::npos) << url;
}

// ---- the web page ----

TEST_F(SettingsScreensTest, WebPageActsOnlyOnTappedDictionaryLinksAndAsksFirst) {
    // Records registrations made from the page and counts requests to close the pages.
    struct Delegate : SettingsWebViewControllerDelegate {
        std::vector<std::pair<std::string, std::string>> added;
        int popped = 0;
        void setEditableTitle(const std::string& t, const std::string& v) override {
            added.emplace_back(t, v);
        }
        void justPopUp() override { ++popped; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto page = std::make_shared<SettingsWebViewController>();
    page->setDelegate(delegate);
    show(page);
    // The dictionary template points at the double and keeps its %@ placeholder; it is
    // percent-escaped inside the registration link's ZqURL.
    const std::string dictPage = s_double->baseURL() + "/dict?q=%@";
    const std::string link = "zqvantlepro://addurltype?zqname=Loop&ZqURL=" + fnd::percentEscape(dictPage);
    // Three links: a lower-case registration link, a package link to port 1, and an ordinary link
    // whose query merely contains a registration address.
    page->webView()->loadHTMLString(
        "<p><a href=\"" + link +
            "\">add</a> <a href=\"http://127.0.0.1:1/pack/en.zqsdic\">"
            "package</a> <a href=\"x?ZqVantlePro://addURLType?ZqName=A&amp;ZqURL=b\">late</a></p>",
        "http://127.0.0.1:1/");
    settle();
    ui::WebView& web = *page->webView();
    // Not tapped: a redirect or a script reaching the same link does nothing.
    EXPECT_FALSE(page->shouldStartLoadWithRequest(web, request(link), ui::WebViewNavigationType::Other));
    EXPECT_FALSE(page->shouldStartLoadWithRequest(web, request("http://h/a.zqsdic"),
                                                  ui::WebViewNavigationType::Other));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(delegate->added.empty());

    // Tapped, written in lower case: asked first with the name and the host, then registered.
    ASSERT_TRUE(web.clickLink("add"));
    settle();
    ASSERT_EQ(questions.size(), 1u);
    // The question names the entry and the host of its address.
    EXPECT_NE(questions[0].find("Loop"), std::string::npos);
    EXPECT_NE(questions[0].find("127.0.0.1"), std::string::npos);
    ASSERT_EQ(delegate->added.size(), 1u);
    EXPECT_EQ(delegate->added[0].first, "Loop");
    // The registered value is the template unescaped.
    EXPECT_EQ(delegate->added[0].second, dictPage);

    // A package link starts the package download and closes the pages; nothing answers on port 1,
    // so the download ends in "Download Failed".
    ASSERT_TRUE(web.clickLink("package"));
    settle();
    // A package link is asked about too, and accepting it closes the pages through justPopUp
    // exactly once.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(delegate->popped, 1);
    // True once an alert titled with the localized "Download Failed" text is visible.
    auto failed = [] {
        for (const auto& a : ui::AlertView::visibleAlerts())
            if (a->title() == fnd::L("Download Failed")) return true;
        return false;
    };
    // Waits up to 20 for the failure, then dismisses every alert so none is left in the way of
    // later steps.
    ASSERT_TRUE(runUntil(failed, 20));
    for (auto& a : ui::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
    runUntilIdle();

    // Declined: nothing happens.
    answerYes = false;
    ASSERT_TRUE(web.clickLink("add"));
    settle();
    // Still one entry: declining added nothing.
    EXPECT_EQ(delegate->added.size(), 1u);
    // A registration address further inside a link is an ordinary link.
    EXPECT_TRUE(page->shouldStartLoadWithRequest(web, request("http://h/x?ZqVantlePro://addURLType?ZqName=A"),
                                                 ui::WebViewNavigationType::LinkClicked));
}

// Walks the path a user would take, in order. From the root row to the local dictionaries list,
// from its add button to the service's page, then tapping a package link. It then waits for the
// download and import. The page must close back to the list, which then shows the new dictionary,
// and choosing it makes look-ups use it.
TEST_F(SettingsScreensTest, ADictionaryPackageFromTheServicesPageDownloadsWithProgressAndIsChosen) {
    // The service's page is built from the sample data's package list, so the test stops when that
    // list is absent.
    ASSERT_TRUE(fnd::fileExists(std::filesystem::path(VANTLE_SAMPLE_STORYLETS) / "packages/packages.json"))
        << "dictionary packages not built";
    // Points the build settings at the double for the length of this test.
    testing_support::DoubleBuildSettings service;
    ASSERT_TRUE(service.use(*s_double));
    LocalDictHelper& dictionaries = LocalDictHelper::sharedHelper();

    // Settings: the "Local dictionaries" row opens its list, whose add row opens the service's page.
    auto root = show(std::make_shared<SettingsViewController>());
    auto table = root->tableView();
    const auto localRow = rowWithKey(*root, "localDictLanguage");
    ASSERT_TRUE(localRow);
    root->didSelectRow(*table, *localRow);
    settle();
    // Selecting the row pushed the editable list.
    auto list = std::dynamic_pointer_cast<SettingsEditableMultiViewController>(nav->viewControllers().back());
    ASSERT_TRUE(list);
    // Section 1 holds only the add row.
    ASSERT_EQ(list->tableView()->numberOfRows(1), 1) << "the add row";
    (void)list->cellForRow(*list->tableView(), {1, 0});
    ASSERT_TRUE(list->addButton());
    EXPECT_EQ(list->addButton()->currentTitle(), "Add a dictionary package");
    picture("settings-local-dictionaries-phone.png");
    list->addButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle();
    auto page = std::dynamic_pointer_cast<SettingsWebViewController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    ui::WebView& web = *page->webView();
    // Waits until the page has finished loading and shows links.
    ASSERT_TRUE(runUntil([&] { return !web.isLoading() && !web.links().empty(); },
                         testing_support::kHungAfterSeconds));
    settle();
    // The page is the service's dictionary list for this application.
    EXPECT_EQ(web.currentURL(), s_double->baseURL() + "/dictionaries?app=ZqVantlePro");
    const std::string glossary = s_double->baseURL() + "/packages/Vantle-Learners-Glossary.zqsdic";
    const auto links = web.links();
    EXPECT_NE(std::find(links.begin(), links.end(), glossary), links.end());
    // Exactly two packages are listed.
    EXPECT_EQ(links.size(), 2u) << "the glossary and the repacked built-in dictionary";
    picture("settings-dictionary-packages-phone.png");

    // Tapped (and agreed to): the download shows its progress, the import follows, the pages close.
    // The service sends the package in pieces, so the progress has steps to show.
    ASSERT_TRUE(s_double->control("options", {{"package_pieces", 4}, {"package_delay", 0.05}}));
    ASSERT_TRUE(web.clickLink(glossary));
    // Tapping asks first, and the question names the package file.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Vantle-Learners-Glossary.zqsdic"), std::string::npos);
    std::vector<double> downloadProgress;
    const auto folder = LocalDictHelper::applicationLocalDictionaryPath() / "Vantle-Learners-Glossary";
    // Each poll records the download alert's progress while it shows. The wait ends once the
    // dictionary folder exists and importing has stopped, or after 30.
    const bool imported = runUntil(
        [&] {
            if (auto alert = dictionaries.progressAlert(); alert && alert->tag() == kDictDownloadAlertTag)
                downloadProgress.push_back(alert->progress());
            return std::filesystem::is_directory(folder) && !dictionaries.isImporting();
        },
        30);
    // The piece options go back to one piece before any assertion can end the test.
    ASSERT_TRUE(s_double->control("options", {{"package_pieces", 1}, {"package_delay", 0.0}}));
    ASSERT_TRUE(imported);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    settle();
    EXPECT_FALSE(downloadProgress.empty()) << "the download's progress alert";
    EXPECT_TRUE(std::any_of(downloadProgress.begin(), downloadProgress.end(), [](double p) {
        return p > 0 && p < 1;
    })) << "a step between start and end";
    // The progress alert is gone once the import has finished.
    EXPECT_EQ(dictionaries.progressAlert(), nullptr);
    // The pages popped back to the list, not to the root.
    EXPECT_EQ(nav->viewControllers().back(), list) << "the page closed over the list";

    // The list shows it; tapping it chooses it, and look-ups use it from then on.
    const auto titles = list->editedTitles();
    // The list now holds the preset entry and the new dictionary's title.
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1], "Learner's glossary (English–English)");
    ASSERT_EQ(list->tableView()->numberOfRows(0), 2);
    picture("settings-local-dictionary-added-phone.png");
    // Row 1 is the new dictionary; choosing it stores its index as text.
    list->didSelectRow(*list->tableView(), {0, 1});
    settle();
    EXPECT_EQ(defaults().stringForKey("localDictLanguage"), "1");
    // The glossary's definition of a sample word shows that the chosen dictionary is the one
    // opened.
    const StarDictResult found = dictionaries.getDefinitionByWord("harvest", 0);
    ASSERT_TRUE(found.definition);
    EXPECT_NE(found.definition->find("crops are gathered"), std::string::npos) << *found.definition;
    // Closed so later tests do not find it open.
    dictionaries.closeDictionary();
}

// ---- choice lists ----

TEST_F(SettingsScreensTest, ChoiceListMarksTheStoredChoiceAndChoosingGoesBack) {
    // A plain choice list over the cleanup row, with one section title.
    const SettingRow multi = *SettingsDescription::getSettingDictionaryFrom(4, 1); // removeDataAfter
    auto list = std::make_shared<SettingsMultiViewController>();
    list->setTableData(multi);
    list->setSectionsArray({"Remove read storylets"});
    defaults().setString("removeDataAfter", "2");
    show(list);
    picture("settings-choice-phone.png");
    auto table = list->tableView();
    // Asks for fresh cells each time, so the marks reflect the stored value at the moment of the
    // call.
    auto checked = [&] {
        std::vector<long> rows;
        for (long r = 0; r < table->numberOfRows(0); ++r) {
            auto cell = list->cellForRow(*table, {0, r});
            if (cell->accessoryType == ui::TableViewCellAccessoryType::Checkmark) rows.push_back(r);
        }
        return rows;
    };
    EXPECT_EQ(checked(), (std::vector<long>{2}));
    defaults().setString("removeDataAfter", "40");
    // A stored index past the list marks no row.
    EXPECT_TRUE(checked().empty());

    NotificationCounter changes(kSettingChangedNotification);
    // Choosing row 3 stores "3", posts one change and pops back to the empty root.
    list->didSelectRow(*table, {0, 3});
    settle();
    EXPECT_EQ(defaults().stringForKey("removeDataAfter"), "3");
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // With only the user's titles stored, the row's own lists stand.
    defaults().setObject(SettingsDescription::editedTitlesKey("removeDataAfter"), fnd::Array{"x"});
    list->setTableData(multi);
    // The row's own lists are used instead of the stored title.
    EXPECT_EQ(list->editedTitles().size(), SettingsDescription::localizedTitles(multi).size());
}

TEST_F(SettingsScreensTest, DownloadLocationFollowsTheServiceAndComesBackWhenRefused) {
    const SettingRow location = signInWithTheService();
    const std::string key = location.at("Key").asString().value();
    // Shows a fresh location list, which asks the service for the current location when it
    // appears.
    auto open = [&] {
        auto list = std::make_shared<SettingsCDNLocationViewController>();
        list->setTableData(location);
        return show(list);
    };
    // The index of the checked row, or -1 when none is checked.
    auto checkedRow = [&](SettingsCDNLocationViewController& list) {
        for (long r = 0; r < list.tableView()->numberOfRows(0); ++r)
            if (list.cellForRow(*list.tableView(), {0, r})->accessoryType ==
                ui::TableViewCellAccessoryType::Checkmark)
                return r;
        return -1L;
    };

    // The service answers in capitals: the second row is checked once the answer is in.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "json"},
                                           {"prefix", "/api/v1/users/download_location"},
                                           {"count", 1},
                                           {"body", {{"current", "CHINA"}}}}));
    // The loading view hides once the answer is in. CHINA is matched regardless of case and stored
    // as index 1.
    auto list = open();
    ASSERT_TRUE(runUntil([&] { return list->loadingView()->isHidden(); }));
    EXPECT_EQ(defaults().stringForKey(key), "1");
    EXPECT_EQ(checkedRow(*list), 1);

    // Choosing the first location tells the service, stores "0", announces once and goes back.
    NotificationCounter changes(kSettingChangedNotification);
    list->didSelectRow(*list->tableView(), {0, 0});
    settle();
    // The change is sent in the background. The test waits for the double to record the request,
    // then for background jobs, so the reply is handled before the checks.
    ASSERT_TRUE(
        runUntil([&] { return !s_double->requestsTo("/api/v1/users/change_location.json").empty(); }));
    fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds);
    runUntilIdle();
    auto sent = s_double->requestsTo("/api/v1/users/change_location.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(defaults().stringForKey(key), "0");
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // A change the service refuses puts the previous choice back and says so.
    list = open();
    ASSERT_TRUE(runUntil([&] { return list->loadingView()->isHidden(); }));
    // From here the change endpoint answers with an HTML 500.
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "html500"}, {"prefix", "/api/v1/users/change_location"}}));
    list->didSelectRow(*list->tableView(), {0, 1});
    fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds);
    settle();
    // Row 1 was chosen, but the refusal put the stored choice back to "0" and a nonblocking alert
    // says so.
    EXPECT_EQ(defaults().stringForKey(key), "0");
    ASSERT_TRUE(NonblockingAlertView::currentAlert());
    EXPECT_EQ(NonblockingAlertView::currentAlert()->label()->text(),
              fnd::L("settings.location.changeFailed"));
    // Normal replies come back for the next step.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "normal"}}));

    // A name the service does not know: the stored choice goes and the default is checked.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "json"},
                                           {"prefix", "/api/v1/users/download_location"},
                                           {"count", 1},
                                           {"body", {{"current", "mars"}}}}));
    // A stored "1" must be removed when the service names a location with no row.
    defaults().setString(key, "1");
    list = open();
    ASSERT_TRUE(runUntil([&] { return list->loadingView()->isHidden(); }));
    // With the stored value gone, row 0, the default, is checked.
    EXPECT_FALSE(defaults().stringForKey(key));
    EXPECT_EQ(checkedRow(*list), 0);
}

// The root table is back on screen before the service answers: when the answer is a refusal, the
// root's row shows the stored (previous) location again, not the refused one.
TEST_F(SettingsScreensTest, TheRootRowShowsTheStoredLocationWhenTheServiceRefusesAChange) {
    const SettingRow location = signInWithTheService();
    const std::string key = location.at("Key").asString().value();
    const fnd::Array titles = SettingsDescription::localizedTitles(location);
    ASSERT_GE(titles.size(), 2u);
    defaults().setString(key, "0");
    // The service reports the default location, matching the stored "0", so the root row starts on
    // the first title.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "json"},
                                           {"prefix", "/api/v1/users/download_location"},
                                           {"body", {{"current", "default"}}}}));
    auto root = show(std::make_shared<SettingsViewController>());
    auto table = root->tableView();
    std::optional<ui::IndexPath> at;
    // Finds the location row in the root table; value_or keeps a position without a row from
    // breaking the search.
    for (long sec = 0; sec < table->numberOfSections() && !at; ++sec)
        for (long r = 0; r < table->numberOfRows(sec); ++r)
            if (root->rowAt({sec, r}).value_or(SettingRow{})["Key"].asString() == key)
                at = ui::IndexPath{sec, r};
    ASSERT_TRUE(at);
    // Scrolls the row into view and lays out so its cell exists, then reads its detail text; a
    // marker stands for a missing cell.
    auto rootDetail = [&] {
        table->scrollToRow(*at, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        auto cell = table->cellForRow(*at);
        return cell && cell->hasDetailTextLabel() ? cell->detailTextLabel().text() : std::string("(no cell)");
    };
    ASSERT_EQ(rootDetail(), titles[0].asString().value_or(""));

    auto list = std::make_shared<SettingsCDNLocationViewController>();
    list->setTableData(location);
    // Pushed over the root rather than through show, so the root stays beneath and comes back when
    // the list pops.
    nav->pushViewController(list, false);
    settle();
    ASSERT_TRUE(runUntil([&] { return list->loadingView()->isHidden(); }));
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "html500"}, {"prefix", "/api/v1/users/change_location"}}));
    list->didSelectRow(*list->tableView(), {0, 1});
    settle();
    // Choosing pops to the root before the refusal comes. Background jobs are waited on only after
    // that, so the root is on screen when the choice is put back.
    ASSERT_EQ(nav->topViewController(), root.get());
    fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds);
    settle();
    ASSERT_TRUE(NonblockingAlertView::currentAlert());
    EXPECT_EQ(defaults().stringForKey(key), "0");
    // The root row shows the first title again, not the refused choice.
    EXPECT_EQ(rootDetail(), titles[0].asString().value_or(""));
    picture("settings-root-location-refused.png");
    ASSERT_TRUE(s_double->control("mode", {{"mode", "normal"}}));
}

// Choosing the second row sends lower-case china as the JSON body's location and stores index 1.
TEST_F(SettingsScreensTest, ChoosingTheSecondLocationSendsChina) {
    BuildSettings settings = *BuildSettings::shared();
    settings.apiHost = s_double->baseURL();
    BuildSettings::setShared(settings);
    signIn();
    auto list = std::make_shared<SettingsCDNLocationViewController>();
    list->setTableData(SettingsDescription::getSettingDictionaryFrom(1, 1));
    show(list);
    ASSERT_TRUE(runUntil([&] { return list->loadingView()->isHidden(); }));
    list->didSelectRow(*list->tableView(), {0, 1});
    fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds);
    settle();
    auto sent = s_double->requestsTo("/api/v1/users/change_location.json");
    ASSERT_EQ(sent.size(), 1u);
    // The double records request bodies base64-encoded; a failed decode gives an empty body, which
    // fails the comparison.
    const std::string body = fnd::base64Decode(sent[0]["body_b64"].get<std::string>()).value_or("");
    EXPECT_EQ(fnd::Json::parse(body, nullptr, false), (fnd::Json{{"location", "china"}}));
    EXPECT_EQ(defaults().stringForKey("DownloadLocation"), "1");
}

// ---- the editable list and the entry editor ----

class EditableListTest : public SettingsScreensTest {
protected:
    // Main section 3, row 0 is the online dictionaries row, whose lists the user can edit.
    SettingRow online() { return *SettingsDescription::getSettingDictionaryFrom(3, 0); }
    // Opens the editable list with the row's Label as the first section title and its
    // AddNewButtonSectionName, when present, as the second.
    std::shared_ptr<SettingsEditableMultiViewController> openList(const SettingRow& r) {
        auto list = std::make_shared<SettingsEditableMultiViewController>();
        list->setParentCellData(r);
        list->setSectionsArray(
            {r.at("Label").asString().value(),
             r.count("AddNewButtonSectionName") ? r.at("AddNewButtonSectionName").asString().value() : ""});
        return show(list);
    }
};

TEST_F(EditableListTest, FirstOpeningStoresTheListsAndOnlyUserEntriesDelete) {
    const SettingRow r = online();
    // The number of preset entries that the row itself supplies.
    const std::size_t presets = SettingsDescription::localizedValues(r).size();
    EXPECT_FALSE(SettingsDescription::editedLists("onlineDictURL"));
    auto list = openList(r);
    // Opening the list for the first time stored the row's preset lists as the edited lists.
    auto stored = SettingsDescription::editedLists("onlineDictURL");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->values.size(), presets);

    // Only the first of these entries is added: a second entry with the same value and an entry
    // with an empty value are refused.
    list->addTitle("Loop", "http://127.0.0.1:1/d?q=%@");
    list->addTitle("Same template", "http://127.0.0.1:1/d?q=%@"); // a value already listed
    list->addTitle("Empty", "");
    // Only the entry the user added, at the last position, may be deleted; every preset is
    // protected.
    ASSERT_EQ(list->editedTitles().size(), presets + 1);
    for (std::size_t i = 0; i <= presets; ++i)
        EXPECT_EQ(list->canDeleteSettingForRow(long(i), 0), i == presets) << i;

    list->editToggle();
    settle();
    EXPECT_TRUE(list->tableView()->isEditing());
    picture("settings-editable-edit-phone.png");
    auto userCell =
        std::dynamic_pointer_cast<SettingBasicCell>(list->cellForRow(*list->tableView(), {0, long(presets)}));
    // In edit mode the user's own row shows a disclosure indicator, while a preset row offers no
    // editing style.
    EXPECT_EQ(userCell->editingAccessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(list->editingStyleForRow(*list->tableView(), {0, 0}), ui::TableViewCellEditingStyle::None);

    // A protected entry says why and stays.
    EXPECT_FALSE(list->deleteCurrentSettingForRow(0, 0));
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->title(), fnd::L("kCanNotDeleteSettingTitle"));
    // Dismisses the alert; the list keeps every entry.
    lastAlert()->tapButton(0);
    EXPECT_EQ(list->editedTitles().size(), presets + 1);
}

// With DefaultCanBeDeleted set, presets may go too. Deleting a row before the chosen one shifts
// the stored index down, here from 2 to 1, so the same entry stays chosen.
TEST_F(EditableListTest, DeletingKeepsTheChoiceOnItsEntry) {
    SettingRow r = online();
    r["DefaultCanBeDeleted"] = true;
    r["Default"] = "1";
    auto list = openList(r);
    NotificationCounter deletions(kSettingsEditMultiViewDeleteNotification);
    const auto titles = list->editedTitles();
    // Choose the third entry, then delete the first: the third stays chosen at its new place.
    defaults().setString("onlineDictURL", "2");
    ASSERT_TRUE(list->deleteCurrentSettingForRow(0, 0));
    EXPECT_EQ(defaults().stringForKey("onlineDictURL"), "1");
    EXPECT_EQ(list->editedTitles()[std::size_t(list->chosenIndex())], titles[2]);
    ASSERT_EQ(deletions.count, 1);
    // Each deletion posts one notification naming the deleted title and the setting's key.
    EXPECT_EQ(deletions.infos[0].at(kSettingsEditMultiViewDeleteUserInfoTitleKey).asString(), titles[0]);
    EXPECT_EQ(deletions.infos[0].at(kSettingsEditMultiViewDeleteKey).asString(), "onlineDictURL");
    // Deleting the chosen entry gives the choice back to the row's default.
    ASSERT_TRUE(list->deleteCurrentSettingForRow(1, 0));
    // Deleting the chosen entry removes the stored value, so the choice falls back to the row's
    // Default, 1.
    EXPECT_FALSE(defaults().stringForKey("onlineDictURL"));
    EXPECT_EQ(list->chosenIndex(), 1);
    // With every entry gone the row's own entries are back, on the screen and for the lookups.
    while (!list->editedTitles().empty() && list->editedTitles().size() != titles.size())
        ASSERT_TRUE(list->deleteCurrentSettingForRow(0, 0));
    // The loop stops when the list is empty or back at its original length; either way the row's
    // own entries must be what remains.
    EXPECT_EQ(list->editedTitles(), titles);
}

// After each deletion, every visible cell must show its new position in the section. Only the
// chosen row may carry the check, and no cell may keep the deleted row's highlight or selection.
TEST_F(EditableListTest, TheRowsThatStayAfterADeletionShowTheirNewPlaceAndTheChoice) {
    SettingRow r = online();
    r["DefaultCanBeDeleted"] = true;
    auto list = openList(r);
    struct Step {
        const char* story;
        long chosen; // the entry chosen before the deletion
        long deleted;
    };
    for (const Step& step :
         {Step{"the chosen middle entry goes", 1, 1}, Step{"the first entry goes", 1, 0}}) {
        SCOPED_TRACE(step.story);
        ASSERT_GE(list->editedTitles().size(), 3u);
        // The choice is stored, the table reloaded and the doomed row selected, as a swipe would
        // leave it, before the deletion is committed.
        defaults().setString("onlineDictURL", std::to_string(step.chosen));
        list->tableView()->reloadData();
        list->tableView()->selectRow(ui::IndexPath{0, step.deleted}, false);
        list->commitEditingStyle(*list->tableView(), ui::TableViewCellEditingStyle::Delete,
                                 {0, step.deleted});
        settle();
        const long count = long(list->editedTitles().size());
        const long chosen = list->chosenIndex();
        int checkmarks = 0;
        for (long row = 0; row < count; ++row) {
            auto cell = std::dynamic_pointer_cast<SettingBasicCell>(list->tableView()->cellForRow({0, row}));
            // Cells that are not on screen are skipped.
            if (!cell) continue;
            EXPECT_EQ(cell->position(), SettingBasicCell::positionForRow(row, count)) << row;
            const bool checked = cell->accessoryType == ui::TableViewCellAccessoryType::Checkmark;
            EXPECT_EQ(checked, row == chosen) << row;
            checkmarks += checked;
            EXPECT_FALSE(cell->isHighlighted() || cell->isSelected())
                << "row " << row << " took the deleted row's look";
        }
        // Exactly one row carries the check.
        EXPECT_EQ(checkmarks, 1);
    }
    picture("settings-editable-after-delete-phone.png");

    // The local dictionaries delete through the entry editor: back on the list, the row that moved
    // into the deleted one's place is not highlighted.
    list->editToggle();
    settle();
    list->tableView()->selectRow(ui::IndexPath{0, 1}, false);
    list->didSelectRow(*list->tableView(), {0, 1});
    settle();
    // Tapping a row in edit mode opens the entry editor for it.
    auto editor = std::dynamic_pointer_cast<SettingsEditViewController>(nav->viewControllers().back());
    ASSERT_TRUE(editor);
    // The editor's row is deleted through the list; after popping, no row may stay selected.
    ASSERT_TRUE(list->deleteCurrentSettingForRow(editor->currentEditingRow, 0));
    nav->popViewController(false);
    settle();
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
    for (const auto& cell : list->tableView()->visibleCells())
        EXPECT_FALSE(cell->isHighlighted() || cell->isSelected());
}

TEST_F(EditableListTest, LocalDictionaryNamesArePlainFolderNames) {
    // Only a single non-empty name with no slash that is neither . nor .. counts as a folder name.
    for (const char* bad : {"../x", "a/b", "..", ".", ""})
        EXPECT_FALSE(SettingsEditableMultiViewController::isPlainPathComponent(bad)) << bad;
    EXPECT_TRUE(SettingsEditableMultiViewController::isPlainPathComponent("FreeDict-eng-jpn"));
    auto list = openList(*SettingsDescription::getSettingDictionaryFrom(3, 1));
    const auto before = list->editedValues();
    // An entry whose value climbs out of the folder is refused, so the values stay unchanged.
    list->addTitle("Escape", "../../Documents");
    EXPECT_EQ(list->editedValues(), before);
}

// Tapping outside edit mode stores the index and posts one change, and the list stays on screen
// instead of popping.
TEST_F(EditableListTest, TappingARowChoosesItInPlace) {
    auto list = openList(online());
    NotificationCounter changes(kSettingChangedNotification);
    list->didSelectRow(*list->tableView(), {0, 2});
    settle();
    EXPECT_EQ(defaults().stringForKey("onlineDictURL"), "2");
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(nav->viewControllers().back(), list);
}

// The editor reports only when it is left. An unchanged edit, an empty title or a value without a
// colon sends nothing. A changed edit saves with its row (1 here), and a new entry is added.
TEST_F(EditableListTest, TheEditorSavesOnlyRealChangesWhenLeaving) {
    struct Recorder : EditViewControllerDelegate {
        std::vector<std::string> calls;
        void saveEditedTitle(const std::string& t, const std::string& v, long r, long) override {
            calls.push_back("save " + t + " " + v + " " + std::to_string(r));
        }
        void addTitle(const std::string& t, const std::string& v) override {
            calls.push_back("add " + t + " " + v);
        }
        // Deletion is never part of these cases, so it always refuses.
        bool deleteCurrentSettingForRow(long, long) override { return false; }
    };
    const std::string templ = "http://127.0.0.1:1/d?q=%@";
    struct Case {
        const char* name;
        bool adding;
        std::string title, value;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"unchanged edit", false, "Old", templ, {}},
        {"empty title", true, "", templ, {}},
        {"no colon", true, "T", "no-colon-%@", {}},
        {"changed edit", false, "New", templ, {"save New " + templ + " 1"}},
        {"add", true, "T", templ, {"add T " + templ}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        auto editor = std::make_shared<SettingsEditViewController>();
        editor->setDelegate(recorder);
        editor->showValue = true;
        editor->setSectionsArray({"Name", "Address", ""});
        // Edit cases start from the entry "Old" at row 1; add cases start with empty fields.
        if (!c.adding) {
            editor->defaultTitle = "Old";
            editor->defaultValue = templ;
            editor->currentEditingRow = 1;
        }
        show(editor);
        editor->titleField()->setText(c.title);
        editor->valueField()->setText(c.value);
        if (std::string(c.name) == "add") picture("settings-entry-editor-phone.png");
        // Popping the editor is what triggers the save or the add.
        nav->popViewController(false);
        settle();
        EXPECT_EQ(recorder->calls, c.calls);
    }
}

// ---- disk usage and clearing all data ----

TEST_F(SettingsScreensTest, SizesAreShownInTheirLargestUnit) {
    // Sizes use 1024-based units. 1 byte shows as 1KB and 1536 bytes as 2KB. Exactly 1MB still
    // shows as 1,024KB, while 1.5MB switches to MB. 5,000,000,000 bytes is 4.66GB, and 2^51 bytes
    // stays in TB as 2,048TB.
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    for (const auto& c :
         {Case{0, "0KB"}, Case{1, "1KB"}, Case{1536, "2KB"}, Case{1048576, "1,024KB"}, Case{1572864, "1.5MB"},
          Case{5000000000ULL, "4.66GB"}, Case{2251799813685248ULL, "2,048TB"}})
        EXPECT_EQ(DiskUsageViewController::bytesToSizeString(c.bytes), c.text) << c.bytes;
}

// clearDB is hooked to record the entities the reset asks to clear, so nothing real is deleted
// here.
TEST_F(SettingsScreensTest, ClearingWaitsForDownloadsThenClearsEverything) {
    std::vector<std::string> cleared;
    ResetHelper::Hooks hooks;
    hooks.clearDB = [&](const std::string& entity, bool) { cleared.push_back(entity); };
    ResetHelper::sharedHelper().setHooks(hooks);
    signIn();
    defaults().setString("autoScroll", "0");
    auto screen = show(std::make_shared<DiskUsageViewController>());
    // Size label 2 shows some text once the screen has appeared.
    EXPECT_FALSE(screen->sizeLabel(2)->text().empty());
    picture("settings-disk-usage-phone.png");

    // While downloading only the "try later" alert comes.
    DataHelper::localHelper().setTaskCount(1);
    // With a download task counted, deleting brings up only the downloading alert, and nothing is
    // cleared.
    screen->deleteButtonPressed();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(lastAlert()->tag(), DiskUsageViewController::kDownloadingAlertTag);
    lastAlert()->tapButton(0);
    settle();
    EXPECT_TRUE(cleared.empty());
    // No task counts any more, so the next press offers the clear alert.
    DataHelper::localHelper().setTaskCount(0);

    // "Cancel" changes nothing.
    screen->deleteButtonPressed();
    // Cancel on the clear alert keeps the stored settings.
    ASSERT_EQ(lastAlert()->tag(), DiskUsageViewController::kClearAlertTag);
    lastAlert()->tapButton(0);
    settle();
    EXPECT_EQ(defaults().stringForKey("autoScroll"), "0");

    NotificationCounter refreshes(kRefreshSettingsNotification);
    screen->deleteButtonPressed();
    lastAlert()->tapButton(1);
    settle();
    // Confirming clears the four entities in this order, removes the stored settings and the
    // session, posts one refresh, and pops back.
    EXPECT_EQ(cleared, (std::vector<std::string>{"Words", "News", "GlobalUseLog", "DailyUseLog"}));
    EXPECT_FALSE(defaults().stringForKey("autoScroll"));
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// "Clear" while a word-book pull and a usage pull are out (the service holds both replies back):
// the replies that come afterwards recreate nothing. Real HTTP to the loopback service, a real
// store file, the manual clock.
TEST_F(SettingsScreensTest, ClearingWhileSyncsAreOutLeavesNothingForTheirRepliesToRecreate) {
    testing_support::DoubleBuildSettings settings;
    ASSERT_TRUE(settings.use(*s_double));
    signIn();
    // The store file in the test home is opened with the application's model and shared by the
    // word helper and the usage database.
    auto opened = store::Context::open((home() / kVantleStoreFileName).string(), vantleModel());
    ASSERT_TRUE(opened) << opened.error().describe();
    std::shared_ptr<store::Context> context = *opened;
    auto words = LocalDictHelper::create();
    words->setManagedObjectContext(context);
    // The usage helper is a shared instance, so it is reset here and again at the end of the test.
    UserInfoHelper::resetForTesting();
    auto& usage = UserInfoHelper::sharedHelper();
    usage.userInfoDB().setManagedObjectContext(context);
    auto usageSync = UserInfoSyncManager::create();
    usageSync->setUserInfoDB(&usage.userInfoDB());
    usage.setUserInfoSync(usageSync);
    WordListSyncController::Environment environment;
    environment.helper = words.get();
    // The word sync's sleep does nothing, so the controller never waits on the clock.
    environment.sleep = [](double) {};
    auto wordSync = WordListSyncController::create(environment);

    // What "Clear" reaches in the application: every entity of the store, the usage sync, the keychain.
    ResetHelper::Hooks hooks;
    // Deletes every object of the entity, then saves only when there was something to delete.
    hooks.clearDB = [&](const std::string& entity, bool) {
        if (auto all = context->fetch(store::FetchRequest(entity)))
            for (const auto& object : *all)
                context->deleteObject(object);
        if (context->hasChanges()) {
            ASSERT_TRUE(context->save().has_value());
        }
    };
    // Clearing also tells the usage sync that the user's data is gone, and logging out empties the
    // keychain.
    hooks.userDataCleared = [&] { usageSync->userDataCleared(); };
    hooks.logout = [] { AppUserAuthentication::resetKeychain(); };
    ResetHelper::sharedHelper().setHooks(hooks);

    // The account's book and logs on the service, a word of this device not sent yet.
    const fnd::Json record = {{"word", "fig"},
                              {"fav", true},
                              {"fav_date", "2026-12-01T10:00:00Z"},
                              {"is_archived", false},
                              {"archive_date", ""},
                              {"count", 4},
                              {"add", "2026-12-01T10:00:00Z"},
                              {"last", "2026-12-01T10:00:00Z"}};
    // Seeds the service with one word record and usage logs for the signed-in account; the held
    // replies would bring these back.
    ASSERT_TRUE(s_double->control("words", {{"user", "u7"}, {"words", fnd::Json::array({record})}}));
    ASSERT_TRUE(s_double->control("usages", {{"user", "u7"},
                                             {"global_use_log", {{"listen_time", 999}}},
                                             {"daily_use_logs", fnd::Json::array({{{"day", "2026-12-10"},
                                                                                   {"listen_time", 999},
                                                                                   {"listen_count", 1},
                                                                                   {"read_time", 0},
                                                                                   {"read_count", 0},
                                                                                   {"points", 1},
                                                                                   {"active_time", 0},
                                                                                   {"award_count", 0}}})}}));
    // A local word counted and saved before any sync goes out.
    words->countUpWordCount("apple", 1);
    ASSERT_TRUE(context->save().has_value());
    // Both endpoints hold their next reply, so both syncs are still out when Clear runs.
    for (const char* prefix : {"/api/v1/words/sync", "/api/v1/usages"})
        ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", prefix}, {"count", 1}}));

    ASSERT_TRUE(wordSync->syncWithServer());
    usageSync->syncFromServer("u7", true);
    // Waits until the double holds both requests before clearing.
    ASSERT_TRUE(s_double->waitForHeldReplies(2));

    auto screen = show(std::make_shared<DiskUsageViewController>());
    screen->deleteButtonPressed();
    ASSERT_TRUE(lastAlert());
    ASSERT_EQ(lastAlert()->tag(), DiskUsageViewController::kClearAlertTag);
    // Button 1 confirms the clear.
    lastAlert()->tapButton(1);
    settle();
    ASSERT_FALSE(AppUserAuthentication::isAuthorized());
    // The held-back replies come now.
    ASSERT_EQ(s_double->releaseHeld(), 2);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    runUntilIdle();
    // After the replies are handled, the clock moves on by 1 so any delayed follow-up work also
    // runs.
    advance(1);
    runUntilIdle();

    // A failed count reads as 99 so it can never pass as zero.
    auto count = [&](const char* entity) { return context->count(store::FetchRequest(entity)).value_or(99); };
    EXPECT_EQ(count(Words::kEntityName), 0u) << "neither the service's fig nor the sent apple";
    EXPECT_EQ(count("GlobalUseLog"), 0u);
    EXPECT_EQ(count("DailyUseLog"), 0u);
    // Nothing from the late replies is left pending in the context.
    EXPECT_FALSE(context->hasChanges());
    // The usage sync no longer counts the account as synced.
    EXPECT_FALSE(usageSync->isSynced("u7"));
    // No key for a last word-sync date or a last archive-clearing date may remain in the defaults.
    for (const auto& [key, value] : defaults().dictionaryRepresentation()) {
        EXPECT_NE(key.rfind(kLastWordSyncServerDatePrefix, 0), 0u) << key;
        EXPECT_NE(key.rfind(kLastClearArchivesDatePrefix, 0), 0u) << key;
    }
    UserInfoHelper::resetForTesting();
}

// ---- account ----

TEST_F(SettingsScreensTest, AccountShowsTheNameAndLogsOutWhenConfirmed) {
    // An account signed in with no name shows the guest text or the empty-nickname text, depending
    // on isGuest.
    AppUserAuthentication::saveUserId("g1", "t1", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(
        AccountInformationViewController::displayedName(),
        fnd::L(AppUserAuthentication::isGuest() ? "user.info.nickname.guest" : "user.info.nickname.empty"));
    signIn();
    auto screen = show(std::make_shared<AccountInformationViewController>());
    ASSERT_TRUE(screen->valueLabel());
    EXPECT_EQ(screen->valueLabel()->text(), "Ann");
    // The value label ends at the screen's fixed right edge.
    EXPECT_DOUBLE_EQ(screen->valueLabel()->frame().maxX(), AccountInformationViewController::kValueRightEdge);
    picture("settings-account-phone.png");

    // An avatar file and a news cache folder exist before logging out, so their removal can be
    // seen.
    ASSERT_TRUE(fnd::writeFileAtomically(ResetHelper::avatarImagePath(), "png").has_value());
    ASSERT_TRUE(fnd::createDirectories(ResetHelper::newsListCachePath()).has_value());
    screen->logout();
    ASSERT_TRUE(screen->logoutAlert());
    screen->logoutAlert()->tapButton(0); // Cancel
    settle();
    // Button 0 is Cancel and keeps the session.
    EXPECT_TRUE(AppUserAuthentication::isAuthorized());
    screen->logout();
    screen->logoutAlert()->tapButton(1);
    settle();
    EXPECT_FALSE(AppUserAuthentication::userId());
    // Confirming removes the account, the avatar and the news cache, and pops back.
    EXPECT_FALSE(std::filesystem::exists(ResetHelper::avatarImagePath()));
    EXPECT_FALSE(std::filesystem::exists(ResetHelper::newsListCachePath()));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The contrast ratio of two colours as the web's accessibility guidelines measure it: 1 to 21.
double contrastRatio(gfx::Color a, gfx::Color b) {
    auto luminance = [](gfx::Color c) {
        // Each channel is linearised with the sRGB curve, then weighted into relative luminance.
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance plus 0.05 over the darker plus 0.05; white on black gives 1.05 / 0.05
    // = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The account row's caption (grey 0.4) and value (a light blue) keep the colours and the white
// shadow the design gives them, so the row's picture must be light where they sit: each reads on
// every pixel of the picture under its box, and the white shadow one point down melts into it
// instead of drawing a bright second copy. The blue reaches 3:1 only on pure white (2.9998:1), so
// 2.95:1 asks for that, and nothing else passes.
TEST_F(SettingsScreensTest, TheAccountRowsTextsReadOnItsPicture) {
    struct Case {
        const char* device;
        ui::DeviceProfile profile;
        const char* language;
    };
    const Case cases[] = {
        {"phone", ui::DeviceProfile::phone(), "en"},
        {"phone", ui::DeviceProfile::phone(), "ja"},
        {"tablet", ui::DeviceProfile::tablet(), "en"},
        {"tablet", ui::DeviceProfile::tablet(), "ja"},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.language);
        // Each case applies its device profile and language before a fresh account screen is
        // shown.
        ui::applyDeviceProfile(c.profile);
        fnd::Bundle::mainBundle().setPreferredLanguage(c.language);
        auto screen = show(std::make_shared<AccountInformationViewController>());
        window->layoutIfNeeded();
        ASSERT_TRUE(screen->captionLabel() && screen->valueLabel());
        // The caption's superview's superview is taken as the cell; the test stops if that is not
        // a table cell.
        ui::View* cell =
            screen->captionLabel()->superview() ? screen->captionLabel()->superview()->superview() : nullptr;
        auto* accountCell = dynamic_cast<ui::TableViewCell*>(cell);
        ASSERT_TRUE(accountCell);
        // The row's picture is the cell's background image view.
        auto background = std::dynamic_pointer_cast<ui::ImageView>(accountCell->backgroundView());
        ASSERT_TRUE(background);
        const gfx::Image art = background->image();
        ASSERT_FALSE(art.isNull());
        const gfx::Rect shown = background->bounds();
        for (const auto& label : {screen->captionLabel(), screen->valueLabel()}) {
            SCOPED_TRACE(label->text());
            // The box and its shadow, in the picture's pixels (it is stretched over the row).
            const gfx::Rect box = label->convertRectTo(label->bounds(), background.get());
            // Scaling by picture pixels per shown point maps the box into the stretched picture.
            // The bottom edge grows by one point for the shadow, and the range is clamped to the
            // picture.
            const double sx = art.pixelWidth() / shown.width(), sy = art.pixelHeight() / shown.height();
            const int x0 = std::max(0, int(std::floor(box.minX() * sx)));
            const int x1 = std::min(art.pixelWidth(), int(std::ceil(box.maxX() * sx)));
            const int y0 = std::max(0, int(std::floor(box.minY() * sy)));
            const int y1 = std::min(art.pixelHeight(), int(std::ceil((box.maxY() + 1) * sy)));
            ASSERT_LT(x0, x1);
            ASSERT_LT(y0, y1);
            // textContrast keeps the worst contrast of the text over any pixel; shadowContrast
            // keeps the strongest contrast of white over any pixel.
            double textContrast = 21, shadowContrast = 1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const gfx::PixelRGBA p = art.pixel(x, y);
                    const gfx::Color under = gfx::Color::rgb255(p.r, p.g, p.b);
                    textContrast = std::min(textContrast, contrastRatio(label->textColor(), under));
                    shadowContrast = std::max(shadowContrast, contrastRatio(gfx::Color::white(), under));
                }
            EXPECT_GE(textContrast, 2.95);
            // A white shadow within 1.1:1 of every pixel underneath blends into the picture.
            EXPECT_LE(shadowContrast, 1.1);
        }
        picture(std::string("settings-account-") + c.device + "-" + c.language + ".png");
    }
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
}

// The avatar file is a red square. It shows only when the stored owner is the signed-in account;
// otherwise the empty-avatar picture appears.
TEST_F(SettingsScreensTest, TheAccountShowsOnlyItsOwnAvatar) {
    signIn();
    const auto own = AppUserAuthentication::userId();
    ASSERT_TRUE(own);
    gfx::Context red({8, 8});
    red.setFillColor(gfx::Color::rgb255(255, 0, 0));
    red.fillRect({0, 0, 8, 8});
    // The red picture is written where the application keeps the avatar.
    ASSERT_TRUE(red.makeImage().writePNG(VantleAppDelegate::avatarImagePath()));
    const auto empty = gfx::Image::named("profile_empty_avatar.png");
    ASSERT_TRUE(empty);
    struct Case {
        const char* story;
        std::optional<std::string> owner;
        bool ownPicture;
    };
    const Case cases[] = {
        {"the file is this account's", *own, true},
        {"another account left it", std::string("someone-else"), false},
        {"nobody is named as its owner", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        // The owner key is set, or removed, before the screen is shown, since the screen picks its
        // picture when it is built.
        if (c.owner)
            defaults().setString(VantleAppDelegate::kAvatarOwnerKey, *c.owner);
        else
            defaults().removeObjectForKey(VantleAppDelegate::kAvatarOwnerKey);
        auto screen = show(std::make_shared<AccountInformationViewController>());
        const gfx::Image shown = screen->avatarImageView()->image();
        // Pixel (2, 2) lies inside the 8 by 8 red square.
        EXPECT_EQ(shown.pixel(2, 2).r == 255 && shown.pixel(2, 2).g == 0, c.ownPicture);
        if (!c.ownPicture) {
            // When the file is not this account's, the pixel matches the empty avatar instead.
            EXPECT_EQ(shown.pixel(2, 2), empty->pixel(2, 2));
        }
    }
}

TEST_F(SettingsScreensTest, AccountPageOpensWithTheSession) {
    BuildSettings settings = *BuildSettings::shared();
    settings.webHost = s_double->baseURL();
    BuildSettings::setShared(settings);
    // With nobody signed in there is no account page at all.
    EXPECT_FALSE(SettingsWebViewController::accountPage()); // nobody signed in: no anonymous page
    signIn();
    auto page = SettingsWebViewController::accountPage();
    ASSERT_TRUE(page);
    show(page);
    // The page served from the web host names the signed-in account.
    ASSERT_TRUE(
        runUntil([&] { return !page->webView()->isLoading() && !page->webView()->plainText().empty(); }));
    EXPECT_NE(page->webView()->plainText().find("Signed in as Ann"), std::string::npos)
        << page->webView()->plainText();
}

// Bob's session goes with him: whichever way he signs out, the next person's web log-in pages are
// asked for without his cookies, and the account page opened next shows the next person.
TEST_F(SettingsScreensTest, TheWebSessionEndsWithItsOwner) {
    BuildSettings settings = *BuildSettings::shared();
    settings.webHost = s_double->baseURL();
    BuildSettings::setShared(settings);
    AppHandOffs::wireServices(); // the reset's clearing of the session is the application's own wiring
    struct Case {
        const char* story;
        std::function<void()> signOut;
    };
    // Three ways of signing out. After each one, no cookie sent to the log-in pages may carry the
    // second account's token or id, and the next account page must show the third account.
    const Case cases[] = {
        {"the account screen's Logout",
         [this] {
             auto screen = show(std::make_shared<AccountInformationViewController>());
             screen->logout();
             ASSERT_TRUE(screen->logoutAlert());
             screen->logoutAlert()->tapButton(1);
             settle();
         }},
        {"the settings' reset",
         [this] {
             show(std::make_shared<SettingsViewController>())->resetSettings();
             settle();
         }},
        {"clearing the history",
         [this] {
             ResetHelper::sharedHelper().resetHistory();
             settle();
         }},
    };
    // Shows the page, waits for it to load with text, and returns that text.
    auto pageText = [&](const std::shared_ptr<SettingsWebViewController>& page) {
        show(page);
        EXPECT_TRUE(
            runUntil([&] { return !page->webView()->isLoading() && !page->webView()->plainText().empty(); }));
        return page->webView()->plainText();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        s_double->reset();
        AppUserAuthentication::saveUserId("u1000", "tokbob", std::string("bob@example.com"),
                                          std::string("Bob"), std::nullopt);
        // The second account's page comes first and must show it signed in.
        auto own = SettingsWebViewController::accountPage();
        ASSERT_TRUE(own);
        EXPECT_NE(pageText(own).find("Signed in as Bob"), std::string::npos);
        c.signOut();
        // Every way of signing out must end the session before the log-in pages are opened.
        ASSERT_FALSE(AppUserAuthentication::isAuthorized());

        // Opens the sign-up page and the password-reset page through a pointer to each member
        // function.
        for (const auto& [path, open] :
             std::vector<std::pair<std::string, void (AppUserAuthViewController::*)()>>{
                 {"/signup", &AppUserAuthViewController::login},
                 {"/users/password/new", &AppUserAuthViewController::resetUserPassword}}) {
            auto login = show(std::make_shared<AppUserAuthViewController>());
            ((*login).*open)();
            // Waits until the double has received a request for the path.
            ASSERT_TRUE(runUntil([&] { return !s_double->requestsTo(path).empty(); }));
            // Every request to the path is checked, not only the first.
            for (const auto& request : s_double->requestsTo(path)) {
                const std::string cookie = request["headers"].value("Cookie", "");
                EXPECT_EQ(cookie.find("tokbob"), std::string::npos) << path << ": " << cookie;
                EXPECT_EQ(cookie.find("u1000"), std::string::npos) << path << ": " << cookie;
            }
            // The log-in screen is closed before the next path is tried.
            login->willPopMeOut();
        }

        // The third account signs in to check that the next account page shows the new session.
        AppUserAuthentication::saveUserId("u8", "tok8", std::string("bea@example.com"), std::string("Bea"),
                                          std::nullopt);
        auto next = SettingsWebViewController::accountPage();
        ASSERT_TRUE(next);
        EXPECT_NE(pageText(next).find("Signed in as Bea"), std::string::npos);
        // Signs that account out so the next case starts signed out.
        AppUserAuthViewController::logout();
    }
}

// ---- pictures on the tablet ----

TEST_F(SettingsScreensTest, TabletPictures) {
    // Pictures of each settings screen on the tablet profile, signed in. Nothing is checked beyond
    // the picture writes.
    ui::applyDeviceProfile(ui::DeviceProfile::tablet());
    signIn();
    show(std::make_shared<SettingsViewController>());
    picture("settings-root-tablet.png");
    auto list = std::make_shared<SettingsMultiViewController>();
    list->setTableData(SettingsDescription::getSettingDictionaryFrom(4, 1));
    list->setSectionsArray({"Remove read storylets"});
    show(list);
    picture("settings-choice-tablet.png");
    const SettingRow r = *SettingsDescription::getSettingDictionaryFrom(3, 0);
    auto editable = std::make_shared<SettingsEditableMultiViewController>();
    editable->setParentCellData(r);
    editable->setSectionsArray({"Online dictionaries", "Your own dictionaries"});
    show(editable);
    // The editable list is switched to edit mode so the picture shows its editing controls.
    editable->editToggle();
    settle();
    picture("settings-editable-edit-tablet.png");
    auto editor = std::make_shared<SettingsEditViewController>();
    editor->showValue = true;
    editor->setSectionsArray({"Name", "Address", ""});
    editor->titlePlaceHolder = "Dictionary name";
    editor->valuePlaceHolder = "https://example.org/search?q=%@";
    editor->checkBtnTitle = "Try it";
    editor->checkBtnIcon = "settings_check.png";
    editor->titleFootInfo = "The name shown in the list.";
    show(editor);
    picture("settings-entry-editor-tablet.png");
    show(std::make_shared<DiskUsageViewController>());
    picture("settings-disk-usage-tablet.png");
    show(std::make_shared<AccountInformationViewController>());
    picture("settings-account-tablet.png");
}

} // namespace
