/*
 * Tests the gfx value geometry types. Rect is covered for its distinct null and zero states,
 * half-open intersection and containment, union, outward rounding, insets and centring that
 * floors. AffineTransform is covered for composition order, inversion, and how it applies to
 * points, rects and sizes. Table-driven cases loop with SCOPED_TRACE, and rects are compared field
 * by field through expectRectNear.
 */
#include "Platform/Graphics/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using gfx::AffineTransform;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

// Compares the four fields within 1e-9 and prints both rects on any failure, so a table case shows
// which pair differed.
void expectRectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9) << a.describe() << " vs " << b.describe();
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9) << a.describe() << " vs " << b.describe();
    EXPECT_NEAR(a.size.width, b.size.width, 1e-9) << a.describe() << " vs " << b.describe();
    EXPECT_NEAR(a.size.height, b.size.height, 1e-9) << a.describe() << " vs " << b.describe();
}

// The null rect means "no rectangle": it is empty, contains no point and is unequal to the zero
// rect, which is a real rectangle of zero size at the origin.
TEST(Rect, NullIsNotZero) {
    EXPECT_TRUE(Rect::null().isNull());
    EXPECT_FALSE(Rect::zero().isNull());
    EXPECT_TRUE(Rect::zero().isZero());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_FALSE(Rect::null() == Rect::zero());
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
}

TEST(Rect, Intersection) {
    struct Case {
        const char* name;
        Rect a, b;
        Rect expected;
    };
    // Intersection is half-open, so rects that only touch give null, while an empty rect lying
    // inside gives itself. A negative size is standardised first: {10, 10, -10, -10} covers 0..10,
    // so it meets {5, 5, 10, 10} in {5, 5, 5, 5}.
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"touching edges share nothing", {0, 0, 10, 10}, {10, 0, 10, 10}, Rect::null()},
        {"apart", {0, 0, 10, 10}, {20, 20, 1, 1}, Rect::null()},
        {"empty rect inside", {0, 0, 10, 10}, {5, 5, 0, 0}, {5, 5, 0, 0}},
        {"with null", {0, 0, 10, 10}, Rect::null(), Rect::null()},
        {"negative size standardised", {10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = c.a.intersection(c.b);
        // A null result is checked with isNull, not by its fields, and intersects() must agree
        // with whether the intersection is null.
        if (c.expected.isNull()) {
            EXPECT_TRUE(r.isNull()) << r.describe();
            EXPECT_FALSE(c.a.intersects(c.b));
        } else {
            expectRectNear(r, c.expected);
            EXPECT_TRUE(c.a.intersects(c.b));
        }
    }
}

TEST(Rect, UnionIgnoresOnlyNull) {
    expectRectNear(Rect::null().unionWith({1, 2, 3, 4}), {1, 2, 3, 4});
    expectRectNear(Rect(1, 2, 3, 4).unionWith(Rect::null()), {1, 2, 3, 4});
    // The zero rectangle is a point at the origin and widens a union, as on the platform.
    expectRectNear(Rect::zero().unionWith({5, 5, 5, 5}), {0, 0, 10, 10});
    // The union runs from the smallest origin to the largest far edge: x 0..12 and y 0..22.
    expectRectNear(Rect(0, 0, 2, 2).unionWith({10, 20, 2, 2}), {0, 0, 12, 22});
    EXPECT_TRUE(Rect::null().unionWith(Rect::null()).isNull());
}

