// Launch to the first rendered frame on a home used before (its store exists, the help pages were
// read, the decoded pixels of its pictures are kept in its caches): the application delegate's launch (store,
// services, tab bar), the first turn of the main loop and a render of the screen, on an empty store and on
// one with 10,000 storylet rows, with the time of each of the three steps. Absolute times, no ratio: no
// plain program does the same work (a store opened, services started, the screen built), and a launch on
// an empty store is the same code on less data, not a floor. For the 10,000 rows the empty store's launch is
// reported beside them, interleaved with theirs so that neither is the process's first. Each case launches
// once untimed first (its figure is reported apart), so the figures do not depend on the order of the cases.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/HelpViewController.h"
#include "Classes/App/VantleAppDelegate_iPhone.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A store file with `rows` storylets of the signed-in user, made once per size.
fs::path storeTemplate(long rows) {
    const fs::path file = fs::temp_directory_path() / ("vantle-launch-bench-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(rows) + ".sqlite");
    if (fs::exists(file)) fs::remove(file);
    auto context = store::Context::open(file.string(), vantleModel());
    if (!context) return {};
    for (long i = 0; i < rows; ++i) {
        auto news = (*context)->insert<News>();
        if (!news) return {};
        (*news)->setNewsID(std::to_string(100000 + i));
        (*news)->setUserId("u1");
        (*news)->setTitle("Storylet number " + std::to_string(i));
        (*news)->setSource("voa_special");
        (*news)->setHasDownloaded(i % 3 == 0);
        (*news)->setPublishedAt(fnd::Date(1.6e9 + double(i) * 3600));
    }
    if (!(*context)->save()) return {};
    return file;
}

// Where the launches of a run keep the decoded pixels of the application's pictures.
fs::path decodedImagesFolder() {
    return fs::temp_directory_path() / ("vantle-launch-bench-" + std::to_string(::getpid()) + "-decoded");
}

void resetServices() {
    ui::Application::shared().reset();
    fnd::RunLoop::main().runUntilIdle();
    DataHelper::localHelper().resetForTesting();
    TimeCounter::resetForTesting();
    UserInfoHelper::resetForTesting();
}

struct LaunchSteps {
    double launch = 0, firstTurn = 0, render = 0; // nanoseconds
    double total() const { return launch + firstTurn + render; }
};

double nanosSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// One launch on a home holding a copy of the template.
LaunchSteps launchOnce(const fs::path& storeFile) {
    testing_support::TestEnvironment env;
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    // The caches of the home used before: one folder for every launch of the run.
    gfx::DecodedImageCache::setFolder(decodedImagesFolder());
    AppUserAuthentication::resetForTesting();
    AppUserAuthentication::saveUserId("u1", "t1", "a@b.c", "Ann", "Ann A");
    fs::create_directories(fnd::AppHome::applicationSupport());
    fs::copy_file(storeFile, fnd::AppHome::applicationSupport() / kVantleStoreFileName);
    fnd::UserDefaults::standardUserDefaults().setString("currentVersion", AppInfoHelper::appVersion());
    // The help pages of this version were read: the launch opens onto the storylet list.
    fnd::UserDefaults::standardUserDefaults().setString(HelpViewController::kReadVersionKey,
                                                        AppInfoHelper::appVersion());
    resetServices();
    LaunchSteps steps;
    auto start = std::chrono::steady_clock::now();
    ui::Application::shared().setDelegate(std::make_shared<VantleAppDelegate_iPhone>());
    ui::Application::shared().launch();
    steps.launch = nanosSince(start);
    start = std::chrono::steady_clock::now();
    fnd::RunLoop::main().runUntilIdle();
    steps.firstTurn = nanosSince(start);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ui::Window::renderScreen());
    steps.render = nanosSince(start);
    resetServices();
    AppUserAuthentication::resetForTesting();
    gfx::DecodedImageCache::waitForWrites();
    return steps;
}

void BM_LaunchToFirstFrame(benchmark::State& state) {
    net::Reachability::setOverride(false);
    const long rows = state.range(0);
    const fs::path file = storeTemplate(rows);
    const fs::path empty = rows > 0 ? storeTemplate(0) : file;
    if (file.empty() || empty.empty()) {
        state.SkipWithError("no store template");
        return;
    }
    // The process's first launch loads fonts, images and the store's code once for all: it is
    // timed on its own, and every launch after it is measured warm, whatever ran before.
    const LaunchSteps first = launchOnce(file);
    state.counters["process_first_launch_ms"] = first.total() / 1e6;
    LaunchSteps sum;
    double emptyTotal = 0;
    for (auto _ : state) {
        const LaunchSteps steps = launchOnce(file);
        state.SetIterationTime(steps.total() / 1e9);
        sum.launch += steps.launch;
        sum.firstTurn += steps.firstTurn;
        sum.render += steps.render;
        if (rows > 0) emptyTotal += launchOnce(empty).total();
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["rows"] = double(rows);
    state.counters["launch_ms"] = sum.launch / n / 1e6;
    state.counters["first_turn_ms"] = sum.firstTurn / n / 1e6;
    state.counters["render_ms"] = sum.render / n / 1e6;
    if (rows > 0) state.counters["empty_store_launch_ms"] = emptyTotal / n / 1e6;
    fs::remove(file);
    if (empty != file) fs::remove(empty);
    gfx::DecodedImageCache::setFolder({});
    fs::remove_all(decodedImagesFolder());
    net::Reachability::setOverride(std::nullopt);
}
BENCHMARK(BM_LaunchToFirstFrame)
    ->Arg(0)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseManualTime();

} // namespace
