// The word-book tab on a phone screen with the manual clock: its four lists, the archive notice,
// rows leaving the list, the drawn rows (PNGs), and the synchronisation schedule against the
// loopback service.
#include "tests/Dictionary/WordBookTestSupport.h"

#include "Classes/Dictionary/ShortExplainView.h"
#include "Classes/Dictionary/WordListViewController.h"
#include "Classes/Dictionary/WordsCellView.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/NewsFooterView.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/IKSegmentedControl.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Window.h"

#include <cmath>

using namespace dictionary_test;
using namespace wordbook_test;
using store::Key;

namespace {

fs::path pngDir() {
    fs::path dir = fs::temp_directory_path() / "wordbook-png";
    fs::create_directories(dir);
    return dir;
}

class WordListScreenTest : public WordBookServiceTest<WordListScreenTest> {
protected:
    void SetUp() override {
        WordBookServiceTest::SetUp();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        // Midday, so that whole days back stay whole calendar days in any zone.
        clock().setNow(fnd::Date::fromSince1970(1'700'000'000 - 1'700'000'000 % 86400 + 12 * 3600));
        m_context = openStore();
        m_helper = LocalDictHelper::create();
        m_helper->setManagedObjectContext(m_context);
    }
    void TearDown() override {
        WordBookServiceTest::TearDown();
        m_window.reset();
        m_tabs.reset();
        m_screen.reset();
        ui::Animator::shared().reset();
    }

    fnd::Date daysAgo(double days) { return fnd::now().addingSeconds(-days * kDay); }

    std::shared_ptr<Words> add(const std::string& text, std::int64_t count, double updatedDaysAgo,
                               bool fav = false, bool archived = false) {
        auto w = *m_context->insert<Words>();
        w->setWord(text);
        w->setUserId(std::string(kUser));
        w->setCount(count);
        w->setCreatedAt(daysAgo(30));
        w->setUpdatedAt(daysAgo(updatedDaysAgo));
        w->setUpdatedAtStr(m_helper->updatedAtString(daysAgo(updatedDaysAgo)));
        w->setHasFav(fav);
        w->setIsArchived(archived);
        w->setLastSync(fnd::now());
        return w;
    }
    void seedBook() {
        add("apple", 1, 0);
        add("banana", 5, 0, true);
        add("cherry", 2, 1);
        add("damson", 3, 2, true);
        add("elder", 4, 1, false, true);
        ASSERT_TRUE(m_context->save().has_value());
        // Archives were cleared lately, so the runs of the screen keep elder.
        defaults().setDouble(std::string(kLastClearArchivesDatePrefix) + kUser,
                             fnd::now().sinceReferenceDate());
    }

