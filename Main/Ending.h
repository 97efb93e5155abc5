// How vantle ends. Whatever ends it - the end of a script, SIGINT or SIGTERM, the window closed -
// the application leaves as a phone's does: it resigns active and enters the background (what
// those steps save is saved, the synchronisations they start are given a few seconds to finish),
// then it terminates. Owned by main(); the end itself runs on the main thread.
//
// Signals: SIGINT and SIGTERM are blocked in every thread and taken by one thread of their own,
// which notes the signal and wakes the main loop; the loop ends between its turns and the orderly
// end runs there. A main loop that does not come back within a bounded time (busy in one long
// call) cannot end in order, so the same thread ends the process then, as a second signal does at
// once. The exit code is 128 + the signal's number either way.
#pragma once

#include <atomic>
#include <iosfwd>

namespace vantle {

// Seconds the synchronisations started by leaving the screen have to finish.
inline constexpr double kEndingSyncSeconds = 5;
// Seconds the main loop has to take a signal in hand before the process is ended without it.
inline constexpr double kSignalGraceSeconds = 5;
// Seconds from the signal to the end of the orderly end (its waits included) before the process
// is ended anyway.
inline constexpr double kSignalEndLimitSeconds = 30;

class StopSignals {
public:
    // Blocks SIGINT and SIGTERM in this thread (threads made later inherit it) and starts the thread
    // that takes them. Once, first thing in main().
    static void take();
    // Set by a signal, or by requestEnd(): the main loop and the script runner stop when they see it.
    static const std::atomic<bool>& stopFlag();
    // The window was closed (main thread): the application ends normally, no signal involved.
    static void requestEnd();
    // The signal that asked for the end, 0 when none did.
    static int signalNumber();
    // The main loop has the end in hand: from now on the orderly end's own limit applies.
    static void endBegun();
};

// Ends the launched application in order: playback stops (so the listening it counted is recorded),
// the delegate is told the end has come (see VantleAppDelegate::willEnd), resign active, enter the
// background, up to syncSeconds of real time for the work that started (said on `errors` when the
// time runs out, and the calls still out are cut short), then terminate. Main thread only.
void endApplication(double syncSeconds, std::ostream& errors);

} // namespace vantle
