/*
 * Implements the rectangle and transform operations. Most rectangle operations read edges through
 * minX/maxX/minY/maxY, so negative sizes give the same result as their standardised form. Any null
 * input, and any empty intersection, gives the null rectangle. Transforms compose as row vectors:
 * a point goes through this transform first, then the argument's.
 */
#include "Platform/Graphics/Geometry.h"

#include <algorithm>
#include <cstdio>

namespace gfx {

// Flips negative sizes: {10, 10, −4, 6} becomes {6, 10, 4, 6}.
Rect Rect::standardized() const {
    if (isNull()) return null();
    return fromEdges(minX(), minY(), maxX(), maxY());
}

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Shared edges count as contained, unlike points on the right or bottom edge.
bool Rect::contains(const Rect& r) const {
    if (isNull() || r.isNull()) return false;
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

Rect Rect::intersection(const Rect& r) const {
    if (isNull() || r.isNull()) return null();
    const double x1 = std::max(minX(), r.minX());
    const double x2 = std::min(maxX(), r.maxX());
    const double y1 = std::max(minY(), r.minY());
    const double y2 = std::min(maxY(), r.maxY());
    // For {0, 0, 10, 10} and {10, 0, 5, 5}, x1 = x2 = 10. Both have area, so the next check
    // returns null. An empty {5, 5, 0, 0} inside the first gives itself.
    if (x2 < x1 || y2 < y1) return null();
    // Two rectangles with area that merely share an edge have nothing in common; an empty rectangle
    // lying inside or on the edge of another does.
    const bool bothHaveArea = !isEmpty() && !r.isEmpty();
    if (bothHaveArea && (x2 == x1 || y2 == y1)) return null();
    return fromEdges(x1, y1, x2, y2);
}

Rect Rect::unionWith(const Rect& r) const {
    if (isNull()) return r.standardized();
    if (r.isNull()) return standardized();
    return fromEdges(std::min(minX(), r.minX()), std::min(minY(), r.minY()), std::max(maxX(), r.maxX()),
                     std::max(maxY(), r.maxY()));
}

// A negative inset grows the rectangle. {0, 0, 10, 10} inset by 5 gives {5, 5, 0, 0}, which is
// kept; inset by 6 it gives null.
Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect s = standardized();
    s.origin.x += dx;
    s.origin.y += dy;
    s.size.width -= 2 * dx;
    s.size.height -= 2 * dy;
    if (s.size.width < 0 || s.size.height < 0) return null();
    return s;
}

// No check follows, so insets larger than the rectangle leave a negative size.
Rect Rect::inset(const EdgeInsets& in) const {
    if (isNull()) return null();
    Rect s = standardized();
    return {s.origin.x + in.left, s.origin.y + in.top, s.size.width - in.left - in.right,
            s.size.height - in.top - in.bottom};
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return null();
    // The size keeps its sign; only the origin moves.
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

Rect Rect::integral() const {
    if (isNull()) return null();
    // {0.5, 0.2, 1, 1} has edges 0.5 to 1.5 and 0.2 to 1.2, so it rounds out to {0, 0, 2, 2}.
    return fromEdges(std::floor(minX()), std::floor(minY()), std::ceil(maxX()), std::ceil(maxY()));
}

std::string Rect::describe() const {
    if (isNull()) return "{null}";
    char buf[160];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", origin.x, origin.y, size.width, size.height);
    return buf;
}

Rect centredRect(Size inner, const Rect& outer) {
    const Rect o = outer.standardized();
    // A width of 10 in 25 gives an offset of 7.5, floored to 7.
    return {std::floor(o.origin.x + (o.size.width - inner.width) / 2),
            std::floor(o.origin.y + (o.size.height - inner.height) / 2), inner.width, inner.height};
}

AffineTransform AffineTransform::rotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& t) const {
    return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
            c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

// A zero or non-finite determinant has no inverse. The translation is the old one carried through
// the inverted linear part and negated.
std::optional<AffineTransform> AffineTransform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return AffineTransform{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return Rect::null();
    // All four corners are needed because a rotation or a shear can make any of them the extreme
    // one.
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x1 = p[0].x, x2 = p[0].x, y1 = p[0].y, y2 = p[0].y;
    for (const Point& q : p) {
        x1 = std::min(x1, q.x);
        x2 = std::max(x2, q.x);
        y1 = std::min(y1, q.y);
        y2 = std::max(y2, q.y);
    }
    return Rect::fromEdges(x1, y1, x2, y2);
}

} // namespace gfx
