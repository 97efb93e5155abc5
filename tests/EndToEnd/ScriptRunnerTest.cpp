// The script runner in process, on the manual clock: touches reach the views under them, time
// passes through every due timer, typing reaches the focused field, the lifecycle and URLs reach
// the application's delegate, and screenshots come out at the device's scale.
#include "Main/ScriptRunner.h"

#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Appends one string per delegate callback to calls, in the order the callbacks arrive, so a test
// can compare the whole sequence at once. The launch and URL callbacks return note's result, which
// is always true.
class RecordingDelegate : public ui::ApplicationDelegate {
public:
    bool didFinishLaunching(ui::Application&, const fnd::Dictionary&) override { return note("launch"); }
    void didBecomeActive(ui::Application&) override { note("active"); }
    void willResignActive(ui::Application&) override { note("resign"); }
    void didEnterBackground(ui::Application&) override { note("background"); }
    void willEnterForeground(ui::Application&) override { note("foreground"); }
    bool handleOpenURL(ui::Application&, const std::string& url) override { return note("open " + url); }
    // Never cleared by the delegate itself; only the lifecycle test clears it, between its cases.
    std::vector<std::string> calls;

private:
    bool note(std::string s) {
        calls.push_back(std::move(s));
        return true;
    }
};

class ScriptRunnerTest : public testing_support::AppTest {
protected:
    // Resets the shared animator and application so no state carries over from an earlier test. It
    // applies the phone profile, whose scale sets the screenshots' pixel size. It installs the
    // recording delegate before any launch, so the launch callbacks are caught. It then shows a
    // white key window for the touches to land in.
    ScriptRunnerTest() {
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        delegate = std::make_shared<RecordingDelegate>();
        ui::Application::shared().setDelegate(delegate);
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(gfx::Color::white());
        window->makeKeyAndVisible();
    }
    // Resigns any focused responder while the window still exists, so no field outlives its window
    // as the current responder. It drops the window before resetting the shared singletons.
    ~ScriptRunnerTest() override {
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }

    // Parses the script and hands any parse error back as a failed status, after first failing the
    // test with its description. Each call builds a fresh runner, so every play launches the
    // application once through launcher(). All runs write shots to the same temporary folder and
    // report into the same shared log.
    fnd::Status play(const std::string& text) {
        auto commands = vantle::parseScript(text);
        EXPECT_TRUE(commands) << commands.error().describe();
        if (!commands) return fnd::fail(commands.error());
        vantle::ScriptRunner runner(shots.path(), launcher(), log);
        return runner.run(*commands);
    }
    // The runner calls this to launch. It counts each call in launches, then launches the shared
    // application. The empty status returned means the launch succeeded.
    std::function<fnd::Status()> launcher() {
        return [this]() -> fnd::Status {
            ++launches;
            ui::Application::shared().launch();
            return {};
        };
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ui::Window> window;
    // Screenshots from play() land here; it is deleted with the fixture.
    testing_support::TempFolder shots;
    std::ostringstream log;
    int launches = 0;
};

// Covers a script without launch, one that starts with launch, and an empty one. Each starts from
// the Background state, so ending Active shows the single launch really ran. The counter is reset
// per script.
TEST_F(ScriptRunnerTest, TheApplicationLaunchesOnceWhetherOrNotTheScriptSaysSo) {
    for (const char* script : {"wait 1", "launch\nwait 1", ""}) {
        launches = 0;
        ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
        ASSERT_TRUE(play(script)) << script;
        EXPECT_EQ(launches, 1) << script;
        EXPECT_EQ(ui::Application::shared().applicationState(), ui::ApplicationState::Active) << script;
    }
}

// The launcher's own error (domain "Vantle", code 2) comes back from run unchanged. Because the
// launch failed, the shot command never runs, so nothing is written.
TEST_F(ScriptRunnerTest, ALaunchThatFailsStopsTheScript) {
    auto commands = vantle::parseScript("shot never.png");
    ASSERT_TRUE(commands);
    vantle::ScriptRunner runner(
        shots.path(), [] { return fnd::Status(fnd::fail("Vantle", 2, "no store")); }, log);
    auto done = runner.run(*commands);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().describe(), "no store");
    EXPECT_TRUE(runner.shotsWritten().empty());
}

