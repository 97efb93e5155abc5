// The always-on check of main-thread-only state: a call from another thread would race the run
// loop's drawing, timers and object store, so it stops the program with a message in the log
// rather than corrupting state quietly. Kept in every build (it is one thread-id comparison).
// Any thread (that is the point).
#pragma once

#include "Platform/Foundation/RunLoop.h"

namespace fnd {

// Logs "<who>[::<operation>] called off the main thread" as an error and aborts.
[[noreturn]] void offMainThread(const char* who, const char* operation);

inline void requireMainThread(const char* who, const char* operation = nullptr) {
    if (!isMainThread()) [[unlikely]]
        offMainThread(who, operation);
}

} // namespace fnd
