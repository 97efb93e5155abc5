// The storylet list screen against the loopback service over real HTTP, with a real object store
// and the manual clock: when the service is asked, what a late answer may change, the downloads
// folder's paging and deleting, search, the prompts and the way into the reader.
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/Reader/CachedImageView.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Classes/Settings/SettingsMultiViewController.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "NewsListTestSupport.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/UI/TouchInjector.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace storylet_test;

std::vector<std::string> shownIds() {
    std::vector<std::string> ids;
    for (const auto& item : DataHelper::localHelper().allData()) {
        if (const auto* r = std::get_if<StoryletRecordPtr>(&item))
            ids.push_back((**r)["id"].get<std::string>());
        if (const auto* n = std::get_if<NewsPtr>(&item)) ids.push_back((*n)->newsID().value_or(""));
    }
    return ids;
}

TEST_F(NewsListTest, TheFirstLaunchFetchesOnePageAndAReopeningWithinHalfAnHourAsksNothing) {
    openScreen();
    EXPECT_EQ(screen->currentFolderKeyName(), "voa_special");
    ASSERT_TRUE(waitForRows(26)) << rows();
    auto requests = listRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(queryValue(requests[0], "source"), "voa_special");
    EXPECT_EQ(queryValue(requests[0], "page"), "1"); // the service counts pages from 1
    EXPECT_EQ(screen->loadMoreRow(), 25);

    advance(1700);
    reopen();
    ASSERT_TRUE(waitForWorkToEnd());
    EXPECT_EQ(listRequests().size(), 1u);
    EXPECT_EQ(rows(), 26);

    advance(200); // past 1,800 seconds: the folder is stale again
    reopen();
    EXPECT_TRUE(runUntil([&] { return listRequests().size() == 2; }, testing_support::kHungAfterSeconds));
}

TEST_F(NewsListTest, PullToRefreshAsksOnceWithinThirtySecondsAndTheHeaderComesBack) {
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    advance(31);
    auto& header = screen->refreshHeaderView();

    pullToRefresh();
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Loading);
    EXPECT_EQ(screen->newsTableView().contentInset().top, NewsViewController::kLoadingInset);
    ASSERT_TRUE(runUntil([&] { return listRequests().size() == 2 && !screen->reloading(); },
                         testing_support::kHungAfterSeconds));
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Normal);
    EXPECT_EQ(screen->newsTableView().contentInset().top, 0);

    // Within 30 seconds of that fetch: the cache is shown and the header resets one second later.
    advance(10);
    pullToRefresh();
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Loading);
    advance(0.9);
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Loading);
    advance(0.2);
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Normal);
    EXPECT_EQ(screen->newsTableView().contentInset().top, 0);
    ASSERT_TRUE(waitForWorkToEnd());
    EXPECT_EQ(listRequests().size(), 2u);
}

// How many pixels of a band of the window's picture (scale 2; window points) carry the header's
// grey text (grey 0.4) or its spinner.
int headerInkPixels(const gfx::Image& shot, const gfx::Rect& band) {
    int ink = 0;
    for (int y = int(band.minY() * 2); y < int(band.maxY() * 2); ++y)
        for (int x = int(band.minX() * 2); x < int(band.maxX() * 2); ++x) {
            const auto p = shot.pixel(x, y);
            const int r = p.r, g = p.g, b = p.b;
            if (std::abs(r - g) < 8 && std::abs(g - b) < 8 && r > 70 && r < 140) ++ink;
        }
    return ink;
}

