/*
 * Builds a dimmed overlay holding three centred children: a white spinner, a bold white label of
 * up to three lines and, behind both, a translucent stretched rounded box. startAnimating shows
 * the spinner with the loading text, showMessage hides only the spinner and replaces the text, and
 * stopAnimating fades the whole overlay. layoutSubviews sizes the box to the text plus the spinner
 * when it is visible, and stacks the spinner above the text inside it.
 */
#include "Classes/Views/LoadingIndicatorView.h"

#include "Classes/Views/UIImageINRoundedCornerShadow.h"
#include "Platform/Foundation/Bundle.h"

#include <cmath>

namespace {

constexpr int kLabelLines = 3;
// The box's picture: a small black rounded square stretched around its middle.
constexpr double kBoxImageSide = 21;
constexpr double kBoxCornerRadius = 8;
// The caps of 10 on each side of the 21-point image leave its middle 1 point to stretch (21 - 2 ×
// 10 = 1).
constexpr int kBoxImageCap = 10;

} // namespace

LoadingIndicatorView::LoadingIndicatorView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::black().withAlpha(0.2));
    const gfx::Rect b = bounds();

    m_indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    m_indicator->setFrame(gfx::centredRect(m_indicator->bounds().size, b).integral());
    m_indicator->setAutoresizingMask(ui::kFlexibleMargins);
    addSubview(m_indicator);

    m_loadingLabel = std::make_shared<ui::Label>();
    m_loadingLabel->setText(fnd::L(kLoadingTextKey));
    m_loadingLabel->setBackgroundColor(gfx::Color::clear());
    m_loadingLabel->setTextColor(gfx::Color::white());
    m_loadingLabel->setFont(gfx::Font::boldSystemFont(14));
    m_loadingLabel->setTextAlignment(text::TextAlignment::Center);
    m_loadingLabel->setNumberOfLines(kLabelLines);
    // Measured within the box width less 20, which leaves the text a margin inside the box.
    gfx::Size labelSize = m_loadingLabel->textRectForBounds({0, 0, kBoxWidth - 20, 120}, kLabelLines).size;
    m_loadingLabel->setFrame(gfx::centredRect(labelSize, b));
    m_loadingLabel->setAutoresizingMask(ui::kFlexibleMargins);
    addSubview(m_loadingLabel);

    gfx::Image box = roundedCornerImageRect({0, 0, kBoxImageSide, kBoxImageSide}, kBoxCornerRadius)
                         .stretchable(kBoxImageCap, kBoxImageCap);
    m_bgView = std::make_shared<ui::ImageView>(box);
    m_bgView->setAlpha(0.7);
    m_bgView->setFrame(gfx::centredRect(m_bgView->bounds().size, b));
    m_bgView->setAutoresizingMask(ui::kFlexibleMargins);
    // Index 0 puts the box behind the spinner and label, which were added before it.
    insertSubview(m_bgView, 0);
}

void LoadingIndicatorView::startAnimating() {
    // Resets the text, since showMessage may have replaced it.
    m_loadingLabel->setText(fnd::L(kLoadingTextKey));
    m_indicator->setAlpha(1);
    setAlpha(1);
    m_indicator->startAnimating();
    // Showing the spinner again changes the box height, so a new layout is needed.
    setNeedsLayout();
}

void LoadingIndicatorView::stopAnimating() {
    setAlpha(0);
    m_indicator->stopAnimating();
}

void LoadingIndicatorView::showMessage(const std::string& message) {
    m_indicator->setAlpha(0);
    m_loadingLabel->setAlpha(1);
    m_loadingLabel->setText(message);
    setNeedsLayout();
}

void LoadingIndicatorView::layoutSubviews() {
    const gfx::Rect b = bounds();
    // 100 is kBoxWidth less 20, so the text wraps as it did when first measured.
    const gfx::Rect text = m_loadingLabel->textRectForBounds({0, 0, 100, 120}, kLabelLines);
    // Without the spinner the text sits alone in the middle of the box.
    const bool spinner = m_indicator->alpha() != 0;
    const double s = spinner ? m_indicator->bounds().height() : 0;
    const double gap = spinner ? 15 : 0;

    // With a text 34 high and a spinner 20 high: 34 + 20 + 20 + 15 = 89. On a 480-high overlay,
    // top = trunc(195.5) = 195, the spinner centre is 220 and the label centre is 220 + 37 = 257.
    // That leaves 15 above the spinner and 10 below the text. Without the spinner the box is the
    // text plus 20, with 10 above and below.
    const double boxHeight = std::trunc(text.height() + s + 20 + gap);
    const double top = std::trunc((b.height() - boxHeight) * 0.5);
    const double centerX = std::floor(b.width() * 0.5);

    m_indicator->setCenter({centerX, std::floor(top + s * 0.5 + gap)});
    m_loadingLabel->setFrame(text.integral());
    m_loadingLabel->setCenter(
        {centerX, m_indicator->center().y + std::floor(s * 0.5 + 10 + text.height() * 0.5)});
    m_bgView->setFrame(gfx::Rect((b.width() - kBoxWidth) * 0.5, top, kBoxWidth, boxHeight).integral());
}
