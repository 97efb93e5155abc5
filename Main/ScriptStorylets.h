// The script's "storylet ID [play]": downloads the storylet from the service when the signed-in
// user does not have it yet (waiting for it through `passTime`), then opens the reader on it in
// the storylet tab, as opening it from the list does; and the conditions "until" waits for.
// Main thread only.
#pragma once

#include "Platform/Foundation/Result.h"

#include <functional>
#include <string>

namespace vantle {

// Seconds allowed for the download.
inline constexpr double kStoryletDownloadLimit = 60;

// Whether the signed-in user has the storylet downloaded.
bool storyletDownloaded(const std::string& newsID);
// How long the application stays idle before "until idle" holds.
inline constexpr double kIdleQuietSeconds = 1.5;

// Whether the application has nothing left to do for now: the main loop ran nothing, no download
// is queued or running, no reply or background job is out, nothing moves on the screen.
bool applicationIdle();
// waitUntil for the application staying idle for kIdleQuietSeconds of its clock.
bool waitUntilIdle(double limitSeconds, const std::function<void(double)>& passTime);
// Asks `holds` until it is true, letting time pass through `passTime` in short steps between the
// questions; false when `limitSeconds` of real time went by first.
bool waitUntil(const std::function<bool()>& holds, double limitSeconds,
               const std::function<void(double)>& passTime);

fnd::Status openStoryletForScript(const std::string& newsID, bool play,
                                  const std::function<void(double)>& passTime);

} // namespace vantle
