/*
 * Sets up the process's fonts and the Font value type on top of them. A single fontconfig
 * configuration is built on first use, from the shipped file when it loads and from the system's
 * otherwise, and made current for the whole process. Each thread then gets its own Pango font map
 * and context over that configuration, built with fixed resolution, hinting and language settings.
 * Font metrics are read through the calling thread's context and cached per thread by family, size
 * and traits. Font::named turns PostScript-style names into a family plus bold and italic traits
 * before any of this is asked.
 */
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/FontSystem.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker: Pango sorts and matches fonts on helper threads of its own and can drop the
// results of work that finishes late, and fontconfig keeps patterns it never frees. Those are theirs;
// our own allocations (layouts, descriptions) do not pass through these two libraries. Weak, so that
// another part of the program may supply a fuller list.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}
#endif

namespace gfx {

namespace fonts {

namespace {

// The process-wide set-up: the configuration every thread's font map uses, and whether it came
// from the shipped file.
struct Configuration {
    FcConfig* config = nullptr;
    bool shipped = false;
};

// The lambda runs once, on the first call from any thread, because a function-local static is
// initialised once. Every later call, and every thread's font map, gets the same configuration.
Configuration& configuration() {
    static Configuration c = [] {
        Configuration out;
        FcInit();
        const std::string file = configFile().string();
        FcConfig* cfg = FcConfigCreate();
        // Complaints are on, so a missing or unreadable file counts as a failure. Loading also
        // fails when its fonts cannot be built.
        if (FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) &&
            FcConfigBuildFonts(cfg)) {
            out.config = cfg;
            out.shipped = true;
        } else {
            // The half-built configuration is dropped, and the system's own is loaded with its
            // fonts in its place; shipped stays false.
            FcConfigDestroy(cfg);
            out.config = FcInitLoadConfigAndFonts();
        }
        // Anything else in the process that asks fontconfig sees the same fonts.
        FcConfigSetCurrent(out.config);
        return out;
    }();
    return c;
}

// One thread's Pango objects. It is not copyable because the destructor drops one reference to
// each object, which must happen once.
struct ThreadFonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    ThreadFonts() {
        // A FreeType-backed map is the kind that accepts a fontconfig configuration. If none is
        // given, Pango's default map is used.
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!map) map = pango_cairo_font_map_new();
        // Only a fontconfig map can take the shared configuration; any other map resolves fonts
        // its own way.
        if (PANGO_IS_FC_FONT_MAP(map))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), configuration().config);
        // The resolution is set on both the map and the context, so sizes loaded through either
        // are read at 72 per inch.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(context, 72);
        // Glyphs keep fractional positions, so a line's width scales smoothly instead of jumping
        // by whole units.
        pango_context_set_round_glyph_positions(context, FALSE);
        // A fixed language keeps the choice of fallback fonts independent of the user's locale.
        pango_context_set_language(context, pango_language_from_string("en"));
        pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
    }
    ~ThreadFonts() {
        if (context) g_object_unref(context);
        if (map) g_object_unref(map);
    }
    ThreadFonts(const ThreadFonts&) = delete;
    ThreadFonts& operator=(const ThreadFonts&) = delete;
};

// The main thread's fonts live as long as the process: Pango finishes some font sorting on helper
// threads of its own, and releasing the font map at exit would race with them. Other threads release
// theirs when they end.
ThreadFonts& threadFonts() {
    // Caches this thread's choice, so only its first call works out which thread it is.
    thread_local ThreadFonts* fonts = nullptr;
    if (fonts) return *fonts;
    // On Linux, a thread's id equals the process id only on the main thread. That thread gets a
    // heap object that is never deleted; every other thread gets a thread_local that is destroyed
    // when the thread ends.
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
        static ThreadFonts* const processFonts = new ThreadFonts();
        fonts = processFonts;
    } else {
        thread_local ThreadFonts own;
        fonts = &own;
    }
    return *fonts;
}

struct Metrics {
    double ascent = 0;
    double descent = 0;
};

// The cache is per thread, like the context it reads through, so it needs no lock. When it holds
// more than 512 entries it is emptied before the new one is added, so it never holds more than
// 513.
Metrics metricsOf(const Font& font) {
    using Key = std::tuple<std::string, double, bool, bool>;
    thread_local std::map<Key, Metrics> cache;
    const Key key{font.family(), font.pointSize(), font.isBold(), font.isItalic()};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PangoFontDescription* desc = newDescription(font);
    PangoFontMetrics* m = pango_context_get_metrics(context(), desc, pango_language_from_string("en"));
    // Pango gives metrics in Pango units. Dividing by PANGO_SCALE (1024) gives points, so an
    // ascent of 14336 becomes 14.
    Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    if (cache.size() > 512) cache.clear();
    cache.emplace(key, out);
    return out;
}

} // namespace

