// SurfaceCache: a picture of one view (with its subviews) at a scale, kept while the view's window
// shows the same content. It is taken again when the window's content generation has moved, when
// the view's bounds or the scale change, or after invalidate(). A view outside any window is
// taken every time. A loupe that follows the finger reads its magnified view from here instead of
// rendering the view tree on every move. Main thread only; owned by the view that draws from it.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/View.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ui {

class SurfaceCache {
public:
    // The picture of `view` in its bounds at `scale` pixels per point (0: the main screen's).
    const gfx::Image& surface(View& view, double scale = 0);
    void invalidate() { m_valid = false; }
    // Times the picture was taken (tests and benchmarks: a move reuses it).
    std::size_t renderCount() const { return m_renders; }

private:
    gfx::Image m_image;
    const View* m_view = nullptr;
    std::uint64_t m_generation = 0;
    gfx::Rect m_bounds;
    double m_scale = 0;
    bool m_valid = false;
    std::size_t m_renders = 0;
};

} // namespace ui
