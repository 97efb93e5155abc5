/*
 * A view holding a web view above a toolbar with back and reload buttons, plus an optional dim
 * cover with a spinner shown while pages load. It opens flow pages under the configured web host
 * and classifies every requested address against that host. Addresses that end a flow are refused
 * and reported to a weak delegate. Reaching the token address reads the account from the host's
 * cookies and hands it to the delegate, or saves it directly if the delegate is gone. Loading is
 * shown either by the view's own cover or, in outside-cover mode, by the delegate.
 */
#include "Classes/API/AppUserAuthWebView.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Screen.h"

#include <cmath>

namespace {

constexpr const char* kDidAuthenticate = "AppUserDidAuthenticateNotification";
// Pages lay out for the view's width; the service's pages read it from their viewport.
constexpr const char* kViewportScript =
    "document.querySelector('meta[name=viewport]').setAttribute('content', 'width=%d;', false); ";
// The duration given to ui::animate for the cover's fade in and out.
constexpr double kCoverFade = 0.3;

int effectivePort(const fnd::URL& u) {
    if (u.port) return *u.port;
    const std::string scheme = fnd::toLower(u.scheme);
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

std::string withoutTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

gfx::Image namedImage(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image());
}

} // namespace

// --- the address rules ---

std::string AppUserAuthWebView::webHost() {
    // With its trailing slashes gone, the host can be joined to a path that starts with "/"
    // without producing a doubled slash.
    return withoutTrailingSlash(BuildSettings::shared()->webHost);
}

AppUserAuthAddress AppUserAuthWebView::classify(const std::string& url, const std::string& host) {
    const auto u = fnd::URL::parse(url);
    const auto w = fnd::URL::parse(host);
    // An address that fails to parse, or a host setting without a host name, never ends a flow.
    if (!u || !w || w->host.empty()) return AppUserAuthAddress::Other;
    // The flow's addresses carry no user name: with one, parsers disagree on the host (a browser
    // takes the backslash of "evil.example\@web-host" for a slash, so its host is evil.example).
    if (!u->user.empty() || !u->password.empty()) return AppUserAuthAddress::Other;
    // Scheme and host are compared case-insensitively, and ports by their effective value.
    if (!fnd::equalsIgnoringCase(u->scheme, w->scheme) || !fnd::equalsIgnoringCase(u->host, w->host) ||
        effectivePort(*u) != effectivePort(*w))
        return AppUserAuthAddress::Other;
    // The web host may sit under a path of its own; the flow's addresses follow it.
    const std::string prefix = fnd::toLower(withoutTrailingSlash(w->path));
    const std::string path = fnd::toLower(u->path);
    if (!path.starts_with(prefix)) return AppUserAuthAddress::Other;
    const std::string rest = path.substr(prefix.size());
    if (rest == "/users/token") return AppUserAuthAddress::Token;
    if (rest == "/login/failed") return AppUserAuthAddress::Failed;
    if (rest == "/login") return AppUserAuthAddress::Canceled;
    if ((rest == "/" || rest.empty()) && u->query.empty() && u->fragment.empty() &&
        url.find('?') == std::string::npos)
        return AppUserAuthAddress::Canceled;
    if (rest == "/users/twitter") return AppUserAuthAddress::TwitterBinded;
    return AppUserAuthAddress::Other;
}

std::optional<AppUserAuthAccount> AppUserAuthWebView::accountFromCookies(const net::CookieStorage& cookies,
                                                                         const std::string& host) {
    std::optional<std::string> user, token, email, nickname, fullname;
    // Cookies are read as they apply to the host's token address. If one name appears twice, the
    // later cookie wins.
    for (const auto& c : cookies.cookiesForURL(withoutTrailingSlash(host) + "/users/token")) {
        if (c.name == "xuser")
            user = c.value;
        else if (c.name == "xtoken")
            token = c.value;
        else if (c.name == "xemail")
            email = c.value;
        else if (c.name == "xnickname")
            nickname = c.value;
        else if (c.name == "xfullname")
            fullname = c.value;
    }
    // User and token must both be present and non-empty. Email, nickname and full name may each be
    // missing.
    if (!user || user->empty() || !token || token->empty()) return std::nullopt;
    return AppUserAuthAccount{*user, *token, email, nickname, fullname};
}

