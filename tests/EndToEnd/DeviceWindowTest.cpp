// The built vantle in its desktop window on an X server of the test's own (Xvfb): what the window
// shows is what the application draws, pixel for pixel; clicks are touches (the help pages' dots and
// start button, the guest sign-up and the third tab); closing the window ends the application normally;
// without a display the window is refused with exit code 2.
#include "Platform/UI/DeviceWindow.h"
#include "Main/CommandLine.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "tests/EndToEnd/EndingChecks.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A server starting, a tool running, a picture being written: sure to end, so waited for until only
// a hang would take longer.
const auto kHung = std::chrono::milliseconds(std::int64_t(testing_support::kHungAfterSeconds * 1000));

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The environment with DISPLAY set (or removed when display is empty).
std::vector<std::string> environmentWith(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

pid_t spawn(std::vector<std::string> args, const std::string& display, const fs::path& out,
            const fs::path& err) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = environmentWith(display);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An X server of the test's own, on a display number nobody uses.
class XServer {
public:
    // The server picks a free display number itself (-displayfd writes it to its standard output),
    // so tests running side by side never share a server.
    XServer(const fs::path& logs) {
        const fs::path out = logs / "xvfb.out";
        m_pid = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1280x24", "-nolisten", "tcp"}, "",
                      out, logs / "xvfb.err");
        if (m_pid < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + kHung;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = readText(out);
            if (!text.empty() && text.back() == '\n') {
                const std::string number = text.substr(0, text.find_first_not_of("0123456789"));
                if (!number.empty()) {
                    m_display = ":" + number;
                    if (Display* d = XOpenDisplay(m_display.c_str())) {
                        XCloseDisplay(d);
                        return;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        m_display.clear();
        stop();
    }
    ~XServer() { stop(); }
    const std::string& display() const { return m_display; }

private:
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            waitExit(m_pid, 5s);
            m_pid = -1;
        }
    }
    std::string m_display;
    pid_t m_pid = -1;
};

class DeviceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (the set-up installs it)";
    }
    fs::path dir() const { return m_dir.path(); }
    // Runs a helper program on the test's display; its standard output.
    std::string tool(std::vector<std::string> args, const std::string& display) {
        const auto out = dir() / "tool.out";
        const pid_t pid = spawn(std::move(args), display, out, dir() / "tool.err");
        if (pid < 0) return {};
        const auto code = waitExit(pid, kHung);
        if (!code) {
            // One left running (a capture holding the server) would hold up every later call.
            ::kill(pid, SIGKILL);
            waitExit(pid, 5s);
        }
        if (code != 0) return {};
        return readText(out);
    }
    // This process's application made fresh on a phone, on the real clock, with a white window.
    static std::shared_ptr<ui::Window> freshApplication() {
        fnd::setClock(nullptr);
        fnd::RunLoop::main().bindToCurrentThread();
        fnd::RunLoop::main().reset();
        ui::Application::shared().reset();
        ui::Animator::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        auto window = std::make_shared<ui::Window>();
        window->setBackgroundColor(gfx::Color::white());
        return window;
    }
    // A fresh application (above) whose window holds a view of the screen's size that counts the
    // taps reaching it; shown, the application active.
    static std::shared_ptr<ui::Window> tapCountingApplication(int& taps) {
        auto window = freshApplication();
        auto area = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 480});
        area->addGestureRecognizer(
            std::make_shared<ui::TapGestureRecognizer>([&taps](ui::GestureRecognizer& g) {
                if (g.state() == ui::GestureState::Ended) ++taps;
            }));
        window->addSubview(area);
        window->makeKeyAndVisible();
        ui::Application::shared().becomeActive();
        return window;
    }
    // The brightness of a screen pixel (device pixels: points x 2) in what the window shows.
    static int frameBrightness(const ui::DeviceWindow& shown, int px, int py) {
        const auto p = shown.lastFrame().pixel(px, py);
        return (int(p.r) + int(p.g) + int(p.b)) / 3;
    }
    // The X id of this process's device window, found by its title.
    std::string windowId(const std::string& title, const std::string& display) {
        const std::string found =
            tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, display);
        return found.empty() ? std::string() : std::to_string(std::stoul(found));
    }
    // xdotool runs in its own thread while this one keeps the main loop turning; then the loop turns
    // until what the input brings about has come (`until`), however long the machine takes to show it.
    bool drive(const std::string& display, std::vector<std::string> args,
               const std::function<bool()>& until) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            tool(std::move(args), display);
            done = true;
            // The loop may be asleep with nothing due: the end of xdotool wakes it.
            fnd::RunLoop::main().post([] {});
        });
        fnd::RunLoop::main().runUntil([&] { return done.load(); }, testing_support::kHungAfterSeconds);
        t.join();
        return fnd::RunLoop::main().runUntil(until, testing_support::kHungAfterSeconds);
    }
    testing_support::TempFolder m_dir;
};

