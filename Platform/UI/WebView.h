// WebView: web pages without a browser engine. Pages come through the HTTP client with the shared
// cookie storage, one redirect hop at a time so the delegate sees each; they show as text through
// the HTML renderer, with tappable links and simple forms (text, password, hidden inputs; GET and
// POST, form-urlencoded). Scripts do nothing. Main thread only; held by shared_ptr like every view;
// transfers run on the client's workers and come back on the main run loop to a weak reference.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace net {
class CookieStorage;
}

namespace text {
struct PageLook;
}

namespace ui {

// Stored values are the platform's.
enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

// A load stopped because the delegate refused one of its redirects (the platform's code for it).
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long kWebKitErrorFrameLoadInterruptedByPolicyChange = 102;
bool isFrameLoadInterrupted(const fnd::Error& error);

class WebView;

// Every operation is optional.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every navigation, each redirect hop included (those come as Other).
    virtual bool shouldStartLoadWithRequest(WebView&, const net::Request&, WebViewNavigationType) {
        return true;
    }
    virtual void didStartLoad(WebView&) {}
    virtual void didFinishLoad(WebView&) {}
    // Transport failures (URL error domain) and refused redirects (kWebKitErrorDomain). An HTTP error
    // status is a page like any other and finishes normally.
    virtual void didFailLoadWithError(WebView&, const fnd::Error&) {}
};

struct WebFormInput {
    std::string type; // lower case: text, password, hidden, submit, checkbox, radio, ...
    std::string name;
    std::string value;
    bool checked = false; // checkbox and radio
};

struct WebForm {
    std::string id;
    std::string name;
    std::string action; // absolute
    std::string method; // "GET" or "POST"
    std::vector<WebFormInput> inputs;
};

// Resolves a reference against a base URL the way a browser does: fnd::URL::resolve after dropping
// surrounding spaces and inner tabs and line breaks, with "/" as the path of a bare http(s) host.
std::string resolveURL(const std::string& base, const std::string& reference);
// "a=1&b=x+y": the application/x-www-form-urlencoded body of name/value pairs.
std::string formURLEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

class WebView : public View, public TextInput {
public:
    explicit WebView(const gfx::Rect& frame = gfx::Rect::zero());
    ~WebView() override;

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    // The cookie storage of every transfer (the shared one unless set).
    void setCookieStorage(std::shared_ptr<net::CookieStorage> storage) { m_cookies = std::move(storage); }
    void setHTTPClient(net::HTTPClient* client) { m_client = client; }
    bool scalesPageToFit = false;

    // --- loading ---
    void loadRequest(net::Request request);
    void loadURL(const std::string& url);
    // The page from text; links and forms resolve against baseURL ("about:blank" when empty).
    void loadHTMLString(std::string html, std::string baseURL);
    // Ends the load under way; nothing more is reported for it.
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const { return m_historyIndex > 0; }
    bool canGoForward() const { return m_historyIndex + 1 < m_history.size(); }
    bool isLoading() const { return m_loading; }
    // The request of the page shown (its last redirect hop), none before the first page.
    std::optional<net::Request> request() const;
    std::string currentURL() const;
    // No script engine: every script answers "".
    std::string stringByEvaluatingJavaScript(const std::string& script);

    // --- the page ---
    const std::string& title() const { return m_title; }
    // What the view shows (inputs as "[name: value]" boxes, buttons as "[ label ]").
    const text::AttributedString& pageText() const { return m_pageText; }
    std::string plainText() const { return m_pageText.utf8(); }
    // The page's own links, resolved, in document order.
    std::vector<std::string> links() const;
    const std::vector<WebForm>& forms() const { return m_forms; }
    // The first form whose id, name or resolved action equals `key`.
    std::optional<std::size_t> formIndex(const std::string& key) const;

