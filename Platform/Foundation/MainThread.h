// The always-on check of main-thread-only state: a call from another thread would race the run
// loop's drawing, timers and object store, so it stops the program with a message in the log
// rather than corrupting state quietly. Kept in every build (it is one thread-id comparison).
// Any thread (that is the point).
#pragma once

#include "Platform/Foundation/RunLoop.h"

#include <thread>

namespace fnd {

// Logs "<who>[::<operation>] called off the main thread" as an error and aborts.
[[noreturn]] void offMainThread(const char* who, const char* operation);
// Logs "<who>[::<operation>] called off the thread that owns it" as an error and aborts.
[[noreturn]] void offOwnerThread(const char* who, const char* operation);

inline void requireMainThread(const char* who, const char* operation = nullptr) {
    if (!isMainThread()) [[unlikely]]
        offMainThread(who, operation);
}

// The same check for an object that belongs to the thread that made it rather than to the main
// thread (an object-store context: the application's is made on the main thread, a benchmark's or
// a test's on its own).
inline void requireOwnerThread(std::thread::id owner, const char* who, const char* operation = nullptr) {
    if (std::this_thread::get_id() != owner) [[unlikely]]
        offOwnerThread(who, operation);
}

} // namespace fnd
