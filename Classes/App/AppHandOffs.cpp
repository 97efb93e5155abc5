/*
 * Connects the services at launch by filling each receiving module's hook struct with closures
 * over the platform and over other modules, then handing the whole set over in one setHooks call.
 * handContext keeps the object-store context weakly in a file-level slot and passes it to the word
 * store, the storylet store and the use-log store. clearEntity, installed as the reset's clearDB
 * hook, reads that slot, so it does nothing before handContext has run or once the context is
 * gone. The remaining functions forward handed-over dictionary files and URLs, and clear leftover
 * downloads at launch.
 */
#include "Classes/App/AppHandOffs.h"

#include "Classes/API/AppUserAuthWebView.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Reader/UIResponderGlobalRemoteResponser.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Sharing/SharingHandOffs.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/NewsWebViewController.h"
#include "Classes/Storylets/TranslationViewController.h"
#include "Classes/Usage/ProfileTweet.h"
#include "Classes/Usage/UsageHandOffs.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/MFMailComposeViewControllerCustomize.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Classes/Views/ResetHelper.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/Services/Sharing.h"
#include "Platform/Store/Context.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

namespace {

// Weak, so this slot never keeps the context alive; its owner decides its lifetime. The
// function-local static is built on first use.
std::weak_ptr<store::Context>& sharedContext() {
    static std::weak_ptr<store::Context> context;
    return context;
}

// Shared by the storylet store's and the player's hooks, so both start and end background tasks
// through the same application calls.
std::uint64_t beginBackgroundTask() {
    return ui::Application::shared().beginBackgroundTask();
}
void endBackgroundTask(std::uint64_t id) {
    ui::Application::shared().endBackgroundTask(id);
}

// Deletes every object of one entity from the shared context. It stops quietly when the context is
// gone or the fetch gives no result.
void clearEntity(const std::string& entity, bool deleteFiles) {
    auto context = sharedContext().lock();
    if (!context) return;
    auto objects = context->fetch(store::FetchRequest(entity));
    if (!objects) return;
    for (const auto& object : *objects) {
        // Only News objects have files. An object that is not a News, or that has no newsID, is
        // still deleted, just without its files.
        if (deleteFiles && entity == News::kEntityName) {
            if (auto news = std::dynamic_pointer_cast<News>(object); news && news->newsID())
                DataHelper::deleteNewsFiles(*news->newsID());
        }
        // Deletion happens whether or not deleteFiles is set; the flag only decides whether the
        // storylet's files go first.
        context->deleteObject(object);
    }
    // A failed save keeps the deletions for the next save.
    if (context->hasChanges())
        fnd::logIfFailed("saving after clearing the store (kept for the next save)", context->save());
}

} // namespace

void AppHandOffs::handContext(const std::shared_ptr<store::Context>& context,
                              const std::weak_ptr<ui::Window>& window) {
    // Stored first, so the reset's clearDB hook can already reach the context while the helpers
    // below receive it.
    sharedContext() = context;
    LocalDictHelper::sharedHelper().setManagedObjectContext(context);
    DataHelper::localHelper().setManagedObjectContext(context);
    // The reset reaches the context through its clearDB hook (wireServices).
    UsageHandOffs::applicationDidFinishLaunching(context, window);
}

