/*
 * Fills a tab screen's tab-bar item from its title and image names, and clears its background so
 * the tab shows through.
 */
#include "Classes/App/TabRootScreen.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/View.h"

std::string TabRootScreen::imageNameWithSuffix(const std::string& name, const std::string& suffix) {
    // The last dot marks the extension, so "a.b.png" gives "a.b_highlight.png"; a name with no dot
    // just gets the suffix appended.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

void TabRootScreen::applyTabBarItem() {
    ui::TabBarItem& item = tabBarItem();
    item.title = title();
    const std::string icon = iconImageName();
    // An image that cannot be found leaves that part of the item as it was.
    if (auto image = gfx::Image::named(icon)) item.image = *image;
    if (auto selected = gfx::Image::named(imageNameWithSuffix(icon, selectedIconImageNameSuffix())))
        item.selectedImage = *selected;
}

void TabRootScreen::loadView() {
    ui::ViewController::loadView();
    // The tab's background shows through until the screen draws its own content.
    if (ui::View* v = viewIfLoaded()) v->setBackgroundColor(gfx::Color::clear());
}