// The button covers x 100 to 180 and y 200 to 240. So 140,220 and 179,239 land inside it, while
// 10,10 lands on the bare window. Two presses total, with a wait between them that does not
// matter.
TEST_F(ScriptRunnerTest, TapsReachTheControlUnderTheScreenPoint) {
    auto button = std::make_shared<ui::Button>();
    button->setFrame({100, 200, 80, 40}); // the window fills the screen: window points are screen points
    window->addSubview(button);
    int pressed = 0;
    button->addTarget(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++pressed; });
    ASSERT_TRUE(play("tap 140 220\ntap 10 10\nwait 1\ntap 179 239"));
    EXPECT_EQ(pressed, 2);
}

// One press length, paired with whether a long press needing 0.5 s should reach Began.
struct PressCase {
    double seconds;
    bool recognised;
};

// Each case gets a fresh view over y 100 to 200 with its own recognizer, removed at the end so
// later cases hit only their own view. The results show that 0.49 s is short of the minimum, while
// exactly 0.5 s is enough.
TEST_F(ScriptRunnerTest, APressHoldsTheFingerDownForItsTime) {
    for (const auto& c : std::vector<PressCase>{{0.2, false}, {0.49, false}, {0.5, true}, {2, true}}) {
        auto view = std::make_shared<ui::View>(gfx::Rect{0, 100, 320, 100});
        window->addSubview(view);
        bool began = false;
        auto press = std::make_shared<ui::LongPressGestureRecognizer>([&](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureState::Began) began = true;
        });
        press->minimumPressDuration = 0.5;
        view->addGestureRecognizer(press);
        // Read before play, so the exact check below covers the launch too. Only the press itself
        // moves the clock.
        const double before = clock().monotonic();
        ASSERT_TRUE(play("press 160 150 " + std::to_string(c.seconds)));
        EXPECT_EQ(began, c.recognised) << c.seconds;
        EXPECT_NEAR(clock().monotonic() - before, c.seconds, 1e-9);
        view->removeFromSuperview();
    }
}

// A repeating 1 s timer under "wait 5.5" fires five times. Each firing happens at its own due time
// (1, 2, 3, 4, 5 s), not all at the end, and the clock stops at exactly 5.5. The timer is
// invalidated before the fixture tears down.
TEST_F(ScriptRunnerTest, WaitingStepsThroughEveryDueTimer) {
    int fired = 0;
    std::vector<double> firedAt;
    auto timer = fnd::RunLoop::main().scheduleTimer(1.0, true, [&](fnd::Timer&) {
        ++fired;
        firedAt.push_back(clock().monotonic());
    });
    const double start = clock().monotonic();
    ASSERT_TRUE(play("wait 5.5"));
    timer->invalidate();
    EXPECT_EQ(fired, 5);
    ASSERT_EQ(firedAt.size(), 5u);
    for (std::size_t i = 0; i < firedAt.size(); ++i)
        EXPECT_NEAR(firedAt[i] - start, double(i + 1), 1e-9);
    EXPECT_NEAR(clock().monotonic() - start, 5.5, 1e-9);
}

// On the manual clock a wait first lets replies and background jobs come back (in real time), so a
// screenshot after "wait" shows their result whatever the machine's speed.
TEST_F(ScriptRunnerTest, AManualWaitLetsWorkInProgressFinishBeforeTimeMoves) {
    std::vector<std::string> seen;
    const double start = clock().monotonic();
    // The job sleeps 300 ms of real time before posting to the main loop. The reply reads "+0"
    // because int() truncates the elapsed manual time. It ran before the clock moved; had it run
    // after the 2 s step, it would read "+2".
    fnd::runInBackground([&seen, start] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fnd::RunLoop::main().post([&seen, start] {
            seen.push_back("reply at +" + std::to_string(int(fnd::clock().monotonic() - start)));
        });
    });
    ASSERT_TRUE(play("wait 2"));
    EXPECT_EQ(seen, std::vector<std::string>{"reply at +0"});
    EXPECT_NEAR(clock().monotonic() - start, 2.0, 1e-9);
}

// The tap at 160,120 falls inside the field (x 20 to 300, y 100 to 140) and focuses it. The first
// type keeps its inner double space, and the second type appends.
TEST_F(ScriptRunnerTest, TypingGoesToTheFocusedField) {
    auto field = std::make_shared<ui::TextField>(gfx::Rect{20, 100, 280, 40});
    window->addSubview(field);
    ASSERT_TRUE(play("tap 160 120\ntype hello  world\ntype !"));
    EXPECT_EQ(field->text(), "hello  world!");
}