    // The tab bar with the word book as its second tab, on the key window, the word book shown.
    void showScreen(std::optional<WordListSyncController::Environment> sync = std::nullopt) {
        m_screen = std::make_shared<WordListViewController>();
        m_screen->setDictHelper(m_helper);
        if (sync) m_screen->setSyncEnvironment(*sync);
        m_other = std::make_shared<ui::ViewController>();
        m_navigation = std::make_shared<ui::NavigationController>(m_screen);
        m_tabs = std::make_shared<ui::TabBarController>();
        m_tabs->setViewControllers({m_other, m_navigation});
        m_window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        m_window->setRootViewController(m_tabs);
        m_window->makeKeyAndVisible();
        m_tabs->setSelectedIndex(1);
        ui::Window::layoutAllWindows();
        runUntilIdle();
    }
    void waitForSync() {
        ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        ASSERT_TRUE(m_screen->syncController() && !m_screen->syncController()->backgroundRuning());
    }
    std::vector<std::string> rows(long section) {
        std::vector<std::string> out;
        const auto& frc = m_screen->currentFetchedResultsController();
        for (const auto& o : frc->sections().at(section).objects)
            out.push_back(std::dynamic_pointer_cast<Words>(o)->word().value_or("?"));
        return out;
    }
    std::size_t syncCalls() { return s_double->requestsTo(kSyncPath).size(); }

    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<LocalDictHelper> m_helper;
    std::shared_ptr<WordListViewController> m_screen;
    std::shared_ptr<ui::ViewController> m_other;
    std::shared_ptr<ui::NavigationController> m_navigation;
    std::shared_ptr<ui::TabBarController> m_tabs;
    std::shared_ptr<ui::Window> m_window;
};

TEST_F(WordListScreenTest, WithNoStoredModeTheListIsByDateWithOneHeaderPerDay) {
    seedBook();
    showScreen();
    waitForSync();
    EXPECT_EQ(m_screen->displayMode(), WordListDisplayMode::ByDate);
    EXPECT_EQ(m_screen->segmentedControl()->selectedSegmentIndex(), 0);
    auto& table = *m_screen->tableView();
    ASSERT_EQ(table.numberOfSections(), 3);
    for (long s = 0; s < 3; ++s) {
        const std::string title = m_screen->titleForSection(s);
        EXPECT_EQ(title, m_helper->updatedAtString(daysAgo(double(s))))
            << "a \"yyyy/MM/dd\" day, newest first";
        auto header = std::dynamic_pointer_cast<HeaderSectionView>(m_screen->viewForHeader(table, s));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->sectionHeaderLabel().text(), title);
        EXPECT_EQ(m_screen->heightForHeader(table, s), 38.0);
    }
    EXPECT_EQ(rows(0), (std::vector<std::string>{"banana", "apple"})) << "same day: the higher count first";
    EXPECT_EQ(rows(1), std::vector<std::string>{"cherry"}) << "archived elder is not listed";
    EXPECT_EQ(m_screen->heightForRow(table, {0, 0}), 35.0);
    ASSERT_TRUE(m_window->render().writePNG(pngDir() / "mode-0.png"));
}

TEST_F(WordListScreenTest, TheFourModes) {
    seedBook();
    showScreen();
    waitForSync();
    const struct {
        long segment;
        std::vector<std::string> words;
        const char* titleKey;
    } modes[] = {
        {1, {"banana", "damson", "cherry", "apple"}, "Most Referred"},
        {2, {"banana", "damson"}, "Favorited"},
        {3, {"elder"}, nullptr},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.segment);
        m_screen->segmentedControl()->setSelectedSegmentIndex(m.segment);
        ui::Window::layoutAllWindows();
        EXPECT_EQ(long(m_screen->displayMode()), m.segment);
        EXPECT_EQ(defaults().integerForKey(kWordListDisplayModeKey), m.segment);
        ASSERT_EQ(m_screen->tableView()->numberOfSections(), 1);
        EXPECT_EQ(rows(0), m.words);
        EXPECT_EQ(m_screen->titleForSection(0),
                  m.titleKey ? fnd::L(m.titleKey) : m_helper->updatedAtString(daysAgo(1)));
        ASSERT_TRUE(m_window->render().writePNG(pngDir() / ("mode-" + std::to_string(m.segment) + ".png")));
    }
}

TEST_F(WordListScreenTest, TheArchiveNoticeShowsOnceOnTheFirstSwitchToTheArchive) {
    seedBook();
    showScreen();
    auto& control = *m_screen->segmentedControl();
    control.setSelectedSegmentIndex(1);
    EXPECT_TRUE(m_alerts.empty());
    control.setSelectedSegmentIndex(3);
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].title, fnd::L("Archive"));
    EXPECT_EQ(m_alerts[0].message, fnd::L("alert.msg.archive"));
    EXPECT_EQ(m_alerts[0].button, fnd::L("OK"));
    EXPECT_NE(m_alerts[0].message, "alert.msg.archive") << "a text of the strings table";
    control.setSelectedSegmentIndex(0);
    control.setSelectedSegmentIndex(3);
    EXPECT_EQ(m_alerts.size(), 1u);
    EXPECT_TRUE(defaults().boolForKey(kWordArchiveInfoShowedKey));
}

