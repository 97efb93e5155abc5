/*
 * A tab root screen that shows the account's avatar as a button and offers to change the full
 * name, download the picture again, or pick a new photo. A download runs in the background into a
 * ".download" file beside the avatar file, and on the main thread it is renamed over the avatar
 * only if it decoded, the same user is still signed in, and m_generation has not moved. Each
 * picked photo moves m_generation forward. A picked photo is written at once, marked as
 * upload-pending in the user defaults and uploaded in the background; downloads are not started
 * while that mark stands and the file belongs to the account. A sign-in notification shows the
 * avatar again and downloads it, and it is observed only while the screen is visible.
 */
#include "Classes/Usage/AvatarSelectableViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <filesystem>

namespace {

// The temporary file sits beside the avatar file, with ".download" added to its full name, so
// downloadEnded's rename stays in one folder.
std::filesystem::path downloadPath() {
    auto path = VantleAppDelegate::avatarImagePath();
    path += ".download";
    return path;
}

bool fileIsTheAccounts() {
    return VantleAppDelegate::avatarImageIsTheAccounts();
}

} // namespace

AvatarSelectableViewController::AvatarSelectableViewController() {
    m_avatarBtn = std::make_shared<ui::Button>(gfx::Rect(14, 14, 72, 72));
    m_indicatorView = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
}

AvatarSelectableViewController::~AvatarSelectableViewController() = default;

gfx::Image AvatarSelectableViewController::accountAvatar() {
    return VantleAppDelegate::avatarImage();
}

bool AvatarSelectableViewController::accountHasAvatar() {
    return fileIsTheAccounts();
}

// The target captures this but calls avatarButtonPressed only while the weak pointer still locks.
// The indicator is centred on the button and hidden until a download starts.
void AvatarSelectableViewController::viewDidLoad() {
    TabRootScreen::viewDidLoad();
    m_avatarBtn->setContentMode(ui::ContentMode::ScaleAspectFit);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    m_avatarBtn->addTarget(
        ui::ControlEvent::TouchUpInside,
        [this, weak](ui::Control&) {
            if (weak.lock()) avatarButtonPressed();
        },
        this);
    view()->addSubview(m_avatarBtn);
    m_indicatorView->setCenter(m_avatarBtn->center());
    m_indicatorView->setHidden(true);
    view()->addSubview(m_indicatorView);
}

