// UIWebViewObserver: stands between a web view and its owner; "mailto" links go to the in-app mail
// composer, links to the application store open outside the application, everything else goes to
// the owner. Main thread; the owner holds the observer and is its delegate (held weakly).
#pragma once

#include "Platform/Foundation/URL.h"
#include "Platform/UI/MailComposeViewController.h"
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
    virtual void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> /*composer*/,
                                                     bool /*animated*/) {}
    virtual void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> /*composer*/,
                                                     bool /*animated*/) {}
};

class UIWebViewObserver : public ui::WebViewDelegate,
                          public ui::MailComposeViewControllerDelegate,
                          public std::enable_shared_from_this<UIWebViewObserver> {
public:
    void setDelegate(std::weak_ptr<UIWebViewObserverDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<UIWebViewObserverDelegate> delegate() const { return m_delegate.lock(); }

    // Opens outside the application; only http and https addresses leave (ui::OutsideLauncher).
    static bool openURL(const std::string& url);
    // YES when the device can send mail and the delegate presents composers.
    bool canUseMFMailComposeViewController() const;
    // A composer filled from a "mailto" URL, or null (more than one "?").
    static std::shared_ptr<ui::MailComposeViewController> getMailComposeViewControllerWithURL(
        const std::string& url, std::weak_ptr<ui::MailComposeViewControllerDelegate> mailComposeDelegate);
    // A composer when one can be used (YES when built and handed to the delegate), else the system.
    bool sendMail(const std::string& url);

    // ui::MailComposeViewControllerDelegate: the composer finished; the delegate dismisses it.
    void mailComposeControllerDidFinish(ui::MailComposeViewController& controller,
                                        ui::MailComposeResult result,
                                        const std::optional<fnd::Error>& error) override;

    // ui::WebViewDelegate
    bool shouldStartLoadWithRequest(ui::WebView& webView, const net::Request& request,
                                    ui::WebViewNavigationType type) override;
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
