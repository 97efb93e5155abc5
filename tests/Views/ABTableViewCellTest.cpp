/*
 * Tests a table cell that draws its row by calling drawContentView on a separate drawn view, which
 * is placed above the standard content view. PaintedRow overrides that hook to record the rect it
 * is given and to fill the cell's bounds with opaque blue. Snapshots and the recorded rect then
 * show when the row was drawn and at what size. The tests cover subview order and colours, a drawn
 * view that follows every frame change, drawing that is cached until setNeedsDisplay, and a base
 * class that leaves the row transparent.
 */
#include "Classes/Views/ABTableViewCell.h"

#include "Platform/Graphics/Context.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

// A row that only draws: it paints whatever rect it is asked to draw.
class PaintedRow : public ABTableViewCell {
public:
    using ABTableViewCell::ABTableViewCell;
    void drawContentView(gfx::Context& ctx, const gfx::Rect& rect) override {
        lastRect = rect;
        ctx.setFillColor(kBlue);
        // Fills the whole bounds rather than rect, so the corner pixels checked after each resize
        // are blue only if the drawn view covers the new bounds.
        ctx.fillRect(bounds());
    }
    // Stays null until the first draw, so a test can tell whether drawContentView ran.
    gfx::Rect lastRect = gfx::Rect::null();
};

using ABTableViewCellTest = UITest;

TEST_F(ABTableViewCellTest, DrawnViewSitsOnTheCellAboveTheContentView) {
    auto cell = std::make_shared<PaintedRow>(ui::TableViewCellStyle::Subtitle, "row");
    // The requested Subtitle style is not kept: the cell reports Default.
    EXPECT_EQ(cell->style(), ui::TableViewCellStyle::Default);
    EXPECT_EQ(cell->reuseIdentifier(), "row");
    EXPECT_EQ(cell->drawnView().superview(), cell.get());
    auto contentIndex = cell->indexOfSubview(&cell->contentView());
    auto drawnIndex = cell->indexOfSubview(&cell->drawnView());
    ASSERT_TRUE(contentIndex && drawnIndex);
    // The drawn view must come after the content view in the subview list, so that it is drawn on
    // top of it.
    EXPECT_LT(*contentIndex, *drawnIndex);
    EXPECT_EQ(cell->backgroundColor(), gfx::Color::clear());
    EXPECT_EQ(cell->contentView().backgroundColor(), gfx::Color::clear());
    EXPECT_TRUE(cell->drawnView().isOpaque());
    EXPECT_EQ(cell->drawnView().backgroundColor(), gfx::Color::clear());
}

TEST_F(ABTableViewCellTest, DrawingFollowsEveryFrameChange) {
    auto cell = std::make_shared<PaintedRow>(ui::TableViewCellStyle::Default, "row");
    const gfx::Rect frames[] = {{0, 0, 200, 50}, {0, 100, 320, 44}, {0, 0, 120, 80}};
    for (const auto& f : frames) {
        cell->setFrame(f);
        EXPECT_EQ(cell->drawnView().frame(), cell->bounds()) << f.describe();
        gfx::Image img = cell->snapshot(1);
        int w = int(f.width()), h = int(f.height());
        ASSERT_EQ(img.pixelWidth(), w);
        // Checking the pixel at (w - 1, h - 1), for example (199, 49) for the first frame, catches
        // a drawn view that kept an older, smaller size.
        EXPECT_EQ(img.pixel(w - 1, h - 1), (gfx::PixelRGBA{0, 0, 255, 255})) << f.describe();
        EXPECT_EQ(img.pixel(0, 0), (gfx::PixelRGBA{0, 0, 255, 255})) << f.describe();
        EXPECT_EQ(cell->lastRect.size, f.size) << f.describe();
    }
}

TEST_F(ABTableViewCellTest, SetNeedsDisplayRedrawsTheRow) {
    auto cell = std::make_shared<PaintedRow>(ui::TableViewCellStyle::Default, "row");
    cell->setFrame({0, 0, 100, 40});
    cell->snapshot(1);
    // Read after a first snapshot, so the count already includes the initial draw.
    auto before = cell->drawnView().drawCount();
    cell->snapshot(1);
    EXPECT_EQ(cell->drawnView().drawCount(), before); // nothing changed: the drawing is replayed
    cell->setNeedsDisplay();
    EXPECT_TRUE(cell->drawnView().needsDisplay());
    cell->snapshot(1);
    EXPECT_EQ(cell->drawnView().drawCount(), before + 1);
}

TEST_F(ABTableViewCellTest, BaseRowDrawsNothing) {
    auto cell = std::make_shared<ABTableViewCell>(ui::TableViewCellStyle::Default, "plain");
    cell->setFrame({0, 0, 60, 20});
    gfx::Image img = cell->snapshot(1);
    // Alpha 0 at the centre shows that the base drawContentView paints nothing and that the clear
    // backgrounds stay see-through.
    EXPECT_EQ(img.pixel(30, 10).a, 0);
}

} // namespace
