// The login screen. Requests run off the main thread (a thread per e-mail log-in, a serial queue per
// guest sign-up); their outcomes come back to the main thread holding the screen only weakly, so an
// account the service granted is stored even when the screen has gone in the meantime.
#include "Classes/API/AppUserLoginViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/WebView.h"

namespace {

// Texts of the strings table, with nothing shown for a missing key.
std::string localized(const std::string& key) {
    return fnd::Bundle::mainBundle().localizedString(key, std::string());
}

// A field of an account record: absent, null and non-text values count as missing.

AppUserLoginViewController::WebPagesMaker& webPagesMaker() {
    // A function-local static, made on first use and shared by every login screen;
    // setWebPagesMaker() replaces it, and only pages made after that use the new maker.
    static AppUserLoginViewController::WebPagesMaker maker;
    return maker;
}

// The web log-in screen behind the form: it reports to the form as its delegate.
class WebLogInPages final : public AppUserLoginWebPages {
public:
    // The web screen gets the form only as a weak delegate, and only if the form still exists. The
    // form owns these pages, so a strong pointer back would form a cycle.
    explicit WebLogInPages(const std::weak_ptr<AppUserLoginViewController>& form)
        : m_screen(std::make_shared<AppUserAuthViewController>()) {
        if (auto f = form.lock()) m_screen->setDelegate(std::weak_ptr<AppUserAuthViewControllerDelegate>(f));
    }
    std::shared_ptr<ui::View> view() override { return m_screen->view(); }
    void login() override { m_screen->login(); }
    void twitterLogin() override { m_screen->twitterLogin(); }
    void resetUserPassword() override { m_screen->resetUserPassword(); }
    // Clears the web screen's delegate so it stops reporting. The form calls this before it lets
    // go of the pages.
    void detach() override { m_screen->setDelegate({}); }

private:
    std::shared_ptr<AppUserAuthViewController> m_screen;
};

} // namespace

// Only forms that have not made their pages yet are affected. An empty maker brings back the
// default WebLogInPages, because flipToSignUpViewController() tests the maker before calling it.
void AppUserLoginViewController::setWebPagesMaker(WebPagesMaker maker) {
    webPagesMaker() = std::move(maker);
}

AppUserLoginViewController::AppUserLoginViewController() = default;

AppUserLoginViewController::~AppUserLoginViewController() {
    // The pages are detached so they cannot report to a form that no longer exists.
    if (m_signUpViewController) m_signUpViewController->detach();
}

std::shared_ptr<AppUserLoginViewController> AppUserLoginViewController::self() {
    // shared_from_this() needs the controller to be owned by a shared_ptr. The weak pointers given
    // to background jobs, alerts, web pages and flip completions all come from here.
    return std::static_pointer_cast<AppUserLoginViewController>(shared_from_this());
}

std::string AppUserLoginViewController::passwordResetURL() {
    // The path is appended to the configured web host as it stands, with no check for a trailing
    // slash.
    return BuildSettings::shared()->webHost + "/users/password/new";
}

// ---------------------------------------------------------------------------------------------
// The view

