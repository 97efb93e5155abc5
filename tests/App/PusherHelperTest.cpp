/*
 * Tests PusherHelper's conversion of token bytes to text, its registration tags built from an app
 * name, version and language, and its device-token registration against a service double process.
 * Each registration is checked for its outcome, its single PUT request with Basic authorization
 * and body, and what the double then knows. The fixture points the build settings at the double,
 * keeps the build's push secret, and resets the shared helper before and after every test.
 * waitForOutcome pumps the run loop until the outcome leaves Pending.
 */
#include "Classes/App/PusherHelper.h"
#include "Classes/API/BuildSettings.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Testing/TestEnvironment.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ServiceDoubleProcess;
using Outcome = PusherHelper::Outcome;

// The same 32 bytes on every call, so the 64-character text and the request path built from it are
// stable.
fnd::Data tokenBytes() {
    fnd::Data token;
    for (int i = 0; i < 32; ++i)
        token.push_back(std::uint8_t(i * 37 + 5)); // high and low nibbles of all kinds
    return token;
}

TEST(PusherHelperTokenTest, TokenTextIsUpperCaseHexWithoutSeparators) {
    std::string thirtyTwo;
    for (int i = 0; i < 32; ++i)
        thirtyTwo += "AB";
    struct Case {
        fnd::Data token;
        std::string text;
    };
    // Empty bytes give empty text, and each byte gives two upper-case digits with its leading zero
    // kept.
    const std::vector<Case> cases = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0f, 0xa0, 0xff, 0x5c}, "0FA0FF5C"},
        {fnd::Data(32, 0xab), thirtyTwo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PusherHelper::parseToken(c.token), c.text);
    const std::string text = PusherHelper::parseToken(tokenBytes());
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(PusherHelperTagsTest, TagsNameTheAppWithoutBlanksItsVersionAndLanguage) {
    struct Case {
        std::string name, version, language;
        std::vector<std::string> tags;
    };
    // All whitespace is removed from the name, including leading, inner, tab and trailing. Four
    // tags follow: name, name:version, name:language and name:version:language. The result holds
    // only "tags".
    const std::vector<Case> cases = {
        {"Vantle", "3.1.0", "en", {"Vantle", "Vantle:3.1.0", "Vantle:en", "Vantle:3.1.0:en"}},
        {"Vantle Pro", "3.1", "ja", {"VantlePro", "VantlePro:3.1", "VantlePro:ja", "VantlePro:3.1:ja"}},
        {" Vantle  Pro\tHD ",
         "2",
         "en",
         {"VantleProHD", "VantleProHD:2", "VantleProHD:en", "VantleProHD:2:en"}},
    };
    for (const auto& c : cases) {
        auto info = PusherHelper::registrationInfo(c.name, c.version, c.language);
        ASSERT_TRUE(info.is_object()) << c.name;
        EXPECT_EQ(info.size(), 1u) << c.name;
        EXPECT_EQ(info["tags"], fnd::Json(c.tags)) << c.name;
    }
}

class PusherHelperTest
    : public testing_support::ServiceDoubleSuite<PusherHelperTest, testing_support::AppTest> {
protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        // The settings are pointed at the double first, so the secret read next is the one that
        // double expects.
        ASSERT_TRUE(m_settings.use(*s_double));
        m_secret = BuildSettings::shared()->pushAppSecret;
        PusherHelper::shared().resetForTesting();
    }
    void TearDown() override { PusherHelper::shared().resetForTesting(); }

    bool waitForOutcome() {
        // Returns false when runUntil gives up before an outcome arrives.
        return runUntil([] { return PusherHelper::shared().lastOutcome() != Outcome::Pending; });
    }

    testing_support::DoubleBuildSettings m_settings;
    std::string m_secret;
};

