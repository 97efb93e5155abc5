/*
 * Reads and writes two tables on the connection m_db through cached statements. ZDICTLIST holds
 * each dictionary's header information under a 32-bit identifier, and ZSOURCEFILES holds the sizes
 * and modification times recorded for a dictionary's source files. Every failure is logged through
 * logged() and returned as a failure. Identifiers and counts read from the database are saturated
 * to 32 bits by clamp32 rather than wrapped.
 */
#include "Classes/Utils/DB/DictListDBHelper.h"

#include "Classes/Utils/DB/InfoFile.h"
#include "Classes/Utils/DB/SDLog.h"

#include "Platform/Store/SQLite.h"

#include <limits>

namespace {

// With LIMIT 1, at most one row comes back, even when a name appears more than once.
const std::string kDictIdQuery = "SELECT ZDICTID FROM ZDICTLIST WHERE ZDICTNAME=? LIMIT 1";
// MAX gives one row, which is NULL when the table is empty.
const std::string kMaxIdQuery = "SELECT MAX(ZDICTID) FROM ZDICTLIST";
// The column order here fixes the column indexes that allInfo reads.
const std::string kAllInfoQuery = "SELECT ZDICTID, ZDICTNAME, ZVERSION, ZWORDCOUNT, ZSYNWORDCOUNT,  ZAUTHOR, "
                                  "ZDESCRIPTION, ZDATE, ZSAMETYPESEQ, "
                                  "ZDICTTYPE, ZBOOKNAME  FROM ZDICTLIST WHERE ZDICTNAME=? LIMIT 1";
// The column order here must match the order of values passed to bindAll in insertDict.
const std::string kInsertQuery =
    "INSERT INTO ZDICTLIST (ZDICTID, ZDICTNAME, ZVERSION, ZWORDCOUNT, ZSYNWORDCOUNT,  ZAUTHOR, ZDESCRIPTION, "
    "ZDATE, "
    "ZSAMETYPESEQ, ZDICTTYPE, ZBOOKNAME)  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Returns the same error, so each call site can log and fail in one expression.
fnd::Error logged(const fnd::Error& e) {
    sdLog("Err %d: %@", {e.code, e.describe()});
    return e;
}

// An absent value is stored as SQL NULL, so allInfo reads it back as nullopt rather than as an
// empty string.
store::SqlValue optionalText(const std::optional<std::string>& text) {
    return text ? store::SqlValue(*text) : store::SqlValue();
}

std::optional<std::string> columnOptionalText(const store::Statement& stmt, int column) {
    if (stmt.isNull(column)) return std::nullopt;
    return stmt.columnText(column);
}

// Saturates instead of truncating: 5000000000 becomes 2147483647, and -5000000000 becomes
// -2147483648.
std::int32_t clamp32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace

// An unknown name is not an error: the result stays -1. The loop steps until no row is left, and
// with LIMIT 1 the row it keeps is the only one.
fnd::Result<std::int32_t> DictListDBHelper::getDictId(const std::string& dictName) {
    auto stmt = m_db.cachedStatement(kDictIdQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    if (auto st = stmt->bind(1, dictName); !st) return fnd::fail(logged(st.error()));
    std::int32_t dictId = -1;
    for (;;) {
        const auto row = stmt->step();
        if (!row) return fnd::fail(logged(row.error()));
        if (!*row) break;
        dictId = clamp32(stmt->columnInt64(0));
    }
    return dictId;
}

fnd::Result<std::int32_t> DictListDBHelper::getNewDictId() {
    auto stmt = m_db.cachedStatement(kMaxIdQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    std::int64_t maxId = 0;
    for (;;) {
        const auto row = stmt->step();
        if (!row) return fnd::fail(logged(row.error()));
        if (!*row) break;
        // On an empty table, MAX is NULL and maxId stays 0, so the first identifier handed out is
        // 1.
        if (!stmt->isNull(0)) maxId = stmt->columnInt64(0);
    }
    // Negative identifiers are ignored in the same way, so the next one is again 1.
    if (maxId < 0) maxId = 0;
    // When the largest identifier is already 2147483647, adding one would overflow, so the call
    // fails with code 13 in the SQLite domain instead.
    if (maxId >= std::numeric_limits<std::int32_t>::max())
        return fnd::fail(store::kSQLiteErrorDomain, 13 /* SQLITE_FULL */, "no dictionary identifier left");
    return static_cast<std::int32_t>(maxId + 1);
}

// Returns nullopt when the name has no row. The text columns keep NULL as nullopt, and the
// identifier and both counts are clamped to 32 bits.
fnd::Result<std::optional<DictListDao>> DictListDBHelper::allInfo(const std::string& dictName) {
    auto stmt = m_db.cachedStatement(kAllInfoQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    if (auto st = stmt->bind(1, dictName); !st) return fnd::fail(logged(st.error()));
    std::optional<DictListDao> dao;
    for (;;) {
        const auto stepped = stmt->step();
        if (!stepped) return fnd::fail(logged(stepped.error()));
        if (!*stepped) break;
        DictListDao row;
        row.dictId = clamp32(stmt->columnInt64(0));
        row.dictName = columnOptionalText(*stmt, 1);
        row.dictVersion = columnOptionalText(*stmt, 2);
        row.wordCount = clamp32(stmt->columnInt64(3));
        row.synWordCount = clamp32(stmt->columnInt64(4));
        row.author = columnOptionalText(*stmt, 5);
        row.dictDescription = columnOptionalText(*stmt, 6);
        row.date = columnOptionalText(*stmt, 7);
        row.sameTypeSeq = columnOptionalText(*stmt, 8);
        row.dictType = columnOptionalText(*stmt, 9);
        row.bookName = columnOptionalText(*stmt, 10);
        dao = std::move(row);
    }
    return dao;
}

// The caller chooses dictId, for example from getNewDictId. The two counts are bound as they are,
// and absent texts are bound as NULL.
fnd::Status DictListDBHelper::insertDict(std::int32_t dictId, const std::string& dictName,
                                         const InfoFile& info) {
    auto stmt = m_db.cachedStatement(kInsertQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    const auto bound = stmt->bindAll(
        {dictId, dictName, optionalText(info.dictVersion), info.wordCount, info.synWordCount,
         optionalText(info.author), optionalText(info.description), optionalText(info.date),
         optionalText(info.sameTypeSequence), optionalText(info.dictType), optionalText(info.bookName)});
    if (!bound) return fnd::fail(logged(bound.error()));
    if (auto st = stmt->run(); !st) return fnd::fail(logged(st.error()));
    return {};
}

// A single step is enough, because ZDICTID is the table's primary key. No row means no stamp has
// been recorded for the dictionary yet.
fnd::Result<std::optional<SourceStamp>> DictListDBHelper::sourceStamp(std::int32_t dictId) {
    auto stmt = m_db.cachedStatement(
        "SELECT ZDICTSIZE, ZDICTMTIME, ZIDXSIZE, ZIDXMTIME FROM ZSOURCEFILES WHERE ZDICTID=? LIMIT 1");
    if (!stmt) return fnd::fail(logged(stmt.error()));
    if (auto st = stmt->bind(1, dictId); !st) return fnd::fail(logged(st.error()));
    auto row = stmt->step();
    if (!row) return fnd::fail(logged(row.error()));
    if (!*row) return std::optional<SourceStamp>();
    // The initialisation is positional, so SourceStamp must declare dictSize, dictModified,
    // idxSize and idxModified in the same order as the selected columns.
    return std::optional<SourceStamp>(
        SourceStamp{stmt->columnInt64(0), stmt->columnInt64(1), stmt->columnInt64(2), stmt->columnInt64(3)});
}

// Because ZDICTID is the primary key, INSERT OR REPLACE keeps one row per dictionary, and
// recording again overwrites the earlier stamp.
fnd::Status DictListDBHelper::recordSourceStamp(std::int32_t dictId, const SourceStamp& stamp) {
    auto stmt = m_db.cachedStatement("INSERT OR REPLACE INTO ZSOURCEFILES (ZDICTID, ZDICTSIZE, ZDICTMTIME, "
                                     "ZIDXSIZE, ZIDXMTIME) VALUES (?, ?, ?, ?, ?)");
    if (!stmt) return fnd::fail(logged(stmt.error()));
    if (auto st =
            stmt->bindAll({dictId, stamp.dictSize, stamp.dictModified, stamp.idxSize, stamp.idxModified});
        !st)
        return fnd::fail(logged(st.error()));
    if (auto st = stmt->run(); !st) return fnd::fail(logged(st.error()));
    return {};
}
