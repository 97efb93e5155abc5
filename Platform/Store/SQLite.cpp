/*
 * Wraps SQLite connections, prepared statements, transactions and savepoints in movable owners
 * that release their handles on destruction. Database::open builds the open flags, sets a busy
 * timeout, probes the file and may switch to WAL. prepare() gives a statement the caller owns,
 * while cachedStatement() lends one whose release() returns it, reset and unbound, to the
 * connection's shared StatementShelf. A statement holds only a weak pointer to that shelf, so once
 * the Database drops the shelf, a lent statement finalises itself instead. Transactions and
 * savepoints keep a raw Database pointer and roll back in their destructors, so the Database must
 * outlive them.
 */
#include "Platform/Store/SQLite.h"

#include "Platform/Foundation/Log.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace store {

// Idle statements of one connection's cache, by SQL text. A lent statement is not in it.
struct StatementShelf {
    // A multimap can hold several idle statements with the same SQL once more than one borrower
    // has given one back. std::less<> lets find() take a string_view without building a string.
    std::multimap<std::string, Statement, std::less<>> idle;
};

namespace {

fnd::Error makeError(sqlite3* db, int rc) {
    // Only the primary code is kept: the low byte of an extended code.
    int code = rc & 0xff;
    std::string message;
    // The connection's message is used only when its latest error is this rc; otherwise the
    // generic text for rc is used, so an older, unrelated message is not reported.
    if (db && sqlite3_errcode(db) == rc) {
        message = sqlite3_errmsg(db);
    } else {
        message = sqlite3_errstr(rc);
    }
    return fnd::Error(kSQLiteErrorDomain, code, message);
}

// The "file:" URI of a plain path, with the characters a URI gives a meaning to escaped.
std::string fileUri(const std::string& path, std::string_view query) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    // If the absolute path cannot be made, the path is used as given.
    if (ec) full = path;
    std::string uri = "file:";
    for (unsigned char c : full.string()) {
        // Escapes %, ?, # and every byte up to and including space: a space becomes %20. Bytes
        // above 127 pass through unchanged.
        if (c == '%' || c == '?' || c == '#' || c <= ' ') {
            static const char* hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    // query is appended as given and starts the URI's query part, for example ?immutable=1.
    uri += query;
    return uri;
}

} // namespace

std::string quoteIdentifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (char c : name) {
        // Each embedded quote is doubled: the name a"b becomes "a""b" with the outer quotes added.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& o) noexcept
    : m_db(o.m_db), m_stmt(o.m_stmt), m_home(std::move(o.m_home)), m_cacheKey(std::move(o.m_cacheKey)) {
    // Nulling the source's handles makes its destructor do nothing; the shelf link and the key
    // move along with the handle.
    o.m_db = nullptr;
    o.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        // The target's own statement is finalised, or returned to its cache, before it takes over
        // the source's.
        release();
        m_db = o.m_db;
        m_stmt = o.m_stmt;
        m_home = std::move(o.m_home);
        m_cacheKey = std::move(o.m_cacheKey);
        o.m_db = nullptr;
        o.m_stmt = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    if (!m_stmt) return;
    // lock() fails once the owning Database has closed and dropped its shelf, and the statement is
    // then finalised here. A statement from prepare() has an empty m_home and always takes that
    // path.
    if (auto shelf = m_home.lock()) {
        // The next borrower starts clean: no rows pending, no values left bound.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        // The shelf gets a fresh Statement with no home and no key, so when the shelf is
        // destroyed, that idle copy finalises instead of shelving itself again.
        shelf->idle.emplace(std::move(m_cacheKey), Statement(m_db, m_stmt));
    } else {
        sqlite3_finalize(m_stmt);
    }
    // Cleared because the shelf now owns the handle.
    m_db = nullptr;
    m_stmt = nullptr;
    m_home.reset();
    m_cacheKey.clear();
}

std::string Statement::sql() const {
    if (!m_stmt) return {};
    const char* s = sqlite3_sql(m_stmt);
    return s ? s : "";
}

fnd::Error Statement::error(int rc) const {
    return makeError(m_db, rc);
}

fnd::Status Statement::bind(int index, const SqlValue& value) {
    if (!m_stmt) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "statement is not prepared");
    int rc = SQLITE_OK;
    // Dispatches on SqlValue's alternative. After integer, real, text and blob, only null remains,
    // and it binds NULL.
    if (auto i = value.integer()) {
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    } else if (auto d = value.real()) {
        rc = sqlite3_bind_double(m_stmt, index, *d);
    } else if (auto s = value.text()) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so value may go away once the call returns.
        rc = sqlite3_bind_text64(m_stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto b = value.blob()) {
        // An empty blob must stay a blob, not turn into NULL: SQLite binds a zero-length blob for a
        // non-null pointer only.
        static const std::uint8_t kEmpty = 0;
        const void* p = b->empty() ? static_cast<const void*>(&kEmpty) : static_cast<const void*>(b->data());
        rc = sqlite3_bind_blob64(m_stmt, index, p, b->size(), SQLITE_TRANSIENT);
    } else {
        rc = sqlite3_bind_null(m_stmt, index);
    }
    if (rc != SQLITE_OK) return fnd::fail(error(rc));
    return {};
}

fnd::Status Statement::bind(std::string_view name, const SqlValue& value) {
    if (!m_stmt) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "statement is not prepared");
    std::string n(name);
    // sqlite3_bind_parameter_index needs a NUL-terminated name, hence the copy. It returns 0 when
    // the statement has no such parameter.
    int index = sqlite3_bind_parameter_index(m_stmt, n.c_str());
    if (index == 0) return fnd::fail(kSQLiteErrorDomain, SQLITE_RANGE, "no parameter named " + n);
    return bind(index, value);
}

