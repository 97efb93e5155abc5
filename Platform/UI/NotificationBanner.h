// NotificationBanner: how the system shows a local notification delivered while the application is
// not active — a dark bar over the top of the screen with the application's name and the
// notification's text, for a few seconds. The text takes up to two lines, as a phone's banner gives
// it, and is cut short only beyond them; the bar is as tall as the lines it shows. The application
// object decides when one shows (and opens it when the user taps it); this draws it over the screen,
// in screenshots and in the device window alike. Main thread only; no state of its own.
#pragma once

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"

namespace ui {

class NotificationBanner {
public:
    // How long a banner stays up (the system's own, not the application's choice).
    static constexpr double kShowSeconds = 5;
    // The lines of the notification's text a banner shows; the last one shown ends in "…" when the
    // text needs more.
    static constexpr int kMostTextLines = 2;

    // Where the banner of `note` stands on a screen of that width (screen points).
    static gfx::Rect frame(const LocalNotification& note, double screenWidth);
    // The lines the notification's text takes whole on a screen of that width (it is cut short when
    // that is more than kMostTextLines).
    static int textLines(const LocalNotification& note, double screenWidth);
    // Draws the banner of `note` over the top of a screen of that width.
    static void draw(gfx::Context& ctx, const LocalNotification& note, double screenWidth);
};

} // namespace ui
