// ProfileViewController: the root screen of the profile tab. The profile itself is not part of
// this build yet: the screen is the tab's empty page with its title and tab image.
// Main thread only; owned by the profile tab's navigation controller.
#pragma once

#include "Classes/App/TabRootScreen.h"

class ProfileViewController : public TabRootScreen {
public:
    ProfileViewController();
    std::string iconImageName() const override { return "tabbar_profile.png"; }
};
