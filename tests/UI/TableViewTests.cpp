/*
 * Exercises the table view through Model, which is both its data source and its delegate and
 * records what the table asks and tells it. Each test fills the model, then calls make, which
 * builds a 320 by 460 table at y = 20 in the window, reloads it and runs until idle. Taps go
 * through the TouchInjector in window coordinates, so row rects, which are in table coordinates,
 * get 20 added to them; advance drives animations and deceleration forward in time. The expected
 * numbers rest on rows 44 points high and headers 22 points high unless the delegate says
 * otherwise.
 */
#include "UITestSupport.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/TouchInjector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ui::IndexPath;

// A table model of sections of strings.
struct Model : ui::TableViewDataSource, ui::TableViewDelegate {
    // Starts with one empty section so that make can append rows to sections[0]; tests that set
    // sections themselves then call make with zero rows.
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<std::string> headers;
    std::vector<IndexPath> selected;
    std::vector<std::string> scrollEvents;
    int made = 0;
    bool deletable = true;
    // Below zero there is no override: heightForRow returns nullopt and the table's own row height
    // is used.
    double tallRow = -1; // height of row 0 of section 0 when >= 0
    // Lets a test act when a drag ends, with the scroll view in hand, as the pull-to-refresh test
    // does.
    std::function<void(ui::ScrollView&)> onEndDragging;

