// imagegen: draws the application's images (flat shapes and icons in the application's colours)
// into a folder at build time: "name.png" at 1x and "name@2x.png" at 2x, tablet ("~iPad") images at
// 1x, and names that carry "@2x" as they stand.
// Usage: imagegen <names-list> <output-folder>. Fails when a listed name has no drawing.
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Text/TextDrawing.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <jpeglib.h> // after <cstdio>: it uses FILE

namespace {

using gfx::Color;
using gfx::Context;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

// Shared palette for every recipe below. Each colour is built from 0–255 channel values, and
// recipes mix these with one-off colours and white or black at partial alpha.
const Color kNavy = Color::rgb255(31, 58, 95);
const Color kNavyLight = Color::rgb255(70, 110, 160);
const Color kAccent = Color::rgb255(242, 140, 40);
const Color kPaper = Color::rgb255(246, 244, 238);
const Color kGrey = Color::rgb255(150, 156, 164);
const Color kGreen = Color::rgb255(60, 170, 90);
const Color kRed = Color::rgb255(210, 60, 50);

using Draw = std::function<void(Context&, Size)>;
// One image: its size in points plus the code that paints it. write() makes a context of this size
// at a given scale and calls draw with the same size, so every drawing works in points and one
// recipe serves both 1x and 2x.
struct Recipe {
    Size size;
    Draw draw;
};

// --- shapes ---

void vertical(Context& c, Rect r, Color top, Color bottom) {
    // Save, clip, fill, restore: without the clip the gradient would cover the whole context. The
    // gradient's end points share x = 0 and differ only in y, so only vertical position sets the
    // colour, from `top` at r.minY to `bottom` at r.maxY.
    c.save();
    c.clipToRect(r);
    c.drawLinearGradient(gfx::Gradient(top, bottom), {0, r.minY()}, {0, r.maxY()});
    c.restore();
}

// Fills a rounded rect and, if `stroke` is given, outlines it with a 1-point line. Passing
// Color::clear() as the fill gives a border only, which is how panel() draws its edge.
void rounded(Context& c, Rect r, double radius, Color fill, std::optional<Color> stroke = std::nullopt) {
    c.save();
    c.setFillColor(fill);
    c.beginPath();
    c.addRoundedRect(r, radius);
    c.fillPath();
    if (stroke) {
        c.setStrokeColor(*stroke);
        c.setLineWidth(1);
        c.beginPath();
        // The outline is inset half a point so the 1-point line lies inside r, and the radius
        // shrinks by the same half point to stay concentric. max() keeps the radius from going
        // negative: for radius 0, as in square panels, 0 - 0.5 becomes 0.
        c.addRoundedRect(r.insetBy(0.5, 0.5), std::max(0.0, radius - 0.5));
        c.strokePath();
    }
    c.restore();
}

// Fills the closed shape through `pts` in order. closePath joins the last point back to the first,
// so callers list each corner once. pts[0] is read unchecked, so every caller passes at least one
// point. save/restore keeps the fill colour from leaking to later drawing.
void polygon(Context& c, std::vector<Point> pts, Color fill) {
    c.save();
    c.setFillColor(fill);
    c.beginPath();
    c.moveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i)
        c.lineTo(pts[i]);
    c.closePath();
    c.fillPath();
    c.restore();
}

// Strokes an open polyline through `pts`; unlike polygon() it does not close the path. Round caps
// and joins give chevrons and crosses soft ends at any width. Callers that want a closed outline
// repeat the first point, as star() does.
void stroke(Context& c, std::vector<Point> pts, Color color, double width) {
    c.save();
    c.setStrokeColor(color);
    c.setLineWidth(width);
    c.setLineCap(gfx::LineCap::Round);
    c.setLineJoin(gfx::LineJoin::Round);
    c.beginPath();
    c.moveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i)
        c.lineTo(pts[i]);
    c.strokePath();
    c.restore();
}

// Strokes part of a circle from angle a0 to a1, in radians, around `center`, with round caps.
// Repeat, Refresh, Speaker, Clock and Search build their curves from it.
void arc(Context& c, Point center, double r, double a0, double a1, Color color, double width) {
    c.save();
    c.setStrokeColor(color);
    c.setLineWidth(width);
    c.setLineCap(gfx::LineCap::Round);
    c.beginPath();
    c.addArc(center, r, a0, a1, true);
    c.strokePath();
    c.restore();
}

// Ten points alternate between an outer radius of half the rect's smaller side and an inner radius
// of 0.22 of it, one every π/5 (36°). The first point sits at -π/2, which is the top because y
// grows downward. Example: a 24×24 rect gives outer radius 12 and inner radius 5.28. The y offsets
// are scaled by 1.02, so the star is slightly taller than wide.
void star(Context& c, Rect r, Color color, bool filled) {
    std::vector<Point> pts;
    for (int i = 0; i < 10; ++i) {
        double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        double rad = (i % 2 == 0 ? 0.5 : 0.22) * std::min(r.width(), r.height());
        pts.push_back({r.midX() + std::cos(a) * rad, r.midY() + std::sin(a) * rad * 1.02});
    }
    // A filled star is one polygon. An outline repeats the first point so the stroke closes at the
    // top tip. Its width is at least 1.5 and otherwise a 14th of the width: a 24-point star gets
    // about 1.71.
    if (filled) return polygon(c, pts, color);
    pts.push_back(pts.front());
    stroke(c, pts, color, std::max(1.5, r.width() / 14));
}

// Draws one centred line of text whose box is centred vertically on r. The text is first measured
// at r's width with unlimited height, then drawn in a box of exactly that height placed around
// r.midY. Example: r at y 5 with height 20 and a measured height of 17 gives a box at y 6.5.
void label(Context& c, const std::string& s, Rect r, double size, Color color, bool bold = true) {
    text::TextStyle st;
    st.font = bold ? gfx::Font::boldSystemFont(size) : gfx::Font::systemFont(size);
    st.color = color;
    st.alignment = text::TextAlignment::Center;
    // Measuring first is needed because drawText starts at the top of its box. Drawing straight
    // into r would put short text at r's top rather than its middle.
    Size m = text::measureText(s, st, {r.width(), text::kUnlimited});
    text::drawText(c, s, {r.minX(), r.midY() - m.height / 2, r.width(), m.height}, st);
}

// --- icons: glyphs drawn in a square ---

enum class Glyph {
    // Every case below is drawn by glyph() in a square whose side the caller picks. Close and
    // Cross share one drawing. Repeat and RepeatOne, FontBigger and FontSmaller, and Box and
    // BoxOut share a base shape and differ by one extra mark.
    ChevronLeft,
    ChevronRight,
    ChevronDown,
    Play,
    Pause,
    Forward,
    Back,
    Close,
    Repeat,
    RepeatOne,
    Shuffle,
    Star,
    StarOutline,
    Download,
    Refresh,
    Share,
    Link,
    Copy,
    Calendar,
    FontBigger,
    FontSmaller,
    Sun,
    Moon,
    Translate,
    Unread,
    Heart,
    Speaker,
    Folder,
    List,
    Clock,
    Box,
    BoxOut,
    Document,
    Graph,
    Bars,
    Person,
    Plus,
    Check,
    House,
    Book,
    Gear,
    Search,
    Flame,
    Cross
};

