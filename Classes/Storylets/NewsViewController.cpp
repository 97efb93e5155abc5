/*
 * Runs the storylet list screen. It picks a folder, loads pages of storylets from the cache or the
 * service, and fills the table with NewsCellView rows plus an optional LoadMoreCellView row. It
 * also handles pull-to-refresh, search, downloads, deletes in the downloads folder, and opening
 * the reader. The rows live in DataHelper::localHelper(): every load calls reloadData on it and
 * then reloadTable, which rebuilds the rows, footer mode and edit button from allData(). Service
 * calls run on background threads and hand their results to main-thread methods, which only cache
 * a result for a folder or page no longer shown. m_currentFolderKeyName, m_currentPageIndex and
 * m_reloading tie these steps together.
 */
#include "Classes/Storylets/NewsViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Settings/SettingsScreens.h"
#include "Classes/Settings/SettingsViewController.h"
#include "Classes/Storylets/StoryletListPageCache.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Classes/Views/ZqPerform.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace {

constexpr const char* kPopularFolder = "#popular";
constexpr const char* kMyStoryletsFolder = "#my_storylets";
constexpr const char* kRefreshKey = "jobsAfterRefreshList";
constexpr const char* kHideFolderKey = "hideStoryletFolder";
constexpr double kPullAnimationDuration = 0.2;
constexpr double kEndRefreshAnimationDuration = 0.3;
constexpr double kHideFolderDelay = 0.2;
// A forced refresh served from the cache ends after this many seconds instead of at once.
constexpr double kForcedCacheDelay = 1.0;

struct FolderRow {
    const char* key;
    const char* title;
    const char* image;
    bool needsAccount;
};
// The folder view lists these in this order (folders() keeps it). Rows with needsAccount are
// disabled for guests in showStoryletFolder and reported by folderNeedsAccount.
constexpr FolderRow kFolders[] = {
    {"voa_special", "VOA Special", "folder_voaspecial.png", false},
    {"voa_standard", "VOA Standard", "folder_voastandard.png", false},
    {kPopularFolder, "Popular Storylets", "folder_popular.png", true},
    {DataHelper::kSearchFolder, "Search", "folder_search.png", true},
    {kMyStoryletsFolder, "My Storylets", "folder_mystorylets.png", true},
    {DataHelper::kMyDownloadsFolder, "My Downloads", "folder_mydownloads.png", true},
    {DataHelper::kMyFavoritesFolder, "My Favorites", "folder_myfavorites.png", true},
};

gfx::Image imageNamed(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

std::string lastUpdatedKey(const std::string& folderKey) {
    // One stored date per folder: the prefix followed by the folder key.
    return std::string(NewsViewController::kLastUpdatedDatePrefix) + folderKey;
}

// The service counts its pages from 1; the screen counts them from 0.
long servicePage(long page) {
    return page + 1;
}

// The folder's list operation for one page (runs on a background thread).
fnd::Result<fnd::Json> fetchPage(const std::string& folderKey, const std::string& searchText, long page) {
    const VantleAPI& api = VantleAPI::sharedAPI();
    if (folderKey == kPopularFolder) return api.popularStoryletsWithPage(servicePage(page));
    if (folderKey == DataHelper::kSearchFolder) return api.searchStorylet(searchText, servicePage(page));
    if (folderKey == kMyStoryletsFolder) return api.myStoryletsWithPage(servicePage(page));
    if (folderKey == DataHelper::kMyFavoritesFolder) return api.myFavoritesWithPage(servicePage(page));
    // Any other key, such as the two VOA folders, is asked for as a source list.
    return api.storyletsWithSource(folderKey, servicePage(page));
}

// Called from the background halves: the application delegate is reached on the main thread.
void processApiError(const fnd::Error& error, bool showMessage) {
    performOnMainThread(
        [error, showMessage] {
            if (auto* delegate = VantleAppDelegate::appDelegate())
                delegate->processApiError(error, showMessage);
        },
        false);
}

// The failure of a list reply the client read but cannot use, as the service client reports a
// reply that is not the JSON it expects.
fnd::Error malformedListReply() {
    return fnd::Error(VantleAPIErrorDomain(), long(VantleAPIErrorCode::Failed));
}

std::string latestSearchString() {
    return fnd::UserDefaults::standardUserDefaults()
        .stringForKey(NewsViewController::kLatestSearchStringKey)
        .value_or("");
}

std::string searchResultsTitle(const std::string& text) {
    return fnd::format(fnd::L("Search results for \"%@\""), {text});
}

} // namespace

NewsViewController::NewsViewController() {
    // A first title; viewDidLoad replaces it with the stored folder's title.
    setTitle(fnd::L("VOA Special"));
    applyTabBarItem();
}

NewsViewController::~NewsViewController() {
    // Drops delayed calls still queued for this screen.
    cancelPreviousPerformRequests(this);
}

std::shared_ptr<NewsViewController> NewsViewController::self() {
    // Needs the screen to be owned by a shared_ptr; shared_from_this throws std::bad_weak_ptr
    // otherwise.
    return std::static_pointer_cast<NewsViewController>(shared_from_this());
}
std::weak_ptr<NewsViewController> NewsViewController::weakSelf() {
    return self();
}

std::vector<StoryletFolderDescription> NewsViewController::folders() {
    std::vector<StoryletFolderDescription> list;
    for (const auto& f : kFolders)
        list.push_back({f.key, fnd::L(f.title), f.image});
    return list;
}

bool NewsViewController::folderNeedsAccount(const std::string& folderKey) {
    for (const auto& f : kFolders)
        if (folderKey == f.key) return f.needsAccount;
    // Unknown keys need no account.
    return false;
}

fnd::Date NewsViewController::lastUpdatedDate(const std::string& folderKey) {
    const auto date = fnd::UserDefaults::standardUserDefaults().dateForKey(lastUpdatedKey(folderKey));
    // A folder never fetched reads as dated kNeverFetchedAge seconds before now.
    return date.value_or(fnd::now().addingSeconds(-kNeverFetchedAge));
}

