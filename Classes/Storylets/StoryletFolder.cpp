#include "Classes/Storylets/StoryletFolder.h"

namespace {

gfx::Image named(const char* name) { return gfx::Image::named(name).value_or(gfx::Image{}); }

} // namespace

StoryletFolder::StoryletFolder(std::string keyName, std::string title, const gfx::Image& image)
    : ui::Button(gfx::Rect(0, 0, kWidth, kHeight)), m_keyName(std::move(keyName)), m_title(std::move(title)) {
    setImage(image);
    adjustsImageWhenHighlighted = false;
    setBackgroundImage(named("folder_bg.png"), ui::ControlState::Normal);
    setBackgroundImage(named("folder_highlighted_bg.png"), ui::ControlState::Highlighted);
    setBackgroundImage(named("folder_selected_bg.png"), ui::ControlState::Selected);
}

void StoryletFolder::setLoginRequired(bool required) {
    m_loginRequired = required;
    setAlpha(required ? kDimmedAlpha : 1.0);
}
