// What the application delegate puts in front of the user on behalf of the whole system: the
// service's alert message, service errors (as a pop-up or as the login screen) and the account
// screens, with the authentication check run at every warm activation and when a cover closes.
// Main thread, except getServerAlertViewInBackground and the waiting half of processApiError.
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/App/VantleProUpdater.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/AppUserBindingViewController.h"
#include "Classes/API/AppUserLoginViewController.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"

namespace {

// The service's alert message as the user defaults can keep it: JSON null has no place there, so
// null members (at any depth) are dropped - a null "hideAfterRead" then reads as false and a null
// "updateAt" as missing.
fnd::Value toValue(const fnd::Json& j) {
    switch (j.type()) {
    case fnd::Json::value_t::boolean:
        return fnd::Value(j.get<bool>());
    case fnd::Json::value_t::number_integer:
        return fnd::Value(j.get<long long>());
    case fnd::Json::value_t::number_unsigned:
        return fnd::Value(static_cast<long long>(j.get<unsigned long long>()));
    case fnd::Json::value_t::number_float:
        return fnd::Value(j.get<double>());
    case fnd::Json::value_t::string:
        return fnd::Value(j.get<std::string>());
    case fnd::Json::value_t::array: {
        fnd::Array a;
        // Null elements are skipped rather than kept as empty values, so later items move up: [1,
        // null, 2] is stored as [1, 2].
        for (const auto& item : j)
            if (!item.is_null()) a.push_back(toValue(item));
        return fnd::Value(std::move(a));
    }
    case fnd::Json::value_t::object: {
        fnd::Dictionary d;
        for (auto it = j.begin(); it != j.end(); ++it)
            if (!it.value().is_null()) d[it.key()] = toValue(it.value());
        return fnd::Value(std::move(d));
    }
    default:
        return fnd::Value();
    }
}

// A missing key and a value that is not a string both read as an empty string, the same as "".
// Callers test empty(), so a numeric "updateAt" counts as absent.
std::string member(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return {};
    return it->second.asString().value_or(std::string());
}

// False when the key is missing or the value gives no Boolean.
bool flag(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it != d.end() && it->second.asBool().value_or(false);
}

void showFailure(const std::string& message) {
    NonblockingAlertView::showFailureAlertViewWithMessage(message);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The service's alert message

void VantleAppDelegate::getServerAlertViewInBackground() {
    // Hands over only a weak reference, so asking the service never keeps the delegate alive.
    deliverServerAlertMessage(weak_from_this());
}

void VantleAppDelegate::deliverServerAlertMessage(const std::weak_ptr<VantleAppDelegate>& weak) {
    // Only a weak reference while the service is asked: the delegate is never released (nor its
    // screens torn down) on this thread.
    auto reply = VantleAPI::sharedAPI().getAlertViewMessage();
    // No reply, or a reply that is not an object, changes nothing: the stored message and its
    // hidden flag stay as they were.
    if (!reply || !reply->is_object()) return;
    fnd::Value value = toValue(*reply);
    const fnd::Dictionary* message = value.dictionary();
    if (!message) return;
    // The dictionary is copied into the task, and the message is shown on the main thread only if
    // the delegate still exists then.
    fnd::RunLoop::main().post(
        [weak, message = *message] {
            if (auto self = weak.lock()) self->showServerAlertViewMessage(message);
        },
        true);
}

// Also called with no message, to show the stored one again. A new message replaces the stored one
// only if it has a non-empty "updateAt"; otherwise the stored message is the one shown.
void VantleAppDelegate::showServerAlertViewMessage(const std::optional<fnd::Dictionary>& message) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    std::optional<fnd::Dictionary> stored = defaults.dictionaryForKey(kServerMessageDictKey);
    std::optional<fnd::Dictionary> current;
    const std::string newStamp = message ? member(*message, "updateAt") : std::string();
    // Equal stamps keep the stored message and its hidden flag, so the same message delivered
    // again stays hidden after a hideAfterRead showing.
    if (!newStamp.empty() && (!stored || fnd::compareVersions(newStamp, member(*stored, "updateAt")) > 0)) {
        defaults.setObject(kServerMessageDictKey, fnd::Value(*message));
        // A newer message is shown even if the previous one was hidden after being read.
        defaults.setBool(kServerMessageHiddenKey, false);
        // A failed save is only logged; the message is still shown from memory.
        fnd::logIfFailed("saving user defaults", defaults.synchronize());
        current = message;
    } else {
        current = stored;
    }
    if (!current) return;

    const std::string text = member(*current, "msg");
    // A hidden message, or one with no text, shows nothing, even if it has a title.
    if (defaults.boolForKey(kServerMessageHiddenKey) || text.empty()) return;
    const std::string link = member(*current, "link");
    std::weak_ptr<ui::AlertViewDelegate> delegate = std::weak_ptr<VantleAppDelegate>(weak_from_this());
    std::shared_ptr<ui::AlertView> alert;
    // With a link, OK is a second button and Cancel is the cancel button, so
    // didDismissWithButtonIndex can tell them apart. Without a link, OK is the cancel button, so
    // pressing it opens nothing.
    if (!link.empty())
        alert = std::make_shared<ui::AlertView>(member(*current, "title"), text, delegate, fnd::L("Cancel"),
                                                std::vector<std::string>{fnd::L("OK")});
    else
        alert = std::make_shared<ui::AlertView>(member(*current, "title"), text, delegate, fnd::L("OK"));
    alert->setTag(kServerMessageAlertTag);
    alert->show();
    // The flag is set after this showing, so the message appears once and then not again until a
    // newer stamp resets the flag.
    if (flag(*current, "hideAfterRead")) {
        defaults.setBool(kServerMessageHiddenKey, true);
        fnd::logIfFailed("saving user defaults", defaults.synchronize());
    }
}

void VantleAppDelegate::didDismissWithButtonIndex(ui::AlertView& alert, long index) {
    // For the former-edition alert, every button index runs the import.
    if (alert.tag() == kFormerImportAlertTag) {
        importFormerEditionData();
        return;
    }
    if (alert.tag() != kServerMessageAlertTag || index == alert.cancelButtonIndex()) return;
    // The link is read back from the user defaults, which hold the message that was just shown. If
    // nothing is stored there, nothing is opened.
    auto stored = fnd::UserDefaults::standardUserDefaults().dictionaryForKey(kServerMessageDictKey);
    if (!stored) return;
    // Only web addresses leave the application: a message from the service cannot make it
    // launch another application's scheme.
    ui::OutsideLauncher::open(member(*stored, "link"));
}

// ---------------------------------------------------------------------------------------------
// Service errors

void VantleAppDelegate::processApiError(const fnd::Error& error, bool showMessage) {
    // All handling runs on the main thread, because it inspects and presents screens. The error is
    // copied into the task.
    std::weak_ptr<VantleAppDelegate> weak = weak_from_this();
    fnd::RunLoop::main().post(
        [weak, error, showMessage] {
            auto self = weak.lock();
            if (!self) return;
            // An error from any other domain is treated as Failed and reaches the default branch.
            const long code =
                error.domain == VantleAPIErrorDomain() ? error.code : long(VantleAPIErrorCode::Failed);
            switch (VantleAPIErrorCode(code)) {
            case VantleAPIErrorCode::TimestampRejected:
                if (showMessage) showFailure(fnd::L("error.msg.invalidTimestamp"));
                return;
            // Forbidden never shows anything, whatever showMessage says.
            case VantleAPIErrorCode::Forbidden:
                return;
            // What Unauthorized means depends on the screen in front. On the login screen it is a
            // failed sign-in. On the binding screen the error's own description is shown, or the
            // generic network text if it has none. Anywhere else the login screen is presented,
            // even when showMessage is false.
            case VantleAPIErrorCode::Unauthorized: {
                auto modal = self->modalViewController();
                if (dynamic_cast<AppUserLoginViewController*>(modal.get())) {
                    if (showMessage)
                        showFailure(fnd::L("Login Failed. Please check your Email and password again."));
                } else if (dynamic_cast<AppUserBindingViewController*>(modal.get())) {
                    if (showMessage)
                        showFailure(error.localizedDescription.value_or(
                            fnd::format(fnd::L("error.msg.networkError"), {""})));
                } else {
                    self->presentLoginViewController();
                }
                return;
            }
            default:
                // The strings table's text is a template: it is filled, never used as a format.
                if (showMessage) showFailure(fnd::format(fnd::L("error.msg.networkError"), {""}));
                return;
            }
        },
        true);
}

// ---------------------------------------------------------------------------------------------
// Account screens and covers

void VantleAppDelegate::presentLoginViewController() {
    auto root = rootViewController();
    if (!root) return;
    auto modal = modalViewController();
    // An open help screen is left in front. Closing it runs checkUserAuthentication, which
    // presents the login screen then if the user still has to sign in.
    if (dynamic_cast<AppUserLoginViewController*>(modal.get()) ||
        dynamic_cast<HelpViewController*>(modal.get()))
        return;
    // Any other modal screen is dismissed without animation first, so only one modal screen is
    // ever presented from the root.
    if (modal) root->dismissViewController(false);
    auto login = std::make_shared<AppUserLoginViewController>();
    // A weak delegate, so loginSucceed reaches this delegate without the screen keeping it alive.
    login->setDelegate(std::weak_ptr<AppUserLoginViewControllerDelegate>(weak_from_this()));
    root->presentViewController(login, true);
}

void VantleAppDelegate::presentBindingViewController() {
    auto root = rootViewController();
    if (!root) return;
    auto modal = modalViewController();
    if (dynamic_cast<AppUserBindingViewController*>(modal.get())) return;
    if (modal) root->dismissViewController(false);
    root->presentViewController(std::make_shared<AppUserBindingViewController>(), true);
}

// Replaces any modal screen, including the login screen.
void VantleAppDelegate::presentHelpViewController(bool closeCoversAtStart) {
    auto root = rootViewController();
    if (!root) return;
    if (modalViewController()) root->dismissViewController(false);
    auto help = std::make_shared<HelpViewController>();
    help->setCloseCoversAtStart(closeCoversAtStart);
    help->setDelegate(std::weak_ptr<HelpViewControllerDelegate>(weak_from_this()));
    // The style is set before presenting, because it applies to the presentation that follows.
    // closeCover sets it back to FullScreen so later account screens cover the whole window.
    root->modalPresentationStyle = ui::ModalPresentationStyle::CurrentContext;
    root->presentViewController(help, false);
}

void VantleAppDelegate::presentStartupViewController() {
    auto root = rootViewController();
    if (!root) return;
    if (modalViewController()) root->dismissViewController(false);
    auto startup = std::make_shared<StartupViewController>();
    startup->setDelegate(std::weak_ptr<StartupViewControllerDelegate>(weak_from_this()));
    root->modalPresentationStyle = ui::ModalPresentationStyle::CurrentContext;
    root->presentViewController(startup, false);
}

void VantleAppDelegate::checkUserAuthentication() {
    // A signed-in user's info is synced from the service; otherwise the login screen comes up.
    if (AppUserAuthentication::isAuthorized())
        UserInfoHelper::sharedHelper().syncFromServer(true);
    else
        presentLoginViewController();
}

void VantleAppDelegate::helpViewControllerDidFinish(HelpViewController& controller) {
    // Clearing the delegate first stops any further callbacks from this screen.
    controller.setDelegate({});
    // A cover that is no longer in front has been closed already; a second close must not take
    // away the screen that followed it.
    if (modalViewController().get() == &controller) closeCover();
}

void VantleAppDelegate::startupViewControllerDidFinish(StartupViewController& controller) {
    controller.setDelegate({});
    if (modalViewController().get() == &controller) closeCover();
}

void VantleAppDelegate::closeCover() {
    auto root = rootViewController();
    if (!root) return;
    std::weak_ptr<VantleAppDelegate> weak = weak_from_this();
    std::weak_ptr<ui::ViewController> weakRoot = root;
    // Runs after the cover has gone: the presentation style is restored, and then the sign-in
    // check may present the login screen in the cover's place.
    auto finished = [weak, weakRoot] {
        if (auto r = weakRoot.lock()) r->modalPresentationStyle = ui::ModalPresentationStyle::FullScreen;
        if (auto self = weak.lock()) self->checkUserAuthentication();
    };
    // With nothing presented, the completion runs at once, so the check still happens.
    if (root->presentedViewController())
        root->dismissViewController(false, finished);
    else
        finished();
}

void VantleAppDelegate::loginSucceed(AppUserLoginViewController*) {
    // The former edition's data goes to the account just signed in to.
    importFormerEditionData();
}

void VantleAppDelegate::importFormerEditionData() {
    // Does nothing unless the updater reports that there is former-edition data to move. Each call
    // makes a fresh updater, working in the delegate's managed object context.
    if (!VantleProUpdater::needUpdateVantleProData()) return;
    auto updater = std::make_shared<VantleProUpdater>();
    updater->setManagedObjectContext(managedObjectContext());
    updater->moveData();
}
