/*
 * Shows the list's footer either as a 4-point strip (Thin) or, for an empty list, as a centred
 * picture with a bold status text and a blue guide text. setMode picks the mode's picture and
 * texts and sizes the frame to the view that holds the footer, then asks for layout.
 * layoutSubviews centres the three subviews in whatever bounds result. The mode itself is not
 * kept.
 */
#include "Classes/Storylets/NewsFooterView.h"

#include "Platform/Foundation/Bundle.h"

#include <cmath>

namespace {

struct ModeLook {
    const char* image;
    const char* status;
    const char* guide;
};

// Pictures and texts of the empty-list modes; the thin mode shows nothing.
std::optional<ModeLook> lookOf(NewsFooterView::Mode mode) {
    using M = NewsFooterView::Mode;
    // The status and guide keys are looked up through localised, so a null entry becomes an empty
    // label.
    switch (mode) {
    case M::FolderList:
        return ModeLook{"empty_all.png", "No News", "Pull down the screen to update"};
    case M::Favorites:
        return ModeLook{"empty_favorite.png", "No Favorites", "Add favorite in Reader"};
    case M::Downloads:
        return ModeLook{"empty_download.png", "No Downloaded News", nullptr};
    case M::WordBook:
        return ModeLook{"wordlist_noword_bg.png", "No Words", nullptr};
    case M::Search:
        return ModeLook{"empty_search.png", nullptr, nullptr};
    case M::Thin:
        break;
    }
    return std::nullopt;
}

std::string localised(const char* key) {
    // A null key gives an empty string without a lookup.
    return key ? fnd::L(key) : std::string();
}

} // namespace

NewsFooterView::NewsFooterView(const gfx::Rect& frame) : ui::View(frame) {
    setContentMode(ui::ContentMode::Center);
    setBackgroundColor(gfx::Color::clear());

    m_imageView = std::make_shared<ui::ImageView>(gfx::Rect(35, 25, 250, 250));
    m_imageView->setContentMode(ui::ContentMode::Center);
    addSubview(m_imageView);

    m_labelStatus = std::make_shared<ui::Label>(gfx::Rect(30, 250, 260, 50));
    m_labelStatus->setFont(gfx::Font::boldSystemFont(20));
    m_labelStatus->setTextColor(gfx::Color::gray(0.2));
    m_labelStatus->setBackgroundColor(gfx::Color::clear());
    m_labelStatus->setTextAlignment(text::TextAlignment::Center);
    m_labelStatus->setNumberOfLines(2);
    addSubview(m_labelStatus);

    m_labelGuide = std::make_shared<ui::Label>(gfx::Rect(30, 290, 260, 30));
    m_labelGuide->setFont(gfx::Font::systemFont(14));
    m_labelGuide->setTextColor(gfx::Color(0.0, 0.6, 1.0, 1.0));
    m_labelGuide->setBackgroundColor(gfx::Color::clear());
    m_labelGuide->setTextAlignment(text::TextAlignment::Center);
    addSubview(m_labelGuide);
}

void NewsFooterView::setMode(int mode) {
    // Integers 1 to 5 map onto the enum. 0 and anything out of range become Thin, so 7 gives the
    // 4-point strip.
    setMode(mode >= 1 && mode <= 5 ? Mode(mode) : Mode::Thin);
}

void NewsFooterView::setMode(Mode mode) {
    const auto look = lookOf(mode);
    // With no superview, an empty-list mode keeps the footer's present height.
    const double holderHeight = superview() ? superview()->bounds().height() : frame().height();
    // As wide as what holds it (a tablet's list is wider than a phone's), the contents centred in it.
    const double width = superview() ? superview()->bounds().width() : kWidth;
    // A holder of zero or negative width falls back to 320.
    setFrame(gfx::Rect(0, 0, width > 0 ? width : kWidth, look ? holderHeight : kThinHeight));
    m_imageView->setImage(look ? gfx::Image::named(look->image).value_or(gfx::Image{}) : gfx::Image{});
    m_labelStatus->setText(look ? localised(look->status) : std::string());
    m_labelGuide->setText(look ? localised(look->guide) : std::string());
    setBackgroundColor(gfx::Color::clear());
    setNeedsLayout();
}

void NewsFooterView::layoutSubviews() {
    // The picture sits a little above the middle; the texts hang under it, overlapping its margin.
    const double middle = std::floor(bounds().width() / 2);
    gfx::Rect picture = m_imageView->frame();
    // The picture is centred vertically, then raised 30 points. In a 460-point footer with a
    // 250-point picture, y = floor(105) - 30 = 75.
    picture.origin.y = std::floor((bounds().height() - picture.height()) / 2) - 30;
    picture.origin.x = middle - std::floor(picture.width() / 2);
    m_imageView->setFrame(picture);

    gfx::Rect status = m_labelStatus->frame();
    // With the picture's bottom at 325, the 50-point status starts at 300; with its bottom at 350,
    // the guide starts at 340.
    status.origin.y = picture.maxY() - 25;
    status.origin.x = middle - std::floor(status.width() / 2);
    m_labelStatus->setFrame(status);

    gfx::Rect guide = m_labelGuide->frame();
    guide.origin.y = status.maxY() - 10;
    guide.origin.x = middle - std::floor(guide.width() / 2);
    m_labelGuide->setFrame(guide);
}
