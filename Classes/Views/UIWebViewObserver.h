// UIWebViewObserver: stands between a web view and its owner; "mailto" links go to the in-app mail
// composer, links to the application store open outside the application, everything else goes to
// the owner. Main thread; the owner holds the observer and is its delegate (held weakly).
#pragma once

#include "Platform/Foundation/URL.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"

#include <memory>

#include <optional>
#include <string>
#include <vector>

// What a "mailto" link fills into a mail composer.
struct MailComposeFields {
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::string subject;
    std::string body;
    bool operator==(const MailComposeFields&) const = default;
};

// The owner: the web view's events (all optional) and the three mail-composer operations.
class UIWebViewObserverDelegate : public ui::WebViewDelegate {
public:
    // Whether this delegate presents and dismisses composers at all (the platform's "answers").
    virtual bool answersMailComposerOperations() const { return false; }
    virtual bool canPresentMFMaileComposeViewController() { return false; }
    virtual void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> /*composer*/, bool /*animated*/) {}
    virtual void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> /*composer*/, bool /*animated*/) {}
};

class UIWebViewObserver : public ui::WebViewDelegate {
public:
    void setDelegate(std::weak_ptr<UIWebViewObserverDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<UIWebViewObserverDelegate> delegate() const { return m_delegate.lock(); }

    // Opens outside the application; only http and https addresses leave (ui::OutsideLauncher).
    static bool openURL(const std::string& url);
    // No mail composer on this platform yet: false, so mail links go the system's way.
    bool canUseMFMailComposeViewController() const;
    // A composer when one can be used, else the system; true when the mail went somewhere.
    bool sendMail(const std::string& url);

    // ui::WebViewDelegate
    bool shouldStartLoadWithRequest(ui::WebView& webView, const net::Request& request, ui::WebViewNavigationType type) override;
    void didStartLoad(ui::WebView& webView) override;
    void didFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const fnd::Error& error) override;

    // The composer's fields from a "mailto" URL, or nullopt when the link has more than one "?".
    static std::optional<MailComposeFields> mailFieldsWithURL(const std::string& mailtoURL);
    // YES for "http"/"https" links to the store's web host (a build setting), ignoring case.
    static bool isiTunesURL(const std::string& url, const std::string& storeHost);

private:
    std::weak_ptr<UIWebViewObserverDelegate> m_delegate;
};
