// NewsWebViewController: the storylet's source article in a web view, pushed by the reader, with a
// toolbar action that opens the page in the system's browser. Only http and https pages are loaded
// or handed outside. Main thread only; owned by the navigation controller while pushed.
#pragma once

#include "Classes/Views/UIWebViewObserver.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"

#include <memory>
#include <string>

class NewsWebViewController : public ui::ViewController,
                              public UIWebViewObserverDelegate,
                              public ui::ActionSheetDelegate,
                              public ui::SearchBarDelegate {
public:
    NewsWebViewController();

    const std::string& newsUrl() const { return m_newsUrl; }
    void setNewsUrl(std::string url) { m_newsUrl = std::move(url); }

    // Loads the page when the device is online (otherwise the no-connection pop-up shows).
    void loadUrl();
    void showActionSheet(ui::View* sender);
    // Whether an address may be shown here or handed outside: http and https only.
    static bool isWebAddress(const std::string& url);

    ui::WebView* webView() const { return m_webView.get(); }
    ui::ActivityIndicatorView* indicator() const { return m_indicator.get(); }
    ui::Button* actionButton() const { return m_actionButton.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

    // UIWebViewObserverDelegate
    bool shouldStartLoadWithRequest(ui::WebView& webView, const net::Request& request,
                                    ui::WebViewNavigationType type) override;
    void didStartLoad(ui::WebView&) override;
    void didFinishLoad(ui::WebView&) override;
    void didFailLoadWithError(ui::WebView&, const fnd::Error&) override;
    bool answersMailComposerOperations() const override { return true; }
    bool canPresentMFMaileComposeViewController() override { return true; }
    void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;
    void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;

    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
    void searchButtonClicked(ui::SearchBar& bar) override;

private:
    std::string m_newsUrl;
    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicator;
    std::shared_ptr<UIWebViewObserver> m_webViewObserver;
    std::shared_ptr<ui::ImageView> m_toolbarBg;
    std::shared_ptr<ui::Button> m_actionButton;
};