// A pull by a finger, as the user makes it: when the finger lets go, the list comes to rest with the
// header open above its first row, showing "Loading..." and its spinner, for as long as the refresh
// runs (the service holds its reply); the section header stays above the first row; when the
// refresh ends, the list goes back up and the header out of sight.
TEST_F(NewsListTest, APullByAFingerHoldsTheLoadingHeaderOpenUntilTheRefreshEnds) {
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    advance(31);
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "hold"}, {"count", 1}, {"prefix", "/api/v1/storylets.json"}}));
    auto& table = screen->newsTableView();
    auto& header = screen->refreshHeaderView();
    const double top = table.convertRectTo(table.bounds(), nullptr).minY();
    const gfx::Rect status{60, top + 12, 200, 20}; // where the header's status line shows when open
    const gfx::Rect spinner{17, top + 16, 20, 20};

    ui::TouchInjector finger(window.get());
    finger.drag({160, top + 40}, {160, top + 260}, 20, 0.03);
    ASSERT_EQ(header.state(), RefreshHeaderView::State::Loading);
    advance(2); // longer than any motion after a drag
    ASSERT_TRUE(screen->reloading()) << "the reply is still held";
    EXPECT_EQ(table.contentOffset().y, -NewsViewController::kLoadingInset);
    EXPECT_EQ(header.statusLabel().text(), "Loading...");
    const gfx::Image open = window->render(2);
    EXPECT_TRUE(open.writePNG(pngDir() / "pull-loading.png"));
    EXPECT_GT(headerInkPixels(open, status), 40) << "the status line shows";
    EXPECT_GT(headerInkPixels(open, spinner), 10) << "the spinner shows";
    // The section header stands on the first row's top, not over it.
    const gfx::Rect firstRow = table.convertRectTo(table.rectForRow({0, 0}), nullptr);
    EXPECT_EQ(firstRow.minY(),
              top + NewsViewController::kLoadingInset + NewsViewController::kSectionHeaderHeight);

    ASSERT_TRUE(s_double->waitForHeldReplies());
    ASSERT_EQ(s_double->releaseHeld("/api/v1/storylets.json"), 1);
    ASSERT_TRUE(runUntil([&] { return !screen->reloading(); }, testing_support::kHungAfterSeconds));
    advance(1);
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Normal);
    EXPECT_EQ(table.contentInset().top, 0);
    EXPECT_EQ(table.contentOffset().y, 0);
    const gfx::Image closed = window->render(2);
    EXPECT_TRUE(closed.writePNG(pngDir() / "pull-ended.png"));
    EXPECT_LT(headerInkPixels(closed, spinner), 10) << "the header is out of sight";
}

TEST_F(NewsListTest, LeavingWhileAForcedRefreshWaitsEndsTheRefresh) {
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    advance(5);
    pullToRefresh(); // within 30 s: waits one second for its end
    ASSERT_EQ(screen->refreshHeaderView().state(), RefreshHeaderView::State::Loading);
    screen->beginAppearanceTransition(false, false);
    screen->endAppearanceTransition();
    EXPECT_EQ(screen->refreshHeaderView().state(), RefreshHeaderView::State::Normal);
    EXPECT_EQ(screen->newsTableView().contentInset().top, 0);
    EXPECT_FALSE(screen->reloading());
}

TEST_F(NewsListTest, AStaleFolderShowingPageTwoFetchesPagesZeroToTwoInOneRun) {
    fnd::Json many = folderRecords("voa_special", 2001, 80, clock().now());
    ASSERT_TRUE(s_double->control("storylets", many));
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    auto& table = screen->newsTableView();
    screen->didSelectRow(table, {0, 25});
    ASSERT_TRUE(waitForRows(51));
    screen->didSelectRow(table, {0, 50});
    ASSERT_TRUE(waitForRows(76));
    ASSERT_EQ(listRequests().size(), 3u);
    EXPECT_EQ(shownIds().size(), 75u);
    EXPECT_EQ(shownIds()[25], "2026"); // no page twice

    advance(1801);
    s_double->reset();
    reopen();
    ASSERT_TRUE(runUntil([&] { return listRequests().size() == 3; }, testing_support::kHungAfterSeconds));
    std::vector<std::string> pages;
    for (const auto& r : listRequests())
        pages.push_back(queryValue(r, "page"));
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(waitForRows(76));
}

