// The script's "storylet ID [play]": downloads the storylet from the service when the signed-in
// user does not have it yet (waiting for it through `passTime`), then opens the reader on it in
// the storylet tab, as opening it from the list does. Main thread only.
#pragma once

#include "Platform/Foundation/Result.h"

#include <functional>
#include <string>

namespace vantle {

// Seconds allowed for the download.
inline constexpr double kStoryletDownloadLimit = 60;

fnd::Status openStoryletForScript(const std::string& newsID, bool play,
                                  const std::function<void(double)>& passTime);

} // namespace vantle
