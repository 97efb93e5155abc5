#include "Platform/Graphics/DecodedImageCache.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"

#include <cairo.h>
#include <zlib.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gfx {

namespace fs = std::filesystem;

namespace {

// Raised whenever the layout below or the meaning of a field changes: older entries then fail
// their check and are written again.
constexpr std::uint32_t kEntryVersion = 2;
constexpr char kEntryMagic[8] = {'V', 'N', 'T', 'L', 'P', 'I', 'X', '\n'};
constexpr std::size_t kDigestLength = 64; // hex SHA-256

// Host byte order: an entry never leaves the machine that wrote it (a foreign one fails the
// version check). 128 bytes, so the rows after it start aligned for Cairo.
struct EntryHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t cairoVersion; // the decoder's version: another one may round differently
    std::int32_t format;        // CAIRO_FORMAT_ARGB32 (premultiplied) or CAIRO_FORMAT_RGB24
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    char sourceDigest[kDigestLength];
    std::uint32_t rowsChecksum; // CRC-32 of the rows: a disk can damage them behind a sound header
    char reserved[28];
};
static_assert(sizeof(EntryHeader) == 128);

bool keptFormat(std::int32_t format) {
    return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

// The entries' folder, opened as the real folder it must be: entries are read, written and
// removed through this descriptor only, so a link put in the folder's place later never leads
// them elsewhere. Closed once nothing uses it (a write may still be under way for it when the
// process sets another folder).
struct Folder {
    int fd;
    explicit Folder(int opened) : fd(opened) {}
    ~Folder() { ::close(fd); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

struct Settings {
    std::mutex mutex;
    fs::path folder;
    std::shared_ptr<const Folder> opened;
    bool openTried = false; // the folder was opened, or given up on for this process's run
};

Settings& settings() {
    static Settings s;
    return s;
}

// The folder as a real folder, made when missing (never its parents). The folder it is in is
// reached from the home without following a link (fnd::openRealFolder): with a link on the way it is
// someone else's, and the cache stays off. Only a link in its place is removed (the link itself,
// never what it points at) and a folder made: a file or anything else there may be a user's, so it
// is left alone and the cache stays off. What a run killed while it removed a link in the folder's
// place left set aside goes back once the place is free, before a folder is made there. -1 when no
// folder can be had.
int openOrMakeRealFolder(const fs::path& folder) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const std::string name = folder.filename().string();
    const int parent =
        fnd::openRealFolder(folder.parent_path().empty() ? fs::path(".") : folder.parent_path());
    if (parent < 0) {
        if (const int err = errno; fnd::isRefusedAsNoRealFolder(err))
            fnd::logInfo("keeping the decoded pixels of images in " + folder.string(),
                         fnd::Error{fnd::kPosixErrorDomain, err,
                                    "a link stands between the home and it; nothing is kept this run"});
        return -1;
    }
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{parent};
    auto leftAlone = [&] {
        fnd::logInfo("keeping the decoded pixels of images in " + folder.string(),
                     fnd::Error{fnd::kPosixErrorDomain, ENOTDIR,
                                "something other than a folder is in its place; left alone, "
                                "nothing is kept this run"});
        return -1;
    };
    if (const int fd = ::openat(parent, name.c_str(), kFlags); fd >= 0) {
        // The place is taken: what is set aside stays there, and the log says where.
        fnd::putBackEntriesSetAside(folder);
        return fd;
    }
    if (errno == ELOOP || errno == ENOTDIR) {
        // Either error for a link (which the kernel reports depends on what it points at), and
        // ENOTDIR for anything else that is no folder: told apart without following the link.
        struct stat st {};
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        // The link only: what is put in its place after this look is left as it is too.
        const auto removed = S_ISLNK(st.st_mode) ? fnd::removeSymbolicLink(folder) : fnd::Result<bool>(false);
        if (!removed) return -1;
        if (!*removed) {
            fnd::putBackEntriesSetAside(folder); // the place is taken: as above
            return leftAlone();
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    fnd::putBackEntriesSetAside(folder);
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    // Whatever was put back (a user's file) or made in its place meanwhile is refused here when it
    // is no folder, not followed.
    const int fd = ::openat(parent, name.c_str(), kFlags);
    return fd >= 0 || (errno != ENOTDIR && errno != ELOOP) ? fd : leftAlone();
}

// The folder set and its opened descriptor (none when no folder is set or it cannot be had), and
// whether this call opened it: the cache's first use in the run.
struct CurrentFolder {
    fs::path path;
    std::shared_ptr<const Folder> opened;
    bool firstUse = false;
};

CurrentFolder currentFolder() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    bool firstUse = false;
    if (!s.folder.empty() && !s.openTried) {
        s.openTried = true;
        if (const int fd = openOrMakeRealFolder(s.folder); fd >= 0) {
            s.opened = std::make_shared<const Folder>(fd);
            firstUse = true;
        }
    }
    return {s.folder, s.opened, firstUse};
}

// Reads `length` bytes at `offset`, however many calls it takes; false when the file ends first.
bool readFully(int fd, void* into, std::size_t length, off_t offset) {
    auto* at = static_cast<char*>(into);
    while (length > 0) {
        const ssize_t n = ::pread(fd, at, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::uint32_t checksumOf(const void* rows, std::size_t length) {
    return static_cast<std::uint32_t>(::crc32_z(0, static_cast<const Bytef*>(rows), length));
}

// Whether a header describes a whole entry of `length` bytes for the source of this digest.
bool headerFits(const EntryHeader& h, std::uint64_t length, std::string_view digest) {
    const bool sizesFit = h.width > 0 && h.height > 0 && h.width <= kMaxKeptDecodedImageSide &&
                          h.height <= kMaxKeptDecodedImageSide &&
                          static_cast<std::int64_t>(h.width) * h.height <= kMaxDecodedImagePixels;
    return std::memcmp(h.magic, kEntryMagic, sizeof kEntryMagic) == 0 && h.version == kEntryVersion &&
           h.cairoVersion == static_cast<std::uint32_t>(cairo_version()) && keptFormat(h.format) &&
           sizesFit &&
           h.stride == cairo_format_stride_for_width(static_cast<cairo_format_t>(h.format), h.width) &&
           length == sizeof(EntryHeader) +
                         static_cast<std::uint64_t>(h.stride) * static_cast<std::uint64_t>(h.height) &&
           digest.size() == kDigestLength && std::memcmp(h.sourceDigest, digest.data(), kDigestLength) == 0;
}

// A mapping a surface's pixels live in, unmapped when Cairo lets the surface go.
struct Mapping {
    void* base;
    std::size_t length;
};

const cairo_user_data_key_t kMappingKey{};

void unmap(void* data) {
    auto* m = static_cast<Mapping*>(data);
    ::munmap(m->base, m->length);
    delete m;
}

// The rows of an entry in memory no other program can take away: copied by the kernel into a
// memory file of this process's own, sealed against any change of size or content, and mapped
// from it. The entry itself is never mapped (a mapped file cut short by someone else ends the
// process at the next draw of its pixels, private mapping or not), and reading the rows into
// fresh memory costs a page fault per page, several times what copying and mapping do. Nothing
// when memory files are not to be had or the entry ends early (then read it plainly or decode
// again).
void* sealedCopy(int entry, std::size_t rows) {
    const int memory = ::memfd_create("vantle decoded image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0) return nullptr;
    off_t from = sizeof(EntryHeader);
    std::size_t left = rows;
    while (left > 0) {
        const ssize_t n = ::sendfile(memory, entry, &from, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left -= static_cast<std::size_t>(n);
    }
    void* base = MAP_FAILED;
    if (left == 0 &&
        ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0)
        // Private and writable: a stray write into an image's pixels stays in its own page.
        base = ::mmap(nullptr, rows, PROT_READ | PROT_WRITE, MAP_PRIVATE, memory, 0);
    ::close(memory);
    return base == MAP_FAILED ? nullptr : base;
}

// The image of rows mapped by sealedCopy, which unmaps them with the surface.
std::optional<Image> adoptMappedRows(void* base, std::size_t rows, const EntryHeader& h, double scale) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(base),
                                                                   static_cast<cairo_format_t>(h.format),
                                                                   h.width, h.height, h.stride);
    auto* mapping = new Mapping{base, rows};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kMappingKey, mapping, unmap) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        unmap(mapping);
        return std::nullopt;
    }
    return Image::adoptCairoSurface(surface, scale);
}

// An entry `name` opened in `folder` (a descriptor, or AT_FDCWD for a path), as readEntry reads it.
std::optional<Image> readEntryAt(int folder, const char* name, std::string_view digest, double scale) {
    // Never a wait in open (a pipe waits for a writer, a terminal may be taken as the controlling
    // one) and never a link followed: the type is checked before any byte is read.
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    EntryHeader h;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof h) ||
        !readFully(fd, &h, sizeof h, 0) || !headerFits(h, static_cast<std::uint64_t>(st.st_size), digest))
        return std::nullopt;
    const std::size_t rows = static_cast<std::size_t>(h.stride) * static_cast<std::size_t>(h.height);
    // Rows that do not add up to their checksum are damaged (a bad sector, a stray write): decoded
    // again rather than shown as noise launch after launch.
    if (void* copied = sealedCopy(fd, rows)) {
        if (checksumOf(copied, rows) == h.rowsChecksum) return adoptMappedRows(copied, rows, h, scale);
        ::munmap(copied, rows);
        return std::nullopt;
    }
    // No memory file here: read into pixels of the process's own.
    cairo_surface_t* surface =
        cairo_image_surface_create(static_cast<cairo_format_t>(h.format), h.width, h.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface) != h.stride ||
        !readFully(fd, cairo_image_surface_get_data(surface), rows, static_cast<off_t>(sizeof h)) ||
        checksumOf(cairo_image_surface_get_data(surface), rows) != h.rowsChecksum) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_surface_mark_dirty(surface);
    return Image::adoptCairoSurface(surface, scale);
}

// One entry to write: the image holds its pixels until then.
struct PendingEntry {
    std::shared_ptr<const Folder> folder;
    fs::path file; // the folder as set, and the entry's name: what is asked for once
    std::string digest;
    Image image;
};

// Entries asked for, written one after another by a thread of the cache's own. The cache is
// disposable: whoever ends the process does not wait for it (see abandonPendingWrites), so once
// the end has let it go the thread touches nothing the process's end destroys: it neither logs nor
// posts to the main loop, and its entry holds the folder it writes into.
struct Writer {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<PendingEntry> queue;
    std::set<fs::path> pending; // queued or being written: asked for once
    // A folder to bring down to its cap before the next entry: the one first used in this run.
    std::shared_ptr<const Folder> trim;
    bool running = false;
    // Held while entries are queued or being written, or the folder is trimmed: a script on the
    // manual clock lets them be done before it moves the clock, as it does for any other work.
    // The end lets go of it.
    std::optional<fnd::WorkInProgress> work;
    bool abandoned = false; // the end has let the writer go
    std::function<void()> beforeWrite;
};

// Never destroyed: a write still under way when a process ends without waiting for it must not
// find its lock gone.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

// An entry's name: "<path key>-<content digest>.pixels", both in lower-case hex. Builds before the
// path key named them "<content digest>.pixels"; no look-up asks for those any more. These two
// shapes are the cache's own: no other name in the folder is ever removed.
constexpr std::size_t kPathKeyLength = 32;
constexpr std::string_view kEntryExtension = ".pixels";

std::string entryName(const fs::path& source, const std::string& digest) {
    return fnd::sha256Hex(source.string()).substr(0, kPathKeyLength) + "-" + digest +
           std::string(kEntryExtension);
}

bool isLowerHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isEntryName(std::string_view name) {
    if (!name.ends_with(kEntryExtension)) return false;
    const std::string_view stem = name.substr(0, name.size() - kEntryExtension.size());
    if (stem.size() == kDigestLength) return isLowerHex(stem);
    return stem.size() == kPathKeyLength + 1 + kDigestLength && stem[kPathKeyLength] == '-' &&
           isLowerHex(stem.substr(0, kPathKeyLength)) && isLowerHex(stem.substr(kPathKeyLength + 1));
}

bool isFormerEntryName(std::string_view name) {
    return isEntryName(name) && name.size() == kDigestLength + kEntryExtension.size();
}

// What the folder holds directly, as lstat sees it: links are not followed.
struct FolderItem {
    std::string name;
    std::uint64_t size;
    timespec modified;
};

std::vector<FolderItem> itemsOf(int folder) {
    std::vector<FolderItem> items;
    for (auto& name : fnd::namesInFolder(folder)) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        items.push_back({std::move(name), static_cast<std::uint64_t>(st.st_size), st.st_mtim});
    }
    return items;
}

