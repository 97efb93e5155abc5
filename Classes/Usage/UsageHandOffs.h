// UsageHandOffs: what the application delegate hands to the usage statistics at launch and on
// each lifecycle event, in the order the counters need. One call per event; main thread only.
#pragma once

#include <memory>

namespace store {
class Context;
}
namespace ui {
class Window;
}

class UsageHandOffs {
public:
    // Launch: starts the foreground and active stopwatches (TimeCounter's launch, foreground and
    // activation hooks, in that order), gives the use-log store the shared context and the
    // pop-ups their window, and installs the use-log synchronisation unless one is installed.
    static void applicationDidFinishLaunching(std::shared_ptr<store::Context> context,
                                              std::weak_ptr<ui::Window> window);
    static void applicationDidBecomeActive();
    // Stops the active stopwatch, records the active time, then pushes when anything is unsynced
    // (before the end: whatever the interval since the last push).
    static void applicationWillResignActive(bool beforeEnd = false);
    static void applicationDidEnterBackground();
    // Also asks for a Game Center log-in when it is available and the account is authorised.
    static void applicationWillEnterForeground();
    static void applicationWillTerminate();
    // The application is about to end (its last resign, background and terminate follow): a reader
    // still open records its reading time. Already in the background, no resign follows, so the
    // end's push goes from here.
    static void applicationWillEnd(bool inBackground);
    // After launch and on entering the foreground: a Game Center log-in when available and not
    // logged in, for an authorised account (never while Game Center is switched off).
    static void loginGameCenterIfNeeded();
};
