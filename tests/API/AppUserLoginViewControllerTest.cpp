/*
 * Drives the login screen as the application delegate presents it. Through setWebPagesMaker, the
 * web sign-up and reset pages are replaced by a recorder of the calls made on them, and a second
 * recorder collects the delegate's success and failure callbacks. Tests cover field checks made
 * before any request, the single session request and the stored account on success, and replies
 * that must store nothing. They also cover the guest sign-up, which sends the device identifier
 * with its SHA-256 hash as password, and a result that arrives after the screen is gone. The
 * remaining tests cover keyboard handling and layout on two phone sizes, flipping to and from the
 * web pages, and the forgotten-password path online and offline.
 */
#include "Classes/API/AppUserLoginViewController.h"

#include "Classes/Views/LoadingIndicatorView.h"
#include "tests/API/AccountScreensTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Appends the controller pointer each callback passes, in order; a null entry means the callback
// came with no controller.
class LoginRecorder : public AppUserLoginViewControllerDelegate {
public:
    void loginSucceed(AppUserLoginViewController* c) override { succeeded.push_back(c); }
    void loginFailed(AppUserLoginViewController* c) override { failed.push_back(c); }
    std::vector<AppUserLoginViewController*> succeeded, failed;
};

// Web pages that only record what the form asks of them.
class FakeWebPages : public AppUserLoginWebPages {
public:
    std::shared_ptr<ui::View> view() override { return m_view; }
    void login() override { calls.push_back("login"); }
    void twitterLogin() override { calls.push_back("twitterLogin"); }
    void resetUserPassword() override { calls.push_back("resetUserPassword"); }
    void detach() override { detached = true; }
    std::vector<std::string> calls;
    bool detached = false;

private:
    // A fixed 320 x 460 view, returned every time view() is asked for.
    std::shared_ptr<ui::View> m_view = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 460});
};

class AppUserLoginViewControllerTest : public AccountScreensTest {
protected:
    void SetUp() override {
        AccountScreensTest::SetUp();
        recorder = std::make_shared<LoginRecorder>();
        // Each call of the maker records the new pages, so madePages.size() counts how often the
        // controller built pages.
        AppUserLoginViewController::setWebPagesMaker([this](std::weak_ptr<AppUserLoginViewController>) {
            auto pages = std::make_shared<FakeWebPages>();
            madePages.push_back(pages);
            return pages;
        });
    }
    void TearDown() override {
        // Restores the default pages maker and drops the controller before the base fixture tears
        // the application down.
        AppUserLoginViewController::setWebPagesMaker(nullptr);
        login.reset();
        AccountScreensTest::TearDown();
    }

    // The login screen as the application delegate presents it, reporting to the recorder.
    void present() {
        app->presentLoginViewController();
        settle();
        login = std::dynamic_pointer_cast<AppUserLoginViewController>(root->presentedViewController());
        ASSERT_TRUE(login);
        // The recorder is attached only after presentation, so callbacks sent before this point
        // are not recorded.
        login->setDelegate(recorder);
    }
    bool presented() const { return root->presentedViewController() == login; }

    // All five buttons that start a request or open pages; while busy every one must be disabled.
    std::vector<ui::Button*> entryButtons() const {
        return {login->loginButton(), login->twitterLoginButton(), login->signUpButton(),
                login->anonymousLoginButton(), login->forgotPassBtn()};
    }
    void expectEntryButtonsEnabled(bool enabled) const {
        for (auto* b : entryButtons())
            EXPECT_EQ(b->isEnabled(), enabled) << b->identifier();
    }

    std::shared_ptr<AppUserLoginViewController> login;
    std::shared_ptr<LoginRecorder> recorder;
    std::vector<std::shared_ptr<FakeWebPages>> madePages;
};

TEST_F(AppUserLoginViewControllerTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* email;
        const char* password;
        const char* message;
    };
    // An empty e-mail is reported before an empty password, so both empty gives the e-mail
    // message.
    const std::vector<Case> cases = {
        {"", "", "Email should not be empty."},
        {"", "secret", "Email should not be empty."},
        {"a@b", "", "Password should not be empty."},
    };
    present();
    for (const auto& c : cases) {
        clearPopUp();
        type(login->emailTextField(), c.email);
        type(login->passwordTextField(), c.password);
        login->loginButtonPressed();
        EXPECT_FALSE(login->isBusy()) << c.email << "/" << c.password;
        EXPECT_EQ(popUp(), L(c.message)) << c.email << "/" << c.password;
        // Guards that the message has a translation, so the pop-up check cannot pass by comparing
        // two empty strings.
        EXPECT_FALSE(L(c.message).empty());
    }
    // None of the cases may send a session request or store an account.
    EXPECT_TRUE(requestsTo("/api/v1/sessions.json").empty());
    EXPECT_FALSE(AppUserAuthentication::userId());
}

TEST_F(AppUserLoginViewControllerTest, TextsComeFromTheStringsTable) {
    present();
    EXPECT_EQ(login->loginButton()->titleForState(ui::ControlState::Normal), L("ログイン"));
    EXPECT_EQ(login->signUpButton()->titleForState(ui::ControlState::Normal), L("新規登録（無料）"));
    EXPECT_EQ(login->twitterLoginButton()->titleForState(ui::ControlState::Normal),
              L("btn.title.twitter.login"));
    EXPECT_EQ(login->anonymousLoginButton()->titleForState(ui::ControlState::Normal), L("ゲスト"));
    EXPECT_EQ(login->forgotPassBtn()->titleForState(ui::ControlState::Normal),
              L("login.forgotPassword.title"));
    EXPECT_EQ(login->emailTextField()->placeholder(), L("Emailアドレス"));
    EXPECT_EQ(login->passwordTextField()->placeholder(), L("パスワード"));
    // Titles and placeholders are looked up through L with the keys shown; this check proves the
    // table maps the login key to English text rather than echoing the key.
    EXPECT_EQ(L("ログイン"), "Log In");
}

TEST_F(AppUserLoginViewControllerTest, LoginStoresTheAccountOnceAndCloses) {
    present();
    type(login->emailTextField(), kEmail);
    type(login->passwordTextField(), kPassword);
    login->loginButtonPressed();
    ASSERT_TRUE(login->isBusy());
    expectEntryButtonsEnabled(false);
    // Nothing else starts while the request is out.
    login->loginButtonPressed();
    login->anonymousLoginButtonPressed();
    login->signUpButtonPressed();
    login->forgotPassBtnPressed();
    EXPECT_TRUE(madePages.empty());

    // The name and nickname stored come from the service's reply; authentications is counted by
    // the fixture.
    waitFor([&] { return !login->isBusy(); });
    EXPECT_EQ(AppUserAuthentication::userId(), kUser);
    EXPECT_EQ(AppUserAuthentication::token(), kToken);
    EXPECT_EQ(AppUserAuthentication::email(), kEmail);
    EXPECT_EQ(AppUserAuthentication::nickname(), "reader");
    EXPECT_EQ(authentications, 1);
    ASSERT_EQ(recorder->succeeded.size(), 1u);
    EXPECT_EQ(recorder->succeeded[0], login.get());
    EXPECT_TRUE(recorder->failed.empty());
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto sent = requestsTo("/api/v1/sessions.json");
    ASSERT_EQ(sent.size(), 1u);
    // The request body carries the typed e-mail and password as JSON string fields.
    auto body = fnd::parseJson(bodyOf(sent[0]));
    ASSERT_TRUE(body);
    EXPECT_EQ(fnd::jsonString(*body, "email"), kEmail);
    EXPECT_EQ(fnd::jsonString(*body, "password"), kPassword);

    // A late second outcome is not a second log-in.
    login->loginProcessFinished(fnd::Json{{"xuser", "other"}, {"xtoken", "t2"}});
    EXPECT_EQ(AppUserAuthentication::userId(), kUser);
    EXPECT_EQ(authentications, 1);
    EXPECT_EQ(recorder->succeeded.size(), 1u);
}

