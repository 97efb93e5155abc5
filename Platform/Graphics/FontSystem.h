// The font machinery under gfx::Font and the text library: one fontconfig configuration for the
// process (the shipped fonts.conf), and per thread a Pango font map and context over it at 72 dpi
// (one Pango unit of size is one point), hinting off and rounding of glyph positions off, so that
// layout is the same at every scale and on every machine. Pango objects are not shared between
// threads; each thread that lays out text gets its own.
#pragma once

#include "Platform/Graphics/Font.h"

#include <filesystem>

#include <pango/pangocairo.h>

namespace gfx::fonts {

// The configuration file in use: $VANTLE_FONTS_CONF, else Fonts/fonts.conf in $VANTLE_RESOURCES,
// else in the source tree's Resources.
std::filesystem::path configFile();
// False when the file could not be loaded and the system configuration serves instead.
bool usingShippedConfiguration();

PangoFontMap* fontMap(); // this thread's
PangoContext* context(); // this thread's shared context; do not change its settings

// A new description of `font` (free with pango_font_description_free).
PangoFontDescription* newDescription(const Font& font);

} // namespace gfx::fonts
