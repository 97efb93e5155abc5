/*
 * Shows an online dictionary's page for the current word in a web view, with a toolbar strip below
 * it and the search bar in the navigation bar. loadView builds the parts, viewDidLoad wires the
 * web-view observer and the search bar, and each viewWillAppear goes back to the settings'
 * dictionary and calls loadWord. loadWord asks DictSettingHandler for the filled address. The
 * kReturnURL answer means an application was opened, so a local page is shown; any other address
 * is loaded only after a connection check. The observer's start, finish and fail callbacks drive
 * the spinner and the favourite button, while the chooser and the search bar change the dictionary
 * or the word and load again.
 */
#include "Classes/Dictionary/DictWebViewController.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/MainThreadCheck.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace {

constexpr double kSearchBarWidth = 290;
constexpr double kSearchBarHeight = 44;
constexpr double kButtonSize = 44;

// An image that cannot be found gives an empty image, so the buttons always get some image.
gfx::Image imageNamed(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image());
}

} // namespace

std::shared_ptr<DictWebViewController> DictWebViewController::create() {
    return std::make_shared<DictWebViewController>();
}

DictWebViewController::DictWebViewController() {
    hidesBottomBarWhenPushed = true;
}

LocalDictHelper& DictWebViewController::helper() {
    // A helper set through setDictHelper takes precedence; without one the shared helper is used
    // on every call.
    return m_helper ? *m_helper : LocalDictHelper::sharedHelper();
}

void DictWebViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    const gfx::Rect bounds = root->bounds();
    root->setBackgroundColor(gfx::Color::white());

    // The web view fills the view above the toolbar strip: with 320×480 bounds it is 320×436, and
    // the toolbar starts at y = 436.
    m_webView =
        std::make_shared<ui::WebView>(gfx::Rect{0, 0, bounds.width(), bounds.height() - kToolbarHeight});
    m_webView->setAutoresizingMask(ui::kFlexibleSize);
    m_webView->scalesPageToFit = true;
    root->addSubview(m_webView);

    m_toolbarBackground = std::make_shared<ui::ImageView>(imageNamed("toolbar.png"));
    m_toolbarBackground->setFrame({0, bounds.height() - kToolbarHeight, bounds.width(), kToolbarHeight});
    m_toolbarBackground->setContentMode(ui::ContentMode::ScaleToFill);
    m_toolbarBackground->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                             ui::Autoresizing::FlexibleTopMargin);
    root->addSubview(m_toolbarBackground);

    m_chooserBtn = std::make_shared<ui::Button>(
        gfx::Rect{6, bounds.height() - kToolbarHeight, 120, kButtonSize}, ui::ButtonType::Custom);
    m_chooserBtn->setTitle(fnd::L("External Dictionary"));
    m_chooserBtn->titleLabel().setFont(gfx::Font::boldSystemFont(13));
    m_chooserBtn->setTitleColor(gfx::Color::white());
    m_chooserBtn->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                      ui::Autoresizing::FlexibleRightMargin);
    m_chooserBtn->addTarget(
        ui::ControlEvent::TouchUpInside, [this](ui::Control&) { otherActions(); }, this);
    root->addSubview(m_chooserBtn);

    // The button is pinned to the right edge: at width 320 its x is 320 − 44 − 6 = 270.
    m_favBtn =
        std::make_shared<ui::Button>(gfx::Rect{bounds.width() - kButtonSize - 6,
                                               bounds.height() - kToolbarHeight, kButtonSize, kButtonSize},
                                     ui::ButtonType::Custom);
    m_favBtn->setImage(imageNamed(kFavImageName));
    // setCanAddAsFav may run before the view exists and then only stores the flag, so the stored
    // value is applied here.
    m_favBtn->setHidden(!m_canAddAsFav);
    m_favBtn->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleLeftMargin);
    m_favBtn->addTarget(
        ui::ControlEvent::TouchUpInside, [this](ui::Control&) { toggleFavorite(); }, this);
    root->addSubview(m_favBtn);

    m_indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_indicator->sizeToFit();
    // Centred over the web view's area, not the whole view, so the spinner is not drawn over the
    // toolbar.
    m_indicator->setCenter({bounds.width() / 2, (bounds.height() - kToolbarHeight) / 2});
    m_indicator->hidesWhenStopped = true;
    m_indicator->setHidden(true);
    m_indicator->setAutoresizingMask(ui::kFlexibleMargins);
    root->addSubview(m_indicator);

    m_searchBar = std::make_shared<ui::SearchBar>(gfx::Rect{0, 0, kSearchBarWidth, kSearchBarHeight});
    m_searchBar->setBackgroundColor(std::nullopt);
    m_searchBar->setOpaque(false);
    // A clear picture as the bar's background: without one the bar paints its tinted gradient.
    // The navigation bar shows through around the field.
    m_searchBar->backgroundImage = gfx::Image::blank({1, 1});
}

void DictWebViewController::viewDidLoad() {
    // The observer and the search bar get a weak reference, so they do not keep the controller
    // alive. shared_from_this needs the controller to be held by a shared_ptr, as create() gives.
    std::weak_ptr<DictWebViewController> self =
        std::static_pointer_cast<DictWebViewController>(shared_from_this());
    m_observer = std::make_shared<UIWebViewObserver>();
    m_observer->setDelegate(self);
    m_webView->setDelegate(m_observer);
    m_searchBar->setDelegate(self);
    navigationItem().titleView = m_searchBar;
}

void DictWebViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    if (!navigationItem().leftBarButtonItem) setSmallBackButton(*this);
    // The bar keeps a title view at its own width: beside the back button the search bar gives up
    // what would run past the bar's edge.
    double room = view()->bounds().width() - 10;
    if (const auto& back = navigationItem().leftBarButtonItem)
        if (auto backView = back->barView()) room -= backView->bounds().width() + 5;
    m_searchBar->setFrame({m_searchBar->frame().origin, {std::min(kSearchBarWidth, room), kSearchBarHeight}});
    m_searchBar->setText(m_word);
    // A dictionary picked in the chooser lasts only until the screen appears again; then the
    // settings' choice (-1) is used again.
    m_dictIndex = -1;
    loadWord();
}

void DictWebViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    m_searchBar->resignFirstResponder();
}

void DictWebViewController::setCanAddAsFav(bool canAddAsFav) {
    m_canAddAsFav = canAddAsFav;
    if (m_favBtn) m_favBtn->setHidden(!canAddAsFav);
}

void DictWebViewController::setFavImage(const std::string& name) {
    m_favImageName = name;
    if (m_favBtn) m_favBtn->setImage(imageNamed(name.c_str()));
}

void DictWebViewController::loadWord() {
    requireMainThread("DictWebViewController", "loadWord");
    // Touching the view forces loadView, so m_webView exists even when loadWord runs before the
    // screen is shown.
    view(); // the parts exist from here on
    const auto url = DictSettingHandler::loadOnlineDictURLStringWithWord(m_word, m_dictIndex);
    // Only an opened application yields exactly kReturnURL; the local page loads against the
    // bundle's resource folder so it can reach bundled files.
    if (url && *url == DictSettingHandler::kReturnURL) {
        std::string title = DictSettingHandler::dictTitle(m_dictIndex).value_or("");
        if (title.empty()) title = fnd::L("Dictionary App");
        const std::string base =
            fnd::URL::fileURL(fnd::Bundle::mainBundle().resourcePath().string() + "/").absoluteString;
        m_webView->loadHTMLString(DictSettingHandler::openedApplicationPageHTML(title), base);
    } else if (url && VantleAppDelegate::hasInternetConnection(true)) {
        m_webView->loadURL(*url);
    }
    // The unfavourite image appears only when marking is allowed, the word is not empty and the
    // helper already has it.
    setFavImage(m_canAddAsFav && !m_word.empty() && helper().isFavorited(m_word) ? kUnfavImageName
                                                                                 : kFavImageName);
}

void DictWebViewController::toggleFavorite() {
    requireMainThread("DictWebViewController", "toggleFavorite");
    // The word whose page is shown: text typed into the search bar but not searched is not it.
    if (m_word.empty()) return;
    // This is the new state, the opposite of the stored one; the image follows it so the next tap
    // reverses it.
    const bool favorited = !helper().isFavorited(m_word);
    helper().setWord(m_word, favorited);
    setFavImage(favorited ? kUnfavImageName : kFavImageName);
}

void DictWebViewController::otherActions() {
    requireMainThread("DictWebViewController", "otherActions");
    std::weak_ptr<DictWebViewController> self =
        std::static_pointer_cast<DictWebViewController>(shared_from_this());
    m_chooser = std::make_shared<ui::ActionSheet>(fnd::L("External Dictionary"), self);
    for (const auto& title : DictSettingHandler::onlineDictTitles())
        m_chooser->addButtonWithTitle(title);
    // Cancel is added after all dictionary titles, so titles keep indexes 0…n−1. With 3
    // dictionaries, Cancel is 3.
    m_chooser->setCancelButtonIndex(m_chooser->addButtonWithTitle(fnd::L("Cancel")));
    m_chooser->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    // On a tablet the sheet points at the chooser button; on a phone it slides up over the window.
    m_chooser->showFromRect(m_chooserBtn->bounds(), m_chooserBtn.get(), true);
}

void DictWebViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long index) {
    // A tapped index is used directly as the dictionary index; this holds because the titles were
    // added first, in onlineDictTitles order.
    if (index < 0 || index == sheet.cancelButtonIndex()) return;
    // For this screen only: the settings' choice stays.
    m_dictIndex = index;
    loadWord();
}

void DictWebViewController::searchButtonClicked(ui::SearchBar& searchBar) {
    const std::string text = searchBar.text();
    // Whitespace-only text is ignored, but an accepted word is stored untrimmed.
    if (fnd::trim(text).empty()) return;
    m_word = text;
    loadWord();
    searchBar.resignFirstResponder();
}

void DictWebViewController::didStartLoad(ui::WebView&) {
    // The button stays hidden while a page loads, so a favourite cannot be toggled mid-load.
    m_favBtn->setHidden(true);
    m_indicator->startAnimating();
}

void DictWebViewController::loadingEnded() {
    // Both finishing and failing restore the button according to m_canAddAsFav.
    m_favBtn->setHidden(!m_canAddAsFav);
    m_indicator->stopAnimating();
}

void DictWebViewController::didFinishLoad(ui::WebView&) {
    loadingEnded();
}

void DictWebViewController::didFailLoadWithError(ui::WebView&, const fnd::Error&) {
    loadingEnded();
}

void DictWebViewController::presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                                                bool animated) {
    // The mail composer is shown modally from this controller and dismissed the same way.
    presentModalViewController(std::move(composer), animated);
}

void DictWebViewController::dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController>,
                                                                bool animated) {
    dismissModalViewController(animated);
}
