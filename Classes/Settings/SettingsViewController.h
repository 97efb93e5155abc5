// SettingsViewController: the root screen of the settings tab. The settings tables are not part
// of this build yet: the screen is the tab's empty page with its title and tab image.
// Main thread only; owned by the settings tab's navigation controller.
#pragma once

#include "Classes/App/TabRootScreen.h"

class SettingsViewController : public TabRootScreen {
public:
    SettingsViewController();
    std::string iconImageName() const override { return "tabbar_settings.png"; }
};
