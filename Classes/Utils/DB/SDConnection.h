// SDConnection / SDStatement: a small RAII wrapper over one SQLite connection, used only by the
// dictionary loader. Statements are prepared once per SQL text and cached by the connection.
// One connection is used by one thread at a time (the thread that owns its StarDict).
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// Errors of this layer carry SQLite's primary result code (19 = constraint violation).
inline constexpr const char* kSQLiteErrorDomain = "SQLiteErrorDomain";
inline constexpr long kSQLiteConstraintCode = 19;

class SDConnection;

// A cached prepared statement borrowed from its connection. It is reset and its bindings are
// cleared when the borrower lets go of it, so the next borrower starts clean.
class SDStatement {
public:
    enum class Step { Row, Done, Error };

    SDStatement(SDStatement&& other) noexcept;
    SDStatement& operator=(SDStatement&& other) noexcept;
    SDStatement(const SDStatement&) = delete;
    SDStatement& operator=(const SDStatement&) = delete;
    ~SDStatement();

    // Parameter indexes start at 1, as in SQLite. A failed bind shows up in step().
    SDStatement& bind(int index, std::int64_t value);
    SDStatement& bind(int index, std::string_view text);
    SDStatement& bindNull(int index);

    Step step();
    // Runs the statement to its end, discarding rows; the connection's error on failure.
    fnd::Status execute();

    std::int64_t columnInt64(int column) const;
    std::optional<std::string> columnText(int column) const; // nullopt for NULL
    bool columnIsNull(int column) const;

private:
    friend class SDConnection;
    SDStatement(SDConnection* owner, sqlite3_stmt* stmt, bool cached);
    void release();

    SDConnection* m_owner = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_cached = false;
    bool m_bindFailed = false;
};

class SDConnection {
public:
    enum class Mode {
        ReadWrite,
        ReadOnly,
        Immutable, // read-only, and the file never changes while open: SQLite skips locks and journal checks
    };
    // Opens an existing database file; read-only connections never create or change the file.
    static fnd::Result<std::unique_ptr<SDConnection>> open(const std::filesystem::path& path, Mode mode);
    static fnd::Result<std::unique_ptr<SDConnection>> open(const std::filesystem::path& path, bool readOnly) {
        return open(path, readOnly ? Mode::ReadOnly : Mode::ReadWrite);
    }
    ~SDConnection();
    SDConnection(const SDConnection&) = delete;
    SDConnection& operator=(const SDConnection&) = delete;

    // Plain SQL without arguments (transactions, pragmas, schema scripts).
    fnd::Status exec(const std::string& sql);
    // A prepared statement; from the cache when caching is on and the SQL was prepared before.
    fnd::Result<SDStatement> prepare(const std::string& sql);

    void setShouldCacheStatements(bool cache);
    bool shouldCacheStatements() const { return m_cacheStatements; }

    bool isReadOnly() const { return m_readOnly; }
    const std::filesystem::path& path() const { return m_path; }
    // The last error of this connection: SQLite's primary code and its message.
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    fnd::Error lastError() const;
    bool inTransaction() const;

private:
    friend class SDStatement;
    SDConnection(sqlite3* db, std::filesystem::path path, bool readOnly);
    void giveBack(sqlite3_stmt* stmt);

    sqlite3* m_db = nullptr;
    std::filesystem::path m_path;
    bool m_readOnly = false;
    bool m_cacheStatements = false;
    // Idle cached statements by SQL text; a borrowed one is out of the map until it comes back.
    std::multimap<std::string, sqlite3_stmt*, std::less<>> m_idle;
    std::map<sqlite3_stmt*, std::string> m_known; // every cached statement and its SQL
};
