#include "Classes/Utils/DB/DictListDBHelper.h"

#include "Classes/Utils/DB/InfoFile.h"
#include "Classes/Utils/DB/SDConnection.h"
#include "Classes/Utils/DB/SDLog.h"

#include <limits>

namespace {

const std::string kDictIdQuery = "SELECT ZDICTID FROM ZDICTLIST WHERE ZDICTNAME=? LIMIT 1";
const std::string kMaxIdQuery = "SELECT MAX(ZDICTID) FROM ZDICTLIST";
const std::string kAllInfoQuery =
    "SELECT ZDICTID, ZDICTNAME, ZVERSION, ZWORDCOUNT, ZSYNWORDCOUNT,  ZAUTHOR, ZDESCRIPTION, ZDATE, ZSAMETYPESEQ, "
    "ZDICTTYPE, ZBOOKNAME  FROM ZDICTLIST WHERE ZDICTNAME=? LIMIT 1";
const std::string kInsertQuery =
    "INSERT INTO ZDICTLIST (ZDICTID, ZDICTNAME, ZVERSION, ZWORDCOUNT, ZSYNWORDCOUNT,  ZAUTHOR, ZDESCRIPTION, ZDATE, "
    "ZSAMETYPESEQ, ZDICTTYPE, ZBOOKNAME)  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

fnd::Error logged(const fnd::Error& e) {
    sdLog("Err %d: %@", {e.code, e.describe()});
    return e;
}

void bindOptional(SDStatement& stmt, int index, const std::optional<std::string>& text) {
    if (text) stmt.bind(index, *text);
    else stmt.bindNull(index);
}

std::int32_t clamp32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace

fnd::Result<std::int32_t> DictListDBHelper::getDictId(const std::string& dictName) {
    auto stmt = m_db.prepare(kDictIdQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    stmt->bind(1, dictName);
    std::int32_t dictId = -1;
    for (;;) {
        const auto step = stmt->step();
        if (step == SDStatement::Step::Done) break;
        if (step == SDStatement::Step::Error) return fnd::fail(logged(m_db.lastError()));
        dictId = clamp32(stmt->columnInt64(0));
    }
    return dictId;
}

fnd::Result<std::int32_t> DictListDBHelper::getNewDictId() {
    auto stmt = m_db.prepare(kMaxIdQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    std::int64_t maxId = 0;
    for (;;) {
        const auto step = stmt->step();
        if (step == SDStatement::Step::Done) break;
        if (step == SDStatement::Step::Error) return fnd::fail(logged(m_db.lastError()));
        if (!stmt->columnIsNull(0)) maxId = stmt->columnInt64(0);
    }
    if (maxId < 0) maxId = 0;
    if (maxId >= std::numeric_limits<std::int32_t>::max())
        return fnd::fail(kSQLiteErrorDomain, 13 /* SQLITE_FULL */, "no dictionary identifier left");
    return static_cast<std::int32_t>(maxId + 1);
}

fnd::Result<std::optional<DictListDao>> DictListDBHelper::allInfo(const std::string& dictName) {
    auto stmt = m_db.prepare(kAllInfoQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    stmt->bind(1, dictName);
    std::optional<DictListDao> dao;
    for (;;) {
        const auto step = stmt->step();
        if (step == SDStatement::Step::Done) break;
        if (step == SDStatement::Step::Error) return fnd::fail(logged(m_db.lastError()));
        DictListDao row;
        row.dictId = clamp32(stmt->columnInt64(0));
        row.dictName = stmt->columnText(1);
        row.dictVersion = stmt->columnText(2);
        row.wordCount = clamp32(stmt->columnInt64(3));
        row.synWordCount = clamp32(stmt->columnInt64(4));
        row.author = stmt->columnText(5);
        row.dictDescription = stmt->columnText(6);
        row.date = stmt->columnText(7);
        row.sameTypeSeq = stmt->columnText(8);
        row.dictType = stmt->columnText(9);
        row.bookName = stmt->columnText(10);
        dao = std::move(row);
    }
    return dao;
}

fnd::Status DictListDBHelper::insertDict(std::int32_t dictId, const std::string& dictName, const InfoFile& info) {
    auto stmt = m_db.prepare(kInsertQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    stmt->bind(1, std::int64_t{dictId}).bind(2, dictName);
    bindOptional(*stmt, 3, info.dictVersion);
    stmt->bind(4, std::int64_t{info.wordCount}).bind(5, std::int64_t{info.synWordCount});
    bindOptional(*stmt, 6, info.author);
    bindOptional(*stmt, 7, info.description);
    bindOptional(*stmt, 8, info.date);
    bindOptional(*stmt, 9, info.sameTypeSequence);
    bindOptional(*stmt, 10, info.dictType);
    bindOptional(*stmt, 11, info.bookName);
    if (auto st = stmt->execute(); !st) return fnd::fail(logged(st.error()));
    return {};
}