// Draws `g` inside r in `col`. P maps fractions of r to points, so every shape scales with r.
// Example: r = 30×30 at the origin gives lw = max(1.5, 3) = 3, and P(0.7, 0.15) = (21, 4.5).
void glyph(Context& c, Rect r, Glyph g, Color col) {
    double w = r.width(), h = r.height();
    // The base line width is a tenth of the smaller side, but never under 1.5 points, so tiny
    // icons such as the 10×14 cell arrow still get a visible stroke.
    double lw = std::max(1.5, std::min(w, h) / 10);
    auto P = [&](double fx, double fy) { return Point{r.minX() + fx * w, r.minY() + fy * h}; };
    switch (g) {
    case Glyph::ChevronLeft:
        // Chevrons are drawn 30% heavier than the base width; at 30 points that is 3.9.
        stroke(c, {P(0.7, 0.15), P(0.3, 0.5), P(0.7, 0.85)}, col, lw * 1.3);
        break;
    case Glyph::ChevronRight:
        stroke(c, {P(0.3, 0.15), P(0.7, 0.5), P(0.3, 0.85)}, col, lw * 1.3);
        break;
    case Glyph::ChevronDown:
        stroke(c, {P(0.15, 0.3), P(0.5, 0.7), P(0.85, 0.3)}, col, lw * 1.3);
        break;
    case Glyph::Play:
        polygon(c, {P(0.3, 0.2), P(0.8, 0.5), P(0.3, 0.8)}, col);
        break;
    case Glyph::Pause:
        // This case and several others set the fill colour on `c` without save/restore. The colour
        // stays set on the context after glyph() returns.
        c.setFillColor(col);
        c.fillRect({P(0.28, 0.2), Size{w * 0.15, h * 0.6}});
        c.fillRect({P(0.57, 0.2), Size{w * 0.15, h * 0.6}});
        break;
    case Glyph::Forward:
        polygon(c, {P(0.15, 0.25), P(0.5, 0.5), P(0.15, 0.75)}, col);
        polygon(c, {P(0.5, 0.25), P(0.85, 0.5), P(0.5, 0.75)}, col);
        break;
    case Glyph::Back:
        polygon(c, {P(0.85, 0.25), P(0.5, 0.5), P(0.85, 0.75)}, col);
        polygon(c, {P(0.5, 0.25), P(0.15, 0.5), P(0.5, 0.75)}, col);
        break;
    case Glyph::Close:
    case Glyph::Cross:
        stroke(c, {P(0.25, 0.25), P(0.75, 0.75)}, col, lw * 1.3);
        stroke(c, {P(0.75, 0.25), P(0.25, 0.75)}, col, lw * 1.3);
        break;
    case Glyph::Repeat:
    case Glyph::RepeatOne:
        // The circle runs from 0.3 rad to 0.3 rad short of a full turn, leaving a gap at angle 0,
        // the right side. The arrowhead polygon fills that gap. RepeatOne adds a small bar in the
        // middle.
        arc(c, P(0.5, 0.5), w * 0.3, 0.3, 2 * std::numbers::pi - 0.3, col, lw);
        polygon(c, {P(0.78, 0.35), P(0.95, 0.5), P(0.68, 0.55)}, col);
        if (g == Glyph::RepeatOne) {
            c.setFillColor(col);
            c.fillRect({P(0.46, 0.35), Size{w * 0.1, h * 0.3}});
        }
        break;
    case Glyph::Shuffle:
        stroke(c, {P(0.15, 0.3), P(0.4, 0.3), P(0.6, 0.7), P(0.8, 0.7)}, col, lw);
        stroke(c, {P(0.15, 0.7), P(0.4, 0.7), P(0.6, 0.3), P(0.8, 0.3)}, col, lw);
        // Two arrowheads sit at the right ends of the crossing lines, one for each line's end
        // height (0.3 and 0.7).
        polygon(c, {P(0.78, 0.2), P(0.92, 0.3), P(0.78, 0.4)}, col);
        polygon(c, {P(0.78, 0.6), P(0.92, 0.7), P(0.78, 0.8)}, col);
        break;
    case Glyph::Star:
        star(c, r.insetBy(w * 0.08, h * 0.08), col, true);
        break;
    case Glyph::StarOutline:
        star(c, r.insetBy(w * 0.1, h * 0.1), col, false);
        break;
    case Glyph::Download:
        stroke(c, {P(0.5, 0.15), P(0.5, 0.6)}, col, lw);
        polygon(c, {P(0.3, 0.45), P(0.5, 0.7), P(0.7, 0.45)}, col);
        stroke(c, {P(0.2, 0.7), P(0.2, 0.85), P(0.8, 0.85), P(0.8, 0.7)}, col, lw);
        break;
    case Glyph::Refresh:
        // The arc starts 0.5 rad past the top and ends 0.2 rad before returning to it. The
        // arrowhead sits in the gap near the top, at x 0.45–0.62.
        arc(c, P(0.5, 0.5), w * 0.3, -std::numbers::pi / 2 + 0.5,
            -std::numbers::pi / 2 + 2 * std::numbers::pi - 0.2, col, lw);
        polygon(c, {P(0.45, 0.08), P(0.62, 0.2), P(0.45, 0.32)}, col);
        break;
    case Glyph::Share:
        stroke(c, {P(0.35, 0.4), P(0.2, 0.4), P(0.2, 0.85), P(0.8, 0.85), P(0.8, 0.4), P(0.65, 0.4)}, col,
               lw);
        stroke(c, {P(0.5, 0.6), P(0.5, 0.12)}, col, lw);
        polygon(c, {P(0.35, 0.27), P(0.5, 0.1), P(0.65, 0.27)}, col);
        break;
    case Glyph::Link:
        c.save();
        c.setStrokeColor(col);
        c.setLineWidth(lw);
        c.beginPath();
        // Both links go into one path and are stroked together. The corner radius is half their
        // height (0.12 of 0.24), so their ends are fully round. They overlap between x 0.43 and
        // 0.57.
        c.addRoundedRect({P(0.12, 0.38), Size{w * 0.45, h * 0.24}}, h * 0.12);
        c.addRoundedRect({P(0.43, 0.38), Size{w * 0.45, h * 0.24}}, h * 0.12);
        c.strokePath();
        c.restore();
        break;
    case Glyph::Copy:
        // The back sheet is the same colour at half alpha, so the front sheet reads as lying on
        // top.
        rounded(c, {P(0.18, 0.15), Size{w * 0.45, h * 0.55}}, 2, col.withAlpha(0.5));
        rounded(c, {P(0.37, 0.3), Size{w * 0.45, h * 0.55}}, 2, col);
        break;
    case Glyph::Calendar:
        rounded(c, {P(0.15, 0.2), Size{w * 0.7, h * 0.65}}, 2, col);
        // A white inset over the filled body forms the page. The 3×2 grid of day squares is then
        // drawn in `col` on it. Example: i = 2, j = 1 puts a square at P(0.61, 0.62).
        c.setFillColor(Color::white());
        c.fillRect({P(0.22, 0.4), Size{w * 0.56, h * 0.38}});
        c.setFillColor(col);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                c.fillRect({P(0.27 + i * 0.17, 0.46 + j * 0.16), Size{w * 0.1, h * 0.1}});
        break;
    case Glyph::FontBigger:
    case Glyph::FontSmaller:
        // Both variants draw the letter A and a short bar at x 0.7–0.95. FontBigger adds a
        // vertical stroke through the bar's middle at x 0.825, turning the minus into a plus.
        stroke(c, {P(0.15, 0.85), P(0.4, 0.15), P(0.65, 0.85)}, col, lw);
        stroke(c, {P(0.25, 0.6), P(0.55, 0.6)}, col, lw);
        stroke(c, {P(0.7, 0.3), P(0.95, 0.3)}, col, lw);
        if (g == Glyph::FontBigger) stroke(c, {P(0.825, 0.17), P(0.825, 0.43)}, col, lw);
        break;
    case Glyph::Sun:
        c.setFillColor(col);
        c.fillEllipse({P(0.32, 0.32), Size{w * 0.36, h * 0.36}});
        // Eight rays, one every π/4, each running from 0.3 to 0.42 of the size from the centre,
        // around a disc of 0.36 of the size.
        for (int i = 0; i < 8; ++i) {
            double a = i * std::numbers::pi / 4;
            stroke(c,
                   {P(0.5 + std::cos(a) * 0.3, 0.5 + std::sin(a) * 0.3),
                    P(0.5 + std::cos(a) * 0.42, 0.5 + std::sin(a) * 0.42)},
                   col, lw * 0.8);
        }
        break;
    case Glyph::Moon:
        c.save();
        c.setFillColor(col);
        c.fillEllipse({P(0.15, 0.15), Size{w * 0.7, h * 0.7}});
        // Clear blend mode erases the second, offset ellipse from the first disc, leaving a
        // crescent. It clears anything under that ellipse, not only the disc. save/restore returns
        // the context to its former blend mode.
        c.setBlendMode(gfx::BlendMode::Clear);
        c.fillEllipse({P(0.35, 0.05), Size{w * 0.6, h * 0.6}});
        c.restore();
        break;
    case Glyph::Translate:
        rounded(c, {P(0.08, 0.12), Size{w * 0.5, h * 0.4}}, 3, col);
        rounded(c, {P(0.42, 0.45), Size{w * 0.5, h * 0.4}}, 3, col.withAlpha(0.6));
        polygon(c, {P(0.2, 0.5), P(0.2, 0.65), P(0.32, 0.5)}, col);
        break;
    case Glyph::Unread:
        rounded(c, {P(0.12, 0.25), Size{w * 0.76, h * 0.5}}, 2, col);
        stroke(c, {P(0.14, 0.28), P(0.5, 0.55), P(0.86, 0.28)}, Color::white(), lw * 0.8);
        break;
    // Two discs form the lobes and a four-point polygon forms the lower point. The polygon's top
    // corner at y 0.35 fills the notch between the discs.
    case Glyph::Heart: {
        c.save();
        c.setFillColor(col);
        c.fillEllipse({P(0.12, 0.2), Size{w * 0.4, h * 0.4}});
        c.fillEllipse({P(0.48, 0.2), Size{w * 0.4, h * 0.4}});
        c.restore();
        polygon(c, {P(0.14, 0.48), P(0.5, 0.88), P(0.86, 0.48), P(0.5, 0.35)}, col);
        break;
    }
    case Glyph::Speaker:
        // A six-point outline: a square back joined to a flared cone. The arc after it is a sound
        // wave centred on the cone's mouth.
        polygon(c, {P(0.15, 0.38), P(0.35, 0.38), P(0.58, 0.18), P(0.58, 0.82), P(0.35, 0.62), P(0.15, 0.62)},
                col);
        arc(c, P(0.58, 0.5), w * 0.22, -0.8, 0.8, col, lw * 0.8);
        break;
    case Glyph::Folder:
        polygon(c, {P(0.1, 0.25), P(0.4, 0.25), P(0.48, 0.33), P(0.9, 0.33), P(0.9, 0.8), P(0.1, 0.8)}, col);
        break;
    case Glyph::List:
        // Three rows, each a dot and a bar, spaced 0.25 of the height apart.
        for (int i = 0; i < 3; ++i) {
            c.setFillColor(col);
            c.fillEllipse({P(0.12, 0.22 + i * 0.25), Size{w * 0.1, h * 0.1}});
            c.fillRect({P(0.3, 0.24 + i * 0.25), Size{w * 0.58, h * 0.07}});
        }
        break;
    case Glyph::Clock:
        // A full turn from 0 to 2π draws the clock face as a stroked circle, so the face stays
        // hollow.
        arc(c, P(0.5, 0.5), w * 0.38, 0, 2 * std::numbers::pi, col, lw);
        stroke(c, {P(0.5, 0.25), P(0.5, 0.5), P(0.68, 0.6)}, col, lw);
        break;
    case Glyph::Box:
    case Glyph::BoxOut:
        rounded(c, {P(0.12, 0.2), Size{w * 0.76, h * 0.18}}, 1.5, col);
        rounded(c, {P(0.18, 0.4), Size{w * 0.64, h * 0.45}}, 1.5, col);
        // A white slot on the box front stands for its handle. BoxOut adds a triangle pointing up
        // above the lid.
        c.setFillColor(Color::white());
        c.fillRect({P(0.4, 0.48), Size{w * 0.2, h * 0.06}});
        if (g == Glyph::BoxOut) polygon(c, {P(0.35, 0.18), P(0.5, 0.02), P(0.65, 0.18)}, col);
        break;
    case Glyph::Document:
        // The five-point polygon has its top right corner cut at 0.62–0.78 for a folded edge.
        // Three white bars stand for lines of text.
        polygon(c, {P(0.22, 0.1), P(0.62, 0.1), P(0.78, 0.26), P(0.78, 0.9), P(0.22, 0.9)}, col);
        c.setFillColor(Color::white());
        for (int i = 0; i < 3; ++i)
            c.fillRect({P(0.32, 0.4 + i * 0.14), Size{w * 0.36, h * 0.05}});
        break;
    case Glyph::Graph:
        stroke(c, {P(0.12, 0.12), P(0.12, 0.88), P(0.9, 0.88)}, col, lw * 0.8);
        stroke(c, {P(0.2, 0.7), P(0.42, 0.45), P(0.6, 0.58), P(0.85, 0.22)}, col, lw);
        break;
    case Glyph::Bars:
        c.setFillColor(col);
        c.fillRect({P(0.15, 0.55), Size{w * 0.16, h * 0.33}});
        c.fillRect({P(0.42, 0.3), Size{w * 0.16, h * 0.58}});
        c.fillRect({P(0.69, 0.12), Size{w * 0.16, h * 0.76}});
        break;
    case Glyph::Person:
        c.setFillColor(col);
        c.fillEllipse({P(0.33, 0.1), Size{w * 0.34, h * 0.34}});
        c.beginPath();
        // Only the top corners are rounded, so the body's bottom edge is flat.
        c.addRoundedRect({P(0.15, 0.5), Size{w * 0.7, h * 0.42}}, w * 0.2, gfx::TopLeft | gfx::TopRight);
        c.fillPath();
        break;
    case Glyph::Plus:
        stroke(c, {P(0.5, 0.18), P(0.5, 0.82)}, col, lw * 1.4);
        stroke(c, {P(0.18, 0.5), P(0.82, 0.5)}, col, lw * 1.4);
        break;
    case Glyph::Check:
        stroke(c, {P(0.15, 0.52), P(0.4, 0.78), P(0.86, 0.22)}, col, lw * 1.4);
        break;
    case Glyph::House:
        polygon(
            c,
            {P(0.5, 0.1), P(0.92, 0.48), P(0.8, 0.48), P(0.8, 0.9), P(0.2, 0.9), P(0.2, 0.48), P(0.08, 0.48)},
            col);
        break;
    case Glyph::Book:
        polygon(c, {P(0.1, 0.2), P(0.48, 0.28), P(0.48, 0.88), P(0.1, 0.8)}, col);
        polygon(c, {P(0.9, 0.2), P(0.52, 0.28), P(0.52, 0.88), P(0.9, 0.8)}, col);
        break;
    case Glyph::Gear:
        c.setFillColor(col);
        // Eight teeth, one every π/4, each a disc of 0.18 of the size. They are centred on a
        // circle of radius 0.33, hence the -0.09 to shift from centre to corner. A 0.6 disc covers
        // their inner halves.
        for (int i = 0; i < 8; ++i) {
            double a = i * std::numbers::pi / 4;
            c.fillEllipse({P(0.5 + std::cos(a) * 0.33 - 0.09, 0.5 + std::sin(a) * 0.33 - 0.09),
                           Size{w * 0.18, h * 0.18}});
        }
        c.fillEllipse({P(0.2, 0.2), Size{w * 0.6, h * 0.6}});
        c.save();
        // Clear blend mode punches a transparent hole in the middle, clearing whatever lies
        // beneath it as well.
        c.setBlendMode(gfx::BlendMode::Clear);
        c.fillEllipse({P(0.38, 0.38), Size{w * 0.24, h * 0.24}});
        c.restore();
        break;
    case Glyph::Search:
        arc(c, P(0.42, 0.42), w * 0.25, 0, 2 * std::numbers::pi, col, lw * 1.2);
        stroke(c, {P(0.6, 0.6), P(0.85, 0.85)}, col, lw * 1.6);
        break;
    case Glyph::Flame:
        polygon(c,
                {P(0.5, 0.1), P(0.75, 0.45), P(0.72, 0.8), P(0.5, 0.9), P(0.28, 0.8), P(0.25, 0.5),
                 P(0.38, 0.55)},
                col);
        break;
    }
}

