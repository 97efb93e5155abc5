#include "Classes/Views/ToolBarView.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"

void ToolBarView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    ui::View::drawRect(ctx, rect);
    if (auto bg = gfx::Image::named(kBackgroundImageName)) ctx.drawImage(*bg, gfx::Point{0, 0});
    gfx::Rect b = bounds();
    ctx.setFillColor(gfx::Color::black());
    ctx.fillRect({0, b.height() / 2, b.width(), b.height() / 2});
}
