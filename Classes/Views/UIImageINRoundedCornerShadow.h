// Image helpers: a black rounded-rectangle image (the loading box's backdrop) and a one-pixel-per-
// point snapshot of a view (for cross-fade and slide animations). Main thread (the snapshot draws
// views); the images are plain values owned by the caller.
#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

namespace ui {
class View;
}

// The rect's size in whole points (truncated; its origin is not used), transparent except a black
// rounded rectangle over all of it with quarter-circle corners of `radius`. Null for an empty size.
gfx::Image roundedCornerImageRect(const gfx::Rect& rect, double radius);

// A picture of the view at the size of its bounds in whole points, one pixel per point, the right
// way up. Null for a view with an empty size.
gfx::Image imageWithUIView(ui::View& view);
