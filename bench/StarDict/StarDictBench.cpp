// The dictionary loader on the built-in dictionary.
// - The index import, from a fresh copy of the empty template (so it really imports every record),
//   as a ratio to raw SQLite inserting the same rows (folded keys computed beforehand) into
//   another fresh copy in one transaction.
// - Lookups of a hit, a hit through a rule, and a miss through every rule, as a ratio to the floor
//   of this index design: the same lookup (special words, the rules' rewrites computed as ours
//   computes them) over a binary search of the ".idx" loaded in memory, timed in the same
//   iterations.
#include "Classes/Utils/DB/StarDict.h"
#include "Classes/Utils/DB/WordKey.h"

#include "Platform/Foundation/Text.h"
#include "bench/BenchRatio.h"
#include "bench/StarDict/IndexRows.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kResources = VANTLE_GENERATED_RESOURCES;
const std::string kName = VANTLE_BUILTIN_DICTIONARY;

using bench_stardict::Clock;
using bench_stardict::nanosSince;
using bench_stardict::readIdx;
using bench_stardict::Row;

// A scratch folder holding a copy of the built-in dictionary's files, as an imported one would.
struct Scratch {
    fs::path root, resources, folder;
    Scratch() {
        root = fs::temp_directory_path() / ("vantle-bench-stardict-" + std::to_string(::getpid()));
        resources = root / "resources";
        folder = root / kName;
        fs::create_directories(resources);
        fs::create_directories(folder);
        fs::copy_file(kResources / "SDIdxDB.sqlite", resources / "SDIdxDB.sqlite",
                      fs::copy_options::overwrite_existing);
        for (const char* ext : {"ifo", "idx", "dict"})
            fs::copy_file(kResources / (kName + "." + ext), folder / (kName + "." + ext),
                          fs::copy_options::overwrite_existing);
    }
    ~Scratch() { fs::remove_all(root); }
    // The dictionary's index database as a fresh copy of the empty template.
    fs::path freshDatabase() const {
        const fs::path db = folder / (kName + ".sqlite");
        fs::copy_file(resources / "SDIdxDB.sqlite", db, fs::copy_options::overwrite_existing);
        return db;
    }
};

std::int64_t countRows(const fs::path& db) {
    sqlite3* conn = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(conn, "SELECT COUNT(*) FROM ZDICTINDEX", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(conn);
    return n;
}

using bench_stardict::rawInsert;

void BM_ImportBuiltinIndex(benchmark::State& state) {
    Scratch scratch;
    const auto rows = readIdx(scratch.folder / (kName + ".idx"));
    std::vector<std::string> keys;
    for (const Row& r : rows)
        keys.push_back(foldedWordKey(r.word));

    double imported = 0, raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path db = scratch.freshDatabase();
        state.ResumeTiming();
        auto start = Clock::now();
        {
            StarDict dict{fnd::Bundle(scratch.resources)};
            if (!dict.openDictionaryByName(kName, false, scratch.folder))
                state.SkipWithError("import failed");
        }
        imported += nanosSince(start);
        state.PauseTiming();
        if (countRows(db) != static_cast<std::int64_t>(rows.size()))
            state.SkipWithError("the import indexed too few rows");
        const fs::path rawDb = scratch.root / "raw.sqlite";
        fs::copy_file(scratch.resources / "SDIdxDB.sqlite", rawDb, fs::copy_options::overwrite_existing);
        start = Clock::now();
        rawInsert(rawDb, rows, keys);
        raw += nanosSince(start);
        if (countRows(rawDb) != static_cast<std::int64_t>(rows.size()))
            state.SkipWithError("raw inserts failed");
        state.ResumeTiming();
    }
    state.counters["records"] = static_cast<double>(rows.size());
    if (raw > 0) state.counters["ratio_to_raw_sqlite"] = imported / raw;
}
BENCHMARK(BM_ImportBuiltinIndex)->Unit(benchmark::kMillisecond)->MinTime(2.0);

StarDict& builtin() {
    static StarDict dict{fnd::Bundle(kResources)};
    static const bool opened = dict.openDictionaryByName(kName).has_value();
    if (!opened) std::abort();
    return dict;
}

