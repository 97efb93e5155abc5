/*
 * Keeps a path as a list of elements plus the current point and subpath start, which lineTo,
 * curveTo, close and the arc calls use to know where they begin. Rectangles, rounded rectangles
 * and ellipses are built from these same calls. Arcs are stored as arcs and handed to cairo
 * unchanged, but a transform first turns them into cubic curves and then maps only points. Bounds
 * and hit tests replay the elements into a throwaway cairo context and ask cairo.
 */
#include "Platform/Graphics/Path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gfx {

namespace {

// A zero-length vector gives the zero vector instead of dividing by zero; tangentArc's cross test
// then turns it into nullopt.
Point normalized(Point v) {
    const double len = std::hypot(v.x, v.y);
    return len > 0 ? Point{v.x / len, v.y / len} : Point{};
}

// Appends cubic segments approximating an arc (each at most a quarter turn).
void arcToCurves(std::vector<Path::Element>& out, Point c, double r, double a1, double a2, bool clockwise) {
    // Normalise the sweep to the direction asked for.
    double sweep = a2 - a1;
    const double twoPi = 2 * std::numbers::pi;
    // Clockwise sweeps are made positive and counter-clockwise ones negative, at most one full
    // turn. Example: a1 = 0, a2 = -π/2, clockwise gives sweep 3π/2, drawn as three quarter turns.
    if (clockwise) {
        while (sweep < 0)
            sweep += twoPi;
        if (sweep > twoPi) sweep = twoPi;
    } else {
        while (sweep > 0)
            sweep -= twoPi;
        if (sweep < -twoPi) sweep = -twoPi;
    }
    // One segment per started quarter turn; the 1e-9 keeps an exact quarter turn from counting as
    // two. A zero sweep still yields one degenerate segment.
    const int segments =
        std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    // Length of each control arm, as a fraction of r, for a cubic that follows a circular arc. For
    // a quarter turn this is about 0.5523, the same value addEllipse uses. A negative step makes k
    // negative, so the arms still point along the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a1;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        const Point p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        const Point p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
        const Point c1{p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)};
        const Point c2{p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)};
        Path::Element e{Path::Kind::Curve, {c1, c2, p3}};
        out.push_back(e);
        a = b;
    }
}

// A 1x1 alpha-only surface and context that exist only so cairo can measure and hit-test; both are
// destroyed when it leaves scope.
struct Scratch {
    cairo_surface_t* surface;
    cairo_t* cr;
    Scratch() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr = cairo_create(surface);
    }
    ~Scratch() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

} // namespace

