// Window: the root of a view tree on the screen, with a level (normal, status bar, alert), the key
// window, a root view controller, touch dispatch (recognisers first, then the touched view) and
// rendering of one window or the whole screen to images and PNG files.
// Main thread only. Held by shared_ptr by whoever makes it (the application delegate); the
// application object lists windows by plain pointer while they live.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/UI/View.h"

#include <filesystem>
#include <memory>

namespace ui {

class ViewController;

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
public:
    // The main screen's bounds by default. A new window is hidden until made visible.
    Window();
    explicit Window(const gfx::Rect& frame);
    ~Window() override;

    double windowLevel() const { return m_level; }
    void setWindowLevel(double l);
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    std::shared_ptr<ViewController> rootViewController() const { return m_root; }
    // The controller's view fills the window below the status bar and resizes with it; the old
    // root's view leaves. Appearance calls follow when the window is visible.
    void setRootViewController(std::shared_ptr<ViewController> vc);

    Window* window() const override { return const_cast<Window*>(this); }

    // Dispatches a touch event: new touches are hit-tested, recognisers of the touched view and
    // its ancestors see each touch first, then the view (unless a recogniser took it).
    void sendEvent(Event& event);

    // The frontmost visible window under a screen point (the one a finger there touches).
    static Window* windowAtPoint(gfx::Point screenPoint);

    // Layout runs once per turn of the run loop for windows with views that need it.
    void scheduleLayoutPass();
    static void layoutAllWindows();

    // This window's picture at `scale` (the main screen's when 0).
    gfx::Image render(double scale = 0);
    // The whole screen: visible windows by level (and order of creation), the status bar on top
    // unless hidden. Lays out first.
    static gfx::Image renderScreen(double scale = 0);
    static fnd::Status writeScreenshotPNG(const std::filesystem::path& path, double scale = 0);

    void setHidden(bool h) override;

    // Moves on whenever a view in this window changes what it shows (drawing, geometry, alpha,
    // visibility, subviews); a picture of the window taken at one value is still right while the
    // value stays (animations in flight aside).
    std::uint64_t contentGeneration() const { return m_contentGeneration; }
    // Moves on whenever anything the whole screen shows may have changed: a view in any window (as
    // above), a window shown, hidden, restacked or gone, the keyboard or the status bar shown or
    // hidden. A screen drawn at one value is still right while it stays, animations aside; a window
    // on the desktop draws again only when it moved.
    static std::uint64_t screenGeneration() { return s_screenGeneration; }
    static void noteScreenChange() { ++s_screenGeneration; }

private:
    friend class View;
    std::uint64_t m_contentGeneration = 0;
    static inline std::uint64_t s_screenGeneration = 0;
    double m_level = kWindowLevelNormal;
    std::shared_ptr<ViewController> m_root;
    std::uint64_t m_order = 0;
    friend class ViewRenderer;
};

} // namespace ui
