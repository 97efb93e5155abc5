/*
 * Wraps an AppUserAuthWebView and a full-screen busy indicator into a screen that runs the log-in,
 * password, Twitter log-in and binding flows. Each flow method first makes this screen the web
 * view's weak delegate, loading the view if needed, then opens the flow's page. Every outcome from
 * the web view goes through willPopMeOut, which stops the indicator, detaches from the pages and
 * deletes the web host's cookies, before being passed to this screen's own weak delegate. Success
 * also saves the account and posts the authentication notification. The failure pop-up goes
 * through a process-wide, mutex-guarded presenter.
 */
#include "Classes/API/AppUserAuthViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

#include <mutex>

namespace {

// The same notification name that AppUserAuthWebView posts when it saves an account on its own.
constexpr const char* kDidAuthenticate = "AppUserDidAuthenticateNotification";
// A localisation key passed to fnd::L for the network-error message.
constexpr const char* kNetworkErrorKey = "kInternetConnectionRequiredWhileLogin";

std::mutex g_presenterMutex;
// A function-local static holds the presenter. Reads and writes of it go through g_presenterMutex.
std::function<void(const std::string&)>& presenterSlot() {
    static std::function<void(const std::string&)> presenter;
    return presenter;
}

// The presenter is copied under the lock and called after the lock is released. A presenter that
// itself calls setFailureAlertPresenter therefore cannot deadlock on the non-recursive mutex. An
// empty presenter falls back to NonblockingAlertView.
void showFailure(const std::string& message) {
    std::function<void(const std::string&)> presenter;
    {
        std::lock_guard lock(g_presenterMutex);
        presenter = presenterSlot();
    }
    if (presenter)
        presenter(message);
    else
        NonblockingAlertView::showFailureAlertViewWithMessage(message);
}

} // namespace

AppUserAuthViewController::AppUserAuthViewController() = default;

// The web view keeps its (now dead) link to this screen: a flow the user finished on the pages
// after the screen went still saves the account (AppUserAuthWebView::tokenReached).
AppUserAuthViewController::~AppUserAuthViewController() = default;

// Passing an empty function puts the default alert back.
void AppUserAuthViewController::setFailureAlertPresenter(std::function<void(const std::string&)> presenter) {
    std::lock_guard lock(g_presenterMutex);
    presenterSlot() = std::move(presenter);
}

// --- the view ---

void AppUserAuthViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().applicationFrame());
    root->setAutoresizingMask(ui::kFlexibleSize);
    root->setBackgroundColor(gfx::Color::white());

    // Outside-cover mode makes the web view report loading through showCoverView and
    // hideCoverView, which drive this screen's indicator instead of the web view's own cover.
    m_appUserAuth = AppUserAuthWebView::initWithUseOutSideCoverView(true);
    m_appUserAuth->setFrame(root->bounds());
    m_appUserAuth->setAutoresizingMask(ui::kFlexibleSize);
    // Lays the web view out for the root's bounds first, so the web view frame read on the next
    // line is the final one.
    m_appUserAuth->layoutIfNeeded();
    root->addSubview(m_appUserAuth);

    // The indicator covers only the web view's area, leaving the toolbar's back and refresh
    // buttons uncovered.
    m_loadingIndicator = std::make_shared<LoadingIndicatorView>(m_appUserAuth->webView()->frame());
    m_loadingIndicator->setAutoresizingMask(ui::kFlexibleSize);
    m_loadingIndicator->stopAnimating();
    root->addSubview(m_loadingIndicator);
    setView(root);
}

void AppUserAuthViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Hides the navigation bar with the same animation flag as the appearance.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void AppUserAuthViewController::viewDidUnload() {
    // Detaches before releasing the web view, so late page events cannot reach this screen.
    if (m_appUserAuth) m_appUserAuth->clearDelegate();
    m_appUserAuth.reset();
    m_loadingIndicator.reset();
}

bool AppUserAuthViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // On an iPad every orientation is allowed; other devices keep the base class's rule.
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) return true;
    return ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

// --- the flows ---

void AppUserAuthViewController::becomeDelegate() {
    // Calling view() is what loads the view; if loading leaves no web view, the flow does nothing.
    view(); // loads the view when needed
    if (!m_appUserAuth) return;
    // weak_from_this is empty when this screen is not owned by a shared_ptr, and no delegate is
    // set then. The delegate link is weak, so the web view never keeps the screen alive.
    auto self = std::dynamic_pointer_cast<AppUserAuthViewController>(weak_from_this().lock());
    if (self) m_appUserAuth->setDelegate(std::weak_ptr<AppUserAuthWebViewDelegate>(self));
}

void AppUserAuthViewController::login() {
    becomeDelegate();
    if (m_appUserAuth) m_appUserAuth->startAppUserAuth();
}

