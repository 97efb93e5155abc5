#include "Classes/API/AppUserAuthViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TouchInjector.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ServiceDoubleProcess;
namespace fs = std::filesystem;

const char* kUser = "u42";
const char* kToken = "0123456789abcdef0123456789abcdef";

enum class Outcome { None, Succeeded, Failed, Canceled, Binded };

class OutcomeRecorder : public AppUserAuthViewControllerDelegate {
public:
    void appUserAuthWebSucceeded(AppUserAuthViewController&) override {
        outcomes.push_back(Outcome::Succeeded);
    }
    void appUserAuthWebFailed(AppUserAuthViewController&) override { outcomes.push_back(Outcome::Failed); }
    void appUserAuthWebCanceled(AppUserAuthViewController&) override {
        outcomes.push_back(Outcome::Canceled);
    }
    void appUserAuthWebTwitterBinded(AppUserAuthViewController&) override {
        outcomes.push_back(Outcome::Binded);
    }
    Outcome only() const { return outcomes.empty() ? Outcome::None : outcomes.front(); }
    std::vector<Outcome> outcomes;
};

class AppUserAuthTest : public testing_support::ServiceDoubleSuite<AppUserAuthTest, UITest> {
public:
    static ServiceDoubleProcess::Options serviceOptions() {
        return ServiceDoubleProcess::Options::withUsers(
            {std::string(kUser) + ":" + kToken + ":reader@example.com:pw:reader"});
    }

protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        useWebHost(base());
        AppUserAuthentication::resetForTesting();
        net::CookieStorage::shared()->removeAll();
        m_observer = fnd::NotificationCenter::defaultCenter().addObserver(
            "AppUserDidAuthenticateNotification", nullptr,
            [this](const fnd::Notification&) { ++notifications; });

        screen = std::make_shared<AppUserAuthViewController>();
        recorder = std::make_shared<OutcomeRecorder>();
        screen->setDelegate(recorder);
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        runUntilIdle();
    }
    void TearDown() override {
        AppUserAuthViewController::setFailureAlertPresenter({});
        AppUserAuthentication::resetForTesting();
        net::CookieStorage::shared()->removeAll();
    }

    void useWebHost(const std::string& host) {
        ASSERT_TRUE(m_settings.use(*s_double, [&](BuildSettings& s) { s.webHost = host; }));
    }
    std::string base() const { return s_double->baseURL(); }
    std::string foreign() const { return "http://localhost:" + std::to_string(s_double->port()); }
    ui::WebView& web() { return *screen->appUserAuth()->webView(); }
    bool settle() {
        return runUntil([&] { return !web().isLoading(); });
    }
    // A page of `host` that sets the given account cookies (for its own host) and redirects to `to`.
    std::string cookiePage(const std::string& host, const std::string& cookies, const std::string& to) const {
        return host + "/_test/web-token?" + cookies + (cookies.empty() ? "" : "&") +
               "to=" + fnd::escapeQueryValue(to);
    }
    std::size_t webHostCookies() const {
        return net::CookieStorage::shared()->cookiesForURL(base() + "/").size();
    }

    testing_support::DoubleBuildSettings m_settings;
    std::unique_ptr<fnd::ObserverToken> m_observer;
    std::shared_ptr<AppUserAuthViewController> screen;
    std::shared_ptr<OutcomeRecorder> recorder;
    std::shared_ptr<ui::NavigationController> nav;
    int notifications = 0;
};