// The ".idx" in memory in its own order (ASCII letters without case, then bytes), searched the way
// a reader without a database would: one binary search per word tried.
struct MemoryIndex {
    std::vector<Row> rows = readIdx(kResources / (kName + ".idx"));
    static int compare(std::string_view a, std::string_view b) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    std::vector<const Row*> find(std::string_view word) const {
        auto it = std::lower_bound(rows.begin(), rows.end(), word,
                                   [](const Row& r, std::string_view w) { return compare(r.word, w) < 0; });
        std::vector<const Row*> found;
        for (; it != rows.end() && compare(it->word, word) == 0; ++it)
            found.push_back(&*it);
        return found;
    }
};

const MemoryIndex& memoryIndex() {
    static const MemoryIndex index;
    return index;
}

// The same lookup over the ".idx" in memory: the special words, then the word and each rule's
// rewrite of its end (computed as the lookup computes it) up to the first the index has. The rows
// found, or none.
std::vector<const Row*> referenceLookup(const StarDict& dict, const MemoryIndex& memory,
                                        std::string_view word) {
    std::string asked = fnd::trim(word);
    if (const auto& special = dict.specialRules()) {
        auto hit = special->find(asked);
        if (hit == special->end()) hit = special->find(fnd::toLower(asked));
        if (hit != special->end()) asked = hit->second;
    }
    auto found = memory.find(asked);
    for (std::size_t rule = 0; found.empty() && rule < dict.convRules().size(); ++rule)
        if (auto converted = dict.convertedByRule(rule, asked)) found = memory.find(*converted);
    return found;
}

// Each iteration times the lookup and then its reference, so both meet the same state of the
// machine and the ratio does not drift with what ran before.
void lookupRatio(benchmark::State& state, const std::string& word, std::size_t expectedRows) {
    StarDict& dict = builtin();
    const MemoryIndex& memory = memoryIndex();
    bench::Ratio ratio;
    std::size_t ourRows = 0, referenceRows = 0;
    for (auto _ : state) {
        ratio.ours([&] {
            auto rows = dict.lookUpWord(word, SelectType::Equal);
            if (!rows || rows->size() != expectedRows) state.SkipWithError("unexpected lookup result");
            ourRows += rows ? rows->size() : 0;
            benchmark::DoNotOptimize(rows);
        });
        ratio.reference(state, [&] {
            auto rows = referenceLookup(dict, memory, word);
            referenceRows += rows.size();
            benchmark::DoNotOptimize(rows);
        });
    }
    if (ourRows != referenceRows) state.SkipWithError("the in-memory search disagrees");
    ratio.report(state, "binary_search");
}

void BM_LookupHit(benchmark::State& state) {
    lookupRatio(state, "cat", 1);
}
BENCHMARK(BM_LookupHit)->Unit(benchmark::kMicrosecond);

void BM_LookupHitThroughRule(benchmark::State& state) {
    lookupRatio(state, "studies", 1);
} // rule 8
BENCHMARK(BM_LookupHitThroughRule)->Unit(benchmark::kMicrosecond);

// Ends in "ies", so rules 1, 4, 5 and 8 all rewrite it: five words tried, none found.
void BM_LookupMissThroughAllRules(benchmark::State& state) {
    lookupRatio(state, "qzxqzies", 0);
}
BENCHMARK(BM_LookupMissThroughAllRules)->Unit(benchmark::kMicrosecond);

// A definition as the reader's pop-up asks for it (the look-up, then its bytes read from the
// ".dict" file), against its floor: the in-memory index searched and the same bytes read with pread.
void BM_DefinitionHit(benchmark::State& state) {
    StarDict& dict = builtin();
    const MemoryIndex& memory = memoryIndex();
    const int fd = ::open((kResources / (kName + ".dict")).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the definitions file");
        return;
    }
    bench::Ratio ratio;
    std::size_t ourBytes = 0, floorBytes = 0;
    for (auto _ : state) {
        ratio.ours([&] {
            auto r = dict.getDefinitionByWord("cat");
            if (r && *r)
                for (const auto& found : **r)
                    ourBytes += found.definition ? found.definition->size() : 0;
        });
        ratio.reference(state, [&] {
            for (const Row* row : memory.find("cat")) {
                std::string bytes(row->length, '\0');
                if (::pread(fd, bytes.data(), row->length, off_t(row->offset)) == ssize_t(row->length))
                    floorBytes += bytes.size();
            }
        });
    }
    ::close(fd);
    if (ourBytes != floorBytes) state.SkipWithError("the floor read other bytes");
    ratio.report(state, "binary_search_pread");
}
BENCHMARK(BM_DefinitionHit)->Unit(benchmark::kMicrosecond);

} // namespace