void AppUserLoginViewController::buildForm() {
    auto root = view();
    const gfx::Rect bounds = root->bounds();
    const gfx::Rect area = formArea(bounds);
    // Centres the form horizontally in whole points. For example, a width of 321 and a form width
    // of 280 give floor(41 / 2) = 20.
    const double x = std::floor((bounds.width() - kFormWidth) / 2);
    const double top = formTop(area);

    // The flip to the web pages turns this holder over, so the login screen's own background stays
    // behind the turning pages (never the screen under the login screen).
    m_flipContainer = std::make_shared<ui::View>(bounds);
    m_flipContainer->setAutoresizingMask(ui::kFlexibleSize);
    m_flipContainer->setBackgroundColor(gfx::Color::clear());
    root->addSubview(m_flipContainer);
    // The content view holds the whole form. It is the view the flip swaps out for the web pages,
    // and it stays inside the flip container.
    m_contentView = std::make_shared<ui::View>(bounds);
    m_contentView->setAutoresizingMask(ui::kFlexibleSize);
    m_contentView->setBackgroundColor(gfx::Color::clear());
    m_flipContainer->addSubview(m_contentView);
    auto& content = *m_contentView;

    addBackgroundButton(content, kBackgroundImageName);

    // The controls stack down from top: the email field, then the password field 52 points lower,
    // the login button at 108 and the forgot-password button at 158.
    m_emailTextFieldBg = addFieldBackground(content, x, top);
    m_emailTextField = addTextField(content, x, top, "emailTextField", ui::ReturnKeyType::Next);
    m_emailTextField->keyboardType = ui::KeyboardType::EmailAddress;
    m_passwordTextFieldBg = addFieldBackground(content, x, top + 52);
    m_passwordTextField = addTextField(content, x, top + 52, "passwordTextField", ui::ReturnKeyType::Go);
    m_passwordTextField->secureTextEntry = true;

    m_loginButton = makeButton({x, top + 108, kFormWidth, 44}, "login_button_bg.png",
                               "login_button_bg_on.png", gfx::Color::white(), 18);
    m_loginButton->setIdentifier("loginButton");
    content.addSubview(m_loginButton);

    m_forgotPassBtn =
        makeButton({x, top + 158, kFormWidth, 26}, nullptr, nullptr, gfx::Color::white().withAlpha(0.85), 13);
    m_forgotPassBtn->setIdentifier("forgotPassBtn");
    content.addSubview(m_forgotPassBtn);

    // The bottom buttons are placed from the bottom of the form area and keep a flexible top
    // margin, so they stay at the bottom when the height changes. Offsets of 146, 98 and 50 with a
    // height of 40 leave 8-point gaps.
    auto bottomButton = [&](double fromBottom, const char* bg, const char* id) {
        auto b =
            makeButton({x, area.maxY() - fromBottom, kFormWidth, 40}, bg, nullptr, gfx::Color::white(), 16);
        b->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleLeftMargin |
                               ui::Autoresizing::FlexibleRightMargin);
        b->setIdentifier(id);
        content.addSubview(b);
        return b;
    };
    m_signUpButton = bottomButton(146, "login_signup_button_bg.png", "signUpButton");
    m_twitterLoginButton = bottomButton(98, "login_twitter_button_bg.png", "twitterLoginButton");
    m_anonymousLoginButton = bottomButton(50, "login_guest_button_bg.png", "anonymousLoginButton");

    // The bar over the keyboard: its button closes the keyboard.
    addKeyboardBar(content);

    // Wiring (the interface file's connections).
    onTap(*m_loginButton, &AppUserLoginViewController::loginButtonPressed);
    onTap(*m_anonymousLoginButton, &AppUserLoginViewController::anonymousLoginButtonPressed);
    onTap(*m_signUpButton, &AppUserLoginViewController::signUpButtonPressed);
    onTap(*m_twitterLoginButton, &AppUserLoginViewController::twitterLoginButtonPressed);
    onTap(*m_forgotPassBtn, &AppUserLoginViewController::forgotPassBtnPressed);
    // The press effect goes on these four buttons only, not on the forgot-password button.
    // Touching down or dragging back in nudges a button's content down, and any release, exit or
    // cancel restores it.
    for (auto* b : {m_loginButton.get(), m_anonymousLoginButton.get(), m_signUpButton.get(),
                    m_twitterLoginButton.get()}) {
        b->addTarget(
            ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragEnter,
            [this](ui::Control& c) { addPressDownEffect(static_cast<ui::Button&>(c)); }, this);
        b->addTarget(
            ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                ui::ControlEvent::TouchDragExit | ui::ControlEvent::TouchCancel,
            [this](ui::Control& c) { cancelPressDownEffect(static_cast<ui::Button&>(c)); }, this);
    }
}

void AppUserLoginViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    m_loginButton->setTitle(localized("ログイン"));
    m_signUpButton->setTitle(localized("新規登録（無料）"));
    m_twitterLoginButton->setTitle(localized("btn.title.twitter.login"));
    m_emailTextField->setPlaceholder(localized("Emailアドレス"));
    m_passwordTextField->setPlaceholder(localized("パスワード"));
    m_anonymousLoginButton->setTitle(localized("ゲスト"));
    m_forgotPassBtn->setTitle(localized("login.forgotPassword.title"));
    m_closeKeyboardBtn->setTitle(localized("Done"));

    // The indicator exists only after the view has loaded. startBusy() and stopIndicator()
    // therefore check it for null.
    m_loadingIndicator = addLoadingIndicator();

    // The tall background is used only on a non-iPad screen at least 568 points high. Every other
    // screen keeps the image that buildForm() set.
    if (!VantleAppDelegate::isRunningOniPad() && ui::Screen::mainScreen().bounds().height() >= 568)
        m_backgroundBtn->setImage(formImage(kTallBackgroundImageName), ui::ControlState::Normal);
    registerForKeyboardNotifications();
}

