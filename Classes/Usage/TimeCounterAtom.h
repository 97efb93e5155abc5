// TimeCounterAtom: one keyed stopwatch of TimeCounter, read on the in-app clock.
// Plain data owned by TimeCounter; main thread only.
#pragma once

#include <string>

class TimeCounterAtom {
public:
    // Paused while the application is inactive or in the background.
    bool pauseWhenInactive = false;
    // Started and not yet stopped.
    bool isCounting = false;
    // Paused for inactivity; only ever true together with isCounting and pauseWhenInactive.
    bool isPaused = false;
    // Seconds counted in the current run, the stretches before any pauses included.
    double countedTime = 0;
    // In-app clock reading at which the current unpaused stretch began.
    double startAtTimeInterval = 0;
    std::string key;
};
