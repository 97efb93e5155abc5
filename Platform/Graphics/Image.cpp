/*
 * Turns PNG and JPEG bytes into Cairo image surfaces and wraps them in Image values. Copies of an
 * Image share one Pixels owner through a shared pointer, while scale and cap insets are per copy.
 * A named look-up builds candidate file names from the scale and idiom, searches the directories
 * in order and decodes through DecodedImageCache. A process-wide cache keeps small named images
 * strongly and large ones weakly. Pixel reads undo Cairo's premultiplied alpha.
 */
#include "Platform/Graphics/Image.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/DecodedImageCache.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace gfx {

// The one owner of a surface. It is destroyed with the last Image that shares it; copying is
// barred so it is destroyed only once.
struct Image::Pixels {
    cairo_surface_t* surface = nullptr;
    explicit Pixels(cairo_surface_t* s) : surface(s) {}
    ~Pixels() {
        if (surface) cairo_surface_destroy(surface);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
};

namespace {

fnd::Error imageError(ImageError code, std::string text) {
    return fnd::Error(kImageErrorDomain, static_cast<long>(code), std::move(text));
}

struct ReadCursor {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

// Cairo asks for exact lengths. A request past the end fails instead of returning short data. The
// subtraction cannot wrap because pos never passes size.
cairo_status_t readFromMemory(void* closure, unsigned char* out, unsigned int length) {
    auto* c = static_cast<ReadCursor*>(closure);
    if (c->size - c->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, c->data + c->pos, length);
    c->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Dividing instead of multiplying keeps huge sides from overflowing. Sides of zero or less are
// never "too many" and are left to the decoder to reject.
bool tooManyPixels(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width > kMaxDecodedImagePixels / height;
}

fnd::Error tooLargeError() {
    return imageError(ImageError::TooLarge,
                      "The image has more pixels than any picture this application shows.");
}

std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

fnd::Result<cairo_surface_t*> decodePNG(std::string_view bytes) {
    // Cairo allocates the whole surface from the header before reading a row; the header (always
    // the first chunk) is checked here first.
    if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR" &&
        tooManyPixels(bigEndian32(bytes, 16), bigEndian32(bytes, 20)))
        return fnd::fail(tooLargeError());
    ReadCursor cursor{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readFromMemory, &cursor);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null, and that surface still has to be
        // destroyed.
        cairo_surface_destroy(s);
        return fnd::fail(imageError(ImageError::Corrupt, "The PNG data could not be decoded."));
    }
    return s;
}

// libjpeg reports fatal errors through a callback that must not return; we jump back to the decoder.
// Only plain C data lives between setjmp and the jump.
struct JpegErrorManager {
    // Must be the first member: libjpeg hands back a pointer to it, which is cast back to the
    // whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* mgr = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(mgr->jump, 1);
}

// Warnings stay quiet, except the one for data that ends too soon: libjpeg would go on with grey
// rows in place of the missing ones, and a picture cut short is damaged, not complete.
void jpegMessage(j_common_ptr cinfo, int level) {
    // A negative level is a libjpeg warning.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(cinfo);
}

enum class JpegOutcome { Decoded, Corrupt, TooLarge };

// Decodes into a surface created here; null with the reason on failure.
cairo_surface_t* decodeJPEGSurface(const unsigned char* data, std::size_t size, JpegOutcome& outcome) {
    // Starts as Corrupt, so every path that returns null without saying otherwise reports a
    // corrupt image.
    outcome = JpegOutcome::Corrupt;
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    // Both are volatile because they change after setjmp. Without that, their values after the
    // jump would be unreliable and the cleanup could free the wrong thing.
    cairo_surface_t* volatile surface = nullptr;
    unsigned char* volatile row = nullptr;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegMessage;
    // setjmp returns non-zero only when a libjpeg error jumps back here. Whatever has been
    // allocated so far is released.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (surface) cairo_surface_destroy(surface);
        std::free(row);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // This check runs after the header is read but before decompression allocates its buffers.
    if (tooManyPixels(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        outcome = JpegOutcome::TooLarge;
        return nullptr;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width);
    const int h = static_cast<int>(cinfo.output_height);
    // The same bound Image::blank clamps to. Sides beyond it are reported as corrupt.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&cinfo);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The surface is flushed before its memory is written directly and marked dirty after (below),
    // so Cairo sees the new rows.
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int comps = cinfo.output_components;
    row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * comps));
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        // Rows are addressed by the surface's stride, which may be wider than 4 × w.
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + static_cast<std::ptrdiff_t>(x) * comps;
            std::uint32_t r, g, b;
            if (cmyk) {
                // Adobe writes CMYK inverted; the usual rendering multiplies by K.
                const std::uint32_t k = p[3];
                // For the components 200, 100, 50 with k = 128, this gives r = 100, g = 50 and b =
                // 25.
                r = p[0] * k / 255;
                g = p[1] * k / 255;
                b = p[2] * k / 255;
            } else if (comps == 1) {
                r = g = b = p[0];
            } else {
                r = p[0];
                g = p[1];
                b = p[2];
            }
            // Cairo's RGB24 format keeps each pixel as a native 32-bit value with red in bits
            // 16–23. The unused top byte is set to FF.
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    cairo_surface_mark_dirty(surface);
    outcome = JpegOutcome::Decoded;
    return surface;
}

bool isPNG(std::string_view b) {
    return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}
bool isJPEG(std::string_view b) {
    return b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0;
}

std::optional<Image> findNamed(std::string_view name, const ImageLookup& lookup) {
    // Names containing a slash or ".." are refused, so a look-up only opens files directly inside
    // the given directories.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return std::nullopt;
    std::string base(name);
    std::string ext = "png";
    // A dot at position 0 is not an extension: ".hidden" is searched as ".hidden.png".
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) {
        ext = base.substr(dot + 1);
        base.resize(dot);
    }
    std::vector<std::string> candidates;
    const bool explicitVariant = base.find("@2x") != std::string::npos ||
                                 base.find("@3x") != std::string::npos ||
                                 base.find("~iPad") != std::string::npos;
    if (explicitVariant) {
        candidates.push_back(base + "." + ext);
    } else {
        std::vector<std::string> scales;
        if (lookup.scale >= 3) scales.push_back("@3x");
        if (lookup.scale >= 2) scales.push_back("@2x");
        scales.push_back("");
        if (lookup.idiom == Idiom::Pad)
            for (const auto& s : scales)
                candidates.push_back(base + s + "~iPad." + ext);
        for (const auto& s : scales)
            candidates.push_back(base + s + "." + ext);
    }
    // Directories are the outer loop, so any candidate in an earlier directory wins over a better
    // scale in a later one.
    for (const auto& dir : lookup.directories) {
        for (const auto& c : candidates) {
            std::error_code ec;
            const auto path = dir / c;
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            // The application's own pictures: their decoded pixels are kept between launches.
            auto bytes = fnd::readFile(path);
            if (!bytes) continue;
            // The scale comes from the matched file name. A file that fails to decode is skipped
            // and the search goes on.
            if (auto img = DecodedImageCache::decode(*bytes, Image::scaleFromFileName(c), path)) return *img;
        }
    }
    return std::nullopt;
}

} // namespace

