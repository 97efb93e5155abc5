// AvatarSelectableViewController: base of the screens that show the user's avatar on a button and
// let the user change it. It downloads the account's avatar when there is none on the device or
// when the user asks for a refresh (at most every 30 seconds), and saves and uploads a picked
// photo. Its action sheet also offers a name change, which the subclass provides.
//
// The avatar file is only ever replaced by a picture that decodes: a download goes to a temporary
// file, is decoded, and only then renamed over the avatar. The file belongs to the account that
// owned it when it was written; another account sees the default picture until its own arrives.
// A picked photo that has not been uploaded yet is never replaced by a download.
// Main thread only.
#pragma once

#include "Classes/App/TabRootScreen.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/PopoverController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fnd {
class ObserverToken;
}
namespace ui {
class ActivityIndicatorView;
class Button;
} // namespace ui

// User-defaults keys: the account whose picture the avatar file holds, and whether that picture
// was picked on this device and has not reached the service yet.
inline constexpr const char* kAvatarOwnerKey = VantleAppDelegate::kAvatarOwnerKey;
inline constexpr const char* kAvatarUploadPendingKey = "VantleAvatarUploadPending";

class AvatarSelectableViewController : public TabRootScreen,
                                       public ui::ActionSheetDelegate,
                                       public ui::ImagePickerControllerDelegate,
                                       public ui::PopoverControllerDelegate {
public:
    static constexpr double kRefreshInterval = 30;

    AvatarSelectableViewController();
    ~AvatarSelectableViewController() override;

    // Puts the account's avatar (or the default picture) on the button, stops the indicator.
    void showAvatar();
    // Starts a download of the account's avatar (throttled: not within 30 s of the last one).
    void getUserAvatarFromVantleApp(bool throttled);
    // The avatar button's action: the action sheet.
    void avatarButtonPressed();
    // The name change offered by the sheet; the subclass provides it.
    virtual void changeFullname() {}
    void VantleUserLogedIn();

    const std::shared_ptr<ui::Button>& avatarBtn() const { return m_avatarBtn; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const { return m_indicatorView; }
    bool isLoadingAvatar() const { return m_isLoadingAvatar; }
    const std::shared_ptr<ui::ActionSheet>& actionSheet() const { return m_actionSheet; }
    const std::shared_ptr<ui::ImagePickerController>& imagePicker() const { return m_imagePicker; }
    // The tablet's popover around the picker, while it is shown.
    const std::shared_ptr<ui::PopoverController>& popover() const { return m_popover; }

    // The avatar of the signed-in account as the button shows it: the file when it is theirs.
    static gfx::Image accountAvatar();
    static bool accountHasAvatar();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- ActionSheetDelegate ---
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
    // --- ImagePickerControllerDelegate ---
    void didFinishPickingImage(ui::ImagePickerController& picker, const gfx::Image& edited,
                               const gfx::Image& original) override;
    void didCancel(ui::ImagePickerController& picker) override;
    // --- PopoverControllerDelegate: a tap beside the tablet's picker closes it like a cancel ---
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

protected:
    // Subclasses place these in their own layout.
    std::shared_ptr<ui::Button> m_avatarBtn;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicatorView;

private:
    void downloadEnded(std::uint64_t generation, const std::optional<std::string>& user, bool decoded);
    void closePicker();

    bool m_isLoadingAvatar = false;
    // Monotonic time when the last download ended.
    std::optional<double> m_lastLoadTime;
    // Bumped by a picked photo: a download started before it must not replace it.
    std::uint64_t m_generation = 0;
    std::unique_ptr<fnd::ObserverToken> m_loginObserver;
    std::shared_ptr<ui::ActionSheet> m_actionSheet;
    std::shared_ptr<ui::ImagePickerController> m_imagePicker;
    std::shared_ptr<ui::PopoverController> m_popover;
};
