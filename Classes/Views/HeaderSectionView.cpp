/*
 * Builds a section header from a stretchable background image at (-2, 7) and a bold white label at
 * (11, 11); setTitle sizes the label to its text and then widens the image to match.
 */
#include "Classes/Views/HeaderSectionView.h"

#include "Platform/Graphics/Font.h"

HeaderSectionView::HeaderSectionView() : HeaderSectionView(gfx::Rect{0, 0, 320, kDefaultHeight}) {}

HeaderSectionView::HeaderSectionView(const gfx::Rect& frame) : ui::View(frame) {
    initCode();
}

void HeaderSectionView::initCode() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);

    gfx::Image bg = gfx::Image::named("cell_header_bg.png").value_or(gfx::Image{});
    // A missing image stays empty and is not made stretchable.
    if (!bg.isNull()) bg = bg.stretchable(25, 0);
    m_sectionHeaderBg = std::make_shared<ui::ImageView>(bg);
    gfx::Rect f = m_sectionHeaderBg->frame();
    // The image keeps its natural size and is only moved.
    m_sectionHeaderBg->setFrame({-2, 7, f.width(), f.height()});
    addSubview(m_sectionHeaderBg);

    m_sectionHeaderLabel = std::make_shared<ui::Label>(gfx::Rect{11, 11, 240, 20});
    m_sectionHeaderLabel->setBackgroundColor(gfx::Color::clear());
    m_sectionHeaderLabel->setOpaque(false);
    m_sectionHeaderLabel->setFont(gfx::Font::boldSystemFont(14));
    m_sectionHeaderLabel->setTextColor(gfx::Color::white());
    m_sectionHeaderLabel->setShadowColor(gfx::Color::black().withAlpha(0.5));
    m_sectionHeaderLabel->setShadowOffset({0, -1});
    addSubview(m_sectionHeaderLabel);
}

void HeaderSectionView::setTitle(const std::string& title) {
    m_sectionHeaderLabel->setText(title);
    m_sectionHeaderLabel->sizeToFit();
    gfx::Rect f = m_sectionHeaderBg->frame();
    // Example: a label 100 points wide at x 11 ends at 111, so the image becomes 133 wide.
    f.size.width = m_sectionHeaderLabel->frame().maxX() + kImageTrailing;
    m_sectionHeaderBg->setFrame(f);
}