// Captures the glyph and colour by value and draws the glyph across the whole image.
Recipe icon(Size s, Glyph g, Color col) {
    return {s, [g, col](Context& c, Size sz) { glyph(c, Rect({0, 0}, sz), g, col); }};
}

// Fills a disc inset 1 point from the edges, then draws the glyph in the middle 56%, inset 22% on
// each side. Example: at 44×44 the disc is 42 across from (1, 1), and the glyph square starts at
// 9.68 with side 24.64.
Recipe iconOnDisc(Size s, Glyph g, Color disc, Color fg) {
    return {s, [g, disc, fg](Context& c, Size sz) {
                c.setFillColor(disc);
                c.fillEllipse(Rect({0, 0}, sz).insetBy(1, 1));
                glyph(c, Rect({0, 0}, sz).insetBy(sz.width * 0.22, sz.height * 0.22), g, fg);
            }};
}

// Clips to the rounded rect, paints the vertical gradient, then restores so the optional border is
// not clipped. A radius of 0 gives square corners.
Recipe panel(Size s, Color top, Color bottom, double radius, std::optional<Color> border = std::nullopt) {
    return {s, [=](Context& c, Size sz) {
                Rect r({0, 0}, sz);
                c.save();
                c.beginPath();
                c.addRoundedRect(r, radius);
                c.clip();
                vertical(c, r, top, bottom);
                c.restore();
                if (border) rounded(c, r, radius, Color::clear(), border);
            }};
}

// A gradient with a 1-point dark line along the bottom and a 1-point light line along the top,
// both drawn over the gradient.
Recipe bar(Size s, Color top, Color bottom) {
    return {s, [=](Context& c, Size sz) {
                vertical(c, {0, 0, sz.width, sz.height}, top, bottom);
                c.setFillColor(Color::black().withAlpha(0.35));
                c.fillRect({0, sz.height - 1, sz.width, 1});
                c.setFillColor(Color::white().withAlpha(0.25));
                c.fillRect({0, 0, sz.width, 1});
            }};
}

// The picture of an empty list: a symbol and nothing else. Pictures carry no words; the list draws
// its own localised labels over and under them.
Recipe placeholder(Size s, Glyph g) {
    // Draws a grey glyph of side 0.45 of the image height. It is passed to gfx::centredRect
    // together with a band spanning the full width, from 0.08 to 0.58 of the height.
    return {s, [=](Context& c, Size sz) {
                glyph(c,
                      gfx::centredRect({sz.height * 0.45, sz.height * 0.45},
                                       {0, sz.height * 0.08, sz.width, sz.height * 0.5}),
                      g, kGrey);
            }};
}

// A small tile in the base colour, with a 1-point line across its top and one dot at its centre,
// both in `dot`.
Recipe pattern(Size s, Color base, Color dot) {
    return {s, [=](Context& c, Size sz) {
                c.setFillColor(base);
                c.fillRect({0, 0, sz.width, sz.height});
                c.setFillColor(dot);
                c.fillRect({0, 0, sz.width, 1});
                c.fillRect({sz.width / 2, sz.height / 2, 1, 1});
            }};
}

// A grouped-cell background: rounded where the group has its corners.
Recipe settingsCell(unsigned corners, bool on) {
    // The rect is offset half a point so its 1-point outline is crisp. Its height drops by one
    // only when the bottom-left corner is rounded. Example: "center" (no corners) gives r = {0.5,
    // 0.5, 299, 44}, whose bottom at 44.5 lies outside the 44-point image, so only its top and
    // sides show. "bottom" gives height 43, putting the bottom edge inside the image. Only the
    // BottomLeft bit is tested; callers pass both bottom corners or neither.
    return {{300, 44}, [=](Context& c, Size sz) {
                Rect r{0.5, 0.5, sz.width - 1, sz.height - (corners & gfx::BottomLeft ? 1 : 0)};
                c.save();
                c.beginPath();
                c.addRoundedRect(r, 8, corners);
                c.clip();
                // `on` picks the navy gradient for a selected cell; otherwise white to paper.
                if (on)
                    vertical(c, r, kNavyLight, kNavy);
                else
                    vertical(c, r, Color::white(), kPaper);
                c.restore();
                c.save();
                c.setStrokeColor(kGrey);
                c.setLineWidth(1);
                c.beginPath();
                c.addRoundedRect(r, 8, corners);
                c.strokePath();
                c.restore();
            }};
}

// Two red ribbon tails run from 0.55 of the height down to the bottom edge, meeting at the medal's
// centre line. Then comes an accent disc 0.76 of the width across at y 2, a lighter inner disc,
// and `id` as 10-point text centred in the medal. The disc heights come from the width, which
// works because awards are 60×60.
Recipe award(const std::string& id) {
    return {{60, 60}, [=](Context& c, Size sz) {
                Rect r({0, 0}, sz);
                polygon(c,
                        {{sz.width * 0.3, sz.height * 0.55},
                         {sz.width * 0.2, sz.height},
                         {sz.width * 0.4, sz.height * 0.9},
                         {sz.width * 0.5, sz.height * 0.6}},
                        kRed);
                polygon(c,
                        {{sz.width * 0.7, sz.height * 0.55},
                         {sz.width * 0.8, sz.height},
                         {sz.width * 0.6, sz.height * 0.9},
                         {sz.width * 0.5, sz.height * 0.6}},
                        kRed);
                c.setFillColor(kAccent);
                c.fillEllipse({sz.width * 0.12, 2, sz.width * 0.76, sz.width * 0.76});
                c.setFillColor(Color::rgb255(255, 200, 90));
                c.fillEllipse({sz.width * 0.2, 2 + sz.width * 0.08, sz.width * 0.6, sz.width * 0.6});
                label(c, id, {sz.width * 0.12, 2, sz.width * 0.76, sz.width * 0.76}, 10, kNavy);
            }};
}

// --- the help pages: the covers, and pictures of the application's screens, drawn in shapes only
// (grey bars stand for text, so one picture serves every language) ---

