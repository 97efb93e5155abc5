#include "Platform/Foundation/Gzip.h"

#include "Platform/Foundation/Files.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace fnd {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOutChunk = 64 * 1024;
constexpr std::size_t kFileChunk = 256 * 1024;

enum class Framing {
    Body, // a gzip or zlib wrapper; the first stream only
    File, // gzip only; members one after another, as gzip(1) writes them when files are joined
};

Error gzipError(GzipErrorCode code, std::string text) {
    return Error(kGzipErrorDomain, static_cast<long>(code), std::move(text));
}

// Compressed bytes in pieces: an empty piece at the end. A piece stays valid until the next call.
using Source = std::function<Result<std::string_view>()>;
// Inflated bytes in pieces.
using Sink = std::function<Status(std::string_view)>;

Status inflateStream(Framing framing, const Source& next, const Sink& sink) {
    z_stream zs{};
    // 15 window bits; +16 takes the gzip wrapper only, +32 either wrapper.
    if (inflateInit2(&zs, framing == Framing::Body ? 15 + 32 : 15 + 16) != Z_OK)
        return fail(gzipError(GzipErrorCode::StreamError, "inflate could not start"));
    std::unique_ptr<z_stream, int (*)(z_stream*)> cleanup(&zs, inflateEnd);

    const auto out = std::make_unique<char[]>(kOutChunk);
    std::string carry; // one byte kept back while the next piece shows whether another member follows
    bool sawInput = false;
    bool outputFull = false; // zlib may hold more output without needing more input
    auto refill = [&]() -> Result<bool> {
        auto piece = next();
        if (!piece) return fail(piece.error());
        if (piece->empty()) return false;
        sawInput = true;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece->data()));
        zs.avail_in = static_cast<uInt>(piece->size());
        return true;
    };

    for (;;) {
        if (zs.avail_in == 0 && !outputFull) {
            auto more = refill();
            if (!more) return fail(more.error());
            if (!*more) break;
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.get());
        zs.avail_out = static_cast<uInt>(kOutChunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = kOutChunk - zs.avail_out;
        outputFull = zs.avail_out == 0;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            outputFull = false; // nothing was pending after all: more input is needed
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END)
            return fail(gzipError(GzipErrorCode::DataError, zs.msg ? zs.msg : "not gzip data"));
        if (produced > 0) {
            if (auto st = sink(std::string_view(out.get(), produced)); !st) return st;
        }
        if (rc != Z_STREAM_END) continue;
        if (framing == Framing::Body) return {};

        // Another member follows only where gzip's magic bytes do; anything else is trailing
        // padding, which gzip(1) ignores too.
        if (zs.avail_in == 0) {
            auto more = refill();
            if (!more) return fail(more.error());
            if (!*more) return {};
        }
        if (zs.avail_in == 1) {
            carry.assign(1, static_cast<char>(zs.next_in[0]));
            auto more = refill();
            if (!more) return fail(more.error());
            if (!*more) return {};
            carry.append(reinterpret_cast<const char*>(zs.next_in), zs.avail_in);
            zs.next_in = reinterpret_cast<Bytef*>(carry.data());
            zs.avail_in = static_cast<uInt>(carry.size());
        }
        if (zs.next_in[0] != 0x1f || zs.next_in[1] != 0x8b) return {};
        inflateReset(&zs);
    }
    if (!sawInput) return fail(gzipError(GzipErrorCode::DataError, "not gzip data"));
    return fail(gzipError(GzipErrorCode::Truncated, "unexpected end of data"));
}

Sink cappedAppend(std::string& out, std::uint64_t maxBytes) {
    return [&out, maxBytes](std::string_view piece) -> Status {
        if (out.size() + piece.size() > maxBytes)
            return fail(
                gzipError(GzipErrorCode::TooLarge, "inflated data larger than " + std::to_string(maxBytes)));
        out.append(piece);
        return {};
    };
}

// A file read in pieces for inflateStream.
class FileSource {
public:
    static Result<std::shared_ptr<FileSource>> open(const fs::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(kPosixErrorDomain, errno, "cannot open " + path.string());
        return std::shared_ptr<FileSource>(new FileSource(fd, path));
    }
    ~FileSource() { ::close(m_fd); }

    Result<std::string_view> next() {
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buffer.get(), kFileChunk);
            if (n >= 0) return std::string_view(m_buffer.get(), static_cast<std::size_t>(n));
            if (errno != EINTR) return fail(kPosixErrorDomain, errno, "cannot read " + m_path.string());
        }
    }
    Source source() {
        return [this] { return next(); };
    }
    // Errors of the data name the file they came from.
    Error named(Error e) const {
        if (e.domain == kGzipErrorDomain) e.localizedDescription = m_path.string() + ": " + e.describe();
        return e;
    }

private:
    FileSource(int fd, fs::path path)
        : m_fd(fd), m_path(std::move(path)), m_buffer(std::make_unique<char[]>(kFileChunk)) {}
    int m_fd;
    fs::path m_path;
    std::unique_ptr<char[]> m_buffer;
};

} // namespace

Result<std::string> gzipCompress(std::string_view bytes) {
    z_stream zs{};
    // 15 window bits + 16 asks zlib for the gzip wrapper instead of the zlib one.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(gzipError(GzipErrorCode::StreamError, "deflate could not start"));
    std::string out;
    char chunk[16384];
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    int rc = Z_OK;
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
        rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) break;
        out.append(chunk, sizeof chunk - zs.avail_out);
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return fail(gzipError(GzipErrorCode::StreamError, "deflate failed"));
    return out;
}

Result<std::string> gzipDecompress(std::string_view bytes, std::size_t maxBytes) {
    Source source = [rest = bytes]() mutable -> Result<std::string_view> {
        const std::string_view piece = rest.substr(0, std::min<std::size_t>(rest.size(), UINT_MAX));
        rest.remove_prefix(piece.size());
        return piece;
    };
    std::string out;
    if (auto st = inflateStream(Framing::Body, source, cappedAppend(out, maxBytes)); !st)
        return fail(st.error());
    return out;
}

Status gzipInflateFile(const fs::path& source, const fs::path& destination) {
    auto file = FileSource::open(source);
    if (!file) return fail(file.error());
    // Opened only once the source is: a missing source leaves nothing behind.
    auto writer = AtomicFileWriter::create(destination);
    if (!writer) return fail(writer.error());
    auto st = inflateStream(Framing::File, (*file)->source(),
                            [&writer](std::string_view piece) { return writer->write(piece); });
    if (!st) return fail((*file)->named(st.error())); // the writer removes its temporary file
    return writer->commit();
}

Result<std::string> gzipInflateFileToMemory(const fs::path& source, std::uint64_t maxBytes) {
    auto file = FileSource::open(source);
    if (!file) return fail(file.error());
    std::string out;
    if (auto st = inflateStream(Framing::File, (*file)->source(), cappedAppend(out, maxBytes)); !st)
        return fail((*file)->named(st.error()));
    return out;
}

} // namespace fnd
