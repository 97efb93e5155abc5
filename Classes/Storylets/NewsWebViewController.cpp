/*
 * Shows one article address in a web view, with a toolbar button along the bottom and a page
 * spinner over the page. loadView builds the views; viewDidLoad connects the web-view observer,
 * which passes navigation and mail-composer events back to this screen as its delegate, and the
 * button's action; viewWillAppear loads the address each time the screen appears. isWebAddress
 * decides both what is loaded and what may be handed to the outside launcher. viewDidUnload drops
 * every view, which is why loadUrl and the load callbacks check for them first.
 */
#include "Classes/Storylets/NewsWebViewController.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Storylets/PageSpinner.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cctype>

NewsWebViewController::NewsWebViewController() {
    // The tab bar is hidden for as long as this screen is on the navigation stack.
    hidesBottomBarWhenPushed = true;
}

bool NewsWebViewController::isWebAddress(const std::string& url) {
    auto parsed = fnd::URL::parse(url);
    // A failed parse or an empty host rejects the address before its scheme is looked at.
    if (!parsed || parsed->host.empty()) return false;
    std::string scheme = parsed->scheme;
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

void NewsWebViewController::loadView() {
    ui::ViewController::loadView();
    ui::View& root = *view();
    const gfx::Rect b = root.bounds();
    const double bar = ui::kToolbarHeight;

    // The web view fills the height above the toolbar, so the page never runs under the toolbar.
    m_webView = std::make_shared<ui::WebView>(gfx::Rect(0, 0, b.width(), b.height() - bar));
    m_webView->setAutoresizingMask(ui::kFlexibleSize);
    root.addSubview(m_webView);

    m_toolbarBg = std::make_shared<ui::ImageView>(gfx::Rect(0, b.height() - bar, b.width(), bar));
    m_toolbarBg->setImage(gfx::Image::named("toolbar.png").value_or(gfx::Image{}));
    m_toolbarBg->setContentMode(ui::ContentMode::ScaleToFill);
    m_toolbarBg->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    m_toolbarBg->setUserInteractionEnabled(true);
    root.addSubview(m_toolbarBg);

    // Placed 54 points in from the right edge; the flexible left margin keeps it pinned to the
    // right when the width changes.
    m_actionButton = std::make_shared<ui::Button>(gfx::Rect(b.width() - 54, 7, 44, 30));
    m_actionButton->setImage(gfx::Image::named("reader_link.png").value_or(gfx::Image{}));
    m_actionButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    m_toolbarBg->addSubview(m_actionButton);

    // The spinner covers the same area as the web view.
    m_indicator = addPageSpinner(root, gfx::Rect(0, 0, b.width(), b.height() - bar));
}

void NewsWebViewController::viewDidLoad() {
    // shared_from_this requires that the screen is already owned by a shared_ptr when its view
    // loads.
    auto self = std::static_pointer_cast<NewsWebViewController>(shared_from_this());
    std::weak_ptr<NewsWebViewController> weak = self;
    m_webViewObserver = std::make_shared<UIWebViewObserver>();
    m_webViewObserver->setDelegate(self);
    m_webView->setDelegate(m_webViewObserver);
    // The button belongs to this screen, so its action holds the screen weakly and does nothing
    // once the screen is gone.
    m_actionButton->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control& sender) {
        if (auto s = weak.lock()) s->showActionSheet(&sender);
    });
    setSmallBackButton(*this);
}

void NewsWebViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    setLogoAsNavigationItemTitle(*this);
    // Loading again on every appearance, rather than once in viewDidLoad, picks up a newsUrl set
    // after the view was built.
    loadUrl();
}

void NewsWebViewController::viewDidUnload() {
    m_webView.reset();
    m_indicator.reset();
    m_webViewObserver.reset();
    m_toolbarBg.reset();
    m_actionButton.reset();
}

void NewsWebViewController::loadUrl() {
    // Because the web-view test comes first, an unloaded screen returns before the connection
    // check can show its pop-up.
    if (!m_webView || !VantleAppDelegate::hasInternetConnection(true)) return;
    if (!isWebAddress(m_newsUrl)) return;
    m_webView->loadURL(m_newsUrl);
}

void NewsWebViewController::showActionSheet(ui::View* sender) {
    auto self = std::static_pointer_cast<NewsWebViewController>(shared_from_this());
    auto sheet =
        std::make_shared<ui::ActionSheet>(fnd::L("Open In Safari"), self, fnd::L("Cancel"), std::nullopt,
                                          std::vector<std::string>{fnd::L("Open In Safari")});
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    // On a tablet the sheet points at the button that asked for it.
    if (sender && sender->window()) {
        sheet->showFromRect(sender->bounds(), sender, true);
        return;
    }
    // Reached only when there is no sender or the sender is off-screen. The sheet then goes to the
    // screen's window, then the application's window, and last to the screen's own view.
    ui::View* host = sender && sender->window() ? static_cast<ui::View*>(sender->window()) : view()->window();
    if (auto* delegate = VantleAppDelegate::appDelegate(); !host && delegate && delegate->window())
        host = delegate->window().get();
    sheet->showInView(host ? host : view().get());
}

void NewsWebViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long index) {
    // The sheet has one other button, so any index except cancel means opening the page outside.
    if (index == sheet.cancelButtonIndex()) return;
    // Only web addresses leave the application, through the one outside launcher.
    if (isWebAddress(m_newsUrl)) UIWebViewObserver::openURL(m_newsUrl);
}

void NewsWebViewController::searchButtonClicked(ui::SearchBar& bar) {
    loadUrl();
    bar.resignFirstResponder();
}

bool NewsWebViewController::shouldStartLoadWithRequest(ui::WebView&, const net::Request& request,
                                                       ui::WebViewNavigationType) {
    // Links of the page stay in the page's own world: web addresses load, a "mailto" link goes on
    // to the observer, which opens the mail composer; other schemes are neither loaded nor launched.
    if (isWebAddress(request.url)) return true;
    const auto parsed = fnd::URL::parse(request.url);
    return parsed && fnd::toLower(parsed->scheme) == "mailto";
}

void NewsWebViewController::didStartLoad(ui::WebView&) {
    if (m_indicator) m_indicator->startAnimating();
}
void NewsWebViewController::didFinishLoad(ui::WebView&) {
    if (m_indicator) m_indicator->stopAnimating();
}
void NewsWebViewController::didFailLoadWithError(ui::WebView&, const fnd::Error&) {
    if (m_indicator) m_indicator->stopAnimating();
}

void NewsWebViewController::presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                                                bool animated) {
    // The observer supplies the composer, and this screen presents it over itself.
    presentViewController(std::move(composer), animated);
}

void NewsWebViewController::dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController>,
                                                                bool animated) {
    // The composer argument is not used; this dismisses whatever this screen is presenting.
    dismissViewController(animated);
}
