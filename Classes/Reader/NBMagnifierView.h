// NBMagnifierView: the plain loupe — a rounded, grey-bordered box that shows the magnified view
// 1.2 times enlarged around the touch point, standing 40 points above the finger. It draws from a
// cached picture of the magnified view (re-rendered only when that view's window has changed),
// so following the finger costs one scaled image draw. Main thread only; held by the loupe's
// controller view.
#pragma once

#include "Classes/Reader/NBMagnifierViewProtocol.h"
#include "Platform/UI/SurfaceCache.h"
#include "Platform/UI/View.h"

#include <memory>

class NBMagnifierView : public ui::View, public NBMagnifierViewProtocol {
public:
    static constexpr double kMagnification = 1.2;
    static constexpr double kLift = 40; // from the finger to the loupe's bottom edge

    explicit NBMagnifierView(const gfx::Rect& frame = gfx::Rect::zero());

    void setViewToMagnify(std::shared_ptr<ui::View> view) override;
    std::shared_ptr<ui::View> viewToMagnify() const override { return m_viewToMagnify.lock(); }
    // Stored rounded down; centres the loupe over it, its bottom edge 40 points above.
    void setTouchPoint(gfx::Point point) override;
    gfx::Point touchPoint() const override { return m_touchPoint; }

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    const ui::SurfaceCache& surfaceCache() const { return m_surface; }

    // Draws `magnified` 1.2 times enlarged with its point `centre` at the middle of `area`, from
    // the cached picture (the loupes' one way of drawing what they magnify).
    static void drawMagnified(gfx::Context& ctx, const gfx::Rect& area, ui::SurfaceCache& surface,
                              ui::View& magnified, gfx::Point centre);

private:
    gfx::Point m_touchPoint;
    // Not owned: the magnified view holds the text view that holds the loupe.
    std::weak_ptr<ui::View> m_viewToMagnify;
    ui::SurfaceCache m_surface;
};
