/*
 * Lays out an attributed UTF-16 string with Pango, one layout per paragraph, and answers geometry
 * queries on the result. build splits the text at paragraph separators, converts each paragraph to
 * UTF-8 with offset maps both ways, turns its attribute runs into a Pango attribute list and
 * applies the paragraph style of its first character. It stacks the lines vertically and records,
 * per line, a frame, a baseline, a string range and each glyph's x, width and UTF-16 index. Hit
 * testing, caret, rectangle and link queries read only those records; draw hands the kept Pango
 * lines to cairo, and attachments are drawn afterwards as images.
 */
#include "Platform/Text/TextLayout.h"

#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/FontSystem.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace text {

namespace {

// Pango units per point, as in the plain-text drawing.
constexpr double kScale = PANGO_SCALE;

// A CR directly followed by LF is taken as one separator in build.
bool isParagraphSeparator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == kParagraphSeparator;
}
// Blanks at a line's end are trimmed from its frame width in build.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000' || c == kLineSeparator;
}

// Font for runs that carry none: 12-point system font.
const gfx::Font& defaultFont() {
    static const gfx::Font f = gfx::Font::systemFont(12);
    return f;
}

// Colour component in [0, 1] to 16 bits, clamped first: 0.5 gives lround(32767.5) = 32768.
guint16 channel(double v) {
    return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// Pango descriptions for the fonts of one layout, made once each.
class DescriptionCache {
public:
    ~DescriptionCache() {
        for (auto& [font, desc] : m_entries)
            pango_font_description_free(desc);
    }
    // Linear search by Font equality. The returned pointer stays owned by the cache and lives
    // until its destructor, also when the vector reallocates, since entries hold the pointer, not
    // the description.
    const PangoFontDescription* get(const gfx::Font& f) {
        for (auto& [font, desc] : m_entries)
            if (font == f) return desc;
        m_entries.emplace_back(f, gfx::fonts::newDescription(f));
        return m_entries.back().second;
    }

private:
    std::vector<std::pair<gfx::Font, PangoFontDescription*>> m_entries;
};

// Both maps have one extra entry so that an end offset also converts.
struct Paragraph {
    std::size_t start = 0;      // UTF-16, in the whole text
    std::size_t contentEnd = 0; // where the separator begins
    std::size_t end = 0;        // after the separator
    PangoLayout* layout = nullptr;
    std::vector<std::uint32_t> byteToUnit; // UTF-8 offset in the paragraph -> UTF-16 offset in it
    // UTF-16 offset in the paragraph to UTF-8 offset in it.
    std::vector<std::uint32_t> unitToByte;
};

// Attachments wider than the text are scaled down to its width.
gfx::Size attachmentSize(const TextAttachment& a, double available) {
    // Example: 200×100 with 150 available gives 150×75; a zero width keeps the height, and without
    // a positive finite width nothing changes.
    gfx::Size s = a.size;
    if (available > 0 && std::isfinite(available) && s.width > available) {
        s.height = s.width > 0 ? s.height * available / s.width : s.height;
        s.width = available;
    }
    return s;
}

// The attribute is given its byte range and then handed to the list.
void insert(PangoAttrList* list, PangoAttribute* a, guint start, guint end) {
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
}

PangoAttrList* attributeList(const AttributedString& text, const Paragraph& p, DescriptionCache& fonts,
                             double available) {
    PangoAttrList* list = pango_attr_list_new();
    // Breaks inside words must not add hyphens that are not in the text.
    insert(list, pango_attr_insert_hyphens_new(FALSE), 0, static_cast<guint>(p.byteToUnit.size() - 1));
    // The run range is clipped to the paragraph's content, then converted to paragraph-relative
    // units and through unitToByte to bytes.
    text.enumerateRuns({p.start, p.contentEnd - p.start}, [&](Range part, const Attributes& a) {
        const guint bs = p.unitToByte[part.location - p.start];
        const guint be = p.unitToByte[part.end() - p.start];
        // Runs that cover no bytes add nothing.
        if (be <= bs) return;
        insert(list, pango_attr_font_desc_new(fonts.get(a.font ? *a.font : defaultFont())), bs, be);
        if (a.color) {
            insert(list,
                   pango_attr_foreground_new(channel(a.color->red), channel(a.color->green),
                                             channel(a.color->blue)),
                   bs, be);
            // An alpha attribute is added only below 1, held at 1 or more so a fully transparent
            // colour still maps to the smallest nonzero value.
            if (a.color->alpha < 1)
                insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(a.color->alpha))),
                       bs, be);
        }
        // A clear background adds no attribute.
        if (a.backgroundColor && !a.backgroundColor->isClear()) {
            const gfx::Color& c = *a.backgroundColor;
            insert(list, pango_attr_background_new(channel(c.red), channel(c.green), channel(c.blue)), bs,
                   be);
            if (c.alpha < 1)
                insert(list, pango_attr_background_alpha_new(std::max<guint16>(1, channel(c.alpha))), bs, be);
        }
        if (a.underline != Underline::None)
            insert(list,
                   pango_attr_underline_new(a.underline == Underline::Double ? PANGO_UNDERLINE_DOUBLE
                                                                             : PANGO_UNDERLINE_SINGLE),
                   bs, be);
        if (a.strikethrough) insert(list, pango_attr_strikethrough_new(TRUE), bs, be);
        // Kerning in points becomes letter spacing in Pango units: 1.5 gives 1536.
        if (a.kerning && *a.kerning != 0)
            insert(list, pango_attr_letter_spacing_new(static_cast<int>(std::lround(*a.kerning * kScale))),
                   bs, be);
        if (a.attachment) {
            // Each U+FFFC of the run is a box of the attachment's size standing on the baseline.
            const gfx::Size s = attachmentSize(*a.attachment, available);
            // y is minus the height so the box lies above the baseline: a 20×10 box is {0, -10240,
            // 20480, 10240}.
            PangoRectangle r{0, static_cast<int>(std::lround(-s.height * kScale)),
                             static_cast<int>(std::lround(s.width * kScale)),
                             static_cast<int>(std::lround(s.height * kScale))};
            // Only U+FFFC characters of the run get the shape, each over its own bytes.
            for (std::size_t i = part.location; i < part.end(); ++i) {
                if (text.string()[i] != kAttachmentCharacter) continue;
                const guint cs = p.unitToByte[i - p.start], ce = p.unitToByte[i + 1 - p.start];
                insert(list, pango_attr_shape_new(&r, &r), cs, ce);
            }
        }
    });
    return list;
}

