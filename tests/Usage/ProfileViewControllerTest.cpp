// The profile tab and its avatar base on a real window, against the loopback service: figures,
// the three-week graph, the tweet text, the name change, the avatar download, refresh and upload.
#include "tests/Usage/UsageTestSupport.h"

#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/ProfileTweet.h"
#include "Classes/Usage/ProfileViewController.h"
#include "Classes/Usage/UserInfoSyncManager.h"
#include "Classes/Views/AlertViewWithTextField.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/Window.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Counting requests to this path separates a download that went out from a refresh that was
// skipped.
const std::string kAvatarPath = "/api/v1/users/u1/avatar.json";

// numberFormat groups thousands with commas and keeps the sign. tweetText drops a zero part (45 →
// 45Min, 120 → 2Hour, 125 → 2Hour5Min). With no minutes at all, the template is not filled and
// only the hashtag remains.
TEST(ProfileFiguresTest, NumbersTimesAndTweets) {
    testing_support::TestEnvironment env;
    EXPECT_EQ(ProfileViewController::numberFormat(1234567), "1,234,567");
    EXPECT_EQ(ProfileViewController::numberFormat(999), "999");
    EXPECT_EQ(ProfileViewController::numberFormat(0), "0");
    EXPECT_EQ(ProfileViewController::numberFormat(-1000), "-1,000");
    EXPECT_EQ(ProfileViewController::listeningMinutes(3570), 60); // rounded up: 1 hour 0 minutes
    EXPECT_EQ(ProfileViewController::listeningMinutes(3540), 59);
    EXPECT_EQ(ProfileViewController::listeningMinutes(std::nullopt), 0);
    const std::string weekly = fnd::L("kWeeklyListenedTimeTweet");
    EXPECT_EQ(ProfileViewController::tweetText(weekly, 125), fnd::format(weekly, {std::string("2Hour5Min")}));
    EXPECT_EQ(ProfileViewController::tweetText(weekly, 0), " #vantle");
    EXPECT_EQ(ProfileViewController::tweetText("%@", 45), "45Min");
    EXPECT_EQ(ProfileViewController::tweetText("%@", 120), "2Hour");
}

// The window runs Sunday to Saturday over the current week and the two before it. Each story's
// first and last keys are three weeks apart, whatever the hour. This holds on clock-change days
// and in a zone south of the equator.
TEST(ProfileFiguresTest, GraphIsAlwaysThreeWholeWeeks) {
    testing_support::TestEnvironment env;
    struct Story {
        const char* zone;
        int y, mo, d, h;
        const char* first;
        const char* last;
    };
    const std::vector<Story> stories = {
        {"Asia/Tokyo", 2026, 12, 15, 10, "2026-11-29", "2026-12-19"},
        {"America/New_York", 2026, 11, 7, 23, "2026-10-18", "2026-11-07"}, // Saturday, DST ends next day
        {"America/New_York", 2026, 11, 1, 0, "2026-10-18", "2026-11-07"},  // the changing day itself
        {"America/New_York", 2026, 3, 8, 23, "2026-02-22", "2026-03-14"},  // a Sunday, DST begins
        {"Pacific/Auckland", 2026, 4, 5, 1, "2026-03-22", "2026-04-11"},
    };
    for (const auto& s : stories) {
        SCOPED_TRACE(std::string(s.zone) + " " + s.first);
        // The override sets the zone the calendar and the window use. It is cleared after the loop
        // so later tests see the device zone.
        fnd::TimeZone::setDeviceOverride(s.zone);
        fnd::DateComponents c;
        c.year = s.y, c.month = s.mo, c.day = s.d, c.hour = s.h;
        const auto keys = ProfileViewController::graphDayKeys(fnd::Calendar().date(c).value());
        ASSERT_EQ(keys.size(), 21u);
        // The keys are printed in GMT yet give local dates, and they step by exactly 86400 s
        // across clock changes. So they act as date labels, not local midnights, which would be 23
        // or 25 hours apart on those days.
        fnd::DateFormatter day("yyyy-MM-dd", "en_US_POSIX", fnd::TimeZone::gmt());
        EXPECT_EQ(day.string(keys.front()), s.first);
        EXPECT_EQ(day.string(keys.back()), s.last);
        for (std::size_t i = 1; i < keys.size(); ++i)
            EXPECT_EQ(keys[i].secondsSince1970 - keys[i - 1].secondsSince1970, 86400);
    }
    fnd::TimeZone::setDeviceOverride(std::nullopt);
}

// wrappersForDays puts each profile on the row whose key equals its date. A row without a profile
// keeps its date and shows 0 minutes.
TEST(ProfileFiguresTest, WrappersMatchDaysByKey) {
    testing_support::TestEnvironment env;
    fnd::TimeZone::setDeviceOverride("Asia/Tokyo");
    const auto window = ProfileViewController::graphDayKeys(fnd::now());
    auto profileOn = [](fnd::Date key, std::optional<double> seconds) {
        UserProfile p;
        p.date = key;
        p.playTime = seconds;
        return p;
    };
    // 20 days (the first missing), with 0, 15 and 60 minutes on the last three.
    std::vector<UserProfile> twenty;
    // Starting at 1 leaves window[0] without a profile; the 19th and 20th entries get 900 s and
    // 3600 s.
    for (std::size_t i = 1; i < 21; ++i)
        twenty.push_back(profileOn(window[i], i == 19 ? 900.0 : i == 20 ? 3600.0 : 0.0));
    auto rows = ProfileViewController::wrappersForDays(window, twenty);
    ASSERT_EQ(rows.size(), 21u);
    // percent is measured against the busiest day in the window: 900 of 3600 s gives 25, and 3600
    // gives 100.
    EXPECT_EQ(rows[18]->percent, 0);
    EXPECT_EQ(rows[19]->percent, 25);
    EXPECT_EQ(rows[20]->percent, 100);
    EXPECT_EQ(rows[20]->minute, 60);
    EXPECT_EQ(rows[0]->minute, 0);
    EXPECT_EQ(rows[0]->dayInfo.date, window[0]);
    // 22 days (one before the window): still 21 rows, each on its own date.
    std::vector<UserProfile> twentyTwo{
        profileOn(fnd::Date::fromSince1970(window[0].secondsSince1970 - 86400), 6000.0)};
    // The extra profile, a day before the window, holds 6000 s and matches no key. If it counted
    // as the busiest day, the 60 s days would fall from 100 to 1.
    for (const auto& key : window)
        twentyTwo.push_back(profileOn(key, 60.0));
    rows = ProfileViewController::wrappersForDays(window, twentyTwo);
    ASSERT_EQ(rows.size(), 21u);
    for (std::size_t i = 0; i < 21; ++i)
        EXPECT_EQ(rows[i]->percent, 100) << i;
    fnd::TimeZone::setDeviceOverride(std::nullopt);
}

