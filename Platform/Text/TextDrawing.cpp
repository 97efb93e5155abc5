/*
 * Lays out and draws single-style strings with Pango. layOut builds one layout for the whole
 * string, gives it a width and wrap mode when the text should wrap, and collects at most as many
 * lines as the number of lines and the height allow. When the mode truncates and lines were left
 * out (or only one line is allowed), the last kept line is replaced by its own ellipsized layout.
 * The lines are then stacked by the style font's line height and the size rounded up. measureText
 * returns only that size; drawText draws the same lines on their baselines through the context's
 * native cairo drawing.
 */
#include "Platform/Text/TextDrawing.h"

#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/FontSystem.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace text {

namespace {

// Pango units per point: extents are divided by it to get points, and widths are multiplied by it
// before they go to Pango.
constexpr double kScale = PANGO_SCALE;

// Drops the layout's reference when the last shared owner goes; copying is deleted so one holder
// makes exactly one unref.
struct LayoutRef {
    PangoLayout* layout = nullptr;
    explicit LayoutRef(PangoLayout* l) : layout(l) {}
    ~LayoutRef() {
        if (layout) g_object_unref(layout);
    }
    LayoutRef(const LayoutRef&) = delete;
    LayoutRef& operator=(const LayoutRef&) = delete;
};

// `line` points into the layout that `owner` keeps alive, so a PlacedLine stays drawable after
// layOut returns.
struct PlacedLine {
    std::shared_ptr<LayoutRef> owner;
    PangoLayoutLine* line = nullptr;
    double x = 0; // where the line's origin goes, from the left of the area
    double top = 0;
    double ascent = 0;
    double height = 0;
    double width = 0;   // logical width
    double inkLeft = 0; // logical left relative to the origin
};

struct Lines {
    std::vector<PlacedLine> lines;
    gfx::Size size;
};

// Width and wrapping are left unset here, since the caller decides them; Justified becomes left
// alignment plus Pango's justify flag.
std::shared_ptr<LayoutRef> makeLayout(const std::string& text, const TextStyle& style) {
    auto ref = std::make_shared<LayoutRef>(pango_layout_new(gfx::fonts::context()));
    PangoFontDescription* desc = gfx::fonts::newDescription(style.font);
    pango_layout_set_font_description(ref->layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(ref->layout, text.data(), static_cast<int>(text.size()));
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(ref->layout, list);
    pango_attr_list_unref(list);
    pango_layout_set_auto_dir(ref->layout, TRUE);
    switch (style.alignment) {
    case TextAlignment::Center:
        pango_layout_set_alignment(ref->layout, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Right:
        pango_layout_set_alignment(ref->layout, PANGO_ALIGN_RIGHT);
        break;
    case TextAlignment::Justified:
        pango_layout_set_alignment(ref->layout, PANGO_ALIGN_LEFT);
        pango_layout_set_justify(ref->layout, TRUE);
        break;
    default:
        pango_layout_set_alignment(ref->layout, PANGO_ALIGN_LEFT);
        break;
    }
    return ref;
}

// Share of the free room put before a line: Center 0.5, Right 1, anything else (Justified
// included) 0.
double alignmentFactor(TextAlignment a) {
    return a == TextAlignment::Center ? 0.5 : a == TextAlignment::Right ? 1.0 : 0.0;
}

// Lines of a layout with their places, Pango's own alignment kept when it had a width. Every line
// stands on the style font's ascent and descent, whatever faces Pango fell back to for its characters
// (the Japanese face is taller): so Japanese and Latin texts drawn side by side share a baseline, and
// a line of either script takes the height the font promises.
void collect(const std::shared_ptr<LayoutRef>& ref, std::vector<PlacedLine>& out, double areaWidth,
             const TextStyle& style, bool pangoAligned, std::size_t limit) {
    const TextAlignment alignment = style.alignment;
    const double ascent = style.font.ascender();
    const double height = style.font.lineHeight();
    PangoLayoutIter* it = pango_layout_get_iter(ref->layout);
    std::size_t added = 0;
    do {
        // Counted before the line is read, so at most `limit` lines are added; breaking out still
        // reaches the iterator's free below.
        if (added++ >= limit) break;
        PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
        PangoRectangle placed, own;
        pango_layout_iter_get_line_extents(it, nullptr, &placed);
        pango_layout_line_get_extents(pl, nullptr, &own);
        PlacedLine line;
        line.owner = ref;
        line.line = pl;
        line.ascent = ascent;
        line.height = height;
        line.width = own.width / kScale;
        line.inkLeft = own.x / kScale;
        if (pangoAligned)
            line.x = (placed.x - own.x) / kScale;
        else if (std::isfinite(areaWidth))
            line.x = (areaWidth - line.width) * alignmentFactor(alignment) - line.inkLeft;
        out.push_back(line);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
}

Lines layOut(std::string_view raw, const TextStyle& style, gfx::Size area) {
    Lines result;
    const std::string text = fnd::isValidUtf8(raw) ? std::string(raw) : fnd::toUtf8(fnd::toUtf16(raw));
    // Empty text yields no lines and a default size.
    if (text.empty()) return result;
    const bool finiteWidth = std::isfinite(area.width) && area.width > 0;
    // -1 is passed only when there is no finite positive width, and then no wrapping is set.
    const int widthUnits = finiteWidth ? static_cast<int>(std::lround(area.width * kScale)) : -1;
    const LineBreakMode mode = style.lineBreakMode;
    const bool truncating = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
                            mode == LineBreakMode::TruncateMiddle;

    // How many lines may be shown: the number asked for, and what the height holds (at least one).
    std::size_t limit = style.numberOfLines > 0 ? static_cast<std::size_t>(style.numberOfLines) : SIZE_MAX;
    // Example: height 44, line height 20.5 gives floor(44.01 / 20.5) = 2 lines; the 0.01 lets a
    // height a hair under an exact multiple still count. Any height below one line still allows
    // one, and the line height is held at 1 or more so the division never uses zero.
    if (std::isfinite(area.height)) {
        const double lineHeight = std::max(1.0, style.font.lineHeight());
        const auto fit =
            static_cast<std::size_t>(std::max(1.0, std::floor((area.height + 0.01) / lineHeight)));
        limit = std::min(limit, fit);
    }

    auto full = makeLayout(text, style);
    // A single truncated line is not wrapped here, because the ellipsized tail layout below
    // produces it.
    const bool wraps = finiteWidth && mode != LineBreakMode::Clip && !(limit == 1 && truncating);
    if (wraps) {
        pango_layout_set_width(full->layout, widthUnits);
        pango_layout_set_wrap(full->layout,
                              mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    // Taken before collecting, so `cut` can tell whether lines were left out.
    const int total = pango_layout_get_line_count(full->layout);
    collect(full, result.lines, area.width, style, wraps, limit);

    const bool cut = static_cast<std::size_t>(total) > result.lines.size();
    // limit is at least 1 and the text is not empty, so at least one line was collected. With
    // limit 1 this runs even when nothing was cut, because the one unwrapped line may be wider
    // than the area.
    if (truncating && finiteWidth && (cut || limit == 1)) {
        // The last line shown takes the rest of its paragraph, shortened with "…" where it does not fit;
        // when more paragraphs follow, the line ends with "…" in any case.
        PlacedLine last = result.lines.back();
        result.lines.pop_back();
        // start_index is a byte offset into `text`, the string the layout was given.
        const std::size_t start = static_cast<std::size_t>(last.line->start_index);
        std::string rest = text.substr(std::min(start, text.size()));
        bool more = false;
        // Example: "ab\ncd" gives rest "ab" and more true, so "ab…"; "ab\n\n " gives "ab" with no
        // "…" since only separators and blanks follow.
        if (const auto nl = rest.find_first_of("\n\r"); nl != std::string::npos) {
            more = rest.find_first_not_of("\n\r \t", nl) != std::string::npos;
            rest.resize(nl);
        }
        if (more) rest += "\u2026";
        auto tail = makeLayout(rest, style);
        pango_layout_set_width(tail->layout, widthUnits);
        pango_layout_set_ellipsize(tail->layout, mode == LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                                                 : mode == LineBreakMode::TruncateMiddle
                                                     ? PANGO_ELLIPSIZE_MIDDLE
                                                     : PANGO_ELLIPSIZE_END);
        // Pango places this line itself in the area width, so it is collected as Pango-aligned,
        // and only its first line is taken.
        collect(tail, result.lines, area.width, style, true, 1);
    }

    // Tops are running sums of line heights; the width is the widest logical line, capped at a
    // finite area width.
    double y = 0, width = 0;
    for (auto& l : result.lines) {
        l.top = y;
        y += l.height;
        width = std::max(width, l.width);
    }
    if (finiteWidth) width = std::min(width, area.width);
    // The epsilon keeps rounding noise from adding a point: 40.0000000001 gives
    // ceil(39.9999999991) = 40.
    result.size = {std::ceil(width - 1e-9), std::ceil(y - 1e-9)};
    return result;
}

} // namespace

gfx::Size measureText(std::string_view text, const TextStyle& style, gfx::Size constraint) {
    return layOut(text, style, constraint).size;
}

gfx::Size drawText(gfx::Context& context, std::string_view text, const gfx::Rect& rect0,
                   const TextStyle& style) {
    // A null rect draws nothing and returns a zero size.
    if (rect0.isNull()) return {};
    const gfx::Rect rect = rect0.standardized();
    Lines lines = layOut(text, style, rect.size);
    if (lines.lines.empty()) return lines.size;
    // Glyphs can reach past their logical boxes, so the native drawing area is widened by one
    // point size on every side.
    const double slack = style.font.pointSize();
    gfx::Rect bounds =
        gfx::Rect(rect.minX(), rect.minY(), std::max(rect.width(), lines.size.width), lines.size.height)
            .insetBy(-slack, -slack);
    const gfx::Color color = style.color;
    const bool clip = style.lineBreakMode == LineBreakMode::Clip;
    context.drawNative(bounds, [&](cairo_t* cr) {
        // Only Clip mode clips; other modes are limited to the rect by layout alone, and their
        // glyphs can still reach outside it.
        if (clip) {
            cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
            cairo_clip(cr);
        }
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        for (const auto& l : lines.lines) {
            // The pen goes to the baseline, the line's top plus the style font's ascent, where
            // Pango draws a layout line from.
            cairo_move_to(cr, rect.minX() + l.x, rect.minY() + l.top + l.ascent);
            pango_cairo_show_layout_line(cr, l.line);
        }
    });
    return lines.size;
}

gfx::Size drawTextAtPoint(gfx::Context& context, std::string_view text, gfx::Point topLeft,
                          const gfx::Font& font, const gfx::Color& color) {
    TextStyle style;
    style.font = font;
    style.color = color;
    style.lineBreakMode = LineBreakMode::WordWrap;
    style.numberOfLines = 1;
    // An infinite rect turns off wrapping and the height limit, and with one line and no
    // truncation only the text before the first line break is drawn.
    return drawText(context, text, gfx::Rect(topLeft, {kUnlimited, kUnlimited}), style);
}

} // namespace text
