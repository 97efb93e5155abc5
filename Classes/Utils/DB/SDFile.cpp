/*
 * Opens a path read-only, keeps it only if it is a regular file, and records its size and
 * modification time at that moment. Reads go either through pread at explicit offsets, leaving the
 * descriptor's own position untouched, or through read at that position. A move hands the
 * descriptor over and leaves the source closed at -1.
 */
#include "Classes/Utils/DB/SDFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

fnd::Result<SDFile> SDFile::openForReading(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a pipe waits for a writer; the type is checked before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fnd::fail(fnd::kPosixErrorDomain, errno, path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fnd::fail(fnd::kPosixErrorDomain, err, path.string() + ": " + std::strerror(err));
    }
    // A pipe or a device has no end to trust (/dev/zero never ends), a folder no bytes.
    if (!S_ISREG(st.st_mode)) {
        // A folder gives EISDIR; a pipe, socket or device gives EINVAL.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return fnd::fail(fnd::kPosixErrorDomain, err, path.string() + ": not a regular file");
    }
    // Reads go back to blocking. If F_GETFL fails, O_NONBLOCK stays set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return SDFile(fd, static_cast<std::uint64_t>(st.st_size), st.st_mtim);
}

SDFile::SDFile(SDFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)),
      m_modified(std::exchange(other.m_modified, {})) {}

SDFile& SDFile::operator=(SDFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own descriptor first; the self-move guard keeps it from closing
        // the one it is about to take.
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
        m_modified = std::exchange(other.m_modified, {});
    }
    return *this;
}

SDFile::~SDFile() {
    close();
}

void SDFile::close() {
    if (m_fd >= 0) ::close(m_fd); // an error while closing a read-only descriptor loses nothing
    m_fd = -1;
    m_size = 0;
    m_modified = {};
}

std::optional<std::string> SDFile::readAt(std::uint64_t offset, std::size_t length) const {
    if (m_fd < 0) return std::nullopt;
    // pread may return fewer bytes than asked, so the loop keeps reading. A return of 0 means the
    // file ended early: a 10-byte file with readAt(8, 4) gets 2 bytes, then 0, then nullopt.
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return out;
}

fnd::Result<std::string> SDFile::readAll(std::size_t maxBytes) const {
    // Checks the size recorded at open, not the file's current size.
    if (m_size > maxBytes)
        return fnd::fail(fnd::kPosixErrorDomain, EFBIG,
                         "file larger than " + std::to_string(maxBytes) + " bytes");
    auto bytes = readAt(0, static_cast<std::size_t>(m_size));
    if (!bytes) return fnd::fail(fnd::kPosixErrorDomain, EIO, "short read");
    return std::move(*bytes);
}

long SDFile::readSome(void* buffer, std::size_t length) {
    if (m_fd < 0) return -1;
    for (;;) {
        // Only EINTR is retried; any other failure returns -1 with errno left set.
        const ssize_t n = ::read(m_fd, buffer, length);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}
