// ExplainTextView: a definition rendered from HTML, laid out at the view's width and drawn line by
// line, only the lines meeting the area being drawn (a long definition in a scroll view draws just
// the visible part). Main thread only; held by the pop-up inside its scroll view.
#pragma once

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/UI/View.h"

class ExplainTextView : public ui::View {
public:
    explicit ExplainTextView(const gfx::Rect& frame = gfx::Rect::zero());

    const text::AttributedString& attributedString() const { return m_text; }
    void setAttributedString(text::AttributedString text);
    // The laid-out text at the current width.
    const text::TextLayout& layout() const { return m_layout; }
    // Lays the text out again at the current width (after the frame changed).
    void relayoutText();
    // The size the text needs at `size.width` (whole points).
    gfx::Size sizeThatFits(gfx::Size size) const override;

    void setFrame(const gfx::Rect& frame) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    text::AttributedString m_text;
    text::TextLayout m_layout;
    double m_layoutWidth = -1;
};
