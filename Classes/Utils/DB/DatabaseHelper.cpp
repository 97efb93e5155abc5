#include "Classes/Utils/DB/DatabaseHelper.h"

#include "Classes/Utils/DB/InfoFile.h"
#include "Classes/Utils/DB/SDLog.h"
#include "Classes/Utils/DB/WordKey.h"
#include "Platform/Foundation/Log.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

fnd::Error unavailable(std::string text) {
    return fnd::Error(kStarDictErrorDomain, static_cast<long>(StarDictErrorCode::DatabaseUnavailable),
                      std::move(text));
}

fnd::Error damaged(std::string text) {
    return fnd::Error(kStarDictErrorDomain, static_cast<long>(StarDictErrorCode::DatabaseDamaged),
                      std::move(text));
}

bool isDamageCode(const fnd::Error& e) {
    constexpr long kCorrupt = 11;
    return e.domain == store::kSQLiteErrorDomain &&
           (e.code == kCorrupt || e.code == store::sqlite_code::kNotADatabase);
}

// SQLite's quick check: "ok", or the first problem it found.
std::string quickCheck(store::Database& db) {
    auto stmt = db.prepare("PRAGMA quick_check(1)");
    if (!stmt) return stmt.error().describe();
    auto row = stmt->step();
    if (!row) return row.error().describe();
    if (!*row) return "no answer";
    return stmt->columnText(0);
}

// Copies through a temporary file in the target folder and renames it into place, so an
// interrupted copy never leaves a half database that a later open would take for a good one.
fnd::Status copyAtomically(const fs::path& from, const fs::path& to) {
    static std::atomic<unsigned> counter{0};
    const fs::path temp =
        to.parent_path() / ("." + to.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    if (!ec) fs::rename(temp, to, ec);
    if (ec) {
        std::error_code ignored; // the first failure is the one to report
        fs::remove(temp, ignored);
        return fnd::fail(fnd::kPosixErrorDomain, ec.value(), ec.message());
    }
    return {};
}

// A database made before the folded key existed gets the column, filled from its words, and the
// index on it, all or nothing; when that fails its lookups compare ASCII case only, as before.
void addFoldedWords(store::Database& db) {
    if (db.prepare("SELECT ZFOLDEDWORD FROM ZDICTINDEX LIMIT 0") ||
        !db.prepare("SELECT ZWORD FROM ZDICTINDEX LIMIT 0"))
        return;
    auto upgraded = [&]() -> fnd::Status {
        if (auto st = db.exec("BEGIN IMMEDIATE TRANSACTION;"); !st) return st;
        if (auto st = db.exec("ALTER TABLE ZDICTINDEX ADD COLUMN ZFOLDEDWORD TEXT COLLATE NOCASE;"); !st)
            return st;
        // Read first, then write: the rows are not changed under a running query.
        std::vector<std::pair<std::int64_t, std::string>> words;
        auto select = db.prepare("SELECT rowid, ZWORD FROM ZDICTINDEX");
        if (!select) return fnd::fail(select.error());
        for (;;) {
            auto row = select->step();
            if (!row) return fnd::fail(row.error());
            if (!*row) break;
            words.emplace_back(select->columnInt64(0), select->columnText(1));
        }
        auto update = db.prepare("UPDATE ZDICTINDEX SET ZFOLDEDWORD=? WHERE rowid=?");
        if (!update) return fnd::fail(update.error());
        for (const auto& [rowid, word] : words) {
            if (auto st = update->bindAll({foldedWordKey(word), rowid}); !st) return st;
            if (auto st = update->run(); !st) return st;
        }
        if (auto st =
                db.exec("CREATE INDEX IF NOT EXISTS ZDICTINDEX_FOLDED ON ZDICTINDEX (ZDICTID, ZFOLDEDWORD);");
            !st)
            return st;
        return db.exec("COMMIT;");
    }();
    if (!upgraded) {
        sdLog("index database %@ keeps comparing ASCII case only: %@",
              {db.path(), upgraded.error().describe()});
        if (db.inTransaction()) fnd::logIfFailed("rolling back the index upgrade", db.exec("ROLLBACK;"));
    }
}

// A database made before the source files were recorded gets their table (empty: its index is
// then checked against ".dict" once and its files recorded).
void addSourceFiles(store::Database& db) {
    if (db.prepare("SELECT ZDICTID FROM ZSOURCEFILES LIMIT 0")) return;
    fnd::logIfFailed(
        "adding the source files' table to an index database",
        db.exec("CREATE TABLE IF NOT EXISTS ZSOURCEFILES (ZDICTID INTEGER PRIMARY KEY, ZDICTSIZE "
                "INTEGER NOT NULL, ZDICTMTIME INTEGER NOT NULL, ZIDXSIZE INTEGER NOT NULL, "
                "ZIDXMTIME INTEGER NOT NULL);"));
}

} // namespace

