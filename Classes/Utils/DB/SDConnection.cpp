/*
 * Wraps one SQLite connection and its prepared statements. prepare either hands out an idle cached
 * statement for the same SQL or compiles a new one, recording cached ones in m_known; each
 * SDStatement owns its statement and, when destroyed or assigned over, gives it back to the
 * connection, which resets it, clears its bindings and parks it in m_idle, or finalizes it when
 * caching is off. Bind failures are only remembered and surface at step() or execute().
 * Connections open in SQLite's no-mutex mode, so a connection and its statements must be used by
 * one thread at a time.
 */
#include "Classes/Utils/DB/SDConnection.h"

#include <sqlite3.h>

#include <utility>

namespace {

fnd::Error errorOf(sqlite3* db) {
    // The mask keeps the primary result code of an extended one; a null handle reports
    // SQLITE_ERROR with "no database".
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_ERROR;
    const char* msg = db ? sqlite3_errmsg(db) : "no database";
    return fnd::Error(kSQLiteErrorDomain, code, std::string(msg ? msg : ""));
}

// "file:" URI of a path: the characters a URI gives a meaning to are escaped.
std::string fileUri(const std::filesystem::path& path, const char* query) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    // A path that cannot be made absolute is used as given.
    if (ec) full = path;
    std::string uri = "file:";
    for (unsigned char c : full.string()) {
        // Bytes at or below space, plus "%", "?" and "#", are percent-encoded and others pass
        // through: "/d b/x#1.db" with "?immutable=1" becomes "file:/d%20b/x%231.db?immutable=1".
        if (c == '%' || c == '?' || c == '#' || c <= ' ') {
            static const char* hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + query;
}

} // namespace

// ---- SDStatement ----

SDStatement::SDStatement(SDConnection* owner, sqlite3_stmt* stmt, bool cached)
    : m_owner(owner), m_stmt(stmt), m_cached(cached) {}

// The source is left without a statement, so its destructor releases nothing.
SDStatement::SDStatement(SDStatement&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_cached(other.m_cached), m_bindFailed(other.m_bindFailed) {}

SDStatement& SDStatement::operator=(SDStatement&& other) noexcept {
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_cached = other.m_cached;
        m_bindFailed = other.m_bindFailed;
    }
    return *this;
}

SDStatement::~SDStatement() { release(); }

void SDStatement::release() {
    if (!m_stmt) return;
    // A cached statement goes back to the connection for reuse; one prepared with caching off, or
    // without an owner, is finalized here.
    if (m_cached && m_owner) {
        m_owner->giveBack(m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
    m_stmt = nullptr;
    m_owner = nullptr;
}

SDStatement& SDStatement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) m_bindFailed = true;
    return *this;
}

SDStatement& SDStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may change afterwards.
    if (sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

SDStatement& SDStatement::bindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) m_bindFailed = true;
    return *this;
}

SDStatement::Step SDStatement::step() {
    // A failed bind keeps the statement from running with a parameter unset; execute() then names
    // the bind as the cause.
    if (!m_stmt || m_bindFailed) return Step::Error;
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW: return Step::Row;
    case SQLITE_DONE: return Step::Done;
    default: return Step::Error;
    }
}

fnd::Status SDStatement::execute() {
    for (;;) {
        switch (step()) {
        case Step::Row: continue;
        case Step::Done: return {};
        case Step::Error:
            // Reported as SQLITE_RANGE rather than as the connection's last error, which could
            // describe some other call.
            if (m_bindFailed && m_stmt) return fnd::fail(kSQLiteErrorDomain, SQLITE_RANGE, "bind failed");
            return fnd::fail(errorOf(m_stmt ? sqlite3_db_handle(m_stmt) : nullptr));
        }
    }
}

std::int64_t SDStatement::columnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::optional<std::string> SDStatement::columnText(int column) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // sqlite3_column_bytes is read after sqlite3_column_text so it gives the length of the UTF-8
    // text just produced.
    const int size = sqlite3_column_bytes(m_stmt, column);
    return std::string(text ? text : "", text ? static_cast<std::size_t>(size) : 0);
}

