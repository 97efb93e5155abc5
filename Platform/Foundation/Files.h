// Files and folders: the app home (Application Support, Caches, Documents), folder creation,
// atomic writes, recursive sizes, free space and the backup-exclusion mark.
// Thread-safe: all functions work on paths only; the app home is set once at start (or per test).
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fnd {

namespace fs = std::filesystem;

// The app home: a folder holding "Library/Application Support", "Library/Caches" and "Documents".
// By default $VANTLE_HOME, else $XDG_DATA_HOME/vantle, else ~/.local/share/vantle.
class AppHome {
public:
    static fs::path root();
    static void setRoot(fs::path root); // creates the three folders
    static void resetRoot();            // follow the environment again (tests)
    static fs::path applicationSupport();
    static fs::path caches();
    static fs::path documents();
    static fs::path temporary(); // "tmp" in the home
};

Status createDirectories(const fs::path& dir);      // with parents; an existing folder is fine
Result<std::string> readFile(const fs::path& path); // whole file as bytes
// Writes to a temporary file in the same folder, flushes, then renames over the target, which ends
// up with the given mode.
Status writeFileAtomically(const fs::path& path, std::string_view bytes, unsigned mode = 0644);

// The same for content that arrives in pieces: written to a temporary file beside the target and
// renamed over it by commit(), so readers see the old file or the whole new one. Destroyed (or
// failed) before commit, it removes the temporary file and leaves the target untouched. The
// temporary file is owner-only (0600) from its creation; commit gives it the mode asked for, so
// private content is never readable by others at any moment. One owner at a time; movable.
class AtomicFileWriter {
public:
    static Result<AtomicFileWriter> create(const fs::path& path, unsigned mode = 0644);
    // The same in a folder held open (`folder`, a descriptor of it): the temporary file is made in
    // that folder (openat, never through a link) and renamed within it onto `name`, a plain name
    // there (renameat). No path to the folder is used, so the write lands in the folder opened
    // whatever its name now leads to, and needs no view of the process's descriptors by path. The
    // writer holds a descriptor of its own of the folder until it is finished.
    static Result<AtomicFileWriter> createIn(int folder, const std::string& name, unsigned mode = 0644);

    AtomicFileWriter(AtomicFileWriter&& o) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&& o) noexcept;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    Status write(std::string_view bytes);
    // Flushes to the disk and renames into place; the writer is finished either way.
    Status commit();
    void discard();

private:
    AtomicFileWriter(int folder, fs::path target, std::string temp, int fd, unsigned mode)
        : m_folder(folder), m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd), m_mode(mode) {}
    // Lets go of the folder's descriptor (createIn's): the writer is finished.
    void closeFolder();
    // The folder `m_target` and `m_temp` are names in (createIn's, owned), or -1: they are paths.
    int m_folder = -1;
    fs::path m_target;
    std::string m_temp;
    int m_fd = -1;
    unsigned m_mode = 0644;
};
// An exclusive lock on a folder (flock on the folder itself, so taking it writes nothing), held
// while the object lives: one process at a time owns the folder. Another process asking for it is
// refused at once (kPosixErrorDomain, EWOULDBLOCK); the lock goes with the process however it ends,
// and a child process started later does not inherit it. One owner at a time; movable.
class FolderLock {
public:
    static Result<FolderLock> tryLock(const fs::path& dir);
    // The refusal tryLock gives while another process holds the folder.
    static bool isHeldElsewhere(const Error& e);