TEST_F(AppUserLoginViewControllerTest, RepliesThatAreNoLoginStoreNothing) {
    struct Case {
        const char* name;
        fnd::Json mode; // null: the service answers as it would
        std::string popUp;
    };
    const std::string refused = L("Login Failed. Please check your Email and password again.");
    // Empty token and null user fail with no pop-up; a 401 body and the service's own refusal show
    // the refused text; an HTML 500 shows the network message filled with an empty detail.
    const std::vector<Case> cases = {
        {"empty token", {{"mode", "json"}, {"count", 1}, {"body", {{"xuser", "u9"}, {"xtoken", ""}}}}, ""},
        {"null user", {{"mode", "json"}, {"count", 1}, {"body", {{"xuser", nullptr}, {"xtoken", "t"}}}}, ""},
        {"refused in the reply",
         {{"mode", "json"}, {"count", 1}, {"body", {{"code", 401}, {"error", "x"}}}},
         refused},
        {"refused by the service", fnd::Json(), refused},
        {"server failure",
         {{"mode", "html500"}, {"count", 1}},
         fnd::format(L("error.msg.networkError"), {""})},
    };
    present();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the service's reply mode and request log so nothing carries over from the
        // previous case.
        s_double->reset();
        if (!c.mode.is_null()) replyMode(c.mode);
        clearPopUp();
        recorder->failed.clear();
        type(login->emailTextField(), kEmail);
        type(login->passwordTextField(), "wrong-password");
        login->loginButtonPressed();
        ASSERT_TRUE(login->isBusy());
        waitFor([&] { return !login->isBusy(); });
        EXPECT_FALSE(AppUserAuthentication::userId());
        EXPECT_EQ(authentications, 0);
        EXPECT_EQ(recorder->failed.size(), 1u);
        EXPECT_TRUE(recorder->succeeded.empty());
        // After any failure the buttons come back on and the screen stays up for another try.
        expectEntryButtonsEnabled(true);
        EXPECT_TRUE(presented());
        EXPECT_EQ(popUp(), c.popUp);
    }
    // The network message is a template with a %@ slot; the expected pop-up built from it must
    // have that slot filled.
    EXPECT_EQ(L("error.msg.networkError").find("%@") != std::string::npos, true);
    EXPECT_EQ(cases.back().popUp.find("%@"), std::string::npos);
}

TEST_F(AppUserLoginViewControllerTest, GuestSignUpSendsTheDeviceIdentityEvenOffline) {
    // Reachability is forced offline, yet the guest request is still sent and succeeds.
    net::Reachability::setOverride(false);
    present();
    login->anonymousLoginButtonPressed();
    ASSERT_TRUE(login->isBusy());
    expectEntryButtonsEnabled(false);
    login->anonymousLoginButtonPressed(); // a second tap while the first is out starts nothing
    waitFor([&] { return !login->isBusy(); });

    const std::string guid = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    auto sent = requestsTo("/api/v1/users.json");
    ASSERT_EQ(sent.size(), 1u);
    auto body = fnd::parseJson(bodyOf(sent[0]));
    ASSERT_TRUE(body);
    EXPECT_EQ(fnd::jsonString(*body, "guid"), guid);
    // The guest password is the lower-level SHA-256 hex of the device identifier, and the stored
    // e-mail begins with that identifier and "@".
    EXPECT_EQ(fnd::jsonString(*body, "password"), fnd::sha256Hex(guid));
    ASSERT_TRUE(AppUserAuthentication::email());
    EXPECT_TRUE(AppUserAuthentication::email()->starts_with(guid + "@"));
    EXPECT_TRUE(AppUserAuthentication::isGuest());
    EXPECT_TRUE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(authentications, 1);
    EXPECT_EQ(recorder->succeeded.size(), 1u);
}

