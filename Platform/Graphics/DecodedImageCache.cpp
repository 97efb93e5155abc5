#include "Platform/Graphics/DecodedImageCache.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"

#include <cairo.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>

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

// The mapping a surface's pixels live in, unmapped when Cairo lets the surface go.
struct Mapping {
    void* base;
    std::size_t length;
};

const cairo_user_data_key_t kMappingKey{};

void unmapEntry(void* data) {
    auto* m = static_cast<Mapping*>(data);
    ::munmap(m->base, m->length);
    delete m;
}

// The entry's pixels as an image, or nothing when the entry is missing or fails any check.
std::optional<Image> mapEntry(const fs::path& entry, const std::string& digest, double scale) {
    const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(sizeof(EntryHeader))) {
        ::close(fd);
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(st.st_size);
    // Private and writable: a stray write into an image's pixels stays in this process (and does
    // not fault); the file is never changed through the mapping.
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) return std::nullopt;

    EntryHeader h;
    std::memcpy(&h, base, sizeof h);
    const bool sizesFit = h.width > 0 && h.height > 0 && h.width <= kMaxKeptDecodedImageSide &&
                          h.height <= kMaxKeptDecodedImageSide &&
                          static_cast<std::int64_t>(h.width) * h.height <= kMaxDecodedImagePixels;
    const bool valid =
        std::memcmp(h.magic, kEntryMagic, sizeof kEntryMagic) == 0 && h.version == kEntryVersion &&
        h.cairoVersion == static_cast<std::uint32_t>(cairo_version()) && keptFormat(h.format) && sizesFit &&
        h.stride == cairo_format_stride_for_width(static_cast<cairo_format_t>(h.format), h.width) &&
        length ==
            sizeof(EntryHeader) + static_cast<std::size_t>(h.stride) * static_cast<std::size_t>(h.height) &&
        std::memcmp(h.sourceDigest, digest.data(), kDigestLength) == 0;
    if (!valid) {
        ::munmap(base, length);
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(base) + sizeof(EntryHeader), static_cast<cairo_format_t>(h.format),
        h.width, h.height, h.stride);
    auto* mapping = new Mapping{base, length};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kMappingKey, mapping, unmapEntry) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        unmapEntry(mapping);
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

void writeEntry(const PendingEntry& e) {
    // The folder itself, not its parents (see setFolder); a folder that cannot be made (the home
    // has gone) is no error worth a line.
    const fs::path folder = e.file.parent_path();
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return;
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

fnd::Result<Image> DecodedImageCache::decode(std::string_view bytes, double scale) {
    const fs::path dir = folder();
    if (dir.empty()) return Image::decode(bytes, scale);
    std::string digest = fnd::sha256Hex(bytes);
    fs::path entry = dir / (digest + ".pixels");
    if (auto kept = mapEntry(entry, digest, scale)) return *kept;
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
