// The dictionary loader on the built-in dictionary: the index import against plain SQLite inserts
// of the same rows in one transaction, and lookups that hit and that miss through every rule.
#include "Classes/Utils/DB/StarDict.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kResources = VANTLE_GENERATED_RESOURCES;
const std::string kName = VANTLE_BUILTIN_DICTIONARY;

struct Row {
    std::string word;
    std::uint32_t offset, length;
};

// A scratch folder holding a copy of the built-in dictionary's files, as an imported one would.
struct Scratch {
    fs::path root, resources, folder;
    Scratch() {
        root = fs::temp_directory_path() / ("vantle-bench-stardict-" + std::to_string(::getpid()));
        resources = root / "resources";
        folder = root / kName;
        fs::create_directories(resources);
        fs::create_directories(folder);
        fs::copy_file(kResources / "SDIdxDB.sqlite", resources / "SDIdxDB.sqlite", fs::copy_options::overwrite_existing);
        for (const char* ext : {"ifo", "idx", "dict"})
            fs::copy_file(kResources / (kName + "." + ext), folder / (kName + "." + ext), fs::copy_options::overwrite_existing);
    }
    ~Scratch() { fs::remove_all(root); }
};

std::vector<Row> readIdx(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Row> rows;
    auto be32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t nul = bytes.find('\0', pos);
        if (nul == std::string::npos || nul + 9 > bytes.size()) break;
        rows.push_back({bytes.substr(pos, nul - pos), be32(nul + 1), be32(nul + 5)});
        pos = nul + 9;
    }
    return rows;
}

// The floor: the same rows into a fresh copy of the template, one transaction, one statement.
void rawInsert(const fs::path& db, const std::vector<Row>& rows) {
    sqlite3* conn = nullptr;
    sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(conn, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn, "INSERT INTO ZDICTINDEX (ZDICTID, ZWORD, ZOFFSET, ZLENGTH) VALUES (?, ?, ?, ?)", -1, &stmt,
                       nullptr);
    for (const Row& r : rows) {
        sqlite3_bind_int64(stmt, 1, 1);
        sqlite3_bind_text(stmt, 2, r.word.data(), static_cast<int>(r.word.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, r.offset);
        sqlite3_bind_int64(stmt, 4, r.length);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(conn, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
}

void BM_ImportBuiltinIndex(benchmark::State& state) {
    Scratch scratch;
    const fs::path db = scratch.folder / (kName + ".sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(db);
        state.ResumeTiming();
        StarDict dict{fnd::Bundle(scratch.resources)};
        if (!dict.openDictionaryByName(kName, false, scratch.folder)) state.SkipWithError("import failed");
    }
    state.counters["records"] = static_cast<double>(readIdx(scratch.folder / (kName + ".idx")).size());
}
BENCHMARK(BM_ImportBuiltinIndex)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawSQLiteInsertSameRows(benchmark::State& state) {
    Scratch scratch;
    const auto rows = readIdx(scratch.folder / (kName + ".idx"));
    const fs::path db = scratch.root / "raw.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(scratch.resources / "SDIdxDB.sqlite", db, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        rawInsert(db, rows);
    }
    state.counters["records"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_RawSQLiteInsertSameRows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

StarDict& builtin() {
    static StarDict dict{fnd::Bundle(kResources)};
    static const bool opened = dict.openDictionaryByName(kName).has_value();
    if (!opened) std::abort();
    return dict;
}

void BM_LookupHit(benchmark::State& state) {
    StarDict& dict = builtin();
    for (auto _ : state) {
        auto r = dict.getDefinitionByWord("cat");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LookupHit)->Unit(benchmark::kMicrosecond);

void BM_LookupHitThroughRule(benchmark::State& state) {
    StarDict& dict = builtin();
    for (auto _ : state) {
        auto r = dict.getDefinitionByWord("studies"); // rule 8
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LookupHitThroughRule)->Unit(benchmark::kMicrosecond);

void BM_LookupMissThroughAllRules(benchmark::State& state) {
    StarDict& dict = builtin();
    for (auto _ : state) {
        // Matches rules 1, 4, 5 and 8, so the miss costs five queries and 22 pattern searches.
        auto r = dict.getDefinitionByWord("qzxqzies");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LookupMissThroughAllRules)->Unit(benchmark::kMicrosecond);

} // namespace
