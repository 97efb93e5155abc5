/*
 * Decides, for each load a web view is about to start, whether the page keeps it: the delegate may
 * veto first, mailto links become a filled mail composer the delegate presents (or go to the
 * system when no composer can be used), and http/https links to the store's web host open outside
 * the application. Load start, finish and failure events pass straight to the delegate. The
 * delegate is held weakly, so every call locks it first and does nothing when it is gone.
 */
#include "Classes/Views/UIWebViewObserver.h"

#include "Classes/API/BuildSettings.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

namespace {

std::string unescape(const std::string& s) {
    // A value that percent-decoding rejects is kept as written rather than dropped.
    return fnd::percentUnescape(s).value_or(s);
}

void appendAddresses(std::vector<std::string>& out, const std::string& list) {
    // An empty list adds nothing, so a missing address part or an empty to= yields no blank
    // recipient.
    if (list.empty()) return;
    for (auto& part : fnd::split(list, ","))
        out.push_back(part);
}

} // namespace

std::optional<MailComposeFields> UIWebViewObserver::mailFieldsWithURL(const std::string& mailtoURL) {
    // The resource specifier is everything after "mailto:".
    const auto colon = mailtoURL.find(':');
    // Without a colon the whole string is the specifier; for "mailto:a@x?subject=Hi" the pieces
    // are "a@x" and "subject=Hi".
    const std::string specifier = colon == std::string::npos ? mailtoURL : mailtoURL.substr(colon + 1);
    const auto pieces = fnd::split(specifier, "?");
    if (pieces.size() > 2) return std::nullopt;

    MailComposeFields fields;
    std::vector<std::string> to;
    appendAddresses(to, unescape(pieces[0]));
    if (pieces.size() == 2) {
        // Each query item must split into exactly two parts at "=", so "x=1=2" and a bare "flag"
        // are skipped; names are compared lowercased, so "Subject" counts.
        for (const auto& item : fnd::split(pieces[1], "&")) {
            const auto kv = fnd::split(item, "=");
            if (kv.size() != 2) continue;
            const std::string name = fnd::toLower(kv[0]);
            const std::string value = unescape(kv[1]);
            if (name == "subject")
                fields.subject = value;
            else if (name == "body")
                fields.body = value;
            else if (name == "to")
                appendAddresses(to, value);
            else if (name == "cc") {
                // A later cc or bcc replaces the addresses of an earlier one, while every to adds
                // to the addresses before the "?".
                fields.ccRecipients.clear();
                appendAddresses(fields.ccRecipients, value);
            } else if (name == "bcc") {
                fields.bccRecipients.clear();
                appendAddresses(fields.bccRecipients, value);
            }
        }
    }
    for (auto& r : to)
        fields.toRecipients.push_back(fnd::trim(r));
    return fields;
}

bool UIWebViewObserver::isiTunesURL(const std::string& url, const std::string& storeHost) {
    const auto parsed = fnd::URL::parse(url);
    // An empty store host matches nothing, so store links stay in the page when the setting is
    // blank.
    if (!parsed || storeHost.empty()) return false;
    const std::string scheme = fnd::toLower(parsed->scheme);
    return (scheme == "http" || scheme == "https") && fnd::equalsIgnoringCase(parsed->host, storeHost);
}

bool UIWebViewObserver::openURL(const std::string& url) {
    // Pages decide what they link to: only web addresses may leave the application, and they
    // leave as one argument of the opener, never through a shell.
    return ui::OutsideLauncher::open(url);
}

bool UIWebViewObserver::canUseMFMailComposeViewController() const {
    // The device profile and the platform must both allow mail, and the delegate must be alive,
    // answer composer operations and say it can present now.
    const bool deviceCanSendMail =
        ui::currentDeviceProfile().canSendMail && ui::MailComposeViewController::canSendMail();
    auto d = m_delegate.lock();
    return deviceCanSendMail && d && d->answersMailComposerOperations() &&
           d->canPresentMFMaileComposeViewController();
}

std::shared_ptr<ui::MailComposeViewController> UIWebViewObserver::getMailComposeViewControllerWithURL(
    const std::string& url, std::weak_ptr<ui::MailComposeViewControllerDelegate> mailComposeDelegate) {
    const auto fields = mailFieldsWithURL(url);
    if (!fields) return nullptr;
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->modalPresentationStyle = ui::ModalPresentationStyle::FormSheet;
    composer->setMailComposeDelegate(std::move(mailComposeDelegate));
    composer->setToRecipients(fields->toRecipients);
    composer->setCcRecipients(fields->ccRecipients);
    composer->setBccRecipients(fields->bccRecipients);
    composer->setSubject(fields->subject);
    composer->setMessageBody(fields->body, false);
    return composer;
}

bool UIWebViewObserver::sendMail(const std::string& url) {
    if (!canUseMFMailComposeViewController()) {
        // No composer here: the system gets the link (an installed mail application).
        return ui::Application::shared().openURL(url);
    }
    // The observer hands itself, weakly, as the composer's delegate so the finish callback returns
    // here; weak_from_this is empty if the observer is not owned by a shared_ptr.
    auto composer = getMailComposeViewControllerWithURL(url, weak_from_this());
    if (!composer) return false;
    // True is returned once the composer is built, even if the delegate has gone and nothing is
    // shown.
    if (auto d = m_delegate.lock()) d->presentMFMaileComposeViewController(composer, true);
    return true;
}

void UIWebViewObserver::mailComposeControllerDidFinish(ui::MailComposeViewController& controller,
                                                       ui::MailComposeResult,
                                                       const std::optional<fnd::Error>&) {
    auto d = m_delegate.lock();
    // Only a delegate that answers composer operations is asked to dismiss; otherwise nothing is
    // done here.
    if (d && d->answersMailComposerOperations())
        d->dismissMFMaileComposeViewController(
            std::static_pointer_cast<ui::ViewController>(controller.shared_from_this()), true);
}

bool UIWebViewObserver::shouldStartLoadWithRequest(ui::WebView& webView, const net::Request& request,
                                                   ui::WebViewNavigationType type) {
    if (auto d = m_delegate.lock(); d && !d->shouldStartLoadWithRequest(webView, request, type)) return false;
    const auto parsed = fnd::URL::parse(request.url);
    // The page loads the link only when handling it failed: a composer shown or a system open
    // returns true, which blocks the load; store links below work the same way.
    if (parsed && fnd::toLower(parsed->scheme) == "mailto") return !sendMail(request.url);
    if (isiTunesURL(request.url, BuildSettings::shared()->storeWebHost)) return !openURL(request.url);
    return true;
}

void UIWebViewObserver::didStartLoad(ui::WebView& webView) {
    if (auto d = m_delegate.lock()) d->didStartLoad(webView);
}

void UIWebViewObserver::didFinishLoad(ui::WebView& webView) {
    if (auto d = m_delegate.lock()) d->didFinishLoad(webView);
}

void UIWebViewObserver::didFailLoadWithError(ui::WebView& webView, const fnd::Error& error) {
    if (auto d = m_delegate.lock()) d->didFailLoadWithError(webView, error);
}
