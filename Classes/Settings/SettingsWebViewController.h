// SettingsWebViewController: one web page inside the settings tab - a page of the service or of a
// dictionary site, or an HTML file of the application bundle. The page fades in once loaded. Two
// kinds of links a person taps on the page are caught and asked about first: a dictionary
// registration of the application's URL scheme (handed to the delegate) and a dictionary package
// (".zqsdic", handed to the package download). Anything else that leads there - a redirect, a
// script - is refused without doing anything. Main thread only; held by its navigation controller.
#pragma once

#include "Classes/Views/UIWebViewObserver.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"

#include <memory>
#include <optional>
#include <string>

class LoadingIndicatorView;

class SettingsWebViewControllerDelegate {
public:
    virtual ~SettingsWebViewControllerDelegate() = default;
    // A registered entry: a title and a dictionary URL template.
    virtual void setEditableTitle(const std::string& title, const std::string& value) = 0;
    // Close the pages above the delegate.
    virtual void justPopUp() = 0;
};

class SettingsWebViewController : public ui::ViewController, public UIWebViewObserverDelegate {
public:
    static constexpr double kRevealDelay = 0.3;
    static constexpr double kFadeDuration = 0.5;
    static constexpr const char* kAccountPagePath = "/users/info";

    SettingsWebViewController();

    // The service's account page for the signed-in account: the session is handed to the page in
    // the web host's cookies. Without an account the login screen comes up instead (null).
    static std::shared_ptr<SettingsWebViewController> accountPage();

    const std::optional<std::string>& url() const { return m_url; }
    void setUrl(std::optional<std::string> url) { m_url = std::move(url); }
    const std::string& fileName() const { return m_fileName; }
    void setFileName(std::string name) { m_fileName = std::move(name); }
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }
    void setDelegate(std::weak_ptr<SettingsWebViewControllerDelegate> d) { m_delegate = std::move(d); }

    const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }
    const std::shared_ptr<LoadingIndicatorView>& indicator() const { return m_indicator; }

    void showWebView();
    void showURLErrorDialog();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // UIWebViewObserverDelegate
    bool shouldStartLoadWithRequest(ui::WebView& webView, const net::Request& request,
                                    ui::WebViewNavigationType type) override;
    void didStartLoad(ui::WebView& webView) override;
    void didFinishLoad(ui::WebView& webView) override;
    bool answersMailComposerOperations() const override { return true; }
    bool canPresentMFMaileComposeViewController() override { return true; }
    void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;
    void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;

private:
    void askToRegister(const std::string& title, const std::string& templ);
    void askToDownload(const std::string& url);

    std::optional<std::string> m_url;
    std::string m_fileName;
    bool m_scalesPageToFit = false;
    std::weak_ptr<SettingsWebViewControllerDelegate> m_delegate;
    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<UIWebViewObserver> m_observer;
    std::shared_ptr<LoadingIndicatorView> m_indicator;
};
