// Text layout on Pango: an attributed string broken into lines at a width. Each line knows its UTF-16
// range (the ranges cover the text without gaps; a paragraph separator belongs to the line it ends),
// its frame, its baseline and the string index and frame of every glyph; points hit-test to indices.
// Coordinates are points with the origin at the top left of the laid-out text. Paragraphs are laid
// out one by one, each with its own paragraph style. A layout never changes once made and copies
// share it; it is used on the thread that made it (the main thread in the application).
#pragma once

#include "Platform/Graphics/Context.h"
#include "Platform/Text/AttributedString.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace text {

class TextLine {
public:
    Range stringRange() const { return m_range; }
    // From the first glyph's left edge over the line's typographic width (0 for an empty line),
    // from the top of the line's box over its height.
    const gfx::Rect& frame() const { return m_frame; }
    gfx::Point baselineOrigin() const { return m_baseline; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }

    std::size_t glyphCount() const { return m_glyphIndices.size(); }
    // The string index of each glyph, in glyph order (left to right); a glyph drawn for several
    // characters has the index of the first.
    const std::vector<std::size_t>& glyphStringIndices() const { return m_glyphIndices; }
    // A glyph's advance across the full height of the line; null for a glyph that is not there.
    gfx::Rect glyphFrame(std::size_t glyph) const;

private:
    friend class TextLayout;
    Range m_range;
    gfx::Rect m_frame;
    gfx::Point m_baseline;
    double m_ascent = 0;
    double m_descent = 0;
    std::vector<std::size_t> m_glyphIndices;
    std::vector<double> m_glyphX;
    std::vector<double> m_glyphWidth;
    double m_originX = 0; // where Pango's line starts (the first glyph may start later)
};

struct AttachmentPlacement {
    std::size_t index = 0; // of the U+FFFC character
    TextAttachment attachment;
    gfx::Rect frame; // standing on the baseline
};

struct LinkHit {
    std::string link;
    Range range; // of the whole link run
};

class TextLayout {
public:
    static constexpr double kUnlimitedWidth = std::numeric_limits<double>::infinity();

    TextLayout(); // nothing laid out
    // A width of 0 or less, or infinite, does not wrap.
    TextLayout(const AttributedString& text, double width);

    const AttributedString& attributedString() const;
    double width() const;
    const std::vector<TextLine>& lines() const;

    // The laid-out size: from 0 to the right edge of the widest line, and to the bottom of the last.
    gfx::Size size() const;
    // The size a text needs at a width, rounded up to whole points.
    static gfx::Size sizeFor(const AttributedString& text, double width);

    // The first line whose frame contains the point.
    std::optional<std::size_t> lineIndexContaining(gfx::Point p) const;
    // The line nearest to `y` (the first or the last beyond the ends); nullopt with no lines.
    std::optional<std::size_t> closestLineIndex(double y) const;
    std::optional<std::size_t> lineIndexForCharacter(std::size_t index) const;

    // The index of the character drawn under (or nearest to) the point, on the nearest line. An empty
    // line gives its start; 0 with no lines.
    std::size_t characterIndexAt(gfx::Point p) const;
    // Where a caret would go for the point: before the character when the point is on its left half.
    std::size_t caretIndexAt(gfx::Point p) const;
    // One rectangle per line the range touches, glyph frames joined (whole frames for whole lines).
    std::vector<gfx::Rect> rectsForRange(Range r) const;

    std::vector<AttachmentPlacement> attachments() const; // in text order
    // The link under the point, if the point is on one of its glyphs.
    std::optional<LinkHit> linkAt(gfx::Point p) const;

    // Draws with the top left of the layout at `origin`; only lines meeting `visible` (layout
    // coordinates) when given. Characters without a colour are black.
    void draw(gfx::Context& context, gfx::Point origin,
              std::optional<gfx::Rect> visible = std::nullopt) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> m_impl;
};

} // namespace text