TEST(Rect, ContainsPointOnLeftAndTopEdgesOnly) {
    const Rect r{10, 10, 10, 10};
    struct Case {
        Point p;
        bool inside;
    };
    // Points on the left and top edges count as inside; points on the right or bottom edge (x or y
    // equal to 20) count as outside.
    const Case cases[] = {{{10, 10}, true},  {{19.999, 19.999}, true}, {{20, 15}, false},
                          {{15, 20}, false}, {{9.999, 15}, false},     {{15, 15}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_TRUE(r.contains(Rect{10, 10, 10, 10}));
    // A rect is contained only if its far edges stay within the bounds; width 10.5 reaches 20.5.
    EXPECT_FALSE(r.contains(Rect{10, 10, 10.5, 10}));
}

TEST(Rect, IntegralRoundsOutward) {
    struct Case {
        Rect in, out;
    };
    // integral floors the origin and ceils the far edge. For {-0.5, 1.2, 2.1, 0.3}, x spans
    // -0.5..1.6, which becomes -1..2 with width 3, and y spans 1.2..1.5, which becomes 1..2 with
    // height 1.
    const Case cases[] = {
        {{0.5, 0.5, 1, 1}, {0, 0, 2, 2}},
        {{-0.5, 1.2, 2.1, 0.3}, {-1, 1, 3, 1}},
        {{3, 4, 5, 6}, {3, 4, 5, 6}},
        {{1.9, 1.9, 0.2, 0.2}, {1, 1, 2, 2}},
    };
    for (const auto& c : cases)
        expectRectNear(c.in.integral(), c.out);
    EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(Rect, CentresRoundDown) {
    // The centring offset is floored: (25 - 10) / 2 = 7.5 becomes 7. A size larger than the bounds
    // gives a negative origin: (25 - 30) / 2 = -2.5 floors to -3.
    expectRectNear(gfx::centredRect({10, 10}, {0, 0, 25, 25}), {7, 7, 10, 10});
    expectRectNear(gfx::centredRect({10, 11}, {0, 0, 20, 20}), {5, 4, 10, 11});
    expectRectNear(gfx::centredRect({30, 30}, {0, 0, 25, 25}), {-3, -3, 30, 30});
    EXPECT_EQ(Point(2.7, -1.2).floored(), Point(2, -2));
}

TEST(Rect, InsetsAndOffsets) {
    // insetBy takes dx and dy off each side: 10 - 2*2 = 6 wide and 10 - 2*3 = 4 high. Insetting by
    // 6 would leave width -2, so the result is null; negative insets grow the rect.
    expectRectNear(Rect(0, 0, 10, 10).insetBy(2, 3), {2, 3, 6, 4});
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    expectRectNear(Rect(0, 0, 10, 10).insetBy(-1, -1), {-1, -1, 12, 12});
    // EdgeInsets run top, left, bottom, right. The origin moves by left 2 and top 1, the width is
    // 100 - 2 - 4 = 94 and the height is 50 - 1 - 3 = 46.
    expectRectNear(Rect(0, 0, 100, 50).inset({1, 2, 3, 4}), {2, 1, 94, 46});
    expectRectNear(Rect(1, 1, 2, 2).offsetBy(3, -1), {4, 0, 2, 2});
    EXPECT_EQ(Rect(0, 0, 10, 4).center(), Point(5, 2));
}

TEST(AffineTransform, ComposesInDrawingOrder) {
    // Translate then scale in the translated space: a point at (1, 1) lands at (10 + 2, 20 + 3).
    const AffineTransform t = AffineTransform::identity().translated(10, 20).scaled(2, 3);
    EXPECT_EQ(t.apply(Point{1, 1}), Point(12, 23));
    // inverted returns an empty optional for a singular transform; scale(0, 1) below is one.
    const auto inv = t.inverted();
    ASSERT_TRUE(inv);
    const Point back = inv->apply(Point{12, 23});
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    EXPECT_FALSE(AffineTransform::scale(0, 1).inverted());
    EXPECT_TRUE(AffineTransform().isIdentity());
}

TEST(AffineTransform, RotationTurnsClockwiseOnScreen) {
    const Point p = AffineTransform::rotation(std::numbers::pi / 2).apply(Point{1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12); // +x turns to +y, which is down on the screen
    // A rect maps to the bounding box of its transformed corners: (10, 0) goes to (0, 10) and (0,
    // 5) goes to (-5, 0), so the box spans x -5..0 and y 0..10.
    const Rect r = AffineTransform::rotation(std::numbers::pi / 2).apply(Rect{0, 0, 10, 5});
    expectRectNear(r, {-5, 0, 5, 10});
    const Size s = AffineTransform::scale(2, 3).apply(Size{1, 1});
    EXPECT_EQ(s, Size(2, 3));
    // Sizes take the linear part only, so a translation leaves them unchanged.
    EXPECT_EQ(AffineTransform::translation(5, 5).apply(Size{1, 1}), Size(1, 1));
}

TEST(AffineTransform, ConcatenationOrder) {
    const AffineTransform scale = AffineTransform::scale(2, 2);
    const AffineTransform move = AffineTransform::translation(10, 0);
    // a.concatenating(b) applies a first and then b. Scale first takes (1, 1) to (2, 2), and the
    // move then gives (12, 2); the other order gives (11, 1), which scales to (22, 2).
    EXPECT_EQ(scale.concatenating(move).apply(Point{1, 1}), Point(12, 2));
    EXPECT_EQ(move.concatenating(scale).apply(Point{1, 1}), Point(22, 2));
}

} // namespace