void NewsViewController::setLastUpdatedDateNow(const std::string& folderKey) {
    fnd::UserDefaults::standardUserDefaults().setObject(lastUpdatedKey(folderKey), fnd::Value(fnd::now()));
}

void NewsViewController::setFolderTitle(std::string title) {
    m_folderTitle = std::move(title);
    setTitle(m_folderTitle);
}

bool NewsViewController::isDownloadsFolder() const {
    return m_currentFolderKeyName == DataHelper::kMyDownloadsFolder;
}
bool NewsViewController::hasPullToRefresh() const {
    // The downloads and search folders have no refresh header.
    return m_currentFolderKeyName != DataHelper::kMyDownloadsFolder &&
           m_currentFolderKeyName != DataHelper::kSearchFolder;
}

ui::TableView& NewsViewController::newsTableView() {
    (void)view();
    return *m_newsTableView;
}
StoryletFolderView& NewsViewController::folderView() {
    (void)view();
    return *m_folderView;
}
RefreshHeaderView& NewsViewController::refreshHeaderView() {
    (void)view();
    return *m_refreshHeaderView;
}
NewsFooterView& NewsViewController::newsFooterView() {
    (void)view();
    return *m_newsFooterView;
}
ui::SearchBar& NewsViewController::searchBar() {
    (void)view();
    return *m_searchBar;
}

// ===== set-up =====

void NewsViewController::loadView() {
    TabRootScreen::loadView();
    m_newsTableView = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    m_newsTableView->setAutoresizingMask(ui::kFlexibleSize);
    m_newsTableView->setBackgroundColor(gfx::Color::clear());
    m_newsTableView->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    // Matches the 88-point height NewsCellView draws to.
    m_newsTableView->rowHeight = NewsCellView::kCellHeight;
    view()->addSubview(m_newsTableView);
}

void NewsViewController::viewDidLoad() {
    auto weak = weakSelf();
    // The screen serves as data source and both delegates, which needs the shared ownership self()
    // relies on.
    m_newsTableView->setDataSource(self());
    m_newsTableView->setTableDelegate(self());
    m_newsTableView->setDelegate(self());

    // The callback holds only a weak pointer, so the button never keeps the screen alive.
    setCustomRightButtonWithImage(*this, imageNamed("storylet_folder_btn.png"), [weak] {
        if (auto s = weak.lock()) s->showStoryletFolder();
    });

    ui::View& root = *view();
    root.setClipsToBounds(true);
    m_backgroundImageView = std::make_shared<ui::ImageView>(
        imageNamed(VantleAppDelegate::isRunningOniPad() ? "tableview_bg~iPad.png" : "reader_bg.png"));
    m_backgroundImageView->setFrame(root.bounds());
    m_backgroundImageView->setContentMode(ui::ContentMode::TopLeft);
    m_backgroundImageView->setAutoresizingMask(ui::kFlexibleSize);
    if (!VantleAppDelegate::isRunningOniPad()) {
        // The phone's picture is a small tile: it fills the view as a pattern.
        m_backgroundImageView->setImage({});
        m_backgroundImageView->setBackgroundPatternImage(imageNamed("reader_bg.png"));
    }
    // Index 0 puts the background beneath the table.
    root.insertSubview(m_backgroundImageView, 0);

    m_currentFolderKeyName = fnd::UserDefaults::standardUserDefaults()
                                 .stringForKey(kLastStoryletFolderKey)
                                 .value_or(kDefaultFolder);
    // A stored key the page cache does not know falls back to the default folder before the folder
    // view is built.
    if (!StoryletListPageCache::isValidFolderKey(m_currentFolderKeyName))
        m_currentFolderKeyName = kDefaultFolder;
    m_currentPageIndex = 0;

    m_folderView = std::make_shared<StoryletFolderView>(root.bounds(), folders(), m_currentFolderKeyName);
    m_folderView->setAlpha(0);
    m_folderView->setAutoresizingMask(ui::kFlexibleSize);
    m_folderView->addTarget([weak](StoryletFolder& folder) {
        if (auto s = weak.lock()) s->chooseFolder(folder);
    });
    root.addSubview(m_folderView);
    // An empty current key means the folder view found no folder for the stored key.
    if (m_folderView->currentKeyName().empty()) {
        // A stored key that is no longer a folder: start from the default one.
        m_currentFolderKeyName = kDefaultFolder;
        if (auto* f = m_folderView->folderWithKey(kDefaultFolder)) m_folderView->setSelected(*f);
    }
    setFolderTitle(m_folderView->currentTitle());

    const double h = m_newsTableView->bounds().height();
    // The refresh header sits one table height above the content and is seen only when the list is
    // pulled down.
    m_refreshHeaderView = std::make_shared<RefreshHeaderView>(gfx::Rect(0, -h, 320, h));
    // The footer starts thin; reloadTable gives it its real mode.
    m_newsFooterView = std::make_shared<NewsFooterView>(gfx::Rect(0, 0, 320, NewsFooterView::kThinHeight));
    m_newsTableView->setTableFooterView(m_newsFooterView);

    m_searchBar = std::make_shared<ui::SearchBar>();
    m_searchBar->sizeToFit();
    m_searchBar->setDelegate(self());
    // An 80% black cover, inserted over the list while the user types a search.
    m_searchCover = std::make_shared<ui::View>(root.bounds());
    m_searchCover->setBackgroundColor(gfx::Color(0, 0, 0, 0.8));
    m_searchCover->setAutoresizingMask(ui::kFlexibleSize);

    auto& center = fnd::NotificationCenter::defaultCenter();
    // A finished download batch makes this screen report its failures.
    m_downloadEndObserver =
        center.addObserver(DataHelper::kDownloadEndNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto s = weak.lock()) s->downloadEnded();
        });
    m_backgroundObserver =
        center.addObserver(kDidEnterBackgroundNotification, nullptr, [](const fnd::Notification&) {});
}

// ===== appearing =====

void NewsViewController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    setLogoAsNavigationItemTitle(*this);
    // Clears the selection left by a row that opened the reader.
    if (auto selected = m_newsTableView->indexPathForSelectedRow())
        m_newsTableView->deselectRow(*selected, animated);
    folderWillAppear();
}

