/*
 * Draws the loupe frame from four images loaded once in the constructor. The top image is
 * stretched over everything above the bottom 30-point strip. The left and right pieces share the
 * strip's width minus a 40-point gap, and the pointer picture is drawn unscaled at the start of
 * that gap. An image that failed to load stays null and its piece is skipped.
 */
#include "Classes/Reader/BgView.h"

#include "Platform/Graphics/Context.h"

#include <cmath>

namespace {
// A missing file gives an empty image, which drawRect tests with isNull; only stretchable images
// use the cap sizes.
gfx::Image load(const char* name, int leftCap, int topCap, bool stretch) {
    auto image = gfx::Image::named(name);
    if (!image) return {};
    return stretch ? image->stretchable(leftCap, topCap) : *image;
}
} // namespace

BgView::BgView()
    : m_imageTop(load("magnifier_bg_top.png", 60, 14, true)),
      m_imageLeft(load("magnifier_bg_bottom_left.png", 24, 0, true)),
      m_imageRight(load("magnifier_bg_bottom_right.png", 1, 0, true)),
      m_imageMid(load("magnifier_bg_bottom_mid.png", 0, 0, false)) {
    // Clear and non-opaque, so anything the images leave uncovered shows what lies beneath.
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void BgView::drawRect(gfx::Context& ctx, const gfx::Rect& r) {
    ctx.clearRect(r);
    const double bottomY = r.origin.y + r.height() - kBottomHeight;
    if (!m_imageTop.isNull())
        ctx.drawImage(m_imageTop, {r.origin.x, r.origin.y, r.width(), r.height() - kBottomHeight});
    // The left piece takes the rounded half: width 201 gives 161 times 0.5 = 80.5, rounded to 81,
    // so the right piece is 80 and 81 + 40 + 80 fills all 201 points.
    const double l = std::round((r.width() - kPointerGap) * 0.5);
    const double rightWidth = (r.width() - kPointerGap) - l;
    if (!m_imageLeft.isNull()) ctx.drawImage(m_imageLeft, {r.origin.x, bottomY, l, kBottomHeight});
    if (!m_imageRight.isNull())
        ctx.drawImage(m_imageRight,
                      {r.origin.x + r.width() - rightWidth, bottomY, rightWidth, kBottomHeight});
    if (!m_imageMid.isNull()) ctx.drawImage(m_imageMid, gfx::Point{r.origin.x + l, bottomY});
}
