// The parts the points and award pop-ups are made of: their background image at its natural size
// and their white one-line labels. Main thread only.
#pragma once

#include "Platform/Graphics/Font.h"
#include "Platform/UI/Control.h"

#include <memory>
#include <string>

namespace message_view_parts {

// The named image at its natural size at the origin; without the image, an empty view of `size`.
std::shared_ptr<ui::ImageView> background(const std::string& imageName, gfx::Size size);
// White on clear, one line, cut at the tail.
std::shared_ptr<ui::Label> whiteLabel(const gfx::Rect& frame, const gfx::Font& font,
                                      text::TextAlignment alignment);

} // namespace message_view_parts
