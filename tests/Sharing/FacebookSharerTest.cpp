// The Facebook sharer: what goes into the feed post, the stored token and its expiry, the log-in
// dialog's round trip through the service, and the post reaching the service.
#include "tests/Sharing/SharingTestSupport.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Net/HTTPClient.h"

#include <map>

using namespace sharing_test;

namespace {

// Copies the parameter sequence into a sorted map so that comparisons ignore the order the sharer
// emits; if a key repeated, the map would keep only its first value.
std::map<std::string, std::string> asMap(const svc::SocialNetworkClient::Parameters& p) {
    return {p.begin(), p.end()};
}

TEST_F(SharingTest, FeedParameters) {
    svc::ShareItem full;
    full.title = "Whale songs";
    full.url = "http://example.org/1004";
    full.text = "I am listening to [%@].";
    full.setCustomValue("caption", "example.org");
    full.setCustomValue("description", "Scientists record whale songs");
    full.setCustomValue("imageURL", "http://example.org/1004.jpg");
    svc::ShareItem bare;
    bare.title = "Whale songs";
    bare.url = "http://example.org/1004";
    // story is streamed into each failure message to name the case that broke.
    struct Case {
        const char* story;
        svc::ShareItem item;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"everything",
         full,
         {{"link", "http://example.org/1004"},
          {"name", "Whale songs"},
          {"caption", "example.org"},
          {"description", "Scientists record whale songs"},
          {"picture", "http://example.org/1004.jpg"},
          {"message", "I am listening to [Whale songs]."}}},
        {"no text: no message; no imageURL: no picture",
         bare,
         {{"link", "http://example.org/1004"}, {"name", "Whale songs"}}},
    };
    // Comparing whole maps fails on a missing key and on an unexpected extra key alike.
    for (const auto& c : cases)
        EXPECT_EQ(asMap(FacebookSharer::feedParameters(c.item)), c.expected) << c.story;
}

// A sharer counts as authorised only with both a token and an expiry that reads as a number later
// than now; a missing, past or unreadable expiry all give false.
TEST_F(SharingTest, StoredTokensAndTheirExpiry) {
    struct Case {
        const char* story;
        std::optional<std::string> token, expiry;
        bool authorised;
    };
    // The clock is read once, so every case measures against the same instant; expiries are stored
    // as "%f" seconds since 1970, and now - 86400 is one day earlier.
    const double now = fnd::now().secondsSince1970;
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"a token without expiry value", std::string("t"), std::nullopt, false},
        {"expired yesterday", std::string("t"), fnd::format("%f", {now - 86400}), false},
        {"valid for an hour", std::string("t"), fnd::format("%f", {now + 3600}), true},
        {"an unreadable expiry", std::string("t"), std::string("soon"), false},
    };
    for (const auto& c : cases) {
        // Logging out and resetting the client each round keeps a token or session from the
        // previous case from making this one look authorised.
        FacebookSharer::logout();
        FacebookSharer::resetClientForTesting();
        // Only the values a case has are stored, so "nothing stored" and "without expiry" start
        // from the store the logout left.
        if (c.token) {
            ASSERT_TRUE(svc::ShareAuthStore::setValue("accessToken", *c.token, FacebookSharer::kSharerId));
        }
        if (c.expiry) {
            ASSERT_TRUE(
                svc::ShareAuthStore::setValue("expirationDate", *c.expiry, FacebookSharer::kSharerId));
        }
        // A fresh sharer is made after the store is filled, so it sees only this case's values.
        auto sharer = std::make_shared<FacebookSharer>();
        EXPECT_EQ(sharer->isAuthorized(), c.authorised) << c.story;
    }
}