// Sends the window manager's "close" to a window, as a title bar's close button does.
bool closeWindow(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

// Pixels that differ between two pictures of the same size (every pixel when the sizes differ).
long differingPixels(const gfx::Image& a, const gfx::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    long n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) ++n;
        }
    return n;
}

TEST_F(DeviceWindowTest, TheWindowShowsWhatTheApplicationDrawsAndClicksAreTouches) {
    XServer x(dir());
    ASSERT_FALSE(x.display().empty()) << readText(dir() / "xvfb.err");
    const fs::path shots = dir() / "shots";
    const pid_t app = spawn({VANTLE_EXECUTABLE, "--window", "--profile", "phone", "--home",
                             (dir() / "home").string(), "--shots", shots.string()},
                            x.display(), dir() / "vantle.out", dir() / "vantle.err");
    ASSERT_GT(app, 0);
    const std::string found =
        tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Vantle"}, x.display());
    ASSERT_FALSE(found.empty()) << readText(dir() / "vantle.err");
    const unsigned long window = std::stoul(found);
    const std::string id = std::to_string(window);

    // The geometry is the device's pixels: 640 x 960 for the phone at scale 2.
    const std::string geometry = tool({"xdotool", "getwindowgeometry", id}, x.display());
    EXPECT_NE(geometry.find("640x960"), std::string::npos) << geometry;

    int shotsTaken = 0;
    // The application's own picture (F12) and the X server's picture of the window, same moment.
    auto compare = [&](const char* moment) -> gfx::Image {
        SCOPED_TRACE(moment);
        tool({"xdotool", "mousemove", "--window", id, "630", "20"}, x.display());
        tool({"xdotool", "key", "F12"}, x.display());
        const fs::path own = shots / ("window-" + std::to_string(++shotsTaken) + ".png");
        const auto deadline = std::chrono::steady_clock::now() + kHung;
        while (!fs::exists(own) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(fs::exists(own));
        const fs::path captured = dir() / ("captured-" + std::to_string(shotsTaken) + ".png");
        tool({"import", "-window", id, "png:" + captured.string()}, x.display());
        auto a = gfx::Image::load(own);
        auto b = gfx::Image::load(captured);
        EXPECT_TRUE(a && b);
        if (!a || !b) return {};
        EXPECT_EQ(differingPixels(*a, *b), 0);
        return *a;
    };
    auto click = [&](int px, int py) {
        tool({"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1"},
             x.display());
    };

    std::this_thread::sleep_for(4s); // the launch and the service's welcome message
    const gfx::Image first = compare("the welcome");
    click(320, 540); // the welcome's OK
    std::this_thread::sleep_for(1500ms);
    for (int page = 1; page < 6; ++page) { // the help pages: the right side of the dots to the last
        click(600, 916);
        std::this_thread::sleep_for(600ms);
    }
    click(320, 908); // its start button; the covers close and open onto the login
    std::this_thread::sleep_for(2500ms);
    click(320, 900); // continue as a guest
    std::this_thread::sleep_for(5s);
    click(400, 912); // the third tab
    std::this_thread::sleep_for(2s);
    const gfx::Image tabs = compare("the third tab");
    EXPECT_GT(differingPixels(first, tabs), 10000) << "the clicks changed the screen";

    // Closing the window ends the application as the platform does: exit 0, terminated, store intact.
    ASSERT_TRUE(closeWindow(x.display(), window));
    const auto code = waitExit(app, 30s);
    if (!code) ::kill(app, SIGKILL);
    ASSERT_EQ(code, 0) << readText(dir() / "vantle.err");
    EXPECT_NE(readText(dir() / "vantle.out").find("vantle: the application has ended"), std::string::npos);
    const fs::path store = dir() / "home/Library/Application Support/Vantle.sqlite";
    ASSERT_TRUE(fs::exists(store));
    const std::string check = tool({"python3", "-c",
                                    "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('pragma "
                                    "integrity_check').fetchone()[0])",
                                    store.string()},
                                   "");
    EXPECT_EQ(check, "ok\n");
}

// The learner's last minute in the window (fifteen seconds played, a word looked up), then the
// window closed while the script waits: the application ends as it does at a script's end, the
// listening kept and the word sent, and the run counts as a normal end.
TEST_F(DeviceWindowTest, ClosingTheWindowKeepsTheListeningAndSendsTheLastWord) {
    XServer x(dir());
    ASSERT_FALSE(x.display().empty()) << readText(dir() / "xvfb.err");
    testing_support::ServiceDoubleProcess::Options options;
    // The storylets the executable's own loopback service would serve.
    options.dataDir = vantle::parseCommandLine({}).value().sampleData;
    auto service = testing_support::ServiceDoubleProcess::start(options);
    ASSERT_TRUE(service) << service.error().describe();
    const fs::path home = dir() / "home", shots = dir() / "shots";
    const fs::path script = ending_checks::listenThenEnd(dir() / "ending.vantle", "wait 600\n");
    const pid_t app = spawn({VANTLE_EXECUTABLE, "--window", "--home", home.string(), "--shots",
                             shots.string(), "--script", script.string(), "--service", (*service)->baseURL()},
                            x.display(), dir() / "vantle.out", dir() / "vantle.err");
    ASSERT_GT(app, 0);
    const std::string found =
        tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Vantle"}, x.display());
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (!fs::exists(shots / "listening.png") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    const bool ready = fs::exists(shots / "listening.png");
    const bool closed = !found.empty() && closeWindow(x.display(), std::stoul(found));
    const auto code = waitExit(app, 60s);
    if (!code) ::kill(app, SIGKILL);
    ASSERT_TRUE(ready && closed) << readText(dir() / "vantle.err");
    ASSERT_EQ(code, 0) << readText(dir() / "vantle.err");
    EXPECT_GE(ending_checks::listeningTime(home), 14.0);
    EXPECT_TRUE(ending_checks::wordsOnService(**service).contains(ending_checks::kLastWord));
}

// Sets an environment variable for the scope of a test.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct Rows : ui::TableViewDataSource {
    long numberOfRows(ui::TableView&, long) override { return 100; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath ip) override {
        auto cell = tv.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell->textLabel().setText("Row " + std::to_string(ip.row));
        return cell;
    }
};

// The window in this process, driven by the X server's own input (xdotool): a drag with the mouse
// scrolls a table, a held button is a long press, both through the application's gesture handling
// on the real clock.
TEST_F(DeviceWindowTest, ADragScrollsATableAndAHeldButtonIsALongPress) {
    XServer x(dir());
    ASSERT_FALSE(x.display().empty());
    EnvironmentVariable display("DISPLAY", x.display());
    auto window = freshApplication();
    auto table = std::make_shared<ui::TableView>(gfx::Rect{0, 20, 320, 300});
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    window->addSubview(table);
    auto pressArea = std::make_shared<ui::View>(gfx::Rect{0, 330, 320, 150});
    pressArea->setBackgroundColor(gfx::Color::gray(0.8));
    int pressesBegan = 0;
    int pressesEnded = 0;
    pressArea->addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([&](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureState::Began) ++pressesBegan;
            if (g.state() == ui::GestureState::Ended) ++pressesEnded;
        }));
    window->addSubview(pressArea);
    window->makeKeyAndVisible();
    table->reloadData();

    auto shown = ui::DeviceWindow::open({"Vantle test", 1});
    ASSERT_TRUE(shown) << shown.error().describe();
    const std::string id = windowId("Vantle test", x.display());
    ASSERT_FALSE(id.empty());

    // A drag upwards over the table (device pixels: points x 2).
    drive(x.display(), {"xdotool", "mousemove", "--window", id,          "320",      "560", "mousedown",
                        "1",       "sleep",     "0.05",     "mousemove", "--window", id,    "320",
                        "500",     "sleep",     "0.05",     "mousemove", "--window", id,    "320",
                        "400",     "sleep",     "0.05",     "mousemove", "--window", id,    "320",
                        "240",     "sleep",     "0.05",     "mouseup",   "1"},
          [&] { return table->contentOffset().y > 50; });
    EXPECT_GT(table->contentOffset().y, 50) << "the drag scrolled the table";

    // The button held still over the grey area: a long press. It is held until the application has
    // seen the press begin, however long a loaded machine takes to turn its loop, then let go.
    drive(x.display(), {"xdotool", "mousemove", "--window", id, "320", "800", "mousedown", "1"},
          [&] { return pressesBegan > 0; });
    drive(x.display(), {"xdotool", "mouseup", "1"}, [&] { return pressesEnded > 0; });
    EXPECT_EQ(pressesBegan, 1);
    EXPECT_EQ(pressesEnded, 1);
    EXPECT_GT((*shown)->framesDrawn(), 1u);

    shown->reset();
    window.reset();
    fnd::RunLoop::main().reset();
    ui::Application::shared().reset();
}