TEST_F(AppUserAuthTest, EndAddressesDecideTheFlow) {
    struct Case {
        std::string name;
        std::string start; // the first page after the sign-up page
        Outcome outcome;
        std::optional<std::string> savedUser;
    };
    const std::string account = "xuser=u5&xtoken=t5&xemail=five@example.com&xnickname=five";
    const Case cases[] = {
        {"token", cookiePage(base(), account, base() + "/users/token?x=1"), Outcome::Succeeded, "u5"},
        {"token, other case", cookiePage(base(), account, base() + "/Users/Token"), Outcome::Succeeded, "u5"},
        {"failed", cookiePage(base(), "", base() + "/login/failed"), Outcome::Failed, std::nullopt},
        {"login", cookiePage(base(), "", base() + "/login"), Outcome::Canceled, std::nullopt},
        {"host root", cookiePage(base(), "", base() + "/"), Outcome::Canceled, std::nullopt},
        {"binding done", cookiePage(base(), "", base() + "/users/twitter"), Outcome::Binded, std::nullopt},
        {"empty token", cookiePage(base(), "xuser=u6&xtoken=", base() + "/users/token?x=1"), Outcome::None,
         std::nullopt},
        {"foreign page naming the token address",
         cookiePage(foreign(), "xuser=evil&xtoken=evil", foreign() + "/?q=" + base() + "/users/token"),
         Outcome::None, std::nullopt},
        {"foreign host's own token path",
         cookiePage(foreign(), "xuser=evil&xtoken=evil", foreign() + "/users/token?x=1"), Outcome::None,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppUserAuthentication::resetForTesting();
        net::CookieStorage::shared()->removeAll();
        recorder->outcomes.clear();
        notifications = 0;

        screen->login();
        ASSERT_TRUE(settle());
        ASSERT_EQ(web().title(), "Sign up");
        web().loadURL(c.start);
        ASSERT_TRUE(settle());
        runUntilIdle();

        EXPECT_EQ(recorder->outcomes.size(), c.outcome == Outcome::None ? 0u : 1u);
        EXPECT_EQ(recorder->only(), c.outcome);
        EXPECT_EQ(AppUserAuthentication::userId(), c.savedUser);
        EXPECT_EQ(notifications, c.outcome == Outcome::Succeeded ? 1 : 0);
        if (c.outcome != Outcome::None) {
            EXPECT_EQ(webHostCookies(), 0u) << "the web session ends with the flow";
        }
        if (c.savedUser) {
            EXPECT_EQ(AppUserAuthentication::token(), "t5");
            EXPECT_EQ(AppUserAuthentication::email(), "five@example.com");
            EXPECT_EQ(AppUserAuthentication::nickname(), "five");
            EXPECT_EQ(AppUserAuthentication::fullname(), "");
            EXPECT_TRUE(s_double->requestsTo("/users/token").empty()) << "the token address is never loaded";
        }
    }
}

TEST_F(AppUserAuthTest, SigningUpOnThePagesSignsTheUserIn) {
    screen->login();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(screen->loadingIndicator()->indicator()->isAnimating());
    ASSERT_TRUE(web().setInputValue("email", "new@example.com"));
    ASSERT_TRUE(web().setInputValue("nickname", "newbie"));
    ASSERT_TRUE(web().setInputValue("password", "secret"));
    ASSERT_TRUE(web().submitForm(0));
    EXPECT_TRUE(screen->loadingIndicator()->indicator()->isAnimating());
    ASSERT_TRUE(settle());
    runUntilIdle();

    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Succeeded});
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(AppUserAuthentication::email(), "new@example.com");
    EXPECT_EQ(AppUserAuthentication::nickname(), "newbie");
    const auto users = s_double->control("users");
    ASSERT_TRUE(users);
    bool found = false;
    for (const auto& u : *users)
        if (fnd::jsonString(u, "xemail") == "new@example.com") {
            found = true;
            EXPECT_EQ(AppUserAuthentication::userId(), fnd::jsonString(u, "xuser"));
            EXPECT_EQ(AppUserAuthentication::token(), fnd::jsonString(u, "xtoken"));
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(webHostCookies(), 0u);
    EXPECT_FALSE(screen->loadingIndicator()->indicator()->isAnimating());
    EXPECT_FALSE(screen->appUserAuth()->delegate()) << "late page events reach nobody";
}

TEST_F(AppUserAuthTest, TheAccountIsKeptWhenTheScreenIsGone) {
    screen->login();
    ASSERT_TRUE(settle());
    auto view = screen->appUserAuth(); // still on screen, as a view can outlive its controller
    window->setRootViewController(nullptr);
    window->addSubview(view);
    nav.reset();
    screen.reset();
    view->webView()->loadURL(cookiePage(base(), "xuser=u8&xtoken=t8", base() + "/users/token?x=1"));
    ASSERT_TRUE(runUntil([&] { return !view->webView()->isLoading(); }));
    runUntilIdle();
    EXPECT_EQ(AppUserAuthentication::userId(), "u8");
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(recorder->outcomes.size(), 0u);
    EXPECT_EQ(webHostCookies(), 0u);
}

