#include "Classes/Views/UIImageINRoundedCornerShadow.h"

#include "Platform/Graphics/Context.h"
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>

namespace {

// Whole points, truncated; anything not a positive finite size gives 0.
double wholePoints(double v) {
    return std::isfinite(v) && v > 0 ? std::trunc(v) : 0;
}

} // namespace

gfx::Image roundedCornerImageRect(const gfx::Rect& rect, double radius) {
    double w = wholePoints(rect.width());
    double h = wholePoints(rect.height());
    if (w <= 0 || h <= 0) return {};
    gfx::Context ctx({w, h}, 1);
    ctx.setFillColor(gfx::Color::black());
    // Corners larger than half the shorter side would cross each other.
    double r = std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(w, h) / 2) : 0;
    if (r <= 0) {
        ctx.fillRect({0, 0, w, h});
    } else {
        ctx.beginPath();
        ctx.addRoundedRect({0, 0, w, h}, r);
        ctx.fillPath();
    }
    return ctx.makeImage();
}

gfx::Image imageWithUIView(ui::View& view) {
    view.layoutIfNeeded();
    gfx::Rect b = view.bounds();
    double w = wholePoints(b.width());
    double h = wholePoints(b.height());
    if (w <= 0 || h <= 0) return {};
    // Our contexts are already y-down like the screen, so no flip is needed to get it upright.
    gfx::Context ctx({w, h}, 1);
    ctx.translate(-b.origin.x, -b.origin.y);
    view.renderInContext(ctx);
    return ctx.makeImage();
}
