// Object store speed: for the use logs, a batch of inserts with one save, the indexed day-log
// look-up and a week's range sorted; for the storylet rows, inserts, look-ups by (userId, newsID)
// and a refresh with one save. Each is a ratio to the same work done in the same run with raw
// SQLite: the same table shape and index, prepared statements, one transaction.
#include "Platform/Store/Context.h"
#include "bench/BenchRatio.h"
#include "bench/RawSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// A fresh folder made by mkdtemp under the system temporary directory, removed with everything in
// it when the object goes out of scope. If mkdtemp fails, folder stays empty, so file() then
// yields just the bare name.
struct TempFile {
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantle-bench-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so the pattern must be a
        // writable std::string rather than a literal; on success p points into that same buffer.
        if (char* p = ::mkdtemp(pattern.data())) folder = p;
    }
    ~TempFile() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Only builds the path; nothing is created until a database opens it.
    std::string file(const char* name) const { return (folder / name).string(); }
    std::filesystem::path folder;
};

// The shape of the application's use logs: an abstract parent with a day log and a global log
// sharing one table, found by (userId, date).
store::ModelPtr logModel() {
    // Built once on first call by the immediately invoked lambda; every later call returns the
    // same model.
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
        // When build() fails, an empty ModelPtr is stored and handed out on every call.
        return m ? *m : store::ModelPtr();
    }();
    return model;
}

// With i % 4 choosing the user and i / 4 the day, 2000 rows give four users times 500 days, one
// row for each (user, day) pair.
constexpr int kRows = 2000;
// Seconds in a day; dates are whole days counted from Date zero.
constexpr double kDay = 86400.0;

// Row i gets user i % 4 and day i / 4; for example i = 9 is user1 on day 2, at 172800 seconds.
// Rows whose insert fails are skipped silently, while a row that refuses a value throws and ends
// the benchmark.
void fill(store::Context& ctx, int rows) {
    for (int i = 0; i < rows; ++i) {
        auto o = ctx.insert("DailyUseLog");
        if (!o) continue;
        // readCount, lastSync and vRP are left to the model's defaults, matching the raw insert's
        // fixed 0 and NULL columns.
        const bool filled = (*o)->setValue("userId", "user" + std::to_string(i % 4)) &&
                            (*o)->setValue("date", fnd::Date{(i / 4) * kDay}) &&
                            (*o)->setValue("points", i) && (*o)->setValue("listenTime", i * 1.5) &&
                            (*o)->setValue("lastUpdate", fnd::Date{1.0e9 + i});
        if (!filled) throw std::runtime_error("a use-log row does not take its values");
    }
}

