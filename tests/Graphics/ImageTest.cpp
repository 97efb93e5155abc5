/*
 * Tests gfx::Image across several areas. It covers pixel dimensions at a scale, PNG encode and
 * decode, JPEG decoding, and error codes for unrecognised, truncated or oversized data. It also
 * covers scale parsing from file names, and named look-up by folder, scale and idiom, including
 * the process-wide default look-up and the images it keeps. Further tests cover atomic PNG writes
 * and stretchable or nine-slice drawing through a Context. Images are made by filling a Context
 * and calling makeImage. The ImageFiles fixture gives each file test a fresh temporary directory.
 * Tests that set the default look-up reset it at the end, because it outlives the test.
 */
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/Context.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using gfx::Color;
using gfx::Context;
using gfx::Image;
using gfx::PixelRGBA;

// A plain image of one colour, drawn through a context.
Image solid(int w, int h, double scale, Color c) {
    // The Context size is in points, so w / scale points at that scale give exactly w by h pixels.
    Context ctx({w / scale, h / scale}, scale);
    ctx.setFillColor(c);
    ctx.fillRect({0, 0, w / scale, h / scale});
    return ctx.makeImage();
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the bytes unformatted; a file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each channel is compared within a tolerance, because JPEG is lossy and half-alpha colours round.
void expectNear(PixelRGBA p, PixelRGBA q, int tolerance) {
    EXPECT_NEAR(p.r, q.r, tolerance);
    EXPECT_NEAR(p.g, q.g, tolerance);
    EXPECT_NEAR(p.b, q.b, tolerance);
    EXPECT_NEAR(p.a, q.a, tolerance);
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so it needs the
        // writable, null-terminated buffer of templ; it returns null on failure.
        std::string templ = (fs::temp_directory_path() / "vantle-image-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(templ.data()));
        m_dir = templ;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // An ASSERT inside this void helper returns only from the helper; the calling test goes on.
    void write(const std::string& name, const Image& img) { ASSERT_TRUE(img.writePNG(m_dir / name)); }
    fs::path m_dir;
};

TEST(Image, BlankHasWholePixelsAtItsScale) {
    // 10.5 points at scale 2 gives 21 pixels and 3 gives 6. A blank image is all zero pixels, and
    // a null image has zero size and returns a zero pixel for any read.
    const Image img = Image::blank({10.5, 3}, 2);
    EXPECT_EQ(img.pixelWidth(), 21);
    EXPECT_EQ(img.pixelHeight(), 6);
    EXPECT_EQ(img.size(), gfx::Size(10.5, 3));
    EXPECT_EQ(img.pixel(0, 0), PixelRGBA{});
    EXPECT_TRUE(Image().isNull());
    EXPECT_EQ(Image().size(), gfx::Size());
    EXPECT_EQ(Image().pixel(0, 0), PixelRGBA{});
}

TEST(Image, PNGRoundTripKeepsPixels) {
    const Image img = solid(4, 3, 1, Color(1, 0.5, 0, 0.5));
    const auto png = img.encodePNG();
    ASSERT_TRUE(png);
    // Decoding takes the scale from the caller: 4 by 3 pixels at scale 2 are 2 by 1.5 points, and
    // half-intensity channels come back as about 128.
    const auto back = Image::decode(*png, 2);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 4);
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->size(), gfx::Size(2, 1.5));
    expectNear(back->pixel(3, 2), {255, 128, 0, 128}, 2);
    // A read outside the pixel bounds returns the zero pixel instead of failing.
    EXPECT_EQ(back->pixel(4, 0), PixelRGBA{}); // outside
}

TEST(Image, DecodesJPEG) {
    // VANTLE_TEST_DATA is a macro naming the folder of test files. JPEG tolerances are wider
    // because the format is lossy.
    const auto img = Image::load(fs::path(VANTLE_TEST_DATA) / "red_blue.jpg");
    ASSERT_TRUE(img) << img.error().describe();
    EXPECT_EQ(img->pixelWidth(), 16);
    EXPECT_EQ(img->pixelHeight(), 8);
    expectNear(img->pixel(2, 4), {255, 0, 0, 255}, 12);
    expectNear(img->pixel(13, 4), {0, 0, 255, 255}, 12);
    const auto gray = Image::load(fs::path(VANTLE_TEST_DATA) / "gray.jpg");
    ASSERT_TRUE(gray);
    expectNear(gray->pixel(4, 4), {128, 128, 128, 255}, 3);
}

