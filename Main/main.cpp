// vantle: the application's executable. Applies a device profile, chooses the app home and the
// clock, starts the loopback service (unless told otherwise), launches the phone application and
// then either plays a script or runs the main loop until SIGINT/SIGTERM; headless, or in a desktop
// window with --window. However it ends, the application ends as a phone's does (Main/Ending.h).
// One process owns an app home at a time. Exit codes: 0 done; 1 failed, with the reason on stderr
// (a launch that could not open or write its data, an app home in use by another copy); 2 usage
// (no display for --window included); 128 + the signal's number.
#include "Classes/API/BuildSettings.h"
#include "Classes/App/VantleAppDelegate_iPhone.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Main/CommandLine.h"
#include "Main/Ending.h"
#include "Main/LayoutCheck.h"
#include "Main/RunClock.h"
#include "Main/Script.h"
#include "Main/ScriptRunner.h"
#include "Main/ServiceProcess.h"
#include "Main/ServiceSettings.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/FreedMemory.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The main loop runs in turns of at most this long; a signal or the closed window ends it at once
// (the signal thread posts to the loop, which wakes it), so an idle application is not woken.
constexpr double kLoopSlice = 3600;
// Longest wait at exit for service calls still out.
constexpr double kBackgroundJobsTimeout = 10;

std::filesystem::path settingsFile() {
    if (const char* env = std::getenv("VANTLE_BUILD_SETTINGS"); env && *env) return env;
    return fnd::Bundle::mainBundle()
        .pathForResource("BuildSettings", "plist")
        .value_or(fnd::Bundle::mainBundle().resourcePath() / "BuildSettings.plist");
}

int complain(const std::string& message, int code = kExitFailure) {
    std::cerr << "vantle: " << message << "\n";
    return code;
}

} // namespace

