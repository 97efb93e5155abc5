// When a shown screen is drawn again: frames counted over a minute of the manual clock while the
// application's timers tick. A timer that changes nothing on the screen (the usage clock) draws
// nothing; a change, the keyboard, the status bar or a window shown or hidden is drawn; an animation draws at
// the frame rate until it ends and no longer.
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/FrameScheduler.h"
#include "UITestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class FrameSchedulerTest : public UITest {
protected:
    FrameSchedulerTest() {
        label = std::make_shared<ui::Label>(gfx::Rect{20, 200, 280, 40});
        label->setText("0");
        window->addSubview(label);
        indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
        window->addSubview(indicator);
        frames = ui::FrameScheduler::start([this] {
            ++drawn;
            render();
        });
        frames->drawNow();
        runUntilIdle();
        drawn = 0;
    }
    // What the device window does with a frame: the whole screen, laid out first.
    void render() { lastPicture = ui::Window::renderScreen(1); }

    std::shared_ptr<ui::Label> label;
    std::shared_ptr<ui::ActivityIndicatorView> indicator;
    std::shared_ptr<ui::FrameScheduler> frames;
    int drawn = 0;
    gfx::Image lastPicture;
};

struct Story {
    const char* name;
    // What a timer firing every second does to the screen.
    std::function<void(ui::Label& shown, int tick)> tick;
    int framesOverAMinute;
};

TEST_F(FrameSchedulerTest, TimersDrawOnlyWhatTheyChange) {
    const Story stories[] = {
        {"a clock that counts without showing it", [](ui::Label&, int) {}, 0},
        {"the same text set again", [](ui::Label& shown, int) { shown.setText("0"); }, 0},
        {"a label counting the seconds", [](ui::Label& shown, int n) { shown.setText(std::to_string(n)); },
         60},
        {"a label changed every tenth second",
         [](ui::Label& shown, int n) {
             if (n % 10 == 0) shown.setText(std::to_string(n));
         },
         6},
    };
    for (const Story& story : stories) {
        SCOPED_TRACE(story.name);
        drawn = 0;
        int ticks = 0;
        auto timer =
            fnd::RunLoop::main().scheduleTimer(1.0, true, [&](fnd::Timer&) { story.tick(*label, ++ticks); });
        advance(60.5);
        timer->invalidate();
        EXPECT_EQ(ticks, 60);
        EXPECT_EQ(drawn, story.framesOverAMinute);
        EXPECT_TRUE(frames->isCurrent());
    }
}

// Whether the last frame drawn shows the screen as it is now, pixel for pixel.
bool lastFrameIsTheScreen(const gfx::Image& last) {
    const gfx::Image now = ui::Window::renderScreen(1);
    if (last.pixelWidth() != now.pixelWidth() || last.pixelHeight() != now.pixelHeight()) return false;
    for (int y = 0; y < now.pixelHeight(); ++y)
        for (int x = 0; x < now.pixelWidth(); ++x) {
            const auto p = last.pixel(x, y), q = now.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

TEST_F(FrameSchedulerTest, ScreenWideChangesAreDrawn) {
    auto field = std::make_shared<ui::TextField>(gfx::Rect{20, 100, 280, 30});
    field->setText("typed");
    window->addSubview(field);
    std::shared_ptr<ui::Window> second;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the keyboard up with a focused field", [&] { field->becomeFirstResponder(); }},
        {"the keyboard down when the field lets go", [&] { field->resignFirstResponder(); }},
        {"the status bar hidden", [] { ui::Application::shared().setStatusBarHidden(true); }},
        {"a second window shown",
         [&] {
             second = std::make_shared<ui::Window>(gfx::Rect{0, 0, 100, 100});
             second->setBackgroundColor(kBlue);
             second->makeKeyAndVisible();
         }},
        {"the second window below the first", [&] { second->setWindowLevel(-1); }},
        {"the second window back on top and gone",
         [&] {
             second->setWindowLevel(ui::kWindowLevelAlert);
             fnd::RunLoop::main().post([&] { second.reset(); });
         }},
        {"a view hidden", [this] { label->setHidden(true); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        drawn = 0;
        fnd::RunLoop::main().post(change);
        advance(5);
        EXPECT_GE(drawn, 1);
        EXPECT_LE(drawn, 2);
        EXPECT_TRUE(frames->isCurrent());
        EXPECT_TRUE(lastFrameIsTheScreen(lastPicture));
    }
}

TEST_F(FrameSchedulerTest, AnAnimationDrawsAtTheFrameRateUntilItEnds) {
    ui::animate(0.5, [&] { label->setFrame({20, 300, 280, 40}); });
    advance(5);
    // Half a second at 60 frames a second, give or take the first and the last frame.
    EXPECT_GE(drawn, 29);
    EXPECT_LE(drawn, 32);
    EXPECT_TRUE(frames->isCurrent());
}

TEST_F(FrameSchedulerTest, ASpinningIndicatorDrawsAsItTurnsAndNothingOnceStopped) {
    indicator->startAnimating();
    advance(1);
    const int spinning = drawn;
    EXPECT_GE(spinning, 12); // a step of its spokes every twelfth of a second
    EXPECT_LE(spinning, 13);
    indicator->stopAnimating();
    drawn = 0;
    advance(10);
    EXPECT_EQ(drawn, 1); // the indicator going away
}

} // namespace
