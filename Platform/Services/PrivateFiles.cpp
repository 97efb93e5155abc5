#include "Platform/Services/PrivateFiles.h"

#include "Platform/Foundation/Files.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace svc {

namespace fs = std::filesystem;

namespace {

std::unexpected<fnd::Error> posixError(int err) {
    return fnd::fail(fnd::kPosixErrorDomain, err);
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
    return fnd::writeFileAtomically(path, bytes, 0600);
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
