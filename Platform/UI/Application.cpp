#include "Platform/UI/Application.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NotificationBanner.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cctype>

namespace ui {

namespace {

// Lower-cases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string s) {
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Yields nothing for a string that does not parse or has no scheme, so callers treat both as
// unopenable; the scheme comes back lower-cased to match the stored lists.
std::optional<std::string> schemeOf(const std::string& url) {
    auto parsed = fnd::URL::parse(url);
    if (!parsed || parsed->scheme.empty()) return std::nullopt;
    return lower(parsed->scheme);
}

const std::vector<std::string>& defaultSchemes() {
    static const std::vector<std::string> s{"http", "https", "mailto",    "tel",
                                            "sms",  "itms",  "itms-apps", "file"};
    return s;
}

} // namespace

Application& Application::shared() {
    static Application app;
    return app;
}

Application::Application() {
    reset();
}

// The focused responder wins; with nothing focused the key window takes the event, and with
// neither the event is dropped and false returned.
bool Application::sendRemoteControlEvent(EventSubtype subtype) {
    if (!m_remoteControl) return false;
    Responder* target = Responder::currentFirstResponder();
    if (!target) target = m_keyWindow;
    if (!target) return false;
    Event event;
    event.type = EventType::RemoteControl;
    event.subtype = subtype;
    event.timestamp = fnd::clock().monotonic();
    target->remoteControlReceived(event);
    return true;
}

// Every early return in the lifecycle and URL code depends on these values, so reset() restores
// each field rather than rebuilding the object, which shared() never allows.
void Application::reset() {
    // Alerts and sheets still up go with the windows the application forgets.
    AlertView::discardAll();
    ActionSheet::discardAll();
    m_delegate.reset();
    m_state = ApplicationState::Active;
    m_badge = 0;
    m_idleTimerDisabled = false;
    m_networkIndicator = false;
    m_statusBarHidden = false;
    m_ignoring = 0;
    m_remoteControl = false;
    m_schemes = defaultSchemes();
    m_ownSchemes.clear();
    // The bundle declares the schemes this application answers to.
    const auto& info = fnd::Bundle::mainBundle().infoDictionary();
    // Entries that are not arrays, and scheme values that are not strings, are skipped without
    // error.
    if (auto it = info.find("CFBundleURLTypes"); it != info.end() && it->second.array()) {
        for (const auto& type : *it->second.array()) {
            const auto& schemes = type["CFBundleURLSchemes"];
            if (!schemes.array()) continue;
            for (const auto& s : *schemes.array())
                if (auto str = s.string()) addOwnScheme(*str);
        }
    }
    m_opened.clear();
    m_scheduled.clear();
    m_presented.clear();
    m_banner.reset();
    m_bannerToken.reset();
    m_remoteTypes = 0;
    m_remoteRegistrationHandler = nullptr;
    m_backgroundTasks.clear();
    m_windows.clear();
    m_keyWindow = nullptr;
    // A fresh token expires the old one, so a handleOpenURL posted by openURL before the reset
    // finds its weak pointer dead and does nothing.
    m_alive = std::make_shared<int>(0); // drops deliveries scheduled before the reset
}

void Application::post(const char* name) {
    fnd::NotificationCenter::defaultCenter().post(name, this);
}

// The state is forced to Inactive first so that becomeActive() always runs its full step and
// didBecomeActive fires even though a fresh application starts out Active.
bool Application::launch(const fnd::Dictionary& options) {
    m_state = ApplicationState::Inactive;
    bool ok = true;
    // Copying the shared pointer keeps the delegate alive through the call even if the call
    // replaces it; the other delegate calls below copy it the same way.
    if (auto d = m_delegate) ok = d->didFinishLaunching(*this, options);
    post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return ok;
}

void Application::resignActive() {
    if (m_state != ApplicationState::Active) return;
    if (auto d = m_delegate) d->willResignActive(*this);
    m_state = ApplicationState::Inactive;
    post(kApplicationWillResignActiveNotification);
}

// From Active this runs willResignActive first, so the delegate sees resign and then background;
// from Inactive resignActive() returns at once.
void Application::enterBackground() {
    if (m_state == ApplicationState::Background) return;
    resignActive();
    m_state = ApplicationState::Background;
    if (auto d = m_delegate) d->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (m_state != ApplicationState::Background) return;
    m_state = ApplicationState::Inactive;
    if (auto d = m_delegate) d->willEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
}

// From Background this passes through enterForeground(), so the delegate sees willEnterForeground
// before didBecomeActive.
void Application::becomeActive() {
    if (m_state == ApplicationState::Background) enterForeground();
    if (m_state == ApplicationState::Active) return;
    m_state = ApplicationState::Active;
    if (auto d = m_delegate) d->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::terminate() {
    if (auto d = m_delegate) d->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
}

void Application::receiveMemoryWarning() {
    if (auto d = m_delegate) d->didReceiveMemoryWarning(*this);
    fnd::NotificationCenter::defaultCenter().post("UIApplicationDidReceiveMemoryWarningNotification", this);
}

// --- URLs ---

void Application::installScheme(const std::string& scheme) {
    auto s = lower(scheme);
    if (!isSchemeInstalled(s)) m_schemes.push_back(s);
}

// Only the installed list is touched: a scheme that is also one of the application's own stays
// installed.
void Application::uninstallScheme(const std::string& scheme) {
    auto s = lower(scheme);
    std::erase(m_schemes, s);
}

bool Application::isSchemeInstalled(const std::string& scheme) const {
    auto s = lower(scheme);
    return std::find(m_schemes.begin(), m_schemes.end(), s) != m_schemes.end() ||
           std::find(m_ownSchemes.begin(), m_ownSchemes.end(), s) != m_ownSchemes.end();
}

void Application::addOwnScheme(const std::string& scheme) {
    auto s = lower(scheme);
    if (std::find(m_ownSchemes.begin(), m_ownSchemes.end(), s) == m_ownSchemes.end())
        m_ownSchemes.push_back(s);
}

bool Application::canOpenURL(const std::string& url) const {
    auto s = schemeOf(url);
    return s && isSchemeInstalled(*s);
}

// For an own scheme the delegate's answer is not awaited: true means the hand-off was queued. The
// URL is captured by value because the caller's string may be gone by the next turn of the run
// loop.
bool Application::openURL(const std::string& url) {
    auto s = schemeOf(url);
    if (!s || !isSchemeInstalled(*s)) return false;
    if (std::find(m_ownSchemes.begin(), m_ownSchemes.end(), *s) != m_ownSchemes.end()) {
        std::weak_ptr<int> alive = m_alive;
        fnd::RunLoop::main().post([this, alive, url] {
            if (alive.lock()) handleOpenURL(url);
        });
        return true;
    }
    m_opened.push_back(url);
    return true;
}

bool Application::handleOpenURL(const std::string& url) {
    if (auto d = m_delegate) return d->handleOpenURL(*this, url);
    return false;
}

// --- notifications ---

void Application::deliverLocal(const LocalNotification& n) {
    // An active application gets the notification straight away and nothing is presented, badged
    // or bannered; otherwise a badge number of 0 or less leaves the current badge as it is.
    if (m_state == ApplicationState::Active) {
        if (auto d = m_delegate) d->didReceiveLocalNotification(*this, n);
        return;
    }
    if (n.applicationIconBadgeNumber > 0) m_badge = n.applicationIconBadgeNumber;
    m_presented.push_back(n);
    showBanner(n);
}

// Assigning a new token destroys the previous one, so the older banner's time-out finds its weak
// pointer dead and cannot hide this newer banner early.
void Application::showBanner(const LocalNotification& n) {
    m_banner = n;
    m_bannerToken = std::make_shared<int>(0);
    std::weak_ptr<int> weak = m_bannerToken;
    fnd::RunLoop::main().performAfter(NotificationBanner::kShowSeconds, std::weak_ptr<void>(m_bannerToken),
                                      "notificationBanner", [this, weak] {
                                          if (weak.lock()) hideBanner();
                                      });
    // No view changed, but the screen did: a window on the desktop draws it again.
    Window::noteScreenChange();
}

// The token goes first so any pending time-out becomes a no-op; the screen is marked changed only
// when a banner was actually showing.
void Application::hideBanner() {
    m_bannerToken.reset();
    if (!m_banner) return;
    m_banner.reset();
    Window::noteScreenChange();
}

bool Application::openPresentedLocalNotification() {
    if (m_presented.empty()) return false;
    // The banner always shows the newest one, so the newest is what a tap on it opens.
    const LocalNotification note = m_presented.back();
    m_presented.pop_back();
    hideBanner();
    openLocalNotification(note);
    return true;
}

void Application::scheduleLocalNotification(const LocalNotification& n) {
    double delay = 0;
    // The delay is seconds from now to the fire date, clamped at zero: a date 5 s in the past
    // fires on the next run-loop pass, and no date means a delay of 0.
    if (n.fireDate) delay = std::max(0.0, n.fireDate->secondsSince(fnd::now()));
    auto token = std::make_shared<int>(0);
    m_scheduled.push_back({n, token});
    std::weak_ptr<int> weak = token;
    fnd::RunLoop::main().performAfter(delay, std::weak_ptr<void>(token), "localNotification", [this, weak] {
        auto t = weak.lock();
        if (!t) return;
        // The entry is looked up by token because earlier deliveries may have erased others and
        // shifted positions; if cancelAllLocalNotifications() ran, the token is already gone and
        // lock() fails first.
        auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(),
                               [&](const Scheduled& s) { return s.token == t; });
        if (it == m_scheduled.end()) return;
        LocalNotification note = it->note;
        m_scheduled.erase(it);
        deliverLocal(note);
    });
}

void Application::presentLocalNotificationNow(const LocalNotification& n) {
    deliverLocal(n);
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() const {
    std::vector<LocalNotification> out;
    for (const auto& s : m_scheduled)
        out.push_back(s.note);
    return out;
}

void Application::cancelAllLocalNotifications() {
    m_scheduled.clear();
}

// The state is set to Inactive before the delegate call so the delegate can tell a user-opened
// notification from one delivered while Active, then becomeActive() completes the transition.
void Application::openLocalNotification(const LocalNotification& n) {
    if (m_state == ApplicationState::Background) enterForeground();
    m_state = ApplicationState::Inactive;
    if (auto d = m_delegate) d->didReceiveLocalNotification(*this, n);
    becomeActive();
}

void Application::registerForRemoteNotificationTypes(unsigned types) {
    m_remoteTypes = types;
    // The handler is copied first, so it may replace or clear itself while running.
    if (auto handler = m_remoteRegistrationHandler) handler(types);
}

void Application::deliverDeviceToken(const fnd::Data& token) {
    if (auto d = m_delegate) d->didRegisterForRemoteNotifications(*this, token);
}

void Application::failRemoteRegistration(const std::string& error) {
    if (auto d = m_delegate) d->didFailToRegisterForRemoteNotifications(*this, error);
}

// --- windows ---

void Application::setStatusBarHidden(bool h) {
    if (h == m_statusBarHidden) return;
    m_statusBarHidden = h;
    Window::noteScreenChange();
}

// Null and windows already listed are ignored, so the list never holds duplicates.
void Application::addWindow(Window* w) {
    if (w && std::find(m_windows.begin(), m_windows.end(), w) == m_windows.end()) m_windows.push_back(w);
}

void Application::removeWindow(Window* w) {
    std::erase(m_windows, w);
    if (m_keyWindow == w) m_keyWindow = nullptr;
}

// Passing nullptr clears the key window without touching the window list.
void Application::setKeyWindow(Window* w) {
    addWindow(w);
    m_keyWindow = w;
}

Pasteboard& Pasteboard::general() {
    static Pasteboard p;
    return p;
}

// Ids only increase and are never reused within the process; std::map keeps
// activeBackgroundTasks() in ascending id order.
std::uint64_t Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    const std::uint64_t id = m_nextBackgroundTask++;
    m_backgroundTasks.emplace(id, std::move(expirationHandler));
    return id;
}

// An unknown or already ended id is ignored.
void Application::endBackgroundTask(std::uint64_t id) {
    m_backgroundTasks.erase(id);
}

std::vector<std::uint64_t> Application::activeBackgroundTasks() const {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, handler] : m_backgroundTasks)
        ids.push_back(id);
    return ids;
}

void Application::expireBackgroundTasks() {
    // Handlers usually end their own task; take them out first so that is harmless.
    auto tasks = std::move(m_backgroundTasks);
    // A moved-from map is only guaranteed valid, so it is cleared explicitly; tasks begun by a
    // handler land in this fresh map and are not expired in this pass.
    m_backgroundTasks.clear();
    for (auto& [id, handler] : tasks)
        if (handler) handler();
}

} // namespace ui
