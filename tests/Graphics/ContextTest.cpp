/*
 * Checks drawing through Context onto cairo-backed Images: points scaled to pixels, paths,
 * antialiasing, gradients, shadows, alpha and blend modes, the save and restore stack with
 * clipping, arcs, dashes, and drawing into a caller's cairo_t. Checks read single pixels of
 * makeImage in pixel coordinates, so at scale 2 the point x covers pixels 2x and 2x+1. Expected
 * colours are traced from pixel centres, which sit half a pixel into each pixel.
 */
#include "Platform/Graphics/Context.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace {

using gfx::Color;
using gfx::Context;
using gfx::Image;
using gfx::PixelRGBA;
using gfx::Point;
using gfx::Rect;

// Compares channel by channel within a tolerance that absorbs rounding, and tags which sample
// failed.
void expectNear(PixelRGBA p, PixelRGBA q, int tolerance, const char* what = "") {
    EXPECT_NEAR(p.r, q.r, tolerance) << what;
    EXPECT_NEAR(p.g, q.g, tolerance) << what;
    EXPECT_NEAR(p.b, q.b, tolerance) << what;
    EXPECT_NEAR(p.a, q.a, tolerance) << what;
}

constexpr PixelRGBA kClear{0, 0, 0, 0};
constexpr PixelRGBA kBlack{0, 0, 0, 255};
constexpr PixelRGBA kWhite{255, 255, 255, 255};

// Writes the image for a person to look at when $VANTLE_TEST_PNG_DIR is set.
void keep(const Image& img, const char* name) {
    // Nothing is written unless the variable names a folder.
    if (const char* dir = std::getenv("VANTLE_TEST_PNG_DIR")) {
        EXPECT_TRUE(img.writePNG(std::filesystem::path(dir) / name));
    }
}

// At scale 2 the rect from points 1 to 3 covers pixels 2 to 5, so pixels 1 and 6 stay clear and
// the image is 20 pixels wide.
TEST(Context, FillsInPointsAtItsScale) {
    Context ctx({10, 10}, 2);
    EXPECT_EQ(ctx.size(), gfx::Size(10, 10));
    ctx.setFillColor(Color::black());
    ctx.fillRect({1, 1, 2, 2});
    const Image img = ctx.makeImage();
    EXPECT_EQ(img.pixelWidth(), 20);
    EXPECT_EQ(img.scale(), 2);
    EXPECT_EQ(img.pixel(1, 1), kClear);
    EXPECT_EQ(img.pixel(2, 2), kBlack);
    EXPECT_EQ(img.pixel(5, 5), kBlack);
    EXPECT_EQ(img.pixel(6, 6), kClear);
}

TEST(Context, RoundedRectangle) {
    Context ctx({20, 20}, 1);
    ctx.setFillColor(Color::black());
    ctx.addRoundedRect({0, 0, 20, 20}, 8);
    ctx.fillPath();
    const Image img = ctx.makeImage();
    keep(img, "rounded.png");
    struct Case {
        int x, y;
        int minAlpha, maxAlpha;
    };
    // With radius 8 on a 20 by 20 square, both (0,0) and (19,19) fall in cut corners, and (3,3)
    // lies on the arc, so it gets partial alpha.
    const Case cases[] = {
        {0, 0, 0, 0},                                            // corner cut away
        {1, 1, 0, 10},                                           // still outside the arc
        {10, 10, 255, 255}, {0, 10, 255, 255},                   // straight edges are full
        {10, 0, 255, 255},  {19, 19, 0, 0},    {3, 3, 100, 255}, // on the arc
    };
    for (const auto& c : cases) {
        const int a = img.pixel(c.x, c.y).a;
        EXPECT_GE(a, c.minAlpha) << c.x << "," << c.y;
        EXPECT_LE(a, c.maxAlpha) << c.x << "," << c.y;
    }
}

TEST(Context, AntialiasingOffGivesHardEdges) {
    for (bool aa : {true, false}) {
        Context ctx({30, 30}, 1);
        ctx.setShouldAntialias(aa);
        ctx.setFillColor(Color::black());
        // The origin at 2.3 puts the edges mid-pixel, so antialiasing must leave more than ten
        // partly covered pixels, and turning it off must leave none.
        ctx.fillEllipse({2.3, 2.3, 25, 25});
        const Image img = ctx.makeImage();
        int partial = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const int a = img.pixel(x, y).a;
                if (a != 0 && a != 255) ++partial;
            }
        if (aa)
            EXPECT_GT(partial, 10);
        else
            EXPECT_EQ(partial, 0);
    }
}

