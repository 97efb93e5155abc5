// The look shared by the reader's slider strips (the more menu's brightness, the player bar's
// speed): the strip background, an image view at a point in its own size, and the slider with the
// reader's knob and track images. Main thread only; the views belong to the caller.
#pragma once

#include "Platform/UI/Controls.h"

#include <memory>
#include <string>

// "bottom_menu_header_bg.png" at the top of a strip, clipped to the strip's height.
std::shared_ptr<ui::ImageView> readerStripBackground(double width, double height);
// The named image in its own size with its origin at `origin` (an empty view when missing).
std::shared_ptr<ui::ImageView> readerImageViewAt(const std::string& name, gfx::Point origin);
// A continuous slider over [minimum, maximum] with the reader's knob and track images.
std::shared_ptr<ui::Slider> makeReaderSlider(const gfx::Rect& frame, double minimum, double maximum);