    FolderLock(FolderLock&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    FolderLock& operator=(FolderLock&& o) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

Status removeItem(const fs::path& path); // file or folder, recursively; missing is fine
// Opens the folder at `path` as one of the home's own real folders (O_RDONLY, close-on-exec). The
// home is opened by its path as given, as the home lock opens it (it may be reached through a link,
// and a ".." in its spelling is the kernel's to resolve); when the path's text begins with the home's
// as given, the names after it are walked from the home's descriptor, no name on the way followed
// when it is a link, so a link anywhere between the home and the folder refuses it (ELOOP or
// ENOTDIR, as the kernel says for a link), and a ".." among them is refused (EINVAL). Nothing is
// folded by text. A path outside the home has only its last name so checked. A descriptor, or -1
// with errno set.
int openRealFolder(const fs::path& path);
// Makes openRealFolder walk the names below the home one at a time, as it does where the kernel has
// no openat2 (tests).
void setOpenRealFolderWithoutOpenat2ForTesting(bool without);
// Whether an errno of openRealFolder (or an error code of the functions built on it) says that a
// link, or something else that is no folder, stands where a folder of the path should be.
bool isRefusedAsNoRealFolder(int err);
// The names in the folder open as the descriptor `folder` (not "." and ".."), listed through a
// descriptor of their own so the folder's is left as it was. The listing is whole before anything
// is done with it; empty when the folder cannot be read.
std::vector<std::string> namesInFolder(int folder);
// Removes the item `name` of `folder` (a file, a link as itself, or a folder with all it holds),
// listing and removing through descriptors and following no link on the way. The folder itself is
// opened as openRealFolder does: with a link in its place or between the home and it (ELOOP or
// ENOTDIR) nothing is removed, as the folder is then not the application's. Missing is fine.
Status removeItemOfRealFolder(const fs::path& folder, const std::string& name);
// Removes the symbolic link at `path`, and never anything else, even when something else is put in
// its place while this runs: the entry is renamed aside (never over anything) to a name of the
// application's own beside it, and what was moved is removed only when it is a link. Anything else
// is put back; when its place was taken meanwhile it stays under the aside name, which is logged.
// Result true when a link was removed, false (not an error) when something else stood there and was
// left; ENOENT when nothing did, other failures in kPosixErrorDomain (a file system that cannot
// rename without replacing says EINVAL, and nothing is removed). The folder the path names the link
// in is opened as openRealFolder does: with a link between the home and it nothing is touched.
Result<bool> removeSymbolicLink(const fs::path& path);
// Mends what a run killed inside removeSymbolicLink(path) left: each entry beside `path` under one
// of its aside names goes back under the name when that place is free (a link found there is
// removed, as the removal would have done); when the place is taken it stays aside, and the log says
// where. The folder is opened as openRealFolder does. Answers how many entries were mended.
std::size_t putBackEntriesSetAside(const fs::path& path);
// Called by removeSymbolicLink with its path before it touches anything (tests: what another
// program does between a caller's look at the place and the removal). Empty: none.
void setBeforeRemovingSymbolicLinkForTesting(std::function<void(const fs::path&)> hook);
bool fileExists(const fs::path& path);
bool isDirectory(const fs::path& path);
std::uint64_t sizeOfItem(const fs::path& path); // recursive for folders; 0 when missing
std::optional<std::uint64_t> freeSpace(const fs::path& path);
// What the application's own caches and copies leave free on a file system for the learner's data
// (the store, settings, storylets, usage): this much, or 5 % of the file system when that is less.
inline constexpr std::uint64_t kKeptFreeSpace = 64ull << 20;
// How much may still be written on the file system of `path` with that floor kept free (0 when it
// is reached); nullopt when the file system cannot be asked.
std::optional<std::uint64_t> spaceAboveFreeFloor(const fs::path& path);
// The same for the file system of an open file or folder (fstatvfs), which needs no path to it. An
// error (kPosixErrorDomain) says the file system could not be asked: that is no full disk.
Result<std::uint64_t> spaceAboveFreeFloorOf(int descriptor);
// Every entry below dir, relative paths, depth first (the platform's "subpaths").
std::vector<fs::path> subpaths(const fs::path& dir);

// Whether a file can be made in the folder now: makes and removes a small probe file. Catches a
// read-only file system or folder before anything the user does depends on a write there.
Status checkWritableFolder(const fs::path& dir);

// The temporary files of an atomic write (".<name>.tmp-XXXXXX") and of a download
// (".<name>.part-XXXXXX"), as a process killed mid-write leaves them.
bool isTemporaryFileName(std::string_view name);
// Removes such files (regular files only) in dir and, when recursive, in its subfolders; a folder
// of the application only, at a time no write of this process is under way. Answers how many. The
// folder is opened as openRealFolder does, and everything in it is listed and removed through that
// descriptor, subfolders opened without following a link from their parent's: a link in the
// folder's place, between the home and it, or in a subfolder's place leads to a folder of someone
// else's (the user's own cache folder, say, where another program's half-written files lie), and
// nothing there is looked at (the log says so for the folder itself).
std::size_t sweepTemporaryFiles(const fs::path& dir, bool recursive = true);
// Removes the temporary files of one target: those of its atomic writes and downloads.
void removeTemporaryFilesOf(const fs::path& target);

// Backup exclusion as the user extended attribute "user.vantle.exclude-from-backup".
// Result true when the mark was set (or cleared) as asked; false (not an error) when the file system
// does not support user attributes; other failures (a missing file) are errors in kPosixErrorDomain.
Result<bool> setExcludedFromBackup(const fs::path& path, bool excluded = true);
bool isExcludedFromBackup(const fs::path& path);

} // namespace fnd
