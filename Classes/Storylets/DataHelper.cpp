// The store half of DataHelper: rows, wrappers, the shown list, the page cache and the clean-up.
#include "Classes/Storylets/DataHelper.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"

#include <algorithm>

using store::FetchRequest;
using store::Key;

namespace {

// A Boolean attribute that is YES.
fnd::Value yes() {
    return fnd::Value(true);
}

// Turns an item of a favourites list into the storylet inside it, marked favourite (moved, not
// copied); false when the item holds no storylet object.
bool unwrapFavorite(fnd::Json& item) {
    // Example: {"storylet": {"id": 7}} becomes {"id": 7, "has_fav": true}. An item whose
    // "storylet" is missing or is not an object is left as it is and refused.
    if (!item.is_object()) return false;
    auto inner = item.find("storylet");
    if (inner == item.end() || !inner->is_object()) return false;
    fnd::Json storylet = std::move(*inner);
    storylet["has_fav"] = true;
    item = std::move(storylet);
    return true;
}

// The row's version is older than the record's (both known).
bool rowIsOlder(const News& row, const fnd::Json& record) {
    // Gives false when either date is missing or the two are equal, so only a strictly newer
    // record leads to a rewrite.
    const auto rowDate = row.modifiedAt();
    const auto recordDate = storyletRecordDate(record, "modified_at");
    return rowDate && recordDate && *rowDate < *recordDate;
}

} // namespace

DataHelper& DataHelper::localHelper() {
    // Made once, thread-safely, and never destroyed: queue work may still reach it at exit.
    static DataHelper* helper = new DataHelper();
    return *helper;
}

// ---------------------------------------------------------------------------------------------
// The store

fnd::Value DataHelper::currentUserValue() const {
    // Every per-user query below matches on this value. With no signed-in user it is an empty
    // value.
    auto user = AppUserAuthentication::userId();
    return user ? fnd::Value(*user) : fnd::Value();
}

void DataHelper::save() {
    fnd::requireMainThread("DataHelper", "save");
    if (!m_managedObjectContext || !m_managedObjectContext->hasChanges()) return;
    // A failed save keeps the changes in the context; the next save writes them.
    fnd::logIfFailed("saving the storylets (kept for the next save)", m_managedObjectContext->save());
}

void DataHelper::clearAll() {
    fnd::requireMainThread("DataHelper", "clearAll");
    // Only the in-memory list, the wrappers and the has-more flags are cleared. Stored rows and
    // cached pages stay.
    m_allData.clear();
    m_wrappers.clear();
    m_hasMoreDict.clear();
}

void DataHelper::updateAuthUserId() {
    fnd::requireMainThread("DataHelper", "updateAuthUserId");
    // Claims every stored row for the signed-in account, including rows made under another account
    // or under none. Nothing happens when no one is signed in.
    if (!m_managedObjectContext || !AppUserAuthentication::isAuthorized()) return;
    auto rows = m_managedObjectContext->fetch<News>(FetchRequest(News::kEntityName));
    // A failed fetch leaves every row as it was and saves nothing.
    if (!rows) return;
    const auto user = AppUserAuthentication::userId();
    for (const auto& row : *rows)
        row->setUserId(user);
    save();
}

NewsPtr DataHelper::newsWithId(const std::string& newsID) {
    // Several rows may share an id for one user; the last one returned wins.
    if (newsID.empty() || !m_managedObjectContext) return nullptr;
    auto request =
        FetchRequest(News::kEntityName).where(Key("newsID") == newsID && Key("userId") == currentUserValue());
    auto rows = m_managedObjectContext->fetch<News>(request);
    if (!rows || rows->empty()) return nullptr;
    return rows->back();
}