fnd::Status Statement::bindUnowned(int index, std::string_view text) {
    if (!m_stmt) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "statement is not prepared");
    // A null pointer would bind NULL, not empty text.
    const char* p = text.data() ? text.data() : "";
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, which is why the caller must
    // keep the text alive.
    const int rc = sqlite3_bind_text64(m_stmt, index, p, text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) return fnd::fail(error(rc));
    return {};
}

fnd::Status Statement::bindUnowned(int index, std::span<const std::uint8_t> bytes) {
    if (!m_stmt) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "statement is not prepared");
    // As in bind(): an empty blob stays a blob, which SQLite binds only for a non-null pointer.
    static const std::uint8_t kEmpty = 0;
    const void* p =
        bytes.empty() ? static_cast<const void*>(&kEmpty) : static_cast<const void*>(bytes.data());
    const int rc = sqlite3_bind_blob64(m_stmt, index, p, bytes.size(), SQLITE_STATIC);
    if (rc != SQLITE_OK) return fnd::fail(error(rc));
    return {};
}

fnd::Status Statement::bindAll(std::span<const SqlValue> values) {
    // Parameters count from 1, so the first value goes to ?1. Binding stops at the first failure,
    // and the earlier parameters stay bound.
    int i = 1;
    for (const auto& v : values) {
        if (auto st = bind(i++, v); !st) return st;
    }
    return {};
}

fnd::Status Statement::bindAll(std::initializer_list<SqlValue> values) {
    return bindAll(std::span<const SqlValue>(values.begin(), values.size()));
}

int Statement::parameterCount() const {
    return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0;
}

void Statement::reset() {
    if (m_stmt) sqlite3_reset(m_stmt);
}

void Statement::clearBindings() {
    if (m_stmt) sqlite3_clear_bindings(m_stmt);
}

fnd::Result<bool> Statement::step() {
    if (!m_stmt) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "statement is not prepared");
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error is read before the reset. The statement is then reset, so it can be stepped again
    // or handed back to a cache.
    auto err = error(rc);
    sqlite3_reset(m_stmt);
    return fnd::fail(std::move(err));
}

fnd::Status Statement::run() {
    // Steps until done and discards any rows. A failed step has already reset the statement.
    for (;;) {
        auto r = step();
        if (!r) return fnd::fail(r.error());
        if (!*r) break;
    }
    reset();
    return {};
}

int Statement::columnCount() const {
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

std::string Statement::columnName(int column) const {
    if (!m_stmt) return {};
    const char* n = sqlite3_column_name(m_stmt, column);
    return n ? n : "";
}

std::optional<int> Statement::columnIndex(std::string_view name) const {
    // Linear search by exact, case-sensitive name, and the first match wins. Without a statement
    // the count is 0, so no column is read.
    int n = columnCount();
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(m_stmt, i);
        if (c && name == c) return i;
    }
    return std::nullopt;
}

ColumnType Statement::columnType(int column) const {
    if (!m_stmt) return ColumnType::Null;
    // ColumnType's values equal SQLite's type codes, so the cast needs no mapping.
    return static_cast<ColumnType>(sqlite3_column_type(m_stmt, column));
}

bool Statement::isNull(int column) const {
    return columnType(column) == ColumnType::Null;
}

