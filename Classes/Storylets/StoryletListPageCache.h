// StoryletListPageCache: the pages of storylet lists kept on disk, one JSON array per folder and
// page in the Caches folder's "newsList", so a folder shows at once while the service is asked again.
//
// A page fetched in this run is kept in memory as the very records the list shows, and written to
// its file afterwards by one background writer: showing a fetched page never waits for a file
// write, a read-back or a second parse. Each file is replaced atomically (temporary file, then
// rename), so a file is either the previous page or the new one, never half of either; a crash may
// lose the newest write, which only makes the folder ask the service again. Pages of earlier runs
// are read from their files.
//
// The instance belongs to DataHelper and is used on the main thread. The writer is one thread for
// the life of the process that touches only the files; while it has work it counts as work in
// progress (a script's `wait` lets it finish), and the application waits for it when it ends.
// The static members work on names and paths only and may be called from any thread.
#pragma once

#include "Classes/Storylets/StoryletRecord.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class StoryletListPageCache {
public:
    // A page's records, shared read-only by the cache, the shown list and the writer.
    using Page = std::vector<StoryletRecordPtr>;
    using PagePtr = std::shared_ptr<const Page>;

    StoryletListPageCache();
    ~StoryletListPageCache(); // waits for the writer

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

    // Writes a page file now, as UTF-8 JSON, atomically; when `excludeFromBackup`, marks it after
    // the write. (What the background writer does; also how a page of an earlier run is laid down.)
    static fnd::Status writeFile(std::string_view key, long page, const fnd::Json& records,
                                 bool excludeFromBackup);
    // The page file's JSON; none when missing or unreadable.
    static std::optional<fnd::Json> readFile(std::string_view key, long page);

    // Keeps the page (in memory at once, in its file soon after). False for a key that cannot
    // name files.
    bool store(std::string_view key, long page, PagePtr records, bool excludeFromBackup);
    // The page: the one kept in this run, else its file's JSON list; none when missing, unreadable
    // or not a list.
    std::optional<PagePtr> read(std::string_view key, long page) const;
    bool exists(std::string_view key, long page) const;
    // Forgets every page of the folder and deletes their files (including writes still waiting),
    // ignoring failures. When it returns, no page of the folder is left or still to come.
    void removeAll(std::string_view key);

    // Blocks until every kept page is in its file (tests, and before the files are looked at).
    void waitForWrites();
    // Waits for the writer, then forgets the pages kept in memory (tests).
    void reset();

    StoryletListPageCache(const StoryletListPageCache&) = delete;
    StoryletListPageCache& operator=(const StoryletListPageCache&) = delete;

private:
    struct Writer;
    // Kept pages by file path (the path includes the app home, so homes never mix).
    std::map<std::filesystem::path, PagePtr> m_pages;
    std::shared_ptr<Writer> m_writer;
};
