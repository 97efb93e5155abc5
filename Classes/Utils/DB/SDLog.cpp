/*
 * Writes diagnostic lines with a "[StarDict]" prefix to standard error, only while the environment
 * switch is on, one whole line at a time.
 */
#include "Classes/Utils/DB/SDLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

bool sdLogEnabled() {
    // Read on the first call only; later changes to the environment have no effect.
    static const bool enabled = std::getenv("VANTLE_STARDICT_LOG") != nullptr;
    return enabled;
}

void sdLog(std::string_view line) {
    if (!sdLogEnabled()) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[StarDict] %.*s\n", static_cast<int>(line.size()), line.data());
}

void sdLog(std::string_view templ, const std::vector<fnd::FormatArg>& args) {
    if (!sdLogEnabled()) return; // skip the formatting work when nobody reads the log
    sdLog(fnd::format(templ, args));
}