std::int64_t Statement::columnInt64(int column) const {
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

double Statement::columnDouble(int column) const {
    return m_stmt ? sqlite3_column_double(m_stmt, column) : 0.0;
}

std::string_view Statement::columnTextView(int column) const {
    if (!m_stmt) return {};
    const unsigned char* p = sqlite3_column_text(m_stmt, column);
    // The byte count is read after sqlite3_column_text, because that call may first convert the
    // value to text. A NULL column gives a null pointer and an empty view.
    int n = sqlite3_column_bytes(m_stmt, column);
    if (!p) return {};
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::string Statement::columnText(int column) const {
    return std::string(columnTextView(column));
}

fnd::Data Statement::columnBlob(int column) const {
    if (!m_stmt) return {};
    const void* p = sqlite3_column_blob(m_stmt, column);
    int n = sqlite3_column_bytes(m_stmt, column);
    // A NULL blob and a zero-length blob both give empty Data.
    if (!p || n <= 0) return {};
    const auto* b = static_cast<const std::uint8_t*>(p);
    return fnd::Data(b, b + n);
}

SqlValue Statement::column(int column) const {
    // Copies the column into a SqlValue by its storage class, so the result outlives the next
    // step.
    switch (columnType(column)) {
    case ColumnType::Integer:
        return SqlValue(static_cast<long long>(columnInt64(column)));
    case ColumnType::Real:
        return SqlValue(columnDouble(column));
    case ColumnType::Text:
        return SqlValue(columnText(column));
    case ColumnType::Blob:
        return SqlValue(columnBlob(column));
    case ColumnType::Null:
        break;
    }
    return SqlValue();
}

bool Statement::isNull(std::string_view name) const {
    auto i = columnIndex(name);
    // A missing column reads as null.
    return !i || isNull(*i);
}
std::int64_t Statement::columnInt64(std::string_view name) const {
    auto i = columnIndex(name);
    return i ? columnInt64(*i) : 0;
}
double Statement::columnDouble(std::string_view name) const {
    auto i = columnIndex(name);
    return i ? columnDouble(*i) : 0.0;
}
std::string Statement::columnText(std::string_view name) const {
    auto i = columnIndex(name);
    return i ? columnText(*i) : std::string();
}
fnd::Data Statement::columnBlob(std::string_view name) const {
    auto i = columnIndex(name);
    return i ? columnBlob(*i) : fnd::Data();
}
SqlValue Statement::column(std::string_view name) const {
    auto i = columnIndex(name);
    return i ? column(*i) : SqlValue();
}

// ---------------------------------------------------------------------------------------------
// Database

fnd::Result<Database> Database::open(const std::string& path, const OpenOptions& options) {
    // immutable implies read-only, and create applies only when the connection may write.
    const bool readOnly = options.readOnly || options.immutable;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (!readOnly && options.create) flags |= SQLITE_OPEN_CREATE;
    // immutable needs URI parsing because its flag is passed as a query parameter.
    if (options.uri || options.immutable) flags |= SQLITE_OPEN_URI;
    if (options.threading == Threading::MultiThread) flags |= SQLITE_OPEN_NOMUTEX;
    if (options.threading == Threading::Serialized) flags |= SQLITE_OPEN_FULLMUTEX;
    // Only immutable turns the path into a file URI; with uri set, the path goes through as given.
    const std::string name = options.immutable ? fileUri(path, "?immutable=1") : path;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        fnd::Error err =
            db ? makeError(db, rc) : fnd::Error(kSQLiteErrorDomain, rc & 0xff, sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return fnd::fail(std::move(err));
    }
    // From here on, out owns db, so each early return closes the connection through out's
    // destructor.
    Database out;
    out.m_db = db;
    out.m_path = path;
    if (auto st = out.setBusyTimeout(options.busyTimeout); !st) return fnd::fail(st.error());
    // A file that is not a database shows itself only on first read; find out now.
    if (auto st = out.exec("SELECT count(*) FROM sqlite_schema"); !st) return fnd::fail(st.error());
    // WAL is never requested for a read-only connection.
    if (options.wal && !readOnly) {
        if (auto st = out.enableWAL(); !st) return fnd::fail(st.error());
    }
    return out;
}

Database::Database(Database&& o) noexcept
    : m_db(o.m_db), m_path(std::move(o.m_path)), m_savepointCounter(o.m_savepointCounter),
      m_shelf(std::move(o.m_shelf)) {
    o.m_db = nullptr;
}

Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        close();
        m_db = o.m_db;
        m_path = std::move(o.m_path);
        // The counter moves too, so savepoint names stay unique on the connection.
        m_savepointCounter = o.m_savepointCounter;
        m_shelf = std::move(o.m_shelf);
        o.m_db = nullptr;
    }
    return *this;
}

