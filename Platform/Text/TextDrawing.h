// Single-style text for labels and buttons: measuring and drawing a plain string in one font and
// colour at a width, with a line-break mode, an alignment, a number of lines and truncation with "…".
// Main thread (it lays out with the calling thread's fonts).
#pragma once

#include "Platform/Graphics/Context.h"
#include "Platform/Text/Attributes.h"

#include <limits>
#include <string_view>

namespace text {

struct TextStyle {
    gfx::Font font = gfx::Font::systemFont(17);
    gfx::Color color = gfx::Color::black();
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    int numberOfLines = 1; // 0: as many as the height allows
};

inline constexpr double kUnlimited = std::numeric_limits<double>::infinity();

// The size the text takes within `constraint` (an infinite width does not wrap; an infinite height
// does not limit the lines), rounded up to whole points. Lines beyond the number of lines or the
// height are left out; the last one shown is truncated when the mode says so.
gfx::Size measureText(std::string_view text, const TextStyle& style,
                      gfx::Size constraint = {kUnlimited, kUnlimited});

// Draws from the top of `rect`, aligned in its width, as measureText lays it out in the rect's size;
// returns the size used. Clip mode clips to the rect.
gfx::Size drawText(gfx::Context& context, std::string_view text, const gfx::Rect& rect,
                   const TextStyle& style);

// One unwrapped line with its top left at `topLeft` (the platform's drawAtPoint); returns its size.
gfx::Size drawTextAtPoint(gfx::Context& context, std::string_view text, gfx::Point topLeft,
                          const gfx::Font& font, const gfx::Color& color);

} // namespace text