// The use logs' reference: one table for both kinds of log, the same columns and index.
struct RawUseLog : bench::RawDatabase {
    // The _entity column separates the two kinds of log sharing this table; every SELECT below
    // filters on it.
    explicit RawUseLog(const std::string& path)
        : RawDatabase(path, "CREATE TABLE IF NOT EXISTS UseLog (_id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " _entity TEXT NOT NULL, userId TEXT, points INTEGER, readCount INTEGER,"
                            " listenTime REAL, lastUpdate REAL, lastSync REAL, date REAL, vRP REAL);"
                            "CREATE INDEX IF NOT EXISTS idx_UseLog_userId_date ON UseLog (userId, date);") {}
    // The rows fill() makes, in one transaction.
    void insertAll(int rows) const {
        // One transaction around every insert, committed once at the end.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // readCount is written as the literal 0, and lastSync and vRP stay NULL, as fill() sets
        // none of them.
        sqlite3_stmt* stmt = prepare("INSERT INTO UseLog (_entity, userId, points, readCount, listenTime,"
                                     " lastUpdate, date) VALUES ('DailyUseLog', ?, ?, 0, ?, ?, ?)");
        for (int i = 0; i < rows; ++i) {
            const std::string user = "user" + std::to_string(i % 4);
            // SQLITE_TRANSIENT makes SQLite copy the text, as user is destroyed at the end of each
            // pass.
            sqlite3_bind_text(stmt, 1, user.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 2, i);
            sqlite3_bind_double(stmt, 3, i * 1.5);
            sqlite3_bind_double(stmt, 4, 1.0e9 + i);
            // The same day formula as fill(), so both tables hold identical dates.
            sqlite3_bind_double(stmt, 5, (i / 4) * kDay);
            sqlite3_step(stmt);
            // Reset lets the one prepared statement be stepped again with the next row's bindings.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

// Each iteration starts from empty files; opening and setup are paused, and only the store's fill
// plus save and the raw inserts are timed.
void BM_Insert2000AndSave(benchmark::State& state) {
    bench::Ratio ratio;
    for (auto _ : state) {
        state.PauseTiming();
        // Declared inside the loop, so each iteration gets a new folder and removes it at the end
        // of the pass.
        TempFile tmp;
        auto ctx = store::Context::open(tmp.file("bench.sqlite"), logModel());
        if (!ctx) {
            state.SkipWithError("cannot open the store");
            return;
        }
        state.ResumeTiming();
        ratio.ours([&] {
            // fill() throws if a row will not take its values, which ends the run rather than
            // skipping.
            fill(**ctx, kRows);
            if (!(*ctx)->save()) state.SkipWithError("save failed");
        });
        state.PauseTiming();
        // Drops this reference to the store's context before the raw database is built, outside
        // the timing.
        ctx->reset();
        RawUseLog raw(tmp.file("raw.sqlite"));
        state.ResumeTiming();
        ratio.reference(state, [&] { raw.insertAll(kRows); });
    }
    // Items count every inserted row: iterations times 2000.
    state.SetItemsProcessed(state.iterations() * kRows);
    ratio.report(state, "raw_sqlite");
}
BENCHMARK(BM_Insert2000AndSave)->Unit(benchmark::kMillisecond);

// Both databases are filled once with the same 2000 rows before the loop; only the look-ups are
// timed.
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
    RawUseLog raw(tmp.file("raw.sqlite"));
    raw.insertAll(kRows);
    // The _entity filter matches fetching the DailyUseLog entity.
    sqlite3_stmt* byDay = raw.prepare("SELECT * FROM UseLog WHERE _entity = 'DailyUseLog' AND userId = ?"
                                      " AND date = ?");
    bench::Ratio ratio;
    int i = 0;
    for (auto _ : state) {
        // 37 and 500 share no factor, so successive iterations visit all 500 days in a scattered
        // order: 0, 37, 74, and at i = 14, 518 % 500 = 18.
        int day = (i++ * 37) % (kRows / 4);
        ratio.ours([&] {
            auto request =
                store::FetchRequest("DailyUseLog")
                    .where(store::Key("userId") == "user2" && store::Key("date") == fnd::Date{day * kDay});
            auto found = (*ctx)->fetch(request);
            // Each (user2, day) pair exists exactly once, so any count other than one is an error.
            if (!found || found->size() != 1) state.SkipWithError("wrong result");
            benchmark::DoNotOptimize(found);
        });
        ratio.reference(state, [&] {
            // Both parameters are bound again each iteration to this iteration's day.
            sqlite3_bind_text(byDay, 1, "user2", -1, SQLITE_STATIC);
            sqlite3_bind_double(byDay, 2, day * kDay);
            if (bench::readAllRows(byDay) != 1) state.SkipWithError("wrong raw result");
        });
    }
    sqlite3_finalize(byDay);
    ratio.report(state, "raw_sqlite");
}
BENCHMARK(BM_FetchDayByUserAndDate)->Unit(benchmark::kMicrosecond);

// Same one-time setup as the day look-up; the timed query is a sorted range for one user.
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
    RawUseLog raw(tmp.file("raw.sqlite"));
    raw.insertAll(kRows);
    sqlite3_stmt* week = raw.prepare("SELECT * FROM UseLog WHERE _entity = 'DailyUseLog' AND userId = ?"
                                     " AND date BETWEEN ? AND ? ORDER BY date");
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            auto request =
                store::FetchRequest("DailyUseLog")
                    .where(store::Key("userId") == "user1" &&
                           store::Key("date").between(fnd::Date{100 * kDay}, fnd::Date{120 * kDay}))
                    .sortBy("date");
            auto found = (*ctx)->fetch(request);
            // user1 holds one row per day, and the range is inclusive from day 100 to day 120, so
            // 21 rows.
            if (!found || found->size() != 21) state.SkipWithError("wrong result");
            benchmark::DoNotOptimize(found);
        });
        ratio.reference(state, [&] {
            sqlite3_bind_text(week, 1, "user1", -1, SQLITE_STATIC);
            sqlite3_bind_double(week, 2, 100 * kDay);
            sqlite3_bind_double(week, 3, 120 * kDay);
            // BETWEEN is inclusive at both ends like between() above, giving the same 21 rows.
            if (bench::readAllRows(week) != 21) state.SkipWithError("wrong raw result");
        });
    }
    sqlite3_finalize(week);
    ratio.report(state, "raw_sqlite");
}
BENCHMARK(BM_FetchWeekRangeSorted)->Unit(benchmark::kMicrosecond);

// ---- storylet rows against raw SQLite ----