TEST_F(WordListScreenTest, LeaveAnimationDurations) {
    struct Story {
        double dy, seconds;
    };
    for (const auto& s : {Story{300, 0.6}, Story{301, 0.8}, Story{600, 0.8}, Story{120, 0.6}, Story{0, 0.4}})
        EXPECT_NEAR(WordListViewController::leaveAnimationDuration(s.dy), s.seconds, 1e-9) << s.dy;
}

TEST_F(WordListScreenTest, AnArchivedRowFliesToTheArchiveSegmentAndIsRemoved) {
    seedBook();
    showScreen();
    waitForSync();
    auto& table = *m_screen->tableView();
    auto cell = table.cellForRow({1, 0});
    ASSERT_NE(cell, nullptr);
    auto cherry = m_helper->fetchWord("cherry").front();

    m_helper->setManagedWordIsArchived(*cherry, true);
    m_context->processPendingChanges();

    auto snapshot = m_screen->leavingSnapshot();
    ASSERT_NE(snapshot, nullptr) << "the row's snapshot flies";
    EXPECT_TRUE(cell->isHidden());
    EXPECT_EQ(m_screen->currentFetchedResultsController()->sections().size(), 2u) << "cherry's day is gone";

    auto* container = m_tabs->view().get();
    const auto& segment = *m_screen->segmentedControl()->segments()[3];
    const gfx::Point target = segment.convertPointTo(
        gfx::Point(segment.bounds().size.width / 2, segment.bounds().size.height / 2), container);
    const gfx::Point start = snapshot->presentationCenter();
    const double duration = WordListViewController::leaveAnimationDuration(start.y - target.y);
    advance(duration / 2);
    EXPECT_GT(snapshot->presentationCenter().x, std::min(start.x, target.x)) << "curving out to the right";
    advance(duration / 2 - 0.001);
    EXPECT_NEAR(snapshot->presentationCenter().x, target.x, 1.0);
    EXPECT_NEAR(snapshot->presentationCenter().y, target.y, 1.0);
    advance(0.01);
    runUntilIdle();
    EXPECT_EQ(m_screen->leavingSnapshot(), nullptr);
    EXPECT_EQ(snapshot->superview(), nullptr) << "removed when it arrived";
}

TEST_F(WordListScreenTest, ADyOf300TakesSixTenthsOfASecond) {
    // Enough words that a row stands 300 points below the segment's centre.
    for (int i = 0; i < 12; ++i)
        add("w" + std::to_string(10 + i), 20 - i, 0);
    ASSERT_TRUE(m_context->save().has_value());
    showScreen();
    waitForSync();
    m_screen->segmentedControl()->setSelectedSegmentIndex(1);
    ui::Window::layoutAllWindows();
    auto& table = *m_screen->tableView();
    auto* container = m_tabs->view().get();
    const auto& segment = *m_screen->segmentedControl()->segments()[3];
    const gfx::Point target = segment.convertPointTo(
        gfx::Point(segment.bounds().size.width / 2, segment.bounds().size.height / 2), container);
    // Scroll so that the first row's centre is exactly 300 points below the target.
    auto cell = table.cellForRow({0, 0});
    ASSERT_NE(cell, nullptr);
    const gfx::Rect rowInContainer = cell->convertRectTo(cell->bounds(), container);
    const double rowCentre = rowInContainer.origin.y + rowInContainer.size.height / 2;
    table.setContentOffset(gfx::Point(0, table.contentOffset().y + rowCentre - (target.y + 300)));
    ui::Window::layoutAllWindows();
    cell = table.cellForRow(*table.indexPathForRowAtPoint(
        gfx::Point(10, container->convertPointTo(gfx::Point(10, target.y + 300), &table).y)));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(m_screen->specialMoveEffect(*cell, true));
    auto snapshot = m_screen->leavingSnapshot();
    EXPECT_NEAR(snapshot->presentationCenter().y - target.y, 300, 0.5);
    advance(0.599);
    EXPECT_NEAR(snapshot->presentationCenter().y, target.y, 1.0);
    EXPECT_NE(m_screen->leavingSnapshot(), nullptr);
    advance(0.002);
    runUntilIdle();
    EXPECT_EQ(m_screen->leavingSnapshot(), nullptr);
}