    long numberOfSections(ui::TableView&) override { return long(sections.size()); }
    long numberOfRows(ui::TableView&, long s) override { return long(sections[std::size_t(s)].size()); }
    // Only cells newly built when dequeue returns none are counted in made, so made measures
    // reuse, not calls.
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, IndexPath ip) override {
        auto cell = tv.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
            ++made;
        }
        cell->textLabel().setText(sections[std::size_t(ip.section)][std::size_t(ip.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeader(ui::TableView&, long s) override {
        if (std::size_t(s) < headers.size()) return headers[std::size_t(s)];
        return std::nullopt;
    }
    // When false, the table is told the model cannot commit edits, and a tap on the editing
    // control offers no delete button.
    bool implementsCommitEditing() const override { return deletable; }
    // The row is removed from the model before the table is told, so the counts the table reads
    // back agree with the deletion.
    void commitEditingStyle(ui::TableView& tv, ui::TableViewCellEditingStyle, IndexPath ip) override {
        auto& rows = sections[std::size_t(ip.section)];
        rows.erase(rows.begin() + ip.row);
        tv.deleteRows({ip}, ui::TableViewRowAnimation::Fade);
    }
    std::optional<double> heightForRow(ui::TableView&, IndexPath ip) override {
        if (tallRow >= 0 && ip == IndexPath{0, 0}) return tallRow;
        return std::nullopt;
    }
    void didSelectRow(ui::TableView&, IndexPath ip) override { selected.push_back(ip); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override {
        scrollEvents.push_back("willBeginDragging");
    }
    void scrollViewDidEndDragging(ui::ScrollView& sv, bool decelerate) override {
        // The decelerate flag is written into the event name so a single string list shows whether
        // the release was a flick.
        scrollEvents.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
        if (onEndDragging) onEndDragging(sv);
    }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override {
        scrollEvents.push_back("didEndDecelerating");
    }
};

class TableViewTest : public UITest {
protected:
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<ui::TableView> table;
    ui::TouchInjector finger;

    // Rows are appended after any sections a test set up, and the table's origin at y = 20 is why
    // window points are table points plus 20.
    void make(ui::TableViewStyle style, int rows) {
        for (int i = 0; i < rows; ++i)
            model->sections[0].push_back("Row " + std::to_string(i));
        table = std::make_shared<ui::TableView>(gfx::Rect{0, 20, 320, 460}, style);
        table->setDataSource(model);
        table->setTableDelegate(model);
        window->addSubview(table);
        table->reloadData();
        runUntilIdle();
    }
    // The labels of the visible rows in on-screen order, for comparing whole screens of text at
    // once.
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (auto& ip : table->indexPathsForVisibleRows())
            out.push_back(table->cellForRow(ip)->textLabel().text());
        return out;
    }
};

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndCellsAreReused) {
    make(ui::TableViewStyle::Plain, 1000);
    // 1000 rows of 44 points each.
    EXPECT_EQ(table->contentSize().height, 44000);
    auto rows = table->indexPathsForVisibleRows();
    // 460 / 44 = 10.45, so part of an eleventh row shows.
    ASSERT_EQ(rows.size(), 11u); // 460 / 44, rounded up
    EXPECT_EQ(rows.front(), (IndexPath{0, 0}));
    // Scrolling in 200-point steps with a layout at each keeps recycling cells; made at most 13
    // shows about one screenful of cells serves all 1000 rows.
    for (double y = 0; y < 44000 - 460; y += 200) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    EXPECT_LE(model->made, 13);
    EXPECT_LE(table->cellsCreatedCount(), 13u);
    // 44000 - 460 = 43540 is the largest offset, which shows Row 999 last, and row 0, far off
    // screen, has no cell.
    table->setContentOffset({0, 44000 - 460});
    EXPECT_EQ(visibleTexts().back(), "Row 999");
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
}

TEST_F(TableViewTest, RowRectsHonourDelegateHeightsAndHeaders) {
    model->tallRow = 100;
    model->sections = {{"a", "b"}, {"c"}};
    model->headers = {"First", "Second"};
    make(ui::TableViewStyle::Plain, 0);
    // Header 22, then the tall row 100 from y 22 to 122, row 1 from 122 to 166, header 1 from 166
    // to 188, and row {1, 0} from 188.
    EXPECT_EQ(table->rectForHeader(0), gfx::Rect(0, 0, 320, 22));
    EXPECT_EQ(table->rectForRow({0, 0}), gfx::Rect(0, 22, 320, 100));
    EXPECT_EQ(table->rectForRow({0, 1}), gfx::Rect(0, 122, 320, 44));
    EXPECT_EQ(table->rectForHeader(1), gfx::Rect(0, 166, 320, 22));
    EXPECT_EQ(table->rectForRow({1, 0}), gfx::Rect(0, 188, 320, 44));
    // y = 130 lies in 122 to 166, so row {0, 1}; y = 10 lies in the header, so no row.
    EXPECT_EQ(table->indexPathForRowAtPoint({5, 130}), (IndexPath{0, 1}));
    EXPECT_FALSE(table->indexPathForRowAtPoint({5, 10}));
    EXPECT_TRUE(table->headerViewForSection(1));
    // A section that does not exist gives the zero rect rather than failing.
    EXPECT_EQ(table->rectForRow({5, 0}), gfx::Rect::zero());
}

TEST_F(TableViewTest, TapSelectsAfterTheDelegateAgrees) {
    make(ui::TableViewStyle::Plain, 5);
    // Window y 74 is table y 54, inside row 1's span of 44 to 88.
    finger.tap({100, 20 + 44 + 10});
    ASSERT_EQ(model->selected.size(), 1u);
    EXPECT_EQ(model->selected[0], (IndexPath{0, 1}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
    // Tapping row 0 moves the single selection: row 1 loses it.
    finger.tap({100, 20 + 10});
    EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());
    EXPECT_TRUE(table->cellForRow({0, 0})->isSelected());
    table->deselectRow({0, 0}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableViewTest, DraggingScrollsAndCancelsTheHighlight) {
    make(ui::TableViewStyle::Plain, 50);
    // Window y 300 is table y 280, inside row 6's span of 264 to 308, so that row highlights on
    // touch-down.
    finger.touchDown({100, 300});
    EXPECT_TRUE(table->cellForRow({0, 6})->isHighlighted());
    // Ten moves of 20 points at 16 ms each drag the finger 200 points up in 160 ms.
    for (int i = 1; i <= 10; ++i) {
        advance(0.016);
        finger.moveTo({100, 300 - 20.0 * i});
    }
    EXPECT_TRUE(table->isDragging());
    EXPECT_GT(table->contentOffset().y, 150);
    EXPECT_FALSE(table->cellForRow({0, 6})->isHighlighted());
    // Released while moving, the table goes on decelerating; two seconds bring it to rest, and the
    // drag selected nothing.
    finger.touchUp();
    EXPECT_TRUE(table->isDecelerating());
    advance(2);
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_TRUE(model->selected.empty());
    EXPECT_EQ(model->scrollEvents, (std::vector<std::string>{"willBeginDragging", "didEndDragging+decelerate",
                                                             "didEndDecelerating"}));
    // Pulled past the top, it bounces back.
    table->setContentOffset({0, 0});
    // A 200-point pull down from the top drags the content past its top, giving a negative offset
    // that springs back to 0 within two seconds.
    finger.drag({100, 100}, {100, 300}, 10, 0.016);
    EXPECT_LT(table->contentOffset().y, 0);
    advance(2);
    EXPECT_EQ(table->contentOffset().y, 0);
}

// A pull-to-refresh: the delegate told of the drag's end opens a top inset for its header, and the
// content comes to rest at that inset (not at the top it had before); when the inset is taken away
// again, the content goes back up in the same animation.
TEST_F(TableViewTest, ADelegateOpeningATopInsetAtTheDragsEndHoldsTheContentBelowIt) {
    struct Case {
        const char* name;
        gfx::Point from, to;
        int steps;
        double stepSeconds;
    };
    // The same 200-point pull made two ways: twenty steps of 50 ms, one second in all, and five
    // steps of 16 ms, a flick that the table may release while still moving.
    const Case cases[] = {
        {"slow pull", {100, 100}, {100, 300}, 20, 0.05},
        {"quick flick", {100, 100}, {100, 300}, 5, 0.016},
    };
    make(ui::TableViewStyle::Plain, 30);
    double releasedAt = 0;
    // The inset opens only when the release comes more than 65 points above the top; it is 60
    // points tall, animated over 0.2 seconds.
    model->onEndDragging = [&](ui::ScrollView& sv) {
        releasedAt = sv.contentOffset().y;
        if (releasedAt > -65) return;
        ui::animate(0.2, [&] { sv.setContentInset({60, 0, 0, 0}); });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at the top; the previous case removed its inset at its end.
        table->setContentOffset({0, 0});
        finger.drag(c.from, c.to, c.steps, c.stepSeconds);
        ASSERT_LE(releasedAt, -65);
        advance(2);
        EXPECT_EQ(table->contentInset().top, 60);
        // At rest the offset is -60, the inset's top, not the 0 it started from.
        EXPECT_EQ(table->contentOffset().y, -60);
        EXPECT_FALSE(table->isDecelerating());

        // The inset is removed over 0.3 seconds; halfway through, the shown bounds are still above
        // 0, and after the rest of the time the content is back at the top.
        ui::animate(0.3, [&] { table->setContentInset({}); });
        advance(0.15);
        EXPECT_LT(table->presentationBounds().origin.y, 0) << "slides, not jumps";
        advance(0.3);
        EXPECT_EQ(table->contentOffset().y, 0);
        EXPECT_EQ(table->presentationBounds().origin.y, 0);
    }
}

TEST_F(TableViewTest, SwipeToDeleteAndAnimatedRemoval) {
    make(ui::TableViewStyle::Plain, 4);
    // A leftward swipe from x 250 to x 100 at window y 84, which is table y 64, on row 1.
    finger.drag({250, 20 + 44 + 20}, {100, 20 + 44 + 20}, 5, 0.02);
    auto cell = table->cellForRow({0, 1});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    // The confirmation tap reaches commitEditingStyle, which removes Row 1 from the model and then
    // from the table.
    finger.tap(cell->deleteConfirmationButton().get());
    EXPECT_EQ(model->sections[0], (std::vector<std::string>{"Row 0", "Row 2", "Row 3"}));
    EXPECT_EQ(table->numberOfRows(0), 3);
    // The deleted row fades out while the others move up.
    advance(0.15);
    // 0.15 seconds into the fade the removed cell is roughly half visible, within a wide 0.3
    // tolerance, while Row 2 already holds index 1.
    EXPECT_NEAR(cell->presentationAlpha(), 0.5, 0.3);
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel().text(), "Row 2");
    advance(0.2);
    EXPECT_EQ(cell->superview(), nullptr);
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"Row 0", "Row 2", "Row 3"}));
    // Once the animation is over, the moved cell sits exactly in its row's rect.
    EXPECT_EQ(table->rectForRow({0, 1}), table->cellForRow({0, 1})->frame());
}

