// The word book's costs on a book of 10,000 words: opening the tab (load, fetch, first layout and
// drawing of the screen) and switching between its four lists; and one synchronisation run of
// 1,000 changed words against the loopback service (records built, sent, the reply of 1,000
// merged words stored), as a ratio to the same 1,000 rows written with raw SQLite.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/WordListSyncController.h"
#include "Classes/Dictionary/WordListViewController.h"
#include "Classes/Views/IKSegmentedControl.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "bench/BenchRatio.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr const char* kUser = "u1";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// 10,000 words over 100 days, a tenth favourites and a tenth archived.
std::shared_ptr<store::Context> bookOf(const std::filesystem::path& home, LocalDictHelper& helper,
                                       int words) {
    auto ctx = store::Context::open((home / "Vantle.sqlite").string(), vantleModel());
    if (!ctx) return nullptr;
    helper.setManagedObjectContext(*ctx);
    const fnd::Date now = fnd::now();
    for (int i = 0; i < words; ++i) {
        auto w = *(*ctx)->insert<Words>();
        const fnd::Date updated = now.addingSeconds(-86400.0 * (i % 100) - i);
        w->setWord("word" + std::to_string(100000 + i));
        w->setUserId(std::string(kUser));
        w->setCount(1 + i % 17);
        w->setCreatedAt(updated);
        w->setUpdatedAt(updated);
        w->setUpdatedAtStr(helper.updatedAtString(updated));
        w->setHasFav(i % 10 == 3);
        w->setIsArchived(i % 10 == 7);
        w->setLastSync(now);
    }
    if (!(*ctx)->save()) return nullptr;
    return *ctx;
}

// The application as far as the word book needs it: a signed-in user whose synchronisation goes
// nowhere (a loopback port where nobody listens), a phone screen and a word book.
struct Shell {
    testing_support::TestEnvironment env;
    std::shared_ptr<LocalDictHelper> helper = LocalDictHelper::create();
    std::shared_ptr<store::Context> context;

    std::shared_ptr<const BuildSettings> previousSettings = BuildSettings::shared();

    explicit Shell(int words) {
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        if (auto settings = BuildSettings::load(std::filesystem::path(VANTLE_SOURCE_ROOT) /
                                                "Resources/BuildSettings.plist")) {
            settings->apiHost = "http://127.0.0.1:" + std::to_string(testing_support::closedLoopbackPort());
            BuildSettings::setShared(std::move(*settings));
        }
        AppUserAuthentication::resetForTesting();
        AppUserAuthentication::saveUserId(kUser, kToken, std::nullopt, std::nullopt, std::nullopt);
        context = bookOf(env.home(), *helper, words);
    }
    ~Shell() {
        (void)fnd::waitForBackgroundJobs(20);
        AppUserAuthentication::resetForTesting();
        if (previousSettings) BuildSettings::setShared(*previousSettings);
    }
};

struct Tab {
    std::shared_ptr<WordListViewController> screen = std::make_shared<WordListViewController>();
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());

    explicit Tab(const std::shared_ptr<LocalDictHelper>& helper) {
        screen->setDictHelper(helper);
        navigation = std::make_shared<ui::NavigationController>(screen);
    }
    // Shown and drawn once, as the tab bar does when the tab is chosen.
    void open() {
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ui::Window::layoutAllWindows();
        benchmark::DoNotOptimize(window->render());
    }
};

// The floor of a list: the plainest read of the same rows with raw SQLite, in the same order,
// every column a row of the list shows (word, count, star, day) read for every listed word.
const char* const kRawListQueries[4] = {
    "SELECT word, count, hasFav, updatedAtStr FROM Words WHERE userId = ?1 AND (isArchived IS NULL OR "
    "isArchived = 0) "
    "ORDER BY updatedAt DESC, count DESC, word ASC",
    "SELECT word, count, hasFav, updatedAtStr FROM Words WHERE userId = ?1 AND (isArchived IS NULL OR "
    "isArchived = 0) "
    "ORDER BY count DESC, word ASC",
    "SELECT word, count, hasFav, updatedAtStr FROM Words WHERE userId = ?1 AND hasFav = 1 AND (isArchived IS "
    "NULL OR "
    "isArchived = 0) ORDER BY count DESC, word ASC",
    "SELECT word, count, hasFav, updatedAtStr FROM Words WHERE userId = ?1 AND isArchived = 1 "
    "ORDER BY updatedAt DESC, count DESC, word ASC",
};

struct RawList {
    sqlite3* db = nullptr;
    explicit RawList(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~RawList() { sqlite3_close(db); }
    // Rows read, each column copied out as the list would hold it.
    long read(long mode) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, kRawListQueries[mode], -1, &stmt, nullptr) != SQLITE_OK) return -1;
        sqlite3_bind_text(stmt, 1, kUser, -1, SQLITE_STATIC);
        long rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string word(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            std::string day(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
            benchmark::DoNotOptimize(word);
            benchmark::DoNotOptimize(day);
            benchmark::DoNotOptimize(sqlite3_column_int(stmt, 1) + sqlite3_column_int(stmt, 2));
            ++rows;
        }
        sqlite3_finalize(stmt);
        return rows;
    }
};

