/*
 * Tests net::gzipCompress and net::gzipDecompress. It checks round trips over varied inputs, the
 * inflated-size cap given as the second argument, and the error returned for input that is not
 * complete gzip data. The errors use the URL error domain and codes from HTTPClient.h.
 */
#include "Platform/Net/Gzip.h"
#include "Platform/Net/HTTPClient.h"

#include <gtest/gtest.h>

namespace {

struct RoundTrip {
    const char* name;
    std::string bytes;
};

TEST(Gzip, CompressedBodiesInflateToTheSameBytes) {
    std::string binary;
    // 70000 bytes of a pattern that repeats every 256 bytes, longer than the case name says one
    // inflate chunk holds.
    for (int i = 0; i < 70000; ++i) binary += char((i * 131) % 256);
    const std::vector<RoundTrip> cases = {
        {"empty", ""},
        {"short text", "hello, world"},
        {"utf-8", "日本語のテキスト"},
        {"binary larger than one inflate chunk", binary},
        {"highly repetitive", std::string(1 << 20, 'a')},
    };
    for (const auto& c : cases) {
        auto packed = net::gzipCompress(c.bytes);
        ASSERT_TRUE(packed) << c.name;
        ASSERT_GE(packed->size(), 2u) << c.name;
        EXPECT_EQ((unsigned char)(*packed)[0], 0x1f) << c.name; // gzip magic
        EXPECT_EQ((unsigned char)(*packed)[1], 0x8b) << c.name;
        // The cap is one byte over the expected size, so every round trip stays under it; for
        // empty input the cap is 1.
        auto back = net::gzipDecompress(*packed, c.bytes.size() + 1);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(*back, c.bytes) << c.name;
    }
}

TEST(Gzip, InflatingPastTheCapIsRefused) {
    // 4 MiB of zero bytes must compress to under 16 KiB, so a 1 MiB cap is crossed only while
    // inflating.
    auto bomb = net::gzipCompress(std::string(4 << 20, '\0'));
    ASSERT_TRUE(bomb);
    ASSERT_LT(bomb->size(), 16u * 1024);
    auto out = net::gzipDecompress(*bomb, 1 << 20);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().domain, net::kURLErrorDomain);
    EXPECT_EQ(out.error().code, long(net::URLErrorCode::DataLengthExceedsMaximum));
    // Exactly at the cap is fine.
    auto exact = net::gzipDecompress(*bomb, 4 << 20);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 4u << 20);
}

TEST(Gzip, DataThatIsNotCompressedIsAnError) {
    auto packed = net::gzipCompress("some text that is long enough to matter");
    ASSERT_TRUE(packed);
    // The bad inputs are text with no gzip header, a three-byte header with nothing after it, and
    // the first half of a real stream. All three give CannotDecodeContentData.
    const std::vector<std::string> bad = {"plain text", std::string("\x1f\x8b\x08", 3),
                                          packed->substr(0, packed->size() / 2)};
    for (const auto& b : bad) {
        auto out = net::gzipDecompress(b, 1 << 20);
        ASSERT_FALSE(out) << b.size();
        EXPECT_EQ(out.error().code, long(net::URLErrorCode::CannotDecodeContentData));
    }
}

} // namespace