// How far a line reaches above and below its baseline. A line stands on the metrics of the fonts its
// text asks for, not of the faces Pango falls back to for characters those lack: the Japanese face is
// taller, and measuring by it would push a Japanese word below the Latin words beside it and make a
// line's height depend on its script. An attachment reaches as high as its box.
struct LineMetrics {
    double ascent = 0;
    double descent = 0;
    // False when the line has no runs, so build falls back to Pango's own extents.
    bool any = false;
};

// Each run counts either by its shape box or by the font its first byte asks for; the line takes
// the largest ascent and descent among them.
LineMetrics requestedMetrics(PangoLayoutLine* pl, const AttributedString& text, const Paragraph& p) {
    LineMetrics m;
    for (GSList* r = pl->runs; r; r = r->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(r->data);
        const PangoAttrShape* shape = nullptr;
        for (GSList* a = run->item->analysis.extra_attrs; a; a = a->next)
            if (static_cast<const PangoAttribute*>(a->data)->klass->type == PANGO_ATTR_SHAPE)
                shape = static_cast<const PangoAttrShape*>(a->data);
        double ascent = 0, descent = 0;
        // A shape box {y -10240, height 10240} gives ascent 10 and descent 0.
        if (shape) {
            ascent = -shape->logical_rect.y / kScale;
            descent = (shape->logical_rect.height + shape->logical_rect.y) / kScale;
        } else {
            // Clamped so an offset at the paragraph's end still reads a valid map entry.
            const std::size_t byte =
                std::min<std::size_t>(static_cast<std::size_t>(run->item->offset), p.byteToUnit.size() - 1);
            const Attributes& a = text.attributesAt(p.start + p.byteToUnit[byte]);
            const gfx::Font& font = a.font ? *a.font : defaultFont();
            ascent = font.ascender();
            descent = -font.descender();
        }
        m.ascent = m.any ? std::max(m.ascent, ascent) : ascent;
        m.descent = m.any ? std::max(m.descent, descent) : descent;
        m.any = true;
    }
    return m;
}