// Removes what `keptName` makes stale: the entries of its source's former contents, and entries
// named as an earlier build named them.
void removeStaleEntries(int folder, const std::string& keptName) {
    const std::string_view sourcePart = std::string_view(keptName).substr(0, kPathKeyLength + 1);
    for (const auto& item : itemsOf(folder)) {
        if (item.name == keptName || !isEntryName(item.name)) continue;
        if (item.name.starts_with(sourcePart) || isFormerEntryName(item.name))
            ::unlinkat(folder, item.name.c_str(), 0);
    }
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Whether `bytes` more keep the folder under its cap, once its oldest entries have gone to make
// room, whatever source they were of: entries of another build (a moved checkout, a former
// version) must not fill it for good. Only entries go; what else is in the folder stays and counts.
// An entry dated after now (a clock once set ahead, another machine's files) counts as older than
// any: taken by its date it would outlive every entry this build writes until that date passes,
// and each launch would go on removing its own new entries and decoding them again.
bool makeRoomUnderCap(int folder, std::uint64_t bytes) {
    auto items = itemsOf(folder);
    std::uint64_t total = bytes;
    for (const auto& item : items)
        total += item.size;
    if (total <= kDecodedImagesCap) return true;
    std::erase_if(items, [](const FolderItem& item) { return !isEntryName(item.name); });
    // The wall clock, as the files' dates are.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::sort(items.begin(), items.end(), [&now](const FolderItem& a, const FolderItem& b) {
        const bool aAhead = before(now, a.modified), bAhead = before(now, b.modified);
        if (aAhead != bAhead) return aAhead;
        if (before(a.modified, b.modified) || before(b.modified, a.modified))
            return before(a.modified, b.modified);
        return a.name < b.name;
    });
    for (const auto& item : items) {
        if (total <= kDecodedImagesCap) break;
        if (::unlinkat(folder, item.name.c_str(), 0) == 0) total -= item.size;
    }
    return total <= kDecodedImagesCap;
}

