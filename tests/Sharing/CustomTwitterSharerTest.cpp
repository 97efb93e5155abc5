// The Twitter sharer: the unscrambling of the secret, the token fetch against the service, the
// routing of an item through the real shortener into the composer, the signed status update the
// service checks, and the web connection when the sharer is not yet authorised.
#include "tests/Sharing/SharingTestSupport.h"

#include "Classes/API/BuildSettings.h"
#include "Classes/Sharing/CustomTwitterForm.h"
#include "Classes/Sharing/CustomizedAppUserAuthViewController.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Services/Sharing.h"
#include "Platform/UI/NavigationController.h"

using namespace sharing_test;

namespace {

// The two %@ placeholders are filled in order with the item's title and its short link, as the
// expected composer text shows.
constexpr const char* kReaderTemplate = "I am listening to [%@]. %@ #vantle";

// The smallest numbered user whose derivation gives the wanted rotation.
std::string userWithRotation(std::size_t wanted, const std::string& token, const std::string& word) {
    // Tries user0 to user99999 and returns the first name whose SHA-1 hex of "user|token|word"
    // gives the wanted rotation. It returns an empty string if none matches, which the test
    // asserts against. The table relies on unscramble deriving its rotation from the same parts
    // joined by the separator it is given.
    for (int i = 0; i < 100000; ++i) {
        const std::string user = "user" + std::to_string(i);
        if (CustomTwitterSharer::rotation(fnd::sha1Hex(user + "|" + token + "|" + word)) == wanted)
            return user;
    }
    return {};
}

TEST_F(SharingTest, UnscramblingTable) {
    const std::string word = "kestrel";
    const std::string u7 = userWithRotation(7, "t", word);
    const std::string u2 = userWithRotation(2, "t", word);
    ASSERT_FALSE(u7.empty());
    ASSERT_FALSE(u2.empty());
    struct Case {
        const char* story;
        std::string scrambled, user, expected;
    };
    // The text is rotated left by n only when n is less than its length. For example, "ABCDEFGH"
    // with n = 7 gives "H" followed by "ABCDEFG". When n is equal to or greater than the length,
    // the text comes back as it was.
    const Case cases[] = {
        {"n = 7 takes the text from position 7, then its first 7 characters", "ABCDEFGhijklmnop", u7,
         "hijklmnopABCDEFG"},
        {"n equal to the length leaves the text unchanged", "ABCDEFG", u7, "ABCDEFG"},
        {"n greater than the length leaves it unchanged", "ABC", u7, "ABC"},
        {"n one less than the length rotates to the last character", "ABCDEFGH", u7, "HABCDEFG"},
        {"n = 2", "xyz123", u2, "z123xy"},
        {"an empty text stays empty", "", u7, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomTwitterSharer::unscramble(c.scrambled, c.user, "t", word, "|"), c.expected)
            << c.story;
}

TEST_F(SharingTest, RotationFromTheDigest) {
    struct Case {
        const char* story;
        std::string digest;
        std::size_t n;
    };
    // rotation scans the hex digest from the left and adds the first two digits in 1 to 9,
    // skipping zeros and letters. For example, "0a3f0e4…" gives 3 + 4 = 7. A single such digit
    // gives its own value, none gives 0, and two nines give the maximum of 18.
    const Case cases[] = {
        {"no digit 1-9: nothing to add", "0000000000aaaaaaaaaabbbbbbbbbbcccccccccc", 0},
        {"only one digit 1-9: its value", "00a0b0c0d0e0f0000000000000000000000000f5", 5},
        {"the first two digits 1-9, zeros and letters skipped", "0a3f0e4999999999999999999999999999999999",
         7},
        {"two nines: the largest", "99f1111111111111111111111111111111111111", 18},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomTwitterSharer::rotation(c.digest), c.n) << c.story;
        // n = 0 leaves any text as it is; otherwise the first n characters move to the end.
        const std::string text = "abcdefghijklmnopqrst";
        EXPECT_EQ(CustomTwitterSharer::rotate(text, c.n), text.substr(c.n) + text.substr(0, c.n)) << c.story;
    }
}

TEST_F(SharingTest, TheTokenFetchStoresTheServicesSecretUnscrambled) {
    // Runs synchronously here and fills the auth store under the sharer's id.
    CustomTwitterSharer::getTwitterLoginToken();
    EXPECT_EQ(svc::ShareAuthStore::value("accessKey", CustomTwitterSharer::kSharerId),
              std::string("twitter-token-of-") + kUser);
    // The double keeps the secret "twitter-secret-of-<user>" and sends it rotated.
    EXPECT_EQ(svc::ShareAuthStore::value("accessSecret", CustomTwitterSharer::kSharerId),
              std::string("twitter-secret-of-") + kUser);
    // The fetch makes exactly one request.
    EXPECT_EQ(s_double->requestsTo("/api/v1/users/twitter.json").size(), 1u);
}

TEST_F(SharingTest, AReplyLackingAValueLogsTheSharerOut) {
    struct Case {
        const char* story;
        fnd::Json reply;
    };
    const Case cases[] = {
        {"no secret", {{"token", "t"}}},
        {"an empty token", {{"token", ""}, {"secret", "abcdefghijklmnopqrst"}}},
        {"not an object", fnd::Json::array()},
    };
    for (const auto& c : cases) {
        // Old values are stored first, so the checks below prove that a bad reply erases them
        // rather than leaving them in place.
        storeTwitterAccess("old-key", "old-secret");
        // The double answers the next request under /api/v1/users/twitter with this case's JSON.
        ASSERT_TRUE(s_double->control(
            "mode",
            {{"mode", "json"}, {"body", c.reply}, {"count", 1}, {"prefix", "/api/v1/users/twitter"}}));
        CustomTwitterSharer::getTwitterLoginToken();
        EXPECT_FALSE(svc::ShareAuthStore::value("accessKey", CustomTwitterSharer::kSharerId)) << c.story;
        EXPECT_FALSE(svc::ShareAuthStore::value("accessSecret", CustomTwitterSharer::kSharerId)) << c.story;
    }
}

class TwitterShareTest : public SharingTest {
protected:
    // The composer the sharer shows, once it is up.
    std::shared_ptr<CustomTwitterForm> composer() {
        auto shown = std::dynamic_pointer_cast<CustomTwitterSharer>(
            svc::SharePresenter::shared().currentViewController());
        if (!shown || shown->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<CustomTwitterForm>(shown->viewControllers().front());
    }
    // The item's text is the reader template, so the composer's text is the template filled with
    // the title and the shortened link.
    svc::ShareItem readerItem(const std::string& url) {
        svc::ShareItem item;
        item.title = "Night trains return";
        item.url = url;
        item.text = kReaderTemplate;
        return item;
    }
};

TEST_F(TwitterShareTest, TheReadersTemplateFillsTheComposerAndTheSignedTweetReachesTheService) {
    CustomTwitterSharer::getTwitterLoginToken();
    svc::ShareCenter::shared().share(svc::kTwitterService,
                                     readerItem("http://example.org/stories/1003?lang=en"));
    ASSERT_TRUE(waitFor([&] { return composer() != nullptr; }));
    auto form = composer();
    // The double hands out short links in sequence, and this is the first, so it ends in /s/0.
    const std::string shortLink = base() + "/s/0";
    EXPECT_EQ(form->textView()->text(), "I am listening to [Night trains return]. " + shortLink + " #vantle");
    EXPECT_EQ(form->shareItem().customValue("shortenURL"), shortLink);
    EXPECT_FALSE(svc::SharePresenter::shared().isActivityShown());
    EXPECT_TRUE(alerts().empty());

    form->save();
    // The double keeps accepted tweets. One arriving with the composer's text and kUser's name
    // means its signature check passed.
    ASSERT_TRUE(waitFor([&] { return posts()["tweets"].size() == 1; }));
    EXPECT_EQ(posts()["tweets"][0]["status"], form->textView()->text());
    EXPECT_EQ(posts()["tweets"][0]["user"], kUser);
    // Each send yields two records: Started, then Finished or Failed.
    ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 2; }));
    EXPECT_EQ(svc::sendRecords()[0].report, svc::SendReport::Started);
    EXPECT_EQ(svc::sendRecords()[1].report, svc::SendReport::Finished);
    EXPECT_FALSE(svc::SharePresenter::shared().currentViewController()) << "the composer is gone";
}

