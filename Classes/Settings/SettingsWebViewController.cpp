/*
 * Implements one settings web page that shows either a remote URL or a single HTML file from the
 * bundle's resource folder, with a loading indicator over it until the page is revealed.
 * viewDidLoad builds the web view, its observer and the indicator, and viewWillAppear starts the
 * load each time the screen appears. The observer passes navigation and load events back here:
 * didStartLoad hides the page, and didFinishLoad sizes the viewport and fades the page in after a
 * short delay. Tapped dictionary links never navigate; they become confirmation questions whose
 * answers go to the weakly held delegate or to the package download.
 */
#include "Classes/Settings/SettingsWebViewController.h"

#include "Classes/API/AppUserAuthWebView.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Classes/Settings/SettingsScreens.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

#include <cmath>

namespace {

// Compares case-insensitively against the registration prefix; the size check keeps substr from
// comparing a shorter URL that cannot match.
bool isRegistrationLink(const std::string& url) {
    const std::string prefix = DictSettingHandler::kAddURLTypePrefix;
    return url.size() >= prefix.size() && fnd::equalsIgnoringCase(url.substr(0, prefix.size()), prefix);
}

// An unparseable URL is never a package, and the extension must be exactly "zqsdic" as written,
// with no case folding.
bool isPackageLink(const std::string& url) {
    const auto parsed = fnd::URL::parse(url);
    return parsed && parsed->pathExtension() == "zqsdic";
}

// Gives the part of a URL shown in the confirmation questions: an unparseable string comes back
// whole, and a URL without a host, such as "mailto:x", falls back to its scheme.
std::string hostOf(const std::string& url) {
    const auto parsed = fnd::URL::parse(url);
    if (!parsed) return url;
    return parsed->host.empty() ? parsed->scheme : parsed->host;
}

} // namespace

SettingsWebViewController::SettingsWebViewController() = default;

std::shared_ptr<SettingsWebViewController> SettingsWebViewController::accountPage() {
    const auto credentials = AppUserAuthentication::credentials();
    const std::string host = AppUserAuthWebView::webHost();
    const auto web = fnd::URL::parse(host);
    // Needs all four values, the user id, the token, a parseable web host and a non-empty host
    // name; if any is missing, the login screen is shown and no page is built.
    if (!credentials.userId || !credentials.token || !web || web->host.empty()) {
        if (auto* app = VantleAppDelegate::appDelegate()) app->presentLoginViewController();
        return nullptr;
    }
    // The page is the service's own: it gets the session the way the web log-in hands it back.
    auto cookies = net::CookieStorage::shared();
    // Sets two cookies on the bare host at path "/", marked httpOnly so page scripts cannot read
    // them, and marked secure only when the host's scheme is https.
    for (const auto& [name, value] :
         {std::pair{"xuser", *credentials.userId}, std::pair{"xtoken", *credentials.token}}) {
        net::Cookie cookie;
        cookie.name = name;
        cookie.value = value;
        cookie.domain = web->host;
        cookie.path = "/";
        cookie.httpOnly = true;
        cookie.secure = fnd::equalsIgnoringCase(web->scheme, "https");
        cookies->setCookie(cookie);
    }
    auto page = std::make_shared<SettingsWebViewController>();
    page->setUrl(host + kAccountPagePath);
    page->setTitle(fnd::L("Account page"));
    return page;
}