// Walks UTF-8 by lead byte. Every byte of a character maps to its first unit, and four-byte
// characters take two UTF-16 units, both mapped to the first byte. Example "aé😀": byteToUnit
// [0,1,1,2,2,2,2,4], unitToByte [0,1,3,3,7].
void buildMaps(Paragraph& p, const std::string& bytes, std::size_t units) {
    p.byteToUnit.assign(bytes.size() + 1, 0);
    p.unitToByte.assign(units + 1, static_cast<std::uint32_t>(bytes.size()));
    std::size_t b = 0, u = 0;
    while (b < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[b]);
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        const std::size_t n = len == 4 ? 2 : 1;
        // The bounds checks stop a cut-short sequence at the end from writing past either map.
        for (std::size_t k = 0; k < len && b + k < bytes.size(); ++k)
            p.byteToUnit[b + k] = static_cast<std::uint32_t>(u);
        for (std::size_t k = 0; k < n && u + k <= units; ++k)
            p.unitToByte[u + k] = static_cast<std::uint32_t>(b);
        b += len;
        u += n;
    }
    // The end byte maps to the end unit, never past the unit count.
    p.byteToUnit[bytes.size()] = static_cast<std::uint32_t>(std::min(u, units));
}

} // namespace

// The glyph's x and width with the line's top and height; an index past the glyphs gives a null
// rect.
gfx::Rect TextLine::glyphFrame(std::size_t glyph) const {
    if (glyph >= m_glyphX.size()) return gfx::Rect::null();
    return {m_glyphX[glyph], m_frame.origin.y, m_glyphWidth[glyph], m_frame.size.height};
}

struct TextLayout::Impl {
    AttributedString text;
    double width = kUnlimitedWidth;
    std::vector<Paragraph> paragraphs;
    std::vector<TextLine> lines;
    // Parallel to `lines`; these pointers are valid only while the paragraphs' layouts live, which
    // ~Impl unrefs.
    std::vector<PangoLayoutLine*> pangoLines; // owned by the paragraphs' layouts
    // Used by caretIndexAt, so a caret after a line's last character lands before its separator.
    std::vector<std::size_t> contentEnds;     // per line: its end without the separator
    gfx::Size size;
    std::vector<AttachmentPlacement> attachments;

    ~Impl() {
        for (auto& p : paragraphs)
            if (p.layout) g_object_unref(p.layout);
    }

    void build();
    void placeAttachments();
};

