// SettingsViewController: the root screen of the settings tab. Builds its table from the settings
// resource, shows the application's name, version and copyright under it, and carries out the
// actions of "Action" rows anywhere in the tree: support and feedback mail, the settings reset,
// the service's account page and the help pages. Main thread only; owned by the settings tab's
// navigation controller.
#pragma once

#include "Classes/Settings/SettingsSetsViewController.h"

#include "Platform/UI/AlertView.h"

class SettingsViewController : public SettingsSetsViewController, public ui::AlertViewDelegate {
public:
    static constexpr long kResetAlertTag = 11004;
    static constexpr const char* kIconImageName = "tabbar_settings.png";

    SettingsViewController();

    // The row lookup other parts of the application use (main 0 is the section names).
    static std::optional<SettingRow> getSettingDictionaryFrom(int mainIndex, int subIndex) {
        return SettingsDescription::getSettingDictionaryFrom(mainIndex, subIndex);
    }

    void viewDidLoad() override;
    void settingChanged(const fnd::Notification& note) override;
    void handleActions(const SettingRow& row) override;
    // Resets every setting. Settings also hold the account's records, so the account is signed out
    // completely (the keychain included) and the login screen comes up; the question says so.
    void resetSettings();

    // The support or feedback mail as a "mailto:" address (subject from the strings key).
    static std::string mailURL(const std::string& subjectKey);
    const std::shared_ptr<ui::Label>& footerLabel() const { return m_footerLabel; }
    const std::shared_ptr<ui::AlertView>& resetAlert() const { return m_resetAlert; }

    // ui::AlertViewDelegate
    void didDismissWithButtonIndex(ui::AlertView& alert, long index) override;

private:
    void sendMail(const std::string& subjectKey);
    void openAccountPage();

    std::shared_ptr<ui::Label> m_footerLabel;
    std::shared_ptr<ui::AlertView> m_resetAlert;
};
