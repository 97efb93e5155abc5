// MovieView: the movie player's view — black, the movie's current picture drawn to fit inside it,
// and, when the player asks for embedded controls, a bar along the bottom with a play/pause button
// and the time played. Main thread only; owned by its player (and the view that shows it).
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Control.h"

#include <functional>
#include <memory>

namespace media {

struct MovieFrame;

class MovieView : public ui::View {
public:
    static constexpr double kControlBarHeight = 30;

    explicit MovieView(const gfx::Rect& frame = gfx::Rect::zero());

    // The picture to draw (copied into an image of its own); none leaves the view black.
    void showFrame(const MovieFrame& frame);
    void clearFrame();
    const gfx::Image& currentImage() const { return m_image; }

    void setControlsShown(bool shown);
    bool controlsShown() const { return !m_bar->isHidden(); }
    void setPlaying(bool playing);
    void setTime(double seconds, double duration);
    // The play/pause button's action.
    std::function<void()> onPlayPause;

    ui::Button& playPauseButton() { return *m_button; }
    ui::Label& timeLabel() { return *m_time; }

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    void layoutSubviews() override;

private:
    gfx::Image m_image;
    std::shared_ptr<ui::View> m_bar;
    std::shared_ptr<ui::Button> m_button;
    std::shared_ptr<ui::Label> m_time;
    gfx::Image m_playIcon, m_pauseIcon;
};

} // namespace media
