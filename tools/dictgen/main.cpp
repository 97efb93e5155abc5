// dictgen: build-time generator of the dictionary resources.
//   dictgen template <schema.sql> <out/SDIdxDB.sqlite>
//       the empty index database every dictionary's index starts from;
//   dictgen convert <dictd .index> <dictd .dict.dz> <template SDIdxDB.sqlite> <WordNet folder> <name> <out
//   dir>
//       a dictd dictionary as a StarDict dictionary "<name>.{ifo,idx,dict}" plus its index database
//       "<name>.sqlite", filled by the application's own import from a fresh copy of the template,
//       and its special words "<name>.plist" from WordNet's exception lists; then opened again
//       read-only as a built-in dictionary and looked up as a check.
#include "tools/dictgen/BuiltinDictionary.h"

#include "Platform/Foundation/Files.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: dictgen template <schema.sql> <out.sqlite>\n"
        "       dictgen convert <index> <dict.dz> <SDIdxDB.sqlite> <WordNet folder> <name> <out dir>\n");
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
    const fs::path temp =
        out.parent_path() / ("." + out.filename().string() + ".tmp-" + std::to_string(::getpid()));
    std::error_code ignored; // a leftover of an earlier run, if any
    fs::remove(temp, ignored);

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql->c_str(), nullptr, nullptr, &message);
    std::string error = rc == SQLITE_OK ? "" : (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    if (sqlite3_close(db) != SQLITE_OK && error.empty()) error = "close failed";
    if (!error.empty()) {
        fs::remove(temp, ignored);
        return failWith(schema.string() + ": " + error);
    }
    std::error_code ec;
    fs::rename(temp, out, ec);
    if (ec) return failWith("cannot write " + out.string() + ": " + ec.message());
    return 0;
}

int convert(dictgen::BuildInputs inputs) {
    auto built = dictgen::buildBuiltinDictionary(inputs);
    if (!built) return failWith(built.error().describe());
    std::printf(
        "dictgen: %s: %zu head words from %zu entries (%zu skipped), %zu special words, index %llu bytes\n",
        inputs.name.c_str(), built->wordCount, built->entriesRead, built->entriesSkipped, built->specialWords,
        static_cast<unsigned long long>(built->idxFileSize));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "template" && argc == 4) return makeTemplate(argv[2], argv[3]);
    if (command == "convert" && argc == 8)
        return convert({.dictdIndex = argv[2],
                        .dictdDict = argv[3],
                        .templ = argv[4],
                        .wordNet = argv[5],
                        .name = argv[6],
                        .outDir = argv[7]});
    return usage();
}
