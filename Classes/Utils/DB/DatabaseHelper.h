// DatabaseHelper: the index database of one dictionary: its SQLite connection (statements cached)
// and the two table helpers on it. Owned by the StarDict that opened the dictionary; used on
// that StarDict's thread.
#pragma once

#include "Classes/Utils/DB/DictListDBHelper.h"
#include "Classes/Utils/DB/IndexDBHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Store/SQLite.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The empty index database every dictionary's database starts from (a resource).
inline constexpr const char* kSDIdxDBTemplateName = "SDIdxDB";

class DatabaseHelper {
public:
    // A built-in dictionary opens "<name>.sqlite" among the resources read-only (the template when
    // there is none). Any other dictionary uses "<name>.sqlite" in its folder, read-write, first
    // copied there from the resource of that name or from the template when it is missing. Such a
    // writable database that is not a database or fails SQLite's quick check is reported as
    // StarDictErrorCode::DatabaseDamaged, so the caller can rebuild it; one made before the folded
    // key of the words existed gets it added.
    static fnd::Result<std::unique_ptr<DatabaseHelper>> open(const std::string& dictName, bool inBundle,
                                                             const std::filesystem::path& folder,
                                                             const fnd::Bundle& resources);

    // Deletes "<name>.sqlite" in the folder with its journal files (none there is no error).
    static fnd::Status removeDatabase(const std::string& dictName, const std::filesystem::path& folder);

    store::Database& database() { return m_database; }
    IndexDBHelper& index() { return m_index; }
    DictListDBHelper& dictList() { return m_dictList; }
    const std::string& fileName() const { return m_fileName; }
    const std::optional<std::filesystem::path>& folder() const { return m_folder; }

private:
    DatabaseHelper(store::Database db, std::string fileName, std::optional<std::filesystem::path> folder);

    store::Database m_database;
    std::string m_fileName;
    std::optional<std::filesystem::path> m_folder;
    IndexDBHelper m_index;
    DictListDBHelper m_dictList;
};
