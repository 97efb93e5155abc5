// Launch to the first screen as a person meets it: the built `vantle` started as a new process on a
// home used before (a guest, the help pages read, the storylets listed), timed from its start to
// its first screen written out, with the processor time and the largest resident size of the whole
// process. The first screen is the storylet list with its rows (from the list's page cache) once
// the launch covers have opened (`launch`, the covers' half second passed on the manual clock, then
// `shot`): the covers are a picture over a list not yet shown, nothing a learner can read or tap,
// and the list is what the launch is for. Everything a launch pays is in it: the dynamic loader, the
// fonts, the images, the store, the cached page. The loopback service is not started (it stands in
// for the remote service, which a launch does not start either).
// Reference in the same run, interleaved: a process that only loads Cairo and Pango, draws the
// same screen (the storylet list of bench/RawScreenSurface.h: its bars, title, folder name, the
// four rows shown and the tab titles) and writes it as PNG the same way (encoded, written to a
// temporary file, flushed to the disk, renamed into place): the floor of that first screen.
// $VANTLE_BENCH_APPLICATION runs another build of the application instead of this one's.
#include "bench/Spawn.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
    double firstScreenMs = 0; // from the start of the process to its screen written out
    double cpuMs = 0;         // the whole process, every thread, to its exit
    double maxResidentMB = 0;
};

std::string applicationPath() {
    const char* other = std::getenv("VANTLE_BENCH_APPLICATION");
    return other && *other ? other : VANTLE_EXECUTABLE;
}

// Starts the program, waits until `file` is moved or written into `folder`, then for the exit.
std::optional<Run> timedRun(const std::vector<std::string>& args, const fs::path& folder,
                            const std::string& file, const fs::path& logs) {
    fs::remove(folder / file);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0) return std::nullopt;
    if (::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(watch);
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::spawnProcess(args, logs / "out.txt", logs / "err.txt");
    if (pid < 0) {
        ::close(watch);
        return std::nullopt;
    }
    std::optional<double> seen;
    const auto deadline = start + std::chrono::seconds(60);
    alignas(inotify_event) char buffer[4096];
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) break; // ended without its screen
            continue;
        }
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && file == event->name)
                seen = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                           .count();
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    if (!seen) ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !seen) return std::nullopt;
    Run run;
    run.firstScreenMs = *seen;
    run.cpuMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    run.maxResidentMB = double(usage.ru_maxrss) / 1024;
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The home of a person who has used the application: its first launch played to the storylet list
// (the welcome, the help pages, a guest), with the loopback service it starts.
bool prepareHome(const fs::path& dir) {
    std::ofstream(dir / "first.vantle")
        << "launch\nuntil idle 60\ntap 160 270\nwait 1\n"
           "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
           "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 160 454\nwait 2\n"
           "tap 160 450\nuntil idle 60\ntap 40 456\nuntil idle 60\n"
           "shot list.png\n";
    const pid_t pid = bench::spawnProcess({applicationPath(), "--clock", "manual", "--home",
                                           (dir / "home").string(), "--shots", (dir / "first").string(),
                                           "--script", (dir / "first.vantle").string()},
                                          dir / "first.out", dir / "first.err");
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           fs::exists(dir / "first" / "list.png");
}

void BM_ProcessLaunchToFirstScreen(benchmark::State& state) {
    char pattern[] = "/tmp/vantle-process-launch-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    for (const char* sub : {"app", "raw", "logs"})
        fs::create_directories(dir / sub);
    std::ofstream(dir / "launch.vantle") << "launch\nwait 0.6\nshot first.png\n";
    if (!prepareHome(dir)) {
        state.SkipWithError("the first launch did not reach the storylet list");
        fs::remove_all(dir);
        return;
    }
    const std::vector<std::string> app = {applicationPath(), "--no-service",
                                          "--clock",         "manual",
                                          "--home",          (dir / "home").string(),
                                          "--shots",         (dir / "app").string(),
                                          "--script",        (dir / "launch.vantle").string()};
    const std::vector<std::string> raw = {RAW_SCREEN_PROCESS, (dir / "raw" / "first.png").string()};
    // Each program once untimed, so that both are timed with their files in the page cache.
    timedRun(app, dir / "app", "first.png", dir / "logs");
    timedRun(raw, dir / "raw", "first.png", dir / "logs");
    std::vector<double> appScreen, appCpu, appResident, rawScreen, rawCpu, rawResident;
    bool failed = false;
    for (auto _ : state) {
        const auto a = timedRun(app, dir / "app", "first.png", dir / "logs");
        const auto r = timedRun(raw, dir / "raw", "first.png", dir / "logs");
        if (!a || !r) {
            failed = true;
            break;
        }
        state.SetIterationTime(a->firstScreenMs / 1e3);
        appScreen.push_back(a->firstScreenMs);
        appCpu.push_back(a->cpuMs);
        appResident.push_back(a->maxResidentMB);
        rawScreen.push_back(r->firstScreenMs);
        rawCpu.push_back(r->cpuMs);
        rawResident.push_back(r->maxResidentMB);
    }
    if (failed) {
        state.SkipWithError("a launch did not write its first screen");
    } else {
        state.counters["app_first_screen_ms"] = median(appScreen);
        state.counters["raw_first_screen_ms"] = median(rawScreen);
        state.counters["ratio_first_screen"] = median(appScreen) / median(rawScreen);
        state.counters["app_cpu_ms"] = median(appCpu);
        state.counters["raw_cpu_ms"] = median(rawCpu);
        state.counters["app_max_resident_mb"] = median(appResident);
        state.counters["raw_max_resident_mb"] = median(rawResident);
        state.counters["ratio_resident"] = median(appResident) / median(rawResident);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ProcessLaunchToFirstScreen)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