Database::~Database() {
    close();
}

void Database::close() {
    // Idle cached statements are finalised now; lent ones finalise themselves when let go.
    m_shelf.reset();
    if (m_db) {
        // close_v2 defers the real close until the last statement is finalised.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

fnd::Error Database::lastError() const {
    if (!m_db) return fnd::Error(kSQLiteErrorDomain, sqlite_code::kMisuse, "database is not open");
    // Reports whatever the connection last recorded, reduced to the primary code.
    return fnd::Error(kSQLiteErrorDomain, sqlite3_errcode(m_db) & 0xff, sqlite3_errmsg(m_db));
}

fnd::Error Database::errorFor(int rc) const {
    return makeError(m_db, rc);
}

fnd::Status Database::exec(std::string_view sql) {
    if (!m_db) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "database is not open");
    std::string s(sql);
    char* msg = nullptr;
    // sqlite3_exec runs each statement in the text in turn and stops at the first error. The
    // message it allocates must be freed with sqlite3_free.
    int rc = sqlite3_exec(m_db, s.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string text = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        return fnd::fail(kSQLiteErrorDomain, rc & 0xff, text);
    }
    return {};
}

fnd::Result<Statement> Database::prepare(std::string_view sql) {
    return prepareWith(sql, 0);
}

fnd::Result<Statement> Database::cachedStatement(std::string_view sql) {
    if (!m_db) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "database is not open");
    // The shelf is made on first use and shared with every statement this call lends.
    if (!m_shelf) m_shelf = std::make_shared<StatementShelf>();
    // Taking the idle statement out of the shelf means no second borrower can get it while this
    // one holds it. extract() keeps the key string for reuse as m_cacheKey.
    if (auto it = m_shelf->idle.find(sql); it != m_shelf->idle.end()) {
        auto node = m_shelf->idle.extract(it);
        Statement stmt = std::move(node.mapped());
        stmt.m_cacheKey = std::move(node.key());
        stmt.m_home = m_shelf;
        return stmt;
    }
    // Persistent: SQLite keeps such statements out of its short-lived memory pools.
    auto stmt = prepareWith(sql, SQLITE_PREPARE_PERSISTENT);
    if (!stmt) return stmt;
    // The key is the exact text, so a differently spelled version of the same query is cached
    // separately.
    stmt->m_cacheKey = std::string(sql);
    stmt->m_home = m_shelf;
    return stmt;
}

fnd::Result<Statement> Database::prepareWith(std::string_view sql, unsigned flags) {
    if (!m_db) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "database is not open");
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Only the first statement in sql is prepared; any text after it, which tail points to, is
    // ignored.
    int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
    if (rc != SQLITE_OK) {
        auto err = makeError(m_db, rc);
        sqlite3_finalize(stmt);
        return fnd::fail(std::move(err));
    }
    // Text that is only whitespace or comments prepares to a null handle without an error, and
    // that is reported as misuse.
    if (!stmt) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "empty statement");
    return Statement(m_db, stmt);
}

fnd::Status Database::execute(std::string_view sql, std::initializer_list<SqlValue> args) {
    // An uncached statement, finalised when stmt goes out of scope.
    auto stmt = prepare(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = stmt->bindAll(args); !st) return st;
    return stmt->run();
}

fnd::Result<std::optional<SqlValue>> Database::queryValue(std::string_view sql,
                                                          std::initializer_list<SqlValue> args) {
    auto stmt = prepare(sql);
    if (!stmt) return fnd::fail(stmt.error());
    if (auto st = stmt->bindAll(args); !st) return fnd::fail(st.error());
    auto row = stmt->step();
    if (!row) return fnd::fail(row.error());
    // No row gives an empty optional, which stays distinct from a row whose value is NULL.
    if (!*row) return std::optional<SqlValue>();
    return std::optional<SqlValue>(stmt->column(0));
}