// Empty text gives no paragraphs, no lines and a zero size; text ending in a separator gets no
// empty paragraph after it.
void TextLayout::Impl::build() {
    const std::u16string& s = text.string();
    // Only a positive finite width wraps; anything else lays out each paragraph unwrapped.
    const bool wraps = width > 0 && std::isfinite(width);
    DescriptionCache fonts;

    std::size_t i = 0;
    while (i < s.size()) {
        Paragraph p;
        p.start = i;
        while (i < s.size() && !isParagraphSeparator(s[i]))
            ++i;
        p.contentEnd = i;
        // A trailing paragraph without a separator has contentEnd equal to end.
        if (i < s.size()) i += (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ? 2 : 1;
        p.end = i;
        paragraphs.push_back(std::move(p));
    }

    double y = 0;
    double right = 0;
    for (std::size_t pi = 0; pi < paragraphs.size(); ++pi) {
        Paragraph& p = paragraphs[pi];
        const std::size_t units = p.contentEnd - p.start;
        const std::string bytes = fnd::toUtf8(std::u16string_view(s).substr(p.start, units));
        buildMaps(p, bytes, units);

        // The whole paragraph takes the style of its first character; for an empty paragraph that
        // is its separator.
        const Attributes& first = text.attributesAt(p.start);
        const ParagraphStyle style = first.paragraphStyle.value_or(ParagraphStyle{});
        // Example: width 300, headIndent 20, tailIndent -10 gives 270; tailIndent 250 gives
        // min(280, 230) = 230. Never below 1 when wrapping; -1 otherwise, which also turns off
        // attachment scaling.
        double available = wraps ? width - style.headIndent : -1;
        if (wraps) {
            if (style.tailIndent > 0)
                available = std::min(available, style.tailIndent - style.headIndent);
            else
                available += style.tailIndent;
            available = std::max(1.0, available);
        }

        // Stored right away so ~Impl releases it.
        PangoLayout* layout = pango_layout_new(gfx::fonts::context());
        p.layout = layout;
        pango_layout_set_text(layout, bytes.data(), static_cast<int>(bytes.size()));
        PangoAttrList* list = attributeList(text, p, fonts, available);
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);
        // Base font for the layout; the run attributes override it where they apply.
        pango_layout_set_font_description(layout, fonts.get(first.font ? *first.font : defaultFont()));
        pango_layout_set_auto_dir(layout, TRUE);
        const bool clip = style.lineBreakMode == LineBreakMode::Clip;
        // Clip mode with a width keeps lines whole (width -1) and aligns them by hand below.
        if (wraps && !clip) {
            pango_layout_set_width(layout, static_cast<int>(std::lround(available * kScale)));
            pango_layout_set_wrap(layout, style.lineBreakMode == LineBreakMode::CharWrap
                                              ? PANGO_WRAP_CHAR
                                              : PANGO_WRAP_WORD_CHAR);
        } else {
            pango_layout_set_width(layout, -1);
        }
        switch (style.alignment) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::Justified:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout, TRUE);
            break;
        default:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
        }
        // Pango's indent is relative to the line start, so only the first line's extra indent goes
        // here; headIndent is added to every line's x below.
        pango_layout_set_indent(
            layout, static_cast<int>(std::lround((style.firstLineHeadIndent - style.headIndent) * kScale)));

        // Spacing before applies only between paragraphs, as does paragraphSpacing after the
        // lines.
        if (pi > 0) y += style.paragraphSpacingBefore;
        const std::size_t firstLine = lines.size();
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int lineNo = 0;
        do {
            PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
            PangoRectangle placed, own;
            pango_layout_iter_get_line_extents(it, nullptr, &placed);
            pango_layout_line_get_extents(pl, nullptr, &own);
            TextLine line;
            const LineMetrics metrics = requestedMetrics(pl, text, p);
            // An empty line has no runs and takes Pango's logical extents instead.
            line.m_ascent = metrics.any ? metrics.ascent : -own.y / kScale;
            line.m_descent = metrics.any ? metrics.descent : (own.height + own.y) / kScale;
            const double natural = line.m_ascent + line.m_descent;
            // Applied in order multiple, minimum, maximum: natural 20, multiple 1.2 gives 24,
            // minimum 30 gives 30, maximum 25 then gives 25.
            double h = natural;
            if (style.lineHeightMultiple > 0) h *= style.lineHeightMultiple;
            if (style.minimumLineHeight > 0) h = std::max(h, style.minimumLineHeight);
            if (style.maximumLineHeight > 0) h = std::min(h, style.maximumLineHeight);
            // Line spacing goes only between lines of one paragraph.
            if (lineNo > 0) y += style.lineSpacing;
            // Pango places wrapped lines in their width (alignment and first-line indent included); lines
            // kept whole by clipping are aligned here in the width they were given.
            double originX = (placed.x - own.x) / kScale + style.headIndent;
            if (wraps && clip) {
                const double room = available - own.width / kScale;
                const double factor = style.alignment == TextAlignment::Center  ? 0.5
                                      : style.alignment == TextAlignment::Right ? 1.0
                                                                                : 0.0;
                originX = style.headIndent + room * factor - own.x / kScale;
            }
            line.m_originX = originX;
            line.m_frame = {originX + own.x / kScale, y, own.width / kScale, h};
            // Extra height goes above the text: ascent 15, descent 5, h 30 puts the baseline at
            // top + 25, 5 above the bottom. A maximum below the natural height moves it up
            // instead.
            line.m_baseline = {originX + own.x / kScale, y + (h - natural) + line.m_ascent};
            line.m_range.location =
                p.start + p.byteToUnit[std::min<std::size_t>(pl->start_index, bytes.size())];

            // Glyph x positions accumulate in Pango units from the line origin, in the order Pango
            // holds the runs.
            double x = originX * kScale;
            for (GSList* r = pl->runs; r; r = r->next) {
                auto* run = static_cast<PangoGlyphItem*>(r->data);
                PangoGlyphString* gs = run->glyphs;
                for (int g = 0; g < gs->num_glyphs; ++g) {
                    const int w = gs->glyphs[g].geometry.width;
                    // log_clusters gives each glyph its cluster's byte, so every glyph of a
                    // cluster records the cluster's first UTF-16 index.
                    const std::size_t byte = std::min<std::size_t>(
                        static_cast<std::size_t>(run->item->offset + gs->log_clusters[g]), bytes.size());
                    line.m_glyphIndices.push_back(p.start + p.byteToUnit[byte]);
                    line.m_glyphX.push_back(x / kScale);
                    line.m_glyphWidth.push_back(w / kScale);
                    x += w;
                }
            }
            // Pango gives the blanks where a line wraps no width; blanks ending a paragraph do not count
            // either, so a line's frame is the same whichever way it ends.
            if (!line.m_glyphIndices.empty() && line.m_glyphX.front() <= line.m_glyphX.back()) {
                // Example "ab  " with glyphs at 0, 6, 12, 15 of widths 6, 6, 3, 3: the two blanks
                // are skipped and the width becomes 12, never more than Pango's and never below 0.
                std::size_t g = line.m_glyphIndices.size();
                while (g > 0 && isBlank(s[std::min(line.m_glyphIndices[g - 1], s.size() - 1)]))
                    --g;
                const double end =
                    g > 0 ? line.m_glyphX[g - 1] + line.m_glyphWidth[g - 1] : line.m_frame.minX();
                line.m_frame.size.width =
                    std::max(0.0, std::min(line.m_frame.size.width, end - line.m_frame.minX()));
            }
            // The widest line's right edge becomes the layout's width.
            right = std::max(right, line.m_frame.maxX());
            y += h;
            lines.push_back(std::move(line));
            pangoLines.push_back(pl);
            ++lineNo;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);

        // Ranges run from each line's start to the next one's, the separator with the last line.
        for (std::size_t k = firstLine; k < lines.size(); ++k) {
            // Example "hello world\n" wrapped after "hello ": ranges 0+6 and 6+6, content ends 6
            // and 11.
            const std::size_t next = k + 1 < lines.size() ? lines[k + 1].m_range.location : p.end;
            lines[k].m_range.length = next - lines[k].m_range.location;
            contentEnds.push_back(k + 1 < lines.size() ? next : p.contentEnd);
        }
        if (pi + 1 < paragraphs.size()) y += style.paragraphSpacing;
    }
    // Height includes line and paragraph spacing, but none after the last paragraph.
    size = {std::max(0.0, right), y};
    placeAttachments();
}

