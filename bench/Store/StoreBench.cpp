// Object store speed: a batch of inserts with one save, and the indexed day-log look-up.
#include "Platform/Store/Context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TempFile {
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantle-bench-XXXXXX").string();
        if (char* p = ::mkdtemp(pattern.data())) folder = p;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string file(const char* name) const { return (folder / name).string(); }
    std::filesystem::path folder;
};

// The shape of the application's use logs: an abstract parent with a day log and a global log
// sharing one table, found by (userId, date).
store::ModelPtr logModel() {
    static const store::ModelPtr model = [] {
        auto m = store::ModelBuilder("Bench", 1)
                     .entity("UseLog")
                     .abstract()
                     .text("userId")
                     .integer("points", 0)
                     .integer("readCount", 0)
                     .real("listenTime", 0.0)
                     .date("lastUpdate")
                     .date("lastSync")
                     .entity("DailyUseLog")
                     .parent("UseLog")
                     .date("date")
                     .index({"userId", "date"})
                     .entity("GlobalUseLog")
                     .parent("UseLog")
                     .real("vRP", 0.0)
                     .build();
        return m ? *m : store::ModelPtr();
    }();
    return model;
}

constexpr int kRows = 2000;
constexpr double kDay = 86400.0;

void fill(store::Context& ctx, int rows) {
    for (int i = 0; i < rows; ++i) {
        auto o = ctx.insert("DailyUseLog");
        if (!o) continue;
        (void)(*o)->setValue("userId", "user" + std::to_string(i % 4));
        (void)(*o)->setValue("date", fnd::Date{(i / 4) * kDay});
        (void)(*o)->setValue("points", i);
        (void)(*o)->setValue("listenTime", i * 1.5);
        (void)(*o)->setValue("lastUpdate", fnd::Date{1.0e9 + i});
    }
}

void BM_Insert2000AndSave(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TempFile tmp;
        auto ctx = store::Context::open(tmp.file("bench.sqlite"), logModel());
        if (!ctx) {
            state.SkipWithError("cannot open the store");
            return;
        }
        state.ResumeTiming();
        fill(**ctx, kRows);
        if (!(*ctx)->save()) state.SkipWithError("save failed");
        state.PauseTiming();
        ctx->reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert2000AndSave)->Unit(benchmark::kMillisecond);

void BM_FetchDayByUserAndDate(benchmark::State& state) {
    TempFile tmp;
    auto ctx = store::Context::open(tmp.file("bench.sqlite"), logModel());
    if (!ctx) {
        state.SkipWithError("cannot open the store");
        return;
    }
    fill(**ctx, kRows);
    if (!(*ctx)->save()) {
        state.SkipWithError("save failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        int day = (i++ * 37) % (kRows / 4);
        auto request =
            store::FetchRequest("DailyUseLog")
                .where(store::Key("userId") == "user2" && store::Key("date") == fnd::Date{day * kDay});
        auto found = (*ctx)->fetch(request);
        if (!found || found->size() != 1) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FetchDayByUserAndDate)->Unit(benchmark::kMicrosecond);

void BM_FetchWeekRangeSorted(benchmark::State& state) {
    TempFile tmp;
    auto ctx = store::Context::open(tmp.file("bench.sqlite"), logModel());
    if (!ctx) {
        state.SkipWithError("cannot open the store");
        return;
    }
    fill(**ctx, kRows);
    if (!(*ctx)->save()) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto request = store::FetchRequest("DailyUseLog")
                           .where(store::Key("userId") == "user1" &&
                                  store::Key("date").between(fnd::Date{100 * kDay}, fnd::Date{120 * kDay}))
                           .sortBy("date");
        auto found = (*ctx)->fetch(request);
        if (!found || found->size() != 21) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FetchWeekRangeSorted)->Unit(benchmark::kMicrosecond);

} // namespace