TEST(Image, BadDataIsAnErrorNotACrash) {
    struct Case {
        const char* name;
        std::string bytes;
        gfx::ImageError code;
    };
    const std::string jpeg = readAll(fs::path(VANTLE_TEST_DATA) / "red_blue.jpg");
    const std::string png = *solid(8, 8, 1, Color::black()).encodePNG();
    // Bytes with no known signature are UnknownFormat. A known signature followed by too little
    // data is Corrupt.
    const Case cases[] = {
        {"empty", "", gfx::ImageError::UnknownFormat},
        {"text", "not an image at all", gfx::ImageError::UnknownFormat},
        {"truncated PNG", png.substr(0, png.size() / 2), gfx::ImageError::Corrupt},
        {"PNG signature only", png.substr(0, 8), gfx::ImageError::Corrupt},
        {"truncated JPEG header", jpeg.substr(0, 20), gfx::ImageError::Corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = Image::decode(c.bytes);
        ASSERT_FALSE(img);
        // The error carries a domain and a numeric code, so the enum is cast to long for the
        // comparison.
        EXPECT_EQ(img.error().domain, gfx::kImageErrorDomain);
        EXPECT_EQ(img.error().code, static_cast<long>(c.code));
    }
    EXPECT_FALSE(Image::load("/nonexistent/dir/image.png"));
}

// A picture cut short is damaged, not an image with grey rows made up for the missing data.
TEST(Image, TruncatedJPEGIsCorrupt) {
    const std::string jpeg = readAll(fs::path(VANTLE_TEST_DATA) / "red_blue.jpg");
    ASSERT_TRUE(Image::decode(jpeg));
    // Removing 2, 40 or 200 bytes from the end must each be reported as Corrupt.
    for (std::size_t cut : {2, 40, 200}) {
        SCOPED_TRACE(cut);
        const auto partial = Image::decode(jpeg.substr(0, jpeg.size() - cut));
        ASSERT_FALSE(partial);
        EXPECT_EQ(partial.error().code, static_cast<long>(gfx::ImageError::Corrupt));
    }
}

// A header that declares a huge picture is refused before any pixel is allocated: a few bytes
// (a downloaded avatar) must not make the decoder fill gigabytes.
TEST(Image, PixelCountIsCapped) {
    // Builds a minimal JPEG byte string that declares the given size, height first and then width,
    // each as two big-endian bytes, with no scan data after the header.
    auto jpegOf = [](unsigned width, unsigned height) {
        std::string b = "\xFF\xD8\xFF\xDB";
        b += std::string("\x00\x43\x00", 3) + std::string(64, '\x01');
        b += std::string("\xFF\xC0\x00\x0B\x08", 5);
        for (unsigned v : {height, width}) {
            b += static_cast<char>(v >> 8);
            b += static_cast<char>(v & 0xFF);
        }
        b += std::string("\x01\x01\x11\x00", 4);
        b += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
        return b;
    };
    // Builds a PNG signature and header chunk, with width and height each as four big-endian bytes
    // and no image data after them.
    auto pngOf = [](unsigned width, unsigned height) {
        std::string b = "\x89PNG\r\n\x1a\n";
        b += std::string("\x00\x00\x00\x0DIHDR", 8);
        for (unsigned v : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                b += static_cast<char>((v >> shift) & 0xFF);
        b += std::string("\x08\x06\x00\x00\x00", 5) + std::string(4, '\0');
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cap passes 4096 * 4096 = 16,777,216 pixels. Going one over in the product fails as
    // TooLarge whatever the shape: 4097 x 4096, 1 x 16777217, and 65500 x 300 = 19,650,000.
    const Case cases[] = {
        {"JPEG 32767 x 32767", jpegOf(32767, 32767)},    {"JPEG 4097 x 4096", jpegOf(4097, 4096)},
        {"JPEG 65500 x 300", jpegOf(65500, 300)},        {"PNG 32767 x 32767", pngOf(32767, 32767)},
        {"PNG 1 x 16777217", pngOf(1, 4096 * 4096 + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = Image::decode(c.bytes);
        ASSERT_FALSE(img);
        EXPECT_EQ(img.error().code, static_cast<long>(gfx::ImageError::TooLarge));
    }
    // At the cap the header passes; this data then ends early and is damaged.
    const auto atCap = Image::decode(jpegOf(4096, 4096));
    ASSERT_FALSE(atCap);
    EXPECT_EQ(atCap.error().code, static_cast<long>(gfx::ImageError::Corrupt));
}

TEST(Image, ScaleFromFileName) {
    struct Case {
        const char* name;
        double scale;
    };
    // Only @ followed by digits and x, just before the extension or a ~ suffix in the last path
    // part, sets the scale. A folder name, @x without a digit, or a plain @ gives 1.
    const Case cases[] = {
        {"a.png", 1},   {"a@2x.png", 2},     {"a@2x~iPad.png", 2}, {"login_bg-568h@2x.png", 2},
        {"a@x.png", 1}, {"dir@2x/a.png", 1}, {"a@3x.jpg", 3},      {"mail@example.png", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Image::scaleFromFileName(c.name), c.scale) << c.name;
}

// The cases show these look-up rules. Without an extension, .png is tried. At scale 2, the @2x
// file wins. For the Pad idiom, the ~iPad file at scale 1 wins over @2x. Otherwise the plain file
// is used. An explicit @2x name keeps scale 2 even when looking up at scale 1. A name going up a
// folder, or an empty name, finds nothing.
TEST_F(ImageFiles, NamedPrefersVariantsOfTheDevice) {
    write("foo.png", solid(4, 4, 1, Color(1, 0, 0)));
    write("foo@2x.png", solid(8, 8, 1, Color(0, 1, 0)));
    write("foo~iPad.png", solid(6, 6, 1, Color(0, 0, 1)));
    write("bar.png", solid(2, 2, 1, Color::black()));
    struct Case {
        const char* name;
        double scale;
        gfx::Idiom idiom;
        int expectedPixels; // width of the file that should be found; 0: none
        double expectedScale;
    };
    const Case cases[] = {
        {"foo", 2, gfx::Idiom::Phone, 8, 2},
        {"foo.png", 2, gfx::Idiom::Phone, 8, 2},
        {"foo", 1, gfx::Idiom::Phone, 4, 1},
        {"foo.png", 2, gfx::Idiom::Pad, 6, 1},
        {"bar", 2, gfx::Idiom::Pad, 2, 1},
        {"foo@2x.png", 1, gfx::Idiom::Phone, 8, 2},
        {"missing.png", 2, gfx::Idiom::Phone, 0, 0},
        {"../foo.png", 2, gfx::Idiom::Phone, 0, 0},
        {"", 2, gfx::Idiom::Phone, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = Image::named(c.name, gfx::ImageLookup{{m_dir}, c.scale, c.idiom});
        if (c.expectedPixels == 0) {
            EXPECT_FALSE(img);
            continue;
        }
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), c.expectedPixels);
        EXPECT_EQ(img->scale(), c.expectedScale);
    }
}

TEST_F(ImageFiles, DefaultLookupKeepsFoundImages) {
    write("kept.png", solid(3, 3, 1, Color::black()));
    // named() without a look-up uses this process-wide default and keeps what it finds, so two
    // look-ups share pixels. Setting an empty look-up drops the kept images, and the file is no
    // longer found.
    Image::setDefaultLookup({{m_dir}, 2, gfx::Idiom::Phone});
    const auto a = Image::named("kept.png");
    const auto b = Image::named("kept.png");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->sharesPixelsWith(*b));
    Image::setDefaultLookup({});
    EXPECT_FALSE(Image::named("kept.png"));
}

// Whether a surface is still alive, told by a mark that its destruction clears.
struct LifeMark {
    // Cairo calls the destroy callback with the stored pointer when the surface is destroyed,
    // which clears the mark. The bool must therefore outlive the surface.
    static void attach(const Image& img, bool& alive) {
        // Cairo identifies the user-data slot by the key's address, so the key must be static to
        // stay the same for every call.
        static cairo_user_data_key_t key;
        alive = true;
        cairo_surface_set_user_data(img.cairoSurface(), &key, &alive,
                                    [](void* p) { *static_cast<bool*>(p) = false; });
    }
};

TEST_F(ImageFiles, LargeNamedImagesAreKeptOnlyWhileInUse) {
    struct Case {
        const char* name;
        int side;   // pixels
        bool large; // more pixel bytes than are kept for the process
    };
    // At 4 bytes per pixel the sides give 14,400, 250,000, 360,000 and 1,638,400 bytes. By these
    // flags, the kept limit lies between 250,000 and 360,000 bytes.
    const Case cases[] = {
        {"icon.png", 60, false},
        {"bar.png", 250, false}, // 250 KB of pixels
        {"cover.png", 300, true},
        {"page.png", 640, true},
    };
    Image::setDefaultLookup({{m_dir}, 2, gfx::Idiom::Phone});
    // One mark a case, alive until the end (the kept images go with the last look-up change).
    bool marks[std::size(cases)] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, solid(c.side, c.side, 1, Color::black()));
        // The pointer difference gives the index of this case, so each case has its own mark.
        bool& alive = marks[&c - cases];
        {
            const auto shown = Image::named(c.name);
            ASSERT_TRUE(shown);
            LifeMark::attach(*shown, alive);
            // While shown, every look-up shares its pixels.
            const auto again = Image::named(c.name);
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->sharesPixelsWith(*shown));
        }
        // Once both handles are gone, a small image's surface lives on in the kept images, while a
        // large one's is destroyed.
        EXPECT_EQ(alive, !c.large);
        // Asked for again, a large image is found again, whole.
        const auto back = Image::named(c.name);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixelWidth(), c.side);
        EXPECT_EQ(back->pixel(c.side - 1, c.side - 1), (PixelRGBA{0, 0, 0, 255}));
    }
    Image::setDefaultLookup({});
}

