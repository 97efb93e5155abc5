/*
 * Tests HeaderSectionView's fixed default layout and its rendering, and ToolBarView's rendering.
 * `setTitle` resizes the background image so it ends a set distance after the label. The rendering
 * tests write snapshots to the output directory, then check single pixels. Pixel coordinates are
 * points multiplied by the snapshot scale.
 */
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/ToolBarView.h"

#include "Platform/Graphics/Font.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

using HeaderSectionViewTest = UITest;

TEST_F(HeaderSectionViewTest, StandardHeaderLayout) {
    auto header = std::make_shared<HeaderSectionView>();
    // The default constructor gives a 320×38 frame. An explicit frame is kept as given, while the
    // label's frame stays at the same fixed rectangle.
    EXPECT_EQ(header->frame(), (gfx::Rect{0, 0, 320, 38}));
    EXPECT_FALSE(header->isOpaque());
    EXPECT_EQ(header->backgroundColor(), gfx::Color::clear());
    auto& bg = header->sectionHeaderBg();
    ASSERT_FALSE(bg.image().isNull());
    // The background image sits at (-2, 7) at its natural size. Its left cap inset of 25 lets it
    // stretch horizontally without distorting its left end.
    EXPECT_EQ(bg.frame(), (gfx::Rect{{-2, 7}, bg.image().size()}));
    ASSERT_TRUE(bg.image().capInsets());
    EXPECT_EQ(bg.image().capInsets()->left, 25);
    auto& label = header->sectionHeaderLabel();
    EXPECT_EQ(label.frame(), (gfx::Rect{11, 11, 240, 20}));
    EXPECT_EQ(label.font(), gfx::Font::boldSystemFont(14));
    EXPECT_EQ(label.textColor(), gfx::Color::white());
    EXPECT_EQ(label.shadowColor(), gfx::Color::black().withAlpha(0.5));
    EXPECT_EQ(label.shadowOffset(), (gfx::Size{0, -1}));
    // The background is placed below the label in subview order, so the title draws over the
    // image.
    EXPECT_LT(*header->indexOfSubview(&bg), *header->indexOfSubview(&label));

    auto framed = std::make_shared<HeaderSectionView>(gfx::Rect{0, 0, 768, 45});
    EXPECT_EQ(framed->frame(), (gfx::Rect{0, 0, 768, 45}));
    EXPECT_EQ(framed->sectionHeaderLabel().frame(), (gfx::Rect{11, 11, 240, 20}));
}

TEST_F(HeaderSectionViewTest, HeaderImageEndsAfterTheTitle) {
    const char* titles[] = {"Today", "A much longer section title that runs past the old width", ""};
    for (const char* title : titles) {
        auto header = std::make_shared<HeaderSectionView>();
        // The image's vertical position and height are recorded before the title is set, to show
        // that `setTitle` changes only the width.
        double imageY = header->sectionHeaderBg().frame().origin.y;
        double imageH = header->sectionHeaderBg().frame().height();
        header->setTitle(title);
        const auto& label = header->sectionHeaderLabel();
        EXPECT_EQ(label.text(), title);
        EXPECT_EQ(label.frame().origin.x, 11) << title;
        gfx::Rect bg = header->sectionHeaderBg().frame();
        // Background width is the label's right edge plus 22. Example: a label 40 wide at x 11 has
        // maxX 51, so the image is 73 wide. This also holds for an empty title.
        EXPECT_EQ(bg.width(), label.frame().maxX() + 22) << title;
        EXPECT_EQ(bg.origin, (gfx::Point{-2, imageY})) << title;
        EXPECT_EQ(bg.height(), imageH) << title;
    }
    auto shortHeader = std::make_shared<HeaderSectionView>();
    auto longHeader = std::make_shared<HeaderSectionView>();
    shortHeader->setTitle("Ab");
    longHeader->setTitle("Abcdefghijklmnop");
    EXPECT_LT(shortHeader->sectionHeaderBg().frame().width(), longHeader->sectionHeaderBg().frame().width());
}

TEST_F(HeaderSectionViewTest, RendersTitleOverTheImage) {
    auto header = std::make_shared<HeaderSectionView>();
    header->setTitle("Recently read");
    // Snapshot at scale 2: pixel row 40 is 20 points down, inside the image, which starts at y 7.
    gfx::Image img = header->snapshot(2);
    ASSERT_TRUE(img.writePNG(outputDir() / "bars-header.png"));
    // Past the end of the image the header is see-through.
    double end = header->sectionHeaderBg().frame().maxX();
    // A point 10 points past the image's right end, doubled for the scale, must be fully
    // transparent.
    EXPECT_EQ(img.pixel(int((end + 10) * 2), 40).a, 0);
    // Under the image it is painted.
    EXPECT_GT(img.pixel(4, 40).a, 0);
}

// The toolbar view shares the section headers' file: both are plain painted views.
TEST_F(HeaderSectionViewTest, ToolBarViewPaintsTheTabBarOverBlack) {
    // A 120-point-high bar: the tab bar art is painted at the top and the rest is opaque black.
    auto bar = std::make_shared<ToolBarView>(gfx::Rect{0, 0, 320, 120});
    auto tabBar = gfx::Image::named(ToolBarView::kBackgroundImageName);
    ASSERT_TRUE(tabBar);
    gfx::Image img = bar->snapshot(1);
    ASSERT_TRUE(img.writePNG(outputDir() / "bars-toolbar.png"));
    // Scale 1, so pixel (160, 100) is 100 points down, below the art.
    EXPECT_EQ(img.pixel(160, 100), (gfx::PixelRGBA{0, 0, 0, 255})); // lower half
    EXPECT_EQ(img.pixel(160, 10).a, 255);                           // the tab bar image
    EXPECT_NE(img.pixel(160, 10), (gfx::PixelRGBA{0, 0, 0, 255}));
}

// A tablet's bar is wider than the tab bar's art: the art is stretched across it, so its right end
// looks like its left end (no white or black gap where the picture used to stop).
TEST_F(HeaderSectionViewTest, ToolBarViewStretchesTheArtToItsWidth) {
    auto bar = std::make_shared<ToolBarView>(gfx::Rect{0, 0, 768, 44});
    gfx::Image img = bar->snapshot(1);
    ASSERT_TRUE(img.writePNG(outputDir() / "bars-toolbar-tablet.png"));
    // All sampled rows lie within the 44-point bar. The pixel at x 758 is 10 points from the right
    // end, matching x 10 on the left.
    for (int y : {2, 10, 20}) {
        SCOPED_TRACE(y);
        const gfx::PixelRGBA left = img.pixel(10, y), right = img.pixel(758, y);
        EXPECT_EQ(right.a, 255);
        // A tolerance of 12 per channel allows for the shading that stretching introduces.
        EXPECT_NEAR(int(right.r), int(left.r), 12);
        EXPECT_NEAR(int(right.g), int(left.g), 12);
        EXPECT_NEAR(int(right.b), int(left.b), 12);
    }
}

} // namespace