void AppUserLoginViewController::viewDidUnload() {
    // The pages are detached before the references below are dropped, so a web screen kept alive
    // elsewhere cannot call back into a form with no views.
    if (m_signUpViewController) m_signUpViewController->detach();
    m_loginButton.reset();
    m_signUpButton.reset();
    m_emailTextFieldBg.reset();
    m_passwordTextFieldBg.reset();
    m_emailTextField.reset();
    m_passwordTextField.reset();
    m_contentView.reset();
    m_flipContainer.reset();
    m_signUpViewController.reset();
    m_loadingIndicator.reset();
    m_forgotPassBtn.reset();
    m_twitterLoginButton.reset();
    m_anonymousLoginButton.reset();
    AccountFormViewController::viewDidUnload();
}

// ---------------------------------------------------------------------------------------------
// Log-in and guest sign-up

void AppUserLoginViewController::setEntryButtonsEnabled(bool enabled) {
    // Every way in is closed while a request is out, so one tap cannot start a second account.
    for (auto* b : {m_loginButton.get(), m_twitterLoginButton.get(), m_signUpButton.get(),
                    m_anonymousLoginButton.get(), m_forgotPassBtn.get()})
        if (b) b->setEnabled(enabled);
}

// m_busy is set before anything else, so a second tap on any entry button returns at its guard.
void AppUserLoginViewController::startBusy() {
    m_busy = true;
    if (m_loadingIndicator) m_loadingIndicator->startAnimating();
    setEntryButtonsEnabled(false);
}

void AppUserLoginViewController::stopIndicator() {
    m_busy = false;
    if (m_loadingIndicator) m_loadingIndicator->stopAnimating();
    setEntryButtonsEnabled(true);
}

void AppUserLoginViewController::loginButtonPressed() {
    // A null email field means the view has not been loaded. m_succeeded keeps a form that already
    // has an account from starting another.
    if (m_busy || m_succeeded || !m_emailTextField) return;
    std::string email = m_emailTextField->text();
    std::string password = m_passwordTextField->text();
    if (email.empty()) {
        NonblockingAlertView::showFailureAlertViewWithMessage(localized("Email should not be empty."));
        return;
    }
    if (password.empty()) {
        NonblockingAlertView::showFailureAlertViewWithMessage(localized("Password should not be empty."));
        return;
    }
    // No connection returns here, before startBusy(), so the buttons are never left disabled.
    if (!VantleAppDelegate::hasInternetConnection(true)) return;
    startBusy();

    // Only weak references and copies of the field texts go to the background thread. The job
    // never touches the screen's views, and the screen can go while the request is out.
    std::weak_ptr<AppUserLoginViewController> weak = self();
    std::weak_ptr<AppUserLoginViewControllerDelegate> delegate = m_delegate;
    std::weak_ptr<VantleAppDelegate> app;
    if (auto* a = VantleAppDelegate::appDelegate()) app = a->weak_from_this();
    fnd::runInBackground(
        [weak, delegate, app, email, password] {
            auto reply = VantleAPI::sharedAPI().loginWithEmail(email, password);
            if (!reply) {
                // The API error is processed on the background thread, before the failure is
                // posted to the main thread.
                if (auto a = app.lock()) a->processApiError(reply.error(), true);
                fnd::RunLoop::main().post([weak, delegate] { handleFailure(weak, delegate); });
            } else {
                fnd::RunLoop::main().post(
                    [weak, delegate, record = std::move(*reply)] { handleRecord(weak, delegate, record); });
            }
        },
        "AppUserLogin");
}

void AppUserLoginViewController::anonymousLoginButtonPressed() {
    if (m_busy || m_succeeded) return;
    startBusy();

    std::weak_ptr<AppUserLoginViewController> weak = self();
    std::weak_ptr<AppUserLoginViewControllerDelegate> delegate = m_delegate;
    std::weak_ptr<VantleAppDelegate> app;
    if (auto* a = VantleAppDelegate::appDelegate()) app = a->weak_from_this();
    // A queue of its own for each tap; the job holds the queue, which ends when the job is done.
    auto queue = std::make_shared<fnd::SerialQueue>(kSignUpQueueName);
    queue->async([queue, weak, delegate, app] {
        auto reply = VantleAPI::sharedAPI().automaticSignUp();
        if (!reply) {
            if (auto a = app.lock()) a->processApiError(reply.error(), true);
            fnd::RunLoop::main().post([weak, delegate] { handleFailure(weak, delegate); }, true);
        } else {
            fnd::RunLoop::main().post(
                [weak, delegate, record = std::move(*reply)] { handleRecord(weak, delegate, record); }, true);
        }
    });
}