TEST_F(TwitterShareTest, AWrongSignatureIsRefusedAndReportedAsAFailure) {
    CustomTwitterSharer::getTwitterLoginToken();
    // The stored secret is not the one the service holds: the signature cannot match.
    storeTwitterAccess(std::string("twitter-token-of-") + kUser, "not-the-secret");
    svc::ShareItem item;
    item.text = "Listened for 2 hours this week";
    svc::ShareCenter::shared().share(svc::kTwitterService, item);
    ASSERT_TRUE(waitFor([&] { return composer() != nullptr; }));
    EXPECT_EQ(composer()->textView()->text(), "Listened for 2 hours this week");
    composer()->save();
    ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 2; }));
    EXPECT_EQ(svc::sendRecords()[1].report, svc::SendReport::Failed);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Could not authenticate you."), std::string::npos) << failures[0];
    EXPECT_EQ(posts()["tweets"].size(), 0u);
    // Exactly one update request was made, and it was refused, so no tweet was stored.
    EXPECT_EQ(s_double->requestsTo("/1.1/statuses/update.json").size(), 1u);
}

TEST_F(TwitterShareTest, AfterTheServiceRefusesTheTokenTheNextTweetOffersTheLogIn) {
    // A token the service no longer knows (revoked on the web, say).
    storeTwitterAccess("twitter-token-of-nobody", "a-secret");
    svc::ShareItem item;
    item.text = "Listened for 2 hours this week";
    svc::ShareCenter::shared().share(svc::kTwitterService, item);
    ASSERT_TRUE(waitFor([&] { return composer() != nullptr; }));
    composer()->save();
    ASSERT_TRUE(waitFor([&] { return svc::sendRecords().size() == 2; }));
    EXPECT_EQ(svc::sendRecords()[1].report, svc::SendReport::Failed);
    settle();

    // After the refusal the same item goes to the web log-in with Share pending instead of the
    // composer, and no second update request is made.
    auto sharer = CustomTwitterSharer::shareItem(item);
    settle();
    EXPECT_TRUE(sharer->authScreen()) << "the service's Twitter page is offered";
    EXPECT_EQ(sharer->pendingAction(), svc::Sharer::PendingAction::Share);
    EXPECT_EQ(svc::sendRecords().size(), 2u) << "nothing was sent with the refused token";
    EXPECT_EQ(s_double->requestsTo("/1.1/statuses/update.json").size(), 1u);
}

