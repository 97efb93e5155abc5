/*
 * Tests gfx::Font through its public interface: splitting PostScript-style names into a family and
 * style flags, mapping requested families onto installed ones, metrics that scale with size, and
 * value semantics. The installed family names expected in ResolvesToInstalledFamilies come from
 * the shipped font configuration. ShippedConfigurationIsInUse checks that this configuration is
 * active and names the configuration file on failure. Each test builds Font values directly; no
 * state is shared between tests.
 */
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/FontSystem.h"

#include <gtest/gtest.h>

namespace {

using gfx::Font;

TEST(Font, ShippedConfigurationIsInUse) {
    EXPECT_TRUE(gfx::fonts::usingShippedConfiguration()) << gfx::fonts::configFile();
}

// Each case gives a name and the family and flags it should split into. Suffixes such as -Bold,
// -Italic and -BoldOblique, and the PS and MT markers, are stripped. A style part that is not
// recognised leaves the whole name as the family, as with HiraKakuProN-W3. The point size passes
// through unchanged.
TEST(Font, NamesOfTheInterface) {
    struct Case {
        const char* name;
        const char* family;
        bool bold, italic;
    };
    const Case cases[] = {
        {"Georgia", "Georgia", false, false},
        {"Georgia-Bold", "Georgia", true, false},
        {"TimesNewRomanPSMT", "Times New Roman", false, false},
        {"Trebuchet MS", "Trebuchet MS", false, false},
        {"CourierNewPS-BoldMT", "Courier New", true, false},
        {"Helvetica-BoldOblique", "Helvetica", true, true},
        {"ArialMT", "Arial", false, false},
        {"Arial-ItalicMT", "Arial", false, true},
        {"HiraKakuProN-W3", "HiraKakuProN-W3", false, false}, // an unknown style part: the name stands
        {"Georgia-Italic", "Georgia", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Font f = Font::named(c.name, 14);
        EXPECT_EQ(f.family(), c.family);
        EXPECT_EQ(f.isBold(), c.bold);
        EXPECT_EQ(f.isItalic(), c.italic);
        EXPECT_EQ(f.pointSize(), 14);
    }
}

// Families not installed resolve to a substitute. The system font, its bold form and a family
// found nowhere all fall back to the same sans family, and style or size does not change the
// resolved serif family.
TEST(Font, ResolvesToInstalledFamilies) {
    struct Case {
        Font font;
        const char* installed;
    };
    const Case cases[] = {
        {Font::named("Georgia", 14), "DejaVu Serif"},
        {Font::named("Georgia-Bold", 18), "DejaVu Serif"},
        {Font::named("TimesNewRomanPSMT", 20), "Liberation Serif"},
        {Font::named("Trebuchet MS", 12), "DejaVu Sans"},
        {Font::named("CourierNewPS-BoldMT", 12), "Liberation Mono"},
        {Font::systemFont(17), "Liberation Sans"},
        {Font::boldSystemFont(13), "Liberation Sans"},
        {Font("No Such Family Anywhere", 12), "Liberation Sans"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.font.resolvedFamily(), c.installed) << c.font.describe();
}

// Georgia is measured through its installed substitute, so these checks test proportions, not
// fixed values.
TEST(Font, MetricsScaleWithSize) {
    const Font small = Font::named("Georgia", 10), big = Font::named("Georgia", 20);
    EXPECT_GT(small.ascender(), 0);
    EXPECT_LT(small.descender(), 0);
    // Line height is ascender minus descender with no extra leading: for example, an ascender of 9
    // and a descender of -2 give 11.
    EXPECT_NEAR(small.lineHeight(), small.ascender() - small.descender(), 1e-9);
    // Unhinted metrics are exactly proportional to the size.
    EXPECT_NEAR(big.ascender(), 2 * small.ascender(), 1e-3);
    EXPECT_NEAR(big.lineHeight(), 2 * small.lineHeight(), 1e-3);
}

// Fonts compare by family, size and style. Because f is compared again after each with... call,
// those calls must return changed copies and leave f as it was.
TEST(Font, ValueSemantics) {
    const Font f = Font::systemFont(12);
    EXPECT_EQ(f, Font(Font::kSystemFamily, 12));
    EXPECT_NE(f, f.withBold(true));
    EXPECT_EQ(f.withSize(20).pointSize(), 20);
    EXPECT_TRUE(f.withItalic(true).isItalic());
    // An empty family falls back to kSystemFamily, and a zero size falls back to some positive
    // size.
    EXPECT_EQ(Font("", 0).family(), Font::kSystemFamily); // nonsense in, a usable font out
    EXPECT_GT(Font("", 0).pointSize(), 0);
}

} // namespace