void NewsViewController::viewDidAppear(bool) {
    // Any refresh state from before the screen left is dropped.
    m_reloading = false;
    m_newsTableView->flashScrollIndicators();
}

void NewsViewController::viewDidDisappear(bool) {
    // A refresh waiting for its delayed end would leave the header loading: end it now.
    const bool pendingRefresh =
        m_refreshHeaderView && m_refreshHeaderView->state() == RefreshHeaderView::State::Loading;
    cancelPreviousPerformRequests(this);
    // The header is ended with succeed false, so its date stays as it was.
    if (pendingRefresh) refreshHeaderDidUpdated(m_currentFolderKeyName, false);
    // "using reader" is not ended here: the list disappears the moment the reader is pushed, so the
    // reader ends the event itself when it closes.
}

void NewsViewController::folderWillAppear() {
    // The offset is read first, because reloadTable with the emptied data clamps it toward the
    // top.
    const double keptOffset = m_newsTableView->contentOffset().y;
    // The list is emptied so the table shows nothing until the folder's page is loaded again.
    DataHelper::localHelper().allData().clear();
    reloadTable();
    // Shown again from the cache (the reader closed, the tab came back): the list stands where the
    // user left it, as far as it now reaches. A list that comes later from the service is clamped
    // when it arrives.
    const auto restoreOffset = [this, keptOffset] {
        ui::TableView& table = *m_newsTableView;
        const double y = std::min(keptOffset, table.maximumContentOffset().y);
        // The offset only ever moves down, back toward where it was, and never past the list's
        // end.
        if (y > table.contentOffset().y) table.setContentOffset({table.contentOffset().x, y});
    };
    if (m_currentFolderKeyName == DataHelper::kSearchFolder) {
        m_newsTableView->setTableHeaderView(m_searchBar);
        // The results come back as far as they were shown (load-more pages included), so the place
        // the user scrolled to is still in the list.
        searchNews(latestSearchString(), long(m_currentPageIndex), true);
    } else {
        m_newsTableView->setTableHeaderView(nullptr);
        endSearchDisplay();
        prepareNewsForFolderKeyName(m_currentFolderKeyName, long(m_currentPageIndex), false);
    }
    // Runs after any synchronous cache load; results that come later from the service are only
    // clamped.
    restoreOffset();
}

void NewsViewController::reloadTable() {
    (void)view();
    // loadMoreRow counts deletions since the last reload, so the count starts again at 0.
    m_deletedCount = 0;
    // The header is taken out each time and put back, behind the rows, only for folders with
    // pull-to-refresh.
    m_refreshHeaderView->removeFromSuperview();
    if (hasPullToRefresh()) {
        m_newsTableView->insertSubview(m_refreshHeaderView, 0);
        m_newsTableView->showsVerticalScrollIndicator = true;
        m_refreshHeaderView->setDate(lastUpdatedDate(m_currentFolderKeyName));
    }
    m_newsTableView->reloadData();

    const bool empty = DataHelper::localHelper().allData().empty();
    // A list with rows gets the thin footer. An empty one gets its folder's picture: downloads,
    // search, favourites, or the general one for any other folder.
    NewsFooterView::Mode mode = NewsFooterView::Mode::Thin;
    if (empty) {
        if (isDownloadsFolder())
            mode = NewsFooterView::Mode::Downloads;
        else if (m_currentFolderKeyName == DataHelper::kSearchFolder)
            mode = NewsFooterView::Mode::Search;
        else if (m_currentFolderKeyName == DataHelper::kMyFavoritesFolder)
            mode = NewsFooterView::Mode::Favorites;
        else
            mode = NewsFooterView::Mode::FolderList;
    }
    m_newsFooterView->setMode(mode);
    // The footer is set again after setMode changed its height, so the table takes on the new
    // size.
    m_newsTableView->setTableFooterView(m_newsFooterView);
    // Every reload leaves edit mode, and the edit button follows.
    m_newsTableView->setEditing(false, false);
    updateEditButton();
    // Clamps after the footer's height has changed, since that changes how far the list reaches.
    clampScrollOffset();
}

void NewsViewController::clampScrollOffset() {
    // A list shorter than the one before would otherwise be scrolled past its end and show nothing.
    // Only the far end is clamped: a pull-to-refresh in progress keeps its offset above the top.
    ui::TableView& table = *m_newsTableView;
    const gfx::Point offset = table.contentOffset();
    const double maxY = table.maximumContentOffset().y;
    if (offset.y > maxY) table.setContentOffset({offset.x, maxY});
}

void NewsViewController::updateEditButton() {
    if (!isDownloadsFolder()) {
        // Only the downloads folder has an edit button.
        navigationItem().setLeftBarButtonItem(nullptr);
        return;
    }
    auto weak = weakSelf();
    auto toggle = [weak] {
        if (auto s = weak.lock()) s->toggleEditMode();
    };
    // While editing, a Done item stands in for the custom Edit button; both toggle.
    if (m_newsTableView->isEditing()) {
        navigationItem().setLeftBarButtonItem(
            std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done, toggle));
    } else {
        setCustomLeftButtonWithName(*this, fnd::L("Edit"), toggle);
    }
}

void NewsViewController::toggleEditMode() {
    m_newsTableView->setEditing(!m_newsTableView->isEditing(), true);
    updateEditButton();
}

// ===== preparing pages =====