void SettingsWebViewController::viewDidLoad() {
    setCustomBackButton(*this);
    auto root = view();
    // The web view fills the root view; if the root has no autoresizing of its own, flexible size
    // is used instead so the page still follows rotation.
    m_webView = std::make_shared<ui::WebView>(root->bounds());
    m_webView->setAutoresizingMask(
        root->autoresizingMask() == ui::Autoresizing::None ? ui::kFlexibleSize : root->autoresizingMask());
    m_observer = std::make_shared<UIWebViewObserver>();
    // The observer sits between the web view and this screen; static_pointer_cast and
    // shared_from_this require the screen to be owned by a shared_ptr.
    m_observer->setDelegate(std::static_pointer_cast<SettingsWebViewController>(shared_from_this()));
    m_webView->setDelegate(m_observer);
    root->addSubview(m_webView);
    m_indicator = std::make_shared<LoadingIndicatorView>(root->bounds());
    m_indicator->setAutoresizingMask(m_webView->autoresizingMask());
    // The indicator covers the web view and uses the same resizing, so it hides the page until
    // showWebView fades it out.
    root->insertSubviewAbove(m_indicator, m_webView.get());
}

void SettingsWebViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (!navigationItem().leftBarButtonItem) setCustomBackButton(*this);
    setLogoAsNavigationItemTitle(*this);
    m_webView->scalesPageToFit = m_scalesPageToFit;
    // A URL wins over a file name. With no connection, nothing loads and the indicator is simply
    // dismissed over an empty page.
    if (m_url) {
        if (!VantleAppDelegate::hasInternetConnection(true)) {
            showWebView();
            return;
        }
        m_webView->loadURL(*m_url);
    } else if (!m_fileName.empty()) {
        // A name from the settings resource; it never leaves the bundle's resource folder.
        const std::filesystem::path name(m_fileName);
        // Only a bare name is accepted: "a/b", "/x", "." and ".." are refused and logged, so the
        // file cannot come from outside the resource folder.
        if (name.has_parent_path() || name == "." || name == "..") {
            settings_screens::log("settings page: refused file name " + m_fileName);
            return;
        }
        const auto path = fnd::Bundle::mainBundle().resourcePath() / name;
        auto html = fnd::readFile(path);
        if (!html) {
            settings_screens::log("settings page: cannot read " + path.string() + ": " +
                                  html.error().describe());
            return;
        }
        // The file's own URL is passed as the base, so relative links and images in the page
        // resolve inside the resource folder.
        m_webView->loadHTMLString(std::move(*html), fnd::URL::fileURL(path.string()).absoluteString);
    }
}

void SettingsWebViewController::viewDidUnload() {
    // Both delegate links are cut before the objects are released, so late web view callbacks
    // cannot reach this screen; showWebView checks m_webView for this unloaded state.
    if (m_webView) m_webView->setDelegate({});
    if (m_observer) m_observer->setDelegate({});
    m_webView.reset();
    m_observer.reset();
    m_indicator.reset();
}

bool SettingsWebViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // On the tablet every orientation is allowed; elsewhere only orientation value 1 is.
    return VantleAppDelegate::isRunningOniPad() || orientation == 1;
}

bool SettingsWebViewController::shouldStartLoadWithRequest(ui::WebView&, const net::Request& request,
                                                           ui::WebViewNavigationType type) {
    const std::string& url = request.url;
    const bool registration = isRegistrationLink(url);
    // The registration check runs first, so a registration URL that also ends in ".zqsdic" is
    // treated as a registration; all other URLs load normally.
    const bool package = !registration && isPackageLink(url);
    if (!registration && !package) return true;
    // Only a link the person tapped acts; a redirect or a script leading here does nothing.
    if (type != ui::WebViewNavigationType::LinkClicked) {
        settings_screens::log("settings page: ignored a dictionary link the user did not follow: " + url);
        return false;
    }
    if (registration) {
        std::string title, templ;
        // A registration needs both a URL that splits into a title and a template and a delegate
        // that is still alive; otherwise the error dialog is shown. Either way the web view does
        // not navigate.
        if (DictSettingHandler::splitAddDictURL(url, &title, &templ) && m_delegate.lock()) {
            askToRegister(title, templ);
        } else {
            showURLErrorDialog();
        }
        return false;
    }
    askToDownload(url);
    return false;
}

