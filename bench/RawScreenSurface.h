// The floors of drawing one screen of the phone: a 640 x 960 Cairo surface painted, the bars filled
// and the texts the screen shows laid out and drawn with Pango, nothing kept between calls. The
// drawing and launch benchmarks measure the system's screens against them in the same run.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace bench {

// A phone screen at scale 2 being drawn: its surface, its Cairo context and one Pango layout.
class RawPhoneScreen {
public:
    RawPhoneScreen(double red, double green, double blue)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 960)), m_cr(cairo_create(m_surface)),
          m_layout(pango_cairo_create_layout(m_cr)) {
        cairo_scale(m_cr, 2, 2);
        cairo_set_source_rgb(m_cr, red, green, blue);
        cairo_paint(m_cr);
    }
    RawPhoneScreen(const RawPhoneScreen&) = delete;
    RawPhoneScreen& operator=(const RawPhoneScreen&) = delete;

    cairo_t* cr() const { return m_cr; }

    void fill(double x, double y, double width, double height, double red, double green, double blue) {
        cairo_set_source_rgb(m_cr, red, green, blue);
        cairo_rectangle(m_cr, x, y, width, height);
        cairo_fill(m_cr);
    }

    // `text` at (x, y) in the current colour; with a width, at most `lines` lines, ellipsized.
    void show(const std::string& text, const PangoFontDescription* font, double x, double y, double width = 0,
              int lines = 1) {
        pango_layout_set_font_description(m_layout, font);
        pango_layout_set_width(m_layout, width > 0 ? int(width * PANGO_SCALE) : -1);
        pango_layout_set_height(m_layout, -lines);
        pango_layout_set_ellipsize(m_layout, width > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
        pango_layout_set_text(m_layout, text.c_str(), -1);
        cairo_move_to(m_cr, x, y);
        pango_cairo_show_layout(m_cr, m_layout);
    }

    // The drawn surface, flushed; the caller destroys it.
    cairo_surface_t* finish() {
        g_object_unref(m_layout);
        cairo_destroy(m_cr);
        cairo_surface_flush(m_surface);
        return m_surface;
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    PangoLayout* m_layout;
};

// A plain list screen: a title, the rows of two lines between the bars (nine of 44 points, the
// last in part) and two tab titles. The caller destroys the surface.
inline cairo_surface_t* rawListScreenSurface() {
    RawPhoneScreen screen(1, 1, 1);
    screen.fill(0, 20, 320, 44, 0.2, 0.3, 0.5);
    screen.fill(0, 431, 320, 49, 0.2, 0.3, 0.5);
    PangoFontDescription* font = pango_font_description_from_string("Sans 15");
    cairo_set_source_rgb(screen.cr(), 0, 0, 0);
    screen.show("Storylets", font, 120, 30);
    for (int i = 0; 64 + i * 44 < 431; ++i) {
        screen.show("Storylet " + std::to_string(i), font, 10, 64 + i * 44);
        screen.show("Downloaded, 3 min", font, 10, 86 + i * 44);
    }
    screen.show("One", font, 40, 460);
    screen.show("Two", font, 200, 460);
    pango_font_description_free(font);
    return screen.finish();
}

// The storylet list as a learner first sees it once the launch covers have opened: the bars, the
// title and the folder's name, the rows of 88 points the screen shows between the folder's name
// and the tab bar (four, the last in part), each with the texts of a storylet row (a one-line title
// and a two-line excerpt, ellipsized at the row's width, its counts and its date line), and four
// tab titles. Colours stand in for the application's pictures. The caller destroys the surface.
inline cairo_surface_t* rawStoryletListSurface() {
    RawPhoneScreen screen(0.94, 0.93, 0.9);
    screen.fill(0, 20, 320, 44, 0.2, 0.3, 0.5);
    screen.fill(0, 71, 114, 28, 0.2, 0.3, 0.5);
    PangoFontDescription* title = pango_font_description_from_string("Sans Bold 20px");
    PangoFontDescription* font = pango_font_description_from_string("Georgia 15px");
    PangoFontDescription* small = pango_font_description_from_string("Sans Bold 10px");
    cairo_set_source_rgb(screen.cr(), 1, 1, 1);
    screen.show("Vantle", title, 140, 30);
    screen.show("VOA Special", font, 10, 76);
    for (int i = 0; 108 + i * 88 < 431; ++i) {
        const double top = 108 + i * 88;
        cairo_set_source_rgb(screen.cr(), 0.1, 0.1, 0.1);
        screen.show("Students Learn by Teaching Robots, storylet " + std::to_string(i), font, 10, top, 275);
        cairo_set_source_rgb(screen.cr(), 0.6, 0.6, 0.6);
        screen.show("A small school is trying a new way to help children learn. The students teach a robot.",
                    font, 10, top + 22, 275, 2);
        screen.show("0  0", font, 25, top + 62);
        screen.show("by Kenji, 3 days ago", font, 150, top + 62, 135);
    }
    screen.fill(0, 431, 320, 49, 0.2, 0.3, 0.5);
    cairo_set_source_rgb(screen.cr(), 1, 1, 1);
    const char* tabs[] = {"VOA Special", "Wordbook", "Profile", "Settings"};
    for (int i = 0; i < 4; ++i)
        screen.show(tabs[i], small, 10 + i * 80, 465);
    pango_font_description_free(small);
    pango_font_description_free(font);
    pango_font_description_free(title);
    return screen.finish();
}

} // namespace bench
