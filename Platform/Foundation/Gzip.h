// Gzip on zlib: bodies compressed in memory, inflated with a cap so that a few bytes cannot grow
// without bound, and gzip files (".gz", and dictzip's ".dz", which stays gzip) inflated as a stream
// into a file written atomically or into memory. Pure functions; safe on any thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fnd {

inline constexpr const char* kGzipErrorDomain = "GzipErrorDomain";

// The codes are zlib's own numbers.
enum class GzipErrorCode : long {
    StreamError = -2, // zlib could not start
    DataError = -3,   // not gzip data, or damaged
    TooLarge = -4,    // the inflated bytes would pass the cap
    Truncated = -5,   // the data ends before the compressed stream does
};

Result<std::string> gzipCompress(std::string_view bytes);

// Inflates one gzip or zlib stream; bytes after its end are ignored, as HTTP decoders do.
Result<std::string> gzipDecompress(std::string_view bytes, std::size_t maxBytes);

// Inflate a gzip file, every member of it, in pieces. Anything that is not gzip (plain text, a
// bare zlib stream) and a file cut short are refused. A file that cannot be read fails in
// kPosixErrorDomain.
// The destination is replaced only when the whole content was inflated.
Status gzipInflateFile(const std::filesystem::path& source, const std::filesystem::path& destination);
Result<std::string> gzipInflateFileToMemory(const std::filesystem::path& source, std::uint64_t maxBytes);

} // namespace fnd