TEST_F(AppUserLoginViewControllerTest, AccountIsStoredWhenTheScreenWentAway) {
    present();
    std::weak_ptr<AppUserLoginViewController> weak = login;
    login->anonymousLoginButtonPressed();
    ASSERT_TRUE(login->isBusy());
    // The screen is dismissed and its last owner dropped while the guest request is still out.
    root->dismissViewController(false);
    login.reset();
    runUntilIdle();
    // The controller is gone, so the pending request holds no strong reference to it.
    ASSERT_TRUE(weak.expired());
    waitFor([] { return AppUserAuthentication::isAuthorized(); });
    EXPECT_TRUE(AppUserAuthentication::isGuest());
    EXPECT_EQ(authentications, 1);
    ASSERT_EQ(recorder->succeeded.size(), 1u);
    // The account is stored and the delegate told once, with a null controller pointer.
    EXPECT_EQ(recorder->succeeded[0], nullptr);
}

TEST_F(AppUserLoginViewControllerTest, ReturnKeyMovesOnAndLogsInOnlyWithBothFields) {
    present();
    login->emailTextField()->becomeFirstResponder();
    EXPECT_TRUE(login->emailTextFieldBg()->isHighlighted());
    // Return on the e-mail field moves focus and highlight to the password field and returns
    // false.
    EXPECT_FALSE(login->emailTextField()->returnKey());
    EXPECT_TRUE(login->passwordTextField()->isFirstResponder());
    EXPECT_FALSE(login->emailTextFieldBg()->isHighlighted());
    EXPECT_TRUE(login->passwordTextFieldBg()->isHighlighted());

    // Empty e-mail: the keyboard goes and nothing is said or sent.
    type(login->passwordTextField(), "pw");
    // With an empty e-mail, return on the password field only drops the keyboard and highlight,
    // with no pop-up and no request.
    login->passwordTextField()->returnKey();
    EXPECT_FALSE(login->passwordTextField()->isFirstResponder());
    EXPECT_FALSE(login->passwordTextFieldBg()->isHighlighted());
    EXPECT_EQ(popUp(), "");
    EXPECT_FALSE(login->isBusy());

    type(login->emailTextField(), kEmail);
    type(login->passwordTextField(), kPassword);
    login->passwordTextField()->becomeFirstResponder();
    // With both fields filled, return on the password field starts the login.
    login->passwordTextField()->returnKey();
    EXPECT_TRUE(login->isBusy());
    waitFor([&] { return !login->isBusy(); });
    EXPECT_EQ(AppUserAuthentication::userId(), kUser);
}

TEST_F(AppUserLoginViewControllerTest, KeyboardBarSitsOnTheKeyboard) {
    present();
    auto* bar = login->closeKeyboardToolbar();
    ASSERT_TRUE(bar->isHidden());
    login->emailTextField()->becomeFirstResponder();
    // Stepping just past the keyboard animation lets the bar finish moving before it is measured.
    advance(ui::kKeyboardAnimationDuration + 0.01);
    EXPECT_FALSE(bar->isHidden());
    const double viewHeight = login->view()->bounds().height();
    // The bar sits right on top of the keyboard: view height minus keyboard height minus bar
    // height.
    EXPECT_EQ(bar->frame().origin.y,
              viewHeight - ui::Keyboard::shared().frame().height() - bar->frame().height());
    login->backgroundPressed();
    runUntilIdle();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    EXPECT_TRUE(bar->isHidden());
}

