// LocalDictHelper, dictionary packages: a ".zqsdic" (a ZIP holding one StarDict dictionary) opened
// from elsewhere or downloaded is checked, unpacked with minizip into a staging folder, inflated,
// indexed by the loader, and only then moved into "ZqSDics" by rename, so a failed or interrupted
// import never touches the dictionary already installed under that name.

#include "Classes/Dictionary/LocalDictHelper.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Classes/Utils/DB/IdxRecordReader.h"
#include "Classes/Utils/DB/InfoFile.h"
#include "Classes/Utils/DB/SDFile.h"
#include "Classes/Utils/DB/SDLog.h"
#include "Classes/Views/ProgressAlertView.h"

#include "Platform/Foundation/BidiControls.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/HTTPClient.h"

#include <sqlite3.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

std::atomic<bool> LocalDictHelper::s_importing{false};

// A folder of the home opened as the real folder it must be: what the import lists, reads, writes
// and removes there goes through this descriptor only (the *at calls), so a link put in the folder's
// place never leads it elsewhere, and no path to the descriptor is needed. Only the folder's own
// name is checked: the home, or "Documents", may be reached through a link (a user's folder of their
// own there is kept safe by the names rule, as only files named as the import names what it makes
// are ever removed).
struct LocalDictHelper::OpenedFolder {
    int fd;
    explicit OpenedFolder(int opened) : fd(opened) {}
    ~OpenedFolder() { ::close(fd); }
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;
};

namespace {

using OpenedFolder = LocalDictHelper::OpenedFolder;

constexpr long kAlreadyExistsAlertTag = 1012;
constexpr long kBusyAlertTag = 1013;
constexpr const char* kStagingFolderName = "ZqSDics.importing";

std::atomic<std::uint64_t> g_maxUnpackedBytes{kMaxDictPackageUnpackedBytes};
std::atomic<std::uint64_t> g_maxDownloadBytes{kMaxDictPackageDownloadBytes};

// The kinds of files a package may hold, in the order they are looked for.
constexpr std::array<const char*, 7> kKinds = {"ifo", "sqlite", "dict", "dict.dz", "idx.gz", "idx", "plist"};

std::string uniqueName() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> nibble(0, 15);
    std::string out;
    for (int i = 0; i < 32; ++i)
        out.push_back("0123456789ABCDEF"[nibble(device)]);
    return out;
}

// The names the import gives the packages it makes itself, a download in "tmp" and a copy in the
// inbox: "<uniqueName()>.zqsdic". The sweeps remove files of these names only: nobody else's file is
// ever taken for one of them.
std::string ownPackageName() {
    return uniqueName() + "." + kDictPackageExtension;
}

bool isOwnPackageName(std::string_view name) {
    const std::string suffix = std::string(".") + kDictPackageExtension;
    if (name.size() != 32 + suffix.size() || !name.ends_with(suffix)) return false;
    return std::all_of(name.begin(), name.begin() + 32,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// A download's package, or the HTTP client's file for it while it arrives, ".<that name>.part-XXXXXX".
bool isLeftDownloadName(std::string_view name) {
    if (isOwnPackageName(name)) return true;
    if (!name.starts_with('.') || !fnd::isTemporaryFileName(name)) return false;
    const auto marker = name.rfind(".part-");
    return marker != std::string_view::npos && isOwnPackageName(name.substr(1, marker - 1));
}

std::string lastComponent(const std::string& entry) {
    const auto slash = entry.find_last_of('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

// The kind of an archive entry by its last two extensions, then its last one; -1 for none.
int kindOf(const std::string& component) {
    const std::string lower = fnd::toLower(component);
    int found = -1;
    for (int i = 0; i < int(kKinds.size()); ++i) {
        const std::string ext = std::string(".") + kKinds[i];
        if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
            // "x.dict.dz" is "dict.dz", not "dict"; the two-part kinds are longer, so they win.
            if (found < 0 || std::string(kKinds[i]).size() > std::string(kKinds[found]).size()) found = i;
        }
    }
    return found;
}

std::string baseNameOf(const std::string& component, int kind) {
    return component.substr(0, component.size() - std::string(kKinds[kind]).size() - 1);
}

// An archive entry name that could point outside the folder it is unpacked into.
bool isUnsafeEntryName(const std::string& name) {
    return name.empty() || name.front() == '/' || name.find("..") != std::string::npos ||
           name.find('\\') != std::string::npos || name.find('\0') != std::string::npos ||
           (name.size() > 1 && name[1] == ':');
}

bool isSymbolicLinkEntry(const unz_file_info64& info) {
    constexpr unsigned long kUnixHost = 3;
    if ((info.version >> 8) != kUnixHost) return false;
    return ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// A package held open for reading: a regular file, and its size when it was opened.
struct PackageFile {
    int fd = -1;
    std::uint64_t size = 0;
    PackageFile(int opened, std::uint64_t bytes) : fd(opened), size(bytes) {}
    PackageFile(PackageFile&& o) noexcept : fd(std::exchange(o.fd, -1)), size(o.size) {}
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    ~PackageFile() {
        if (fd >= 0) ::close(fd);
    }
};

// minizip's file functions over a package held open: the archive is read with pread at a position
// of the reader's own, so no path to the file is ever needed and two readers of one descriptor never
// move each other's place.
struct ZipStream {
    int fd;
    std::uint64_t position = 0;
    bool failed = false;
};

voidpf ZCALLBACK zipOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return new ZipStream{*static_cast<const int*>(opaque)};
}

uLong ZCALLBACK zipRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<ZipStream*>(stream);
    uLong done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(s->fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(s->position));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) s->failed = true;
        if (n <= 0) break;
        done += static_cast<uLong>(n);
        s->position += static_cast<std::uint64_t>(n);
    }
    return done;
}

uLong ZCALLBACK zipWrite(voidpf, voidpf, const void*, uLong) {
    return 0; // packages are only read
}

ZPOS64_T ZCALLBACK zipTell(voidpf, voidpf stream) {
    return static_cast<ZipStream*>(stream)->position;
}

long ZCALLBACK zipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<ZipStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END: {
        struct stat st {};
        if (::fstat(s->fd, &st) != 0) return -1;
        base = static_cast<std::uint64_t>(st.st_size);
        break;
    }
    default:
        return -1;
    }
    s->position = base + offset;
    return 0;
}

int ZCALLBACK zipClose(voidpf, voidpf stream) {
    delete static_cast<ZipStream*>(stream);
    return 0;
}

int ZCALLBACK zipError(voidpf, voidpf stream) {
    return static_cast<ZipStream*>(stream)->failed ? 1 : 0;
}