// Why an entry is left out when the disk is nearly full or the folder at its cap.
constexpr const char* kLeftOut = "left out: the disk is nearly full or the cache is at its size";

// Whether `bytes` more may be kept in the folder: its file system keeps its floor free after them.
// The learner's settings, storylets and usage are saved on the same file system, and a cache must
// never be the reason one of them cannot be. Asked of the opened folder itself, as the writes go
// there. A file system that cannot be asked leaves the entry out too, but says so: that is no full
// disk.
fnd::Status roomFor(const Folder& folder, std::uint64_t bytes) {
    const auto room = fnd::spaceAboveFreeFloorOf(folder.fd);
    if (!room)
        return fnd::fail(fnd::kPosixErrorDomain, room.error().code,
                         "left out: the free space of the folder's file system cannot be asked");
    if (*room < bytes) return fnd::fail(fnd::kPosixErrorDomain, ENOSPC, kLeftOut);
    return {};
}

fnd::Status writeEntry(const PendingEntry& e) {
    const std::string name = e.file.filename().string();
    removeStaleEntries(e.folder->fd, name);
    cairo_surface_t* s = e.image.cairoSurface();
    EntryHeader h{};
    std::memcpy(h.magic, kEntryMagic, sizeof kEntryMagic);
    h.version = kEntryVersion;
    h.cairoVersion = static_cast<std::uint32_t>(cairo_version());
    h.format = cairo_image_surface_get_format(s);
    h.width = cairo_image_surface_get_width(s);
    h.height = cairo_image_surface_get_height(s);
    h.stride = cairo_image_surface_get_stride(s);
    std::memcpy(h.sourceDigest, e.digest.data(), kDigestLength);
    const std::string_view rows(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
                                static_cast<std::size_t>(h.stride) * static_cast<std::size_t>(h.height));
    h.rowsChecksum = checksumOf(rows.data(), rows.size());
    if (auto room = roomFor(*e.folder, sizeof h + rows.size()); !room) return room;
    if (!makeRoomUnderCap(e.folder->fd, sizeof h + rows.size()))
        return fnd::fail(fnd::kPosixErrorDomain, ENOSPC, kLeftOut);
    // The temporary file is flushed to the disk before it is renamed into place: a crash leaves
    // the old entry, none, or a temporary file, never a named entry with missing rows. Both are
    // made in the opened folder itself, through its descriptor.
    auto file = fnd::AtomicFileWriter::createIn(e.folder->fd, name);
    fnd::Status st = file ? file->write(std::string_view(reinterpret_cast<const char*>(&h), sizeof h))
                          : fnd::Status(fnd::fail(file.error()));
    if (st) st = file->write(rows);
    if (st) st = file->commit();
    return st;
}

