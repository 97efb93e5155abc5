// Drawing context on Cairo, in points with y down: paths, fills and strokes, clipping, gradients,
// shadows with blur, transparency and blend modes, images (stretchable ones by their caps).
// A context renders into its own image at a scale (2 for the device) or into a cairo context it is
// given (the device window). One thread at a time; the owner is whoever draws (a view, a test).
#pragma once

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/Path.h"

#include <functional>
#include <vector>

typedef struct _cairo cairo_t;

namespace gfx {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    Xor,
    PlusLighter,
};

struct GradientStop {
    double location = 0; // 0 at the start, 1 at the end
    Color color;
};

struct Gradient {
    std::vector<GradientStop> stops;
    Gradient() = default;
    explicit Gradient(std::vector<GradientStop> s) : stops(std::move(s)) {}
    Gradient(Color start, Color end) : stops{{0, start}, {1, end}} {}
};

// Whether a gradient also paints beyond its ends with its end colours.
enum GradientDrawing : unsigned { DrawsBeforeStart = 1, DrawsAfterEnd = 2 };

struct Shadow {
    Size offset;     // points, y down
    double blur = 0; // points; about twice the standard deviation of the blur
    Color color = Color(0, 0, 0, 1.0 / 3.0);
    bool operator==(const Shadow&) const = default;
};

class Context {
public:
    // A new transparent image of `size` points at `scale` pixels per point.
    explicit Context(Size size, double scale = 1);
    // Draws through a cairo context owned by the caller; its current transform maps points.
    Context(cairo_t* cr, Size size, double scale);
    ~Context();
    Context(Context&& o) noexcept;
    Context& operator=(Context&& o) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Size size() const { return m_size; }
    double scale() const { return m_scale; }
    // A copy of what has been drawn (null for a context on a caller's cairo context).
    Image makeImage() const;

    // Graphics state: transform, clip, colours, line style, alpha, shadow, blend mode, anti-aliasing.
    // The current path is not part of it.
    void save();
    void restore();

    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform transform() const; // from user space to the context's points

    void setFillColor(const Color& c) { state().fill = c; }
    void setStrokeColor(const Color& c) { state().stroke = c; }
    Color fillColor() const { return m_states.back().fill; }
    Color strokeColor() const { return m_states.back().stroke; }
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setLineDash(double phase, const std::vector<double>& lengths); // empty lengths: solid
    void setAlpha(double a) { state().alpha = a < 0 ? 0 : (a > 1 ? 1 : a); }
    double alpha() const { return m_states.back().alpha; }
    void setShadow(Size offset, double blur, const Color& color = Color(0, 0, 0, 1.0 / 3.0));
    void clearShadow() { state().shadow.reset(); }
    void setBlendMode(BlendMode mode) { state().blend = mode; }
    void setShouldAntialias(bool on);

    // The current path, in user space at the time each part is added.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void quadCurveTo(Point c, Point end);
    void closePath();
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius, unsigned corners = AllCorners);
    void addEllipse(const Rect& r);
    // Clockwise as seen on the screen; angles from +x towards +y.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addArcToPoint(Point p1, Point p2, double radius);
    void addPath(const Path& path);
    bool isPathEmpty() const;
    Rect pathBoundingBox() const; // null when there is no path

    // Painting uses up the current path.
    void fillPath(FillRule rule = FillRule::Winding);
    void strokePath();
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void strokeLine(Point a, Point b);
    void clearRect(const Rect& r); // to transparent, ignoring alpha, shadow and blend mode

    void clip(FillRule rule = FillRule::Winding); // intersects the clip with the current path
    void clipToRect(const Rect& r);
    Rect clipBoundingBox() const;

    // A gradient fills the clip area between its ends, or beyond them as the options say.
    void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options = 0);
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, unsigned options = 0);

    // The image scaled into `r`; a stretchable image keeps its caps unscaled and stretches the rest.
    void drawImage(const Image& image, const Rect& r);
    void drawImage(const Image& image, Point at) { drawImage(image, Rect(at, image.size())); }

    // For the text library and other native drawing: runs `draw` on the cairo context in the current
    // user space, with this context's alpha, blend mode and shadow applied to what it draws.
    // `bounds` (user space) must hold everything drawn; it sizes the shadow.
    void drawNative(const Rect& bounds, const std::function<void(cairo_t*)>& draw);
    cairo_t* cairoContext() const { return m_cr; }

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1;
        std::optional<Shadow> shadow;
        BlendMode blend = BlendMode::Normal;
    };
    State& state() { return m_states.back(); }
    // Paints what `op` draws, honouring alpha, shadow and blend mode. `userBounds` holds the ink.
    void paint(const Rect& userBounds, const std::function<void(cairo_t*)>& op);
    void drawStretched(const Image& image, const Rect& r);
    Rect strokeBounds() const;
    Rect fillBounds() const;

    cairo_t* m_cr = nullptr;
    cairo_surface_t* m_target = nullptr; // owned when the context makes its own image
    Size m_size;
    double m_scale = 1;
    AffineTransform m_base; // from points to device pixels when the context was made
    std::vector<State> m_states{State{}};
};

} // namespace gfx
