// CircleProgressView: a small round progress pie (download progress of a storylet row, the
// magnifier's countdown) that can also spin when the amount is unknown. Main thread only; held by
// its superview. The pending spin step holds the view weakly and dies with it.
#pragma once

#include "Platform/UI/View.h"

#include <utility>

class CircleProgressView : public ui::View {
public:
    static constexpr double kSide = 24;
    static constexpr double kSpinInterval = 0.05;
    static constexpr double kSpinStep = 0.05;

    // 24 x 24 at the origin, not opaque.
    CircleProgressView();
    ~CircleProgressView() override;

    double progress() const { return m_progress; }
    // 0..1 (outside values are brought into it); redraws.
    void setProgress(double progress);
    bool indeterminateMode() const { return m_indeterminate; }
    // Spinning moves a quarter wedge round by one step every interval until switched off.
    void setIndeterminateMode(bool spinning);

    // The filled wedge's start and end angles (radians from +x towards +y, drawn with increasing
    // angle, clockwise on the screen); equal when nothing is filled.
    std::pair<double, double> wedgeAngles() const;

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    void scheduleSpinStep();
    void spinStep();

    double m_progress = 0;
    bool m_indeterminate = false;
};