// Says why an entry was not written (the writer, its lock held).
void report(const fnd::Status& written) {
    if (written) return;
    // A full disk or folder is no fault: said once.
    if (written.error().code == ENOSPC && written.error().domain == fnd::kPosixErrorDomain) {
        static bool told = false;
        if (!std::exchange(told, true)) fnd::logInfo("keeping the decoded pixels of images", written.error());
        return;
    }
    fnd::logIfFailed("keeping the decoded pixels of an image", written, fnd::LogLevel::Info);
}

void drainWrites() {
    ::pthread_setname_np(::pthread_self(), "decoded images");
    auto& w = writer();
    // The pixels written go back to the main thread to be let go of in a turn of its loop: the
    // last hold on a large picture is often this one, and memory freed in a turn is memory the
    // main loop's watch gives back to the system.
    std::vector<Image> written;
    std::unique_lock lock(w.mutex);
    while (w.trim || !w.queue.empty()) {
        if (const auto folder = std::move(w.trim)) {
            lock.unlock();
            // Nothing to say when it cannot: the next entry written makes room again.
            makeRoomUnderCap(folder->fd, 0);
            lock.lock();
            continue;
        }
        PendingEntry e = std::move(w.queue.front());
        w.queue.pop_front();
        const auto beforeWrite = w.beforeWrite;
        lock.unlock();
        if (beforeWrite) beforeWrite();
        const fnd::Status st = writeEntry(e);
        written.push_back(std::move(e.image));
        lock.lock();
        w.pending.erase(e.file);
        if (!w.abandoned) report(st);
    }
    // Nothing to hand back after a trim alone: the main loop is not woken for it.
    if (!w.abandoned && !written.empty())
        fnd::RunLoop::main().post([images = std::move(written)]() mutable { images.clear(); });
    w.running = false;
    w.work.reset();
    w.idle.notify_all();
}