TEST_F(TableViewTest, EditingModeDeleteThroughTheControls) {
    make(ui::TableViewStyle::Grouped, 3);
    table->setEditing(true);
    auto cell = table->cellForRow({0, 2});
    ASSERT_TRUE(cell->isEditing());
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    // The editing control asks for the confirmation button; its tap deletes.
    finger.tap(cell->editingControl().get());
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(model->selected.empty());
    finger.tap(cell->deleteConfirmationButton().get());
    EXPECT_EQ(model->sections[0], (std::vector<std::string>{"Row 0", "Row 1"}));
    advance(0.5);
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_TRUE(table->cellForRow({0, 1})->isEditing());
    // With two rows left, row 1 is the last of its group, so Bottom.
    EXPECT_EQ(table->cellForRow({0, 1})->groupPosition(), ui::GroupPosition::Bottom);
    // A row that may not be edited offers nothing.
    model->deletable = false;
    finger.tap(table->cellForRow({0, 0})->editingControl().get());
    EXPECT_FALSE(table->cellForRow({0, 0})->showingDeleteConfirmation());
}

TEST_F(TableViewTest, BatchedUpdatesMoveSelectionAndCheckCounts) {
    make(ui::TableViewStyle::Plain, 5);
    // Row 3 holds "Row 3"; inserting at 0 adds one and deleting old row 1 takes one away, so its
    // index stays 3.
    table->selectRow(IndexPath{0, 3}, false);
    model->sections[0].insert(model->sections[0].begin(), "New");
    // After the insertion, index 2 holds what was row 1; in the batch, deleteRows names it by its
    // index before the batch, {0, 1}.
    model->sections[0].erase(model->sections[0].begin() + 2); // old row 1
    table->beginUpdates();
    table->insertRows({{0, 0}}, ui::TableViewRowAnimation::Top);
    table->deleteRows({{0, 1}}, ui::TableViewRowAnimation::Left);
    table->endUpdates();
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    advance(0.5);
    EXPECT_EQ(visibleTexts(), (std::vector<std::string>{"New", "Row 0", "Row 2", "Row 3", "Row 4"}));
    // Counts that disagree with the changes reload instead of failing.
    model->sections[0].push_back("x");
    model->sections[0].push_back("y");
    table->insertRows({{0, 5}}, ui::TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRows(0), 7);
    // Sections come and go too.
    model->sections.push_back({"s1"});
    table->insertSections({1}, ui::TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfSections(), 2);
    // With section 0 gone, the selected row goes with it and "s1" is all that shows.
    model->sections.erase(model->sections.begin());
    table->deleteSections({0}, ui::TableViewRowAnimation::None);
    EXPECT_EQ(visibleTexts(), std::vector<std::string>{"s1"});
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableViewTest, GroupedTableRendersItsGroups) {
    // A three-row section yields Top, Middle and Bottom positions; a one-row section yields
    // Single.
    model->sections = {{"Alpha", "Beta", "Gamma"}, {"Delta"}};
    model->headers = {"Letters", "More"};
    make(ui::TableViewStyle::Grouped, 0);
    table->cellForRow({0, 0})->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    table->cellForRow({1, 0})->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table->cellForRow({0, 0})->groupPosition(), ui::GroupPosition::Top);
    EXPECT_EQ(table->cellForRow({0, 1})->groupPosition(), ui::GroupPosition::Middle);
    EXPECT_EQ(table->cellForRow({1, 0})->groupPosition(), ui::GroupPosition::Single);
    // Writes the screen to the test output folder for inspection; the pixel checks below do not
    // depend on the file.
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "table-grouped.png"));
    gfx::Image img = window->render(1);
    // Inside a group it is white; at the edge, the table's background.
    EXPECT_EQ(img.pixel(160, 20 + int(table->rectForRow({0, 1}).midY())),
              (gfx::PixelRGBA{255, 255, 255, 255}));
    EXPECT_NE(img.pixel(3, 20 + int(table->rectForRow({0, 1}).midY())), (gfx::PixelRGBA{255, 255, 255, 255}));
}

