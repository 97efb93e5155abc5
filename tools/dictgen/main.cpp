// dictgen: build-time generator of the dictionary resources.
//   dictgen template <schema.sql> <out/SDIdxDB.sqlite>
//       the empty index database every dictionary's index starts from;
//   dictgen convert <dictd .index> <dictd .dict.dz> <template SDIdxDB.sqlite> <name> <out dir>
//       a dictd dictionary as a StarDict dictionary "<name>.{ifo,idx,dict}" plus its index database
//       "<name>.sqlite", filled by the application's own import, then opened again read-only as a
//       built-in dictionary and looked up as a check.
#include "tools/dictgen/DictdConverter.h"

#include "Classes/Utils/DB/StarDict.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: dictgen template <schema.sql> <out.sqlite>\n"
                 "       dictgen convert <index> <dict.dz> <SDIdxDB.sqlite> <name> <out dir>\n");
    return 2;
}

int failWith(const std::string& what) {
    std::fprintf(stderr, "dictgen: %s\n", what.c_str());
    return 1;
}

int makeTemplate(const fs::path& schema, const fs::path& out) {
    auto sql = fnd::readFile(schema);
    if (!sql) return failWith("cannot read " + schema.string() + ": " + sql.error().describe());
    if (auto st = fnd::createDirectories(out.parent_path()); !st) return failWith(st.error().describe());
    const fs::path temp = out.parent_path() / ("." + out.filename().string() + ".tmp-" + std::to_string(::getpid()));
    fs::remove(temp);

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql->c_str(), nullptr, nullptr, &message);
    std::string error = rc == SQLITE_OK ? "" : (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    if (sqlite3_close(db) != SQLITE_OK && error.empty()) error = "close failed";
    if (!error.empty()) {
        fs::remove(temp);
        return failWith(schema.string() + ": " + error);
    }
    std::error_code ec;
    fs::rename(temp, out, ec);
    if (ec) return failWith("cannot write " + out.string() + ": " + ec.message());
    return 0;
}

// Rewrites the freshly imported database compactly; the built-in copy is only ever read.
fnd::Status vacuum(const fs::path& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "ANALYZE; VACUUM;", nullptr, nullptr, nullptr);
    const std::string error = rc == SQLITE_OK ? "" : sqlite3_errmsg(db);
    sqlite3_close(db);
    if (!error.empty()) return fnd::fail("DictgenErrorDomain", rc, error);
    return {};
}

int convert(const fs::path& index, const fs::path& dictDz, const fs::path& templ, const std::string& name,
            const fs::path& outDir) {
    for (const fs::path& input : {index, dictDz}) {
        if (!fnd::fileExists(input))
            return failWith(input.string() + " is missing: install the Debian package dict-freedict-eng-jpn "
                                              "(scripts/setup.sh does)");
    }
    const fs::path staging = outDir / (".dictgen-" + name);
    const fs::path stagingResources = staging / "resources";
    const fs::path stagingDict = staging / "dictionary";
    (void)fnd::removeItem(staging);
    if (auto st = fnd::createDirectories(stagingResources); !st) return failWith(st.error().describe());
    if (auto st = fnd::createDirectories(stagingDict); !st) return failWith(st.error().describe());

    auto converted = dictgen::convertDictd(index, dictDz, name, stagingDict);
    if (!converted) return failWith("conversion failed: " + converted.error().describe());

    std::error_code ec;
    fs::copy_file(templ, stagingResources / "SDIdxDB.sqlite", fs::copy_options::overwrite_existing, ec);
    if (ec) return failWith("cannot copy " + templ.string() + ": " + ec.message());

    {
        // The import the application runs for an imported dictionary, here done once at build time.
        StarDict importer{fnd::Bundle(stagingResources)};
        if (auto st = importer.openDictionaryByName(name, false, stagingDict); !st)
            return failWith("import failed: " + st.error().describe());
        auto rows = importer.databaseHelper()->dictList().allInfo(name);
        if (!rows || !*rows || (*rows)->wordCount != static_cast<std::int32_t>(converted->wordCount))
            return failWith("import did not register " + name);
    }
    if (auto st = vacuum(stagingDict / (name + ".sqlite")); !st) return failWith(st.error().describe());

    for (const char* ext : {"dict", "idx", "ifo", "sqlite"}) {
        const std::string file = name + "." + ext;
        fs::rename(stagingDict / file, outDir / file, ec);
        if (ec) return failWith("cannot move " + file + " into " + outDir.string() + ": " + ec.message());
    }
    (void)fnd::removeItem(staging);

    // Opened the way the application opens it: a built-in, read-only dictionary.
    StarDict check{fnd::Bundle(outDir)};
    if (auto st = check.openDictionaryByName(name); !st) return failWith("check open failed: " + st.error().describe());
    auto found = check.getDefinitionByWord(converted->firstWord);
    if (!found || !*found || !(**found).front().definition)
        return failWith("check lookup of \"" + converted->firstWord + "\" found no definition");

    std::printf("dictgen: %s: %zu head words from %zu entries (%zu skipped), index %llu bytes\n", name.c_str(),
                converted->wordCount, converted->entriesRead, converted->entriesSkipped,
                static_cast<unsigned long long>(converted->idxFileSize));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "template" && argc == 4) return makeTemplate(argv[2], argv[3]);
    if (command == "convert" && argc == 7) return convert(argv[2], argv[3], argv[4], argv[5], argv[6]);
    return usage();
}