// Runs the profile against a service double process that knows users u1 and u2 with their tokens;
// s_double is its handle.
class ProfileScreenTest : public testing_support::ServiceDoubleSuite<ProfileScreenTest, UsageTest> {
public:
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        return testing_support::ServiceDoubleProcess::Options::withUsers({"u1:token-u1", "u2:token-u2"});
    }

protected:
    // The build settings point at the double before any request. profile_tweet is reset so
    // lastRequestedTweet starts empty. The zone and clock are fixed because the graph window and
    // this week's total come from the current local date.
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        ASSERT_TRUE(m_settings.use(*s_double));
        VantleAPI::setRequestTimeout(10);
        profile_tweet::resetForTesting();
        setZone("Asia/Tokyo");
        clock().setNow(localTime(2026, 12, 15, 21, 0)); // a Tuesday evening
    }
    // Background jobs are awaited first so no reply lands on a screen or double already torn down.
    // The window goes before the screen it shows. The shared animator is reset so no animation
    // carries into the next test.
    void TearDown() override {
        EXPECT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        m_window.reset();
        m_screen.reset();
        ui::Animator::shared().reset();
        ServiceDoubleSuite::TearDown();
    }
    // The profile sits in a navigation controller because the tests check presentations on
    // m_navigation. The window covers the main screen, so layout follows the device profile in
    // force.
    void show() {
        m_screen = std::make_shared<ProfileViewController>();
        m_navigation = std::make_shared<ui::NavigationController>(m_screen);
        m_window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
        ui::Window::layoutAllWindows();
        settle();
    }
    // Waits for replies on background jobs and runs the main-thread work they queued. Then it
    // moves the clock one second so short animations and timers finish. Tests that time a download
    // must count this second.
    void settle() {
        ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        runUntilIdle();
        advance(1);
    }
    // Empty when no avatar file exists yet.
    std::string avatarBytes() { return fnd::readFile(VantleAppDelegate::avatarImagePath()).value_or(""); }
    testing_support::DoubleBuildSettings m_settings;
    std::shared_ptr<ProfileViewController> m_screen;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<ui::Window> m_window;
};

// Eight sessions add up to 13,500 s. This week (13th–19th) holds 900 + 3600 + 1200 s, and the
// 14th's 3600 s is the busiest day.
TEST_F(ProfileScreenTest, FiguresGraphAndTweet) {
    signIn("u1", "Aki");
    // Listening on days of this week and the two before, and points from the service.
    for (auto [d, seconds] : std::vector<std::pair<int, double>>{
             {1, 600}, {3, 1500}, {6, 2400}, {8, 300}, {10, 3000}, {13, 900}, {14, 3600}, {15, 1200}}) {
        // Each session is logged at 20:00 on its day so it falls on that date in Tokyo.
        clock().setNow(localTime(2026, 12, d, 20, 0));
        listen(seconds);
    }
    UserProfile service;
    service.userId = "u1";
    service.vRP = 1234567;
    // Stores a vRP figure for u1 in the database the screen reads.
    db().updateGlobalData(service, false, false);
    // Back to the fixture's Tuesday, so the window ends Saturday 19th and row 16 is the 15th (29
    // November + 16 days).
    clock().setNow(localTime(2026, 12, 15, 21, 0));
    show();

    EXPECT_EQ(m_screen->vRPPointLabel()->text(), "1,234,567");
    EXPECT_FALSE(m_screen->vRPPointUnitLabel()->isHidden());
    // The unit stands 4 points right of the number.
    EXPECT_EQ(m_screen->vRPPointUnitLabel()->frame().minX(), m_screen->vRPPointLabel()->frame().maxX() + 4);
    // The points earned by listening show under the service's figure, as this device counts them.
    const auto global = db().getGlobalDataOfUser(std::string("u1"));
    ASSERT_FALSE(global.empty());
    // The figure counted here from the listening above; the label may group it with commas, which
    // are stripped before comparing.
    const std::int64_t points = global.front()->points().value_or(0);
    EXPECT_GT(points, 0);
    const auto& listening = *m_screen->listeningPointLabel();
    EXPECT_FALSE(listening.isHidden());
    std::string shown = listening.text();
    std::erase(shown, ',');
    EXPECT_EQ(shown, std::to_string(points));
    // Both point figures must stay readable: no overlap, and inside their container.
    EXPECT_FALSE(listening.frame().intersects(m_screen->vRPPointLabel()->frame()));
    EXPECT_TRUE(listening.superview()->bounds().contains(listening.frame()));
    // 13,500 s overall: 225 minutes = 3 hours 45 minutes.
    EXPECT_EQ(m_screen->timeHourLabel()->text(), "3");
    EXPECT_EQ(m_screen->timeMinLabel()->text(), "45");
    // The time figures end at x = 300 in their superview.
    EXPECT_EQ(m_screen->timeMinUnitLabel()->frame().maxX(), 300);
    EXPECT_EQ(m_screen->usernameButton()->titleForState(ui::ControlState::Normal), "Aki");
    ASSERT_EQ(m_screen->daysInfoArray().size(), 21u);
    EXPECT_EQ(m_screen->daysInfoArray()[20]->minute, 0);  // Saturday 19th: still to come
    EXPECT_EQ(m_screen->daysInfoArray()[16]->minute, 20); // Tuesday 15th
    // The 14th has the most listening, so its row is at 100.
    EXPECT_EQ(m_screen->daysInfoArray()[15]->percent, 100);
    // The table ends where the screen does, so its last rows can be scrolled to.
    EXPECT_LE(m_screen->graphView()->frame().maxY(), m_screen->graphView()->superview()->bounds().height());

    // In the stats mode the tweet names the overall time.
    EXPECT_EQ(m_screen->currentTweetText(),
              fnd::format(fnd::L("kListenedTimeTweet"), {std::string("3Hour45Min")}));
    // Mode 1 is the graph. Entering it loads the graph and makes the tweet use this week's total.
    m_screen->graphButtonPressed();
    advance(1);
    EXPECT_EQ(m_screen->currentMode(), 1);
    EXPECT_TRUE(m_screen->graphLoaded());
    // This week: 14th 60 min, 15th 20 min, 13th 15 min = 95 minutes.
    m_screen->tweetButtonPressed();
    EXPECT_EQ(profile_tweet::lastRequestedTweet(),
              fnd::format(fnd::L("kWeeklyListenedTimeTweet"), {std::string("1Hour35Min")}));
    advance(1);
    ui::Window::layoutAllWindows();
    fs::path dir = fs::temp_directory_path() / "profile-png";
    fs::create_directories(dir);
    // The renders are written out to be looked at, not compared.
    EXPECT_TRUE(m_window->render().writePNG(dir / "profile-graph.png"));
    m_screen->statsButtonPressed();
    advance(1);
    EXPECT_TRUE(m_window->render().writePNG(dir / "profile-stats.png"));
}

// Saving with an address built from the device identifier makes isGuest true.
TEST_F(ProfileScreenTest, ShortTimesHideTheHoursAndGuestsSeeTheOverlay) {
    AppUserAuthentication::saveUserId(
        "u1", "token-u1", UIDeviceIdentifierAddition::uniqueDeviceIdentifier() + "@guest.example.com", "",
        std::nullopt);
    ASSERT_TRUE(AppUserAuthentication::isGuest());
    // 3540 s is 59 minutes, under an hour, so both hour labels hide.
    listen(3540);
    show();
    EXPECT_EQ(m_screen->timeMinLabel()->text(), "59");
    EXPECT_TRUE(m_screen->timeHourLabel()->isHidden());
    EXPECT_TRUE(m_screen->timeHourUnitLabel()->isHidden());
    // A guest has no vRP, which shows as 0.
    EXPECT_EQ(m_screen->vRPPointLabel()->text(), "0");
    EXPECT_FALSE(m_screen->loginRequiredView()->isHidden());
    EXPECT_FALSE(m_screen->tweetEnabled());
    // Tweeting is off for guests, so the press requests no tweet.
    m_screen->tweetButtonPressed();
    EXPECT_FALSE(profile_tweet::lastRequestedTweet());
    // The overlay covers the whole screen, above everything on it; its own words and buttons leave
    // the summary's header and figures readable.
    EXPECT_EQ(m_screen->loginRequiredView()->frame(), m_screen->view()->bounds());
    // Being the last subview puts the overlay on top.
    EXPECT_EQ(m_screen->view()->subviews().back(), m_screen->loginRequiredView());
    EXPECT_EQ(m_screen->loginRequiredLabel()->text(), fnd::L("login.require.profile.text"));
    // Converting to nullptr gives window coordinates, so parts under different superviews can be
    // compared.
    auto onScreen = [](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    const gfx::Rect header = onScreen(*m_screen->headerView());
    const gfx::Rect wordsCaption = onScreen(*m_screen->view()->viewWithTag(2002));
    for (const ui::View* part : std::initializer_list<const ui::View*>{m_screen->loginRequiredLabel().get(),
                                                                       m_screen->loginButton().get(),
                                                                       m_screen->bindingButton().get()}) {
        EXPECT_FALSE(onScreen(*part).intersects(header));
        EXPECT_FALSE(onScreen(*part).intersects(wordsCaption));
        EXPECT_TRUE(m_screen->view()->bounds().contains(onScreen(*part)));
    }
    const fs::path dir = fs::temp_directory_path() / "profile-png";
    fs::create_directories(dir);
    EXPECT_TRUE(m_window->render().writePNG(dir / "profile-guest.png"));
}

// Renaming to the current name must not reach the service. A changed name is sent once, then
// stored in the session, the user defaults and the button title.
TEST_F(ProfileScreenTest, NameChangeSendsOnlyANewName) {
    signIn("u1", "Aki");
    AppUserAuthentication::fullNameChanged(std::string("Aki Tanaka"));
    show();
    // Forgets the requests made while showing, so only the renames are counted.
    s_double->reset();
    auto rename = [&](const std::string& name) {
        m_screen->changeFullname();
        // changeFullname shows an alert with a text field and starts the indicator; the indicator
        // must stop once the request settles.
        auto alert = std::dynamic_pointer_cast<AlertViewWithTextField>(m_screen->nameAlert());
        ASSERT_TRUE(alert);
        EXPECT_TRUE(m_screen->indicatorView()->isAnimating());
        alert->textField()->setText(name);
        // Index 1 is the alert's confirming button.
        m_screen->clickedButtonAtIndex(*alert, 1);
        settle();
        EXPECT_FALSE(m_screen->indicatorView()->isAnimating());
    };
    rename("Aki Tanaka");
    EXPECT_TRUE(s_double->requestsTo("/api/v1/users/change_name.json").empty());
    rename("Aki T.");
    auto sent = s_double->requestsTo("/api/v1/users/change_name.json");
    ASSERT_EQ(sent.size(), 1u);
    // The double records each body base64-encoded under body_b64; it is decoded, then parsed as
    // JSON.
    auto body = fnd::parseJson(fnd::base64Decode(sent[0]["body_b64"].get<std::string>()).value_or(""));
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["name"], "Aki T.");
    EXPECT_EQ(AppUserAuthentication::fullname(), "Aki T.");
    EXPECT_EQ(fnd::UserDefaults::standardUserDefaults().stringForKey("VantleAppUserFullname"), "Aki T.");
    EXPECT_EQ(m_screen->usernameButton()->titleForState(ui::ControlState::Normal), "Aki T.");
}

