/*
 * Tests two image helpers: roundedCornerImageRect, which renders an opaque black rounded
 * rectangle, and imageWithUIView, which snapshots a view. Both produce images at one pixel per
 * point. Pixel reads check the size, the fill, and the transparent corners.
 */
#include "Classes/Views/UIImageINRoundedCornerShadow.h"

#include "Platform/UI/View.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr gfx::PixelRGBA kOpaqueBlack{0, 0, 0, 255};

using RoundedCornerImageTest = UITest;

TEST_F(RoundedCornerImageTest, ZeroRadiusIsAFullBlackRectangle) {
    // The rect's origin (5, 7) has no effect. Only its size sets the 21 × 21 image.
    gfx::Image img = roundedCornerImageRect({5, 7, 21, 21}, 0);
    ASSERT_EQ(img.pixelWidth(), 21);
    ASSERT_EQ(img.pixelHeight(), 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(img.pixel(x, y), kOpaqueBlack) << x << "," << y;
}

TEST_F(RoundedCornerImageTest, SizesAreWholePointsAtOnePixelEach) {
    struct Case {
        gfx::Rect rect;
        int width, height;
    };
    const Case cases[] = {
        {{0, 0, 21.9, 10.5}, 21, 10},
        {{0, 0, 100, 40}, 100, 40},
        {{0, 0, 0.5, 10}, 0, 0}, // less than a point: nothing
        {{0, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        gfx::Image img = roundedCornerImageRect(c.rect, 4);
        EXPECT_EQ(img.pixelWidth(), c.width) << c.rect.describe();
        EXPECT_EQ(img.pixelHeight(), c.height) << c.rect.describe();
        EXPECT_EQ(img.scale(), 1);
    }
}

TEST_F(RoundedCornerImageTest, CornersAreCutByTheRadius) {
    gfx::Image img = roundedCornerImageRect({0, 0, 21, 21}, 8);
    EXPECT_EQ(img.pixel(0, 0).a, 0);
    EXPECT_EQ(img.pixel(20, 0).a, 0);
    EXPECT_EQ(img.pixel(0, 20).a, 0);
    EXPECT_EQ(img.pixel(20, 20).a, 0);
    EXPECT_EQ(img.pixel(10, 10), kOpaqueBlack);
    EXPECT_EQ(img.pixel(10, 0), kOpaqueBlack); // straight edges stay filled
    EXPECT_EQ(img.pixel(0, 10), kOpaqueBlack);
    // A radius beyond half the side is held to a circle, not a crossed shape.
    gfx::Image round = roundedCornerImageRect({0, 0, 20, 20}, 50);
    // With the radius clamped, the centre stays filled while a pixel near the corner is cut away.
    EXPECT_EQ(round.pixel(10, 10), kOpaqueBlack);
    EXPECT_EQ(round.pixel(1, 1).a, 0);
}

TEST_F(RoundedCornerImageTest, SnapshotIsUprightAtOnePixelPerPoint) {
    auto view = std::make_shared<ui::View>(gfx::Rect{30, 50, 100, 40});
    view->setBackgroundColor(kBlue);
    auto top = std::make_shared<ui::View>(gfx::Rect{0, 0, 100, 20});
    top->setBackgroundColor(kRed);
    view->addSubview(top);
    window->addSubview(view);
    // The snapshot is expected to show the red child across the top 20 rows and the blue parent
    // below it. Pixels at y = 2 and y = 37 confirm the image is not flipped.
    gfx::Image img = imageWithUIView(*view);
    ASSERT_TRUE(img.writePNG(outputDir() / "bars-snapshot.png"));
    EXPECT_EQ(img.pixelWidth(), 100); // the screen's scale is 2, the snapshot's 1
    EXPECT_EQ(img.pixelHeight(), 40);
    EXPECT_EQ(img.pixel(50, 2), (gfx::PixelRGBA{255, 0, 0, 255}));
    EXPECT_EQ(img.pixel(50, 37), (gfx::PixelRGBA{0, 0, 255, 255}));

    // A view with zero width gives a null image, not an empty one.
    ui::View empty(gfx::Rect{0, 0, 0, 10});
    EXPECT_TRUE(imageWithUIView(empty).isNull());
}

} // namespace
