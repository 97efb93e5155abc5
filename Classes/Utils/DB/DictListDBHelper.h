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

// The ".dict" and ".idx" files an index was built from, as they were then: replaced in place, they
// no longer match the offsets in the index, which is then built again. A missing ".idx" is -1.
struct SourceStamp {
    std::int64_t dictSize = -1;
    std::int64_t dictModified = -1; // nanoseconds since the epoch
    std::int64_t idxSize = -1;
    std::int64_t idxModified = -1;
    bool operator==(const SourceStamp&) const = default;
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

    // The source files recorded for the dictionary's index; nullopt when none were (a prebuilt
    // index from a package, or one built before they were recorded).
    fnd::Result<std::optional<SourceStamp>> sourceStamp(std::int32_t dictId);
    fnd::Status recordSourceStamp(std::int32_t dictId, const SourceStamp& stamp);

private:
    store::Database& m_db;
};
