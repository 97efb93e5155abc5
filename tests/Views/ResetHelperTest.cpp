/*
 * Tests ResetHelper, which deletes the app's stored data: a path-deletion helper, resetHistory and
 * resetSettings. Tests run in AppTest's app home, and paths come from ResetHelper's static
 * accessors. The helper is a shared singleton whose Hooks stand in for calls into other stores.
 * Tests install hooks to record calls or observe state at call time, and TearDown clears them.
 */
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
        // Hooks persist on the shared helper between tests. Clearing them stops a test's lambdas,
        // which capture its locals by reference, from running in later tests after those locals
        // are gone.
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
    // An empty path reports failure. A path that does not exist counts as success. A file and a
    // non-empty folder are both removed.
    const Case cases[] = {
        {"", false},
        {dir / "missing", true},
        {dir / "g", true},
        {dir / "sub", true}, // a folder goes with its contents
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResetHelper::deleteFileAtPath(c.path), c.result) << c.path;
        // The empty path names no file, so there is nothing to check on disk.
        if (!c.path.empty()) {
            EXPECT_FALSE(fnd::fileExists(c.path));
        }
    }
}

// A link below the home leads to the user's own files: the resets remove the application's own
// folders only where the home's real folders hold them, and the user's files stay as they were.
TEST_F(ResetHelperTest, NothingIsRemovedThroughALinkBelowTheHome) {
    namespace fs = std::filesystem;
    struct Case {
        const char* story;
        const char* linked; // below the home
    };
    const Case cases[] = {
        {"Library a link", "Library"},
        {"Library/Caches a link", "Library/Caches"},
        {"Library/Application Support a link", "Library/Application Support"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        const fs::path home = fnd::AppHome::root();
        const fs::path users = fnd::AppHome::temporary() / "users" / c.story;
        // Library is removed to start clean. Creating the linked path and then removing only its
        // last part leaves its parents as real folders. The symlink then replaces that last part
        // with a folder outside the home.
        fs::remove_all(home / "Library");
        fs::create_directories(home / c.linked);
        fs::remove_all(home / c.linked);
        fs::create_directories(users);
        fs::create_directory_symlink(users, home / c.linked);
        // Creating the app's folders now goes through the link whenever it lies on their path, so
        // some of these files end up among the user's files.
        ASSERT_TRUE(fnd::createDirectories(ResetHelper::newsListCachePath()).has_value());
        ASSERT_TRUE(fnd::createDirectories(ResetHelper::localDictionaryPath()).has_value());
        const std::vector<fs::path> files = {ResetHelper::newsListCachePath() / "_voa_special_notes.txt",
                                             ResetHelper::avatarImagePath(),
                                             ResetHelper::localDictionaryPath() / "Mine.ifo"};
        for (const auto& f : files)
            ASSERT_TRUE(fnd::writeFileAtomically(f, "the user's").has_value());

        ResetHelper::sharedHelper().resetHistory();
        ResetHelper::sharedHelper().resetSettings();

        for (const auto& f : files) {
            // Only what the link leads to is the user's; the application's own folders still go.
            if (f.lexically_relative(home).string().starts_with(std::string(c.linked) + "/")) {
                const auto kept = fnd::readFile(f);
                EXPECT_TRUE(kept && *kept == "the user's") << f;
            } else {
                EXPECT_FALSE(fnd::fileExists(f)) << f;
            }
        }
        // The link itself must survive the resets. Removing it afterwards removes only the link,
        // so the next case starts from real folders.
        EXPECT_TRUE(fs::is_symlink(home / c.linked));
        fs::remove(home / c.linked);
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
    hooks.endWebSession = [&] { calls.push_back("webSession"); };
    hooks.logout = [&] { calls.push_back("logout"); };
    ResetHelper::sharedHelper().setHooks(hooks);

    const auto newsList = ResetHelper::newsListCachePath();
    ASSERT_TRUE(fnd::createDirectories(newsList).has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(newsList / "voa_special_0.json", "[]").has_value());
    ASSERT_TRUE(fnd::createDirectories(ResetHelper::avatarImagePath().parent_path()).has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(ResetHelper::avatarImagePath(), "png").has_value());

    ResetHelper::sharedHelper().resetHistory();

    // The database entities come first, with only News also clearing files. Then come the
    // in-memory and cache clears, the list pages, sign-outs, and the web session, with logout
    // last.
    const std::vector<std::string> expected = {"Words",      "News+files", "GlobalUseLog", "DailyUseLog",
                                               "dataHelper", "userData",   "imageCache",   "listPages",
                                               "sharers",    "webSession", "logout"};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(fnd::fileExists(newsList));
    EXPECT_FALSE(fnd::fileExists(ResetHelper::avatarImagePath()));
}

TEST_F(ResetHelperTest, ResetSettingsKeepsOnlyTheCurrentVersion) {
    // The version override makes the current version 3.1, while the stored currentVersion says
    // 3.0.1. After the reset, every other key is gone and currentVersion holds 3.1, not the stale
    // value.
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
    // The override is cleared right after the reset so no later test sees version 3.1.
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
