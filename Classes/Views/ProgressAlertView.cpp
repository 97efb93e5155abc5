/*
 * Builds a platform alert that carries an optional progress bar and an optional activity indicator
 * below its lowest text. The constructor pads the message with two line breaks and adds the
 * requested controls, and the switch methods choose which of them is visible. At layout, barRect
 * places the bar from lowestTextFrameOfAlert and puts the indicator 10 points below the bar's
 * middle. extraRoom gives how far the platform's buttons must move down, and sizeThatFits adds
 * that same amount so the alert grows to match.
 */
#include "Classes/Views/ProgressAlertView.h"

#include <algorithm>
#include <cmath>

ProgressAlertView::ProgressAlertView(const std::string& title, const std::string& message,
                                     std::weak_ptr<ui::AlertViewDelegate> delegate,
                                     std::optional<std::string> cancelButtonTitle, bool haveProgressBar,
                                     bool haveIndicator)
    : ui::AlertView(title, message + "\n\n", std::move(delegate), cancelButtonTitle) {
    if (haveProgressBar) {
        m_progressView = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Bar);
        // A provisional frame using the bar's own height; layoutSubviews replaces it with barRect
        // once the alert has bounds.
        m_progressView->setFrame({12, 15, 260, m_progressView->bounds().height()});
        addSubview(m_progressView);
    }
    if (haveIndicator) {
        m_indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
        m_indicator->setContentMode(ui::ContentMode::Center);
        m_indicator->hidesWhenStopped = true;
        m_indicator->setHidden(false);
        addSubview(m_indicator);
    }
    // Only whether a cancel title was given counts, not its text; barRect picks the bar's height
    // from this.
    m_canCancel = cancelButtonTitle.has_value();
}

void ProgressAlertView::showWithIndicatorFirst() {
    switchToIndicator();
    show();
}

void ProgressAlertView::showWithProgressBarFirst() {
    switchToProgressBar();
    show();
}

void ProgressAlertView::switchToProgressBar() {
    if (m_indicator) {
        m_indicator->stopAnimating();
        // Also when it never ran: the platform's indicator only hides itself on a real stop.
        if (m_indicator->hidesWhenStopped) m_indicator->setHidden(true);
    }
    if (m_progressView) m_progressView->setHidden(false);
}

void ProgressAlertView::switchToIndicator() {
    if (m_indicator) {
        m_indicator->setHidden(false);
        m_indicator->startAnimating();
    }
    if (m_progressView) m_progressView->setHidden(true);
}

void ProgressAlertView::setProgress(double progress) {
    if (m_progressView) m_progressView->setProgress(progress);
}

double ProgressAlertView::progress() const {
    return m_progressView ? m_progressView->progress() : 0;
}

gfx::Rect ProgressAlertView::barRect() const {
    const gfx::Rect text = lowestTextFrameOfAlert(*this);
    const double bottom = text.maxY();
    const double barHeight = m_progressView ? m_progressView->bounds().height() : 0;
    // With a cancel button the bar sits in the padded lines' middle, clear of the button row.
    const double y = m_canCancel ? bottom - barHeight * 0.5 : bottom + barHeight;
    // Without a cancel button, a text bottom of 80 and a 9-point bar give y = 89; with one, y =
    // 75.5, which integral widens to whole points.
    return gfx::Rect(text.minX(), y, text.width(), barHeight).integral();
}

double ProgressAlertView::extraRoom() const {
    const gfx::Rect message = messageFrame();
    // Without a message frame there is nothing to measure against, so the buttons stay where the
    // platform put them.
    if (message.isNull()) return 0;
    const gfx::Rect bar = barRect();
    double lowest = bar.maxY();
    // The indicator's bottom: its centre is 10 points under the bar's middle, as layoutSubviews
    // places it.
    if (m_indicator) lowest = std::max(lowest, bar.midY() + 10 + m_indicator->bounds().height() * 0.5);
    constexpr double kPlatformGapUnderMessage = 12;
    constexpr double kGapAboveButtons = 10;
    // E.g. lowest 100 and message bottom 70 give ceil(100 + 10 - 82) = 28 points; a negative
    // result becomes 0, so buttons never move up.
    return std::max(0.0, std::ceil(lowest + kGapAboveButtons - (message.maxY() + kPlatformGapUnderMessage)));
}

gfx::Size ProgressAlertView::sizeThatFits(gfx::Size size) const {
    gfx::Size s = ui::AlertView::sizeThatFits(size);
    s.height += extraRoom();
    return s;
}

void ProgressAlertView::layoutSubviews() {
    ui::AlertView::layoutSubviews();
    // Before the alert is sized there is no text frame to place controls against.
    if (bounds().isZero()) return;
    const gfx::Rect bar = barRect();
    if (m_progressView) m_progressView->setFrame(bar);
    if (m_indicator) {
        m_indicator->setCenter({bar.midX(), bar.midY() + 10});
        m_indicator->setFrame(m_indicator->frame().integral());
    }
    // The same amount sizeThatFits added to the height, so the moved buttons still fit inside the
    // alert.
    if (const double room = extraRoom(); room > 0)
        for (long i = 0; i < numberOfButtons(); ++i)
            if (auto b = buttonAtIndex(i)) b->setFrame(b->frame().offsetBy(0, room));
}

// Ties keep the first frame found, because a later frame replaces the current one only when its
// bottom is strictly lower; labels are checked before title and message.
gfx::Rect lowestTextFrameOfAlert(const ui::AlertView& alert) {
    gfx::Rect lowest = gfx::Rect::zero();
    auto consider = [&lowest](const gfx::Rect& r) {
        if (r.isNull() || r.maxY() <= 0) return;
        if (lowest.isZero() || r.maxY() > lowest.maxY()) lowest = r;
    };
    for (const auto& v : alert.subviews())
        if (dynamic_cast<const ui::Label*>(v.get())) consider(v->frame());
    consider(alert.titleFrame());
    consider(alert.messageFrame());
    return lowest;
}
