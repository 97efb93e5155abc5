// The always-on check of the dictionary screens' main-thread-only state: a call from another
// thread is a programming error that would corrupt views, so it stops with a clear message rather
// than racing. Any thread (that is the point).
#pragma once

#include "Platform/Foundation/RunLoop.h"

#include <stdexcept>
#include <string>

inline void requireMainThread(const char* owner, const char* what) {
    if (!fnd::isMainThread()) throw std::logic_error(std::string(owner) + "::" + what + " called off the main thread");
}
