// ToolBarView: a plain view painted like the tab bar (its background image over a black lower
// half), named as the class of toolbar views built from interface descriptions. Main thread only.
#pragma once

#include "Platform/UI/View.h"

class ToolBarView : public ui::View {
public:
    using ui::View::View;
    // The image the tab bar draws behind its tabs.
    static constexpr const char* kBackgroundImageName = "tabbar_bg.png";
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
};