// A screen of the application in a device frame: the bar along the top, `content` in the rest.
void screenFrame(Context& c, Size sz, const std::function<void(Context&, Rect)>& content) {
    // Paints the dark frame, then the white screen inset by a bezel of 4% of the smaller side,
    // rounded to whole points. Example: 260×220 gives bezel round(8.8) = 9, a 242×202 screen, and
    // barH round(24.2) = 24.
    const Rect all({0, 0}, sz);
    c.setFillColor(Color::rgb255(34, 38, 46));
    c.fillRect(all);
    const double bezel = std::round(std::min(sz.width, sz.height) * 0.04);
    const Rect screen = all.insetBy(bezel, bezel);
    c.setFillColor(Color::white());
    c.fillRect(screen);
    const double barH = std::round(sz.height * 0.11);
    vertical(c, {screen.minX(), screen.minY(), screen.width(), barH}, kNavyLight, kNavy);
    c.setFillColor(Color::white().withAlpha(0.85));
    // A pale bar 30% of the screen's width, centred in the top bar, stands for the title.
    c.fillRect({screen.midX() - screen.width() * 0.15, screen.minY() + barH * 0.42, screen.width() * 0.3,
                barH * 0.16});
    c.save();
    // Content is clipped to the area under the bar and given that same rect. Rows may run past the
    // bottom and get cut off there instead of overlapping the frame.
    c.clipToRect({screen.minX(), screen.minY() + barH, screen.width(), screen.height() - barH});
    content(c, {screen.minX(), screen.minY() + barH, screen.width(), screen.height() - barH});
    c.restore();
}

// A bar that stands for a word or a line of text.
void textBar(Context& c, double x, double y, double w, double h, Color col) {
    // A radius of half the height makes each end a semicircle, so the bar reads as a pill-shaped
    // line of text.
    rounded(c, {x, y, w, h}, h / 2, col);
}

const Color kTextBar = Color::rgb255(200, 204, 212);
const Color kTextBarDark = Color::rgb255(120, 128, 140);

// Each page's content is sized from `unit`, one row's text height. It comes from the full image
// height `sz`, not the content rect. Example: phone 220 gives unit 10 and pad round(242 × 0.06) =
// 15; tablet 720 gives unit round(32.7) = 33.
Recipe helpPicture(Size size, int page) {
    return {
        size, [page](Context& frame, Size sz) {
            screenFrame(frame, sz, [page, sz](Context& c, Rect r) {
                const double unit = std::round(sz.height / 22); // one row's text height
                const double pad = std::round(r.width() * 0.06);
                switch (page) {
                case 1: { // the storylet list: rows with a picture, a title and a download button
                    const double rowH = unit * 3.2;
                    // Rows are added until a row would start below the content. The last one may
                    // extend past the bottom and be clipped. With unit 10 each row is 32 points.
                    for (int i = 0; r.minY() + rowH * i < r.maxY(); ++i) {
                        const double y = r.minY() + rowH * i;
                        // Row 1 is tinted and carries a download button in the accent colour;
                        // every other row shows a play button.
                        c.setFillColor(i == 1 ? Color::rgb255(255, 246, 232) : Color::white());
                        c.fillRect({r.minX(), y, r.width(), rowH});
                        rounded(c, {r.minX() + pad, y + unit * 0.5, unit * 2.2, unit * 2.2}, 3,
                                i % 2 ? kAccent : kNavyLight);
                        textBar(c, r.minX() + pad + unit * 2.8, y + unit * 0.7, r.width() * 0.5, unit * 0.6,
                                kTextBarDark);
                        textBar(c, r.minX() + pad + unit * 2.8, y + unit * 1.7, r.width() * 0.35, unit * 0.5,
                                kTextBar);
                        glyph(c, {r.maxX() - pad - unit * 1.8, y + unit * 0.7, unit * 1.8, unit * 1.8},
                              i == 1 ? Glyph::Download : Glyph::Play, i == 1 ? kAccent : kNavyLight);
                        c.setFillColor(Color::rgb255(225, 228, 234));
                        c.fillRect({r.minX(), y + rowH - 1, r.width(), 1});
                    }
                    break;
                }
                case 2: { // the reader: the spoken sentences lit, the play button below
                    const double lineH = unit * 1.25;
                    const double playerH = unit * 3;
                    for (int i = 0; r.minY() + pad + lineH * (i + 1) < r.maxY() - playerH; ++i) {
                        const double y = r.minY() + pad + lineH * i;
                        if (i == 2 || i == 3) {
                            c.setFillColor(kAccent.withAlpha(0.28));
                            c.fillRect({r.minX() + pad * 0.6, y - unit * 0.15, r.width() - pad * 1.2, lineH});
                        }
                        const double w = (i % 4 == 3 ? 0.55 : 0.88) * (r.width() - pad * 2);
                        textBar(c, r.minX() + pad, y + unit * 0.2, w, unit * 0.55,
                                i == 2 || i == 3 ? kTextBarDark : kTextBar);
                    }
                    const Rect player{r.minX(), r.maxY() - playerH, r.width(), playerH};
                    vertical(c, player, Color::rgb255(60, 66, 78), Color::rgb255(30, 33, 40));
                    c.setFillColor(kAccent);
                    // An accent disc 80% of the strip's height, centred in the strip, carries the
                    // pause glyph. Back and forward glyphs sit at the strip's ends, inset by pad.
                    c.fillEllipse(gfx::centredRect({playerH * 0.8, playerH * 0.8}, player));
                    glyph(c, gfx::centredRect({playerH * 0.4, playerH * 0.4}, player), Glyph::Pause,
                          Color::white());
                    glyph(c,
                          {player.minX() + pad, player.midY() - playerH * 0.2, playerH * 0.4, playerH * 0.4},
                          Glyph::Back, Color::white());
                    glyph(c,
                          {player.maxX() - pad - playerH * 0.4, player.midY() - playerH * 0.2, playerH * 0.4,
                           playerH * 0.4},
                          Glyph::Forward, Color::white());
                    break;
                }
                case 3: { // a tapped word and its definition
                    const double lineH = unit * 1.25;
                    for (int i = 0; r.minY() + pad + lineH * (i + 1) < r.maxY(); ++i) {
                        const double y = r.minY() + pad + lineH * i;
                        if (i == 1) {
                            textBar(c, r.minX() + pad, y + unit * 0.2, r.width() * 0.2, unit * 0.55,
                                    kTextBar);
                            rounded(c,
                                    {r.minX() + pad + r.width() * 0.23, y - unit * 0.1, r.width() * 0.22,
                                     unit * 1.1},
                                    3, Color::rgb255(120, 170, 235).withAlpha(0.55));
                            textBar(c, r.minX() + pad + r.width() * 0.25, y + unit * 0.2, r.width() * 0.18,
                                    unit * 0.55, kNavy);
                            textBar(c, r.minX() + pad + r.width() * 0.48, y + unit * 0.2, r.width() * 0.35,
                                    unit * 0.55, kTextBar);
                        } else {
                            textBar(c, r.minX() + pad, y + unit * 0.2,
                                    (i % 3 == 2 ? 0.6 : 0.88) * (r.width() - pad * 2), unit * 0.55, kTextBar);
                        }
                    }
                    // The pop-up starts 2.4 lines below the text's top, just under the tapped
                    // word's line, and is six units tall. The navy triangle above it points up at
                    // the word.
                    const Rect pop{r.minX() + pad * 0.7, r.minY() + pad + lineH * 2.4, r.width() - pad * 1.4,
                                   unit * 6};
                    polygon(c,
                            {{r.minX() + pad + r.width() * 0.3, pop.minY() - unit * 0.6},
                             {r.minX() + pad + r.width() * 0.25, pop.minY() + 1},
                             {r.minX() + pad + r.width() * 0.37, pop.minY() + 1}},
                            kNavy);
                    c.save();
                    // Shadow is set only between save and restore, so only the white pop-up body
                    // casts it and later shapes do not.
                    c.setShadow({0, 2}, 6, Color::black().withAlpha(0.35));
                    rounded(c, pop, 6, Color::white());
                    c.restore();
                    c.save();
                    // The header gradient is clipped to the pop-up's rounded outline, so its top
                    // corners follow the pop-up's curve.
                    c.beginPath();
                    c.addRoundedRect(pop, 6);
                    c.clip();
                    vertical(c, {pop.minX(), pop.minY(), pop.width(), unit * 1.6}, kNavyLight, kNavy);
                    c.restore();
                    textBar(c, pop.minX() + pad * 0.6, pop.minY() + unit * 0.5, pop.width() * 0.3, unit * 0.6,
                            Color::white());
                    for (int i = 0; i < 3; ++i)
                        textBar(c, pop.minX() + pad * 0.6, pop.minY() + unit * (2.2 + i * 1.2),
                                pop.width() * (i == 2 ? 0.5 : 0.8), unit * 0.5, kTextBar);
                    break;
                }
                case 4: { // the word book: words, their meanings, a few starred
                    const double rowH = unit * 2.4;
                    for (int i = 0; r.minY() + rowH * i < r.maxY(); ++i) {
                        const double y = r.minY() + rowH * i;
                        // Word widths cycle through 0.25, 0.30 and 0.35 of the width with i % 3.
                        // The rows where i % 3 == 0 get a filled accent star; the others get a
                        // grey outline.
                        textBar(c, r.minX() + pad, y + unit * 0.45, r.width() * (0.25 + 0.05 * (i % 3)),
                                unit * 0.65, kNavy);
                        textBar(c, r.minX() + pad, y + unit * 1.4, r.width() * 0.55, unit * 0.45, kTextBar);
                        glyph(c, {r.maxX() - pad - unit * 1.5, y + unit * 0.45, unit * 1.5, unit * 1.5},
                              i % 3 == 0 ? Glyph::Star : Glyph::StarOutline, i % 3 == 0 ? kAccent : kGrey);
                        c.setFillColor(Color::rgb255(225, 228, 234));
                        c.fillRect({r.minX(), y + rowH - 1, r.width(), 1});
                    }
                    break;
                }
                case 5: { // the profile: today's figures and the three weeks' listening
                    c.setFillColor(Color::rgb255(228, 232, 238));
                    c.fillRect(r);
                    const double av = unit * 3;
                    rounded(c, {r.minX() + pad, r.minY() + pad, av, av}, 5, Color::rgb255(210, 215, 222));
                    glyph(c, {r.minX() + pad + av * 0.15, r.minY() + pad + av * 0.15, av * 0.7, av * 0.7},
                          Glyph::Person, kNavyLight);
                    textBar(c, r.minX() + pad * 2 + av, r.minY() + pad + unit * 0.4, r.width() * 0.35,
                            unit * 0.7, kNavy);
                    textBar(c, r.minX() + pad * 2 + av, r.minY() + pad + unit * 1.7, r.width() * 0.25,
                            unit * 0.5, kTextBarDark);
                    const Rect graph{r.minX() + pad, r.minY() + pad * 2 + av, r.width() - pad * 2,
                                     r.maxY() - (r.minY() + pad * 3 + av)};
                    rounded(c, graph, 5, Color::white());
                    // 21 bars share the white card, each in a slot of (width − 8) / 21. Each bar
                    // takes 70% of its slot, with 15% space on each side and a 4-point margin.
                    const int bars = 21;
                    const double slot = (graph.width() - 8) / bars;
                    for (int i = 0; i < bars; ++i) {
                        // Heights follow |sin|, so they range from 0.2 to 0.9 of the card's height
                        // less 12. Example: i = 0 gives sin 0.4 ≈ 0.389 and f ≈ 0.472. The last
                        // bar is drawn in the accent colour.
                        const double f = 0.2 + 0.7 * std::fabs(std::sin(i * 1.7 + 0.4));
                        const double bh = (graph.height() - 12) * f;
                        c.setFillColor(i == bars - 1 ? kAccent : kNavyLight);
                        c.fillRect({graph.minX() + 4 + slot * i + slot * 0.15, graph.maxY() - 6 - bh,
                                    slot * 0.7, bh});
                    }
                    break;
                }
                // Every page number other than 1–5 lands here; the loop in recipes() asks for page
                // 6. It draws up to three white groups of 2, 3 and 2 rows, stopping once the next
                // group would start below the content.
                default: { // settings: grouped rows with switches and arrows
                    c.setFillColor(Color::rgb255(228, 232, 238));
                    c.fillRect(r);
                    const double rowH = unit * 2.2;
                    double y = r.minY() + pad;
                    for (int group = 0; group < 3 && y < r.maxY(); ++group) {
                        const int rows = group == 1 ? 3 : 2;
                        const Rect g{r.minX() + pad, y, r.width() - pad * 2, rowH * rows};
                        rounded(c, g, 6, Color::white(), kTextBar);
                        for (int i = 0; i < rows; ++i) {
                            const double ry = y + rowH * i;
                            if (i > 0) {
                                c.setFillColor(kTextBar);
                                c.fillRect({g.minX(), ry, g.width(), 1});
                            }
                            textBar(c, g.minX() + pad * 0.6, ry + rowH * 0.38, g.width() * 0.4, unit * 0.5,
                                    kTextBarDark);
                            // Only the first row of the first group shows a switch: a green pill
                            // with a white knob at its right end. Every other row shows a grey
                            // chevron.
                            if (group == 0 && i == 0) {
                                rounded(c,
                                        {g.maxX() - pad * 0.6 - unit * 2.4, ry + rowH * 0.22, unit * 2.4,
                                         rowH * 0.56},
                                        rowH * 0.28, kGreen);
                                c.setFillColor(Color::white());
                                c.fillEllipse({g.maxX() - pad * 0.6 - rowH * 0.56, ry + rowH * 0.22,
                                               rowH * 0.56, rowH * 0.56});
                            } else {
                                glyph(c,
                                      {g.maxX() - pad * 0.6 - unit * 0.8, ry + rowH * 0.3, unit * 0.8,
                                       rowH * 0.4},
                                      Glyph::ChevronRight, kGrey);
                            }
                        }
                        y += rowH * rows + pad;
                    }
                    break;
                }
                }
            });
        }};
}

