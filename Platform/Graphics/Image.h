// Images: decoded pixels (premultiplied ARGB, shared and never changed once made) with a scale, so
// that an "@2x" image of 40x40 pixels is 20x20 points; optional stretchable caps; PNG and JPEG in,
// PNG out; look-up by name with "@2x" and "~iPad" variants. Any thread; copies share the pixels.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

// One pixel, not premultiplied.
struct PixelRGBA {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const PixelRGBA&) const = default;
};

enum class Idiom { Phone, Pad };

// Where named images are looked for and which variants fit the device.
struct ImageLookup {
    std::vector<std::filesystem::path> directories;
    double scale = 2;           // the device scale: "@2x" files are preferred at 2 and above
    Idiom idiom = Idiom::Phone; // "~iPad" files are preferred on a pad
    bool operator==(const ImageLookup&) const = default;
};

// Error domain of image decoding and encoding.
inline constexpr const char* kImageErrorDomain = "VantleImageErrorDomain";
enum class ImageError { Unreadable = 1, UnknownFormat = 2, Corrupt = 3, EncodeFailed = 4, TooLarge = 5 };

// No picture of this application comes near this many pixels; a header declaring more is refused
// before anything is allocated (a few bytes could otherwise ask for gigabytes).
inline constexpr std::int64_t kMaxDecodedImagePixels = 4096LL * 4096;

class Image {
public:
    Image() = default; // the null image: no pixels, size zero

    // Transparent pixels for a size in points at a scale (whole pixels, rounded up).
    static Image blank(Size points, double scale = 1);
    // PNG or JPEG bytes (told apart by their signature). Data cut short is Corrupt, not an image
    // with made-up rows; more than kMaxDecodedImagePixels is TooLarge.
    static fnd::Result<Image> decode(std::string_view bytes, double scale = 1);
    // A file; its scale comes from its name ("a@2x.png" is at 2, "a@2x~iPad.png" too).
    static fnd::Result<Image> load(const std::filesystem::path& path);
    static double scaleFromFileName(std::string_view fileName);

    // A named image ("bar.png" or "bar"; PNG is assumed without an extension). On a pad
    // "bar~iPad" variants come first; at scale 2 "@2x" files come before plain ones. A name that
    // already carries "@2x" or "~iPad" is taken as it stands. Found images are kept for reuse:
    // small ones (bars, buttons, icons) for the process, large ones (more than
    // kMaxKeptNamedImageBytes of pixels: covers, help pages) only while something holds them; the
    // decoded pixels of both are kept on disk between launches (DecodedImageCache).
    static std::optional<Image> named(std::string_view name, const ImageLookup& lookup);
    static std::optional<Image> named(std::string_view name); // with the default look-up
    static void setDefaultLookup(ImageLookup lookup);         // a different one also forgets kept images
    static ImageLookup defaultLookup();

    bool isNull() const { return !m_pixels; }
    explicit operator bool() const { return !isNull(); }
    Size size() const; // points
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return m_scale; }
    Image withScale(double scale) const;

    // Pixel at (x, y) in pixels; a transparent pixel outside the image.
    PixelRGBA pixel(int x, int y) const;

    // The platform's stretchable image: left and top caps in points; the right cap is what is left
    // after the left cap and one stretchable point, the same for the bottom. A cap of 0 means that
    // direction stretches as a whole.
    Image stretchable(int leftCapWidth, int topCapHeight) const;
    // Caps on every side; the part between them stretches.
    Image resizable(const EdgeInsets& capInsets) const;
    const std::optional<EdgeInsets>& capInsets() const { return m_caps; }

    fnd::Result<std::string> encodePNG() const;
    fnd::Status writePNG(const std::filesystem::path& path) const; // atomic

    // Same pixels (not just equal ones).
    bool sharesPixelsWith(const Image& o) const { return m_pixels == o.m_pixels; }

    // The pixels for drawing code (the context and the text library); never change them.
    cairo_surface_t* cairoSurface() const;
    // Takes over one reference to an image surface (ARGB32 or RGB24).
    static Image adoptCairoSurface(cairo_surface_t* surface, double scale);

    // Pixels above this size are kept by the named-image look-up only while in use.
    static constexpr std::int64_t kMaxKeptNamedImageBytes = 256 * 1024;

private:
    friend struct NamedImageCache;
    struct Pixels;
    std::shared_ptr<Pixels> m_pixels;
    double m_scale = 1;
    std::optional<EdgeInsets> m_caps;
};

} // namespace gfx
