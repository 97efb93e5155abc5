#include "Classes/Usage/GCPointMessageView.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Image.h"

namespace {

constexpr const char* kFontName = "TimesNewRomanPSMT";

std::shared_ptr<ui::Label> whiteLabel(const gfx::Rect& frame, double fontSize,
                                      text::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(gfx::Font::named(kFontName, fontSize));
    label->setTextAlignment(alignment);
    label->setNumberOfLines(1);
    label->setLineBreakMode(text::LineBreakMode::TruncateTail);
    label->setTextColor(gfx::Color::white());
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

} // namespace

GCPointMessageView::GCPointMessageView(std::int64_t points)
    : NonblockingView(gfx::Rect(0, 0, kSize, kSize)), m_points(points) {
    setUserInteractionEnabled(false);
    setHidden(true);

    // The background at its natural size; without the image the box stays empty but keeps its size.
    m_background = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, kSize, kSize));
    if (auto image = gfx::Image::named(kBackgroundImageName)) {
        m_background->setImage(*image);
        m_background->sizeToFit();
        m_background->setFrame(gfx::Rect(gfx::Point(0, 0), m_background->frame().size));
    }
    addSubview(m_background);

    m_numberLabel = whiteLabel(gfx::Rect(30, 42, 40, 62), 50, text::TextAlignment::Right);
    m_numberLabel->setAdjustsFontSizeToFitWidth(true);
    m_numberLabel->setMinimumFontSize(20);
    m_numberLabel->setText(std::to_string(points));
    addSubview(m_numberLabel);

    m_unitLabel = whiteLabel(gfx::Rect(76, 75, 22, 14), 14, text::TextAlignment::Left);
    m_unitLabel->setText(fnd::L("pts"));
    addSubview(m_unitLabel);
}
