#include "Platform/Graphics/DecodedImageCache.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"

#include <cairo.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace gfx {

namespace fs = std::filesystem;

namespace {

// Raised whenever the layout below or the meaning of a field changes: older entries then fail
// their check and are written again.
constexpr std::uint32_t kEntryVersion = 1;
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
    char reserved[32];
};
static_assert(sizeof(EntryHeader) == 128);

bool keptFormat(std::int32_t format) {
    return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

struct Settings {
    std::mutex mutex;
    fs::path folder;
};

Settings& settings() {
    static Settings s;
    return s;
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

// The rows of an entry as an image whose pixels no other program can take away: copied by the
// kernel into a memory file of this process's own, sealed against any change of size or content,
// and mapped from it. The entry itself is never mapped (a mapped file cut short by someone else
// ends the process at the next draw of its pixels, private mapping or not), and reading the rows
// into fresh memory costs a page fault per page, several times what copying and mapping do.
// Nothing when memory files are not to be had or the entry ends early (then read it plainly or
// decode again).
std::optional<Image> mapSealedCopy(int entry, std::size_t rows, const EntryHeader& h, double scale) {
    const int memory = ::memfd_create("vantle decoded image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memory < 0) return std::nullopt;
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
    if (base == MAP_FAILED) return std::nullopt;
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

// One entry to write: the image holds its pixels until then.
struct PendingEntry {
    fs::path file;
    std::string digest;
    Image image;
};

// Entries asked for, written one after another by one background job at a time.
struct Writer {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<PendingEntry> queue;
    std::set<fs::path> pending; // queued or being written: asked for once
    bool running = false;
};

// Never destroyed: a write still under way when a process ends without waiting for it must not
// find its lock gone.
Writer& writer() {
    static Writer* w = new Writer;
    return *w;
}

// An entry's name: "<path key>-<content digest>.pixels". Names of another length are those of
// an earlier build that had no path key; no look-up asks for them any more.
constexpr std::size_t kPathKeyLength = 32;
constexpr std::string_view kEntryExtension = ".pixels";

std::string entryName(const fs::path& source, const std::string& digest) {
    return fnd::sha256Hex(source.string()).substr(0, kPathKeyLength) + "-" + digest +
           std::string(kEntryExtension);
}

// Removes what `kept` makes stale: the entries of its source's former contents, and entries named
// as an earlier build named them.
void removeStaleEntries(const fs::path& kept) {
    const std::string keptName = kept.filename().string();
    const std::string_view sourcePart = std::string_view(keptName).substr(0, kPathKeyLength + 1);
    std::error_code ec;
    for (fs::directory_iterator it(kept.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == keptName || !name.ends_with(kEntryExtension)) continue;
        if (name.starts_with(sourcePart) || name.size() != keptName.size()) {
            std::error_code removing;
            fs::remove(it->path(), removing);
        }
    }
}

// Whether `bytes` more may be kept in the folder: its file system keeps its floor free after them
// and the folder stays under its cap. The learner's settings, storylets and usage are saved on the
// same file system, and a cache must never be the reason one of them cannot be.
bool roomFor(const fs::path& folder, std::uint64_t bytes) {
    const auto room = fnd::spaceAboveFreeFloor(folder);
    if (!room || *room < bytes) return false;
    return fnd::sizeOfItem(folder) + bytes <= kDecodedImagesCap;
}

void writeEntry(const PendingEntry& e) {
    // The folder itself, not its parents (see setFolder); a folder that cannot be made (the home
    // has gone) is no error worth a line.
    const fs::path folder = e.file.parent_path();
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return;
    removeStaleEntries(e.file);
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
    if (!roomFor(folder, sizeof h + rows.size())) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            fnd::logInfo("keeping the decoded pixels of images",
                         fnd::Error(fnd::kPosixErrorDomain, ENOSPC,
                                    "left out: the disk is nearly full or the cache is at its size"));
        return;
    }
    // The temporary file is flushed to the disk before it is renamed into place: a crash leaves
    // the old entry, none, or a temporary file, never a named entry with missing rows.
    auto file = fnd::AtomicFileWriter::create(e.file);
    fnd::Status st = file ? file->write(std::string_view(reinterpret_cast<const char*>(&h), sizeof h))
                          : fnd::Status(fnd::fail(file.error()));
    if (st) st = file->write(rows);
    if (st) st = file->commit();
    fnd::logIfFailed("keeping the decoded pixels of an image", st, fnd::LogLevel::Info);
}

void drainWrites() {
    auto& w = writer();
    // The pixels written go back to the main thread to be let go of in a turn of its loop: the
    // last hold on a large picture is often this one, and memory freed in a turn is memory the
    // main loop's watch gives back to the system.
    std::vector<Image> written;
    std::unique_lock lock(w.mutex);
    while (!w.queue.empty()) {
        PendingEntry e = std::move(w.queue.front());
        w.queue.pop_front();
        lock.unlock();
        writeEntry(e);
        written.push_back(std::move(e.image));
        lock.lock();
        w.pending.erase(e.file);
    }
    fnd::RunLoop::main().post([images = std::move(written)]() mutable { images.clear(); });
    w.running = false;
    w.idle.notify_all();
}

void scheduleWrite(fs::path file, std::string digest, const Image& image) {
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
    w.queue.push_back({std::move(file), std::move(digest), image});
    if (w.running) return;
    w.running = true;
    // A background job of the platform's: whoever ends the process (or a test) waits for it, so an
    // entry is not cut off halfway by the end of the process.
    fnd::runInBackground(drainWrites, "decoded images");
}

} // namespace

void DecodedImageCache::setFolder(fs::path folder) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.folder = std::move(folder);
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
    // Never a wait in open (a pipe waits for a writer, a terminal may be taken as the controlling
    // one) and never a link followed: the type is checked before any byte is read.
    const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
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
    if (auto copied = mapSealedCopy(fd, rows, h, scale)) return copied;
    // No memory file here: read into pixels of the process's own.
    cairo_surface_t* surface =
        cairo_image_surface_create(static_cast<cairo_format_t>(h.format), h.width, h.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface) != h.stride ||
        !readFully(fd, cairo_image_surface_get_data(surface), rows, static_cast<off_t>(sizeof h))) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_surface_mark_dirty(surface);
    return Image::adoptCairoSurface(surface, scale);
}

fnd::Result<Image> DecodedImageCache::decode(std::string_view bytes, double scale, const fs::path& source) {
    const fs::path dir = folder();
    if (dir.empty()) return Image::decode(bytes, scale);
    std::string digest = fnd::sha256Hex(bytes);
    fs::path entry = dir / entryName(source, digest);
    if (auto kept = readEntry(entry, digest, scale)) return *kept;
    auto decoded = Image::decode(bytes, scale);
    if (decoded) scheduleWrite(std::move(entry), std::move(digest), *decoded);
    return decoded;
}

void DecodedImageCache::abandonPendingWrites() {
    auto& w = writer();
    std::lock_guard lock(w.mutex);
    for (const auto& e : w.queue)
        w.pending.erase(e.file);
    w.queue.clear();
}

void DecodedImageCache::waitForWrites() {
    auto& w = writer();
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&] { return !w.running; });
}

} // namespace gfx
