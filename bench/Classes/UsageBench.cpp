// Usage recording speed: one recording (the day log and the global log each found by an indexed
// fetch and updated) for a user who already has 2,000 day logs, with and without the save, and
// the two look-ups on their own.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Usage/UserInfoDBManager.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Store/Context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kDayLogs = 2000;

// A temporary app home with a store holding 2,000 day logs and the global log of "u1".
struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantle-bench-XXXXXX").string();
        if (char* p = ::mkdtemp(pattern.data())) home = p;
        fnd::AppHome::setRoot(home);
        fnd::UserDefaults::resetStandardUserDefaults();
        fnd::TimeZone::setDeviceOverride("Asia/Tokyo");
        AppUserAuthentication::saveUserId("u1", "token", "u1@example.com", "Bench", std::nullopt);

        auto c = store::Context::open((home / kVantleStoreFileName).string(), vantleModel());
        if (!c) std::abort();
        context = *c;
        UserInfoDBManager db;
        db.setManagedObjectContext(context);
        // The last 2,000 days up to today.
        const fnd::Date today = DateTimeHelper::dateWithoutTime(fnd::now());
        for (int i = 0; i < kDayLogs; ++i) {
            UserProfile p;
            p.userId = "u1";
            p.date = today.addingSeconds(-86400.0 * i);
            p.playTime = 60;
            p.points = 2;
            db.updateDailyData(p, false, false);
            db.updateGlobalData(p, false, false);
        }
        if (!db.save()) std::abort();
        UserInfoHelper::sharedHelper().userInfoDB().setManagedObjectContext(context);
    }
    ~Fixture() {
        UserInfoHelper::sharedHelper().userInfoDB().setManagedObjectContext(nullptr);
        context.reset();
        fnd::TimeZone::setDeviceOverride(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::filesystem::path home;
    std::shared_ptr<store::Context> context;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// What stopping the player records: the current user's day of today and global log, summed.
void BM_RecordingWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    for (auto _ : state) {
        UserProfile p;
        p.playTime = 30;
        helper.saveUpdateToDB(p, 1);
    }
    f.context->rollback();
}
BENCHMARK(BM_RecordingWith2000DayLogs);

// The two look-ups of a recording on their own. Day logs and the global log share one table, so
// the global log's look-up by user walks the index entries of all the user's day logs too.
void BM_DayLogLookUpWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoDBManager db;
    db.setManagedObjectContext(f.context);
    const fnd::Date today = DateTimeHelper::dateWithoutTime(fnd::now());
    for (auto _ : state)
        benchmark::DoNotOptimize(db.getDataOfUser(std::string("u1"), today));
}
BENCHMARK(BM_DayLogLookUpWith2000DayLogs);

void BM_GlobalLogLookUpWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoDBManager db;
    db.setManagedObjectContext(f.context);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.getGlobalDataOfUser(std::string("u1")));
}
BENCHMARK(BM_GlobalLogLookUpWith2000DayLogs);

// A recording followed by a save of the shared context (what reaches the file).
void BM_RecordingAndSaveWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    for (auto _ : state) {
        UserProfile p;
        p.playTime = 30;
        helper.saveUpdateToDB(p, 1);
        if (!helper.userInfoDB().save()) state.SkipWithError("save failed");
    }
    (void)f;
}
BENCHMARK(BM_RecordingAndSaveWith2000DayLogs);

} // namespace