void AppUserLoginViewController::handleRecord(
    const std::weak_ptr<AppUserLoginViewController>& weakSelf,
    const std::weak_ptr<AppUserLoginViewControllerDelegate>& delegate, const fnd::Json& record) {
    // When the screen still exists, it handles the record itself, with its duplicate guard and its
    // dismissal.
    if (auto self = weakSelf.lock()) {
        self->loginProcessFinished(record);
        return;
    }
    // The screen has gone; the account the service granted is still the user's.
    if (!AppUserAuthentication::saveAccountRecord(record)) {
        if (auto d = delegate.lock()) d->loginFailed(nullptr);
        return;
    }
    // The notification goes out before the delegate hears of success, the same order
    // loginProcessFinished() uses.
    fnd::NotificationCenter::defaultCenter().post(kAppUserDidAuthenticateNotification);
    if (auto d = delegate.lock()) d->loginSucceed(nullptr);
}

void AppUserLoginViewController::handleFailure(
    const std::weak_ptr<AppUserLoginViewController>& weakSelf,
    const std::weak_ptr<AppUserLoginViewControllerDelegate>& delegate) {
    if (auto self = weakSelf.lock()) {
        self->loginProcessFailed();
    } else if (auto d = delegate.lock()) {
        d->loginFailed(nullptr);
    }
}

void AppUserLoginViewController::loginProcessFinished(const fnd::Json& record) {
    // Only the first granted account counts: a late second reply must not replace it or tell
    // the delegate twice.
    if (m_succeeded) return;
    // A record that cannot be saved is a failure: the delegate is told, and the buttons are
    // enabled again for a retry.
    if (!AppUserAuthentication::saveAccountRecord(record)) {
        loginFailed();
        stopIndicator();
        return;
    }
    m_succeeded = true;
    fnd::NotificationCenter::defaultCenter().post(kAppUserDidAuthenticateNotification);
    // Keeps the screen alive through the delegate call and the dismissal, which may release the
    // presenter's hold on it, so stopIndicator() still runs on a live object.
    auto keep = self();
    loginSucceed();
    dismissSelfAnimated(true);
    stopIndicator();
}

void AppUserLoginViewController::loginProcessFailed() {
    loginFailed();
    stopIndicator();
}

void AppUserLoginViewController::loginSucceed() {
    // The screen passes itself as the sender. Only the static paths, used once the screen has
    // gone, pass null.
    if (auto d = m_delegate.lock()) d->loginSucceed(this);
}

void AppUserLoginViewController::loginFailed() {
    if (auto d = m_delegate.lock()) d->loginFailed(this);
}

// ---------------------------------------------------------------------------------------------
// The web pages

void AppUserLoginViewController::signUpButtonPressed() {
    if (m_busy || m_succeeded) return;
    if (!VantleAppDelegate::hasInternetConnection(true)) return;
    // The pages are flipped in first, then told which flow to show. If no pages could be made,
    // nothing starts.
    flipToSignUpViewController();
    if (m_signUpViewController) m_signUpViewController->login();
}

void AppUserLoginViewController::twitterLoginButtonPressed() {
    if (m_busy || m_succeeded) return;
    if (!VantleAppDelegate::hasInternetConnection(true)) return;
    flipToSignUpViewController();
    if (m_signUpViewController) m_signUpViewController->twitterLogin();
}

void AppUserLoginViewController::forgotPassBtnPressed() {
    if (m_busy || m_succeeded) return;
    // With a connection, the reset flow runs in the web pages. Without one, an alert offers to
    // open the reset page in the browser, and didDismissWithButtonIndex() receives the answer.
    if (VantleAppDelegate::hasInternetConnection(false)) {
        flipToSignUpViewController();
        if (m_signUpViewController) m_signUpViewController->resetUserPassword();
        return;
    }
    auto alert = std::make_shared<ui::AlertView>(
        localized("login.forgotPassword.title"), localized("Open Support Page in Safari?"),
        std::weak_ptr<ui::AlertViewDelegate>(self()), localized("Cancel"),
        std::vector<std::string>{localized("Open")});
    alert->show();
}

void AppUserLoginViewController::didDismissWithButtonIndex(ui::AlertView& alert, long index) {
    // The cancel button does nothing. The only other button, "Open", opens passwordResetURL().
    if (index == alert.cancelButtonIndex()) return;
    // Only web addresses leave the application.
    ui::OutsideLauncher::open(passwordResetURL());
}