void NewsViewController::prepareNewsForFolderKeyName(const std::string& folderKey, long page,
                                                     bool forceFetch) {
    DataHelper& helper = DataHelper::localHelper();
    // Seconds since the folder's last successful fetch.
    const double age = fnd::now().secondsSince(lastUpdatedDate(folderKey));

    if (folderKey == DataHelper::kMyDownloadsFolder) {
        // The downloads folder always shows its stored rows first.
        helper.reloadData(folderKey, page);
        reloadTable();
        // When stale, the storylets of the shown page are asked for again in the background. For
        // page 1, those are items kPageSize up to 2 × kPageSize − 1.
        if (age > kStaleSeconds) {
            std::vector<std::string> ids;
            const auto& items = helper.allData();
            const std::size_t from = std::size_t(page) * kPageSize;
            for (std::size_t i = from; i < items.size() && i < from + kPageSize; ++i) {
                // Items with no wrapper are skipped.
                if (auto w = wrapperForItem(items[i])) ids.push_back(w->newsID());
            }
            if (!ids.empty()) {
                performInBackground([weak = weakSelf(), ids] { refreshDownloadedNews(weak, ids); });
            }
        }
        return;
    }

    // A pull-to-refresh (forceFetch) uses its own threshold, kForcedStaleSeconds.
    const bool stale = forceFetch ? age > kForcedStaleSeconds : age > kStaleSeconds;
    auto weak = weakSelf();
    const std::string searchText =
        folderKey == DataHelper::kSearchFolder ? latestSearchString() : std::string();
    // Each fetch covers a range of pages on a background thread and captures only a weak pointer
    // to the screen.
    auto fetch = [weak, folderKey, searchText](long start, long end) {
        performInBackground([weak, folderKey, searchText, start, end] {
            fetchNewsFeed(weak, folderKey, searchText, start, end);
        });
    };
    bool fromCache = false;
    if (stale) {
        // Stale and online: any cached page shows at once, then pages 0 through page are fetched
        // again, so every page on screen is replaced together. Stale and offline: the cache is
        // used.
        if (VantleAppDelegate::hasInternetConnection(forceFetch)) {
            if (helper.cacheFileExistsForFolderKeyName(folderKey, page)) {
                helper.reloadData(folderKey, page);
                reloadTable();
            }
            fetch(0, page);
        } else {
            fromCache = true;
        }
    } else if (helper.cacheFileExistsForFolderKeyName(folderKey, page) ||
               !VantleAppDelegate::hasInternetConnection(forceFetch)) {
        fromCache = true;
    } else {
        fetch(page, page);
    }
    // A fetch finishes later in newsFeedFetched or newsFeedFetchingFailed.
    if (!fromCache) return;

    helper.reloadData(folderKey, page);
    if (forceFetch) {
        // A forced refresh served from the cache ends after kForcedCacheDelay seconds, through a
        // delayed call under kRefreshKey.
        performAfterDelay(weak, kRefreshKey, kForcedCacheDelay, [weak, folderKey] {
            if (auto s = weak.lock()) s->jobsAfterRefreshList(folderKey, false);
        });
    } else {
        jobsAfterRefreshList(folderKey, false);
    }
}

void NewsViewController::jobsAfterRefreshList(const std::string& folderKey, bool updateTimestamp) {
    // tryBatchDownload must run before refreshHeaderDidUpdated clears m_reloading, because it
    // prompts only during a pull refresh.
    tryBatchDownload();
    refreshHeaderDidUpdated(folderKey, updateTimestamp);
    reloadTable();
}

void NewsViewController::fetchNewsFeed(const std::weak_ptr<NewsViewController>& weak,
                                       const std::string& folderKey, const std::string& searchText,
                                       long startPage, long endPage) {
    // Background thread: only the service is asked here.
    std::vector<fnd::Json> pages;
    const bool favorites = folderKey == DataHelper::kMyFavoritesFolder;
    // Pages are fetched one after another; the first failure abandons the whole range, and nothing
    // is saved.
    for (long page = startPage; page <= endPage; ++page) {
        auto reply = fetchPage(folderKey, searchText, page);
        // A reply that is no list page would replace the pages kept with nothing: it fails instead.
        if (reply && !isUsableStoryletPage(*reply, favorites)) reply = fnd::fail(malformedListReply());
        if (!reply) {
            // A 401 reply is reported without a message.
            processApiError(reply.error(), reply.error().code != 401);
            performOnMainThread(
                [weak, folderKey, endPage] {
                    if (auto s = weak.lock()) s->newsFeedFetchingFailed(folderKey, endPage);
                },
                true);
            return;
        }
        pages.push_back(std::move(*reply));
    }
    performOnMainThread(
        [weak, pages = std::move(pages), folderKey, startPage, endPage]() mutable {
            if (auto s = weak.lock()) s->newsFeedFetched(std::move(pages), folderKey, startPage, endPage);
        },
        true);
}

void NewsViewController::newsFeedFetched(std::vector<fnd::Json> pages, const std::string& folderKey,
                                         long startPage, long endPage) {
    DataHelper& helper = DataHelper::localHelper();
    // Any pending clean-up runs before the new pages are saved.
    if (helper.needCleanData()) helper.doCleanJob();
    helper.saveNewsList(std::move(pages), folderKey, startPage);
    setLastUpdatedDateNow(folderKey);
    // A result for a folder or page no longer shown only fills the cache.
    if (folderKey != m_currentFolderKeyName || endPage != long(m_currentPageIndex)) return;
    helper.reloadData(folderKey, endPage);
    jobsAfterRefreshList(folderKey, true);
}

void NewsViewController::newsFeedFetchingFailed(const std::string& folderKey, long endPage) {
    // The header ends even for a folder no longer shown, so m_reloading always clears.
    refreshHeaderDidUpdated(folderKey, false);
    if (folderKey != m_currentFolderKeyName || endPage != long(m_currentPageIndex)) return;
    // The shown folder falls back to whatever is cached for the page.
    DataHelper::localHelper().reloadData(folderKey, endPage);
    reloadTable();
}

void NewsViewController::refreshDownloadedNews(const std::weak_ptr<NewsViewController>& weak,
                                               const std::vector<std::string>& ids) {
    // One request covers every ID of the shown page.
    auto reply = VantleAPI::sharedAPI().storyletsWithIDArray(ids);
    if (!reply) {
        // On failure the downloads folder's date is left as it was, so the next visit asks again.
        processApiError(reply.error(), false);
        return;
    }
    performOnMainThread(
        [weak, records = std::move(*reply)] {
            if (auto s = weak.lock()) s->downloadedNewsFeedFetched(records);
        },
        false);
}