void SettingsWebViewController::askToRegister(const std::string& title, const std::string& templ) {
    // The delegate is captured weakly, so the question may still be answered after the screen or
    // its delegate is gone, and then it does nothing.
    std::weak_ptr<SettingsWebViewControllerDelegate> delegate = m_delegate;
    DictionaryHooks::confirm(fnd::L("Add Dictionary"),
                             fnd::format(fnd::L("settings.web.addDictionary"), {title, hostOf(templ)}),
                             fnd::L("Add"), fnd::L("Cancel"), [delegate, title, templ](bool yes) {
                                 if (!yes) return;
                                 if (auto d = delegate.lock()) d->setEditableTitle(title, templ);
                             });
}

void SettingsWebViewController::askToDownload(const std::string& url) {
    std::weak_ptr<SettingsWebViewControllerDelegate> delegate = m_delegate;
    const auto parsed = fnd::URL::parse(url);
    const std::string name = parsed ? parsed->lastPathComponent() : url;
    DictionaryHooks::confirm(fnd::L("Download Dictionary"),
                             fnd::format(fnd::L("settings.web.downloadPackage"), {name, hostOf(url)}),
                             fnd::L("Download"), fnd::L("Cancel"), [delegate, url](bool yes) {
                                 if (!yes) return;
                                 // The download starts even when the delegate is gone; only
                                 // closing the pages depends on the delegate.
                                 LocalDictHelper::sharedHelper().downloadURL(url);
                                 if (auto d = delegate.lock()) d->justPopUp();
                             });
}

void SettingsWebViewController::showURLErrorDialog() {
    settings_screens::showURLErrorDialog();
}

void SettingsWebViewController::didStartLoad(ui::WebView&) {
    // The page is hidden and the indicator is shown for every load start, until showWebView runs
    // again.
    m_webView->setAlpha(0);
    m_indicator->setAlpha(1);
    m_indicator->startAnimating();
}

void SettingsWebViewController::didFinishLoad(ui::WebView& webView) {
    const double width = webView.bounds().width();
    // When the web view is narrower than the screen, the page's viewport meta tag is rewritten to
    // the view's width rounded to whole points, e.g. 540.4 becomes 540.
    if (ui::Screen::mainScreen().bounds().width() != width) {
        webView.stringByEvaluatingJavaScript(fnd::format(
            "document.querySelector('meta[name=viewport]').setAttribute('content', 'width=%d;', false); ",
            {int(std::lround(width))}));
    }
    std::weak_ptr<SettingsWebViewController> weak =
        std::static_pointer_cast<SettingsWebViewController>(shared_from_this());
    // The page is revealed kRevealDelay seconds (0.3) later; the weak capture means a screen
    // closed in the meantime is neither kept alive nor shown.
    fnd::RunLoop::main().performAfter(kRevealDelay, weak, "showWebView", [weak] {
        if (auto screen = weak.lock()) screen->showWebView();
    });
}

void SettingsWebViewController::showWebView() {
    // Also reached from the offline case in viewWillAppear; m_webView and m_indicator are created
    // and released together, so the indicator exists whenever the web view does.
    if (!m_webView) return;
    m_indicator->indicator()->stopAnimating();
    std::weak_ptr<SettingsWebViewController> weak =
        std::static_pointer_cast<SettingsWebViewController>(shared_from_this());
    // Cross-fades over kFadeDuration (0.5 s): the page goes to fully visible and the indicator to
    // invisible.
    ui::animate(kFadeDuration, [weak] {
        if (auto screen = weak.lock()) {
            screen->m_webView->setAlpha(1);
            screen->m_indicator->setAlpha(0);
        }
    });
}

void SettingsWebViewController::presentMFMaileComposeViewController(
    std::shared_ptr<ui::ViewController> composer, bool animated) {
    // Mail composers requested by the page are presented modally from this screen and dismissed
    // the same way.
    presentModalViewController(std::move(composer), animated);
}

void SettingsWebViewController::dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController>,
                                                                    bool animated) {
    dismissModalViewController(animated);
}