// Empty ids are dropped, and the rest are sorted and deduplicated, so 250 distinct ids run three
// queries of 100, 100 and 50. A batch that fails is logged and skipped, and its ids are then
// simply absent from the map.
std::map<std::string, NewsPtr> DataHelper::newsWithIds(const std::vector<std::string>& newsIDs) {
    std::map<std::string, NewsPtr> found;
    if (!m_managedObjectContext) return found;
    std::vector<std::string> ids;
    for (const auto& id : newsIDs)
        if (!id.empty()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // A few pages' worth per query keeps the statement's expression shallow.
    constexpr std::size_t kIdsPerQuery = 100;
    const fnd::Value user = currentUserValue();
    for (std::size_t from = 0; from < ids.size(); from += kIdsPerQuery) {
        // Each alternative names the user and the storylet, so every one is a seek in the
        // (userId, newsID) index: the cost follows the page, not how many rows the user has.
        std::vector<store::Predicate> any;
        for (std::size_t i = from; i < ids.size() && i < from + kIdsPerQuery; ++i)
            any.push_back(Key("userId") == user && Key("newsID") == ids[i]);
        auto request = FetchRequest(News::kEntityName).where(store::Predicate::anyOf(std::move(any)));
        auto rows = m_managedObjectContext->fetch<News>(request);
        if (!rows) {
            fnd::logWarning("looking up the rows of a storylet list", rows.error());
            continue;
        }
        // In the order found, so that the last one wins as in newsWithId.
        for (const auto& row : *rows)
            if (auto id = row->newsID()) found[*id] = row;
    }
    return found;
}

std::size_t DataHelper::downloadCountOfAllUser(const std::string& newsID) {
    if (newsID.empty() || !m_managedObjectContext) return 0;
    // Counts downloaded rows across all accounts. deleteNews uses this count to decide whether the
    // shared files are still needed.
    auto request =
        FetchRequest(News::kEntityName).where(Key("newsID") == newsID && Key("hasDownloaded") == yes());
    auto n = m_managedObjectContext->count(request);
    return n ? *n : 0;
}

std::vector<NewsPtr> DataHelper::downloadedNewsList() {
    if (!m_managedObjectContext) return {};
    // Newest download first. Rows with the same download date are ordered by newest modification.
    auto request = FetchRequest(News::kEntityName)
                       .where(Key("hasDownloaded") == yes() && Key("userId") == currentUserValue())
                       .sortBy("downloadDate", false)
                       .sortBy("modifiedAt", false);
    auto rows = m_managedObjectContext->fetch<News>(request);
    return rows ? std::move(*rows) : std::vector<NewsPtr>{};
}

// Writes a record's values into row, first inserting a row for the signed-in user when row is
// null. It returns row unchanged when the record has no id or there is no context, and null when
// the insert fails. reset clears the read, downloaded and updated flags; refresh callers pass
// false to keep them.
NewsPtr DataHelper::persistNews(const StoryletRecord& record, NewsPtr row, bool reset) {
    fnd::requireMainThread("DataHelper", "persistNews");
    const auto id = storyletRecordId(record);
    if (!id || !m_managedObjectContext) return row;
    if (!row) {
        auto inserted = m_managedObjectContext->insert<News>();
        if (!inserted) return nullptr;
        row = *inserted;
        row->setNewsID(*id);
        row->setUserId(AppUserAuthentication::userId());
    }
    // Every value is read with its attribute's type: a value of another type (like null) leaves
    // the attribute unset instead of putting a value in that the store would refuse at every save.
    row->setSource(fnd::jsonString(record, "source_name"));
    row->setTitle(fnd::jsonString(record, "title"));
    row->setExcerpt(fnd::jsonString(record, "excerpt"));
    row->setTag(storyletTagText(record));
    row->setAuthorId(fnd::jsonString(record, "user_id"));
    row->setAuthorNickname(fnd::jsonString(record, "user_nickname"));
    row->setNewsUrl(fnd::jsonString(record, "source_url"));
    row->setHasImage(fnd::jsonBool(record, "has_image"));
    row->setImageCredit(fnd::jsonString(record, "image_credit"));
    row->setHasAudio(fnd::jsonBool(record, "has_audio"));
    row->setStoryletUrl(fnd::jsonString(record, "storylet_url"));
    row->setImageUrl(fnd::jsonString(record, "image_url"));
    auto count = [&](const char* key) -> std::optional<std::int64_t> {
        // Only integer JSON numbers count, so 3.0 or "3" leaves the count unset.
        const fnd::Json* v = fnd::jsonMember(record, key);
        if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return std::nullopt;
        return fnd::jsonInteger(record, key);
    };
    row->setDownloadCount(count("downloads_count"));
    row->setFavCount(count("favorites_count"));
    if (reset) {
        row->setHasRead(false);
        row->setHasDownloaded(false);
        row->setUpdated(false);
    }
    row->setPublishedAt(storyletRecordDate(record, "published_at"));
    row->setModifiedAt(storyletRecordDate(record, "modified_at"));
    return row;
}

bool DataHelper::isCurrentPlayerItem(const NewsWrapperPtr& wrapper) const {
    if (!wrapper) return false;
    // Tests can replace the player check through m_hooks. Otherwise the player's current song is
    // compared by address with the wrapper seen as a PlayableItem.
    if (m_hooks.isCurrentPlayerItem) return m_hooks.isCurrentPlayerItem(wrapper);
    const auto& current = ZqMusicPlayer::sharedPlayer()->currentSong();
    return current && current.get() == static_cast<PlayableItem*>(wrapper.get());
}

bool DataHelper::isInUse(const NewsWrapperPtr& wrapper) const {
    // A wrapper that is downloading, queued or playing blocks deletion of its storylet.
    return wrapper && (wrapper->downloading() || wrapper->inQueue() || isCurrentPlayerItem(wrapper));
}

void DataHelper::deleteNewsFiles(const std::string& newsID) {
    // Ids refused by isSafeStoryletId never become a path inside the download directory.
    if (!isSafeStoryletId(newsID)) return;
    const std::string base = (NewsWrapper::downloadedDataDirectory() / newsID).string();
    for (const char* ending : {".mp3", ".txt", "..json", ".mp3.part", ".txt.part"}) {
        // Each ending is handled on its own: a failure is logged and the loop goes on.
        fnd::logIfFailed("removing a storylet's files", fnd::removeItem(base + ending));
        // What a download or a write killed half-way left beside each file.
        fnd::removeTemporaryFilesOf(base + ending);
    }
}

bool DataHelper::deleteNews(const NewsPtr& row) {
    fnd::requireMainThread("DataHelper", "deleteNews");
    if (!row || !m_managedObjectContext) return false;
    const std::string id = row->newsID().value_or("");
    // When the storylet's cached wrapper is in use, nothing is touched and false is returned.
    // doCleanJob tries the row again on a later run.
    if (isInUse(cachedWrapper(id))) return false;

    // The count includes this row when it is downloaded, so it is taken off. With this user's
    // download and one other's, others goes from 2 to 1 and the files stay. With only this one, it
    // goes to 0 and the files are removed.
    std::size_t others = downloadCountOfAllUser(id);
    if (row->hasDownloaded().value_or(false) && others > 0) --others;
    if (others == 0) deleteNewsFiles(id);

    // The row leaves the shown list and its wrapper leaves the cache before the store deletes it,
    // so the list and the cache no longer refer to the row.
    std::erase_if(m_allData, [&](const StoryletListItem& item) {
        auto p = std::get_if<NewsPtr>(&item);
        return p && *p == row;
    });
    removeNewsFromWrappers(row);
    m_managedObjectContext->deleteObject(row);
    save();
    return true;
}

NewsWrapperPtr DataHelper::cachedWrapper(const std::string& newsID) const {
    // Only a lookup: it never makes a wrapper.
    auto it = m_wrappers.find(newsID);
    return it == m_wrappers.end() ? nullptr : it->second;
}

// Reuses the cached wrapper for the id and points it at this row; otherwise it makes a wrapper and
// caches it. A missing or unsafe id gives null and caches nothing.
NewsWrapperPtr DataHelper::wrapperForNews(const NewsPtr& row) {
    fnd::requireMainThread("DataHelper", "wrapperForNews");
    if (!row) return nullptr;
    const auto id = row->newsID();
    if (!id || !isSafeStoryletId(*id)) return nullptr;
    if (auto w = cachedWrapper(*id)) {
        w->setNews(row);
        return w;
    }
    auto w = NewsWrapper::wrapperWithNews(row);
    if (w) m_wrappers[*id] = w;
    return w;
}

namespace {
// A wrapper holding another user's row looks its row up again.
bool holdsOtherUsersRow(const NewsWrapperPtr& w) {
    return w->news() && w->news()->userId() != AppUserAuthentication::userId();
}
} // namespace

// Shared by the single and the batched paths. row is called only when a lookup is needed, which is
// for a new wrapper or for a cached one holding another user's row. Any other cached wrapper keeps
// its row and just takes the new record.
NewsWrapperPtr DataHelper::wrapperForRecord(const StoryletRecordPtr& record, const std::string& id,
                                            const std::function<NewsPtr()>& row) {
    if (auto w = cachedWrapper(id)) {
        w->setNewsDict(record);
        if (holdsOtherUsersRow(w)) w->setNews(row());
        return w;
    }
    auto w = NewsWrapper::wrapperWithNewsDict(record);
    if (!w) return nullptr;
    w->setNews(row());
    m_wrappers[id] = w;
    return w;
}

NewsWrapperPtr DataHelper::wrapperForNewsDict(const StoryletRecordPtr& record) {
    fnd::requireMainThread("DataHelper", "wrapperForNewsDict");
    // The stored row is looked up by id only when no suitable wrapper is already cached.
    if (!record) return nullptr;
    const auto id = storyletRecordId(*record);
    if (!id) return nullptr;
    return wrapperForRecord(record, *id, [&] { return newsWithId(*id); });
}

// Collects the ids that need a row (no wrapper yet, or one holding another user's row) and fetches
// them in one batched call. Every wrapper is then built or updated from that map, instead of one
// query per storylet.
void DataHelper::prepareWrappers(const std::vector<StoryletListItem>& items) {
    std::vector<std::pair<StoryletRecordPtr, std::string>> records;
    std::vector<std::string> lookUp;
    for (const auto& item : items) {
        const auto* record = std::get_if<StoryletRecordPtr>(&item);
        if (!record || !*record) continue;
        auto id = storyletRecordId(**record);
        if (!id) continue;
        auto w = cachedWrapper(*id);
        if (!w || holdsOtherUsersRow(w)) lookUp.push_back(*id);
        records.emplace_back(*record, std::move(*id));
    }
    const auto rows = newsWithIds(lookUp);
    for (const auto& [record, id] : records) {
        (void)wrapperForRecord(record, id, [&, &id = id] {
            // An id with no row gives a null row, as newsWithId would.
            auto it = rows.find(id);
            return it == rows.end() ? nullptr : it->second;
        });
    }
}

void DataHelper::removeNewsFromWrappers(const NewsPtr& row) {
    fnd::requireMainThread("DataHelper", "removeNewsFromWrappers");
    if (!row) return;
    // Only the wrapper cache is touched; the row itself stays in the store.
    if (auto id = row->newsID()) m_wrappers.erase(*id);
}

bool DataHelper::hasMore(const std::string& folderKey) const {
    auto it = m_hasMoreDict.find(folderKey);
    // A folder never seen counts as having more, so its first page is always requested.
    return it == m_hasMoreDict.end() || it->second;
}

// --- the page cache ---

std::optional<std::filesystem::path> DataHelper::cacheFilenameWithFolderKeyName(const std::string& folderKey,
                                                                                long page) {
    auto path = StoryletListPageCache::path(folderKey, page);
    // The folder is made only when a path exists for this key and page. A failure to make it is
    // logged, and the path is still returned.
    if (path)
        fnd::logIfFailed("making the list page cache folder",
                         fnd::createDirectories(StoryletListPageCache::directory()));
    return path;
}

bool DataHelper::cacheFileExistsForFolderKeyName(const std::string& folderKey, long page) {
    return m_pageCache.exists(folderKey, page);
}

void DataHelper::deleteCacheFiles(const std::string& folderKey) {
    m_pageCache.removeAll(folderKey);
    // Dropping a folder's pages resets its flag to "has more", since nothing is known yet of the
    // new first page.
    m_hasMoreDict[folderKey] = true;
}

void DataHelper::clearPageCache() {
    m_pageCache.reset();
}

void DataHelper::saveNewsList(std::vector<fnd::Json> pages, const std::string& folderKey, long startPage) {
    fnd::requireMainThread("DataHelper", "saveNewsList");
    const bool favorites = folderKey == kMyFavoritesFolder;
    // A malformed first page replaces nothing: the pages kept from before still stand.
    if (!pages.empty() && !isUsableStoryletPage(pages.front(), favorites)) return;
    // Page 0 starts the folder afresh: the old pages go before any new one is written.
    if (startPage == 0) deleteCacheFiles(folderKey);
    long page = startPage;
    for (auto& fetched : pages) {
        // Anything but a list counts as an empty page.
        const std::size_t size = fetched.is_array() ? fetched.size() : 0;
        // A page shorter than kPageSize marks the folder as ending. An empty page also ends the
        // loop, so pages after it in the batch are not stored.
        if (size < kPageSize) m_hasMoreDict[folderKey] = false;
        if (size == 0) return;

        auto records = std::make_shared<StoryletListPageCache::Page>();
        records->reserve(size);
        std::vector<std::string> ids;
        ids.reserve(size);
        for (auto& item : fetched) {
            // Favourite items are unwrapped in place. Items without a storylet or without an id
            // are skipped for both vectors, so ids[i] always belongs to (*records)[i].
            if (favorites && !unwrapFavorite(item)) continue;
            auto id = storyletRecordId(item);
            if (!id) continue;
            ids.push_back(std::move(*id));
            records->push_back(std::make_shared<const fnd::Json>(std::move(item)));
        }
        // One batched lookup serves the whole page.
        const auto rows = newsWithIds(ids);
        for (std::size_t i = 0; i < records->size(); ++i) {
            auto found = rows.find(ids[i]);
            const NewsPtr row = found == rows.end() ? nullptr : found->second;
            // The row found here serves the storylet's wrapper too, so showing the page needs no
            // second look-up. A wrapper already made is left to the list that shows it.
            if (!cachedWrapper(ids[i])) {
                if (auto w = NewsWrapper::wrapperWithNewsDict((*records)[i])) {
                    w->setNews(row);
                    m_wrappers[ids[i]] = std::move(w);
                }
            }
            if (!row) continue;
            const fnd::Json& item = *(*records)[i];
            // The has-fav flag is only ever set here, never cleared: an absent or false value
            // leaves the row's mark as it is.
            if (fnd::jsonBool(item, "has_fav").value_or(false)) row->setHasFav(true);
            // A newer record rewrites the stored row without resetting its flags, and a downloaded
            // copy is marked updated.
            if (rowIsOlder(*row, item)) {
                persistNews(item, row, false);
                if (row->hasDownloaded()) row->setUpdated(true);
            }
        }
        (void)m_pageCache.store(folderKey, page, std::move(records), true);
        ++page;
    }
}

void DataHelper::cacheSearchResult(fnd::Json records, long page) {
    fnd::requireMainThread("DataHelper", "cacheSearchResult");
    if (!isUsableStoryletPage(records, false)) return; // the results kept still stand
    if (page == 0) deleteCacheFiles(kSearchFolder);
    // A value that is not a list counts as size 0 here.
    const std::size_t size = records.is_array() ? records.size() : 0;
    if (size < kPageSize) m_hasMoreDict[kSearchFolder] = false;
    // An empty first page is kept too: a search without results is not asked again.
    if (size == 0 && page != 0) return;
    // Only usable records are kept, so the stored page may hold fewer items than size. The
    // has-more flag still follows the raw size.
    auto out = std::make_shared<StoryletListPageCache::Page>();
    if (records.is_array()) {
        for (auto& item : records)
            if (isUsableStoryletRecord(item))
                out->push_back(std::make_shared<const fnd::Json>(std::move(item)));
    }
    (void)m_pageCache.store(kSearchFolder, page, std::move(out), false);
}

// Rebuilds the shown list. The downloads folder comes from the store as rows. Any other folder is
// read from cached pages 0 to endPage as records, skipping unusable ones, and its wrappers are
// then prepared in one batch.
void DataHelper::reloadData(const std::string& folderKey, long endPage) {
    fnd::requireMainThread("DataHelper", "reloadData");
    m_allData.clear();
    if (folderKey == kMyDownloadsFolder) {
        for (auto& row : downloadedNewsList())
            m_allData.emplace_back(std::move(row));
        return;
    }
    // Example: with endPage 2, pages 0 and 1 full and page 2 missing, the flag ends false. A
    // negative endPage reads nothing and leaves the flag unchanged.
    for (long page = 0; page <= endPage; ++page) {
        const auto records = m_pageCache.read(folderKey, page);
        if (records) {
            for (const auto& record : **records)
                if (record && isUsableStoryletRecord(*record)) m_allData.emplace_back(record);
        }
        // The last page read decides; a missing page says "no more" until a later one says otherwise.
        m_hasMoreDict[folderKey] = records && (*records)->size() >= kPageSize;
    }
    prepareWrappers(m_allData);
}

void DataHelper::refreshDownloadedNews(const fnd::Json& records) {
    fnd::requireMainThread("DataHelper", "refreshDownloadedNews");
    // Rewrites only rows older than the server's record. Each rewritten row's wrapper is made or
    // reused and told to refresh, and the cells are redrawn once at the end if anything changed.
    if (!records.is_array()) return;
    bool changed = false;
    for (const auto& record : records) {
        const auto id = storyletRecordId(record);
        if (!id) continue;
        auto row = newsWithId(*id);
        if (!row || !rowIsOlder(*row, record)) continue;
        persistNews(record, row, false);
        if (row->hasDownloaded()) row->setUpdated(true);
        if (auto w = wrapperForNews(row)) w->setNeedsUpdate(true);
        changed = true;
    }
    if (changed) setCellsNeedsUpdate();
}

bool DataHelper::needBatchDownload() {
    // Stops with false at the first item that holds a row rather than a record. reloadData fills
    // the list with rows only for the downloads folder.
    for (const auto& item : m_allData) {
        auto record = std::get_if<StoryletRecordPtr>(&item);
        if (!record) return false;
        auto w = wrapperForNewsDict(*record);
        if (w && w->newArrival() && !w->ready()) return true;
    }
    return false;
}

void DataHelper::batchDownload() {
    fnd::requireMainThread("DataHelper", "batchDownload");
    // A copy: a download request may touch the shown list.
    const auto items = m_allData;
    for (const auto& item : items) {
        auto record = std::get_if<StoryletRecordPtr>(&item);
        // Ends at the first row, as needBatchDownload does.
        if (!record) return;
        auto w = wrapperForNewsDict(*record);
        if (w && w->newArrival() && !w->ready()) downloadWithNewsDict(*record);
    }
}

// --- clean-up of old read storylets ---

std::optional<fnd::Date> DataHelper::getDeleteDate() const {
    // Reads the chosen clean-up period; no stored setting, or index 0, means no clean-up.
    // Otherwise the index picks an entry of the setting's localized values, read as seconds, and
    // the cut-off is that many seconds before now.
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(kRemoveDataAfterKey)) return std::nullopt;
    const long long index = defaults.integerForKey(kRemoveDataAfterKey);
    if (index == 0) return std::nullopt;
    const auto row = SettingsDescription::getSettingDictionaryFrom(4, 1);
    if (!row) return std::nullopt;
    const fnd::Array values = SettingsDescription::localizedValues(*row);
    // Compared as unsigned: a negative index is out of range too.
    if (static_cast<unsigned long long>(index) >= values.size()) return std::nullopt;
    const auto seconds = values[static_cast<std::size_t>(index)].asDouble();
    // A value that does not read as a number gives no cut-off.
    if (!seconds) return std::nullopt;
    return fnd::now().addingSeconds(-*seconds);
}

