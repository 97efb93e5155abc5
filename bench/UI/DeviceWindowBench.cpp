// The device window at rest: the process's CPU time over 10 s of real time with the window open on
// a quiet screen, against the same 10 s of the main loop without a window (the floor: the loop's
// own wake-ups). Needs a display (DISPLAY set; Xvfb will do); skipped without one.
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/DeviceWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr double kIdleSeconds = 10;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// The CPU fraction of one core spent while the main loop idles for kIdleSeconds of real time.
double idleCPUFraction() {
    const double start = cpuSeconds();
    fnd::RunLoop::main().runFor(kIdleSeconds);
    return (cpuSeconds() - start) / kIdleSeconds;
}

std::shared_ptr<ui::Window> quietScreen() {
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::white());
    auto label = std::make_shared<ui::Label>(gfx::Rect{20, 200, 280, 40});
    label->setText("Nothing happens here");
    window->addSubview(label);
    window->makeKeyAndVisible();
    return window;
}

void BM_IdleWindowOpen(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display (set DISPLAY, for instance to an Xvfb server)");
        return;
    }
    fnd::RunLoop::main().bindToCurrentThread();
    fnd::setClock(nullptr);
    auto window = quietScreen();
    double reference = 0, open = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        reference = idleCPUFraction();
        auto shown = ui::DeviceWindow::open({"idle", 1});
        if (!shown) {
            state.SkipWithError(shown.error().describe().c_str());
            return;
        }
        fnd::RunLoop::main().runFor(0.5); // the first frame and the window's own start-up events
        const std::uint64_t before = (*shown)->framesDrawn();
        open = idleCPUFraction();
        frames = (*shown)->framesDrawn() - before;
    }
    state.counters["cpu_fraction_idle_window"] = open;
    state.counters["cpu_fraction_loop_alone"] = reference;
    state.counters["frames_while_idle"] = double(frames);
}
BENCHMARK(BM_IdleWindowOpen)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
