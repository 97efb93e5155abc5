// The reader's text machinery on a 20 KB storylet at the phone's size: a change of the spoken
// group (highlight rebuilt and redrawn), one move of a long press (line search, the line
// tokenised, glyph scan, highlight and loupe placement) and one redraw of the reader's loupe at
// scale 2. Absolute times, no ratio: no plain Pango program does these jobs (a full layout of the
// same text is a different job, and far bigger than any of them).
#include "Classes/Reader/MagnifierView.h"
#include "Classes/Reader/NBTapableAttributedTextView.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "tests/Reader/LongStorylet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The reader's screen: a text view with the storylet under a root controller, and the reader's loupe.
struct ReaderScreen : NBTapableAttributedTextViewDelegate {
    ReaderScreen() {
        ui::Animator::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->layoutIfNeeded();
        textView = std::make_shared<NBTapableAttributedTextView>(root->view()->bounds());
        root->view()->addSubview(textView);
        formatter = std::make_unique<VOANewsFormatter>(longTimedText());
        textView->setAttributedString(formatter->text());
        textView->setGroupRanges(formatter->groupRanges());
        loupe = std::make_shared<MagnifierView>();
        window->layoutIfNeeded();
    }
    std::shared_ptr<NBMagnifierViewProtocol> tapableAttributedTextViewCustomizedMagnifierView() override {
        return loupe;
    }
    std::optional<gfx::Rect>
    tapableAttributedTextViewMagnifierFrameForTouchedFrame(const gfx::Rect&) override {
        return gfx::Rect(0, 0, 150, 68);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<NBTapableAttributedTextView> textView;
    std::unique_ptr<VOANewsFormatter> formatter;
    std::shared_ptr<MagnifierView> loupe;
};

void BM_GroupChange(benchmark::State& state) {
    testing_support::TestEnvironment env;
    auto screen = std::make_shared<ReaderScreen>();
    const auto& groups = screen->formatter->groupRanges();
    const auto& highlight = screen->textView->highlightView();
    // The screen's buffer, drawn into as the compositor does (not a new picture per frame).
    gfx::Context screenBuffer(ui::Screen::mainScreen().bounds().size, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        // 200 consecutive groups, as the player walks through them.
        screen->textView->highlight(groups[i % 200], false, NBSelectionMode::Group);
        env.runUntilIdle();
        screenBuffer.save();
        const gfx::Rect f = highlight->frame();
        screenBuffer.clearRect({0, 0, f.width(), f.height()});
        highlight->renderInContext(screenBuffer);
        screenBuffer.restore();
        ++i;
    }
}
BENCHMARK(BM_GroupChange)->Unit(benchmark::kMillisecond);

void BM_LongPressMove(benchmark::State& state) {
    testing_support::TestEnvironment env;
    auto screen = std::make_shared<ReaderScreen>();
    screen->textView->setDelegate(screen);
    // Points over the first screenful, line by line, left to right.
    std::vector<gfx::Point> points;
    for (double y = 15; y < 440; y += 9)
        for (double x = 20; x < 300; x += 37)
            points.push_back({x, y});
    screen->textView->detectTouch(points[0], true); // the loupe's window and first show
    env.advance(0.3);
    std::size_t i = 0, words = 0;
    for (auto _ : state) {
        const text::Range before = screen->textView->highlightedRange();
        screen->textView->detectTouch(points[i % points.size()], true);
        env.runUntilIdle();
        if (screen->textView->highlightedRange() != before) ++words;
        ++i;
    }
    // How many moves reached a new word (and so rebuilt the highlight).
    state.counters["new_words"] = double(words) / double(state.iterations());
}
BENCHMARK(BM_LongPressMove)->Unit(benchmark::kMillisecond);

void BM_LoupeRedraw(benchmark::State& state) {
    testing_support::TestEnvironment env;
    auto screen = std::make_shared<ReaderScreen>();
    screen->textView->setDelegate(screen);
    screen->textView->detectTouch({100, 100}, true);
    env.advance(0.3);
    const auto& loupe = screen->loupe;
    gfx::Context screenBuffer(ui::Screen::mainScreen().bounds().size, 2);
    double x = 20;
    for (auto _ : state) {
        loupe->setTouchPoint({x, 120});
        loupe->setNeedsDisplay();
        screenBuffer.save();
        screenBuffer.clearRect({0, 0, loupe->bounds().width(), loupe->bounds().height()});
        loupe->renderInContext(screenBuffer);
        screenBuffer.restore();
        x = x > 300 ? 20 : x + 3;
    }
    state.counters["surface_renders"] = double(loupe->mgView()->surfaceCache().renderCount());
}
BENCHMARK(BM_LoupeRedraw)->Unit(benchmark::kMillisecond);

} // namespace
