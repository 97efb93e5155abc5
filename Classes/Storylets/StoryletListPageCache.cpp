#include "Classes/Storylets/StoryletListPageCache.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/Text.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The files of a folder: the pages' folder and the names' common start.
struct FolderFiles {
    fs::path directory;
    std::string prefix;
    std::string id() const { return (directory / prefix).string(); }
};

std::optional<FolderFiles> folderFiles(std::string_view key) {
    auto prefix = StoryletListPageCache::filePrefix(key);
    if (!prefix) return std::nullopt;
    return FolderFiles{StoryletListPageCache::directory(), *prefix};
}

// Whether the name is one the cache gives a page of the folder: the prefix, the page's number and
// ".json". Another name that merely starts alike is not the cache's (the user's, or another folder's
// whose key begins with this one's).
bool isPageFileName(std::string_view name, const FolderFiles& folder) {
    constexpr std::string_view kExtension = ".json";
    if (!name.starts_with(folder.prefix) || !name.ends_with(kExtension)) return false;
    const std::string_view page =
        name.substr(folder.prefix.size(), name.size() - folder.prefix.size() - kExtension.size());
    return !page.empty() &&
           std::all_of(page.begin(), page.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isPageOf(const fs::path& file, const FolderFiles& folder) {
    return file.parent_path() == folder.directory && isPageFileName(file.filename().string(), folder);
}

void deletePageFiles(const FolderFiles& folder) {
    // Through the home's real folders only: with a link in the folder's place or between the home and
    // it (Library a link to a folder of the user's, say), what lies there is someone else's and
    // nothing is removed. Names first, deletions after: the listing is whole before anything goes.
    const int dir = fnd::openRealFolder(folder.directory);
    if (dir < 0) {
        if (const int err = errno; fnd::isRefusedAsNoRealFolder(err))
            fnd::logInfo(
                "removing the cached list pages in " + folder.directory.string(),
                fnd::Error(fnd::kPosixErrorDomain, err,
                           "a link stands in its place or between the home and it; nothing removed"));
        return;
    }
    std::vector<std::string> names = fnd::namesInFolder(dir);
    ::close(dir);
    for (const auto& name : names)
        if (isPageFileName(name, folder))
            fnd::logIfFailed("removing a cached list page",
                             fnd::removeItemOfRealFolder(folder.directory, name));
}

fnd::Status writePageFile(const fs::path& file, const fnd::Json& records, bool excludeFromBackup) {
    if (auto made = fnd::createDirectories(file.parent_path()); !made) return made;
    if (auto written = fnd::writeFileAtomically(file, fnd::dumpJson(records)); !written) return written;
    // The mark is a user attribute that some file systems lack: the page is kept without it.
    if (excludeFromBackup)
        fnd::logIfFailed("keeping a list page out of backups", fnd::setExcludedFromBackup(file));
    return {};
}

fnd::Json pageJson(const StoryletListPageCache::Page& records) {
    fnd::Json list = fnd::Json::array();
    for (const auto& record : records)
        list.push_back(record ? *record : fnd::Json());
    return list;
}

} // namespace

// What is still to be done to the files, folder by folder: deleting the folder's files, then
// writing its newest pages. A newer page replaces a waiting one of the same file and a deletion
// drops the folder's waiting pages, so the work never grows beyond one write per page file.
struct StoryletListPageCache::Writer {
    struct PageWrite {
        PagePtr records;
        bool excludeFromBackup = false;
    };
    struct FolderWork {
        FolderFiles folder;
        bool removeFirst = false;
        std::map<fs::path, PageWrite> writes;
    };

    std::mutex mutex;
    std::condition_variable wake;               // work has come
    std::condition_variable idle;               // the work is done
    std::map<std::string, FolderWork> work;     // by FolderFiles::id()
    bool busy = false;                          // the thread is doing work it has taken
    std::string deletingFolder;                 // the folder whose files are being deleted now
    std::optional<fnd::WorkInProgress> pending; // held while anything is left to do
    bool started = false;
    bool parked = false; // the thread waits on `wake` and has not been woken yet

    // Whether the folder's files may still hold pages that are being deleted (the kept pages
    // then say what the folder holds).
    bool deleting(const std::string& id) {
        std::lock_guard lock(mutex);
        auto it = work.find(id);
        return deletingFolder == id || (it != work.end() && it->second.removeFirst);
    }

    // Called with the mutex held, after adding work. One thread for the process's life: handing
    // it a page costs the main thread a lock and a wake-up, never a thread's start.
    void start(const std::shared_ptr<Writer>& self) {
        if (!pending) pending.emplace();
        if (!started) {
            // Parked on `wake` when idle; it holds the writer, so the state outlives every owner.
            std::thread([self] { self->run(); }).detach();
            started = true;
        }
        // One wake-up per burst: a thread already woken (or working) finds the new work itself.
        if (parked) {
            parked = false;
            wake.notify_one();
        }
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "list-pages");
        std::unique_lock lock(mutex);
        for (;;) {
            parked = true;
            wake.wait(lock, [&] { return !work.empty(); });
            parked = false;
            busy = true;
            while (!work.empty()) {
                FolderWork next = std::move(work.begin()->second);
                work.erase(work.begin());
                if (next.removeFirst) {
                    deletingFolder = next.folder.id();
                    lock.unlock();
                    deletePageFiles(next.folder);
                    lock.lock();
                    deletingFolder.clear();
                }
                lock.unlock();
                for (const auto& [file, page] : next.writes) {
                    if (auto st = writePageFile(file, pageJson(*page.records), page.excludeFromBackup); !st)
                        fnd::logWarning("writing the storylet list page " + file.filename().string(),
                                        st.error());
                }
                // The pages go here, off the main thread.
                next = {};
                lock.lock();
            }
            busy = false;
            pending.reset();
            idle.notify_all();
        }
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return !busy && work.empty(); });
    }
};

