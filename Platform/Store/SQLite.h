// A thin layer over SQLite 3: connections, prepared statements with bound arguments, a cache of
// prepared statements, scoped transactions and savepoints. The library `sqlite`, shared by the object
// store and the dictionary index loader.
// A connection and its statements belong to one thread at a time (the caller's); values never enter SQL text.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

inline constexpr const char* kSQLiteErrorDomain = "SQLiteErrorDomain";

// Primary SQLite result codes the callers test for (the numbers are SQLite's own).
namespace sqlite_code {
inline constexpr long kError = 1;
inline constexpr long kBusy = 5;
inline constexpr long kLocked = 6;
inline constexpr long kReadOnly = 8;
inline constexpr long kCorrupt = 11;
inline constexpr long kCantOpen = 14;
inline constexpr long kConstraint = 19;
inline constexpr long kMisuse = 21;
inline constexpr long kNotADatabase = 26;
} // namespace sqlite_code

// One SQL value: exactly SQLite's storage classes.
struct SqlValue {
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, fnd::Data>;
    Storage v;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(bool b) : v(std::int64_t(b ? 1 : 0)) {}
    SqlValue(int i) : v(std::int64_t(i)) {}
    SqlValue(long i) : v(std::int64_t(i)) {}
    SqlValue(long long i) : v(std::int64_t(i)) {}
    SqlValue(unsigned i) : v(std::int64_t(i)) {}
    SqlValue(double d) : v(d) {}
    SqlValue(const char* s) : v(std::string(s)) {}
    SqlValue(std::string s) : v(std::move(s)) {}
    SqlValue(std::string_view s) : v(std::string(s)) {}
    SqlValue(fnd::Data d) : v(std::move(d)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v); }
    const double* real() const { return std::get_if<double>(&v); }
    const std::string* text() const { return std::get_if<std::string>(&v); }
    const fnd::Data* blob() const { return std::get_if<fnd::Data>(&v); }
    bool operator==(const SqlValue&) const = default;
};

enum class ColumnType { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 }; // SQLite's type numbers

enum class Threading {
    Default,     // the library's compiled-in mode
    MultiThread, // no connection mutex: the caller keeps the connection on one thread at a time
    Serialized,  // connection mutex: may be shared between threads
};

struct OpenOptions {
    bool readOnly = false; // open for reading only; otherwise read-write
    bool create = true;    // create the file when missing (read-write only)
    bool uri = false;      // accept "file:" URIs as the path
    // Read-only, and the file promises not to change while it is open (a resource of the app), so
    // SQLite skips its locks and change checks. The path stays a plain file path.
    bool immutable = false;
    Threading threading = Threading::Default;
    bool wal = false; // switch the journal to write-ahead logging after opening (read-write only)
    std::chrono::milliseconds busyTimeout{2000};
};

class Database;
struct StatementShelf;

// A prepared statement. Parameters are numbered from 1 (SQLite's convention); columns from 0.
// Must not outlive its Database's connection being closed for use (SQLite keeps the connection
// alive until the last statement is finalised, so destroying a Statement late is still safe).
// One lent by Database::cachedStatement() goes back to its connection's cache when destroyed.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool isValid() const { return m_stmt != nullptr; }
    std::string sql() const;

    fnd::Status bind(int index, const SqlValue& value);
    fnd::Status bind(std::string_view name, const SqlValue& value); // ":name", "@name", "$name" or "?NNN"
    // Binds text or bytes without copying them (a batch of rows written from values already in
    // memory): they must stay unchanged until the parameter is bound again, the bindings are
    // cleared or the statement is destroyed.
    fnd::Status bindUnowned(int index, std::string_view text);
    fnd::Status bindUnowned(int index, std::span<const std::uint8_t> bytes);
    // Binds values to parameters 1..n in order.
    fnd::Status bindAll(std::span<const SqlValue> values);
    fnd::Status bindAll(std::initializer_list<SqlValue> values);
    int parameterCount() const;
    // Resets for another run; bindings stay unless cleared.
    void reset();
    void clearBindings();

    // Advances: true when a row is ready, false when the statement is done.
    fnd::Result<bool> step();
    // Runs a statement that returns no rows (rows, if any, are skipped) and resets it.
    fnd::Status run();

    int columnCount() const;
    std::string columnName(int column) const;
    std::optional<int> columnIndex(std::string_view name) const;
    ColumnType columnType(int column) const;
    bool isNull(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    // Valid until the next step, reset or column conversion of this column.
    std::string_view columnTextView(int column) const;
    fnd::Data columnBlob(int column) const;
    SqlValue column(int column) const;

    // The same by column name; a missing name reads as null / 0 / empty.
    bool isNull(std::string_view name) const;
    std::int64_t columnInt64(std::string_view name) const;
    double columnDouble(std::string_view name) const;
    std::string columnText(std::string_view name) const;
    fnd::Data columnBlob(std::string_view name) const;
    SqlValue column(std::string_view name) const;

    sqlite3_stmt* handle() const { return m_stmt; }

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    fnd::Error error(int rc) const;
    // Finalises, or hands a lent statement back to its cache reset and unbound.
    void release();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::weak_ptr<StatementShelf> m_home; // the cache that lent it; expired when the connection closed
    std::string m_cacheKey;               // the SQL text it is cached under
};

