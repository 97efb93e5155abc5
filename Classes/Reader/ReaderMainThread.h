// The reader's views are main-thread objects; each checks it where its state changes, in every
// build (a call from another thread would race the run loop's drawing and timers).
#pragma once

#include "Platform/Foundation/RunLoop.h"

#include <cstdio>
#include <cstdlib>

inline void requireMainThread(const char* who) {
    if (fnd::isMainThread()) return;
    std::fprintf(stderr, "%s used off the main thread\n", who);
    std::abort();
}
