/*
 * Builds the points pop-up as a hidden, non-interactive box. It holds a background, the number of
 * points in a large right-aligned label, and the unit "pts" in a small label to its right.
 */
#include "Classes/Usage/GCPointMessageView.h"

#include "Classes/Usage/MessageViewParts.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/Font.h"

namespace {

constexpr const char* kFontName = "TimesNewRomanPSMT";

} // namespace

GCPointMessageView::GCPointMessageView(std::int64_t points)
    : NonblockingView(gfx::Rect(0, 0, kSize, kSize)), m_points(points) {
    setUserInteractionEnabled(false);
    setHidden(true);

    // The background at its natural size; without the image the box stays empty but keeps its size.
    m_background = message_view_parts::background(kBackgroundImageName, {kSize, kSize});
    addSubview(m_background);

    m_numberLabel = message_view_parts::whiteLabel(gfx::Rect(30, 42, 40, 62), gfx::Font::named(kFontName, 50),
                                                   text::TextAlignment::Right);
    // The number label is only 40 points wide, so long counts shrink from 50 points down to no
    // less than 20; beyond that the text is cut at the tail.
    m_numberLabel->setAdjustsFontSizeToFitWidth(true);
    m_numberLabel->setMinimumFontSize(20);
    m_numberLabel->setText(std::to_string(points));
    addSubview(m_numberLabel);

    m_unitLabel = message_view_parts::whiteLabel(gfx::Rect(76, 75, 22, 14), gfx::Font::named(kFontName, 14),
                                                 text::TextAlignment::Left);
    m_unitLabel->setText(fnd::L("pts"));
    addSubview(m_unitLabel);
}
