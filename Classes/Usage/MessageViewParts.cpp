/*
 * Shared builders for the pop-ups' parts: a background image view sized to its image, and a white,
 * one-line label over a clear background.
 */
#include "Classes/Usage/MessageViewParts.h"

#include "Platform/Graphics/Image.h"

namespace message_view_parts {

std::shared_ptr<ui::ImageView> background(const std::string& imageName, gfx::Size size) {
    auto view = std::make_shared<ui::ImageView>(gfx::Rect(gfx::Point(0, 0), size));
    if (auto image = gfx::Image::named(imageName)) {
        view->setImage(*image);
        // sizeToFit gives the view the image's natural size, and the frame is then put back at the
        // origin, so `size` matters only when the image is missing.
        view->sizeToFit();
        view->setFrame(gfx::Rect(gfx::Point(0, 0), view->frame().size));
    }
    return view;
}

std::shared_ptr<ui::Label> whiteLabel(const gfx::Rect& frame, const gfx::Font& font,
                                      text::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(font);
    label->setTextAlignment(alignment);
    label->setNumberOfLines(1);
    label->setLineBreakMode(text::LineBreakMode::TruncateTail);
    label->setTextColor(gfx::Color::white());
    label->setBackgroundColor(gfx::Color::clear());
    return label;
}

} // namespace message_view_parts
