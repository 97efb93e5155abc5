// The word book's costs on a book of 10,000 words: opening the tab (load, fetch, first layout and
// drawing of the screen) and switching between its four lists; storing a reply of 1,000 and
// 20,000 words pulled onto a new device, as a ratio to raw SQLite doing the same look-ups and
// writes, and once more where every word is stored already (a pull cut short, asked again), as a
// ratio to raw SQLite looking the words up a burst at a time on its warm connection; and one
// synchronisation run of 1,000 changed words against the loopback service, as a ratio to the
// same exchange with the store's part done in raw SQLite.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/WordListSyncController.h"
#include "Classes/Dictionary/WordListViewController.h"
#include "Classes/Views/IKSegmentedControl.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "bench/BenchRatio.h"
#include "bench/RawSQLite.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// ---- storing what the service sends ----

// The service's words as a reply brings them, already read: `count` words, a tenth favourites.
std::vector<SyncedWord> receivedWords(int count, int round) {
    std::vector<SyncedWord> out;
    const fnd::Date now = fnd::now();
    for (int i = 0; i < count; ++i) {
        SyncedWord w;
        w.word = "word" + std::to_string(100000 + i);
        w.count = 1 + (i + round) % 17;
        w.fav = i % 10 == 3;
        if (*w.fav) w.favDate = now.addingSeconds(-86400.0 - i);
        w.updatedAt = now.addingSeconds(-86400.0 * (i % 100) - i);
        w.isArchived = false;
        w.lastSyncAt = now;
        w.userId = std::string(kUser);
        out.push_back(std::move(w));
    }
    return out;
}

