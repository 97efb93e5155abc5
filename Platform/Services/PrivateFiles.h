// Files only the user may read: folders made with mode 0700 and files written atomically with mode
// 0600 from the moment they exist (the temporary file is created owner-only, so there is never a
// window in which the content is readable by others). Thread-safe: paths only, no shared state.
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string_view>

namespace svc {

// Creates the folder (and missing parents) and sets the folder itself to 0700. Parents made on
// the way keep the usual mode; only the last folder holds private files.
fnd::Status createPrivateDirectory(const std::filesystem::path& dir);

// Writes bytes to a 0600 temporary file beside the target, flushes it, renames it over the target
// and flushes the folder. Readers see the old file or the whole new one.
fnd::Status writePrivateFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Moves a damaged file aside as "<name>.corrupt-<n>" (keeping its mode) so a later look can tell
// what went wrong; the original name is free afterwards. Returns the new path.
fnd::Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

} // namespace svc