// The top cover: the application's name in the band that stays in view once the covers open.
Recipe helpCoverTop(Size size) {
    return {size, [](Context& c, Size sz) {
                vertical(c, {0, 0, sz.width, sz.height}, Color::rgb255(52, 86, 130), kNavy);
                // The name sits in a 73-point band at the bottom of the cover. The disc, an
                // 8-point gap and a 110-point text width are centred together. Example: width 320
                // gives x = round(84) = 84; width 768 gives 308.
                const double band = 73;
                const Rect name{0, sz.height - band, sz.width, band};
                const double disc = 34;
                const double textW = 110;
                const double x = std::round((sz.width - disc - 8 - textW) / 2);
                c.setFillColor(kAccent);
                c.fillEllipse({x, name.midY() - disc / 2, disc, disc});
                label(c, "V", {x, name.midY() - disc / 2, disc, disc}, 22, Color::white());
                text::TextStyle st;
                st.font = gfx::Font::boldSystemFont(28);
                st.color = Color::white();
                // The text box is 20 points wider than textW, so the name is not cut or wrapped if
                // it draws a little wider than the space set aside for it.
                text::drawText(c, "Vantle", {x + disc + 8, name.midY() - 17, textW + 20, 36}, st);
                c.setFillColor(Color::black().withAlpha(0.35));
                c.fillRect({0, sz.height - 1, sz.width, 1});
            }};
}

// The bottom cover: paper under a light edge; everything below the edge stretches.
Recipe helpCoverBottom(Size size) {
    return {size, [](Context& c, Size sz) {
                // Base paper colour, a white 1-point edge at the top, then a 6-point shade fading
                // into the base colour. Everything below it is plain base colour.
                c.setFillColor(Color::rgb255(238, 235, 226));
                c.fillRect({0, 0, sz.width, sz.height});
                c.setFillColor(Color::white());
                c.fillRect({0, 0, sz.width, 1});
                vertical(c, {0, 1, sz.width, 6}, Color::rgb255(226, 222, 210), Color::rgb255(238, 235, 226));
            }};
}

