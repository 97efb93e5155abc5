/*
 * Checks Color parsing from hex text, formatting back to hex, and the named constants and helpers.
 */
#include "Platform/Graphics/Color.h"

#include <gtest/gtest.h>

namespace {

using gfx::Color;

// The '#' is optional, and 3, 6 or 8 digits are accepted; with 8 digits the last pair is alpha
// ("80" gives 128/255). Other lengths and non-hex text give no colour.
TEST(Color, FromHex) {
    struct Case {
        const char* in;
        std::optional<Color> out;
    };
    const Case cases[] = {
        {"#fff", Color(1, 1, 1)},
        {"FF0000", Color(1, 0, 0)},
        {"#313131", Color::rgb255(49, 49, 49)},
        {"#0000ff80", Color(0, 0, 1, 128 / 255.0)},
        {"#12", std::nullopt},
        {"zzzzzz", std::nullopt},
        {"", std::nullopt},
        {"#12345", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto got = Color::fromHex(c.in);
        ASSERT_EQ(got.has_value(), c.out.has_value());
        // Channels are doubles derived as n/255, so they are compared with a tolerance.
        if (got) {
            EXPECT_NEAR(got->red, c.out->red, 1e-9);
            EXPECT_NEAR(got->green, c.out->green, 1e-9);
            EXPECT_NEAR(got->blue, c.out->blue, 1e-9);
            EXPECT_NEAR(got->alpha, c.out->alpha, 1e-9);
        }
    }
}

TEST(Color, HexStringRoundTrips) {
    // The output is uppercase with a '#', and an alpha pair is added only when alpha is below 1:
    // 0.5 gives "80".
    EXPECT_EQ(Color::rgb255(5, 140, 245).hexString(), "#058CF5");
    EXPECT_EQ(Color(0, 0, 0, 0.5).hexString(), "#00000080");
    EXPECT_EQ(*Color::fromHex(Color::rgb255(153, 204, 0).hexString()), Color::rgb255(153, 204, 0));
}

TEST(Color, Constants) {
    EXPECT_TRUE(Color::clear().isClear());
    EXPECT_FALSE(Color::black().isClear());
    EXPECT_EQ(Color::gray(0.5, 0.25), Color(0.5, 0.5, 0.5, 0.25));
    EXPECT_EQ(Color::white().withAlpha(0.7).alpha, 0.7);
}

} // namespace
