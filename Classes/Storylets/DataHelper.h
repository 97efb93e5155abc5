// DataHelper: the storylet store of the process - the wrapper cache, the items of the list being
// shown, the list-page cache, the mapping of service records onto News rows, clean-up and deletion -
// and the download queue that fetches a storylet's audio and timed text one storylet at a time.
// One instance for the life of the process (localHelper()). Every operation runs on the main thread
// except the queue's operation body, which works from a copy taken on the main thread.
#pragma once

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Storylets/NewsWrapper.h"
#include "Classes/Storylets/StoryletListPageCache.h"
#include "Classes/Storylets/StoryletPlatformHooks.h"
#include "Classes/Storylets/StoryletRecord.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Store/Context.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// An item of the shown list: a stored row (in "#my_downloads") or a service record (elsewhere).
using StoryletListItem = std::variant<NewsPtr, StoryletRecordPtr>;

class DataHelper final : public VantleAPIRequestDelegate {
public:
    static constexpr const char* kDownloadProgressNotification = "DownloadProgressNotification";
    static constexpr const char* kDownloadEndNotification = "DownloadEndNotification";
    static constexpr const char* kSetDownloadLocationInfoShowedKey = "SetDownloadLocationInfoShowed";
    static constexpr const char* kRemoveDataAfterKey = "removeDataAfter";
    static constexpr const char* kMyDownloadsFolder = "#my_downloads";
    static constexpr const char* kMyFavoritesFolder = "#my_favorites";
    static constexpr const char* kSearchFolder = "#search";
    static constexpr std::size_t kPageSize = 25;
    static constexpr long kDownloadFailedAlertTag = 2012;
    static constexpr std::uint64_t kInvalidBackgroundTask = NewsWrapper::kInvalidBackgroundTask;

    static DataHelper& localHelper();

    void setHooks(StoryletPlatformHooks hooks) { m_hooks = std::move(hooks); }
    const StoryletPlatformHooks& hooks() const { return m_hooks; }

    // ===== the store =====
    void setManagedObjectContext(std::shared_ptr<store::Context> context) {
        m_managedObjectContext = std::move(context);
    }
    const std::shared_ptr<store::Context>& managedObjectContext() const { return m_managedObjectContext; }
    // Saves when there are changes; a failed save keeps them for the next one.
    void save();
    // Empties the shown list, the wrapper cache and the folders' flags.
    void clearAll();
    // Gives every row of the store the signed-in user's identifier (an upgrade step).
    void updateAuthUserId();

    // The current user's row of the storylet (the last one found); none when there is none.
    NewsPtr newsWithId(const std::string& newsID);
    // The current user's rows of the storylets, by identifier, as newsWithId finds them, in one
    // query for a whole page; storylets without a row are absent.
    std::map<std::string, NewsPtr> newsWithIds(const std::vector<std::string>& newsIDs);
    // Rows of every user marked downloaded for the storylet.
    std::size_t downloadCountOfAllUser(const std::string& newsID);
    // The current user's downloaded rows, latest download first, then latest version first.
    std::vector<NewsPtr> downloadedNewsList();
    // Maps the record onto the row (inserting one for the current user when none is given).
    // Each value is taken only when it has its attribute's type; otherwise the attribute is left
    // unset. None for a record without a safe identifier or without a context.
    NewsPtr persistNews(const StoryletRecord& record, NewsPtr row, bool reset);
    // Deletes the row (and the storylet's files when no other user's downloaded row needs them)
    // and saves. Refused (NO) while the storylet is downloading, queued or the player's item.
    bool deleteNews(const NewsPtr& row);

    NewsWrapperPtr wrapperForNews(const NewsPtr& row);
    NewsWrapperPtr wrapperForNewsDict(const StoryletRecordPtr& record);
    // Makes (or brings up to date) the wrappers of the list's records with one row look-up for
    // all of them, so that showing a page does not ask the store row by row.
    void prepareWrappers(const std::vector<StoryletListItem>& items);
    void removeNewsFromWrappers(const NewsPtr& row);
    // The cached wrapper, without making one.
    NewsWrapperPtr cachedWrapper(const std::string& newsID) const;

    std::vector<StoryletListItem>& allData() { return m_allData; }
    bool hasMore(const std::string& folderKey) const;

    // The page file's path (making the "newsList" folder); none for a key that cannot name files.
    std::optional<std::filesystem::path> cacheFilenameWithFolderKeyName(const std::string& folderKey,
                                                                        long page);
    bool cacheFileExistsForFolderKeyName(const std::string& folderKey, long page);
    void deleteCacheFiles(const std::string& folderKey);
    // Forgets the pages kept in memory once their files are written (before the files go).
    void clearPageCache();
    // Saves fetched pages (each a JSON list of records) from startPage on. The records are kept
    // as they are (not copied) for the list to show; their files are written in the background.
    void saveNewsList(std::vector<fnd::Json> pages, const std::string& folderKey, long startPage);
    void cacheSearchResult(fnd::Json records, long page);
    // Refills the shown list from the downloads or from the folder's cached pages 0...endPage,
    // and prepares the shown records' wrappers.
    void reloadData(const std::string& folderKey, long endPage);
    // Blocks until every saved page is in its file (tests, and whoever looks at the files).
    void waitForPageCacheWrites() { m_pageCache.waitForWrites(); }
    void refreshDownloadedNews(const fnd::Json& records);
    bool needBatchDownload();
    void batchDownload();

