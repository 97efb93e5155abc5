// NotificationBanner: how the system shows a local notification delivered while the application is
// not active — a dark bar over the top of the screen with the application's name and the
// notification's text, for a few seconds. The application object decides when one shows (and
// opens it when the user taps it); this draws it over the screen, in screenshots and in the device
// window alike. Main thread only; no state of its own.
#pragma once

#include "Platform/Graphics/Context.h"
#include "Platform/UI/Application.h"

namespace ui {

class NotificationBanner {
public:
    // How long a banner stays up (the system's own, not the application's choice).
    static constexpr double kShowSeconds = 5;
    static constexpr double kHeight = 40;

    // Where the banner stands on a screen of that width (screen points).
    static gfx::Rect frame(double screenWidth) { return {0, 0, screenWidth, kHeight}; }
    // Draws the banner of `note` over the top of a screen of that width.
    static void draw(gfx::Context& ctx, const LocalNotification& note, double screenWidth);
};

} // namespace ui
