// The dictionary screens' main-thread check: the platform's always-on one, named by owner and
// operation ("ShortExplainView::hideView called off the main thread").
#pragma once

#include "Platform/Foundation/MainThread.h"

inline void requireMainThread(const char* owner, const char* what) {
    fnd::requireMainThread(owner, what);
}