// Walks the string once; the line index only moves forward because lines are stored in string
// order. An attachment character whose glyph is not found on its line gets no placement.
void TextLayout::Impl::placeAttachments() {
    const auto& s = text.string();
    std::size_t li = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != kAttachmentCharacter) continue;
        const Attributes& a = text.attributesAt(i);
        if (!a.attachment) continue;
        while (li + 1 < lines.size() && lines[li + 1].m_range.location <= i)
            ++li;
        // Only reached when there are no lines at all.
        if (li >= lines.size()) break;
        const TextLine& line = lines[li];
        for (std::size_t g = 0; g < line.glyphCount(); ++g) {
            if (line.m_glyphIndices[g] != i) continue;
            const double w = line.m_glyphWidth[g];
            const gfx::Size natural = a.attachment->size;
            // The natural aspect ratio is kept at the glyph's width: 40×20 in a 30-wide glyph
            // gives height 15, with the bottom on the baseline.
            const double h = natural.width > 0 ? natural.height * w / natural.width : natural.height;
            attachments.push_back({i, *a.attachment, {line.m_glyphX[g], line.baselineOrigin().y - h, w, h}});
            break;
        }
    }
}

// An empty layout: no lines, zero size, and every query answers empty or none.
TextLayout::TextLayout() : m_impl(std::make_shared<Impl>()) {}

TextLayout::TextLayout(const AttributedString& text, double width) {
    auto impl = std::make_shared<Impl>();
    impl->text = text;
    impl->width = width;
    // The whole layout is built before it is published to m_impl.
    impl->build();
    m_impl = std::move(impl);
}

const AttributedString& TextLayout::attributedString() const {
    return m_impl->text;
}
double TextLayout::width() const {
    return m_impl->width;
}
const std::vector<TextLine>& TextLayout::lines() const {
    return m_impl->lines;
}
gfx::Size TextLayout::size() const {
    return m_impl->size;
}

