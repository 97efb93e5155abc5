// The application in its desktop window, as a person runs it: the built `vantle --window` plays a
// script that signs up as a guest and opens the storylet list, then the reader on a downloaded
// storylet, paused, then the same storylet playing at 1.5x. For each, the processor time of the
// whole process (every thread, read from /proc) over 10 s of real time.
// References in the same run: an idle SDL2 window of the same size (this process's own time over
// the same span) for the list and the paused reader; mpg123 and SoundTouch decoding and
// stretching the same storylet's audio at 1.5x, per second of playing, for the reader playing.
// Playing does more than that floor (the monitor's ticks, a frame drawn and shown at each new
// sentence group, the main loop's wake-ups), so it is reported beside it with what it spends
// beyond it, in per cent of a core, and no ratio: that part is about constant whatever the
// decoding costs, and a ratio would read it as a multiple of the decoding.
// Memory: the resident size with the list open, against this process holding the idle window
// and a list screen drawn with raw Cairo and Pango.
// Needs a display (DISPLAY set; Xvfb will do); skipped without one. $VANTLE_BENCH_APPLICATION runs
// another build of the application instead of this one's.
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "bench/RawAudio.h"
#include "bench/RawScreen.h"
#include "bench/Spawn.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kSpanSeconds = 10;
// Time the screen is left to settle after its marker shot before the span starts.
constexpr double kSettleSeconds = 1.5;
constexpr double kRate = 1.5;
constexpr const char* kStorylet = "1001";
double g_referenceMB = 0; // this process with the idle window and the raw list screen

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor time of every live thread of a process, in seconds (nanoseconds from schedstat, so a
// fraction of a per cent over 10 s is still seen).
double otherProcessCpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double nanos = 0;
        if (in >> nanos) total += nanos / 1e9;
    }
    return total;
}

// Resident memory of a process in megabytes ("self" for this one).
double residentMB(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// The reference: a bare SDL2 window of the phone's pixels, drawn once, waiting for its events.
std::optional<double> idleSDLWindowFraction() {
    // The window's pixels copied as the application's window copies them (no OpenGL renderer).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
    SDL_Window* window = SDL_CreateWindow("idle reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          640, 960, SDL_WINDOW_SHOWN);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::nullopt;
    }
    // The list screen drawn with Cairo and Pango into the window: the floor of the memory the
    // application holds with its list open.
    if (SDL_Surface* s = SDL_GetWindowSurface(window)) {
        bench::rawListScreen();
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
        SDL_UpdateWindowSurface(window);
    }
    // Woken only by its events (and once at the end of each wait), as an idle program should be.
    auto waitUntil = [](std::chrono::steady_clock::time_point end) {
        SDL_Event e;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            SDL_WaitEventTimeout(&e, int(std::max<long long>(left, 1)));
        }
    };
    auto after = [](double seconds) {
        return std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds));
    };
    waitUntil(after(kSettleSeconds));
    const double start = processCpuSeconds();
    waitUntil(after(kSpanSeconds));
    const double fraction = (processCpuSeconds() - start) / kSpanSeconds;
    g_referenceMB = residentMB("self");
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fraction;
}

// The script: the first launch's welcome and help pages, a guest, the list; the reader paused;
// the reader playing. Each stretch starts with a marker shot and lasts longer than a span.
std::string script() {
    const int hold = int(kSettleSeconds + kSpanSeconds + 3);
    std::ostringstream s;
    s << "launch\nwait 3\ntap 160 270\nwait 1\n";
    for (int i = 0; i < 5; ++i)
        s << "tap 300 458\nwait 0.5\n";
    s << "tap 160 454\nwait 2\ntap 160 450\nwait 4\ntap 40 456\nwait 2\n";
    s << "shot list.png\nwait " << hold << "\n";
    s << "storylet " << kStorylet << "\nwait 2\nshot reader-paused.png\nwait " << hold << "\n";
    s << "remote play\nwait 0.5\nshot reader-playing.png\nwait " << hold << "\n";
    return s.str();
}

