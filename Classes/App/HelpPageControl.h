// HelpPageControl: the help pages' dots, drawn with the application's dot pictures (the current
// page's dot differs) where the platform draws plain dots. Main thread only; owned by
// HelpViewController's view.
#pragma once

#include "Platform/UI/Controls.h"

class HelpPageControl : public ui::PageControl {
public:
    explicit HelpPageControl(const gfx::Rect& frame = gfx::Rect::zero());

    const gfx::Image& selectedIndicatorImage() const { return m_selectedIndicatorImage; }
    const gfx::Image& indicatorImage() const { return m_indicatorImage; }
    // The centre of dot i in the control's coordinates (where the platform puts its dots).
    gfx::Point dotCenter(long i) const;

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    gfx::Image m_selectedIndicatorImage;
    gfx::Image m_indicatorImage;
};