// The floor of storing a reply: the same look-up by (userId, word) on the same table and index,
// then an insert of every column or an update of the service's columns, with raw SQLite; committed
// every WordListSyncController::kSaveEvery words and at the end, as the run saves.
struct RawWordStore {
    bench::RawDatabase db;
    sqlite3_stmt* find;
    sqlite3_stmt* insert;
    sqlite3_stmt* update;
    explicit RawWordStore(const std::string& path)
        : db(path, ""), find(db.prepare("SELECT _id, count FROM Words WHERE userId = ?1 AND word = ?2")),
          insert(db.prepare("INSERT INTO Words (_entity, word, hasFav, favDate, updatedAt, count, createdAt, "
                            "userId, lastSync, "
                            "updatedAtStr, isArchived, archiveDate) VALUES ('Words', ?1, ?2, ?3, ?4, ?5, ?6, "
                            "?7, ?8, ?9, ?10, "
                            "?11)")),
          update(db.prepare(
              "UPDATE Words SET hasFav = ?2, favDate = ?3, updatedAt = ?4, count = ?5, userId = ?7, "
              "lastSync = ?8, updatedAtStr = ?9, isArchived = ?10, archiveDate = ?11 WHERE _id = ?12")) {}
    ~RawWordStore() {
        sqlite3_finalize(find);
        sqlite3_finalize(insert);
        sqlite3_finalize(update);
    }
    static void bindDate(sqlite3_stmt* stmt, int at, const std::optional<fnd::Date>& date) {
        if (date)
            sqlite3_bind_double(stmt, at, date->secondsSince1970);
        else
            sqlite3_bind_null(stmt, at);
    }
    void store(const std::vector<SyncedWord>& words) {
        sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
        std::size_t sinceCommit = 0;
        for (const auto& w : words) {
            sqlite3_bind_text(find, 1, kUser, -1, SQLITE_STATIC);
            sqlite3_bind_text(find, 2, w.word.c_str(), -1, SQLITE_STATIC);
            const bool found = sqlite3_step(find) == SQLITE_ROW;
            const std::int64_t row = found ? sqlite3_column_int64(find, 0) : 0;
            const std::int64_t count =
                found ? std::max<std::int64_t>(sqlite3_column_int64(find, 1), w.count) : w.count;
            sqlite3_reset(find);
            sqlite3_stmt* write = found ? update : insert;
            sqlite3_bind_text(write, 1, w.word.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(write, 2, w.fav.value_or(false));
            bindDate(write, 3, w.favDate);
            bindDate(write, 4, w.updatedAt);
            sqlite3_bind_int64(write, 5, count);
            bindDate(write, 6, fnd::now());
            sqlite3_bind_text(write, 7, kUser, -1, SQLITE_STATIC);
            bindDate(write, 8, w.lastSyncAt);
            sqlite3_bind_text(write, 9, "2023/11/14", -1, SQLITE_STATIC);
            sqlite3_bind_int(write, 10, w.isArchived.value_or(false));
            bindDate(write, 11, w.archiveDate);
            if (found) sqlite3_bind_int64(write, 12, row);
            sqlite3_step(write);
            sqlite3_reset(write);
            if (++sinceCommit == WordListSyncController::kSaveEvery) {
                sinceCommit = 0;
                sqlite3_exec(db.db, "COMMIT; BEGIN", nullptr, nullptr, nullptr);
            }
        }
        sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

// A new word store file of the application's model, empty.
bool newStoreFile(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + "-wal");
    std::filesystem::remove(file.string() + "-shm");
    auto ctx = store::Context::open(file.string(), vantleModel());
    if (!ctx) return false;
    (*ctx)->close();
    return true;
}

// A reply stored by the word store as the run stores it on the main thread: a burst at a time,
// saved every kSaveEvery words and at the end. NO when a save failed.
bool mergeInBursts(LocalDictHelper& helper, store::Context& context, const std::vector<SyncedWord>& reply) {
    bool saved = true;
    std::size_t sinceSave = 0;
    for (std::size_t at = 0; at < reply.size(); at += WordListSyncController::kBurst) {
        const std::size_t n = std::min(WordListSyncController::kBurst, reply.size() - at);
        helper.mergeSyncedWords(std::span(reply.data() + at, n));
        if ((sinceSave += n) >= WordListSyncController::kSaveEvery || at + n == reply.size()) {
            sinceSave = 0;
            saved = saved && context.save().has_value();
        }
    }
    return saved;
}

// The raw floor of passing over stored words, at its fastest: on the warm connection that has just
// written the rows (as the store's own), the words of a burst looked up together by (userId, word)
// on the same index with one statement prepared beforehand, every column the merge compares read
// out.
struct RawWordLookUp {
    sqlite3_stmt* find = nullptr;
    explicit RawWordLookUp(sqlite3* db) {
        std::string sql =
            "SELECT _id, word, count, userId, hasFav, favDate, updatedAt, isArchived, archiveDate, "
            "updatedAtStr, lastSync FROM Words WHERE userId = ?1 AND word IN (";
        for (std::size_t i = 0; i < WordListSyncController::kBurst; ++i)
            sql += (i ? ", ?" : "?") + std::to_string(i + 2);
        sql += ") ORDER BY word, _id";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &find, nullptr);
    }
    ~RawWordLookUp() { sqlite3_finalize(find); }
    RawWordLookUp(const RawWordLookUp&) = delete;
    RawWordLookUp& operator=(const RawWordLookUp&) = delete;
    // How many of the words are stored.
    std::size_t lookUp(const std::vector<SyncedWord>& words) {
        std::size_t found = 0;
        for (std::size_t at = 0; at < words.size(); at += WordListSyncController::kBurst) {
            sqlite3_bind_text(find, 1, kUser, -1, SQLITE_STATIC);
            for (std::size_t i = 0; i < WordListSyncController::kBurst; ++i) {
                const int param = int(i) + 2;
                if (at + i < words.size())
                    sqlite3_bind_text(find, param, words[at + i].word.c_str(), -1, SQLITE_STATIC);
                else
                    sqlite3_bind_null(find, param);
            }
            found += std::size_t(bench::readAllRows(find));
        }
        return found;
    }
};

// A reply of N words pulled onto a device, stored by the word store as the run stores it, against
// the raw floor doing the same look-ups and writes; on new files, interleaved. Onto a new device:
// the reply, then the same reply again with new counts (every word found and updated). The second
// run of a pull cut short (storedBefore): the reply again once it is stored (untimed, on both
// sides), every word holding what its record would store, so each is passed over without a write;
// the floor looks the words up a burst at a time on the connection that wrote them.
void mergePulledReply(benchmark::State& state, bool storedBefore) {
    const int words = int(state.range(0));
    Shell shell(0);
    if (!shell.context) return state.SkipWithError("no store");
    const auto ours = shell.env.home() / "ours.sqlite", raw = shell.env.home() / "raw.sqlite";
    bench::Ratio ratio;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!newStoreFile(ours) || !newStoreFile(raw)) return state.SkipWithError("no store file");
        auto ctx = store::Context::open(ours.string(), vantleModel());
        if (!ctx) return state.SkipWithError("no store");
        shell.helper->setManagedObjectContext(*ctx);
        const auto first = receivedWords(words, ++round), again = receivedWords(words, ++round);
        bool saved = true;
        // Both sides pass over the stored words on the warm connection that wrote them.
        std::optional<RawWordStore> rawStore;
        std::optional<RawWordLookUp> rawLookUp;
        if (storedBefore) {
            saved = mergeInBursts(*shell.helper, **ctx, first);
            rawStore.emplace(raw.string());
            rawStore->store(first);
            rawLookUp.emplace(rawStore->db.db);
        }
        state.ResumeTiming();
        std::size_t found = first.size();
        if (storedBefore) {
            ratio.ours([&] { saved = mergeInBursts(*shell.helper, **ctx, first) && saved; });
            ratio.reference(state, [&] { found = rawLookUp->lookUp(first); });
        } else {
            ratio.ours([&] {
                for (const auto* reply : {&first, &again})
                    saved = mergeInBursts(*shell.helper, **ctx, *reply) && saved;
            });
            ratio.reference(state, [&] {
                RawWordStore floor(raw.string());
                floor.store(first);
                floor.store(again);
            });
        }
        if (!saved) return state.SkipWithError("save failed");
        if (found != first.size()) return state.SkipWithError("the floor did not find every word");
        state.PauseTiming();
        rawLookUp.reset();
        rawStore.reset();
        shell.helper->setManagedObjectContext(shell.context);
        state.ResumeTiming();
    }
    ratio.report(state, "raw_sqlite");
    state.counters["words"] = words;
}
void BM_MergePulledReply(benchmark::State& state) {
    mergePulledReply(state, false);
}
BENCHMARK(BM_MergePulledReply)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_MergePulledReplyStoredBefore(benchmark::State& state) {
    mergePulledReply(state, true);
}
BENCHMARK(BM_MergePulledReplyStoredBefore)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One synchronisation run of 1,000 changed words against the loopback service: the records built
// from the store, sent, the reply of 1,000 merged words received and stored. The floor does the
// same work with the same request (the application's own signed call, so the same HTTP round trip
// and reply) and raw SQLite for the rest: the changed rows read, the records built, the reply's
// words looked up and updated, the sent rows marked. Interleaved, each on its own copy of the book.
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

    // The floor's own copy of the book, made by the same code.
    const auto rawFile = shell.env.home() / "raw-book" / "Vantle.sqlite";
    std::filesystem::create_directories(rawFile.parent_path());
    {
        auto rawHelper = LocalDictHelper::create();
        auto made = bookOf(rawFile.parent_path(), *rawHelper, 1000);
        if (!made) return state.SkipWithError("no floor book");
        made->close();
    }
    shell.helper->setManagedObjectContext(shell.context);
    RawWordStore floor(rawFile.string());
    sqlite3_stmt* changed = floor.db.prepare(
        "SELECT word, hasFav, favDate, isArchived, archiveDate, count, createdAt, updatedAt FROM Words "
        "WHERE userId = ?1 AND lastSync IS NULL ORDER BY updatedAt LIMIT 1000");
    sqlite3_stmt* markSent =
        floor.db.prepare("UPDATE Words SET lastSync = ?1 WHERE userId = ?2 AND word = ?3");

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
    // Every word changed on another device too, so all 1,000 come back.
    auto theirs = [&] {
        ++round;
        fnd::Json out = fnd::Json::array();
        for (auto& w : words)
            out.push_back({{"word", w->word().value_or("")},
                           {"fav", true},
                           {"fav_date", "2030-01-01T00:00:00Z"},
                           {"is_archived", false},
                           {"archive_date", ""},
                           {"count", 1000 + round},
                           {"add", ""},
                           {"last", ""}});
        return out;
    };
    auto dateText = [](sqlite3_stmt* stmt, int column) {
        return sqlite3_column_type(stmt, column) == SQLITE_NULL
                   ? std::string()
                   : fnd::formatServerDate(fnd::Date{sqlite3_column_double(stmt, column)});
    };
    bench::Ratio ratio;
    for (auto _ : state) {
        state.PauseTiming();
        // Every word changed here.
        for (auto& w : words) {
            w->setCount(w->count().value_or(0) + 1);
            w->setLastSync(std::nullopt);
        }
        if (!shell.context->save()) return state.SkipWithError("save failed");
        if (!(*service)->control("words", {{"user", kUser}, {"words", theirs()}}))
            return state.SkipWithError("the service did not take the words");
        shell.env.clock().advance(31);
        state.ResumeTiming();
        bool ran = true;
        ratio.ours([&] { ran = controller->syncWithServer() && fnd::waitForBackgroundJobs(60); });
        if (!ran) return state.SkipWithError("no run");

        state.PauseTiming();
        sqlite3_exec(floor.db.db, "UPDATE Words SET count = count + 1, lastSync = NULL", nullptr, nullptr,
                     nullptr);
        const bool planted = bool((*service)->control("words", {{"user", kUser}, {"words", theirs()}}));
        state.ResumeTiming();
        if (!planted) return state.SkipWithError("the service did not take the words");
        std::size_t received = 0;
        ratio.reference(state, [&] {
            fnd::Json records = fnd::Json::array();
            std::vector<std::string> sent;
            sqlite3_bind_text(changed, 1, kUser, -1, SQLITE_STATIC);
            while (sqlite3_step(changed) == SQLITE_ROW) {
                sent.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(changed, 0)));
                records.push_back({{"word", sent.back()},
                                   {"fav", sqlite3_column_int(changed, 1) != 0},
                                   {"fav_date", dateText(changed, 2)},
                                   {"is_archived", sqlite3_column_int(changed, 3) != 0},
                                   {"archive_date", dateText(changed, 4)},
                                   {"count", sqlite3_column_int64(changed, 5)},
                                   {"add", dateText(changed, 6)},
                                   {"last", dateText(changed, 7)}});
            }
            sqlite3_reset(changed);
            auto reply = VantleAPI::sharedAPI().syncWords(records, std::nullopt);
            if (!reply || !reply->contains("words")) return;
            std::vector<SyncedWord> got;
            const fnd::Date now = fnd::now();
            for (const auto& r : (*reply)["words"]) {
                SyncedWord w;
                w.word = r.value("word", "");
                w.count = r.value("count", std::int64_t(0));
                w.fav = r.value("fav", false);
                w.favDate = fnd::parseServerDate(r.value("fav_date", ""));
                w.updatedAt = fnd::parseServerDate(r.value("last", ""));
                w.isArchived = r.value("is_archived", false);
                w.archiveDate = fnd::parseServerDate(r.value("archive_date", ""));
                w.lastSyncAt = now;
                got.push_back(std::move(w));
            }
            received = got.size();
            sqlite3_exec(floor.db.db, "BEGIN", nullptr, nullptr, nullptr);
            for (const auto& word : sent) {
                sqlite3_bind_double(markSent, 1, now.secondsSince1970);
                sqlite3_bind_text(markSent, 2, kUser, -1, SQLITE_STATIC);
                sqlite3_bind_text(markSent, 3, word.c_str(), -1, SQLITE_STATIC);
                sqlite3_step(markSent);
                sqlite3_reset(markSent);
            }
            sqlite3_exec(floor.db.db, "COMMIT", nullptr, nullptr, nullptr);
            floor.store(got);
        });
        if (received != 1000) return state.SkipWithError("the floor did not receive the 1,000 words");
    }
    sqlite3_finalize(changed);
    sqlite3_finalize(markSent);
    if (shell.helper->fetchSyncWords(std::string(kUser)).size() != 0)
        state.SkipWithError("words left unsent");
    ratio.report(state, "same_exchange_raw_sqlite");
}
BENCHMARK(BM_SyncRunOf1000Words)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