// The double holds the first change_name reply, and another account signs in before it is
// released. The late reply must neither rename the new account nor change the button.
TEST_F(ProfileScreenTest, ALateNameReplyIsAppliedOnlyToTheAccountThatAsked) {
    signIn("u1", "Aki");
    show();
    const std::string changeName = "/api/v1/users/change_name.json";
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", changeName}, {"count", 1}}));
    m_screen->changeFullname();
    auto alert = std::dynamic_pointer_cast<AlertViewWithTextField>(m_screen->nameAlert());
    ASSERT_TRUE(alert);
    alert->textField()->setText("Aki Tanaka");
    m_screen->clickedButtonAtIndex(*alert, 1);
    // Makes sure the request reached the double before the account changes.
    ASSERT_TRUE(s_double->waitForHeldReplies());
    // Another account signs in while the service holds the reply; the reply comes after that.
    signIn("u2", "Ben");
    AppUserAuthentication::fullNameChanged(std::string("Ben Ito"));
    // releaseHeld answers how many replies it let go: exactly the one held.
    ASSERT_EQ(s_double->releaseHeld(changeName), 1);
    settle();
    ASSERT_EQ(s_double->requestsTo(changeName).size(), 1u);
    EXPECT_EQ(AppUserAuthentication::fullname(), "Ben Ito") << "the reply for u1 renames nobody else";
    EXPECT_NE(m_screen->usernameButton()->titleForState(ui::ControlState::Normal), "Aki Tanaka");
    // The indicator stops even though the reply is not applied.
    EXPECT_FALSE(m_screen->indicatorView()->isAnimating());
}

