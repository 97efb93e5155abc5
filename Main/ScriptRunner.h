// ScriptRunner: plays a parsed script against the running application - touches through the
// touch injector, typing through the keyboard, time through the main run loop (the manual clock
// steps through every due timer on the way), screenshots of the screen, lifecycle changes and
// URLs handed in by "another application". Main thread only; owned by main().
#pragma once

#include "Main/Script.h"
#include "Platform/Foundation/Result.h"
#include "Platform/UI/TouchInjector.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <vector>

namespace vantle {

class ScriptRunner {
public:
    // `launch` launches the application (once); `log` gets one line per screenshot written.
    ScriptRunner(std::filesystem::path shotsDir, std::function<fnd::Status()> launch, std::ostream& log);

    // Set from another thread (a signal): the runner stops between commands and inside waits.
    void setInterruptFlag(const std::atomic<bool>* flag) { m_interrupted = flag; }

    // Runs the commands in order, launching first when the script does not begin with launch,
    // and running the main loop until idle after each. Stops at the first command that fails
    // (kScriptRunErrorDomain, code = its line); a failed launch comes back as the launcher's error.
    fnd::Status run(const std::vector<ScriptCommand>& commands);

    // What a "service" line does: posts the JSON to the loopback service's control of that name.
    // Unset (no loopback service), such a line fails.
    void
    setServiceControl(std::function<fnd::Status(const std::string& name, const std::string& json)> control) {
        m_serviceControl = std::move(control);
    }
    // Called with each screenshot written, the screen still as shot; a failure fails the shot's line.
    void setShotObserver(std::function<fnd::Status(const std::filesystem::path& shot)> observer) {
        m_shotObserver = std::move(observer);
    }
    bool wasInterrupted() const { return m_interrupted && m_interrupted->load(); }
    const std::vector<std::filesystem::path>& shotsWritten() const { return m_shots; }

private:
    fnd::Status execute(const ScriptCommand& c);
    void passTime(double seconds);

    std::filesystem::path m_shotsDir;
    std::function<fnd::Status()> m_launch;
    std::ostream& m_log;
    const std::atomic<bool>* m_interrupted = nullptr;
    std::vector<std::filesystem::path> m_shots;
    std::function<fnd::Status(const std::string&, const std::string&)> m_serviceControl;
    std::function<fnd::Status(const std::filesystem::path&)> m_shotObserver;
    // One finger for the whole script, so two quick taps at one place make a double tap.
    ui::TouchInjector m_finger;
};

} // namespace vantle
