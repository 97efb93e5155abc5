#include "Platform/UI/DeviceWindow.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/FrameScheduler.h"
#include "Platform/UI/NotificationBanner.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker, the fuller list the graphics library's weak one leaves room for: SDL's video
// start-up opens a D-Bus connection (screen saver, input methods) whose library keeps buffers it never
// frees, and Xlib keeps a few blocks of its own, however the window is closed. Fontconfig's and
// Pango's caches stay theirs, as there.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\nleak:libdbus-1.so\nleak:libX11.so\n"
           "leak:libXext.so\nleak:libXi.so\nleak:libXrandr.so\nleak:libXcursor.so\nleak:libXfixes.so\n"
           "leak:libXss.so\nleak:libxkbcommon.so\n";
}

#include <dlfcn.h>

namespace {
// SDL opens its X11 extension libraries itself and closes them when its video ends; the blocks
// they keep then point into code no longer mapped, which no suppression can name. Held open for
// the process's life, they keep their names for the leak report.
void keepSDLsX11LibrariesMapped() {
    for (const char* name : {"libXext.so.6", "libXcursor.so.1", "libXi.so.6", "libXfixes.so.3",
                             "libXrandr.so.2", "libXss.so.1", "libxkbcommon.so.0"})
        dlopen(name, RTLD_LAZY | RTLD_NODELETE);
}
} // namespace
#endif

namespace ui {

namespace {

// Points scrolled per notch of the mouse wheel.
constexpr double kWheelStep = 40;

// The file descriptor of the display connection, when the video driver has one we can wait on.
int displayConnectionFD(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

ScrollView* scrollViewAt(gfx::Point screenPoint) {
    Window* window = Window::windowAtPoint(screenPoint);
    if (!window) return nullptr;
    const gfx::Point inWindow = window->convertPointFrom(screenPoint - window->frame().origin, nullptr);
    for (View* v = window->hitTest(inWindow, nullptr); v; v = v->superview())
        if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->isScrollEnabled()) return scroll;
    return nullptr;
}

// What the window shows while the application is in the background: its last screen dimmed, with
// the application's name, so that the person sees where it went and that Home or a click brings it
// back.
gfx::Image awayFrame(const gfx::Image& screen) {
    const gfx::Size size = screen.size();
    gfx::Context ctx(size, screen.scale());
    ctx.drawImage(screen, gfx::Point{0, 0});
    ctx.setFillColor(gfx::Color::black().withAlpha(0.7));
    ctx.fillRect({{0, 0}, size});
    text::TextStyle style;
    style.font = gfx::Font::boldSystemFont(24);
    style.color = gfx::Color::white();
    style.alignment = text::TextAlignment::Center;
    style.numberOfLines = 0;
    style.lineBreakMode = text::LineBreakMode::WordWrap;
    const std::string name =
        fnd::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName").value_or("Vantle");
    const gfx::Size used = text::measureText(name, style, {size.width - 40, text::kUnlimited});
    text::drawText(ctx, name, {20, (size.height - used.height) / 2, size.width - 40, used.height}, style);
    // A notification's banner is the system's, not the application's: it stands undimmed.
    if (const auto& banner = Application::shared().notificationBanner())
        NotificationBanner::draw(ctx, *banner, size.width);
    return ctx.makeImage();
}

} // namespace

struct DeviceWindow::Impl : std::enable_shared_from_this<DeviceWindow::Impl> {
    SDL_Window* window = nullptr;
    double zoom = 1;
    double renderScale = 2; // screen scale x zoom
    gfx::Image frame;
    // Draws the screen when it changed; a turn that changed nothing on it (an idle timer, a read
    // of the display that found nothing for the application) draws nothing.
    std::shared_ptr<FrameScheduler> frames;
    TouchInjector finger;
    bool mouseDown = false;
    DeviceWindow* owner = nullptr;

    // The watcher: waits on the display connection and asks the main loop to read it.
    std::thread watcher;
    int wakePipe[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable pumped;
    bool pumpPending = false;
    bool stopping = false;
    std::shared_ptr<fnd::Timer> pollTimer; // only when the driver gives no connection to wait on

    ~Impl() {
        stopWatcher();
        if (pollTimer) pollTimer->invalidate();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        for (int fd : wakePipe)
            if (fd >= 0) ::close(fd);
    }

    void startWatcher(int fd) {
        if (::pipe(wakePipe) != 0) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        watcher = std::thread([this, fd, weak] {
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) continue;
                if (fds[1].revents) return;
                {
                    std::unique_lock lock(mutex);
                    if (stopping) return;
                    pumpPending = true;
                }
                fnd::RunLoop::main().post([weak] {
                    if (auto self = weak.lock(); self && self->owner) self->owner->pumpEvents();
                });
                // The main loop reads everything that is there before the connection is watched again.
                std::unique_lock lock(mutex);
                pumped.wait(lock, [&] { return !pumpPending || stopping; });
                if (stopping) return;
            }
        });
    }

    void stopWatcher() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        pumped.notify_all();
        if (wakePipe[1] >= 0) {
            const char c = 0;
            [[maybe_unused]] auto n = ::write(wakePipe[1], &c, 1);
        }
        if (watcher.joinable()) watcher.join();
    }

    gfx::Point toScreen(int x, int y) const {
        const double perPoint = renderScale;
        return {x / perPoint, y / perPoint};
    }

    // Whether the event can change what the screen shows.
    bool handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
            closed();
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                closed();
                return true;
            }
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) blit();
            return false;
        case SDL_MOUSEBUTTONDOWN:
            // A click on a notification's banner opens it, as a tap on the device does, from the
            // background too; it touches nothing under the banner.
            if (e.button.button == SDL_BUTTON_LEFT && !mouseDown &&
                onBanner(toScreen(e.button.x, e.button.y))) {
                Application::shared().openPresentedLocalNotification();
                // The application's state is no view's change: the dimmed screen goes now.
                if (frames) frames->drawNow();
                return true;
            }
            // In the background a click is the way back, as a second Home is; it touches nothing.
            if (e.button.button == SDL_BUTTON_LEFT &&
                Application::shared().applicationState() == ApplicationState::Background) {
                comeBack();
                return true;
            }
            if (e.button.button == SDL_BUTTON_LEFT && !mouseDown) {
                mouseDown = true;
                finger.touchDown(toScreen(e.button.x, e.button.y));
                return true;
            }
            return false;
        case SDL_MOUSEMOTION:
            if (!mouseDown || !(e.motion.state & SDL_BUTTON_LMASK)) return false;
            finger.moveTo(toScreen(e.motion.x, e.motion.y));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && mouseDown) {
                mouseDown = false;
                finger.moveTo(toScreen(e.button.x, e.button.y));
                finger.touchUp();
                return true;
            }
            return false;
        case SDL_MOUSEWHEEL: {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            if (auto* scroll = scrollViewAt(toScreen(mx, my))) {
                const gfx::Point lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
                gfx::Point p = scroll->contentOffset();
                p.y = std::clamp(p.y - e.wheel.y * kWheelStep, lo.y, std::max(lo.y, hi.y));
                p.x = std::clamp(p.x + e.wheel.x * kWheelStep, lo.x, std::max(lo.x, hi.x));
                scroll->setContentOffset(p, false);
                return true;
            }
            return false;
        }
        case SDL_TEXTINPUT:
            if (!dynamic_cast<TextInput*>(Responder::currentFirstResponder())) return false;
            Keyboard::shared().type(e.text.text);
            return true;
        case SDL_KEYDOWN:
            key(e.key.keysym.sym);
            return true;
        default:
            return false;
        }
    }

    static bool onBanner(gfx::Point screenPoint) {
        const auto& banner = Application::shared().notificationBanner();
        return banner && NotificationBanner::frame(*banner, Screen::mainScreen().bounds().width())
                             .contains(screenPoint);
    }

    void comeBack() {
        auto& app = Application::shared();
        app.enterForeground();
        app.becomeActive();
        // The application's state is no view's change: the dimmed screen goes now.
        if (frames) frames->drawNow();
    }

    void closed() {
        if (owner && owner->onClose) owner->onClose();
    }

    void key(SDL_Keycode sym) {
        auto& keyboard = Keyboard::shared();
        auto& app = Application::shared();
        const bool typing = dynamic_cast<TextInput*>(Responder::currentFirstResponder()) != nullptr;
        switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (typing) keyboard.pressReturn();
            break;
        case SDLK_BACKSPACE:
            if (typing) keyboard.backspace();
            break;
        case SDLK_TAB:
            keyboard.pressTab();
            break;
        case SDLK_ESCAPE:
            if (typing) keyboard.pressEscape();
            break;
        case SDLK_HOME:
            // The device's home button: away to the background, and back on the second press.
            if (app.applicationState() == ApplicationState::Background) {
                comeBack();
            } else {
                app.enterBackground();
                if (frames) frames->drawNow(); // dimmed under the application's name
            }
            break;
        case SDLK_F12:
            if (owner && owner->onScreenshotKey) owner->onScreenshotKey();
            break;
        case SDLK_AUDIOPLAY:
            app.sendRemoteControlEvent(EventSubtype::RemoteControlTogglePlayPause);
            break;
        case SDLK_AUDIOSTOP:
            app.sendRemoteControlEvent(EventSubtype::RemoteControlPause);
            break;
        case SDLK_AUDIONEXT:
            app.sendRemoteControlEvent(EventSubtype::RemoteControlNextTrack);
            break;
        case SDLK_AUDIOPREV:
            app.sendRemoteControlEvent(EventSubtype::RemoteControlPreviousTrack);
            break;
        default:
            break;
        }
    }

    // Copies the last frame into the window.
    void blit() {
        if (frame.isNull() || !window) return;
        cairo_surface_t* s = frame.cairoSurface();
        cairo_surface_flush(s);
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(s), cairo_image_surface_get_width(s),
            cairo_image_surface_get_height(s), 32, cairo_image_surface_get_stride(s),
            SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* dst = SDL_GetWindowSurface(window);
        if (src && dst) {
            SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
            SDL_Rect r{0, 0, std::min(src->w, dst->w), std::min(src->h, dst->h)};
            SDL_BlitSurface(src, &r, dst, &r);
            SDL_UpdateWindowSurface(window);
        }
        if (src) SDL_FreeSurface(src);
    }

    // Renders the whole screen into the window.
    void draw() {
        frame = Window::renderScreen(renderScale);
        // In the background the device shows no application: the screen dims under its name.
        if (Application::shared().applicationState() == ApplicationState::Background)
            frame = awayFrame(frame);
        blit();
        // Drawing may have read events into the connection's queue without the connection becoming
        // readable again: look at them now; what they change is drawn at the next frame.
        if (owner && owner->pumpEvents() > 0) frames->turnEnded();
    }
};

