/*
 * Exercises the gzip helpers in memory and on disk: round trips through gzipCompress and
 * gzipDecompress, an inclusive output cap, and which broken inputs give which GzipErrorCode.
 * In-memory bodies are read as one stream with either a gzip or a zlib wrapper, and anything after
 * that stream is ignored. Files are read member by member with padding allowed after the last
 * member, and a zlib stream is refused. The GzipFileTest fixture writes every input into its own
 * temporary folder, so the file tests can also check that a failed inflate leaves neither a
 * destination nor a stray temporary file.
 */
#include "Platform/Foundation/Gzip.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns the enum into the long that error().code holds, so each expectation compares values of the
// same type.
long code(fnd::GzipErrorCode c) {
    return static_cast<long>(c);
}

struct RoundTrip {
    const char* name;
    std::string bytes;
};

TEST(Gzip, CompressedBodiesInflateToTheSameBytes) {
    // 70000 bytes of the sequence (i * 131) mod 256; 131 is odd, so the sequence runs through all
    // 256 byte values before it repeats.
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 131) % 256);
    const std::vector<RoundTrip> cases = {
        {"empty", ""},
        {"short text", "hello, world"},
        {"utf-8", "日本語のテキスト"},
        {"binary larger than one inflate chunk", binary},
        {"highly repetitive", std::string(1 << 20, 'a')},
    };
    for (const auto& c : cases) {
        auto packed = fnd::gzipCompress(c.bytes);
        ASSERT_TRUE(packed) << c.name;
        ASSERT_GE(packed->size(), 2u) << c.name;
        EXPECT_EQ((unsigned char)(*packed)[0], 0x1f) << c.name; // gzip magic
        EXPECT_EQ((unsigned char)(*packed)[1], 0x8b) << c.name;
        // The cap is one byte above the expected size, so it never gets in the way here; the empty
        // case runs with a cap of 1.
        auto back = fnd::gzipDecompress(*packed, c.bytes.size() + 1);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(*back, c.bytes) << c.name;
    }
}

TEST(Gzip, InflatingPastTheCapIsRefused) {
    // 4 MiB of zeros packs into under 16 KiB, so a small input would inflate to four times the 1
    // MiB cap below and must be stopped with TooLarge.
    auto bomb = fnd::gzipCompress(std::string(4 << 20, '\0'));
    ASSERT_TRUE(bomb);
    ASSERT_LT(bomb->size(), 16u * 1024);
    auto out = fnd::gzipDecompress(*bomb, 1 << 20);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().domain, fnd::kGzipErrorDomain);
    EXPECT_EQ(out.error().code, code(fnd::GzipErrorCode::TooLarge));
    // Exactly at the cap is fine.
    auto exact = fnd::gzipDecompress(*bomb, 4 << 20);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 4u << 20);
}

TEST(Gzip, DataThatIsNotCompressedIsAnError) {
    auto packed = fnd::gzipCompress("some text that is long enough to matter");
    ASSERT_TRUE(packed);
    struct Bad {
        std::string bytes;
        fnd::GzipErrorCode expected;
    };
    // Bytes that cannot begin a gzip stream (plain text, nothing at all) give DataError; a valid
    // start that stops early (magic plus method byte, or half a real stream) gives Truncated.
    const std::vector<Bad> bad = {
        {"plain text", fnd::GzipErrorCode::DataError},
        {"", fnd::GzipErrorCode::DataError},
        {std::string("\x1f\x8b\x08", 3), fnd::GzipErrorCode::Truncated},
        {packed->substr(0, packed->size() / 2), fnd::GzipErrorCode::Truncated},
    };
    for (const auto& b : bad) {
        auto out = fnd::gzipDecompress(b.bytes, 1 << 20);
        ASSERT_FALSE(out) << b.bytes.size();
        EXPECT_EQ(out.error().domain, fnd::kGzipErrorDomain) << b.bytes.size();
        EXPECT_EQ(out.error().code, code(b.expected)) << b.bytes.size();
    }
}

class GzipFileTest : public ::testing::Test {
protected:
    const fs::path& home() const { return m_tmp.path(); }
    // EXPECT rather than ASSERT, so a failed write is reported and the test still gets the path
    // back.
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = home() / name;
        EXPECT_TRUE(fnd::writeFileAtomically(path, bytes)) << name;
        return path;
    }
    fs::path writeGzip(const std::string& name, const std::string& content) {
        auto packed = fnd::gzipCompress(content);
        EXPECT_TRUE(packed);
        // If compression failed, an empty file is written, and the reader later refuses it.
        return write(name, packed.value_or(""));
    }

private:
    testing_support::TempFolder m_tmp;
};

TEST_F(GzipFileTest, InflatesToAFileAndToMemory) {
    std::string content;
    for (int i = 0; i < 50000; ++i)
        content += "line " + std::to_string(i) + "\n";
    const fs::path gz = writeGzip("words.dict.dz", content);

    ASSERT_TRUE(fnd::gzipInflateFile(gz, home() / "words.dict").has_value());
    EXPECT_EQ(fnd::readFile(home() / "words.dict").value(), content);
    EXPECT_EQ(fnd::gzipInflateFileToMemory(gz, content.size()).value(), content);
    // One byte below the inflated size fails with TooLarge, the same inclusive cap that
    // gzipDecompress applies.
    auto over = fnd::gzipInflateFileToMemory(gz, content.size() - 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().code, code(fnd::GzipErrorCode::TooLarge));
}

