// MgView: the magnified content inside the reader's loupe — the magnified view 1.2 times enlarged
// around `translatePoint`, under a glare picture, in a rounded grey-rimmed box. Draws from a
// cached picture of the magnified view. Main thread only; held by its MagnifierView.
#pragma once

#include "Platform/UI/SurfaceCache.h"
#include "Platform/UI/View.h"

#include <memory>

class MgView : public ui::View {
public:
    explicit MgView(const gfx::Rect& frame = gfx::Rect::zero());

    gfx::Point translatePoint() const { return m_translatePoint; }
    void setTranslatePoint(gfx::Point p) { m_translatePoint = p; }
    std::shared_ptr<ui::View> viewToMagnify() const { return m_viewToMagnify.lock(); }
    void setViewToMagnify(std::shared_ptr<ui::View> v);

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    const ui::SurfaceCache& surfaceCache() const { return m_surface; }

private:
    gfx::Point m_translatePoint;
    // Not owned: the magnified view holds the text view that holds the loupe.
    std::weak_ptr<ui::View> m_viewToMagnify;
    ui::SurfaceCache m_surface;
};