// The keys a person uses on a form: backspace, clear, tab to the next field, return, escape.
TEST_F(ScriptRunnerTest, KeysEditAndMoveBetweenFields) {
    // Counts how often the first field asks whether to return, and always agrees.
    struct ReturnCounter : ui::TextFieldDelegate {
        bool shouldReturn(ui::TextField&) override {
            ++returns;
            return true;
        }
        int returns = 0;
    };
    auto counter = std::make_shared<ReturnCounter>();
    auto first = std::make_shared<ui::TextField>(gfx::Rect{20, 100, 280, 40});
    auto second = std::make_shared<ui::TextField>(gfx::Rect{20, 200, 280, 40});
    first->setDelegate(counter);
    window->addSubview(first);
    window->addSubview(second);
    // Traced step by step: the tap focuses the first field. "hello" plus backspace leaves "hell".
    // Tab moves to the second field. "x y" is wiped by clear, so "z" is all that stays there. The
    // next tab lands back on the first field, and return there calls the counter once.
    ASSERT_TRUE(play(
        "tap 160 120\ntype hello\nkey backspace\nkey tab\ntype x y\nclear\ntype z\nkey tab\nkey return"));
    EXPECT_EQ(first->text(), "hell");
    EXPECT_EQ(second->text(), "z");
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_EQ(counter->returns, 1);
    // Escape leaves nothing focused at all.
    ASSERT_TRUE(play("key escape"));
    EXPECT_EQ(ui::Responder::currentFirstResponder(), nullptr);
    // "clear" with nothing focused fails, and its error code is the script line, 2.
    auto refused = play("wait 1\nclear");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 2);
}

// A remote-control command is the system's event: it reaches the key window's chain only while
// the application receives such events.
TEST_F(ScriptRunnerTest, RemoteCommandsAreDeliveredOnlyWhileReceived) {
    // The handler is global. The first play runs before beginReceivingRemoteControlEvents, so
    // "toggle" must not arrive. The handler is removed afterwards so it does not keep the captured
    // vector alive past the test.
    std::vector<ui::EventSubtype> seen;
    ui::Responder::setGlobalRemoteControlHandler([&](const ui::Event& e) { seen.push_back(e.subtype); });
    ASSERT_TRUE(play("remote toggle"));
    EXPECT_TRUE(seen.empty());
    ui::Application::shared().beginReceivingRemoteControlEvents();
    ASSERT_TRUE(play("remote play\nremote next\nremote previous\nremote pause"));
    ui::Responder::setGlobalRemoteControlHandler({});
    EXPECT_EQ(seen, (std::vector<ui::EventSubtype>{
                        ui::EventSubtype::RemoteControlPlay, ui::EventSubtype::RemoteControlNextTrack,
                        ui::EventSubtype::RemoteControlPreviousTrack, ui::EventSubtype::RemoteControlPause}));
}

TEST_F(ScriptRunnerTest, TypingWithNothingFocusedFailsAtItsLine) {
    auto done = play("wait 1\n\ntype lost\nshot never.png");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().domain, vantle::kScriptRunErrorDomain);
    EXPECT_EQ(done.error().code, 3);
    EXPECT_FALSE(std::filesystem::exists(shots.path() / "never.png"));
}

// Relative names go under the runner's "out" folder, including nested folders that must be
// created. The absolute path is used as written. shotsWritten lists the files in script order.
TEST_F(ScriptRunnerTest, ShotsAreTheScreenAtTheDeviceScale) {
    const auto absolute = shots.path() / "elsewhere" / "b.png";
    auto commands = vantle::parseScript("shot a.png\nshot deep/er/c.png\nshot " + absolute.string());
    ASSERT_TRUE(commands);
    vantle::ScriptRunner runner(shots.path() / "out", launcher(), log);
    ASSERT_TRUE(runner.run(*commands));
    const std::vector<std::filesystem::path> expected = {shots.path() / "out" / "a.png",
                                                         shots.path() / "out" / "deep/er/c.png", absolute};
    EXPECT_EQ(runner.shotsWritten(), expected);
    for (const auto& p : expected) {
        auto image = gfx::Image::load(p);
        ASSERT_TRUE(image) << p << ": " << image.error().describe();
        // 640 by 960 pixels comes from the phone profile applied in the constructor.
        EXPECT_EQ(image->pixelWidth(), 640) << p;
        EXPECT_EQ(image->pixelHeight(), 960) << p;
        // Each written path must appear in the runner's log.
        EXPECT_NE(log.str().find(p.string()), std::string::npos) << "each shot is reported";
    }
}