namespace {
store::Predicate cleanUpPredicate(fnd::Date cutOff) {
    // A row qualifies when it was modified before the cut-off, has been read and is not a
    // favourite. An unset hasFav counts as not a favourite.
    return Key("modifiedAt") < fnd::Value(cutOff) &&
           (Key("hasFav").isNull() || Key("hasFav") == fnd::Value(false)) &&
           Key("hasRead") == fnd::Value(true);
}
} // namespace

bool DataHelper::needCleanData() {
    const auto cutOff = getDeleteDate();
    if (!cutOff || !m_managedObjectContext) return false;
    // The count is limited to one row, since only whether any row qualifies matters here.
    auto n = m_managedObjectContext->count(
        FetchRequest(News::kEntityName).where(cleanUpPredicate(*cutOff)).limitTo(1));
    return n && *n > 0;
}

void DataHelper::doCleanJob() {
    fnd::requireMainThread("DataHelper", "doCleanJob");
    const auto cutOff = getDeleteDate();
    if (!cutOff || !m_managedObjectContext) return;
    auto rows =
        m_managedObjectContext->fetch<News>(FetchRequest(News::kEntityName).where(cleanUpPredicate(*cutOff)));
    if (!rows) return;
    // deleteNews refuses a storylet that is downloading, queued or playing; it waits for a later run.
    for (const auto& row : *rows)
        (void)deleteNews(row);
}
