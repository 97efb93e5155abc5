/*
 * Inflates gzip files with zlib in 256 KiB chunks, either into a file or into a string. openGz
 * opens the source, readChunk pulls one chunk and turns a cut-off stream or non-gzip input into an
 * error, and both public methods loop on readChunk until it returns 0. inflateToFile writes a
 * hidden temporary beside the destination, syncs it and renames it over the destination, deleting
 * the temporary on any failure.
 */
#include "Classes/Utils/DB/GzipFile.h"

#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct GzCloser {
    void operator()(gzFile_s* f) const { gzclose(f); }
};
using GzHandle = std::unique_ptr<gzFile_s, GzCloser>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

fnd::Result<GzHandle> openGz(const fs::path& source) {
    GzHandle gz(gzopen(source.c_str(), "rb"));
    // gzopen can fail without setting errno; a zero errno is reported as ENOENT so the error
    // always carries a nonzero code.
    if (!gz) return fnd::fail(fnd::kPosixErrorDomain, errno ? errno : ENOENT, "cannot open " + source.string());
    // zlib accepts gzbuffer only before the first read, which is why it is set right after
    // opening.
    gzbuffer(gz.get(), 128 * 1024);
    return gz;
}

// Next chunk: bytes read, 0 at the end, an error for damaged data.
fnd::Result<std::size_t> readChunk(gzFile_s* gz, std::vector<char>& buffer) {
    const int n = gzread(gz, buffer.data(), static_cast<unsigned>(buffer.size()));
    int status = Z_OK;
    gzerror(gz, &status);
    // A stream cut short ends like a whole one, with only Z_BUF_ERROR left behind to tell.
    if (n < 0 || (n == 0 && status != Z_OK)) {
        int code = 0;
        const char* msg = gzerror(gz, &code);
        return fnd::fail(kGzipErrorDomain, code, msg ? msg : "inflate failed");
    }
    // zlib passes data without a gzip header through unchanged; that is not a compressed file.
    if (gzdirect(gz)) return fnd::fail(kGzipErrorDomain, Z_DATA_ERROR, "not gzip data");
    return static_cast<std::size_t>(n);
}

} // namespace

fnd::Status GzipFile::inflateToFile(const fs::path& source, const fs::path& destination) {
    auto gz = openGz(source);
    if (!gz) return fnd::fail(gz.error());

    // Shared by every call in the process; together with the process id it gives each temporary a
    // distinct name, so two inflations to one destination at once never write the same file.
    static std::atomic<unsigned> counter{0};
    const fs::path temp = destination.parent_path() / ("." + destination.filename().string() + ".inflating-" +
                                                       std::to_string(::getpid()) + "-" +
                                                       std::to_string(counter.fetch_add(1)));
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(temp.c_str(), "wb"));
    if (!out) return fnd::fail(fnd::kPosixErrorDomain, errno, "cannot create " + temp.string());

    auto discard = [&](fnd::Error e) -> fnd::Status {
        out.reset();
        std::error_code ec;
        fs::remove(temp, ec);
        return fnd::fail(std::move(e));
    };

    std::vector<char> buffer(256 * 1024);
    for (;;) {
        auto n = readChunk(gz->get(), buffer);
        if (!n) return discard(n.error());
        if (*n == 0) break;
        if (std::fwrite(buffer.data(), 1, *n, out.get()) != *n)
            return discard(fnd::Error(fnd::kPosixErrorDomain, errno, "cannot write " + temp.string()));
    }
    // Flushed and synced before the rename, so the destination name never points at bytes not yet
    // on disk.
    if (std::fflush(out.get()) != 0 || ::fsync(::fileno(out.get())) != 0)
        return discard(fnd::Error(fnd::kPosixErrorDomain, errno, "cannot write " + temp.string()));
    // release() hands the FILE to fclose so the unique_ptr does not close it again; a failing
    // close can lose buffered data, so it counts as a write error.
    if (std::fclose(out.release()) != 0)
        return discard(fnd::Error(fnd::kPosixErrorDomain, errno, "cannot write " + temp.string()));
    std::error_code ec;
    fs::rename(temp, destination, ec);
    if (ec) {
        fs::remove(temp, ec);
        return fnd::fail(fnd::kPosixErrorDomain, ec.value(), ec.message());
    }
    return {};
}

fnd::Result<std::string> GzipFile::inflateToMemory(const fs::path& source, std::uint64_t maxBytes) {
    auto gz = openGz(source);
    if (!gz) return fnd::fail(gz.error());
    std::string out;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        auto n = readChunk(gz->get(), buffer);
        if (!n) return fnd::fail(n.error());
        if (*n == 0) break;
        // Checked before appending, so the string never exceeds maxBytes: with maxBytes 300000, a
        // first chunk of 262144 bytes is kept, and a second of 100000 would make 362144 and fails.
        if (out.size() + *n > maxBytes)
            return fnd::fail(kGzipErrorDomain, Z_MEM_ERROR, "inflated data larger than " + std::to_string(maxBytes));
        out.append(buffer.data(), *n);
    }
    return out;
}
