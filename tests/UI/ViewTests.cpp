/*
 * Tests for the view layer, each run in the UITest fixture's key window with its manual clock.
 * Geometry tests build bare views and check the arithmetic of frame, centre, bounds and transform,
 * of point conversion, hit testing and autoresizing directly. Layout and drawing tests use
 * runUntilIdle to drain the per-turn layout pass, and window->render or snapshot to produce images
 * read through px. A parametrised suite puts twelve transformed subviews through two resize round
 * trips. The rendering test also writes a PNG under outputDir for a person to look at.
 */
#include "UITestSupport.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/View.h"

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>

namespace {

using ui::Autoresizing;
using ui::View;

// Adds nothing to UITest; it gives these TEST_F cases their own suite name with the fixture's
// setup and teardown.
class ViewTest : public UITest {};

// A view that paints itself one colour and counts its drawing.
class Swatch : public View {
public:
    explicit Swatch(const gfx::Rect& f, gfx::Color c) : View(f), color(c) {}
    gfx::Color color;
    int layouts = 0;
    // Fills the whole bounds rather than the rect passed in, so every pixel of the view is this
    // colour whatever area is redrawn.
    void drawRect(gfx::Context& ctx, const gfx::Rect&) override {
        ctx.setFillColor(color);
        ctx.fillRect(bounds());
    }
    // Only counts, so a test can see how many times the layout pass reached this view.
    void layoutSubviews() override { ++layouts; }
};

// Converts point coordinates to pixel coordinates with the image's own scale and truncates, e.g.
// point (30, 30) on a scale-2 image reads pixel (60, 60).
gfx::PixelRGBA px(const gfx::Image& img, double x, double y) {
    return img.pixel(int(x * img.scale()), int(y * img.scale()));
}

TEST_F(ViewTest, FrameBoundsCentreAndTransform) {
    View v({10, 20, 100, 50});
    // The centre is the origin plus half the size: (10 + 50, 20 + 25).
    EXPECT_EQ(v.center(), gfx::Point(60, 45));
    EXPECT_EQ(v.bounds(), gfx::Rect(0, 0, 100, 50));
    v.setCenter({100, 100});
    // Moving the centre to (100, 100) puts the origin half a size back: (100 - 50, 100 - 25).
    EXPECT_EQ(v.frame(), gfx::Rect(50, 75, 100, 50));
    v.setTransform(gfx::AffineTransform::scale(2, 2));
    // The scale is about the centre, so a 200x100 frame centred on (100, 100) starts at (0, 50)
    // while bounds keep their size.
    EXPECT_EQ(v.frame(), gfx::Rect(0, 50, 200, 100));
    EXPECT_EQ(v.bounds().size, gfx::Size(100, 50));
    v.setTransform(gfx::AffineTransform::rotation(std::numbers::pi / 2));
    gfx::Rect f = v.frame();
    // A quarter turn swaps width and height; the comparison is near because the sine and cosine of
    // pi/2 are not exact.
    EXPECT_NEAR(f.width(), 50, 1e-9);
    EXPECT_NEAR(f.height(), 100, 1e-9);
    // Negative sizes are standardised; a null frame is ignored.
    View w;
    w.setFrame({10, 10, -20, -10});
    // {10, 10, -20, -10} standardised moves the origin by the negative size: x 10 - 20 = -10, y 10
    // - 10 = 0, size 20x10.
    EXPECT_EQ(w.frame(), gfx::Rect(-10, 0, 20, 10));
    w.setFrame(gfx::Rect::null());
    EXPECT_EQ(w.frame(), gfx::Rect(-10, 0, 20, 10));
}

TEST_F(ViewTest, SubviewOrderOperations) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    // Spells the subview order from back to front, one letter per view.
    auto order = [&] {
        std::string s;
        for (auto& v : root->subviews())
            s += v == a ? "a" : v == b ? "b" : "c";
        return s;
    };
    // Inserting c at index 0 puts it behind a and b.
    EXPECT_EQ(order(), "cab");
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(order(), "abc");
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(order(), "bac");
    // b is already a subview; it is taken out and put just in front of c: a, c, b.
    root->insertSubviewAbove(b, c.get());
    EXPECT_EQ(order(), "acb");
    // b goes just behind a: b, a, c.
    root->insertSubviewBelow(b, a.get());
    EXPECT_EQ(order(), "bac");
    root->exchangeSubviews(0, 2);
    EXPECT_EQ(order(), "cab");
    // Moving a view to another superview takes it away from the first.
    auto other = std::make_shared<View>();
    other->addSubview(a);
    EXPECT_EQ(order(), "cb");
    EXPECT_EQ(a->superview(), other.get());
    // A view cannot become its own ancestor's subview.
    a->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);
    c->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), c.get());
    EXPECT_EQ(root->viewWithTag(8), nullptr);
    b->removeFromSuperview();
    EXPECT_EQ(order(), "c");
    EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(ViewTest, WindowHooksAndDyingSuperview) {
    // Records window() each time the view's window changes; adding v to holder before holder is in
    // a window records nothing, so only two entries appear.
    struct Hooked : View {
        std::vector<ui::Window*> windows;
        void didMoveToWindow() override { windows.push_back(window()); }
    };
    auto v = std::make_shared<Hooked>();
    auto holder = std::make_shared<View>();
    holder->addSubview(v);
    window->addSubview(holder);
    holder->removeFromSuperview();
    EXPECT_EQ(v->windows, (std::vector<ui::Window*>{window.get(), nullptr}));
    // The test held the last reference to holder; once it is destroyed, v's superview reads
    // nullptr rather than the dead view.
    holder.reset();
    EXPECT_EQ(v->superview(), nullptr);
}

TEST_F(ViewTest, PointAndRectConversion) {
    auto a = std::make_shared<View>(gfx::Rect{10, 10, 200, 200});
    auto b = std::make_shared<View>(gfx::Rect{20, 30, 100, 100});
    window->addSubview(a);
    a->addSubview(b);
    // Passing nullptr converts to window coordinates: b's origin (20, 30) plus a's (10, 10).
    EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), gfx::Point(30, 40));
    EXPECT_EQ(b->convertPointTo({5, 5}, a.get()), gfx::Point(25, 35));
    EXPECT_EQ(a->convertPointFrom({30, 40}, nullptr), gfx::Point(20, 30));
    EXPECT_EQ(b->convertRectTo({0, 0, 10, 10}, nullptr), gfx::Rect(30, 40, 10, 10));
    // A scrolled superview (bounds origin moved) shifts its subviews.
    a->setBounds({0, 50, 200, 200});
    // a's bounds origin moved down 50 shifts its contents up 50: window y 40 - 50 = -10.
    EXPECT_EQ(b->convertPointTo({0, 0}, nullptr), gfx::Point(30, -10));
    // A scaled view converts through its transform.
    a->setBounds({0, 0, 200, 200});
    b->setTransform(gfx::AffineTransform::scale(2, 2));
    // b's centre in a is (70, 80); its bounds point (0, 0) is (-50, -50) from that centre, doubled
    // to (-100, -100), giving (-30, -20).
    gfx::Point p = b->convertPointTo({0, 0}, a.get());
    EXPECT_DOUBLE_EQ(p.x, -30);
    EXPECT_DOUBLE_EQ(p.y, -20);
    // Converting back applies the inverse transform and returns to b's origin.
    EXPECT_EQ(b->convertPointFrom(p, a.get()), gfx::Point(0, 0));
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndInert) {
    auto a = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    auto b = std::make_shared<View>(gfx::Rect{50, 50, 100, 100});
    window->addSubview(a);
    window->addSubview(b);
    struct Case {
        const char* name;
        std::function<void()> setup;
        gfx::Point at;
        View* expected;
    } cases[] = {
        {"front wins", [] {}, {60, 60}, b.get()},
        {"only back", [] {}, {10, 10}, a.get()},
        {"hidden front", [&] { b->setHidden(true); }, {60, 60}, a.get()},
        {"transparent front", [&] { b->setAlpha(0); }, {60, 60}, a.get()},
        {"inert front", [&] { b->setUserInteractionEnabled(false); }, {60, 60}, a.get()},
        {"outside all", [] {}, {300, 10}, window.get()},
    };
    // b's hidden, alpha and interaction state is reset before every case so one case's setup does
    // not leak into the next.
    for (auto& c : cases) {
        b->setHidden(false);
        b->setAlpha(1);
        b->setUserInteractionEnabled(true);
        c.setup();
        // The case name is printed with a failure to tell which row broke.
        EXPECT_EQ(window->hitTest(c.at, nullptr), c.expected) << c.name;
    }
    // Subviews outside their superview's bounds are not reached through it.
    auto child = std::make_shared<View>(gfx::Rect{120, 0, 20, 20});
    a->addSubview(child);
    // The child spans x 120 to 140 but a is only 100 wide, so a point over the child, which also
    // misses b at y 5, is not routed into a.
    EXPECT_NE(window->hitTest({125, 5}, nullptr), child.get());
}

TEST_F(ViewTest, AutoresizingMasks) {
    struct Case {
        Autoresizing mask;
        gfx::Rect expected;
    } cases[] = {
        {Autoresizing::None, {10, 10, 80, 80}},
        {Autoresizing::FlexibleWidth, {10, 10, 180, 80}},
        {Autoresizing::FlexibleLeftMargin, {110, 10, 80, 80}},
        {Autoresizing::FlexibleHeight | Autoresizing::FlexibleTopMargin,
         {10, 10 + 100.0 * 10 / 90, 80, 80 + 100.0 * 80 / 90}},
        {Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin, {60, 10, 80, 80}},
        {ui::kFlexibleSize, {10, 10, 180, 180}},
    };
    // Each row gets a fresh parent and child so the rows do not build on each other's results; the
    // parent grows from 100x100 to 200x200.
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
        auto child = std::make_shared<View>(gfx::Rect{10, 10, 80, 80});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 200, 200});
        gfx::Rect f = child->frame();
        // The mask is printed as a number so a failure names its row.
        EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-9) << unsigned(c.mask);
        EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-9) << unsigned(c.mask);
        EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-9) << unsigned(c.mask);
        EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-9) << unsigned(c.mask);
    }
}

// Autoresizing works on a subview's untransformed frame (its centre and bounds size) and leaves
// its transform alone, so a panel slid away by a translation or shrunk by a scale keeps its place
// and size through any number of resizes; its transformed frame follows.
struct TransformedResizeRow {
    const char* name;
    Autoresizing mask;
    gfx::Rect start; // the subview's untransformed frame in a 320x480 superview
    gfx::AffineTransform transform;
    gfx::Size superviewSize; // the superview's new size
    gfx::Rect untransformed; // the subview's untransformed frame after it
    gfx::Rect transformed;   // and its transformed frame
};

// Rects are compared as text so failures print readable values; default stream precision of six
// significant digits also hides tiny floating errors from the transforms.
std::string str(const gfx::Rect& r) {
    std::ostringstream out;
    out << r.origin.x << ',' << r.origin.y << ' ' << r.size.width << 'x' << r.size.height;
    return out.str();
}

// Lets gtest print a row by its name alone.
void PrintTo(const TransformedResizeRow& row, std::ostream* out) {
    *out << row.name;
}

class ViewTransformedResizeTest : public UITest,
                                  public ::testing::WithParamInterface<TransformedResizeRow> {};

// Where a view stands before its transform: its centre and its bounds' size.
gfx::Rect untransformedFrame(const View& v) {
    const gfx::Size size = v.bounds().size;
    // Rebuilds the frame from centre and bounds size, e.g. centre (160, 430) with 280x60 bounds
    // gives (20, 400, 280, 60).
    return {v.center().x - size.width / 2, v.center().y - size.height / 2, size.width, size.height};
}

TEST_P(ViewTransformedResizeTest, LaysOutTheUntransformedFrameAndKeepsTheTransform) {
    const auto& row = GetParam();
    auto parent = std::make_shared<View>(gfx::Rect{0, 0, 320, 480});
    auto child = std::make_shared<View>(row.start);
    child->setAutoresizingMask(row.mask);
    child->setTransform(row.transform);
    parent->addSubview(child);
    // Back and forth twice: a page pushed and popped resizes its screen more than once.
    for (int trip = 0; trip < 2; ++trip) {
        parent->setFrame({{0, 0}, row.superviewSize});
        EXPECT_EQ(str(untransformedFrame(*child)), str(row.untransformed)) << "trip " << trip;
        EXPECT_TRUE(child->transform() == row.transform) << "trip " << trip;
        EXPECT_EQ(str(child->frame()), str(row.transformed)) << "trip " << trip;
        // Back at 320x480 the start frame must return exactly, so repeated resizes must not drift.
        parent->setFrame({0, 0, 320, 480});
        EXPECT_EQ(str(untransformedFrame(*child)), str(row.start)) << "trip " << trip << ", back";
        EXPECT_TRUE(child->transform() == row.transform) << "trip " << trip << ", back";
    }
}

// With the superview 320x480, the bar's start {20, 400, 280, 60} leaves 20-point side margins and
// a 20-point bottom margin; width 320 to 480 widens it by 160 to 440, and height 480 to 416 moves
// its top from 400 to 336.
constexpr Autoresizing kBottomBar = Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin;
const gfx::AffineTransform kSlidDown = gfx::AffineTransform::translation(0, 60);
const gfx::AffineTransform kHalved = gfx::AffineTransform::scale(0.5, 0.5);
// The rows show the 60-point slide applies after halving and is not itself halved: barBothWider's
// transformed y 475 is barHalvedWider's 415 plus 60.
const gfx::AffineTransform kHalvedAndSlid = kHalved.concatenating(kSlidDown);

// Builds a row in field order.
TransformedResizeRow row(const char* name, Autoresizing mask, gfx::Rect start, gfx::AffineTransform transform,
                         gfx::Size superviewSize, gfx::Rect untransformed, gfx::Rect transformed) {
    return {name, mask, start, transform, superviewSize, untransformed, transformed};
}

// A bar at the foot of its screen, flexible in width and top margin, and a panel kept in the middle
// by flexible margins; each slid down, halved, and both; its superview made wider, then shorter.
INSTANTIATE_TEST_SUITE_P(
    Rows, ViewTransformedResizeTest,
    ::testing::Values(row("barSlidWider", kBottomBar, {20, 400, 280, 60}, kSlidDown, {480, 480},
                          {20, 400, 440, 60}, {20, 460, 440, 60}),
                      row("barSlidShorter", kBottomBar, {20, 400, 280, 60}, kSlidDown, {320, 416},
                          {20, 336, 280, 60}, {20, 396, 280, 60}),
                      row("barHalvedWider", kBottomBar, {20, 400, 280, 60}, kHalved, {480, 480},
                          {20, 400, 440, 60}, {130, 415, 220, 30}),
                      row("barHalvedShorter", kBottomBar, {20, 400, 280, 60}, kHalved, {320, 416},
                          {20, 336, 280, 60}, {90, 351, 140, 30}),
                      row("barBothWider", kBottomBar, {20, 400, 280, 60}, kHalvedAndSlid, {480, 480},
                          {20, 400, 440, 60}, {130, 475, 220, 30}),
                      row("barBothShorter", kBottomBar, {20, 400, 280, 60}, kHalvedAndSlid, {320, 416},
                          {20, 336, 280, 60}, {90, 411, 140, 30}),
                      row("centredSlidWider", ui::kFlexibleMargins, {60, 140, 200, 200}, kSlidDown,
                          {480, 480}, {140, 140, 200, 200}, {140, 200, 200, 200}),
                      row("centredSlidShorter", ui::kFlexibleMargins, {60, 140, 200, 200}, kSlidDown,
                          {320, 416}, {60, 108, 200, 200}, {60, 168, 200, 200}),
                      row("centredHalvedWider", ui::kFlexibleMargins, {60, 140, 200, 200}, kHalved,
                          {480, 480}, {140, 140, 200, 200}, {190, 190, 100, 100}),
                      row("centredHalvedShorter", ui::kFlexibleMargins, {60, 140, 200, 200}, kHalved,
                          {320, 416}, {60, 108, 200, 200}, {110, 158, 100, 100}),
                      row("centredBothWider", ui::kFlexibleMargins, {60, 140, 200, 200}, kHalvedAndSlid,
                          {480, 480}, {140, 140, 200, 200}, {190, 250, 100, 100}),
                      row("centredBothShorter", ui::kFlexibleMargins, {60, 140, 200, 200}, kHalvedAndSlid,
                          {320, 416}, {60, 108, 200, 200}, {110, 218, 100, 100})),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ViewTest, LayoutRunsOncePerTurnWhenNeeded) {
    auto v = std::make_shared<Swatch>(gfx::Rect{0, 0, 10, 10}, kRed);
    window->addSubview(v);
    // Adding the view to the window brings one layout pass at the next turn.
    runUntilIdle();
    EXPECT_EQ(v->layouts, 1);
    v->setNeedsLayout();
    // Two requests in one turn give a single pass.
    v->setNeedsLayout();
    runUntilIdle();
    EXPECT_EQ(v->layouts, 2);
    v->setFrame({0, 0, 20, 10}); // a new size lays out again
    runUntilIdle();
    EXPECT_EQ(v->layouts, 3);
    v->setFrame({5, 0, 20, 10}); // a move alone does not
    runUntilIdle();
    EXPECT_EQ(v->layouts, 3);
}

TEST_F(ViewTest, RendersBackgroundsDrawingClippingAndCorners) {
    auto red = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    red->setBackgroundColor(kRed);
    red->layer().cornerRadius = 20;
    red->setClipsToBounds(true);
    auto blue = std::make_shared<Swatch>(gfx::Rect{50, 50, 100, 100}, kBlue);
    red->addSubview(blue);
    auto faded = std::make_shared<View>(gfx::Rect{200, 0, 50, 50});
    faded->setBackgroundColor(gfx::Color::black());
    faded->setAlpha(0.5);
    auto bordered = std::make_shared<View>(gfx::Rect{200, 100, 50, 50});
    bordered->layer().borderWidth = 4;
    bordered->layer().borderColor = kGreen;
    window->addSubview(red);
    window->addSubview(faded);
    window->addSubview(bordered);

    // Renders the whole window; the phone profile's window comes out at 640x960 pixels.
    gfx::Image img = window->render();
    EXPECT_EQ(img.pixelWidth(), 640);
    EXPECT_EQ(img.pixelHeight(), 960);
    EXPECT_EQ(px(img, 30, 30), (gfx::PixelRGBA{255, 0, 0, 255}));
    EXPECT_EQ(px(img, 75, 75), (gfx::PixelRGBA{0, 0, 255, 255}));
    // The blue view reaches to 150 but the red view clips at 100, so the window's white shows at
    // 120.
    EXPECT_EQ(px(img, 120, 120), (gfx::PixelRGBA{255, 255, 255, 255})) << "clipped by the red view";
    // Point (1, 1) lies outside the 20-point rounded corner, so the clip leaves white there.
    EXPECT_EQ(px(img, 1, 1), (gfx::PixelRGBA{255, 255, 255, 255})) << "rounded corner";
    auto grey = px(img, 225, 25);
    // Black at half alpha over white gives about 128; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(grey.r, 128, 2);
    // The 4-point border is drawn inside the bounds: 1 point in from the left edge is green, while
    // the centre, having no background, shows white.
    EXPECT_EQ(px(img, 201, 125), (gfx::PixelRGBA{0, 255, 0, 255}));
    EXPECT_EQ(px(img, 225, 125), (gfx::PixelRGBA{255, 255, 255, 255}));
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "view-render.png"));
    // The screenshot must be a non-empty file.
    EXPECT_TRUE(std::filesystem::file_size(outputDir() / "view-render.png") > 0);
}

TEST_F(ViewTest, DrawingIsKeptUntilSetNeedsDisplay) {
    auto v = std::make_shared<Swatch>(gfx::Rect{0, 0, 40, 40}, kRed);
    window->addSubview(v);
    // Two renders draw once: drawn content is kept between renders.
    window->render();
    window->render();
    EXPECT_EQ(v->drawCount(), 1u);
    v->color = kBlue;
    // Changing the colour field alone does not mark the view for redrawing.
    EXPECT_EQ(px(window->render(), 20, 20), (gfx::PixelRGBA{255, 0, 0, 255}))
        << "stale until asked to redraw";
    v->setNeedsDisplay();
    EXPECT_EQ(px(window->render(), 20, 20), (gfx::PixelRGBA{0, 0, 255, 255}));
    EXPECT_EQ(v->drawCount(), 2u);
    v->setFrame({0, 0, 60, 40}); // a new size redraws
    window->render();
    EXPECT_EQ(v->drawCount(), 3u);
}

TEST_F(ViewTest, SnapshotIsAtTheAskedScale) {
    auto v = std::make_shared<View>(gfx::Rect{0, 0, 100, 40});
    v->setBackgroundColor(kGreen);
    gfx::Image one = v->snapshot(1);
    EXPECT_EQ(one.pixelWidth(), 100);
    EXPECT_EQ(one.pixelHeight(), 40);
    // With no scale given, the snapshot uses 2 under the fixture, as the 200-pixel width shows.
    gfx::Image two = v->snapshot();
    EXPECT_EQ(two.pixelWidth(), 200);
    EXPECT_EQ(one.pixel(50, 20), (gfx::PixelRGBA{0, 255, 0, 255}));
}

TEST_F(ViewTest, PatternBackgroundTiles) {
    // A 2x2 tile at scale 1 with only its top-left pixel filled; the other three stay transparent,
    // as the alpha 0 check shows.
    gfx::Context c({2, 2}, 1);
    c.setFillColor(gfx::Color::black());
    c.fillRect({0, 0, 1, 1});
    gfx::Image tile = c.makeImage();
    auto v = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
    v->setBackgroundPatternImage(tile);
    gfx::Image img = v->snapshot(1);
    // The tile repeats every 2 pixels: (4, 4) falls on the tile's (0, 0), which is black, and (5,
    // 4) on its (1, 0), which is clear.
    EXPECT_EQ(img.pixel(4, 4).a, 255);
    EXPECT_EQ(img.pixel(5, 4).a, 0);
}

} // namespace
