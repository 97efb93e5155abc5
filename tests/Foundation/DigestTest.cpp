/*
 * Checks the hash, keyed-hash, Base64 and hex helpers against known vectors and edge cases. The
 * hash helpers return lower-case hex text, while hmacSha1 returns raw bytes that the tests pass
 * through hexEncode before comparing.
 */
#include "Platform/Foundation/Digest.h"

#include <gtest/gtest.h>

using namespace fnd;

namespace {

// One input with its expected hex digest for each of the three hash functions.
struct DigestCase {
    std::string input, md5, sha1, sha256;
};

// RFC 1321, FIPS 180-2 and the UTF-8 bytes of a Japanese word.
TEST(DigestTest, KnownVectors) {
    const std::vector<DigestCase> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"日本語", "00110af8b4393ef3f72c50be5b332bec", "c12140a0ffb4e56481b4fe0a7a25040c2eafa9ca",
         "77710aedc74ecfa33685e33a6c7df5cc83004da1bdcef7fb280f5c2b2e97e0a5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.input), c.md5) << c.input;
        EXPECT_EQ(sha1Hex(c.input), c.sha1) << c.input;
        EXPECT_EQ(sha256Hex(c.input), c.sha256) << c.input;
    }
    EXPECT_EQ(md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5Hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    EXPECT_EQ(md5Hex(std::string("a\0b", 3)), md5Hex(std::string_view("a\0b", 3))); // bytes, not C strings
    // Hashing "a" alone gives a different result, so the bytes after the zero byte count toward
    // the digest.
    EXPECT_NE(md5Hex(std::string("a\0b", 3)), md5Hex("a"));
}

// The key and message are raw bytes; the hex is the expected MAC after hexEncode.
struct HmacCase {
    std::string key, message, hex;
};

// RFC 2202 test cases 1, 2, 3 and 6.
TEST(DigestTest, HmacSha1Rfc2202) {
    const std::vector<HmacCase> cases = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const auto& c : cases) {
        std::string mac = hmacSha1(c.key, c.message);
        // The MAC comes back as 20 raw bytes, the SHA-1 digest size, not as text.
        EXPECT_EQ(mac.size(), 20u);
        EXPECT_EQ(hexEncode(mac), c.hex);
    }
}

struct Base64Case {
    std::string plain, encoded;
};

TEST(DigestTest, Base64Rfc4648) {
    // Every 3 input bytes become 4 characters, and a shorter tail is padded with '=': one byte
    // ("f") gives "Zg==", and two bytes give one '='.
    const std::vector<Base64Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), c.plain);
    }
}

TEST(DigestTest, Base64LongInputHasNoLineBreaks) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += static_cast<char>(i);
    std::string text = base64Encode(bytes);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // 1000 bytes make 334 groups of 4 characters (the last one padded), which is 1336, so any
    // inserted line break would also show as extra length.
    EXPECT_EQ(text.size(), 1336u);
    EXPECT_EQ(base64Decode(text), bytes);
}

TEST(DigestTest, Base64DecodeToleratesWrappingAndRefusesGarbage) {
    // Spaces and line breaks between characters are skipped, and missing padding is accepted.
    EXPECT_EQ(base64Decode("Zm9v\n  YmFy\r\n"), "foobar");
    EXPECT_EQ(base64Decode("Zg"), "f"); // unpadded
    // A lone character cannot make a byte, and the other inputs show partial padding, a character
    // outside the alphabet, data after padding, non-zero unused bits in the last character,
    // padding in the middle, and padding alone.
    for (const char* bad : {"Z", "Zg=", "Zm9v!", "Zg==Zg==", "Zh==", "Zm9=v", "===="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(DigestTest, HexEncodeIsLowerCase) {
    EXPECT_EQ(hexEncode(std::string("\x00\xff\x10\xab", 4)), "00ff10ab");
    EXPECT_EQ(hexEncode(""), "");
}

TEST(DigestTest, HexEncodeInUpperCaseOnRequest) {
    // Upper case is given only when asked for; an empty input stays empty in either case.
    EXPECT_EQ(hexEncode(std::string("\x00\xff\x10\xab", 4), HexCase::Upper), "00FF10AB");
    EXPECT_EQ(hexEncode("", HexCase::Upper), "");
}

} // namespace
