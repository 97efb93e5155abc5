// BgView: the reader's loupe frame — a stretchable top part and a 30-point bottom strip whose
// middle picture is the pointer to the finger. Main thread only; held by its MagnifierView.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/View.h"

class BgView : public ui::View {
public:
    static constexpr double kBottomHeight = 30;
    static constexpr double kPointerGap = 40;

    BgView();
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    gfx::Image m_imageTop;
    gfx::Image m_imageLeft;
    gfx::Image m_imageRight;
    gfx::Image m_imageMid;
};
