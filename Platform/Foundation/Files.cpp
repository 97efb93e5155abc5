#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fnd {

namespace {

constexpr const char* kBackupAttribute = "user.vantle.exclude-from-backup";

std::mutex& homeMutex() {
    static std::mutex m;
    return m;
}

std::optional<fs::path>& homeOverride() {
    static std::optional<fs::path> p;
    return p;
}

std::unexpected<Error> posixError(int err) {
    return fail(kPosixErrorDomain, err);
}

std::unexpected<Error> posixError(const std::error_code& ec) {
    return fail(kPosixErrorDomain,
                ec.category() == std::generic_category() || ec.category() == std::system_category()
                    ? ec.value()
                    : EIO);
}

fs::path defaultRoot() {
    if (const char* h = std::getenv("VANTLE_HOME"); h && *h) return fs::path(h);
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "vantle";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/vantle";
    return fs::temp_directory_path() / "vantle";
}

// A folder opened as the real folder it must be: a link in its place is not followed (ELOOP, or
// ENOTDIR for a link to something that is not a folder).
constexpr int kRealFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// How deep the walks through descriptors go: the application's own folders are a few levels deep,
// and each level walked holds a descriptor open.
constexpr int kMaxWalkDepth = 64;

struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

std::size_t sweepFolder(int folder, bool recursive, int depth) {
    std::size_t removed = 0;
    for (const auto& name : namesInFolder(folder)) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            if (isTemporaryFileName(name) && ::unlinkat(folder, name.c_str(), 0) == 0) ++removed;
        } else if (recursive && S_ISDIR(st.st_mode) && depth < kMaxWalkDepth) {
            // Opened from its parent without following a link: one put there since the look is
            // refused, not walked.
            const int sub = ::openat(folder, name.c_str(), kRealFolderFlags);
            if (sub < 0) continue;
            const ClosedAtEnd closed{sub};
            removed += sweepFolder(sub, true, depth + 1);
        }
    }
    return removed;
}

// Removes the folder `name` of `parent` with all it holds; links go as themselves. 0, or the errno
// of the first thing that could not be removed (what could be goes all the same).
int removeFolderAt(int parent, const std::string& name, int depth) {
    if (depth > kMaxWalkDepth) return ELOOP;
    const int folder = ::openat(parent, name.c_str(), kRealFolderFlags);
    if (folder < 0) return errno == ENOENT ? 0 : errno;
    int failed = 0;
    {
        const ClosedAtEnd closed{folder};
        for (const auto& entry : namesInFolder(folder)) {
            struct stat st {};
            int err = 0;
            if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                err = errno;
            else if (S_ISDIR(st.st_mode))
                err = removeFolderAt(folder, entry, depth + 1);
            else if (::unlinkat(folder, entry.c_str(), 0) != 0)
                err = errno;
            if (err != 0 && err != ENOENT && failed == 0) failed = err;
        }
    }
    if (failed == 0 && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) failed = errno;
    return failed;
}

std::mutex& linkRemovalHookMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const fs::path&)>& linkRemovalHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

// A name of the application's own beside `name` for an entry moved aside a moment: hidden, and
// not one the sweeps or any folder's own clean-up take as theirs.
std::string asideName(const std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string aside = "." + name + ".aside-";
    for (int i = 0; i < 6; ++i)
        aside += kLetters[device() % (sizeof kLetters - 1)];
    return aside;
}

// Whether `entry` is one of the names asideName gives `name`.
bool isAsideNameOf(std::string_view entry, const std::string& name) {
    const std::string prefix = "." + name + ".aside-";
    if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
    const auto random = entry.substr(prefix.size());
    return std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isalnum(c); });
}

void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

fs::path AppHome::root() {
    std::lock_guard lock(homeMutex());
    if (homeOverride()) return *homeOverride();
    return defaultRoot();
}

void AppHome::setRoot(fs::path root) {
    {
        std::lock_guard lock(homeMutex());
        homeOverride() = root;
    }
    // Folders that cannot be made now are made again by whoever writes into them.
    logIfFailed("creating the app home's Application Support folder",
                createDirectories(applicationSupport()));
    logIfFailed("creating the app home's Caches folder", createDirectories(caches()));
    logIfFailed("creating the app home's Documents folder", createDirectories(documents()));
}