std::int64_t Database::lastInsertRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const {
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool Database::inTransaction() const {
    // SQLite's autocommit flag is 0 exactly while a transaction is open.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

bool Database::isReadOnly() const {
    // sqlite3_db_readonly returns 1 for read-only, 0 for read-write and -1 when there is no such
    // database; only 1 counts.
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

fnd::Status Database::setBusyTimeout(std::chrono::milliseconds timeout) {
    if (!m_db) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "database is not open");
    // The millisecond count is narrowed to int for SQLite.
    int rc = sqlite3_busy_timeout(m_db, static_cast<int>(timeout.count()));
    if (rc != SQLITE_OK) return fnd::fail(makeError(m_db, rc));
    return {};
}

fnd::Status Database::enableWAL() {
    // A file already in WAL needs no switch; asking for one anyway would wait for a lock that a
    // writer in another process may hold.
    auto current = queryValue("PRAGMA journal_mode");
    if (!current) return fnd::fail(current.error());
    const bool already = *current && (*current)->text() && *(*current)->text() == "wal";
    // Example: a file that already reports "wal" reuses that answer, and no switch is issued.
    auto mode = already ? std::move(current) : queryValue("PRAGMA journal_mode=WAL");
    if (!mode) return fnd::fail(mode.error());
    if (!*mode || !(*mode)->text() || *(*mode)->text() != "wal") {
        // In-memory databases keep "memory"; anything else means WAL is not available here.
        if (*mode && (*mode)->text() && *(*mode)->text() == "memory") return {};
        return fnd::fail(kSQLiteErrorDomain, sqlite_code::kError, "write-ahead logging is not available");
    }
    // With WAL, NORMAL keeps the file consistent across crashes; only the last commits may be lost
    // on power failure, which the object store accepts.
    return exec("PRAGMA synchronous=NORMAL");
}

fnd::Result<bool> Database::hasTable(std::string_view name) {
    // The name is bound as an argument rather than placed in the SQL text.
    auto v = queryValue("SELECT 1 FROM sqlite_schema WHERE type IN ('table','view') AND name = ?",
                        {SqlValue(name)});
    if (!v) return fnd::fail(v.error());
    return v->has_value();
}

fnd::Result<Transaction> Database::transaction() {
    return Transaction::begin(*this, Transaction::Kind::Immediate);
}

fnd::Result<Savepoint> Database::savepoint() {
    return Savepoint::begin(*this);
}

// ---------------------------------------------------------------------------------------------
// Transaction, Savepoint

fnd::Result<Transaction> Transaction::begin(Database& db, Kind kind) {
    // Anything other than Deferred or Exclusive begins IMMEDIATE, which takes the write lock at
    // once.
    const char* sql = kind == Kind::Deferred    ? "BEGIN DEFERRED"
                      : kind == Kind::Exclusive ? "BEGIN EXCLUSIVE"
                                                : "BEGIN IMMEDIATE";
    if (auto st = db.exec(sql); !st) return fnd::fail(st.error());
    return Transaction(&db);
}

Transaction::~Transaction() {
    if (m_db) fnd::logIfFailed("rolling back an unfinished transaction", rollback());
}

fnd::Status Transaction::commit() {
    if (!m_db) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "transaction is not active");
    auto st = m_db->exec("COMMIT");
    if (!st) return st; // still active: the destructor or the caller rolls back
    m_db = nullptr;
    return {};
}

fnd::Status Transaction::rollback() {
    // Clearing m_db first means a second rollback, or the destructor, does nothing even when
    // ROLLBACK fails.
    if (!m_db) return {};
    Database* db = m_db;
    m_db = nullptr;
    if (!db->inTransaction()) return {}; // SQLite already rolled back (for example after a full disk)
    return db->exec("ROLLBACK");
}

fnd::Result<Savepoint> Savepoint::begin(Database& db) {
    // The connection's counter yields sp1, sp2 and so on, so nested savepoints get distinct names.
    std::string name = "sp" + std::to_string(++db.m_savepointCounter);
    if (auto st = db.exec("SAVEPOINT " + name); !st) return fnd::fail(st.error());
    return Savepoint(&db, std::move(name));
}

Savepoint::~Savepoint() {
    if (m_db) fnd::logIfFailed("rolling back an unfinished savepoint", rollback());
}

fnd::Status Savepoint::release() {
    if (!m_db) return fnd::fail(kSQLiteErrorDomain, sqlite_code::kMisuse, "savepoint is not active");
    auto st = m_db->exec("RELEASE " + m_name);
    if (!st) return st;
    m_db = nullptr;
    return {};
}

fnd::Status Savepoint::rollback() {
    if (!m_db) return {};
    Database* db = m_db;
    m_db = nullptr;
    // Without an open transaction the savepoint no longer exists, for example after SQLite has
    // rolled back, so there is nothing to undo.
    if (!db->inTransaction()) return {};
    // ROLLBACK TO leaves the savepoint open, so RELEASE follows to end it. The rollback's error is
    // returned in preference to the release's.
    auto st = db->exec("ROLLBACK TO " + m_name);
    auto rel = db->exec("RELEASE " + m_name);
    if (!st) return st;
    return rel;
}

} // namespace store