TEST_F(SharingTest, AnExpiredTokenOpensTheLogInAndTheRoundTripPosts) {
    ui::Application::shared().installScheme("http");
    ASSERT_TRUE(svc::ShareAuthStore::setValue("accessToken", "fb-old", FacebookSharer::kSharerId));
    // Sixty seconds in the past: the token is present but expired, which is what sends the share
    // to the log-in.
    ASSERT_TRUE(svc::ShareAuthStore::setValue(
        "expirationDate", fnd::format("%f", {fnd::now().secondsSince1970 - 60}), FacebookSharer::kSharerId));
    svc::ShareItem item;
    item.title = "Whale songs";
    item.url = "http://example.org/1004";
    item.text = "I am listening to [%@].";
    svc::ShareCenter::shared().share(svc::kFacebookService, item);
    // The share has no reply to wait for, so the loop is only run until the dialog has been
    // opened.
    settle();
    // Not authorised: the client's log-in dialog opens outside, and the share waits.
    const auto& opened = ui::Application::shared().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(opened[0].rfind(base() + "/dialog/oauth?client_id=284438751718949&redirect_uri=", 0), 0u)
        << opened[0];
    // The commas of the scope list are percent-encoded as %2C in the URL.
    EXPECT_NE(opened[0].find("scope=read_stream%2Cpublish_stream%2Coffline_access"), std::string::npos)
        << opened[0];
    EXPECT_EQ(posts()["feed"].size(), 0u);
    // A waiting sharer shows the share is held until the log-in's answer comes back.
    ASSERT_TRUE(svc::Sharer::waitingSharer());

    // The dialog (on the service) answers with a redirect to the application's scheme.
    net::Request dialog;
    dialog.url = opened[0];
    // The service's answer is a redirect to the application's own scheme; not following it lets
    // the test read the Location header.
    dialog.followRedirects = false;
    auto reply = net::HTTPClient::shared().send(dialog);
    ASSERT_TRUE(reply);
    const auto handBack = reply->header("Location");
    ASSERT_TRUE(handBack);
    EXPECT_EQ(handBack->rfind("fb284438751718949vantlepro://authorize#access_token=", 0), 0u) << *handBack;
    // The clock is read just before the hand-back so the stored expiry can be compared against it
    // below.
    const double handedBackAt = fnd::now().secondsSince1970;
    // Delivers the hand-back URL under the "URL" key of a kHandleOpenURL notification, which is
    // how the waiting share resumes.
    fnd::NotificationCenter::defaultCenter().post(kHandleOpenURL, nullptr,
                                                  fnd::Dictionary{{"URL", fnd::Value(*handBack)}});

    ASSERT_TRUE(waitFor([&] { return posts()["feed"].size() == 1; }));
    const auto post = posts()["feed"][0];
    EXPECT_EQ(post["message"], "I am listening to [Whale songs].");
    EXPECT_EQ(post["link"], "http://example.org/1004");
    EXPECT_FALSE(post.contains("picture"));
    EXPECT_FALSE(post.contains("access_token")) << "the service keeps the token to itself";
    // Two send records are expected; the second holds the outcome of the send.
    ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 2; }));
    EXPECT_EQ(svc::sendRecords()[1].report, svc::SendReport::Finished);
    EXPECT_TRUE(std::make_shared<FacebookSharer>()->isAuthorized()) << "the new token was stored";
    const auto stored = svc::ShareAuthStore::value("expirationDate", FacebookSharer::kSharerId);
    ASSERT_TRUE(stored);
    // The expiry is the hand-back time plus 3600 seconds; the one-second tolerance covers the time
    // between reading the clock and storing the value.
    EXPECT_NEAR(std::stod(*stored), handedBackAt + 3600, 1) << "an hour from the hand-back, on the clock";
}

// A token stored with an hour to run still fails when the service refuses it, with error code 190
// on the second send record and exactly one message given to the failure presenter set up in
// SetUp.
TEST_F(SharingTest, ATokenTheServiceRefusesIsReportedAsAFailure) {
    ASSERT_TRUE(svc::ShareAuthStore::setValue("accessToken", "fb-unknown", FacebookSharer::kSharerId));
    ASSERT_TRUE(svc::ShareAuthStore::setValue("expirationDate",
                                              fnd::format("%f", {fnd::now().secondsSince1970 + 3600}),
                                              FacebookSharer::kSharerId));
    svc::ShareItem item;
    item.title = "Whale songs";
    // Shares straight through the sharer, without going through ShareCenter.
    FacebookSharer::shareItem(item);
    ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 2; }));
    EXPECT_EQ(svc::sendRecords()[1].report, svc::SendReport::Failed);
    ASSERT_TRUE(svc::sendRecords()[1].error);
    EXPECT_EQ(svc::sendRecords()[1].error->code, 190);
    EXPECT_EQ(failures.size(), 1u);
}