// A download is started here only when the account has no avatar file of its own and a user is
// signed in, and it is never throttled. The notification may arrive off the main thread, so the
// handler moves to the main thread before it touches any view.
void AvatarSelectableViewController::viewWillAppear(bool animated) {
    TabRootScreen::viewWillAppear(animated);
    showAvatar();
    if (!accountHasAvatar() && AppUserAuthentication::isAuthorized()) getUserAvatarFromVantleApp(false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    m_loginObserver = fnd::NotificationCenter::defaultCenter().addObserver(
        kAppUserDidAuthenticateNotification, nullptr, [this, weak](const fnd::Notification&) {
            auto run = [this, weak] {
                if (weak.lock()) VantleUserLogedIn();
            };
            if (fnd::isMainThread())
                run();
            else
                fnd::RunLoop::main().post(run);
        });
}

// Dropping the observer means a sign-in while this screen is hidden starts no download from it.
void AvatarSelectableViewController::viewDidDisappear(bool animated) {
    TabRootScreen::viewDidDisappear(animated);
    m_loginObserver.reset();
    // The popover lives in the window above every screen: it must not outstay this one.
    if (m_popover) {
        m_popover->dismissPopoverAnimated(false);
        m_popover.reset();
        m_imagePicker.reset();
    }
}

void AvatarSelectableViewController::VantleUserLogedIn() {
    showAvatar(); // another account: its picture, or the default one until it arrives
    getUserAvatarFromVantleApp(false);
}

void AvatarSelectableViewController::showAvatar() {
    const gfx::Image image = accountAvatar();
    m_avatarBtn->setImage(image, ui::ControlState::Normal);
    m_avatarBtn->setImage(image, ui::ControlState::Highlighted);
    m_indicatorView->stopAnimating();
    m_indicatorView->setHidden(true);
}

// Guards, in order: one download at a time; a throttled request (the refresh entry) is skipped if
// the previous download ended less than kRefreshInterval ago, with no limit before the first one;
// and an account photo still waiting for upload is never overwritten.
void AvatarSelectableViewController::getUserAvatarFromVantleApp(bool throttled) {
    if (m_isLoadingAvatar) return;
    if (throttled && m_lastLoadTime && fnd::clock().monotonic() - *m_lastLoadTime < kRefreshInterval) return;
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // A picked photo still waiting for its upload is the newest picture: keep it.
    if (fileIsTheAccounts() && defaults.boolForKey(kAvatarUploadPendingKey)) return;
    m_isLoadingAvatar = true;
    m_indicatorView->setHidden(false);
    m_indicatorView->startAnimating();

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The generation and the user are captured now and compared in downloadEnded, so a photo
    // picked or an account changed in the meantime makes this download be thrown away.
    const std::uint64_t generation = m_generation;
    const auto user = AppUserAuthentication::userId();
    fnd::runInBackground(
        [weak, generation, user] {
            const auto temp = downloadPath();
            // A leftover temporary file from an earlier run is removed first. A failure is only
            // logged, and the download goes ahead.
            fnd::logIfFailed("removing an earlier avatar download", fnd::removeItem(temp));
            bool decoded = false;
            // The download is decoded on the background thread, so a file that is not an image
            // never reaches the rename.
            if (VantleAPI::sharedAPI().getUserAvatarToPath(temp).value_or(false))
                decoded = gfx::Image::load(temp).has_value();
            // If the screen is gone by the time the result arrives, the temporary file is removed
            // there, since no one will rename it.
            fnd::RunLoop::main().post([weak, generation, user, decoded] {
                auto self = std::static_pointer_cast<AvatarSelectableViewController>(weak.lock());
                if (self)
                    self->downloadEnded(generation, user, decoded);
                else
                    fnd::logIfFailed("removing an avatar download nobody waits for",
                                     fnd::removeItem(downloadPath()));
            });
        },
        "avatar download");
}

void AvatarSelectableViewController::downloadEnded(std::uint64_t generation,
                                                   const std::optional<std::string>& user, bool decoded) {
    const auto temp = downloadPath();
    // Only a picture that decodes, for the account still signed in, and not older than a photo
    // picked meanwhile, replaces the file.
    if (decoded && generation == m_generation && user && user == AppUserAuthentication::userId()) {
        // The error_code overload does not throw. If the rename fails, the old avatar stays and
        // the owner and pending marks are left untouched.
        std::error_code error;
        std::filesystem::rename(temp, VantleAppDelegate::avatarImagePath(), error);
        if (!error) {
            auto& defaults = fnd::UserDefaults::standardUserDefaults();
            defaults.setString(kAvatarOwnerKey, *user);
            defaults.removeObjectForKey(kAvatarUploadPendingKey);
        }
    }
    // Runs on every outcome. After a successful rename nothing is left at this path.
    fnd::logIfFailed("removing the avatar download", fnd::removeItem(temp));
    showAvatar();
    // The throttle is measured from the end of a download, whether it succeeded or failed.
    m_lastLoadTime = fnd::clock().monotonic();
    m_isLoadingAvatar = false;
}

// The button order is fixed, and clickedButtonAtIndex depends on it: 0 full name, 1 refresh, 2
// library, and 3 camera only where a camera exists. Cancel is added last, and its index is read
// back.
void AvatarSelectableViewController::avatarButtonPressed() {
    std::vector<std::string> titles = {fnd::L("ActionSheet.Avatar.Fullname"),
                                       fnd::L("ActionSheet.Avatar.Refresh"), fnd::L("Choose from Library")};
    if (ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera))
        titles.push_back(fnd::L("Take Photo"));
    m_actionSheet = std::make_shared<ui::ActionSheet>(
        "",
        std::static_pointer_cast<ui::ActionSheetDelegate>(
            std::static_pointer_cast<AvatarSelectableViewController>(weak_from_this().lock())),
        std::nullopt, std::nullopt, titles);
    const long cancel = m_actionSheet->addButtonWithTitle(fnd::L("Cancel"));
    m_actionSheet->setCancelButtonIndex(cancel);
    // On a tablet the sheet points at the avatar; on a phone it slides up in the window.
    if (m_avatarBtn && m_avatarBtn->window())
        m_actionSheet->showFromRect(m_avatarBtn->bounds(), m_avatarBtn.get(), true);
    else if (auto* window = view()->window())
        m_actionSheet->showInView(window);
}