// On a tablet the avatar's sheet stands beside the avatar and points at it, whole on the screen; on a
// phone it slides up across the window's width.
TEST_F(ProfileScreenTest, OnATabletTheAvatarsSheetPointsAtTheAvatar) {
    // The device profile is applied before show, so the screen lays out for it. Each pass ends by
    // dismissing the sheet without animation, so the next pass starts with none.
    signIn("u1");
    for (const bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        ui::applyDeviceProfile(tablet ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
        show();
        m_screen->avatarButtonPressed();
        ASSERT_TRUE(m_screen->actionSheet());
        advance(1);
        const auto& sheet = *m_screen->actionSheet();
        const auto& avatar = *m_screen->avatarBtn();
        const gfx::Rect at = avatar.convertRectTo(avatar.bounds(), nullptr);
        if (tablet) {
            // anchorRect is the avatar's frame in window coordinates; on the phone it is null and
            // the sheet is 320 points wide.
            EXPECT_EQ(sheet.anchorRect(), at);
            EXPECT_TRUE(ui::Screen::mainScreen().bounds().contains(sheet.frame()));
            EXPECT_LT(sheet.frame().width(), 400);
        } else {
            EXPECT_TRUE(sheet.anchorRect().isNull());
            EXPECT_EQ(sheet.frame().width(), 320);
        }
        m_screen->actionSheet()->dismissWithClickedButtonIndex(m_screen->actionSheet()->cancelButtonIndex(),
                                                               false);
        settle();
    }
}

// The double serves a 16 × 16 blank PNG for u1; its bytes are what the avatar file is compared
// with.
TEST_F(ProfileScreenTest, AvatarDownloadRefreshAndUpload) {
    signIn("u1");
    // The service has a picture of u1.
    auto picture = gfx::Image::blank({16, 16});
    const fs::path temp = home() / "served.png";
    ASSERT_TRUE(picture.writePNG(temp));
    const std::string png = fnd::readFile(temp).value_or("");
    ASSERT_TRUE(s_double->control("avatar", {{"user", "u1"}, {"b64", fnd::base64Encode(png)}}));

    show(); // no file yet: downloaded at once
    // One request, and the file holds exactly the served bytes.
    EXPECT_EQ(s_double->requestsTo(kAvatarPath).size(), 1u);
    EXPECT_EQ(avatarBytes(), png);

    // The sheet: no camera, four buttons, "Cancel" last.
    m_screen->avatarButtonPressed();
    ASSERT_TRUE(m_screen->actionSheet());
    // Without a camera the sheet has four buttons: index 1 refreshes and index 2 opens the
    // library.
    EXPECT_EQ(m_screen->actionSheet()->numberOfButtons(), 4);
    EXPECT_EQ(m_screen->actionSheet()->buttonTitleAtIndex(3), fnd::L("Cancel"));
    EXPECT_EQ(m_screen->actionSheet()->cancelButtonIndex(), 3);

    // With the second from settle after show, this refresh comes about 10 s after the download,
    // too soon to send anything. After 21 s more, the refresh goes out as a second request, a GET.
    advance(9);
    m_screen->clickedButtonAtIndex(*m_screen->actionSheet(), 1); // refresh 10 s after the download
    settle();
    EXPECT_EQ(s_double->requestsTo(kAvatarPath).size(), 1u);
    advance(21);
    m_screen->clickedButtonAtIndex(*m_screen->actionSheet(), 1); // 31 s after
    settle();
    EXPECT_EQ(s_double->requestsTo(kAvatarPath).size(), 2u);
    EXPECT_EQ(s_double->requestsTo(kAvatarPath)[1]["method"], "GET");

    // A failing service keeps the picture byte for byte; so does a reply that is no picture.
    for (const fnd::Json& mode :
         {fnd::Json{{"mode", "html500"}, {"prefix", "/api/v1/users/u1"}, {"count", 1}},
          fnd::Json{{"mode", "json"},
                    {"status", 200},
                    {"body", {{"not", "an image"}}},
                    {"prefix", "/api/v1/users/u1"},
                    {"count", 1}}}) {
        // Each mode affects one request under u1's prefix. The 31 s first pass the refresh wait,
        // so a request is really made.
        ASSERT_TRUE(s_double->control("mode", mode));
        advance(31);
        m_screen->getUserAvatarFromVantleApp(true);
        settle();
        EXPECT_EQ(avatarBytes(), png);
    }

    // A picked photo is shown, saved and posted as PNG; no download replaces it before its upload.
    const std::string upload = "/api/v1/users/upload_avatar.json";
    // The upload reply is held so the forced refresh below runs while the upload is pending.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", upload}, {"count", 1}}));
    // Index 2 opens the photo library picker.
    m_screen->clickedButtonAtIndex(*m_screen->actionSheet(), 2);
    ASSERT_TRUE(m_screen->imagePicker());
    EXPECT_EQ(m_screen->imagePicker()->sourceType(), ui::ImagePickerSourceType::PhotoLibrary);
    auto photo = gfx::Image::blank({32, 32});
    m_screen->imagePicker()->finishPicking(photo);
    // The pick is saved at once, before the upload answers.
    const std::string picked = avatarBytes();
    EXPECT_NE(picked, png);
    ASSERT_TRUE(s_double->waitForHeldReplies());
    advance(31);
    m_screen->getUserAvatarFromVantleApp(true);
    // While the upload is pending, the refresh starts no download.
    EXPECT_FALSE(m_screen->isLoadingAvatar());
    ASSERT_EQ(s_double->releaseHeld(upload), 1);
    settle();
    // Once the upload completes, the file still holds the picked photo.
    EXPECT_EQ(avatarBytes(), picked);
    auto uploads = s_double->requestsTo(upload);
    ASSERT_EQ(uploads.size(), 1u);
    // The upload is sent as PNG.
    EXPECT_EQ(uploads[0]["headers"]["Content-Type"], "image/png");
}

// The folder holds a subfolder, a 40 × 20 red PNG and a .png file that is no image; only the real
// picture may appear.
TEST_F(ProfileScreenTest, TheLibraryOffersThePicturesFolderAndCancelReturns) {
    signIn("u1");
    const fs::path pictures = home() / "Pictures";
    fs::create_directories(pictures / "sub");
    gfx::Context wide({40, 20});
    wide.setFillColor(gfx::Color::rgb255(200, 0, 0));
    wide.fillRect({0, 0, 40, 20});
    ASSERT_TRUE(wide.makeImage().writePNG(pictures / "a-wide.png"));
    ASSERT_TRUE(fnd::writeFileAtomically(pictures / "b-notes.png", "not a picture"));
    // The third argument 1 overwrites any value already set.
    ASSERT_EQ(setenv("XDG_PICTURES_DIR", pictures.c_str(), 1), 0);
    show();
    s_double->reset();
    const std::string before = avatarBytes();
    auto presented = [&] { return m_navigation->presentedViewController(); };

    struct Step {
        const char* story;
        bool pick;
    };
    // Cancel runs first, so before still describes the avatar it must leave untouched; the pick
    // follows.
    for (const Step& step : {Step{"cancel returns and changes nothing", false}, Step{"a tap picks", true}}) {
        SCOPED_TRACE(step.story);
        m_screen->avatarButtonPressed();
        m_screen->clickedButtonAtIndex(*m_screen->actionSheet(), 2); // "Choose from Library"
        settle();
        auto picker = m_screen->imagePicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(presented(), picker);
        ASSERT_EQ(picker->thumbnails().size(), 1u) << "only what decodes, no folders";
        EXPECT_FALSE(picker->emptyLabel());
        // The cancel button lies within the picker's view, so it can be tapped.
        EXPECT_TRUE(picker->view()->bounds().contains(picker->cancelButton()->frame()));
        if (step.pick) {
            EXPECT_TRUE(
                m_window->render().writePNG(fs::temp_directory_path() / "profile-png" / "picker.png"));
            picker->thumbnails()[0]->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        } else {
            picker->cancelButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        }
        settle();
        EXPECT_FALSE(presented());
        if (!step.pick) {
            EXPECT_EQ(avatarBytes(), before);
        }
    }
    // The 40 × 20 picture is cut to a square on its shorter side, 20 × 20, and its centre pixel
    // keeps the red of 200.
    auto avatar = gfx::Image::load(VantleAppDelegate::avatarImagePath());
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->pixelWidth(), 20) << "the square cut from the picture";
    EXPECT_EQ(avatar->pixelHeight(), 20);
    EXPECT_EQ(avatar->pixel(10, 10).r, 200);
    // Only the pick uploaded; the cancel sent nothing.
    EXPECT_EQ(s_double->requestsTo("/api/v1/users/upload_avatar.json").size(), 1u);

    // An empty folder says so, and Cancel still closes the picker.
    ASSERT_EQ(setenv("XDG_PICTURES_DIR", (home() / "none").c_str(), 1), 0);
    m_screen->avatarButtonPressed();
    m_screen->clickedButtonAtIndex(*m_screen->actionSheet(), 2);
    settle();
    ASSERT_TRUE(m_screen->imagePicker());
    ASSERT_TRUE(m_screen->imagePicker()->emptyLabel());
    // A folder that does not exist counts as empty. rfind at position 0 checks that the label
    // starts with No Photos.
    EXPECT_EQ(m_screen->imagePicker()->emptyLabel()->text().rfind("No Photos", 0), 0u);
    m_screen->imagePicker()->cancelButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle();
    EXPECT_FALSE(presented());
    // Unset so later tests see no pictures folder.
    unsetenv("XDG_PICTURES_DIR");
}