void AppUserAuthWebView::deleteCookies(net::CookieStorage& cookies, const std::string& host) {
    const auto w = fnd::URL::parse(host);
    if (!w || w->host.empty()) return;
    const std::string name = fnd::toLower(w->host);
    for (const auto& c : cookies.cookies()) {
        const std::string domain = fnd::toLower(c.domain);
        // A host-only cookie is deleted only when its domain equals the host name. A domain cookie
        // is also deleted when the host lies under it: host "web.example.com" removes a cookie for
        // domain "example.com".
        if (domain == name || (!c.hostOnly && name.ends_with("." + domain))) cookies.deleteCookie(c);
    }
}

void AppUserAuthWebView::deleteSessionCookies() {
    // Uses the shared cookie store, not any custom store set on a particular view.
    deleteCookies(*net::CookieStorage::shared(), webHost());
}

// --- building ---

AppUserAuthWebView::AppUserAuthWebView(Key, const gfx::Rect& frame) : ui::View(frame) {}

// Detaches the web view's delegate, so a page event arriving during teardown has no observer to
// reach.
AppUserAuthWebView::~AppUserAuthWebView() {
    if (m_webView) m_webView->setDelegate({});
}

std::shared_ptr<AppUserAuthWebView> AppUserAuthWebView::initWithFrame(const gfx::Rect& frame) {
    // The Key tag restricts construction to this factory. build runs only after make_shared,
    // because it calls shared_from_this.
    auto view = std::make_shared<AppUserAuthWebView>(Key(), frame);
    view->build();
    return view;
}

std::shared_ptr<AppUserAuthWebView>
AppUserAuthWebView::initWithUseOutSideCoverView(bool useOutSideCoverView) {
    auto view = initWithFrame(ui::Screen::mainScreen().applicationFrame());
    view->setUseOutSideCoverView(useOutSideCoverView);
    return view;
}

void AppUserAuthWebView::build() {
    setBackgroundColor(gfx::Color::white());
    const gfx::Rect b = bounds();
    gfx::Image bar = namedImage("toolbar.png");
    // The toolbar keeps its image's height, or 44 when the image is missing.
    const double barHeight = bar.isNull() ? 44 : bar.size().height;

    m_webView = std::make_shared<ui::WebView>(gfx::Rect{0, 0, b.size.width, b.size.height - barHeight});
    m_webView->scalesPageToFit = true;
    m_webView->setAutoresizingMask(ui::kFlexibleSize);
    // Page events reach this view through the observer, which is set as the web view's delegate.
    m_observer = std::make_shared<UIWebViewObserver>();
    m_observer->setDelegate(std::static_pointer_cast<AppUserAuthWebView>(shared_from_this()));
    m_webView->setDelegate(m_observer);
    addSubview(m_webView);

    m_bgView =
        std::make_shared<ui::ImageView>(gfx::Rect{0, b.size.height - barHeight, b.size.width, barHeight});
    m_bgView->setImage(bar);
    m_bgView->setUserInteractionEnabled(true);
    m_bgView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    addSubview(m_bgView);

    std::weak_ptr<ui::View> weak = weak_from_this();
    // The buttons' actions capture only a weak pointer, so the view is not kept alive by its own
    // buttons.
    auto self = [weak] { return std::static_pointer_cast<AppUserAuthWebView>(weak.lock()); };
    m_backButton = std::make_shared<ui::Button>(gfx::Rect{5, 7, 35, 30});
    m_backButton->setImage(namedImage("reader_back_btn.png"));
    m_backButton->setIdentifier("AppUserAuthBack");
    m_backButton->addTarget(ui::ControlEvent::TouchUpInside, [self](ui::Control&) {
        if (auto v = self()) v->back();
    });
    m_bgView->addSubview(m_backButton);

    // The reload button keeps its distance from the right edge.
    m_refreshButton = std::make_shared<ui::Button>(gfx::Rect{b.size.width - 40, 4, 33, 35});
    m_refreshButton->setImage(namedImage("translate_refresh_btn.png"));
    m_refreshButton->setIdentifier("AppUserAuthRefresh");
    m_refreshButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    m_refreshButton->addTarget(ui::ControlEvent::TouchUpInside, [self](ui::Control&) {
        if (auto v = self()) v->refresh();
    });
    m_bgView->addSubview(m_refreshButton);

    // The cover spans only the web view's area. It starts fully transparent and hidden until
    // showLoading uses it.
    m_coverView = std::make_shared<ui::View>(m_webView->frame());
    m_coverView->setBackgroundColor(gfx::Color{0, 0, 0, 0.5});
    m_coverView->setAutoresizingMask(ui::kFlexibleSize);
    m_coverView->setAlpha(0);
    m_coverView->setHidden(true);
    addSubview(m_coverView);
    m_indicatorView = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    m_indicatorView->sizeToFit();
    m_indicatorView->setCenter(m_coverView->bounds().center());
    m_indicatorView->setAutoresizingMask(ui::kFlexibleMargins);
    m_coverView->addSubview(m_indicatorView);
}

