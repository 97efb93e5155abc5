// DictListDBHelper: the queries of the dictionary loader on table ZDICTLIST, the list of
// dictionaries whose index was imported completely. Shares its DatabaseHelper's connection and
// is used on that connection's thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace store {
class Database;
}
struct InfoFile;

// One row of ZDICTLIST.
struct DictListDao {
    std::int32_t dictId = 0;
    std::optional<std::string> dictName;
    std::optional<std::string> dictVersion;
    std::int32_t wordCount = 0;
    std::int32_t synWordCount = 0;
    std::optional<std::string> author;
    std::optional<std::string> dictDescription;
    std::optional<std::string> date;
    std::optional<std::string> sameTypeSeq;
    std::optional<std::string> dictType;
    std::optional<std::string> bookName;
    bool operator==(const DictListDao&) const = default;
};

class DictListDBHelper {
public:
    explicit DictListDBHelper(store::Database& database) : m_db(database) {}

    // The identifier registered for the name; -1 when there is no row. A failed query is an error,
    // so a broken database is never mistaken for a dictionary that still needs its import.
    fnd::Result<std::int32_t> getDictId(const std::string& dictName);
    // Largest ZDICTID plus 1 (1 for an empty list).
    fnd::Result<std::int32_t> getNewDictId();
    fnd::Result<std::optional<DictListDao>> allInfo(const std::string& dictName);
    // Registers an imported dictionary with the fields of its information file.
    fnd::Status insertDict(std::int32_t dictId, const std::string& dictName, const InfoFile& info);

private:
    store::Database& m_db;
};