TEST_F(AppUserAuthTest, AnUnreachableHostShowsTheConnectionPopUpAndFails) {
    useWebHost("http://127.0.0.1:" + std::to_string(testing_support::closedLoopbackPort()));
    screen->login();
    ASSERT_TRUE(settle());
    runUntilIdle();
    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Failed});
    auto alert = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->label()->text(), fnd::L("kInternetConnectionRequiredWhileLogin"));
    EXPECT_NE(alert->label()->text(), "kInternetConnectionRequiredWhileLogin")
        << "the strings table has the text";
    EXPECT_FALSE(screen->loadingIndicator()->indicator()->isAnimating());
}

TEST_F(AppUserAuthTest, BackGoesBackAndCancelsOnTheFirstPage) {
    std::vector<std::string> popUps;
    AppUserAuthViewController::setFailureAlertPresenter([&](const std::string& m) { popUps.push_back(m); });
    screen->login();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(web().clickLink("Forgot your password?"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web().title(), "Reset password");

    window->layoutIfNeeded();
    ui::TouchInjector touches(window.get());
    touches.tap(screen->appUserAuth()->backButton().get());
    ASSERT_TRUE(settle());
    EXPECT_EQ(web().title(), "Sign up");
    EXPECT_TRUE(recorder->outcomes.empty());

    touches.tap(screen->appUserAuth()->backButton().get());
    runUntilIdle();
    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Canceled});
    EXPECT_TRUE(popUps.empty());
}

TEST_F(AppUserAuthTest, TwitterBindingNeedsAnAccountAndSignsItsRequest) {
    EXPECT_FALSE(screen->twitterBinding());
    runUntilIdle();
    EXPECT_TRUE(s_double->requestsTo("/users/auth/twitter").empty());

    AppUserAuthentication::saveUserId(kUser, kToken, "reader@example.com", "reader", "");
    ASSERT_TRUE(screen->twitterBinding());
    ASSERT_TRUE(settle());
    const std::string sign =
        fnd::md5Hex(BuildSettings::fillFrame(BuildSettings::shared()->bindingFrame, kUser, kToken));
    EXPECT_EQ(AppUserAuthViewController::bindingSignature(kUser, kToken), sign);
    EXPECT_EQ(web().currentURL(), base() + "/users/auth/twitter?t=" + kUser + "&s=" + sign);
    ASSERT_TRUE(web().setInputValue("screen_name", "reader_tw"));
    ASSERT_TRUE(web().submitForm(0));
    ASSERT_TRUE(settle());
    runUntilIdle();
    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Binded});
    EXPECT_EQ(notifications, 0);
}

TEST_F(AppUserAuthTest, TwitterSignInAndPasswordResetUseTheirPages) {
    screen->resetUserPassword();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web().currentURL(), base() + "/users/password/new");
    ASSERT_TRUE(web().setInputValue("email", "reader@example.com"));
    ASSERT_TRUE(web().submitForm(0));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(web().clickLink("Back to log in"));
    runUntilIdle();
    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Canceled});

    recorder->outcomes.clear();
    screen->twitterLogin();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web().currentURL(), base() + "/users/auth/twitter");
    ASSERT_TRUE(web().setInputValue("screen_name", "bird"));
    ASSERT_TRUE(web().submitForm(0));
    ASSERT_TRUE(settle());
    runUntilIdle();
    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Succeeded});
    EXPECT_EQ(AppUserAuthentication::nickname(), "bird");
    EXPECT_EQ(notifications, 1);
}

TEST_F(AppUserAuthTest, StoreLinksOpenOutsideAndOtherLinksStayInside) {
    ui::OutsideLauncher::setLaunchEnabled(false);
    screen->login();
    ASSERT_TRUE(settle());
    const std::string store = "https://" + BuildSettings::shared()->storeWebHost + "/app/id1";
    web().loadHTMLString("<a href=\"" + store +
                             "\">Store</a> <a href=\"mailto:help@example.com\">Mail</a> "
                             "<a href=\"/login/failed\">Fail</a>",
                         base() + "/page");
    ASSERT_TRUE(settle());
    ui::Application::shared().clearOpenedURLs();
    ASSERT_TRUE(web().clickLink("Store"));
    ASSERT_TRUE(web().clickLink("Mail"));
    runUntilIdle();
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{store})
        << "mail does not leave by the system";
    EXPECT_EQ(web().currentURL(), base() + "/page");
    EXPECT_TRUE(recorder->outcomes.empty());
    ASSERT_TRUE(web().clickLink("Fail"));
    runUntilIdle();
    EXPECT_EQ(recorder->outcomes, std::vector<Outcome>{Outcome::Failed});
    ui::OutsideLauncher::setLaunchEnabled(std::nullopt);
}

