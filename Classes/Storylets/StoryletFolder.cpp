/*
 * Builds a folder chooser button: a card whose background image follows the control state, the
 * folder's picture in the upper part, and a centred title label drawn over the lower part. The
 * title's highlighted colour follows the button's selection through setSelected. Needing an
 * account only dims the card; refusing the selection is the chooser's job.
 */
#include "Classes/Storylets/StoryletFolder.h"

namespace {

// A missing image resource gives an empty image, so the card is still built.
gfx::Image named(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

} // namespace

StoryletFolder::StoryletFolder(std::string keyName, std::string title, const gfx::Image& image)
    : ui::Button(gfx::Rect(0, 0, kWidth, kHeight)), m_keyName(std::move(keyName)), m_title(std::move(title)) {
    setImage(image);
    adjustsImageWhenHighlighted = false;
    setBackgroundImage(named("folder_bg.png"), ui::ControlState::Normal);
    setBackgroundImage(named("folder_highlighted_bg.png"), ui::ControlState::Highlighted);
    setBackgroundImage(named("folder_selected_bg.png"), ui::ControlState::Selected);
    // The picture stands above the folder's name, which the card shows in its lower part.
    setImageEdgeInsets(gfx::EdgeInsets{0, 0, kTitleHeight, 0});
    // With height 95 and title height 20, the label spans y 69–89, and it is 114 wide starting at
    // x 4.
    m_titleLabel =
        std::make_shared<ui::Label>(gfx::Rect(4, kHeight - kTitleHeight - 6, kWidth - 8, kTitleHeight));
    m_titleLabel->setText(m_title);
    m_titleLabel->setFont(gfx::Font::boldSystemFont(13));
    m_titleLabel->setTextColor(gfx::Color::gray(0.25));
    m_titleLabel->setHighlightedTextColor(gfx::Color::white());
    m_titleLabel->setBackgroundColor(gfx::Color::clear());
    m_titleLabel->setTextAlignment(text::TextAlignment::Center);
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    // Touches on the title fall through to the button beneath.
    m_titleLabel->setUserInteractionEnabled(false);
    addSubview(m_titleLabel);
}

void StoryletFolder::setSelected(bool selected) {
    ui::Button::setSelected(selected);
    // White on the selected card's dark background.
    m_titleLabel->setHighlighted(selected);
}

void StoryletFolder::setLoginRequired(bool required) {
    m_loginRequired = required;
    // Only the alpha changes, so a dimmed card still receives touches.
    setAlpha(required ? kDimmedAlpha : 1.0);
}
