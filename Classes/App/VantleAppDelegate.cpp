#include "Classes/App/VantleAppDelegate.h"
#include "Classes/App/VantleProUpdater.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/App/AppHandOffs.h"
#include "Classes/App/AppPlatformServices.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/UsageHandOffs.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/Store/Context.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace fs = std::filesystem;

namespace {

// The folder, made when asked; the Documents folder when it cannot be made.
fs::path folderOrDocuments(const fs::path& folder, bool create) {
    if (!create) return folder;
    if (fnd::isDirectory(folder)) return folder;
    if (fnd::createDirectories(folder)) return folder;
    return fnd::AppHome::documents();
}

// The current locale's identifier ("en_US"): from the environment, else the preferred language.
std::string currentLocaleIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string id = value;
        id = id.substr(0, id.find_first_of(".@"));
        if (id == "C" || id == "POSIX") break;
        return id;
    }
    return fnd::Bundle::mainBundle().preferredLanguage();
}

} // namespace

VantleAppDelegate::VantleAppDelegate() = default;
VantleAppDelegate::~VantleAppDelegate() = default;

VantleAppDelegate* VantleAppDelegate::appDelegate() {
    return dynamic_cast<VantleAppDelegate*>(ui::Application::shared().delegate().get());
}

// --- device facts ---

