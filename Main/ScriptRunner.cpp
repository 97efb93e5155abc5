#include "Main/ScriptRunner.h"

#include "Classes/Dictionary/LocalDictHelper.h"
#include "Main/ScriptStorylets.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>

namespace vantle {
namespace {

// On the manual clock, how long replies and background jobs may take before time moves anyway.
constexpr double kWorkSettleSeconds = 10;
// A manual wait moves the clock in spans of this much, looking at the interrupt flag in between.
constexpr double kManualSlice = 10;

std::unexpected<fnd::Error> commandError(const ScriptCommand& c, std::string message) {
    return fnd::fail(kScriptRunErrorDomain, c.line, std::move(message));
}

// "2 s", "0.5 s": as the script wrote it.
std::string seconds(double s) {
    std::ostringstream out;
    out << s << " s";
    return out.str();
}

} // namespace

ScriptRunner::ScriptRunner(std::filesystem::path shotsDir, std::function<fnd::Status()> launch,
                           std::ostream& log)
    : m_shotsDir(std::move(shotsDir)), m_launch(std::move(launch)), m_log(log) {}

fnd::Status ScriptRunner::run(const std::vector<ScriptCommand>& commands) {
    auto& loop = fnd::RunLoop::main();
    if (commands.empty() || commands.front().kind != CommandKind::Launch) {
        if (auto launched = m_launch(); !launched) return launched;
        loop.runUntilIdle();
    }
    for (const auto& c : commands) {
        if (wasInterrupted()) return {};
        if (auto done = execute(c); !done) return done;
        loop.runUntilIdle();
    }
    return {};
}

// A manual clock moves through every due timer on the way (the run loop's stepping), after the
// replies and background jobs that are out have come back (within a bounded real time), so a
// script shows the same screens on both clocks; real time is waited for.
void ScriptRunner::passTime(double seconds) {
    auto& loop = fnd::RunLoop::main();
    if (dynamic_cast<fnd::ManualClock*>(fnd::currentClock().get())) {
        if (!fnd::waitForWorkInProgress(kWorkSettleSeconds))
            m_log << "wait: work still in progress after " << kWorkSettleSeconds << " s; time moves on\n";
        // Stepping through every due timer on the way, a long wait takes real time too.
        double left = seconds;
        do {
            const double span = std::min(left, kManualSlice);
            loop.runFor(span);
            left -= span;
        } while (left > 0 && !wasInterrupted());
        return;
    }
    // Real time: the loop sleeps until its next timer or a post; an interrupt (whose signal thread
    // posts to the loop) ends the wait at once, with no polling in between.
    const double end = fnd::clock().monotonic() + seconds;
    loop.runUntil([&] { return wasInterrupted() || fnd::clock().monotonic() >= end; }, seconds);
}

fnd::Status ScriptRunner::execute(const ScriptCommand& c) {
    auto& app = ui::Application::shared();
    switch (c.kind) {
    case CommandKind::Launch:
        return m_launch();
    case CommandKind::Tap:
        m_finger.tap({c.x, c.y});
        return {};
    case CommandKind::Press:
        m_finger.touchDown({c.x, c.y});
        passTime(c.seconds);
        m_finger.touchUp();
        return {};
    case CommandKind::Type: {
        if (!dynamic_cast<ui::TextInput*>(ui::Responder::currentFirstResponder()))
            return commandError(c, "nothing takes typing (tap a text field first)");
        ui::Keyboard::shared().type(c.argument);
        return {};
    }
    case CommandKind::Wait:
        passTime(c.seconds);
        return {};
    case CommandKind::Shot: {
        std::filesystem::path path = c.argument;
        if (path.is_relative()) path = m_shotsDir / path;
        if (auto made = fnd::createDirectories(path.parent_path()); !made)
            return commandError(c, "cannot make " + path.parent_path().string() + ": " +
                                       made.error().describe());
        if (auto written = ui::Window::writeScreenshotPNG(path); !written)
            return commandError(c, "cannot write " + path.string() + ": " + written.error().describe());
        m_shots.push_back(path);
        m_log << "shot: " << path.string() << "\n";
        if (m_shotObserver) return m_shotObserver(path);
        return {};
    }
    case CommandKind::Background:
        app.enterBackground();
        return {};
    case CommandKind::Foreground:
        app.enterForeground();
        app.becomeActive();
        return {};
    case CommandKind::Drag: {
        // The finger moves in steps of a sixtieth of a second, as a real one is sampled.
        const int steps = std::max(2, int(c.seconds * 60));
        m_finger.touchDown({c.x, c.y});
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            passTime(c.seconds / steps);
            m_finger.moveTo({c.x + (c.toX - c.x) * t, c.y + (c.toY - c.y) * t});
        }
        m_finger.touchUp();
        return {};
    }
    case CommandKind::Service: {
        if (!m_serviceControl)
            return commandError(c, "no loopback service to tell (it runs without --service/--no-service)");
        if (auto told = m_serviceControl(c.name, c.argument); !told)
            return commandError(c, "the service did not take it: " + told.error().describe());
        return {};
    }
    case CommandKind::Open: {
        // Another application opening the URL brings this one forward first.
        const bool wasBackground = app.applicationState() == ui::ApplicationState::Background;
        if (wasBackground) app.enterForeground();
        if (!app.handleOpenURL(c.argument))
            m_log << "line " << c.line << ": the application did not take " << c.argument << "\n";
        if (wasBackground) app.becomeActive();
        return {};
    }
    case CommandKind::Remote: {
        static const std::map<std::string, ui::EventSubtype> subtypes = {
            {"play", ui::EventSubtype::RemoteControlPlay},
            {"pause", ui::EventSubtype::RemoteControlPause},
            {"toggle", ui::EventSubtype::RemoteControlTogglePlayPause},
            {"next", ui::EventSubtype::RemoteControlNextTrack},
            {"previous", ui::EventSubtype::RemoteControlPreviousTrack},
        };
        // Like a headset's button: dropped while nothing in the application listens for it.
        if (!app.sendRemoteControlEvent(subtypes.at(c.argument)))
            m_log << "line " << c.line << ": nothing receives remote-control events now\n";
        return {};
    }
    case CommandKind::Key: {
        auto& keyboard = ui::Keyboard::shared();
        if (c.argument == "tab") {
            keyboard.pressTab();
            return {};
        }
        if (!dynamic_cast<ui::TextInput*>(ui::Responder::currentFirstResponder()))
            return commandError(c, "no text field has the focus (tap one first)");
        if (c.argument == "return")
            keyboard.pressReturn();
        else if (c.argument == "backspace")
            keyboard.backspace();
        else
            keyboard.pressEscape();
        return {};
    }
    case CommandKind::Clear:
        if (!dynamic_cast<ui::TextInput*>(ui::Responder::currentFirstResponder()))
            return commandError(c, "no text field has the focus (tap one first)");
        ui::Keyboard::shared().clearFocusedText();
        return {};
    case CommandKind::Lookup:
        // The local dictionary's look-up as the reader's pop-up makes it: the word is counted into
        // the word book (on the main loop's next turn).
        (void)LocalDictHelper::sharedHelper().getDefinitionByWord(c.argument, 1);
        return {};
    case CommandKind::Down:
        if (m_finger.isDown()) return commandError(c, "the finger is already down (up first)");
        m_finger.touchDown({c.x, c.y});
        return {};
    case CommandKind::Move:
        if (!m_finger.isDown()) return commandError(c, "no finger is down (down first)");
        m_finger.moveTo({c.x, c.y});
        return {};
    case CommandKind::Up:
        if (!m_finger.isDown()) return commandError(c, "no finger is down");
        m_finger.touchUp();
        return {};
    case CommandKind::Until: {
        const bool downloaded = c.name == "downloaded";
        const auto pass = [this](double s) { passTime(s); };
        if (!(downloaded ? waitUntil([&] { return storyletDownloaded(c.argument); }, c.seconds, pass)
                         : waitUntilIdle(c.seconds, pass)))
            return commandError(c, (downloaded ? "storylet " + c.argument + " was not downloaded"
                                               : std::string("the application was still busy")) +
                                       " after " + seconds(c.seconds));
        return {};
    }
    case CommandKind::Notification:
        // The user taps the banner (or the newest notification the system keeps for later).
        if (!app.openPresentedLocalNotification())
            return commandError(
                c, "no notification to open (one shows only while the application is not active)");
        return {};
    case CommandKind::Storylet:
        if (auto opened = openStoryletForScript(c.argument, c.play, [this](double s) { passTime(s); });
            !opened)
            return commandError(c, opened.error().describe());
        return {};
    }
    return {};
}

} // namespace vantle