void AppUserAuthWebView::layoutSubviews() {
    const gfx::Rect b = bounds();
    // The bar keeps its current height; the web view fills the rest above it, and the cover
    // follows the web view.
    const double barHeight = m_bgView->bounds().size.height;
    m_webView->setFrame({0, 0, b.size.width, b.size.height - barHeight});
    m_bgView->setFrame({0, b.size.height - barHeight, b.size.width, barHeight});
    m_coverView->setFrame(m_webView->frame());
}

// --- settings ---

void AppUserAuthWebView::setDelegate(std::weak_ptr<AppUserAuthWebViewDelegate> d) {
    // Records whether a live delegate was ever given. tokenReached uses this to tell "never had a
    // delegate" apart from "the delegate has since gone".
    m_hasDelegate = !d.expired();
    m_delegate = std::move(d);
}

void AppUserAuthWebView::clearDelegate() {
    m_delegate.reset();
    m_hasDelegate = false;
}

void AppUserAuthWebView::setUseOutSideCoverView(bool use) {
    // Turning outside mode on also switches the view's own cover off; turning it off does not
    // switch it back on.
    if (use) setUseCoverView(false);
    m_useOutSideCoverView = use;
}

void AppUserAuthWebView::setUseCoverView(bool use) {
    m_useCoverView = use;
    // Switching the cover off hides it at once, without a fade.
    if (!use) {
        m_indicatorView->stopAnimating();
        m_coverView->setAlpha(0);
        m_coverView->setHidden(true);
    }
}

void AppUserAuthWebView::setCookieStorage(std::shared_ptr<net::CookieStorage> storage) {
    // The store is kept for cookie reads and deletion, and also given to the web view, so both use
    // the same cookies.
    m_cookies = storage;
    m_webView->setCookieStorage(std::move(storage));
}

std::shared_ptr<net::CookieStorage> AppUserAuthWebView::cookieStorage() const {
    return m_cookies ? m_cookies : net::CookieStorage::shared();
}

// --- the flows ---

void AppUserAuthWebView::load(const std::string& path) {
    // webHost has no trailing slash, and every path here starts with "/".
    m_webView->loadURL(webHost() + path);
}

void AppUserAuthWebView::startAppUserAuth() {
    load("/signup");
}

void AppUserAuthWebView::resetUserPassword() {
    load("/users/password/new");
}

void AppUserAuthWebView::twitterLogin() {
    load("/users/auth/twitter");
}

void AppUserAuthWebView::twitterBinding(const std::string& userId, const std::string& sign) {
    // Both query values are escaped before being put into the template.
    load(fnd::format("/users/auth/twitter?t=%@&s=%@",
                     {fnd::escapeQueryValue(userId), fnd::escapeQueryValue(sign)}));
}

void AppUserAuthWebView::refresh() {
    m_webView->reload();
}

void AppUserAuthWebView::back() {
    // Steps back through the page history; at the first page, back acts as a cancel.
    if (m_webView->canGoBack()) {
        m_webView->goBack();
        return;
    }
    if (auto d = m_delegate.lock()) d->appUserAuthWebCanceled(*this);
}

void AppUserAuthWebView::presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                                             bool animated) {
    if (auto d = m_delegate.lock()) d->presentMFMaileComposeViewController(std::move(composer), animated);
}

void AppUserAuthWebView::dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                                             bool animated) {
    if (auto d = m_delegate.lock()) d->dismissMFMaileComposeViewController(std::move(composer), animated);
}

// --- deciding navigations ---

