#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gfx::DecodedImageCache;
using gfx::Image;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A picture of `format` whose every pixel differs from its neighbours, with every level of
// transparency in the ARGB one, so a misplaced row or a lost premultiplication shows.
Image pattern(cairo_format_t format, int width, int height, std::uint32_t seed) {
    cairo_surface_t* s = cairo_image_surface_create(format, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = format == CAIRO_FORMAT_ARGB32 ? (x + y * 7) & 0xFF : 0xFF;
            const std::uint32_t r = (x * 3 + seed) % 256 * a / 255;
            const std::uint32_t g = (y * 5 + seed) % 256 * a / 255;
            const std::uint32_t b = (x ^ y) % 256 * a / 255;
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return Image::adoptCairoSurface(s, 1);
}

std::string pngOf(const Image& img) {
    auto png = img.encodePNG();
    EXPECT_TRUE(png);
    return png ? *png : std::string();
}

// The first byte of an image's rows (the blue of its top left pixel).
std::uint8_t firstByte(const Image& img) {
    cairo_surface_flush(img.cairoSurface());
    return cairo_image_surface_get_data(img.cairoSurface())[0];
}

// Field offsets of an entry's header, as a damaged disk or an older build would leave them.
constexpr std::size_t kVersionAt = 8, kWidthAt = 20, kHeightAt = 24, kDigestAt = 32, kChecksumAt = 96,
                      kRowsAt = 128;

// Flips the lowest bit of the first byte of an entry's rows, its header left whole and its rows'
// checksum made to match: an entry as whole as the one written, with other pixels.
void markRows(const fs::path& entry) {
    std::string bytes = readAll(entry);
    ASSERT_GT(bytes.size(), kRowsAt);
    bytes[kRowsAt] ^= 1;
    const auto checksum = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data() + kRowsAt), bytes.size() - kRowsAt));
    std::memcpy(bytes.data() + kChecksumAt, &checksum, sizeof checksum);
    writeAll(entry, bytes);
}

// Every pixel, as Cairo holds it (premultiplied), and the format, size and scale.
void expectSamePixels(const Image& got, const Image& want) {
    ASSERT_FALSE(got.isNull());
    cairo_surface_t* g = got.cairoSurface();
    cairo_surface_t* w = want.cairoSurface();
    ASSERT_EQ(cairo_image_surface_get_format(g), cairo_image_surface_get_format(w));
    ASSERT_EQ(got.pixelWidth(), want.pixelWidth());
    ASSERT_EQ(got.pixelHeight(), want.pixelHeight());
    EXPECT_EQ(got.scale(), want.scale());
    cairo_surface_flush(g);
    cairo_surface_flush(w);
    const std::size_t rowBytes = static_cast<std::size_t>(got.pixelWidth()) * 4;
    int differing = 0;
    for (int y = 0; y < got.pixelHeight(); ++y) {
        const unsigned char* a = cairo_image_surface_get_data(g) + y * cairo_image_surface_get_stride(g);
        const unsigned char* b = cairo_image_surface_get_data(w) + y * cairo_image_surface_get_stride(w);
        if (cairo_image_surface_get_format(g) == CAIRO_FORMAT_RGB24) {
            // The unused byte of an opaque pixel is no part of the picture.
            for (int x = 0; x < got.pixelWidth(); ++x) {
                std::uint32_t p, q;
                std::memcpy(&p, a + x * 4, 4);
                std::memcpy(&q, b + x * 4, 4);
                differing += (p & 0xFFFFFF) != (q & 0xFFFFFF);
            }
        } else {
            differing += std::memcmp(a, b, rowBytes) != 0;
        }
    }
    EXPECT_EQ(differing, 0);
}

// Every file and link below the folder (links not followed), with the bytes of each file; the
// application's log, which a home's "Library" holds, is left out.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().filename() == "vantle.log") continue;
        const auto status = e.symlink_status();
        if (fs::is_symlink(status))
            files[e.path().lexically_relative(folder).string()] = "-> " + fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(status))
            files[e.path().lexically_relative(folder).string()] = readAll(e.path());
    }
    return files;
}

std::vector<fs::path> entriesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".pixels") out.push_back(e.path());
    return out;
}

class DecodedImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vantle-decoded-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(templ.data()));
        m_dir = fs::canonical(templ);
        fs::create_directories(m_dir / "images");
        fs::create_directories(m_dir / "Caches");
        m_lookup = {{m_dir / "images"}, 2, gfx::Idiom::Phone};
    }
    void TearDown() override {
        DecodedImageCache::waitForWrites();
        DecodedImageCache::setFolder({});
        fs::remove_all(m_dir);
    }

    // A fresh folder of entries, as a home's caches folder holds it before the first launch.
    fs::path useFreshFolder(const std::string& name) {
        const fs::path folder = m_dir / "Caches" / name;
        DecodedImageCache::setFolder(folder);
        return folder;
    }
    void putImage(const std::string& name, const std::string& bytes) {
        writeAll(m_dir / "images" / name, bytes);
    }
    // A look-up as a new process makes it: nothing is kept in memory between two of these.
    std::optional<Image> lookUp(const std::string& name) { return Image::named(name, m_lookup); }
    // Whether a look-up of the image takes its pixels from the entry: a mark put into the entry's
    // rows shows in what is found. The entry is as before afterwards.
    bool readsEntry(const std::string& name, const fs::path& entry) {
        const auto plain = lookUp(name);
        markRows(entry);
        const auto marked = lookUp(name);
        markRows(entry);
        return plain && marked && firstByte(*marked) == (firstByte(*plain) ^ 1);
    }

    fs::path m_dir;
    gfx::ImageLookup m_lookup;
};

struct Source {
    const char* name;
    std::function<std::string()> bytes;
};

const std::vector<Source>& sources() {
    static const std::vector<Source> list = {
        {"translucent@2x.png", [] { return pngOf(pattern(CAIRO_FORMAT_ARGB32, 300, 211, 1)); }},
        {"opaque.png", [] { return pngOf(pattern(CAIRO_FORMAT_RGB24, 97, 64, 2)); }},
        {"photo.jpg", [] { return readAll(fs::path(VANTLE_TEST_DATA) / "red_blue.jpg"); }},
    };
    return list;
}

TEST_F(DecodedImageCacheTest, NextLaunchReadsTheKeptPixelsInsteadOfDecoding) {
    for (const auto& source : sources()) {
        SCOPED_TRACE(source.name);
        const std::string bytes = source.bytes();
        putImage(source.name, bytes);
        const fs::path folder = useFreshFolder(source.name);
        const auto decoded = Image::decode(bytes, Image::scaleFromFileName(source.name));
        ASSERT_TRUE(decoded);

        const auto first = lookUp(source.name);
        ASSERT_TRUE(first);
        expectSamePixels(*first, *decoded);

        DecodedImageCache::waitForWrites();
        const auto entries = entriesIn(folder);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], DecodedImageCache::entryFile(folder, m_dir / "images" / source.name, bytes));
        const auto second = lookUp(source.name);
        ASSERT_TRUE(second);
        expectSamePixels(*second, *decoded);
        EXPECT_FALSE(second->sharesPixelsWith(*first));
        EXPECT_TRUE(readsEntry(source.name, entries[0]));
    }
}

void bumpField(const fs::path& entry, std::size_t at) {
    std::string bytes = readAll(entry);
    std::int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    ++v;
    std::memcpy(bytes.data() + at, &v, 4);
    writeAll(entry, bytes);
}

