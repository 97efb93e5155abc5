/*
 * Keeps the text and one layout of it at the width it was last laid out at; setAttributedString
 * and setFrame both go through relayoutText, which rebuilds the layout only when the width has
 * changed.
 */
#include "Classes/Dictionary/ExplainTextView.h"

#include <cmath>

ExplainTextView::ExplainTextView(const gfx::Rect& frame) : ui::View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void ExplainTextView::setAttributedString(text::AttributedString text) {
    m_text = std::move(text);
    // Forgets the remembered width so that relayoutText rebuilds even when the bounds keep their
    // width, since the old layout belongs to the old text.
    m_layoutWidth = -1;
    relayoutText();
}

void ExplainTextView::relayoutText() {
    const double width = bounds().width();
    if (width == m_layoutWidth) return;
    m_layoutWidth = width;
    // An empty view has nothing to lay out at; a width of 0 would lay the text out unwrapped.
    m_layout = width > 0 ? text::TextLayout(m_text, width) : text::TextLayout();
    setNeedsDisplay();
}

gfx::Size ExplainTextView::sizeThatFits(gfx::Size size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    if (m_text.empty() || width <= 0) return {width, 0};
    const gfx::Size fitted = text::TextLayout::sizeFor(m_text, width);
    return {width, std::ceil(fitted.height)};
}

void ExplainTextView::setFrame(const gfx::Rect& frame) {
    ui::View::setFrame(frame);
    relayoutText();
}

void ExplainTextView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    if (m_text.empty()) return;
    m_layout.draw(ctx, {0, 0}, rect);
}
