// The highlight's blocks, colours and redrawn text.
#include "Classes/Reader/NBAttributedHighlightView.h"

#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The content view's 10-point insets leave text from x = 10 to x = 310. A whole-line block
// therefore runs from 8 to 312 once it is widened by 2 on each side.
class NBAttributedHighlightViewTest : public UITest {
protected:
    NBAttributedHighlightViewTest() {
        host = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
        window->addSubview(host);
        view = std::make_shared<NBAttributedHighlightView>();
        host->addSubview(view);
        // Widened by 2 at the top: the view's own coordinates are then the host's.
        view->setFrame({0, 2, 320, 100});
        view->contentView()->setEdgeInsets({0, 10, 0, 10});
    }
    std::shared_ptr<ui::View> host;
    std::shared_ptr<NBAttributedHighlightView> view;
};

// Each story replaces the previous frames, so the expected blocks must hold exactly, with nothing
// left over. Rounding example: {50.4, 20.6, 59.2, 17.1} has edges 50.4..109.6 and 20.6..37.7.
// These round outward to 50..110 and 20..38, giving {50, 20, 60, 18}, which grows by 2 on each
// side to {48, 18, 64, 22}. A partial first line runs to the right text edge 310, and a partial
// last line starts at the left edge 10. The highlighted rect is the unpadded span, such as {10, 0,
// 300, 40}.
TEST_F(NBAttributedHighlightViewTest, FramesBecomeBlocks) {
    struct Story {
        const char* name;
        std::vector<gfx::Rect> frames;
        std::vector<bool> lines;
        std::vector<gfx::Rect> blocks;
        gfx::Rect highlighted;
    };
    const gfx::Rect null = gfx::Rect::null();
    const Story stories[] = {
        {"one frame: 2 points larger on every side",
         {{50, 20, 60, 18}},
         {false},
         {{48, 18, 64, 22}},
         {50, 20, 60, 18}},
        {"fractions round outward first",
         {{50.4, 20.6, 59.2, 17.1}},
         {false},
         {{48, 18, 64, 22}},
         {50, 20, 60, 18}},
        {"two partial lines: to the right edge, then from the left edge",
         {{100, 0, 50, 20}, {10, 20, 80, 20}},
         {false, false},
         {{98, -2, 214, 24}, {8, 18, 84, 24}},
         {10, 0, 300, 40}},
        {"four lines: the middle block covers the two between at full width",
         {{100, 0, 50, 20}, {10, 20, 300, 20}, {10, 40, 300, 20}, {10, 60, 80, 20}},
         {false, true, true, false},
         {{98, -2, 214, 24}, {8, 18, 304, 44}, {8, 58, 84, 24}},
         {10, 0, 300, 80}},
        {"whole lines run the full width",
         {{30, 0, 200, 20}, {10, 20, 120, 20}},
         {true, true},
         {{8, -2, 304, 24}, {8, 18, 304, 24}},
         {10, 0, 300, 40}},
        {"a null frame is left out",
         {{50, 20, 60, 18}, null},
         {false, false},
         {{48, 18, 64, 22}},
         {50, 20, 60, 18}},
        {"only null frames: no blocks", {null, null}, {false, false}, {}, gfx::Rect::zero()},
        {"no frames: no blocks", {}, {}, {}, gfx::Rect::zero()},
    };
    for (const Story& s : stories) {
        view->setHighlightedFrames(s.frames, s.lines);
        EXPECT_EQ(view->highlightedBlocks(), s.blocks) << s.name;
        EXPECT_EQ(view->highlightedRect(), s.highlighted) << s.name;
    }
}

TEST_F(NBAttributedHighlightViewTest, BlockColourFollowsTheMode) {
    view->setHighlightedFrames({{50, 20, 60, 18}}, {false});
    struct Story {
        NBSelectionMode mode;
        gfx::PixelRGBA inside;
    };
    // Word and group share one blue, and phrase mode uses green.
    const Story stories[] = {
        {NBSelectionMode::Word, {5, 140, 245, 255}},
        {NBSelectionMode::Group, {5, 140, 245, 255}},
        {NBSelectionMode::Phrase, {153, 204, 0, 255}},
    };
    for (const Story& s : stories) {
        view->setSelectionMode(s.mode);
        const gfx::Image picture = view->snapshot(2);
        // The snapshot is at scale 2, so point (60, 30) is pixel (120, 60), inside the block {48,
        // 18, 64, 22}.
        const gfx::PixelRGBA in = picture.pixel(2 * 60, 2 * 30);
        EXPECT_EQ(in, s.inside) << int(s.mode);
        EXPECT_EQ(picture.pixel(2 * 20, 2 * 30).a, 0) << "left of the block";
        EXPECT_EQ(picture.pixel(2 * 60, 2 * 60).a, 0) << "below the block";
    }
}

TEST_F(NBAttributedHighlightViewTest, EdgesThatRunOnHaveNoNotchAtTheJoin) {
    // Two whole lines: both blocks share their left and right edges; where they meet the edge
    // is straight, not two rounded corners with a bite between them.
    view->setHighlightedFrames({{10, 0, 300, 20}, {10, 20, 300, 20}}, {true, true});
    const gfx::Image picture = view->snapshot(2);
    // Pixel row 40 is y = 20, where the two blocks meet. Columns 16 and 623 are the blocks' outer
    // left and right edges, at 8 and 312.
    EXPECT_EQ(picture.pixel(2 * 8, 2 * 20).a, 255);
    EXPECT_EQ(picture.pixel(2 * 312 - 1, 2 * 20).a, 255);
    // The outer corners stay rounded.
    EXPECT_EQ(picture.pixel(2 * 8, 2 * 42 - 1).a, 0);
}

TEST_F(NBAttributedHighlightViewTest, TheSameTextIsLaidOutOnce) {
    text::Attributes a;
    a.font = gfx::Font::systemFont(17);
    const auto s = text::AttributedString::fromUtf8("Spoken words", a);
    view->setAttributedString(s);
    (void)view->contentView()->layoutFrame();
    // The count taken after the first layout must not grow when the same string is set again.
    const std::size_t once = view->contentView()->layoutCount();
    view->setAttributedString(s);
    (void)view->contentView()->layoutFrame();
    EXPECT_EQ(view->contentView()->layoutCount(), once);
    // The redrawn text is white, whatever colour it had.
    ASSERT_TRUE(view->attributedString());
    EXPECT_EQ(view->attributedString()->attributesAt(3).color, gfx::Color::white());
    view->setAttributedString(std::nullopt);
    EXPECT_FALSE(view->attributedString());
    EXPECT_TRUE(view->contentView()->attributedString().empty());
}

} // namespace
