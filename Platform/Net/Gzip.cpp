/*
 * Both functions run one z_stream over the input in slices of at most UINT_MAX bytes and collect
 * the output through a 16 KiB stack buffer that is appended to a string. Compression finishes the
 * stream in one pass. Decompression accepts gzip or zlib framing and stops at the end of the first
 * stream, checking the cap before each chunk is appended. Failures come back as URL-domain errors,
 * and the z_stream is released on every path.
 */
#include "Platform/Net/Gzip.h"

#include "Platform/Net/HTTPClient.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace net {

fnd::Result<std::string> gzipCompress(std::string_view bytes) {
    z_stream zs{};
    // 15 window bits + 16 asks zlib for the gzip wrapper instead of the zlib one.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fnd::fail(urlError(URLErrorCode::Unknown));
    std::string out;
    char chunk[16384];
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    int rc = Z_OK;
    // Empty input still yields a complete gzip stream: Z_FINISH is passed at once, and the loop
    // runs until deflate reports Z_STREAM_END.
    while (rc != Z_STREAM_END) {
        // avail_in is 32-bit: big bodies go in slices.
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
            in += zs.avail_in;
            inLeft -= zs.avail_in;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        // Z_FINISH is passed as soon as the last slice has been handed over, even while zlib is
        // still consuming it. deflate keeps returning Z_OK until all input is compressed and the
        // trailer is written.
        rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) break;
        out.append(chunk, sizeof chunk - zs.avail_out);
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return fnd::fail(urlError(URLErrorCode::Unknown));
    return out;
}

fnd::Result<std::string> gzipDecompress(std::string_view bytes, std::size_t maxBytes) {
    z_stream zs{};
    // 15 + 32: accept both gzip and zlib headers.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return fnd::fail(urlError(URLErrorCode::Unknown));
    std::string out;
    char chunk[16384];
    std::size_t inLeft = bytes.size();
    const char* in = bytes.data();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            // Input ran out before the end of the stream, meaning truncated data; this is reported
            // below as CannotDecodeContentData.
            if (inLeft == 0) break;
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
            zs.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
            in += zs.avail_in;
            inLeft -= zs.avail_in;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return fnd::fail(urlError(URLErrorCode::CannotDecodeContentData));
        }
        std::size_t produced = sizeof chunk - zs.avail_out;
        // The check comes before the append, so the result never exceeds maxBytes. With maxBytes
        // 10000 and 9000 bytes kept, a further 2000-byte chunk fails.
        if (out.size() + produced > maxBytes) {
            inflateEnd(&zs);
            return fnd::fail(urlError(URLErrorCode::DataLengthExceedsMaximum));
        }
        out.append(chunk, produced);
    }
    inflateEnd(&zs);
    // Any bytes after the end of the first stream are ignored.
    if (rc != Z_STREAM_END) return fnd::fail(urlError(URLErrorCode::CannotDecodeContentData));
    return out;
}

} // namespace net
