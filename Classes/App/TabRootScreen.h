// TabRootScreen: what the tab bar asks of the root screen of each tab - the name of its tab
// image and the suffix of the selected variant ("tabbar_home.png" + "_highlight" gives
// "tabbar_home_highlight.png"). Main thread only.
#pragma once

#include "Platform/UI/ViewController.h"

#include <optional>
#include <string>

class TabRootScreen : public ui::ViewController {
public:
    virtual std::string iconImageName() const = 0;
    virtual std::string selectedIconImageNameSuffix() const { return "_highlight"; }
    virtual std::optional<std::string> landscapeIconImageNameSuffix() const { return std::nullopt; }

    // Fills the controller's tab item from the image names above (title: the screen's title).
    void applyTabBarItem();
    // "name.png" + suffix -> "name<suffix>.png".
    static std::string imageNameWithSuffix(const std::string& name, const std::string& suffix);

    void loadView() override;
};