void AppHandOffs::wireServices() {
    // Each hook set is built in full and then moved in with one setHooks call, so a second run
    // replaces the earlier sets instead of adding to them.
    ResetHelper::Hooks reset;
    reset.clearDB = clearEntity;
    reset.clearDataHelper = [] { DataHelper::localHelper().clearAll(); };
    reset.clearListPages = [] { DataHelper::localHelper().clearPageCache(); };
    reset.userDataCleared = [] {
        if (const auto& sync = UserInfoHelper::sharedHelper().userInfoSync()) sync->userDataCleared();
    };
    reset.logout = [] { AppUserAuthentication::resetKeychain(); };
    reset.clearSavedPlayerSettings = [] { ZqMusicPlayer::sharedPlayer()->clearSavedPlayerSettings(); };
    reset.signOutSharers = sharing::logoutAllSharers;
    reset.endWebSession = AppUserAuthWebView::deleteSessionCookies;
    ResetHelper::sharedHelper().setHooks(std::move(reset));
    // The reader's and the profile's share buttons reach the sharers through the share entry.
    sharing::installSharers();

    // The storylet store's platform needs: multitasking, background tasks, local notifications,
    // the badge number, failure alerts and error logging to analytics.
    StoryletPlatformHooks storylets;
    storylets.multitaskingSupported = [] { return ui::Device::current().isMultitaskingSupported(); };
    storylets.beginBackgroundTask = beginBackgroundTask;
    storylets.endBackgroundTask = endBackgroundTask;
    storylets.scheduleLocalNotification = [](const ui::LocalNotification& n) {
        ui::Application::shared().scheduleLocalNotification(n);
    };
    storylets.applicationIconBadgeNumber = [] {
        return ui::Application::shared().applicationIconBadgeNumber();
    };
    storylets.showDownloadFailedAlert = DataHelper::showDownloadFailedAlertView;
    storylets.showFailurePopup = NonblockingAlertView::showFailureAlertViewWithMessage;
    storylets.logError = [](const std::string& name, const std::string& message) {
        svc::AnalyticsLog::shared().logError(name, message);
    };
    DataHelper::localHelper().setHooks(std::move(storylets));

    // The player gets its own background-task and remote-control hooks. The global remote
    // responder is installed right after they are set.
    ZqMusicPlayer::Hooks player;
    player.multitaskingSupported = [] { return ui::Device::current().isMultitaskingSupported(); };
    player.beginBackgroundTask = beginBackgroundTask;
    player.endBackgroundTask = endBackgroundTask;
    player.beginReceivingRemoteControlEvents = [] {
        ui::Application::shared().beginReceivingRemoteControlEvents();
    };
    player.endReceivingRemoteControlEvents = [] {
        ui::Application::shared().endReceivingRemoteControlEvents();
    };
    ZqMusicPlayer::sharedPlayer()->setHooks(std::move(player));
    installGlobalRemoteResponser();

    // The screens the reader pushes: the storylet's source page and its translation.
    ReaderViewController_iPhone::Hooks readerScreens;
    // Each call builds a new screen; the reader pushes the one it gets back.
    readerScreens.newsWebView = [](const std::string& newsUrl,
                                   const std::string& title) -> std::shared_ptr<ui::ViewController> {
        auto page = std::make_shared<NewsWebViewController>();
        page->setNewsUrl(newsUrl);
        page->setTitle(title);
        return page;
    };
    // The translation screen receives the title, the storylet's ID and the local translation URL
    // exactly as the reader passes them.
    readerScreens.translation =
        [](const std::string& title, const std::string& newsID,
           const std::string& localTranslateUrl) -> std::shared_ptr<ui::ViewController> {
        auto page = std::make_shared<TranslationViewController>();
        page->setTitle(title);
        page->setNewsID(newsID);
        page->setLocalTranslateUrl(localTranslateUrl);
        return page;
    };
    ReaderViewController_iPhone::setHooks(std::move(readerScreens));

    // The profile's tweet of the listening time goes through the same share entry as the reader's.
    profile_tweet::Hooks tweet;
    tweet.tweet = [](const std::string& text) {
        svc::ShareItem item;
        // No link: the text is the tweet as it stands, not a template to fill.
        item.text = text;
        svc::ShareCenter::shared().share(svc::kTwitterService, item);
    };
    profile_tweet::setHooks(std::move(tweet));
    installMailComposerCustomization();
    // Read once here from the current device; a later change of the device model is not picked up.
    VantleAPI::setDeviceDescription(ui::Device::current().model(), ui::Device::current().machine(),
                                    ui::Device::current().systemName());

    DictionaryHooks::Hooks dictionary;
    dictionary.logEvent = [](const std::string& event, const fnd::Dictionary& parameters) {
        svc::AnalyticsLog::shared().logEvent(event, parameters);
    };
    dictionary.showAlert = [](const std::string& title, const std::string& message,
                              const std::string& button) {
        // No delegate, so nothing learns which button closed this alert.
        auto alert =
            std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>{}, button);
        alert->show();
    };
    dictionary.confirm = [](const std::string& title, const std::string& message, const std::string& yes,
                            const std::string& no, std::function<void(bool)> answer) {
        // The alert holds its delegate weakly; the delegate lives until the user answers.
        struct Answer : ui::AlertViewDelegate {
            std::function<void(bool)> answer;
            std::shared_ptr<Answer> self;
            void didDismissWithButtonIndex(ui::AlertView& alert, long index) override {
                // Moving self into a local ends the self-reference. The delegate is then freed
                // when this call returns, after answer has run.
                auto keep = std::move(self);
                // answer receives true for any button except the alert's cancel button.
                if (answer) answer(index != alert.cancelButtonIndex());
            }
        };
        auto delegate = std::make_shared<Answer>();
        delegate->answer = std::move(answer);
        // Until the dismissal, only this self-reference keeps the delegate alive.
        delegate->self = delegate;
        auto alert =
            std::make_shared<ui::AlertView>(title, message, delegate, no, std::vector<std::string>{yes});
        alert->show();
    };
    DictionaryHooks::setHooks(std::move(dictionary));
}

bool AppHandOffs::verifyZqSDictFileWithURL(const std::string& url) {
    // A ".zqsdic" package is imported (or asked about); anything else goes on to the settings. The
    // file is another application's or the user's own: the import works on a copy in the inbox.
    return LocalDictHelper::sharedHelper().verifyHandedOverZqSDictFileWithURL(url);
}

bool AppHandOffs::handleDictionaryURL(const std::string& url) {
    return DictSettingHandler::handleOpenURL(url);
}

void AppHandOffs::removeLeftDownloads(const std::optional<std::string>& launchURL) {
    LocalDictHelper::removeLeftDownloads();
    // Only a launch URL that parses as a file URL spares a file. With no URL, a URL that fails to
    // parse, or a URL that is not a file URL, an empty path is passed instead.
    const auto url = launchURL ? fnd::URL::parse(*launchURL) : std::nullopt;
    LocalDictHelper::removeLeftInboxCopies(url && url->isFileURL() ? std::filesystem::path(url->path)
                                                                   : std::filesystem::path());
}
