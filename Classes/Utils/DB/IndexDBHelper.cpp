/*
 * Runs the dictionary loader's reads and writes on ZDICTINDEX through the shared connection's
 * cached statements. Each query comes in two forms chosen by hasFoldedWords(): against
 * ZFOLDEDWORD, which insertWord fills with foldedWordKey of the word, or, for older tables,
 * against ZWORD with SQLite's ASCII-only case rules. lookUpWord turns the select type into an
 * equality or a LIKE pattern on the same key form the rows were stored under, then filters or
 * reorders the rows by their stored word.
 */
#include "Classes/Utils/DB/IndexDBHelper.h"

#include "Classes/Utils/DB/SDLog.h"
#include "Classes/Utils/DB/WordKey.h"

#include "Platform/Store/SQLite.h"

#include <algorithm>

namespace {

// Rows in index order (the index on the word keeps equal words in Z_PK order, so nothing is
// sorted); the case twins are ordered afterwards.
const std::string kEqualQuery =
    "SELECT ZWORD, ZOFFSET, ZLENGTH FROM ZDICTINDEX WHERE ZDICTID=?1 AND ZFOLDEDWORD=?2 ORDER BY Z_PK";
const std::string kLikeQuery = "SELECT ZWORD, ZOFFSET, ZLENGTH FROM ZDICTINDEX WHERE ZDICTID=?1 AND "
                               "ZFOLDEDWORD LIKE ?2 ESCAPE '\\' ORDER BY Z_PK";
const std::string kInsertQuery =
    "INSERT INTO ZDICTINDEX (ZDICTID, ZWORD, ZOFFSET, ZLENGTH, ZFOLDEDWORD) VALUES (?, ?, ?, ?, ?)";
// Databases without the folded key (made before it existed): ASCII case only.
const std::string kEqualQueryAsciiCase = "SELECT ZWORD, ZOFFSET, ZLENGTH FROM ZDICTINDEX WHERE ZDICTID=?1 "
                                         "AND ZWORD=?2 COLLATE NOCASE ORDER BY Z_PK";
const std::string kLikeQueryAsciiCase = "SELECT ZWORD, ZOFFSET, ZLENGTH FROM ZDICTINDEX WHERE ZDICTID=?1 AND "
                                        "ZWORD LIKE ?2 ESCAPE '\\' ORDER BY Z_PK";
const std::string kInsertQueryAsciiCase =
    "INSERT INTO ZDICTINDEX (ZDICTID, ZWORD, ZOFFSET, ZLENGTH) VALUES (?, ?, ?, ?)";
const std::string kDeleteQuery = "DELETE FROM ZDICTINDEX WHERE ZDICTID=?";

// "%" and "_" in the asked word are letters, not wildcards.
std::string escapeLike(std::string_view word) {
    // The backslash is escaped too, since it is the ESCAPE character of the LIKE queries:
    // "50%_a\b" becomes "50\%\_a\\b".
    std::string out;
    out.reserve(word.size());
    for (char c : word) {
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Logs the error and hands back a copy, so a failure can be logged right where it is returned.
fnd::Error logged(const fnd::Error& e) {
    sdLog("Err %d: %@", {e.code, e.describe()});
    return e;
}

} // namespace

fnd::Result<std::vector<DictPositionInfo>>
IndexDBHelper::lookUpWord(std::string_view word, std::int32_t dictId, SelectType selectType) {
    sdLog("start lookUpWord in DB");
    const bool folded = hasFoldedWords();
    const bool equality = selectType == SelectType::ExactCase || selectType == SelectType::Equal;
    auto stmt = m_db.cachedStatement(equality ? (folded ? kEqualQuery : kEqualQueryAsciiCase)
                                              : (folded ? kLikeQuery : kLikeQueryAsciiCase));
    if (!stmt) return fnd::fail(logged(stmt.error()));

    // The argument is folded the same way as the stored ZFOLDEDWORD values; on the older schema
    // the word goes in unchanged and case is left to COLLATE NOCASE or LIKE, which ignore the case
    // of ASCII letters only.
    const std::string key = folded ? foldedWordKey(word) : std::string(word);
    std::string argument;
    switch (selectType) {
    case SelectType::ExactCase:
    case SelectType::Equal:
        argument = key;
        break;
    case SelectType::EndsWith:
        argument = "%" + escapeLike(key);
        break;
    case SelectType::BeginsWith:
        argument = escapeLike(key) + "%";
        break;
    case SelectType::Contains:
        argument = "%" + escapeLike(key) + "%";
        break;
    }
    if (auto st = stmt->bindAll({dictId, argument}); !st) return fnd::fail(logged(st.error()));

    std::vector<DictPositionInfo> rows;
    for (;;) {
        const auto row = stmt->step();
        if (!row) return fnd::fail(logged(row.error()));
        if (!*row) break;
        DictPositionInfo info;
        info.word = stmt->columnText(0);
        info.offset = static_cast<std::uint64_t>(stmt->columnInt64(1));
        info.length = static_cast<std::uint32_t>(stmt->columnInt64(2));
        // ExactCase shares the case-insensitive equality query and then compares the stored word
        // with the asked word, not with its key: asking "Run" may fetch "run", "Run" and "RUN",
        // and only "Run" is kept.
        if (selectType == SelectType::ExactCase && info.word != word) {
            sdLog("skip found word: %@, need word: %@", {info.word, std::string(word)});
            continue;
        }
        sdLog("found word: %@", {info.word});
        rows.push_back(std::move(info));
    }
    sdLog("rs closed");
    // Case twins ("it", "It", "IT") share the folded key and come back in index order, where
    // StarDict puts capitals first; they are offered in the order of caseTwinRank instead.
    if (selectType == SelectType::Equal && rows.size() > 1) {
        std::vector<std::pair<int, DictPositionInfo>> ranked;
        ranked.reserve(rows.size());
        for (auto& row : rows) {
            const int rank = caseTwinRank(row.word, word);
            ranked.emplace_back(rank, std::move(row));
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = std::move(ranked[i].second);
    }
    return rows;
}

fnd::Status IndexDBHelper::deleteWords(std::int32_t dictId) {
    auto stmt = m_db.cachedStatement(kDeleteQuery);
    if (!stmt) return fnd::fail(logged(stmt.error()));
    if (auto st = stmt->bind(1, dictId); !st) return fnd::fail(logged(st.error()));
    if (auto st = stmt->run(); !st) return fnd::fail(logged(st.error()));
    return {};
}

fnd::Result<IndexDBHelper::InsertOutcome> IndexDBHelper::insertWord(std::int32_t dictId,
                                                                    std::string_view word,
                                                                    std::uint32_t offset,
                                                                    std::uint32_t length) {
    const bool folded = hasFoldedWords();
    auto stmt = m_db.cachedStatement(folded ? kInsertQuery : kInsertQueryAsciiCase);
    if (!stmt) return fnd::fail(stmt.error());
    const auto bound = folded ? stmt->bindAll({dictId, word, offset, length, foldedWordKey(word)})
                              : stmt->bindAll({dictId, word, offset, length});
    if (!bound) return fnd::fail(bound.error());
    if (auto st = stmt->run(); !st) {
        // Only a SQLite constraint failure counts as a duplicate; any other failure of the insert
        // is passed on as an error.
        if (st.error().domain == store::kSQLiteErrorDomain &&
            st.error().code == store::sqlite_code::kConstraint)
            return InsertOutcome::Duplicate;
        return fnd::fail(st.error());
    }
    return InsertOutcome::Inserted;
}

fnd::Result<std::uint64_t> IndexDBHelper::maxDefinitionEnd(std::int32_t dictId) {
    auto stmt = m_db.cachedStatement("SELECT MAX(ZOFFSET + ZLENGTH) FROM ZDICTINDEX WHERE ZDICTID=?");
    if (!stmt) return fnd::fail(logged(stmt.error()));
    if (auto st = stmt->bind(1, dictId); !st) return fnd::fail(logged(st.error()));
    auto row = stmt->step();
    if (!row) return fnd::fail(logged(row.error()));
    // MAX over no rows yields a single row holding NULL, which becomes 0.
    if (!*row || stmt->isNull(0)) return std::uint64_t{0};
    const std::int64_t end = stmt->columnInt64(0);
    // A negative end becomes the largest value instead of being cast, so no ".dict" length can
    // pass the check against it.
    return end < 0 ? UINT64_MAX : static_cast<std::uint64_t>(end);
}

bool IndexDBHelper::hasFoldedWords() {
    // Probed once by preparing a query that names the column, which fails to compile when the
    // column is missing; the answer is kept for the helper's lifetime, so a column added later is
    // not seen.
    if (!m_hasFoldedWords)
        m_hasFoldedWords = m_db.prepare("SELECT ZFOLDEDWORD FROM ZDICTINDEX LIMIT 0").has_value();
    return *m_hasFoldedWords;
}