// Starts the writer for work just handed to it, unless it is running (its lock held).
void startWriter(Writer& w) {
    w.abandoned = false;
    if (!w.work) w.work.emplace();
    if (w.running) return;
    w.running = true;
    std::thread(drainWrites).detach();
}

// The folder's first use in a run: brought down to its cap on the writer's thread, a look-up
// waiting for no more than before. A launch that finds every picture it needs kept writes
// nothing, and without this a folder over its cap (another build's entries beside this one's)
// would stay over it for good.
void scheduleTrim(std::shared_ptr<const Folder> folder) {
    auto& w = writer();
    std::lock_guard lock(w.mutex);
    w.trim = std::move(folder);
    startWriter(w);
}

void scheduleWrite(std::shared_ptr<const Folder> folder, fs::path file, std::string digest,
                   const Image& image) {
    cairo_surface_t* s = image.cairoSurface();
    if (!s || !keptFormat(cairo_image_surface_get_format(s)) ||
        image.pixelWidth() > kMaxKeptDecodedImageSide || image.pixelHeight() > kMaxKeptDecodedImageSide ||
        cairo_image_surface_get_stride(s) !=
            cairo_format_stride_for_width(cairo_image_surface_get_format(s), image.pixelWidth()))
        return;
    // Whatever Cairo still holds back goes into the rows before another thread reads them.
    cairo_surface_flush(s);
    auto& w = writer();
    std::lock_guard lock(w.mutex);
    if (!w.pending.insert(file).second) return;
    w.queue.push_back({std::move(folder), std::move(file), std::move(digest), image});
    startWriter(w);
}

} // namespace