// A display that does not answer (a stale DISPLAY over ssh): the window is refused with the
// display's name, rather than opened through another video driver where nobody sees it.
TEST_F(DeviceWindowTest, WithADisplayThatDoesNotAnswerTheWindowIsRefused) {
    std::string display;
    for (int n = 190; n < 230 && display.empty(); ++n) {
        const std::string name = ":" + std::to_string(n);
        if (Display* d = XOpenDisplay(name.c_str()))
            XCloseDisplay(d);
        else
            display = name;
    }
    ASSERT_FALSE(display.empty()) << "every display number answers";
    const pid_t app =
        spawn({VANTLE_EXECUTABLE, "--window", "--no-service", "--home", (dir() / "home").string()}, display,
              dir() / "vantle.out", dir() / "vantle.err");
    ASSERT_GT(app, 0);
    const auto code = waitExit(app, 30s);
    if (!code) {
        ::kill(app, SIGKILL);
        waitExit(app, 5s);
    }
    EXPECT_EQ(code, 2);
    EXPECT_NE(readText(dir() / "vantle.err").find("cannot open the display " + display), std::string::npos)
        << readText(dir() / "vantle.err");
}

// Home sends the application to the background: the window then shows the screen dimmed under the
// application's name, and the next click brings it back without touching what lies under the pointer.
TEST_F(DeviceWindowTest, HomeDimsTheWindowAndAClickBringsTheApplicationBack) {
    XServer x(dir());
    ASSERT_FALSE(x.display().empty());
    EnvironmentVariable display("DISPLAY", x.display());
    int taps = 0;
    auto window = tapCountingApplication(taps);

    auto shown = ui::DeviceWindow::open({"Vantle home", 1});
    ASSERT_TRUE(shown) << shown.error().describe();
    const std::string id = windowId("Vantle home", x.display());
    ASSERT_FALSE(id.empty());
    auto brightness = [&](int px, int py) { return frameBrightness(**shown, px, py); };

    (*shown)->present();
    EXPECT_GT(brightness(40, 40), 240) << "the white screen";
    auto lit = [&] { // the name, in white across the middle
        long pixels = 0;
        for (int px = 0; px < 640; ++px)
            for (int py = 430; py < 530; ++py)
                if (brightness(px, py) > 200) ++pixels;
        return pixels;
    };
    auto state = [] { return ui::Application::shared().applicationState(); };
    drive(x.display(), {"xdotool", "key", "--window", id, "Home"}, [&] {
        return state() == ui::ApplicationState::Background && brightness(40, 40) < 100 && lit() > 100;
    });
    EXPECT_EQ(state(), ui::ApplicationState::Background);
    EXPECT_LT(brightness(40, 40), 100) << "dimmed";
    EXPECT_GT(lit(), 100);

    drive(x.display(), {"xdotool", "mousemove", "--window", id, "320", "200", "click", "1"},
          [&] { return state() == ui::ApplicationState::Active && brightness(40, 40) > 240; });
    EXPECT_EQ(ui::Application::shared().applicationState(), ui::ApplicationState::Active);
    EXPECT_EQ(taps, 0) << "the click only woke the application";
    EXPECT_GT(brightness(40, 40), 240);

    shown->reset();
    window.reset();
    fnd::RunLoop::main().reset();
    ui::Application::shared().reset();
}

