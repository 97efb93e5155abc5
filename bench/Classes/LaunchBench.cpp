// Launch to the first rendered frame: the application delegate's launch (store, services, tab
// bar), the first turn of the main loop and a render of the screen, on an empty store and on one
// with 10,000 storylet rows.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleAppDelegate_iPhone.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A store file with `rows` storylets of the signed-in user, made once per size.
fs::path storeTemplate(long rows) {
    const fs::path file =
        fs::temp_directory_path() / ("vantle-launch-bench-" + std::to_string(rows) + ".sqlite");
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

void resetServices() {
    ui::Application::shared().reset();
    fnd::RunLoop::main().runUntilIdle();
    DataHelper::localHelper().resetForTesting();
    TimeCounter::resetForTesting();
    UserInfoHelper::resetForTesting();
}

// One launch on a home holding a copy of the template; nanoseconds from launch to the frame.
double launchOnce(const fs::path& storeFile) {
    testing_support::TestEnvironment env;
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    AppUserAuthentication::resetForTesting();
    AppUserAuthentication::saveUserId("u1", "t1", "a@b.c", "Ann", "Ann A");
    if (!storeFile.empty()) {
        fs::create_directories(fnd::AppHome::applicationSupport());
        fs::copy_file(storeFile, fnd::AppHome::applicationSupport() / kVantleStoreFileName);
        fnd::UserDefaults::standardUserDefaults().setString("currentVersion", "1.0");
    }
    resetServices();
    const auto start = std::chrono::steady_clock::now();
    ui::Application::shared().setDelegate(std::make_shared<VantleAppDelegate_iPhone>());
    ui::Application::shared().launch();
    fnd::RunLoop::main().runUntilIdle();
    benchmark::DoNotOptimize(ui::Window::renderScreen());
    const double nanos =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    resetServices();
    AppUserAuthentication::resetForTesting();
    return nanos;
}

void BM_LaunchToFirstFrame(benchmark::State& state) {
    net::Reachability::setOverride(false);
    const long rows = state.range(0);
    const fs::path file = rows > 0 ? storeTemplate(rows) : fs::path{};
    if (rows > 0 && file.empty()) {
        state.SkipWithError("no store template");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const double nanos = launchOnce(file);
        state.SetIterationTime(nanos / 1e9);
        total += nanos;
    }
    state.counters["rows"] = double(rows);
    if (rows > 0 && state.iterations() > 0) {
        double empty = 0;
        constexpr int kEmptyRuns = 5;
        for (int i = 0; i < kEmptyRuns; ++i)
            empty += launchOnce({});
        state.counters["ratio_to_empty_store"] = (total / double(state.iterations())) / (empty / kEmptyRuns);
    }
    if (!file.empty()) fs::remove(file);
    net::Reachability::setOverride(std::nullopt);
}
BENCHMARK(BM_LaunchToFirstFrame)
    ->Arg(0)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseManualTime();

} // namespace