void DecodedImageCache::setFolder(fs::path folder) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.folder = std::move(folder);
    s.opened.reset();
    s.openTried = false;
}

fs::path DecodedImageCache::folder() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    return s.folder;
}

fs::path DecodedImageCache::entryFile(const fs::path& folder, const fs::path& source,
                                      std::string_view bytes) {
    return folder / entryName(source, fnd::sha256Hex(bytes));
}

std::optional<Image> DecodedImageCache::readEntry(const fs::path& entry, std::string_view digest,
                                                  double scale) {
    return readEntryAt(AT_FDCWD, entry.c_str(), digest, scale);
}

fnd::Result<Image> DecodedImageCache::decode(std::string_view bytes, double scale, const fs::path& source) {
    auto [dir, opened, firstUse] = currentFolder();
    if (!opened) return Image::decode(bytes, scale);
    if (firstUse) scheduleTrim(opened);
    std::string digest = fnd::sha256Hex(bytes);
    std::string name = entryName(source, digest);
    if (auto kept = readEntryAt(opened->fd, name.c_str(), digest, scale)) return *kept;
    auto decoded = Image::decode(bytes, scale);
    if (decoded) scheduleWrite(std::move(opened), dir / name, std::move(digest), *decoded);
    return decoded;
}

void DecodedImageCache::abandonPendingWrites() {
    auto& w = writer();
    std::lock_guard lock(w.mutex);
    for (const auto& e : w.queue)
        w.pending.erase(e.file);
    w.queue.clear();
    // A trim not begun either: the next launch's first use trims the folder.
    w.trim.reset();
    // The entry under way, if any, is not waited for either: it is whole or missing at the next
    // launch, never half written (see writeEntry).
    w.abandoned = true;
    w.work.reset();
}

void DecodedImageCache::waitForWrites() {
    auto& w = writer();
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&] { return !w.running; });
}

void DecodedImageCache::setBeforeEachWriteForTesting(std::function<void()> hook) {
    auto& w = writer();
    std::lock_guard lock(w.mutex);
    w.beforeWrite = std::move(hook);
}

} // namespace gfx