void NewsViewController::downloadedNewsFeedFetched(const fnd::Json& records) {
    DataHelper::localHelper().refreshDownloadedNews(records);
    setLastUpdatedDateNow(DataHelper::kMyDownloadsFolder);
}

// ===== searching =====

void NewsViewController::searchNews(const std::string& text, long page, bool useCache) {
    // An empty text asks for nothing.
    if (text.empty()) return;
    DataHelper& helper = DataHelper::localHelper();
    // The cache path shows the results straight away, without the no-match alert.
    if (useCache && helper.cacheFileExistsForFolderKeyName(DataHelper::kSearchFolder, page)) {
        helper.reloadData(DataHelper::kSearchFolder, page);
        endSearchDisplay();
        setFolderTitle(searchResultsTitle(text));
        reloadTable();
        return;
    }
    // Offline with no cached page, the search does nothing.
    if (!VantleAppDelegate::hasInternetConnection(true)) return;
    performInBackground(
        [weak = weakSelf(), text, page, useCache] { fetchSearchResult(weak, text, page, useCache); });
}

void NewsViewController::fetchSearchResult(const std::weak_ptr<NewsViewController>& weak,
                                           const std::string& text, long page, bool useCache) {
    auto reply = VantleAPI::sharedAPI().searchStorylet(text, servicePage(page));
    // A reply that is not a usable list page is turned into the same failure as a malformed reply.
    if (reply && !isUsableStoryletPage(*reply, false)) reply = fnd::fail(malformedListReply());
    if (!reply) {
        processApiError(reply.error(), true);
        return;
    }
    performOnMainThread(
        [weak, records = std::move(*reply), text, page, useCache]() mutable {
            if (auto s = weak.lock()) s->searchResultFetched(std::move(records), text, page, useCache);
        },
        true);
}

void NewsViewController::searchResultFetched(fnd::Json records, const std::string& text, long page,
                                             bool useCache) {
    DataHelper& helper = DataHelper::localHelper();
    // The result is cached and the text remembered even when search is no longer the shown folder.
    helper.cacheSearchResult(std::move(records), page);
    fnd::UserDefaults::standardUserDefaults().setString(kLatestSearchStringKey, text);
    if (m_currentFolderKeyName != DataHelper::kSearchFolder || page != long(m_currentPageIndex)) return;
    helper.reloadData(DataHelper::kSearchFolder, page);
    // The no-match alert shows only for a fresh first-page search.
    if (page == 0 && helper.allData().empty() && !useCache) {
        NonblockingAlertView::showFailureAlertViewWithMessage(
            fnd::format(fnd::L("You search - %@ - did not match any storylets"), {text}));
    }
    endSearchDisplay();
    setFolderTitle(searchResultsTitle(text));
    reloadTable();
}

void NewsViewController::textDidBeginEditing(ui::SearchBar& bar) {
    // While the user types, the list is covered; it is uncovered when the search ends.
    m_searchDisplayActive = true;
    const std::string latest = latestSearchString();
    // An empty bar is filled with the last search text.
    if (!latest.empty() && bar.text().empty()) bar.setText(latest);
    bar.setShowsCancelButton(true, true);
    gfx::Rect cover = view()->bounds();
    // The cover starts below the bar, so the bar stays usable.
    cover.origin.y = bar.frame().height();
    m_searchCover->setFrame(cover);
    // Below the folder view, so an open folder view stays on top.
    view()->insertSubviewBelow(m_searchCover, m_folderView.get());
}

void NewsViewController::searchButtonClicked(ui::SearchBar& bar) {
    // A new search starts at page 0 and skips the cache.
    m_currentPageIndex = 0;
    searchNews(bar.text(), 0, false);
}

void NewsViewController::cancelButtonClicked(ui::SearchBar&) {
    endSearchDisplay();
}

void NewsViewController::endSearchDisplay() {
    m_searchDisplayActive = false;
    if (m_searchCover) m_searchCover->removeFromSuperview();
    if (m_searchBar) {
        m_searchBar->setShowsCancelButton(false, true);
        m_searchBar->resignFirstResponder();
    }
}

// ===== pull-to-refresh =====

void NewsViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // Acts only on user drags, in folders with a header, and not while a refresh runs.
    if (!scrollView.isDragging() || !hasPullToRefresh() || m_reloading) return;
    const double y = scrollView.contentOffset().y;
    const auto state = m_refreshHeaderView->state();
    // Pulling goes back to Normal when dragged back above the threshold while still above the top;
    // Normal turns to Pulling once past the threshold.
    if (state == RefreshHeaderView::State::Pulling && y > kPullThreshold && y < 0) {
        m_refreshHeaderView->setState(RefreshHeaderView::State::Normal);
    } else if (state == RefreshHeaderView::State::Normal && y < kPullThreshold) {
        m_refreshHeaderView->setState(RefreshHeaderView::State::Pulling);
    }
}

void NewsViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (!hasPullToRefresh() || m_reloading) return;
    // Letting go at or beyond the threshold starts the refresh.
    if (scrollView.contentOffset().y <= kPullThreshold) startPullRefresh();
}

void NewsViewController::startPullRefresh() {
    m_reloading = true;
    // A refresh loads from page 0 again, dropping the load-more pages.
    m_currentPageIndex = 0;
    m_refreshHeaderView->setState(RefreshHeaderView::State::Loading);
    ui::animate(kPullAnimationDuration, [&] {
        gfx::EdgeInsets inset = m_newsTableView->contentInset();
        // The top inset keeps the loading header in view until refreshHeaderDidUpdated sets it
        // back to 0.
        inset.top = kLoadingInset;
        m_newsTableView->setContentInset(inset);
    });
    prepareNewsForFolderKeyName(m_currentFolderKeyName, 0, true);
}

void NewsViewController::refreshHeaderDidUpdated(const std::string& folderKey, bool succeed) {
    m_reloading = false;
    ui::animate(kEndRefreshAnimationDuration, [&] {
        gfx::EdgeInsets inset = m_newsTableView->contentInset();
        inset.top = 0;
        m_newsTableView->setContentInset(inset);
    });
    m_refreshHeaderView->setState(RefreshHeaderView::State::Normal);
    // The header's date changes only after a successful fetch.
    if (succeed) m_refreshHeaderView->setDate(lastUpdatedDate(folderKey));
}