TEST_F(TwitterShareTest, ShorteningOutcomes) {
    CustomTwitterSharer::getTwitterLoginToken();
    struct Case {
        const char* story;
        std::string url;
        fnd::Json mode; // null: the shortener answers normally
        std::string link;
        bool alert;
    };
    const std::string own = base() + "/s/9";
    // A link already on the double's own host is not sent to the shortener; its unescaped form is
    // used. A garbled or failed answer raises the "Shorten URL Error" alert with a Continue
    // button. In that case the unescaped full URL stands in the text.
    const Case cases[] = {
        {"already short: the item's own URL, unescaped", own + "%3Fq%3Da%20b", nullptr, own + "?q=a b",
         false},
        {"a garbled answer: an alert and the full URL",
         "http://example.org/a%20b",
         {{"mode", "bytes"}, {"body", "<html>oops</html>"}, {"count", 1}, {"prefix", "/shorten"}},
         "http://example.org/a b",
         true},
        {"a failed request: the same",
         "http://example.org/c",
         {{"mode", "bytes"}, {"status", 500}, {"body", ""}, {"count", 1}, {"prefix", "/shorten"}},
         "http://example.org/c",
         true},
    };
    for (const auto& c : cases) {
        svc::SharePresenter::shared().resetForTesting();
        useProfile(ui::DeviceProfile::phone());
        // A null mode leaves the shortener answering normally.
        if (!c.mode.is_null()) {
            ASSERT_TRUE(s_double->control("mode", c.mode));
        }
        svc::ShareCenter::shared().share(svc::kTwitterService, readerItem(c.url));
        ASSERT_TRUE(waitFor([&] { return composer() != nullptr; })) << c.story;
        EXPECT_EQ(composer()->shareItem().customValue("shortenURL"), c.link) << c.story;
        EXPECT_EQ(composer()->textView()->text(),
                  "I am listening to [Night trains return]. " + c.link + " #vantle")
            << c.story;
        const auto shown = alerts();
        EXPECT_EQ(!shown.empty(), c.alert) << c.story;
        if (!shown.empty()) {
            EXPECT_EQ(shown.front()->title(), "Shorten URL Error");
            EXPECT_EQ(shown.front()->message(), "We could not shorten the URL.");
            EXPECT_EQ(shown.front()->buttonTitleAtIndex(0), "Continue");
            shown.front()->dismissWithClickedButtonIndex(0, false);
        }
        // Puts the double back to normal so the next case starts from a working shortener.
        ASSERT_TRUE(s_double->control("mode", {{"mode", "normal"}}));
    }
}

