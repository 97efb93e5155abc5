// Gzip framing of bodies on zlib: request bodies are compressed before they are sent, and a
// compressed body can be inflated with a cap so that a small reply cannot grow without bound.
// Pure functions; safe on any thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace net {

fnd::Result<std::string> gzipCompress(std::string_view bytes);
// Errors (URL error domain): CannotDecodeContentData for input that is not gzip or zlib data,
// DataLengthExceedsMaximum when the inflated bytes would pass maxBytes.
fnd::Result<std::string> gzipDecompress(std::string_view bytes, std::size_t maxBytes);

} // namespace net