// Index 2 opens the photo library and any higher index that is not Cancel opens the camera,
// following the order built in avatarButtonPressed.
void AvatarSelectableViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long index) {
    if (index == sheet.cancelButtonIndex() || index < 0) return;
    if (index == 0) {
        changeFullname();
        return;
    }
    if (index == 1) {
        getUserAvatarFromVantleApp(true);
        return;
    }
    m_imagePicker = std::make_shared<ui::ImagePickerController>();
    m_imagePicker->setSourceType(index == 2 ? ui::ImagePickerSourceType::PhotoLibrary
                                            : ui::ImagePickerSourceType::Camera);
    m_imagePicker->setAllowsEditing(true);
    m_imagePicker->setDelegate(std::static_pointer_cast<ui::ImagePickerControllerDelegate>(
        std::static_pointer_cast<AvatarSelectableViewController>(weak_from_this().lock())));
    auto self = std::static_pointer_cast<AvatarSelectableViewController>(weak_from_this().lock());
    // If the popover cannot be presented, both the popover and the picker are dropped, so
    // closePicker and viewDidDisappear find nothing to dismiss.
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
        // The tablet shows the picker beside the picture it replaces.
        m_popover = std::make_shared<ui::PopoverController>(m_imagePicker);
        m_popover->setDelegate(std::static_pointer_cast<ui::PopoverControllerDelegate>(self));
        if (!m_popover->presentPopoverFromRect(m_avatarBtn->bounds(), m_avatarBtn.get(),
                                               ui::PopoverArrowDirectionAny, true)) {
            m_popover.reset();
            m_imagePicker.reset();
        }
        return;
    }
    // On a phone the picker is shown modally from the window's root view controller; closePicker
    // dismisses it through its presenter.
    if (auto* window = view()->window())
        if (auto root = window->rootViewController()) root->presentModalViewController(m_imagePicker, true);
}

// Only the edited image is written. Moving m_generation forward makes any download in flight be
// discarded in downloadEnded. The pending mark stays set if the upload fails, so downloads keep
// skipping the account's photo. If the write fails, nothing is recorded, but the avatar is shown
// again and the picker still closes.
void AvatarSelectableViewController::didFinishPickingImage(ui::ImagePickerController&,
                                                           const gfx::Image& edited, const gfx::Image&) {
    const auto path = VantleAppDelegate::avatarImagePath();
    const auto user = AppUserAuthentication::userId();
    if (edited.writePNG(path)) {
        ++m_generation; // a download on its way is older than this photo
        auto& defaults = fnd::UserDefaults::standardUserDefaults();
        if (user) defaults.setString(kAvatarOwnerKey, *user);
        defaults.setBool(kAvatarUploadPendingKey, true);
        fnd::runInBackground(
            [path, user] {
                const bool sent = VantleAPI::sharedAPI().postUserAvatar(path).value_or(false);
                if (!sent) return;
                fnd::RunLoop::main().post([user] {
                    // Uploaded: a later download may replace it again (if it is still this account's).
                    if (user == AppUserAuthentication::userId())
                        fnd::UserDefaults::standardUserDefaults().removeObjectForKey(kAvatarUploadPendingKey);
                });
            },
            "avatar upload");
    }
    showAvatar();
    closePicker();
}

void AvatarSelectableViewController::didCancel(ui::ImagePickerController&) {
    closePicker();
}

// Dismissals of any other popover are ignored.
void AvatarSelectableViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    if (&popover != m_popover.get()) return;
    m_popover.reset();
    m_imagePicker.reset();
}

// A popover is dismissed and dropped; otherwise a modal picker is dismissed through its presenter.
// The picker reference is cleared in both cases.
void AvatarSelectableViewController::closePicker() {
    if (m_popover) {
        m_popover->dismissPopoverAnimated(true);
        m_popover.reset();
    } else if (m_imagePicker) {
        if (auto* presenter = m_imagePicker->presentingViewController())
            presenter->dismissViewController(true);
    }
    m_imagePicker.reset();
}