void AppHome::resetRoot() {
    std::lock_guard lock(homeMutex());
    homeOverride().reset();
}

fs::path AppHome::applicationSupport() {
    return root() / "Library" / "Application Support";
}
fs::path AppHome::caches() {
    return root() / "Library" / "Caches";
}
fs::path AppHome::documents() {
    return root() / "Documents";
}
fs::path AppHome::temporary() {
    return root() / "tmp";
}

Status createDirectories(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return posixError(ec);
    if (!fs::is_directory(dir, ec)) return posixError(ENOTDIR);
    return {};
}

Result<std::string> readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return posixError(EISDIR);
    }
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return posixError(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

Status writeFileAtomically(const fs::path& path, std::string_view bytes, unsigned mode) {
    auto writer = AtomicFileWriter::create(path, mode);
    if (!writer) return fail(writer.error());
    if (auto st = writer->write(bytes); !st) return st;
    return writer->commit();
}

Result<AtomicFileWriter> AtomicFileWriter::create(const fs::path& path, unsigned mode) {
    if (path.filename().empty()) return posixError(EISDIR);
    fs::path dir = path.parent_path();
    // The temporary file sits beside the target so the final rename never crosses file systems.
    std::string templ =
        ((dir.empty() ? fs::path(".") : dir) / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp creates the file owner-only (0600) whatever the umask.
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return posixError(errno);
    return AtomicFileWriter(-1, path, std::move(templ), fd, mode);
}

Result<AtomicFileWriter> AtomicFileWriter::createIn(int folder, const std::string& name, unsigned mode) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return posixError(EINVAL);
    // A descriptor of the writer's own: the caller may close theirs before the commit.
    const int dir = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return posixError(errno);
    // The name mkostemp would give, made here: it has no form that takes a folder's descriptor.
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string temp = "." + name + ".tmp-";
        for (int i = 0; i < 6; ++i)
            temp.push_back(kChars[pick(random)]);
        // Owner-only from its creation, as mkostemp makes it.
        const int fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return AtomicFileWriter(dir, name, std::move(temp), fd, mode);
        error = errno;
    }
    ::close(dir);
    return posixError(error);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& o) noexcept
    : m_folder(std::exchange(o.m_folder, -1)), m_target(std::move(o.m_target)), m_temp(std::move(o.m_temp)),
      m_fd(o.m_fd), m_mode(o.m_mode) {
    o.m_fd = -1;
}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& o) noexcept {
    if (this != &o) {
        discard();
        m_folder = std::exchange(o.m_folder, -1);
        m_target = std::move(o.m_target);
        m_temp = std::move(o.m_temp);
        m_fd = o.m_fd;
        m_mode = o.m_mode;
        o.m_fd = -1;
    }
    return *this;
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

void AtomicFileWriter::closeFolder() {
    if (m_folder >= 0) ::close(m_folder);
    m_folder = -1;
}

void AtomicFileWriter::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlinkat(m_folder >= 0 ? m_folder : AT_FDCWD, m_temp.c_str(), 0);
        m_fd = -1;
    }
    closeFolder();
}

