/*
 * Tests a bottom menu that lays out its buttons in rows across 320 points, adds a background and
 * row and column separator images to a container view, and slides in and out using alpha and a
 * vertical translation. Helpers build buttons of given types with tags counted from 1. They also
 * collect separator image views by comparing their pixels with a named image. Other tests cover a
 * button's status, which cycles through titles and images, and which button types get a touchable
 * inner button. A final test makes a real tap that advances the status and shows an alert with the
 * new title.
 */
#include "Classes/Views/BottomMenuView.h"
#include "Classes/Views/NonblockingAlertView.h"

#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/ViewController.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using BottomMenuViewTest = UITest;

std::vector<std::shared_ptr<BottomButton>> buttonsOfTypes(const std::vector<int>& types) {
    std::vector<std::shared_ptr<BottomButton>> buttons;
    // Tags start at 1 and follow the order of types, and each title is "B" plus its tag.
    long tag = 1;
    for (int t : types) {
        buttons.push_back(
            BottomButton::bottomButtonWithImage("", "B" + std::to_string(tag), BottomButtonType(t), tag));
        ++tag;
    }
    return buttons;
}

// Separators are plain image views, so they are found by whether their image shares pixels with
// the named image. If the name loads nothing, none are found.
std::vector<std::shared_ptr<ui::ImageView>> separators(const BottomMenuView& menu, const char* name) {
    auto wanted = gfx::Image::named(name);
    std::vector<std::shared_ptr<ui::ImageView>> found;
    for (const auto& v : menu.containerView()->subviews())
        if (auto iv = std::dynamic_pointer_cast<ui::ImageView>(v);
            iv && wanted && iv->image().sharesPixelsWith(*wanted))
            found.push_back(iv);
    return found;
}

