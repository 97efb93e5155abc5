/*
 * Implements the web view. It loads pages over HTTP, follows redirects hop by hop with the
 * delegate asked at each one, and commits each result into a back/forward history of requests.
 * Each committed page, and each change to a form value, toggle or focus, rebuilds the page through
 * the page builder. The rewritten HTML is rendered to attributed text and laid out in a scrolling
 * content view, whose taps come back as link activations. stopLoading bumps a generation counter
 * so that every asynchronous callback can see that a newer navigation replaced it, and callbacks
 * hold only weak references to m_alive. The file also holds the launcher that passes web addresses
 * to the system opener.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Net/CookieStorage.h"
#include "Platform/Text/HTMLRenderer.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/WebPageBuilder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace ui {
namespace {

using webpage::isButtonType;
using webpage::kFormScheme;
using webpage::lower;
using webpage::PageModel;
using webpage::trimmed;

constexpr double kMargin = 8;
constexpr int kMaxRedirects = 20;
// 8 << 20 is 8,388,608 bytes, the largest response body accepted for a page.
constexpr std::size_t kMaxPageBytes = 8u << 20;

// Gives "" when the address does not parse.
std::string schemeOf(std::string_view url) {
    auto parsed = fnd::URL::parse(url);
    return parsed ? lower(parsed->scheme) : std::string();
}

// One byte as "%XX" with upper-case hex digits, e.g. '/' gives "%2F".
std::string percentByte(unsigned char c) {
    return "%" + fnd::hexEncode(std::string_view(reinterpret_cast<const char*>(&c), 1), fnd::HexCase::Upper);
}

// Only <, > and & are escaped; the result is used only as text inside a pre element, never inside
// an attribute.
std::string escapeHTML(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out.push_back(c);
    }
    return out;
}

// Only these statuses are followed; 300 and 304 are shown as content.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

bool isFrameLoadInterrupted(const fnd::Error& error) {
    return error.domain == kWebKitErrorDomain && error.code == kWebKitErrorFrameLoadInterruptedByPolicyChange;
}

// Both addresses are trimmed before resolving.
std::string resolveURL(const std::string& base, const std::string& reference) {
    fnd::URLReference t = fnd::URLReference::split(fnd::URL::resolve(trimmed(base), trimmed(reference)));
    // "http://host" is fetched, shown and compared as "http://host/".
    if (t.authority && t.path.empty() && t.scheme && (*t.scheme == "http" || *t.scheme == "https"))
        t.path = "/";
    return t.join();
}

// Keeps letters, digits and * - . _, turns space into '+', and percent-encodes every other byte,
// so ("q", "a b&c") gives "q=a+b%26c" and "é" gives "%C3%A9". No pairs give "".
std::string formURLEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto encode = [](const std::string& s) {
        std::string out;
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
                out.push_back(static_cast<char>(c));
            else if (c == ' ')
                out.push_back('+');
            else
                out += percentByte(c);
        }
        return out;
    };
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += encode(k) + "=" + encode(v);
    }
    return out;
}

// --- the drawn page ---

class WebView::ContentView : public View {
public:
    explicit ContentView(WebView* owner) : m_owner(owner) {
        setBackgroundColor(gfx::Color::white());
        // The tap location is reported in this view's coordinates. m_owner is null after detach(),
        // so a late tap does nothing.
        auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
            if (g.state() == kGestureRecognized && m_owner) m_owner->tapped(g.locationInView(this));
        });
        addGestureRecognizer(tap);
    }
    void setLayout(text::TextLayout layout, gfx::Point origin) {
        m_layout = std::move(layout);
        m_origin = origin;
        setNeedsDisplay();
    }
    const text::TextLayout& layout() const { return m_layout; }
    // Where the text starts in this view (the page's margins).
    gfx::Point origin() const { return m_origin; }
    // The dirty rect is moved into layout coordinates by subtracting the origin before the layout
    // draws.
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override {
        m_layout.draw(ctx, m_origin,
                      gfx::Rect{rect.origin.x - m_origin.x, rect.origin.y - m_origin.y, rect.size.width,
                                rect.size.height});
    }
    void detach() { m_owner = nullptr; }

private:
    WebView* m_owner;
    text::TextLayout m_layout;
    gfx::Point m_origin{kMargin, kMargin};
};

WebView::WebView(const gfx::Rect& frame) : View(frame) {
    m_margins = {kMargin, kMargin, kMargin, kMargin};
    setBackgroundColor(gfx::Color::white());
    setClipsToBounds(true);
    m_scroll = std::make_shared<ScrollView>(bounds());
    m_scroll->setAutoresizingMask(kFlexibleSize);
    m_scroll->alwaysBounceVertical = true;
    m_content = std::make_shared<ContentView>(this);
    m_scroll->addSubview(m_content);
    addSubview(m_scroll);
    // Lays out the still-empty page text so that the content view and the scroll size match the
    // bounds from the start.
    relayoutPage();
}

WebView::~WebView() {
    // The content view may outlive this view through shared pointers, so its back pointer is
    // cleared before the view goes away.
    m_content->detach();
    if (m_task) m_task->cancel();
}

// Empty when the view is not owned by a shared_ptr. The `keep` copies hold the view alive while
// delegate callbacks run.
std::shared_ptr<WebView> WebView::self() {
    return std::static_pointer_cast<WebView>(weak_from_this().lock());
}

void WebView::loadRequest(net::Request request) {
    auto keep = self();
    navigate(std::move(request), WebViewNavigationType::Other, std::nullopt, std::nullopt);
}

void WebView::loadURL(const std::string& url) {
    net::Request r;
    r.url = url;
    loadRequest(std::move(r));
}

void WebView::loadHTMLString(std::string html, std::string baseURL) {
    auto keep = self();
    net::Request r;
    // The HTML is stored in the history entry, so reload and back/forward show it again without
    // fetching.
    r.url = baseURL.empty() ? "about:blank" : std::move(baseURL);
    navigate(std::move(r), WebViewNavigationType::Other, std::nullopt, std::move(html));
}

void WebView::stopLoading() {
    // Stale queued commits and in-flight responses compare against m_generation and drop
    // themselves after this bump.
    ++m_generation;
    if (m_task) m_task->cancel();
    m_task.reset();
    m_loading = false;
    m_pendingHistoryTarget.reset();
}

void WebView::reload() {
    if (m_history.empty()) return;
    auto keep = self();
    const Entry e = m_history[m_historyIndex];
    // The history target makes commit() replace the current entry instead of appending one.
    navigate(e.request, WebViewNavigationType::Reload, m_historyIndex, e.html);
}

void WebView::goBack() {
    if (!canGoBack()) return;
    auto keep = self();
    const Entry e = m_history[m_historyIndex - 1];
    navigate(e.request,
             e.request.method == "POST" ? WebViewNavigationType::FormResubmitted
                                        : WebViewNavigationType::BackForward,
             m_historyIndex - 1, e.html);
}

void WebView::goForward() {
    if (!canGoForward()) return;
    auto keep = self();
    const Entry e = m_history[m_historyIndex + 1];
    navigate(e.request,
             e.request.method == "POST" ? WebViewNavigationType::FormResubmitted
                                        : WebViewNavigationType::BackForward,
             m_historyIndex + 1, e.html);
}

std::optional<net::Request> WebView::request() const {
    if (m_history.empty()) return std::nullopt;
    return m_history[m_historyIndex].request;
}

std::string WebView::currentURL() const {
    return m_history.empty() ? std::string() : m_history[m_historyIndex].request.url;
}

// There is no script engine, so this always returns "".
std::string WebView::stringByEvaluatingJavaScript(const std::string&) {
    return {};
}

bool WebView::askDelegate(const net::Request& request, WebViewNavigationType type) {
    auto d = m_delegate.lock();
    // With no delegate, every load is allowed.
    return !d || d->shouldStartLoadWithRequest(*this, request, type);
}

// Returns false only when the delegate refuses or starts another navigation while being asked.
// Every other case returns true, including cases where nothing loads.
bool WebView::navigate(net::Request request, WebViewNavigationType type,
                       std::optional<std::size_t> historyTarget, std::optional<std::string> html) {
    request.url = trimmed(request.url);
    if (request.method.empty()) request.method = "GET";
    const std::uint64_t asked = m_generation;
    if (!askDelegate(request, type)) return false;
    if (asked != m_generation) return false; // the delegate started something else meanwhile

    const std::string scheme = schemeOf(request.url);
    if (!html) {
        if (scheme == "javascript") return true; // no script engine
        // A link to a place on the page shown moves nowhere here.
        const auto hash = request.url.find('#');
        if (hash != std::string::npos && type == WebViewNavigationType::LinkClicked && !m_history.empty() &&
            request.url.substr(0, hash) == currentURL().substr(0, currentURL().find('#')))
            return true;
        // Other applications' schemes (mail, store, telephone) are not pages: nothing to load.
        if (scheme != "http" && scheme != "https" && scheme != "about") return true;
    }

    // stopLoading() clears m_pendingHistoryTarget, so the target is set only after it, and the
    // generation is read after its bump.
    stopLoading();
    m_pendingHistoryTarget = historyTarget;
    m_loading = true;
    const std::uint64_t generation = m_generation;
    if (auto d = m_delegate.lock()) d->didStartLoad(*this);
    // didStartLoad may begin another navigation, which makes this one stale.
    if (generation != m_generation) return true;

    // HTML strings and about: pages commit on a later main-loop turn, never within navigate(). An
    // about: page commits as empty text.
    if (html || scheme == "about") {
        std::weak_ptr<WebView*> alive = m_alive;
        std::string page = html.value_or("");
        fnd::RunLoop::main().post([alive, generation, request, page = std::move(page)] {
            auto v = alive.lock();
            if (!v || (*v)->m_generation != generation) return;
            auto keep = (*v)->self();
            (*v)->commit(request, page, true);
        });
        return true;
    }
    fetch(std::move(request), 0);
    return true;
}

void WebView::fetch(net::Request request, int hops) {
    net::Request r = request;
    // Redirects are turned off so that every hop comes back through received() and the delegate.
    r.followRedirects = false;
    r.useCookies = true;
    r.cookieStorage = m_cookies;
    r.maxResponseBytes = kMaxPageBytes;
    // Adds an Accept header only when the caller set none, compared without regard to case.
    const bool hasAccept = std::any_of(r.headers.begin(), r.headers.end(),
                                       [](const auto& h) { return lower(h.first) == "accept"; });
    if (!hasAccept)
        r.headers.emplace_back("Accept", "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.8");
    std::weak_ptr<WebView*> alive = m_alive;
    const std::uint64_t generation = m_generation;
    net::HTTPClient& client = m_client ? *m_client : net::HTTPClient::shared();
    // The captured request is this hop's, so it is both the base for a Location and the address
    // the history keeps. m_task is kept so that stopLoading() and the destructor can cancel it.
    m_task = client.sendAsync(r, [alive, generation, hops, request](fnd::Result<net::Response> result) {
        auto v = alive.lock();
        if (!v) return;
        auto keep = (*v)->self();
        (*v)->received(generation, hops, request, std::move(result));
    });
}

void WebView::received(std::uint64_t generation, int hops, const net::Request& request,
                       fnd::Result<net::Response> result) {
    if (generation != m_generation) return;
    m_task.reset();
    if (!result) {
        fail(result.error());
        return;
    }
    const net::Response& response = *result;
    const auto location = response.header("Location");
    // A 3xx without a usable Location is not followed and is shown as the page.
    if (isRedirect(response.status) && location && !trimmed(*location).empty()) {
        // `hops` counts redirects already followed, so with a limit of 20 the 21st redirect fails.
        if (hops + 1 > kMaxRedirects) {
            fail(net::urlError(net::URLErrorCode::HTTPTooManyRedirects));
            return;
        }
        net::Request next;
        next.url = resolveURL(request.url, *location);
        // 307 and 308 keep the method, body and headers. Other redirects send a fresh request
        // without them.
        if (response.status == 307 || response.status == 308) {
            next.method = request.method;
            next.body = request.body;
            next.headers = request.headers;
        }
        // A refusal is reported as an interrupted frame load, unless the delegate has started
        // something else in the meantime.
        if (!askDelegate(next, WebViewNavigationType::Other)) {
            if (generation != m_generation) return;
            fail(fnd::Error(kWebKitErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange,
                            "Frame load interrupted"));
            return;
        }
        if (generation != m_generation) return;
        const std::string scheme = schemeOf(next.url);
        // Redirects to any scheme other than http or https fail as unsupported.
        if (scheme != "http" && scheme != "https") {
            fail(net::urlError(net::URLErrorCode::UnsupportedURL));
            return;
        }
        fetch(std::move(next), hops + 1);
        return;
    }
    // A missing Content-Type counts as HTML. Text and JSON are shown escaped in a pre element, and
    // any other type commits as an empty page.
    const std::string type = lower(response.header("Content-Type").value_or("text/html"));
    std::string html;
    if (type.find("html") != std::string::npos)
        html = response.body;
    else if (type.starts_with("text/") || type.find("json") != std::string::npos)
        html = "<pre>" + escapeHTML(response.body) + "</pre>";
    commit(request, std::move(html), false);
}

// With an in-range target from reload or back/forward, that entry is replaced and becomes current.
// Otherwise the entries after the current one are dropped and the new one is appended: [A,B,C] at
// index 0 plus D gives [A,D] at index 1.
void WebView::commit(const net::Request& request, std::string html, bool fromText) {
    m_loading = false;
    Entry e{request, std::nullopt};
    // Only pages from text keep their HTML in history; fetched pages are fetched again.
    if (fromText) e.html = html;
    if (m_pendingHistoryTarget && *m_pendingHistoryTarget < m_history.size()) {
        m_historyIndex = *m_pendingHistoryTarget;
        m_history[m_historyIndex] = e;
    } else {
        if (!m_history.empty())
            m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(m_historyIndex) + 1,
                            m_history.end());
        m_history.push_back(e);
        m_historyIndex = m_history.size() - 1;
    }
    m_pendingHistoryTarget.reset();

    if (isFirstResponder()) resignFirstResponder();
    m_focus.reset();
    m_html = std::move(html);
    m_pageURL = request.url;
    // Clearing the forms keeps buildPage from carrying values over from the previous page.
    m_forms.clear();
    buildPage();
    m_scroll->setContentOffset({0, 0});
    const std::uint64_t generation = m_generation;
    // didFinishLoad is sent only if no newer navigation has begun since this commit started.
    if (auto d = m_delegate.lock(); d && generation == m_generation) d->didFinishLoad(*this);
}

// History and the page on screen stay as they were.
void WebView::fail(const fnd::Error& error) {
    m_loading = false;
    m_pendingHistoryTarget.reset();
    if (auto d = m_delegate.lock()) d->didFailLoadWithError(*this, error);
}

void WebView::buildPage() {
    // The current forms (null when there are none) and focus go to the builder, so typed values
    // and the caret survive. The whole HTML is parsed again on every value, toggle or focus
    // change.
    PageModel model = webpage::buildPage(m_html, m_pageURL, m_forms.empty() ? nullptr : &m_forms, m_focus);
    m_title = std::move(model.title);
    m_forms = std::move(model.forms);
    m_links = std::move(model.links);
    text::HTMLRenderer::Options options;
    options.defaultFontFamily = gfx::Font::kSystemFamily;
    options.defaultFontSize = 15;
    text::PageLook look;
    m_pageText = text::HTMLRenderer(options).render(model.shownHTML, look);
    applyPageLook(look);
    relayoutPage();
}

void WebView::applyPageLook(const text::PageLook& look) {
    // Any margin the page does not set falls back to kMargin.
    m_margins = {look.marginTop.value_or(kMargin), look.marginLeft.value_or(kMargin),
                 look.marginBottom.value_or(kMargin), look.marginRight.value_or(kMargin)};
    gfx::Image picture;
    if (!look.backgroundImage.empty())
        picture = pageImage(fnd::URL::resolve(m_pageURL, look.backgroundImage));
    // A picture covers the colour (the view keeps one or the other).
    m_content->setBackgroundPatternImage({});
    m_content->setBackgroundColor(look.backgroundColor.value_or(gfx::Color::white()));
    if (!picture.isNull()) m_content->setBackgroundPatternImage(picture);
}

// Only pictures on this machine are drawn: a page's background never starts a transfer. The
// application's own images are kept apart from its resource folder, so a page of that folder (the
// pages made in the application) names them by file name, as the image look-up finds them.
gfx::Image WebView::pageImage(const std::string& address) {
    // Addresses other than file URLs give an empty image.
    const auto url = fnd::URL::parse(address);
    if (!url || !url->isFileURL()) return {};
    const std::filesystem::path path(url->path);
    // The file itself is tried first. The lookup by file name is used only when the file's folder,
    // once canonicalized, is the resource folder.
    if (auto loaded = gfx::Image::load(path)) return *loaded;
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(path.parent_path(), ec);
    const auto resources = std::filesystem::weakly_canonical(fnd::Bundle::mainBundle().resourcePath(), ec);
    if (!ec && folder == resources) return gfx::Image::named(path.filename().string()).value_or(gfx::Image{});
    return {};
}

void WebView::relayoutPage() {
    const double width = std::max(0.0, bounds().size.width);
    // The text width is at least 1, even in a view narrower than its margins.
    text::TextLayout layout(m_pageText, std::max(1.0, width - m_margins.left - m_margins.right));
    // The content is at least as tall as the view, so the background and taps fill it.
    const double height =
        std::max(bounds().size.height, layout.size().height + m_margins.top + m_margins.bottom);
    m_content->setFrame({0, 0, width, height});
    m_content->setLayout(std::move(layout), {m_margins.left, m_margins.top});
    m_scroll->setContentSize({width, height});
    m_laidOutWidth = width;
}

void WebView::layoutSubviews() {
    m_scroll->setFrame(bounds());
    // Only a width change reflows the text; a height change alone keeps the layout.
    if (bounds().size.width != m_laidOutWidth) relayoutPage();
}

void WebView::setFrame(const gfx::Rect& frame) {
    View::setFrame(frame);
    setNeedsLayout();
}

// Resolved addresses in document order, with duplicates kept.
std::vector<std::string> WebView::links() const {
    std::vector<std::string> out;
    for (const auto& l : m_links)
        out.push_back(l.first);
    return out;
}

// Matches a non-empty id, a non-empty name or the action address; the first matching form wins.
std::optional<std::size_t> WebView::formIndex(const std::string& key) const {
    for (std::size_t i = 0; i < m_forms.size(); ++i)
        if ((!m_forms[i].id.empty() && m_forms[i].id == key) ||
            (!m_forms[i].name.empty() && m_forms[i].name == key) || m_forms[i].action == key)
            return i;
    return std::nullopt;
}

bool WebView::clickLink(const std::string& key) {
    // The key is matched against the resolved address or the collapsed link text; the first match
    // is activated.
    for (const auto& [target, shown] : m_links) {
        if (target != key && shown != key) continue;
        auto keep = self();
        activate(target);
        return true;
    }
    return false;
}

// Starts at the first run with this link and extends over the runs right after it with the same
// link: runs at 10 (length 4) and 14 (length 6) give location 10, length 10. Their line rects are
// joined, shifted by the text origin and converted into this view. Only the first occurrence is
// found.
std::optional<gfx::Rect> WebView::frameOfHref(const std::string& href) const {
    const auto& runs = m_pageText.runs();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].attributes.link != href) continue;
        text::Range range = runs[i].range;
        for (std::size_t j = i + 1; j < runs.size() && runs[j].attributes.link == href; ++j)
            range.length = runs[j].range.location + runs[j].range.length - range.location;
        const auto rects = m_content->layout().rectsForRange(range);
        if (rects.empty()) return std::nullopt;
        gfx::Rect all = rects.front();
        for (const auto& r : rects)
            all = all.unionWith(r);
        all.origin.x += m_content->origin().x;
        all.origin.y += m_content->origin().y;
        return m_content->convertRectTo(all, this);
    }
    return std::nullopt;
}

// The first pass compares each run's resolved link with the key, skipping form links. The second
// pass looks the key up as link text and then finds a run whose resolved link matches that
// address.
std::optional<gfx::Rect> WebView::frameOfLink(const std::string& key) const {
    for (const auto& run : m_pageText.runs()) {
        if (!run.attributes.link || lower(*run.attributes.link).starts_with(kFormScheme)) continue;
        const std::string target = resolveURL(m_pageURL, *run.attributes.link);
        if (target == key) return frameOfHref(*run.attributes.link);
    }
    for (const auto& [target, shown] : m_links)
        if (shown == key)
            for (const auto& run : m_pageText.runs())
                if (run.attributes.link && resolveURL(m_pageURL, *run.attributes.link) == target)
                    return frameOfHref(*run.attributes.link);
    return std::nullopt;
}

// Gives the first control with this name that is not a button, so for a radio group it is the
// group's first radio button.
std::optional<std::size_t> WebView::inputIndex(std::size_t form, const std::string& name) const {
    if (form >= m_forms.size()) return std::nullopt;
    const auto& inputs = m_forms[form].inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == name && !isButtonType(inputs[i].type)) return i;
    return std::nullopt;
}

std::optional<gfx::Rect> WebView::frameOfInput(const std::string& name, std::size_t form) const {
    const auto i = inputIndex(form, name);
    if (!i) return std::nullopt;
    // The kind matches the link the page builder wrote for this control. Hidden inputs have no
    // link, so their frame is nullopt.
    const std::string kind =
        m_forms[form].inputs[*i].type == "checkbox" || m_forms[form].inputs[*i].type == "radio" ? "toggle:"
                                                                                                : "input:";
    return frameOfHref(std::string(kFormScheme) + kind + std::to_string(form) + ":" + std::to_string(*i));
}

bool WebView::setInputValue(const std::string& name, const std::string& value, std::size_t form) {
    const auto i = inputIndex(form, name);
    if (!i) return false;
    auto& inputs = m_forms[form].inputs;
    auto& in = inputs[*i];
    // Checks the radio button whose value equals `value` and unchecks the rest of the group. If
    // none matches, the whole group is left unchecked and false is returned.
    if (in.type == "radio") {
        bool found = false;
        for (auto& other : inputs)
            if (other.type == "radio" && other.name == name) {
                other.checked = other.value == value;
                found = found || other.checked;
            }
        if (!found) return false;
    } else if (in.type == "checkbox") {
        // Any value other than "", "0", "false" or "off" checks the box; the comparison is
        // case-sensitive.
        in.checked = !value.empty() && value != "0" && value != "false" && value != "off";
    } else {
        in.value = value;
    }
    // Rebuilds so the boxes show the new value.
    buildPage();
    return true;
}

// A radio group gives its checked button's value or ""; an unchecked checkbox gives "".
std::optional<std::string> WebView::inputValue(const std::string& name, std::size_t form) const {
    const auto i = inputIndex(form, name);
    if (!i) return std::nullopt;
    const auto& inputs = m_forms[form].inputs;
    if (inputs[*i].type == "radio") {
        for (const auto& other : inputs)
            if (other.type == "radio" && other.name == name && other.checked) return other.value;
        return std::string();
    }
    if (inputs[*i].type == "checkbox") return inputs[*i].checked ? inputs[*i].value : std::string();
    return inputs[*i].value;
}

bool WebView::submitForm(std::size_t form, const std::optional<std::string>& submitName) {
    if (form >= m_forms.size()) return false;
    const WebForm& f = m_forms[form];
    std::optional<std::size_t> submitter;
    // The submitter is the first submit or image input with the given name, or simply the first
    // one when no name is given. With a name and no match, nothing is sent.
    for (std::size_t i = 0; i < f.inputs.size() && !submitter; ++i) {
        const auto& in = f.inputs[i];
        if ((in.type == "submit" || in.type == "image") && (!submitName || in.name == *submitName))
            submitter = i;
    }
    if (submitName && !submitter) return false;

    std::vector<std::pair<std::string, std::string>> pairs;
    // Named controls go in document order. A button goes only if it is the submitter, and
    // unchecked toggles are left out.
    for (std::size_t i = 0; i < f.inputs.size(); ++i) {
        const auto& in = f.inputs[i];
        if (in.name.empty()) continue;
        if (isButtonType(in.type)) {
            if (submitter && *submitter == i) pairs.emplace_back(in.name, in.value);
            continue;
        }
        if ((in.type == "checkbox" || in.type == "radio") && !in.checked) continue;
        pairs.emplace_back(in.name, in.value);
    }
    const std::string encoded = formURLEncode(pairs);
    net::Request r;
    if (f.method == "POST") {
        r.url = f.action;
        r.method = "POST";
        r.body = encoded;
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    } else {
        std::string url = f.action.substr(0, f.action.find('#'));
        url = url.substr(0, url.find('?'));
        r.url = url + "?" + encoded;
    }
    auto keep = self();
    navigate(std::move(r), WebViewNavigationType::FormSubmitted, std::nullopt, std::nullopt);
    return true;
}

void WebView::tapped(gfx::Point inContent) {
    const gfx::Point origin = m_content->origin();
    // The tap point is moved from content-view coordinates into layout coordinates.
    auto hit = m_content->layout().linkAt({inContent.x - origin.x, inContent.y - origin.y});
    if (!hit) return;
    auto keep = self();
    activate(hit->link);
}

void WebView::activate(const std::string& href) {
    const std::string target = trimmed(href);
    if (lower(target).starts_with(kFormScheme)) {
        // "<kind>:<form>:<input>"
        const auto parts = fnd::split(target.substr(kFormScheme.size()), ":");
        if (parts.size() != 3) return;
        std::size_t form = 0, input = 0;
        try {
            form = std::stoul(parts[1]);
            input = std::stoul(parts[2]);
        } catch (...) {
            return;
        }
        if (form >= m_forms.size() || input >= m_forms[form].inputs.size()) return;
        auto& in = m_forms[form].inputs[input];
        if (parts[0] == "input")
            focusInput(form, input);
        else if (parts[0] == "toggle") {
            if (in.type == "checkbox")
                in.checked = !in.checked;
            else
                for (auto& other : m_forms[form].inputs)
                    if (other.type == "radio" && other.name == in.name) other.checked = &other == &in;
            buildPage();
        } else if (parts[0] == "submit") {
            // The submitter is chosen by name, so among submit buttons sharing a name the first
            // one counts. An unnamed button submits as if no button were named.
            submitForm(form, in.name.empty() ? std::nullopt : std::optional(in.name));
        }
        return;
    }
    if (lower(target).starts_with("javascript:")) return;
    net::Request r;
    // Other links are resolved against the page address and navigated as LinkClicked.
    r.url = resolveURL(m_pageURL, target);
    navigate(std::move(r), WebViewNavigationType::LinkClicked, std::nullopt, std::nullopt);
}

void WebView::focusInput(std::size_t form, std::size_t input) {
    m_focus = std::make_pair(form, input);
    // The page is rebuilt first so the caret is drawn, then the keyboard is requested.
    buildPage();
    if (!isFirstResponder()) becomeFirstResponder();
}

void WebView::insertText(const std::string& text) {
    if (!m_focus || m_focus->first >= m_forms.size() ||
        m_focus->second >= m_forms[m_focus->first].inputs.size())
        return;
    // Only a text that is exactly "\n" submits; other text is appended at the end of the value,
    // because there is no cursor position.
    if (text == "\n") {
        returnKey();
        return;
    }
    m_forms[m_focus->first].inputs[m_focus->second].value += text;
    buildPage();
}

void WebView::deleteBackward() {
    if (!m_focus || m_focus->first >= m_forms.size() ||
        m_focus->second >= m_forms[m_focus->first].inputs.size())
        return;
    auto& v = m_forms[m_focus->first].inputs[m_focus->second].value;
    // Pops continuation bytes until a lead byte has been popped, removing one code point: "aé" (61
    // C3 A9) loses A9, then C3, and leaves "a".
    while (!v.empty()) {
        const bool lead = (static_cast<unsigned char>(v.back()) & 0xC0) != 0x80;
        v.pop_back();
        if (lead) break;
    }
    buildPage();
}

bool WebView::returnKey() {
    if (!m_focus) return false;
    // The form index is read before resigning, because resigning clears m_focus.
    const std::size_t form = m_focus->first;
    auto keep = self();
    resignFirstResponder();
    return submitForm(form);
}

void WebView::didBecomeFirstResponder() {
    Keyboard::shared().inputFocused();
}

void WebView::didResignFirstResponder() {
    // Clearing focus and rebuilding removes the caret from the page.
    m_focus.reset();
    buildPage();
    Keyboard::shared().inputUnfocused();
}

// --- opening outside ---

namespace {
std::mutex g_launchMutex;
std::optional<bool> g_launchEnabled;

// An explicit setting wins. Otherwise the environment variable is read on every call and must be
// exactly "1".
bool launchEnabled() {
    std::lock_guard lock(g_launchMutex);
    if (g_launchEnabled) return *g_launchEnabled;
    const char* env = std::getenv("VANTLE_OPEN_OUTSIDE");
    return env && std::string_view(env) == "1";
}
} // namespace

bool OutsideLauncher::canOpen(const std::string& url) {
    // Accepts 1 to 8192 bytes with no control characters, spaces or DEL, a parsed host, and the
    // http or https scheme.
    if (url.empty() || url.size() > 8192) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false; // one argument, nothing an opener could split
    const auto parsed = fnd::URL::parse(url);
    if (!parsed || parsed->host.empty()) return false;
    const std::string scheme = lower(parsed->scheme);
    return scheme == "http" || scheme == "https";
}

bool OutsideLauncher::open(const std::string& url) {
    if (!canOpen(url)) return false;
    // The application is asked first, and its refusal returns false. With launching turned off,
    // the result is true and nothing is spawned.
    if (!Application::shared().openURL(url)) return false;
    if (!launchEnabled()) return true;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The opener is found through PATH. Its exit is awaited on a detached thread so the finished
    // child is reaped.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// nullopt brings back the environment-variable default.
void OutsideLauncher::setLaunchEnabled(std::optional<bool> enabled) {
    std::lock_guard lock(g_launchMutex);
    g_launchEnabled = enabled;
}

} // namespace ui
