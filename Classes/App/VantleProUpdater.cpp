#include "Classes/App/VantleProUpdater.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Usage/UserInfoDBManager.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Classes/Views/ProgressAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using store::FetchRequest;
using store::Key;
using store::Predicate;

namespace {

// The items of the cache move, each the first component of the paths it covers.
constexpr const char* kCacheItems[] = {"DownloadedData", "ZqSDics", "avatarImage.png"};

// Column readers with the former store's null rules: absent text, 0, NO, the reference date.
std::optional<std::string> textAt(const store::Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return row.columnText(column);
}
fnd::Date dateAt(const store::Statement& row, int column) {
    return fnd::Date::fromSinceReferenceDate(row.isNull(column) ? 0.0 : row.columnDouble(column));
}
bool boolAt(const store::Statement& row, int column) {
    return row.columnInt64(column) != 0;
}

// Whether `path` names something inside `folder` once links in the folder part are resolved: a
// name taken from Documents must not lead the move out of the folder it belongs to.
bool staysInside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path resolved = fs::weakly_canonical(path.parent_path(), ec) / path.filename();
    if (ec) return false;
    auto b = base.begin();
    auto p = resolved.begin();
    for (; b != base.end(); ++b, ++p)
        if (p == resolved.end() || *p != *b) return false;
    return p != resolved.end();
}

// The former edition's items are looked for in a real Caches folder only: with a link in its place
// or between the home and it ("Library" a link) the folder is someone else's (the user's own cache
// folder, say), and nothing there is moved or removed, whatever its names. The log says so.
bool isRealCachesFolder(const fs::path& folder) {
    const int fd = fnd::openRealFolder(folder);
    if (fd < 0) {
        if (const int err = errno; fnd::isRefusedAsNoRealFolder(err))
            fnd::logInfo("moving the former edition's cache items out of " + folder.string(),
                         fnd::Error(fnd::kPosixErrorDomain, err,
                                    "a link stands in its place or between the home and it; nothing moved"));
        return false;
    }
    ::close(fd);
    return true;
}

bool isLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The platform's move: fails when something is at the target already, never replaces it.
bool moveItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return false;
    if (!fs::exists(fs::symlink_status(from, ec))) return false;
    fs::rename(from, to, ec);
    return !ec;
}

// The first object of the context matching the predicate (look-ups take at most two); a failed
// fetch reads as none, so the caller inserts.
template <typename T> std::shared_ptr<T> fetchFirst(store::Context& context, Predicate predicate) {
    auto found = context.fetch<T>(FetchRequest(T::kEntityName).where(std::move(predicate)).limitTo(2));
    if (!found || found->empty()) return nullptr;
    return found->front();
}

// The seven figures of a former use-log row (columns 0 to 6).
struct Figures {
    std::int64_t awardCount, listenCount, points, readCount;
    double activeTime, listenTime, readTime;

    static Figures read(const store::Statement& row) {
        return {row.columnInt64(0),  row.columnInt64(1),  row.columnInt64(2), row.columnInt64(3),
                row.columnDouble(4), row.columnDouble(5), row.columnDouble(6)};
    }
    void addTo(UseLog& log) const {
        log.setAwardCount(log.awardCount().value_or(0) + awardCount);
        log.setListenCount(log.listenCount().value_or(0) + listenCount);
        log.setPoints(log.points().value_or(0) + points);
        log.setReadCount(log.readCount().value_or(0) + readCount);
        log.setActiveTime(log.activeTime().value_or(0) + activeTime);
        log.setListenTime(log.listenTime().value_or(0) + listenTime);
        log.setReadTime(log.readTime().value_or(0) + readTime);
        // The imported figures are local changes the service has not had: the push after the
        // import sends them, and a pull before it cannot replace them. lastUpdate stays.
        log.setChangeMark(UserInfoDBManager::changeMark(log) + 1);
    }
};

// Runs the body on each row; a failing step ends the walk like the last row does.
template <typename Body> void forEachRow(store::Statement& rows, Body&& body) {
    while (true) {
        auto step = rows.step();
        if (!step || !*step) return;
        body();
    }
}

void runGuarded(VantleProUpdater& updater, void (VantleProUpdater::*step)()) {
    try {
        (updater.*step)();
    } catch (const std::exception&) {
        // A broken step ends alone; what the others carry over is kept.
    }
}

} // namespace

