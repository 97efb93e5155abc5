// The application's own navigation-bar buttons (titled and arrow back buttons, titled and image
// buttons on either side) and the logo title, installed on a screen's navigation item so that
// every screen has the same bar. Main thread only; keeps no state beyond the views it makes.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>

// A screen that does more than pop when its back button is pressed (the reader stops its audio
// first) derives from this as well as from its controller class.
class CustomBackButtonHandler {
public:
    virtual ~CustomBackButtonHandler() = default;
    virtual void backButtonPressed() = 0;
};

// Bar button geometry, in points.
inline constexpr double kCustomBarButtonHeight = 30;
inline constexpr double kCustomBackButtonExtraWidth = 26; // around the title of the back button
inline constexpr double kSmallBackButtonExtraWidth = 24;  // around the arrow
inline constexpr double kCustomTitledButtonExtraWidth = 24;
inline constexpr double kCustomImageButtonExtraWidth = 16;
inline constexpr int kBarButtonLeftCap = 14;

// The target of both back buttons: a screen's own handler when it has one, else a pop.
void backButtonPressed(ui::ViewController& vc);
// Pops the screen's navigation controller, animated (what a back button does by default).
void popBackAnimated(ui::ViewController& vc);

// With at least two screens on the stack, the titled back button named after the screen below.
void setCustomBackButton(ui::ViewController& vc);
void setCustomBackButtonWithTitle(ui::ViewController& vc, const std::string& title);
// With at least two screens on the stack, the arrow back button.
void setSmallBackButton(ui::ViewController& vc);
void setLogoAsNavigationItemTitle(ui::ViewController& vc);
void setNavigationItemTitleView(ui::ViewController& vc, std::shared_ptr<ui::View> view);

// A plain bar button firing `action` on touch up inside.
std::shared_ptr<ui::Button> getCustomButton(std::function<void()> action);
std::shared_ptr<ui::BarButtonItem> getCustomButtonItemWithName(const std::string& title,
                                                               std::function<void()> action);
std::shared_ptr<ui::BarButtonItem> getCustomButtonItemWithImage(const gfx::Image& image,
                                                                std::function<void()> action);
void setCustomRightButtonWithName(ui::ViewController& vc, const std::string& title,
                                  std::function<void()> action);
void setCustomRightButtonWithImage(ui::ViewController& vc, const gfx::Image& image,
                                   std::function<void()> action);
void setCustomLeftButtonWithName(ui::ViewController& vc, const std::string& title,
                                 std::function<void()> action);
void setCustomLeftButtonWithImage(ui::ViewController& vc, const gfx::Image& image,
                                  std::function<void()> action);