// A variable that is set but empty counts as unset, and the search falls through to the next
// choice.
std::filesystem::path configFile() {
    if (const char* env = std::getenv("VANTLE_FONTS_CONF"); env && *env) return env;
    if (const char* res = std::getenv("VANTLE_RESOURCES"); res && *res)
        return std::filesystem::path(res) / "Fonts" / "fonts.conf";
    return std::filesystem::path(VANTLE_RESOURCES_DIR) / "Fonts" / "fonts.conf";
}

bool usingShippedConfiguration() {
    return configuration().shipped;
}

// The first call on a thread builds that thread's map and context.
PangoFontMap* fontMap() {
    return threadFonts().map;
}
PangoContext* context() {
    return threadFonts().context;
}

// The caller owns the result. A non-positive size becomes 1. The size is absolute, so at 72 dpi it
// is in points: 14 pt becomes 14 × 1024 = 14336.
PangoFontDescription* newDescription(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family().c_str());
    const double size = font.pointSize() > 0 ? font.pointSize() : 1;
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

} // namespace fonts

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "TimesNewRoman" -> "Times New Roman", "TrebuchetMS" -> "Trebuchet MS"; names with spaces stay.
std::string splitWords(std::string_view s) {
    if (s.find(' ') != std::string_view::npos) return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(s[i - 1]))) out += ' ';
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace

// An empty family means the system family. A size of 10000 or more, one that is zero or negative,
// or NaN (which fails both comparisons) becomes 12.
Font::Font(std::string family, double pointSize, bool bold, bool italic)
    : m_family(family.empty() ? std::string(kSystemFamily) : std::move(family)),
      m_size(pointSize > 0 && pointSize < 10000 ? pointSize : 12), m_bold(bold), m_italic(italic) {}

Font Font::named(std::string_view name, double size) {
    std::string_view base = name;
    bool bold = false, italic = false;
    // A dash at position 0 is not a style separator. For "CourierNewPS-BoldMT", the style part is
    // "BoldMT"; "MT" is stripped, leaving "Bold", so the font is bold.
    if (const auto dash = name.rfind('-'); dash != std::string_view::npos && dash > 0) {
        std::string_view style = name.substr(dash + 1);
        // "PSMT" is tried before "MT", so "PSMT" is removed whole. The size test keeps a style
        // that is only a vendor ending, such as "-MT", from becoming empty.
        for (std::string_view vendor : {"PSMT", "MT", "PS"})
            if (endsWith(style, vendor) && style.size() > vendor.size()) {
                style.remove_suffix(vendor.size());
                break;
            }
        const bool known = style.find("Bold") != std::string_view::npos ||
                           style.find("Italic") != std::string_view::npos ||
                           style.find("Oblique") != std::string_view::npos || style == "Regular" ||
                           style == "Roman" || style == "Book" || style == "Medium" || style == "Light";
        // An unknown style returns the whole name unsplit as the family, dash included.
        if (!known) return Font(std::string(name), size); // not a style: a family name with a dash
        base = name.substr(0, dash);
        bold = style.find("Bold") != std::string_view::npos;
        italic =
            style.find("Italic") != std::string_view::npos || style.find("Oblique") != std::string_view::npos;
    }
    if (base.find(' ') == std::string_view::npos) {
        // Only names without spaces lose a vendor ending, and only when more than two characters
        // remain. In the example above, "CourierNewPS" loses "PS" and splits to "Courier New".
        for (std::string_view vendor : {"PSMT", "MT", "PS"})
            if (endsWith(base, vendor) && base.size() > vendor.size() + 2) {
                base.remove_suffix(vendor.size());
                break;
            }
    }
    return Font(splitWords(base), size, bold, italic);
}

double Font::ascender() const {
    return fonts::metricsOf(*this).ascent;
}
// Pango's descent is positive, so it is negated. With an ascent of 14 and a descent of 4, the
// descender is −4 and the line height is 18.
double Font::descender() const {
    return -fonts::metricsOf(*this).descent;
}
double Font::lineHeight() const {
    const auto m = fonts::metricsOf(*this);
    return m.ascent + m.descent;
}

// Loads the font with this thread's map and context and reports the family of the face actually
// chosen. The result is empty when nothing loads or the face has no family.
std::string Font::resolvedFamily() const {
    PangoFontDescription* desc = fonts::newDescription(*this);
    PangoFont* f = pango_font_map_load_font(fonts::fontMap(), fonts::context(), desc);
    pango_font_description_free(desc);
    if (!f) return {};
    PangoFontDescription* actual = pango_font_describe(f);
    std::string family =
        pango_font_description_get_family(actual) ? pango_font_description_get_family(actual) : "";
    pango_font_description_free(actual);
    g_object_unref(f);
    return family;
}

std::string Font::describe() const {
    PangoFontDescription* desc = fonts::newDescription(*this);
    // The string is allocated by GLib and freed with g_free. A null result gives an empty string.
    char* s = pango_font_description_to_string(desc);
    std::string out = s ? s : "";
    g_free(s);
    pango_font_description_free(desc);
    return out;
}

} // namespace gfx