DatabaseHelper::DatabaseHelper(store::Database db, std::string fileName, std::optional<fs::path> folder)
    : m_database(std::move(db)), m_fileName(std::move(fileName)), m_folder(std::move(folder)),
      m_index(m_database), m_dictList(m_database) {}

fnd::Result<std::unique_ptr<DatabaseHelper>> DatabaseHelper::open(const std::string& dictName, bool inBundle,
                                                                  const fs::path& folder,
                                                                  const fnd::Bundle& resources) {
    std::string fileName = dictName + ".sqlite";
    std::optional<fs::path> recordedFolder = folder;
    fs::path path;

    if (inBundle) {
        recordedFolder.reset();
        auto resource = resources.pathForResource(dictName, "sqlite");
        if (!resource) {
            fileName = std::string(kSDIdxDBTemplateName) + ".sqlite";
            resource = resources.pathForResource(kSDIdxDBTemplateName, "sqlite");
        }
        if (!resource) {
            const std::string text = "no index database among the resources for " + dictName;
            sdLog("Failed to open database file:'%@' with errorCode:%d message:'%@'.", {fileName, 14, text});
            sdLog("Could not open db.");
            return fnd::fail(unavailable(text));
        }
        path = *resource;
    } else {
        path = folder / fileName;
        std::error_code ec;
        // SQLite would take an empty file for an empty database, without the loader's tables.
        if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec)
            return fnd::fail(damaged(path.string() + " is empty"));
        if (!fs::exists(path, ec)) {
            auto source = resources.pathForResource(dictName, "sqlite");
            if (!source) source = resources.pathForResource(kSDIdxDBTemplateName, "sqlite");
            fnd::Status copied =
                source ? copyAtomically(*source, path)
                       : fnd::Status(fnd::fail(fnd::kCocoaErrorDomain, 260,
                                               "the template SDIdxDB.sqlite is not among the resources"));
            if (!copied) {
                sdLog("Failed to create writable database file with message '%@'.",
                      {copied.error().describe()});
                std::string text = "cannot create " + path.string() + ": " + copied.error().describe();
                if (copied.error().domain == fnd::kPosixErrorDomain && copied.error().code == ENOSPC)
                    return fnd::fail(fnd::Error(kStarDictErrorDomain,
                                                static_cast<long>(StarDictErrorCode::DiskFull),
                                                std::move(text)));
                return fnd::fail(unavailable(std::move(text)));
            }
        }
    }

    sdLog("path %@", {path.string()});
    // Resources never change while the application runs, so SQLite may skip its locking for them.
    // An imported dictionary's database exists by now: opening never creates one.
    store::OpenOptions options;
    options.immutable = inBundle;
    options.create = false;
    options.threading = store::Threading::MultiThread;
    auto db = store::Database::open(path.string(), options);
    if (!db) {
        sdLog("Failed to open database file:'%@' with errorCode:%d message:'%@'.",
              {path.string(), db.error().code, db.error().describe()});
        sdLog("Could not open db.");
        const std::string text = "cannot open " + path.string() + ": " + db.error().describe();
        return fnd::fail(!inBundle && isDamageCode(db.error()) ? damaged(text) : unavailable(text));
    }
    // A writable database may have been damaged (a crash while writing, a full disk); it is
    // rebuilt rather than failing every open. Resources are checked when they are made.
    if (!inBundle) {
        if (const std::string verdict = quickCheck(*db); verdict != "ok") {
            sdLog("index database %@ is damaged: %@", {path.string(), verdict});
            return fnd::fail(damaged(path.string() + " is damaged: " + verdict));
        }
        addFoldedWords(*db);
        addSourceFiles(*db);
    }
    return std::unique_ptr<DatabaseHelper>(
        new DatabaseHelper(std::move(*db), std::move(fileName), std::move(recordedFolder)));
}

fnd::Status DatabaseHelper::removeDatabase(const std::string& dictName, const fs::path& folder) {
    const fs::path path = folder / (dictName + ".sqlite");
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(fs::path(path.string() + suffix), ec);
        if (ec)
            return fnd::fail(fnd::kPosixErrorDomain, ec.value(),
                             "cannot remove " + path.string() + suffix + ": " + ec.message());
    }
    return {};
}
