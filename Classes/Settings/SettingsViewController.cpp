#include "Classes/Settings/SettingsViewController.h"

#include "Platform/Foundation/Bundle.h"

SettingsViewController::SettingsViewController() {
    setTitle(fnd::L("Settings"));
    applyTabBarItem();
}