struct ZipFile {
    unzFile handle = nullptr;
    explicit ZipFile(const PackageFile& file) : fd(file.fd) {
        zlib_filefunc64_def functions{zipOpen, zipRead, zipWrite, zipTell, zipSeek, zipClose, zipError, &fd};
        // The name is never used: the functions read the descriptor.
        handle = unzOpen2_64("package", &functions);
    }
    ~ZipFile() {
        if (handle) unzClose(handle);
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

private:
    int fd; // what the functions' opaque pointer points at, for as long as the archive is open
};

struct PackageContent {
    std::string name;
    // Kept entries: archive path and kind.
    std::vector<std::pair<std::string, int>> entries;
};

// A write that failed because the space ran out, not because of the package.
bool isOutOfSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// A write that failed because the folder cannot be written (read-only, or not the application's to
// write): no retry helps until that changes, so the user is told which it is.
bool isNotWritable(int error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

PackageFailure writeFailure(int error) {
    if (isOutOfSpace(error)) return PackageFailure::DiskFull;
    if (isNotWritable(error)) return PackageFailure::CannotWrite;
    return PackageFailure::Other;
}

// Opens a package for reading: the file `name` in `folder` (through its descriptor, never through a
// link), or the file at the path `name` when no folder is given (the user's, which may be reached
// through links). Only a regular file is opened: opening a pipe would wait for a writer, and a
// device would be read for ever; stat itself never blocks on either.
std::expected<PackageFile, PackageFailure> openPackageFile(const OpenedFolder* folder, const fs::path& name) {
    const int at = folder ? folder->fd : AT_FDCWD;
    const int noFollow = folder ? O_NOFOLLOW : 0;
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, folder ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return std::unexpected(PackageFailure::Other); // gone meanwhile
    if (!S_ISREG(st.st_mode)) return std::unexpected(PackageFailure::NotAFile);
    // Without waiting, and checked again once open: something else may have taken its place.
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow);
    if (fd < 0) return std::unexpected(PackageFailure::Other);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(PackageFailure::NotAFile);
    }
    return PackageFile(fd, static_cast<std::uint64_t>(st.st_size));
}

bool isBuiltInDictionaryName(const std::string& name) {
    return fnd::Bundle::mainBundle().pathForResource(name, "ifo").has_value();
}

// The name is used twice in the path of the dictionary's index database ("<name>/<name>.sqlite"),
// and SQLite opens no database whose journal's path ("<database>-journal") would pass its file
// system layer's limit (512 bytes on Unix): such a name would fail half-way through the import, and
// no retry would help. The longest path is the one in the staging folder, where the index is built.
bool indexDatabasePathFits(const std::string& name) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const std::size_t limit = vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512;
    std::error_code ec;
    // SQLite opens the path with its links resolved.
    fs::path support = fs::weakly_canonical(fnd::AppHome::applicationSupport(), ec);
    if (ec) support = fs::absolute(fnd::AppHome::applicationSupport(), ec);
    // An import's staging folder has a 32-digit name of its own (uniqueName()).
    const fs::path staging = support / LocalDictHelper::importStagingPath().filename() / std::string(32, '0');
    const fs::path installed = support / LocalDictHelper::applicationLocalDictionaryPath().filename();
    for (const fs::path& folder : {staging, installed})
        if ((folder / name / (name + ".sqlite-journal")).string().size() > limit) return false;
    return true;
}

std::expected<PackageContent, PackageFailure> readPackage(const PackageFile& file) {
    ZipFile zip(file);
    if (!zip.handle) return std::unexpected(PackageFailure::NotZip);
    std::array<std::optional<std::string>, kKinds.size()> firstOfKind;
    for (int rc = unzGoToFirstFile(zip.handle); rc != UNZ_END_OF_LIST_OF_FILE;
         rc = unzGoToNextFile(zip.handle)) {
        if (rc != UNZ_OK) return std::unexpected(PackageFailure::NotZip);
        unz_file_info64 info{};
        std::array<char, 1024> nameBuffer{};
        if (unzGetCurrentFileInfo64(zip.handle, &info, nameBuffer.data(), nameBuffer.size() - 1, nullptr, 0,
                                    nullptr, 0) != UNZ_OK ||
            info.size_filename >= nameBuffer.size())
            return std::unexpected(PackageFailure::NotZip);
        // A name with a NUL inside is shorter as a C string than the archive says.
        const std::string name(nameBuffer.data(), info.size_filename);
        if (isUnsafeEntryName(name) || isSymbolicLinkEntry(info)) {
            sdLog("package entry refused: %@", {name});
            return std::unexpected(PackageFailure::UnsafeEntry);
        }
        if (name.back() == '/') continue;
        const int kind = kindOf(lastComponent(name));
        if (kind >= 0 && !firstOfKind[kind]) firstOfKind[kind] = name;
    }
    auto has = [&](const char* kind) {
        for (std::size_t i = 0; i < kKinds.size(); ++i)
            if (std::string(kKinds[i]) == kind) return firstOfKind[i].has_value();
        return false;
    };
    if (!has("ifo")) return std::unexpected(PackageFailure::NoInfoFile);
    if (!(has("idx") || has("idx.gz") || has("sqlite")) || !(has("dict") || has("dict.dz")))
        return std::unexpected(PackageFailure::MissingFiles);
    PackageContent content;
    content.name = baseNameOf(lastComponent(*firstOfKind[0]), 0);
    if (content.name.size() > StarDict::kMaxNameBytes || !indexDatabasePathFits(content.name))
        return std::unexpected(PackageFailure::NameTooLong);
    if (!LocalDictHelper::isPlainDictionaryName(content.name))
        return std::unexpected(PackageFailure::BadName);
    // Listed under it when the dictionary has no "bookname": it must not pass for another one.
    if (fnd::containsBidiControl(content.name)) return std::unexpected(PackageFailure::DirectionControls);
    // Its folder would be that of the dictionary that comes with the application: never listed,
    // never used, and not removable from the settings.
    if (isBuiltInDictionaryName(content.name)) return std::unexpected(PackageFailure::BuiltInName);
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (!firstOfKind[i]) continue;
        if (baseNameOf(lastComponent(*firstOfKind[i]), int(i)) != content.name) continue;
        content.entries.emplace_back(*firstOfKind[i], int(i));
    }
    return content;
}

// Writes one entry to `target` (a new file, never followed through a link), counting against the
// budget of unpacked bytes. nullopt when written whole.
std::optional<PackageFailure> extractEntry(unzFile zip, const std::string& entry, const fs::path& target,
                                           std::uint64_t& budget) {
    if (unzLocateFile(zip, entry.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return PackageFailure::Damaged;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    std::optional<PackageFailure> failure;
    if (fd < 0) failure = writeFailure(errno);
    std::vector<char> buffer(1 << 16);
    while (!failure) {
        const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n == 0) break;
        if (n < 0) {
            failure = PackageFailure::Damaged;
            break;
        }
        if (std::uint64_t(n) > budget) {
            failure = PackageFailure::TooLarge;
            break;
        }
        budget -= std::uint64_t(n);
        for (const char* p = buffer.data(); !failure && p < buffer.data() + n;) {
            const ssize_t written = ::write(fd, p, std::size_t(buffer.data() + n - p));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) failure = writeFailure(written < 0 ? errno : ENOSPC);
            p += written > 0 ? written : 0;
        }
    }
    // The CRC is checked on close.
    if (unzCloseCurrentFile(zip) != UNZ_OK && !failure) failure = PackageFailure::Damaged;
    if (fd >= 0 && ::close(fd) != 0 && !failure) failure = writeFailure(errno);
    return failure;
}