Image Image::blank(Size points, double scale) {
    if (!(scale > 0)) scale = 1;
    // The small epsilon keeps a width of 1/3 at scale 3 (computed as 1.0000000000000002) at 1
    // pixel, not 2. Each side is capped at 32767.
    const int w = std::max(0, static_cast<int>(std::ceil(points.width * scale - 1e-9)));
    const int h = std::max(0, static_cast<int>(std::ceil(points.height * scale - 1e-9)));
    return adoptCairoSurface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::min(w, 32767), std::min(h, 32767)), scale);
}

fnd::Result<Image> Image::decode(std::string_view bytes, double scale) {
    if (!(scale > 0)) scale = 1;
    // The format is chosen by the leading bytes, never by the file name.
    if (isPNG(bytes)) {
        auto s = decodePNG(bytes);
        if (!s) return fnd::fail(s.error());
        return adoptCairoSurface(*s, scale);
    }
    if (isJPEG(bytes)) {
        JpegOutcome outcome = JpegOutcome::Corrupt;
        cairo_surface_t* s =
            decodeJPEGSurface(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), outcome);
        // TooLarge is checked first because that path also returns null.
        if (outcome == JpegOutcome::TooLarge) return fnd::fail(tooLargeError());
        if (!s) return fnd::fail(imageError(ImageError::Corrupt, "The JPEG data could not be decoded."));
        return adoptCairoSurface(s, scale);
    }
    return fnd::fail(imageError(ImageError::UnknownFormat, "The data is neither PNG nor JPEG."));
}