// On either phone the keyboard and its bar cover the lower half of the form: while they are up the
// form rises, with the picture behind, so that the field being typed in can be seen, and the log-in
// button too where there is room for it; the picture's top (and so its title) never rises past the
// screen's top, under the status bar. The 320 x 480 phone has no room for both: its button waits
// under the bar. The form goes back down with the keyboard.
TEST_F(AppUserLoginViewControllerTest, TheFieldStaysAboveTheKeyboardAndThePictureOnTheScreen) {
    struct Case {
        ui::DeviceProfile profile;
        bool password;      // the field typed in; the e-mail field otherwise
        bool buttonInSight; // the log-in button above the bar as well
        const char* png;
    };
    const std::vector<Case> cases = {
        {ui::DeviceProfile::phone(), false, false, "login-phone-keyboard.png"},
        {ui::DeviceProfile::phone(), true, false, "login-phone-keyboard-password.png"},
        {ui::DeviceProfile::phone568(), false, true, "login-phone568-keyboard.png"},
        {ui::DeviceProfile::phone568(), true, true, "login-phone568-keyboard-password.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        login.reset();
        useProfile(c.profile);
        present();
        // Frames in a fixed order: index 2 is the login button, 3 the guest button, and the last
        // the background.
        const auto laidOut = [&] {
            std::vector<gfx::Rect> frames;
            for (ui::View* v : std::initializer_list<ui::View*>{
                     login->emailTextField(), login->passwordTextField(), login->loginButton(),
                     login->anonymousLoginButton(), login->backgroundBtn()})
                frames.push_back(v->frame());
            return frames;
        };
        const auto before = laidOut();
        // The log-in button above the bar where there is room for it, wholly under it where not.
        const auto expectButton = [&] {
            const gfx::Rect button = onScreen(*login->loginButton());
            if (c.buttonInSight)
                EXPECT_LE(button.maxY(), onScreen(*login->closeKeyboardToolbar()).minY());
            else
                EXPECT_GE(button.minY(), onScreen(*login->closeKeyboardToolbar()).minY());
        };
        ui::TextField* field = c.password ? login->passwordTextField() : login->emailTextField();
        field->becomeFirstResponder();
        advance(ui::kKeyboardAnimationDuration + 0.01);
        expectAboveTheKeyboardBar(
            *login->closeKeyboardToolbar(),
            {field, c.password ? login->passwordTextFieldBg() : login->emailTextFieldBg()});
        expectButton();
        // The picture behind rises with the form, never past the screen's top; the guest button
        // stays under the keyboard.
        EXPECT_EQ(login->backgroundBtn()->frame().minY() - before.back().minY(),
                  login->loginButton()->frame().minY() - before[2].minY());
        EXPECT_GE(onScreen(*login->backgroundBtn()).minY(), 0);
        // The guest button keeps its frame and stays below the keyboard's top.
        EXPECT_EQ(login->anonymousLoginButton()->frame(), before[3]);
        EXPECT_GE(onScreen(*login->anonymousLoginButton()).minY(), ui::Keyboard::shared().frame().minY());
        ASSERT_TRUE(ui::Window::writeScreenshotPNG(pngDir() / c.png));

        // The focus moving to the other field keeps it in sight.
        ui::TextField* other = c.password ? login->emailTextField() : login->passwordTextField();
        other->becomeFirstResponder();
        runUntilIdle();
        expectAboveTheKeyboardBar(*login->closeKeyboardToolbar(), {other});
        expectButton();
        EXPECT_GE(onScreen(*login->backgroundBtn()).minY(), 0);

        login->backgroundPressed();
        advance(ui::kKeyboardAnimationDuration + 0.01);
        // Once the keyboard is gone, all five frames must equal those before typing began.
        EXPECT_EQ(laidOut(), before);
    }
}

// A failure pop-up shown while the keyboard is up stands in the room above it, where it is read.
TEST_F(AppUserLoginViewControllerTest, FailurePopUpsStandAboveTheKeyboard) {
    struct Case {
        const char* email;
        std::string popUp;
    };
    const std::vector<Case> cases = {
        {kEmail, L("Password should not be empty.")},
        {"", L("Email should not be empty.")},
    };
    present();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popUp);
        clearPopUp();
        type(login->emailTextField(), c.email);
        // An empty password makes every case fail before any request, with the keyboard still up.
        type(login->passwordTextField(), "");
        login->passwordTextField()->becomeFirstResponder();
        advance(ui::kKeyboardAnimationDuration + 0.01);
        login->loginButtonPressed();
        ASSERT_EQ(popUp(), c.popUp);
        const gfx::Rect box = onScreen(*NonblockingAlertView::currentAlert());
        // The pop-up stays between the keyboard's top and the 20-point status bar, centred at x
        // 160 on the 320-point screen.
        EXPECT_LE(box.maxY(), ui::Keyboard::shared().frame().minY());
        EXPECT_GE(box.minY(), 20);
        EXPECT_NEAR(box.midX(), 160, 1);
    }
    advance(0.3); // the pop-up fades in
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(pngDir() / "login-phone-keyboard-popup.png"));
}

