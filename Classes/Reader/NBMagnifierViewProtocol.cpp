/*
 * Maps a touch point from the magnified view's coordinates to the loupe's superview by going
 * through screen coordinates, since the two may live in different windows. It then centres the
 * loupe above that point, clamped sideways to its superview's width.
 */
#include "Classes/Reader/NBMagnifierViewProtocol.h"

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

gfx::Point loupePlacementPoint(const ui::View& loupe, const ui::View* magnified, gfx::Point p) {
    if (!magnified) return p;
    // convertPointTo with nullptr gives window coordinates; adding the window's origin turns them
    // into screen coordinates.
    gfx::Point screen = magnified->convertPointTo(p, nullptr);
    if (const ui::Window* w = magnified->window())
        screen = {screen.x + w->frame().origin.x, screen.y + w->frame().origin.y};
    const ui::View* host = loupe.superview();
    // With no superview, the screen point is returned as it is.
    if (!host) return screen;
    gfx::Point inWindow = screen;
    if (const ui::Window* w = host->window())
        inWindow = {screen.x - w->frame().origin.x, screen.y - w->frame().origin.y};
    return host->convertPointFrom(inWindow, nullptr);
}

void placeLoupe(ui::View& loupe, gfx::Point at, double lift, double growth) {
    const gfx::Size size = loupe.bounds().size;
    gfx::Point centre{at.x, std::floor(at.y - size.height * 0.5 - lift)};
    if (const ui::View* host = loupe.superview()) {
        const gfx::Rect room = host->bounds();
        // The loupe grows at its right edge (its left edge stays), when the room allows it.
        const double reserved = room.width() >= size.width + growth ? growth : 0;
        if (room.width() >= size.width)
            centre.x =
                std::clamp(centre.x, room.minX() + size.width / 2, room.maxX() - size.width / 2 - reserved);
    }
    loupe.setCenter(centre);
}
