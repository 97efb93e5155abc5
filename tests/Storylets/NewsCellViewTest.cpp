// The drawn storylet row, the load-more row and the list furniture: what a row shows for each kind
// of storylet (read in the look and in the pixels), the download panel's precedence, and the
// folder chooser, header and footer states. PNGs of the rows go to /tmp/storylets-png.
#include "Classes/Storylets/NewsCellView.h"
#include "Classes/Storylets/LoadMoreCellView.h"
#include "Classes/Storylets/NewsFooterView.h"
#include "Classes/Storylets/NewsViewController.h"
#include "Classes/Storylets/RefreshHeaderView.h"
#include "Classes/Storylets/StoryletFolderView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "StoryletTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace storylet_test;

// Builds the output folder on every call; create_directories does nothing if it already exists and
// throws if it cannot be made, so a failure stops the test instead of silently skipping the PNGs.
std::filesystem::path pngDir() {
    std::filesystem::path dir = "/tmp/storylets-png";
    std::filesystem::create_directories(dir);
    return dir;
}

// Any item that is neither text nor an image shows as "<gap>", so a new kind of item would also
// read as a gap in the expectations.
std::string textOf(const NewsCellView::LineItem& item) {
    using K = NewsCellView::LineItem::Kind;
    if (item.kind == K::Text) return item.text;
    return item.kind == K::Image ? "<icon>" : "<gap>";
}
// Every item is followed by a bar, so the items "by ", "writer", ", " and "NEW" give "by |writer|,
// |NEW|", and an empty line gives "".
std::string lineText(const std::vector<NewsCellView::LineItem>& items) {
    std::string s;
    for (const auto& i : items)
        s += textOf(i) + "|";
    return s;
}
// The darkest grey level inside a rectangle of a 2x picture (1 = white or transparent).
double darkest(const gfx::Image& image, const gfx::Rect& r) {
    // Starting at 1 means a rectangle that is empty or holds only transparent pixels reads as pure
    // white.
    double best = 1;
    // The rectangle is in points and the snapshots are taken at scale 2, so Rect(10, 68, 60, 14)
    // scans pixel columns 20 to 139 and rows 136 to 163.
    for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
        for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
            auto p = image.pixel(x, y);
            // Pixels that are mostly transparent are skipped, so an unpainted background counts as
            // white rather than as black.
            if (p.a < 0.5) continue;
            // The grey level is the plain mean of the three channels, with 0 meaning black.
            best = std::min(best, (p.r + p.g + p.b) / 3.0);
        }
    return best;
}

class NewsRowTest : public StoryletTest {
protected:
    // The phone profile and English are set before any view exists, so widths, line breaks and
    // strings such as "NEW" and "by " match the expectations.
    void SetUp() override {
        StoryletTest::SetUp();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        // Animations still running hold views in their completions: let them end first.
        advance(2);
        window.reset();
        advance(2);
        StoryletTest::TearDown();
    }

    // Every row is 320 points wide and kCellHeight high. It is added to the window, so it stays
    // alive until TearDown drops the window. The cell type defaults to the service list.
    std::shared_ptr<NewsCellView> rowFor(const fnd::Json& record,
                                         NewsCellView::CellType type = NewsCellView::CellType::ServiceList) {
        auto cell = std::make_shared<NewsCellView>();
        cell->setFrame(gfx::Rect(0, 0, 320, NewsCellView::kCellHeight));
        cell->setWrapper(helper().wrapperForNewsDict(share(record)));
        cell->setCellType(type);
        window->addSubview(cell);
        return cell;
    }
    // Scale 2 matches the doubling in darkest. The PNG check is non-fatal, so a write that fails
    // is reported but the pixel checks still run.
    gfx::Image draw(NewsCellView& cell, const std::string& png) {
        gfx::Image shot = cell.snapshot(2);
        EXPECT_TRUE(shot.writePNG(pngDir() / png));
        return shot;
    }

    std::shared_ptr<ui::Window> window;
};