TEST_F(TwitterShareTest, WithoutAnAccountNothingIsShown) {
    // With no app account there is nothing to connect: the share shows no screen and leaves no
    // waiting sharer.
    AppUserAuthentication::resetKeychain();
    svc::ShareCenter::shared().share(svc::kTwitterService, readerItem("http://example.org/1"));
    settle();
    EXPECT_FALSE(svc::SharePresenter::shared().currentViewController());
    EXPECT_FALSE(svc::Sharer::waitingSharer()) << "nothing waits for a connection that cannot happen";
}

TEST_F(TwitterShareTest, ConnectingOnTheWebFetchesTheTokenAndShowsTheComposer) {
    auto sharer = CustomTwitterSharer::shareItem(readerItem("http://example.org/1"));
    settle();
    // While the sharer is not authorised, sharing opens the web log-in screen and keeps Share
    // pending.
    auto screen = sharer->authScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(sharer->pendingAction(), svc::Sharer::PendingAction::Share);
    auto shown = std::dynamic_pointer_cast<ui::NavigationController>(
        svc::SharePresenter::shared().currentViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->topViewController(), screen.get());
    EXPECT_FALSE(shown->isNavigationBarHidden()) << "the Close button's bar stays";
    ASSERT_TRUE(screen->navigationItem().leftBarButtonItem);
    auto close =
        std::dynamic_pointer_cast<ui::Button>(screen->navigationItem().leftBarButtonItem->customView);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->titleForState(ui::ControlState::Normal), "Close");
    EXPECT_TRUE(waitFor([&] { return s_double->requestsTo("/users/auth/twitter").size() == 1; }))
        << "the service's Twitter page opened";

    // The bind callback only queues the token fetch as one background job. Running that job
    // authorises the sharer, and the pending share then opens the composer with the original item.
    sharer->appUserAuthWebTwitterBinded(*screen);
    ASSERT_EQ(backgroundJobs.size(), 1u) << "the fetch runs in the background";
    runBackgroundJobs();
    ASSERT_TRUE(waitFor([&] { return composer() != nullptr; }));
    EXPECT_TRUE(sharer->isAuthorized());
    EXPECT_EQ(composer()->shareItem().title, "Night trains return");
}

TEST_F(TwitterShareTest, ClosingTheWebLogInWhileNotAuthorisedStartsATokenFetch) {
    auto sharer = CustomTwitterSharer::shareItem(readerItem("http://example.org/1"));
    settle();
    ASSERT_TRUE(sharer->authScreen());
    EXPECT_EQ(sharer->pendingAction(), svc::Sharer::PendingAction::Share);
    // Closing the screen dismisses it and drops the pending share. Because the sharer is still
    // unauthorised, it also queues one token fetch.
    sharer->authScreen()->closeMe();
    settle();
    EXPECT_FALSE(svc::SharePresenter::shared().currentViewController());
    EXPECT_EQ(sharer->pendingAction(), svc::Sharer::PendingAction::None) << "closing gives the share up";
    ASSERT_EQ(backgroundJobs.size(), 1u);
    runBackgroundJobs(); // Twitter was connected meanwhile: the service has the token
    EXPECT_TRUE(sharer->isAuthorized());

    // Already authorised: closing fetches nothing.
    auto second = CustomTwitterSharer::shareItem(readerItem("http://example.org/2"));
    ASSERT_TRUE(waitFor([&] { return composer() != nullptr; }));
    EXPECT_FALSE(second->authScreen()) << "an authorised sharer goes straight to the composer";
    EXPECT_TRUE(backgroundJobs.empty());
}

} // namespace
