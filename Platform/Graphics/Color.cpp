/*
 * Parses web hex colour strings into Color values and writes them back as "#RRGGBB" or
 * "#RRGGBBAA", converting each 0–1 channel to a byte by clamping and rounding.
 */
#include "Platform/Graphics/Color.h"

#include "Platform/Foundation/Digest.h"

#include <cmath>
#include <cstdio>

namespace gfx {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
int toByte(double v) {
    // Clamps to 0..1 before scaling, so out-of-range channels saturate: 0.5 gives 127.5, which
    // lround takes to 128, and 1.2 gives 255.
    return static_cast<int>(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255));
}
} // namespace

std::optional<Color> Color::fromHex(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    int d[8];
    if (hex.size() != 3 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        d[i] = hexDigit(hex[i]);
        if (d[i] < 0) return std::nullopt;
    }
    // Multiplying a digit by 17 repeats it, so "#f80" reads as ff, 88, 00 (15*17=255, 8*17=136,
    // 0).
    if (hex.size() == 3) return rgb255(d[0] * 17, d[1] * 17, d[2] * 17);
    Color c = rgb255(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
    if (hex.size() == 8) c.alpha = (d[6] * 16 + d[7]) / 255.0;
    return c;
}

std::string Color::hexString() const {
    std::string bytes{static_cast<char>(toByte(red)), static_cast<char>(toByte(green)),
                      static_cast<char>(toByte(blue))};
    // The alpha byte is appended only when it rounds to something other than 255, so an alpha of
    // 0.999 still gives the six-digit form.
    if (toByte(alpha) != 255) bytes.push_back(static_cast<char>(toByte(alpha)));
    return "#" + fnd::hexEncode(bytes, fnd::HexCase::Upper);
}

} // namespace gfx
