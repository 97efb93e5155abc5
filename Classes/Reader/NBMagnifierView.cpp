/*
 * Builds the plain loupe and draws both loupes' content: drawMagnified renders the magnified view
 * from the picture kept in the surface cache, scaled about the centre point.
 */
#include "Classes/Reader/NBMagnifierView.h"

#include "Classes/Reader/ReaderMainThread.h"
#include "Platform/Graphics/Context.h"

#include <cmath>

NBMagnifierView::NBMagnifierView(const gfx::Rect& frame) : ui::View(frame) {
    layer().borderColor = gfx::Color::gray(0.75);
    layer().borderWidth = 3;
    layer().cornerRadius = 5;
    setClipsToBounds(true);
    setOpaque(false);
}

void NBMagnifierView::setViewToMagnify(std::shared_ptr<ui::View> view) {
    m_viewToMagnify = std::move(view);
    m_surface.invalidate();
    setNeedsDisplay();
}

void NBMagnifierView::setTouchPoint(gfx::Point point) {
    requireMainThread("NBMagnifierView");
    m_touchPoint = {std::floor(point.x), std::floor(point.y)};
    const gfx::Point at = loupePlacementPoint(*this, m_viewToMagnify.lock().get(), m_touchPoint);
    placeLoupe(*this, at, kLift);
}

void NBMagnifierView::drawMagnified(gfx::Context& ctx, const gfx::Rect& area, ui::SurfaceCache& surface,
                                    ui::View& magnified, gfx::Point centre) {
    // Example: area {0, 0, 100, 50} and centre (200, 300) put (200, 300) at (50, 25), and put
    // (210, 300) 12 points to its right, at (62, 25).
    const gfx::Image& picture = surface.surface(magnified);
    ctx.save();
    ctx.translate(area.origin.x + std::floor(area.width() * 0.5),
                  area.origin.y + std::floor(area.height() * 0.5));
    ctx.scaleBy(kMagnification, kMagnification);
    ctx.translate(-centre.x, -centre.y);
    ctx.drawImage(picture, magnified.bounds());
    ctx.restore();
}

void NBMagnifierView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    // The view is not opaque, so the old picture is cleared first; nothing more is drawn once the
    // magnified view is gone.
    ctx.clearRect(rect);
    if (auto magnified = m_viewToMagnify.lock())
        drawMagnified(ctx, bounds(), m_surface, *magnified, m_touchPoint);
}
