// StoryletListPageCache: the pages of storylet lists kept on disk, one JSON array per folder and
// page in the Caches folder's "newsList", so a folder shows at once while the service is asked again.
// Works on paths only; used by DataHelper on the main thread.
#pragma once

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class StoryletListPageCache {
public:
    // The "newsList" folder of the Caches folder.
    static std::filesystem::path directory();

    // Whether a folder key may name cache files: 1 to 64 of ASCII letters, digits, "_", "-" and "#".
    static bool isValidFolderKey(std::string_view key);
    // "_" + key with every "#" as "_" + "_" + page + ".json"; none for a key that is not valid.
    static std::optional<std::string> fileName(std::string_view key, long page);
    // The file name's start shared by every page of the folder.
    static std::optional<std::string> filePrefix(std::string_view key);
    // The page file's path; none for an invalid key or a negative page.
    static std::optional<std::filesystem::path> path(std::string_view key, long page);

    // Writes the page as UTF-8 JSON, atomically; when `excludeFromBackup`, marks it after the write.
    static fnd::Status write(std::string_view key, long page, const fnd::Json& records,
                             bool excludeFromBackup);
    // The page's JSON; none when missing or unreadable.
    static std::optional<fnd::Json> read(std::string_view key, long page);
    static bool exists(std::string_view key, long page);
    // Deletes every page of the folder, ignoring failures.
    static void removeAll(std::string_view key);
};
