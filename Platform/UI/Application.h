// Application: the one application object — its state, icon badge, URL opening through the
// schemes installed on the device, idle timer, local notifications, remote-notification
// registration, windows and key window. Main thread only; owned by the process (shared()).
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Value.h"
#include "Platform/UI/Responder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Window;
class Application;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// Bits of the remote-notification types an application asks for.
enum class RemoteNotificationType : unsigned { None = 0, Badge = 1, Sound = 2, Alert = 4 };
inline unsigned operator|(RemoteNotificationType a, RemoteNotificationType b) {
    return unsigned(a) | unsigned(b);
}

struct LocalNotification {
    std::optional<fnd::Date> fireDate; // none: deliver at once
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    long applicationIconBadgeNumber = 0;
    fnd::Dictionary userInfo;
};

// Launch-option keys.
inline constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* kLaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";

// Notifications the application object posts (object: &Application::shared()).
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

// The application's delegate. Every call is optional.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application&, const fnd::Dictionary& /*options*/) { return true; }
    virtual void didBecomeActive(Application&) {}
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual bool handleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual void didReceiveLocalNotification(Application&, const LocalNotification&) {}
    virtual void didRegisterForRemoteNotifications(Application&, const fnd::Data& /*deviceToken*/) {}
    virtual void didFailToRegisterForRemoteNotifications(Application&, const std::string& /*error*/) {}
    virtual void didReceiveRemoteNotification(Application&, const fnd::Dictionary&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
};

class Application {
public:
    static Application& shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }

    // --- lifecycle: each step calls the delegate, then posts the matching notification ---
    // launch() asks didFinishLaunching, then becomes active.
    bool launch(const fnd::Dictionary& options = {});
    void resignActive();    // Active -> Inactive
    void enterBackground(); // (resigns first when active) -> Background
    void enterForeground(); // Background -> Inactive
    void becomeActive();    // -> Active
    void terminate();
    void receiveMemoryWarning();
    ApplicationState applicationState() const { return m_state; }
    // Sets the state with no calls (tests: "the user opened the notification" is Inactive).
    void setApplicationState(ApplicationState s) { m_state = s; }

    long applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(long n) { m_badge = n < 0 ? 0 : n; }

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool d) { m_idleTimerDisabled = d; }
    bool isNetworkActivityIndicatorVisible() const { return m_networkIndicator; }
    void setNetworkActivityIndicatorVisible(bool v) { m_networkIndicator = v; }
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool h);

    // Remote-control events (the headset's play/pause) reach the first responder while on.
    void beginReceivingRemoteControlEvents() { m_remoteControl = true; }
    void endReceivingRemoteControlEvents() { m_remoteControl = false; }
    bool isReceivingRemoteControlEvents() const { return m_remoteControl; }
    // The system delivers a remote-control event (headset, media keys, the lock screen): while the
    // application receives them, it goes to the first responder, or the key window when nothing
    // has the focus, and travels up the responder chain from there. False when it was dropped
    // (reception off, or nowhere to send it).
    bool sendRemoteControlEvent(EventSubtype subtype);

    // Touches are dropped while ignoring (counted: begin/end pairs nest).
    void beginIgnoringInteractionEvents() { ++m_ignoring; }
    void endIgnoringInteractionEvents() {
        if (m_ignoring > 0) --m_ignoring;
    }
    bool isIgnoringInteractionEvents() const { return m_ignoring > 0; }

    // --- URLs ---
    // Schemes of the applications installed on the device ("http", "https", "mailto", "tel",
    // "itms-apps", "itms" and the application's own, from the bundle's CFBundleURLTypes). Tests
    // install more (a dictionary application) or remove some.
    void installScheme(const std::string& scheme);
    void uninstallScheme(const std::string& scheme);
    bool isSchemeInstalled(const std::string& scheme) const;
    // The application's own schemes: opening one of them hands the URL to handleOpenURL.
    void addOwnScheme(const std::string& scheme);
    bool canOpenURL(const std::string& url) const;
    // Opens through the system: a URL with an installed scheme is recorded in openedURLs() (the
    // other application "opens" it) and answers true; the application's own scheme is handed to
    // its delegate on the next turn of the run loop. Unknown schemes answer false.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return m_opened; }
    void clearOpenedURLs() { m_opened.clear(); }
    // The system hands a URL to this application (another application opened it).
    bool handleOpenURL(const std::string& url);

    // --- local and remote notifications ---
    // A notification with a fire date is delivered on the run loop at that wall time; while active
    // it goes to the delegate, otherwise it is recorded as presented (and raises the badge).
    void scheduleLocalNotification(const LocalNotification& n);
    void presentLocalNotificationNow(const LocalNotification& n);
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    void cancelAllLocalNotifications();
    // Notifications shown to the user while the application was not active, not yet opened.
    const std::vector<LocalNotification>& presentedLocalNotifications() const { return m_presented; }
    // The user opens a presented notification: the application comes forward (Inactive) and the
    // delegate receives it.
    void openLocalNotification(const LocalNotification& n);
    // The notification whose banner stands over the top of the screen now: each one presented
    // shows there for NotificationBanner::kShowSeconds (a newer one takes the place of the older).
    const std::optional<LocalNotification>& notificationBanner() const { return m_banner; }
    // The user taps the banner, or the newest presented notification when no banner shows: it is
    // opened as above and leaves the presented ones. False when none is there to open.
    bool openPresentedLocalNotification();

    // Records the types and asks the registration handler, when one is set, for a device token;
    // the handler answers later through deliverDeviceToken or failRemoteRegistration.
    void registerForRemoteNotificationTypes(unsigned types);
    unsigned enabledRemoteNotificationTypes() const { return m_remoteTypes; }
    // What stands in for the system's push service (installed by the application at launch).
    void setRemoteRegistrationHandler(std::function<void(unsigned types)> handler) {
        m_remoteRegistrationHandler = std::move(handler);
    }
    // The system answers the registration (tests).
    void deliverDeviceToken(const fnd::Data& token);
    void failRemoteRegistration(const std::string& error);

    // --- background tasks ---
    // Work that may go on after the application leaves the screen. Ids count up from 1 (0 is the
    // invalid task); the tasks are recorded until they end. expireBackgroundTasks() is the system
    // saying time is up: every open task's handler runs once and the task ends.
    std::uint64_t beginBackgroundTask(std::function<void()> expirationHandler = {});
    void endBackgroundTask(std::uint64_t id);
    std::vector<std::uint64_t> activeBackgroundTasks() const;
    void expireBackgroundTasks();

    // --- windows (maintained by Window) ---
    const std::vector<Window*>& windows() const { return m_windows; }
    Window* keyWindow() const { return m_keyWindow; }
    void addWindow(Window* w);
    void removeWindow(Window* w);
    void setKeyWindow(Window* w);

    // Back to a fresh application: state Active, badge 0, default schemes, no delegate,
    // no notifications, no registration handler, no windows (tests, between cases).
    void reset();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

