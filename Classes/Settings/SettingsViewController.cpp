#include "Classes/Settings/SettingsViewController.h"

#include "Classes/Views/MFMailComposeViewControllerCustomize.h"
#include "Classes/Views/UIWebViewObserver.h"

#include "Classes/API/AppUserAuthViewController.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/App/TabRootScreen.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Settings/SettingsWebViewController.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Classes/Views/ResetHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

namespace {

// A row without Key, or with a non-string Key, gives "" and so matches no action.
std::string keyOf(const SettingRow& row) {
    const auto it = row.find("Key");
    return it == row.end() ? std::string() : it->second.asString().value_or("");
}

} // namespace

SettingsViewController::SettingsViewController() : SettingsSetsViewController(ui::TableViewStyle::Grouped) {
    setTitle(fnd::L("Settings"));
    ui::TabBarItem& item = tabBarItem();
    item.title = title();
    // Both tab images are optional: a missing file leaves that image unset; the selected one is
    // named with the _highlight suffix.
    if (auto image = gfx::Image::named(kIconImageName)) item.image = *image;
    if (auto selected = gfx::Image::named(TabRootScreen::imageNameWithSuffix(kIconImageName, "_highlight")))
        item.selectedImage = *selected;
}

void SettingsViewController::viewDidLoad() {
    SettingsSetsViewController::viewDidLoad();
    // A resource that fails to load becomes an empty table rather than an error.
    fnd::Array sections = SettingsDescription::loadResource().value_or(fnd::Array{});
    if (!sections.empty()) {
        setSectionsArray(namesOf(sections.front()));
        sections.erase(sections.begin());
    }
    SettingsDescription::removeUnsupportedItem(sections, kSettingsTarget);
    setSectionData(std::move(sections));

    // The label is kept in m_footerLabel as well as handed to the table as its footer.
    m_footerLabel = std::make_shared<ui::Label>(gfx::Rect{0, 0, 320, 70});
    m_footerLabel->setBackgroundColor(gfx::Color::clear());
    m_footerLabel->setOpaque(false);
    m_footerLabel->setNumberOfLines(4);
    m_footerLabel->setTextAlignment(text::TextAlignment::Center);
    m_footerLabel->setTextColor(gfx::Color::rgb255(38, 38, 38));
    m_footerLabel->setFont(gfx::Font("Trebuchet MS", 14));
    m_footerLabel->setText(fnd::format("%@ v%@\n%@", {AppInfoHelper::appName(), AppInfoHelper::appVersion(),
                                                      AppInfoHelper::copyrightInfo()}));
    tableView()->setTableFooterView(m_footerLabel);
}

void SettingsViewController::settingChanged(const fnd::Notification&) {
    // Every setting change is written at once, not only when the screen leaves; a failed write is
    // only logged.
    fnd::logIfFailed("saving the settings", fnd::UserDefaults::standardUserDefaults().synchronize());
}

void SettingsViewController::handleActions(const SettingRow& row) {
    const std::string key = keyOf(row);
    // Keys are compared exactly; an Action row with any other Key does nothing.
    if (key == "support") {
        sendMail("mail.title.support");
    } else if (key == "feedback") {
        sendMail("mail.title.feedback");
    } else if (key == "ResetSettings") {
        // The alert is kept in m_resetAlert until dismissed and reports to this screen; Reset,
        // listed after Cancel, arrives as index 1.
        m_resetAlert = std::make_shared<ui::AlertView>(
            fnd::L("Reset All Settings"),
            fnd::L("Should all settings be reset to default?") + "\n" + fnd::L("settings.reset.signsOut"),
            self<ui::AlertViewDelegate>(), fnd::L("Cancel"), std::vector<std::string>{fnd::L("Reset")});
        // The tag lets didDismissWithButtonIndex tell this alert from others reporting to the same
        // delegate.
        m_resetAlert->setTag(kResetAlertTag);
        m_resetAlert->show();
    } else if (key == "VantleAppUserSettings") {
        openAccountPage();
    } else if (key == "vantleHelp") {
        // Without an app delegate the help row does nothing.
        if (auto* app = VantleAppDelegate::appDelegate()) app->presentHelpViewController(true);
    }
}

std::string SettingsViewController::mailURL(const std::string& subjectKey) {
    const auto& device = ui::Device::current();
    // The localized subject is a format filled with the app name, then the version.
    const std::string subject =
        fnd::format(fnd::L(subjectKey), {AppInfoHelper::appName(), AppInfoHelper::appVersion()});
    const std::string body =
        fnd::format("\nModel: %@ (%@)\nOS: %@ %@\n", {device.model(), VantleAppDelegate::hwMachine(),
                                                      device.systemName(), device.systemVersion()});
    const std::string address =
        BuildSettings::shared() ? BuildSettings::shared()->supportAddress : std::string();
    // Subject and body are escaped so their spaces and newlines fit inside the mailto query; the
    // address is escaped with "@" passed as the extra argument.
    return "mailto:" + fnd::percentEscape(address, "@") + "?subject=" + fnd::percentEscape(subject) +
           "&body=" + fnd::percentEscape(body);
}

void SettingsViewController::sendMail(const std::string& subjectKey) {
    // Without mail on the device the rows do nothing.
    if (!ui::currentDeviceProfile().canSendMail) return;
    // The device profile decides whether mail rows act at all; this second check only chooses
    // between the composer and the mail URL.
    if (!ui::MailComposeViewController::canSendMail()) {
        // No composer can keep the message: the system's mail handler gets it.
        ui::Application::shared().openURL(mailURL(subjectKey));
        return;
    }
    // The composer is built from the same mailto URL, so both paths carry the same address,
    // subject and body; a null composer means nothing is shown.
    auto composer =
        UIWebViewObserver::getMailComposeViewControllerWithURL(mailURL(subjectKey), mailComposerDismisser());
    if (composer) presentViewController(composer, true);
}

void SettingsViewController::openAccountPage() {
    auto page = SettingsWebViewController::accountPage();
    // With no account page there is nothing to push.
    if (!page) return;
    if (auto* nav = navigationController()) nav->pushViewController(page, true);
}

void SettingsViewController::resetSettings() {
    ResetHelper::sharedHelper().resetSettings();
    // The user id and token stay in the keychain while the account's names went with the settings:
    // sign out completely rather than leave calls signed as an account the screens no longer show.
    ResetHelper::sharedHelper().clearUserLoginInfo();
    // logout comes after the stored login info is cleared, so nothing of the old account is left
    // for it.
    AppUserAuthViewController::logout();
    // If the view exists, the table shows the default values at once.
    if (isViewLoaded()) tableView()->reloadData();
}

void SettingsViewController::didDismissWithButtonIndex(ui::AlertView& alert, long index) {
    // Only the Reset button of the reset alert acts; Cancel, or any other alert, only gets the
    // selection cleared below.
    if (alert.tag() == kResetAlertTag && index == 1) {
        resetSettings();
        // The stack returns to the settings root before the login screen is presented.
        if (auto* nav = navigationController()) nav->popToRootViewController(true);
        if (auto* app = VantleAppDelegate::appDelegate()) app->presentLoginViewController();
    }
    if (isViewLoaded())
        if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRow(*selected, true);
    // The kept alert is released only when it is the one dismissed, so the pointer does not
    // outlive it.
    if (&alert == m_resetAlert.get()) m_resetAlert.reset();
}
