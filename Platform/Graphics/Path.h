// A path kept as a value (the platform's bezier path): lines, curves, arcs, rectangles, rounded
// rectangles and ellipses, to be added to a drawing context, measured or hit-tested.
// Plain value; any thread.
#pragma once

#include "Platform/Graphics/Geometry.h"

#include <optional>
#include <vector>

typedef struct _cairo cairo_t;

namespace gfx {

enum class FillRule { Winding, EvenOdd };

// Corners of a rectangle, for rounding only some of them.
enum RectCorner : unsigned {
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 4,
    BottomRight = 8,
    AllCorners = 15,
};

// The tangent arc that rounds the corner at p1 of the lines current -> p1 -> p2 (the platform's
// "arc to point"): where the straight part ends and the arc itself. nullopt when the three points are
// in a line or the radius is 0, in which case a straight line to p1 is what is drawn.
struct TangentArc {
    Point tangentStart; // on current -> p1
    Point center;
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = true; // on the screen
};
std::optional<TangentArc> tangentArc(Point current, Point p1, Point p2, double radius);

class Path {
public:
    enum class Kind { Move, Line, Curve, Arc, Close };
    struct Element {
        Kind kind;
        Point p[3]; // Move/Line: p[0]; Curve: control 1, control 2, end; Arc: p[0] is the centre
        double radius = 0, startAngle = 0, endAngle = 0;
        bool clockwise = true;
    };

    Path() = default;
    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double radius, unsigned corners = AllCorners);
    static Path ellipse(const Rect& r);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void quadCurveTo(Point c, Point end);
    // Angles in radians from the +x axis towards +y; clockwise as seen on the screen (y down).
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addArcToPoint(Point p1, Point p2, double radius);
    void close();
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius, unsigned corners = AllCorners);
    void addEllipse(const Rect& r);
    void append(const Path& other);

    bool isEmpty() const { return m_elements.empty(); }
    const std::vector<Element>& elements() const { return m_elements; }
    std::optional<Point> currentPoint() const { return m_current; }
    Path transformed(const AffineTransform& t) const; // arcs become curves under a general transform
    Rect bounds() const;                              // of the drawn shape; null when empty
    bool contains(Point p, FillRule rule = FillRule::Winding) const;

    // Adds the path to a cairo context's current path (in its user space).
    void appendTo(cairo_t* cr) const;

private:
    std::vector<Element> m_elements;
    std::optional<Point> m_current;
    std::optional<Point> m_subpathStart;
};

} // namespace gfx