// Maps each image name, as written in the names list without its extension, to its recipe. The
// name includes any "~iPad" or "@2x" suffix. Assigning a key again replaces its earlier recipe.
std::map<std::string, Recipe> recipes() {
    std::map<std::string, Recipe> m;
    const Color white = Color::white();
    // Bars and their buttons.
    m["navbar"] = bar({320, 44}, kNavyLight, kNavy);
    m["navbar~iPad"] = bar({768, 44}, kNavyLight, kNavy);
    m["toolbar"] = bar({320, 44}, kNavyLight, kNavy);
    m["tabbar_bg"] = bar({320, 49}, Color::rgb255(45, 50, 58), Color::rgb255(20, 22, 26));
    m["navbar_shadow"] = {
        {320, 4}, [](Context& c, Size s) {
            // A 4-point gradient from translucent black to clear, to lie under a bar as its
            // shadow.
            vertical(c, {0, 0, s.width, s.height}, Color::black().withAlpha(0.35), Color::clear());
        }};
    // An accent disc with a letter at the left, then the name in the remaining 68 points.
    m["navbar_logo"] = {{90, 30}, [](Context& c, Size s) {
                            c.setFillColor(kAccent);
                            c.fillEllipse({2, 5, 20, 20});
                            label(c, "V", {2, 5, 20, 20}, 14, Color::white());
                            label(c, "Vantle", {22, 0, s.width - 22, s.height}, 19, Color::white());
                        }};
    // A 29×30 button with a point at the left middle. The left edge slants from x 0.5 to x 12 at
    // top and bottom. The right corners are rounded with radius 5 by addArcToPoint, and the
    // gradient is clipped to the outline.
    auto backShape = [](Color top, Color bottom) {
        return Recipe{{29, 30}, [=](Context& c, Size s) {
                          c.save();
                          c.beginPath();
                          c.moveTo({0.5, s.height / 2});
                          c.lineTo({12, 1});
                          c.lineTo({s.width - 5, 1});
                          c.addArcToPoint({s.width - 0.5, 1}, {s.width - 0.5, 6}, 5);
                          c.lineTo({s.width - 0.5, s.height - 6});
                          c.addArcToPoint({s.width - 0.5, s.height - 1}, {s.width - 6, s.height - 1}, 5);
                          c.lineTo({12, s.height - 1});
                          c.closePath();
                          c.clip();
                          vertical(c, {0, 0, s.width, s.height}, top, bottom);
                          c.restore();
                      }};
    };
    m["home_btn"] = backShape(Color::rgb255(95, 130, 175), kNavy);
    m["home_btn_on"] = backShape(kNavy, Color::rgb255(15, 30, 55));
    // Same size as the back button but a plain rounded panel, with a translucent black border.
    m["nav_btn"] = panel({29, 30}, Color::rgb255(95, 130, 175), kNavy, 5, Color::black().withAlpha(0.3));
    m["nav_btn_on"] = panel({29, 30}, kNavy, Color::rgb255(15, 30, 55), 5, Color::black().withAlpha(0.3));
    m["wordlist_navbar_btn_mid"] =
        panel({60, 30}, Color::rgb255(95, 130, 175), kNavy, 0, Color::black().withAlpha(0.3));
    m["wordlist_navbar_btn_mid_selected"] =
        panel({60, 30}, kNavy, Color::rgb255(15, 30, 55), 0, Color::black().withAlpha(0.3));
    m["back_arrow"] = icon({12, 16}, Glyph::ChevronLeft, white);
    m["cell_arrow"] = icon({10, 14}, Glyph::ChevronRight, kGrey);
    m["reader_header_arrow"] = icon({12, 8}, Glyph::ChevronDown, white);
    // Tabs: white shapes the bar tints, and finished selected pictures in the accent colour.
    std::pair<const char*, Glyph> tabs[] = {{"home", Glyph::House},
                                            {"wordlist", Glyph::Book},
                                            {"profile", Glyph::Person},
                                            {"settings", Glyph::Gear}};
    for (auto [name, g] : tabs) {
        m[std::string("tabbar_") + name] = icon({30, 30}, g, Color::gray(0.7));
        m[std::string("tabbar_") + name + "_highlight"] = icon({30, 30}, g, kAccent);
    }
    // Backgrounds.
    m["menu_bg"] = pattern({40, 40}, Color::rgb255(228, 232, 238), Color::rgb255(214, 219, 228));
    m["reader_bg"] = pattern({40, 40}, kPaper, Color::rgb255(236, 233, 224));
    m["bg_image~iPad"] = panel({768, 1024}, Color::rgb255(236, 240, 245), Color::rgb255(214, 220, 230), 0);
    m["tableview_bg~iPad"] = pattern({768, 1024}, Color::rgb255(228, 232, 238), Color::rgb255(214, 219, 228));
    // The key itself contains "@2x", so main() writes it once at scale 2 under exactly this name,
    // with no 1x file.
    m["login_bg-568h@2x"] = {{320, 568}, [](Context& c, Size s) {
                                 vertical(c, {0, 0, s.width, s.height}, kNavyLight, kNavy);
                                 label(c, "Vantle", {0, 60, s.width, 60}, 40, Color::white());
                             }};
    // The login and binding screens: the short phone's background, fields and buttons.
    m["login_bg"] = {{320, 480}, [](Context& c, Size s) {
                         vertical(c, {0, 0, s.width, s.height}, kNavyLight, kNavy);
                         label(c, "Vantle", {0, 30, s.width, 60}, 40, Color::white());
                     }};
    m["login_field_bg"] =
        panel({280, 44}, Color::white(), Color::rgb255(240, 242, 246), 8, Color::rgb255(170, 180, 195));
    m["login_field_bg_highlighted"] =
        panel({280, 44}, Color::white(), Color::rgb255(255, 246, 236), 8, kAccent);
    m["login_button_bg"] = panel({280, 44}, Color::rgb255(250, 170, 80), kAccent, 8);
    m["login_button_bg_on"] = panel({280, 44}, kAccent, Color::rgb255(200, 110, 25), 8);
    m["login_signup_button_bg"] = panel({280, 40}, Color::rgb255(95, 195, 120), kGreen, 8);
    m["login_twitter_button_bg"] =
        panel({280, 40}, Color::rgb255(90, 180, 240), Color::rgb255(40, 140, 210), 8);
    m["login_guest_button_bg"] = panel({280, 40}, Color::white().withAlpha(0.22),
                                       Color::white().withAlpha(0.12), 8, Color::white().withAlpha(0.6));
    // A dark line with a white line under it, one point each.
    m["cell_border"] = {{320, 2}, [](Context& c, Size s) {
                            c.setFillColor(Color::rgb255(215, 218, 224));
                            c.fillRect({0, 0, s.width, 1});
                            c.setFillColor(Color::white());
                            c.fillRect({0, 1, s.width, 1});
                        }};
    // Rounded only on the right. The clip starts at x 2, so the first two columns stay
    // transparent.
    m["cell_header_bg"] = {
        {60, 28}, [](Context& c, Size s) {
            c.beginPath();
            c.addRoundedRect({2, 0, s.width - 2, s.height}, 6, gfx::TopRight | gfx::BottomRight);
            c.clip();
            vertical(c, {0, 0, s.width, s.height}, kNavyLight, kNavy);
        }};
    // Tall enough for three rows of menu buttons; a menu shows as much of it as it has rows.
    m["bottom_menu_bg"] = bar({320, 130}, Color::rgb255(55, 60, 70), Color::rgb255(30, 33, 40));
    // The definition pop-up's strip: its art stands at the top of a strip that grows with the long
    // definition, so it ends in the strip's own colour with no edge line that would cross the text.
    m["bottom_menu_header_bg"] = {
        {320, 37}, [](Context& c, Size sz) {
            // Unlike bar(), this strip has no dark bottom line, only the light top line.
            vertical(c, {0, 0, sz.width, sz.height}, Color::rgb255(70, 76, 88), Color::rgb255(50, 55, 65));
            c.setFillColor(Color::white().withAlpha(0.25));
            c.fillRect({0, 0, sz.width, 1});
        }};
    // The account row: its caption is grey 0.4 and its value a light blue, both with a white shadow
    // one point down, so the row is light. The band the texts sit in (the upper half, beside the
    // avatar) stays pure white: that blue reads against white only. The row's height, so a phone
    // shows it unstretched.
    m["accountinfo_header_bg"] = {{300, 92}, [](Context& c, Size s) {
                                      // Starts as solid white, clipped to the rounded outline. The
                                      // gradient covers only the lower half, and the grey border
                                      // is drawn after restore so the clip does not cut it.
                                      const Rect r({0, 0}, s);
                                      c.save();
                                      c.beginPath();
                                      c.addRoundedRect(r, 8);
                                      c.clip();
                                      c.setFillColor(Color::white());
                                      c.fillRect(r);
                                      vertical(c, {0, s.height / 2, s.width, s.height / 2}, Color::white(),
                                               Color::rgb255(236, 239, 244));
                                      c.restore();
                                      rounded(c, r, 8, Color::clear(), kGrey);
                                  }};
    // A square-cornered panel (radius 0), at phone width here and tablet width below.
    m["reader_header_bg"] = panel({320, 80}, Color::rgb255(250, 248, 243), Color::rgb255(236, 232, 222), 0);
    // The reader's header spans the screen behind its title, on a tablet too.
    m["reader_header_bg~iPad"] =
        panel({768, 80}, Color::rgb255(250, 248, 243), Color::rgb255(236, 232, 222), 0);
    m["news_image_bg"] =
        panel({300, 160}, Color::rgb255(232, 234, 238), Color::rgb255(214, 218, 224), 4, kGrey);
    m["folder_bg"] = panel({300, 50}, Color::white(), kPaper, 6, Color::rgb255(205, 210, 218));
    m["folder_highlighted_bg"] =
        panel({300, 50}, Color::rgb255(225, 232, 242), Color::rgb255(205, 215, 230), 6, kNavyLight);
    m["folder_selected_bg"] = panel({300, 50}, kNavyLight, kNavy, 6);
    m["point_message_bg"] =
        panel({100, 100}, Color::black().withAlpha(0.75), Color::black().withAlpha(0.85), 10);
    m["award_message_bg"] =
        panel({220, 70}, Color::black().withAlpha(0.75), Color::black().withAlpha(0.85), 12, kAccent);
    // The tweet composer's bar under the text: light, so its dark grey counter reads well.
    m["twitter_editor_bg"] = bar({320, 56}, Color::rgb255(238, 240, 244), Color::rgb255(214, 219, 226));
    // A light sunken track: the switch's segment titles are dark grey.
    m["switch_bg"] = panel({120, 30}, Color::rgb255(196, 201, 209), Color::rgb255(222, 226, 232), 6,
                           Color::rgb255(150, 156, 166));
    // The switch's knob panels, plain and in the accent colour for the highlighted state.
    m["switch_btn_bg"] =
        panel({40, 30}, Color::rgb255(250, 250, 250), Color::rgb255(215, 218, 224), 6, kGrey);
    m["switch_btn_highlighted_bg"] = panel({40, 30}, Color::rgb255(255, 190, 110), kAccent, 6);
    m["settings_check_url_btn"] = panel({206, 46}, Color::white(), Color::rgb255(226, 229, 234), 8, kGrey);
    m["settings_check_url_btn_on"] =
        panel({206, 46}, Color::rgb255(210, 215, 222), Color::rgb255(190, 196, 205), 8, kGrey);
    m["profile_share_func_btn_bg"] =
        panel({140, 30}, Color::white(), Color::rgb255(226, 229, 234), 8, Color::rgb255(170, 176, 186));
    m["profile_graph_progress_bg"] =
        panel({200, 12}, Color::rgb255(220, 223, 228), Color::rgb255(235, 237, 240), 6);
    m["profile_graph_progress"] = panel({200, 12}, Color::rgb255(255, 190, 110), kAccent, 6);
    m["player_speed_slider_bg"] = panel({40, 10}, Color::rgb255(30, 33, 40), Color::rgb255(80, 86, 98), 5);
    // The bubble's body stops 6 points above the bottom. A triangle 10 points wide runs from there
    // to the bottom edge as its pointer.
    m["player_speed_slider_bubble"] = {{40, 30}, [](Context& c, Size s) {
                                           rounded(c, {0, 0, s.width, s.height - 6}, 5, kNavy);
                                           polygon(c,
                                                   {{s.width / 2 - 5, s.height - 6},
                                                    {s.width / 2, s.height},
                                                    {s.width / 2 + 5, s.height - 6}},
                                                   kNavy);
                                       }};
    // The rim is inset half a point more than the fill, so the line falls on the fill's edge.
    m["player_speed_slider_knob"] = {{24, 24}, [](Context& c, Size s) {
                                         c.setFillColor(Color::white());
                                         c.fillEllipse({1, 1, s.width - 2, s.height - 2});
                                         c.setStrokeColor(kGrey);
                                         c.strokeEllipse({1.5, 1.5, s.width - 3, s.height - 3});
                                     }};
    m["player_speed_slider_knob_on"] = {{24, 24}, [](Context& c, Size s) {
                                            c.setFillColor(kAccent);
                                            c.fillEllipse({1, 1, s.width - 2, s.height - 2});
                                        }};
    m["horizontal_seperator"] = {{320, 2}, [](Context& c, Size s) {
                                     c.setFillColor(Color::black().withAlpha(0.4));
                                     c.fillRect({0, 0, s.width, 1});
                                     c.setFillColor(Color::white().withAlpha(0.15));
                                     c.fillRect({0, 1, s.width, 1});
                                 }};
    m["vertical_seperator"] = {{2, 10}, [](Context& c, Size s) {
                                   c.setFillColor(Color::black().withAlpha(0.4));
                                   c.fillRect({0, 0, 1, s.height});
                                   c.setFillColor(Color::white().withAlpha(0.15));
                                   c.fillRect({1, 0, 1, s.height});
                               }};
    // The loupe: a light panel with a grey rim. The top piece stretches over all but the panel's
    // last 14 points, which the three bottom pieces draw (rounded corners left and right, the
    // pointer to the finger in the middle, reaching down to the strip's bottom edge).
    {
        // Static and constexpr locals can be named inside the captureless lambdas below without
        // being captured, which keeps the pieces' shared colours and sizes in one place.
        static const Color panel = Color::gray(0.98);
        static const Color rim = Color::rgb255(120, 126, 134);
        constexpr double edge = 14, radius = 10;
        m["magnifier_bg_top"] = {{120, 60}, [](Context& c, Size s) {
                                     // The rect reaches radius points past the image's bottom.
                                     // Only the rounded top corners and the sides show, with no
                                     // bottom edge, so the piece can stretch down to meet the
                                     // bottom pieces.
                                     const gfx::Rect r{0.75, 0.75, s.width - 1.5, s.height + radius};
                                     c.beginPath();
                                     c.addRoundedRect(r, radius, gfx::TopLeft | gfx::TopRight);
                                     c.setFillColor(panel);
                                     c.fillPath();
                                     c.beginPath();
                                     c.addRoundedRect(r, radius, gfx::TopLeft | gfx::TopRight);
                                     c.setStrokeColor(rim);
                                     c.setLineWidth(1.5);
                                     c.strokePath();
                                 }};
        // Makes a bottom corner piece. The side without the rounded corner is pushed radius points
        // past the image edge so no vertical line shows there.
        auto bottom = [](unsigned corners) {
            return Recipe{{40, 30}, [corners](Context& c, Size s) {
                              const double left = (corners & gfx::BottomLeft) ? 0.75 : -radius;
                              const double right =
                                  (corners & gfx::BottomRight) ? s.width - 0.75 : s.width + radius;
                              // The top edge is at -radius, out of view, and the bottom sits at
                              // edge − 0.75, the rim line the middle piece draws. Example:
                              // BottomLeft at width 40 gives r = {0.75, −10, 49.25, 23.25}, whose
                              // bottom is at 13.25.
                              const gfx::Rect r{left, -radius, right - left, edge + radius - 0.75};
                              c.beginPath();
                              c.addRoundedRect(r, radius, corners);
                              c.setFillColor(panel);
                              c.fillPath();
                              c.beginPath();
                              c.addRoundedRect(r, radius, corners);
                              c.setStrokeColor(rim);
                              c.setLineWidth(1.5);
                              c.strokePath();
                          }};
        };
        m["magnifier_bg_bottom_left"] = bottom(gfx::BottomLeft);
        m["magnifier_bg_bottom_right"] = bottom(gfx::BottomRight);
        m["magnifier_bg_bottom_mid"] = {{40, 30}, [](Context& c, Size s) {
                                            c.setFillColor(panel);
                                            // The panel fill ends at edge − 0.75, level with the
                                            // corner pieces' rim. A filled triangle reaches from
                                            // there down to one point above the bottom.
                                            c.fillRect({0, 0, s.width, edge - 0.75});
                                            c.beginPath();
                                            c.moveTo({6, edge - 1.5});
                                            c.lineTo({s.width / 2, s.height - 1});
                                            c.lineTo({s.width - 6, edge - 1.5});
                                            c.closePath();
                                            c.fillPath();
                                            c.setStrokeColor(rim);
                                            c.setLineWidth(1.5);
                                            c.beginPath();
                                            // The rim follows the strip's bottom edge, drops into
                                            // a V to the pointer's tip, and comes back up. The
                                            // same V as the fill, but starting 0.75 lower, so the
                                            // line meets the corner pieces' rim.
                                            c.moveTo({0, edge - 0.75});
                                            c.lineTo({6, edge - 0.75});
                                            c.lineTo({s.width / 2, s.height - 1});
                                            c.lineTo({s.width - 6, edge - 0.75});
                                            c.lineTo({s.width, edge - 0.75});
                                            c.strokePath();
                                        }};
        // The countdown badge: a dark tab that carries the ring (drawn by the loupe) at (10, 3).
        m["magnifier_modechange_timer"] = {{44, 30}, [](Context& c, Size s) {
                                               c.beginPath();
                                               // Only the dark rounded tab is drawn here.
                                               c.addRoundedRect({0, 0, s.width, s.height}, 8);
                                               c.setFillColor(Color::gray(0.2).withAlpha(0.85));
                                               c.fillPath();
                                           }};
    }
    m["magnifier_light"] = {
        {120, 120}, [](Context& c, Size s) {
            // Translucent white fading to transparent. The start circle is a point above and left
            // of centre, and the end circle is the image's inscribed circle.
            c.drawRadialGradient(gfx::Gradient(Color::white().withAlpha(0.45), Color::white().withAlpha(0)),
                                 {s.width * 0.4, s.height * 0.3}, 0, {s.width / 2, s.height / 2},
                                 s.width / 2);
        }};
    // Settings cells by their place in a group.
    unsigned top = gfx::TopLeft | gfx::TopRight, bottom = gfx::BottomLeft | gfx::BottomRight;
    // Each place, with its rounded corners, gives a plain cell and an "_on" cell: eight images in
    // all.
    std::pair<const char*, unsigned> cells[] = {
        {"top", top}, {"center", 0}, {"bottom", bottom}, {"solo", top | bottom}};
    for (auto [name, corners] : cells) {
        m[std::string("settings_cell_bg_") + name] = settingsCell(corners, false);
        m[std::string("settings_cell_bg_") + name + "_on"] = settingsCell(corners, true);
    }
    m["settings_accessory_checkmark"] = icon({14, 14}, Glyph::Check, kNavy);
    m["settings_accessory_disclosure_indicator"] = icon({10, 14}, Glyph::ChevronRight, kGrey);
    // Disc icons at 29 points. The glyph covers the disc's middle 56%.
    m["settings_add"] = iconOnDisc({29, 29}, Glyph::Plus, kGreen, white);
    m["settings_check"] = iconOnDisc({29, 29}, Glyph::Check, kNavyLight, white);
    // Alerts.
    m["alert_succeed_icon"] = iconOnDisc({40, 40}, Glyph::Check, kGreen, white);
    // Succeed and failure icons differ only in glyph and disc colour.
    m["alert_failure_icon"] = iconOnDisc({40, 40}, Glyph::Cross, kRed, white);
    // Player and reader controls.
    m["reader_play_btn"] = iconOnDisc({44, 44}, Glyph::Play, kAccent, white);
    m["reader_pause_btn"] = iconOnDisc({44, 44}, Glyph::Pause, kAccent, white);
    m["reader_play_with_menu_btn"] = iconOnDisc({44, 44}, Glyph::Play, kNavyLight, white);
    m["reader_pause_with_menu_btn"] = iconOnDisc({44, 44}, Glyph::Pause, kNavyLight, white);
    m["reader_back_btn"] = iconOnDisc({30, 30}, Glyph::ChevronLeft, kNavy, white);
    m["player_back_btn"] = icon({30, 30}, Glyph::Back, white);
    m["player_forward_btn"] = icon({30, 30}, Glyph::Forward, white);
    m["player_close"] = icon({30, 30}, Glyph::Close, white);
    m["player_repeat"] = icon({30, 30}, Glyph::Repeat, Color::gray(0.7));
    m["player_repeat_selected"] = icon({30, 30}, Glyph::Repeat, kAccent);
    m["player_repeat_one"] = icon({30, 30}, Glyph::RepeatOne, Color::gray(0.7));
    m["player_repeat_one_selected"] = icon({30, 30}, Glyph::RepeatOne, kAccent);
    m["player_shuffle"] = icon({30, 30}, Glyph::Shuffle, Color::gray(0.7));
    m["player_shuffle_selected"] = icon({30, 30}, Glyph::Shuffle, kAccent);
    // Every entry becomes a 30×30 icon(). Entries share glyphs where only the name or colour
    // differs, for example Refresh in grey and in navy.
    std::tuple<const char*, Glyph, Color> menuIcons[] = {
        {"reader_bigger_font", Glyph::FontBigger, white},
        {"reader_smaller_font", Glyph::FontSmaller, white},
        {"reader_brightness_bright", Glyph::Sun, white},
        {"reader_brightness_dark", Glyph::Moon, white},
        {"reader_calendar_icon", Glyph::Calendar, kGrey},
        {"reader_copy", Glyph::Copy, white},
        {"reader_fav", Glyph::StarOutline, white},
        {"reader_fav_on", Glyph::Star, kAccent},
        {"reader_fb_like", Glyph::Heart, white},
        {"reader_link", Glyph::Link, white},
        {"reader_share", Glyph::Share, white},
        {"reader_translate", Glyph::Translate, white},
        {"reader_unread", Glyph::Unread, white},
        {"refresh_arrow", Glyph::Refresh, kGrey},
        {"translate_refresh_btn", Glyph::Refresh, kNavy},
        // Named for what a tap does: "fav_btn" is shown while the word is not a favourite (an
        // outline), "unfav_btn" while it is (filled), as a filled star means a favourite everywhere.
        {"fav_btn", Glyph::StarOutline, kGrey},
        {"unfav_btn", Glyph::Star, kAccent},
        {"download_single_btn", Glyph::Download, kNavy},
        {"storylet_folder_btn", Glyph::Folder, white},
        {"storylet_list_btn", Glyph::List, white},
        {"wordlist_allwords_btn", Glyph::List, white},
        {"wordlist_timeorder_btn", Glyph::Clock, white},
        {"wordlist_archive_btn", Glyph::Box, white},
        {"wordlist_fav_btn", Glyph::Star, white},
        {"wordlist_archive", Glyph::Box, kNavy},
        {"wordlist_unarchive", Glyph::BoxOut, kNavy},
        {"wordlist_source", Glyph::Document, kNavy},
        {"profile_graph_btn", Glyph::Graph, white},
        {"profile_stats_btn", Glyph::Bars, white},
        {"profile_share_btn", Glyph::Share, white},
        {"folder_voastandard", Glyph::Speaker, kNavy},
        {"folder_voaspecial", Glyph::Book, kNavy},
        {"folder_popular", Glyph::Flame, kAccent},
        {"folder_search", Glyph::Search, kNavy},
        {"folder_mystorylets", Glyph::Person, kNavy},
        {"folder_myfavorites", Glyph::Star, kAccent},
        {"folder_mydownloads", Glyph::Download, kNavy},
    };
    // Structured bindings unpack each tuple into the key, glyph and colour.
    for (auto& [name, g, col] : menuIcons)
        m[name] = icon({30, 30}, g, col);
    // Replaces the 30×30 "download_single_btn" made from the table above, so the list's name is
    // drawn at 40×30.
    m["download_single_btn"] = icon({40, 30}, Glyph::Download, kNavy);
    // A pale disc 28 points across, centred in the same 40×30 box as the button.
    m["download_single_bg"] = {{40, 30}, [](Context& c, Size s) {
                                   c.setFillColor(Color::rgb255(230, 234, 240));
                                   c.fillEllipse(gfx::centredRect({28, 28}, {0, 0, s.width, s.height}));
                               }};
    m["storylet_audio_icon"] = icon({14, 14}, Glyph::Speaker, kNavyLight);
    m["storylet_fav_icon"] = icon({14, 14}, Glyph::Star, kAccent);
    m["wordlist_fav_icon"] = icon({14, 14}, Glyph::Star, kAccent);
    // The Person glyph is inset 12 points at the sides and 14 at the top. Its rect ends at the
    // image's bottom edge, so the body is cut off there.
    m["profile_empty_avatar"] = {
        {80, 80}, [](Context& c, Size s) {
            rounded(c, {0, 0, s.width, s.height}, 8, Color::rgb255(220, 224, 230));
            glyph(c, {12, 14, s.width - 24, s.height - 14}, Glyph::Person, Color::rgb255(170, 178, 190));
        }};
    // Each empty-list picture is the same 240×160 frame with a different symbol.
    m["empty_all"] = placeholder({240, 160}, Glyph::List);
    m["empty_download"] = placeholder({240, 160}, Glyph::Download);
    m["empty_favorite"] = placeholder({240, 160}, Glyph::StarOutline);
    m["empty_search"] = placeholder({240, 160}, Glyph::Search);
    m["wordlist_noword_bg"] = placeholder({240, 160}, Glyph::Book);
    // Each id gives "award_<id>" with the id itself printed on the medal. The one login key, whose
    // name is too long for a 60-point medal, prints "tw" instead.
    for (auto id :
         {"lis_5", "lis_20", "lis_100", "lis_200", "lis_500", "lis_1000", "lis_10000",    "2d1w", "3d1w",
          "5d1w",  "4d2w",   "6d2w",    "10d2w",   "6d3w",    "9d3w",     "15d3w",        "8d4w", "12d4w",
          "20d4w", "10w",    "100w",    "500w",    "1000w",   "10000w",   "login_twitter"})
        m[std::string("award_") + id] = award(std::string(id) == "login_twitter" ? "tw" : id);
    // The help pages and the launch cover.
    m["help_cover_top"] = helpCoverTop({320, 240});
    // The covers keep the 240-point height at tablet width. helpCoverTop centres the name from the
    // width, so it stays in the middle.
    m["help_cover_top~iPad"] = helpCoverTop({768, 240});
    m["help_cover_bottom"] = helpCoverBottom({320, 240});
    m["help_cover_bottom~iPad"] = helpCoverBottom({768, 240});
    // Pages 1–5 match their cases in helpPicture, and page 6 takes the default settings drawing.
    // Each page has a 260×220 phone image and a 560×720 tablet image.
    for (int page = 1; page <= 6; ++page) {
        m["help_page_" + std::to_string(page)] = helpPicture({260, 220}, page);
        m["help_page_" + std::to_string(page) + "~iPad"] = helpPicture({560, 720}, page);
    }
    m["help_bg_texture"] = {{24, 24}, [](Context& c, Size s) {
                                c.setFillColor(Color::rgb255(196, 200, 208));
                                c.fillRect({0, 0, s.width, s.height});
                                // i runs 0, 3, …, 21: eight light horizontal lines and eight dark
                                // vertical lines, the verticals offset one point to the right.
                                for (int i = 0; i < 24; i += 3) {
                                    c.setFillColor(Color::white().withAlpha(0.12));
                                    c.fillRect({0, double(i), s.width, 1});
                                    c.setFillColor(Color::black().withAlpha(0.05));
                                    c.fillRect({double(i) + 1, 0, 1, s.height});
                                }
                            }};
    // The plain dot is inset half a point; the current dot fills the whole 8×8.
    m["help_page_control_indicator"] = {{8, 8}, [](Context& c, Size s) {
                                            c.setFillColor(Color::rgb255(170, 164, 150));
                                            c.fillEllipse({0.5, 0.5, s.width - 1, s.height - 1});
                                        }};
    m["help_page_control_indicator_current"] = {{8, 8}, [](Context& c, Size s) {
                                                    c.setFillColor(kAccent);
                                                    c.fillEllipse({0, 0, s.width, s.height});
                                                }};
    m["help_text_list_view_disc"] = {{33, 28}, [](Context& c, Size s) {
                                         // Two concentric discs, navy with a lighter centre 2
                                         // points smaller on each side, centred in the 33×28
                                         // image.
                                         const Rect d = gfx::centredRect({24, 24}, {0, 0, s.width, s.height});
                                         c.setFillColor(kNavy);
                                         c.fillEllipse(d);
                                         c.setFillColor(kNavyLight);
                                         c.fillEllipse(d.insetBy(2, 2));
                                     }};
    return m;
}