void BM_OpenWordBookOf10000Words(benchmark::State& state) {
    Shell shell(10000);
    if (!shell.context) return state.SkipWithError("no store");
    RawList raw(shell.context->path());
    bench::Ratio ratio;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tab tab(shell.helper);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ratio.ours([&] { tab.open(); });
        worst = std::max(
            worst,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ratio.reference(state, [&] { benchmark::DoNotOptimize(raw.read(0)); });
        state.PauseTiming();
        shell.env.runUntilIdle();
        state.ResumeTiming();
    }
    ratio.report(state, "raw_sqlite");
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_OpenWordBookOf10000Words)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SwitchModesOf10000Words(benchmark::State& state) {
    Shell shell(10000);
    if (!shell.context) return state.SkipWithError("no store");
    RawList raw(shell.context->path());
    bench::Ratio ratio;
    Tab tab(shell.helper);
    tab.open();
    long next = 1;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ratio.ours([&] {
            tab.screen->segmentedControl()->setSelectedSegmentIndex(next);
            ui::Window::layoutAllWindows();
            benchmark::DoNotOptimize(tab.window->render());
        });
        worst = std::max(
            worst,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ratio.reference(state, [&] { benchmark::DoNotOptimize(raw.read(next)); });
        next = (next + 1) % 4;
    }
    // The archive notice was shown once; it is not part of a switch.
    ratio.report(state, "raw_sqlite");
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_SwitchModesOf10000Words)->Unit(benchmark::kMillisecond)->Iterations(40);

// The floor: 1,000 rows of the word book's columns updated in one transaction, one statement.
double rawSQLiteNanos(const std::filesystem::path& file, int rows) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(
        db,
        "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS words (word TEXT PRIMARY KEY, fav INTEGER, "
        "fav_date REAL, is_archived INTEGER, archive_date REAL, count INTEGER, created REAL, updated REAL, "
        "updated_day TEXT, last_sync REAL, user TEXT);",
        nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO words VALUES (?, 0, NULL, 0, NULL, 1, 0, 0, '', NULL, 'u1')",
                       -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string w = "word" + std::to_string(100000 + i);
        sqlite3_bind_text(insert, 1, w.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);

    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(
        db,
        "UPDATE words SET fav = ?, fav_date = ?, is_archived = ?, archive_date = ?, count = ?, "
        "updated = ?, updated_day = ?, last_sync = ? WHERE word = ? AND user = 'u1'",
        -1, &update, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string w = "word" + std::to_string(100000 + i);
        sqlite3_bind_int(update, 1, i % 2);
        sqlite3_bind_double(update, 2, 1.7e9 + i);
        sqlite3_bind_int(update, 3, 0);
        sqlite3_bind_null(update, 4);
        sqlite3_bind_int(update, 5, 2 + i % 5);
        sqlite3_bind_double(update, 6, 1.7e9 + i);
        sqlite3_bind_text(update, 7, "2023/11/14", -1, SQLITE_STATIC);
        sqlite3_bind_double(update, 8, 1.7e9 + 2 * i);
        sqlite3_bind_text(update, 9, w.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    const double nanos =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    return nanos;
}

void BM_SyncRunOf1000Words(benchmark::State& state) {
    Shell shell(1000);
    if (!shell.context) return state.SkipWithError("no store");
    testing_support::ServiceDoubleProcess::Options options;
    options.users = {std::string(kUser) + ":" + kToken};
    auto service = testing_support::ServiceDoubleProcess::start(options);
    if (!service) return state.SkipWithError("no loopback service");
    auto settings =
        BuildSettings::load(std::filesystem::path(VANTLE_SOURCE_ROOT) / "Resources/BuildSettings.plist");
    if (!settings) return state.SkipWithError("no build settings");
    settings->apiHost = (*service)->baseURL();
    BuildSettings::setShared(*settings);

    fnd::UserDefaults defaults(shell.env.home() / "bench-defaults.plist");
    WordListSyncController::Environment environment;
    environment.helper = shell.helper.get();
    environment.defaults = &defaults;
    environment.sleep = [](double) {}; // the pauses between bursts are waiting, not work
    auto controller = WordListSyncController::create(environment);
    // Cleared lately: the run is the exchange alone.
    defaults.setDouble(std::string(kLastClearArchivesDatePrefix) + kUser, fnd::now().sinceReferenceDate());

    auto words = shell.helper->fetchedResultsWithSortKeys({}, {}, store::Key("userId") == kUser);
    long round = 0;
    double synced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every word changed here, and changed on another device too, so all 1,000 come back.
        ++round;
        fnd::Json theirs = fnd::Json::array();
        for (auto& w : words) {
            w->setCount(w->count().value_or(0) + 1);
            w->setLastSync(std::nullopt);
            theirs.push_back({{"word", w->word().value_or("")},
                              {"fav", true},
                              {"fav_date", "2030-01-01T00:00:00Z"},
                              {"is_archived", false},
                              {"archive_date", ""},
                              {"count", 1000 + round},
                              {"add", ""},
                              {"last", ""}});
        }
        if (!shell.context->save()) return state.SkipWithError("save failed");
        if (!(*service)->control("words", {{"user", kUser}, {"words", theirs}}))
            return state.SkipWithError("the service did not take the words");
        shell.env.clock().advance(31);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!controller->syncWithServer() || !fnd::waitForBackgroundJobs(60))
            return state.SkipWithError("no run");
        synced += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    if (shell.helper->fetchSyncWords(std::string(kUser)).size() != 0)
        state.SkipWithError("words left unsent");
    const double raw = rawSQLiteNanos(shell.env.home() / "raw.sqlite", 1000);
    state.counters["raw_sqlite_ms"] = raw / 1e6;
    if (state.iterations() > 0)
        state.counters["ratio_to_raw_sqlite"] = synced / double(state.iterations()) / raw;
}
BENCHMARK(BM_SyncRunOf1000Words)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