TEST_F(BottomMenuViewTest, ButtonsFillRowsAcrossThreeHundredTwentyPoints) {
    struct Case {
        std::vector<int> types;
        std::vector<gfx::Rect> frames;
        double height;
        std::size_t rowSeparators;
    };
    // Rows start at y 2 and are 42 apart with 40-point buttons, so the menu height is 42 per row.
    // Four type-1 buttons place three 105-wide buttons with 2-point gaps (x 0, 107 and 214, ending
    // at 319) and a fourth at y 44, for a height of 84. Type 0 takes 159 and type 2 takes 212, and
    // an empty list gives a zero-height menu.
    const std::vector<Case> cases = {
        {{1, 1, 1, 1}, {{0, 2, 105, 40}, {107, 2, 105, 40}, {214, 2, 105, 40}, {0, 44, 105, 40}}, 84, 1},
        {{0, 0}, {{0, 2, 159, 40}, {161, 2, 159, 40}}, 42, 0},
        {{2, 1}, {{0, 2, 212, 40}, {214, 2, 105, 40}}, 42, 0},
        {{3, 4, 0}, {{0, 2, 105, 40}, {107, 2, 212, 40}, {0, 44, 159, 40}}, 84, 1},
        {{0, 0, 0, 0, 0},
         {{0, 2, 159, 40}, {161, 2, 159, 40}, {0, 44, 159, 40}, {161, 44, 159, 40}, {0, 86, 159, 40}},
         126,
         2},
        {{}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.types.size() << " buttons, height " << c.height);
        BottomMenuView menu(buttonsOfTypes(c.types));
        ASSERT_EQ(menu.buttons().size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(menu.buttons()[i]->frame(), c.frames[i]) << i;
        EXPECT_EQ(menu.frame(), (gfx::Rect{0, 0, 320, c.height}));
        EXPECT_EQ(menu.containerView()->frame(), menu.frame());
        // A new menu starts hidden: transparent and not presented.
        EXPECT_EQ(menu.alpha(), 0);
        EXPECT_FALSE(menu.presented());
        EXPECT_EQ(separators(menu, BottomMenuView::kHorizontalSeparatorImageName).size(), c.rowSeparators);
        // One vertical separator after every button that does not end a row.
        std::size_t rowEnds = c.rowSeparators + (c.types.empty() ? 0 : 1);
        auto verticals = separators(menu, BottomMenuView::kVerticalSeparatorImageName);
        // A last button that ends at or before x 300 leaves its row open, so it gets a separator
        // too. Four type-1 buttons end at x 105, so rowEnds drops from 2 to 1 and 4 - 1 = 3
        // verticals are expected. Two type-0 buttons end at 320 and get one.
        if (!c.types.empty() && c.frames.back().maxX() <= 300) --rowEnds;
        EXPECT_EQ(verticals.size(), c.types.size() - rowEnds);
        // The background first, at its own size.
        auto bg = std::dynamic_pointer_cast<ui::ImageView>(menu.containerView()->subviews().front());
        ASSERT_TRUE(bg);
        EXPECT_EQ(bg->frame().origin, gfx::Point(0, 0));
        EXPECT_EQ(bg->frame().size, bg->image().size());
    }
}

TEST_F(BottomMenuViewTest, VerticalSeparatorsSitBetweenButtons) {
    BottomMenuView menu(buttonsOfTypes({1, 1, 1}));
    auto verticals = separators(menu, BottomMenuView::kVerticalSeparatorImageName);
    ASSERT_EQ(verticals.size(), 2u);
    // Each vertical separator's x is one past the button on its left, the middle of the 2-point
    // gap: 105 + 1 and 212 + 1.
    EXPECT_EQ(verticals[0]->frame().origin, gfx::Point(106, 17));
    EXPECT_EQ(verticals[1]->frame().origin, gfx::Point(213, 17));
}

TEST_F(BottomMenuViewTest, SlidingUpAndBackDown) {
    BottomMenuView menu(buttonsOfTypes({1, 1, 1, 1}));
    menu.toggleBottomMenuView();
    EXPECT_TRUE(menu.presented()); // at once, not when the slide ends
    EXPECT_EQ(menu.alpha(), 1);
    // The model values jump to the shown state at once; the -84 translation lifts the menu by its
    // full height.
    EXPECT_EQ(menu.transform(), gfx::AffineTransform::translation(0, -84));
    // Partway through the slide the presentation alpha lies strictly between the two ends, so the
    // change is animated.
    advance(0.1);
    EXPECT_GT(menu.presentationAlpha(), 0);
    EXPECT_LT(menu.presentationAlpha(), 1);
    // By 0.25 seconds in total, the slide has finished at the full lift.
    advance(0.15);
    EXPECT_EQ(menu.presentationTransform(), gfx::AffineTransform::translation(0, -84));
    menu.toggleBottomMenuView();
    EXPECT_FALSE(menu.presented());
    // Sliding back down ends, within the same time, at alpha 0 and no transform for both model and
    // presentation values.
    advance(0.25);
    EXPECT_EQ(menu.alpha(), 0);
    EXPECT_EQ(menu.presentationAlpha(), 0);
    EXPECT_TRUE(menu.transform().isIdentity());
    EXPECT_TRUE(menu.presentationTransform().isIdentity());
}

TEST_F(BottomMenuViewTest, StatusWrapsAndKeepsTheLastImage) {
    const gfx::Image a = gfx::Image::blank({20, 20});
    const gfx::Image b = gfx::Image::blank({22, 22});
    struct Case {
        std::vector<std::string> titles;
        std::vector<gfx::Image> images;
        unsigned set;
        unsigned expectedStatus;
        std::optional<std::string> expectedTitle;
        const gfx::Image* expectedImage;
    };
    // Setting a status at or past the number of titles resets it to 0 rather than taking the
    // remainder: 5 and 3 with three titles both give 0, while 2 shows "Three".
    const std::vector<Case> cases = {
        {{"One", "Two", "Three"}, {a, b, a}, 5, 0, "One", &a},
        {{"One", "Two", "Three"}, {a, b, a}, 2, 2, "Three", &a},
        {{"One", "Two", "Three"}, {a, b, a}, 3, 0, "One", &a},
        {{"Off", "On"}, {a}, 1, 1, "On", &a}, // no image of its own: the first stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        auto button = BottomButton::bottomButtonWithImages(c.images, c.titles, BottomButtonType::Third, 9);
        button->setStatus(c.set);
        EXPECT_EQ(button->tag(), 9);
        EXPECT_EQ(button->status(), c.expectedStatus);
        EXPECT_EQ(button->innerBtn()->titleForState(ui::ControlState::Normal), c.expectedTitle);
        EXPECT_TRUE(
            button->innerBtn()->imageForState(ui::ControlState::Normal).sharesPixelsWith(*c.expectedImage));
    }

    // Without titles the state stays where it was.
    auto button = BottomButton::bottomButtonWithImages({a, b}, {"One", "Two"}, BottomButtonType::Third, 1);
    button->setStatus(1);
    button->setTitles({});
    button->setStatus(0);
    EXPECT_EQ(button->status(), 1u);
    EXPECT_EQ(button->innerBtn()->titleForState(ui::ControlState::Normal), "Two");
    auto empty = BottomButton::bottomButtonWithImages({}, {}, BottomButtonType::Third, 1);
    empty->setStatus(3);
    // With neither titles nor images, the status stays at 0.
    EXPECT_EQ(empty->status(), 0u);
}

TEST_F(BottomMenuViewTest, InnerButtonOnlyForTouchableTypes) {
    struct Case {
        int type;
        bool inner;
        double menuWidth;
    };
    // Types 0, 1 and 2 get an inner button and widths of 159, 105 and 212. Types 3 and 4 share
    // those widths without an inner button. Other values, even 7 and -1, get the fallback width
    // passed in, here 33.
    const std::vector<Case> cases = {{0, true, 159},  {1, true, 105}, {2, true, 212}, {3, false, 105},
                                     {4, false, 212}, {7, false, 33}, {-1, false, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto button = std::make_shared<BottomButton>(BottomButtonType(c.type));
        EXPECT_EQ(static_cast<int>(button->type()), c.type);
        EXPECT_EQ(button->innerBtn() != nullptr, c.inner);
        EXPECT_EQ(BottomButton::widthForType(button->type(), 33), c.menuWidth);
        int taps = 0;
        // The target is added to the outer button, yet firing the inner button's event counts a
        // tap, so inner events reach the outer button's targets.
        button->addTarget(ui::ControlEvent::TouchUpInside, [&taps](ui::Control&) { ++taps; });
        button->setFrame({10, 20, 100, 40});
        if (c.inner) {
            // The inner button fills the outer button's bounds at origin 0,0, whatever the outer
            // frame's origin.
            EXPECT_EQ(button->innerBtn()->frame(), (gfx::Rect{0, 0, 100, 40}));
            button->innerBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
            EXPECT_EQ(taps, 1);
            EXPECT_FALSE(button->innerBtn()->adjustsImageWhenHighlighted);
            EXPECT_EQ(button->innerBtn()->titleColorForState(ui::ControlState::Normal), gfx::Color::white());
            EXPECT_EQ(button->innerBtn()->titleEdgeInsets(), (gfx::EdgeInsets{0, 3, 0, 0}));
            // The title and image get opposite 3-point left insets.
            EXPECT_EQ(button->innerBtn()->imageEdgeInsets(), (gfx::EdgeInsets{0, -3, 0, 0}));
            EXPECT_FALSE(button->innerBtn()->backgroundImageForState(ui::ControlState::Highlighted).isNull());
        }
    }
    const gfx::Image blue = BottomButton::innerBtnBackgroundImage();
    // The highlighted background is built from a single opaque 1x1 image of a fixed colour.
    EXPECT_EQ(blue.size(), gfx::Size(1, 1));
    EXPECT_EQ(blue.pixel(0, 0), (gfx::PixelRGBA{5, 140, 245, 255}));
}

TEST_F(BottomMenuViewTest, TappingAMenuButtonAndAnnouncingTheState) {
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    auto button =
        BottomButton::bottomButtonWithImages({}, {"Repeat off", "Repeat on"}, BottomButtonType::Half, 3);
    auto raw = button.get();
    button->addTarget(ui::ControlEvent::TouchUpInside,
                      [raw](ui::Control&) { raw->setStatus(raw->status() + 1); });
    // With this flag set, each status change shows a nonblocking alert carrying the new title.
    button->setShowAlertWhenToggleStatus(true);
    auto menu = std::make_shared<BottomMenuView>(std::vector<std::shared_ptr<BottomButton>>{button});
    menu->setFrame({0, 300, 320, menu->bounds().height()});
    root->view()->addSubview(menu);
    menu->presentBottomMenuView();
    // Runs past the 0.25-second slide seen in the earlier test, so the menu is fully up before the
    // tap.
    advance(0.3);

    ui::TouchInjector finger(window.get());
    finger.tap(button->innerBtn().get());
    EXPECT_EQ(button->status(), 1u);
    runUntilIdle();
    auto alert = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->label()->text(), "Repeat on");
    advance(0.5);
    finger.tap(button->innerBtn().get());
    EXPECT_EQ(button->status(), 0u);
    runUntilIdle();
    EXPECT_EQ(NonblockingAlertView::currentAlert()->label()->text(), "Repeat off");
}

} // namespace
