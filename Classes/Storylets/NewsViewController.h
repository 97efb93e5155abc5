// NewsViewController: the root screen of the storylet tab - the storylets of one folder as drawn
// rows, 25 to a page with a load-more row, a folder chooser, pull-to-refresh, search, deleting in
// the downloads folder, downloads and the way into the reader. A folder's pages come from the
// list-page cache at once; the service is asked again only when the folder's last fetch is older
// than 30 minutes (30 seconds for a pull). Service calls run on background threads of their own and
// hand their results to the main thread, where the current folder and page decide whether they
// change what is shown. Main thread only; owned by the storylet tab's navigation controller for the
// life of the application.
#pragma once

#include "Classes/App/TabRootScreen.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/LoadMoreCellView.h"
#include "Classes/Storylets/NewsCellView.h"
#include "Classes/Storylets/NewsFooterView.h"
#include "Classes/Storylets/RefreshHeaderView.h"
#include "Classes/Storylets/StoryletFolderView.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/TableView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NewsViewController : public TabRootScreen,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public ui::SearchBarDelegate,
                           public ui::ActionSheetDelegate,
                           public ui::AlertViewDelegate {
public:
    // Prompt tags.
    static constexpr long kDownloadSheetTag = 1024;
    static constexpr long kUpdatedSheetTag = 1026;
    static constexpr long kDeletedSheetTag = 1027;
    static constexpr long kDownloadFailedAlertTag = 2012;
    static constexpr long kBatchDownloadAlertTag = 2013;
    static constexpr long kLoginRequiredAlertTag = 2015;
    // The download location's row in the settings description.
    static constexpr int kDownloadLocationMainIndex = 1;
    static constexpr int kDownloadLocationRow = 1;

    // User-defaults keys.
    static constexpr const char* kLastStoryletFolderKey = "LastStoryletFolder";
    static constexpr const char* kLastUpdatedDatePrefix = "NewsLastUpdatedDate";
    static constexpr const char* kLatestSearchStringKey = "LastestSearchString";

    static constexpr const char* kDefaultFolder = "voa_special";
    static constexpr long kPageSize = 25;
    static constexpr double kStaleSeconds = 1800;
    static constexpr double kForcedStaleSeconds = 30;
    static constexpr double kNeverFetchedAge = 2592000; // a folder never fetched counts as 30 days old
    static constexpr double kPullThreshold = -65;
    static constexpr double kLoadingInset = 60;
    static constexpr double kSectionHeaderHeight = 45;

    NewsViewController();
    ~NewsViewController() override;
    std::string iconImageName() const override { return "tabbar_home.png"; }

    // --- the reader ---
    // Opens the reader on the current user's stored storylet (playing at once with autoPlay).
    void enterReaderWithNewsID(const std::string& newsID, bool autoPlay);
    void enterReaderWithNewsID(const std::string& newsID, const std::shared_ptr<Words>& word);
    void pushReaderViewControllerWithNews(const NewsPtr& row, bool autoPlay,
                                          const std::shared_ptr<Words>& word = nullptr);
    // Every opening of the reader ends here (the reader screen is pushed by readerOpener).
    struct ReaderRequest {
        std::string newsID;
        bool autoPlay = false;
        std::optional<std::string> word;
    };
    const std::optional<ReaderRequest>& lastReaderRequest() const { return m_lastReaderRequest; }
    // Pushes the reader for a request; unset, the request is only remembered.
    void setReaderOpener(std::function<void(const ReaderRequest&, const NewsWrapperPtr&)> opener) {
        m_readerOpener = std::move(opener);
    }

    // --- state ---
    const std::string& currentFolderKeyName() const { return m_currentFolderKeyName; }
    const std::string& folderTitle() const { return m_folderTitle; }
    void setFolderTitle(std::string title);
    unsigned long currentPageIndex() const { return m_currentPageIndex; }
    unsigned long deletedCount() const { return m_deletedCount; }
    bool reloading() const { return m_reloading; }
    const StoryletRecordPtr& selectedNewsDict() const { return m_selectedNewsDict; }
    const NewsPtr& selectedNews() const { return m_selectedNews; }
    // The fetch time of a folder (30 days ago when never fetched).
    static fnd::Date lastUpdatedDate(const std::string& folderKey);
    // The chooser's folders in their order (localised titles).
    static std::vector<StoryletFolderDescription> folders();
    static bool folderNeedsAccount(const std::string& folderKey);

    // The views (loading the screen's view first).
    ui::TableView& newsTableView();
    StoryletFolderView& folderView();
    RefreshHeaderView& refreshHeaderView();
    NewsFooterView& newsFooterView();
    ui::SearchBar& searchBar();
    bool searchDisplayActive() const { return m_searchDisplayActive; }

    // --- actions ---
    void showStoryletFolder();
    void hideStoryletFolder();
    void chooseFolder(StoryletFolder& folder);
    void toggleEditMode();
    void folderWillAppear();
    void reloadTable();
    void prepareNewsForFolderKeyName(const std::string& folderKey, long page, bool forceFetch);
    void searchNews(const std::string& text, long page, bool useCache);
    void jobsAfterRefreshList(const std::string& folderKey, bool updateTimestamp = false);
    void refreshHeaderDidUpdated(const std::string& folderKey, bool succeed);
    void tryBatchDownload();
    void showReDownloadActionSheet(const NewsPtr& row, ui::IndexPath indexPath, bool isUpdated);
    // Pushes the settings' download-location choice (the answer "Yes" to the download failure).
    void showDownloadLocationChooser();

    // --- view controller ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- table ---
    long numberOfRows(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath ip) override;
    bool canEditRow(ui::TableView&, ui::IndexPath ip) override;
    bool implementsCommitEditing() const override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, ui::IndexPath ip) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override {
        return NewsCellView::kCellHeight;
    }
    std::optional<double> heightForHeader(ui::TableView&, long section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, long section) override;
    void didSelectRow(ui::TableView&, ui::IndexPath ip) override;
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, ui::IndexPath ip) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    // The row index of the load-more row, when there is one.
    std::optional<long> loadMoreRow();

    // --- search bar ---
    void textDidBeginEditing(ui::SearchBar&) override;
    void searchButtonClicked(ui::SearchBar&) override;
    void cancelButtonClicked(ui::SearchBar&) override;

    // --- prompts ---
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override;