// A list reply that is no list page must not replace the good page kept from before with nothing:
// the page stays shown and kept, and the refresh ends as a failed one (the folder's time of the
// last update stays where it was).
TEST_F(NewsListTest, AMalformedListReplyKeepsTheCachedPage) {
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    auto& helper = DataHelper::localHelper();
    helper.waitForPageCacheWrites();
    const auto kept = StoryletListPageCache::readFile("voa_special", 0);
    ASSERT_TRUE(kept && kept->size() == 25u);
    const fnd::Date updated = NewsViewController::lastUpdatedDate("voa_special");

    struct Story {
        const char* name;
        fnd::Json body;
    };
    const std::vector<Story> stories = {
        {"an object", {{"a", 1}}},
        {"a list without one usable record",
         fnd::Json::array({{{"id", "../etc"}}, {{"title", "no id"}}, 5, nullptr, "text"})},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        advance(31);
        s_double->reset();
        ASSERT_TRUE(s_double->control(
            "mode",
            {{"mode", "json"}, {"body", story.body}, {"count", 1}, {"prefix", "/api/v1/storylets.json"}}));
        pullToRefresh();
        ASSERT_TRUE(runUntil([&] { return listRequests().size() == 1 && !screen->reloading(); },
                             testing_support::kHungAfterSeconds));
        ASSERT_TRUE(waitForWorkToEnd());
        EXPECT_EQ(rows(), 26);
        ASSERT_FALSE(shownIds().empty());
        EXPECT_EQ(shownIds().front(), "2001");
        EXPECT_EQ(NewsViewController::lastUpdatedDate("voa_special"), updated) << "not counted as fetched";
        helper.waitForPageCacheWrites();
        EXPECT_EQ(StoryletListPageCache::readFile("voa_special", 0), kept);
        EXPECT_EQ(screen->refreshHeaderView().state(), RefreshHeaderView::State::Normal);
    }
}

TEST_F(NewsListTest, AFetchThatReturnsAfterAFolderSwitchOnlyFillsTheCache) {
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "hold"}, {"count", 1}, {"prefix", "/api/v1/storylets.json"}}));
    openScreen();
    ASSERT_TRUE(s_double->waitForHeldReplies());
    choose("voa_standard");
    ASSERT_EQ(screen->currentFolderKeyName(), "voa_standard");
    ASSERT_EQ(s_double->releaseHeld("/api/v1/storylets.json"), 1);
    ASSERT_TRUE(
        runUntil([&] { return DataHelper::localHelper().cacheFileExistsForFolderKeyName("voa_special", 0); },
                 testing_support::kHungAfterSeconds));
    ASSERT_TRUE(waitForRows(5));
    ASSERT_TRUE(waitForWorkToEnd()); // the late reply has done all it will
    for (const auto& id : shownIds())
        EXPECT_EQ(id.substr(0, 1), "3") << id;
    EXPECT_EQ(rows(), 5);
}

TEST_F(NewsListTest, TheDownloadsFolderPagesByTwentyFiveAndADeleteKeepsTheLoadMoreRow) {
    for (int i = 0; i < 30; ++i) {
        const std::string id = std::to_string(4001 + i);
        storeRow(id, clock().now().addingSeconds(-60.0 * i), true);
        writeFiles(id);
    }
    openScreen();
    choose(DataHelper::kMyDownloadsFolder);
    EXPECT_EQ(rows(), 26);
    EXPECT_EQ(screen->loadMoreRow(), 25);

    auto& table = screen->newsTableView();
    EXPECT_EQ(screen->editingStyleForRow(table, {0, 0}), ui::TableViewCellEditingStyle::Delete);
    screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_EQ(screen->deletedCount(), 1u);
    EXPECT_EQ(rows(), 25);
    EXPECT_EQ(screen->loadMoreRow(), 24);

    screen->didSelectRow(table, {0, 24});
    EXPECT_EQ(rows(), 29);
    EXPECT_FALSE(screen->loadMoreRow());
}

TEST_F(NewsListTest, AQueuedStoryletIsNotDeletedFromTheDownloadsFolder) {
    storeRow("4001", clock().now(), true);
    writeFiles("4001");
    openScreen();
    choose(DataHelper::kMyDownloadsFolder);
    ASSERT_EQ(rows(), 1);
    auto wrapper = helper().cachedWrapper("4001");
    ASSERT_TRUE(wrapper);
    wrapper->setInQueue(true);
    auto& table = screen->newsTableView();
    EXPECT_EQ(screen->editingStyleForRow(table, {0, 0}), ui::TableViewCellEditingStyle::None);
    screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(hasFile("4001.mp3"));
    wrapper->setInQueue(false);
}

