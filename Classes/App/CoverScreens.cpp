#include "Classes/App/CoverScreens.h"

#include <algorithm>

namespace {

// The covers' own colours show where a picture is missing, and give the cover's shadow its shape.
const gfx::Color kTopCoverColor = gfx::Color::rgb255(31, 58, 95);
const gfx::Color kBottomCoverColor = gfx::Color::rgb255(238, 235, 226);

} // namespace

CoverViews CoverViews::addTo(ui::View& root) {
    const gfx::Rect b = root.bounds();
    const double seam = std::min(kSeam, b.height());
    CoverViews c;
    c.top = std::make_shared<ui::ImageView>(gfx::Rect{0, 0, b.width(), seam});
    c.top->setImage(gfx::Image::named("help_cover_top").value_or(gfx::Image()));
    c.top->setBackgroundColor(kTopCoverColor);
    c.top->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleBottomMargin);
    c.top->setIdentifier("topCover");
    c.bottom = std::make_shared<ui::ImageView>(gfx::Rect{0, seam, b.width(), b.height() - seam});
    // The paper stretches below its edge line; the width is drawn for the device.
    c.bottom->setImage(gfx::Image::named("help_cover_bottom").value_or(gfx::Image()).stretchable(0, 12));
    c.bottom->setBackgroundColor(kBottomCoverColor);
    c.bottom->setAutoresizingMask(ui::kFlexibleSize);
    c.bottom->setIdentifier("bottomCover");
    root.addSubview(c.top);
    root.addSubview(c.bottom);
    return c;
}

void CoverViews::moveOffScreen() const {
    top->setTransform(gfx::AffineTransform::translation(0, -top->bounds().height()));
    bottom->setTransform(gfx::AffineTransform::translation(0, bottom->bounds().height()));
}

void CoverViews::close() const {
    top->setTransform(gfx::AffineTransform());
    bottom->setTransform(gfx::AffineTransform());
}
