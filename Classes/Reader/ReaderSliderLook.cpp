/*
 * Builds the parts of the reader's slider strips from named bundle images. A missing image becomes
 * an empty gfx::Image, so every function still returns a view. The slider gets the same track
 * image on both sides of its knob.
 */
#include "Classes/Reader/ReaderSliderLook.h"

namespace {
gfx::Image image(const std::string& name) {
    // A missing name gives a default-constructed image instead of failing. Callers that care check
    // isNull, as the track does below.
    return gfx::Image::named(name).value_or(gfx::Image{});
}
} // namespace

std::shared_ptr<ui::ImageView> readerStripBackground(double width, double height) {
    auto bg = std::make_shared<ui::ImageView>(image("bottom_menu_header_bg.png"));
    bg->setContentMode(ui::ContentMode::Top);
    bg->setClipsToBounds(true);
    bg->setFrame({0, 0, width, height});
    return bg;
}

std::shared_ptr<ui::ImageView> readerImageViewAt(const std::string& name, gfx::Point origin) {
    auto view = std::make_shared<ui::ImageView>(image(name));
    // The frame takes the image's own size, so a missing image gives a zero-sized view at the
    // given origin.
    view->setFrame({origin, view->image().size()});
    return view;
}

std::shared_ptr<ui::Slider> makeReaderSlider(const gfx::Rect& frame, double minimum, double maximum) {
    auto slider = std::make_shared<ui::Slider>(frame);
    slider->minimumValue = minimum;
    slider->maximumValue = maximum;
    slider->continuous = true;
    slider->thumbImage = image("player_speed_slider_knob.png");
    slider->highlightedThumbImage = image("player_speed_slider_knob_on.png");
    gfx::Image track = image("player_speed_slider_bg.png");
    // Only a loaded image is made stretchable; a null track is passed on unchanged.
    if (!track.isNull()) track = track.stretchable(12, 0);
    slider->minimumTrackImage = track;
    slider->maximumTrackImage = track;
    return slider;
}