private:
    Application();
    void deliverLocal(const LocalNotification& n);
    void showBanner(const LocalNotification& n);
    void hideBanner();
    void post(const char* name);

    std::shared_ptr<ApplicationDelegate> m_delegate;
    ApplicationState m_state = ApplicationState::Active;
    long m_badge = 0;
    bool m_idleTimerDisabled = false;
    bool m_networkIndicator = false;
    bool m_statusBarHidden = false;
    int m_ignoring = 0;
    bool m_remoteControl = false;
    std::vector<std::string> m_schemes;
    std::vector<std::string> m_ownSchemes;
    std::vector<std::string> m_opened;
    struct Scheduled {
        LocalNotification note;
        std::shared_ptr<int> token;
    };
    std::vector<Scheduled> m_scheduled;
    std::vector<LocalNotification> m_presented;
    std::optional<LocalNotification> m_banner;
    std::shared_ptr<int> m_bannerToken; // the banner's time-out dies with it
    unsigned m_remoteTypes = 0;
    std::function<void(unsigned)> m_remoteRegistrationHandler;
    std::uint64_t m_nextBackgroundTask = 1;
    std::map<std::uint64_t, std::function<void()>> m_backgroundTasks;
    std::vector<Window*> m_windows;
    Window* m_keyWindow = nullptr;
    std::shared_ptr<int> m_alive;
};

// The general pasteboard: one string (what "Copy" puts there) and optionally an image (PNG data).
class Pasteboard {
public:
    static Pasteboard& general();
    std::optional<std::string> string() const { return m_string; }
    void setString(std::string s) {
        m_string = std::move(s);
        m_png.reset();
        ++m_changeCount;
    }
    std::optional<fnd::Data> imagePNG() const { return m_png; }
    void setImagePNG(fnd::Data png) {
        m_png = std::move(png);
        m_string.reset();
        ++m_changeCount;
    }
    long changeCount() const { return m_changeCount; }
    void clear() {
        m_string.reset();
        m_png.reset();
        ++m_changeCount;
    }

private:
    std::optional<std::string> m_string;
    std::optional<fnd::Data> m_png;
    long m_changeCount = 0;
};

} // namespace ui