// The rows as drawn: count 1 shows no number, 2 shows "2" ending at x 302, a favourite's word
// starts at x 35 after its star.
TEST_F(WordListScreenTest, DrawnRows) {
    struct Story {
        const char* name;
        std::int64_t count;
        bool fav;
        bool showsCount;
        double wordX;
    };
    const Story stories[] = {
        {"once", 1, false, false, WordsCellView::kWordX},
        {"twice", 2, false, true, WordsCellView::kWordX},
        {"favourite", 2, true, true, WordsCellView::kFavoriteWordX},
    };
    for (const auto& s : stories) {
        SCOPED_TRACE(s.name);
        auto w = add("Lorem", s.count, 0, s.fav);
        WordsCellView cell;
        cell.setFrame(gfx::Rect(0, 0, 320, 35));
        cell.setWord(w);
        gfx::Context ctx(gfx::Size(322, 35), 2);
        ctx.setFillColor(gfx::Color::white());
        ctx.fillRect(gfx::Rect(0, 0, 322, 35));
        cell.drawContentView(ctx, gfx::Rect(0, 0, 322, 35));
        const gfx::Image picture = ctx.makeImage();
        ASSERT_TRUE(picture.writePNG(pngDir() / (std::string("row-") + s.name + ".png")));
        auto inked = [&](double x0, double x1, double y0, double y1, auto pred) {
            for (int y = int(y0 * 2); y < int(y1 * 2); ++y)
                for (int x = int(x0 * 2); x < int(x1 * 2); ++x)
                    if (pred(picture.pixel(x, y))) return true;
            return false;
        };
        // The row clears its rectangle: ink is what is opaque enough.
        auto blue = [](gfx::PixelRGBA p) { return p.a > 128 && p.b > 150 && p.r < 120 && p.b > p.r + 60; };
        auto dark = [](gfx::PixelRGBA p) { return p.a > 128 && p.r < 120 && p.g < 120 && p.b < 120; };
        EXPECT_EQ(inked(240, 322, 5, 30, blue), s.showsCount) << "the count in blue";
        if (s.showsCount) {
            EXPECT_TRUE(inked(294, 302, 5, 30, blue)) << "ending at 302";
            EXPECT_FALSE(inked(302.5, 322, 5, 30, blue)) << "nothing past 302";
        }
        EXPECT_FALSE(inked(0, s.wordX, 7, 28, dark)) << "no word ink before its x";
        EXPECT_TRUE(inked(s.wordX, s.wordX + 4, 7, 28, dark)) << "the word starts at its x";
        if (s.fav) {
            EXPECT_TRUE(inked(11, 30, 9, 26, [](gfx::PixelRGBA p) {
                return p.a > 128 && p.r > 150 && p.b < 120;
            })) << "the star";
        }
    }
}

TEST_F(WordListScreenTest, AnEmptyBookShowsNoWordsAndNoHeaders) {
    showScreen();
    waitForSync();
    auto& table = *m_screen->tableView();
    EXPECT_EQ(table.numberOfSections(), 0);
    EXPECT_EQ(m_screen->heightForHeader(table, 0), 0.0);
    EXPECT_EQ(m_screen->viewForHeader(table, 0), nullptr);
    ASSERT_NE(m_screen->footerView(), nullptr);
    EXPECT_EQ(table.tableFooterView(), m_screen->footerView());
    EXPECT_EQ(m_screen->footerView()->labelStatus().text(), fnd::L("No Words"));
    ui::Window::layoutAllWindows();
    ASSERT_TRUE(m_window->render().writePNG(pngDir() / "empty-book.png"));

    // The first word: the placeholder goes.
    add("apple", 1, 0);
    ASSERT_TRUE(m_context->save().has_value());
    EXPECT_EQ(m_screen->footerView()->frame().size.height, NewsFooterView::kThinHeight);
}