TEST_F(DecodedImageCacheTest, DamagedEntryIsDecodedFromItsSourceAndWrittenAgain) {
    const std::string bytes = pngOf(pattern(CAIRO_FORMAT_ARGB32, 300, 211, 3));
    const auto decoded = Image::decode(bytes, 2);
    ASSERT_TRUE(decoded);
    // A whole entry of another picture, to be found under this picture's name.
    putImage("other@2x.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 300, 211, 4)));
    const fs::path otherFolder = useFreshFolder("other");
    ASSERT_TRUE(lookUp("other@2x.png"));
    DecodedImageCache::waitForWrites();
    ASSERT_EQ(entriesIn(otherFolder).size(), 1u);
    const std::string otherEntry = readAll(entriesIn(otherFolder)[0]);
    putImage("cover@2x.png", bytes);

    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"empty", [](const fs::path& e) { fs::resize_file(e, 0); }},
        {"header only", [](const fs::path& e) { fs::resize_file(e, 128); }},
        {"cut short by one byte", [](const fs::path& e) { fs::resize_file(e, fs::file_size(e) - 1); }},
        {"one byte too many", [](const fs::path& e) { fs::resize_file(e, fs::file_size(e) + 1); }},
        {"zero-filled at its size",
         [](const fs::path& e) { writeAll(e, std::string(fs::file_size(e), '\0')); }},
        {"wrong magic",
         [](const fs::path& e) {
             std::string b = readAll(e);
             b[0] ^= 0x20;
             writeAll(e, b);
         }},
        {"another format version", [](const fs::path& e) { bumpField(e, kVersionAt); }},
        {"width larger than the rows", [](const fs::path& e) { bumpField(e, kWidthAt); }},
        {"height larger than the rows", [](const fs::path& e) { bumpField(e, kHeightAt); }},
        {"another source's digest", [](const fs::path& e) { bumpField(e, kDigestAt); }},
        {"another picture's whole entry", [&](const fs::path& e) { writeAll(e, otherEntry); }},
        // What a failing disk leaves behind a sound header: the size is right, the pixels are not.
        {"a byte of its last row flipped",
         [](const fs::path& e) {
             std::string b = readAll(e);
             b[b.size() - 7] ^= 0x10;
             writeAll(e, b);
         }},
        {"a block of its rows zeroed",
         [](const fs::path& e) {
             std::string b = readAll(e);
             std::fill(b.begin() + kRowsAt + 4096, b.begin() + kRowsAt + 8192, '\0');
             writeAll(e, b);
         }},
        {"its rows' checksum changed", [](const fs::path& e) { bumpField(e, kChecksumAt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = useFreshFolder(c.name);
        ASSERT_TRUE(lookUp("cover@2x.png"));
        DecodedImageCache::waitForWrites();
        const auto entries = entriesIn(folder);
        ASSERT_EQ(entries.size(), 1u);
        // Marked first: pixels taken from the damaged entry would show the mark.
        markRows(entries[0]);
        c.damage(entries[0]);

        const auto fromSource = lookUp("cover@2x.png");
        ASSERT_TRUE(fromSource);
        expectSamePixels(*fromSource, *decoded);

        DecodedImageCache::waitForWrites();
        ASSERT_EQ(entriesIn(folder), entries);
        const auto rewritten = lookUp("cover@2x.png");
        ASSERT_TRUE(rewritten);
        expectSamePixels(*rewritten, *decoded);
        EXPECT_TRUE(readsEntry("cover@2x.png", entries[0]));
    }
}

TEST_F(DecodedImageCacheTest, ChangedSourceShowsItsOwnPixelsAndItsFormerEntryGoes) {
    const fs::path folder = useFreshFolder("changed");
    const std::string before = pngOf(pattern(CAIRO_FORMAT_ARGB32, 64, 48, 5));
    const std::string after = pngOf(pattern(CAIRO_FORMAT_ARGB32, 64, 48, 6));
    putImage("badge@2x.png", before);
    putImage("other@2x.png", before);
    ASSERT_TRUE(lookUp("badge@2x.png"));
    ASSERT_TRUE(lookUp("other@2x.png"));
    DecodedImageCache::waitForWrites();
    ASSERT_EQ(entriesIn(folder).size(), 2u);
    // An entry named as an earlier build named them (the content's digest alone) is never asked
    // for again.
    const fs::path unkeyed = folder / (std::string(64, 'a') + ".pixels");
    writeAll(unkeyed, readAll(entriesIn(folder)[0]));

    putImage("badge@2x.png", after);
    const auto changed = lookUp("badge@2x.png");
    ASSERT_TRUE(changed);
    expectSamePixels(*changed, *Image::decode(after, 2));
    DecodedImageCache::waitForWrites();
    // The new content's entry replaces the former one; another file of the former content keeps
    // its own.
    const fs::path afterEntry = DecodedImageCache::entryFile(folder, m_dir / "images/badge@2x.png", after);
    const fs::path otherEntry = DecodedImageCache::entryFile(folder, m_dir / "images/other@2x.png", before);
    auto kept = entriesIn(folder);
    std::sort(kept.begin(), kept.end());
    auto expected = std::vector<fs::path>{afterEntry, otherEntry};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(readsEntry("badge@2x.png", afterEntry));
    expectSamePixels(*lookUp("badge@2x.png"), *Image::decode(after, 2));

    // Back to the first content: decoded again, and its entry written again in place of the other.
    putImage("badge@2x.png", before);
    const auto restored = lookUp("badge@2x.png");
    ASSERT_TRUE(restored);
    expectSamePixels(*restored, *Image::decode(before, 2));
    DecodedImageCache::waitForWrites();
    const fs::path beforeEntry = DecodedImageCache::entryFile(folder, m_dir / "images/badge@2x.png", before);
    EXPECT_TRUE(fs::exists(beforeEntry));
    EXPECT_FALSE(fs::exists(afterEntry));
    EXPECT_TRUE(readsEntry("badge@2x.png", beforeEntry));
}

// What other programs may leave or do in the folder: an entry that is no regular file is decoded
// from its source at once (opening a pipe must not wait for a writer that never comes) and then
// written again as a file; a link is never followed, even to a whole entry; an entry cut short or
// emptied while its image is in use changes nothing in the image.
TEST_F(DecodedImageCacheTest, OutsideChangesToEntriesNeverHoldOrEndTheProcess) {
    const std::string bytes = pngOf(pattern(CAIRO_FORMAT_ARGB32, 200, 150, 10));
    const auto decoded = Image::decode(bytes, 2);
    ASSERT_TRUE(decoded);
    putImage("cover@2x.png", bytes);
    const fs::path elsewhere = m_dir / "elsewhere";
    fs::create_directories(elsewhere);

    const struct {
        const char* name;
        // Done to the entry before the look-up, or (when `whileInUse`) after it.
        std::function<void(const fs::path& entry, const fs::path& whole)> change;
        bool whileInUse = false;
    } cases[] = {
        {"a pipe", [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); }},
        {"a link to a pipe",
         [&](const fs::path& e, const fs::path&) {
             ASSERT_EQ(::mkfifo((elsewhere / "pipe").c_str(), 0600), 0);
             fs::create_symlink(elsewhere / "pipe", e);
         }},
        {"a link to a whole entry",
         [&](const fs::path& e, const fs::path& whole) {
             fs::copy_file(whole, elsewhere / "entry", fs::copy_options::overwrite_existing);
             markRows(elsewhere / "entry");
             fs::create_symlink(elsewhere / "entry", e);
         }},
        {"emptied while in use", [](const fs::path& e, const fs::path&) { fs::resize_file(e, 0); }, true},
        {"cut to its header while in use",
         [](const fs::path& e, const fs::path&) { fs::resize_file(e, 128); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        const fs::path folder = useFreshFolder(c.name);
        ASSERT_TRUE(lookUp("cover@2x.png"));
        DecodedImageCache::waitForWrites();
        ASSERT_EQ(entriesIn(folder).size(), 1u);
        const fs::path entry = entriesIn(folder)[0];
        const fs::path whole = m_dir / "whole.pixels";
        fs::copy_file(entry, whole, fs::copy_options::overwrite_existing);

        std::optional<Image> found;
        if (c.whileInUse) {
            ASSERT_TRUE(readsEntry("cover@2x.png", entry));
            found = lookUp("cover@2x.png");
            c.change(entry, whole);
        } else {
            fs::remove(entry);
            c.change(entry, whole);
            // On a thread: a look-up stuck in open must fail the case, not hang the test.
            std::packaged_task<std::optional<Image>()> task([this] { return lookUp("cover@2x.png"); });
            auto result = task.get_future();
            std::thread looking(std::move(task));
            const bool answered =
                result.wait_for(std::chrono::duration<double>(testing_support::kHungAfterSeconds)) ==
                std::future_status::ready;
            if (!answered) {
                // Let the open go on so the thread can end.
                const int writer = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK);
                const int other = ::open((elsewhere / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
                looking.join();
                if (writer >= 0) ::close(writer);
                if (other >= 0) ::close(other);
                FAIL() << "the look-up waited in open";
            }
            looking.join();
            found = result.get();
        }
        ASSERT_TRUE(found);
        expectSamePixels(*found, *decoded);
        DecodedImageCache::waitForWrites();
        if (!c.whileInUse) {
            // Written again in place of what was there; what a link pointed at is untouched.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
            EXPECT_TRUE(readsEntry("cover@2x.png", entry));
            if (fs::exists(elsewhere / "entry")) {
                const fs::path marked = m_dir / "marked.pixels";
                fs::copy_file(whole, marked, fs::copy_options::overwrite_existing);
                markRows(marked);
                EXPECT_EQ(readAll(elsewhere / "entry"), readAll(marked));
            }
        }
    }
}

TEST_F(DecodedImageCacheTest, AFolderAtItsSizeKeepsNoMore) {
    putImage("small.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 11)));
    const struct {
        const char* name;
        std::uint64_t alreadyKept; // bytes of other entries in the folder
        bool keeps;
    } cases[] = {
        {"well under its size", 1 << 20, true},
        {"at its size", gfx::kDecodedImagesCap, false},
        {"a few bytes short of room", gfx::kDecodedImagesCap - 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = useFreshFolder(c.name);
        fs::create_directories(folder);
        // A sparse file: as large as the cap counts it, without taking the disk.
        std::ofstream(folder / "filler").close();
        fs::resize_file(folder / "filler", c.alreadyKept);
        ASSERT_TRUE(lookUp("small.png"));
        DecodedImageCache::waitForWrites();
        EXPECT_EQ(entriesIn(folder).size(), c.keeps ? 1u : 0u);
    }
}

// Names of an entry's shape: "<32 hex>-<64 hex>.pixels", of sources other than this test's.
std::string entryShapedName(char pathKey, char digest) {
    return std::string(32, pathKey) + "-" + std::string(64, digest) + ".pixels";
}

// Names that look like entries but are not of the cache's shape: a user's or another program's.
const std::vector<std::string>& lookAlikes() {
    static const std::vector<std::string> names = {
        "holiday.pixels",
        std::string(63, 'a') + ".pixels",
        std::string(64, 'g') + ".pixels",
        std::string(32, 'A') + "-" + std::string(64, 'B') + ".pixels",
        std::string(31, 'a') + "-" + std::string(65, 'b') + ".pixels",
        entryShapedName('c', 'd') + ".bak",
        "." + entryShapedName('c', 'e'),
    };
    return names;
}

// A file of `size` bytes (sparse: as large as the cap counts it, without taking the disk), last
// written `age` ago (a negative age: dated ahead of now).
void putFile(const fs::path& file, std::uint64_t size, std::chrono::hours age) {
    std::ofstream(file).close();
    fs::resize_file(file, size);
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

constexpr int kAYearAhead = -24 * 365;

// Entries of other sources (a moved checkout, a former version) in a folder at its cap go, the
// oldest first, for the entries of this run; what is not of an entry's shape is never removed,
// and still counts. An entry dated after now (a clock once set ahead) counts as the oldest: by
// its date it would outlive every entry written until then.
TEST_F(DecodedImageCacheTest, AtItsSizeTheOldestEntriesGoWhateverTheirSource) {
    putImage("small.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 12)));
    constexpr std::uint64_t kHalf = gfx::kDecodedImagesCap / 2;
    const struct {
        const char* name;
        // name, size, hours old (negative: dated ahead)
        std::vector<std::tuple<std::string, std::uint64_t, int>> files;
        std::vector<std::string> gone;
        bool keeps;
    } cases[] = {
        {"another build's entries fill it",
         {{entryShapedName('1', '2'), kHalf, 3}, {entryShapedName('3', '4'), kHalf, 2}},
         {entryShapedName('1', '2')},
         true},
        {"the oldest go first, as many as it takes",
         {{entryShapedName('1', '2'), 1 << 20, 5},
          {entryShapedName('3', '4'), 1 << 20, 4},
          {entryShapedName('5', '6'), gfx::kDecodedImagesCap - (1 << 20), 3}},
         {entryShapedName('1', '2'), entryShapedName('3', '4')},
         true},
        {"a file of a user's fills it", {{"holiday.pixels", gfx::kDecodedImagesCap, 9}}, {}, false},
        {"look-alikes and entries share it",
         {{lookAlikes()[3], kHalf, 9}, {entryShapedName('1', '2'), kHalf, 1}},
         {entryShapedName('1', '2')},
         true},
        {"an entry dated ahead goes before older ones",
         {{entryShapedName('1', '2'), kHalf, kAYearAhead}, {entryShapedName('3', '4'), kHalf, 3}},
         {entryShapedName('1', '2')},
         true},
        {"entries dated ahead go first, as many as it takes",
         {{entryShapedName('1', '2'), 1 << 20, kAYearAhead},
          {entryShapedName('3', '4'), 1 << 20, -1},
          {entryShapedName('5', '6'), gfx::kDecodedImagesCap - (1 << 20), 5}},
         {entryShapedName('1', '2'), entryShapedName('3', '4')},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = useFreshFolder(c.name);
        fs::create_directories(folder);
        for (const auto& [name, size, hours] : c.files)
            putFile(folder / name, size, std::chrono::hours(hours));
        ASSERT_TRUE(lookUp("small.png"));
        DecodedImageCache::waitForWrites();
        const fs::path own = DecodedImageCache::entryFile(folder, m_dir / "images/small.png",
                                                          readAll(m_dir / "images/small.png"));
        EXPECT_EQ(fs::exists(own), c.keeps);
        std::uint64_t total = 0;
        for (const auto& [name, size, hours] : c.files) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            EXPECT_EQ(fs::exists(folder / name), !gone) << name;
        }
        for (const auto& e : fs::directory_iterator(folder))
            total += fs::file_size(e.path());
        EXPECT_LE(total, gfx::kDecodedImagesCap);
    }
}

// A launch that finds all its pictures kept writes nothing: the folder is brought down to its size
// at its first use in a run all the same, by the same rule, or another build's entries beside
// this one's would keep it over its size for good.
TEST_F(DecodedImageCacheTest, AtItsFirstUseInARunTheFolderIsBroughtToItsSize) {
    putImage("small.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 17)));
    constexpr std::uint64_t kHalf = gfx::kDecodedImagesCap / 2;
    const struct {
        const char* name;
        // Put beside this build's entry: name, size, hours old (negative: dated ahead).
        std::vector<std::tuple<std::string, std::uint64_t, int>> files;
        std::vector<std::string> gone;
        bool ownKept;
    } cases[] = {
        {"another build's entries beside this one's",
         {{entryShapedName('1', '2'), kHalf, 3}, {entryShapedName('3', '4'), kHalf, 2}},
         {entryShapedName('1', '2')},
         true},
        {"another build's entries dated ahead beside this one's",
         {{entryShapedName('1', '2'), kHalf, kAYearAhead}, {entryShapedName('3', '4'), kHalf, 2}},
         {entryShapedName('1', '2')},
         true},
        {"under its size", {{entryShapedName('1', '2'), 1 << 20, 3}}, {}, true},
        // Only entries go, this build's too; the user's file stays, and counts.
        {"a file of a user's fills it", {{"holiday.pixels", gfx::kDecodedImagesCap, 9}}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = useFreshFolder(c.name);
        ASSERT_TRUE(lookUp("small.png"));
        DecodedImageCache::waitForWrites();
        const fs::path own = DecodedImageCache::entryFile(folder, m_dir / "images/small.png",
                                                          readAll(m_dir / "images/small.png"));
        ASSERT_TRUE(fs::exists(own));
        for (const auto& [name, size, hours] : c.files)
            putFile(folder / name, size, std::chrono::hours(hours));

        // The next run: its look-up finds the entry and writes nothing.
        DecodedImageCache::setFolder(folder);
        ASSERT_TRUE(lookUp("small.png"));
        DecodedImageCache::waitForWrites();
        EXPECT_EQ(fs::exists(own), c.ownKept);
        for (const auto& [name, size, hours] : c.files) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            EXPECT_EQ(fs::exists(folder / name), !gone) << name;
        }
        std::uint64_t total = 0;
        for (const auto& e : fs::directory_iterator(folder))
            total += fs::file_size(e.path());
        EXPECT_LE(total, gfx::kDecodedImagesCap);
    }
}

// Only the cache's own names are ever removed: entries of a source's former content, entries
// named as builds before the path key named them, and entries making room; a user's file that
// merely looks like one stays, in a real cache folder too.
TEST_F(DecodedImageCacheTest, RemovesOnlyNamesOfItsOwnShape) {
    const fs::path folder = useFreshFolder("shapes");
    fs::create_directories(folder);
    for (const auto& name : lookAlikes())
        writeAll(folder / name, "a user's own " + name);
    const std::string formerName = std::string(64, 'e') + ".pixels";
    writeAll(folder / formerName, "an entry of an earlier build");
    putImage("small.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 13)));
    ASSERT_TRUE(lookUp("small.png"));
    DecodedImageCache::waitForWrites();
    for (const auto& name : lookAlikes())
        EXPECT_EQ(readAll(folder / name), "a user's own " + name) << name;
    EXPECT_FALSE(fs::exists(folder / formerName));
    EXPECT_TRUE(fs::exists(DecodedImageCache::entryFile(folder, m_dir / "images/small.png",
                                                        readAll(m_dir / "images/small.png"))));
}

// The folder must be a folder of its own: a link in its place is replaced by one (the link itself,
// never what it points at), and a link put there once the folder is in use leads nothing
// elsewhere. The user's folder or file a link pointed at is left exactly as it was.
TEST_F(DecodedImageCacheTest, KeepsEntriesOnlyInARealFolderOfItsOwn) {
    const fs::path user = m_dir / "user";
    putImage("first.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 14)));
    putImage("second.png", pngOf(pattern(CAIRO_FORMAT_RGB24, 30, 20, 15)));
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> before; // the folder's place, before the first look-up
        std::function<void(const fs::path& folder)> inUse;  // done between the two look-ups
    } cases[] = {
        {"a link to the user's folder",
         [&](const fs::path& f) { fs::create_directory_symlink(user, f); },
         {}},
        {"a link to nowhere",
         [&](const fs::path& f) { fs::create_directory_symlink(m_dir / "nowhere", f); },
         {}},
        {"a link to the user's file",
         [&](const fs::path& f) { fs::create_symlink(user / "holiday.pixels", f); },
         {}},
        {"a link put in its place while in use", [](const fs::path&) {},
         [&](const fs::path& f) {
             fs::rename(f, f.string() + "-moved");
             fs::create_directory_symlink(user, f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(user);
        fs::create_directories(user);
        writeAll(user / "holiday.pixels", "sunny");
        const fs::path folder = m_dir / "Caches" / c.name;
        c.before(folder);
        DecodedImageCache::setFolder(folder);
        ASSERT_TRUE(lookUp("first.png"));
        DecodedImageCache::waitForWrites();
        if (c.inUse) c.inUse(folder);
        ASSERT_TRUE(lookUp("second.png"));
        DecodedImageCache::waitForWrites();

        std::vector<fs::path> inUserFolder;
        for (const auto& e : fs::directory_iterator(user))
            inUserFolder.push_back(e.path().filename());
        EXPECT_EQ(inUserFolder, std::vector<fs::path>{"holiday.pixels"});
        EXPECT_EQ(readAll(user / "holiday.pixels"), "sunny");
        const fs::path real = c.inUse ? fs::path(folder.string() + "-moved") : folder;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(real)));
        EXPECT_EQ(entriesIn(real).size(), 2u);
    }
}

// Anything but a link in the folder's place may be the user's (the caches folder can be a link out
// of the home): it is left exactly as it was, and nothing is kept for the run.
TEST_F(DecodedImageCacheTest, LeavesAnythingButALinkInItsPlaceAlone) {
    const std::string bytes = pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 18));
    putImage("first.png", bytes);
    const fs::path users = m_dir / "users-caches";
    const struct {
        const char* name;
        fs::path folder;                                    // in the test folder
        std::function<void(const fs::path& folder)> before; // makes its place and puts it there
        bool isFile;                                        // else a pipe
    } cases[] = {
        {"a file", "Caches/a file/DecodedImages",
         [](const fs::path& f) {
             fs::create_directories(f.parent_path());
             writeAll(f, "a user's notes");
         },
         true},
        {"a pipe", "Caches/a pipe/DecodedImages",
         [](const fs::path& f) {
             fs::create_directories(f.parent_path());
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         false},
        {"a file in a folder the caches folder links to", "Caches/linked/Caches/DecodedImages",
         [&](const fs::path& f) {
             fs::create_directories(users);
             writeAll(users / "DecodedImages", "a user's notes");
             fs::create_directories(f.parent_path().parent_path());
             fs::create_directory_symlink(users, f.parent_path());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_dir / c.folder;
        c.before(folder);
        DecodedImageCache::setFolder(folder);
        for (int look = 0; look < 2; ++look) {
            const auto found = lookUp("first.png");
            ASSERT_TRUE(found);
            expectSamePixels(*found, *Image::decode(bytes, 1));
            DecodedImageCache::waitForWrites();
        }
        const auto status = fs::symlink_status(folder);
        if (c.isFile) {
            EXPECT_TRUE(fs::is_regular_file(status));
            if (fs::is_regular_file(status)) {
                EXPECT_EQ(readAll(folder), "a user's notes");
            }
        } else {
            EXPECT_TRUE(fs::is_fifo(status));
        }
        std::size_t kept = 0;
        for (const auto& e : fs::recursive_directory_iterator(m_dir))
            kept += e.path().extension() == ".pixels";
        EXPECT_EQ(kept, 0u);
    }
}

// The folder is one of the home's only when it is reached from the home without a link: with
// "Library" or "Library/Caches" a link to a folder of the user's, nothing is kept, removed or put
// back there (an entry named as an earlier build named them, a link in the folder's place, and an
// entry set aside by a removal cut short all stay), and a look-up decodes as ever.
TEST_F(DecodedImageCacheTest, KeepsNothingThroughALinkBelowTheHome) {
    const std::string bytes = pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 20));
    putImage("first.png", bytes);
    const std::string formerName = std::string(64, 'e') + ".pixels";
    const struct {
        const char* name;
        const char* linked;        // below the home
        const char* usersCaches;   // the home's Caches, in the user's folder
        const char* inCachesPlace; // what stands as "DecodedImages" there: a folder, or a link
    } cases[] = {
        {"Library a link, a folder in the cache's place", "Library", "Caches", "folder"},
        {"Library a link, a link in the cache's place", "Library", "Caches", "link"},
        {"Caches a link, a folder in the cache's place", "Library/Caches", "", "folder"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = m_dir / ("linked" + std::to_string(++number));
        const fs::path home = root / "home", users = root / "users";
        const fs::path caches = users / c.usersCaches;
        fs::create_directories(caches);
        writeAll(users / "holiday.txt", "sunny");
        if (std::string(c.inCachesPlace) == "folder") {
            fs::create_directories(caches / "DecodedImages");
            writeAll(caches / "DecodedImages" / formerName, "a user's file");
        } else {
            fs::create_directory_symlink(users, caches / "DecodedImages");
        }
        fs::create_directories(caches / ".DecodedImages.aside-Ab12Cd");
        fs::create_directories((home / c.linked).parent_path());
        fs::create_directory_symlink(*c.usersCaches ? users : caches, home / c.linked);
        const auto before = filesIn(users);
        fnd::AppHome::setRoot(home);
        struct HomeBack {
            ~HomeBack() { fnd::AppHome::resetRoot(); }
        } homeBack;
        DecodedImageCache::setFolder(fnd::AppHome::caches() / "DecodedImages");
        const auto found = lookUp("first.png");
        ASSERT_TRUE(found);
        expectSamePixels(*found, *Image::decode(bytes, 1));
        DecodedImageCache::waitForWrites();
        EXPECT_EQ(filesIn(users), before);
        EXPECT_EQ(fs::is_symlink(caches / "DecodedImages"), std::string(c.inCachesPlace) == "link");
        EXPECT_TRUE(fs::is_directory(caches / ".DecodedImages.aside-Ab12Cd"));
        DecodedImageCache::setFolder({});
    }
}

// The link in the folder's place is all that is removed: a file of the user's that took its place
// after the cache looked (another program's move) is left as it is, and nothing is kept for the run.
TEST_F(DecodedImageCacheTest, AFileThatTakesTheLinksPlaceBeforeItsRemovalStays) {
    const std::string bytes = pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 19));
    putImage("first.png", bytes);
    const fs::path users = m_dir / "users-folder";
    fs::create_directories(users);
    const fs::path folder = m_dir / "Caches" / "DecodedImages";
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(users, folder);
    fnd::setBeforeRemovingSymbolicLinkForTesting([&](const fs::path& place) {
        if (place != folder) return;
        fs::remove(place);
        writeAll(place, "a user's notes");
    });
    struct Unhook {
        ~Unhook() { fnd::setBeforeRemovingSymbolicLinkForTesting({}); }
    } unhook;
    DecodedImageCache::setFolder(folder);
    const auto found = lookUp("first.png");
    ASSERT_TRUE(found);
    expectSamePixels(*found, *Image::decode(bytes, 1));
    DecodedImageCache::waitForWrites();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder)));
    EXPECT_EQ(readAll(folder), "a user's notes");
    EXPECT_TRUE(fs::is_empty(users));
    std::vector<fs::path> beside;
    for (const auto& e : fs::directory_iterator(folder.parent_path()))
        beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<fs::path>{"DecodedImages"});
}

// Kept pixels are a cache: a script on the manual clock lets them be written, as any other work,
// but an ending process waits for none of them, however slow the disk.
TEST_F(DecodedImageCacheTest, AnEndingProcessWaitsForNoEntry) {
    useFreshFolder("held");
    putImage("held.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 40, 30, 16)));
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    DecodedImageCache::setBeforeEachWriteForTesting([&] {
        if (first.exchange(false)) entered.set_value();
        released.wait();
    });
    ASSERT_TRUE(lookUp("held.png"));
    entered.get_future().wait();
    EXPECT_GT(fnd::workInProgress(), 0u);

    DecodedImageCache::abandonPendingWrites();
    EXPECT_EQ(fnd::workInProgress(), 0u);
    EXPECT_EQ(fnd::backgroundJobsRunning(), 0u);
    release.set_value();
    DecodedImageCache::waitForWrites();
    DecodedImageCache::setBeforeEachWriteForTesting({});
}

TEST_F(DecodedImageCacheTest, KeepsNothingWhereItShouldNot) {
    putImage("small.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, 8, 8, 7)));
    putImage("wide.png", pngOf(pattern(CAIRO_FORMAT_ARGB32, gfx::kMaxKeptDecodedImageSide + 1, 2, 8)));
    const struct {
        const char* name;
        const char* image;
        fs::path folder; // in the test folder; empty: none set
        fs::path absent; // in the test folder: must not be made
    } cases[] = {
        {"no folder set", "small.png", {}, "Caches/DecodedImages"},
        {"a home that has gone", "small.png", "gone/Library/Caches/DecodedImages", "gone"},
        {"wider than kept", "wide.png", "Caches/wide", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImageCache::setFolder(c.folder.empty() ? fs::path() : m_dir / c.folder);
        const auto img = lookUp(c.image);
        ASSERT_TRUE(img);
        DecodedImageCache::waitForWrites();
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(m_dir / c.absent));
        }
        if (!c.folder.empty()) {
            EXPECT_TRUE(entriesIn(m_dir / c.folder).empty());
        }
    }
}

TEST_F(DecodedImageCacheTest, LookupsFromManyThreadsSeeTheSamePixels) {
    const std::string bytes = pngOf(pattern(CAIRO_FORMAT_ARGB32, 120, 90, 9));
    putImage("shared@2x.png", bytes);
    const fs::path folder = useFreshFolder("threads");
    const auto decoded = Image::decode(bytes, 2);
    ASSERT_TRUE(decoded);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "decoded" : "read from the entry");
        std::vector<std::optional<Image>> found(6);
        std::vector<std::thread> threads;
        for (auto& f : found)
            threads.emplace_back([&f, this] { f = lookUp("shared@2x.png"); });
        for (auto& t : threads)
            t.join();
        for (const auto& f : found) {
            ASSERT_TRUE(f);
            expectSamePixels(*f, *decoded);
        }
        DecodedImageCache::waitForWrites();
        EXPECT_EQ(entriesIn(folder).size(), 1u);
    }
}

} // namespace

TEST_F(DecodedImageCacheTest, AnEndingProcessDropsWritesNotBegunAndTheNextLaunchAsksAgain) {
    const fs::path folder = useFreshFolder("ending");
    constexpr int kImages = 12;
    std::vector<std::string> pngs;
    for (int i = 0; i < kImages; ++i) {
        pngs.push_back(pngOf(pattern(CAIRO_FORMAT_ARGB32, 400, 300, i)));
        putImage("p" + std::to_string(i) + ".png", pngs.back());
    }
    for (int i = 0; i < kImages; ++i)
        ASSERT_TRUE(lookUp("p" + std::to_string(i) + ".png"));
    DecodedImageCache::abandonPendingWrites();
    DecodedImageCache::waitForWrites();
    // What was written is whole; what was dropped is decoded and asked for again next time.
    const std::size_t written = entriesIn(folder).size();
    EXPECT_LE(written, std::size_t(kImages));
    for (int i = 0; i < kImages; ++i) {
        const std::string name = "p" + std::to_string(i) + ".png";
        SCOPED_TRACE(name);
        const auto again = lookUp(name);
        ASSERT_TRUE(again);
        const auto decoded = Image::decode(pngs[i], 1);
        ASSERT_TRUE(decoded);
        expectSamePixels(*again, *decoded);
    }
    DecodedImageCache::waitForWrites();
    EXPECT_EQ(entriesIn(folder).size(), std::size_t(kImages));
}
