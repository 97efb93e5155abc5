#include "Classes/Views/ResetHelper.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class ResetHelperTest : public testing_support::AppTest {
protected:
    void TearDown() override {
        ResetHelper::sharedHelper().setHooks({});
        testing_support::AppTest::TearDown();
    }
};

TEST_F(ResetHelperTest, DeleteFileAtPath) {
    const auto dir = fnd::AppHome::temporary() / "d";
    ASSERT_TRUE(fnd::createDirectories(dir / "sub").has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(dir / "sub" / "f", "x").has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(dir / "g", "x").has_value());
    struct Case {
        std::filesystem::path path;
        bool result;
    };
    const Case cases[] = {
        {"", false},
        {dir / "missing", true},
        {dir / "g", true},
        {dir / "sub", true}, // a folder goes with its contents
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResetHelper::deleteFileAtPath(c.path), c.result) << c.path;
        if (!c.path.empty()) {
            EXPECT_FALSE(fnd::fileExists(c.path));
        }
    }
}

TEST_F(ResetHelperTest, ResetHistoryClearsEveryStoreInOrderThenLogsOut) {
    std::vector<std::string> calls;
    ResetHelper::Hooks hooks;
    hooks.clearDB = [&](const std::string& entity, bool files) {
        calls.push_back(entity + (files ? "+files" : ""));
    };
    hooks.clearDataHelper = [&] { calls.push_back("dataHelper"); };
    hooks.userDataCleared = [&] { calls.push_back("userData"); };
    hooks.clearImageCache = [&] { calls.push_back("imageCache"); };
    // The list pages held in memory go while their files are still there.
    hooks.clearListPages = [&] {
        calls.push_back(fnd::fileExists(ResetHelper::newsListCachePath()) ? "listPages"
                                                                          : "listPages too late");
    };
    hooks.signOutSharers = [&] { calls.push_back("sharers"); };
    hooks.logout = [&] { calls.push_back("logout"); };
    ResetHelper::sharedHelper().setHooks(hooks);

    const auto newsList = ResetHelper::newsListCachePath();
    ASSERT_TRUE(fnd::createDirectories(newsList).has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(newsList / "voa_special_0.json", "[]").has_value());
    ASSERT_TRUE(fnd::createDirectories(ResetHelper::avatarImagePath().parent_path()).has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(ResetHelper::avatarImagePath(), "png").has_value());

    ResetHelper::sharedHelper().resetHistory();

    const std::vector<std::string> expected = {"Words",      "News+files", "GlobalUseLog", "DailyUseLog",
                                               "dataHelper", "userData",   "imageCache",   "listPages",
                                               "sharers",    "logout"};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(fnd::fileExists(newsList));
    EXPECT_FALSE(fnd::fileExists(ResetHelper::avatarImagePath()));
}

TEST_F(ResetHelperTest, ResetSettingsKeepsOnlyTheCurrentVersion) {
    AppInfoHelper::setAppVersionOverride("3.1");
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    defaults.setString("autoPlay", "1");
    defaults.setString("xemail", "a@x.org");
    defaults.setString("currentVersion", "3.0.1");
    const auto dicts = ResetHelper::localDictionaryPath();
    ASSERT_TRUE(fnd::createDirectories(dicts / "Mine").has_value());
    bool playerCleared = false;
    ResetHelper::Hooks hooks;
    hooks.clearSavedPlayerSettings = [&] { playerCleared = true; };
    ResetHelper::sharedHelper().setHooks(hooks);

    ResetHelper::sharedHelper().resetSettings();
    AppInfoHelper::setAppVersionOverride(std::nullopt);

    EXPECT_FALSE(defaults.stringForKey("autoPlay").has_value());
    EXPECT_FALSE(defaults.stringForKey("xemail").has_value());
    EXPECT_EQ(defaults.stringForKey("currentVersion"), "3.1");
    EXPECT_FALSE(fnd::fileExists(dicts));
    EXPECT_TRUE(playerCleared);

    // What was written reached the disk: a fresh load sees the same.
    fnd::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(fnd::UserDefaults::standardUserDefaults().stringForKey("currentVersion"), "3.1");
    EXPECT_FALSE(fnd::UserDefaults::standardUserDefaults().stringForKey("autoPlay").has_value());
}

} // namespace