// A run storing a long reply does not have the list fetched and compared again after each burst
// of words: the list stops following each change while the run stores, shows what the run has
// saved so far (it saves every 500 words), and follows the store again, with every word, when the
// run has ended.
TEST_F(WordListScreenTest, TheListCatchesUpWithTheSavesOfARunThatStoresManyWords) {
    fnd::Json words = fnd::Json::array();
    for (int i = 0; i < 600; ++i)
        words.push_back({{"word", "word" + std::to_string(1000 + i)},
                         {"fav", false},
                         {"fav_date", ""},
                         {"is_archived", false},
                         {"archive_date", ""},
                         {"count", 1 + i % 5},
                         {"add", "2023-11-01T10:00:00Z"},
                         {"last", "2023-11-01T10:00:00Z"}});
    ASSERT_TRUE(s_double->control("words", {{"user", kUser}, {"words", words}}));
    struct AtPause {
        bool following;
        std::size_t rows;
        bool operator==(const AtPause&) const = default;
    };
    std::vector<AtPause> atPauses;
    WordListSyncController::Environment sync;
    sync.sleep = [&](double) {
        fnd::RunLoop::main().post(
            [&] {
                const auto& list = m_screen->currentFetchedResultsController();
                atPauses.push_back(
                    {list && !list->delegate().expired(), list ? list->numberOfFetchedObjects() : 0});
            },
            true);
    };
    showScreen(sync);
    waitForSync();
    // Twelve bursts of 50, eleven pauses; the first save after the tenth burst.
    std::vector<AtPause> expected(11, AtPause{false, 0});
    expected[9].rows = expected[10].rows = 500;
    EXPECT_EQ(atPauses, expected);
    const auto& list = m_screen->currentFetchedResultsController();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->delegate().expired()) << "following the store again";
    EXPECT_EQ(list->numberOfFetchedObjects(), 600u);
}