bool VantleAppDelegate::isRunningOniPad() {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

bool VantleAppDelegate::hasInternetConnection(bool showMessage) {
    if (net::Reachability::isReachable()) return true;
    if (showMessage)
        NonblockingAlertView::showFailureAlertViewWithMessage(
            fnd::L("Please check your Internet connection"));
    return false;
}

std::string VantleAppDelegate::hwMachine() {
    return ui::Device::current().machine();
}

// --- folders ---

fs::path VantleAppDelegate::applicationSupportDirectory(bool create) {
    return folderOrDocuments(fnd::AppHome::applicationSupport(), create);
}

fs::path VantleAppDelegate::applicationDownloadedDataDirectory(bool create) {
    return folderOrDocuments(fnd::AppHome::applicationSupport() / "DownloadedData", create);
}

fs::path VantleAppDelegate::applicationCacheDirectory(bool create) {
    return folderOrDocuments(fnd::AppHome::caches(), create);
}

fs::path VantleAppDelegate::applicationDocumentsDirectory() {
    return fnd::AppHome::documents();
}

fs::path VantleAppDelegate::applicationLocalDictionaryPath() {
    return fnd::AppHome::applicationSupport() / "ZqSDics";
}

fs::path VantleAppDelegate::applicationDirectory() {
    return fnd::Bundle::mainBundle().resourcePath().lexically_normal().parent_path();
}

fs::path VantleAppDelegate::avatarImagePath() {
    return fnd::AppHome::applicationSupport() / "avatarImage.png";
}

gfx::Image VantleAppDelegate::avatarImage() {
    if (avatarImageIsTheAccounts()) {
        if (auto image = gfx::Image::load(avatarImagePath())) return *image;
    }
    if (auto image = gfx::Image::named("profile_empty_avatar.png")) return *image;
    return {};
}

bool VantleAppDelegate::hasAvatarImage() {
    return fnd::fileExists(avatarImagePath());
}

bool VantleAppDelegate::avatarImageIsTheAccounts() {
    const auto owner = fnd::UserDefaults::standardUserDefaults().stringForKey(kAvatarOwnerKey);
    return hasAvatarImage() && owner && owner == AppUserAuthentication::userId();
}

bool VantleAppDelegate::addSkipBackupAttributeToItemAtPath(const fs::path& path) {
    auto result = fnd::setExcludedFromBackup(path, true);
    return result && *result;
}

bool VantleAppDelegate::addSkipBackupAttributeToItemAtURL(const std::string& fileURL) {
    auto url = fnd::URL::parse(fileURL);
    if (!url || !fnd::equalsIgnoringCase(url->scheme, "file")) return false;
    return addSkipBackupAttributeToItemAtPath(url->path);
}

std::uint64_t VantleAppDelegate::fileSystemFreeSize() {
    return fnd::freeSpace(applicationDirectory()).value_or(0);
}

std::uint64_t VantleAppDelegate::usedSizeInPath(const fs::path& folder) {
    // Every entry below the folder counts with its own size, folders included; links count as
    // themselves and are never followed.
    std::uint64_t total = 0;
    for (const auto& sub : fnd::subpaths(folder)) {
        struct stat st {};
        if (::lstat((folder / sub).c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

void VantleAppDelegate::customizeNavigationControllers(
    const std::vector<std::shared_ptr<ui::NavigationController>>& list) {
    const char* barName = isRunningOniPad() ? "navbar~iPad.png" : "navbar.png";
    const auto barImage = gfx::Image::named(barName);
    const auto shadowImage = gfx::Image::named("navbar_shadow.png");
    for (const auto& controller : list) {
        if (!controller) continue;
        ui::NavigationBar& bar = controller->navigationBar();
        if (barImage) bar.setBackgroundImage(*barImage);
        if (shadowImage) {
            auto shadow = std::make_shared<ui::ImageView>(shadowImage->stretchable(1, 0));
            const gfx::Rect frame = bar.frame();
            shadow->setFrame({0, frame.height(), frame.width(), 1});
            bar.setClipsToBounds(false);
            bar.addSubview(shadow);
        }
    }
}

// --- the object store ---

std::shared_ptr<store::Context> VantleAppDelegate::managedObjectContext() {
    if (!m_storeTried) {
        m_storeTried = true;
        openStore();
    }
    return m_context;
}

bool VantleAppDelegate::openStore() {
    // The store lives in Application Support only: the former edition's store is in Documents, so
    // falling back there (as the folder operations do) would open or overwrite the wrong file.
    const fs::path support = fnd::AppHome::applicationSupport();
    if (auto made = fnd::createDirectories(support); !made) {
        m_storeError =
            fnd::Error{"VantleAppDelegate", 1, fnd::format(fnd::L("store.error.folder"), {support.string()})};
        return false;
    }
    const fs::path file = support / kVantleStoreFileName;
    if (!fnd::fileExists(file)) {
        fnd::UserDefaults::standardUserDefaults().setString(kCurrentVersionKey, AppInfoHelper::appVersion());
    }
    auto context = store::Context::open(file.string(), vantleModel());
    if (!context && store::classifyOpenFailure(context.error()) == store::OpenFailure::Busy) {
        // Another process (a second copy, a backup tool) holds a healthy file: leave it as it is.
        m_storeError = fnd::Error{"VantleAppDelegate", 2, fnd::L("store.error.busy")};
        return false;
    }
    if (!context && store::classifyOpenFailure(context.error()) == store::OpenFailure::Other) {
        // The file may be fine; only the way to it is not (permissions, space): keep it.
        m_storeError =
            fnd::Error{"VantleAppDelegate", 3, fnd::format(fnd::L("store.error.write"), {support.string()})};
        return false;
    }
    if (!context) {
        // A store that cannot be opened or migrated is kept aside for inspection and the
        // application starts on a fresh one; the user is told.
        // Its journal files go with it: they belong to that file, and a fresh store must not
        // replay them.
        const std::string aside = file.string() + ".unreadable-" + std::to_string(std::time(nullptr));
        std::error_code ec;
        fs::rename(file, aside, ec);
        if (!ec) {
            for (const char* suffix : {"-wal", "-shm"}) {
                std::error_code journal;
                if (fs::exists(file.string() + suffix, journal))
                    fs::rename(file.string() + suffix, aside + suffix, journal);
            }
            context = store::Context::open(file.string(), vantleModel());
        }
        if (!context) {
            m_storeError = context.error();
            return false;
        }
        fnd::RunLoop::main().post([] {
            auto alert =
                std::make_shared<ui::AlertView>(fnd::L("store.reset.title"), fnd::L("store.reset.msg"),
                                                std::weak_ptr<ui::AlertViewDelegate>{}, fnd::L("OK"));
            alert->show();
        });
    }
    m_context = *context;
    // The context reports its changes once per turn of the main loop.
    std::weak_ptr<store::Context> weak = m_context;
    fnd::RunLoop::main().addTurnObserver(m_context, [weak] {
        if (auto c = weak.lock()) c->processPendingChanges();
    });
    std::weak_ptr<VantleAppDelegate> self = weak_from_this();
    m_context->addSaveFailedObserver([self](const fnd::Error& error) {
        if (auto delegate = self.lock()) delegate->reportWriteFailure(error);
    });
    return true;
}

bool VantleAppDelegate::checkWritableData() {
    // A read-only home would let the user sign up or download and then lose it all at exit.
    const fs::path support = fnd::AppHome::applicationSupport();
    const fs::path preferences = fnd::UserDefaults::standardUserDefaults().file().parent_path();
    for (const fs::path& folder : {support, preferences}) {
        fnd::logIfFailed("making the application's folders", fnd::createDirectories(folder));
        if (auto st = fnd::checkWritableFolder(folder); !st) {
            m_storeError = fnd::Error{"VantleAppDelegate", 3,
                                      fnd::format(fnd::L("store.error.write"), {folder.string()})};
            return false;
        }
    }
    if (m_context && m_context->isReadOnly()) {
        m_storeError =
            fnd::Error{"VantleAppDelegate", 3, fnd::format(fnd::L("store.error.write"), {support.string()})};
        return false;
    }
    return true;
}

void VantleAppDelegate::reportWriteFailure(const fnd::Error& error) {
    svc::AnalyticsLog::shared().logError("WriteFailed", error.describe());
    if (m_writeFailureReported) return;
    m_writeFailureReported = true;
    fnd::RunLoop::main().post([] {
        auto alert = std::make_shared<ui::AlertView>(fnd::L("store.write.title"), fnd::L("store.write.msg"),
                                                     std::weak_ptr<ui::AlertViewDelegate>{}, fnd::L("OK"));
        alert->show();
    });
}

void VantleAppDelegate::closeStore() {
    if (!m_context) return;
    // The rows go from the write-ahead log into the file itself: the file alone is the user's data
    // (a copy, a backup), and no log is left to be replayed against another file.
    m_context->close();
}

long VantleAppDelegate::launchedCount() const {
    return long(fnd::UserDefaults::standardUserDefaults().integerForKey(kAppLaunchedCountKey));
}

void VantleAppDelegate::markLaunchedCount() {
    fnd::UserDefaults::standardUserDefaults().setInteger(kAppLaunchedCountKey, launchedCount() + 1);
}

void VantleAppDelegate::flushData() {
    if (auto st = fnd::UserDefaults::standardUserDefaults().synchronize(); !st)
        reportWriteFailure(st.error());
    DataHelper::localHelper().save();
}

void VantleAppDelegate::updateBadgeNumber() {
    ui::Application::shared().setApplicationIconBadgeNumber(0);
}

// --- launch ---

bool VantleAppDelegate::didFinishLaunching(ui::Application&, const fnd::Dictionary& options) {
    applicationSupportDirectory(true);
    applicationDownloadedDataDirectory(true);

    // Without its store the application cannot keep anything: say so and stop here.
    auto context = managedObjectContext();
    if (!context) return false;
    if (!checkWritableData()) return false;
    // Temporary files of a process killed mid-write (downloads, settings) are never finished. Only
    // the home's real folders are swept: one that is a link leads to a folder of someone else's.
    fnd::sweepTemporaryFiles(fnd::AppHome::applicationSupport());
    fnd::sweepTemporaryFiles(fnd::AppHome::caches());
    fnd::sweepTemporaryFiles(fnd::UserDefaults::standardUserDefaults().file().parent_path(), false);
    const auto launchURL = options.find(ui::kLaunchOptionsURLKey);
    AppHandOffs::removeLeftDownloads(launchURL != options.end() ? launchURL->second.asString()
                                                                : std::nullopt);

    AppPlatformServices::useKeychain();
    AppHandOffs::wireServices();
    AppHandOffs::handContext(context, m_window);
    markLaunchedCount();
    AppInfoHelper::setPaths(
        {applicationDownloadedDataDirectory(false), applicationLocalDictionaryPath(), avatarImagePath()});
    AppInfoHelper().updateToLatest();

    if (launchURL != options.end()) {
        if (auto url = launchURL->second.asString()) {
            if (!AppHandOffs::verifyZqSDictFileWithURL(*url)) AppHandOffs::handleDictionaryURL(*url);
            m_handledLaunchURL = *url;
        }
    }
    m_coldLaunching = true;

    std::weak_ptr<VantleAppDelegate> weak = weak_from_this();
    fnd::RunLoop::main().performAfter(0, weak, "afterLaunchOperations", [weak] {
        if (auto self = weak.lock()) self->afterLaunchOperations();
    });
    fnd::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->setupCrashReports();
    });
    AppPlatformServices::configurePush();
    ui::Application::shared().registerForRemoteNotificationTypes(unsigned(ui::RemoteNotificationType::Badge) |
                                                                 unsigned(ui::RemoteNotificationType::Sound) |
                                                                 unsigned(ui::RemoteNotificationType::Alert));
    return true;
}

void VantleAppDelegate::afterLaunchOperations() {
    doAnalyticsJob();
    // The former edition's data: files left in Caches move now; its own store is imported after
    // the next login, which the user is told about. A user who is signed in already would never
    // see that login: for them the import runs once the notice has been read.
    if (VantleProUpdater::needMoveDataForiCloud()) std::make_shared<VantleProUpdater>()->moveDataForiCloud();
    if (VantleProUpdater::needUpdateVantleProData()) {
        const bool signedIn = AppUserAuthentication::isAuthorized();
        auto alert = std::make_shared<ui::AlertView>(
            fnd::L("vantlepro.update.title"),
            fnd::L(signedIn ? "vantlepro.update.msg.signedin" : "vantlepro.update.msg"),
            signedIn ? std::weak_ptr<ui::AlertViewDelegate>(weak_from_this())
                     : std::weak_ptr<ui::AlertViewDelegate>{},
            fnd::L("OK"));
        if (signedIn) alert->setTag(kFormerImportAlertTag);
        alert->show();
    }
    UsageHandOffs::loginGameCenterIfNeeded();
    sendInstallReport();
}

void VantleAppDelegate::setupCrashReports() {
    AppPlatformServices::startCrashReports();
}

void VantleAppDelegate::doAnalyticsJob() {
    AppPlatformServices::startAnalytics();
}

std::optional<std::string> VantleAppDelegate::installReportURL() {
    const fnd::Bundle& bundle = fnd::Bundle::mainBundle();
    const auto stored = fnd::UserDefaults::standardUserDefaults().stringForKey(kBundleVersionKey);
    const auto bundleVersion = bundle.objectForInfoDictionaryKey(kBundleVersionKey);
    if (stored && bundleVersion && *stored == *bundleVersion) return std::nullopt;

    std::string uuid = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    std::erase(uuid, '-');
    // Every value is escaped, so a device name with "&" or "#" cannot add or cut parameters.
    auto q = [](const std::string& value) { return fnd::percentEscape(value); };
    std::string url = BuildSettings::shared()->reportHost + "/api/phohome?UUID=" + q(uuid);
    url += "&App=" + q(bundle.objectForInfoDictionaryKey("CFBundleName").value_or(""));
    url += "&Key=0";
    url += "&Name=" + q(ui::Device::current().name());
    url += "&Version=" + q(bundleVersion.value_or(""));
    url += "&Locale=" + q(currentLocaleIdentifier());
    url += "&VersionOS=" + q(ui::Device::current().systemVersion());
    url += "&Model=" + q(ui::Device::current().model());
    if (stored) url += "&Update=yes";
    return url;
}

void VantleAppDelegate::sendInstallReport() {
    const auto url = installReportURL();
    if (!url || BuildSettings::shared()->reportHost.empty()) return;
    net::Request request;
    request.url = *url;
    request.timeout = 60;
    // The answer is of no interest.
    net::HTTPClient::shared().sendAsync(std::move(request), [](fnd::Result<net::Response>) {});
}

// --- lifecycle ---

void VantleAppDelegate::didBecomeActive(ui::Application&) {
    UsageHandOffs::applicationDidBecomeActive();
    if (m_coldLaunching) {
        if (isRunningOniPad() || !HelpViewController::shouldShow())
            presentStartupViewController();
        else
            presentHelpViewController(false);
        m_coldLaunching = false;
    } else {
        checkUserAuthentication();
    }
    std::weak_ptr<VantleAppDelegate> weak = weak_from_this();
    fnd::runInBackground([weak] { deliverServerAlertMessage(weak); }, "ServerAlertMessage");
}

void VantleAppDelegate::willResignActive(ui::Application&) {
    DataHelper::localHelper().setMessageShowing(false);
    UsageHandOffs::applicationWillResignActive(m_ending);
}

void VantleAppDelegate::didEnterBackground(ui::Application&) {
    flushData();
    updateBadgeNumber();
    DataHelper::localHelper().setMessageShowing(false);
    fnd::NotificationCenter::defaultCenter().post(kDidEnterBackgroundNotification);
    UsageHandOffs::applicationDidEnterBackground();
}

void VantleAppDelegate::willEnterForeground(ui::Application&) {
    fnd::NotificationCenter::defaultCenter().post(kWillEnterForegroundNotification);
    UsageHandOffs::applicationWillEnterForeground();
}

void VantleAppDelegate::willTerminate(ui::Application&) {
    flushData();
    updateBadgeNumber();
    UsageHandOffs::applicationWillTerminate();
    // Whatever the usage hand-off saved is in; nothing writes to the store after this.
    DataHelper::localHelper().save();
    // The storylet list pages shown last reach their files before the process ends.
    DataHelper::localHelper().waitForPageCacheWrites();
    closeStore();
}

void VantleAppDelegate::willEnd(ui::Application& app) {
    m_ending = true;
    UsageHandOffs::applicationWillEnd(app.applicationState() == ui::ApplicationState::Background);
}

bool VantleAppDelegate::handleOpenURL(ui::Application&, const std::string& url) {
    const auto parsed = fnd::URL::parse(url);
    const std::string scheme = parsed ? parsed->scheme : std::string{};
    const bool own =
        fnd::equalsIgnoringCase(scheme, "file") || fnd::equalsIgnoringCase(scheme, kApplicationScheme);
    if (!own) {
        fnd::NotificationCenter::defaultCenter().post(kHandleOpenURL, &url,
                                                      fnd::Dictionary{{"URL", fnd::Value(url)}});
        return true;
    }
    // The platform hands the launch URL over once more after launch: skip that repeat only, so a
    // different URL opened later is still handled.
    if (m_handledLaunchURL) {
        const bool repeat = *m_handledLaunchURL == url;
        m_handledLaunchURL.reset();
        if (repeat) return true;
    }
    if (AppHandOffs::verifyZqSDictFileWithURL(url)) return true;
    return AppHandOffs::handleDictionaryURL(url);
}

void VantleAppDelegate::didReceiveLocalNotification(ui::Application&, const ui::LocalNotification&) {
    updateBadgeNumber();
}

void VantleAppDelegate::didRegisterForRemoteNotifications(ui::Application&, const fnd::Data& deviceToken) {
    AppPlatformServices::registerDeviceToken(deviceToken);
}

// --- screens ---

std::shared_ptr<ui::ViewController> VantleAppDelegate::rootViewController() const {
    return m_window ? m_window->rootViewController() : nullptr;
}

std::shared_ptr<ui::ViewController> VantleAppDelegate::modalViewController() const {
    auto root = rootViewController();
    return root ? root->presentedViewController() : nullptr;
}