TEST_F(ImageFiles, SettingTheSameLookupAgainKeepsFoundImages) {
    write("kept.png", solid(3, 3, 1, Color::black()));
    // Setting an equal look-up keeps the found images. A different scale, idiom or folder list
    // drops them, so the next look-up decodes afresh and shares no pixels.
    const gfx::ImageLookup phone{{m_dir}, 2, gfx::Idiom::Phone};
    Image::setDefaultLookup(phone);
    const auto first = Image::named("kept.png");
    ASSERT_TRUE(first);
    // Every launch sets its device's look-up again.
    Image::setDefaultLookup(gfx::ImageLookup{{m_dir}, 2, gfx::Idiom::Phone});
    const auto again = Image::named("kept.png");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->sharesPixelsWith(*first));

    const struct {
        const char* name;
        gfx::ImageLookup lookup;
    } others[] = {
        {"another scale", {{m_dir}, 1, gfx::Idiom::Phone}},
        {"another idiom", {{m_dir}, 2, gfx::Idiom::Pad}},
        {"another folder too", {{m_dir, m_dir / "more"}, 2, gfx::Idiom::Phone}},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        // Setting the phone look-up again at the start of each case makes kept come from the phone
        // look-up, not from the previous case's one.
        Image::setDefaultLookup(phone);
        const auto kept = Image::named("kept.png");
        Image::setDefaultLookup(o.lookup);
        const auto found = Image::named("kept.png");
        ASSERT_TRUE(kept && found);
        EXPECT_FALSE(found->sharesPixelsWith(*kept));
    }
    Image::setDefaultLookup({});
}