// A run that passes over a book an earlier run stored and stores some new words: what the store
// reads for it beyond the book itself does not grow with the book. The list is fetched when the
// screen shows and when the run ends, and the pass reads each stored word's row once; besides
// those, the list's fetches during the run read some ten rows per saved word (not the whole book
// after every save), and no object is made for a word stored and unchanged.
TEST_F(WordListScreenTest, ARunsWorkBeyondTheBookDoesNotGrowWithTheBook) {
    struct Case {
        std::size_t stored, added;
    };
    struct Work {
        std::size_t written, listed;
        std::uint64_t rowsBeyondTheBook, objectsMade;
    };
    const std::string last = "2023-11-01T10:00:00Z";
    const fnd::Date lastDate = *fnd::parseServerDate(last);
    std::vector<Work> work;
    for (const Case c : {Case{1000, 2000}, Case{15000, 2000}}) {
        SCOPED_TRACE(std::to_string(c.stored) + " stored words");
        // A store of its own, holding the words an earlier run stored as the service sends them.
        auto opened = store::Context::open(
            (fnd::AppHome::applicationSupport() / ("book" + std::to_string(c.stored) + ".sqlite")).string(),
            vantleModel());
        ASSERT_TRUE(opened);
        m_context = *opened;
        m_helper = LocalDictHelper::create();
        m_helper->setManagedObjectContext(m_context);
        fnd::Json words = fnd::Json::array();
        for (std::size_t i = 0; i < c.stored + c.added; ++i) {
            const std::string word = (i < c.stored ? "stored" : "new") + std::to_string(100000 + i);
            const std::int64_t count = 1 + static_cast<std::int64_t>(i % 5);
            words.push_back({{"word", word},
                             {"fav", false},
                             {"fav_date", ""},
                             {"is_archived", false},
                             {"archive_date", ""},
                             {"count", count},
                             {"add", last},
                             {"last", last}});
            if (i >= c.stored) continue;
            auto w = *m_context->insert<Words>();
            w->setWord(word);
            w->setUserId(std::string(kUser));
            w->setCount(count);
            w->setCreatedAt(lastDate);
            w->setUpdatedAt(lastDate);
            w->setUpdatedAtStr(m_helper->updatedAtString(lastDate));
            w->setHasFav(false);
            w->setIsArchived(false);
            w->setLastSync(fnd::now());
        }
        ASSERT_TRUE(m_context->save().has_value());
        ASSERT_TRUE(s_double->control("words", {{"user", kUser}, {"replace", true}, {"words", words}}));
        defaults().removeObjectForKey(std::string(kLastWordSyncServerDatePrefix) + kUser);
        defaults().setDouble(std::string(kLastClearArchivesDatePrefix) + kUser,
                             fnd::now().sinceReferenceDate());
        std::size_t written = 0;
        m_context->addDidSaveObserver([&](const store::ChangeSet& changes) {
            written += changes.inserted.size() + changes.updated.size();
        });

        const auto rowsBefore = m_context->rowsRead();
        const auto objectsBefore = m_context->objectsMade();
        WordListSyncController::Environment sync;
        sync.sleep = [](double) {};
        showScreen(sync);
        waitForSync();
        runUntilIdle();
        const auto& list = m_screen->currentFetchedResultsController();
        ASSERT_NE(list, nullptr);
        // The list when the screen shows, the pass over the stored words, the list at the end.
        const std::uint64_t theBook = 2 * c.stored + (c.stored + c.added);
        const std::uint64_t rows = m_context->rowsRead() - rowsBefore;
        work.push_back(Work{written, list->numberOfFetchedObjects(), rows > theBook ? rows - theBook : 0,
                            m_context->objectsMade() - objectsBefore});
        m_window.reset();
        m_tabs.reset();
        m_navigation.reset();
        m_screen.reset();
        runUntilIdle();
    }
    ASSERT_EQ(work.size(), 2u);
    for (std::size_t i = 0; i < work.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(work[i].written, 2000u) << "only the new words are written";
        EXPECT_EQ(work[i].listed, i == 0 ? 3000u : 17000u);
        // A fetch after a save reads the list as it was (at most ten rows per word saved since the
        // fetch before) and the words saved since.
        EXPECT_LE(work[i].rowsBeyondTheBook, 11u * 2000u)
            << "rows read beyond the book: " << work[0].rowsBeyondTheBook << " and "
            << work[1].rowsBeyondTheBook;
    }
    // The rows the screen draws: the same few, whatever the book holds.
    EXPECT_LE(work[1].objectsMade, work[0].objectsMade + 20)
        << "objects made: " << work[0].objectsMade << " and " << work[1].objectsMade;
}