fs::path VantleProUpdater::VantleProDBPath() {
    return VantleAppDelegate::applicationDocumentsDirectory() / kFormerStoreFileName;
}

bool VantleProUpdater::needUpdateVantleProData() {
    return fnd::fileExists(VantleProDBPath());
}

bool VantleProUpdater::needMoveDataForiCloud() {
    const fs::path caches = VantleAppDelegate::applicationCacheDirectory(false);
    return isRealCachesFolder(caches) &&
           (fnd::fileExists(caches / "DownloadedData") || fnd::fileExists(caches / "ZqSDics"));
}

std::shared_ptr<ProgressAlertView> VantleProUpdater::showProgressAlert() {
    auto alert = std::make_shared<ProgressAlertView>("", fnd::L("vantlepro.update.progress.msg"),
                                                     std::weak_ptr<ui::AlertViewDelegate>{}, std::nullopt,
                                                     false, true);
    alert->showWithIndicatorFirst();
    return alert;
}

void VantleProUpdater::closeProgressAlert(const std::shared_ptr<ProgressAlertView>& alert) {
    if (alert) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), true);
}

void VantleProUpdater::moveDataForiCloud() {
    auto alert = showProgressAlert();
    // The next pass, so that the notice is on screen before the main thread is busy moving.
    auto self = shared_from_this();
    fnd::RunLoop::main().post([self, alert] { self->doMoveDataForiCloud(alert); });
}

void VantleProUpdater::doMoveDataForiCloud(const std::shared_ptr<ProgressAlertView>& alert) {
    const fs::path caches = VantleAppDelegate::applicationCacheDirectory(false);
    const fs::path support = VantleAppDelegate::applicationSupportDirectory(true);
    if (!isRealCachesFolder(caches)) {
        closeProgressAlert(alert);
        return;
    }
    const std::vector<fs::path> subs = fnd::subpaths(caches);
    // A link among the items leads to something of someone else's (the user's own folder, say):
    // moved into Application Support, it would have every later import write there. It is never
    // moved, and goes with the items left behind, as a link. The folders holding one are not moved
    // whole for the same reason.
    std::set<fs::path> holdingLinks;
    for (const fs::path& sub : subs)
        if (isLink(caches / sub))
            for (fs::path folder = sub.parent_path(); !folder.empty(); folder = folder.parent_path())
                holdingLinks.insert(folder);
    for (const fs::path& sub : subs) {
        const std::string first = sub.begin()->string();
        bool ours = false;
        for (const char* item : kCacheItems)
            ours = ours || first == item;
        if (!ours || isLink(caches / sub)) continue;
        // A folder missing in Application Support moves whole (its contents then have nowhere to
        // come from); one that is there already receives the contents one by one.
        const fs::path target = support / sub;
        if (!staysInside(support, target)) continue;
        if (holdingLinks.contains(sub)) {
            fnd::logIfFailed("making the folder of a former edition's cache item",
                             fnd::createDirectories(target));
            continue;
        }
        if (moveItem(caches / sub, target)) VantleAppDelegate::addSkipBackupAttributeToItemAtPath(target);
    }
    for (const char* item : kCacheItems)
        fnd::logIfFailed("removing a former edition's cache item", fnd::removeItemOfRealFolder(caches, item));
    closeProgressAlert(alert);
}

void VantleProUpdater::moveData() {
    // Without a signed-in user there is nobody to import for; the store waits for a login.
    if (!AppUserAuthentication::userId() || !m_managedObjectContext) return;
    if (!initDatabase()) return;
    auto alert = showProgressAlert();
    auto self = shared_from_this();
    fnd::RunLoop::main().post([self, alert] { self->doMoveJob(alert); });
}

void VantleProUpdater::doMoveJob(const std::shared_ptr<ProgressAlertView>& alert) {
    runGuarded(*this, &VantleProUpdater::moveNews);
    runGuarded(*this, &VantleProUpdater::moveWords);
    runGuarded(*this, &VantleProUpdater::moveUseLogs);
    if (m_managedObjectContext && m_managedObjectContext->hasChanges())
        fnd::logIfFailed("saving the former edition's imported data (kept for the next save)",
                         m_managedObjectContext->save());
    closeDatabase();
    moveFilesToApplicationSupportDirectory();
    UserInfoHelper::sharedHelper().syncToServer();
    closeProgressAlert(alert);
}