TEST_F(NewsRowTest, WhatARowShowsForEachKindOfStorylet) {
    const fnd::Date now = clock().now();
    const fnd::Date lastWeek = now.addingSeconds(-7 * 86400);
    struct Case {
        const char* name;
        std::string title;
        std::string author;
        bool audio;
        bool read;
        bool updated;
        fnd::Date modified;
        int titleLines;
        int excerptLines;
        std::string counts;
        std::string right;
    };
    const std::string longTitle =
        "A very long title about rooftop gardens that certainly needs more than one "
        "line of the row and then some more words to be cut";
    // Authors in capitals get no byline. A read row shows its age instead of NEW, and UPDATED wins
    // over NEW. Without audio the counts line keeps only its last icon and count.
    const Case cases[] = {
        {"short title, new", "Short", "writer", true, false, false, now, 1, 2,
         "<icon>|<gap>|3|<gap>|<icon>|<gap>|1|", "by |writer|, |NEW|"},
        {"long title", longTitle, "writer", true, false, false, now, 2, 1,
         "<icon>|<gap>|3|<gap>|<icon>|<gap>|1|", "by |writer|, |NEW|"},
        {"house author in capitals", "Short", "VANTLE", true, false, false, now, 1, 2,
         "<icon>|<gap>|3|<gap>|<icon>|<gap>|1|", "NEW|"},
        {"no audio", "Short", "writer", false, false, false, now, 1, 2, "<icon>|<gap>|1|",
         "by |writer|, |NEW|"},
        {"read: the age instead of NEW", "Short", "", true, true, false, now, 1, 2,
         "<icon>|<gap>|3|<gap>|<icon>|<gap>|1|", "0 sec ago|"},
        {"updated wins over new", "Short", "", true, false, true, now, 1, 2,
         "<icon>|<gap>|3|<gap>|<icon>|<gap>|1|", "UPDATED|"},
    };
    // n gives each case its own id from 7001 and is bumped before the PNG name is built, so the
    // first case uses id "7001" and writes "row-1.png".
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Json record = makeRecord(std::to_string(7001 + n++), c.modified, c.audio);
        record["title"] = c.title;
        record["user_nickname"] = c.author;
        // Only read or updated storylets are stored, because those flags live on the stored row
        // rather than on the record.
        if (c.read || c.updated) {
            auto row = helper().persistNews(record, nullptr, true);
            ASSERT_TRUE(row);
            row->setHasRead(c.read);
            row->setUpdated(c.updated);
        }
        auto cell = rowFor(record);
        const auto look = cell->look(cell->bounds());
        EXPECT_EQ(look.titleLines, c.titleLines);
        EXPECT_EQ(look.excerptLines, c.excerptLines);
        EXPECT_EQ(lineText(look.countsLine), c.counts);
        EXPECT_EQ(lineText(look.rightLine), c.right);
        // Exact comparison: the icon's alpha is expected to be exactly 0.5 for a read row and 1.0
        // for an unread one.
        EXPECT_EQ(look.iconAlpha, c.read ? 0.5 : 1.0);
        EXPECT_EQ(look.textColor, c.read ? NewsCellView::lightGrey() : NewsCellView::darkGrey());
        draw(*cell, "row-" + std::to_string(n) + ".png");
    }
    (void)lastWeek;
}

TEST_F(NewsRowTest, AReadRowIsDrawnInLightGreyAndAnUnreadOneInDarkGrey) {
    fnd::Json unread = makeRecord("7101", clock().now());
    fnd::Json read = makeRecord("7102", clock().now());
    auto row = helper().persistNews(read, nullptr, true);
    row->setHasRead(true);
    auto a = rowFor(unread);
    auto b = rowFor(read);
    // Both rows have the same frame, so the unread row's title rectangle also locates the read
    // row's title.
    const gfx::Rect title = a->look(a->bounds()).titleRect;
    // Below 0.3 means dark ink was drawn in the title. Above 0.5 for the read row means nothing
    // darker than the light grey was.
    EXPECT_LT(darkest(draw(*a, "row-unread.png"), title), 0.3);
    EXPECT_GT(darkest(draw(*b, "row-read.png"), title), 0.5);
    // A downloaded row has no counts line: nothing is drawn at its place.
    auto c = rowFor(read, NewsCellView::CellType::Downloads);
    EXPECT_TRUE(c->look(c->bounds()).countsLine.empty());
    // A value of 1 means not a single opaque non-white pixel was drawn where the counts line would
    // sit.
    EXPECT_EQ(darkest(draw(*c, "row-downloads.png"), gfx::Rect(10, 68, 60, 14)), 1);
}

