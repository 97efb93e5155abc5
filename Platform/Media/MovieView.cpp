/*
 * MovieView shows the latest movie picture scaled to fit and centred on black, with an optional
 * translucent bar along the bottom holding a play/pause button and a time label. The constructor
 * builds the bar, button and label once, and layoutSubviews pins them to the bottom edge at any
 * size. showFrame copies a frame into an image of the view's own and asks for a redraw, which
 * drawRect performs. setPlaying, setTime and setControlsShown change only the bar.
 */
#include "Platform/Media/MovieView.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Media/MovieFile.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

constexpr double kIconSide = 16;

// Both icons are drawn in white on a 16-point square at scale 2: two bars for pause, or a
// right-pointing triangle for play.
gfx::Image icon(bool pause) {
    gfx::Context ctx({kIconSide, kIconSide}, 2);
    ctx.setFillColor(gfx::Color::white());
    if (pause) {
        ctx.fillRect({3, 2, 4, 12});
        ctx.fillRect({9, 2, 4, 12});
    } else {
        ctx.beginPath();
        ctx.moveTo({4, 2});
        ctx.lineTo({14, 8});
        ctx.lineTo({4, 14});
        ctx.closePath();
        ctx.fillPath();
    }
    return ctx.makeImage();
}

std::string clockText(double seconds) {
    // NaN, infinite or negative seconds read as 0, and fractions are dropped, so 59.9 shows 0:59
    // and 125 shows 2:05.
    const long whole = std::isfinite(seconds) ? std::max(0L, long(seconds)) : 0L;
    const long minutes = whole / 60, rest = whole % 60;
    return std::to_string(minutes) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

} // namespace

MovieView::MovieView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::black());
    setClipsToBounds(true);
    m_playIcon = icon(false);
    m_pauseIcon = icon(true);

    m_bar = std::make_shared<ui::View>();
    m_bar->setBackgroundColor(gfx::Color(0, 0, 0, 0.6));
    m_bar->setOpaque(false);
    m_bar->setHidden(true);
    addSubview(m_bar);

    m_button = std::make_shared<ui::Button>(gfx::Rect{0, 0, kControlBarHeight, kControlBarHeight});
    m_button->setImage(m_playIcon);
    // onPlayPause is looked up at each tap, so it can be set or replaced after construction; with
    // none set, a tap does nothing.
    m_button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control&) {
        if (onPlayPause) onPlayPause();
    });
    m_bar->addSubview(m_button);

    m_time = std::make_shared<ui::Label>();
    m_time->setFont(gfx::Font::boldSystemFont(11));
    m_time->setTextColor(gfx::Color::white());
    m_time->setBackgroundColor(gfx::Color::clear());
    m_time->setOpaque(false);
    m_time->setTextAlignment(text::TextAlignment::Right);
    m_time->setText(clockText(0) + " / " + clockText(0));
    m_bar->addSubview(m_time);
    setNeedsLayout();
}

void MovieView::layoutSubviews() {
    const gfx::Rect b = bounds();
    m_bar->setFrame({0, b.height() - kControlBarHeight, b.width(), kControlBarHeight});
    m_button->setFrame({0, 0, kControlBarHeight, kControlBarHeight});
    // The label starts right of the button and stops 8 points short of the right edge; in a view
    // narrower than the bar height plus 8, its width is clamped to 0.
    m_time->setFrame(
        {kControlBarHeight, 0, std::max(0.0, b.width() - kControlBarHeight - 8), kControlBarHeight});
}

void MovieView::showFrame(const MovieFrame& frame) {
    // A frame with no area, or with fewer pixels than width × height, is ignored, and the previous
    // picture stays shown.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < std::size_t(frame.width) * std::size_t(frame.height))
        return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::size_t row = std::size_t(frame.width) * 4;
    // Rows are copied one at a time because cairo's stride can be wider than width × 4 bytes,
    // while the frame's pixels are packed row after row.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(data + std::size_t(y) * std::size_t(stride),
                    frame.pixels.data() + std::size_t(y) * std::size_t(frame.width), row);
    cairo_surface_mark_dirty(surface);
    m_image = gfx::Image::adoptCairoSurface(surface, 1);
    setNeedsDisplay();
}

void MovieView::clearFrame() {
    m_image = {};
    setNeedsDisplay();
}

void MovieView::setControlsShown(bool shown) {
    m_bar->setHidden(!shown);
}

void MovieView::setPlaying(bool playing) {
    m_button->setImage(playing ? m_pauseIcon : m_playIcon);
}

void MovieView::setTime(double seconds, double duration) {
    m_time->setText(clockText(seconds) + " / " + clockText(duration));
}

void MovieView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (!m_image) return;
    const gfx::Rect b = bounds();
    const gfx::Size s = m_image.size();
    if (s.width <= 0 || s.height <= 0 || b.width() <= 0 || b.height() <= 0) return;
    // The whole picture, as large as it fits, in the middle; the rest stays black.
    const double fit = std::min(b.width() / s.width, b.height() / s.height);
    const double w = s.width * fit, h = s.height * fit;
    ctx.drawImage(m_image, {b.midX() - w / 2, b.midY() - h / 2, w, h});
}

} // namespace media
