// DictWebViewController: an online dictionary's page for a word, with a search bar (the navigation
// bar's title view) to look up another word, a chooser of the online dictionaries and a favourite
// button. A dictionary application named by the template is opened instead, and the screen then
// shows a local page saying so. Main thread only; pushed by the reader and the word book, which
// set the word (and, in the reader, whether the word may be marked) before it is shown.
#pragma once

#include "Classes/Views/UIWebViewObserver.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"

#include <memory>
#include <string>

class LocalDictHelper;

class DictWebViewController : public ui::ViewController,
                              public UIWebViewObserverDelegate,
                              public ui::SearchBarDelegate,
                              public ui::ActionSheetDelegate {
public:
    static constexpr const char* kFavImageName = "fav_btn.png";     // the word is not a favourite
    static constexpr const char* kUnfavImageName = "unfav_btn.png"; // the word is a favourite
    static constexpr double kToolbarHeight = 44;

    static std::shared_ptr<DictWebViewController> create();
    DictWebViewController();

    const std::string& word() const { return m_word; }
    void setWord(std::string word) { m_word = std::move(word); }
    // NO (the default) hides the favourite button.
    bool canAddAsFav() const { return m_canAddAsFav; }
    void setCanAddAsFav(bool canAddAsFav);
    // The online dictionary in use (-1: the one chosen in the settings).
    long dictIndex() const { return m_dictIndex; }

    // Fills the dictionary in use with the word and shows the page (or the local page after an
    // application was opened). Without a connection nothing is requested.
    void loadWord();
    // The favourite button: flips the mark of the word shown.
    void toggleFavorite();
    // The chooser button: an action sheet of the online dictionaries.
    void otherActions();

    // The word-book service (LocalDictHelper::sharedHelper() unless set; tests give their own).
    void setDictHelper(std::shared_ptr<LocalDictHelper> helper) { m_helper = std::move(helper); }

    // The parts (the view is loaded on first use).
    const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return m_searchBar; }
    const std::shared_ptr<ui::Button>& favBtn() const { return m_favBtn; }
    const std::shared_ptr<ui::Button>& chooserBtn() const { return m_chooserBtn; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return m_indicator; }
    const std::shared_ptr<ui::ActionSheet>& chooser() const { return m_chooser; }
    // The image the favourite button shows (kFavImageName or kUnfavImageName).
    const std::string& favImageName() const { return m_favImageName; }

    // ui::ViewController
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // UIWebViewObserverDelegate
    void didStartLoad(ui::WebView& webView) override;
    void didFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const fnd::Error& error) override;
    bool answersMailComposerOperations() const override { return true; }
    bool canPresentMFMaileComposeViewController() override { return true; }
    void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;
    void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;

    // ui::SearchBarDelegate
    void searchButtonClicked(ui::SearchBar& searchBar) override;

    // ui::ActionSheetDelegate
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;

private:
    LocalDictHelper& helper();
    void setFavImage(const std::string& name);
    void loadingEnded();

    std::string m_word;
    long m_dictIndex = -1;
    bool m_canAddAsFav = false;
    std::string m_favImageName = kFavImageName;
    std::shared_ptr<LocalDictHelper> m_helper;

    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<UIWebViewObserver> m_observer;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicator;
    std::shared_ptr<ui::Button> m_favBtn;
    std::shared_ptr<ui::Button> m_chooserBtn;
    std::shared_ptr<ui::ImageView> m_toolbarBackground;
    std::shared_ptr<ui::SearchBar> m_searchBar;
    std::shared_ptr<ui::ActionSheet> m_chooser;
};
