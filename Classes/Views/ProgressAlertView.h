// ProgressAlertView: the platform alert carrying a progress bar, an activity indicator or both,
// switchable while shown (long imports). Main thread only; while shown the alert keeps itself
// alive, its owner keeps a reference to update it.
#pragma once

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"

#include <memory>
#include <optional>
#include <string>

class ProgressAlertView : public ui::AlertView {
public:
    // The message gets two empty lines below it, the room where the bar goes.
    ProgressAlertView(const std::string& title, const std::string& message,
                      std::weak_ptr<ui::AlertViewDelegate> delegate,
                      std::optional<std::string> cancelButtonTitle, bool haveProgressBar, bool haveIndicator);

    void showWithIndicatorFirst();
    void showWithProgressBarFirst();
    // Stops the indicator (it hides itself) and shows the bar.
    void switchToProgressBar();
    // Shows and starts the indicator, hides the bar.
    void switchToIndicator();
    // 0..1; without a bar nothing is set and 0 is read.
    void setProgress(double progress);
    double progress() const;

    // Null when not requested.
    const std::shared_ptr<ui::ProgressView>& progressView() const { return m_progressView; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicator() const { return m_indicator; }
    bool canCancel() const { return m_canCancel; }

    // After the platform's layout: the bar under the lowest text, the indicator just below it;
    // the buttons move down by extraRoom().
    void layoutSubviews() override;
    // The platform's size plus extraRoom().
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    // Where the bar goes (rounded outward), and how far the platform's buttons must move down so
    // that bar and indicator stay clear of them: the platform alert starts its buttons 12 points
    // under the message, closer than the bar and indicator reach.
    gfx::Rect barRect() const;
    double extraRoom() const;

    std::shared_ptr<ui::ProgressView> m_progressView;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicator;
    bool m_canCancel = false;
};

// The frame of the lowest text of an alert: its direct label subviews and the texts the platform
// alert draws itself; only text ending below y = 0 counts. The zero rectangle when there is none.
gfx::Rect lowestTextFrameOfAlert(const ui::AlertView& alert);