// A notification delivered while the application is in the background: its banner stands undimmed
// over the top of the dimmed window, and a click on it opens it (the delegate hears of it while
// the application is still inactive, then it becomes active) without touching what lies under it.
TEST_F(DeviceWindowTest, AClickOnANotificationsBannerOpensIt) {
    XServer x(dir());
    ASSERT_FALSE(x.display().empty());
    EnvironmentVariable display("DISPLAY", x.display());
    int taps = 0;
    auto window = tapCountingApplication(taps);
    struct Opened : ui::ApplicationDelegate {
        std::vector<std::string> ids;
        void didReceiveLocalNotification(ui::Application& app, const ui::LocalNotification& n) override {
            if (app.applicationState() == ui::ApplicationState::Inactive)
                if (const auto* id = n.userInfo.at("NewsID").string()) ids.push_back(*id);
        }
    };
    auto delegate = std::make_shared<Opened>();
    ui::Application::shared().setDelegate(delegate);

    auto shown = ui::DeviceWindow::open({"Vantle banner", 1});
    ASSERT_TRUE(shown) << shown.error().describe();
    const std::string id = windowId("Vantle banner", x.display());
    ASSERT_FALSE(id.empty());
    auto brightness = [&](int px, int py) { return frameBrightness(**shown, px, py); };
    // White pixels in the banner's band of what the window shows (its text).
    auto bannerText = [&] {
        long white = 0;
        for (int px = 160; px < 640; ++px)
            for (int py = 44; py < 76; ++py)
                if (brightness(px, py) > 220) ++white;
        return white;
    };

    auto state = [] { return ui::Application::shared().applicationState(); };
    drive(x.display(), {"xdotool", "key", "--window", id, "Home"},
          [&] { return state() == ui::ApplicationState::Background && brightness(40, 400) < 100; });
    ASSERT_EQ(state(), ui::ApplicationState::Background);
    EXPECT_EQ(bannerText(), 0);
    ui::LocalNotification note;
    note.alertBody = "A Library With No Books is downloaded";
    note.userInfo["NewsID"] = "1005";
    ui::Application::shared().presentLocalNotificationNow(note);
    fnd::RunLoop::main().runUntil([&] { return bannerText() > 50; }, testing_support::kHungAfterSeconds);
    EXPECT_GT(bannerText(), 50) << "the banner's text, undimmed";
    EXPECT_LT(brightness(40, 400), 100) << "the screen under it dimmed";

    drive(x.display(), {"xdotool", "mousemove", "--window", id, "320", "40", "click", "1"}, [&] {
        return !delegate->ids.empty() && state() == ui::ApplicationState::Active &&
               !ui::Application::shared().notificationBanner() && brightness(40, 400) > 240;
    });
    EXPECT_EQ(delegate->ids, std::vector<std::string>{"1005"});
    EXPECT_EQ(ui::Application::shared().applicationState(), ui::ApplicationState::Active);
    EXPECT_EQ(taps, 0) << "the click opened the notification only";
    EXPECT_FALSE(ui::Application::shared().notificationBanner());
    EXPECT_GT(brightness(40, 400), 240) << "the application's screen again";

    shown->reset();
    window.reset();
    fnd::RunLoop::main().reset();
    ui::Application::shared().reset();
}

TEST_F(DeviceWindowTest, WithoutADisplayTheWindowIsRefused) {
    const pid_t app =
        spawn({VANTLE_EXECUTABLE, "--window", "--no-service", "--home", (dir() / "home").string()}, "",
              dir() / "vantle.out", dir() / "vantle.err");
    ASSERT_GT(app, 0);
    EXPECT_EQ(waitExit(app, 30s), 2);
    EXPECT_NE(readText(dir() / "vantle.err").find("DISPLAY"), std::string::npos)
        << readText(dir() / "vantle.err");
}

} // namespace