TEST_F(WordListScreenTest, TheSynchronisationSchedule) {
    showScreen();
    EXPECT_EQ(m_screen->syncRequests(), 1) << "at load";
    EXPECT_TRUE(ui::Application::shared().isNetworkActivityIndicatorVisible());
    waitForSync();
    EXPECT_EQ(syncCalls(), 1u);
    EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());

    // A success replaces the pending run 5 s after appearing with one 300 s later.
    advance(299);
    EXPECT_EQ(m_screen->syncRequests(), 1);
    advance(1);
    EXPECT_EQ(m_screen->syncRequests(), 2);
    waitForSync();
    EXPECT_EQ(syncCalls(), 2u);

    // A failure: 60 s.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "html500"}, {"prefix", kSyncPath}, {"count", 1}}));
    advance(300);
    waitForSync(); // the run started at 300 s has failed
    EXPECT_EQ(m_screen->syncRequests(), 3);
    advance(59);
    EXPECT_EQ(m_screen->syncRequests(), 3);
    advance(1);
    EXPECT_EQ(m_screen->syncRequests(), 4);
    waitForSync();

    // Leaving the tab cancels what is pending; coming back runs one 5 s later.
    m_tabs->setSelectedIndex(0);
    runUntilIdle();
    advance(400);
    EXPECT_EQ(m_screen->syncRequests(), 4);
    m_tabs->setSelectedIndex(1);
    runUntilIdle();
    advance(4.9);
    EXPECT_EQ(m_screen->syncRequests(), 4);
    advance(0.1);
    EXPECT_EQ(m_screen->syncRequests(), 5);
    waitForSync();
    EXPECT_EQ(syncCalls(), 5u);

    // A run that ends while the tab is away (leaving the application starts one) leaves the list
    // unfollowed: a hidden book does not fetch again on every change made elsewhere.
    ASSERT_TRUE(
        s_double->control("words", {{"user", kUser},
                                    {"words", fnd::Json::array({{{"word", "quince"},
                                                                 {"fav", false},
                                                                 {"fav_date", ""},
                                                                 {"is_archived", false},
                                                                 {"archive_date", ""},
                                                                 {"count", 3},
                                                                 {"add", "2023-11-01T10:00:00Z"},
                                                                 {"last", "2023-11-01T10:00:00Z"}}})}}));
    m_tabs->setSelectedIndex(0);
    runUntilIdle();
    advance(31);
    EXPECT_TRUE(m_screen->startSync());
    waitForSync();
    EXPECT_EQ(syncCalls(), 6u);
    EXPECT_TRUE(m_screen->currentFetchedResultsController()->delegate().expired());
    m_tabs->setSelectedIndex(1);
    runUntilIdle();
    EXPECT_EQ(m_screen->currentFetchedResultsController()->numberOfFetchedObjects(), 1u)
        << "quince, on coming back";

    // Signed out: nothing starts.
    AppUserAuthentication::resetForTesting();
    advance(400);
    EXPECT_FALSE(m_screen->startSync());
    EXPECT_EQ(syncCalls(), 6u);
}

} // namespace

namespace {

TEST_F(WordListScreenTest, ARowOpensThePopUpAndArchivingThereFliesTheRowAway) {
    seedBook();
    showScreen();
    waitForSync();
    auto& table = *m_screen->tableView();
    m_screen->didSelectRow(table, {1, 0}); // cherry
    auto panel = m_screen->shortExplainView();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->superview(), m_window.get()) << "in the window, below its bottom edge";
    ASSERT_TRUE(runUntil([&] { return !panel->isSearching(); }));
    runUntilIdle();
    EXPECT_TRUE(panel->isShowingLongExplain()) << "the word book's panel opens fully";
    ASSERT_NE(panel->managedWord(), nullptr);
    EXPECT_EQ(panel->managedWord()->word(), "cherry");
    const auto logged = events();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().first, "query local dict in reader");

    panel->toggleArchive();
    m_context->processPendingChanges();
    EXPECT_NE(m_screen->leavingSnapshot(), nullptr);
    EXPECT_EQ(m_screen->currentFetchedResultsController()->sections().size(), 2u);
    advance(1);
    runUntilIdle();
    EXPECT_EQ(m_screen->leavingSnapshot(), nullptr);
    EXPECT_FALSE(panel->isShowingLongExplain()) << "the pop-up hid";
    EXPECT_EQ(m_helper->fetchWord("cherry").front()->isArchived(), true);
}