int main(int argc, char** argv) {
    fnd::RunLoop::main().bindToCurrentThread();
    vantle::StopSignals::take();

    auto parsed = vantle::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::cerr << "vantle: " << parsed.error().describe() << "\n\n" << vantle::usageText();
        return kExitUsage;
    }
    const vantle::Options& o = *parsed;
    if (o.help) {
        std::cout << vantle::usageText();
        return 0;
    }
    if (o.version) {
        std::cout << "Vantle " << VANTLE_VERSION << "\n";
        return 0;
    }

    // The script is read first: a bad line costs nothing else.
    std::vector<vantle::ScriptCommand> commands;
    if (o.script) {
        auto text = fnd::readFile(*o.script);
        if (!text)
            return complain("cannot read " + o.script->string() + ": " + text.error().describe(), kExitUsage);
        auto script = vantle::parseScript(*text);
        if (!script) {
            std::cerr << vantle::describeScriptError(o.script->string(), script.error()) << "\n";
            return kExitUsage;
        }
        commands = std::move(*script);
    }

    std::error_code ec;
    const std::filesystem::path home = o.home ? std::filesystem::absolute(*o.home, ec) : fnd::AppHome::root();
    if (auto made = fnd::createDirectories(home); !made)
        return complain("cannot make the app home " + home.string() + ": " + made.error().describe());
    // One process owns an app home at a time, for its whole life: a second copy would sweep the
    // first one's downloads in progress and write its settings over the other's. Taken before
    // anything is written there; a second copy stops here, having touched nothing.
    auto homeLock = fnd::FolderLock::tryLock(home);
    if (!homeLock) {
        if (fnd::FolderLock::isHeldElsewhere(homeLock.error())) return complain(fnd::L("store.error.busy"));
        return complain("cannot lock the app home " + home.string() + ": " + homeLock.error().describe());
    }
    fnd::AppHome::setRoot(home);
    ui::applyDeviceProfile(*ui::DeviceProfile::named(o.profile));
    vantle::installRunClock(o.clock, o.clockOffset);

    // The configuration's service: the loopback one by default, its hosts pointed at the child.
    const std::filesystem::path settingsPath = settingsFile();
    auto settings = BuildSettings::load(settingsPath);
    if (!settings) return complain("cannot read the build settings: " + settings.error().describe());
    std::unique_ptr<vantle::ServiceProcess> service;
    switch (o.service) {
    case vantle::ServiceMode::Loopback: {
        vantle::ServiceProcess::Options launch;
        launch.script = o.serviceScript;
        launch.settings = settingsPath;
        launch.dataDir = o.sampleData;
        // The accounts it makes live as long as the home's session does: a later run signs in again.
        launch.stateDir = home / "LoopbackService";
        launch.clockOffset = o.clockOffset;
        // A manual clock is not the real time: the service cannot judge its timestamps.
        launch.checkTimestamps = o.clock != vantle::ClockMode::Manual;
        // Lives as long as the application does (the child also ends with this process).
        launch.maxLifetimeSeconds = 365.0 * 24 * 3600;
        auto started = vantle::ServiceProcess::start(launch);
        if (!started)
            return complain("cannot start the loopback service: " + started.error().describe() +
                            " (--service URL or --no-service run without it)");
        service = std::move(*started);
        vantle::pointAtService(*settings, service->baseURL());
        std::cout << "vantle: loopback service at " << service->baseURL() << " with the storylets of "
                  << o.sampleData.string() << "\n";
        break;
    }
    case vantle::ServiceMode::External:
        vantle::pointAtService(*settings, o.serviceURL);
        break;
    case vantle::ServiceMode::Configured:
        break;
    }
    BuildSettings::setShared(std::move(*settings));

    // The window opens before the launch, so the first screen the application draws is seen.
    std::unique_ptr<ui::DeviceWindow> window;
    if (o.window) {
        ui::DeviceWindow::Options wo;
        wo.title =
            fnd::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName").value_or("Vantle") +
            " \u2014 " + o.profile;
        wo.zoom = o.zoom;
        auto opened = ui::DeviceWindow::open(wo);
        if (!opened)
            return complain(opened.error().describe() + " (run without --window to stay headless)",
                            kExitUsage);
        window = std::move(*opened);
        // The count lives in the handler: the handler outlives this block.
        window->onScreenshotKey = [&, shotNumber = 0]() mutable {
            const auto path = o.shots / ("window-" + std::to_string(++shotNumber) + ".png");
            if (auto made = fnd::createDirectories(o.shots); !made) return;
            if (auto written = window->lastFrame().writePNG(path); written)
                std::cout << "shot: " << path.string() << std::endl;
        };
        window->onClose = [] { vantle::StopSignals::requestEnd(); };
    }

    auto& app = ui::Application::shared();
    auto delegate = std::make_shared<VantleAppDelegate_iPhone>();
    app.setDelegate(delegate);
    bool launched = false, running = false;
    auto launch = [&]() -> fnd::Status {
        if (launched) return fnd::fail("Vantle", 1, "the application has already launched");
        launched = true;
        running = app.launch({});
        if (running) return {};
        const auto& why = delegate->storeError();
        return fnd::fail("Vantle", 2, why ? why->describe() : "the application did not finish launching");
    };

    // What a launch or a new screen frees in the middle of the heap goes back to the system once
    // the loop is calm, rather than staying with an application that sits idle.
    const auto freedMemory = fnd::returnFreedMemoryWhenCalm();

    int code = 0;
    std::optional<vantle::ScriptRunner> runner;
    if (o.script) {
        runner.emplace(o.shots, launch, std::cout);
        runner->setInterruptFlag(&vantle::StopSignals::stopFlag());
        if (o.layoutReport || o.textsReport) {
            // Written whole at each shot, so that a file always holds everything seen so far.
            auto faults = std::make_shared<std::string>(), texts = std::make_shared<std::string>();
            runner->setShotObserver([faults, texts, layoutFile = o.layoutReport, textsFile = o.textsReport](
                                        const std::filesystem::path& shot) -> fnd::Status {
                const std::string name = shot.filename().string();
                if (layoutFile) {
                    for (const auto& fault : vantle::layoutFaults())
                        *faults += name + ": " + fault + "\n";
                    if (auto written = fnd::writeFileAtomically(*layoutFile, *faults); !written)
                        return written;
                }
                if (textsFile) {
                    for (const auto& text : vantle::shownTexts())
                        *texts += name + ": " + fnd::replaceAll(text, "\n", "\\n") + "\n";
                    return fnd::writeFileAtomically(*textsFile, *texts);
                }
                return {};
            });
        }
        if (service) {
            // "service NAME JSON" lines steer the loopback service (slow audio for a demo, ...).
            runner->setServiceControl(
                [base = service->baseURL()](const std::string& name, const std::string& json) -> fnd::Status {
                    net::Request r;
                    r.url = base + "/_control/" + name;
                    r.method = "POST";
                    r.useCookies = false;
                    r.timeout = 10;
                    r.headers = {{"Content-Type", "application/json"}};
                    r.body = json;
                    auto reply = net::HTTPClient::shared().send(r);
                    if (!reply) return fnd::fail(reply.error());
                    if (reply->status != 200) return fnd::fail("VantleService", reply->status, reply->body);
                    return {};
                });
        }
        if (auto done = runner->run(commands); !done) {
            if (done.error().domain == vantle::kScriptRunErrorDomain)
                std::cerr << vantle::describeScriptError(o.script->string(), done.error()) << "\n";
            else
                std::cerr << "vantle: " << done.error().describe() << "\n";
            code = kExitFailure;
        }
    } else if (auto done = launch(); !done) {
        std::cerr << "vantle: " << done.error().describe() << "\n";
        code = kExitFailure;
    } else {
        if (window)
            std::cout << "vantle: running in a window with the app home " << home.string()
                      << "; closing the window (or Ctrl-C) ends it\n";
        else
            std::cout << "vantle: running headless with the app home " << home.string()
                      << "; Ctrl-C (or SIGTERM) ends it\n";
        while (!vantle::StopSignals::stopFlag())
            fnd::RunLoop::main().runUntil([] { return vantle::StopSignals::stopFlag().load(); }, kLoopSlice);
    }
    vantle::StopSignals::endBegun();
    // Ended by a signal: the shell's usual 128 + its number. Closing the window is a normal end.
    if (const int sig = vantle::StopSignals::signalNumber(); sig != 0 && code == 0) code = 128 + sig;

    // Let the application save, send and say goodbye while everything it uses still stands.
    if (launched) {
        auto ended = fnd::NotificationCenter::defaultCenter().addObserver(
            ui::kApplicationWillTerminateNotification, nullptr,
            [](const fnd::Notification&) { std::cout << "vantle: the application has ended" << std::endl; });
        if (running) {
            vantle::endApplication(vantle::kEndingSyncSeconds, std::cerr);
        } else {
            // A launch that failed has nothing to send; what it set up still says goodbye.
            app.terminate();
            fnd::RunLoop::main().runUntilIdle();
        }
    }
    window.reset();
    app.setDelegate(nullptr);
    delegate.reset();
    // Service calls still out (the alert message of the last activation) end before the process
    // takes down what they use; the service still answers them. Decoded pictures not yet kept on
    // disk are left for the next launch rather than waited for.
    gfx::DecodedImageCache::abandonPendingWrites();
    fnd::waitForBackgroundJobs(kBackgroundJobsTimeout);
    // The player's item keeps laid-out text: it goes while the text system still stands, not
    // among the process's last destructors.
    ZqMusicPlayer::resetSharedPlayer();
    fnd::RunLoop::main().reset();
    service.reset();

    if (runner && !runner->shotsWritten().empty())
        std::cout << "vantle: " << runner->shotsWritten().size() << " screenshot(s) in "
                  << std::filesystem::absolute(o.shots, ec).string() << "\n";
    return code;
}