StoryletListPageCache::StoryletListPageCache() : m_writer(std::make_shared<Writer>()) {}

StoryletListPageCache::~StoryletListPageCache() {
    m_writer->waitUntilIdle();
}

fs::path StoryletListPageCache::directory() {
    return fnd::AppHome::caches() / "newsList";
}

bool StoryletListPageCache::isValidFolderKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '#';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> StoryletListPageCache::filePrefix(std::string_view key) {
    if (!isValidFolderKey(key)) return std::nullopt;
    return "_" + fnd::replaceAll(std::string(key), "#", "_") + "_";
}

std::optional<std::string> StoryletListPageCache::fileName(std::string_view key, long page) {
    auto prefix = filePrefix(key);
    if (!prefix || page < 0) return std::nullopt;
    return *prefix + std::to_string(page) + ".json";
}

std::optional<fs::path> StoryletListPageCache::path(std::string_view key, long page) {
    auto name = fileName(key, page);
    if (!name) return std::nullopt;
    return directory() / *name;
}

fnd::Status StoryletListPageCache::writeFile(std::string_view key, long page, const fnd::Json& records,
                                             bool excludeFromBackup) {
    auto file = path(key, page);
    if (!file) return fnd::fail(fnd::kCocoaErrorDomain, 4, "not a folder key");
    return writePageFile(*file, records, excludeFromBackup);
}

std::optional<fnd::Json> StoryletListPageCache::readFile(std::string_view key, long page) {
    auto file = path(key, page);
    if (!file) return std::nullopt;
    auto bytes = fnd::readFile(*file);
    if (!bytes) return std::nullopt;
    auto json = fnd::parseJson(*bytes);
    if (!json) return std::nullopt;
    return std::move(*json);
}

bool StoryletListPageCache::store(std::string_view key, long page, PagePtr records, bool excludeFromBackup) {
    auto file = path(key, page);
    auto folder = folderFiles(key);
    if (!file || !folder || !records) return false;
    m_pages[*file] = records;
    std::lock_guard lock(m_writer->mutex);
    auto [it, added] = m_writer->work.try_emplace(folder->id());
    if (added) it->second.folder = std::move(*folder);
    it->second.writes[*file] = Writer::PageWrite{std::move(records), excludeFromBackup};
    m_writer->start(m_writer);
    return true;
}

std::optional<StoryletListPageCache::PagePtr> StoryletListPageCache::read(std::string_view key,
                                                                          long page) const {
    auto file = path(key, page);
    if (!file) return std::nullopt;
    if (auto it = m_pages.find(*file); it != m_pages.end()) return it->second;
    if (m_writer->deleting(folderFiles(key)->id())) return std::nullopt;
    auto json = readFile(key, page);
    if (!json || !json->is_array()) return std::nullopt;
    auto records = std::make_shared<Page>();
    records->reserve(json->size());
    for (auto& item : *json)
        records->push_back(std::make_shared<const fnd::Json>(std::move(item)));
    return records;
}

bool StoryletListPageCache::exists(std::string_view key, long page) const {
    auto file = path(key, page);
    if (!file) return false;
    if (m_pages.contains(*file)) return true;
    return !m_writer->deleting(folderFiles(key)->id()) && fnd::fileExists(*file);
}

void StoryletListPageCache::removeAll(std::string_view key) {
    auto folder = folderFiles(key);
    if (!folder) return;
    std::erase_if(m_pages, [&](const auto& entry) { return isPageOf(entry.first, *folder); });
    std::lock_guard lock(m_writer->mutex);
    auto& work = m_writer->work[folder->id()];
    work.removeFirst = true;
    work.writes.clear();
    work.folder = std::move(*folder);
    m_writer->start(m_writer);
}

void StoryletListPageCache::waitForWrites() {
    m_writer->waitUntilIdle();
}

void StoryletListPageCache::reset() {
    waitForWrites();
    m_pages.clear();
}