// The pop-up never stands over a part of the tab bar, which would cut tabs in two: on a phone it
// slides up from the window's bottom edge over the whole bar, as wide as it; a tablet's bar is wider
// than the pop-up, and there it slides up from the bottom of the word book's own view, above the bar,
// which keeps it out of sight while it is hidden.
TEST_F(WordListScreenTest, ThePopUpCoversTheWholeTabBarOrStandsAboveIt) {
    struct Case {
        const char* name;
        ui::DeviceProfile profile;
        bool aboveTheBar;
    };
    const std::vector<Case> cases = {
        {"phone", ui::DeviceProfile::phone(), false},
        {"phone568", ui::DeviceProfile::phone568(), false},
        {"tablet", ui::DeviceProfile::tablet(), true},
    };
    seedBook();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::applyDeviceProfile(c.profile);
        showScreen();
        waitForSync();
        m_screen->didSelectRow(*m_screen->tableView(), {0, 0});
        auto panel = m_screen->shortExplainView();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(runUntil([&] { return !panel->isSearching(); }));
        advance(1); // the slide
        runUntilIdle();
        ASSERT_TRUE(panel->isShowingLongExplain());
        const auto onScreen = [](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
        const gfx::Rect shown = onScreen(*panel);
        const gfx::Rect bar = onScreen(m_tabs->tabBar());
        if (c.aboveTheBar) {
            EXPECT_NEAR(shown.maxY(), bar.minY(), 0.5);
            EXPECT_GE(shown.minY(), onScreen(*m_screen->view()).minY());
            EXPECT_NEAR(shown.midX(), bar.midX(), 0.5);
        } else {
            EXPECT_LE(shown.minX(), bar.minX());
            EXPECT_GE(shown.maxX(), bar.maxX());
            EXPECT_NEAR(shown.maxY(), bar.maxY(), 0.5);
        }
        ASSERT_TRUE(ui::Window::writeScreenshotPNG(pngDir() / (std::string("popup-") + c.name + ".png")));
        // Closed, it waits below the edge it slid up from: the bar's top on a tablet, where the word
        // book's view cuts it away; the screen's bottom on a phone.
        panel->dismissExplainView();
        advance(1);
        runUntilIdle();
        EXPECT_NEAR(onScreen(*panel).minY(), c.aboveTheBar ? bar.minY() : bar.maxY(), 0.5);
        if (c.aboveTheBar) {
            EXPECT_TRUE(panel->isDescendantOf(m_screen->view().get()));
            EXPECT_TRUE(m_screen->view()->clipsToBounds());
        }
    }
}

TEST_F(WordListScreenTest, SourceOpensTheReaderAtTheWord) {
    DataHelper::localHelper().setManagedObjectContext(m_context);
    auto news = *m_context->insert<News>();
    news->setNewsID(std::string("7"));
    news->setUserId(std::string(kUser));
    auto kept = add("cherry", 2, 1);
    kept->setNewsID(std::string("7"));
    kept->setNewsStartPos(12);
    kept->setNewsLength(6);
    kept->setNewsSelectedWord(std::string("cherry"));
    auto gone = add("plum", 2, 1);
    gone->setNewsID(std::string("99"));
    ASSERT_TRUE(m_context->save().has_value());
    showScreen();
    waitForSync();
    std::vector<std::pair<std::string, std::shared_ptr<Words>>> opened;
    std::vector<ui::NavigationController*> navigations;
    m_screen->setReaderOpener(
        [&](ui::NavigationController& navigation, const std::string& id, std::shared_ptr<Words> word) {
            navigations.push_back(&navigation);
            opened.emplace_back(id, word);
        });

    struct Story {
        const char* word;
        std::size_t opens;
    };
    for (const auto& story : {Story{"plum", 0}, Story{"cherry", 1}}) {
        SCOPED_TRACE(story.word);
        auto word = m_helper->fetchWord(story.word).front();
        m_screen->didSelectRow(*m_screen->tableView(),
                               *m_screen->currentFetchedResultsController()->indexPathForObject(word));
        ASSERT_TRUE(runUntil([&] { return !m_screen->shortExplainView()->isSearching(); }));
        runUntilIdle();
        m_screen->returnNews();
        EXPECT_EQ(opened.size(), story.opens);
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(navigations[0], m_screen->navigationController()) << "the word book's own stack";
    EXPECT_EQ(opened[0].first, "7");
    ASSERT_NE(opened[0].second, nullptr);
    EXPECT_EQ(opened[0].second->newsStartPos(), 12) << "the reader gets the word with its stored place";
    EXPECT_EQ(opened[0].second->newsLength(), 6);
    EXPECT_EQ(opened[0].second->newsSelectedWord(), "cherry");
    DataHelper::localHelper().resetForTesting();
}

} // namespace
