/*
 * Implements the drawing context on cairo: path calls build a cairo path in user space, and fills,
 * strokes, gradients, images and native drawing all go through paint, which applies the alpha,
 * shadow and blend mode. Cairo's own state holds transform, clip, line style and anti-aliasing,
 * while the m_states stack holds fill and stroke colours, alpha, shadow and blend; save and
 * restore push and pop both together so they stay in step. A context either owns an ARGB32 image
 * surface (m_target set) or borrows a caller's cairo_t, whose state it saves on construction and
 * restores on destruction. A shadow is made by drawing into a group, copying that into an A8 mask,
 * blurring it and painting it offset beneath the group.
 */
#include "Platform/Graphics/Context.h"

#include <cairo.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gfx {

namespace {

// Values outside the enumerators fall through the switch to plain source-over.
cairo_operator_t toCairo(BlendMode m) {
    switch (m) {
    case BlendMode::Normal:
        return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn:
        return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut:
        return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::Xor:
        return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter:
        return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

void setSource(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

cairo_fill_rule_t toCairo(FillRule r) {
    return r == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

// A pixel rectangle in device space; any non-positive side counts as empty.
struct IntRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// Widths clamp at zero, so disjoint rectangles give an empty result: {0,0,10,10} with {20,0,5,5}
// gives x1=20, x2=10, hence w=0.
IntRect intersect(IntRect a, IntRect b) {
    const int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    const int x2 = std::min(a.x + a.w, b.x + b.w), y2 = std::min(a.y + a.h, b.y + b.h);
    return {x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

// Bounding box in device pixels of a user-space rectangle, rounded outward with a pixel to spare for
// anti-aliasing.
IntRect deviceBounds(cairo_t* cr, const Rect& r) {
    // A null rectangle yields the default, empty IntRect, which makes paint's intersection empty
    // as well.
    if (r.isNull()) return {};
    // All four corners are transformed because under rotation or shear any of them can be the
    // extreme in x or y.
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()};
    double ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        x1 = std::min(x1, xs[i]);
        y1 = std::min(y1, ys[i]);
        x2 = std::max(x2, xs[i]);
        y2 = std::max(y2, ys[i]);
    }
    // Bounds are clamped to ±4,194,304 pixels so that huge or unbounded clip extents still convert
    // to int, and x2 - x1 cannot overflow.
    const double lim = 1 << 22;
    x1 = std::clamp(std::floor(x1) - 1, -lim, lim);
    y1 = std::clamp(std::floor(y1) - 1, -lim, lim);
    x2 = std::clamp(std::ceil(x2) + 1, -lim, lim);
    y2 = std::clamp(std::ceil(y2) + 1, -lim, lim);
    return {static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1), static_cast<int>(y2 - y1)};
}

// One pass of a box blur of radius r along rows (horizontal) or columns, edges fading into nothing.
void boxBlurPass(std::uint8_t* data, int w, int h, int stride, int r, bool horizontal,
                 std::vector<std::uint8_t>& line) {
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int step = horizontal ? 1 : stride;
    const int lineStep = horizontal ? stride : 1;
    const int window = 2 * r + 1;
    // The line is copied out first because results are written back in place while the running sum
    // still needs the original values.
    line.resize(static_cast<std::size_t>(n));
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* p = data + static_cast<std::ptrdiff_t>(l) * lineStep;
        for (int i = 0; i < n; ++i)
            line[i] = p[static_cast<std::ptrdiff_t>(i) * step];
        // The window starts centred on index 0, so it holds only indices 0..r; pixels past either
        // edge count as zero.
        int sum = 0;
        for (int i = 0; i <= std::min(r, n - 1); ++i)
            sum += line[i];
        for (int i = 0; i < n; ++i) {
            // Rounds to nearest. With r=1 (window 3), the line [0,255,0] starts with sum 255, and
            // each output is (255+1)/3 = 85, giving [85,85,85].
            p[static_cast<std::ptrdiff_t>(i) * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
            const int add = i + r + 1;
            const int drop = i - r;
            if (add < n) sum += line[add];
            if (drop >= 0) sum -= line[drop];
        }
    }
}

// Three box passes each way approximate a Gaussian of standard deviation sigma (pixels).
void gaussianBlurA8(cairo_surface_t* s, double sigma) {
    // Below half a pixel the blur is skipped, since even the smallest box (r=1) would be wider
    // than the Gaussian.
    if (sigma < 0.5) return;
    // Flush before reading raw pixels, and mark the surface dirty after writing them, so cairo's
    // view of the data stays consistent.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::uint8_t* data = cairo_image_surface_get_data(s);
    // Box radius from sigma: with sigma 3, sqrt(37) ≈ 6.08, and (6.08-1)/2 ≈ 2.54 rounds to r=3, a
    // window of 7; the radius never drops below 1.
    const double ideal = std::sqrt(4 * sigma * sigma + 1);
    const int r = std::max(1, static_cast<int>(std::lround((ideal - 1) / 2)));
    std::vector<std::uint8_t> line;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(data, w, h, stride, r, true, line);
        boxBlurPass(data, w, h, stride, r, false, line);
    }
    cairo_surface_mark_dirty(s);
}

// Stops are added in vector order with locations clamped to 0..1; the same pattern is returned so
// it can wrap the create call.
cairo_pattern_t* gradientPattern(cairo_pattern_t* p, const Gradient& g) {
    for (const auto& s : g.stops)
        cairo_pattern_add_color_stop_rgba(p, std::clamp(s.location, 0.0, 1.0), s.color.red, s.color.green,
                                          s.color.blue, s.color.alpha);
    return p;
}

// Every picture drawn (a frame of the screen, a view's snapshot, a replayed drawing) takes pixel
// buffers of a few hundred kilobytes to a few megabytes and gives them back at once. Left to its
// defaults, glibc hands out blocks of that size as fresh mappings, or gives the heap's free top
// back to the system, so every buffer was paid for again in page faults: a table row's snapshot
// cost ten times its drawing. Blocks up to a screen's frame stay in the heap and are reused.
constexpr int kHeapBlockLimit = 4 * 1024 * 1024;  // the phone's frame at scale 2 is 2.4 MB
constexpr int kHeapKeptTop = 2 * kHeapBlockLimit; // free top kept for the next frame

// The function-local static makes the mallopt tuning run once per process, however many contexts
// are created.
void keepPixelBuffersInTheHeap() {
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
        mallopt(M_TRIM_THRESHOLD, kHeapKeptTop);
        return true;
    }();
    (void)tuned;
}

} // namespace

// A scale that is not positive (or is NaN) becomes 1.
Context::Context(Size size, double scale) : m_size(size), m_scale(scale > 0 ? scale : 1) {
    keepPixelBuffersInTheHeap();
    // The epsilon stops floating error from adding a pixel, as when 100.00000000000001 would
    // otherwise ceil to 101. Sides are kept within 0..32767, the largest image surface cairo
    // creates.
    const int w = std::clamp(static_cast<int>(std::ceil(size.width * m_scale - 1e-9)), 0, 32767);
    const int h = std::clamp(static_cast<int>(std::ceil(size.height * m_scale - 1e-9)), 0, 32767);
    m_target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    m_cr = cairo_create(m_target);
    cairo_scale(m_cr, m_scale, m_scale);
    // m_base records the points-to-pixels mapping so transform() can report user space relative to
    // points rather than pixels.
    m_base = AffineTransform::scale(m_scale, m_scale);
}

// m_target stays null here, which tells the destructor and makeImage that the cairo context is
// borrowed.
Context::Context(cairo_t* cr, Size size, double scale) : m_size(size), m_scale(scale > 0 ? scale : 1) {
    m_cr = cairo_reference(cr);
    // Saved so the destructor can hand the caller's transform, clip and other state back
    // unchanged.
    cairo_save(m_cr);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    // The caller's current matrix is taken as the base, so transform() starts at identity for this
    // context.
    m_base = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

Context::~Context() {
    if (m_cr) {
        if (!m_target) cairo_restore(m_cr); // hand the caller's context back as it came
        cairo_destroy(m_cr);
    }
    if (m_target) cairo_surface_destroy(m_target);
}

// The source is left with no cairo objects and one default State, so its state() and back() stay
// valid and its destructor releases nothing.
Context::Context(Context&& o) noexcept
    : m_cr(o.m_cr), m_target(o.m_target), m_size(o.m_size), m_scale(o.m_scale), m_base(o.m_base),
      m_states(std::move(o.m_states)) {
    o.m_cr = nullptr;
    o.m_target = nullptr;
    o.m_states = {State{}};
}

Context& Context::operator=(Context&& o) noexcept {
    if (this != &o) {
        // Destroys in place and then move-constructs over this object, so move assignment shares
        // the move constructor's ownership rules.
        this->~Context();
        new (this) Context(std::move(o));
    }
    return *this;
}

// Returns an empty Image for a borrowed context, which has no surface of its own.
Image Context::makeImage() const {
    if (!m_target) return {};
    cairo_surface_flush(m_target);
    const int w = cairo_image_surface_get_width(m_target), h = cairo_image_surface_get_height(m_target);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS && w > 0 && h > 0) {
        const int ss = cairo_image_surface_get_stride(m_target), ds = cairo_image_surface_get_stride(copy);
        const unsigned char* src = cairo_image_surface_get_data(m_target);
        unsigned char* dst = cairo_image_surface_get_data(copy);
        // Copies row by row because the two surfaces' strides may differ; each row carries w*4
        // bytes of ARGB32 pixels. Pixels are copied only when the new surface was created without
        // error and has a nonzero size.
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * ds, src + static_cast<std::ptrdiff_t>(y) * ss,
                        static_cast<std::size_t>(w) * 4);
        cairo_surface_mark_dirty(copy);
    }
    return Image::adoptCairoSurface(copy, m_scale);
}