// ===== downloads =====

void NewsViewController::tryBatchDownload() {
    DataHelper& helper = DataHelper::localHelper();
    // Prompts only during a pull refresh, online, with no download running, and when the helper
    // asks for a batch.
    if (!m_reloading || !VantleAppDelegate::hasInternetConnection(false)) return;
    if (helper.isDownloading() || !helper.needBatchDownload()) return;
    auto alert = std::make_shared<ui::AlertView>(
        fnd::L("Download"), fnd::L("Download all audio files for the recent news?"), self(), fnd::L("No"),
        std::vector<std::string>{fnd::L("Download")});
    // The tag routes the answer to the batch case of clickedButtonAtIndex(AlertView&).
    alert->setTag(kBatchDownloadAlertTag);
    alert->show();
}

void NewsViewController::downloadEnded() {
    // Answers to the alerts it raises come back to this screen's alert handler.
    DataHelper::localHelper().reportDownloadFailures(std::static_pointer_cast<ui::AlertViewDelegate>(self()));
}

void NewsViewController::showDownloadLocationChooser() {
    // The same screen, titled and sectioned the same way, as the settings tab's location row opens.
    const auto row =
        SettingsViewController::getSettingDictionaryFrom(kDownloadLocationMainIndex, kDownloadLocationRow);
    // A missing settings row or screen opens nothing.
    if (!row) return;
    const auto label = row->find("Label");
    // A row with no Label gives an empty title key.
    const std::string title = fnd::L(label != row->end() ? label->second.asString().value_or("") : "");
    auto chooser = settings_screens::screenForRow(*row, title);
    if (!chooser) return;
    if (auto* nav = navigationController()) nav->pushViewController(chooser, true);
}

// ===== table =====

NewsWrapperPtr NewsViewController::wrapperForItem(const StoryletListItem& item) {
    DataHelper& helper = DataHelper::localHelper();
    // An item holds either a stored row or a service record.
    if (const auto* row = std::get_if<NewsPtr>(&item)) return helper.wrapperForNews(*row);
    return helper.wrapperForNewsDict(std::get<StoryletRecordPtr>(item));
}

std::optional<long> NewsViewController::loadMoreRow() {
    DataHelper& helper = DataHelper::localHelper();
    const long n = long(helper.allData().size());
    if (isDownloadsFolder()) {
        // The downloads folder shows (page + 1) × kPageSize rows, less the deletions since the
        // last reload. On page 0 with one deletion, the load-more row stands at kPageSize − 1 when
        // more items than that are held.
        const long m = long((m_currentPageIndex + 1) * kPageSize) - long(m_deletedCount);
        if (m < n) return m;
        return std::nullopt;
    }
    // Other folders put it after the last item, when the list has rows and the helper reports
    // more.
    if (n > 0 && helper.hasMore(m_currentFolderKeyName)) return n;
    return std::nullopt;
}

long NewsViewController::numberOfRows(ui::TableView&, long) {
    const long n = long(DataHelper::localHelper().allData().size());
    // With a load-more row, the count ends just after it, so downloads items beyond it are not
    // shown.
    if (auto more = loadMoreRow()) return *more + 1;
    return n;
}

std::shared_ptr<ui::TableViewCell> NewsViewController::cellForRow(ui::TableView& table, ui::IndexPath ip) {
    // A row index never equals an empty optional, so without a load-more row this is false.
    if (ip.row == loadMoreRow()) {
        auto cell = std::dynamic_pointer_cast<LoadMoreCellView>(
            table.dequeueReusableCell(LoadMoreCellView::kReuseIdentifier));
        if (!cell) {
            cell = std::make_shared<LoadMoreCellView>();
            // A newly made load-more row starts neither selected nor highlighted.
            cell->setSelected(false);
            cell->setHighlighted(false);
        }
        cell->setTitle(fnd::L("Load More..."));
        // Called on every reuse, so a reused row never keeps a turning spinner.
        cell->stopLoading();
        return cell;
    }
    auto cell =
        std::dynamic_pointer_cast<NewsCellView>(table.dequeueReusableCell(NewsCellView::kReuseIdentifier));
    if (!cell) cell = std::make_shared<NewsCellView>();
    const auto& items = DataHelper::localHelper().allData();
    // An index outside the list gets a row with no storylet.
    if (ip.row >= 0 && std::size_t(ip.row) < items.size()) {
        cell->setWrapper(wrapperForItem(items[std::size_t(ip.row)]));
        cell->setCellType(isDownloadsFolder() ? NewsCellView::CellType::Downloads
                                              : NewsCellView::CellType::ServiceList);
    } else {
        cell->setWrapper(nullptr);
    }
    return cell;
}

std::optional<double> NewsViewController::heightForHeader(ui::TableView&, long) {
    // An empty list has no section header.
    return DataHelper::localHelper().allData().empty() ? 0 : kSectionHeaderHeight;
}

std::shared_ptr<ui::View> NewsViewController::viewForHeader(ui::TableView&, long) {
    if (DataHelper::localHelper().allData().empty()) return nullptr;
    auto header = std::make_shared<HeaderSectionView>();
    header->setTitle(m_folderTitle);
    return header;
}

bool NewsViewController::canEditRow(ui::TableView&, ui::IndexPath ip) {
    // Only downloads items above the load-more row can be edited.
    return isDownloadsFolder() && ip.row != loadMoreRow() &&
           std::size_t(ip.row) < DataHelper::localHelper().allData().size();
}