TEST_F(NewsListTest, TappingRowsWhileTheQueueRuns) {
    // 2003 was downloaded earlier and is being fetched again.
    auto again = storeRow("2003", clock().now(), true);
    writeFiles("2003");
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    // The service holds the first download's replies, so the others wait in the queue behind it.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", "/api/v1/storylets/2001/"}}));
    auto record = [&](long row) { return std::get<StoryletRecordPtr>(helper().allData()[std::size_t(row)]); };
    helper().downloadWithNewsDict(record(0));
    helper().downloadWithNewsDict(record(1));
    helper().downloadWithNews(again);
    auto first = helper().cachedWrapper("2001");
    auto second = helper().cachedWrapper("2002");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(runUntil([&] { return first->downloading(); }, testing_support::kHungAfterSeconds));
    ASSERT_TRUE(second->inQueue());
    ASSERT_FALSE(second->downloading());
    ASSERT_EQ(helper().taskCount(), 3);

    struct Case {
        const char* name;
        long row;
        bool prompt;            // the download prompt comes
        bool downloadingNotice; // the "Downloading..." pop-up comes instead of the reader
    };
    const Case cases[] = {
        {"downloading: nothing", 0, false, false},
        {"queued, not started: the prompt again", 1, true, false},
        {"downloaded, its files being fetched again", 2, false, true},
    };
    auto& table = screen->newsTableView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->didSelectRow(table, {0, c.row});
        runUntilIdle();
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), c.prompt ? 1u : 0u);
        EXPECT_FALSE(screen->lastReaderRequest()) << "no reader on a storylet under way";
        auto notice = NonblockingAlertView::currentAlert();
        EXPECT_EQ(notice && notice->label() && notice->label()->text() == "Downloading...",
                  c.downloadingNotice);
        if (c.prompt) {
            EXPECT_EQ(sheets[0]->tag(), NewsViewController::kDownloadSheetTag);
            sheets[0]->tapButton(sheets[0]->destructiveButtonIndex());
            advance(ui::kActionSheetAnimationDuration + 0.1);
            EXPECT_EQ(helper().taskCount(), 3) << "queued once";
            EXPECT_FALSE(screen->selectedNewsDict());
        }
        advance(10); // the pop-up hides itself
    }
    s_double->reset(); // the held replies go
    ASSERT_TRUE(runUntil([&] { return !helper().isDownloading(); }, testing_support::kHungAfterSeconds));
    EXPECT_EQ(s_double->requestsTo("/api/v1/storylets/2002/timeline.json").size(), 1u);
}

// How many pixels differ between two pictures (scale 2) in a rect of window points.
int changedPixels(const gfx::Image& a, const gfx::Image& b, const gfx::Rect& r) {
    int changed = 0;
    for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
        for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 48) ++changed;
        }
    return changed;
}

// "Download again" on a downloaded row that the service updated: the row shows the new download
// under way (the spinning pie where its arrow stood, then its progress) while the old files stay
// in place and usable; once the new files are in, the row is a downloaded one again.
TEST_F(NewsListTest, DownloadingAgainShowsItsProgressOnTheRowWhileTheOldFilesStay) {
    auto row = storeRow("2003", clock().now(), true);
    row->setUpdated(true);
    ASSERT_TRUE(context().save());
    writeFiles("2003");
    openScreen();
    choose(DataHelper::kMyDownloadsFolder);
    ASSERT_EQ(rows(), 1);
    ASSERT_TRUE(waitForWorkToEnd()); // the downloaded rows' refresh has landed
    auto& table = screen->newsTableView();
    auto cell = std::dynamic_pointer_cast<NewsCellView>(table.cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->panelState(), NewsCellView::PanelState::Hidden);
    const gfx::Rect rightEnd = table.convertRectTo(table.rectForRow({0, 0}), nullptr).insetBy(0, 20);
    const gfx::Rect panel{rightEnd.maxX() - 35, rightEnd.minY(), 35, rightEnd.height()};
    const gfx::Image before = window->render(2);

    // The service holds the new files for a while.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", "/api/v1/storylets/2003/"}}));
    screen->didSelectRow(table, {0, 0});
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0]->tag(), NewsViewController::kUpdatedSheetTag);
    sheets[0]->tapButton(sheets[0]->destructiveButtonIndex());
    advance(ui::kActionSheetAnimationDuration + 0.1);
    auto wrapper = helper().cachedWrapper("2003");
    ASSERT_TRUE(wrapper);
    ASSERT_TRUE(runUntil([&] { return wrapper->downloading(); }, testing_support::kHungAfterSeconds));
    // The row hears of the download through the main loop: it shows it when that has come round.
    ASSERT_TRUE(runUntil([&] {
        const auto busy = cell->panelState();
        return busy == NewsCellView::PanelState::Waiting || busy == NewsCellView::PanelState::Progress;
    }));
    EXPECT_TRUE(cell->downloadButton().isHidden());
    const gfx::Image during = window->render(2);
    EXPECT_TRUE(during.writePNG(pngDir() / "download-again.png"));
    EXPECT_GT(changedPixels(before, during, panel), 100) << "the row's right end shows the pie";
    EXPECT_TRUE(hasFile("2003.mp3"));
    EXPECT_TRUE(hasFile("2003.txt"));
    EXPECT_TRUE(row->hasDownloaded().value_or(false)) << "the old files still serve";

    s_double->reset(); // the held replies go
    ASSERT_TRUE(runUntil([&] { return !helper().isDownloading(); }, testing_support::kHungAfterSeconds));
    EXPECT_TRUE(runUntil([&] { return cell->panelState() == NewsCellView::PanelState::Hidden; }));
    EXPECT_FALSE(row->updated().value_or(true));
}

