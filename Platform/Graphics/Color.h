// Colours: red, green, blue and alpha from 0 to 1 in sRGB, not premultiplied. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gfx {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) {}

    static constexpr Color rgb255(int r, int g, int b, double a = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, a};
    }
    static constexpr Color gray(double white, double a = 1) { return {white, white, white, a}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    // "#RGB", "#RRGGBB", "#RRGGBBAA" and the same without "#" (web hex colours); nullopt otherwise.
    static std::optional<Color> fromHex(std::string_view hex);

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    constexpr bool isClear() const { return alpha <= 0; }
    std::string hexString() const; // "#RRGGBB" or "#RRGGBBAA" when not opaque
    constexpr bool operator==(const Color&) const = default;
};

} // namespace gfx
