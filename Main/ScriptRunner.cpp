#include "Main/ScriptRunner.h"

#include "Main/ScriptStorylets.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <ostream>

namespace vantle {
namespace {

// Real time passes in short slices so an interrupt ends a long wait promptly.
constexpr double kRealTimeSlice = 0.1;

std::unexpected<fnd::Error> commandError(const ScriptCommand& c, std::string message) {
    return fnd::fail(kScriptRunErrorDomain, c.line, std::move(message));
}

} // namespace

ScriptRunner::ScriptRunner(std::filesystem::path shotsDir, std::function<fnd::Status()> launch, std::ostream& log)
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

// A manual clock moves through every due timer on the way (the run loop's stepping); real time
// is waited for.
void ScriptRunner::passTime(double seconds) {
    auto& loop = fnd::RunLoop::main();
    if (dynamic_cast<fnd::ManualClock*>(fnd::currentClock().get())) {
        loop.runFor(seconds);
        return;
    }
    const double end = fnd::clock().monotonic() + seconds;
    for (;;) {
        const double left = end - fnd::clock().monotonic();
        if (left <= 0 || wasInterrupted()) break;
        loop.runFor(std::min(left, kRealTimeSlice));
    }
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
            return commandError(c, "cannot make " + path.parent_path().string() + ": " + made.error().describe());
        if (auto written = ui::Window::writeScreenshotPNG(path); !written)
            return commandError(c, "cannot write " + path.string() + ": " + written.error().describe());
        m_shots.push_back(path);
        m_log << "shot: " << path.string() << "\n";
        return {};
    }
    case CommandKind::Background:
        app.enterBackground();
        return {};
    case CommandKind::Foreground:
        app.enterForeground();
        app.becomeActive();
        return {};
    case CommandKind::Open: {
        // Another application opening the URL brings this one forward first.
        const bool wasBackground = app.applicationState() == ui::ApplicationState::Background;
        if (wasBackground) app.enterForeground();
        if (!app.handleOpenURL(c.argument))
            m_log << "line " << c.line << ": the application did not take " << c.argument << "\n";
        if (wasBackground) app.becomeActive();
        return {};
    }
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
    case CommandKind::Storylet:
        if (auto opened = openStoryletForScript(c.argument, c.play, [this](double s) { passTime(s); }); !opened)
            return commandError(c, opened.error().describe());
        return {};
    }
    return {};
}

} // namespace vantle