fnd::Result<std::unique_ptr<DeviceWindow>> DeviceWindow::open(const Options& options) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return fnd::fail(kDeviceWindowErrorDomain, static_cast<long>(DeviceWindowError::NoDisplay),
                         "no display to open a window on: DISPLAY (or WAYLAND_DISPLAY) is not set");
    // Left to itself SDL falls back to another video driver when the display does not answer (a
    // stale DISPLAY over ssh), and the window opens where nobody sees it: only the drivers of the
    // displays named are tried (SDL_VIDEODRIVER set by the user still decides).
    const std::string drivers = std::string(x11 && *x11 ? "x11" : "") +
                                (x11 && *x11 && wayland && *wayland ? "," : "") +
                                (wayland && *wayland ? "wayland" : "");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // The window's pixels go to the display as they are (shared memory on X11): left to itself SDL
    // would start an OpenGL renderer for the copy, which with a software driver keeps threads busy
    // for every frame and holds memory for nothing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#if defined(__SANITIZE_ADDRESS__)
    keepSDLsX11LibrariesMapped();
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fnd::fail(kDeviceWindowErrorDomain, static_cast<long>(DeviceWindowError::NoDisplay),
                         std::string("cannot open the display ") + (x11 && *x11 ? x11 : wayland) + ": " +
                             SDL_GetError());
    auto impl = std::make_shared<Impl>();
    impl->zoom = options.zoom > 0 ? options.zoom : 1;
    impl->renderScale = Screen::mainScreen().scale() * impl->zoom;
    const gfx::Rect screen = Screen::mainScreen().bounds();
    const int w = static_cast<int>(std::lround(screen.width() * impl->renderScale));
    const int h = static_cast<int>(std::lround(screen.height() * impl->renderScale));
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                    h, SDL_WINDOW_SHOWN);
    if (!impl->window) {
        const std::string why = SDL_GetError();
        impl.reset();
        return fnd::fail(kDeviceWindowErrorDomain, static_cast<long>(DeviceWindowError::CannotOpen),
                         "cannot open a window: " + why);
    }
    SDL_StartTextInput();
    auto shared = impl;
    auto holder = std::unique_ptr<DeviceWindow>(new DeviceWindow(std::move(impl)));
    shared->owner = holder.get();
    std::weak_ptr<Impl> weak = shared;
    shared->frames = FrameScheduler::start([weak] {
        if (auto self = weak.lock()) self->draw();
    });
    const int fd = displayConnectionFD(shared->window);
    if (fd >= 0) {
        shared->startWatcher(fd);
    } else {
        // No connection to wait on: look at the window's events at the frame rate.
        shared->pollTimer = fnd::RunLoop::main().scheduleTimer(
            FrameScheduler::kFrameInterval, true, shared, [weak](fnd::Timer&) {
                if (auto self = weak.lock(); self && self->owner) self->owner->pumpEvents();
            });
    }
    holder->present();
    return holder;
}

DeviceWindow::DeviceWindow(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

DeviceWindow::~DeviceWindow() {
    m_impl->owner = nullptr;
    m_impl->stopWatcher();
}

int DeviceWindow::pixelWidth() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_impl->window, &w, &h);
    return w;
}

int DeviceWindow::pixelHeight() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(m_impl->window, &w, &h);
    return h;
}

const gfx::Image& DeviceWindow::lastFrame() const {
    return m_impl->frame;
}

std::uint64_t DeviceWindow::framesDrawn() const {
    return m_impl->frames->framesDrawn();
}

std::size_t DeviceWindow::pumpEvents() {
    auto& s = *m_impl;
    std::size_t changes = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (s.handle(e)) ++changes;
    {
        std::lock_guard lock(s.mutex);
        s.pumpPending = false;
    }
    s.pumped.notify_all();
    return changes;
}

void DeviceWindow::present() {
    m_impl->frames->drawNow();
}

} // namespace ui