bool VantleProUpdater::initDatabase() {
    closeDatabase();
    if (!needUpdateVantleProData()) return false;
    // Read-only: the former store is the user's only copy until the import has gone through, and
    // a store that is not a database must stay as it was for the next attempt.
    store::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    auto db = store::Database::open(VantleProDBPath().string(), options);
    if (!db) return false;
    // Opening is lazy: make sure it really is a database before the import begins.
    if (!db->exec("SELECT count(*) FROM sqlite_master;")) return false;
    m_database = std::move(*db);
    return true;
}

void VantleProUpdater::closeDatabase() {
    if (m_database.isOpen()) m_database.close();
}

void VantleProUpdater::moveNews() {
    const auto userId = AppUserAuthentication::userId();
    if (!m_database.isOpen() || !m_managedObjectContext || !userId) return;
    auto rows = m_database.prepare("SELECT ZNEWSID, ZTITLE, ZHASREAD, ZEXCERPT, ZIMAGECREDIT, ZIMAGEURL, "
                                   "ZNEWSURL, ZSOURCE, ZPUBLISHEDAT2, "
                                   "ZUPDATEDAT2 FROM ZNEWS WHERE ZHASDOWNLOADED = 1;");
    if (!rows) return;
    store::Context& context = *m_managedObjectContext;
    forEachRow(*rows, [&] {
        const auto newsID = textAt(*rows, 0);
        // A row without an identifier cannot be found again, neither by the list nor by the reader.
        if (!newsID) return;
        if (fetchFirst<News>(context, Key("userId") == *userId && Key("newsID") == *newsID)) return;
        auto inserted = context.insert<News>();
        if (!inserted) return;
        News& news = **inserted;
        news.setUserId(userId);
        news.setNewsID(newsID);
        news.setTitle(textAt(*rows, 1));
        news.setHasRead(boolAt(*rows, 2));
        news.setExcerpt(textAt(*rows, 3));
        news.setImageCredit(textAt(*rows, 4));
        const auto imageUrl = textAt(*rows, 5);
        news.setImageUrl(imageUrl);
        news.setNewsUrl(textAt(*rows, 6));
        news.setSource(textAt(*rows, 7));
        news.setPublishedAt(dateAt(*rows, 8));
        news.setModifiedAt(dateAt(*rows, 9));
        news.setHasDownloaded(true);
        news.setHasAudio(true);
        news.setHasImage(imageUrl.has_value());
        news.setAuthorId(std::string(kImportedAuthorId));
        news.setAuthorNickname(std::string(kImportedAuthorNickname));
        news.setTag(std::string());
    });
}

void VantleProUpdater::moveWords() {
    const auto userId = AppUserAuthentication::userId();
    if (!m_database.isOpen() || !m_managedObjectContext || !userId) return;
    auto rows =
        m_database.prepare("SELECT ZWORD, ZCOUNT, ZHASFAV, ZFAVDATE, ZCREATEDAT, ZUPDATEDAT FROM ZWORDS;");
    if (!rows) return;
    fnd::DateFormatter formatter = DateTimeHelper::fixedLocaleFormatter("yyyy/MM/dd");
    formatter.setTimeZone(DateTimeHelper::gmtTimeZone());
    store::Context& context = *m_managedObjectContext;
    forEachRow(*rows, [&] {
        const auto word = textAt(*rows, 0);
        if (!word) return;
        const std::int64_t count = rows->columnInt64(1);
        const bool hasFav = boolAt(*rows, 2);
        if (auto found = fetchFirst<Words>(context, Key("userId") == *userId && Key("word") == *word)) {
            found->setCount(found->count().value_or(0) + count);
            if (!found->hasFav().value_or(false) && hasFav) {
                found->setHasFav(true);
                found->setFavDate(dateAt(*rows, 3));
            }
            return;
        }
        auto inserted = context.insert<Words>();
        if (!inserted) return;
        Words& entry = **inserted;
        entry.setWord(word);
        entry.setCount(count);
        entry.setHasFav(hasFav);
        if (hasFav) entry.setFavDate(dateAt(*rows, 3));
        entry.setIsArchived(false);
        entry.setCreatedAt(dateAt(*rows, 4));
        const fnd::Date updatedAt = dateAt(*rows, 5);
        entry.setUpdatedAt(updatedAt);
        entry.setUserId(userId);
        entry.setUpdatedAtStr(formatter.string(updatedAt));
    });
}