void Context::save() {
    cairo_save(m_cr);
    // Duplicates the top State so changes after save affect only the new level, mirroring
    // cairo_save.
    m_states.push_back(m_states.back());
}

void Context::restore() {
    if (m_states.size() <= 1) return; // unbalanced restore: ignore rather than pop the base
    cairo_restore(m_cr);
    m_states.pop_back();
}

void Context::translate(double dx, double dy) {
    cairo_translate(m_cr, dx, dy);
}
void Context::scaleBy(double sx, double sy) {
    if (sx == 0 || sy == 0) return; // a singular transform would put cairo in an error state
    cairo_scale(m_cr, sx, sy);
}
void Context::rotate(double radians) {
    cairo_rotate(m_cr, radians);
}

// A transform with no inverse is ignored, for the same reason as a zero scale in scaleBy.
void Context::concat(const AffineTransform& t) {
    if (!t.inverted()) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

AffineTransform Context::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    const AffineTransform device{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    // The base mapping is divided out, so a fresh context reports identity whatever its pixel
    // scale.
    return device.concatenating(m_base.inverted().value_or(AffineTransform::identity()));
}

void Context::setLineWidth(double w) {
    // Negative widths become 0.
    cairo_set_line_width(m_cr, std::max(0.0, w));
}

void Context::setLineCap(LineCap cap) {
    cairo_set_line_cap(m_cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join) {
    cairo_set_line_join(m_cr, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
}

void Context::setMiterLimit(double limit) {
    // Limits below 1 are raised to 1.
    cairo_set_miter_limit(m_cr, std::max(1.0, limit));
}

void Context::setLineDash(double phase, const std::vector<double>& lengths) {
    bool valid = !lengths.empty();
    double total = 0;
    for (double l : lengths) {
        if (l < 0) valid = false;
        total += l;
    }
    // Any negative length, or lengths adding up to zero such as {0,0}, gives a solid line instead
    // of an invalid dash.
    if (!valid || total <= 0) {
        cairo_set_dash(m_cr, nullptr, 0, 0);
        return;
    }
    cairo_set_dash(m_cr, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Context::setShadow(Size offset, double blur, const Color& color) {
    // Negative blur becomes 0; the shadow lives only in State and takes effect in paint.
    state().shadow = Shadow{offset, std::max(0.0, blur), color};
}

void Context::setShouldAntialias(bool on) {
    cairo_set_antialias(m_cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Context::beginPath() {
    cairo_new_path(m_cr);
}
void Context::moveTo(Point p) {
    cairo_move_to(m_cr, p.x, p.y);
}
void Context::lineTo(Point p) {
    // Without a current point, the line only starts the subpath, and nothing is drawn to p.
    if (!cairo_has_current_point(m_cr)) return moveTo(p);
    cairo_line_to(m_cr, p.x, p.y);
}
void Context::curveTo(Point c1, Point c2, Point end) {
    // Without a current point, the curve starts at its first control point.
    if (!cairo_has_current_point(m_cr)) moveTo(c1);
    cairo_curve_to(m_cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}
void Context::quadCurveTo(Point c, Point end) {
    if (!cairo_has_current_point(m_cr)) moveTo(c);
    double x, y;
    cairo_get_current_point(m_cr, &x, &y);
    // Converts the quadratic to a cubic with control points two thirds of the way from each end
    // towards c: start (0,0), c (3,3) and end (6,0) give (2,2) and (4,2).
    cairo_curve_to(m_cr, x + 2.0 / 3.0 * (c.x - x), y + 2.0 / 3.0 * (c.y - y),
                   end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y), end.x, end.y);
}
void Context::closePath() {
    cairo_close_path(m_cr);
}
void Context::addRect(const Rect& r) {
    Path::rect(r).appendTo(m_cr);
}
void Context::addRoundedRect(const Rect& r, double radius, unsigned corners) {
    Path::roundedRect(r, radius, corners).appendTo(m_cr);
}
void Context::addEllipse(const Rect& r) {
    Path::ellipse(r).appendTo(m_cr);
}
void Context::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    // The negated comparison also rejects a NaN radius.
    if (!(radius >= 0)) return;
    // With y pointing down, cairo's increasing-angle arc appears clockwise on the screen, so the
    // flag maps directly onto cairo_arc.
    if (clockwise)
        cairo_arc(m_cr, center.x, center.y, radius, startAngle, endAngle);
    else
        cairo_arc_negative(m_cr, center.x, center.y, radius, startAngle, endAngle);
}
void Context::addArcToPoint(Point p1, Point p2, double radius) {
    // Without a current point, p1 only becomes the start point.
    if (!cairo_has_current_point(m_cr)) return moveTo(p1);
    double x, y;
    cairo_get_current_point(m_cr, &x, &y);
    const auto arc = tangentArc({x, y}, p1, p2, radius);
    // When tangentArc gives no arc, a straight line to p1 is drawn instead.
    if (!arc) return lineTo(p1);
    cairo_line_to(m_cr, arc->tangentStart.x, arc->tangentStart.y);
    addArc(arc->center, radius, arc->startAngle, arc->endAngle, arc->clockwise);
}
void Context::addPath(const Path& path) {
    path.appendTo(m_cr);
}

bool Context::isPathEmpty() const {
    cairo_path_t* p = cairo_copy_path(m_cr);
    // A path holding only a move_to still has data, so it does not count as empty.
    const bool empty = p->num_data == 0;
    cairo_path_destroy(p);
    return empty;
}

Rect Context::pathBoundingBox() const {
    if (isPathEmpty()) return Rect::null();
    double x1, y1, x2, y2;
    cairo_path_extents(m_cr, &x1, &y1, &x2, &y2);
    return Rect::fromEdges(x1, y1, x2, y2);
}

// Both bounds are in user space and give paint the area that can receive ink.
Rect Context::fillBounds() const {
    double x1, y1, x2, y2;
    cairo_fill_extents(m_cr, &x1, &y1, &x2, &y2);
    return Rect::fromEdges(x1, y1, x2, y2);
}

Rect Context::strokeBounds() const {
    double x1, y1, x2, y2;
    cairo_stroke_extents(m_cr, &x1, &y1, &x2, &y2);
    return Rect::fromEdges(x1, y1, x2, y2);
}

void Context::paint(const Rect& userBounds, const std::function<void(cairo_t*)>& op) {
    const State& s = m_states.back();
    const bool shadow = s.shadow && !s.shadow->color.isClear();
    // Fast path: with no visible shadow and full alpha, op draws straight onto the target under
    // the blend operator. The operator is reset afterwards because blend is kept in State, not in
    // cairo's state.
    if (!shadow && s.alpha >= 1) {
        cairo_set_operator(m_cr, toCairo(s.blend));
        op(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        cairo_new_path(m_cr);
        return;
    }
    // Fully transparent drawing is skipped, but the path is still consumed, as painting always
    // does.
    if (s.alpha <= 0) {
        cairo_new_path(m_cr);
        return;
    }

    // The area of the device that can receive ink: the target grown by how far a shadow reaches.
    const double sigma = shadow ? s.shadow->blur * m_scale / 2 : 0;
    const int margin = shadow ? static_cast<int>(std::ceil(3 * sigma)) + 1 : 0;
    const double odx = shadow ? s.shadow->offset.width * m_scale : 0;
    const double ody = shadow ? s.shadow->offset.height * m_scale : 0;
    const int reach = margin + static_cast<int>(std::ceil(std::max(std::fabs(odx), std::fabs(ody))));
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(m_cr, &cx1, &cy1, &cx2, &cy2);
    IntRect visible = deviceBounds(m_cr, Rect::fromEdges(cx1, cy1, cx2, cy2));
    // Ink outside the clip can still cast a shadow into it, so the visible area is grown by the
    // shadow's reach.
    visible = {visible.x - reach, visible.y - reach, visible.w + 2 * reach, visible.h + 2 * reach};
    const IntRect ink = intersect(deviceBounds(m_cr, userBounds), visible);
    if (ink.empty()) {
        cairo_new_path(m_cr);
        return;
    }

    // Draw the operation on its own, limited to its ink.
    cairo_path_t* path = cairo_copy_path(m_cr);
    cairo_new_path(m_cr);
    cairo_matrix_t ctm;
    cairo_get_matrix(m_cr, &ctm);
    cairo_save(m_cr);
    // The ink rectangle is in device pixels, so it is clipped under the identity matrix.
    cairo_identity_matrix(m_cr);
    cairo_rectangle(m_cr, ink.x, ink.y, ink.w, ink.h);
    cairo_clip(m_cr);
    cairo_set_matrix(m_cr, &ctm);
    cairo_push_group(m_cr);
    cairo_append_path(m_cr, path);
    // Inside the group op draws with plain OVER; the blend mode and alpha are applied only when
    // the group is composited.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
    op(m_cr);
    cairo_pattern_t* group = cairo_pop_group(m_cr);
    // Restore drops the ink clip but keeps the popped group pattern.
    cairo_restore(m_cr);
    cairo_path_destroy(path);

    if (shadow) {
        const int sw = ink.w + 2 * margin, sh = ink.h + 2 * margin;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, sw, sh);
        cairo_t* mc = cairo_create(mask);
        cairo_matrix_t shifted = ctm;
        cairo_matrix_t toMask;
        // Maps device pixel (ink.x - margin, ink.y - margin) to the mask's origin, so the group
        // lands in the mask with a margin all round for the blur to spread into.
        cairo_matrix_init_translate(&toMask, -(ink.x - margin), -(ink.y - margin));
        cairo_matrix_multiply(&shifted, &ctm, &toMask);
        cairo_set_matrix(mc, &shifted);
        cairo_set_source(mc, group);
        // An A8 surface keeps only the group's alpha, which gives the shadow its shape.
        cairo_paint(mc);
        cairo_destroy(mc);
        gaussianBlurA8(mask, sigma);
        const Color c = s.shadow->color;
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_set_operator(m_cr, toCairo(s.blend));
        cairo_set_source_rgba(m_cr, c.red, c.green, c.blue, c.alpha * s.alpha);
        // Painted under the identity matrix at the unrounded device offset, before the group, so
        // the shape sits on top of its own shadow.
        cairo_mask_surface(m_cr, mask, ink.x - margin + odx, ink.y - margin + ody);
        cairo_restore(m_cr);
        cairo_surface_destroy(mask);
    }

    cairo_save(m_cr);
    cairo_set_operator(m_cr, toCairo(s.blend));
    cairo_set_source(m_cr, group);
    cairo_paint_with_alpha(m_cr, s.alpha);
    cairo_restore(m_cr);
    cairo_pattern_destroy(group);
}

void Context::fillPath(FillRule rule) {
    if (isPathEmpty()) return;
    // The fill rule is set on cairo itself and stays in effect for later fills and clips.
    cairo_set_fill_rule(m_cr, toCairo(rule));
    const Color c = m_states.back().fill;
    // The colour is captured by value before paint runs.
    paint(fillBounds(), [c](cairo_t* cr) {
        setSource(cr, c);
        cairo_fill(cr);
    });
}

void Context::strokePath() {
    if (isPathEmpty()) return;
    const Color c = m_states.back().stroke;
    paint(strokeBounds(), [c](cairo_t* cr) {
        setSource(cr, c);
        cairo_stroke(cr);
    });
}

void Context::fillRect(const Rect& r) {
    if (r.isNull()) return;
    beginPath();
    addRect(r);
    fillPath();
}

void Context::strokeRect(const Rect& r) {
    if (r.isNull()) return;
    beginPath();
    addRect(r);
    strokePath();
}

void Context::fillEllipse(const Rect& r) {
    if (r.isNull()) return;
    beginPath();
    addEllipse(r);
    fillPath();
}

void Context::strokeEllipse(const Rect& r) {
    if (r.isNull()) return;
    beginPath();
    addEllipse(r);
    strokePath();
}

void Context::strokeLine(Point a, Point b) {
    beginPath();
    moveTo(a);
    lineTo(b);
    strokePath();
}

void Context::clearRect(const Rect& r) {
    if (r.isNull()) return;
    cairo_save(m_cr);
    // Discards the current path too; only the operator and the rest of cairo's state are brought
    // back by restore.
    cairo_new_path(m_cr);
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(m_cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void Context::clip(FillRule rule) {
    cairo_set_fill_rule(m_cr, toCairo(rule));
    cairo_clip(m_cr); // an empty path clips everything away, as on the platform
}

void Context::clipToRect(const Rect& r) {
    cairo_new_path(m_cr);
    if (r.isNull()) {
        // A null rectangle clips with an empty path, which leaves nothing drawable until restore.
        cairo_clip(m_cr);
        return;
    }
    cairo_rectangle(m_cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(m_cr);
}

Rect Context::clipBoundingBox() const {
    double x1, y1, x2, y2;
    cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
    // Empty extents come back as a null rectangle, which the gradient calls treat as nothing to
    // paint.
    if (x2 <= x1 || y2 <= y1) return Rect::null();
    return Rect::fromEdges(x1, y1, x2, y2);
}

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
    if (g.stops.empty()) return;
    const Rect area = clipBoundingBox();
    if (area.isNull()) return;
    cairo_new_path(m_cr);
    // The capture by reference holds because paint calls op before it returns.
    paint(area, [&](cairo_t* cr) {
        cairo_pattern_t* p = gradientPattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), g);
        const bool before = options & DrawsBeforeStart, after = options & DrawsAfterEnd;
        // With neither option set, the gradient paints only between its ends; with either, cairo
        // pads both sides.
        cairo_pattern_set_extend(p, (before || after) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_save(cr);
        if (before != after) {
            // Padding goes both ways in cairo: cut away the side that must stay unpainted.
            const double len = std::hypot(end.x - start.x, end.y - start.y);
            if (len > 0) {
                const double dx = (end.x - start.x) / len, dy = (end.y - start.y) / len;
                const double big = 1e5;
                // The clip is a large quadrilateral on the side of the edge that may be painted.
                // For start (0,0), end (10,0) and DrawsAfterEnd only, the unit direction is (1,0)
                // and the quad spans x from 0 to 1e5, cutting away everything before the start.
                const Point edge = after ? start : end;
                const double sign = after ? 1 : -1;
                cairo_move_to(cr, edge.x - dy * big, edge.y + dx * big);
                cairo_line_to(cr, edge.x + dy * big, edge.y - dx * big);
                cairo_line_to(cr, edge.x + dy * big + sign * dx * big, edge.y - dx * big + sign * dy * big);
                cairo_line_to(cr, edge.x - dy * big + sign * dx * big, edge.y + dx * big + sign * dy * big);
                cairo_close_path(cr);
                cairo_clip(cr);
            }
        }
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(p);
    });
}

void Context::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                                 double endRadius, unsigned options) {
    if (g.stops.empty()) return;
    const Rect area = clipBoundingBox();
    if (area.isNull()) return;
    cairo_new_path(m_cr);
    paint(area, [&](cairo_t* cr) {
        cairo_pattern_t* p = gradientPattern(
            cairo_pattern_create_radial(startCenter.x, startCenter.y, std::max(0.0, startRadius), endCenter.x,
                                        endCenter.y, std::max(0.0, endRadius)),
            g);
        // Cairo pads both ways or neither; a one-sided option pads both (exact when the start circle is
        // a point, the common case of a glow).
        cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

void Context::drawImage(const Image& image, const Rect& r0) {
    // Null images, empty target rectangles and images with no pixels draw nothing; standardized()
    // handles negative sizes.
    if (image.isNull() || r0.isEmpty() || image.pixelWidth() == 0 || image.pixelHeight() == 0) return;
    const Rect r = r0.standardized();
    if (image.capInsets() && !image.capInsets()->isZero()) {
        drawStretched(image, r);
        return;
    }
    cairo_new_path(m_cr);
    cairo_surface_t* surface = image.cairoSurface();
    paint(r, [&](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
        // Padding repeats the edge pixels, so filtering at the border does not blend in
        // transparency.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
        cairo_matrix_t m;
        // The pattern matrix maps user space to image pixels: a 100-pixel-wide image drawn into x
        // 10..60 maps x=10 to pixel 0 and x=60 to pixel 100.
        cairo_matrix_init_scale(&m, image.pixelWidth() / r.width(), image.pixelHeight() / r.height());
        cairo_matrix_translate(&m, -r.minX(), -r.minY());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
}

void Context::drawStretched(const Image& image, const Rect& r) {
    const EdgeInsets caps = *image.capInsets();
    const Size is = image.size();
    const double s = image.scale();
    // Caps keep their size unless the target is too small for both, then they shrink together.
    auto fit = [](double a, double b, double total) {
        const double sum = a + b;
        // Caps are scaled together only when they overflow: caps of 20 and 20 in a width of 30
        // give f=0.75, so each becomes 15.
        if (sum <= total || sum <= 0) return std::pair{a, b};
        const double f = total / sum;
        return std::pair{a * f, b * f};
    };
    const auto [dl, dr] = fit(caps.left, caps.right, r.width());
    const auto [dt, db] = fit(caps.top, caps.bottom, r.height());
    // Source edges are in points and are converted to pixels, rounded, inside the loop; the nine
    // cells run between adjacent edges.
    const double srcX[4] = {0, caps.left, is.width - caps.right, is.width};
    const double srcY[4] = {0, caps.top, is.height - caps.bottom, is.height};
    const double dstX[4] = {r.minX(), r.minX() + dl, r.maxX() - dr, r.maxX()};
    const double dstY[4] = {r.minY(), r.minY() + dt, r.maxY() - db, r.maxY()};
    cairo_surface_t* surface = image.cairoSurface();
    cairo_new_path(m_cr);
    paint(r, [&](cairo_t* cr) {
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                const double sx = std::round(srcX[col] * s), sy = std::round(srcY[row] * s);
                const double sw = std::round(srcX[col + 1] * s) - sx, sh = std::round(srcY[row + 1] * s) - sy;
                const double dx = dstX[col], dy = dstY[row];
                const double dw = dstX[col + 1] - dx, dh = dstY[row + 1] - dy;
                // Zero-sized cells are skipped, such as the middle column when the caps take the
                // whole width.
                if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
                // Each cell samples only its own sub-rectangle of the source, so padding repeats
                // that cell's edge rather than its neighbour's pixels.
                cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
                cairo_pattern_t* p = cairo_pattern_create_for_surface(part);
                cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
                cairo_matrix_t m;
                cairo_matrix_init_scale(&m, sw / dw, sh / dh);
                cairo_matrix_translate(&m, -dx, -dy);
                cairo_pattern_set_matrix(p, &m);
                cairo_set_source(cr, p);
                cairo_rectangle(cr, dx, dy, dw, dh);
                cairo_fill(cr);
                cairo_pattern_destroy(p);
                cairo_surface_destroy(part);
            }
        }
    });
}

void Context::drawNative(const Rect& bounds, const std::function<void(cairo_t*)>& draw) {
    cairo_new_path(m_cr);
    paint(bounds, [&](cairo_t* cr) {
        // Saving around draw keeps any state it changes from leaking into this context's cairo
        // state.
        cairo_save(cr);
        draw(cr);
        cairo_restore(cr);
    });
}

} // namespace gfx