// Red at x 25 fades to blue at x 75, and the options decide whether the pixels before the start
// and after the end take the end colours or stay clear. The middle sample's centre is at 50.5, so
// t is 25.5 / 50 = 0.51, giving red 255 × 0.49 ≈ 125 and blue ≈ 130.
TEST(Context, LinearGradient) {
    struct Case {
        const char* name;
        unsigned options;
        PixelRGBA before, after;
    };
    const Case cases[] = {
        {"ends only", 0, kClear, kClear},
        {"both ways", gfx::DrawsBeforeStart | gfx::DrawsAfterEnd, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"before only", gfx::DrawsBeforeStart, {255, 0, 0, 255}, kClear},
        {"after only", gfx::DrawsAfterEnd, kClear, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx({100, 10}, 1);
        ctx.drawLinearGradient(gfx::Gradient(Color(1, 0, 0), Color(0, 0, 1)), {25, 0}, {75, 0}, c.options);
        const Image img = ctx.makeImage();
        expectNear(img.pixel(10, 5), c.before, 2, "before");
        expectNear(img.pixel(90, 5), c.after, 2, "after");
        expectNear(img.pixel(26, 5), {250, 0, 5, 255}, 4, "start");
        expectNear(img.pixel(50, 5), {125, 0, 130, 255}, 5, "middle");
        expectNear(img.pixel(74, 5), {5, 0, 250, 255}, 4, "end");
    }
}

// At scale 2, pixel (10,10) is point (5,5), outside the clip. Pixel row 22 is point 11.25, so t is
// 1.25 / 20 = 0.0625, an eighth of the white-to-green half, and red is 255 × 0.875 ≈ 223. Pixel
// row 40 sits near t = 0.5, which is pure green.
TEST(Context, GradientFillsOnlyTheClip) {
    Context ctx({40, 40}, 2);
    ctx.addRoundedRect({10, 10, 20, 20}, 4);
    ctx.clip();
    ctx.drawLinearGradient(gfx::Gradient({{0, Color::white()}, {0.5, Color(0, 1, 0)}, {1, Color::black()}}),
                           {0, 10}, {0, 30});
    const Image img = ctx.makeImage();
    keep(img, "gradient.png");
    EXPECT_EQ(img.pixel(10, 10).a, 0); // outside the clip
    expectNear(img.pixel(40, 40), {0, 255, 0, 255}, 8);
    expectNear(img.pixel(40, 22), {223, 255, 223, 255}, 4); // an eighth of the way to green
}

TEST(Context, RadialGradient) {
    Context ctx({40, 40}, 1);
    // The radius grows from 0 to 10 at the centre. Drawing after the end fills beyond radius 10
    // with black, which makes the corner exactly black.
    ctx.drawRadialGradient(gfx::Gradient(Color::white(), Color::black()), {20, 20}, 0, {20, 20}, 10,
                           gfx::DrawsAfterEnd);
    const Image img = ctx.makeImage();
    expectNear(img.pixel(20, 20), {237, 237, 237, 255}, 4); // 0.7 points from the centre of 10
    expectNear(img.pixel(2, 2), kBlack, 0);
}

// The square spans 20 to 40, so its shadow, offset by 10, spans 30 to 50 with a blur of 6. Pixel
// 25 is covered by the white shape, 45 lies deep in the black shadow, 50 sits on the blurred edge,
// and the fade ends before 56.
TEST(Context, BlurredShadow) {
    Context ctx({80, 80}, 1);
    ctx.setShadow({10, 10}, 6, Color::black());
    ctx.setFillColor(Color::white());
    ctx.fillRect({20, 20, 20, 20});
    const Image img = ctx.makeImage();
    keep(img, "shadow.png");
    expectNear(img.pixel(25, 25), kWhite, 0, "the shape itself");
    EXPECT_EQ(img.pixel(5, 5).a, 0) << "far from both";
    EXPECT_GE(img.pixel(45, 45).a, 200) << "inside the shadow";
    EXPECT_EQ(img.pixel(45, 45).r, 0);
    const int edge = img.pixel(50, 40).a; // the shadow's right edge, blurred
    EXPECT_GT(edge, 70);
    EXPECT_LT(edge, 190);
    EXPECT_LT(img.pixel(56, 40).a, 40) << "the blur fades out";
    EXPECT_GT(img.pixel(55, 40).a, 0) << "but reaches beyond the edge";
}

// At scale 2 the first square covers points 5 to 10, and its shadow, one point lower, reaches
// point 11. Pixel row 20 is point 10, just below the square, so it is black; pixel (14,12) is
// inside the square, which is painted white over its shadow. Pixel (28,20) lies just below the
// second square, drawn after clearShadow, so it stays clear.
TEST(Context, HardShadowWithoutBlur) {
    Context ctx({20, 20}, 2);
    ctx.setShadow({0, 1}, 0, Color(0, 0, 0, 1));
    ctx.setFillColor(Color::white());
    ctx.fillRect({5, 5, 5, 5});
    ctx.clearShadow();
    ctx.fillRect({12, 5, 5, 5});
    const Image img = ctx.makeImage();
    expectNear(img.pixel(14, 20), kBlack, 0); // below the first square by one point
    expectNear(img.pixel(14, 12), kWhite, 0);
    EXPECT_EQ(img.pixel(14, 9).a, 0);         // nothing above
    expectNear(img.pixel(28, 20), kClear, 0); // the second square has none
}

// Half alpha on black gives alpha near 128. Clear blend mode erases what it fills, whatever the
// fill colour.
TEST(Context, AlphaAndBlendModes) {
    Context ctx({10, 10}, 1);
    ctx.setAlpha(0.5);
    ctx.setFillColor(Color::black());
    ctx.fillRect({0, 0, 5, 10});
    ctx.setAlpha(1);
    ctx.setFillColor(Color(1, 0, 0));
    ctx.fillRect({5, 0, 5, 10});
    ctx.setBlendMode(gfx::BlendMode::Clear);
    ctx.fillRect({8, 0, 2, 10});
    const Image img = ctx.makeImage();
    EXPECT_NEAR(img.pixel(2, 2).a, 128, 1);
    expectNear(img.pixel(6, 2), {255, 0, 0, 255}, 0);
    EXPECT_EQ(img.pixel(9, 2).a, 0);
}

// Inside save, the clip keeps x below 10 and the translation moves the blue fill to start at x 5,
// so only x 5 to 10 turns blue. restore brings back the red fill, the identity transform and the
// full clip. The extra restore must change nothing.
TEST(Context, SaveRestoreAndClip) {
    Context ctx({20, 20}, 1);
    ctx.setFillColor(Color(1, 0, 0));
    ctx.save();
    ctx.clipToRect({0, 0, 10, 20});
    ctx.setFillColor(Color(0, 0, 1));
    ctx.translate(5, 0);
    EXPECT_EQ(ctx.transform().apply(Point{0, 0}), Point(5, 0));
    ctx.fillRect({0, 0, 20, 10});
    ctx.restore();
    EXPECT_EQ(ctx.fillColor(), Color(1, 0, 0));
    EXPECT_TRUE(ctx.transform().isIdentity());
    ctx.fillRect({0, 10, 20, 10});
    ctx.restore(); // unbalanced: ignored
    const Image img = ctx.makeImage();
    EXPECT_EQ(img.pixel(2, 2).a, 0); // left of the translated fill
    expectNear(img.pixel(7, 2), {0, 0, 255, 255}, 0);
    EXPECT_EQ(img.pixel(15, 2).a, 0);                   // clipped away
    expectNear(img.pixel(15, 15), {255, 0, 0, 255}, 0); // clip restored
    EXPECT_EQ(ctx.clipBoundingBox(), Rect(0, 0, 20, 20));
}

TEST(Context, ArcsTurnClockwiseOnScreen) {
    Context ctx({20, 20}, 1);
    ctx.setFillColor(Color::black());
    ctx.moveTo({10, 10});
    // The fill covers only the bottom-right quarter, so the sweep from angle 0 (right) to pi/2
    // (down) takes the short quarter rather than the other three.
    ctx.addArc({10, 10}, 9, 0, std::numbers::pi / 2, true);
    ctx.closePath();
    ctx.fillPath();
    const Image img = ctx.makeImage();
    EXPECT_EQ(img.pixel(14, 14).a, 255); // bottom right quarter
    EXPECT_EQ(img.pixel(5, 5).a, 0);
    EXPECT_EQ(img.pixel(14, 5).a, 0);
}

TEST(Context, ArcToPointRoundsACorner) {
    Context ctx({20, 20}, 1);
    ctx.setFillColor(Color::black());
    ctx.moveTo({0, 0});
    // A radius of 10 between the top edge and the right edge rounds the top-right corner around
    // the centre (10,10), leaving (19,0) outside.
    ctx.addArcToPoint({20, 0}, {20, 20}, 10);
    ctx.lineTo({20, 20});
    ctx.lineTo({0, 20});
    ctx.closePath();
    ctx.fillPath();
    const Image img = ctx.makeImage();
    EXPECT_EQ(img.pixel(19, 0).a, 0);  // the rounded corner
    EXPECT_EQ(img.pixel(5, 0).a, 255); // the straight part
    EXPECT_EQ(img.pixel(19, 15).a, 255);
}

TEST(Context, StrokesAndDashes) {
    Context ctx({20, 10}, 1);
    ctx.setStrokeColor(Color::black());
    ctx.setLineWidth(2);
    // Width 2 centred on y 5 covers rows 4 and 5. The dash paints x 0 to 4, skips 4 to 8 and
    // paints 8 to 12, so x 1 and 9 are painted, x 5 is not, and row 7 lies outside the line.
    ctx.setLineDash(0, {4, 4});
    ctx.strokeLine({0, 5}, {20, 5});
    const Image img = ctx.makeImage();
    EXPECT_EQ(img.pixel(1, 5).a, 255);
    EXPECT_EQ(img.pixel(5, 5).a, 0);
    EXPECT_EQ(img.pixel(9, 4).a, 255);
    EXPECT_EQ(img.pixel(9, 7).a, 0);
}

TEST(Context, DrawsIntoACallersCairoContext) {
    Image target = Image::blank({10, 10}, 1);
    cairo_t* cr = cairo_create(target.cairoSurface());
    {
        // A Context that wraps the caller's cairo_t draws into the caller's surface and has no
        // image of its own, so makeImage is null. The caller destroys cr after ctx is gone and
        // flushes the surface before reading pixels.
        Context ctx(cr, {10, 10}, 1);
        ctx.setFillColor(Color::black());
        ctx.fillRect({0, 0, 5, 5});
        EXPECT_TRUE(ctx.makeImage().isNull());
    }
    cairo_destroy(cr);
    cairo_surface_flush(target.cairoSurface());
    EXPECT_EQ(target.pixel(2, 2).a, 255);
    EXPECT_EQ(target.pixel(7, 7).a, 0);
}

TEST(Path, ContainsAndBounds) {
    // Point (0.5,0.5) falls in the cut corner. An empty path has null bounds.
    const gfx::Path p = gfx::Path::roundedRect({0, 0, 20, 20}, 8);
    EXPECT_TRUE(p.contains({10, 10}));
    EXPECT_FALSE(p.contains({0.5, 0.5}));
    const Rect b = p.bounds();
    EXPECT_NEAR(b.minX(), 0, 1e-6);
    EXPECT_NEAR(b.maxY(), 20, 1e-6);
    EXPECT_TRUE(gfx::Path().bounds().isNull());
    gfx::Path ring = gfx::Path::ellipse({0, 0, 20, 20});
    // The centre lies inside both ellipses: the winding rule fills it, while even-odd counts two
    // crossings and leaves a hole.
    ring.addEllipse({5, 5, 10, 10});
    EXPECT_TRUE(ring.contains({10, 10}, gfx::FillRule::Winding));
    EXPECT_FALSE(ring.contains({10, 10}, gfx::FillRule::EvenOdd));
    const gfx::Path moved = p.transformed(gfx::AffineTransform::translation(100, 0));
    EXPECT_TRUE(moved.contains({110, 10}));
    EXPECT_FALSE(moved.contains({10, 10}));
}

TEST(Path, TangentArcGeometry) {
    // At the corner (10,0) the line turns down. A radius of 5 touches the first line at x 5,
    // centres the arc at (5,5) and turns clockwise. Collinear points or a zero radius give no arc.
    const auto arc = gfx::tangentArc({0, 0}, {10, 0}, {10, 10}, 5);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->tangentStart.x, 5, 1e-9);
    EXPECT_NEAR(arc->center.x, 5, 1e-9);
    EXPECT_NEAR(arc->center.y, 5, 1e-9);
    EXPECT_TRUE(arc->clockwise);
    EXPECT_FALSE(gfx::tangentArc({0, 0}, {10, 0}, {20, 0}, 5)); // straight
    EXPECT_FALSE(gfx::tangentArc({0, 0}, {10, 0}, {10, 10}, 0));
}

} // namespace
