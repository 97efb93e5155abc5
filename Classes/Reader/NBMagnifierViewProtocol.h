// NBMagnifierViewProtocol: what the reader's text view needs of a loupe view — the view it
// magnifies and the touch point (in that view's coordinates) to show at the loupe's centre. A loupe
// is a ui::View that also adopts this interface; the text view reaches the view through
// std::dynamic_pointer_cast. Main thread only.
#pragma once

#include "Platform/Graphics/Geometry.h"

#include <memory>

namespace ui {
class View;
}

class NBMagnifierViewProtocol {
public:
    virtual ~NBMagnifierViewProtocol() = default;
    virtual void setViewToMagnify(std::shared_ptr<ui::View> view) = 0;
    virtual std::shared_ptr<ui::View> viewToMagnify() const = 0;
    virtual void setTouchPoint(gfx::Point point) = 0;
    virtual gfx::Point touchPoint() const = 0;
};

// Where a loupe stands for a touch point given in the magnified view's coordinates: the same place
// on the screen, in the coordinates of the loupe's superview (the loupe lives in a window of its
// own, which need not line up with the magnified view).
gfx::Point loupePlacementPoint(const ui::View& loupe, const ui::View* magnified, gfx::Point touchPoint);

// Centres the loupe `lift` points above `at` (a point from loupePlacementPoint), moved sideways no
// more than it takes to keep the whole loupe inside its superview's width: near the screen's left or
// right edge it stays on screen, still showing what lies under the finger. It always stands above the
// finger, never over it. `growth` is how much wider the loupe is about to become at its right edge
// while it stands there: it is kept inside with that width too.
void placeLoupe(ui::View& loupe, gfx::Point at, double lift, double growth = 0);