    std::optional<fnd::Date> getDeleteDate() const;
    bool needCleanData();
    void doCleanJob();

    // Deletes a storylet's audio, timed text and translation (and unfinished downloads); failures
    // are ignored. Nothing for an identifier that is not safe.
    static void deleteNewsFiles(const std::string& newsID);
    // The storylet is downloading, queued or the player's current item: its files stay.
    bool isInUse(const NewsWrapperPtr& wrapper) const;

    // ===== the download queue =====
    fnd::OperationQueue& queue();
    // Downloads a storylet of a service list, or records it as downloaded when its files are there.
    void downloadWithNewsDict(const StoryletRecordPtr& record);
    // Downloads a stored storylet again; its present files stay until the new ones have all come.
    void downloadWithNews(const NewsPtr& row);

    void downloadStarted(const NewsWrapperPtr& wrapper);
    void downloadFinished(const NewsWrapperPtr& wrapper);
    void downloadFailed(const NewsWrapperPtr& wrapper, const std::optional<fnd::Error>& error);
    // Progress of the audio download (main thread); steps of 0.01 or less are dropped.
    void setProgress(float progress) override;
    void checkAllDownloadsStatus();
    void setCellsNeedsUpdate();
    // Whether downloads are queued or running; a negative count is repaired and reported.
    bool isDownloading();
    unsigned failedCount() const { return m_failedCount; }
    void cancelOperation() { m_isCanceling = true; }
    bool isCanceling() const { return m_isCanceling; } // any thread
    static bool isRuningiOS5OrAbove();
    void sendLocalNotificationAfterDownloaded(const NewsPtr& row);
    void startDownloadBgTask(const NewsWrapperPtr& wrapper);
    void clearDownloadBgTask(const NewsWrapperPtr& wrapper);
    void startWaitingForNextDownloadBgTask();
    void clearWaitingForNextDownloadBgTask();
    bool messageShowing() const { return m_messageShowing; }
    void setMessageShowing(bool showing) { m_messageShowing = showing; }
    const NewsWrapperPtr& downloadingWrapper() const { return m_downloadingWrapper; }
    std::uint64_t waitingForNextDownloadBgTaskId() const { return m_waitingForNextDownloadBgTaskId; }
    long taskCount() const { return m_taskCount; }
    void setTaskCount(long count) { m_taskCount = count; } // repair paths and tests

    // What the list screen does when the queue falls idle: nothing without failures; the alert
    // with the download-location offer (answered by `answer`) once per installation; the failure
    // pop-up afterwards.
    void reportDownloadFailures(std::weak_ptr<ui::AlertViewDelegate> answer = {});
    // The alert as the application shows it: a platform alert answered by the alert's delegate.
    static void showDownloadFailedAlertView(const DownloadFailedAlert& alert);

    // Waits for queued downloads to end (running the main loop meanwhile), then forgets every
    // state and hook (tests).
    void resetForTesting();

    DataHelper(const DataHelper&) = delete;
    DataHelper& operator=(const DataHelper&) = delete;

private:
    DataHelper() = default;
    ~DataHelper() override = default;

    fnd::Value currentUserValue() const;
    // The record's wrapper (made when missing); `row` finds the stored row when one is needed.
    NewsWrapperPtr wrapperForRecord(const StoryletRecordPtr& record, const std::string& id,
                                    const std::function<NewsPtr()>& row);
    void enqueue(const NewsWrapperPtr& wrapper, bool replacesFiles);
    void markDownloaded(const NewsWrapperPtr& wrapper, bool stampDate);
    bool isCurrentPlayerItem(const NewsWrapperPtr& wrapper) const;
    bool multitaskingSupported() const;

    // --- the store ---
    std::shared_ptr<store::Context> m_managedObjectContext;
    std::map<std::string, NewsWrapperPtr> m_wrappers;
    std::vector<StoryletListItem> m_allData;
    std::map<std::string, bool> m_hasMoreDict;
    StoryletListPageCache m_pageCache;

    // --- the queue ---
    std::unique_ptr<fnd::OperationQueue> m_queue;
    NewsWrapperPtr m_downloadingWrapper;
    std::uint64_t m_waitingForNextDownloadBgTaskId = kInvalidBackgroundTask;
    bool m_messageShowing = false;
    unsigned m_failedCount = 0;
    std::atomic<bool> m_isCanceling{false};
    long m_taskCount = 0;

    StoryletPlatformHooks m_hooks;
    std::uint64_t m_nextLocalTaskId = 1;
};