// Inflates a gzip file (every member) into a new file, against the same budget. A stream cut short
// is a damaged file, not the end of the data: half a dictionary must not replace a whole one.
std::optional<PackageFailure> inflateGzip(const fs::path& source, const fs::path& target,
                                          std::uint64_t& budget) {
    gzFile in = gzopen(source.c_str(), "rb");
    if (!in) return PackageFailure::Damaged;
    std::optional<PackageFailure> failure;
    if (gzbuffer(in, 1 << 17) != 0) failure = PackageFailure::Other;
    std::vector<char> buffer(1 << 17);
    std::FILE* out = failure ? nullptr : std::fopen(target.c_str(), "wbx");
    if (!failure && !out) failure = writeFailure(errno);
    bool first = true;
    while (!failure) {
        const int n = gzread(in, buffer.data(), unsigned(buffer.size()));
        // zlib would copy a file that is not gzip as it is; the package promised gzip.
        if (first && gzdirect(in)) failure = PackageFailure::Damaged;
        first = false;
        if (n == 0 || failure) break;
        if (n < 0) {
            failure = PackageFailure::Damaged;
            break;
        }
        if (std::uint64_t(n) > budget) {
            failure = PackageFailure::TooLarge;
            break;
        }
        budget -= std::uint64_t(n);
        if (std::fwrite(buffer.data(), 1, std::size_t(n), out) != std::size_t(n))
            failure = writeFailure(errno);
    }
    int error = Z_OK;
    gzerror(in, &error);
    if (error != Z_OK && !failure) failure = PackageFailure::Damaged;
    gzclose(in);
    if (out && std::fclose(out) != 0 && !failure) failure = writeFailure(errno);
    return failure;
}

// The tables of an index database, as SQLite keeps them.
std::optional<std::string> schemaOf(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(
            db, "SELECT type, name, tbl_name, ifnull(sql, '') FROM sqlite_schema ORDER BY type, name", -1,
            &stmt, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::string out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        for (int i = 0; i < 4; ++i) {
            const auto* text = sqlite3_column_text(stmt, i);
            out += text ? reinterpret_cast<const char*>(text) : "";
            out.push_back('\x1f');
        }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
}

// Opened as outside data: read-only, defensive, nothing in its schema trusted to run.
sqlite3* openUntrusted(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    return db;
}

// A packaged index database is kept only when it is sound and has exactly the loader's tables.
bool isAcceptablePackagedIndex(const fs::path& path) {
    const auto templatePath = fnd::Bundle::mainBundle().pathForResource(kSDIdxDBTemplateName, "sqlite");
    if (!templatePath) return false;
    sqlite3* db = openUntrusted(path);
    sqlite3* reference = openUntrusted(*templatePath);
    bool ok = db && reference;
    if (ok) {
        sqlite3_stmt* stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) == SQLITE_OK &&
             sqlite3_step(stmt) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
        sqlite3_finalize(stmt);
    }
    if (ok) {
        const auto mine = schemaOf(db), expected = schemaOf(reference);
        ok = mine && expected && *mine == *expected;
    }
    sqlite3_close(db);
    sqlite3_close(reference);
    return ok;
}

// What a package's dictionary must be beyond what the loader accepts: an ".ifo" of the format, of
// known types and with a name fit for the settings' list (InfoFile::formatProblem), and head words
// of the format's length (the loader skips a longer one, and the dictionary would silently lack
// it). The loader's own checks follow when it opens the dictionary.
std::optional<PackageFailure> checkDictionaryFormat(const fs::path& folder, const std::string& name) {
    // ".ifo" files are a few lines; the loader reads none larger than this either.
    constexpr std::size_t kMaxInfoFileBytes = 1024 * 1024;
    auto infoFile = SDFile::openForReading(folder / (name + ".ifo"));
    if (!infoFile) return PackageFailure::MissingFiles;
    auto bytes = infoFile->readAll(kMaxInfoFileBytes);
    if (!bytes) return PackageFailure::BadInfoFile;
    const auto info = InfoFile::parse(*bytes);
    if (!info) return PackageFailure::BadInfoFile;
    if (const auto problem = info->formatProblem()) {
        switch (*problem) {
        case InfoFile::FormatProblem::NoMagicLine:
            return PackageFailure::NotAnInfoFile;
        case InfoFile::FormatProblem::UnknownTypes:
            return PackageFailure::UnknownTypes;
        case InfoFile::FormatProblem::BookNameTooLong:
            return PackageFailure::BookNameTooLong;
        case InfoFile::FormatProblem::BookNameDirectionControls:
            return PackageFailure::DirectionControls;
        }
    }
    // A package with a prebuilt index database only may come without ".idx".
    auto indexFile = SDFile::openForReading(folder / (name + ".idx"));
    if (!indexFile) return std::nullopt;
    IdxRecordReader reader(*indexFile, IdxRecordReader::kDefaultBufferSize, info->iDXFileSize);
    IdxRecordReader::Record record;
    while (reader.next(record) == IdxRecordReader::Outcome::Record)
        if (record.wordTooLong) return PackageFailure::HeadWordTooLong;
    // An index cut short or unreadable is the loader's to say.
    return std::nullopt;
}