// On a tablet the download offer stands beside the tapped row and points at it; on a phone it slides
// up from the bottom of the window.
TEST_F(NewsListTest, OnATabletTheDownloadOfferPointsAtTheTappedRow) {
    for (const bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        ui::applyDeviceProfile(tablet ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
        openScreen();
        choose("voa_special");
        ASSERT_TRUE(waitForRows(26));
        auto& table = screen->newsTableView();
        screen->didSelectRow(table, {0, 2});
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        advance(ui::kActionSheetAnimationDuration + 0.1);
        const gfx::Rect row = table.convertRectTo(table.rectForRow({0, 2}), nullptr);
        if (tablet) {
            ASSERT_FALSE(sheets[0]->anchorRect().isNull());
            EXPECT_NEAR(sheets[0]->anchorRect().midY(), row.midY(), 1);
            const gfx::Rect f = sheets[0]->frame();
            EXPECT_TRUE(f.minY() >= row.maxY() - 1 || f.maxY() <= row.minY() + 1) << "beside the row";
        } else {
            EXPECT_TRUE(sheets[0]->anchorRect().isNull());
            EXPECT_EQ(sheets[0]->frame().maxY(), ui::Screen::mainScreen().bounds().maxY());
        }
        sheets[0]->tapButton(sheets[0]->cancelButtonIndex());
        advance(ui::kActionSheetAnimationDuration + 0.1);
        closeScreen();
    }
}

TEST_F(NewsListTest, CancelOnTheUpdatedPromptOpensTheReaderAndOnTheDeletedPromptDoesNothing) {
    struct Case {
        const char* name;
        bool updated;
        bool timelineFile;
        long tag;
        bool opensReader;
    };
    const Case cases[] = {
        {"updated", true, true, NewsViewController::kUpdatedSheetTag, true},
        {"files missing", false, false, NewsViewController::kDeletedSheetTag, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(5001 + n++);
        auto row = storeRow(id, clock().now(), true);
        row->setUpdated(c.updated);
        writeFiles(id, true, c.timelineFile);
        openScreen();
        choose(DataHelper::kMyDownloadsFolder);
        ASSERT_EQ(rows(), n);
        const auto ids = shownIds();
        const long index = long(std::find(ids.begin(), ids.end(), id) - ids.begin());
        screen->didSelectRow(screen->newsTableView(), {0, index});
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->tag(), c.tag);
        sheets[0]->tapButton(sheets[0]->cancelButtonIndex());
        advance(ui::kActionSheetAnimationDuration + 0.1);
        EXPECT_EQ(screen->lastReaderRequest().has_value(), c.opensReader);
        if (c.opensReader) {
            EXPECT_EQ(screen->lastReaderRequest()->newsID, id);
        }
        EXPECT_FALSE(screen->selectedNews());
        closeScreen();
    }
}

TEST_F(NewsListTest, ASearchWithoutResultsShowsThePopUpOnceAndTheFolderLaterAsksNothing) {
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    choose(DataHelper::kSearchFolder);
    EXPECT_EQ(screen->newsFooterView().frame().height(), screen->newsTableView().bounds().height());
    s_double->reset();
    screen->searchBar().setText("zzz");
    screen->searchButtonClicked(screen->searchBar());
    ASSERT_TRUE(runUntil([&] { return NonblockingAlertView::currentAlert() != nullptr; },
                         testing_support::kHungAfterSeconds));
    EXPECT_NE(NonblockingAlertView::currentAlert()->label()->text().find("did not match"), std::string::npos);
    EXPECT_EQ(s_double->requestsTo("/api/v1/storylets/search.json").size(), 1u);
    EXPECT_EQ(
        fnd::UserDefaults::standardUserDefaults().stringForKey(NewsViewController::kLatestSearchStringKey),
        "zzz");
    advance(10); // the pop-up hides itself
    EXPECT_EQ(NonblockingAlertView::currentAlert(), nullptr);

    choose("voa_special");
    choose(DataHelper::kSearchFolder);
    ASSERT_TRUE(waitForWorkToEnd());
    EXPECT_EQ(s_double->requestsTo("/api/v1/storylets/search.json").size(), 1u);
    EXPECT_EQ(NonblockingAlertView::currentAlert(), nullptr);
    EXPECT_EQ(screen->folderTitle(), "Search results for \"zzz\"");
}

TEST_F(NewsListTest, BackFromTheReaderTheSearchResultsStandAsFarAsTheyWereShown) {
    storeRow("2040", clock().now(), true); // downloaded earlier; found on the second page
    writeFiles("2040");
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    choose(DataHelper::kSearchFolder);
    screen->searchBar().setText("Title");
    screen->searchButtonClicked(screen->searchBar());
    ASSERT_TRUE(waitForRows(26));
    auto& table = screen->newsTableView();
    screen->didSelectRow(table, {0, 25}); // load more
    ASSERT_TRUE(waitForRows(51));
    const auto ids = shownIds();
    const long index = long(std::find(ids.begin(), ids.end(), "2040") - ids.begin());
    ASSERT_EQ(index, 39);
    const double offset = 30 * NewsCellView::kCellHeight;
    table.setContentOffset({0, offset});
    runUntilIdle();

    svc::AnalyticsLog::shared().reset();
    screen->didSelectRow(table, {0, index});
    advance(kSettleSeconds);
    ASSERT_NE(dynamic_cast<ReaderViewController_iPhone*>(navigation->topViewController()), nullptr);
    advance(60); // reading
    navigation->popViewController(true);
    advance(kSettleSeconds);
    ASSERT_EQ(navigation->topViewController(), screen.get());

    EXPECT_EQ(screen->currentPageIndex(), 1u);
    EXPECT_EQ(rows(), 51) << "both pages, from the cache";
    EXPECT_EQ(shownIds().size(), 50u);
    EXPECT_EQ(table.contentOffset().y, offset) << "the place is kept";
    EXPECT_FALSE(table.visibleCells().empty());
    EXPECT_TRUE(window->snapshot(2).writePNG(pngDir() / "search-page-two-after-reader.png"));

    // The time in the reader is what "using reader" counts, from the push to the pop.
    std::vector<double> durations;
    for (const auto& e : svc::AnalyticsLog::shared().entries())
        if (e.value("kind", "") == "timedEnd" && e.value("name", "") == "using reader")
            durations.push_back(e.value("duration", 0.0));
    ASSERT_EQ(durations.size(), 1u);
    EXPECT_GE(durations[0], 60.0);
    EXPECT_LE(durations[0], 60.0 + 2 * kSettleSeconds);
}

TEST_F(NewsListTest, AShorterListIsNotLeftScrolledPastItsEnd) {
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    auto& table = screen->newsTableView();
    screen->didSelectRow(table, {0, 25});
    ASSERT_TRUE(waitForRows(51));
    auto scrollToTheEnd = [&] {
        table.setContentOffset(table.maximumContentOffset());
        runUntilIdle();
        ASSERT_GT(table.contentOffset().y, 20 * NewsCellView::kCellHeight);
    };
    scrollToTheEnd();

    // The folder went stale and the service has fewer storylets now: the pages fetched again when
    // the list comes back make a shorter list, and the place is past its end.
    fnd::Json fewer = folderRecords("voa_special", 2001, 30, clock().now());
    for (auto& r : folderRecords("voa_standard", 3001, 5, clock().now()))
        fewer.push_back(r);
    ASSERT_TRUE(s_double->control("storylets", fewer));
    advance(1801);
    reopen();
    ASSERT_TRUE(waitForRows(30));
    EXPECT_LE(table.contentOffset().y, table.maximumContentOffset().y);
    EXPECT_FALSE(table.visibleCells().empty());
    EXPECT_TRUE(window->snapshot(2).writePNG(pngDir() / "shorter-list.png"));

    // Another folder starts at its top.
    scrollToTheEnd();
    choose("voa_standard");
    ASSERT_TRUE(waitForRows(5));
    EXPECT_EQ(table.contentOffset().y, table.minimumContentOffset().y);
    EXPECT_EQ(table.visibleCells().size(), 5u);
}

TEST_F(NewsListTest, TheDownloadFailureAlertComesOnceAndThePopUpAfterwards) {
    openScreen();
    for (int run = 0; run < 2; ++run) {
        auto w = helper().wrapperForNewsDict(share(makeRecord("6001", clock().now())));
        ASSERT_TRUE(w);
        helper().setTaskCount(1); // one queued download, which fails and leaves the queue idle
        helper().downloadFailed(w, fnd::Error{"test", 1, "failed"});
        runUntilIdle();
    }
    ASSERT_EQ(m_log.alerts.size(), 1u);
    EXPECT_EQ(m_log.alerts[0].tag, NewsViewController::kDownloadFailedAlertTag);
    EXPECT_EQ(m_log.popups.size(), 1u);
}

TEST_F(NewsListTest, YesOnTheDownloadFailureOpensTheLocationChoice) {
    openScreen();
    // The alert as the application shows it.
    StoryletPlatformHooks hooks = helper().hooks();
    hooks.showDownloadFailedAlert = DataHelper::showDownloadFailedAlertView;
    helper().setHooks(hooks);
    auto failOnce = [&] {
        fnd::UserDefaults::standardUserDefaults().setBool(DataHelper::kSetDownloadLocationInfoShowedKey,
                                                          false);
        auto w = helper().wrapperForNewsDict(share(makeRecord("6101", clock().now())));
        helper().setTaskCount(1);
        helper().downloadFailed(w, fnd::Error{"test", 1, "failed"});
        runUntilIdle();
        auto alerts = ui::AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        return alerts.empty() ? nullptr : alerts.front();
    };

    // "No" leaves the list where it is.
    auto alert = failOnce();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), NewsViewController::kDownloadFailedAlertTag);
    alert->tapButton(alert->cancelButtonIndex());
    advance(kSettleSeconds);
    EXPECT_EQ(navigation->topViewController(), screen.get());

    // "Yes" pushes the settings' location list, titled and sectioned as the settings tab has it.
    alert = failOnce();
    ASSERT_TRUE(alert);
    alert->tapButton(1);
    advance(kSettleSeconds);
    auto* chooser = dynamic_cast<SettingsCDNLocationViewController*>(navigation->topViewController());
    ASSERT_NE(chooser, nullptr);
    const SettingRow row = *SettingsDescription::getSettingDictionaryFrom(1, 1);
    const std::string label = row.at("Label").asString().value_or("");
    const std::string sub = row.count("SubLabel") ? row.at("SubLabel").asString().value_or("") : "";
    EXPECT_EQ(chooser->title(), fnd::L(label));
    EXPECT_EQ(chooser->sectionsArray(), std::vector<std::string>{sub.empty() ? label : sub});
    EXPECT_EQ(chooser->tableStyle(), ui::TableViewStyle::Grouped);
    EXPECT_EQ(chooser->tableData(), row);

    // A choice there takes effect as in the settings tab: the service is told, the choice stored,
    // and the list comes back.
    ASSERT_TRUE(runUntil([&] { return chooser->loadingView() && chooser->loadingView()->isHidden(); },
                         testing_support::kHungAfterSeconds));
    chooser->didSelectRow(*chooser->tableView(), {0, 1});
    ASSERT_TRUE(runUntil([&] { return !s_double->requestsTo("/api/v1/users/change_location.json").empty(); },
                         testing_support::kHungAfterSeconds));
    fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds);
    advance(kSettleSeconds);
    const auto sent = s_double->requestsTo("/api/v1/users/change_location.json");
    ASSERT_EQ(sent.size(), 1u);
    const std::string body = fnd::base64Decode(sent[0]["body_b64"].get<std::string>()).value_or("");
    EXPECT_EQ(fnd::Json::parse(body, nullptr, false), (fnd::Json{{"location", "china"}}));
    EXPECT_EQ(fnd::UserDefaults::standardUserDefaults().stringForKey(row.at("Key").asString().value_or("")),
              "1");
    EXPECT_EQ(navigation->topViewController(), screen.get());
}

