/*
 * Lays out an attributed string inside edge insets and wraps it in a scroll view sized to the
 * result. The content view caches one text layout, made lazily at its width less the insets, and
 * drops it whenever text, insets or width change; drawing, geometry queries and custom-view
 * placement all read that cached layout, shifting its coordinates by the left and top insets. The
 * scroll view keeps the content view at its own width and sets the content size to the laid-out
 * height.
 */
#include "Platform/UI/AttributedTextView.h"

#include "Platform/Graphics/Context.h"

#include <cmath>

namespace ui {

AttributedTextContentView::AttributedTextContentView(const gfx::Rect& frame) : View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void AttributedTextContentView::setAttributedString(const text::AttributedString& text) {
    if (text == m_text) return;
    m_text = text;
    invalidateLayout();
}

void AttributedTextContentView::setEdgeInsets(gfx::EdgeInsets insets) {
    if (insets == m_insets) return;
    m_insets = insets;
    invalidateLayout();
}

// Also marks custom views for re-placement, since attachment and link frames come from the layout
// being discarded.
void AttributedTextContentView::invalidateLayout() {
    m_layout.reset();
    m_customViewsPlaced = false;
    setNeedsLayout();
    setNeedsDisplay();
}

const text::TextLayout& AttributedTextContentView::layoutFrame() const {
    if (!m_layout) {
        // Width is floored at 1 so narrow views still lay out: bounds 10 wide with insets 8 and 8
        // give a width of 1, not -6.
        const double width = std::fmax(1.0, bounds().width() - m_insets.left - m_insets.right);
        m_layout.emplace(m_text, width);
        ++m_layoutCount;
    }
    return *m_layout;
}

gfx::Rect AttributedTextContentView::lineFrame(const text::TextLine& line) const {
    return line.frame().offsetBy(m_insets.left, m_insets.top);
}

gfx::Rect AttributedTextContentView::glyphFrame(const text::TextLine& line, std::size_t glyph) const {
    const gfx::Rect r = line.glyphFrame(glyph);
    // A null glyph frame stays null so callers can still test it with isNull().
    return r.isNull() ? r : r.offsetBy(m_insets.left, m_insets.top);
}

gfx::Point AttributedTextContentView::baselineOrigin(const text::TextLine& line) const {
    const gfx::Point p = line.baselineOrigin();
    return {p.x + m_insets.left, p.y + m_insets.top};
}

// Works on a fresh measurement and leaves the cached layout alone; the height is rounded up, e.g.
// text 40.2 high with insets 8 and 8 gives 57.
gfx::Size AttributedTextContentView::suggestedFrameSize(double width) const {
    const gfx::Size s =
        text::TextLayout::sizeFor(m_text, std::fmax(1.0, width - m_insets.left - m_insets.right));
    return {width, std::ceil(s.height + m_insets.top + m_insets.bottom)};
}

void AttributedTextContentView::setFrame(const gfx::Rect& frame) {
    View::setFrame(frame);
}

void AttributedTextContentView::setBounds(const gfx::Rect& b) {
    const double oldWidth = bounds().width();
    View::setBounds(b);
    // Only a width change re-lays the text; a height change keeps the cached layout and
    // layoutCount().
    if (bounds().width() != oldWidth) invalidateLayout();
}

void AttributedTextContentView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    // The dirty rect is shifted into layout coordinates to match the layout drawn at the inset
    // origin.
    layoutFrame().draw(ctx, layoutOrigin(), rect.offsetBy(-m_insets.left, -m_insets.top));
}

void AttributedTextContentView::setDelegate(std::weak_ptr<AttributedTextContentViewDelegate> d) {
    m_delegate = std::move(d);
    m_customViewsPlaced = false;
    setNeedsLayout();
}

void AttributedTextContentView::layoutSubviews() {
    placeCustomViews();
}

// Runs at most once per invalidation; every view from the previous pass is removed first, so views
// are never stacked twice and no delegate means no custom views.
void AttributedTextContentView::placeCustomViews() {
    if (m_customViewsPlaced) return;
    m_customViewsPlaced = true;
    for (auto& v : m_customViews)
        v->removeFromSuperview();
    m_customViews.clear();
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    const text::TextLayout& layout = layoutFrame();
    for (const text::AttachmentPlacement& a : layout.attachments()) {
        const gfx::Rect frame = a.frame.offsetBy(m_insets.left, m_insets.top);
        if (auto v = delegate->viewForAttachment(*this, a, frame)) {
            v->setFrame(frame);
            addSubview(v);
            m_customViews.push_back(std::move(v));
        }
    }
    // One view per line part of each link run.
    const auto& runs = m_text.runs();
    for (const auto& run : runs) {
        if (!run.attributes.link) continue;
        // A link wrapped over several lines yields one rect, and so one view, per line; null rects
        // are skipped.
        for (const gfx::Rect& r : layout.rectsForRange(run.range)) {
            if (r.isNull()) continue;
            const gfx::Rect frame = r.offsetBy(m_insets.left, m_insets.top);
            if (auto v = delegate->viewForLink(*this, *run.attributes.link, frame)) {
                v->setFrame(frame);
                addSubview(v);
                m_customViews.push_back(std::move(v));
            }
        }
    }
}

AttributedTextView::AttributedTextView(const gfx::Rect& frame) : ScrollView(frame) {
    // The content starts at the scroll view's width with zero height; fitContent() gives it its
    // real height.
    m_content = std::make_shared<AttributedTextContentView>(gfx::Rect(0, 0, frame.width(), 0));
    addSubview(m_content);
    alwaysBounceVertical = true;
}

void AttributedTextView::setAttributedString(const text::AttributedString& text) {
    m_content->setAttributedString(text);
    fitContent();
}

void AttributedTextView::fitContent() {
    const double width = bounds().width();
    const gfx::EdgeInsets in = m_content->edgeInsets();
    // Width first: the layout that sizes the content is then the one the content view keeps.
    if (m_content->bounds().width() != width)
        m_content->setFrame({0, 0, width, m_content->bounds().height()});
    // Reading layoutFrame() after the width is set means the height comes from the layout at the
    // final width, e.g. 100.3 high text with insets 10 and 10 gives 121.
    const double h = std::ceil(m_content->layoutFrame().size().height + in.top + in.bottom);
    m_content->setFrame({0, 0, width, h});
    setContentSize({width, h});
}

void AttributedTextView::setBounds(const gfx::Rect& b) {
    const double oldWidth = bounds().width();
    ScrollView::setBounds(b);
    // Only a width change alters the text's height, so scrolling size is refit just then.
    if (bounds().width() != oldWidth) fitContent();
}

void AttributedTextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // New insets or text set on the content view directly change the height to scroll over.
    fitContent();
}

} // namespace ui