void VantleProUpdater::moveUseLogs() {
    const auto userId = AppUserAuthentication::userId();
    if (!m_database.isOpen() || !m_managedObjectContext || !userId) return;
    // The former edition may have recorded several users; the one with the greatest identifier is
    // taken, or every row when none carries an identifier.
    auto groups =
        m_database.prepare("SELECT ZUSERID, COUNT(*) FROM ZUSELOG GROUP BY ZUSERID ORDER BY ZUSERID;");
    if (!groups) return;
    std::optional<std::string> formerUser;
    while (true) {
        auto step = groups->step();
        if (!step) return;
        if (!*step) break;
        if (groups->columnInt64(1) > 0) formerUser = textAt(*groups, 0);
    }

    constexpr const char* kFigures = "SELECT ZAWARDCOUNT, ZLISTENCOUNT, ZPOINTS, ZREADCOUNT, ZACTIVETIME, "
                                     "ZLISTENTIME, ZREADTIME, ZLASTUPDATE, "
                                     "ZDATE FROM ZUSELOG WHERE ";
    const std::string byUser = formerUser ? "ZUSERID = ? AND " : "";
    auto prepared = [&](const char* dateCondition) -> fnd::Result<store::Statement> {
        auto statement = m_database.prepare(std::string(kFigures) + byUser + dateCondition);
        if (statement && formerUser) {
            if (auto bound = statement->bind(1, *formerUser); !bound) return fnd::fail(bound.error());
        }
        return statement;
    };
    store::Context& context = *m_managedObjectContext;

    if (auto global = prepared("ZDATE IS NULL;")) {
        auto step = global->step();
        if (step && *step) {
            const Figures figures = Figures::read(*global);
            if (auto log = fetchFirst<GlobalUseLog>(context, Key("userId") == *userId)) {
                figures.addTo(*log);
            } else if (auto inserted = context.insert<GlobalUseLog>()) {
                GlobalUseLog& fresh = **inserted;
                fresh.setUserId(userId);
                figures.addTo(fresh);
                fresh.setLastUpdate(dateAt(*global, 7));
            }
        }
    }

    auto days = prepared("ZDATE IS NOT NULL;");
    if (!days) return;
    forEachRow(*days, [&] {
        const Figures figures = Figures::read(*days);
        const fnd::Date date = dateAt(*days, 8);
        if (auto log = fetchFirst<DailyUseLog>(context, Key("userId") == *userId && Key("date") == date)) {
            figures.addTo(*log);
            return;
        }
        auto inserted = context.insert<DailyUseLog>();
        if (!inserted) return;
        DailyUseLog& fresh = **inserted;
        fresh.setUserId(userId);
        figures.addTo(fresh);
        fresh.setLastUpdate(dateAt(*days, 7));
        fresh.setDate(date);
    });
}

void VantleProUpdater::moveFilesToApplicationSupportDirectory() {
    const fs::path documents = VantleAppDelegate::applicationDocumentsDirectory();
    const fs::path store = VantleProDBPath();
    // First, so that the import is never started again whatever happens below.
    (void)moveItem(store, fs::path(store.string() + ".bak"));

    const fs::path support = VantleAppDelegate::applicationSupportDirectory(true);
    const fs::path downloaded = support / "DownloadedData";
    for (const fs::path& sub : fnd::subpaths(documents)) {
        const fs::path source = documents / sub;
        const std::string extension = sub.extension().string();
        if (extension == ".jpg") {
            fnd::logIfFailed("removing a former edition's picture", fnd::removeItem(source));
            continue;
        }
        const bool storyletFile = extension == ".mp3" || extension == ".txt";
        const fs::path folder = storyletFile ? downloaded : support;
        fs::path target = folder / sub;
        const bool avatar = sub.filename() == "avatarImage";
        if (avatar) target.replace_extension(".png");
        if (!staysInside(folder, target)) continue;
        // The former edition kept its storylet files flat in Documents; their folder may not be
        // made yet on a device that never downloaded in this edition.
        if (storyletFile)
            fnd::logIfFailed("making the folder of a former edition's storylet file",
                             fnd::createDirectories(target.parent_path()));
        if (avatar) fnd::logIfFailed("removing the avatar before it is moved in", fnd::removeItem(target));
        if (moveItem(source, target)) VantleAppDelegate::addSkipBackupAttributeToItemAtPath(target);
    }
}