// Photographs of screens ship as JPEG: opaque, on white, at a quality that keeps the bars crisp.
bool writeJPEG(const gfx::Image& image, const std::filesystem::path& path) {
    // Writes to "<path>.tmp" and renames it over `path` only after a successful close, so an
    // interrupted run does not leave a half-written image under the real name.
    const auto tmp = std::filesystem::path(path.string() + ".tmp");
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // With libjpeg's standard error handler, a fatal encoding error ends the program rather than
    // returning here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(image.pixelWidth());
    cinfo.image_height = JDIMENSION(image.pixelHeight());
    // Three RGB channels and no alpha, because JPEG has no transparency.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 92 on libjpeg's 0–100 scale. TRUE limits quantisation tables to baseline-compatible
    // values.
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(std::size_t(image.pixelWidth()) * 3);
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const auto p = image.pixel(x, y);
            // Each channel is blended over white as c·a + 255·(1 − a). Example: r = 0 with alpha
            // 128 gives a ≈ 0.502 and 0 + 255 × 0.498 ≈ 127; a fully transparent pixel becomes
            // 255.
            const double a = p.a / 255.0; // over white
            row[std::size_t(x) * 3] = static_cast<unsigned char>(std::lround(p.r * a + 255 * (1 - a)));
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(std::lround(p.g * a + 255 * (1 - a)));
            row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>(std::lround(p.b * a + 255 * (1 - a)));
        }
        // Passes one scanline per call, reusing the same row buffer each time.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // fclose is checked because buffered writes can fail only at close. The rename happens only
    // when close succeeds.
    const bool ok = std::fclose(f) == 0;
    std::error_code ec;
    if (ok) std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) std::fprintf(stderr, "imagegen: cannot write %s\n", path.string().c_str());
    return ok && !ec;
}

