// The pop-up of a completed achievement: its titles in both languages, what it shows, when it
// shows (only for completed achievements, once each, only with Game Center switched on) and how
// long it stays, on a real window driven by the manual clock.
#include "tests/Usage/UsageTestSupport.h"

#include "Classes/Usage/GCAwardMessageView.h"
#include "Classes/Utils/GameCenter/GCAchievementController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

// Every award a rule can report: each tier at its fullest, and the Twitter sign-in.
std::set<std::string> everyAward() {
    std::set<std::string> ids{"login_twitter"};
    for (const auto& progress : {GCAchievementController::listenMinuteProgress(1e9),
                                 GCAchievementController::wordCountProgress(1'000'000'000),
                                 GCAchievementController::listenDayProgress({7, 7, 7, 7})})
        for (const auto& [id, percent] : progress)
            ids.insert(id);
    return ids;
}

class LanguageTest : public testing_support::AppTest {
protected:
    LanguageTest() { ui::applyDeviceProfile(ui::DeviceProfile::phone()); } // where named images are found
    ~LanguageTest() override { fnd::Bundle::mainBundle().setPreferredLanguage("en"); }
};

TEST_F(LanguageTest, EveryAwardHasATitleAndAnIconInBothLanguages) {
    const auto ids = everyAward();
    EXPECT_EQ(ids.size(), 25u);
    std::map<std::string, std::string> english;
    for (const char* language : {"en", "ja"}) {
        fnd::Bundle::mainBundle().setPreferredLanguage(language);
        for (const auto& id : ids) {
            SCOPED_TRACE(std::string(language) + " " + id);
            const auto title = GCAwardMessageView::achievementTitle(id);
            ASSERT_TRUE(title);
            EXPECT_FALSE(title->empty());
            EXPECT_NE(*title, id);
            if (std::string(language) == "en")
                english[id] = *title;
            else
                EXPECT_NE(*title, english[id]); // translated, not the English fallback
            EXPECT_TRUE(gfx::Image::named("award_" + id + ".png"));
        }
    }
    EXPECT_FALSE(GCAwardMessageView::achievementTitle("no_such_award"));
}

TEST_F(LanguageTest, PopUpShowsIconTitleAndAccomplished) {
    struct Story {
        const char* language;
        const char* title;
        const char* accomplished;
    };
    for (const Story& s :
         {Story{"en", "Listened 5 minutes", "Accomplished!"}, Story{"ja", "5分リスニング", "達成！"}}) {
        SCOPED_TRACE(s.language);
        fnd::Bundle::mainBundle().setPreferredLanguage(s.language);
        GCAwardMessageView view("lis_5");
        EXPECT_EQ(view.frame(), gfx::Rect(0, 0, 220, 70));
        EXPECT_TRUE(view.isHidden());
        EXPECT_FALSE(view.isUserInteractionEnabled());
        EXPECT_EQ(view.titleLabel()->text(), s.title);
        EXPECT_EQ(view.accomplishedLabel()->text(), s.accomplished);
        EXPECT_EQ(view.iconView()->frame(), gfx::Rect(13, 13, 44, 44));
        EXPECT_FALSE(view.iconView()->image().isNull());
        // The background fits the box exactly: nothing of it hangs outside.
        EXPECT_EQ(view.backgroundView()->frame(), gfx::Rect(0, 0, 220, 70));
    }
    // An award without a title still names itself.
    EXPECT_EQ(GCAwardMessageView("no_such_award").titleLabel()->text(), "no_such_award");
}

class AwardPopUpTest : public UsageTest {
protected:
    AwardPopUpTest() {
        setZone("Asia/Tokyo");
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Puts the window on the helper in use (a helper made after the fixture needs it again).
    void useWindow() { helper().setWindow(window); }
    std::vector<std::shared_ptr<GCAwardMessageView>> awardsOnScreen() {
        std::vector<std::shared_ptr<GCAwardMessageView>> found;
        for (const auto& view : root->view()->subviews())
            if (auto award = std::dynamic_pointer_cast<GCAwardMessageView>(view)) found.push_back(award);
        return found;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
};

TEST_F(AwardPopUpTest, CompletedListeningAwardShowsOnceForTwoSeconds) {
    auto service = std::make_shared<FakePlayerService>();
    switchGameCenterOn(service);
    useWindow();
    helper().loginGameCenter();
    ASSERT_TRUE(helper().didGameCenterLogin());
    signIn();

    // Four minutes: lis_5 at 80 % is reported, but only a completed award pops up.
    listen(240);
    helper().checkListenAchievement();
    EXPECT_TRUE(awardsOnScreen().empty());
    ASSERT_FALSE(service->reports.empty());
    EXPECT_EQ(service->reports.front(), (std::pair<std::string, int>{"com.morvane.vantle.lis_5", 80}));

    // A fifth minute completes lis_5; lis_20 is then checked (25 %) and earns no pop-up.
    listen(60);
    helper().checkListenAchievement();
    auto shown = awardsOnScreen();
    ASSERT_EQ(shown.size(), 1u);
    const auto view = shown.front();
    EXPECT_EQ(view->shortIdentifier(), "lis_5");
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->frame(), view->frame().integral());
    EXPECT_NEAR(view->center().x, root->view()->bounds().center().x, 0.5);
    EXPECT_NEAR(view->center().y, root->view()->bounds().center().y, 0.5);
    EXPECT_EQ(view->autoresizingMask(), ui::kFlexibleMargins);
    EXPECT_TRUE(view->autoRemoveFromSuperview());
    EXPECT_EQ(view->autoHideAfter(), kAwardMessageDuration);

    const auto dir = std::filesystem::temp_directory_path() / "profile-png";
    std::filesystem::create_directories(dir);
    advance(0.5);
    EXPECT_TRUE(window->render().writePNG(dir / "award-popup.png"));

    // 0.3 s growing in, 2 s on show, 0.3 s shrinking away.
    advance(1.9);
    EXPECT_EQ(awardsOnScreen().size(), 1u);
    advance(0.3);
    EXPECT_TRUE(awardsOnScreen().empty());

    // Cached at 100 %: listening on reports lis_20's progress, never lis_5 again.
    listen(60);
    helper().checkListenAchievement();
    EXPECT_TRUE(awardsOnScreen().empty());
    int lis5Completions = 0;
    for (const auto& [id, percent] : service->reports)
        if (id == "com.morvane.vantle.lis_5" && percent == 100) ++lis5Completions;
    EXPECT_EQ(lis5Completions, 1);
}

TEST_F(AwardPopUpTest, PointsPopUpBackgroundFitsItsBox) {
    useWindow();
    signIn();
    listen(120);
    helper().countReader();
    ASSERT_EQ(root->view()->subviews().size(), 1u);
    auto points = std::dynamic_pointer_cast<GCPointMessageView>(root->view()->subviews().front());
    ASSERT_TRUE(points);
    EXPECT_EQ(points->backgroundView()->frame(), points->bounds());
    advance(0.5);
    const auto dir = std::filesystem::temp_directory_path() / "profile-png";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(window->render().writePNG(dir / "points-popup.png"));
}

TEST_F(AwardPopUpTest, SwitchedOffNothingPopsUpWhateverTheUserDefault) {
    fnd::UserDefaults::standardUserDefaults().setBool(kGameCenterEnabledKey, true);
    useWindow();
    signIn();
    listen(600);
    helper().loginGameCenter();
    helper().checkListenAchievement();
    helper().getUserProfile(fnd::now()); // the word-count rule runs here when it is on
    EXPECT_TRUE(awardsOnScreen().empty());
}

} // namespace
