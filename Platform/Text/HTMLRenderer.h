// HTML to attributed text, on libxml2's forgiving HTML parser: the inline and block markup of storylet
// texts and definitions (p, br, b/strong, i/em, u, a, span and font with inline styles, headings,
// lists, pre) with img and video as attachments. It never fetches anything (no network, no files,
// no entities from outside) and never runs a script: script, style and head content is dropped.
// Whitespace collapses as in a browser; blocks are separated by "\n" (none after the last one) and
// <br> gives U+2028. Any thread.
#pragma once

#include "Platform/Text/AttributedString.h"

#include <optional>
#include <string>
#include <string_view>

namespace text {

// What a page's <body> asks of the page around its text: a background colour or picture and
// margins, from the body's style attribute and its older bgcolor and background attributes. The
// picture's address is as written: the viewer resolves and loads it (the renderer fetches nothing).
struct PageLook {
    std::optional<gfx::Color> backgroundColor;
    std::string backgroundImage;
    // Points; a side left unset keeps the viewer's own margin.
    std::optional<double> marginTop, marginRight, marginBottom, marginLeft;
    bool operator==(const PageLook&) const = default;
};

class HTMLRenderer {
public:
    struct Options {
        // Multiplies every font size, the default one and those the document sets.
        double textSizeMultiplier = 1.0;
        std::string defaultFontFamily = "Times New Roman";
        gfx::Color defaultTextColor = gfx::Color::black();
        double defaultFontSize = 12; // points, before the multiplier
        // Links get this colour (none: they keep the text's) and an underline when asked.
        std::optional<gfx::Color> linkColor = gfx::Color::rgb255(0, 0, 0xEE);
        bool underlineLinks = true;
        // <iframe> becomes an embedded-frame attachment (its src, size and attributes) for the
        // text's owner to show; otherwise a frame is dropped like the other embedded documents.
        bool embeddedFrames = false;
    };

    HTMLRenderer() = default;
    explicit HTMLRenderer(Options options) : m_options(std::move(options)) {}
    const Options& options() const { return m_options; }

    // Bytes that are not UTF-8 become U+FFFD; nothing makes this fail.
    AttributedString render(std::string_view html) const;
    // The same, and what the first <body> asks of the page around the text.
    AttributedString render(std::string_view html, PageLook& look) const;

private:
    Options m_options;
};

inline AttributedString renderHTML(std::string_view html, const HTMLRenderer::Options& options = {}) {
    return HTMLRenderer(options).render(html);
}

} // namespace text
