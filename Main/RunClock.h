// The clock a run of the executable uses: the system's, the system's set some seconds off (a run
// on another day, --clock-offset), or a manual clock that a script moves, starting at that time.
// Installed once at start, before anything reads the time.
#pragma once

#include "Main/CommandLine.h"

namespace vantle {

void installRunClock(ClockMode mode, double offsetSeconds);

} // namespace vantle