// A cell of a grouped table with a background view of its own (a clear one: a row that holds only a
// button) shows that view, not the group's rounded white cell.
TEST_F(TableViewTest, AGroupedCellsOwnBackgroundViewReplacesTheWhiteCell) {
    model->sections = {{"Alpha"}};
    make(ui::TableViewStyle::Grouped, 0);
    auto cell = table->cellForRow({0, 0});
    ASSERT_EQ(cell->groupPosition(), ui::GroupPosition::Single);
    const int y = 20 + int(table->rectForRow({0, 0}).midY());
    EXPECT_EQ(window->render(1).pixel(160, y), (gfx::PixelRGBA{255, 255, 255, 255}));
    // Every layer that could paint the cell white, its text included, is cleared, and the clear
    // background view is set in place of the group's cell.
    cell->textLabel().setText("");
    cell->setBackgroundColor(gfx::Color::clear());
    cell->contentView().setBackgroundColor(gfx::Color::clear());
    cell->textLabel().setBackgroundColor(gfx::Color::clear());
    cell->setBackgroundView(std::make_shared<ui::View>());
    cell->backgroundView()->setBackgroundColor(gfx::Color::clear());
    EXPECT_NE(window->render(1).pixel(160, y), (gfx::PixelRGBA{255, 255, 255, 255}));
    // With nothing painted, the cell's centre shows the same colour as the table beside the group.
    EXPECT_EQ(window->render(1).pixel(160, y), window->render(1).pixel(3, y)) << "the table shows through";
}

TEST_F(TableViewTest, ScrollRowToPositions) {
    make(ui::TableViewStyle::Plain, 100);
    struct Case {
        ui::TableViewScrollPosition position;
        double offset;
    } cases[] = {
        {ui::TableViewScrollPosition::Top, 50 * 44},
        {ui::TableViewScrollPosition::Middle, 50 * 44 + 22 - 230},
        {ui::TableViewScrollPosition::Bottom, 51 * 44 - 460},
    };
    for (const auto& c : cases) {
        table->scrollToRow({0, 50}, c.position, false);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.offset) << int(c.position);
    }
    // Row 99 cannot reach the top; the offset stops at the largest one, 4400 - 460 = 3940, after
    // the animation's half second.
    table->scrollToRow({0, 99}, ui::TableViewScrollPosition::Top, true);
    advance(0.5);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 100 * 44 - 460);
}

} // namespace