// The layout's size rounded up to whole points.
gfx::Size TextLayout::sizeFor(const AttributedString& text, double width) {
    return TextLayout(text, width).size().ceiled();
}

std::optional<std::size_t> TextLayout::lineIndexContaining(gfx::Point p) const {
    // Lines stand one below the other: search from the first that reaches below the point.
    const auto& lines = m_impl->lines;
    // Relies on frames stored top to bottom. The point's x must also fall inside a frame, so a
    // point beside a line gives none.
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [&](const TextLine& l) { return l.frame().maxY() <= p.y; });
    for (; it != lines.end() && it->frame().minY() <= p.y; ++it)
        if (it->frame().contains(p)) return static_cast<std::size_t>(it - lines.begin());
    return std::nullopt;
}

std::optional<std::size_t> TextLayout::closestLineIndex(double y) const {
    const auto& lines = m_impl->lines;
    if (lines.empty()) return std::nullopt;
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [y](const TextLine& l) { return l.frame().maxY() <= y; });
    // Below every line gives the last; above the first gives the first.
    if (it == lines.end()) return lines.size() - 1;
    std::size_t i = static_cast<std::size_t>(it - lines.begin());
    if (i > 0 && y < lines[i].frame().minY()) {
        const double above = y - lines[i - 1].frame().maxY();
        const double below = lines[i].frame().minY() - y;
        if (above < below) return i - 1;
    }
    return i;
}

// The last line starting at or before the index; indexes past the end fall on the last line.
std::optional<std::size_t> TextLayout::lineIndexForCharacter(std::size_t index) const {
    const auto& lines = m_impl->lines;
    if (lines.empty()) return std::nullopt;
    auto it = std::partition_point(lines.begin(), lines.end(),
                                   [index](const TextLine& l) { return l.stringRange().location <= index; });
    return it == lines.begin() ? 0 : static_cast<std::size_t>(it - lines.begin()) - 1;
}

// The first glyph, in stored order, whose right edge lies past x; past the last glyph gives the
// last glyph's character, and an empty line gives its start.
std::size_t TextLayout::characterIndexAt(gfx::Point p) const {
    const auto li = closestLineIndex(p.y);
    if (!li) return 0;
    const TextLine& line = m_impl->lines[*li];
    const std::size_t n = line.glyphCount();
    if (n == 0) return line.stringRange().location;
    for (std::size_t g = 0; g < n; ++g) {
        if (p.x < line.m_glyphX[g] + line.m_glyphWidth[g]) return line.m_glyphIndices[g];
    }
    return line.m_glyphIndices[n - 1];
}

// A point in a glyph's left half puts the caret before its character, in its right half after it.
std::size_t TextLayout::caretIndexAt(gfx::Point p) const {
    const auto li = closestLineIndex(p.y);
    if (!li) return 0;
    const TextLine& line = m_impl->lines[*li];
    const std::size_t contentEnd = m_impl->contentEnds[*li];
    const std::size_t n = line.glyphCount();
    if (n == 0) return line.stringRange().location;
    for (std::size_t g = 0; g < n; ++g) {
        const double x = line.m_glyphX[g], w = line.m_glyphWidth[g];
        if (p.x < x + w) {
            if (p.x < x + w / 2) return line.m_glyphIndices[g];
            // After this character: the next cluster's start, or the end of the line's content.
            for (std::size_t k = g + 1; k < n; ++k)
                if (line.m_glyphIndices[k] > line.m_glyphIndices[g]) return line.m_glyphIndices[k];
            // After the line's last cluster the caret stays before the separator, not after it.
            return contentEnd;
        }
    }
    return contentEnd;
}

