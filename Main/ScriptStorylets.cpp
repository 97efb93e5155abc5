/*
 * Opens a storylet for a script and supplies the conditions that "until" waits on.
 * openStoryletForScript walks from the app delegate's window to the tab bar's first tab. It
 * downloads the storylet through the API and the data helper when it is missing, then opens the
 * reader in that tab's navigation controller. Every wait goes through waitUntil, which polls a
 * condition against a real-time deadline while the caller's passTime moves the application's clock
 * between polls. Failures raised here carry codes 1 to 6 in this file's domain.
 */
#include "Main/ScriptStorylets.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Reader/ReaderOpening.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Storylets/DataHelper.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Window.h"

#include <chrono>
#include <optional>
#include <thread>

namespace vantle {
namespace {

// Each poll passes this much of the application's clock; the 10 ms real sleep after it lets queued
// downloads progress.
constexpr double kPollSeconds = 0.1;
constexpr const char* kDomain = "VantleScriptStorylet";

fnd::Status download(const std::string& newsID, const std::function<void(double)>& passTime) {
    auto reply = VantleAPI::sharedAPI().storyletsWithIDArray({newsID});
    if (!reply)
        return fnd::fail(kDomain, 1,
                         "the service did not give storylet " + newsID + ": " + reply.error().describe());
    // Only the first element of a non-empty array reply is used, and it must be an object.
    if (!reply->is_array() || reply->empty() || !(*reply)[0].is_object())
        return fnd::fail(kDomain, 2, "the service has no storylet " + newsID);
    DataHelper::localHelper().downloadWithNewsDict(std::make_shared<const fnd::Json>((*reply)[0]));
    if (!waitUntil([&] { return storyletDownloaded(newsID); }, kStoryletDownloadLimit, passTime))
        return fnd::fail(kDomain, 3, "storylet " + newsID + " did not download");
    return {};
}

} // namespace

bool storyletDownloaded(const std::string& newsID) {
    auto row = DataHelper::localHelper().newsWithId(newsID);
    return row && row->hasDownloaded().value_or(false);
}

bool applicationIdle() {
    // runUntilIdle runs pending main-loop work as part of the check, and a nonzero count means it
    // ran something, which counts as busy.
    return fnd::RunLoop::main().runUntilIdle() == 0 && fnd::workInProgress() == 0 &&
           !DataHelper::localHelper().isDownloading() && !ui::Animator::shared().isAnimating();
}

// Screens start work a moment after a gesture (the list reloads a second after a pull, then
// offers downloads): idle is idle for a while, long enough for such a delay to have run.
bool waitUntilIdle(double limitSeconds, const std::function<void(double)>& passTime) {
    // Start of the current quiet stretch on the application's clock.
    std::optional<double> quietSince;
    return waitUntil(
        [&] {
            if (!applicationIdle()) {
                quietSince.reset();
                return false;
            }
            // Example: idle is first seen at clock 10.0, and a poll at 11.5 holds; any busy poll
            // in between resets the start.
            const double now = fnd::clock().monotonic();
            if (!quietSince) quietSince = now;
            return now - *quietSince >= kIdleQuietSeconds;
        },
        limitSeconds, passTime);
}

// Downloads run in real time on the operation queue, which a manual clock's step does not wait
// for: the limit is real time, and each poll lets a little real time pass.
bool waitUntil(const std::function<bool()>& holds, double limitSeconds,
               const std::function<void(double)>& passTime) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    for (;;) {
        if (holds()) return true;
        // The deadline is checked after holds, so an already true condition succeeds even with a
        // zero limit.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        passTime(kPollSeconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

fnd::Status openStoryletForScript(const std::string& newsID, bool play,
                                  const std::function<void(double)>& passTime) {
    auto* delegate = VantleAppDelegate::appDelegate();
    auto window = delegate ? delegate->window() : nullptr;
    auto tabs =
        window ? std::dynamic_pointer_cast<ui::TabBarController>(window->rootViewController()) : nullptr;
    if (!tabs || tabs->viewControllers().empty())
        return fnd::fail(kDomain, 4, "the application shows no tabs yet (sign in first)");
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers().front());
    if (!nav) return fnd::fail(kDomain, 4, "the storylet tab has no navigation controller");
    // The reader would open behind the screen in front, where nobody sees it.
    if (tabs->presentedViewController())
        return fnd::fail(kDomain, 5,
                         "a screen covers the tabs (the help pages, the start screen or the login: pass it "
                         "first)");
    // The download's own wait is bounded by kStoryletDownloadLimit.
    if (!storyletDownloaded(newsID))
        if (auto done = download(newsID, passTime); !done) return done;
    tabs->setSelectedIndex(0);
    auto opened = openStoryletReader(nav.get(), newsID, play);
    if (!opened) return fnd::fail(opened.error());
    // The reader counts as opened only when it ends up on top of the tab's navigation stack.
    if (nav->topViewController() != static_cast<ui::ViewController*>(opened->get()))
        return fnd::fail(kDomain, 6, "the reader did not open on storylet " + newsID);
    return {};
}

} // namespace vantle