// calls lists only what follows the "launch", "active" pair that every play's own launch produces.
struct LifecycleCase {
    const char* name;
    const char* script;
    std::vector<std::string> calls; // after the launch's own
    ui::ApplicationState state;
};

// Going to the background gives resign then background, and coming back gives foreground then
// active. Foreground while already active adds nothing. Opening a URL from the background comes
// forward first, and the URL is handled before "active".
TEST_F(ScriptRunnerTest, LifecycleAndURLsReachTheDelegate) {
    const std::vector<LifecycleCase> cases = {
        {"background", "background", {"resign", "background"}, ui::ApplicationState::Background},
        {"round trip",
         "background\nforeground",
         {"resign", "background", "foreground", "active"},
         ui::ApplicationState::Active},
        {"foreground while active does nothing", "foreground", {}, ui::ApplicationState::Active},
        {"open while active", "open ZqVantlePro://a", {"open ZqVantlePro://a"}, ui::ApplicationState::Active},
        {"open from the background comes forward",
         "background\nopen http://x/y",
         {"resign", "background", "foreground", "open http://x/y", "active"},
         ui::ApplicationState::Active},
    };
    // After each case the state is set to Background, so the next play's launch again brings the
    // application to Active.
    for (const auto& c : cases) {
        delegate->calls.clear();
        ASSERT_TRUE(play(c.script)) << c.name;
        std::vector<std::string> expected = {"launch", "active"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(delegate->calls, expected) << c.name;
        EXPECT_EQ(ui::Application::shared().applicationState(), c.state) << c.name;
        ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    }
}

// The flag is set one second into "wait 2". run still succeeds, but it stops before the next
// command, so the shot is never taken. The delayed block fires exactly once.
TEST_F(ScriptRunnerTest, AnInterruptStopsBetweenCommands) {
    std::atomic<bool> interrupted{false};
    int fired = 0;
    fnd::RunLoop::main().performAfter(1.0, [&] {
        ++fired;
        interrupted = true;
    });
    auto commands = vantle::parseScript("wait 2\nshot never.png");
    ASSERT_TRUE(commands);
    vantle::ScriptRunner runner(shots.path(), launcher(), log);
    runner.setInterruptFlag(&interrupted);
    ASSERT_TRUE(runner.run(*commands));
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(runner.wasInterrupted());
    EXPECT_TRUE(runner.shotsWritten().empty());
}

// A screen that starts its work a moment after a gesture (a list reloads a second after a pull):
// "until idle" holds only once the work that the delay began has come back, not merely while
// nothing is out at the moment it is asked.
TEST_F(ScriptRunnerTest, UntilIdleWaitsForTheWorkADelayStarts) {
    // Nothing is outstanding when "until idle" starts. The background job only begins at the 1 s
    // mark and takes 50 ms of real time. So the wait must last past its reply, not return at once.
    bool replied = false;
    fnd::RunLoop::main().performAfter(1.0, [&] {
        fnd::runInBackground([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fnd::RunLoop::main().post([&] { replied = true; });
        });
    });
    ASSERT_TRUE(play("launch\nuntil idle 20\n"));
    EXPECT_TRUE(replied);
}

// A signal during a long wait on the manual clock ends the wait soon after, not when a day of
// timers has been stepped through.
TEST_F(ScriptRunnerTest, AnInterruptEndsALongManualWait) {
    // The flag is set at 5 s of manual time. The day-long wait must end no earlier than that, and
    // within a minute of clock after it. The shot after it is skipped.
    std::atomic<bool> interrupted{false};
    fnd::RunLoop::main().performAfter(5.0, [&] { interrupted = true; });
    const double start = clock().monotonic();
    auto commands = vantle::parseScript("wait 86400\nshot never.png");
    ASSERT_TRUE(commands);
    vantle::ScriptRunner runner(shots.path(), launcher(), log);
    runner.setInterruptFlag(&interrupted);
    ASSERT_TRUE(runner.run(*commands));
    EXPECT_TRUE(runner.wasInterrupted());
    EXPECT_GE(clock().monotonic() - start, 5.0);
    EXPECT_LE(clock().monotonic() - start, 60.0) << "the wait went on after the interrupt";
    EXPECT_TRUE(runner.shotsWritten().empty());
}

} // namespace