TEST_F(ImageFiles, WritePNGReplacesAtomically) {
    const fs::path p = m_dir / "out.png";
    // The second, larger write must replace the first whole; writing a null image fails.
    ASSERT_TRUE(solid(2, 2, 1, Color::white()).writePNG(p));
    ASSERT_TRUE(solid(5, 5, 1, Color::white()).writePNG(p));
    const auto back = Image::load(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 5);
    EXPECT_FALSE(Image().writePNG(m_dir / "null.png"));
}

// Five columns: two red, one green (the stretchable one), two blue.
Image capsImage(double scale) {
    Context ctx({5, 3}, scale);
    ctx.setFillColor(Color(1, 0, 0));
    ctx.fillRect({0, 0, 2, 3});
    ctx.setFillColor(Color(0, 1, 0));
    ctx.fillRect({2, 0, 1, 3});
    ctx.setFillColor(Color(0, 0, 1));
    ctx.fillRect({3, 0, 2, 3});
    return ctx.makeImage();
}

TEST(Image, StretchableCapsLeaveOneStretchablePoint) {
    // stretchable(2, 0) sets the left cap to 2 and the right cap to 5 - 2 - 1 = 2, leaving one
    // column to stretch; a top cap of 0 means no vertical caps.
    const Image img = capsImage(1).stretchable(2, 0);
    ASSERT_TRUE(img.capInsets());
    EXPECT_EQ(*img.capInsets(), gfx::EdgeInsets(0, 2, 0, 2));
    // Caps larger than the image leave the last column to stretch.
    EXPECT_EQ(*capsImage(1).stretchable(9, 9).capInsets(), gfx::EdgeInsets(2, 4, 0, 0));

    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Context ctx({20, 6}, scale);
        // Drawn 20 points wide, x 0..2 stays red, x 2..18 is the one green column stretched, and x
        // 18..20 is blue; the height scales from 3 to 6.
        ctx.drawImage(img, {0, 0, 20, 6});
        const Image out = ctx.makeImage();
        const auto at = [&](double xPt, double yPt) {
            // Converts a position in points to pixels at this scale, so the same checks apply at
            // both scales.
            return out.pixel(static_cast<int>(xPt * scale), static_cast<int>(yPt * scale));
        };
        const PixelRGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
        expectNear(at(0, 0), red, 0);
        expectNear(at(1.5, 5.5), red, 0);
        expectNear(at(2, 3), green, 0);
        expectNear(at(10, 1), green, 0);
        expectNear(at(17.5, 5.5), green, 0);
        expectNear(at(18, 0), blue, 0);
        expectNear(at(19.5, 5.5), blue, 0);
    }
}