// u1's avatar is downloaded first. Signing in u2 and posting the authentication notification must
// then clear the avatar and ask once for u2's.
TEST_F(ProfileScreenTest, AnotherAccountNeverSeesThePreviousAvatar) {
    signIn("u1");
    auto picture = gfx::Image::blank({16, 16});
    ASSERT_TRUE(picture.writePNG(home() / "served.png"));
    const std::string png = fnd::readFile(home() / "served.png").value_or("");
    ASSERT_TRUE(s_double->control("avatar", {{"user", "u1"}, {"b64", fnd::base64Encode(png)}}));
    show();
    EXPECT_TRUE(AvatarSelectableViewController::accountHasAvatar());
    signIn("u2"); // u2 has no avatar on the service
    fnd::NotificationCenter::defaultCenter().post(kAppUserDidAuthenticateNotification);
    settle();
    EXPECT_FALSE(AvatarSelectableViewController::accountHasAvatar());
    EXPECT_EQ(s_double->requestsTo("/api/v1/users/u2/avatar.json").size(), 1u);
}

} // namespace

namespace {

TEST_F(ProfileScreenTest, OverallTimeRoundsUpToWholeMinutes) {
    signIn("u1");
    listen(3570); // 59.5 minutes count as 60: one hour and no minutes
    show();
    EXPECT_FALSE(m_screen->timeHourLabel()->isHidden());
    EXPECT_EQ(m_screen->timeHourLabel()->text(), "1");
    EXPECT_EQ(m_screen->timeMinLabel()->text(), "0");
    // Unit, number, unit, number from the right, 4 points apart.
    EXPECT_EQ(m_screen->timeMinLabel()->frame().maxX() + 4, m_screen->timeMinUnitLabel()->frame().minX());
    EXPECT_EQ(m_screen->timeHourUnitLabel()->frame().maxX() + 4, m_screen->timeMinLabel()->frame().minX());
    EXPECT_EQ(m_screen->timeHourLabel()->frame().maxX() + 4, m_screen->timeHourUnitLabel()->frame().minX());
}

// Figures no lifetime holds never reach the labels as the wrapped numbers of an out-of-range
// conversion ("Listening Time -8 Min"): from a reply that lies they are refused, and from a log an
// older version stored they show as none.
TEST_F(ProfileScreenTest, FiguresNoLifetimeHoldsShowAsNone) {
    // Two sources of such figures. A pull reply carries 1e308 seconds and the largest int64 of
    // points. The stored log gets them written directly, with a vRP of −1e308. Each must show 0
    // minutes, hidden hours, 0 points, 0 vRP and the bare hashtag tweet.
    struct Story {
        const char* name;
        bool fromTheService; // else: stored in the log on this device
    };
    // The real synchronisation, so that the profile's pull reaches the service.
    helper().setUserInfoSync(UserInfoSyncManager::create());
    // Each pass ends by dropping the window, the screen and u1's stored logs and resetting the
    // double, so the second story starts from an empty log.
    for (const Story& story : {Story{"a pull that lies", true}, Story{"a log stored earlier", false}}) {
        SCOPED_TRACE(story.name);
        signIn("u1");
        if (story.fromTheService) {
            // The double answers one request under /api/v1/usages with this body.
            ASSERT_TRUE(s_double->control(
                "mode", {{"mode", "json"},
                         {"body",
                          {{"last_sync", "2026-12-15T00:00:00Z"},
                           {"vRP", 1e308},
                           {"global_use_log", {{"listen_time", 1e308}, {"points", INT64_MAX}}}}},
                         {"prefix", "/api/v1/usages"},
                         {"count", 1}}));
        } else {
            UserProfile stored;
            stored.userId = "u1";
            db().updateGlobalData(stored, false, false);
            globalLog("u1")->setListenTime(1e308);
            globalLog("u1")->setPoints(INT64_MAX);
            globalLog("u1")->setVRP(-1e308);
        }
        show();
        ASSERT_TRUE(globalLog("u1"));
        if (story.fromTheService) {
            // Shows the pull reached the service, so the zeros come from refusing the reply, not
            // from having none.
            EXPECT_EQ(s_double->requestsTo("/api/v1/usages.json").size(), 1u) << "the pull ran";
        }
        EXPECT_EQ(m_screen->timeMinLabel()->text(), "0");
        EXPECT_TRUE(m_screen->timeHourLabel()->isHidden());
        EXPECT_EQ(m_screen->listeningPointLabel()->text(), "0");
        EXPECT_EQ(m_screen->vRPPointLabel()->text(), "0");
        EXPECT_EQ(m_screen->currentTweetText(), " #vantle");
        const fs::path dir = fs::temp_directory_path() / "profile-png";
        fs::create_directories(dir);
        EXPECT_TRUE(m_window->render().writePNG(
            dir / (std::string("profile-figures-") + (story.fromTheService ? "pulled" : "stored") + ".png")));

        m_window.reset();
        m_screen.reset();
        for (const auto& log : db().getGlobalDataOfUser("u1"))
            context->deleteObject(log);
        ASSERT_TRUE(db().save());
        s_double->reset();
    }
}

// The titles come from these localization keys in this order. With a camera, Take Photo comes
// before Cancel, and Cancel is last in both cases.
TEST_F(ProfileScreenTest, AvatarSheetOffersItsTitlesInOrder) {
    signIn("u1");
    struct Story {
        bool camera;
        std::vector<std::string> keys;
    };
    const std::vector<Story> stories = {
        {false,
         {"ActionSheet.Avatar.Fullname", "ActionSheet.Avatar.Refresh", "Choose from Library", "Cancel"}},
        {true,
         {"ActionSheet.Avatar.Fullname", "ActionSheet.Avatar.Refresh", "Choose from Library", "Take Photo",
          "Cancel"}},
    };
    show();
    for (const auto& s : stories) {
        SCOPED_TRACE(s.camera);
        // Camera availability is a static setting; it is set back to false at the end so later
        // tests see no camera.
        ui::ImagePickerController::setCameraAvailable(s.camera);
        m_screen->avatarButtonPressed();
        auto sheet = m_screen->actionSheet();
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->numberOfButtons(), static_cast<long>(s.keys.size()));
        for (std::size_t i = 0; i < s.keys.size(); ++i)
            EXPECT_EQ(sheet->buttonTitleAtIndex(static_cast<long>(i)), fnd::L(s.keys[i]));
        EXPECT_EQ(sheet->cancelButtonIndex(), static_cast<long>(s.keys.size()) - 1);
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        settle();
    }
    // With a camera, its entry opens the picker on the camera.
    m_screen->clickedButtonAtIndex(*m_screen->actionSheet(), 3);
    // The last pass left the camera on, so index 3 was Take Photo; the picker opens on the camera
    // with editing allowed.
    ASSERT_TRUE(m_screen->imagePicker());
    EXPECT_EQ(m_screen->imagePicker()->sourceType(), ui::ImagePickerSourceType::Camera);
    EXPECT_TRUE(m_screen->imagePicker()->allowsEditing());
    settle();
    // Cancelling must drop the picker and leave nothing presented.
    m_screen->imagePicker()->cancel();
    ui::ImagePickerController::setCameraAvailable(false);
    settle();
    EXPECT_FALSE(m_screen->imagePicker());
    EXPECT_FALSE(m_navigation->presentedViewController());
}