Status AtomicFileWriter::write(std::string_view bytes) {
    if (m_fd < 0) return posixError(EBADF);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            discard();
            return posixError(err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

Status AtomicFileWriter::commit() {
    if (m_fd < 0) return posixError(EBADF);
    // The temporary file is owner-only until here; an ordinary data file is readable like any
    // other, a private one stays as it is.
    if (::fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0 || ::fsync(m_fd) != 0) {
        int err = errno;
        discard();
        return posixError(err);
    }
    int fd = m_fd;
    m_fd = -1;
    const int dir = m_folder >= 0 ? m_folder : AT_FDCWD;
    if (::close(fd) != 0) {
        int err = errno;
        ::unlinkat(dir, m_temp.c_str(), 0);
        closeFolder();
        return posixError(err);
    }
    if (::renameat(dir, m_temp.c_str(), dir, m_target.c_str()) != 0) {
        int err = errno;
        ::unlinkat(dir, m_temp.c_str(), 0);
        closeFolder();
        return posixError(err);
    }
    if (m_folder >= 0)
        ::fsync(m_folder);
    else
        syncDirectory(m_target.parent_path());
    closeFolder();
    return {};
}

Result<FolderLock> FolderLock::tryLock(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return posixError(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EAGAIN ? EWOULDBLOCK : errno;
        ::close(fd);
        return posixError(err);
    }
    return FolderLock(fd);
}

bool FolderLock::isHeldElsewhere(const Error& e) {
    return e.domain == kPosixErrorDomain && e.code == EWOULDBLOCK;
}

FolderLock& FolderLock::operator=(FolderLock&& o) noexcept {
    if (this != &o) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    // Closing the last descriptor of the open folder lets the lock go.
    if (m_fd >= 0) ::close(m_fd);
}

Status removeItem(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return posixError(ec);
    return {};
}

namespace {

std::atomic<bool>& walkWithoutOpenat2() {
    static std::atomic<bool> without{false};
    return without;
}

// The names of a path as its text spells them, made absolute from the working folder: only "." and
// the empty name a trailing "/" leaves are dropped, which name no other folder than the one before
// them. A ".." stays a name: what it leads to is the kernel's to find, as a link on the way may take
// it anywhere. Nothing (errno set) when the working folder cannot be had.
std::optional<std::vector<std::string>> namesOf(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        errno = ec.value();
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& part : absolute.relative_path()) {
        std::string name = part.string();
        if (!name.empty() && name != ".") names.push_back(std::move(name));
    }
    return names;
}

fs::path pathOfNames(std::vector<std::string>::const_iterator from,
                     std::vector<std::string>::const_iterator to, fs::path start) {
    for (; from != to; ++from)
        start /= *from;
    return start;
}

// The folder `names` below the folder open as `start`, opened to be read with no name on the way a
// link or "..": the kernel's own refusal (openat2, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where it
// has one, else one name at a time without following a link.
int openBeneath(int start, const std::vector<std::string>& names) {
    if (!walkWithoutOpenat2().load()) {
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const std::string below = pathOfNames(names.begin(), names.end(), fs::path()).string();
        const long fd = ::syscall(SYS_openat2, start, below.c_str(), &how, sizeof how);
        // A kernel before openat2 says ENOSYS; a system call filter that does not know it may say
        // EPERM. The walk below refuses the same, so a real EPERM comes out of it as well.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    }
    int fd = ::fcntl(start, F_DUPFD_CLOEXEC, 0);
    for (std::size_t i = 0; fd >= 0 && i < names.size(); ++i) {
        // Only the folder itself is opened to be read; the ones on the way need searching only.
        const int mode = i + 1 == names.size() ? O_RDONLY : O_PATH;
        const int next = ::openat(fd, names[i].c_str(), mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

} // namespace

void setOpenRealFolderWithoutOpenat2ForTesting(bool without) {
    walkWithoutOpenat2() = without;
}

int openRealFolder(const fs::path& path) {
    // Both as their text spells them: a home given as "x/../h" with "x" a link is where the kernel
    // finds it (where the home lock took it), not the "h" beside "x" the text folds to.
    const fs::path homeText = AppHome::root();
    const auto home = namesOf(homeText);
    const auto target = namesOf(path);
    if (!target || !home) return -1;
    if (target->size() >= home->size() && std::equal(home->begin(), home->end(), target->begin())) {
        // Below the home: the home is opened by its path as given, links and all, and the names below
        // it are walked from there.
        const std::vector<std::string> below(target->begin() + static_cast<std::ptrdiff_t>(home->size()),
                                             target->end());
        if (std::find(below.begin(), below.end(), "..") != below.end()) {
            errno = EINVAL; // a way out of a folder below the home is no folder of the home's
            return -1;
        }
        const int start =
            ::open(homeText.c_str(), (below.empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
        if (start < 0 || below.empty()) return start;
        const int fd = openBeneath(start, below);
        const int err = errno;
        ::close(start);
        errno = err;
        return fd;
    }
    if (target->empty()) return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Outside the home: the folder it is in as its path leads, the last name not followed.
    const fs::path parent = pathOfNames(target->begin(), target->end() - 1, fs::path("/"));
    const int start = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (start < 0) return -1;
    const int fd = ::openat(start, target->back().c_str(), kRealFolderFlags);
    const int err = errno;
    ::close(start);
    errno = err;
    return fd;
}

bool isRefusedAsNoRealFolder(int err) {
    return err == ELOOP || err == ENOTDIR;
}

std::vector<std::string> namesInFolder(int folder) {
    std::vector<std::string> names;
    // Opened again for the listing: a position of its own in the folder.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

Status removeItemOfRealFolder(const fs::path& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return posixError(EINVAL);
    const int dir = openRealFolder(folder);
    if (dir < 0) return errno == ENOENT ? Status{} : posixError(errno);
    const ClosedAtEnd closed{dir};
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Status{} : posixError(errno);
    if (S_ISDIR(st.st_mode)) {
        if (const int failed = removeFolderAt(dir, name, 0); failed != 0) return posixError(failed);
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        return posixError(errno);
    }
    return {};
}

Result<bool> removeSymbolicLink(const fs::path& path) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(linkRemovalHookMutex());
        hook = linkRemovalHook();
    }
    if (hook) hook(path);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return posixError(EINVAL);
    // Every step in one folder, however its path leads there meanwhile.
    const int dir = openRealFolder(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    if (dir < 0) return posixError(errno);
    const ClosedAtEnd closed{dir};
    // Moved aside first: whatever is there from now on is what was moved, so a file put in the
    // link's place after the caller looked is never the one removed.
    std::string aside;
    for (int attempt = 0;; ++attempt) {
        aside = asideName(name);
        if (::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) break;
        if (errno != EEXIST || attempt == 9) return posixError(errno);
    }
    struct stat st {};
    int failed = 0;
    if (::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        failed = errno;
    else if (S_ISLNK(st.st_mode) && ::unlinkat(dir, aside.c_str(), 0) == 0)
        return true;
    else if (S_ISLNK(st.st_mode))
        failed = errno;
    // Not a link (or not removable): back where it was, unless something took its place meanwhile.
    if (::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
        const Error error(kPosixErrorDomain, errno);
        logWarning("putting back " + path.string() + ", which is not a link; it stays beside it as " + aside,
                   error);
    }
    if (failed != 0) return posixError(failed);
    return false;
}

std::size_t putBackEntriesSetAside(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return 0;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const int dir = openRealFolder(folder);
    if (dir < 0) {
        const int err = errno;
        if (isRefusedAsNoRealFolder(err))
            logInfo("looking for what was set aside beside " + path.string(),
                    Error(kPosixErrorDomain, err,
                          "a link stands in its folder's place or between the home and it; not looked into"));
        else if (err != ENOENT)
            logInfo("looking for what was set aside beside " + path.string(), Error(kPosixErrorDomain, err));
        return 0;
    }
    const ClosedAtEnd closed{dir};
    std::size_t mended = 0;
    for (const auto& aside : namesInFolder(dir)) {
        if (!isAsideNameOf(aside, name)) continue;
        struct stat st {};
        if (::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // The link the removal was for: it goes as the removal would have taken it.
            if (::unlinkat(dir, aside.c_str(), 0) == 0 || errno == ENOENT)
                ++mended;
            else
                logWarning("removing the link " + (folder / aside).string(), Error(kPosixErrorDomain, errno));
            continue;
        }
        if (::renameat2(dir, aside.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) {
            ++mended;
            Log::write(LogLevel::Info,
                       "put back " + path.string() + ", which an ended run left set aside as " + aside);
        } else {
            const Error error(kPosixErrorDomain, errno);
            logWarning("putting back " + path.string() +
                           ", which an ended run left set aside; it stays there as " +
                           (folder / aside).string(),
                       error);
        }
    }
    return mended;
}

void setBeforeRemovingSymbolicLinkForTesting(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(linkRemovalHookMutex());
    linkRemovalHook() = std::move(hook);
}

Status checkWritableFolder(const fs::path& dir) {
    std::string templ = (dir / ".write-check.tmp-XXXXXX").string();
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return posixError(errno);
    const bool written = ::write(fd, "v", 1) == 1 && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    ::unlink(templ.c_str());
    if (!written) return posixError(writeErrno);
    return {};
}

bool isTemporaryFileName(std::string_view name) {
    // mkstemp's six characters after the marker; a dot and a real name before it.
    constexpr std::size_t kRandom = 6;
    if (name.size() < 2 || name.front() != '.') return false;
    for (std::string_view marker : {".tmp-", ".part-"}) {
        if (name.size() < marker.size() + kRandom + 2) continue;
        const std::size_t at = name.size() - kRandom - marker.size();
        if (name.substr(at, marker.size()) != marker || at < 2) continue;
        const auto random = name.substr(at + marker.size());
        if (std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isalnum(c); }))
            return true;
    }
    return false;
}

std::size_t sweepTemporaryFiles(const fs::path& dir, bool recursive) {
    const int folder = openRealFolder(dir);
    if (folder < 0) {
        if (const int err = errno; isRefusedAsNoRealFolder(err))
            logInfo("sweeping " + dir.string() + " of unfinished writes",
                    Error(kPosixErrorDomain, err,
                          "a link stands in its place or between the home and it; not swept"));
        return 0;
    }
    const ClosedAtEnd closed{folder};
    return sweepFolder(folder, recursive, 0);
}

void removeTemporaryFilesOf(const fs::path& target) {
    const std::string prefix = "." + target.filename().string();
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !isTemporaryFileName(name)) continue;
        // Exactly this target's: the marker follows its name.
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        if ((rest.starts_with(".tmp-") && rest.size() == 11) ||
            (rest.starts_with(".part-") && rest.size() == 12))
            found.push_back(it->path());
    }
    for (const auto& path : found) {
        std::error_code gone;
        fs::remove(path, gone);
    }
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::uint64_t sizeOfItem(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t total = 0;
    std::error_code ec;
    // The iterator does not descend into linked folders; every entry is measured by lstat so a
    // link counts as itself, never as what it points at.
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat est {};
        if (::lstat(it->path().c_str(), &est) == 0 && !S_ISDIR(est.st_mode))
            total += static_cast<std::uint64_t>(est.st_size);
    }
    return total;
}

std::optional<std::uint64_t> freeSpace(const fs::path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

namespace {

std::uint64_t aboveFreeFloor(const struct statvfs& sv) {
    const std::uint64_t unit = sv.f_frsize;
    const std::uint64_t free = static_cast<std::uint64_t>(sv.f_bavail) * unit;
    const std::uint64_t floor =
        std::min<std::uint64_t>(kKeptFreeSpace, static_cast<std::uint64_t>(sv.f_blocks) * unit / 20);
    return free > floor ? free - floor : 0;
}

} // namespace

std::optional<std::uint64_t> spaceAboveFreeFloor(const fs::path& path) {
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    return aboveFreeFloor(sv);
}

Result<std::uint64_t> spaceAboveFreeFloorOf(int descriptor) {
    struct statvfs sv {};
    if (::fstatvfs(descriptor, &sv) != 0) return posixError(errno);
    return aboveFreeFloor(sv);
}

namespace {

void collectSubpaths(const fs::path& dir, const fs::path& rel, std::vector<fs::path>& out, int depth) {
    if (depth > 256) return;
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& e : entries) {
        fs::path r = rel / e.path().filename();
        out.push_back(r);
        std::error_code sec;
        if (e.is_directory(sec) && !e.is_symlink(sec)) collectSubpaths(e.path(), r, out, depth + 1);
    }
}

} // namespace

std::vector<fs::path> subpaths(const fs::path& dir) {
    std::vector<fs::path> out;
    collectSubpaths(dir, fs::path(), out, 0);
    return out;
}

Result<bool> setExcludedFromBackup(const fs::path& path, bool excluded) {
    int rc;
    if (excluded) {
        rc = ::setxattr(path.c_str(), kBackupAttribute, "1", 1, 0);
    } else {
        rc = ::removexattr(path.c_str(), kBackupAttribute);
        if (rc != 0 && errno == ENODATA) rc = 0;
    }
    if (rc == 0) return true;
    int err = errno;
    if (err == ENOTSUP || err == EOPNOTSUPP) return false;
    return posixError(err);
}

bool isExcludedFromBackup(const fs::path& path) {
    char value[8];
    ssize_t n = ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value);
    return n > 0 && value[0] == '1';
}

} // namespace fnd