double Image::scaleFromFileName(std::string_view fileName) {
    const auto slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const auto at = fileName.rfind('@');
    if (at == std::string_view::npos || at + 2 >= fileName.size()) return 1;
    const char digit = fileName[at + 1];
    if (digit < '1' || digit > '9' || fileName[at + 2] != 'x') return 1;
    const char after = at + 3 < fileName.size() ? fileName[at + 3] : '\0';
    if (after != '.' && after != '~' && after != '\0') return 1;
    return digit - '0';
}

fnd::Result<Image> Image::load(const std::filesystem::path& path) {
    auto bytes = fnd::readFile(path);
    if (!bytes) return fnd::fail(imageError(ImageError::Unreadable, "The image file could not be read."));
    return decode(*bytes, scaleFromFileName(path.filename().string()));
}

// The named images found with the default look-up. A screen-sized picture shown once (the launch
// cover, the help pages) would otherwise hold megabytes for the rest of the process: those are held
// weakly and found again when next asked for.
struct NamedImageCache {
    // A weak pointer keeps only the pixels, so the scale and caps are kept beside it to rebuild
    // the Image.
    struct Weak {
        std::weak_ptr<Image::Pixels> pixels;
        double scale = 1;
        std::optional<EdgeInsets> caps;
    };
    std::mutex mutex;
    ImageLookup lookup;
    std::map<std::string, Image, std::less<>> kept;
    std::map<std::string, Weak, std::less<>> inUse;

    static NamedImageCache& shared() {
        static NamedImageCache cache;
        return cache;
    }
    // Estimated at 4 bytes per pixel, whatever the surface's format.
    static bool isLarge(const Image& image) {
        return std::int64_t(image.pixelWidth()) * image.pixelHeight() * 4 > Image::kMaxKeptNamedImageBytes;
    }
    // Under the lock.
    std::optional<Image> find(std::string_view name) {
        // A weak entry whose pixels are gone is removed when it is found.
        if (auto it = kept.find(name); it != kept.end()) return it->second;
        if (auto it = inUse.find(name); it != inUse.end()) {
            if (auto pixels = it->second.pixels.lock()) {
                Image image;
                image.m_pixels = std::move(pixels);
                image.m_scale = it->second.scale;
                image.m_caps = it->second.caps;
                return image;
            }
            inUse.erase(it);
        }
        return std::nullopt;
    }
    // emplace leaves an existing kept entry as it is, while a weak entry is overwritten.
    void keep(std::string_view name, const Image& image) {
        if (isLarge(image))
            inUse[std::string(name)] = Weak{image.m_pixels, image.m_scale, image.m_caps};
        else
            kept.emplace(std::string(name), image);
    }
    void clear() {
        kept.clear();
        inUse.clear();
    }
};

std::optional<Image> Image::named(std::string_view name, const ImageLookup& lookup) {
    return findNamed(name, lookup);
}

// The lock is not held while files are read and decoded, so other threads' look-ups are not
// stalled. The look-up is copied under the lock for that reason.
std::optional<Image> Image::named(std::string_view name) {
    auto& cache = NamedImageCache::shared();
    ImageLookup lookup;
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.find(name)) return found;
        lookup = cache.lookup;
    }
    auto found = findNamed(name, lookup);
    if (found) {
        std::lock_guard lock(cache.mutex);
        // Another thread may have found it meanwhile: its pixels are the ones to share.
        if (auto first = cache.find(name)) return first;
        cache.keep(name, *found);
    }
    return found;
}

// Clearing drops only the cache's hold. Images already handed out keep their pixels.
void Image::setDefaultLookup(ImageLookup lookup) {
    auto& cache = NamedImageCache::shared();
    std::lock_guard lock(cache.mutex);
    // Each launch sets its device's look-up again; the same one keeps what was found with it.
    if (lookup == cache.lookup) return;
    cache.lookup = std::move(lookup);
    cache.clear();
}