// Swaps two folders in one step where the file system allows, so "ZqSDics/<name>" is always one
// whole dictionary.
bool exchangeFolders(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder at `path` when a real folder stands there, reached from the home without following a
// link (fnd::openRealFolder), held open as a shared OpenedFolder; null for a link there or on the
// way, nothing, or anything else (errno says which).
std::shared_ptr<const OpenedFolder> openSharedRealFolder(const fs::path& path) {
    const int fd = fnd::openRealFolder(path);
    return fd >= 0 ? std::make_shared<const OpenedFolder>(fd) : nullptr;
}

// Opens the inbox. To look into it (the sweeps, the check for one of the import's own copies)
// nothing is changed: a link in its place or between the home and it, no folder, or anything else
// there is null. To copy into it (`forCopy`), "Documents" is reached as its path leads (the user's
// documents may be a link there, and a package handed over still imports); a link in the inbox's
// place is removed (the link itself, never what it points at, and only when no link stands between
// the home and it), what a killed run left set aside there goes back, and a folder is made. Anything
// else there (a file named "Inbox"), or a link that may not be removed, stays as it is: null, errno
// ENOTDIR, and `placeTaken` (when given) says that the place is the user's to clear.
std::shared_ptr<const OpenedFolder> openInbox(bool forCopy, bool* placeTaken = nullptr) {
    const fs::path inbox = LocalDictHelper::inboxPath();
    if (placeTaken) *placeTaken = false;
    if (!forCopy) return openSharedRealFolder(inbox);
    if (const int fd = ::open(inbox.c_str(), kOpenFolderFlags); fd >= 0)
        return std::make_shared<const OpenedFolder>(fd);
    auto taken = [&] {
        if (placeTaken) *placeTaken = true;
        errno = ENOTDIR;
        return nullptr;
    };
    struct stat st {};
    if (::lstat(inbox.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return nullptr; // a folder that cannot be opened: errno says why
        if (!S_ISLNK(st.st_mode)) return taken();
        // The link only: whatever was put in its place since the look is left as it is.
        const auto removed = fnd::removeSymbolicLink(inbox);
        // A link between the home and the inbox ("Documents" one to the user's documents) makes
        // the link in its place the user's as well.
        if ((removed && !*removed) ||
            (!removed && fnd::isRefusedAsNoRealFolder(static_cast<int>(removed.error().code))))
            return taken();
        if (!removed) {
            errno = static_cast<int>(removed.error().code);
            return nullptr;
        }
    } else if (errno != ENOENT) {
        return nullptr;
    } else if (auto made = fnd::createDirectories(inbox.parent_path()); !made) {
        errno = static_cast<int>(made.error().code);
        return nullptr;
    }
    // The place is free: what a run killed while it removed a link there left aside goes back first.
    fnd::putBackEntriesSetAside(inbox);
    if (::mkdir(inbox.c_str(), 0755) != 0 && errno != EEXIST) return nullptr;
    // Whatever was put back (a user's file) or put in its place meanwhile is refused here when it is
    // no folder, not followed.
    const int fd = ::open(inbox.c_str(), kOpenFolderFlags);
    return fd >= 0 ? std::make_shared<const OpenedFolder>(fd) : nullptr;
}

// The regular files (links are not followed) in the folder whose names the import gives what it
// makes there.
std::vector<std::string> ownFilesIn(const OpenedFolder& folder, bool (*isOwnName)(std::string_view)) {
    std::vector<std::string> names;
    for (auto& name : fnd::namesInFolder(folder.fd)) {
        struct stat st {};
        if (isOwnName(name) && ::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names.push_back(std::move(name));
    }
    return names;
}

// Whether the regular file `name` in the inbox (not a link) is the file `other`, however its path
// is spelled: the home may be reached through a link.
bool isSameFile(const OpenedFolder& inbox, const std::string& name, const fs::path& other) {
    struct stat inInbox {};
    struct stat at {};
    return ::fstatat(inbox.fd, name.c_str(), &inInbox, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(inInbox.st_mode) && ::stat(other.c_str(), &at) == 0 && inInbox.st_dev == at.st_dev &&
           inInbox.st_ino == at.st_ino;
}

// Removes the package copies an earlier import left in the inbox (the application ended while its
// question was open, or was killed half-way through a copy); the file handed over now is kept. Only
// the package import puts files of these names there, and it runs one at a time.
void removeInboxCopiesBut(const fs::path& keep) {
    const auto inbox = openInbox(false);
    if (!inbox) return;
    for (const auto& name : ownFilesIn(*inbox, isOwnPackageName)) {
        if (!keep.empty() && isSameFile(*inbox, name, keep)) continue;
        if (::unlinkat(inbox->fd, name.c_str(), 0) != 0 && errno != ENOENT)
            fnd::logWarning("removing a dictionary package an earlier import left in the inbox",
                            fnd::Error(fnd::kPosixErrorDomain, errno));
    }
}

// A copy in the inbox: its name there, and the opened inbox it is reached through.
struct InboxCopy {
    std::string name;
    std::shared_ptr<const OpenedFolder> folder;
};

// A handed-over file that is one of the import's own copies in the inbox itself (a launch handing
// over the copy it was given) is taken as it is. Any other file is the user's.
std::optional<InboxCopy> ownInboxCopy(const fs::path& given) {
    const std::string name = given.filename().string();
    if (!isOwnPackageName(name)) return std::nullopt;
    auto inbox = openInbox(false);
    if (!inbox || !isSameFile(*inbox, name, given)) return std::nullopt;
    return InboxCopy{name, std::move(inbox)};
}

// The first bytes of a ZIP archive: the local header of its first entry, the end record of an empty
// archive, or the mark a spanning writer puts before an archive it wrote in one piece.
bool startsLikeZip(int fd) {
    std::array<char, 4> head{};
    if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
    const std::string_view first(head.data(), head.size());
    using namespace std::string_view_literals;
    return first == "PK\x03\x04"sv || first == "PK\x05\x06"sv || first == "PK\x07\x08"sv;
}

struct CopyOutcome {
    std::optional<InboxCopy> copy; // once a file was made, whole or not
    std::optional<PackageFailure> failure;
};

// Why the inbox could not be had for a copy (errno as openInbox left it, and whether it said the
// place is taken): something in its place that is the user's to move (a file named "Inbox", or a
// link there that may not be removed), a folder that cannot be written, a full disk; the general
// failure for anything else.
PackageFailure inboxFailure(int error, bool placeTaken) {
    struct stat st {};
    if (placeTaken || (error == ENOTDIR && ::lstat(LocalDictHelper::inboxPath().c_str(), &st) == 0 &&
                       !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)))
        return PackageFailure::InboxTaken;
    return writeFailure(error);
}

// Copies a handed-over package into the inbox under a name of the import's own (a new file, made in
// the opened inbox, never through a link). What can be told without a copy is told first, so a
// large file that is no package costs nothing: only a regular file is read (opened without waiting,
// then checked), and one that does not begin as a ZIP, is larger than a download may be, or would
// leave the file system less than the floor kept for the learner's data (fnd::spaceAboveFreeFloor)
// is refused; the copy keeps to the cap and the floor as it goes. The file is open before the inbox
// is made a folder, so one handed over through a link in the inbox's place is still read. A write
// that fails says why, so a full disk or a folder that cannot be written is told as such; what the
// copy leaves on a failure is the pending package and goes with it.
CopyOutcome copyIntoInbox(const fs::path& from) {
    auto file = openPackageFile(nullptr, from);
    if (!file) return {std::nullopt, file.error()};
    const int in = file->fd;
    CopyOutcome outcome;
    std::optional<PackageFailure>& failure = outcome.failure;
    int error = 0;
    auto failWith = [&](PackageFailure kind, int number) {
        failure = kind;
        error = number;
    };
    if (!startsLikeZip(in))
        failWith(PackageFailure::NotZip, 0);
    else if (file->size > kMaxDictPackageDownloadBytes)
        failWith(PackageFailure::PackageTooLarge, 0);
    std::shared_ptr<const OpenedFolder> inbox;
    bool inboxTaken = false;
    if (!failure && !(inbox = openInbox(true, &inboxTaken))) {
        const int number = errno;
        failWith(inboxFailure(number, inboxTaken), number);
    }
    // Asked of the opened inbox itself. A file system that cannot be asked is no full disk: that is
    // said in the log, and the copy goes on (a write that then finds no room fails as a full disk).
    bool unknownRoomTold = false;
    auto roomFor = [&](std::uint64_t bytes) {
        const auto room = fnd::spaceAboveFreeFloorOf(inbox->fd);
        if (room) return *room >= bytes;
        if (!std::exchange(unknownRoomTold, true))
            fnd::logWarning("asking the free space of the inbox before a dictionary package's copy",
                            room.error());
        return true;
    };
    if (!failure && !roomFor(file->size)) failWith(PackageFailure::DiskFull, ENOSPC);
    const std::string name = ownPackageName();
    const int out = failure ? -1
                            : ::openat(inbox->fd, name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!failure && out < 0) failWith(writeFailure(errno), errno);
    if (out >= 0) outcome.copy = InboxCopy{name, inbox};
    std::vector<char> buffer(1 << 16);
    std::uint64_t copied = 0;
    while (!failure) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failWith(PackageFailure::Other, errno);
        if (n <= 0) break;
        // A file that grows while it is copied, or space that others take meanwhile.
        copied += static_cast<std::uint64_t>(n);
        if (copied > kMaxDictPackageDownloadBytes) failWith(PackageFailure::PackageTooLarge, 0);
        if (!failure && !roomFor(static_cast<std::uint64_t>(n))) failWith(PackageFailure::DiskFull, ENOSPC);
        for (const char* p = buffer.data(); !failure && p < buffer.data() + n;) {
            const ssize_t written = ::write(out, p, std::size_t(buffer.data() + n - p));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                const int number = written < 0 ? errno : ENOSPC;
                failWith(writeFailure(number), number);
            }
            p += written > 0 ? written : 0;
        }
    }
    if (out >= 0 && ::close(out) != 0 && !failure) failWith(writeFailure(errno), errno);
    if (failure)
        sdLog("dictionary package not imported: it was not copied into the inbox, %@ (%@)",
              {error ? std::string(std::strerror(error)) : std::string("refused before the copy"),
               LocalDictHelper::failureMessageKey(*failure)});
    return outcome;
}

void markExcludedFromBackup(const fs::path& folder) {
    VantleAppDelegate::addSkipBackupAttributeToItemAtPath(folder);
    for (const auto& sub : fnd::subpaths(folder))
        VantleAppDelegate::addSkipBackupAttributeToItemAtPath(folder / sub);
}

} // namespace