// u and v point from the corner toward p0 and p2, and theta is the angle between them. The tangent
// points lie d = r / tan(θ/2) from the corner and the centre lies h = r / sin(θ/2) along the
// bisector. Example: a right angle with r = 10 gives d = 10 and h ≈ 14.14. The negated test also
// rejects a NaN radius.
std::optional<TangentArc> tangentArc(Point p0, Point p1, Point p2, double radius) {
    if (!(radius > 0)) return std::nullopt;
    const Point u = normalized(p0 - p1);
    const Point v = normalized(p2 - p1);
    const double cross = u.x * v.y - u.y * v.x;
    // Collinear points, a reversal and coincident points all give a cross product near zero.
    if (std::fabs(cross) < 1e-9) return std::nullopt;
    const double cosTheta = std::clamp(u.x * v.x + u.y * v.y, -1.0, 1.0);
    const double theta = std::acos(cosTheta);
    const double d = radius / std::tan(theta / 2);
    const Point t1{p1.x + u.x * d, p1.y + u.y * d};
    const Point t2{p1.x + v.x * d, p1.y + v.y * d};
    const Point w = normalized(Point{u.x + v.x, u.y + v.y});
    const double h = radius / std::sin(theta / 2);
    const Point c{p1.x + w.x * h, p1.y + w.y * h};
    TangentArc arc;
    arc.tangentStart = t1;
    arc.center = c;
    arc.startAngle = std::atan2(t1.y - c.y, t1.x - c.x);
    arc.endAngle = std::atan2(t2.y - c.y, t2.x - c.x);
    // Turning right on the screen (y down) sweeps the arc clockwise.
    const double turn = (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
    arc.clockwise = turn > 0;
    return arc;
}

Path Path::rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(const Rect& r, double radius, unsigned corners) {
    Path p;
    p.addRoundedRect(r, radius, corners);
    return p;
}

Path Path::ellipse(const Rect& r) {
    Path p;
    p.addEllipse(r);
    return p;
}

void Path::moveTo(Point p) {
    m_elements.push_back({Kind::Move, {p}});
    m_current = p;
    m_subpathStart = p;
}

void Path::lineTo(Point p) {
    // Without a current point a line only starts a subpath, so nothing is drawn.
    if (!m_current) return moveTo(p);
    m_elements.push_back({Kind::Line, {p}});
    m_current = p;
}

void Path::curveTo(Point c1, Point c2, Point end) {
    if (!m_current) moveTo(c1);
    m_elements.push_back({Kind::Curve, {c1, c2, end}});
    m_current = end;
}

void Path::quadCurveTo(Point c, Point end) {
    // Without a current point the curve starts at its first control point.
    if (!m_current) moveTo(c);
    const Point s = *m_current;
    // A quadratic converted to a cubic: each cubic control point lies two thirds of the way from
    // its end point toward c.
    const Point c1{s.x + 2.0 / 3.0 * (c.x - s.x), s.y + 2.0 / 3.0 * (c.y - s.y)};
    const Point c2{end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y)};
    curveTo(c1, c2, end);
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    const Point start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    // An arc that follows existing segments is joined to them by a straight line to its start
    // point.
    if (m_current)
        lineTo(start);
    else
        moveTo(start);
    Element e{Kind::Arc, {center}};
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    m_elements.push_back(e);
    // The current point becomes the arc's end, computed from endAngle, which is where cairo ends
    // the arc.
    m_current = Point{center.x + radius * std::cos(endAngle), center.y + radius * std::sin(endAngle)};
}

void Path::addArcToPoint(Point p1, Point p2, double radius) {
    // With no current point there is no corner to round, so p1 only becomes the start.
    if (!m_current) {
        moveTo(p1);
        return;
    }
    const auto arc = tangentArc(*m_current, p1, p2, radius);
    if (!arc) {
        lineTo(p1);
        return;
    }
    // The arc ends at the tangent point on p1 -> p2, not at p2.
    lineTo(arc->tangentStart);
    addArc(arc->center, radius, arc->startAngle, arc->endAngle, arc->clockwise);
}

void Path::close() {
    if (!m_current) return;
    m_elements.push_back({Kind::Close, {}});
    // Closing returns the current point to the subpath start, so the next segment begins there.
    m_current = m_subpathStart;
}

void Path::addRect(const Rect& r0) {
    if (r0.isNull()) return;
    const Rect r = r0.standardized();
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

void Path::addRoundedRect(const Rect& r0, double radius, unsigned corners) {
    if (r0.isNull()) return;
    const Rect r = r0.standardized();
    // The radius is limited to half the shorter side. Example: a 100x40 rectangle with radius 30
    // uses 20. A radius of zero or less falls back to a plain rectangle.
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) return addRect(r);
    const double tl = (corners & TopLeft) ? rad : 0, tr = (corners & TopRight) ? rad : 0;
    const double bl = (corners & BottomLeft) ? rad : 0, br = (corners & BottomRight) ? rad : 0;
    const double pi = std::numbers::pi;
    moveTo({r.minX() + tl, r.minY()});
    lineTo({r.maxX() - tr, r.minY()});
    // Each corner is a quarter turn, clockwise on the screen; this one goes from the top (-π/2) to
    // the right (0).
    if (tr > 0) addArc({r.maxX() - tr, r.minY() + tr}, tr, -pi / 2, 0, true);
    lineTo({r.maxX(), r.maxY() - br});
    if (br > 0) addArc({r.maxX() - br, r.maxY() - br}, br, 0, pi / 2, true);
    lineTo({r.minX() + bl, r.maxY()});
    if (bl > 0) addArc({r.minX() + bl, r.maxY() - bl}, bl, pi / 2, pi, true);
    lineTo({r.minX(), r.minY() + tl});
    if (tl > 0) addArc({r.minX() + tl, r.minY() + tl}, tl, pi, 3 * pi / 2, true);
    close();
}