TEST_F(NewsListTest, AGuestSeesAccountFoldersDimmedAndStaysInTheFolder) {
    signIn("guest1", kTokenA);
    AppUserAuthentication::saveUserId("guest1", kTokenA,
                                      UIDeviceIdentifierAddition::uniqueDeviceIdentifier() + "@guest.vantle",
                                      std::nullopt, std::nullopt);
    ASSERT_TRUE(AppUserAuthentication::isGuest());
    openScreen();
    screen->showStoryletFolder();
    for (const auto& b : screen->folderView().folderButtons())
        EXPECT_EQ(b->alpha(), NewsViewController::folderNeedsAccount(b->keyName()) ? 0.5 : 1.0)
            << b->keyName();
    choose("#popular");
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->tag(), NewsViewController::kLoginRequiredAlertTag);
    EXPECT_EQ(screen->currentFolderKeyName(), "voa_special");
    EXPECT_EQ(screen->folderView().currentKeyName(), "voa_special");
}

TEST_F(NewsListTest, TheReaderGetsThePlaylistOfAudioStoryletsInListOrderWithTheTappedOneFirst) {
    // 2003 was downloaded earlier: tapping it opens the reader.
    auto row = storeRow("2003", clock().now(), true);
    writeFiles("2003");
    openScreen();
    ASSERT_TRUE(waitForRows(26));
    auto player = ZqMusicPlayer::sharedPlayer();
    player->setShuffled(true);
    screen->didSelectRow(screen->newsTableView(), {0, 2});
    ASSERT_TRUE(screen->lastReaderRequest());
    EXPECT_EQ(screen->lastReaderRequest()->newsID, "2003");
    EXPECT_FALSE(screen->lastReaderRequest()->autoPlay);
    EXPECT_TRUE(row->hasRead().value_or(false));

    // Shuffled, the tapped storylet plays first; in order, the list's order holds.
    ASSERT_FALSE(player->playlist().empty());
    EXPECT_EQ(std::static_pointer_cast<NewsWrapper>(player->playlist().front())->newsID(), "2003");
    player->setShuffled(false);
    std::vector<std::string> expected;
    for (const auto& id : shownIds()) {
        if ((std::stoi(id) - 2001) % 5 != 4) expected.push_back(id); // every fifth has no audio
    }
    std::vector<std::string> playlist;
    for (const auto& item : player->playlist())
        playlist.push_back(std::static_pointer_cast<NewsWrapper>(item)->newsID());
    EXPECT_EQ(playlist, expected);
}

} // namespace

namespace {

using namespace storylet_test;

// The storylet's picture goes out like every other request of this application: with its
// User-Agent and asking for gzip.
TEST_F(NewsListTest, APictureRequestCarriesTheServiceClientsUserAgent) {
    auto picture = std::make_shared<CachedImageView>(gfx::Rect(0, 0, 100, 100));
    picture->setImageURL(VantleAPI::sharedAPI().imageURLWithID("2001"));
    const std::string path = "/api/v1/storylets/2001/image.json";
    ASSERT_TRUE(runUntil([&] { return !s_double->requestsTo(path).empty() && !picture->isLoading(); },
                         testing_support::kHungAfterSeconds));
    const auto sent = s_double->requestsTo(path);
    ASSERT_EQ(sent.size(), 1u);
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : sent[0]["headers"].items())
        headers[fnd::toLower(name)] = value.get<std::string>();
    EXPECT_EQ(headers["user-agent"], VantleAPI::userAgent());
    EXPECT_NE(headers["accept-encoding"].find("gzip"), std::string::npos);
}

} // namespace
