// MagnifierView: the reader's loupe — a frame with a pointer (BgView) around the magnified content
// (MgView), 20 points above the finger, and a badge on its right side with a countdown ring that
// fills while the finger must stay still before phrase mode starts. Main thread only; made by the
// reader, held by the loupe's controller view. The countdown steps are delayed calls keyed by this
// view and die with it.
#pragma once

#include "Classes/Reader/BgView.h"
#include "Classes/Reader/MgView.h"
#include "Classes/Reader/NBMagnifierViewProtocol.h"
#include "Classes/Views/CircleProgressView.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/View.h"

#include <memory>

class MagnifierView : public ui::View, public NBMagnifierViewProtocol {
public:
    static constexpr double kLift = 20;       // from the finger to the pointer's tip
    static constexpr double kBadgeExtra = 42; // the loupe widens by this while the badge shows
    static constexpr double kCountDownDelay = 0.5;
    static constexpr double kCountDownStep = 0.05;

    explicit MagnifierView(const gfx::Rect& frame = gfx::Rect::zero());
    ~MagnifierView() override;

    void setViewToMagnify(std::shared_ptr<ui::View> view) override {
        m_mgView->setViewToMagnify(std::move(view));
    }
    std::shared_ptr<ui::View> viewToMagnify() const override { return m_mgView->viewToMagnify(); }
    void setTouchPoint(gfx::Point point) override;
    gfx::Point touchPoint() const override { return m_touchPoint; }

    int mode() const { return m_mode; }
    // Hides the badge (narrowing the loupe again when it showed), then stores the mode.
    void setMode(int mode);
    // Fills the ring over `seconds` after a 0.5 s pause (the badge appears then); 0 or less: nothing.
    void startCountDown(double seconds);
    void cancelCountDown();
    const std::shared_ptr<ui::ImageView>& modeChangeView() const { return m_modeChangeView; }
    const std::shared_ptr<CircleProgressView>& progressView() const { return m_progressView; }
    double countDownTime() const { return m_countDownTime; }
    const std::shared_ptr<BgView>& bgView() const { return m_bgView; }
    const std::shared_ptr<MgView>& mgView() const { return m_mgView; }

    void setFrame(const gfx::Rect& frame) override;
    void setHidden(bool hidden) override;
    // Redraws the magnified content only.
    void setNeedsDisplay() override;
    // Lays the content inside the frame (less the badge while it shows); returns its rectangle.
    gfx::Rect resizeMgView();

private:
    void doCountDown();
    bool badgeShows() const;

    std::shared_ptr<CircleProgressView> m_progressView;
    double m_countDownTime = 0;
    std::shared_ptr<BgView> m_bgView;
    std::shared_ptr<MgView> m_mgView;
    int m_mode = 0;
    std::shared_ptr<ui::ImageView> m_modeChangeView;
    gfx::Point m_touchPoint;
};
