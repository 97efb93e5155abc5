/*
 * Shows the signed-in account as a single grouped-table row that is built once and then cached;
 * the row holds the avatar image, a caption and the displayed name. The avatar view is created in
 * viewDidLoad, and cellForRow adds it to the cell, so viewDidLoad must run first. Each
 * viewWillAppear refreshes the avatar image and the name label. The right bar button calls logout.
 * For an unauthorized user that presents login; otherwise it asks for confirmation, and a
 * confirmed didDismissWithButtonIndex clears the stored login info, signs out, pops to the root
 * and presents login.
 */
#include "Classes/Settings/AccountInformationViewController.h"

#include "Classes/API/AppUserAuthViewController.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Views/ResetHelper.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace {

// Both label kinds share this styling: transparent, shrinking to fit their width down to 13
// points, with a white shadow one point below the text.
void styleLabel(ui::Label& label) {
    label.setBackgroundColor(gfx::Color::clear());
    label.setOpaque(false);
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumFontSize(13);
    label.setShadowColor(gfx::Color::white());
    label.setShadowOffset({0, 1});
}

} // namespace

AccountInformationViewController::AccountInformationViewController()
    : SettingsCommonViewController(ui::TableViewStyle::Grouped) {
    setTitle(fnd::L("Account"));
}

// The caption style is grey (0.4) bold 15-point text; callers set the text and replace the frame.
std::shared_ptr<ui::Label> AccountInformationViewController::labelWithFrame(const gfx::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    styleLabel(*label);
    label->setTextColor(gfx::Color::gray(0.4));
    label->setFont(gfx::Font::boldSystemFont(15));
    return label;
}

// The value style is blue, regular and right-aligned, so the end of the name lines up with the
// frame's right edge.
std::shared_ptr<ui::Label> AccountInformationViewController::detailLabelWithFrame(const gfx::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    styleLabel(*label);
    label->setTextColor(gfx::Color{0, 0.6, 1, 1});
    label->setFont(gfx::Font::systemFont(15));
    label->setTextAlignment(text::TextAlignment::Right);
    return label;
}

// A present, non-empty nickname wins. A missing or empty one falls back to a localized text,
// chosen by whether the session is a guest's.
std::string AccountInformationViewController::displayedName() {
    const auto nickname = AppUserAuthentication::nickname();
    if (nickname && !nickname->empty()) return *nickname;
    return fnd::L(AppUserAuthentication::isGuest() ? "user.info.nickname.guest" : "user.info.nickname.empty");
}

void AccountInformationViewController::viewDidLoad() {
    SettingsCommonViewController::viewDidLoad();
    // The button closure holds only a weak reference, so the bar button does not keep this screen
    // alive, and a tap after the screen is gone does nothing.
    std::weak_ptr<AccountInformationViewController> weak = self<AccountInformationViewController>();
    setCustomRightButtonWithName(*this, fnd::L("ログアウト"), [weak] {
        if (auto screen = weak.lock()) screen->logout();
    });
    setSectionsArray({"アカウント"});
    // The view is made here rather than in cellForRow so that viewWillAppear can set its image
    // before the cell exists. Its 72-point square at 8,8 fits inside the 92-point row.
    m_avatarImageView = std::make_shared<ui::ImageView>(gfx::Rect{8, 8, 72, 72});
    m_avatarImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    auto& layer = m_avatarImageView->layer();
    layer.shadowColor = gfx::Color::black();
    layer.shadowOffset = {1, 1};
    layer.shadowOpacity = 0.3;
    layer.shadowRadius = 1.8;
}

void AccountInformationViewController::viewWillAppear(bool animated) {
    SettingsCommonViewController::viewWillAppear(animated);
    // This runs on each appearance, so a changed avatar or nickname shows when the user comes
    // back. The value label exists only after cellForRow has run, hence the null check; reloadData
    // then asks for the row again and gets the cached cell.
    m_avatarImageView->setImage(VantleAppDelegate::avatarImage());
    m_avatarImageView->setFrame({8, 8, 72, 72});
    if (m_valueLabel) m_valueLabel->setText(displayedName());
    tableView()->reloadData();
}

std::shared_ptr<ui::TableViewCell> AccountInformationViewController::cellForRow(ui::TableView&,
                                                                                ui::IndexPath) {
    // The single row's cell is built once and returned on every later call, so later updates go
    // through the stored labels and the cell is never rebuilt.
    if (m_accountCell) return m_accountCell;
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setBackgroundColor(gfx::Color::clear());
    auto background = std::make_shared<ui::ImageView>(
        gfx::Image::named("accountinfo_header_bg.png").value_or(gfx::Image()));
    background->setContentMode(ui::ContentMode::ScaleToFill);
    cell->setBackgroundView(background);
    cell->contentView().setBackgroundColor(gfx::Color::clear());
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;

    // The caption is sized to its text but capped at 100 points, and the value label takes the
    // remaining room from 90 + captionWidth up to x = 290. Example: a caption 70 wide puts the
    // value at x 160 with width 130.
    m_captionLabel = labelWithFrame({90, 13, 100, 20});
    m_captionLabel->setText(fnd::L("ログインID"));
    const double captionWidth = std::min(100.0, m_captionLabel->sizeThatFits({0, 0}).width);
    m_captionLabel->setFrame({90, 13, captionWidth, 20});
    m_valueLabel = detailLabelWithFrame({190, 13, 100, 20});
    m_valueLabel->setFrame({90 + captionWidth, 13, 200 - captionWidth, 20});
    m_valueLabel->setText(displayedName());

    cell->contentView().addSubview(m_avatarImageView);
    cell->contentView().addSubview(m_captionLabel);
    cell->contentView().addSubview(m_valueLabel);
    m_accountCell = cell;
    return cell;
}

void AccountInformationViewController::login() {
    if (auto* app = VantleAppDelegate::appDelegate()) app->presentLoginViewController();
}

void AccountInformationViewController::logout() {
    // An unauthorized user gets the login screen instead of a confirmation, so the same button
    // also serves to log in.
    if (!AppUserAuthentication::isAuthorized()) {
        login();
        return;
    }
    // The alert is stored so it stays alive while shown, and it is tagged so the dismissal
    // callback can recognize it.
    m_logoutAlert = std::make_shared<ui::AlertView>(
        fnd::L("Confirm to Logout"), fnd::L("Are you sure you want to logout?"),
        self<ui::AlertViewDelegate>(), fnd::L("Cancel"), std::vector<std::string>{fnd::L("OK")});
    m_logoutAlert->setTag(kLogoutAlertTag);
    m_logoutAlert->show();
}

void AccountInformationViewController::didDismissWithButtonIndex(ui::AlertView& alert, long index) {
    // Confirmation needs both the logout tag and a button other than cancel. The stored alert is
    // released before the early return, so a cancelled alert is not kept either.
    const bool confirmed = alert.tag() == kLogoutAlertTag && index != alert.cancelButtonIndex();
    if (&alert == m_logoutAlert.get()) m_logoutAlert.reset();
    if (!confirmed) return;
    // This keeps the controller alive through the steps below, since popping the navigation stack
    // can drop the navigation controller's reference to it.
    auto keepAlive = shared_from_this();
    // Stored login info is cleared before the authentication logout; then the stack returns to its
    // root and the login screen is presented.
    ResetHelper::sharedHelper().clearUserLoginInfo();
    AppUserAuthViewController::logout();
    if (auto* nav = navigationController()) nav->popToRootViewController(true);
    login();
}
