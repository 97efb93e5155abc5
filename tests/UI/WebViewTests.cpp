/*
 * Tests a WebView against a test service reached through s_double, whose pages include signup,
 * login, redirect, echo and cookie-setting helpers. Every test gets a fresh cookie store, web view
 * and RecordingDelegate, with the view in the key window and laid out; load and settle run the
 * manual clock until isLoading turns false. The delegate's event log checks the order of should,
 * start, finish and fail callbacks, and its asked list the navigation type of each request. Free
 * tests cover reference resolution and form encoding, and the last test covers which addresses
 * OutsideLauncher opens.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/UI/TouchInjector.h"
#include "tests/Net/ServiceDoubleProcess.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ServiceDoubleProcess;
using Nav = ui::WebViewNavigationType;

// Remembers what the view asked and told, in order; can refuse addresses containing a text.
class RecordingDelegate : public ui::WebViewDelegate {
public:
    // Logs every ask; allows the load when refuse is empty or the address does not contain it,
    // e.g. refuse "/users/token" stops any address with that path in it.
    bool shouldStartLoadWithRequest(ui::WebView&, const net::Request& r, Nav type) override {
        asked.push_back({r.url, type});
        events.push_back("should " + r.url);
        return refuse.empty() || r.url.find(refuse) == std::string::npos;
    }
    void didStartLoad(ui::WebView&) override { events.push_back("start"); }
    void didFinishLoad(ui::WebView&) override {
        events.push_back("finish");
        ++finished;
    }
    void didFailLoadWithError(ui::WebView&, const fnd::Error& e) override {
        events.push_back("fail");
        errors.push_back(e);
    }
    struct Asked {
        std::string url;
        Nav type;
    };
    std::vector<Asked> asked;
    std::vector<std::string> events;
    std::vector<fnd::Error> errors;
    int finished = 0;
    std::string refuse;
};

// The suite base gives s_double on top of UITest's window and clock.
class WebViewTest : public testing_support::ServiceDoubleSuite<WebViewTest, UITest> {
protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        cookies = std::make_shared<net::CookieStorage>();
        web = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 320, 436});
        // Cookie storage and delegate are set before the view goes into the window, so the first
        // load already uses them.
        web->setCookieStorage(cookies);
        delegate = std::make_shared<RecordingDelegate>();
        web->setDelegate(delegate);
        window->addSubview(web);
        window->layoutIfNeeded();
    }
    // Clears any launch setting a test made, so the OutsideLauncher test's false does not carry
    // into other tests.
    void TearDown() override { ui::OutsideLauncher::setLaunchEnabled(std::nullopt); }

    std::string base() const { return s_double->baseURL(); }
    // Runs the loop until the load under way finished or failed.
    bool settle() {
        // runUntil's result is passed on; load asserts on it.
        return runUntil([&] { return !web->isLoading(); });
    }
    void load(const std::string& path) {
        web->loadURL(base() + path);
        // A failed assertion here returns from load only; the calling test goes on.
        ASSERT_TRUE(settle()) << path;
    }

    std::shared_ptr<net::CookieStorage> cookies;
    std::shared_ptr<ui::WebView> web;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(WebViewTest, LoadsAPageAndShowsItsTextFormsAndLinks) {
    load("/signup");
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"should " + base() + "/signup", "start", "finish"}));
    EXPECT_EQ(web->title(), "Sign up");
    EXPECT_EQ(web->currentURL(), base() + "/signup");
    const std::string text = web->plainText();
    EXPECT_NE(text.find("Create your Vantle account"), std::string::npos) << text;
    EXPECT_NE(text.find("[email: ]"), std::string::npos) << text;
    EXPECT_NE(text.find("[ Sign up ]"), std::string::npos) << text;
    // The hidden input's value must not appear in the visible text.
    EXPECT_EQ(text.find("signup\n"), std::string::npos) << "hidden inputs are not shown";

    ASSERT_EQ(web->forms().size(), 1u);
    const auto& form = web->forms()[0];
    EXPECT_EQ(form.method, "POST");
    EXPECT_EQ(form.action, base() + "/signup");
    std::vector<std::string> names;
    for (const auto& in : form.inputs)
        names.push_back(in.type + ":" + in.name);
    EXPECT_EQ(names, (std::vector<std::string>{"text:email", "text:nickname", "password:password",
                                               "hidden:form", "submit:commit"}));
    // Only the page's two links are listed, resolved to full addresses.
    EXPECT_EQ(web->links(), (std::vector<std::string>{base() + "/users/password/new", base() + "/login"}));
    EXPECT_EQ(web->formIndex("signup"), 0u);
    EXPECT_FALSE(web->canGoBack());
}

TEST_F(WebViewTest, AsksBeforeEveryRedirectHopAndFollowsThemWithCookies) {
    // The inner address is escaped once with its own to=/login escaped inside, so the redirect
    // helper sends the view on to the cookie helper, which sends it on to /login.
    const std::string inner =
        fnd::escapeQueryValue("/_test/web-token?xuser=u7&xtoken=t7&to=" + fnd::escapeQueryValue("/login"));
    load("/_test/redirect?to=" + inner);
    // One ask for the first address and one for each redirect hop.
    ASSERT_EQ(delegate->asked.size(), 3u);
    EXPECT_EQ(delegate->asked[1].url, base() + "/_test/web-token?xuser=u7&xtoken=t7&to=%2Flogin");
    EXPECT_EQ(delegate->asked[2].url, base() + "/login");
    // Redirect hops are asked as Nav::Other, not as link clicks.
    for (const auto& a : delegate->asked)
        EXPECT_EQ(a.type, Nav::Other) << a.url;
    EXPECT_EQ(web->currentURL(), base() + "/login");
    EXPECT_EQ(web->title(), "Log in");
    std::map<std::string, std::string> jar;
    for (const auto& c : cookies->cookiesForURL(base() + "/"))
        jar[c.name] = c.value;
    // The cookies set by the middle hop are kept and read back for the site root.
    EXPECT_EQ(jar, (std::map<std::string, std::string>{{"xtoken", "t7"}, {"xuser", "u7"}}));
}

TEST_F(WebViewTest, ARefusedRedirectStopsTheLoadAndIsNeverFetched) {
    delegate->refuse = "/users/token";
    // The cookie helper here redirects toward /users/token, which the delegate refuses.
    load("/_test/web-token?xuser=u1&xtoken=t1");
    EXPECT_EQ(delegate->events.back(), "fail");
    ASSERT_EQ(delegate->errors.size(), 1u);
    // A refused hop ends the load with the frame-load-interrupted error.
    EXPECT_TRUE(ui::isFrameLoadInterrupted(delegate->errors[0]));
    // The refused address never reached the service.
    EXPECT_TRUE(s_double->requestsTo("/users/token").empty());
    EXPECT_EQ(cookies->cookiesForURL(base() + "/").size(), 2u) << "the hop that was made keeps its cookies";
}

TEST_F(WebViewTest, SubmitsFormsByGetAndPost) {
    struct Case {
        std::string method;
        std::string expectQuery, expectBody;
    };
    const Case cases[] = {
        {"get", "a=x+y%26z&h=hidden&go=Send", ""},
        {"post", "old=1", "a=x+y%26z&h=hidden&go=Send"}, // a posted form keeps its action's query
    };
    for (const auto& c : cases) {
        delegate->asked.clear();
        web->loadHTMLString(
            "<form action=\"/_test/echo?old=1\" method=\"" + c.method +
                "\"><input name=a><input type=hidden name=h value=hidden>"
                "<input type=submit name=go value=Send><input type=submit name=other value=No></form>",
            base() + "/page/");
        ASSERT_TRUE(settle());
        // Sets the field by name; the false result for a missing name is checked below.
        ASSERT_TRUE(web->setInputValue("a", "x y&z"));
        EXPECT_EQ(web->inputValue("a"), "x y&z");
        EXPECT_FALSE(web->setInputValue("missing", "1"));
        ASSERT_TRUE(web->submitForm(0));
        ASSERT_TRUE(settle());
        ASSERT_FALSE(delegate->asked.empty());
        EXPECT_EQ(delegate->asked.back().type, Nav::FormSubmitted) << c.method;
        // The echo page returns JSON describing the request it received.
        const auto echoed = fnd::parseJson(web->plainText());
        ASSERT_TRUE(echoed) << web->plainText();
        EXPECT_EQ(fnd::jsonString(*echoed, "method"), c.method == "get" ? "GET" : "POST");
        EXPECT_EQ(fnd::jsonString(*echoed, "query"), c.expectQuery) << c.method;
        EXPECT_EQ(fnd::jsonString(*echoed, "body"), c.expectBody) << c.method;
    }
}

TEST_F(WebViewTest, SignUpPageSetsTheAccountCookiesOnItsWayToTheTokenAddress) {
    load("/signup");
    ASSERT_TRUE(web->setInputValue("email", "new@example.com"));
    ASSERT_TRUE(web->setInputValue("nickname", "newbie"));
    ASSERT_TRUE(web->setInputValue("password", "secret"));
    // The password field shows one bullet per character, six here, rather than its value.
    EXPECT_NE(web->plainText().find("[password: \u2022\u2022\u2022\u2022\u2022\u2022]"), std::string::npos);
    ASSERT_TRUE(web->submitForm(0));
    ASSERT_TRUE(settle());
    // Submitting the signup form ends at the token address, with the account cookies set on the
    // hops in between.
    EXPECT_EQ(web->currentURL(), base() + "/users/token?x=1");
    std::map<std::string, std::string> jar;
    for (const auto& c : cookies->cookiesForURL(base() + "/users/token"))
        jar[c.name] = c.value;
    EXPECT_EQ(jar["xemail"], "new@example.com");
    EXPECT_EQ(jar["xnickname"], "newbie");
    EXPECT_FALSE(jar["xuser"].empty());
    EXPECT_FALSE(jar["xtoken"].empty());
}

TEST_F(WebViewTest, TappingALinkNavigatesAndHistoryGoesBackAndReloads) {
    load("/signup");
    auto frame = web->frameOfLink("Forgot your password?");
    ASSERT_TRUE(frame);
    // The link's centre is converted to window coordinates because the injector taps the window.
    ui::TouchInjector(window.get()).tap(web->convertPointTo(frame->center(), nullptr));
    ASSERT_TRUE(settle());
    ASSERT_FALSE(delegate->asked.empty());
    EXPECT_EQ(delegate->asked.back().type, Nav::LinkClicked);
    EXPECT_EQ(web->title(), "Reset password");
    EXPECT_TRUE(web->canGoBack());

    web->goBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->asked.back().type, Nav::BackForward);
    EXPECT_EQ(web->title(), "Sign up");
    // Going back to the first page leaves nothing behind it but the tapped page ahead of it.
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());

    web->reload();
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->asked.back().type, Nav::Reload);
    EXPECT_EQ(web->title(), "Sign up");
    // A reload keeps the forward list; a new navigation by clickLink clears it.
    EXPECT_TRUE(web->canGoForward()) << "a reload keeps the forward list";
    EXPECT_TRUE(web->clickLink(base() + "/login"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(web->canGoForward());
    // clickLink takes an address of a shown link; an unknown one gives false.
    EXPECT_FALSE(web->clickLink("no such link"));
}

TEST_F(WebViewTest, TypingIntoATappedInputAndReturnSubmits) {
    web->loadHTMLString("<p>Search</p><form action=\"/_test/echo\"><input name=q value=a></form>",
                        base() + "/");
    ASSERT_TRUE(settle());
    auto frame = web->frameOfInput("q");
    ASSERT_TRUE(frame);
    ui::TouchInjector(window.get()).tap(web->convertPointTo(frame->center(), nullptr));
    // The tap focuses form 0, input 0 and brings up the shared keyboard.
    ASSERT_EQ(web->focusedInput(), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_TRUE(ui::Keyboard::shared().isVisible());
    ui::Keyboard::shared().type("bc\u00e9");
    // Backspace removes the whole two-byte character typed last, leaving "abc".
    ui::Keyboard::shared().backspace();
    EXPECT_EQ(web->inputValue("q"), "abc");
    // The focused input shows a | after its text.
    EXPECT_NE(web->plainText().find("[q: abc|]"), std::string::npos) << web->plainText();
    ui::Keyboard::shared().pressReturn();
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->asked.back().type, Nav::FormSubmitted);
    // Return submits the focused form by GET with the typed value as the query.
    EXPECT_EQ(delegate->asked.back().url, base() + "/_test/echo?q=abc");
}

TEST_F(WebViewTest, HTMLStringsResolveAgainstTheirBaseAndScriptsDoNothing) {
    // The base is a loopback port, but since the HTML is given, the only ask is for the base
    // address and nothing is fetched.
    web->loadHTMLString("<html><head><title>T</title><script>document.write('x')</script></head>"
                        "<body><a href=\"../up?a=1#f\">Up</a> <a href=\"//other.example/p\">Other</a> "
                        "<a href=\"javascript:go()\">Script</a> <a "
                        "href=\"x-vantle-form:submit:0:0\">Sneaky</a></body></html>",
                        "http://127.0.0.1:9/dir/sub/page.html");
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"should http://127.0.0.1:9/dir/sub/page.html", "start", "finish"}));
    EXPECT_EQ(web->title(), "T");
    // Script contents are not shown and the title does not appear in the body text.
    EXPECT_EQ(web->plainText(), "Up Other Script Sneaky");
    EXPECT_EQ(web->links(),
              (std::vector<std::string>{"http://127.0.0.1:9/dir/up?a=1#f", "http://other.example/p"}));
    EXPECT_EQ(web->stringByEvaluatingJavaScript("document.title"), "");
    // A page link using the view's own form scheme gets no frame, so it cannot be tapped.
    EXPECT_FALSE(web->frameOfLink("Sneaky")) << "a page cannot make the view's own form links";
    delegate->events.clear();
    EXPECT_TRUE(web->clickLink("Script") == false);
    // Clicking the script link fails without asking the delegate.
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(WebViewTest, AnUnreachableHostFails) {
    // A loopback port with nothing listening gives CannotConnectToHost in the URL error domain.
    web->loadURL("http://127.0.0.1:" + std::to_string(testing_support::closedLoopbackPort()) + "/signup");
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate->events.back(), "fail");
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].domain, net::kURLErrorDomain);
    EXPECT_EQ(delegate->errors[0].code, long(net::URLErrorCode::CannotConnectToHost));
}

TEST_F(WebViewTest, ARefusedNavigationLoadsNothingAndOtherSchemesAreNotPages) {
    struct Case {
        std::string url;
        std::string refuse;
    };
    const Case cases[] = {
        {"/signup", "/signup"},       // the delegate says no
        {"mailto:a@example.com", ""}, // nothing to load here
    };
    for (const auto& c : cases) {
        delegate->events.clear();
        delegate->refuse = c.refuse;
        // Paths starting with / go to the service; other addresses are loaded as given.
        web->loadURL(c.url.starts_with("/") ? base() + c.url : c.url);
        runUntilIdle();
        EXPECT_FALSE(web->isLoading()) << c.url;
        // Each case gives exactly one delegate event and leaves the view idle.
        ASSERT_EQ(delegate->events.size(), 1u) << c.url;
    }
    // Neither case made a request to the service.
    EXPECT_TRUE(s_double->requestsTo("/signup").empty());
}

TEST_F(WebViewTest, AViewThatGoesAwayMidLoadHearsNothingLater) {
    // A client of its own lets the test destroy it, and with it the worker, at a known point.
    auto client = std::make_unique<net::HTTPClient>(1);
    web->setHTTPClient(client.get());
    web->loadURL(base() + "/signup");
    web->removeFromSuperview();
    web.reset();
    client.reset(); // joins the worker: the completion is posted or dropped by now
    runUntilIdle();
    // Only should and start arrive: the view's destruction stops later callbacks while the
    // delegate itself lives on in the fixture.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"should " + base() + "/signup", "start"}));
}

TEST_F(WebViewTest, PageRendersToAPicture) {
    load("/signup");
    ASSERT_TRUE(web->setInputValue("email", "reader@example.com"));
    // A scale-2 snapshot of the window, showing the page with the filled field, written for a
    // person to look at.
    auto picture = window->snapshot(2);
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.writePNG(outputDir() / "webview-signup.png"));
}

TEST(WebViewURLTest, ResolvesReferencesLikeABrowser) {
    struct Case {
        std::string base, ref, expected;
    };
    const std::string b = "http://a.example/b/c/d;p?q";
    const Case cases[] = {
        {b, "g", "http://a.example/b/c/g"},
        {b, "./g", "http://a.example/b/c/g"},
        {b, "g/", "http://a.example/b/c/g/"},
        {b, "/g", "http://a.example/g"},
        {b, "//g", "http://g/"},
        {b, "?y", "http://a.example/b/c/d;p?y"},
        {b, "#s", "http://a.example/b/c/d;p?q#s"},
        {b, "", "http://a.example/b/c/d;p?q"},
        {b, "../..", "http://a.example/"},
        {b, "../../../g", "http://a.example/g"},
        {b, "HTTPS://Other.example:8443/x", "https://Other.example:8443/x"},
        {b, "  /spaced\n/path ", "http://a.example/spaced/path"},
        {"http://h:81", "users/token?x=1", "http://h:81/users/token?x=1"},
        {b, "mailto:a@b.c", "mailto:a@b.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::resolveURL(c.base, c.ref), c.expected) << c.ref;
}

TEST(WebViewURLTest, FormEncoding) {
    EXPECT_EQ(ui::formURLEncode({{"a b", "c+d"}, {"e", ""}, {"\u00e9", "~*._-"}}),
              "a+b=c%2Bd&e=&%C3%A9=%7E*._-");
    EXPECT_EQ(ui::formURLEncode({}), "");
}

TEST_F(WebViewTest, OnlyWebAddressesOpenOutside) {
    // With launching off, open still returns its verdict and records accepted addresses in the
    // application's list, which each case checks.
    ui::OutsideLauncher::setLaunchEnabled(false);
    struct Case {
        std::string url;
        bool opens;
    };
    // Only http and https addresses with a host and no spaces or control characters are accepted,
    // whatever the scheme's case.
    const Case cases[] = {
        {"https://apps.example.com/app/id1", true},
        {"HTTP://example.com/", true},
        {"mailto:a@example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"http://example.com/a b", false},
        {"http://example.com/;$(reboot)\n", false},
        {"http:///nohost", false},
    };
    for (const auto& c : cases) {
        ui::Application::shared().clearOpenedURLs();
        EXPECT_EQ(ui::OutsideLauncher::open(c.url), c.opens) << c.url;
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), c.opens ? 1u : 0u) << c.url;
    }
}

} // namespace