TEST_F(AppUserLoginViewControllerTest, FlipsToTheWebPagesAndBack) {
    present();
    login->signUpButtonPressed();
    ASSERT_EQ(madePages.size(), 1u);
    auto pages = madePages[0];
    EXPECT_EQ(pages->calls, std::vector<std::string>{"login"});
    // The pages' view goes into the flip container, and the form's content is taken out of the
    // view tree.
    EXPECT_EQ(pages->view()->superview(), login->flipContainer());
    EXPECT_EQ(login->flipContainer()->superview(), login->view().get());
    EXPECT_EQ(login->contentView()->superview(), nullptr);
    // Asking again before flipping back keeps the same pages.
    login->twitterLoginButtonPressed();
    EXPECT_EQ(madePages.size(), 1u);
    EXPECT_EQ(pages->calls, (std::vector<std::string>{"login", "twitterLogin"}));

    login->appUserAuthWebCanceled();
    EXPECT_EQ(login->signUpViewController(), pages.get()); // released when the flip has finished
    advance(AppUserLoginViewController::kFlipDuration + 0.1);
    runUntilIdle();
    EXPECT_EQ(login->contentView()->superview(), login->flipContainer());
    EXPECT_EQ(login->signUpViewController(), nullptr);
    EXPECT_TRUE(pages->detached);

    login->twitterLoginButtonPressed();
    ASSERT_EQ(madePages.size(), 2u);
    // A web failure also flips back and releases the pages once the flip is over.
    login->appUserAuthWebFailed();
    advance(1);
    EXPECT_EQ(login->signUpViewController(), nullptr);

    // Offline the pages are not opened.
    net::Reachability::setOverride(false);
    login->signUpButtonPressed();
    login->twitterLoginButtonPressed();
    EXPECT_EQ(madePages.size(), 2u);
    EXPECT_EQ(login->signUpViewController(), nullptr);
}

TEST_F(AppUserLoginViewControllerTest, FormFlipsToTheWebLogInScreenByDefault) {
    AppUserLoginViewController::setWebPagesMaker(nullptr);
    present();
    login->signUpButtonPressed();
    ASSERT_NE(login->signUpViewController(), nullptr);
    auto web = login->signUpViewController()->view();
    EXPECT_EQ(web->superview(), login->flipContainer());
    // The default maker builds an AppUserAuthViewController whose view fills the login view and
    // whose delegate is the login controller.
    EXPECT_EQ(web->frame(), login->view()->bounds());
    auto* screen = dynamic_cast<AppUserAuthViewController*>(web->viewController());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->delegate().get(), static_cast<AppUserAuthViewControllerDelegate*>(login.get()));
    // The web screen's cancel flips back to the form.
    login->appUserAuthWebCanceled(*screen);
    advance(AppUserLoginViewController::kFlipDuration + 0.1);
    runUntilIdle();
    EXPECT_EQ(login->contentView()->superview(), login->flipContainer());
    EXPECT_EQ(login->signUpViewController(), nullptr);
}

