#include "Classes/Views/ToolBarView.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Image.h"

#include <algorithm>

void ToolBarView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    ui::View::drawRect(ctx, rect);
    gfx::Rect b = bounds();
    // The tab bar's art is a phone's width: stretched across the bar, so that a wider screen's bar
    // is drawn the whole way (its height stays the picture's own).
    if (auto bg = gfx::Image::named(kBackgroundImageName))
        ctx.drawImage(*bg, gfx::Rect{0, 0, std::max(b.width(), bg->size().width), bg->size().height});
    ctx.setFillColor(gfx::Color::black());
    ctx.fillRect({0, b.height() / 2, b.width(), b.height() / 2});
}
