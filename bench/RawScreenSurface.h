// The floor of drawing one list screen of the phone: a 640 x 960 Cairo surface painted, the bars
// filled, and the texts such a screen shows (a title, 18 rows of two lines, two tab titles) laid
// out and drawn with Pango, nothing kept between calls. The drawing and launch benchmarks measure
// the system's screens against it in the same run.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace bench {

// The screen drawn; the caller destroys the surface.
inline cairo_surface_t* rawListScreenSurface() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 960);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.5);
    cairo_rectangle(cr, 0, 20, 320, 44);
    cairo_rectangle(cr, 0, 431, 320, 49);
    cairo_fill(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 15");
    pango_layout_set_font_description(layout, font);
    auto show = [&](const std::string& text, double x, double y) {
        pango_layout_set_text(layout, text.c_str(), -1);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
    };
    cairo_set_source_rgb(cr, 0, 0, 0);
    show("Storylets", 120, 30);
    for (int i = 0; i < 18; ++i) {
        show("Storylet " + std::to_string(i), 10, 64 + i * 44);
        show("Downloaded, 3 min", 10, 86 + i * 44);
    }
    show("One", 40, 460);
    show("Two", 200, 460);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

} // namespace bench