// The executable built with this benchmark, or another build named by $VANTLE_BENCH_APPLICATION
// (to compare a change with the build before it in one run of the same machine).
std::string applicationPath() {
    const char* other = std::getenv("VANTLE_BENCH_APPLICATION");
    return other && *other ? other : VANTLE_EXECUTABLE;
}

pid_t spawnApplication(const fs::path& dir) {
    return bench::spawnProcess({applicationPath(), "--window", "--profile", "phone", "--home",
                                (dir / "home").string(), "--shots", (dir / "shots").string(), "--script",
                                (dir / "bench.vantle").string()},
                               dir / "vantle.out", dir / "vantle.err");
}

bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Waits for the marker shot (the application still running), settles, then measures a span.
std::optional<double> spanFraction(pid_t pid, const fs::path& marker) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(marker)) {
        if (!alive(pid) || std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const double start = otherProcessCpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSpanSeconds));
    return (otherProcessCpuSeconds(pid) - start) / kSpanSeconds;
}

// The playing rate the reader starts at, saved in the home's defaults before the launch.
bool saveRate(const fs::path& home) {
    fnd::Bundle::setMainBundlePath(fs::path(VANTLE_SOURCE_ROOT) / "Resources");
    fnd::UserDefaults defaults(home / "Library" / "Preferences" /
                               (fnd::Bundle::mainBundle().bundleIdentifier() + ".plist"));
    defaults.setDouble("PlayerRatekey", kRate);
    return bool(defaults.synchronize());
}

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_ApplicationWindow(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display (set DISPLAY, for instance to an Xvfb server)");
        return;
    }
    char pattern[] = "/tmp/vantle-window-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    fs::create_directories(dir / "shots");
    std::ofstream(dir / "bench.vantle") << script();
    if (!saveRate(dir / "home")) {
        state.SkipWithError("cannot save the playing rate");
        return;
    }
    std::optional<double> reference, list, paused, playing;
    double listMB = 0;
    for (auto _ : state) {
        reference = idleSDLWindowFraction();
        const pid_t app = spawnApplication(dir);
        if (app < 0) break;
        list = spanFraction(app, dir / "shots" / "list.png");
        listMB = residentMB(std::to_string(app));
        paused = spanFraction(app, dir / "shots" / "reader-paused.png");
        playing = spanFraction(app, dir / "shots" / "reader-playing.png");
        ::kill(app, SIGTERM);
        int status = 0;
        waitpid(app, &status, 0);
    }
    // The floor of playing: the storylet's audio decoded and stretched, per second of playing.
    std::optional<double> floor;
    fs::path audio;
    for (const auto& f : fs::recursive_directory_iterator(dir / "home"))
        if (f.path().filename() == std::string(kStorylet) + ".mp3") audio = f.path();
    if (!audio.empty()) {
        const double start = threadCpuSeconds();
        const auto run = bench::rawDecodeAndStretch(audio, kRate);
        const double cpu = threadCpuSeconds() - start;
        if (run.sourceSeconds() > 0) floor = cpu / (run.sourceSeconds() / kRate);
    }
    if (!reference || !list || !paused || !playing || !floor) {
        state.SkipWithError(
            ("the application did not reach every screen: " + readText(dir / "vantle.err")).c_str());
    } else {
        state.counters["idle_sdl_window_pct"] = *reference * 100;
        state.counters["list_pct"] = *list * 100;
        state.counters["reader_paused_pct"] = *paused * 100;
        state.counters["reader_playing_1_5x_pct"] = *playing * 100;
        state.counters["decode_stretch_1_5x_pct"] = *floor * 100;
        state.counters["playing_beyond_decode_stretch_pct"] = (*playing - *floor) * 100;
        state.counters["list_resident_mb"] = listMB;
        state.counters["idle_window_raw_screen_resident_mb"] = g_referenceMB;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ApplicationWindow)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