TEST_F(AppUserLoginViewControllerTest, WebSuccessTellsTheDelegateOnceAndCloses) {
    present();
    login->signUpButtonPressed();
    login->appUserAuthWebSucceeded();
    // The second success is ignored, so the delegate hears once and the screen closes.
    login->appUserAuthWebSucceeded();
    EXPECT_EQ(recorder->succeeded.size(), 1u);
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AppUserLoginViewControllerTest, ForgottenPasswordOnlineOpensTheResetPage) {
    present();
    login->forgotPassBtnPressed();
    ASSERT_EQ(madePages.size(), 1u);
    // Online, the reset page opens directly with no alert shown.
    EXPECT_EQ(madePages[0]->calls, std::vector<std::string>{"resetUserPassword"});
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(AppUserLoginViewControllerTest, ForgottenPasswordOfflineOffersTheBrowser) {
    struct Case {
        std::string webHost;
        bool openButton;
        bool opens;
    };
    const std::string base = s_double->baseURL();
    const std::vector<Case> cases = {
        {base, false, false},
        {base, true, true},
        {"ZqVantlePro://evil", true, false}, // only web addresses leave the application
    };
    present();
    net::Reachability::setOverride(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.webHost + (c.openButton ? " open" : " cancel"));
        // Copies the current build settings, swaps in this case's web host and installs the copy.
        auto settings = *BuildSettings::shared();
        settings.webHost = c.webHost;
        BuildSettings::setShared(settings);
        ui::Application::shared().clearOpenedURLs();
        login->forgotPassBtnPressed();
        EXPECT_TRUE(madePages.empty());
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        auto alert = alerts[0];
        EXPECT_EQ(alert->title(), L("login.forgotPassword.title"));
        EXPECT_EQ(alert->message(), L("Open Support Page in Safari?"));
        EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), L("Cancel"));
        // The open button is the first non-cancel button; cancel opens nothing.
        alert->tapButton(c.openButton ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex());
        settle();
        // Only the service's own base address opens, with /users/password/new appended.
        if (c.opens)
            EXPECT_EQ(ui::Application::shared().openedURLs(),
                      std::vector<std::string>{base + "/users/password/new"});
        else
            EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    }
}

TEST_F(AppUserLoginViewControllerTest, PressDownEffectMovesTheContentOnePoint) {
    present();
    auto* b = login->loginButton();
    login->addPressDownEffect(*b);
    // Pressing down adds a one-point top inset, and cancelling clears it.
    EXPECT_EQ(b->contentEdgeInsets(), (gfx::EdgeInsets{1, 0, 0, 0}));
    login->cancelPressDownEffect(*b);
    EXPECT_EQ(b->contentEdgeInsets(), (gfx::EdgeInsets{0, 0, 0, 0}));
}

TEST_F(AppUserLoginViewControllerTest, BackgroundFitsThePhoneAndIsDrawn) {
    struct Case {
        ui::DeviceProfile profile;
        const char* image;
        const char* png;
    };
    const std::vector<Case> cases = {
        {ui::DeviceProfile::phone(), AppUserLoginViewController::kBackgroundImageName, "login-phone.png"},
        {ui::DeviceProfile::phone568(), AppUserLoginViewController::kTallBackgroundImageName,
         "login-phone568.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        login.reset();
        useProfile(c.profile);
        present();
        auto expected = gfx::Image::named(c.image);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(
            login->backgroundBtn()->imageForState(ui::ControlState::Normal).sharesPixelsWith(*expected));
        // The loading indicator is fully transparent while idle.
        EXPECT_EQ(login->loadingIndicator()->alpha(), 0);
        type(login->emailTextField(), kEmail);
        gfx::Image shot = window->render(2);
        ASSERT_TRUE(shot.writePNG(pngDir() / c.png));
        // Rendered at scale 2, the image is twice the profile's screen height in pixels.
        EXPECT_EQ(shot.pixelHeight(), int(c.profile.screenSize.height * 2));
        // The login button is painted in the accent colour, not the background's blue.
        gfx::Rect button = login->loginButton()->convertRectTo(login->loginButton()->bounds(), nullptr);
        // Samples a pixel four points below the button's top, at scale 2, and expects more red
        // than blue there.
        auto px = shot.pixel(int(button.midX() * 2), int((button.minY() + 4) * 2));
        EXPECT_GT(px.r, px.b);
    }
}

} // namespace