TEST_F(NewsRowTest, TheDownloadPanelFollowsTheQueueInItsOrderOfPrecedence) {
    using P = NewsCellView::PanelState;
    struct Case {
        const char* name;
        bool downloaded;
        bool inQueue;
        bool downloading;
        float progress;
        P state;
    };
    // Being queued or downloading outranks being downloaded. A storylet with progress gets the
    // pie, and only an idle, not-downloaded one keeps the button.
    const Case cases[] = {
        {"downloaded: hidden", true, false, false, 0, P::Hidden},
        {"downloaded, queued to be fetched again: spinning", true, true, false, 0, P::Waiting},
        {"downloaded, being fetched again: the pie", true, false, true, 0.4f, P::Progress},
        {"queued, nothing yet: spinning", false, true, false, 0, P::Waiting},
        {"downloading with progress: the pie", false, false, true, 0.4f, P::Progress},
        {"idle: the button", false, false, false, 0, P::Button},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Json record = makeRecord(std::to_string(7201 + n++), clock().now());
        // The downloaded flag is set on the stored row before the cell is made, so the cell's
        // wrapper sees it.
        if (c.downloaded) helper().persistNews(record, nullptr, true)->setHasDownloaded(true);
        auto cell = rowFor(record);
        auto w = cell->wrapper();
        w->setInQueue(c.inQueue);
        w->setDownloading(c.downloading);
        w->setProgress(c.progress);
        // The flag is set and then the progress notification is posted. The cell is expected to
        // act on it and clear the flag, as the check below confirms.
        w->setNeedsUpdate(true);
        fnd::NotificationCenter::defaultCenter().post(DataHelper::kDownloadProgressNotification);
        EXPECT_EQ(cell->panelState(), c.state);
        EXPECT_FALSE(w->needsUpdate()); // handled once
        // In the hidden state the button itself is not hidden; it is the whole panel that goes.
        EXPECT_EQ(cell->downloadButton().isHidden(), c.state == P::Waiting || c.state == P::Progress);
        if (c.state == P::Waiting) {
            EXPECT_TRUE(cell->progressView().indeterminateMode());
        }
        if (c.state == P::Progress) {
            EXPECT_DOUBLE_EQ(cell->progressView().progress(), 0.4f);
        }
        // A visible panel sits at x 290 of the 320-wide row; a hidden one is moved to x 320, just
        // past the row's right edge.
        EXPECT_EQ(cell->downloadPanel().frame().minX(), c.state == P::Hidden ? 320 : 290);
        // Out of the row and hidden as well: a table wider than the row would show it beside it.
        EXPECT_EQ(cell->downloadPanel().isHidden(), c.state == P::Hidden);
        // The arrow of a downloaded row gives way to the pie while its files are fetched again.
        EXPECT_EQ(cell->look(cell->bounds()).arrow, c.state == P::Hidden);
        // No highlight while the storylet is queued or downloading.
        cell->setHighlighted(true);
        // Highlighting takes effect only when the storylet is neither queued nor downloading,
        // whatever the panel state.
        EXPECT_EQ(cell->highlightedMode(), !(c.inQueue || c.downloading));
        draw(*cell, "panel-" + std::to_string(n) + ".png");
    }
    // A downloaded row used again for a storylet not downloaded offers its button again.
    fnd::Json downloaded = makeRecord("7290", clock().now());
    helper().persistNews(downloaded, nullptr, true)->setHasDownloaded(true);
    auto reused = rowFor(downloaded);
    ASSERT_TRUE(reused->downloadPanel().isHidden());
    // Giving the same cell a wrapper of a storylet that is not downloaded must bring the panel and
    // its button back.
    reused->setWrapper(helper().wrapperForNewsDict(share(makeRecord("7291", clock().now()))));
    EXPECT_FALSE(reused->downloadPanel().isHidden());
    EXPECT_FALSE(reused->downloadButton().isHidden());
}

TEST_F(NewsRowTest, TheDownloadButtonOfADownloadedRowWithoutRecordDownloadsTheRowAgain) {
    fnd::Json record = makeRecord("7301", clock().now());
    auto stored = helper().persistNews(record, nullptr, true);
    auto cell = std::make_shared<NewsCellView>();
    window->addSubview(cell);
    cell->setWrapper(helper().wrapperForNews(stored)); // a row of the downloads folder: no record
    ASSERT_FALSE(cell->wrapper()->newsDict());
    cell->downloadButtonPressed();
    // Either state passes, since the helper may already have started the task by the time it is
    // checked.
    EXPECT_TRUE(cell->wrapper()->inQueue() || cell->wrapper()->downloading());
    EXPECT_EQ(helper().taskCount(), 1);
    cell->downloadButtonPressed(); // never queued twice
    EXPECT_EQ(helper().taskCount(), 1);
    // The queued task is cancelled so that no download outlives the test into TearDown.
    helper().cancelOperation();
}