TEST_F(AppUserAuthTest, ScreenRendersOnThePhone) {
    screen->login();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(web().setInputValue("email", "reader@example.com"));
    window->layoutIfNeeded();
    EXPECT_EQ(screen->view()->bounds().size, (gfx::Size{320, 460}));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    const auto bar = screen->appUserAuth()->bgView()->frame();
    EXPECT_EQ(bar.maxY(), 460);
    EXPECT_EQ(screen->appUserAuth()->webView()->frame().maxY(), bar.minY());
    EXPECT_EQ(screen->appUserAuth()->refreshButton()->frame(), (gfx::Rect{280, 4, 33, 35}));
    EXPECT_EQ(screen->appUserAuth()->backButton()->frame(), (gfx::Rect{5, 7, 35, 30}));
    auto picture = window->snapshot(2);
    ASSERT_EQ(picture.pixelWidth(), 640);
    ASSERT_TRUE(picture.writePNG(outputDir() / "appuserauth-signup.png"));
}

TEST(AppUserAuthAddressTest, AddressesAreComparedAsParsedURLs) {
    using A = AppUserAuthAddress;
    struct Case {
        std::string url;
        A expected;
    };
    const std::string w = "http://127.0.0.1:8421";
    const Case cases[] = {
        {w + "/users/token?x=1", A::Token},
        {"HTTP://127.0.0.1:8421/Users/Token", A::Token},
        {w + "/users/token/more", A::Other},
        {w + "/users/tokens", A::Other},
        {"http://localhost:8421/users/token", A::Other},
        {"http://127.0.0.1:8422/users/token", A::Other},
        {"https://127.0.0.1:8421/users/token", A::Other},
        {"http://evil.example/?q=" + w + "/users/token", A::Other},
        {"http://evil.example" + std::string("/") + w + "/users/token", A::Other},
        {"http://127.0.0.1:8421@evil.example/users/token", A::Other},
        // A browser takes the backslash for a slash, so its host is evil.example; and a user name
        // is never the flow's.
        {"http://evil.example\\@127.0.0.1:8421/users/token", A::Other},
        {"http://someone@127.0.0.1:8421/users/token", A::Other},
        {w + "/login/failed", A::Failed},
        {w + "/login", A::Canceled},
        {w + "/login?next=%2F", A::Canceled},
        {w + "/loginx", A::Other},
        {w + "/", A::Canceled},
        {w + "/?q=1", A::Other},
        {w + "/users/twitter", A::TwitterBinded},
        {w + "/signup", A::Other},
        {"not a url", A::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUserAuthWebView::classify(c.url, w), c.expected) << c.url;
    EXPECT_EQ(AppUserAuthWebView::classify("http://h:80/users/token", "http://h"), A::Token);
    EXPECT_EQ(AppUserAuthWebView::classify("http://h/app/users/token", "http://h/app"), A::Token);
    EXPECT_EQ(AppUserAuthWebView::classify("http://h/users/token", "http://h/app"), A::Other);
}

TEST(AppUserAuthAddressTest, AccountComesOnlyFromTheWebHostsCookies) {
    net::CookieStorage jar;
    auto put = [&](std::string domain, std::string name, std::string value, std::string path = "/") {
        net::Cookie c;
        c.domain = std::move(domain);
        c.name = std::move(name);
        c.value = std::move(value);
        c.path = std::move(path);
        jar.setCookie(c);
    };
    put("localhost", "xuser", "evil");
    put("localhost", "xtoken", "evil");
    EXPECT_FALSE(AppUserAuthWebView::accountFromCookies(jar, "http://127.0.0.1:8421"));
    put("127.0.0.1", "xuser", "u1");
    put("127.0.0.1", "xtoken", "t1");
    put("127.0.0.1", "xnickname", "nick");
    put("127.0.0.1", "other", "x", "/users");
    const auto account = AppUserAuthWebView::accountFromCookies(jar, "http://127.0.0.1:8421");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->userId, "u1");
    EXPECT_EQ(account->token, "t1");
    EXPECT_EQ(account->nickname, "nick");
    EXPECT_FALSE(account->email);

    AppUserAuthWebView::deleteCookies(jar, "http://127.0.0.1:8421");
    EXPECT_EQ(jar.cookies().size(), 2u) << "another host's cookies stay";
    EXPECT_TRUE(jar.cookiesForURL("http://127.0.0.1:8421/users").empty()) << "whatever their path";
}

} // namespace
