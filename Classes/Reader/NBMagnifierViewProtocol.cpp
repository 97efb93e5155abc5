#include "Classes/Reader/NBMagnifierViewProtocol.h"

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

gfx::Point loupePlacementPoint(const ui::View& loupe, const ui::View* magnified, gfx::Point p) {
    if (!magnified) return p;
    gfx::Point screen = magnified->convertPointTo(p, nullptr);
    if (const ui::Window* w = magnified->window())
        screen = {screen.x + w->frame().origin.x, screen.y + w->frame().origin.y};
    const ui::View* host = loupe.superview();
    if (!host) return screen;
    gfx::Point inWindow = screen;
    if (const ui::Window* w = host->window())
        inWindow = {screen.x - w->frame().origin.x, screen.y - w->frame().origin.y};
    return host->convertPointFrom(inWindow, nullptr);
}