// Without switchGameCenterOn, an enabled default of true still hides both buttons. Pressing them
// presents nothing and starts no log-in.
TEST_F(ProfileScreenTest, GameCenterButtonsAreHiddenAndDoNothingWhileSwitchedOff) {
    fnd::UserDefaults::standardUserDefaults().setBool(kGameCenterEnabledKey, true);
    signIn("u1");
    show();
    EXPECT_TRUE(m_screen->achievementButton()->isHidden());
    EXPECT_TRUE(m_screen->leaderboardButton()->isHidden());
    m_screen->archievementButtonPressed();
    m_screen->leaderboardButtonPressed();
    settle();
    EXPECT_FALSE(m_navigation->presentedViewController());
    EXPECT_FALSE(m_screen->gameCenterScreen());
    EXPECT_FALSE(helper().didGameCenterLogin());
}

// The fake declines authentication at first and has three achievements loaded, two of them at 100.
TEST_F(ProfileScreenTest, GameCenterButtonsWithTheSwitchOn) {
    auto service = std::make_shared<FakePlayerService>();
    service->authenticates = false; // the player declines at first
    service->loaded = {{"com.morvane.vantle.lis_5", 100},
                       {"com.morvane.vantle.10w", 100},
                       {"com.morvane.vantle.lis_20", 40}};
    switchGameCenterOn(service);
    signIn("u1");
    show();
    EXPECT_EQ(service->authentications, 1); // appearing asks for a log-in
    EXPECT_FALSE(m_screen->achievementButton()->isHidden());
    EXPECT_FALSE(m_screen->leaderboardButton()->isHidden());
    EXPECT_EQ(m_screen->achievementButton()->titleForState(ui::ControlState::Normal),
              fnd::L("profile.gamecenter.achievements"));

    // Not logged in: a button asks for a log-in and shows nothing.
    m_screen->archievementButtonPressed();
    settle();
    EXPECT_EQ(service->authentications, 2);
    EXPECT_FALSE(m_navigation->presentedViewController());

    service->authenticates = true;
    m_screen->leaderboardButtonPressed(); // this time the log-in succeeds, still nothing shown
    settle();
    ASSERT_TRUE(helper().didGameCenterLogin());
    EXPECT_FALSE(m_navigation->presentedViewController());

    struct Story {
        const char* name;
        // The member function each story presses, called through m_screen in the loop.
        void (ProfileViewController::*press)();
        GameCenterScreenKind kind;
        const char* category;
    };
    for (const Story& s : {Story{"achievements", &ProfileViewController::archievementButtonPressed,
                                 GameCenterScreenKind::Achievements, ""},
                           Story{"leaderboard", &ProfileViewController::leaderboardButtonPressed,
                                 GameCenterScreenKind::Leaderboard, "com.morvane.vantle.overall"}}) {
        SCOPED_TRACE(s.name);
        (m_screen.get()->*s.press)();
        settle();
        auto shown = std::dynamic_pointer_cast<GameCenterScreen>(m_navigation->presentedViewController());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->kind(), s.kind);
        EXPECT_EQ(shown->category(), s.category);
        EXPECT_EQ(m_screen->gameCenterScreen(), shown);
        // It stays until it says it is done; then the profile dismisses it.
        advance(5);
        // Five seconds pass with the screen still up; no timer dismisses it.
        EXPECT_EQ(m_navigation->presentedViewController(), shown);
        // Tapping done dismisses it and clears the profile's reference to it.
        ui::TouchInjector().tap(shown->doneButton().get());
        settle();
        EXPECT_FALSE(m_navigation->presentedViewController());
        EXPECT_FALSE(m_screen->gameCenterScreen());
    }

    // Loading the achievements (as every appearance does) puts the completed ones on the button.
    EXPECT_TRUE(helper().getAchievementCount(true));
    settle();
    // lis_5 and 10w are at 100 and lis_20 is at 40, so the title counts 2.
    EXPECT_EQ(m_screen->achievementButton()->titleForState(ui::ControlState::Normal),
              fnd::format(fnd::L("profile.gamecenter.achievements.count"), {std::string("2")}));
    const fs::path dir = fs::temp_directory_path() / "profile-png";
    fs::create_directories(dir);
    EXPECT_TRUE(m_window->render().writePNG(dir / "profile-gamecenter.png"));
}