TEST_F(PusherHelperTest, RegistrationsAndTheirOutcomes) {
    const fnd::Json tags = PusherHelper::registrationInfo("Vantle Pro", "3.1.0", "en");
    struct Case {
        const char* what;
        std::string secret; // "" = the build setting
        std::optional<fnd::Json> info;
        fnd::Json mode; // a reply mode for the push host, or null
        Outcome outcome;
        bool registered; // the push host now knows the token
    };
    // Success follows the status code, not the stored state: a forced 200 counts as success
    // without the double recording the token, and a 302 fails. The html500 mode answers one
    // request (count 1).
    const std::vector<Case> cases = {
        {"with tags", "", tags, nullptr, Outcome::Succeeded, true},
        {"without tags", "", std::nullopt, nullptr, Outcome::Succeeded, true},
        {"wrong secret", "ABCDEFGHIJ0123456789", tags, nullptr, Outcome::Failed, false},
        {"server failure", "", tags, {{"mode", "html500"}, {"count", 1}}, Outcome::Failed, false},
        {"a 200 reply counts too",
         "",
         tags,
         {{"mode", "json"}, {"status", 200}, {"count", 1}, {"body", {{"ok", 1}}}},
         Outcome::Succeeded,
         false},
        {"a 302 reply is no success",
         "",
         tags,
         {{"mode", "json"}, {"status", 302}, {"count", 1}, {"body", nullptr}},
         Outcome::Failed,
         false},
    };
    const std::string text = PusherHelper::parseToken(tokenBytes());
    const std::string path = "/api/device_tokens/" + text;
    for (const auto& c : cases) {
        // Each case starts with a fresh double state and request log.
        ASSERT_TRUE(s_double->control("reset_state", fnd::Json::object())) << c.what;
        s_double->reset();
        if (!c.mode.is_null()) {
            fnd::Json mode = c.mode;
            // The prefix limits the forced reply to the device-token path.
            mode["prefix"] = "/api/device_tokens/";
            ASSERT_TRUE(s_double->control("mode", mode)) << c.what;
        }
        auto& helper = PusherHelper::shared();
        helper.resetForTesting();
        // configure must precede registerDeviceToken. An empty case secret means the build's own
        // secret.
        helper.configure("vantle", c.secret.empty() ? m_secret : c.secret);
        helper.registerDeviceToken(tokenBytes(), c.info);
        // The token text is recorded at once, before any reply arrives.
        EXPECT_EQ(helper.deviceToken(), text) << c.what;
        ASSERT_TRUE(waitForOutcome()) << c.what;
        EXPECT_EQ(helper.lastOutcome(), c.outcome) << c.what;

        // One request, and nothing left scheduled that could send another.
        runUntilIdle();
        // Nothing remains on the run loop's schedule, so no retry follows, not even after a
        // failure.
        EXPECT_FALSE(fnd::RunLoop::main().nextDueTime()) << c.what;
        auto sent = s_double->requestsTo(path);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        const auto& r = sent[0];
        EXPECT_EQ(r["method"], "PUT") << c.what;
        const std::string credentials = "vantle:" + (c.secret.empty() ? m_secret : c.secret);
        // Basic authorization is base64 of "vantle:" followed by the secret.
        EXPECT_EQ(r["headers"].value("Authorization", ""), "Basic " + fnd::base64Encode(credentials))
            << c.what;
        // An undecodable body becomes "?", which then fails both comparisons.
        const std::string body = fnd::base64Decode(r["body_b64"].get<std::string>()).value_or("?");
        if (c.info) {
            EXPECT_EQ(r["headers"].value("Content-Type", ""), "application/json") << c.what;
            EXPECT_EQ(fnd::parseJson(body).value_or(nullptr), *c.info) << c.what;
        } else {
            EXPECT_EQ(body, "") << c.what;
        }

        auto known = s_double->control("device_tokens");
        ASSERT_TRUE(known) << c.what;
        EXPECT_EQ(known->contains(text), c.registered) << c.what;
        if (c.registered) {
            // Without info, the double records an empty tag array for the token.
            EXPECT_EQ((*known)[text], c.info ? (*c.info)["tags"] : fnd::Json::array()) << c.what;
        }
    }
}

TEST_F(PusherHelperTest, AnUnreachableHostFailsQuietly) {
    auto settings = *BuildSettings::shared();
    // Port 1 on the loopback address, so the connection fails rather than waiting for a reply.
    settings.pushHost = "http://127.0.0.1:1"; // nothing listens there
    BuildSettings::setShared(settings);
    auto& helper = PusherHelper::shared();
    helper.configure("vantle", m_secret);
    helper.registerDeviceToken(tokenBytes(), PusherHelper::registrationInfo("Vantle", "3.1.0", "en"));
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(helper.lastOutcome(), Outcome::Failed);
    // The token text is kept even though the registration failed.
    EXPECT_EQ(helper.deviceToken(), PusherHelper::parseToken(tokenBytes()));
}

TEST_F(PusherHelperTest, RegistrationInfoForThisAppUsesTheBundle) {
    // With no arguments, the name, version and language come from the bundle; only the shape of
    // the tags is checked.
    auto info = PusherHelper::registrationInfo();
    ASSERT_TRUE(info["tags"].is_array());
    ASSERT_EQ(info["tags"].size(), 4u);
    const std::string name = info["tags"][0].get<std::string>();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find(' '), std::string::npos);
    EXPECT_EQ(info["tags"][3].get<std::string>().rfind(name + ":", 0), 0u);
}

} // namespace
