/*
 * Draws the list's load-more row by hand: a bottom border, a highlight band when highlighted or
 * selected, and a centred one-line bold title. A spinner subview takes the title's place while
 * loading. Each setter calls setNeedsDisplay only when something changed, and drawContentView
 * redraws from the current fields. isLoading reads the spinner itself, so startLoading and
 * stopLoading decide whether the next redraw shows the title.
 */
#include "Classes/Storylets/LoadMoreCellView.h"

#include "Classes/Storylets/NewsCellView.h"
#include "Platform/Text/TextDrawing.h"

#include <cmath>

namespace {

const gfx::Font& titleFont() {
    // Made once, on first use, and shared by every load-more row.
    static const gfx::Font font = gfx::Font::named("Georgia-Bold", 18);
    return font;
}

} // namespace

LoadMoreCellView::LoadMoreCellView(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ABTableViewCell(style, std::move(reuseIdentifier)) {
    m_activityIndicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    // With hidesWhenStopped set, stopLoading also hides the spinner, so the title returns on the
    // next redraw without a further call.
    m_activityIndicator->hidesWhenStopped = true;
    m_activityIndicator->setHidden(true);
    m_activityIndicator->setCenter(gfx::Point(kSpinnerCenterX, kSpinnerCenterY));
    addSubview(m_activityIndicator);
}

void LoadMoreCellView::setTitle(std::string title) {
    // An unchanged title skips the redraw; cellForRow sets the same title on every reuse.
    if (title == m_title) return;
    m_title = std::move(title);
    setNeedsDisplay();
}

void LoadMoreCellView::startLoading() {
    m_activityIndicator->startAnimating();
    setNeedsDisplay();
}

void LoadMoreCellView::stopLoading() {
    m_activityIndicator->stopAnimating();
    setNeedsDisplay();
}

void LoadMoreCellView::setHighlighted(bool highlighted, bool) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void LoadMoreCellView::setSelected(bool selected, bool) {
    if (selected == m_selected) return;
    m_selected = selected;
    setNeedsDisplay();
}

void LoadMoreCellView::drawContentView(gfx::Context& ctx, const gfx::Rect& rect) {
    ctx.clearRect(rect);
    if (highlightedMode()) {
        ctx.setFillColor(NewsCellView::highlightColor());
        ctx.fillRect(gfx::Rect(rect.origin.x, 2, rect.width(), 73));
    }
    if (const auto& border = NewsCellView::borderImage()) ctx.drawImage(*border, gfx::Rect(0, 76, 320, 2));
    // While the spinner turns, the title is left out, so the two never overlap at the row's
    // centre.
    if (isLoading()) return;
    text::TextStyle style;
    style.font = titleFont();
    style.color = gfx::Color(0.13, 0.13, 0.13, 1.0);
    style.lineBreakMode = text::LineBreakMode::TruncateTail;
    style.numberOfLines = 1;
    const gfx::Size size = text::measureText(m_title, style, {280, text::kUnlimited});
    // Centres the title on x 160. A title measured 121 wide starts at floor(160 - 60.5) = 99. The
    // measure caps the width at 280, so x never falls below 20.
    const double x = std::floor(160 - size.width / 2);
    text::drawText(ctx, m_title, gfx::Rect(x, 28, size.width, size.height), style);
}
