#include "Platform/Services/PrivateFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace svc {

namespace fs = std::filesystem;

namespace {

std::unexpected<fnd::Error> posixError(int err) {
    return fnd::fail(fnd::kPosixErrorDomain, err);
}

void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

fnd::Status createPrivateDirectory(const fs::path& dir) {
    std::error_code ec;
    if (!dir.parent_path().empty()) fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return posixError(errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return posixError(errno);
    // A symbolic link or a file in the folder's place is refused: private data never follows a
    // link somewhere else.
    if (!S_ISDIR(st.st_mode)) return posixError(ENOTDIR);
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return posixError(errno);
    return {};
}

fnd::Status writePrivateFileAtomically(const fs::path& path, std::string_view bytes) {
    if (path.filename().empty()) return posixError(EISDIR);
    const fs::path dir = path.parent_path();
    std::string temp =
        ((dir.empty() ? fs::path(".") : dir) / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp creates the file with mode 0600 whatever the umask.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return posixError(errno);
    auto failWith = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return posixError(err);
    };
    if (::fchmod(fd, 0600) != 0) return failWith(errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return failWith(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return posixError(err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return posixError(err);
    }
    syncDirectory(dir);
    return {};
}

fnd::Result<fs::path> moveAside(const fs::path& path) {
    for (int n = 1; n < 1000; ++n) {
        fs::path target = path;
        target += ".corrupt-" + std::to_string(n);
        std::error_code ec;
        if (fs::exists(target, ec)) continue;
        // Callers hold their own lock while they look, so the free name stays free until the rename.
        if (::rename(path.c_str(), target.c_str()) != 0) return posixError(errno);
        return target;
    }
    return posixError(EEXIST);
}

} // namespace svc