ImageLookup Image::defaultLookup() {
    auto& cache = NamedImageCache::shared();
    std::lock_guard lock(cache.mutex);
    return cache.lookup;
}

Size Image::size() const {
    if (isNull()) return {};
    // 200 pixels at scale 2 are 100 points.
    return {pixelWidth() / m_scale, pixelHeight() / m_scale};
}

int Image::pixelWidth() const {
    return m_pixels ? cairo_image_surface_get_width(m_pixels->surface) : 0;
}
int Image::pixelHeight() const {
    return m_pixels ? cairo_image_surface_get_height(m_pixels->surface) : 0;
}

// The copy shares the same pixels. A scale that is not positive leaves the old one.
Image Image::withScale(double scale) const {
    Image copy = *this;
    if (scale > 0) copy.m_scale = scale;
    return copy;
}

PixelRGBA Image::pixel(int x, int y) const {
    if (isNull() || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    cairo_surface_t* s = m_pixels->surface;
    // Flushed so that drawing still pending on the surface is included in what is read.
    cairo_surface_flush(s);
    const unsigned char* row =
        cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    const bool opaque = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
    const unsigned a = opaque ? 255 : v >> 24;
    unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    if (a == 0) return {0, 0, 0, 0};
    // Cairo stores premultiplied colour, and this division undoes it with rounding. With a = 128
    // and a stored r of 64, (16320 + 64) / 128 gives 128.
    if (a < 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
    }
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(a)};
}

// The caps leave a 1-point middle to stretch. At width 20 with a left cap of 8, the right cap is
// 11. A left cap of 30 is clamped to 19, leaving a right cap of 0.
Image Image::stretchable(int leftCapWidth, int topCapHeight) const {
    Image copy = *this;
    if (isNull()) return copy;
    const Size s = size();
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = std::min<double>(leftCapWidth, std::max(0.0, s.width - 1));
        caps.right = std::max(0.0, s.width - caps.left - 1);
    }
    if (topCapHeight > 0) {
        caps.top = std::min<double>(topCapHeight, std::max(0.0, s.height - 1));
        caps.bottom = std::max(0.0, s.height - caps.top - 1);
    }
    copy.m_caps = caps;
    return copy;
}

Image Image::resizable(const EdgeInsets& capInsets) const {
    Image copy = *this;
    if (isNull()) return copy;
    const Size s = size();
    EdgeInsets c = capInsets;
    // Each far cap is clamped to what the near one leaves. At width 20, left 15 and right 10, the
    // right cap becomes 5.
    c.left = std::clamp(c.left, 0.0, s.width);
    c.right = std::clamp(c.right, 0.0, s.width - c.left);
    c.top = std::clamp(c.top, 0.0, s.height);
    c.bottom = std::clamp(c.bottom, 0.0, s.height - c.top);
    copy.m_caps = c;
    return copy;
}

fnd::Result<std::string> Image::encodePNG() const {
    if (isNull() || pixelWidth() == 0 || pixelHeight() == 0)
        return fnd::fail(imageError(ImageError::EncodeFailed, "An empty image has no PNG form."));
    std::string out;
    if (cairo_surface_write_to_png_stream(m_pixels->surface, appendToString, &out) != CAIRO_STATUS_SUCCESS)
        return fnd::fail(imageError(ImageError::EncodeFailed, "The image could not be encoded as PNG."));
    return out;
}

fnd::Status Image::writePNG(const std::filesystem::path& path) const {
    auto png = encodePNG();
    if (!png) return fnd::fail(png.error());
    // Written to the file atomically.
    return fnd::writeFileAtomically(path, *png);
}

cairo_surface_t* Image::cairoSurface() const {
    return m_pixels ? m_pixels->surface : nullptr;
}

// Takes ownership of the surface. On failure it is destroyed and a null Image is returned. Only
// image surfaces are accepted, because the pixel accessors use Cairo's image-surface calls.
Image Image::adoptCairoSurface(cairo_surface_t* surface, double scale) {
    Image img;
    if (!surface) return img;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_destroy(surface);
        return img;
    }
    img.m_pixels = std::make_shared<Pixels>(surface);
    img.m_scale = scale > 0 ? scale : 1;
    return img;
}

} // namespace gfx
