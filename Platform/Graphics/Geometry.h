// Geometry in points: Point, Size, Rect (with a null rectangle distinct from the zero one), EdgeInsets
// and AffineTransform. Plain values; safe on any thread. y grows downwards, as on the screen.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace gfx {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}
    static constexpr Point zero() { return {}; }

    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const Point&) const = default;
    // Rounded down to whole points: where a centred thing goes, so it sits on pixel boundaries.
    Point floored() const { return {std::floor(x), std::floor(y)}; }
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    static constexpr Size zero() { return {}; }

    constexpr bool operator==(const Size&) const = default;
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    Size ceiled() const { return {std::ceil(width), std::ceil(height)}; }
};

// Space kept free inside a rectangle's edges.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    constexpr bool operator==(const EdgeInsets&) const = default;
    constexpr bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

// A rectangle. The null rectangle (what an empty intersection gives) has an infinite origin and is not
// the zero rectangle at (0, 0): unions ignore it, and every query on it answers "nothing".
// Negative sizes are allowed on input and standardised by the operations that compute edges.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    static constexpr Rect zero() { return {}; }
    static constexpr Rect null() {
        return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 0};
    }
    static Rect fromEdges(double minX, double minY, double maxX, double maxY) {
        return {minX, minY, maxX - minX, maxY - minY};
    }

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isZero() const { return *this == zero(); }
    // Null, or no area.
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    Point center() const { return {midX(), midY()}; }

    Rect standardized() const;
    // Points on the left and top edges are inside, on the right and bottom edges outside.
    bool contains(Point p) const;
    bool contains(const Rect& r) const;
    // Rectangles that only touch along an edge do not intersect.
    bool intersects(const Rect& r) const { return !intersection(r).isNull(); }
    Rect intersection(const Rect& r) const;   // null when they do not intersect
    Rect unionWith(const Rect& r) const;      // a null rectangle is ignored; empty ones are not
    Rect insetBy(double dx, double dy) const; // null when insetting leaves nothing
    Rect inset(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    // Rounded outward to whole points: the smallest whole-point rectangle holding this one.
    Rect integral() const;

    bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
    std::string describe() const; // "{{x, y}, {w, h}}", for logs and test messages
};

// `inner` centred in `outer`, its origin rounded down to whole points.
Rect centredRect(Size inner, const Rect& outer);

// An affine transform of points: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}
    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians); // positive angles turn clockwise on the screen

    bool isIdentity() const { return *this == identity(); }
    // `this` followed by `then`.
    AffineTransform concatenating(const AffineTransform& then) const;
    // The operation applied first, then this transform (so drawing code reads top-down):
    // translated(x, y) moves the coordinate system by (x, y) in this transform's space.
    AffineTransform translated(double x, double y) const { return translation(x, y).concatenating(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concatenating(*this); }
    std::optional<AffineTransform> inverted() const; // nullopt when singular

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    Rect apply(const Rect& r) const; // the bounding box of the transformed corners

    constexpr bool operator==(const AffineTransform&) const = default;
};

} // namespace gfx
