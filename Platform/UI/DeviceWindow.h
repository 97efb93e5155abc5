// DeviceWindow: the device's screen in a desktop window (SDL2), for a person to see and use the
// application with a mouse and a keyboard. It shows exactly what a screenshot shows (the same
// rendering of the whole screen, at the device's scale times the zoom) and turns input into the
// platform's own events: the left button is one finger (through the touch injector, so gestures,
// long presses, scrolling and the loupe behave as on the device), the wheel scrolls the view under
// the pointer, typed text and Return, Backspace, Tab and Escape go to the focused text input,
// Home sends the application to the background and back, media keys are remote-control events.
//
// One loop: the window's events are read on the main thread, as work the main run loop is woken
// for when the display connection has something to read (a watcher thread only waits on it).
// The screen is drawn again after a turn of the run loop that changed what it shows, at most 60
// times a second, and while animations run (FrameScheduler); an application whose timers change
// nothing on the screen draws nothing.
// Main thread only; owned by main() for the life of the window.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Graphics/Image.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ui {

inline constexpr const char* kDeviceWindowErrorDomain = "VantleDeviceWindow";
enum class DeviceWindowError { NoDisplay = 1, CannotOpen = 2 };

class DeviceWindow {
public:
    struct Options {
        std::string title;
        double zoom = 1; // window pixels per screen pixel
    };
    // Opens the window over the current screen; NoDisplay when there is no display to open it on.
    static fnd::Result<std::unique_ptr<DeviceWindow>> open(const Options& options);
    ~DeviceWindow();
    DeviceWindow(const DeviceWindow&) = delete;
    DeviceWindow& operator=(const DeviceWindow&) = delete;

    // The person closed the window (the application should end as the platform ends it).
    std::function<void()> onClose;
    // F12: the person asks for a screenshot of what the window shows.
    std::function<void()> onScreenshotKey;

    // The window's size in its own pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    // What the window shows now (the last frame drawn).
    const gfx::Image& lastFrame() const;
    // How many frames have been drawn (tests).
    std::uint64_t framesDrawn() const;
    // Reads and handles the window's pending events now (the watcher asks the loop for this);
    // answers how many of them can change what the screen shows.
    std::size_t pumpEvents();
    // Draws the screen now.
    void present();

    struct Impl;

private:
    explicit DeviceWindow(std::shared_ptr<Impl> impl);
    // Shared with the run loop's callbacks, which hold it weakly.
    std::shared_ptr<Impl> m_impl;
};

} // namespace ui
