#include "Main/Ending.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/UI/Application.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace vantle {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_endBegun{false};

// The signal thread looks at the main loop's progress this often.
constexpr double kWatchSlice = 0.1;

// Written with write(2): the main thread may be in the middle of its own output.
void say(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

void watch(sigset_t set) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    g_signal = sig;
    g_stop = true;
    fnd::RunLoop::main().post([] {});
    const auto signalled = std::chrono::steady_clock::now();
    for (;;) {
        const bool begun = g_endBegun.load();
        const double limit = begun ? kSignalEndLimitSeconds : kSignalGraceSeconds;
        const double left =
            limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        if (left <= 0) {
            say(begun ? "vantle: the end did not finish within " + std::to_string(int(limit)) +
                            " s of the signal; ending now\n"
                      : "vantle: the application was still busy " + std::to_string(int(limit)) +
                            " s after the signal; ending it without saving\n");
            _exit(128 + sig);
        }
        const double slice = left < kWatchSlice ? left : kWatchSlice;
        timespec wait{};
        wait.tv_sec = time_t(slice);
        wait.tv_nsec = long((slice - double(wait.tv_sec)) * 1e9);
        // A second signal: the user insists, the process ends at once.
        if (const int again = sigtimedwait(&set, nullptr, &wait); again > 0) _exit(128 + again);
    }
}

} // namespace

void StopSignals::take() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] { watch(set); }).detach();
}

const std::atomic<bool>& StopSignals::stopFlag() {
    return g_stop;
}

void StopSignals::requestEnd() {
    g_stop = true;
}

int StopSignals::signalNumber() {
    return g_signal.load();
}

void StopSignals::endBegun() {
    g_endBegun = true;
}

void endApplication(double syncSeconds, std::ostream& errors) {
    auto& app = ui::Application::shared();
    auto& loop = fnd::RunLoop::main();
    // The sound ends with the process. Paused first, the player's listening is recorded now and
    // is among what the push of leaving the screen sends.
    ZqMusicPlayer::sharedPlayer()->pause();
    loop.runUntilIdle();
    // Told first that this is the end: the reading time of an open reader is recorded, and what the
    // next steps send goes whatever the intervals between sends.
    if (auto* delegate = VantleAppDelegate::appDelegate()) delegate->willEnd(app);
    loop.runUntilIdle();
    // Resigns active first: the active time saved, the usage pushed, the word book's sync started.
    app.enterBackground();
    loop.runUntilIdle();
    // Kept decoded pictures are a cache: the end waits for none of them, however slow the disk.
    gfx::DecodedImageCache::abandonPendingWrites();
    if (!fnd::waitForWorkInProgress(syncSeconds)) {
        // Said only of what was waited for: other work still under way is no service call.
        if (net::HTTPClient::transfersUnderWay())
            errors << "vantle: the service calls still out after " << syncSeconds
                   << " s are cut short; what they had not sent goes with the next run\n";
        net::HTTPClient::abortAllTransfers();
    }
    app.terminate();
    loop.runUntilIdle();
}

} // namespace vantle
