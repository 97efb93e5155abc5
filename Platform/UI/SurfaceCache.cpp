/*
 * Hands out a snapshot of a view and takes a new one only when the view, its window's content
 * generation, its bounds or the scale differ from the last take, or after invalidate().
 */
#include "Platform/UI/SurfaceCache.h"

#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

namespace ui {

const gfx::Image& SurfaceCache::surface(View& view, double scale) {
    if (scale <= 0) scale = Screen::mainScreen().scale();
    const Window* window = view.window();
    const std::uint64_t generation = window ? window->contentGeneration() : 0;
    // A view with no window never counts as fresh, so it is snapshotted again on every call.
    const bool fresh = m_valid && window && m_view == &view && m_generation == generation &&
                       m_bounds == view.bounds() && m_scale == scale;
    if (!fresh) {
        // Laying out first may itself change the window; the generation is read after it.
        view.layoutIfNeeded();
        m_image = view.snapshot(scale);
        m_view = &view;
        m_generation = window ? window->contentGeneration() : 0;
        m_bounds = view.bounds();
        m_scale = scale;
        m_valid = true;
        ++m_renders;
    }
    return m_image;
}

} // namespace ui
