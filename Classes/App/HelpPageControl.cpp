/*
 * Draws the page dots with the application's two images, the current page's dot using the selected
 * one, each centred where dotCenter places it. If either image failed to load, the base page
 * control draws instead.
 */
#include "Classes/App/HelpPageControl.h"

#include "Platform/Graphics/Context.h"

#include <cmath>

namespace {

// The platform's dot pitch and size, so taps left and right of the current dot keep their meaning.
constexpr double kPitch = 16;
constexpr double kDot = 7;

} // namespace

HelpPageControl::HelpPageControl(const gfx::Rect& frame)
    : ui::PageControl(frame),
      m_selectedIndicatorImage(
          gfx::Image::named("help_page_control_indicator_current").value_or(gfx::Image())),
      m_indicatorImage(gfx::Image::named("help_page_control_indicator").value_or(gfx::Image())) {}

gfx::Point HelpPageControl::dotCenter(long i) const {
    const gfx::Rect b = bounds();
    // Dots lie kPitch apart, so the row spans n pitches less the gap after the last dot: with 6
    // pages, 16 * 6 - 9 = 87.
    const double dotsWidth = kPitch * double(numberOfPages()) - (kPitch - kDot);
    const double x = std::floor(b.midX() - dotsWidth / 2);
    // The row's left edge and the dot's top are floored to whole points, and half a dot is then
    // added to each to reach the centre.
    return {x + kPitch * double(i) + kDot / 2, std::floor(b.midY() - kDot / 2) + kDot / 2};
}

void HelpPageControl::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    if (m_indicatorImage.isNull() || m_selectedIndicatorImage.isNull())
        return ui::PageControl::drawRect(ctx, rect);
    // Nothing is drawn with no pages, or with one page when hidesForSinglePage is set.
    if (numberOfPages() <= 0 || (hidesForSinglePage && numberOfPages() == 1)) return;
    for (long i = 0; i < numberOfPages(); ++i) {
        const gfx::Image& image = i == currentPage() ? m_selectedIndicatorImage : m_indicatorImage;
        const gfx::Point c = dotCenter(i);
        const gfx::Size s = image.size();
        ctx.drawImage(image,
                      {std::floor(c.x - s.width / 2), std::floor(c.y - s.height / 2), s.width, s.height});
    }
}