class Transaction;
class Savepoint;

// One connection. Movable, not copyable; closing is automatic.
class Database {
public:
    static fnd::Result<Database> open(const std::string& path, const OpenOptions& options = {});

    Database() = default;
    Database(Database&& o) noexcept;
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool isOpen() const { return m_db != nullptr; }
    void close();
    const std::string& path() const { return m_path; }

    // Runs one or more statements without arguments (schema, pragmas).
    fnd::Status exec(std::string_view sql);
    fnd::Result<Statement> prepare(std::string_view sql);
    // A statement prepared once per SQL text and kept for the next call with the same text: for the
    // few queries a connection runs over and over. It comes back to the cache, reset and with its
    // bindings cleared, when the borrower destroys it; a second borrower of the same text while the
    // first still holds it gets a statement of its own. Only for SQL text the program itself owns.
    fnd::Result<Statement> cachedStatement(std::string_view sql);
    // Prepares, binds the arguments in order, runs to completion.
    fnd::Status execute(std::string_view sql, std::initializer_list<SqlValue> args = {});
    // First column of the first row, or none when there is no row.
    fnd::Result<std::optional<SqlValue>> queryValue(std::string_view sql,
                                                    std::initializer_list<SqlValue> args = {});

    std::int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const; // false in autocommit mode
    bool isReadOnly() const;    // opened read-only, or SQLite could only open the file for reading
    fnd::Status setBusyTimeout(std::chrono::milliseconds timeout);
    // Switches to write-ahead logging; fails when the journal mode does not become "wal".
    fnd::Status enableWAL();
    // Whether a table (or view) of this name exists.
    fnd::Result<bool> hasTable(std::string_view name);

    fnd::Result<Transaction> transaction(); // BEGIN IMMEDIATE
    fnd::Result<Savepoint> savepoint();

    fnd::Error lastError() const;
    fnd::Error errorFor(int rc) const;
    sqlite3* handle() const { return m_db; }

private:
    fnd::Result<Statement> prepareWith(std::string_view sql, unsigned flags);

    sqlite3* m_db = nullptr;
    std::string m_path;
    unsigned m_savepointCounter = 0;
    std::shared_ptr<StatementShelf> m_shelf; // idle cached statements; made on first use
    friend class Savepoint;
};

// Scoped transaction: rolls back unless committed.
class Transaction {
public:
    enum class Kind { Deferred, Immediate, Exclusive };
    static fnd::Result<Transaction> begin(Database& db, Kind kind = Kind::Immediate);

    Transaction(Transaction&& o) noexcept : m_db(o.m_db) { o.m_db = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    fnd::Status commit();
    fnd::Status rollback();
    bool isActive() const { return m_db != nullptr; }

private:
    explicit Transaction(Database* db) : m_db(db) {}
    Database* m_db = nullptr;
};

// Scoped savepoint (nests inside transactions and other savepoints): rolled back unless released.
class Savepoint {
public:
    static fnd::Result<Savepoint> begin(Database& db);

    Savepoint(Savepoint&& o) noexcept : m_db(o.m_db), m_name(std::move(o.m_name)) { o.m_db = nullptr; }
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint();

    fnd::Status release();
    // Undoes the work since the savepoint and ends it.
    fnd::Status rollback();
    bool isActive() const { return m_db != nullptr; }

private:
    Savepoint(Database* db, std::string name) : m_db(db), m_name(std::move(name)) {}
    Database* m_db = nullptr;
    std::string m_name; // generated here, never from outside
};

// Double-quotes an identifier for SQL text. Only for names the program itself controls
// (the object model checks its names before they get here).
std::string quoteIdentifier(std::string_view name);

} // namespace store