// A token the service refuses is forgotten, whatever its stored expiry: the next "Like" offers the
// log-in instead of failing the same way at once. An HTTP 401 refuses the token whatever code its
// body carries; a 400 refuses it only with the graph's codes for a bad token.
TEST_F(SharingTest, AfterTheServiceRefusesTheTokenTheNextShareOffersTheLogIn) {
    ui::Application::shared().installScheme("http");
    const double inAnHour = fnd::now().secondsSince1970 + 3600;
    // The feed's answer to the post, once.
    auto answer = [](int status, fnd::Json error) {
        return fnd::Json{{"mode", "json"},
                         {"prefix", "/me/feed"},
                         {"count", 1},
                         {"status", status},
                         {"body", {{"error", std::move(error)}}}};
    };
    struct Case {
        const char* story;
        double expiry;   // seconds since 1970, as stored
        fnd::Json reply; // null: the service's own answer to an unknown token (400, code 190)
        bool forgets;
    };
    // The first two cases leave the reply to the service itself; the far-future expiry shows that
    // a refused token is dropped however long it was meant to last.
    const Case cases[] = {
        {"valid for another hour", inAnHour, nullptr, true},
        {"a token without an expiry (stored as the far future)", 64092211200.0, nullptr, true},
        {"401 with another code in the body", inAnHour,
         answer(401, {{"message", "An active access token must be used."}, {"code", 2500}}), true},
        {"401 with no body", inAnHour,
         fnd::Json{{"mode", "bytes"}, {"prefix", "/me/feed"}, {"count", 1}, {"status", 401}, {"body", ""}},
         true},
        {"400 with code 190", inAnHour,
         answer(400, {{"message", "Invalid OAuth access token."}, {"code", 190}}), true},
        {"400 with another code keeps the token", inAnHour,
         answer(400, {{"message", "Invalid parameter"}, {"code", 100}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        FacebookSharer::logout();
        FacebookSharer::resetClientForTesting();
        svc::sendRecords().clear();
        // openedURLs keeps growing across rounds, so each round checks only what was added after
        // this count.
        const std::size_t openedBefore = ui::Application::shared().openedURLs().size();
        ASSERT_TRUE(svc::ShareAuthStore::setValue("accessToken", "fb-revoked", FacebookSharer::kSharerId));
        ASSERT_TRUE(svc::ShareAuthStore::setValue("expirationDate", fnd::format("%f", {c.expiry}),
                                                  FacebookSharer::kSharerId));
        if (!c.reply.is_null()) {
            // A null reply installs no control, so the service answers the unknown token itself.
            ASSERT_TRUE(s_double->control("mode", c.reply));
        }
        svc::ShareItem item;
        item.title = "Whale songs";
        item.url = "http://example.org/1004";
        svc::ShareCenter::shared().share(svc::kFacebookService, item);
        // The first share fails outright: no dialog opens for it, and the token is dropped only in
        // the cases that forget it.
        ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 2; }));
        EXPECT_EQ(svc::sendRecords()[1].report, svc::SendReport::Failed);
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), openedBefore);
        EXPECT_EQ(svc::ShareAuthStore::value("accessToken", FacebookSharer::kSharerId).has_value(),
                  !c.forgets);

        svc::ShareCenter::shared().share(svc::kFacebookService, item);
        // The outcome of the second share depends on whether the token was dropped.
        if (!c.forgets) {
            // Kept, the token is sent again rather than the log-in offered.
            ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 4; }));
            EXPECT_EQ(ui::Application::shared().openedURLs().size(), openedBefore);
            // The second send is also expected to fail, so its message is cleared before the next
            // round.
            failures.clear();
            continue;
        }
        // Nothing is sent this time, so there is no condition to wait for; the loop only runs
        // until the dialog opens.
        settle();
        const auto& opened = ui::Application::shared().openedURLs();
        ASSERT_EQ(opened.size(), openedBefore + 1) << "the log-in dialog opens";
        EXPECT_EQ(opened.back().rfind(base() + "/dialog/oauth?", 0), 0u) << opened.back();
        EXPECT_EQ(svc::sendRecords().size(), 2u) << "nothing was sent with the refused token";
        EXPECT_FALSE(svc::ShareAuthStore::value("accessToken", FacebookSharer::kSharerId));
        ASSERT_TRUE(svc::Sharer::waitingSharer());
        // Clears the waiting share's pending action so that it does not carry into the next round.
        svc::Sharer::waitingSharer()->setPendingAction(svc::Sharer::PendingAction::None);
        failures.clear();
    }
}

} // namespace
