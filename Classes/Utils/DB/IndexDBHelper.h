// IndexDBHelper: the queries of the dictionary loader on table ZDICTINDEX (one row per head word:
// dictionary, word, offset and length in ".dict"). Shares its DatabaseHelper's connection and is
// used on that connection's thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {
class Database;
}

// How a lookup compares the word with the head words: without regard to case (Unicode case folding),
// so Equal finds "Run" for "run" and "École" for "ÉCOLE"; ExactCase keeps only rows equal byte for
// byte.
enum class SelectType : int {
    ExactCase = 0, // ZWORD equal to the word, rows differing in any character dropped
    Equal = 1,     // ZWORD equal to the word, every row kept (the application's lookups)
    EndsWith = 2,
    BeginsWith = 3,
    Contains = 4,
};

// One index row.
struct DictPositionInfo {
    std::string word;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const DictPositionInfo&) const = default;
};

class IndexDBHelper {
public:
    explicit IndexDBHelper(store::Database& database) : m_db(database) {}

    // Rows of one dictionary matching the word. With Equal the case twins come in the order of
    // caseTwinRank (WordKey.h): exact case, all lower case, first letter's case, any other; rows
    // of one rank stay in index order. A failed query is an error (logged), never "no rows".
    // A database without the folded key (made before it existed) compares ASCII case only.
    fnd::Result<std::vector<DictPositionInfo>> lookUpWord(std::string_view word, std::int32_t dictId,
                                                          SelectType selectType);

    fnd::Status deleteWords(std::int32_t dictId);

    // The end of the furthest definition the dictionary's rows point at (0 for none): ".dict" must
    // be at least this long.
    fnd::Result<std::uint64_t> maxDefinitionEnd(std::int32_t dictId);

    // Whether the table carries the folded key of each word (every database made from the current
    // template does).
    bool hasFoldedWords();

    enum class InsertOutcome { Inserted, Duplicate };
    // A word the dictionary already has (byte for byte) is refused by the schema's unique index
    // and reported as Duplicate; any other failure is an error.
    fnd::Result<InsertOutcome> insertWord(std::int32_t dictId, std::string_view word, std::uint32_t offset,
                                          std::uint32_t length);

private:
    store::Database& m_db;
    std::optional<bool> m_hasFoldedWords;
};