void Path::addEllipse(const Rect& r0) {
    if (r0.isNull()) return;
    const Rect r = r0.standardized();
    const double k = 0.5522847498307936;
    const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    moveTo({r.maxX(), cy});
    curveTo({r.maxX(), cy + k * ry}, {cx + k * rx, r.maxY()}, {cx, r.maxY()});
    curveTo({cx - k * rx, r.maxY()}, {r.minX(), cy + k * ry}, {r.minX(), cy});
    curveTo({r.minX(), cy - k * ry}, {cx - k * rx, r.minY()}, {cx, r.minY()});
    curveTo({cx + k * rx, r.minY()}, {r.maxX(), cy - k * ry}, {r.maxX(), cy});
    close();
}

void Path::append(const Path& other) {
    m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
    // Appending an empty path keeps this path's current point and subpath start.
    if (other.m_current) {
        m_current = other.m_current;
        m_subpathStart = other.m_subpathStart;
    }
}

Path Path::transformed(const AffineTransform& t) const {
    Path out;
    std::vector<Element> flat;
    for (const Element& e : m_elements) {
        // Arcs are flattened first because the transform below maps only points, and it could not
        // bend a stored centre, radius and angles correctly.
        if (e.kind == Kind::Arc) {
            arcToCurves(flat, e.p[0], e.radius, e.startAngle, e.endAngle, e.clockwise);
        } else {
            flat.push_back(e);
        }
    }
    for (Element e : flat) {
        for (Point& p : e.p)
            p = t.apply(p);
        out.m_elements.push_back(e);
    }
    if (m_current) out.m_current = t.apply(*m_current);
    if (m_subpathStart) out.m_subpathStart = t.apply(*m_subpathStart);
    return out;
}

void Path::appendTo(cairo_t* cr) const {
    for (const Element& e : m_elements) {
        switch (e.kind) {
        case Kind::Move:
            cairo_move_to(cr, e.p[0].x, e.p[0].y);
            break;
        case Kind::Line:
            cairo_line_to(cr, e.p[0].x, e.p[0].y);
            break;
        case Kind::Curve:
            cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case Kind::Arc:
            // cairo_arc increases the angle, which is clockwise on a y-down screen, so it matches
            // the clockwise flag.
            if (e.clockwise)
                cairo_arc(cr, e.p[0].x, e.p[0].y, e.radius, e.startAngle, e.endAngle);
            else
                cairo_arc_negative(cr, e.p[0].x, e.p[0].y, e.radius, e.startAngle, e.endAngle);
            break;
        case Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

Rect Path::bounds() const {
    // An empty path returns null without creating a cairo context.
    if (m_elements.empty()) return Rect::null();
    Scratch s;
    appendTo(s.cr);
    double x1, y1, x2, y2;
    // The scratch context has an identity transform, so the extents are in the path's own
    // coordinates.
    cairo_path_extents(s.cr, &x1, &y1, &x2, &y2);
    return Rect::fromEdges(x1, y1, x2, y2);
}

bool Path::contains(Point p, FillRule rule) const {
    if (m_elements.empty()) return false;
    Scratch s;
    cairo_set_fill_rule(s.cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    appendTo(s.cr);
    return cairo_in_fill(s.cr, p.x, p.y);
}

} // namespace gfx