    // --- acting on the page as a person would ---
    // Follows the first link whose resolved target or shown text equals `key` (type LinkClicked).
    bool clickLink(const std::string& key);
    // Where a link (target or text, as above) or an input is drawn, in this view's coordinates.
    std::optional<gfx::Rect> frameOfLink(const std::string& key) const;
    std::optional<gfx::Rect> frameOfInput(const std::string& name, std::size_t form = 0) const;
    // Fills the first input of that name in the form (not submit buttons); false when there is none.
    bool setInputValue(const std::string& name, const std::string& value, std::size_t form = 0);
    std::optional<std::string> inputValue(const std::string& name, std::size_t form = 0) const;
    // Submits the form (type FormSubmitted) as its first submit button would, or with the named one.
    bool submitForm(std::size_t form = 0, const std::optional<std::string>& submitName = std::nullopt);
    // The input taking typed text (after a tap on it), as (form, input).
    std::optional<std::pair<std::size_t, std::size_t>> focusedInput() const { return m_focus; }

    ScrollView& scrollView() { return *m_scroll; }

    // TextInput: typing goes into the focused input; return submits its form.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool returnKey() override;
    bool canBecomeFirstResponder() const override { return m_focus.has_value(); }

    void layoutSubviews() override;
    void setFrame(const gfx::Rect& frame) override;

private:
    struct Entry {
        net::Request request;
        std::optional<std::string> html; // a page from text
    };
    class ContentView;

    bool navigate(net::Request request, WebViewNavigationType type, std::optional<std::size_t> historyTarget,
                  std::optional<std::string> html);
    void fetch(net::Request request, int hops);
    void received(std::uint64_t generation, int hops, const net::Request& request,
                  fnd::Result<net::Response> result);
    void commit(const net::Request& request, std::string html, bool fromText);
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void fail(const fnd::Error& error);
    bool askDelegate(const net::Request& request, WebViewNavigationType type);
    void buildPage();
    void applyPageLook(const text::PageLook& look);
    static gfx::Image pageImage(const std::string& address);
    void relayoutPage();
    void tapped(gfx::Point inContent);
    void activate(const std::string& href);
    void focusInput(std::size_t form, std::size_t input);
    std::optional<gfx::Rect> frameOfHref(const std::string& href) const;
    std::optional<std::size_t> inputIndex(std::size_t form, const std::string& name) const;
    std::shared_ptr<WebView> self();

    std::weak_ptr<WebViewDelegate> m_delegate;
    std::shared_ptr<net::CookieStorage> m_cookies;
    net::HTTPClient* m_client = nullptr;
    std::shared_ptr<ScrollView> m_scroll;
    std::shared_ptr<ContentView> m_content;

    std::vector<Entry> m_history;
    std::size_t m_historyIndex = 0; // meaningful when m_history is not empty
    std::optional<std::size_t> m_pendingHistoryTarget;
    bool m_loading = false;
    std::uint64_t m_generation = 0;
    std::shared_ptr<net::Task> m_task;

    std::string m_html;    // the document shown
    std::string m_pageURL; // its address (base of links and forms)
    std::string m_title;
    std::vector<WebForm> m_forms;
    std::vector<std::pair<std::string, std::string>> m_links; // (resolved target, shown text)
    text::AttributedString m_pageText;
    gfx::EdgeInsets m_margins; // around the page's text, as its body asks (set with each page)
    std::optional<std::pair<std::size_t, std::size_t>> m_focus;
    double m_laidOutWidth = -1;
    // Transfers and posted calls hold this weakly: the view may be gone when they come back.
    std::shared_ptr<WebView*> m_alive = std::make_shared<WebView*>(this);
};

// Opening an address outside the application. Only http and https leave; the platform's
// application object records each; a real browser is started (xdg-open, by argument vector, never
// a shell) only when enabled: setLaunchEnabled(true) or $VANTLE_OPEN_OUTSIDE=1. Main thread.
class OutsideLauncher {
public:
    static bool open(const std::string& url);
    static bool canOpen(const std::string& url);
    static void setLaunchEnabled(std::optional<bool> enabled); // nullopt: back to the environment
};

} // namespace ui