TEST_F(NewsRowTest, LoadMoreRowShowsItsTitleOrItsSpinner) {
    auto cell = std::make_shared<LoadMoreCellView>();
    cell->setFrame(gfx::Rect(0, 0, 320, NewsCellView::kCellHeight));
    cell->setTitle("Load More...");
    window->addSubview(cell);
    gfx::Image title = cell->snapshot(2);
    ASSERT_TRUE(title.writePNG(pngDir() / "load-more.png"));
    // The title is expected to put dark ink inside this rectangle.
    EXPECT_LT(darkest(title, gfx::Rect(100, 28, 120, 20)), 0.3);
    cell->startLoading();
    EXPECT_FALSE(cell->activityIndicator().isHidden());
    // Once loading starts, the left part of the title area holds nothing opaque and non-white.
    EXPECT_EQ(darkest(cell->snapshot(2), gfx::Rect(100, 28, 40, 20)), 1);
}

TEST_F(NewsRowTest, FurnitureStates) {
    // The chooser: two columns, four rows; account folders dimmed and never selected.
    StoryletFolderView chooser(gfx::Rect(0, 0, 320, 416), NewsViewController::folders(), "voa_special");
    ASSERT_EQ(chooser.folderButtons().size(), 7u);
    // Even indexes go in the left column and odd ones in the right: button 6 is the fourth row on
    // the left, and button 1 is the first row on the right.
    EXPECT_EQ(chooser.folderButtons()[6]->frame().origin, (gfx::Point{25, 340}));
    EXPECT_EQ(chooser.folderButtons()[1]->frame().origin, (gfx::Point{172, 25}));
    chooser.setDisabledFolders(std::vector<std::string>{"#popular"});
    EXPECT_EQ(chooser.folderWithKey("#popular")->alpha(), 0.5);
    // Selecting a disabled folder leaves the current key unchanged.
    chooser.setSelected(*chooser.folderWithKey("#popular"));
    EXPECT_EQ(chooser.currentKeyName(), "voa_special");
    // nullopt clears the disabled list, after which the same folder can be selected.
    chooser.setDisabledFolders(std::nullopt);
    chooser.setSelected(*chooser.folderWithKey("#popular"));
    EXPECT_EQ(chooser.currentKeyName(), "#popular");
    EXPECT_TRUE(chooser.folderWithKey("#popular")->isSelected());
    EXPECT_FALSE(chooser.folderWithKey("voa_special")->isSelected());

    // The footer: an empty favourites list fills its holder; a list with rows gets 4 points.
    auto holder = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 367));
    auto footer = std::make_shared<NewsFooterView>(gfx::Rect(0, 0, 320, 4));
    holder->addSubview(footer);
    footer->setMode(NewsFooterView::Mode::Favorites);
    EXPECT_EQ(footer->frame().height(), 367);
    EXPECT_EQ(footer->labelStatus().text(), "No Favorites");
    EXPECT_EQ(footer->labelGuide().text(), "Add favorite in Reader");
    footer->setMode(NewsFooterView::Mode::Thin);
    EXPECT_EQ(footer->frame().height(), 4);
    EXPECT_EQ(footer->labelStatus().text(), "");

    // The header's states.
    RefreshHeaderView header(gfx::Rect(0, -367, 320, 367));
    EXPECT_EQ(header.state(), RefreshHeaderView::State::Normal);
    EXPECT_EQ(header.statusLabel().text(), "Pull down to refresh...");
    header.setState(RefreshHeaderView::State::Pulling);
    EXPECT_EQ(header.statusLabel().text(), "Release to refresh...");
    header.setState(RefreshHeaderView::State::Loading);
    EXPECT_TRUE(header.activityView().isAnimating());
    EXPECT_TRUE(header.arrowImage().isHidden());
    // Going back to Normal must stop the spinner and show the arrow again.
    header.setState(RefreshHeaderView::State::Normal);
    EXPECT_FALSE(header.activityView().isAnimating());
    EXPECT_FALSE(header.arrowImage().isHidden());
}

} // namespace