TEST(Image, StretchableAt2xStretchesOnePoint) {
    // At scale 2 the caps are in points: 2 points (4 pixels) each side, the middle point stretches.
    const Image img = capsImage(2).stretchable(2, 0);
    EXPECT_EQ(img.size(), gfx::Size(5, 3));
    Context ctx({40, 3}, 2);
    ctx.drawImage(img, {0, 0, 40, 3});
    const Image out = ctx.makeImage();
    // At scale 2 the 2-point caps are 4 pixels each, so in the 80-pixel output pixels 0..3 are
    // red, 4..75 are green and 76..79 are blue.
    expectNear(out.pixel(3, 2), {255, 0, 0, 255}, 0);
    expectNear(out.pixel(4, 2), {0, 255, 0, 255}, 0);
    expectNear(out.pixel(75, 2), {0, 255, 0, 255}, 0);
    expectNear(out.pixel(76, 2), {0, 0, 255, 255}, 0);
}

TEST(Image, NineSliceKeepsCornersWhenShrunk) {
    // Caps wider than the target shrink in proportion instead of overlapping.
    const Image img = capsImage(1).resizable({0, 2, 0, 2});
    Context ctx({2, 3}, 1);
    ctx.drawImage(img, {0, 0, 2, 3});
    const Image out = ctx.makeImage();
    expectNear(out.pixel(0, 1), {255, 0, 0, 255}, 0);
    expectNear(out.pixel(1, 1), {0, 0, 255, 255}, 0);
}

TEST(Image, DrawnScaledIntoARect) {
    Context src({2, 2}, 1);
    src.setFillColor(Color(1, 0, 0));
    src.fillRect({0, 0, 1, 2});
    src.setFillColor(Color(0, 0, 1));
    src.fillRect({1, 0, 1, 2});
    const Image img = src.makeImage();
    Context ctx({20, 10}, 1);
    ctx.drawImage(img, {0, 0, 20, 10});
    const Image out = ctx.makeImage();
    // The source is scaled tenfold, so x 2 falls in the red half (0..10) and x 17 falls in the
    // blue half (10..20).
    expectNear(out.pixel(2, 5), {255, 0, 0, 255}, 0);
    expectNear(out.pixel(17, 5), {0, 0, 255, 255}, 0);
    // Edges stay sharp: padding, not fading into transparency.
    EXPECT_EQ(out.pixel(0, 0).a, 255);
    EXPECT_EQ(out.pixel(19, 9).a, 255);
}

} // namespace