// The shape of the application's storylet rows: found by (userId, newsID).
store::ModelPtr newsModel() {
    // The same once-only static build as logModel(); an empty ModelPtr if build() fails.
    static const store::ModelPtr model = [] {
        auto m = store::ModelBuilder("BenchNews", 1)
                     .entity("News")
                     .text("userId")
                     .text("newsID")
                     .text("title")
                     .boolean("hasDownloaded", false)
                     .boolean("hasRead", false)
                     .date("downloadDate")
                     .index({"userId", "newsID"})
                     .build();
        return m ? *m : store::ModelPtr();
    }();
    return model;
}

// Ten thousand rows per store, and a thousand look-ups per timed pass in the fetch benchmark.
constexpr int kNewsRows = 10000;
constexpr int kLookups = 1000;

using Clock = std::chrono::steady_clock;
// These benchmarks run on manual time, so each side is timed by hand in seconds.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// For example newsID(42) is "n42"; the store and the raw table use the same keys.
std::string newsID(int i) {
    return "n" + std::to_string(i);
}

// The reference: one connection, one table with the same columns and index, prepared statements.
struct RawNews : bench::RawDatabase {
    explicit RawNews(const std::string& path)
        : RawDatabase(path,
                      "CREATE TABLE IF NOT EXISTS News (_id INTEGER PRIMARY KEY AUTOINCREMENT,"
                      " _entity TEXT NOT NULL, userId TEXT, newsID TEXT, title TEXT, hasDownloaded INTEGER,"
                      " hasRead INTEGER, downloadDate REAL);"
                      "CREATE INDEX IF NOT EXISTS idx_News_userId_newsID ON News (userId, newsID);") {}
    // Every row is user1 with keys n0 to n9999, hasDownloaded 1 and hasRead 0, the values
    // fillNews() gives the store.
    void insertAll() const {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt =
            prepare("INSERT INTO News (_entity, userId, newsID, title, hasDownloaded, hasRead,"
                    " downloadDate) VALUES ('News', ?, ?, ?, 1, 0, ?)");
        for (int i = 0; i < kNewsRows; ++i) {
            const std::string id = newsID(i), title = "Storylet " + std::to_string(i);
            sqlite3_bind_text(stmt, 1, "user1", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 4, 1.0e9 + i);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Reads the row as a fetch does (every column); answers its row number.
    static std::int64_t lookUp(sqlite3_stmt* stmt, const std::string& id) {
        sqlite3_bind_text(stmt, 1, "user1", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        std::int64_t row = 0;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            row = sqlite3_column_int64(stmt, 0);
            // Reading each column as text makes SQLite produce every value, as a full fetch would.
            for (int c = 1; c < sqlite3_column_count(stmt); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        }
        sqlite3_reset(stmt);
        return row;
    }
};

// The same rows as RawNews::insertAll(); hasRead is left to the model's false default.
void fillNews(store::Context& ctx) {
    for (int i = 0; i < kNewsRows; ++i) {
        auto o = ctx.insert("News");
        if (!o) continue;
        const bool filled = (*o)->setValue("userId", "user1") && (*o)->setValue("newsID", newsID(i)) &&
                            (*o)->setValue("title", "Storylet " + std::to_string(i)) &&
                            (*o)->setValue("hasDownloaded", true) &&
                            (*o)->setValue("downloadDate", fnd::Date{1.0e9 + i});
        if (!filled) throw std::runtime_error("a storylet row does not take its values");
    }
}

// A new, empty store of storylet rows; none (the benchmark skipped) when it cannot be opened.
std::shared_ptr<store::Context> openNewsStore(benchmark::State& state, const TempFile& tmp) {
    // The store file lives in the caller's TempFile folder, beside the raw database.
    auto ctx = store::Context::open(tmp.file("store.sqlite"), newsModel());
    if (!ctx) state.SkipWithError("cannot open the store");
    // Null tells the caller that SkipWithError has already been called, so it only needs to
    // return.
    return ctx ? *ctx : nullptr;
}

// The equality pair on userId and newsID matches the model's index and the raw SELECT's WHERE.
store::FetchRequest newsByKey(const std::string& id) {
    return store::FetchRequest("News").where(store::Key("userId") == "user1" && store::Key("newsID") == id);
}

// 10,000 rows inserted and saved, against the same inserts with raw SQLite in one transaction.
void BM_InsertNews10000(benchmark::State& state) {
    // Totals across iterations for the ratio counter; the reported time is the store's alone,
    // through SetIterationTime.
    double store = 0, raw = 0;
    for (auto _ : state) {
        // A new folder each iteration, so both sides insert into empty databases.
        TempFile tmp;
        auto ctx = openNewsStore(state, tmp);
        if (!ctx) return;
        auto start = Clock::now();
        fillNews(*ctx);
        if (!ctx->save()) state.SkipWithError("save failed");
        const double own = secondsSince(start);
        store += own;
        // The raw table is created before the clock starts, so schema creation is not part of the
        // reference time.
        RawNews reference(tmp.file("raw.sqlite"));
        start = Clock::now();
        reference.insertAll();
        raw += secondsSince(start);
        state.SetIterationTime(own);
    }
    // The ratio is 0 when no raw time was recorded.
    state.counters["ratio_to_raw_sqlite"] = raw > 0 ? store / raw : 0;
    state.SetItemsProcessed(state.iterations() * kNewsRows);
}
// The fixed iteration count and manual time make each iteration report only the store's fill plus
// save.
BENCHMARK(BM_InsertNews10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Look-ups by (userId, newsID) among 10,000 saved rows, against a raw prepared SELECT.
void BM_FetchNewsByUserAndID(benchmark::State& state) {
    // Setup runs once, and the same 10,000 rows go to both sides before any timing.
    TempFile tmp;
    auto ctx = openNewsStore(state, tmp);
    if (!ctx) return;
    fillNews(*ctx);
    if (!ctx->save()) {
        state.SkipWithError("save failed");
        return;
    }
    RawNews reference(tmp.file("raw.sqlite"));
    reference.insertAll();
    sqlite3_stmt* select = reference.prepare("SELECT * FROM News WHERE userId = ? AND newsID = ?");
    double store = 0, raw = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kLookups; ++i) {
            // 37 is coprime with 10,000, so the 1000 keys are all distinct and spread across the
            // range; for example i = 300 looks up n1100.
            auto found = ctx->fetch(newsByKey(newsID((i * 37) % kNewsRows)));
            if (!found || found->size() != 1) state.SkipWithError("wrong result");
            benchmark::DoNotOptimize(found);
        }
        const double own = secondsSince(start);
        store += own;
        start = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            if (RawNews::lookUp(select, newsID((i * 37) % kNewsRows)) == 0)
                state.SkipWithError("wrong raw result");
        raw += secondsSince(start);
        state.SetIterationTime(own);
    }
    sqlite3_finalize(select);
    state.counters["ratio_to_raw_sqlite"] = raw > 0 ? store / raw : 0;
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_FetchNewsByUserAndID)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Every one of 10,000 saved rows looked up by key and changed, then one save (a refresh of the
// downloaded storylets), against raw SQLite: look-up and update per row in one transaction.
void BM_RefreshNews10000WithOneSave(benchmark::State& state) {
    double store = 0, raw = 0;
    for (auto _ : state) {
        TempFile tmp;
        auto ctx = openNewsStore(state, tmp);
        if (!ctx) return;
        // Filling and the first save come before the clock starts; only the refresh and its single
        // save are timed.
        fillNews(*ctx);
        if (!ctx->save()) state.SkipWithError("save failed");
        auto start = Clock::now();
        for (int i = 0; i < kNewsRows; ++i) {
            auto found = ctx->fetch(newsByKey(newsID(i)));
            if (!found || found->size() != 1) {
                state.SkipWithError("wrong result");
                // Stops at the first failure; the save below still runs on whatever was changed so
                // far.
                break;
            }
            if (!found->front()->setValue("hasRead", true)) {
                state.SkipWithError("setValue failed");
                break;
            }
        }
        if (!ctx->save()) state.SkipWithError("save failed");
        const double own = secondsSince(start);
        store += own;

        RawNews reference(tmp.file("raw.sqlite"));
        reference.insertAll();
        start = Clock::now();
        // The raw side's transaction is opened inside the timed span, so BEGIN and COMMIT count as
        // part of the reference time.
        sqlite3_exec(reference.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* select = reference.prepare("SELECT * FROM News WHERE userId = ? AND newsID = ?");
        sqlite3_stmt* update = reference.prepare("UPDATE News SET hasRead = 1 WHERE _id = ?");
        for (int i = 0; i < kNewsRows; ++i) {
            // The _id found by lookUp drives the update; a missing row yields 0, which matches no
            // row.
            sqlite3_bind_int64(update, 1, RawNews::lookUp(select, newsID(i)));
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(select);
        sqlite3_finalize(update);
        sqlite3_exec(reference.db, "COMMIT", nullptr, nullptr, nullptr);
        raw += secondsSince(start);
        state.SetIterationTime(own);
    }
    state.counters["ratio_to_raw_sqlite"] = raw > 0 ? store / raw : 0;
    state.SetItemsProcessed(state.iterations() * kNewsRows);
}
// Three iterations, as each one rebuilds and refills both 10,000-row databases.
BENCHMARK(BM_RefreshNews10000WithOneSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace
