/*
 * Tests IKSegmentedControl: how items become segments, how widths are shared, segment positions,
 * which separator edges are drawn, background colours and images, selection events and observers,
 * and touch handling. `makeControl` builds text-only controls with a chosen frame. Layout runs
 * only on `layoutIfNeeded`, so tests call it before reading frames or edges. Observers are
 * registered and removed by an owner pointer, independently of the ValueChanged targets.
 */
#include "Classes/Views/IKSegmentedControl.h"

#include "Platform/UI/Controls.h"
#include "Platform/UI/TouchInjector.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Items are named "S0", "S1" and so on, so counts are limited to ten. The frame is set after
// construction, so layout runs against it.
std::shared_ptr<IKSegmentedControl> makeControl(std::size_t count, double width = 300, double height = 30) {
    std::vector<IKSegmentedControl::Item> items;
    for (std::size_t i = 0; i < count; ++i)
        items.emplace_back(std::string("S") + char('0' + i));
    auto control = std::make_shared<IKSegmentedControl>(items);
    control->setFrame({0, 0, width, height});
    return control;
}

// Collects the segment widths in order, for comparison with a case's expected vector.
std::vector<double> widthsOf(IKSegmentedControl& control) {
    std::vector<double> w;
    for (const auto& s : control.segments())
        w.push_back(s->frame().width());
    return w;
}

using IKSegmentedControlTest = UITest;

// Each item type gets its own handling. Text becomes a centred label that fills its segment. An
// image gets an image view sized to the image, with flexible margins so it stays centred. A view
// is used as it is, but its background is made clear and non-opaque.
TEST_F(IKSegmentedControlTest, ItemsBecomeSegments) {
    auto custom = std::make_shared<ui::View>(gfx::Rect{0, 0, 40, 20});
    gfx::Image icon = gfx::Image::blank({24, 18});
    auto owned = std::make_shared<IKSegmentedControl>(
        std::vector<IKSegmentedControl::Item>{std::string("Words"), icon, std::shared_ptr<ui::View>(custom)});
    IKSegmentedControl& control = *owned;
    ASSERT_EQ(control.segments().size(), 3u);
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    // Clipping together with a corner radius of 10 rounds the outer ends of the first and last
    // segments.
    EXPECT_TRUE(control.clipsToBounds());
    EXPECT_EQ(control.layer().cornerRadius, 10);
    EXPECT_FALSE(control.isOpaque());

    auto label = std::dynamic_pointer_cast<ui::Label>(control.segments()[0]->contentView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Words");
    EXPECT_EQ(label->textAlignment(), text::TextAlignment::Center);
    EXPECT_EQ(label->autoresizingMask(), ui::kFlexibleSize);

    auto image = std::dynamic_pointer_cast<ui::ImageView>(control.segments()[1]->contentView());
    ASSERT_TRUE(image);
    EXPECT_EQ(control.segments()[1]->frame().size, (gfx::Size{24, 18}));
    EXPECT_EQ(image->autoresizingMask(), ui::kFlexibleMargins);

    EXPECT_EQ(control.segments()[2]->contentView(), custom);
    EXPECT_EQ(custom->backgroundColor(), gfx::Color::clear());
    EXPECT_FALSE(custom->isOpaque());
    // Segments take no touches themselves; the control maps touches to segments, as the touch test
    // shows.
    for (const auto& s : control.segments())
        EXPECT_FALSE(s->isUserInteractionEnabled());
    // The separators lie above every segment.
    EXPECT_EQ(control.subviews().back().get(), &control.separators());
}

TEST_F(IKSegmentedControlTest, FreeWidthIsSharedRoundedUp) {
    struct Case {
        double width;
        std::size_t count;
        std::map<long, double> fixed;
        std::vector<double> expected;
    };
    // The width left after fixed widths is split among the unfixed segments and rounded up.
    // Example: 301 minus 100 leaves 201, and 201/2 = 100.5 becomes 101 each, 302 in all. 100/3
    // becomes 34. When the fixed widths exceed the bounds (80 + 80 > 100), the unfixed segment
    // gets 0 rather than a negative width.
    const std::vector<Case> cases = {
        {300, 3, {{0, 100}}, {100, 100, 100}},
        {301, 3, {{0, 100}}, {100, 101, 101}}, // the last reaches past the bounds; clipped
        {300, 3, {}, {100, 100, 100}},
        {100, 3, {}, {34, 34, 34}},
        {300, 2, {{0, 50}, {1, 60}}, {50, 60}},    // nothing shared: no division
        {100, 3, {{0, 80}, {1, 80}}, {80, 80, 0}}, // fixed widths beyond the bounds leave nothing
        {0, 3, {}, {0, 0, 0}},
        {300, 1, {}, {300}},
    };
    for (const auto& c : cases) {
        auto control = makeControl(c.count, c.width);
        for (auto [i, w] : c.fixed)
            control->setWidth(w, i);
        control->layoutIfNeeded();
        EXPECT_EQ(widthsOf(*control), c.expected) << "width " << c.width;
        // Segments are packed left to right from x 0 with no gaps, each the full height of the
        // control.
        double x = 0;
        for (const auto& s : control->segments()) {
            EXPECT_EQ(s->frame().origin, (gfx::Point{x, 0}));
            EXPECT_EQ(s->frame().height(), 30);
            x += s->frame().width();
        }
    }
    // With no items there is nothing to divide the width by, and the snapshot must still succeed.
    auto empty = std::make_shared<IKSegmentedControl>(std::vector<IKSegmentedControl::Item>{});
    empty->setFrame({0, 0, 200, 30});
    empty->layoutIfNeeded();
    EXPECT_TRUE(empty->segments().empty());
    EXPECT_TRUE(empty->separators().separatorEdges().empty());
    empty->snapshot(1); // nothing to separate, nothing to divide
}

TEST_F(IKSegmentedControlTest, WidthAccessorsIgnoreBadIndexes) {
    auto control = makeControl(2);
    control->setWidth(70, 1);
    control->setWidth(70, 2);
    control->setWidth(70, -1);
    // Index 2 and -1 are out of range for two segments, so those `setWidth` calls are ignored.
    // Unset and out-of-range widths read as 0.
    EXPECT_EQ(control->widthForSegmentAtIndex(0), 0);
    EXPECT_EQ(control->widthForSegmentAtIndex(1), 70);
    EXPECT_EQ(control->widthForSegmentAtIndex(5), 0);
    EXPECT_EQ(control->widthForSegmentAtIndex(-1), 0);
}

TEST_F(IKSegmentedControlTest, SegmentPositions) {
    EXPECT_EQ(int(IKSegmentPosition::Middle), 0);
    EXPECT_EQ(int(IKSegmentPosition::First), 1);
    EXPECT_EQ(int(IKSegmentPosition::Last), 2);
    struct Case {
        std::size_t count;
        std::vector<IKSegmentPosition> expected;
    };
    using P = IKSegmentPosition;
    // A single segment counts as Last, not First. Every segment between the two ends is Middle.
    const Case cases[] = {
        {1, {P::Last}}, {2, {P::First, P::Last}}, {4, {P::First, P::Middle, P::Middle, P::Last}}};
    for (const auto& c : cases) {
        auto control = makeControl(c.count);
        control->layoutIfNeeded();
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(control->segments()[i]->segmentPosition(), c.expected[i]) << c.count << " #" << i;
    }
}

TEST_F(IKSegmentedControlTest, SeparatorsBetweenMiddleSegments) {
    struct Case {
        std::size_t count;
        long selected;
        bool separateSelected;
        std::vector<double> edges;
    };
    // Edges are x positions in a 300-wide control. With 3 segments, the middle one spans 100–200.
    // When segment 0 is selected, the edge next to it (100) is skipped unless `separateSelected`
    // is set. With 4 segments of 75, selecting 0 gives segment 1's right edge and segment 2's left
    // edge, both at 150, plus 225. Selecting 2 leaves only segment 1's left edge at 75.
    const Case cases[] = {
        {2, 0, false, {}},        {2, 0, true, {}},
        {3, 0, false, {200}},                               // the middle segment's right edge only
        {3, 1, false, {}},                                  // the middle one itself is selected
        {3, 2, false, {100}},     {3, 1, true, {100, 200}}, // drawn next to the selected segment as well
        {3, 0, true, {100, 200}}, {4, 0, false, {150, 150, 225}}, // a shared middle edge is drawn twice
        {4, 2, false, {75}},
    };
    for (const auto& c : cases) {
        auto control = makeControl(c.count);
        control->setSeparateSelectedItem(c.separateSelected);
        control->setSelectedSegmentIndex(c.selected);
        control->layoutIfNeeded();
        EXPECT_EQ(control->separators().separatorEdges(), c.edges)
            << c.count << " segments, selected " << c.selected << (c.separateSelected ? ", separate" : "");
    }
}

// The corner radius is removed so the corner pixels are not clipped out of the checks.
TEST_F(IKSegmentedControlTest, SeparatorsArePainted) {
    auto control = makeControl(3, 300, 30);
    control->layer().cornerRadius = 0;
    control->setBackgroundForNormalState(gfx::Color::white(), gfx::Color::rgb255(0, 128, 0));
    control->setSeparator(kRed);
    control->setSelectedSegmentIndex(2);
    window->addSubview(control);
    gfx::Image img = control->snapshot(2);
    ASSERT_TRUE(img.writePNG(outputDir() / "bars-segmented.png"));
    auto red = gfx::PixelRGBA{255, 0, 0, 255};
    // At scale 2, the x = 100 edge covers pixels 199–200. Pixels 399–400 are the x = 200 edge next
    // to the selected segment, which is skipped.
    EXPECT_EQ(img.pixel(199, 30), red); // the left edge of the middle segment, at x = 100
    EXPECT_EQ(img.pixel(200, 30), red);
    EXPECT_NE(img.pixel(399, 30), red); // next to the selected segment
    EXPECT_NE(img.pixel(400, 30), red);
    // Pixel 420 is x 210, inside the selected segment and away from its centred title. Pixel 20 is
    // inside segment 0, which is unselected.
    EXPECT_EQ(img.pixel(420, 30), (gfx::PixelRGBA{0, 128, 0, 255})); // clear of the centred title
    EXPECT_EQ(img.pixel(20, 30), (gfx::PixelRGBA{255, 255, 255, 255}));
}

TEST_F(IKSegmentedControlTest, SelectingSendsOneEventAndTellsObservers) {
    auto control = makeControl(3);
    int events = 0;
    std::vector<std::pair<long, long>> seen;
    control->addTarget(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++events; });
    int owner = 0;
    control->addSelectedSegmentIndexObserver([&](long o, long n) { seen.emplace_back(o, n); }, &owner);
    // Selecting the index that is already selected sends no event and tells no observer. Each real
    // change sends one ValueChanged event and passes (old, new) to observers.
    control->setSelectedSegmentIndex(0); // already selected
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(seen.empty());
    control->setSelectedSegmentIndex(2);
    control->setSelectedSegmentIndex(2);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(seen, (std::vector<std::pair<long, long>>{{0, 2}}));
    // Removal is keyed by the owner pointer and affects only observers. The target still fires, so
    // events reaches 2.
    control->removeSelectedSegmentIndexObservers(&owner);
    control->setSelectedSegmentIndex(1);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(IKSegmentedControlTest, ObserverMayRemoveItselfWhileTold) {
    auto control = makeControl(3);
    int calls = 0;
    int owner = 0;
    control->addSelectedSegmentIndexObserver(
        [&](long, long) {
            ++calls;
            // Removing an observer from inside its own callback must be allowed; the second change
            // then calls nothing.
            control->removeSelectedSegmentIndexObservers(&owner);
        },
        &owner);
    control->setSelectedSegmentIndex(1);
    control->setSelectedSegmentIndex(2);
    EXPECT_EQ(calls, 1);
}

TEST_F(IKSegmentedControlTest, BackgroundsFollowTheSelection) {
    auto control = makeControl(3);
    const gfx::Color normal = gfx::Color::gray(0.9), selected = gfx::Color::gray(0.2);
    control->setBackgroundForNormalState(normal, selected);
    auto colours = [&] {
        std::vector<std::optional<gfx::Color>> c;
        for (const auto& s : control->segments())
            c.push_back(s->backgroundColor());
        return c;
    };
    using V = std::vector<std::optional<gfx::Color>>;
    EXPECT_EQ(colours(), (V{selected, normal, normal}));
    control->setSelectedSegmentIndex(1);
    EXPECT_EQ(colours(), (V{normal, selected, normal}));

    // Images replace colours: each segment takes the normal or selected image, and its colour
    // becomes clear. Setting colours again drops the images.
    gfx::Image a = gfx::Image::blank({30, 30}), b = gfx::Image::blank({30, 30});
    control->setBackgroundForNormalState(a, b);
    EXPECT_TRUE(control->segments()[1]->backgroundImage().sharesPixelsWith(b));
    EXPECT_TRUE(control->segments()[0]->backgroundImage().sharesPixelsWith(a));
    EXPECT_EQ(control->segments()[0]->backgroundColor(), gfx::Color::clear());
    control->setBackgroundForNormalState(normal, selected);
    EXPECT_TRUE(control->segments()[0]->backgroundImage().isNull());
}

TEST_F(IKSegmentedControlTest, BackgroundImageReachesPastTheOuterEdges) {
    auto control = makeControl(3, 300);
    gfx::Image image = gfx::Image::blank({30, 30}).stretchable(10, 0);
    control->setBackgroundForNormalState(image, image);
    control->layoutIfNeeded();
    const auto& s = control->segments();
    // With a left cap of 10, the first segment's image starts 10 points left of its frame. The
    // middle segment's image fills it exactly. The last segment's image reaches 19 points (30 −
    // 11) past its right edge.
    EXPECT_EQ(s[0]->backgroundImageRect(), (gfx::Rect{-10, 0, 110, 30}));
    EXPECT_EQ(s[1]->backgroundImageRect(), (gfx::Rect{0, 0, 100, 30}));
    EXPECT_EQ(s[2]->backgroundImageRect(), (gfx::Rect{0, 0, 100 + 30 - 11, 30}));
}

TEST_F(IKSegmentedControlTest, TouchSelectsTheSegmentUnderIt) {
    auto control = makeControl(3, 300, 30);
    control->setFrame({10, 100, 300, 30});
    window->addSubview(control);
    window->layoutIfNeeded();
    int events = 0;
    control->addTarget(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++events; });
    ui::TouchInjector touch(window.get());
    // The control's frame starts at x 10, so window x 260 is control x 250, inside segment 2
    // (200–300).
    touch.tap(gfx::Point{10 + 250, 115});
    EXPECT_EQ(control->selectedSegmentIndex(), 2);
    EXPECT_EQ(events, 1);
    touch.tap(gfx::Point{10 + 150, 115});
    EXPECT_EQ(control->selectedSegmentIndex(), 1);

    // Fixed widths that leave the right part uncovered: a touch there keeps the selection.
    control->setWidth(50, 0);
    // Three fixed widths of 50 cover control x 0–150, so control x 250 lies over no segment.
    control->setWidth(50, 1);
    control->setWidth(50, 2);
    control->layoutIfNeeded();
    // The touch still begins tracking. On release, the selection stays 1 and no event is sent, so
    // events stays at 2.
    touch.touchDown(gfx::Point{10 + 250, 115});
    EXPECT_TRUE(control->isTracking());
    touch.touchUp();
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    EXPECT_EQ(events, 2);
}

} // namespace
