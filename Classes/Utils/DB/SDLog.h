// The dictionary loader's diagnostic log. Quiet unless the environment variable
// VANTLE_STARDICT_LOG is set (to anything), then each line goes to standard error.
// Safe on any thread.
#pragma once

#include "Platform/Foundation/Text.h"

#include <string_view>
#include <vector>

bool sdLogEnabled();
void sdLog(std::string_view line);
// Filled with the safe template filler; the arguments are never read as a format.
void sdLog(std::string_view templ, const std::vector<fnd::FormatArg>& args);
