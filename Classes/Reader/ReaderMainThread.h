// The reader's views are main-thread objects; each checks it where its state changes, in every
// build, with the platform's always-on check.
#pragma once

#include "Platform/Foundation/MainThread.h"

inline void requireMainThread(const char* who) {
    fnd::requireMainThread(who);
}