// ---- Names and folders ----

bool LocalDictHelper::isPlainDictionaryName(const std::string& name) {
    if (name.empty() || name.size() > StarDict::kMaxNameBytes || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

fs::path LocalDictHelper::importStagingPath() {
    return fnd::AppHome::applicationSupport() / kStagingFolderName;
}

void LocalDictHelper::removeUnfinishedImports() {
    if (s_importing.load()) return;
    // Through the real Application Support folder only: with a link in its place or between the
    // home and it the folder is someone else's, and nothing is removed there.
    const fs::path staging = importStagingPath();
    const auto removed = fnd::removeItemOfRealFolder(staging.parent_path(), staging.filename().string());
    if (!removed && fnd::isRefusedAsNoRealFolder(static_cast<int>(removed.error().code)))
        fnd::logInfo("removing an unfinished dictionary import from " + staging.parent_path().string(),
                     fnd::Error(removed.error().domain, removed.error().code,
                                "a link stands in its place or between the home and it; nothing removed"));
    else
        fnd::logIfFailed("removing an unfinished dictionary import", removed);
}

void LocalDictHelper::removeLeftDownloads() {
    if (s_importing.load()) return;
    // A link in the place of "tmp" leads to a folder that is not the application's: it is not swept.
    const auto tmp = openSharedRealFolder(fnd::AppHome::temporary());
    if (!tmp) return;
    for (const auto& name : ownFilesIn(*tmp, isLeftDownloadName))
        if (::unlinkat(tmp->fd, name.c_str(), 0) != 0 && errno != ENOENT)
            fnd::logWarning("removing a dictionary package a download left",
                            fnd::Error(fnd::kPosixErrorDomain, errno));
}

void LocalDictHelper::removeLeftInboxCopies(const fs::path& keep) {
    if (s_importing.load()) return;
    // What a run killed while it removed a link in the inbox's place left set aside (a user's
    // folder or file put there) goes back first.
    fnd::putBackEntriesSetAside(inboxPath());
    removeInboxCopiesBut(keep);
}

void LocalDictHelper::setMaxUnpackedBytes(std::uint64_t bytes) {
    g_maxUnpackedBytes = bytes;
}
std::uint64_t LocalDictHelper::maxUnpackedBytes() {
    return g_maxUnpackedBytes.load();
}

void LocalDictHelper::setMaxDownloadBytes(std::uint64_t bytes) {
    g_maxDownloadBytes = std::min(bytes, kMaxDictPackageDownloadBytes);
}

void LocalDictHelper::registerPackageHandling() {
    removeUnfinishedImports();
    std::weak_ptr<LocalDictHelper> weak = weak_from_this();
    m_deleteObserver = fnd::NotificationCenter::defaultCenter().addObserver(
        kSettingsEditMultiViewDeleteNotification, nullptr, [weak](const fnd::Notification& notification) {
            if (auto self = weak.lock()) self->deleteLocalDict(notification);
        });
}

// ---- The package check ----

bool LocalDictHelper::checkZipFile(const fs::path& path, std::string* dictName,
                                   std::vector<std::string>* dictFilePaths) {
    return !checkPackage(path, dictName, dictFilePaths);
}

std::optional<PackageFailure> LocalDictHelper::checkPackage(const fs::path& path, std::string* dictName,
                                                            std::vector<std::string>* dictFilePaths) {
    const auto file = openPackageFile(nullptr, path);
    if (!file) return file.error();
    auto content = readPackage(*file);
    if (!content) return content.error();
    if (dictName) *dictName = content->name;
    if (dictFilePaths) {
        dictFilePaths->clear();
        for (const auto& [entry, kind] : content->entries)
            dictFilePaths->push_back(entry);
    }
    return std::nullopt;
}

const char* LocalDictHelper::failureMessageKey(PackageFailure failure) {
    switch (failure) {
    case PackageFailure::NotAFile:
        return "LocalDictImportNotAFileMessage";
    case PackageFailure::NotZip:
        return "LocalDictImportNotZipMessage";
    case PackageFailure::UnsafeEntry:
        return "LocalDictImportUnsafeEntryMessage";
    case PackageFailure::NoInfoFile:
        return "LocalDictImportNoInfoFileMessage";
    case PackageFailure::MissingFiles:
        return "LocalDictImportMissingFilesMessage";
    case PackageFailure::BadName:
        return "LocalDictImportBadNameMessage";
    case PackageFailure::NameTooLong:
        return "LocalDictImportNameTooLongMessage";
    case PackageFailure::BuiltInName:
        return "LocalDictImportBuiltInNameMessage";
    case PackageFailure::TooLarge:
        return "LocalDictImportTooLargeMessage";
    case PackageFailure::Damaged:
        return "LocalDictImportDamagedMessage";
    case PackageFailure::BadInfoFile:
        return "LocalDictImportBadInfoFileMessage";
    case PackageFailure::IndexMismatch:
        return "LocalDictImportIndexMismatchMessage";
    case PackageFailure::DictionaryTooShort:
        return "LocalDictImportDictionaryTooShortMessage";
    case PackageFailure::DiskFull:
        return "LocalDictImportDiskFullMessage";
    case PackageFailure::DownloadTooLarge:
        return "LocalDictDownloadTooLargeMessage";
    case PackageFailure::NotAnInfoFile:
        return "LocalDictImportNotAnInfoFileMessage";
    case PackageFailure::UnknownTypes:
        return "LocalDictImportUnknownTypesMessage";
    case PackageFailure::BookNameTooLong:
        return "LocalDictImportBookNameTooLongMessage";
    case PackageFailure::HeadWordTooLong:
        return "LocalDictImportHeadWordTooLongMessage";
    case PackageFailure::DirectionControls:
        return "LocalDictImportDirectionControlsMessage";
    case PackageFailure::PackageTooLarge:
        return "LocalDictImportPackageTooLargeMessage";
    case PackageFailure::InboxTaken:
        return "LocalDictImportInboxTakenMessage";
    case PackageFailure::CannotWrite:
        return "LocalDictImportCannotWriteMessage";
    case PackageFailure::Other:
        break;
    }
    return "LocalDictImportFailedMessage";
}

// ---- Accepting a package ----

bool LocalDictHelper::verifyZqSDictFileWithURL(const std::string& url) {
    return acceptPackageURL(url, PackageOrigin::UsersFile);
}

bool LocalDictHelper::verifyHandedOverZqSDictFileWithURL(const std::string& url) {
    return acceptPackageURL(url, PackageOrigin::HandedOver);
}

fs::path LocalDictHelper::inboxPath() {
    return fnd::AppHome::documents() / "Inbox";
}

void LocalDictHelper::PendingPackage::removeIfMadeByImport() const {
    if (!madeByImport) return;
    if (!folder) {
        std::error_code ec;
        fs::remove(path, ec);
        return;
    }
    // A copy in the inbox: removed by its name in the opened inbox, never through a path to it.
    if (::unlinkat(folder->fd, path.c_str(), 0) != 0 && errno != ENOENT)
        fnd::logWarning("removing the import's copy of a dictionary package from the inbox",
                        fnd::Error(fnd::kPosixErrorDomain, errno));
}

bool LocalDictHelper::acceptPackageURL(const std::string& url, PackageOrigin origin) {
    const auto parsed = fnd::URL::parse(url);
    if (!parsed || !parsed->isFileURL() || parsed->path.empty()) return false;
    if (!fnd::equalsIgnoringCase(parsed->pathExtension(), kDictPackageExtension)) {
        if (!s_importing.load()) doClearJob();
        return false;
    }
    if (s_importing.exchange(true)) {
        // The running import owns the pending package; this one is left where it is.
        showImportError(fnd::L("Import Failed"), fnd::L("LocalDictImportBusyMessage"), fnd::L("OK"),
                        std::nullopt, kBusyAlertTag);
        return true;
    }
    const fs::path given = fs::path(parsed->path).lexically_normal();
    // A handed-over file stays the user's until the check has its copy (that takes a look at the file
    // system, which is not done on the main thread): nothing deletes it meanwhile.
    const bool madeByImport = origin == PackageOrigin::OwnDownload;
    m_pendingPackage = PendingPackage{given, madeByImport, nullptr};
    auto self = shared_from_this();
    fnd::runInBackground(
        [self, given, madeByImport, origin]() mutable {
            std::optional<PackageFailure> failure;
            PendingPackage package{given, madeByImport, nullptr};
            if (origin == PackageOrigin::HandedOver) {
                removeInboxCopiesBut(given);
                if (auto own = ownInboxCopy(given)) {
                    package = {std::move(own->name), true, std::move(own->folder)};
                } else {
                    auto copied = copyIntoInbox(given);
                    failure = copied.failure;
                    if (copied.copy)
                        package = {std::move(copied.copy->name), true, std::move(copied.copy->folder)};
                }
            }
            std::string name;
            if (!failure) {
                // The copy in the inbox is read through the opened inbox; any other package by its path.
                const auto file = openPackageFile(package.folder.get(), package.path);
                const auto content =
                    file ? readPackage(*file)
                         : std::expected<PackageContent, PackageFailure>(std::unexpected(file.error()));
                if (content)
                    name = content->name;
                else
                    failure = content.error();
            }
            fnd::RunLoop::main().post(
                [self = std::move(self), given, package = std::move(package), failure, name]() mutable {
                    self->packageChecked(given, std::move(package), failure, name);
                    self.reset(); // the helper is let go on the main thread, where it lives
                });
        },
        "LocalDictHelper.check");
    return true;
}

void LocalDictHelper::packageChecked(const fs::path& given, PendingPackage package,
                                     std::optional<PackageFailure> failure, const std::string& name) {
    // Let go meanwhile (an earlier failure alert acknowledged): nothing is left to import, and a copy
    // made for it goes.
    if (!m_pendingPackage || m_pendingPackage->path != given) {
        package.removeIfMadeByImport();
        importEnded();
        return;
    }
    m_pendingPackage = std::move(package);
    if (failure) {
        // Only what the import made goes: a file of the user's (a pipe or a folder handed over by
        // name among them) stays where it is.
        doClearJob();
        importEnded();
        showImportFailedMessage(*failure);
        return;
    }
    if (fnd::fileExists(applicationLocalDictionaryPath() / name)) {
        showImportError(fnd::L("Local Dict Already Exists"), fnd::L("LocalDictAlreadyExistsMessage"),
                        fnd::L("No"), fnd::L("Yes"), kAlreadyExistsAlertTag);
    } else {
        doImportJob();
    }
}

void LocalDictHelper::clickedButtonAtIndex(ui::AlertView& alert, long index) {
    if (alert.tag() == kBusyAlertTag) return;
    if (index != alert.cancelButtonIndex()) {
        if (alert.tag() == kAlreadyExistsAlertTag) doImportJob();
        return;
    }
    if (alert.tag() == kDictDownloadAlertTag) {
        if (m_downloadTask) m_downloadTask->cancel();
        m_downloadTask.reset();
        m_progressAlert.reset();
        return;
    }
    if (&alert == m_progressAlert.get()) m_progressAlert.reset();
    doClearJob();
    if (alert.tag() == kAlreadyExistsAlertTag) importEnded();
}

void LocalDictHelper::doClearJob() {
    if (!m_pendingPackage) return;
    const PendingPackage package = std::move(*m_pendingPackage);
    m_pendingPackage.reset();
    package.removeIfMadeByImport();
}

void LocalDictHelper::importEnded() {
    s_importing = false;
}

// ---- The import ----

void LocalDictHelper::doImportJob() {
    if (!m_pendingPackage) {
        importEnded();
        return;
    }
    createProgressionAlert(fnd::L("Importing... It will take a few minutes."), false, kDictImportAlertTag,
                           true);
    const PendingPackage package = std::move(*m_pendingPackage);
    m_pendingPackage.reset(); // the import deletes it once unpacked, when it made it
    auto self = shared_from_this();
    fnd::runInBackground(
        [self, package]() mutable {
            self->startImportLocalDict(package);
            // The helper is let go on the main thread, where it lives.
            fnd::RunLoop::main().post([self = std::move(self)]() mutable { self.reset(); });
        },
        "LocalDictHelper.import");
}

void LocalDictHelper::startImportLocalDict(const PendingPackage& pending) {
    const fs::path& package = pending.path;
    std::weak_ptr<LocalDictHelper> weak = weak_from_this();
    auto onMain = [weak](std::function<void(LocalDictHelper&)> job) {
        fnd::RunLoop::main().post([weak, job = std::move(job)] {
            if (auto self = weak.lock()) job(*self);
        });
    };
    const fs::path staging = importStagingPath() / uniqueName();
    auto fail = [&](PackageFailure failure, const char* why) {
        sdLog("dictionary package not imported: %@ (%@)", {std::string(why), failureMessageKey(failure)});
        pending.removeIfMadeByImport();
        fnd::logIfFailed("removing the staging folder of a refused dictionary package",
                         fnd::removeItem(staging));
        onMain([failure](LocalDictHelper& self) {
            self.importEnded();
            self.showImportFailedMessage(failure);
        });
    };

    // The copy in the inbox is reached through the opened inbox; any other package by its path.
    const auto file = openPackageFile(pending.folder.get(), package);
    if (!file) return fail(file.error(), "not a regular file");
    auto content = readPackage(*file);
    if (!content) return fail(content.error(), "not a valid package");
    const fs::path built = staging / content->name;
    if (auto made = fnd::createDirectories(built); !made)
        return fail(writeFailure(static_cast<int>(made.error().code)), "no staging folder");

    // A package unpacks to a bounded multiple of its own size: a small download must not fill the
    // disk. A small package may still hold a mostly empty prebuilt index database, hence the floor.
    std::uint64_t budget =
        std::min({maxUnpackedBytes(), kMaxDictPackageUnpackedBytes,
                  std::max(file->size * kMaxDictPackageExpansion, kMinDictPackageUnpackedBytes)});
    {
        ZipFile zip(*file);
        if (!zip.handle) return fail(PackageFailure::NotZip, "the archive cannot be opened");
        for (const auto& [entry, kind] : content->entries) {
            // Flattened, and named as the loader looks for it whatever the case of the extension.
            if (auto failure =
                    extractEntry(zip.handle, entry, built / (content->name + "." + kKinds[kind]), budget))
                return fail(*failure, "an entry cannot be unpacked (damaged, too large, or no space)");
        }
    }
    pending.removeIfMadeByImport();
    onMain([](LocalDictHelper& self) { self.showImportProgress(0.01); });

    for (const auto& [plain, packed] : {std::pair{"dict", "dict.dz"}, std::pair{"idx", "idx.gz"}}) {
        const fs::path plainFile = built / (content->name + "." + plain);
        const fs::path packedFile = built / (content->name + "." + packed);
        if (!fnd::fileExists(packedFile) || fnd::fileExists(plainFile)) continue;
        if (auto failure = inflateGzip(packedFile, plainFile, budget))
            return fail(*failure, "a compressed file cannot be inflated");
        std::error_code ec;
        fs::remove(packedFile, ec);
    }
    const fs::path packagedIndex = built / (content->name + ".sqlite");
    if (fnd::fileExists(packagedIndex) && !isAcceptablePackagedIndex(packagedIndex)) {
        sdLog("the packaged index database of %@ is not used", {content->name});
        std::error_code ec;
        fs::remove(packagedIndex, ec);
    }

    if (auto problem = checkDictionaryFormat(built, content->name))
        return fail(*problem, "the dictionary's files are not of the StarDict format");
    const auto title = openDictByNameInBackground(content->name, built);
    if (!title) return fail(title.error(), "the dictionary does not open");
    if (!installImportedDictionary(content->name, built))
        return fail(PackageFailure::Other, "the dictionary cannot be moved into place");
    fnd::logIfFailed("removing the staging folder of an imported dictionary package",
                     fnd::removeItem(staging));
    markExcludedFromBackup(applicationLocalDictionaryPath() / content->name);

    onMain([title = *title, name = content->name](LocalDictHelper& self) {
        DictSettingHandler::addNewLocalDict(title, name);
        self.showImportProgress(1.0);
        self.dismissProgressAlert();
        self.importEnded();
    });
}

namespace {

// Which check of the loader refused the dictionary, as the user is told.
PackageFailure failureOfOpen(const fnd::Error& error) {
    if (error.domain != kStarDictErrorDomain) return PackageFailure::Other;
    switch (static_cast<StarDictErrorCode>(error.code)) {
    case StarDictErrorCode::InvalidInfoFile:
    case StarDictErrorCode::UnsupportedOffsetBits:
        return PackageFailure::BadInfoFile;
    case StarDictErrorCode::IndexMismatch:
    case StarDictErrorCode::EmptyIndex:
        return PackageFailure::IndexMismatch;
    case StarDictErrorCode::DictionaryTooShort:
        return PackageFailure::DictionaryTooShort;
    case StarDictErrorCode::FileMissing:
        return PackageFailure::MissingFiles;
    case StarDictErrorCode::InvalidName:
        return PackageFailure::BadName;
    case StarDictErrorCode::DiskFull:
        return PackageFailure::DiskFull;
    default:
        return PackageFailure::Other;
    }
}

} // namespace

std::expected<std::string, PackageFailure>
LocalDictHelper::openDictByNameInBackground(const std::string& name, const fs::path& folder) {
    if (!fnd::isDirectory(folder)) return std::unexpected(PackageFailure::Other);
    StarDict dictionary;
    dictionary.setDelegate(std::weak_ptr<StarDictDelegate>(shared_from_this()));
    const auto opened = dictionary.openDictionaryByName(name, false, folder);
    dictionary.setDelegate({});
    if (!opened) {
        sdLog("imported dictionary %@ does not open: %@", {name, opened.error().describe()});
        return std::unexpected(failureOfOpen(opened.error()));
    }
    // Listed under its book name; a dictionary without one under its file name.
    const auto& bookName = dictionary.infoFile().bookName;
    return bookName && !fnd::trim(*bookName).empty() ? *bookName : name;
}

bool LocalDictHelper::installImportedDictionary(const std::string& name, const fs::path& built) {
    const fs::path target = applicationLocalDictionaryPath() / name;
    if (!fnd::createDirectories(applicationLocalDictionaryPath())) return false;
    // No lookup reads the old files while they move, and the next one opens the new dictionary.
    std::lock_guard lock(m_dictMutex);
    bool moved = false;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) {
        moved = exchangeFolders(built, target);
        if (!moved) {
            // A file system without the exchange: the old folder steps aside for a moment.
            const fs::path aside = built.parent_path() / (name + ".previous");
            fs::rename(target, aside, ec);
            if (!ec) {
                fs::rename(built, target, ec);
                if (ec)
                    fs::rename(aside, target, ec);
                else
                    moved = true;
            }
        }
    } else {
        fs::rename(built, target, ec);
        moved = !ec;
    }
    if (moved) closeDictionaryLocked();
    return moved;
}

// ---- Removing a dictionary ----

void LocalDictHelper::deleteLocalDict(const fnd::Notification& notification) {
    const auto key = notification.userInfo.find(kSettingsEditMultiViewDeleteKey);
    const auto value = notification.userInfo.find(kSettingsEditMultiViewDeleteUserInfoValueKey);
    if (key == notification.userInfo.end() || value == notification.userInfo.end()) return;
    if (key->second.asString() != std::optional<std::string>("localDictLanguage")) return;
    const std::string name = value->second.asString().value_or("");
    if (!isPlainDictionaryName(name)) return;
    std::lock_guard lock(m_dictMutex);
    if (m_starDict->currentDictionaryName() == name) closeDictionaryLocked();
    fnd::logIfFailed("removing a dictionary", fnd::removeItem(applicationLocalDictionaryPath() / name));
}

// ---- Downloads ----

void LocalDictHelper::downloadURL(const std::string& url) {
    if (url.empty()) return;
    if (s_importing.exchange(true)) {
        showImportError(fnd::L("Import Failed"), fnd::L("LocalDictImportBusyMessage"), fnd::L("OK"),
                        std::nullopt, kBusyAlertTag);
        return;
    }
    createProgressionAlert(fnd::L("Downloading..."), true, kDictDownloadAlertTag, false);
    fnd::logIfFailed("making the temporary folder for a dictionary download",
                     fnd::createDirectories(fnd::AppHome::temporary()));
    const fs::path destination = fnd::AppHome::temporary() / ownPackageName();

    std::weak_ptr<LocalDictHelper> weak = weak_from_this();
    net::Request request;
    request.url = url;
    request.acceptGzip = false;
    request.downloadPath = destination;
    request.maxDownloadBytes = g_maxDownloadBytes.load();
    request.progress = [weak](std::uint64_t received, std::int64_t expected) {
        if (expected <= 0) return;
        const double share = double(received) / double(expected);
        fnd::RunLoop::main().post([weak, share] {
            auto self = weak.lock();
            if (self && self->m_downloadTask && self->m_progressAlert)
                self->m_progressAlert->setProgress(share);
        });
    };
    m_downloadTask = net::HTTPClient::shared().sendAsync(
        std::move(request), [weak, destination](fnd::Result<net::Response> r) {
            auto self = weak.lock();
            if (!self) return;
            self->m_downloadTask.reset();
            const bool cancelled = !r && r.error().domain == net::kURLErrorDomain &&
                                   r.error().code == static_cast<long>(net::URLErrorCode::Cancelled);
            const bool saved = r && r->savedToFile && r->status < 300;
            self->importEnded();
            const bool tooLarge =
                !r && r.error().domain == net::kURLErrorDomain &&
                r.error().code == static_cast<long>(net::URLErrorCode::DataLengthExceedsMaximum);
            if (cancelled || !saved) {
                std::error_code ec;
                fs::remove(destination, ec);
                if (cancelled) return;
                self->dismissProgressAlert();
                self->showImportError(fnd::L("Download Failed"),
                                      tooLarge
                                          ? fnd::L(failureMessageKey(PackageFailure::DownloadTooLarge))
                                          : fnd::L("Download failed. Please check your Internet connection"),
                                      fnd::L("OK"), std::nullopt);
                return;
            }
            self->dismissProgressAlert();
            self->acceptPackageURL(fnd::URL::fileURL(destination.string()).absoluteString,
                                   PackageOrigin::OwnDownload);
        });
}

// ---- Alerts ----

void LocalDictHelper::showImportFailedMessage(PackageFailure failure) {
    dismissProgressAlert();
    showImportError(fnd::L("Import Failed"), fnd::L(failureMessageKey(failure)), fnd::L("OK"), std::nullopt);
}

void LocalDictHelper::showImportError(const std::string& title, const std::string& message,
                                      const std::string& cancelBtnTitle,
                                      const std::optional<std::string>& okBtnTitle, long tag) {
    std::vector<std::string> others;
    if (okBtnTitle) others.push_back(*okBtnTitle);
    auto alert =
        std::make_shared<ui::AlertView>(title, message, weak_from_this(), cancelBtnTitle, std::move(others));
    alert->setTag(tag);
    alert->show();
}

void LocalDictHelper::createProgressionAlert(const std::string& message, bool canCancel, long tag,
                                             bool haveIndicator) {
    dismissProgressAlert();
    m_progressAlert = std::make_shared<ProgressAlertView>(
        "", message, weak_from_this(),
        canCancel ? std::optional<std::string>(fnd::L("Cancel")) : std::nullopt, true, haveIndicator);
    m_progressAlert->setTag(tag);
    if (haveIndicator)
        m_progressAlert->showWithIndicatorFirst();
    else
        m_progressAlert->showWithProgressBarFirst();
}

void LocalDictHelper::showImportProgress(double progress) {
    if (!m_progressAlert) return;
    m_progressAlert->switchToProgressBar();
    m_progressAlert->setProgress(std::min(progress, 1.0));
}

void LocalDictHelper::dismissProgressAlert() {
    if (!m_progressAlert) return;
    auto alert = std::move(m_progressAlert);
    m_progressAlert.reset();
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

void LocalDictHelper::importPercentProgress(float progress) {
    if (progress > 0.01f) showImportProgress(progress);
}

void LocalDictHelper::importDictFinished() {}
void LocalDictHelper::importDictFailed() {}