private:
    std::shared_ptr<NewsViewController> self();
    std::weak_ptr<NewsViewController> weakSelf();
    NewsWrapperPtr wrapperForItem(const StoryletListItem& item);
    bool isDownloadsFolder() const;
    bool hasPullToRefresh() const;
    void setLastUpdatedDateNow(const std::string& folderKey);
    void updateEditButton();
    void clampScrollOffset();
    void showActionSheet(const std::string& title, long tag, const std::string& destructive,
                         std::optional<ui::IndexPath> from);
    void loadMore(ui::IndexPath ip);
    void startPullRefresh();
    void endSearchDisplay();
    void downloadEnded();

    // Background work and its main-thread halves. The background halves hold the screen only
    // weakly, so the screen is never destroyed off the main thread.
    static void fetchNewsFeed(const std::weak_ptr<NewsViewController>& weak, const std::string& folderKey,
                              const std::string& searchText, long startPage, long endPage);
    void newsFeedFetched(std::vector<fnd::Json> pages, const std::string& folderKey, long startPage,
                         long endPage);
    void newsFeedFetchingFailed(const std::string& folderKey, long endPage);
    static void refreshDownloadedNews(const std::weak_ptr<NewsViewController>& weak,
                                      const std::vector<std::string>& ids);
    void downloadedNewsFeedFetched(const fnd::Json& records);
    static void fetchSearchResult(const std::weak_ptr<NewsViewController>& weak, const std::string& text,
                                  long page, bool useCache);
    void searchResultFetched(fnd::Json records, const std::string& text, long page, bool useCache);

    std::shared_ptr<ui::TableView> m_newsTableView;
    StoryletRecordPtr m_selectedNewsDict;
    NewsPtr m_selectedNews;
    std::string m_currentFolderKeyName;
    std::string m_folderTitle;
    std::shared_ptr<StoryletFolderView> m_folderView;
    std::shared_ptr<RefreshHeaderView> m_refreshHeaderView;
    bool m_reloading = false;
    std::shared_ptr<NewsFooterView> m_newsFooterView;
    unsigned long m_currentPageIndex = 0;
    unsigned long m_deletedCount = 0;
    std::shared_ptr<ui::SearchBar> m_searchBar;
    std::shared_ptr<ui::View> m_searchCover;
    bool m_searchDisplayActive = false;
    std::shared_ptr<ui::ImageView> m_backgroundImageView;

    std::optional<ReaderRequest> m_lastReaderRequest;
    std::function<void(const ReaderRequest&, const NewsWrapperPtr&)> m_readerOpener;
    std::unique_ptr<fnd::ObserverToken> m_downloadEndObserver;
    std::unique_ptr<fnd::ObserverToken> m_backgroundObserver;
};
