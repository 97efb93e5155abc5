// Usage recording speed: one recording (the day log and the global log each found by an indexed
// fetch and updated) for a user who already has 2,000 day logs, with and without the save, and
// the two look-ups on their own. References in the same run, with raw SQLite prepared statements:
// for the look-ups and the recording, the same look-ups on a second connection to the same store
// file, reading every column; for the recording with its save, the look-ups and two updates by row
// id committed on a copy of the store (same journal mode and syncing), so the fixture's figures
// stay the store's own.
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

#include "bench/BenchRatio.h"
#include "bench/RawSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// A second connection to the fixture's store with one prepared look-up; reads every column of
// every row it finds.
class RawLookUp {
public:
    RawLookUp(const Fixture& f, const char* sql) : RawLookUp(f.home / kVantleStoreFileName, sql, false) {}
    RawLookUp(const std::filesystem::path& file, const char* sql, bool writable = true) {
        sqlite3_open_v2(file.c_str(), &m_db, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                        nullptr);
        if (writable) sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr);
    }
    ~RawLookUp() {
        sqlite3_finalize(m_stmt);
        sqlite3_close_v2(m_db);
    }
    sqlite3_stmt* statement() const { return m_stmt; }
    int rows() const { return bench::readAllRows(m_stmt); }
    sqlite3* db() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// The raw form of a recording's two look-ups: today's day log of the user (by the (userId, date)
// index) and the user's global log (by the (kind, userId) index), every column read.
class RawRecordingLookUps {
public:
    RawRecordingLookUps(const Fixture& f, const std::filesystem::path& file)
        : m_day(file, "SELECT * FROM UseLog WHERE _entity = 'DailyUseLog' AND userId = ? AND date = ?"),
          m_global(file, "SELECT * FROM UseLog WHERE _entity = 'GlobalUseLog' AND userId = ?") {
        RawLookUp newest(f, "SELECT date FROM UseLog WHERE _entity = 'DailyUseLog' AND userId = 'u1'"
                            " ORDER BY date DESC LIMIT 1");
        if (sqlite3_step(newest.statement()) == SQLITE_ROW)
            m_today = sqlite3_column_double(newest.statement(), 0);
    }
    // Both rows' ids, or false when either is missing.
    bool run(sqlite3_int64& day, sqlite3_int64& global) {
        return find(m_day, true, day) && find(m_global, false, global);
    }
    sqlite3* db() const { return m_day.db(); }

private:
    bool find(RawLookUp& q, bool withDate, sqlite3_int64& id) {
        sqlite3_stmt* st = q.statement();
        sqlite3_bind_text(st, 1, "u1", -1, SQLITE_STATIC);
        if (withDate) sqlite3_bind_double(st, 2, m_today);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            id = sqlite3_column_int64(st, 0);
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        }
        sqlite3_reset(st);
        return rows == 1;
    }
    RawLookUp m_day, m_global;
    double m_today = 0;
};

// What stopping the player records: the current user's day of today and global log, summed.
void BM_RecordingWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    RawRecordingLookUps raw(f, f.home / kVantleStoreFileName);
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            UserProfile p;
            p.playTime = 30;
            helper.saveUpdateToDB(p, 1);
        });
        ratio.reference(state, [&] {
            sqlite3_int64 day = 0, global = 0;
            if (!raw.run(day, global)) state.SkipWithError("wrong raw result");
        });
    }
    ratio.report(state, "raw_sqlite");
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
    // Today's row as the store keeps its date (the newest day of the user).
    RawLookUp newest(f, "SELECT date FROM UseLog WHERE _entity = 'DailyUseLog' AND userId = 'u1'"
                        " ORDER BY date DESC LIMIT 1");
    double stored = 0;
    if (sqlite3_step(newest.statement()) == SQLITE_ROW) stored = sqlite3_column_double(newest.statement(), 0);
    RawLookUp raw(f,
                  "SELECT * FROM UseLog WHERE _entity = 'DailyUseLog' AND userId = ? AND date BETWEEN ? AND ?"
                  " ORDER BY date");
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            auto found = db.getDataOfUser(std::string("u1"), today);
            if (found.size() != 1) state.SkipWithError("wrong result");
            benchmark::DoNotOptimize(found);
        });
        ratio.reference(state, [&] {
            sqlite3_bind_text(raw.statement(), 1, "u1", -1, SQLITE_STATIC);
            sqlite3_bind_double(raw.statement(), 2, stored);
            sqlite3_bind_double(raw.statement(), 3, stored);
            if (raw.rows() != 1) state.SkipWithError("wrong raw result");
        });
    }
    ratio.report(state, "raw_sqlite");
}
BENCHMARK(BM_DayLogLookUpWith2000DayLogs);

void BM_GlobalLogLookUpWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoDBManager db;
    db.setManagedObjectContext(f.context);
    RawLookUp raw(f, "SELECT * FROM UseLog WHERE _entity = 'GlobalUseLog' AND userId = ?");
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] { benchmark::DoNotOptimize(db.getGlobalDataOfUser(std::string("u1"))); });
        ratio.reference(state, [&] {
            sqlite3_bind_text(raw.statement(), 1, "u1", -1, SQLITE_STATIC);
            benchmark::DoNotOptimize(raw.rows());
        });
    }
    ratio.report(state, "raw_sqlite");
}
BENCHMARK(BM_GlobalLogLookUpWith2000DayLogs);

// A copy of the fixture's store, made with SQLite's own backup (the log's pages included), in WAL
// mode like the store.
std::filesystem::path storeCopy(const Fixture& f) {
    const auto copy = f.home / "raw-copy.sqlite";
    sqlite3 *from = nullptr, *to = nullptr;
    sqlite3_open_v2((f.home / kVantleStoreFileName).c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(copy.c_str(), &to);
    if (sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main")) {
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
    }
    sqlite3_exec(to, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close_v2(to);
    sqlite3_close_v2(from);
    return copy;
}

// A recording followed by a save of the shared context (what reaches the file).
void BM_RecordingAndSaveWith2000DayLogs(benchmark::State& state) {
    Fixture& f = fixture();
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    RawRecordingLookUps raw(f, storeCopy(f));
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(raw.db(),
                       "UPDATE UseLog SET listenTime = listenTime + 30, points = points + 1,"
                       " changeMark = changeMark + 1, lastUpdate = ? WHERE _id = ?",
                       -1, &update, nullptr);
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            UserProfile p;
            p.playTime = 30;
            helper.saveUpdateToDB(p, 1);
            if (!helper.userInfoDB().save()) state.SkipWithError("save failed");
        });
        ratio.reference(state, [&] {
            sqlite3_exec(raw.db(), "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_int64 day = 0, global = 0;
            if (!raw.run(day, global)) state.SkipWithError("wrong raw result");
            for (sqlite3_int64 id : {day, global}) {
                sqlite3_bind_double(update, 1, 1.7e9);
                sqlite3_bind_int64(update, 2, id);
                if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("raw update failed");
                sqlite3_reset(update);
            }
            if (sqlite3_exec(raw.db(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                state.SkipWithError("raw commit failed");
        });
    }
    ratio.report(state, "raw_sqlite");
    sqlite3_finalize(update);
}
BENCHMARK(BM_RecordingAndSaveWith2000DayLogs);

} // namespace