// The tablet picker opens as a popover. It closes on a tap outside, on a pick, or when a screen is
// presented over the profile.
TEST_F(ProfileScreenTest, TabletPickerIsAPopoverBesideTheAvatar) {
    ui::applyDeviceProfile(ui::DeviceProfile::tablet());
    signIn("u1");
    gfx::Context paint({64, 64}, 1);
    paint.setFillColor(gfx::Color::rgb255(70, 130, 180));
    paint.fillRect({{}, {64, 64}});
    ASSERT_TRUE(paint.makeImage().writePNG(home() / "served.png"));
    ASSERT_TRUE(s_double->control(
        "avatar",
        {{"user", "u1"}, {"b64", fnd::base64Encode(fnd::readFile(home() / "served.png").value_or(""))}}));
    listen(1200);
    show();
    // The phone-wide content is centred, and the graph's last rows stay within the screen.
    const gfx::Rect switchInWindow =
        m_screen->switchButtonView()->convertRectTo(m_screen->switchButtonView()->bounds(), nullptr);
    // The 320-point phone-wide content is centred on the 768-point screen at (768 − 320) / 2 =
    // 224. The switch sits 14 points inside it, at 238.
    EXPECT_EQ(switchInWindow.minX(), (768 - 320) / 2 + 14);
    EXPECT_LE(m_screen->graphView()->frame().maxY(), m_screen->graphView()->superview()->bounds().height());
    m_screen->avatarButtonPressed();
    // Button 2 is Choose from Library.
    m_screen->actionSheet()->tapButton(2);
    settle();
    auto popover = m_screen->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(m_screen->imagePicker());
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->contentViewController(), m_screen->imagePicker());
    EXPECT_FALSE(m_navigation->presentedViewController()); // not a full screen
    // Pointing up at the avatar, just below it.
    const gfx::Rect avatar = m_screen->avatarBtn()->convertRectTo(m_screen->avatarBtn()->bounds(), nullptr);
    EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirectionUp);
    // The container's top edge meets the avatar's bottom edge exactly.
    EXPECT_EQ(popover->containerView()->frame().minY(), avatar.maxY());
    const fs::path dir = fs::temp_directory_path() / "profile-png";
    fs::create_directories(dir);
    EXPECT_TRUE(m_window->render().writePNG(dir / "profile-tablet-picker.png"));

    // A tap beside it closes it like a cancel: the avatar stays as it was.
    const std::string before = avatarBytes();
    ui::TouchInjector().tap(gfx::Point{600, 900});
    settle();
    EXPECT_FALSE(m_screen->popover());
    EXPECT_FALSE(m_screen->imagePicker());
    EXPECT_EQ(avatarBytes(), before);

    // A picked photo closes the popover and becomes the avatar.
    m_screen->avatarButtonPressed();
    m_screen->actionSheet()->tapButton(2);
    settle();
    ASSERT_TRUE(m_screen->popover());
    // Kept to check that the container leaves the view hierarchy once the popover closes.
    auto box = m_screen->popover()->containerView();
    gfx::Context photo({48, 48}, 1);
    photo.setFillColor(gfx::Color::rgb255(230, 150, 60));
    photo.fillRect({{}, {48, 48}});
    m_screen->imagePicker()->finishPicking(photo.makeImage());
    settle();
    EXPECT_FALSE(m_screen->popover());
    EXPECT_EQ(box->superview(), nullptr);
    EXPECT_NE(avatarBytes(), before);
    EXPECT_TRUE(m_window->render().writePNG(dir / "profile-tablet.png"));

    // A screen put over the profile (a log-in, say) takes the popover away with it.
    m_screen->avatarButtonPressed();
    m_screen->actionSheet()->tapButton(2);
    settle();
    ASSERT_TRUE(m_screen->popover());
    box = m_screen->popover()->containerView();
    // Presenting any controller over the navigation closes the popover and drops the picker.
    ASSERT_TRUE(m_navigation->presentViewController(std::make_shared<ui::ViewController>(), true));
    settle();
    EXPECT_FALSE(m_screen->popover());
    EXPECT_FALSE(m_screen->imagePicker());
    EXPECT_EQ(box->superview(), nullptr);
}

} // namespace