void AppUserLoginViewController::flipToSignUpViewController() {
    if (!m_contentView) return;
    if (!m_signUpViewController) {
        // The pages are made once and reused on later flips until flipBackToLoginView() releases
        // them. If a custom maker returns null, the flip is skipped.
        m_signUpViewController =
            webPagesMaker() ? webPagesMaker()(self()) : std::make_shared<WebLogInPages>(self());
        if (!m_signUpViewController) return;
        m_signUpViewController->view()->setFrame(view()->bounds());
    }
    auto web = m_signUpViewController->view();
    // The flip runs only when the form is in the view tree and the pages are not, so repeated taps
    // do not flip twice.
    if (!m_contentView->superview() || web->superview()) return; // already showing the pages
    ui::AnimationOptions options;
    options.transition = ui::AnimationTransition::FlipFromRight;
    // The transition swaps the content view for the web view with a flip from the right, inside
    // the flip container.
    ui::transitionFromView(m_contentView.get(), web, kFlipDuration, options);
}

void AppUserLoginViewController::flipBackToLoginView() {
    if (!m_signUpViewController || !m_contentView) return;
    auto web = m_signUpViewController->view();
    // If the pages are not showing, there is nothing to flip back.
    if (!web || !web->superview()) return;
    ui::AnimationOptions options;
    options.transition = ui::AnimationTransition::FlipFromLeft;
    std::weak_ptr<AppUserLoginViewController> weak = self();
    std::weak_ptr<AppUserLoginWebPages> pages = m_signUpViewController;
    // The completion captures only weak references. It releases the pages after the flip, so the
    // web view stays alive while it animates out.
    ui::transitionFromView(web.get(), m_contentView, kFlipDuration, options, [weak, pages](bool) {
        auto s = weak.lock();
        if (!s) return;
        // Only the pages this flip put away go; a flip forward in the meantime made new ones.
        if (s->m_signUpViewController && s->m_signUpViewController == pages.lock()) {
            s->m_signUpViewController->detach();
            s->m_signUpViewController.reset();
        }
    });
}

void AppUserLoginViewController::popUpByNavigationButton() {
    flipBackToLoginView();
}

void AppUserLoginViewController::appUserAuthWebSucceeded() {
    // The web pages have already stored the account, so this path neither saves a record nor posts
    // the authentication notification. The guard keeps the delegate from hearing of success twice.
    if (m_succeeded) return;
    m_succeeded = true;
    auto keep = self();
    loginSucceed();
    dismissSelfAnimated(true);
}

void AppUserLoginViewController::appUserAuthWebFailed() {
    // Failure only returns to the form. The web flows never set m_busy, so there is nothing to
    // stop.
    flipBackToLoginView();
}

void AppUserLoginViewController::appUserAuthWebCanceled() {
    flipBackToLoginView();
}

// ---------------------------------------------------------------------------------------------
// Fields and keyboard

void AppUserLoginViewController::addPressDownEffect(ui::Button& sender) {
    // A 1-point top inset shifts the title down by one point while the button is held.
    sender.setContentEdgeInsets({1, 0, 0, 0});
}

void AppUserLoginViewController::cancelPressDownEffect(ui::Button& sender) {
    sender.setContentEdgeInsets({0, 0, 0, 0});
}

std::vector<ui::View*> AppUserLoginViewController::formViews() const {
    // The email and password fields with their backgrounds, and the login button, from top to
    // bottom. The bottom buttons and the forgot-password button are left out.
    return {m_emailTextFieldBg.get(), m_emailTextField.get(), m_passwordTextFieldBg.get(),
            m_passwordTextField.get(), m_loginButton.get()};
}

ui::View* AppUserLoginViewController::formActionButton() const {
    return m_loginButton.get();
}

ui::ImageView* AppUserLoginViewController::backgroundOf(const ui::TextField& f) const {
    // Any field that is not the email field gets the password field's background.
    return &f == m_emailTextField.get() ? m_emailTextFieldBg.get() : m_passwordTextFieldBg.get();
}

// Return on the email field moves to the password field. On the password field it closes the
// keyboard and logs in only when both fields have text. The method always returns false.
bool AppUserLoginViewController::shouldReturn(ui::TextField& f) {
    if (&f == m_emailTextField.get()) {
        if (m_passwordTextField) m_passwordTextField->becomeFirstResponder();
        return false;
    }
    f.resignFirstResponder();
    if (m_emailTextField && m_passwordTextField && !m_emailTextField->text().empty() &&
        !m_passwordTextField->text().empty())
        loginButtonPressed();
    return false;
}
