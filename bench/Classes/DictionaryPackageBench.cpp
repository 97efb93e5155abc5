// Importing a dictionary package of 100,000 words (a ZIP with ".ifo", ".idx" and ".dict.dz") the
// way a user does: opened as a file, unpacked, inflated, indexed and installed, with the progress
// alert on screen. The reference does the same work with the bare tools in the same process:
// minizip's unzip of the three files, zlib's gunzip of the definitions, and raw SQLite inserting
// the same index rows (folded keys included) into a fresh copy of the template in one transaction.
// Reported: the ratio to the reference and the process's peak resident memory during the imports.
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Utils/DB/WordKey.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Window.h"
#include "bench/StarDict/IndexRows.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Number of head words generated; the ifo's wordcount and the words counter both come from the
// rows built from it.
constexpr std::size_t kWords = 100000;
const std::string kName = "bench";

using bench_stardict::Clock;
using bench_stardict::nanosSince;
using IndexRow = bench_stardict::Row;

// Distinct lowercase head words in the format's order, each with a definition of a few lines.
std::vector<IndexRow> makeDictionary(std::string& idx, std::string& dict) {
    // Each word is the base-26 digits of i + 676, least significant first, as letters: for i = 0,
    // n = 676 gives 'a', then 26 gives 'a', then 1 gives 'b', so "aab". Every n is distinct and
    // its last digit written is nonzero, so no two words are equal, and the offset of 676 makes
    // every word at least three letters long.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < kWords; ++i) {
        std::string w;
        for (std::size_t n = i + 26 * 26; n; n /= 26)
            w.push_back(char('a' + n % 26));
        words.push_back(w);
    }
    // The idx entries must follow the sorted order, so offsets into dict are assigned only after
    // sorting.
    std::sort(words.begin(), words.end());
    std::vector<IndexRow> rows;
    for (const auto& w : words) {
        const std::string definition =
            w + ": a word of the benchmark dictionary, used in sentences such as \"the " + w +
            " stood by the door\".\nSee also: " + w + "s.";
        // The offset is dict's length before this definition is appended, so the definitions lie
        // back to back: the first row is at offset 0 and the next starts at the first definition's
        // length.
        rows.push_back({w, std::uint32_t(dict.size()), std::uint32_t(definition.size())});
        idx += w;
        idx.push_back('\0');
        // Offset and length are written as four bytes each, most significant first: an offset of
        // 300 becomes 00 00 01 2C after the word and its terminating NUL.
        for (std::uint32_t v : {rows.back().offset, rows.back().length})
            for (int shift = 24; shift >= 0; shift -= 8)
                idx.push_back(char((v >> shift) & 0xff));
        dict += definition;
    }
    return rows;
}

