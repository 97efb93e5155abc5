/*
 * Builds the loupe's content box with a glare picture that follows its size and takes no touches,
 * and draws the magnified view centred on the translate point through
 * NBMagnifierView::drawMagnified.
 */
#include "Classes/Reader/MgView.h"

#include "Classes/Reader/NBMagnifierView.h"
#include "Platform/UI/Control.h"

#include <cmath>

MgView::MgView(const gfx::Rect& frame) : ui::View(frame) {
    layer().cornerRadius = 6;
    setClipsToBounds(true);
    layer().borderColor = gfx::Color(0.6, 0.6, 0.6, 0.7);
    layer().borderWidth = 1;
    setBackgroundColor(gfx::Color::clear());
    setOpaque(true);
    auto glare = std::make_shared<ui::ImageView>(bounds());
    if (auto image = gfx::Image::named("magnifier_light.png")) glare->setImage(*image);
    glare->setAutoresizingMask(ui::kFlexibleSize);
    glare->setUserInteractionEnabled(false);
    addSubview(glare);
}

void MgView::setViewToMagnify(std::shared_ptr<ui::View> v) {
    m_viewToMagnify = std::move(v);
    // The cached picture belongs to the old view; dropping it makes the next draw render the new
    // one.
    m_surface.invalidate();
    setNeedsDisplay();
}

void MgView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    if (auto magnified = m_viewToMagnify.lock())
        NBMagnifierView::drawMagnified(ctx, rect, m_surface, *magnified, m_translatePoint);
}