bool SDStatement::columnIsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

// ---- SDConnection ----

SDConnection::SDConnection(sqlite3* db, std::filesystem::path path, bool readOnly)
    : m_db(db), m_path(std::move(path)), m_readOnly(readOnly) {}

fnd::Result<std::unique_ptr<SDConnection>> SDConnection::open(const std::filesystem::path& path, Mode mode) {
    sqlite3* db = nullptr;
    const bool readOnly = mode != Mode::ReadWrite;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    std::string name = path.string();
    if (mode == Mode::Immutable) {
        flags |= SQLITE_OPEN_URI;
        name = fileUri(path, "?immutable=1");
    }
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        fnd::Error e = errorOf(db);
        // When open could not even allocate a handle, the message comes from the return code;
        // closing a null handle does nothing.
        if (!db) e = fnd::Error(kSQLiteErrorDomain, rc & 0xff, sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return fnd::fail(std::move(e));
    }
    // With extended codes off, errors from this connection carry primary codes, matching the masks
    // applied elsewhere.
    sqlite3_extended_result_codes(db, 0);
    // Writable connections wait up to 2000 ms on a locked database before failing with
    // SQLITE_BUSY.
    if (!readOnly) sqlite3_busy_timeout(db, 2000);
    auto conn = std::unique_ptr<SDConnection>(new SDConnection(db, path, readOnly));
    // Opening is lazy in SQLite: touch the schema so a file that is not a database fails here.
    if (auto st = conn->exec("SELECT count(*) FROM sqlite_master;"); !st) return fnd::fail(st.error());
    return conn;
}

SDConnection::~SDConnection() {
    // Every statement the cache knows is finalized before the close; statements prepared with
    // caching off are finalized by their SDStatement.
    for (auto& [stmt, sql] : m_known) sqlite3_finalize(stmt);
    m_known.clear();
    m_idle.clear();
    sqlite3_close_v2(m_db);
}

fnd::Status SDConnection::exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fnd::fail(kSQLiteErrorDomain, rc & 0xff, std::move(text));
    }
    return {};
}

fnd::Result<SDStatement> SDConnection::prepare(const std::string& sql) {
    // The idle statement for exactly this SQL text is taken out of m_idle, so it is held by only
    // one SDStatement at a time.
    if (m_cacheStatements) {
        if (auto it = m_idle.find(sql); it != m_idle.end()) {
            sqlite3_stmt* stmt = it->second;
            m_idle.erase(it);
            return SDStatement(this, stmt, true);
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()),
                                      m_cacheStatements ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        return fnd::fail(errorOf(m_db));
    }
    if (m_cacheStatements) m_known.emplace(stmt, sql);
    return SDStatement(this, stmt, m_cacheStatements);
}

void SDConnection::giveBack(sqlite3_stmt* stmt) {
    // Reset and cleared first, so the next prepare of this SQL gets a statement at its start with
    // every parameter NULL.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    auto it = m_known.find(stmt);
    if (it != m_known.end() && m_cacheStatements) {
        m_idle.emplace(it->second, stmt);
        return;
    }
    // A statement prepared while caching was on but given back after it was turned off is
    // forgotten and finalized here.
    if (it != m_known.end()) m_known.erase(it);
    sqlite3_finalize(stmt);
}

void SDConnection::setShouldCacheStatements(bool cache) {
    m_cacheStatements = cache;
    if (!cache) {
        // Only idle statements are finalized now; ones still held by an SDStatement stay in
        // m_known until giveBack finalizes them.
        for (auto& [sql, stmt] : m_idle) {
            m_known.erase(stmt);
            sqlite3_finalize(stmt);
        }
        m_idle.clear();
    }
}

int SDConnection::lastErrorCode() const { return sqlite3_errcode(m_db) & 0xff; }

std::string SDConnection::lastErrorMessage() const {
    const char* msg = sqlite3_errmsg(m_db);
    return msg ? msg : "";
}

fnd::Error SDConnection::lastError() const { return errorOf(m_db); }

// SQLite leaves autocommit mode while a BEGIN is open, so 0 means a transaction is in progress.
bool SDConnection::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }
