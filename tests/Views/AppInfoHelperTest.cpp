/*
 * Tests the app-info helper's version bookkeeping and its backup-exclusion pass.
 * CountingInfoHelper replaces the file-touching upgrade step with a counter. That lets
 * updateToLatest be driven by a stored "currentVersion" default and an overridden app version,
 * with the run count showing whether the step fired. The last test runs the real pass over a small
 * folder tree and reads back each path's exclusion flag.
 */
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Counts the runs of the "3.0.2" step instead of touching files.
class CountingInfoHelper : public AppInfoHelper {
public:
    int runs = 0;
    // Counts instead of marking files, so the table test needs nothing on disk.
    void addDoNotBackupForiOS501() override { ++runs; }
};

class AppInfoHelperTest : public testing_support::AppTest {
protected:
    void TearDown() override {
        // Clears the override so that later tests read the real bundle version again.
        AppInfoHelper::setAppVersionOverride(std::nullopt);
        testing_support::AppTest::TearDown();
    }
};

TEST_F(AppInfoHelperTest, UpgradeStepsRunOnlyWhenTheStoredVersionIsBelowTheStep) {
    struct Case {
        std::optional<std::string> stored;
        std::string app;
        int expectedRuns;
    };
    // The step runs only when the stored version compares numerically below 3.0.2, whatever the
    // app version. Going from 2.9 to 2.9.5 still runs it, while a stored 3.0.10 does not.
    const Case cases[] = {
        {"3.0.1", "3.0.2", 1},      // the step's own version
        {"3.0.2", "3.1", 0},        // already past the step
        {std::nullopt, "3.0.2", 1}, // missing counts as "1.0"
        {"3.1", "3.1", 0},          // same version: nothing at all
        {"3.0.10", "3.1", 0},       // numeric comparison: 3.0.10 is above 3.0.2
        {"2.9", "2.9.5", 1},        // a downgrade-free jump still runs the later step
    };
    for (const auto& c : cases) {
        auto& defaults = fnd::UserDefaults::standardUserDefaults();
        // Wipes the stored defaults so that each case starts from its own stored value, or from
        // none.
        defaults.removePersistentDomain();
        if (c.stored) defaults.setString("currentVersion", *c.stored);
        AppInfoHelper::setAppVersionOverride(c.app);

        CountingInfoHelper helper;
        helper.updateToLatest();
        EXPECT_EQ(helper.runs, c.expectedRuns)
            << "stored " << c.stored.value_or("(none)") << " app " << c.app;
        // After the upgrade, the stored version has been moved to the running app version.
        EXPECT_EQ(AppInfoHelper::currentVersion(), c.app);
    }
}

TEST_F(AppInfoHelperTest, BundleValuesComeFromTheInfoDictionary) {
    EXPECT_EQ(AppInfoHelper::appName(), "Vantle");
    EXPECT_FALSE(AppInfoHelper::appVersion().empty());
    EXPECT_NE(AppInfoHelper::copyrightInfo().find("Copyright"), std::string::npos);
    fnd::UserDefaults::standardUserDefaults().removePersistentDomain();
    // With the defaults cleared, currentVersion falls back to "1.0".
    EXPECT_EQ(AppInfoHelper::currentVersion(), "1.0");
}

TEST_F(AppInfoHelperTest, MarksEverySubPathButNotTheFolder) {
    const auto root = fnd::AppHome::applicationSupport() / "DownloadedData";
    ASSERT_TRUE(fnd::createDirectories(root / "inner").has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(root / "a.mp3", "x").has_value());
    ASSERT_TRUE(fnd::writeFileAtomically(root / "inner" / "b.txt", "y").has_value());
    auto probe = fnd::setExcludedFromBackup(root / "a.mp3", false);
    // The probe clears the flag on one file. An empty or false result means the file system cannot
    // hold the attribute, and the test is skipped.
    if (!probe || !*probe) GTEST_SKIP() << "no user extended attributes on this file system";

    AppInfoHelper helper;
    helper.updateAllSubPathsAtPath(root);
    EXPECT_TRUE(fnd::isExcludedFromBackup(root / "a.mp3"));
    EXPECT_TRUE(fnd::isExcludedFromBackup(root / "inner"));
    EXPECT_TRUE(fnd::isExcludedFromBackup(root / "inner" / "b.txt"));
    // Only paths below root are marked; the root folder itself is left as it was.
    EXPECT_FALSE(fnd::isExcludedFromBackup(root));
}

} // namespace