// Windows bits of 15 + 16 make deflate write a gzip wrapper, which gzread in the reference can
// read.
std::string gzipBytes(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the output so that one Z_FINISH call can finish the whole stream, and
    // total_out then gives its exact length.
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void writePackage(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        // Each entry is deflated at level 6; the zeroed zip_fileinfo carries no time or
        // attributes, and the final 1 asks for Zip64 headers.
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1);
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// The reference's unzip: each entry to a file of the folder.
void unzipAll(const fs::path& package, const fs::path& folder) {
    unzFile zip = unzOpen64(package.c_str());
    std::vector<char> buffer(1 << 16);
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        unzOpenCurrentFile(zip);
        // filename() drops the "d/" folder of the entry names, so all three files land directly in
        // the folder.
        std::FILE* out = std::fopen((folder / fs::path(name).filename()).c_str(), "wb");
        for (int n; (n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0;)
            std::fwrite(buffer.data(), 1, std::size_t(n), out);
        std::fclose(out);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
}

void gunzip(const fs::path& source, const fs::path& target) {
    gzFile in = gzopen(source.c_str(), "rb");
    std::FILE* out = std::fopen(target.c_str(), "wb");
    std::vector<char> buffer(1 << 17);
    for (int n; (n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0;)
        std::fwrite(buffer.data(), 1, std::size_t(n), out);
    std::fclose(out);
    gzclose(in);
    // The .dz is removed after inflating, so the folder holds only the plain .dict beside the idx
    // and ifo.
    fs::remove(source);
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak over the whole process life and never goes down, so it reports the
    // highest point reached so far.
    return usage.ru_maxrss;
}

void BM_ImportDictionaryPackage(benchmark::State& state) {
    testing_support::TestEnvironment env;
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto helper = LocalDictHelper::create();

    std::string idx, dict;
    const auto rows = makeDictionary(idx, dict);
    const std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\nbookname=Benchmark\nwordcount=" +
                            std::to_string(rows.size()) + "\nidxfilesize=" + std::to_string(idx.size()) +
                            "\nsametypesequence=m\n";
    const fs::path work = env.home() / "bench";
    fs::create_directories(work);
    const fs::path master = work / "master.zip";
    // The package keeps its files under a "d/" folder, as a downloaded package would.
    writePackage(master, {{"d/" + kName + ".ifo", ifo},
                          {"d/" + kName + ".idx", idx},
                          {"d/" + kName + ".dict.dz", gzipBytes(dict)}});
    idx.clear();
    dict.clear();
    // Both the import and the reference insert into this template; without it nothing can be
    // compared, so the run is skipped.
    const auto templ = fnd::Bundle::mainBundle().pathForResource(kSDIdxDBTemplateName, "sqlite");
    if (!templ) return state.SkipWithError("no index template");

    // The baseline is taken after the package is built, so the growth counter leaves out the
    // generation work.
    const long rssBefore = peakResidentKiB();
    double imported = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each import must start with no installed dictionary of this name, and it works on its
        // own copy of the master package.
        if (!fnd::removeItem(LocalDictHelper::applicationLocalDictionaryPath() / kName))
            return state.SkipWithError("the imported dictionary cannot be removed");
        const fs::path package = work / (kName + ".zqsdic");
        fs::copy_file(master, package, fs::copy_options::overwrite_existing);
        state.ResumeTiming();

        // The import is timed until its job has finished, background work has drained and the main
        // loop is idle.
        auto start = Clock::now();
        if (!helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(package.string()).absoluteString))
            return state.SkipWithError("package refused");
        // The import's last word reaches the main loop just before its thread ends.
        env.runUntil([&] { return !helper->isImporting(); }, 120);
        fnd::waitForBackgroundJobs(10);
        env.runUntilIdle();
        imported += nanosSince(start);

        // The reference runs while timing is paused, so the benchmark's own time covers only the
        // imports; the reference is measured by hand instead.
        state.PauseTiming();
        if (!fs::is_regular_file(LocalDictHelper::applicationLocalDictionaryPath() / kName /
                                 (kName + ".sqlite")))
            return state.SkipWithError("import failed");
        // The raw folder is recreated and refilled each time, so every reference run starts from
        // the same zip and a fresh template.
        const fs::path raw = work / "raw";
        if (!fnd::removeItem(raw)) return state.SkipWithError("the raw folder cannot be removed");
        fs::create_directories(raw);
        fs::copy_file(master, work / "raw.zip", fs::copy_options::overwrite_existing);
        fs::copy_file(*templ, raw / (kName + ".sqlite"));
        // The reference clock spans unzipping, inflating, reading the idx, folding the keys and
        // inserting the rows.
        start = Clock::now();
        unzipAll(work / "raw.zip", raw);
        gunzip(raw / (kName + ".dict.dz"), raw / (kName + ".dict"));
        const auto read = bench_stardict::readIdx(raw / (kName + ".idx"));
        std::vector<std::string> keys;
        keys.reserve(read.size());
        // Keys are folded with the same foldedWordKey, so the reference writes the same folded-key
        // rows as the import.
        for (const auto& r : read)
            keys.push_back(foldedWordKey(r.word));
        bench_stardict::rawInsert(raw / (kName + ".sqlite"), read, keys);
        reference += nanosSince(start);
        state.ResumeTiming();
    }
    state.counters["words"] = double(rows.size());
    // Both sums cover the same iterations, so this is the ratio of total import time to total
    // reference time.
    if (reference > 0) state.counters["ratio_to_unzip_gunzip_raw_sqlite"] = imported / reference;
    state.counters["peak_rss_MiB"] = double(peakResidentKiB()) / 1024.0;
    // Growth is the rise in peak resident memory across the imports and reference runs, in MiB.
    state.counters["peak_rss_growth_MiB"] = double(peakResidentKiB() - rssBefore) / 1024.0;
}
// Three fixed iterations, each a full import of the 100,000 words.
BENCHMARK(BM_ImportDictionaryPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