std::vector<gfx::Rect> TextLayout::rectsForRange(Range r) const {
    std::vector<gfx::Rect> out;
    // The range is clamped to the text first; an empty result gives no rectangles.
    const Range range = m_impl->text.clamp(r);
    if (range.length == 0) return out;
    const auto first = lineIndexForCharacter(range.location);
    if (!first) return out;
    for (std::size_t i = *first; i < m_impl->lines.size(); ++i) {
        const TextLine& line = m_impl->lines[i];
        // Lines are in string order, so the first line starting past the range ends the search.
        if (line.stringRange().location >= range.end()) break;
        const Range part = line.stringRange().intersection(range);
        if (part.length == 0) continue;
        // A fully covered line gives its whole frame; a partial one gives the union of the glyph
        // frames whose characters fall in the range.
        if (part == line.stringRange()) {
            out.push_back(line.frame());
            continue;
        }
        gfx::Rect u = gfx::Rect::null();
        for (std::size_t g = 0; g < line.glyphCount(); ++g)
            if (part.contains(line.m_glyphIndices[g])) u = u.unionWith(line.glyphFrame(g));
        if (!u.isNull()) out.push_back(u);
    }
    return out;
}

// Returns a copy of the placements made in build.
std::vector<AttachmentPlacement> TextLayout::attachments() const {
    return m_impl->attachments;
}

std::optional<LinkHit> TextLayout::linkAt(gfx::Point p) const {
    const auto li = lineIndexContaining(p);
    if (!li) return std::nullopt;
    const TextLine& line = m_impl->lines[*li];
    for (std::size_t g = 0; g < line.glyphCount(); ++g) {
        if (!line.glyphFrame(g).contains(p)) continue;
        Range run;
        const Attributes& a = m_impl->text.attributesAt(line.m_glyphIndices[g], &run);
        // The first glyph under the point decides: without a link there, no hit.
        if (!a.link) return std::nullopt;
        // A link may span several runs (a bold word inside it).
        Range whole = run;
        // The hit grows run by run in both directions while the neighbouring link compares equal,
        // so a link split by styling is returned whole.
        while (whole.location > 0) {
            Range prev;
            const Attributes& b = m_impl->text.attributesAt(whole.location - 1, &prev);
            if (b.link != a.link) break;
            whole = prev.unionWith(whole);
        }
        while (whole.end() < m_impl->text.length()) {
            Range next;
            const Attributes& b = m_impl->text.attributesAt(whole.end(), &next);
            if (b.link != a.link) break;
            whole = whole.unionWith(next);
        }
        return LinkHit{*a.link, whole};
    }
    return std::nullopt;
}

// With `visible`, lines whose frames plus slack miss it are skipped and the native drawing area
// covers only the drawn lines.
void TextLayout::draw(gfx::Context& context, gfx::Point origin, std::optional<gfx::Rect> visible) const {
    const Impl& impl = *m_impl;
    if (impl.lines.empty()) return;
    std::vector<std::size_t> drawn;
    gfx::Rect bounds = gfx::Rect::null();
    for (std::size_t i = 0; i < impl.lines.size(); ++i) {
        const gfx::Rect& f = impl.lines[i].frame();
        // Glyphs may reach beyond their line's box (accents, italics); allow half a line each way.
        const double slack = f.height() / 2 + 2;
        if (visible && (f.maxY() + slack < visible->minY() || f.minY() - slack > visible->maxY())) continue;
        drawn.push_back(i);
        bounds = bounds.unionWith(gfx::Rect(impl.lines[i].m_originX, f.minY(),
                                            std::max(f.maxX() - impl.lines[i].m_originX, 0.0), f.height())
                                      .insetBy(-slack, -slack));
    }
    // Nothing drawn when every line falls outside `visible`.
    if (drawn.empty()) return;
    const auto& placements = impl.attachments;
    context.drawNative(bounds.offsetBy(origin.x, origin.y), [&](cairo_t* cr) {
        // Black is the source for runs without a foreground attribute; coloured runs use their
        // own.
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (std::size_t i : drawn) {
            const TextLine& line = impl.lines[i];
            // m_originX is the Pango line's origin, not the frame's left edge; drawing starts on
            // the recorded baseline.
            cairo_move_to(cr, origin.x + line.m_originX, origin.y + line.baselineOrigin().y);
            pango_cairo_show_layout_line(cr, impl.pangoLines[i]);
        }
    });
    // Attachments go through the context's own image drawing (scaling, filtering, clipping).
    for (const auto& a : placements) {
        // Every placement is drawn, not only those on visible lines; ones without an image or with
        // an empty frame are skipped.
        if (!a.attachment.image || a.attachment.image->isNull() || a.frame.isEmpty()) continue;
        context.drawImage(*a.attachment.image, a.frame.offsetBy(origin.x, origin.y));
    }
}

} // namespace text