bool AppUserAuthWebView::shouldStartLoadWithRequest(ui::WebView&, const net::Request& request,
                                                    ui::WebViewNavigationType) {
    // Each flow-ending address is refused, so its page never loads, and reported instead. Only
    // Other addresses load.
    auto keep = weak_from_this().lock(); // the delegate may let the screen (and this view) go
    switch (classify(request.url, webHost())) {
    case AppUserAuthAddress::Token:
        tokenReached();
        return false;
    case AppUserAuthAddress::Failed:
        if (auto d = m_delegate.lock()) d->appUserAuthWebFailed(*this);
        return false;
    case AppUserAuthAddress::Canceled:
        if (auto d = m_delegate.lock()) d->appUserAuthWebCanceled(*this);
        return false;
    case AppUserAuthAddress::TwitterBinded:
        if (auto d = m_delegate.lock()) d->appUserAuthWebTwitterBinded(*this);
        return false;
    case AppUserAuthAddress::Other:
        break;
    }
    return true;
}

void AppUserAuthWebView::tokenReached() {
    // With no delegate ever given, the token address is refused and nothing else happens.
    if (!m_hasDelegate) return;
    const auto account = accountFromCookies(*cookieStorage(), webHost());
    if (!account) return; // the flow stays open
    // If the delegate still lives, it gets the account and does the saving and cleanup itself.
    if (auto d = m_delegate.lock()) {
        d->appUserAuthWebSucceeded(*this, account->userId, account->token, account->email, account->nickname,
                                   account->fullname);
        return;
    }
    // The screen has gone while the pages ran: the service did sign the user in, so the account
    // is kept all the same and the web session ends as it would have.
    AppUserAuthentication::saveUserId(account->userId, account->token, account->email, account->nickname,
                                      account->fullname);
    clearDelegate();
    deleteCookies(*cookieStorage(), webHost());
    fnd::NotificationCenter::defaultCenter().post(kDidAuthenticate);
}

// --- page events ---

void AppUserAuthWebView::didStartLoad(ui::WebView&) {
    showLoading();
}

// The viewport width is injected only when the view is narrower or wider than the screen. For
// example, a 540.4-wide view gets 540.
void AppUserAuthWebView::didFinishLoad(ui::WebView& webView) {
    const double width = webView.bounds().size.width;
    if (width != ui::Screen::mainScreen().bounds().size.width)
        webView.stringByEvaluatingJavaScript(
            fnd::format(kViewportScript, {static_cast<long long>(std::lround(width))}));
    hideLoading();
}

void AppUserAuthWebView::didFailLoadWithError(ui::WebView&, const fnd::Error& error) {
    auto keep = weak_from_this().lock();
    // A redirect this view refused, or a load it replaced, is no network trouble.
    const bool ours = ui::isFrameLoadInterrupted(error) || (error.domain == net::kURLErrorDomain &&
                                                            error.code == long(net::URLErrorCode::Cancelled));
    if (!ours)
        if (auto d = m_delegate.lock()) d->appUserAuthWebNetworkError(*this, error);
    hideLoading();
}

void AppUserAuthWebView::showLoading() {
    // In outside mode the delegate shows loading, and the own cover is left alone.
    if (m_useOutSideCoverView) {
        if (auto d = m_delegate.lock()) d->showCoverView(*this);
        return;
    }
    if (!m_useCoverView) return;
    m_indicatorView->startAnimating();
    m_coverView->setHidden(false);
    bringSubviewToFront(m_coverView.get());
    auto cover = m_coverView;
    // Before the fade-in, the cover is unhidden and brought above the web view and the bar.
    ui::animate(kCoverFade, [cover] { cover->setAlpha(1); });
}

void AppUserAuthWebView::hideLoading() {
    if (m_useOutSideCoverView) {
        if (auto d = m_delegate.lock()) d->hideCoverView(*this);
        return;
    }
    if (!m_useCoverView) return;
    m_indicatorView->stopAnimating();
    auto cover = m_coverView;
    ui::animate(
        kCoverFade, [cover] { cover->setAlpha(0); },
        [cover](bool) {
            // The cover is hidden only if its alpha is still 0 when the fade ends. If showLoading
            // ran during the fade-out and set alpha back toward 1, the cover stays visible.
            if (cover->alpha() == 0) cover->setHidden(true);
        });
}
