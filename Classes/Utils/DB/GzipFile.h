// GzipFile: inflates gzip files (".idx.gz", and ".dict.dz", which dictzip keeps gzip-compatible)
// sequentially with zlib. Used by the package import and the build-time dictionary converter;
// safe on any thread (no shared state).
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

inline constexpr const char* kGzipErrorDomain = "GzipErrorDomain";

class GzipFile {
public:
    // Inflates `source` into `destination` through a temporary file renamed into place, so a failed
    // or interrupted inflation leaves no partial destination.
    static fnd::Status inflateToFile(const std::filesystem::path& source, const std::filesystem::path& destination);
    // The whole inflated content; fails when it would exceed maxBytes.
    static fnd::Result<std::string> inflateToMemory(const std::filesystem::path& source, std::uint64_t maxBytes);
};