ui::TableViewCellEditingStyle NewsViewController::editingStyleForRow(ui::TableView& table, ui::IndexPath ip) {
    if (!canEditRow(table, ip)) return ui::TableViewCellEditingStyle::None;
    auto w = wrapperForItem(DataHelper::localHelper().allData()[std::size_t(ip.row)]);
    // A row the wrapper cannot delete gets no delete control.
    return w && w->canDelete() ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

void NewsViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                            ui::IndexPath ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || !canEditRow(table, ip)) return;
    DataHelper& helper = DataHelper::localHelper();
    const auto* row = std::get_if<NewsPtr>(&helper.allData()[std::size_t(ip.row)]);
    // Only stored rows can be deleted; a service record is left alone.
    if (!row) return;
    // The store refuses a storylet that is downloading, queued or playing: the row stays.
    const NewsPtr keep = *row;
    // deleteNews runs inside the update block, so the table's row count matches the data when the
    // block ends.
    table.beginUpdates();
    const bool deleted = helper.deleteNews(keep);
    if (deleted) {
        // Counted so that loadMoreRow's cut-off moves up by one.
        ++m_deletedCount;
        table.deleteRows({ip}, ui::TableViewRowAnimation::Fade);
    }
    table.endUpdates();
    // Deleting the last row reloads fully, bringing up the empty-downloads footer.
    if (deleted && helper.allData().empty()) reloadTable();
}

void NewsViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    if (ip.row == loadMoreRow()) {
        loadMore(ip);
        return;
    }
    DataHelper& helper = DataHelper::localHelper();
    if (ip.row < 0 || std::size_t(ip.row) >= helper.allData().size()) return;
    const StoryletListItem item = helper.allData()[std::size_t(ip.row)];
    const NewsWrapperPtr wrapper = wrapperForItem(item);
    if (!wrapper) return;
    const NewsPtr row = wrapper->news();
    const bool downloaded = row && row->hasDownloaded().value_or(false);
    // Downloaded storylets, and every row of the downloads folder, open in the reader or offer a
    // fresh download.
    if (isDownloadsFolder() || downloaded) {
        if (!row) return;
        if (wrapper->downloading() || wrapper->inQueue()) {
            // Its files are being fetched again and will be swapped in under a reader opened now:
            // the user is told it is downloading instead.
            table.deselectRow(ip, true);
            NonblockingAlertView::showAlertViewWithMessage(fnd::L("Downloading..."));
            return;
        }
        // A missing download is offered first, then an updated one; otherwise the reader opens.
        if (wrapper->needReDownload()) {
            showReDownloadActionSheet(row, ip, false);
        } else if (row->updated().value_or(false)) {
            showReDownloadActionSheet(row, ip, true);
        } else {
            pushReaderViewControllerWithNews(row, false);
            // Without a reader screen to come back from, the row lets go of its selection now.
            if (!m_readerOpener) table.deselectRow(ip, true);
        }
        return;
    }
    // A storylet downloading but not yet stored just clears the tap.
    if (wrapper->downloading()) {
        table.deselectRow(ip, false);
        return;
    }
    // A storylet still waiting in the queue gets the prompt again; its "Download" finds it queued
    // and adds nothing (the store answers a queued request with the download under way).
    m_selectedNewsDict = wrapper->newsDict();
    showActionSheet(fnd::L("Download audio file?"), kDownloadSheetTag, fnd::L("Download"), ip);
    table.deselectRow(ip, true);
}

void NewsViewController::loadMore(ui::IndexPath ip) {
    m_newsTableView->deselectRow(ip, true);
    // The page index moves on before the page is asked for, so fetch results match it.
    ++m_currentPageIndex;
    auto cell = std::dynamic_pointer_cast<LoadMoreCellView>(m_newsTableView->cellForRow(ip));
    if (m_currentFolderKeyName == DataHelper::kSearchFolder) {
        if (!VantleAppDelegate::hasInternetConnection(true)) return;
        if (cell) cell->startLoading();
        // Search pages are read from the cache when present.
        searchNews(latestSearchString(), long(m_currentPageIndex), true);
        return;
    }
    if (cell) cell->startLoading();
    prepareNewsForFolderKeyName(m_currentFolderKeyName, long(m_currentPageIndex), false);
}

void NewsViewController::showReDownloadActionSheet(const NewsPtr& row, ui::IndexPath indexPath,
                                                   bool isUpdated) {
    // Kept for the sheet's answer; clickedButtonAtIndex clears it.
    m_selectedNews = row;
    showActionSheet(fnd::L(isUpdated ? "This storylet has been updated."
                                     : "This storylet has been automatically deleted by iOS."),
                    isUpdated ? kUpdatedSheetTag : kDeletedSheetTag, fnd::L("Download again"), indexPath);
    m_newsTableView->deselectRow(indexPath, true);
}

void NewsViewController::showActionSheet(const std::string& title, long tag, const std::string& destructive,
                                         std::optional<ui::IndexPath> indexPath) {
    auto sheet = std::make_shared<ui::ActionSheet>(title, self(), fnd::L("Cancel"), destructive);
    sheet->setTag(tag);
    // On a tablet the sheet stands beside the tapped row (on a phone it slides up the same way).
    if (indexPath && m_newsTableView && m_newsTableView->window()) {
        sheet->showFromRect(m_newsTableView->rectForRow(*indexPath), m_newsTableView.get(), true);
        return;
    }
    ui::View* host = view()->window();
    // Otherwise the sheet shows in the app's window, then this view's window, then this view.
    if (auto* delegate = VantleAppDelegate::appDelegate(); delegate && delegate->window())
        host = delegate->window().get();
    sheet->showInView(host ? host : view().get());
}

// ===== prompts =====

void NewsViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long index) {
    const bool cancel = index == sheet.cancelButtonIndex();
    DataHelper& helper = DataHelper::localHelper();
    switch (sheet.tag()) {
    case kDownloadSheetTag:
        // The record is used only for a confirmed, online download, and cleared either way.
        if (!cancel && m_selectedNewsDict && VantleAppDelegate::hasInternetConnection(true))
            helper.downloadWithNewsDict(m_selectedNewsDict);
        m_selectedNewsDict.reset();
        break;
    case kUpdatedSheetTag:
    case kDeletedSheetTag: {
        // Taken out of the field, so the next sheet starts without it.
        const NewsPtr row = std::move(m_selectedNews);
        m_selectedNews.reset();
        if (!row) break;
        if (!cancel) {
            if (VantleAppDelegate::hasInternetConnection(true)) {
                helper.downloadWithNews(row);
                ZqMusicPlayer::sharedPlayer()->prepareSong(nullptr);
            }
        } else if (sheet.tag() == kUpdatedSheetTag) {
            pushReaderViewControllerWithNews(row, false);
        }
        break;
    }
    default:
        break;
    }
}

