// The entries of decoded pixels a launch reads from the home's caches (any program of the user's can
// have written them): an entry is used only when its magic, format version, Cairo version, pixel
// format, width, height, stride, source digest, length and rows' checksum all agree, and then its
// image holds exactly the entry's rows; anything else is decoded again from the source, and
// written again.
// The input is the whole entry file for one fixed source picture.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Graphics/Image.h"

#include <cairo.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

namespace fs = std::filesystem;

// The folder of entries: in memory where the system has a memory file system, as every refused
// input has its entry written again and flushed, and a disk's flushes would slow the fuzzer to a
// crawl. Removed at exit.
const fs::path& entriesFolder() {
    struct Folder {
        fs::path path;
        Folder() {
            std::string pattern = "/dev/shm/vantle-fuzz-entries-XXXXXX";
            path = ::mkdtemp(pattern.data()) ? fs::path(pattern)
                                             : vantle_fuzz::scratchFolder() / "DecodedImages";
        }
        ~Folder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The source: a small picture with every pixel different, translucent where x + y is odd.
struct Source {
    fs::path file;
    std::string png;
    std::string digest;
    gfx::Image decoded;
};

const Source& source() {
    static const Source s = [] {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 3);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const std::uint32_t a = (x + y) % 2 ? 0x80 : 0xFF;
                const std::uint32_t p =
                    a << 24 | (x * 40 * a / 255) << 16 | (y * 90 * a / 255) << 8 | (a / 3);
                std::memcpy(data + y * stride + x * 4, &p, 4);
            }
        cairo_surface_mark_dirty(surface);
        Source made;
        made.file = vantle_fuzz::scratchFolder() / "picture@2x.png";
        made.png = gfx::Image::adoptCairoSurface(surface, 2).encodePNG().value_or("");
        made.digest = fnd::sha256Hex(made.png);
        made.decoded = gfx::Image::decode(made.png, 2).value_or(gfx::Image());
        gfx::DecodedImageCache::setFolder(entriesFolder());
        return made;
    }();
    return s;
}

fs::path entryOfSource() {
    return gfx::DecodedImageCache::entryFile(gfx::DecodedImageCache::folder(), source().file, source().png);
}

template <typename T> T fieldAt(std::string_view entry, std::size_t at) {
    T v{};
    std::memcpy(&v, entry.data() + at, sizeof v);
    return v;
}

// Whether the entry agrees with the source in everything, read by the layout's offsets.
bool agrees(std::string_view entry) {
    if (entry.size() < 128) return false;
    const auto format = fieldAt<std::int32_t>(entry, 16);
    const auto width = fieldAt<std::int32_t>(entry, 20);
    const auto height = fieldAt<std::int32_t>(entry, 24);
    const auto stride = fieldAt<std::int32_t>(entry, 28);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    if (width < 1 || height < 1 || width > gfx::kMaxKeptDecodedImageSide ||
        height > gfx::kMaxKeptDecodedImageSide)
        return false;
    const std::string_view rows = entry.substr(128);
    return entry.substr(0, 8) == "VNTLPIX\n" && fieldAt<std::uint32_t>(entry, 8) == 2 &&
           fieldAt<std::uint32_t>(entry, 12) == static_cast<std::uint32_t>(cairo_version()) &&
           stride == cairo_format_stride_for_width(static_cast<cairo_format_t>(format), width) &&
           entry.size() == 128 + std::size_t(stride) * std::size_t(height) &&
           entry.substr(32, 64) == source().digest &&
           fieldAt<std::uint32_t>(entry, 96) ==
               ::crc32_z(0, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
}

bool sameRows(const gfx::Image& image, std::string_view rows) {
    cairo_surface_t* s = image.cairoSurface();
    cairo_surface_flush(s);
    const std::size_t length =
        std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(image.pixelHeight());
    return rows.size() == length && std::memcmp(cairo_image_surface_get_data(s), rows.data(), length) == 0;
}

bool samePixels(const gfx::Image& a, const gfx::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Source& src = source();
    FUZZ_CHECK(!src.png.empty() && !src.decoded.isNull(), "no source picture");
    const auto entry = vantle_fuzz::asText(data, size);
    const fs::path file = entryOfSource();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (!vantle_fuzz::writeScratch(file, entry)) return 0;

    const auto read = gfx::DecodedImageCache::readEntry(file, src.digest, 2);
    FUZZ_CHECK(read.has_value() == agrees(entry),
               read ? "an entry that disagrees was used" : "a whole entry was refused");
    if (read) {
        FUZZ_CHECK(read->pixelWidth() == fieldAt<std::int32_t>(entry, 20) &&
                       read->pixelHeight() == fieldAt<std::int32_t>(entry, 24) && read->scale() == 2,
                   "size");
        FUZZ_CHECK(sameRows(*read, entry.substr(128)), "the image is not the entry's rows");
        return 0;
    }
    // Refused: the look-up decodes the source and writes the entry again, whole.
    auto found = gfx::DecodedImageCache::decode(src.png, 2, src.file);
    FUZZ_CHECK(found && samePixels(*found, src.decoded), "not decoded again from the source");
    gfx::DecodedImageCache::waitForWrites();
    fnd::RunLoop::main().runUntilIdle(); // where the writer hands the written pixels back
    const auto rewritten = gfx::DecodedImageCache::readEntry(file, src.digest, 2);
    FUZZ_CHECK(rewritten && samePixels(*rewritten, src.decoded), "the entry was not written again");
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    // A whole entry as the cache writes it, and a few near misses of it.
    const Source& src = source();
    std::error_code ec;
    fs::remove(entryOfSource(), ec);
    (void)gfx::DecodedImageCache::decode(src.png, 2, src.file);
    gfx::DecodedImageCache::waitForWrites();
    std::string whole;
    if (auto bytes = fnd::readFile(entryOfSource())) whole = *bytes;
    if (whole.size() <= 128) return {whole};
    std::vector<std::string> seeds{whole, whole.substr(0, 128), whole.substr(0, whole.size() - 1),
                                   whole + '\0'};
    for (std::size_t at : {0, 8, 12, 16, 20, 24, 28, 32, 95, 96, 128}) {
        std::string changed = whole;
        changed[at] ^= 1;
        seeds.push_back(changed);
    }
    return seeds;
}
