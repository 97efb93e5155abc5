// VantleAppDelegate: the application object's delegate and the spine of the application. It runs
// the launch sequence that wires the services together, owns the one object-store context, forwards
// the lifecycle to the services, opens URLs handed to the application and puts the service's alert
// message, API errors and the account screens in front of the user. One instance for the process
// (appDelegate()), main thread only unless a member says otherwise.
#pragma once

#include "Classes/API/AppUserLoginViewControllerDelegate.h"
#include "Classes/App/HelpViewController.h"
#include "Classes/App/StartupViewController.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {
class Context;
}
namespace ui {
class NavigationController;
class Window;
} // namespace ui

// Posted by the delegate (object: none, or the URL for kHandleOpenURL).
inline constexpr const char* kDidEnterBackgroundNotification = "DidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForegroundNotification = "WillEnterForegroundNotification";
inline constexpr const char* kHandleOpenURL = "kHandleOpenURL";

class VantleAppDelegate : public ui::ApplicationDelegate,
                          public ui::AlertViewDelegate,
                          public AppUserLoginViewControllerDelegate,
                          public HelpViewControllerDelegate,
                          public StartupViewControllerDelegate,
                          public std::enable_shared_from_this<VantleAppDelegate> {
public:
    static constexpr const char* kAppLaunchedCountKey = "AppLaunchedCount";
    static constexpr const char* kCurrentVersionKey = "currentVersion";
    static constexpr const char* kBundleVersionKey = "CFBundleVersion";
    static constexpr const char* kServerMessageDictKey = "ServerMessageDictAlertView";
    static constexpr const char* kServerMessageHiddenKey = "ServerMessageHiddenAlertView";
    static constexpr long kServerMessageAlertTag = 99901;
    static constexpr long kFormerImportAlertTag = 99902;
    static constexpr const char* kApplicationScheme = "ZqVantlePro";

    VantleAppDelegate();
    ~VantleAppDelegate() override;

    // The shared application's delegate; null when the delegate is not one of ours.
    static VantleAppDelegate* appDelegate();

    // --- device facts ---
    static bool isRunningOniPad();
    // Internet reachability; NO (and, when asked, the "Please check your Internet connection"
    // pop-up) when the service cannot be reached.
    static bool hasInternetConnection(bool showMessage);
    static std::string hwMachine();

    // --- folders (computed on every call from the app home) ---
    // With create, a missing folder is made; when that fails, the Documents folder is answered.
    static std::filesystem::path applicationSupportDirectory(bool create = true);
    static std::filesystem::path applicationDownloadedDataDirectory(bool create = true);
    static std::filesystem::path applicationCacheDirectory(bool create = true);
    static std::filesystem::path applicationDocumentsDirectory();
    static std::filesystem::path applicationLocalDictionaryPath();
    static std::filesystem::path applicationDirectory();
    static std::filesystem::path avatarImagePath();
    // The signed-in account's own picture: the avatar file when it was saved for this account,
    // else the empty avatar (a file another account left is never shown).
    static gfx::Image avatarImage();
    static bool hasAvatarImage();
    // Whether the avatar file holds the signed-in account's picture.
    static bool avatarImageIsTheAccounts();
    // User-defaults key: the account whose picture the avatar file holds.
    static constexpr const char* kAvatarOwnerKey = "VantleAvatarOwner";
    static bool addSkipBackupAttributeToItemAtPath(const std::filesystem::path& path);
    static bool addSkipBackupAttributeToItemAtURL(const std::string& fileURL);
    static std::uint64_t fileSystemFreeSize();
    static std::uint64_t usedSizeInPath(const std::filesystem::path& folder);
    static void
    customizeNavigationControllers(const std::vector<std::shared_ptr<ui::NavigationController>>& list);

    // --- the object store ---
    // The one context; made (with its store file) on first use. None when the store cannot be
    // opened; storeError() then says why.
    std::shared_ptr<store::Context> managedObjectContext();
    const std::optional<fnd::Error>& storeError() const { return m_storeError; }

    // Tells the user, once per run, that something could not be written (a save of the store or of
    // the settings failed); the data stays in memory for the next attempt.
    void reportWriteFailure(const fnd::Error& error);
    bool hasReportedWriteFailure() const { return m_writeFailureReported; }

    long launchedCount() const;
    void markLaunchedCount();
    void flushData();
    void updateBadgeNumber();

    const std::shared_ptr<ui::Window>& window() const { return m_window; }
    void setWindow(std::shared_ptr<ui::Window> window) { m_window = std::move(window); }
    bool isColdLaunching() const { return m_coldLaunching; }
    bool handledURLinAppDidFinishLaunching() const { return m_handledLaunchURL.has_value(); }

    // --- application call-backs ---
    bool didFinishLaunching(ui::Application& app, const fnd::Dictionary& options) override;
    void didBecomeActive(ui::Application& app) override;
    void willResignActive(ui::Application& app) override;
    void didEnterBackground(ui::Application& app) override;
    void willEnterForeground(ui::Application& app) override;
    void willTerminate(ui::Application& app) override;
    // The application is about to end, whatever ends it; its last resign, background and terminate
    // follow. What those steps send then goes whatever the intervals that space out repeated calls
    // while the application is in use: this is the run's last chance to send it.
    virtual void willEnd(ui::Application& app);
    bool isEnding() const { return m_ending; }
    bool handleOpenURL(ui::Application& app, const std::string& url) override;
    void didReceiveLocalNotification(ui::Application& app, const ui::LocalNotification& note) override;
    void didRegisterForRemoteNotifications(ui::Application& app, const fnd::Data& deviceToken) override;

    // --- the service's alert message, API errors and the account screens ---
    // Presents a service error on the main thread and waits for it (called from background work).
    void processApiError(const fnd::Error& error, bool showMessage);
    void presentLoginViewController();
    void presentBindingViewController();
    void presentHelpViewController(bool closeCoversAtStart);
    void presentStartupViewController();
    void checkUserAuthentication();
    // Runs on the calling (background) thread; hands the message to the main thread and waits.
    void getServerAlertViewInBackground();
    // The same for a delegate that may go meanwhile (the activation's background job).
    static void deliverServerAlertMessage(const std::weak_ptr<VantleAppDelegate>& delegate);
    void showServerAlertViewMessage(const std::optional<fnd::Dictionary>& message);

    void loginSucceed(AppUserLoginViewController* controller) override;
    // Carries the former edition's data over to the signed-in account, when there is any.
    void importFormerEditionData();
    void helpViewControllerDidFinish(HelpViewController& controller) override;
    void startupViewControllerDidFinish(StartupViewController& controller) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, long index) override;

    // --- launch steps, open for tests ---
    void afterLaunchOperations();
    void setupCrashReports();
    void doAnalyticsJob();
    void sendInstallReport();
    // The install report's address; none when nothing is to be sent.
    static std::optional<std::string> installReportURL();

protected:
    // The window's root screen (the tab bar in the application).
    std::shared_ptr<ui::ViewController> rootViewController() const;
    // What the root screen presents now, if anything.
    std::shared_ptr<ui::ViewController> modalViewController() const;

private:
    void closeCover();
    bool openStore();
    // The store and the settings can be written: checked at launch, before the user relies on it.
    bool checkWritableData();
    void closeStore();

    std::shared_ptr<store::Context> m_context;
    std::optional<fnd::Error> m_storeError;
    bool m_storeTried = false;
    bool m_writeFailureReported = false;
    // The URL the launch options carried (already handled); one later opening of that same URL is
    // taken as the platform's repeat of it and skipped.
    std::optional<std::string> m_handledLaunchURL;
    bool m_coldLaunching = false;
    bool m_ending = false;
    std::shared_ptr<ui::Window> m_window;
};
