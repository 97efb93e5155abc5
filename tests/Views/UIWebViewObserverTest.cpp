/*
 * Tests UIWebViewObserver. It parses mailto links into composer fields and recognises store links
 * by host. For a clicked mailto link, it has its delegate present a mail composer, or hands the
 * link to the application when no composer can be shown.
 */
#include "Classes/Views/UIWebViewObserver.h"

#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

#include <gtest/gtest.h>

namespace {

TEST(UIWebViewObserverTest, MailtoLinksFillTheComposer) {
    struct Case {
        std::string url;
        std::optional<MailComposeFields> expected;
    };
    // Per the expected fields: addresses are split on commas with surrounding spaces dropped, and
    // the scheme and keys ignore case. Values are percent-decoded, so Caf%C3%A9 becomes Café. A
    // second "?" rejects the whole link. A subject value containing "=" is left empty, and a pair
    // with no "=" is skipped without losing later pairs. A bare "mailto:" gives all-empty fields.
    const Case cases[] = {
        {"mailto:a@x.org,b@y.org?subject=Hi&body=Yo%20there&cc=c@z.org",
         MailComposeFields{{"a@x.org", "b@y.org"}, {"c@z.org"}, {}, "Hi", "Yo there"}},
        {"mailto:a@x.org?subject=1?2", std::nullopt}, // two "?": no composer
        {"mailto:?to=d@w.org&bcc=e@v.org,f@u.org",
         MailComposeFields{{"d@w.org"}, {}, {"e@v.org", "f@u.org"}, "", ""}},
        {"MAILTO:%20a@x.org%20?SUBJECT=Caf%C3%A9", MailComposeFields{{"a@x.org"}, {}, {}, "Café", ""}},
        {"mailto:a@x.org?subject=a=b&junk&body=ok", MailComposeFields{{"a@x.org"}, {}, {}, "", "ok"}},
        {"mailto:", MailComposeFields{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UIWebViewObserver::mailFieldsWithURL(c.url), c.expected) << c.url;
    }
}

TEST(UIWebViewObserverTest, StoreLinks) {
    struct Case {
        const char* url;
        bool store;
    };
    // A store link needs an http or https scheme, in any case, and exactly the given host. Other
    // schemes, other hosts and non-URLs are not store links.
    const Case cases[] = {
        {"https://apps.example.com/app/id1", true},
        {"HTTP://APPS.EXAMPLE.COM/x", true},
        {"ftp://apps.example.com/x", false},
        {"https://example.com/", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UIWebViewObserver::isiTunesURL(c.url, "apps.example.com"), c.store) << c.url;
}

// A screen that presents composers, as the web log-in and the settings' web page do.
class ComposerPresenter : public UIWebViewObserverDelegate {
public:
    // The presenter answers yes to both capability checks. It records each presented composer cast
    // to a mail composer, which is null if the cast fails, and counts dismissals.
    bool answersMailComposerOperations() const override { return true; }
    bool canPresentMFMaileComposeViewController() override { return true; }
    void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer, bool) override {
        presented.push_back(std::dynamic_pointer_cast<ui::MailComposeViewController>(composer));
    }
    void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController>, bool) override {
        ++dismissed;
    }
    std::vector<std::shared_ptr<ui::MailComposeViewController>> presented;
    int dismissed = 0;
};

class MailLinkTest : public testing_support::AppTest {
protected:
    // The constructor resets the application and applies the phone profile before wiring the
    // presenter as delegate. The destructor sets the mail client program back to nullopt and
    // reapplies the phone profile, undoing any profile a test changed.
    MailLinkTest() {
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        observer->setDelegate(presenter);
        ui::MailComposeViewController::setMailClientProgram("");
    }
    ~MailLinkTest() override {
        ui::MailComposeViewController::setMailClientProgram(std::nullopt);
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
    }
    // follow sends the URL as a clicked link. Its result says whether the web view should load it.
    bool follow(const std::string& url) {
        net::Request request;
        request.url = url;
        return observer->shouldStartLoadWithRequest(*webView, request,
                                                    ui::WebViewNavigationType::LinkClicked);
    }
    std::shared_ptr<ui::WebView> webView = std::make_shared<ui::WebView>();
    std::shared_ptr<UIWebViewObserver> observer = std::make_shared<UIWebViewObserver>();
    std::shared_ptr<ComposerPresenter> presenter = std::make_shared<ComposerPresenter>();
};

TEST_F(MailLinkTest, AMailLinkOpensTheComposerWithItsFieldsAndItsEndDismissesIt) {
    EXPECT_FALSE(follow("mailto:a@b.c?subject=Hi&body=x%20y")); // not loaded: the composer has it
    ASSERT_EQ(presenter->presented.size(), 1u);
    auto composer = presenter->presented.front();
    ASSERT_NE(composer, nullptr);
    const ui::MailMessage m = composer->message();
    EXPECT_EQ(m.to, std::vector<std::string>{"a@b.c"});
    EXPECT_EQ(m.subject, "Hi");
    EXPECT_EQ(m.body, "x y");
    // Cancelling the composer leads to exactly one dismissal through the delegate, and the
    // application opens no URL.
    composer->cancel();
    EXPECT_EQ(presenter->dismissed, 1);
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

TEST_F(MailLinkTest, WithoutAComposerTheSystemGetsTheLink) {
    struct Case {
        const char* what;
        bool deviceSendsMail;
        bool presenterAnswers;
    };
    // Either the device cannot send mail or no delegate is set. In both cases the link is not
    // loaded and is handed to the application unchanged, and no composer is presented.
    const Case cases[] = {{"device cannot send mail", false, true}, {"no presenter", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Application::shared().clearOpenedURLs();
        auto profile = ui::DeviceProfile::phone();
        profile.canSendMail = c.deviceSendsMail;
        ui::applyDeviceProfile(profile);
        if (!c.presenterAnswers) observer->setDelegate({});
        EXPECT_FALSE(follow("mailto:a@b.c?subject=Hi"));
        EXPECT_EQ(ui::Application::shared().openedURLs(),
                  std::vector<std::string>{"mailto:a@b.c?subject=Hi"});
        EXPECT_TRUE(presenter->presented.empty());
        // The presenter is restored so the next case starts with a delegate.
        observer->setDelegate(presenter);
    }
}

} // namespace
