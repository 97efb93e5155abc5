// Costs of the data half of Foundation that the application pays often: flushing the settings
// store (against its floor: the same 100 keys written as property-list text by hand, then
// temporary file, fsync and rename), and the wire date format (hand-written against the ICU
// formatter it replaces).
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each benchmark iteration makes this many format-then-parse round trips, and SetItemsProcessed
// multiplies the iteration count by it.
constexpr int kRoundTrips = 10000;
constexpr double kStart = 1367712000; // 2013-05-05T00:00:00Z

// mkdtemp fills in the six X characters in place and creates the folder; if that fails, the shared
// temporary directory itself is used.
std::filesystem::path scratchFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "vantle-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return std::filesystem::temp_directory_path();
    return templ;
}

// 100 keys changed and written atomically (temporary file, fsync, rename) per iteration.
void BM_UserDefaultsSet100AndSynchronize(benchmark::State& state) {
    auto dir = scratchFolder();
    fnd::UserDefaults defaults(dir / "Library/Preferences/bench.plist");
    // Feeds the written values so that every iteration changes all 100 keys: in round 3, key7 gets
    // 307.
    long long round = 0;
    bench::Ratio ratio;
    const auto raw = dir / "raw.plist";
    // The temporary file sits in the same folder as its target, so the rename stays on one
    // filesystem and replaces raw.plist in one step.
    const auto rawTemp = dir / ".raw.plist.tmp";
    for (auto _ : state) {
        ++round;
        ratio.ours([&] {
            for (int i = 0; i < 100; ++i)
                defaults.setInteger("key" + std::to_string(i), round * 100 + i);
            auto st = defaults.synchronize();
            if (!st) state.SkipWithError("synchronize failed");
        });
        ratio.reference(state, [&] {
            std::string text =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
            for (int i = 0; i < 100; ++i)
                text += "\t<key>key" + std::to_string(i) + "</key>\n\t<string>" +
                        std::to_string(round * 100 + i) + "</string>\n";
            text += "</dict>\n</plist>\n";
            // O_TRUNC drops whatever the previous iteration left in the temporary file.
            const int fd = ::open(rawTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // A short write counts as a failure, and fsync runs before the rename so the data is
            // on disk before the old file is replaced.
            if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()) || ::fsync(fd) != 0)
                state.SkipWithError("raw write failed");
            if (fd >= 0) ::close(fd);
            std::rename(rawTemp.c_str(), raw.c_str());
        });
    }
    ratio.report(state, "raw_plist_write");
    // This overload of remove_all reports a cleanup failure in ec instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_UserDefaultsSet100AndSynchronize)->Unit(benchmark::kMillisecond);

void BM_ServerDateRoundTripsHandWritten(benchmark::State& state) {
    for (auto _ : state) {
        long ok = 0;
        for (int i = 0; i < kRoundTrips; ++i) {
            // Steps of 3607 s vary the hour, minute and second together; i = 9999 lands 36,066,393
            // s (about 417 days) after kStart.
            fnd::Date d = fnd::Date::fromSince1970(kStart + i * 3607.0);
            auto back = fnd::parseServerDate(fnd::formatServerDate(d));
            // The bool adds 0 or 1, so a failed parse and an unequal date both count as misses.
            ok += back && *back == d;
        }
        if (ok != kRoundTrips) state.SkipWithError("round trip mismatch");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_ServerDateRoundTripsHandWritten)->Unit(benchmark::kMillisecond);

void BM_ServerDateRoundTripsIcu(benchmark::State& state) {
    // The quoted 'T' and 'Z' are literal, and the locale and zone are fixed; the formatter is
    // built once, outside the timed loop.
    fnd::DateFormatter f("yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", fnd::TimeZone::gmt());
    for (auto _ : state) {
        long ok = 0;
        for (int i = 0; i < kRoundTrips; ++i) {
            fnd::Date d = fnd::Date::fromSince1970(kStart + i * 3607.0);
            auto back = f.date(f.string(d));
            ok += back && *back == d;
        }
        if (ok != kRoundTrips) state.SkipWithError("round trip mismatch");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_ServerDateRoundTripsIcu)->Unit(benchmark::kMillisecond);

} // namespace
