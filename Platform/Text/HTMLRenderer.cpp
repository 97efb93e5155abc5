/*
 * Turns an HTML string into an AttributedString with libxml2's forgiving HTML parser. render
 * re-encodes invalid UTF-8, removes NUL bytes and wraps bare fragments in a body before parsing,
 * then hands the node tree to Builder, which walks it depth first. Builder carries the inherited
 * Style down the tree, saving and restoring it around each element, and turns it into cached
 * Attributes for each piece of text. Collapsed spaces and block breaks are held as pending values
 * and written only when more content follows, so output never starts with a block newline and a
 * trailing one is dropped. The first body's background and margins go into the caller's PageLook.
 */
#include "Platform/Text/HTMLRenderer.h"

#include "Platform/Foundation/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace text {

namespace {

// The unsigned char cast keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// HTML's ASCII whitespace only; other spaces such as U+00A0 stay as visible characters.
bool isHTMLSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The legacy <font size>: a level 1-7, or a step from the base level 3 ("+2", "-1"). Digits are
// read as browsers read them (leading ones, none is 0) and any count past the range clamps, so a
// huge step still means the largest or smallest size.
int fontSizeLevel(std::string_view size) {
    // Worked cases: "+2" gives 5, "-9" gives 3 - 9 clamped to 1, "12" clamps to 7, and "x" reads
    // as 0 and becomes 1.
    const bool relative = !size.empty() && (size[0] == '+' || size[0] == '-');
    const bool negative = relative && size[0] == '-';
    if (relative) size.remove_prefix(1);
    long long n = 0;
    for (char c : size) {
        if (c < '0' || c > '9') break;
        // Capping at 100 stops long digit strings from overflowing while still clamping to the
        // same level.
        n = std::min<long long>(n * 10 + (c - '0'), 100);
    }
    const long long level = relative ? 3 + (negative ? -n : n) : n;
    return static_cast<int>(std::clamp<long long>(level, 1, 7));
}

// strtod needs a terminated string, hence the copy. Only a leading number is read, so "12px" gives
// 12; no digits, infinity or NaN give none.
std::optional<double> parseNumber(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    std::string tmp(s);
    char* end = nullptr;
    const double v = std::strtod(tmp.c_str(), &end);
    if (end == tmp.c_str() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Tries hex after a "#", then rgb()/rgba(), then the named colours, then a bare word of three or
// six characters as legacy colour attributes write it.
std::optional<gfx::Color> parseColor(std::string_view raw) {
    const std::string s = lower(trimmed(raw));
    if (s.empty()) return std::nullopt;
    if (s[0] == '#') return gfx::Color::fromHex(s);
    if (s.starts_with("rgb")) {
        const auto open = s.find('('), close = s.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
        std::vector<double> parts;
        // Comma-separated parts only: "rgb(1 2 3)" reads as one part and fails the three-part
        // check.
        std::string_view inner(s.data() + open + 1, close - open - 1);
        while (!inner.empty()) {
            const auto comma = inner.find(',');
            std::string_view part = inner.substr(0, comma);
            const bool percent = trimmed(part).ends_with('%');
            auto v = parseNumber(percent ? trimmed(part).substr(0, trimmed(part).size() - 1) : part);
            if (!v) return std::nullopt;
            // Percentages scale to 0-255, so 100% gives 255 and 50% gives 127.5.
            parts.push_back(percent ? *v * 2.55 : *v);
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
        if (parts.size() < 3) return std::nullopt;
        auto c = [](double v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
        // A fourth part is alpha, clamped to 0-1; parts past four are ignored.
        const double a = parts.size() > 3 ? std::clamp(parts[3], 0.0, 1.0) : 1.0;
        return gfx::Color(c(parts[0]), c(parts[1]), c(parts[2]), a);
    }
    struct Named {
        const char* name;
        const char* hex;
    };
    static const Named named[] = {
        {"black", "000000"},     {"white", "ffffff"},     {"red", "ff0000"},      {"green", "008000"},
        {"blue", "0000ff"},      {"yellow", "ffff00"},    {"gray", "808080"},     {"grey", "808080"},
        {"silver", "c0c0c0"},    {"maroon", "800000"},    {"purple", "800080"},   {"fuchsia", "ff00ff"},
        {"magenta", "ff00ff"},   {"lime", "00ff00"},      {"olive", "808000"},    {"navy", "000080"},
        {"teal", "008080"},      {"aqua", "00ffff"},      {"cyan", "00ffff"},     {"orange", "ffa500"},
        {"brown", "a52a2a"},     {"pink", "ffc0cb"},      {"darkgray", "a9a9a9"}, {"darkgrey", "a9a9a9"},
        {"lightgray", "d3d3d3"}, {"lightgrey", "d3d3d3"}, {"darkred", "8b0000"},  {"darkblue", "00008b"},
        {"darkgreen", "006400"},
    };
    if (s == "transparent") return gfx::Color::clear();
    for (const auto& n : named)
        if (s == n.name) return gfx::Color::fromHex(n.hex);
    if (s.size() == 6 || s.size() == 3) return gfx::Color::fromHex(s); // legacy colour without "#"
    return std::nullopt;
}

// Inline style declarations, keys in lower case.
std::vector<std::pair<std::string, std::string>> parseStyle(std::string_view css) {
    // Splits on ';', then on the first ':', so "Color: Red !IMPORTANT" gives {"color", "Red"}.
    // Declarations without a colon or key are dropped, and repeats stay in order, so later ones
    // win when applied in turn.
    std::vector<std::pair<std::string, std::string>> out;
    while (!css.empty()) {
        const auto semi = css.find(';');
        std::string_view decl = css.substr(0, semi);
        if (const auto colon = decl.find(':'); colon != std::string_view::npos) {
            std::string key = lower(trimmed(decl.substr(0, colon)));
            std::string value(trimmed(decl.substr(colon + 1)));
            // The index found in the lower-cased copy is valid in value, since lower-casing keeps
            // the length.
            if (const auto imp = lower(value).find("!important"); imp != std::string::npos)
                value = std::string(trimmed(std::string_view(value).substr(0, imp)));
            if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
        }
        if (semi == std::string_view::npos) break;
        css.remove_prefix(semi + 1);
    }
    return out;
}

// xmlGetProp returns an allocated copy, freed once copied. A missing attribute and an empty one
// both give "", so callers pair this with hasAttribute where the difference matters.
std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

bool hasAttribute(xmlNodePtr node, const char* name) {
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// A length in points: px and pt alike, em and % of `em`; plain numbers are pixels.
std::optional<double> parseLength(std::string_view raw, double em, double rootEm) {
    const std::string s = lower(trimmed(raw));
    if (s.empty()) return std::nullopt;
    auto number = [&](std::size_t suffix) {
        return parseNumber(std::string_view(s).substr(0, s.size() - suffix));
    };
    // "rem" is tested before "em" because it also ends in "em". With em 16, "1.5em" gives 24 and
    // "50%" gives 8.
    if (s.ends_with("rem")) {
        auto v = number(3);
        return v ? std::optional(*v * rootEm) : std::nullopt;
    }
    if (s.ends_with("em")) {
        auto v = number(2);
        return v ? std::optional(*v * em) : std::nullopt;
    }
    if (s.ends_with("%")) {
        auto v = number(1);
        return v ? std::optional(*v * em / 100) : std::nullopt;
    }
    // Other units fall to parseNumber, which reads only the leading number, so "2in" gives 2.
    if (s.ends_with("px") || s.ends_with("pt")) return number(2);
    return parseNumber(s);
}

enum class Tag {
    Other,
    Skip, // content never shown (scripts, styles, head, embedded documents, forms)
    Block,
    Paragraph,
    Heading,
    List,
    ListItem,
    Quote,
    Pre,
    Break,
    Image,
    Video,
    Link,
    Bold,
    Italic,
    Underline,
    Strike,
    Mono,
    Small,
    Big,
    Font,
    Cell,
    Center,
};

// Expects a lower-cased name. <th> is a Cell that element later makes bold.
Tag classify(const std::string& n) {
    static const std::unordered_set<std::string> skip = {
        "script",   "style",  "head",     "title", "meta",   "link",  "noscript", "template", "iframe",
        "object",   "embed",  "applet",   "audio", "canvas", "svg",   "math",     "input",    "select",
        "textarea", "button", "frameset", "frame", "map",    "param", "source",   "track"};
    static const std::unordered_set<std::string> block = {
        "div",     "table",   "tr",       "dl",      "dt",    "dd",    "hr",     "address",
        "section", "article", "header",   "footer",  "nav",   "aside", "figure", "figcaption",
        "main",    "form",    "fieldset", "caption", "tbody", "thead", "tfoot"};
    if (skip.count(n)) return Tag::Skip;
    if (block.count(n)) return Tag::Block;
    if (n == "p") return Tag::Paragraph;
    if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') return Tag::Heading;
    if (n == "ul" || n == "ol") return Tag::List;
    if (n == "li") return Tag::ListItem;
    if (n == "blockquote") return Tag::Quote;
    if (n == "pre" || n == "listing" || n == "xmp") return Tag::Pre;
    if (n == "br") return Tag::Break;
    if (n == "img") return Tag::Image;
    if (n == "video") return Tag::Video;
    if (n == "a") return Tag::Link;
    if (n == "b" || n == "strong" || n == "th") return n == "th" ? Tag::Cell : Tag::Bold;
    if (n == "i" || n == "em" || n == "cite" || n == "dfn" || n == "var") return Tag::Italic;
    if (n == "u" || n == "ins") return Tag::Underline;
    if (n == "s" || n == "strike" || n == "del") return Tag::Strike;
    if (n == "code" || n == "tt" || n == "kbd" || n == "samp") return Tag::Mono;
    if (n == "small" || n == "sub" || n == "sup") return Tag::Small;
    if (n == "big") return Tag::Big;
    if (n == "font") return Tag::Font;
    if (n == "td") return Tag::Cell;
    if (n == "center") return Tag::Center;
    return Tag::Other;
}

// The inherited state while walking: size in points, and listDepth counting enclosing lists for
// indentation.
struct Style {
    std::string family;
    double size = 12;
    bool bold = false;
    bool italic = false;
    gfx::Color color;
    std::optional<gfx::Color> background;
    Underline underline = Underline::None;
    bool strike = false;
    std::optional<std::string> link;
    ParagraphStyle paragraph;
    bool pre = false;
    int listDepth = 0;
};

class Builder {
public:
    // The root size is the default font size times the text-size multiplier, with a non-positive
    // multiplier counting as 1, and never under 1 point. Keywords, rem and <font size> scale from
    // it.
    Builder(const HTMLRenderer::Options& o, PageLook* look) : m_options(o), m_look(look) {
        m_rootSize = std::max(1.0, o.defaultFontSize * (o.textSizeMultiplier > 0 ? o.textSizeMultiplier : 1));
        Style s;
        s.family = o.defaultFontFamily.empty() ? "Times New Roman" : o.defaultFontFamily;
        s.size = m_rootSize;
        s.color = o.defaultTextColor;
        m_style = s;
    }

    // Call once, after walk: it moves the output out. A pending break is dropped, so trailing
    // blocks leave no final newline.
    AttributedString finish() {
        if (m_pendingSpace) m_out.append(u" ", *m_pendingSpace); // inline text keeps its last space
        return std::move(m_out);
    }

    // Walks node and its following siblings; element recurses into children. Comments and other
    // node kinds are ignored.
    void walk(xmlNodePtr node) {
        for (xmlNodePtr n = node; n; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                if (n->content) text(reinterpret_cast<const char*>(n->content));
            } else if (n->type == XML_ELEMENT_NODE) {
                element(n);
            }
        }
    }

private:
    double multiplier() const { return m_options.textSizeMultiplier > 0 ? m_options.textSizeMultiplier : 1; }

    // The family comes from the font Font::named returns, and bold or italic holds when either
    // that font or the style asks for it. The result stays cached until setStyle;
    // applyStyleAttribute edits a local copy, so m_style changes only there.
    Attributes attributes() {
        if (m_cachedValid) return m_cached;
        Attributes a;
        gfx::Font f = gfx::Font::named(m_style.family, m_style.size);
        a.font =
            gfx::Font(f.family(), m_style.size, f.isBold() || m_style.bold, f.isItalic() || m_style.italic);
        a.color = m_style.color;
        a.backgroundColor = m_style.background;
        a.underline = m_style.underline;
        a.strikethrough = m_style.strike;
        a.link = m_style.link;
        a.paragraphStyle = m_style.paragraph;
        m_cached = a;
        m_cachedValid = true;
        return a;
    }

    void setStyle(const Style& s) {
        m_style = s;
        m_cachedValid = false;
    }

    // Whatever must come before new content: the break of a closed block, a collapsed space.
    void flushPending() {
        if (m_pendingBreak) {
            m_out.append(u"\n", *m_pendingBreak);
            m_pendingBreak.reset();
        }
        if (m_pendingSpace) {
            m_out.append(u" ", *m_pendingSpace);
            m_pendingSpace.reset();
        }
    }

    // Spaces pending at a block edge are dropped, and the line-start flag swallows leading
    // whitespace of what follows. A break is recorded only when there is output not already ending
    // in "\n" and none is pending, so adjacent or nested blocks give one newline and none at the
    // start. It takes the attributes current at the call.
    void blockBoundary() {
        m_pendingSpace.reset();
        m_atLineStart = true;
        if (!m_out.empty() && !m_pendingBreak && m_out.string().back() != u'\n')
            m_pendingBreak = attributes();
    }

    void text(const char* utf8) {
        const std::u16string s = fnd::toUtf16(utf8);
        const Attributes a = attributes();
        std::u16string run;
        auto emit = [&] {
            if (run.empty()) return;
            m_out.append(run, a);
            run.clear();
        };
        // Preformatted text keeps every character. CR is dropped and LF becomes the line
        // separator, so the lines stay in one paragraph.
        if (m_style.pre) {
            for (char16_t c : s) {
                if (c == u'\r') continue;
                if (run.empty()) flushPending();
                run += (c == u'\n') ? kLineSeparator : c;
            }
            emit();
            // Line start is set when the text ends in a line break, so whitespace in normal text
            // that follows is not turned into a leading space.
            m_atLineStart = !m_out.empty() && m_out.string().back() == kLineSeparator;
            return;
        }
        // Whitespace collapses into one pending space carrying the current attributes, even across
        // text nodes, so "a <i> b</i>" gives one plain space. At line start it is dropped; pending
        // space and break are written only before the next visible character.
        for (char16_t c : s) {
            if (isHTMLSpace(c)) {
                if (!m_atLineStart && !m_pendingSpace) {
                    emit();
                    m_pendingSpace = a;
                }
                continue;
            }
            if (m_pendingSpace || m_pendingBreak) {
                // The gathered run must go out before the pending break and space, or they would
                // land after it.
                emit();
                flushPending();
            }
            run += c;
            m_atLineStart = false;
        }
        emit();
    }

    // Keys arrive lower-cased. v lower-cases the value for keyword tests, while colour and family
    // read the original. Only s and hidden change, never m_style.
    void applyStyleAttribute(xmlNodePtr n, Style& s, bool& hidden) {
        if (!hasAttribute(n, "style")) return;
        for (const auto& [key, value] : parseStyle(attribute(n, "style"))) {
            const std::string v = lower(value);
            if (key == "color") {
                if (auto c = parseColor(value)) s.color = *c;
            } else if (key == "background-color" || key == "background") {
                if (auto c = parseColor(value)) s.background = *c;
            } else if (key == "font-family") {
                std::string_view first = value;
                first = first.substr(0, first.find(','));
                std::string fam(trimmed(first));
                if (fam.size() >= 2 && (fam.front() == '"' || fam.front() == '\''))
                    fam = fam.substr(1, fam.size() - 2);
                if (!fam.empty()) s.family = fam;
            } else if (key == "font-size") {
                static const std::pair<const char*, double> keywords[] = {
                    {"xx-small", 0.6}, {"x-small", 0.75}, {"small", 0.89},  {"medium", 1.0},
                    {"large", 1.2},    {"x-large", 1.5},  {"xx-large", 2.0}};
                bool done = false;
                for (const auto& [k, f] : keywords)
                    if (v == k) {
                        s.size = m_rootSize * f;
                        done = true;
                    }
                if (v == "smaller" || v == "larger") {
                    s.size = v == "smaller" ? s.size / 1.2 : s.size * 1.2;
                    done = true;
                }
                if (!done) {
                    const bool relative = v.ends_with("em") || v.ends_with("%");
                    if (auto len = parseLength(v, s.size, m_rootSize); len && *len > 0)
                        s.size = relative || v.ends_with("rem") ? *len : *len * multiplier();
                }
            } else if (key == "font-weight") {
                // "700" is bold and "500" is not; unreadable words leave the weight unchanged.
                if (v == "bold" || v == "bolder")
                    s.bold = true;
                else if (v == "normal" || v == "lighter")
                    s.bold = false;
                else if (auto w = parseNumber(v))
                    s.bold = *w >= 600;
            } else if (key == "font-style") {
                s.italic = v == "italic" || v == "oblique";
            } else if (key == "text-decoration" || key == "text-decoration-line") {
                // Underline and strike-through are only ever set here, except by "none", which
                // clears both.
                if (v.find("underline") != std::string::npos) s.underline = Underline::Single;
                if (v.find("line-through") != std::string::npos) s.strike = true;
                if (v == "none") {
                    s.underline = Underline::None;
                    s.strike = false;
                }
            } else if (key == "text-align") {
                applyAlignment(v, s);
            } else if (key == "display") {
                // The element and all its content are left out.
                if (v == "none") hidden = true;
            } else if (key == "visibility") {
                if (v == "hidden" || v == "collapse") hidden = true;
            } else if (key == "white-space") {
                // pre, pre-wrap and pre-line all turn on preformatted text; any other value turns
                // it off.
                s.pre = v.starts_with("pre");
            }
        }
    }

    // The first body's page background and margins (see PageLook).
    void bodyLook(xmlNodePtr n, const Style& s) {
        // Set first so that only the first body fills the look.
        m_lookTaken = true;
        PageLook& look = *m_look;
        if (auto c = parseColor(attribute(n, "bgcolor")); c && hasAttribute(n, "bgcolor"))
            look.backgroundColor = *c;
        if (hasAttribute(n, "background"))
            look.backgroundImage = std::string(trimmed(attribute(n, "background")));
        // Lengths resolve against the body's own size; margins are not multiplied by the text-size
        // multiplier.
        auto length = [&](std::string_view v) { return parseLength(v, s.size, m_rootSize); };
        for (const auto& [key, value] : parseStyle(attribute(n, "style"))) {
            if (key == "background" || key == "background-image") {
                // A url() wins over a colour; a background-image without url() changes nothing.
                const std::string image = cssURL(value);
                if (!image.empty()) {
                    look.backgroundImage = image;
                } else if (auto c = parseColor(value); c && key == "background") {
                    look.backgroundColor = *c;
                }
            } else if (key == "background-color") {
                if (auto c = parseColor(value)) look.backgroundColor = *c;
            } else if (key == "margin") {
                // One to four lengths: top, right, bottom, left, the missing ones mirrored.
                std::vector<std::optional<double>> sides;
                std::string_view rest = value;
                while (!(rest = trimmed(rest)).empty()) {
                    const auto end = rest.find_first_of(" \t");
                    sides.push_back(length(rest.substr(0, end)));
                    if (end == std::string_view::npos) break;
                    rest.remove_prefix(end);
                }
                // More than four parts are ignored, and missing ones are mirrored. "10px 20px"
                // gives top and bottom 10 and right and left 20; with three parts, left copies
                // right. A part that doesn't parse becomes an empty side.
                if (sides.empty() || sides.size() > 4) continue;
                if (sides.size() < 2) sides.push_back(sides[0]);
                if (sides.size() < 3) sides.push_back(sides[0]);
                if (sides.size() < 4) sides.push_back(sides[1]);
                look.marginTop = sides[0];
                look.marginRight = sides[1];
                look.marginBottom = sides[2];
                look.marginLeft = sides[3];
            } else if (key == "margin-top") {
                look.marginTop = length(value);
            } else if (key == "margin-right") {
                look.marginRight = length(value);
            } else if (key == "margin-bottom") {
                look.marginBottom = length(value);
            } else if (key == "margin-left") {
                look.marginLeft = length(value);
            }
        }
    }

    // The address inside a CSS url(...), quotes taken off; "" when there is none.
    static std::string cssURL(std::string_view value) {
        // Searches a lower-cased copy but slices the original, so the address keeps its case:
        // "URL('A.png')" gives A.png. Quotes come off only when they match.
        const std::string low = lower(value);
        const auto open = low.find("url(");
        if (open == std::string::npos) return {};
        const auto close = low.find(')', open);
        if (close == std::string::npos) return {};
        std::string_view inner = trimmed(value.substr(open + 4, close - open - 4));
        if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') &&
            inner.back() == inner.front())
            inner = inner.substr(1, inner.size() - 2);
        return std::string(inner);
    }

    // Unknown values leave the alignment as it was; "middle" is accepted as centre.
    static void applyAlignment(const std::string& v, Style& s) {
        if (v == "left")
            s.paragraph.alignment = TextAlignment::Left;
        else if (v == "center" || v == "middle")
            s.paragraph.alignment = TextAlignment::Center;
        else if (v == "right")
            s.paragraph.alignment = TextAlignment::Right;
        else if (v == "justify")
            s.paragraph.alignment = TextAlignment::Justified;
    }

    // Every attribute is kept under a lower-cased name, and a video without src takes the first
    // <source> child with a non-empty src. Width and height attributes come first and style
    // declarations override them, resolved against s. Negative sizes become 0, and only frames get
    // 300 by 150 when neither size is positive.
    void attachment(xmlNodePtr n, TextAttachment::Kind kind, const Style& s) {
        TextAttachment att;
        att.kind = kind;
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
            if (!a->name) continue;
            att.attributes[lower(reinterpret_cast<const char*>(a->name))] =
                attribute(n, reinterpret_cast<const char*>(a->name));
        }
        att.source = attribute(n, "src");
        if (att.source.empty() && kind == TextAttachment::Kind::Video) {
            for (xmlNodePtr c = n->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE &&
                    lower(reinterpret_cast<const char*>(c->name)) == "source") {
                    att.source = attribute(c, "src");
                    if (!att.source.empty()) break;
                }
        }
        double w = 0, h = 0;
        if (auto v = parseLength(attribute(n, "width"), s.size, m_rootSize)) w = *v;
        if (auto v = parseLength(attribute(n, "height"), s.size, m_rootSize)) h = *v;
        for (const auto& [key, value] : parseStyle(attribute(n, "style"))) {
            if (key == "width")
                if (auto v = parseLength(value, s.size, m_rootSize)) w = *v;
            if (key == "height")
                if (auto v = parseLength(value, s.size, m_rootSize)) h = *v;
        }
        // A frame without a size gets a browser's default one; a picture's own size comes later.
        if (kind == TextAttachment::Kind::Other && w <= 0 && h <= 0) w = 300, h = 150;
        att.size = {std::max(0.0, w), std::max(0.0, h)};
        // A pending break or space goes before the attachment character. The run takes the
        // enclosing style's attributes, not those of s, plus the attachment.
        flushPending();
        Attributes a = attributes();
        a.attachment = std::move(att);
        m_out.append(std::u16string_view(&kAttachmentCharacter, 1), a);
        m_atLineStart = false;
    }

    void element(xmlNodePtr n) {
        const std::string name = lower(reinterpret_cast<const char*>(n->name));
        const Tag tag = classify(name);
        // Frames become attachments only when embeddedFrames is on; every other skipped element is
        // dropped with its content.
        if (tag == Tag::Skip && name == "iframe" && m_options.embeddedFrames) {
            attachment(n, TextAttachment::Kind::Other, m_style);
            return;
        }
        if (tag == Tag::Skip) return;
        if (tag == Tag::Break) {
            // A space before <br> is dropped, and line start afterwards drops leading spaces on
            // the next line.
            m_pendingSpace.reset();
            flushPending();
            m_out.append(std::u16string_view(&kLineSeparator, 1), attributes());
            m_atLineStart = true;
            return;
        }

        // Tag defaults and inline style go into s. saved is restored at the end, so changes stay
        // scoped to this element and its content.
        const Style saved = m_style;
        Style s = m_style;
        bool isBlock = false;
        std::u16string prefix;
        switch (tag) {
        case Tag::Block:
            isBlock = true;
            break;
        case Tag::Center:
            isBlock = true;
            s.paragraph.alignment = TextAlignment::Center;
            break;
        case Tag::Paragraph:
            isBlock = true;
            // One line of space after, sized from the current size before any inline style.
            s.paragraph.paragraphSpacing = s.size;
            break;
        case Tag::Heading: {
            // h1 to h6 scale the current size: at 16 points, <h1> is 32 with 16 after it. classify
            // guarantees the digit is 1 to 6.
            static const double factors[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
            s.size *= factors[name[1] - '1'];
            s.bold = true;
            s.paragraph.paragraphSpacing = s.size * 0.5;
            isBlock = true;
            break;
        }
        case Tag::List:
            isBlock = true;
            s.listDepth += 1;
            // The indent grows with depth: size 12 at depth 2 indents 36.
            s.paragraph.headIndent = s.paragraph.firstLineHeadIndent = 1.5 * s.size * s.listDepth;
            break;
        case Tag::ListItem: {
            isBlock = true;
            xmlNodePtr parent = n->parent;
            // Only a direct <ol> parent numbers items. The number counts earlier <li> siblings, so
            // the third item reads "3. " whatever the list's start or value attributes say.
            const bool ordered =
                parent && parent->name && lower(reinterpret_cast<const char*>(parent->name)) == "ol";
            if (ordered) {
                int index = 1;
                for (xmlNodePtr p = n->prev; p; p = p->prev)
                    if (p->type == XML_ELEMENT_NODE && lower(reinterpret_cast<const char*>(p->name)) == "li")
                        ++index;
                prefix = fnd::toUtf16(std::to_string(index) + ". ");
            } else {
                prefix = u"\u2022 ";
            }
            break;
        }
        case Tag::Quote:
            isBlock = true;
            // Indents add up, so nested quotes step further in; the spacing is overwritten.
            s.paragraph.headIndent += 2 * s.size;
            s.paragraph.firstLineHeadIndent += 2 * s.size;
            s.paragraph.paragraphSpacing = s.size;
            break;
        case Tag::Pre:
            isBlock = true;
            s.pre = true;
            s.family = "Courier New";
            break;
        case Tag::Link:
            // Only anchors with href become links and take the link colour and underline from the
            // options.
            if (hasAttribute(n, "href")) {
                s.link = attribute(n, "href");
                if (m_options.linkColor) s.color = *m_options.linkColor;
                if (m_options.underlineLinks) s.underline = Underline::Single;
            }
            break;
        case Tag::Bold:
            s.bold = true;
            break;
        case Tag::Italic:
            s.italic = true;
            break;
        case Tag::Underline:
            s.underline = Underline::Single;
            break;
        case Tag::Strike:
            s.strike = true;
            break;
        case Tag::Mono:
            s.family = "Courier New";
            break;
        case Tag::Small:
            s.size *= 0.83;
            break;
        case Tag::Big:
            s.size *= 1.2;
            break;
        case Tag::Cell:
            if (name == "th") s.bold = true;
            break;
        case Tag::Font: {
            // A colour applies only when the attribute is present; face keeps the first family
            // listed.
            if (auto c = parseColor(attribute(n, "color")); c && hasAttribute(n, "color")) s.color = *c;
            if (const std::string face = attribute(n, "face"); !face.empty())
                s.family = std::string(trimmed(std::string_view(face).substr(0, face.find(','))));
            if (const std::string size = std::string(trimmed(attribute(n, "size"))); !size.empty()) {
                static const double scale[] = {0.625, 0.8125, 1.0, 1.125, 1.5, 2.0, 3.0};
                // Sizes scale the root, not the current size: size="+1" is level 4, 1.125 times
                // the root.
                s.size = m_rootSize * scale[fontSizeLevel(size) - 1];
            }
            break;
        }
        default:
            break;
        }
        // align is honoured on block tags only, and before inline style so that text-align wins.
        if (isBlock && hasAttribute(n, "align")) applyAlignment(lower(trimmed(attribute(n, "align"))), s);
        bool hidden = false;
        applyStyleAttribute(n, s, hidden);
        if (hidden) return;
        if (name == "body") {
            // The body's background belongs to the page, not to its text runs.
            s.background = m_style.background;
            if (m_look && !m_lookTaken) bodyLook(n, s);
        }

        // Images and video come after inline style so hidden ones are dropped; their lengths use
        // s.
        if (tag == Tag::Image || tag == Tag::Video) {
            attachment(n, tag == Tag::Image ? TextAttachment::Kind::Image : TextAttachment::Kind::Video, s);
            return;
        }

        // This boundary runs before setStyle, so a pending break takes the outer style; the
        // closing one takes this element's.
        if (isBlock) blockBoundary();
        setStyle(s);
        // The list marker uses the item's attributes; line start stays set so whitespace before
        // the item's text is dropped.
        if (!prefix.empty()) {
            flushPending();
            m_out.append(prefix, attributes());
            m_atLineStart = true;
        }
        // Only a first child that is text starting with "\n" loses that character; the remaining
        // children are walked as usual.
        if (tag == Tag::Pre && n->children && n->children->type == XML_TEXT_NODE && n->children->content &&
            n->children->content[0] == '\n') {
            // A line break right after <pre> is not content.
            text(reinterpret_cast<const char*>(n->children->content) + 1);
            walk(n->children->next);
        } else {
            walk(n->children);
        }
        if (isBlock) blockBoundary();
        // A pending space after a cell separates it from the next cell on the same row; rows are
        // blocks and break.
        if (tag == Tag::Cell && !m_atLineStart && !m_pendingSpace) m_pendingSpace = attributes();
        setStyle(saved);
    }

    // A reference: the Builder must not outlive the options it was built from.
    const HTMLRenderer::Options& m_options;
    // May be null; then no page look is recorded.
    PageLook* m_look = nullptr;
    bool m_lookTaken = false;
    double m_rootSize = 12;
    Style m_style;
    Attributes m_cached;
    bool m_cachedValid = false;
    AttributedString m_out;
    // The attributes the collapsed space will be written with, or none when no space is pending.
    std::optional<Attributes> m_pendingSpace;
    std::optional<Attributes> m_pendingBreak;
    // Starts true so whitespace before any content is dropped.
    bool m_atLineStart = true;
};

// Runs xmlInitParser once per process, even when render is called from several threads at once.
void initParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace

AttributedString HTMLRenderer::render(std::string_view html) const {
    // Renders into a look that is thrown away.
    PageLook ignored;
    return render(html, ignored);
}

AttributedString HTMLRenderer::render(std::string_view html, PageLook& look) const {
    // Reset first so a failed parse leaves a default look.
    look = PageLook{};
    initParser();
    std::string source;
    if (fnd::isValidUtf8(html)) {
        source.assign(html);
    } else {
        // Invalid UTF-8 goes through toUtf16 and back, so the parser, told the input is UTF-8,
        // gets the re-encoded text.
        source = fnd::toUtf8(fnd::toUtf16(html));
    }
    source.erase(std::remove(source.begin(), source.end(), '\0'), source.end());
    // Text before any element would make the parser open an implied paragraph; a body keeps
    // fragments inline, as they were written.
    const std::string low = lower(source);
    // The search ignores case; fragments with neither a body nor an html tag get a body in front.
    if (low.find("<body") == std::string::npos && low.find("<html") == std::string::npos)
        source.insert(0, "<body>");

    Builder builder(m_options, &look);
    // RECOVER builds a tree from broken markup, NOERROR and NOWARNING silence reports, NONET
    // forbids network fetches, and NOIMPLIED stops the parser adding html and body elements
    // itself.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT;
    // htmlReadMemory takes an int length, so input is capped at INT32_MAX bytes.
    htmlDocPtr doc =
        htmlReadMemory(source.data(), static_cast<int>(std::min<std::size_t>(source.size(), INT32_MAX)),
                       nullptr, "UTF-8", options);
    // No document yields an empty string.
    if (!doc) return builder.finish();
    builder.walk(doc->children);
    // The builder copies everything it needs, so the tree can be freed before finish.
    xmlFreeDoc(doc);
    return builder.finish();
}

} // namespace text