void NewsViewController::clickedButtonAtIndex(ui::AlertView& alert, long index) {
    if (index == alert.cancelButtonIndex()) return;
    switch (alert.tag()) {
    case kDownloadFailedAlertTag:
        showDownloadLocationChooser();
        break;
    case kBatchDownloadAlertTag:
        if (VantleAppDelegate::hasInternetConnection(true)) DataHelper::localHelper().batchDownload();
        break;
    case kLoginRequiredAlertTag:
        if (auto* delegate = VantleAppDelegate::appDelegate()) {
            // Button 1 opens the binding screen and button 2 the login screen, in the order the
            // alert was made.
            if (index == 1) delegate->presentBindingViewController();
            if (index == 2) delegate->presentLoginViewController();
        }
        break;
    default:
        break;
    }
}

// ===== folders =====

void NewsViewController::showStoryletFolder() {
    if (AppUserAuthentication::isGuest()) {
        // Guests see every account folder disabled; std::nullopt enables them all again.
        std::vector<std::string> keys;
        for (const auto& f : kFolders)
            if (f.needsAccount) keys.emplace_back(f.key);
        m_folderView->setDisabledFolders(keys);
    } else {
        m_folderView->setDisabledFolders(std::nullopt);
    }
    view()->bringSubviewToFront(m_folderView.get());
    m_folderView->presentFolderView();
    auto weak = weakSelf();
    // While the folder view is open, the right button closes it again.
    setCustomRightButtonWithImage(*this, imageNamed("storylet_list_btn.png"), [weak] {
        if (auto s = weak.lock()) s->hideStoryletFolder();
    });
}

void NewsViewController::hideStoryletFolder() {
    m_folderView->hideFolderView();
    auto weak = weakSelf();
    setCustomRightButtonWithImage(*this, imageNamed("storylet_folder_btn.png"), [weak] {
        if (auto s = weak.lock()) s->showStoryletFolder();
    });
}

void NewsViewController::chooseFolder(StoryletFolder& folder) {
    auto weak = weakSelf();
    // The folder view closes after kHideFolderDelay, whichever way the choice goes.
    performAfterDelay(weak, kHideFolderKey, kHideFolderDelay, [weak] {
        if (auto s = weak.lock()) s->hideStoryletFolder();
    });
    if (AppUserAuthentication::isGuest() && folder.loginRequired()) {
        auto alert = std::make_shared<ui::AlertView>(
            fnd::L("login.require.msg.title"), fnd::L("login.require.label.text"), self(), fnd::L("Cancel"),
            std::vector<std::string>{fnd::L("新規登録（無料）"), fnd::L("ログイン")});
        alert->setTag(kLoginRequiredAlertTag);
        alert->show();
        return;
    }
    // Choosing the shown folder again reloads nothing.
    if (folder.keyName() == m_currentFolderKeyName) return;
    m_currentFolderKeyName = folder.keyName();
    m_currentPageIndex = 0;
    // Another folder starts at its top, not at the place reached in the one before.
    m_newsTableView->setContentOffset(m_newsTableView->minimumContentOffset());
    setFolderTitle(folder.title());
    // Stored for viewDidLoad to pick up on the next start.
    fnd::UserDefaults::standardUserDefaults().setString(kLastStoryletFolderKey, m_currentFolderKeyName);
    folderWillAppear();
}

// ===== the reader =====

void NewsViewController::enterReaderWithNewsID(const std::string& newsID, bool autoPlay) {
    if (auto row = DataHelper::localHelper().newsWithId(newsID)) {
        pushReaderViewControllerWithNews(row, autoPlay);
        return;
    }
    // Nothing stored for it (yet): the request is kept for the reader to pick up.
    m_lastReaderRequest = ReaderRequest{newsID, autoPlay, std::nullopt};
}

void NewsViewController::enterReaderWithNewsID(const std::string& newsID,
                                               const std::shared_ptr<Words>& word) {
    if (auto row = DataHelper::localHelper().newsWithId(newsID))
        pushReaderViewControllerWithNews(row, false, word);
}

void NewsViewController::pushReaderViewControllerWithNews(const NewsPtr& row, bool autoPlay,
                                                          const std::shared_ptr<Words>& word) {
    DataHelper& helper = DataHelper::localHelper();
    const NewsWrapperPtr wrapper = helper.wrapperForNews(row);
    if (!wrapper) return;
    // A storylet with audio makes every audio item of the shown list the player's playlist,
    // starting at this one.
    if (wrapper->hasAudio().value_or(false)) {
        ZqMusicPlayer::Playlist playlist;
        for (const auto& item : helper.allData()) {
            auto w = wrapperForItem(item);
            if (w && w->hasAudio().value_or(false)) playlist.push_back(w);
        }
        auto player = ZqMusicPlayer::sharedPlayer();
        player->stop();
        player->setPlaylist(std::move(playlist), wrapper);
    }
    ReaderRequest request{wrapper->newsID(), autoPlay, word ? word->word() : std::nullopt};
    m_lastReaderRequest = request;
    // A reader opener, when set, replaces the default phone reader push.
    if (m_readerOpener)
        m_readerOpener(request, wrapper);
    else
        ReaderViewController_iPhone::openReader(navigationController(), wrapper, autoPlay, word);
    // Marks the storylet read and flags its wrapper, so its row shows as read.
    if (!row->hasRead().value_or(false)) {
        row->setHasRead(true);
        wrapper->setNeedsUpdate(true);
    }
    // The reader ends this timed event when it closes.
    svc::AnalyticsLog::shared().logEvent(ReaderViewController_iPhone::kUsingReaderEvent, {}, true);
}