void AppUserAuthViewController::resetUserPassword() {
    becomeDelegate();
    if (m_appUserAuth) m_appUserAuth->resetUserPassword();
}

void AppUserAuthViewController::twitterLogin() {
    becomeDelegate();
    if (m_appUserAuth) m_appUserAuth->twitterLogin();
}

std::string AppUserAuthViewController::bindingSignature(const std::string& userId, const std::string& token) {
    // The binding frame from BuildSettings is filled with the id and token, and the result is
    // hashed to hex MD5.
    return fnd::md5Hex(BuildSettings::fillFrame(BuildSettings::shared()->bindingFrame, userId, token));
}

bool AppUserAuthViewController::twitterBinding() {
    // Returns false and loads nothing when there is no authorisation, no saved user id or token,
    // or no web view after loading.
    if (!AppUserAuthentication::isAuthorized()) return false;
    const auto credentials = AppUserAuthentication::credentials();
    if (!credentials.userId || !credentials.token) return false;
    becomeDelegate();
    if (!m_appUserAuth) return false;
    m_appUserAuth->twitterBinding(*credentials.userId,
                                  bindingSignature(*credentials.userId, *credentials.token));
    return true;
}

// Static: works on the shared cookie store whether or not any screen exists.
void AppUserAuthViewController::logout() {
    AppUserAuthentication::resetKeychain();
    AppUserAuthWebView::deleteSessionCookies();
}

void AppUserAuthViewController::willPopMeOut() {
    // Late page events reach nobody now, so the loading state ends here.
    if (m_loadingIndicator) m_loadingIndicator->stopAnimating();
    // Cookies are deleted from the web view's own store, which may be a custom one, or from the
    // shared store when there is no web view.
    if (m_appUserAuth) {
        m_appUserAuth->clearDelegate();
        AppUserAuthWebView::deleteCookies(*m_appUserAuth->cookieStorage(), AppUserAuthWebView::webHost());
    } else {
        AppUserAuthWebView::deleteSessionCookies();
    }
}

// --- outcomes ---

void AppUserAuthViewController::appUserAuthWebSucceeded(AppUserAuthWebView&, const std::string& userId,
                                                        const std::string& token,
                                                        const std::optional<std::string>& email,
                                                        const std::optional<std::string>& nickname,
                                                        const std::optional<std::string>& fullname) {
    // Holds this screen alive through the delegate call, which may release it. The account is
    // saved first, so the delegate and the notification's observers already find it stored.
    auto keep = weak_from_this().lock();
    AppUserAuthentication::saveUserId(userId, token, email, nickname, fullname);
    willPopMeOut();
    if (auto d = m_delegate.lock()) d->appUserAuthWebSucceeded(*this);
    fnd::NotificationCenter::defaultCenter().post(kDidAuthenticate);
}

void AppUserAuthViewController::appUserAuthWebTwitterBinded(AppUserAuthWebView&) {
    auto keep = weak_from_this().lock();
    willPopMeOut();
    if (auto d = m_delegate.lock()) d->appUserAuthWebTwitterBinded(*this);
}

void AppUserAuthViewController::appUserAuthWebFailed(AppUserAuthWebView&) {
    auto keep = weak_from_this().lock();
    willPopMeOut();
    if (auto d = m_delegate.lock()) d->appUserAuthWebFailed(*this);
}

void AppUserAuthViewController::appUserAuthWebCanceled(AppUserAuthWebView&) {
    auto keep = weak_from_this().lock();
    willPopMeOut();
    if (auto d = m_delegate.lock()) d->appUserAuthWebCanceled(*this);
}

// Shows the pop-up, then reports the error to the delegate as an ordinary failure, through the
// same teardown.
void AppUserAuthViewController::appUserAuthWebNetworkError(AppUserAuthWebView& view, const fnd::Error&) {
    auto keep = weak_from_this().lock();
    showFailure(fnd::L(kNetworkErrorKey));
    appUserAuthWebFailed(view);
}

void AppUserAuthViewController::showCoverView(AppUserAuthWebView&) {
    if (m_loadingIndicator) m_loadingIndicator->startAnimating();
}

void AppUserAuthViewController::hideCoverView(AppUserAuthWebView&) {
    if (m_loadingIndicator) m_loadingIndicator->stopAnimating();
}

void AppUserAuthViewController::presentMFMaileComposeViewController(
    std::shared_ptr<ui::ViewController> composer, bool animated) {
    // A null composer is ignored.
    if (composer) presentViewController(std::move(composer), animated);
}

void AppUserAuthViewController::dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController>,
                                                                    bool animated) {
    // Dismisses only when something is presented; the passed composer is not checked.
    if (presentedViewController()) dismissViewController(animated);
}