// Paints the recipe into a context of its point size at `scale`. A ".jpg" path goes to writeJPEG;
// any other path is written as PNG, and a failure is reported with the file name.
bool write(const Recipe& r, double scale, const std::filesystem::path& path) {
    Context ctx(r.size, scale);
    r.draw(ctx, r.size);
    if (path.extension() == ".jpg") return writeJPEG(ctx.makeImage(), path);
    auto st = ctx.makeImage().writePNG(path);
    if (!st) std::fprintf(stderr, "imagegen: %s: %s\n", path.string().c_str(), st.error().describe().c_str());
    return bool(st);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagegen <names-list> <output-folder>\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "imagegen: cannot read %s\n", argv[1]);
        return 2;
    }
    std::filesystem::path out = argv[2];
    std::error_code ec;
    // A failure here is ignored. If the folder cannot be made, the writes below fail and are
    // counted there.
    std::filesystem::create_directories(out, ec);
    // Builds every recipe once before reading the list, so each name is a single map lookup.
    auto all = recipes();
    int failures = 0;
    std::string line;
    while (std::getline(list, line)) {
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        const bool jpeg = line.ends_with(".jpg");
        const std::string ext = jpeg ? ".jpg" : ".png";
        // Strips ".png" or ".jpg" to get the recipe key; any other ending stays part of the name.
        // Example: "help_page_1~iPad.jpg" gives name "help_page_1~iPad" and a JPEG, while "navbar"
        // gives "navbar" and a PNG.
        std::string name = line.substr(0, line.size() - (line.ends_with(".png") || jpeg ? 4 : 0));
        bool explicit2x = name.ends_with("@2x");
        std::string key = name;
        // The lookup uses the full name with any "~" or "@2x" suffix, so each variant needs its
        // own map entry.
        auto it = all.find(key);
        if (it == all.end()) {
            // An unknown name is reported and counted, and the loop goes on, so one run reports
            // every missing drawing.
            std::fprintf(stderr, "imagegen: no drawing for %s\n", line.c_str());
            ++failures;
            continue;
        }
        bool ok = true;
        if (explicit2x) {
            // A name ending in "@2x" is drawn only at scale 2, under its own name.
            ok = write(it->second, 2, out / (name + ext));
        } else if (auto tilde = name.find('~'); tilde != std::string::npos) {
            // A name with "~" anywhere, such as "navbar~iPad", is drawn only at scale 1.
            ok = write(it->second, 1, out / (name + ext));
        } else {
            ok = write(it->second, 1, out / (name + ext)) && write(it->second, 2, out / (name + "@2x" + ext));
        }
        if (!ok) ++failures;
    }
    // Exits 1 if any name had no drawing or failed to write, after every line has been processed;
    // otherwise 0.
    return failures == 0 ? 0 : 1;
}
