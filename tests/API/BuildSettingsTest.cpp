/*
 * Checks the build-settings loader against the shipped property list and small test files. A good
 * file must load with every field in its expected shape, and hosts lose a trailing slash. A
 * malformed or absent file fails with an error that names the bad key but never shows a value from
 * the file. The shared snapshot is replaced only when a load succeeds. fillFrame puts its two
 * parts into the first two markers of a frame.
 */
#include "Classes/API/BuildSettings.h"

#include <gtest/gtest.h>

namespace {

// Test-data folder given at build time; the bad and minimal property lists used below live there.
const std::filesystem::path kData = VANTLE_TEST_DATA;
// The file as kept in the source tree, so this test fails as soon as a shipped field loses its
// expected shape.
const std::filesystem::path kShipped =
    std::filesystem::path(VANTLE_SOURCE_ROOT) / "Resources/BuildSettings.plist";

TEST(BuildSettings, ShippedFileIsComplete) {
    auto s = BuildSettings::load(kShipped);
    ASSERT_TRUE(s) << s.error().describe();
    // Only sizes and forms are checked, never contents, so the shipped secrets stay out of test
    // output.
    EXPECT_EQ(s->requestSigningKey.size(), 128u);
    EXPECT_FALSE(s->apiErrorDomain.empty());
    for (const auto* host : {&s->apiHost, &s->messageHost, &s->webHost, &s->pushHost, &s->reportHost}) {
        EXPECT_TRUE(host->starts_with("http")) << *host;
        // Without a trailing slash, callers can append a path that starts with "/" and never get
        // "//".
        EXPECT_FALSE(host->ends_with('/')) << *host;
    }
    EXPECT_EQ(s->crashReportIdentifier.size(), 32u);
    EXPECT_EQ(s->analyticsKey.size(), 20u);
    EXPECT_EQ(s->pushAppSecret.size(), 20u);
    EXPECT_EQ(s->twitterSecretWord.size(), 7u);
    EXPECT_EQ(s->twitterSecretSeparator.size(), 1u);
    EXPECT_FALSE(s->bindingFrame.empty());
}

TEST(BuildSettings, MalformedFilesAreRefusedWithoutShowingValues) {
    struct Case {
        const char* file;
        // nullptr means the file does not exist, so there is no key to look for and only the
        // failure itself is checked.
        const char* key; // named in the error
    };
    const std::vector<Case> cases = {
        {"bad-key.plist", "RequestSigningKey"},
        {"one-placeholder.plist", "SigningFrame"},
        {"no-host.plist", "APIHost"},
        {"missing.plist", nullptr},
    };
    for (const auto& c : cases) {
        auto s = BuildSettings::load(kData / c.file);
        ASSERT_FALSE(s) << c.file;
        if (c.key) {
            EXPECT_NE(s.error().describe().find(c.key), std::string::npos) << c.file;
            // The error text may name the key but must not echo any value from the file; this
            // fragment must never appear in it.
            EXPECT_EQ(s.error().describe().find("ABCDEF0123"), std::string::npos) << "values never appear";
        }
    }
}

TEST(BuildSettings, HostsLoseTrailingSlashesAndOtherKeysStayReadable) {
    auto s = BuildSettings::load(kData / "minimal.plist");
    ASSERT_TRUE(s) << s.error().describe();
    EXPECT_EQ(s->apiHost, "http://127.0.0.1:1");
    EXPECT_EQ(s->string("ExtraNumber"), "7");
    EXPECT_EQ(s->string("NoSuchKey"), std::nullopt);
}

// The snapshot taken first is put back at the end through setShared, so later tests in the process
// see the earlier settings.
TEST(BuildSettings, SharedSnapshotsAreReplacedWhole) {
    auto before = BuildSettings::shared();
    ASSERT_TRUE(BuildSettings::loadShared(kData / "minimal.plist"));
    auto now = BuildSettings::shared();
    EXPECT_EQ(now->apiErrorDomain, "vantle.test");
    EXPECT_FALSE(BuildSettings::loadShared(kData / "bad-key.plist"));
    // A failed loadShared leaves the last good snapshot in place instead of a partial one.
    EXPECT_EQ(BuildSettings::shared()->apiErrorDomain, "vantle.test") << "a bad file changes nothing";
    BuildSettings::setShared(*before);
}

// Trace of "x%@y%@z%@" with "1" and "2": only the first two markers are filled, giving "x1y2z%@".
// Parts that hold "%@" are not scanned again, and a "%" without "@" is copied as it is.
TEST(BuildSettings, FramesAreFilledInOrderAndOnlyOnce) {
    struct Case {
        const char* frame;
        const char* first;
        const char* second;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"[%@|%@]", "a", "b", "[a|b]"},       {"%@%@", "", "", ""}, {"x%@y%@z%@", "1", "2", "x1y2z%@"},
        {"[%@|%@]", "%@", "%@", "[%@|%@]"}, // parts are never read as format
        {"100% %@-%@", "a", "b", "100% a-b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildSettings::fillFrame(c.frame, c.first, c.second), c.out) << c.frame;
}

} // namespace
