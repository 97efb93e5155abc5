#include "Classes/Utils/DB/SDFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

fnd::Result<SDFile> SDFile::openForReading(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fnd::fail(fnd::kPosixErrorDomain, errno, path.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fnd::fail(fnd::kPosixErrorDomain, err, path.string() + ": " + std::strerror(err));
    }
    const bool regular = S_ISREG(st.st_mode);
    return SDFile(fd, regular ? static_cast<std::uint64_t>(st.st_size) : 0, regular);
}

SDFile::SDFile(SDFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)),
      m_regular(std::exchange(other.m_regular, false)) {}

SDFile& SDFile::operator=(SDFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
        m_regular = std::exchange(other.m_regular, false);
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
    m_regular = false;
}

std::optional<std::string> SDFile::readAt(std::uint64_t offset, std::size_t length) const {
    if (m_fd < 0) return std::nullopt;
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
        const ssize_t n = ::read(m_fd, buffer, length);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}