TEST_F(GzipFileTest, DamagedOrPlainInputFailsWithoutLeavingADestination) {
    // 200000 bytes, mostly 'x' with a letter at every seventh position, so the compressed file is
    // large enough to cut in half partway through the stream.
    std::string content(200000, 'x');
    for (std::size_t i = 0; i < content.size(); i += 7)
        content[i] = static_cast<char>('a' + i % 26);
    const fs::path gz = writeGzip("whole.gz", content);
    const std::string bytes = fnd::readFile(gz).value();
    const fs::path truncated = write("truncated.gz", bytes.substr(0, bytes.size() / 2));
    const fs::path plain = write("plain.gz", "not compressed at all");

    // Each output name comes from the source's stem (truncated.out, plain.out, missing.out), and
    // none of these files may exist after the failure.
    for (const fs::path& source : {truncated, plain, home() / "missing.gz"}) {
        const fs::path out = home() / (source.stem().string() + ".out");
        EXPECT_FALSE(fnd::gzipInflateFile(source, out).has_value()) << source;
        EXPECT_FALSE(fs::exists(out)) << source;
    }
    // Nothing but the inputs is left in the folder (no temporary files).
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(home()))
        files += e.is_regular_file() ? 1 : 0;
    // Three regular files: whole.gz, truncated.gz and plain.gz.
    EXPECT_EQ(files, 3u);
}

// What gzip(1) accepts as a file: members one after another, padding after the last one; nothing
// that merely resembles gzip.
TEST_F(GzipFileTest, FilesAreReadMemberByMemberAndAnythingElseIsRefused) {
    const std::string hello = fnd::gzipCompress("hello ").value();
    const std::string world = fnd::gzipCompress("world").value();
    const std::string empty = fnd::gzipCompress("").value();
    // An empty body in a zlib wrapper: the file reader must refuse it with DataError, while
    // gzipDecompress accepts it further down.
    std::string zlibStream = {'\x78', '\x9c', '\x03', '\x00', '\x00', '\x00', '\x00', '\x01'}; // zlib, empty
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> inflated;         // none: refused
        std::optional<std::string> errorDomain = {}; // with a refusal
        long errorCode = 0;
    };
    const std::vector<Case> cases = {
        {"one member", hello, "hello "},
        {"two members", hello + world, "hello world"},
        {"an empty member", empty, ""},
        {"an empty member after another", hello + empty, "hello "},
        {"padding after the last member", hello + std::string(8, '\0'), "hello "},
        {"one byte of padding", hello + "\x1f", "hello "},
        {"empty file", "", std::nullopt, fnd::kGzipErrorDomain, code(fnd::GzipErrorCode::DataError)},
        {"plain text", "plain text", std::nullopt, fnd::kGzipErrorDomain,
         code(fnd::GzipErrorCode::DataError)},
        {"a bare zlib stream", zlibStream, std::nullopt, fnd::kGzipErrorDomain,
         code(fnd::GzipErrorCode::DataError)},
        {"magic bytes only", "\x1f\x8b", std::nullopt, fnd::kGzipErrorDomain,
         code(fnd::GzipErrorCode::Truncated)},
        {"cut short", hello.substr(0, hello.size() - 3), std::nullopt, fnd::kGzipErrorDomain,
         code(fnd::GzipErrorCode::Truncated)},
        {"second member cut short", hello + world.substr(0, 12), std::nullopt, fnd::kGzipErrorDomain,
         code(fnd::GzipErrorCode::Truncated)},
    };
    // Every case rewrites in.gz and runs both readers, so a refusal must carry the same Error from
    // the memory path and the file path.
    for (const auto& c : cases) {
        const fs::path source = write("in.gz", c.bytes);
        const fs::path destination = home() / "out";
        auto memory = fnd::gzipInflateFileToMemory(source, 1 << 20);
        auto file = fnd::gzipInflateFile(source, destination);
        if (c.inflated) {
            // gtest evaluates the streamed message only when the assertion fails, so error() is
            // called only when memory holds an error.
            ASSERT_TRUE(memory.has_value()) << c.name << ": " << memory.error().describe();
            EXPECT_EQ(*memory, *c.inflated) << c.name;
            ASSERT_TRUE(file.has_value()) << c.name;
            EXPECT_EQ(fnd::readFile(destination).value(), *c.inflated) << c.name;
        } else {
            ASSERT_FALSE(memory.has_value()) << c.name;
            EXPECT_EQ(memory.error().domain, *c.errorDomain) << c.name;
            EXPECT_EQ(memory.error().code, c.errorCode) << c.name;
            ASSERT_FALSE(file.has_value()) << c.name;
            EXPECT_EQ(file.error(), memory.error()) << c.name;
            EXPECT_FALSE(fs::exists(destination)) << c.name;
        }
        // Removal with an error_code does not throw when nothing was written, and the next case
        // starts without a destination file.
        std::error_code ec;
        fs::remove(destination, ec);
    }
    // A missing source is reported in the POSIX domain with ENOENT, not as a gzip error.
    auto missing = fnd::gzipInflateFileToMemory(home() / "missing.gz", 10);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().domain, fnd::kPosixErrorDomain);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// Bodies are one stream, gzip or zlib, and what follows it is not looked at.
TEST(Gzip, BodiesAreOneStreamOfEitherWrapper) {
    const std::string hello = fnd::gzipCompress("hello ").value();
    const std::string zlibStream = {'\x78', '\x9c', '\x03', '\x00', '\x00', '\x00', '\x00', '\x01'};
    // The same zlib bytes that the file reader refuses decode here to an empty body.
    EXPECT_EQ(fnd::gzipDecompress(zlibStream, 10).value(), "");
    // Two concatenated members give only the first member's text, because a body is one stream.
    EXPECT_EQ(fnd::gzipDecompress(hello + fnd::gzipCompress("world").value(), 100).value(), "hello ");
    EXPECT_EQ(fnd::gzipDecompress(hello + "trailing", 100).value(), "hello ");
}

} // namespace
