/*
 * Turns line frames from the superview into one to three widened, rounded blocks and paints them
 * with the selected text redrawn over them. setAttributedString lays the recoloured text out in a
 * content view kept off screen, and setOrigin reads that layout's first baseline, so setOrigin has
 * an effect only after the text is set. drawRect cuts the attachment frames out with an even-odd
 * clip, clips again to the blocks' path, fills with the mode's colour and draws the text shifted
 * by the baseline offset.
 */
#include "Classes/Reader/NBAttributedHighlightView.h"

#include "Classes/Reader/ReaderMainThread.h"
#include "Platform/Graphics/Context.h"

#include <cmath>

namespace {

constexpr double kR = NBAttributedHighlightView::kCornerRadius;

// Example: {10, 20, 50, 16} widens to {8, 18, 54, 20}.
gfx::Rect widened(const gfx::Rect& r) {
    const double o = NBAttributedHighlightView::kBlockOutset;
    return {r.origin.x - o, r.origin.y - o, r.width() + 2 * o, r.height() + 2 * o};
}

// A rounded rectangle that starts at the middle of its left edge and runs clockwise on the screen,
// like every other closed shape of the highlight, so overlapping shapes add up under the winding rule.
void addRoundedBlock(gfx::Context& ctx, const gfx::Rect& r) {
    // A thin block gets a smaller radius (6 points high gives 3), so its arcs never cross.
    const double rad = std::fmin(kR, std::fmin(r.width(), r.height()) / 2);
    ctx.moveTo({r.minX(), r.midY()});
    ctx.addArcToPoint({r.minX(), r.minY()}, {r.midX(), r.minY()}, rad);
    ctx.addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.midY()}, rad);
    ctx.addArcToPoint({r.maxX(), r.maxY()}, {r.midX(), r.maxY()}, rad);
    ctx.addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.midY()}, rad);
    ctx.closePath();
}

// A kR square with its top-left corner at (x, y) that fills one rounded corner back in.
void addSquare(gfx::Context& ctx, double x, double y) {
    ctx.moveTo({x, y});
    ctx.lineTo({x + kR, y});
    ctx.lineTo({x + kR, y + kR});
    ctx.lineTo({x, y + kR});
    ctx.closePath();
}

// Fills the concave corner at `c` between an edge leaving along `a` and one leaving along `b`
// with a quarter-circle fillet; the shape lies outside both blocks.
void addFillet(gfx::Context& ctx, gfx::Point c, gfx::Point a, gfx::Point b) {
    ctx.moveTo({c.x + a.x * kR, c.y + a.y * kR});
    ctx.addArcToPoint(c, {c.x + b.x * kR, c.y + b.y * kR}, kR);
    ctx.lineTo(c);
    ctx.closePath();
}

} // namespace

// The word colour is copied from the initial background colour, which is declared earlier and so
// already set; a later setHighlightBgColor leaves the word colour as it was.
NBAttributedHighlightView::NBAttributedHighlightView(const gfx::Rect& frame)
    : ui::View(frame), m_bgColor(gfx::Color::rgb255(5, 140, 245)), m_textColor(gfx::Color::white()),
      m_idiomColor(gfx::Color::rgb255(153, 204, 0)), m_wordColor(m_bgColor) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
}

gfx::Color NBAttributedHighlightView::blockColor() const {
    switch (m_mode) {
    case NBSelectionMode::Phrase:
        return m_idiomColor;
    case NBSelectionMode::Word:
        return m_wordColor;
    default:
        return m_bgColor;
    }
}

void NBAttributedHighlightView::setSelectionMode(NBSelectionMode mode) {
    m_mode = mode;
    setNeedsDisplay();
}

const std::shared_ptr<ui::AttributedTextContentView>& NBAttributedHighlightView::contentView() {
    if (!m_contentView) {
        m_contentView = std::make_shared<ui::AttributedTextContentView>(bounds());
        m_contentView->setUserInteractionEnabled(false);
        m_contentView->setBackgroundColor(gfx::Color::clear());
        m_invisibleView = std::make_shared<ui::View>(frame());
        m_invisibleView->addSubview(m_contentView);
    }
    return m_contentView;
}

void NBAttributedHighlightView::setAttributedString(const std::optional<text::AttributedString>& given) {
    requireMainThread("NBAttributedHighlightView");
    // Compared with the text as handed in, not with m_text, which carries the highlight colour; so
    // a new setHighlightTextColor shows only with the next different text.
    if (given == m_given) return;
    m_given = given;
    if (!given) {
        m_text.reset();
        contentView()->setAttributedString({});
        setNeedsDisplay();
        return;
    }
    text::AttributedString white = *given;
    // Every run from 0 to the end gets the highlight text colour, whatever colour it had.
    white.setColor({0, white.length()}, m_textColor);
    m_text = std::move(white);
    contentView()->setAttributedString(*m_text);
    setNeedsDisplay();
}

void NBAttributedHighlightView::setOrigin(gfx::Point origin) {
    const auto& content = contentView();
    const auto& lines = content->layoutFrame().lines();
    // With no laid-out lines (no text yet), the offset goes back to zero and nothing is redrawn.
    if (lines.empty()) {
        m_baseLineOffset = {0, 0};
        return;
    }
    const gfx::Point first = content->baselineOrigin(lines.front());
    // Example: origin (12, 30) and a first baseline at (10, 24) give an offset of (2, 6).
    m_baseLineOffset = {origin.x - first.x, origin.y - first.y};
    setNeedsDisplay();
}

double NBAttributedHighlightView::getOriginX() {
    return contentView()->edgeInsets().left;
}

double NBAttributedHighlightView::getMaxWidth() {
    const gfx::EdgeInsets in = contentView()->edgeInsets();
    return frame().width() - in.left - in.right;
}

gfx::Rect NBAttributedHighlightView::convertFirstRect(const gfx::Rect& rect, double minYOfNextLine,
                                                      bool isLineFrame) {
    const double x = isLineFrame ? getOriginX() : rect.minX();
    // A whole line spans the text area; otherwise the block runs from the frame's left edge to the
    // area's right edge: minX 50 with origin 10 and width 300 gives 260, ending at 310. The height
    // reaches the next line's top, so no gap is left.
    const double width = isLineFrame ? getMaxWidth() : getMaxWidth() - rect.minX() + getOriginX();
    return {x, rect.minY(), width, minYOfNextLine - rect.minY()};
}

gfx::Rect NBAttributedHighlightView::convertLastRect(const gfx::Rect& rect, bool isLineFrame) {
    const double x = getOriginX();
    // A partial last line runs from the text area's left edge to the frame's right edge.
    const double width = isLineFrame ? getMaxWidth() : rect.maxX() - x;
    return {x, rect.minY(), width, rect.height()};
}

void NBAttributedHighlightView::setHighlightedFrames(const std::vector<gfx::Rect>& given,
                                                     const std::vector<bool>& givenFlags) {
    requireMainThread("NBAttributedHighlightView");
    // A range whose glyphs have no frame gives a null rectangle: it has no place to be drawn, and
    // converting or joining it would spread infinities through the blocks.
    std::vector<gfx::Rect> frames;
    std::vector<bool> flags;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].isNull()) continue;
        frames.push_back(convertRectFrom(given[i], superview()).integral());
        // A missing flag counts as a partial line.
        flags.push_back(i < givenFlags.size() && givenFlags[i]);
    }
    m_blocks.clear();
    m_highlightedRect = gfx::Rect::zero();
    const std::size_t n = frames.size();
    if (n == 1) {
        m_highlightedRect = frames[0];
        m_blocks = {widened(frames[0])};
    } else if (n == 2) {
        const gfx::Rect first = convertFirstRect(frames[0], frames[1].minY(), flags[0]);
        const gfx::Rect last = convertLastRect(frames[1], flags[1]);
        m_highlightedRect = first.unionWith(last);
        m_blocks = {widened(first), widened(last)};
    } else if (n > 2) {
        // Frames between the second and the last add no shape of their own: the middle block spans
        // the full text width from the second frame's top to the last frame's top.
        const double s = frames[1].minY();
        const double e = frames.back().minY();
        const gfx::Rect first = convertFirstRect(frames[0], s, flags[0]);
        const gfx::Rect middle{getOriginX(), s, getMaxWidth(), e - s};
        const gfx::Rect last = convertLastRect(frames.back(), flags.back());
        // highlightedRect uses the blocks before widening. With no frames it stays zero and the
        // blocks stay empty, so drawRect draws nothing.
        m_highlightedRect = first.unionWith(middle).unionWith(last);
        m_blocks = {widened(first), widened(middle), widened(last)};
    }
    setNeedsDisplay();
}

void NBAttributedHighlightView::setUncoveredFrames(const std::vector<gfx::Rect>& frames) {
    requireMainThread("NBAttributedHighlightView");
    m_uncovered.clear();
    for (const gfx::Rect& f : frames)
        if (!f.isNull() && f.width() > 0 && f.height() > 0)
            m_uncovered.push_back(convertRectFrom(f, superview()));
    setNeedsDisplay();
}

void NBAttributedHighlightView::setFrame(const gfx::Rect& f) {
    const double o = kBlockOutset;
    // Example: {0, 100, 320, 40} becomes {0, 98, 320, 44}, which leaves room for the blocks'
    // 2-point outset.
    ui::View::setFrame({f.origin.x, f.origin.y - o, f.width(), f.height() + 2 * o});
    if (m_invisibleView) m_invisibleView->setFrame(frame());
    setNeedsDisplay();
}

void NBAttributedHighlightView::drawHighlightedBgPath(gfx::Context& ctx) {
    ctx.beginPath();
    for (const gfx::Rect& b : m_blocks)
        if (b.width() > 0 && b.height() > 0) addRoundedBlock(ctx, b);
    // Blocks, fillets and squares form one path, which drawRect turns into the clip for both the
    // fill and the text.
    drawIntersections(ctx);
}

void NBAttributedHighlightView::drawIntersections(gfx::Context& ctx) {
    // Only neighbours meet: the first block with the second, and the second with the third.
    if (m_blocks.size() >= 2) drawIntersectionsArc(ctx, m_blocks[0], m_blocks[1]);
    if (m_blocks.size() >= 3) drawIntersectionsArc(ctx, m_blocks[1], m_blocks[2]);
}

void NBAttributedHighlightView::drawIntersectionsArc(gfx::Context& ctx, const gfx::Rect& u,
                                                     const gfx::Rect& d) {
    const gfx::Rect i = u.intersection(d);
    if (i.isNull()) return;
    // A fillet goes into each concave corner where one block stands out past the overlap by more
    // than the radius. Example: a first line from x = 48 over a middle block from x = 8 gives 40 >
    // 4, so a fillet sits at the overlap's top-left corner.
    if (i.minX() - d.minX() > kR) addFillet(ctx, {i.minX(), i.minY()}, {-1, 0}, {0, -1});
    if (d.maxX() - i.maxX() > kR) addFillet(ctx, {i.maxX(), i.minY()}, {1, 0}, {0, -1});
    if (i.minX() - u.minX() > kR) addFillet(ctx, {i.minX(), i.maxY()}, {-1, 0}, {0, 1});
    if (u.maxX() - i.maxX() > kR) addFillet(ctx, {i.maxX(), i.maxY()}, {1, 0}, {0, 1});
    // Where an edge runs on from one block into the next (the same x), both corners are squared
    // off: two rounded corners meeting there would leave a notch in the edge.
    if (d.maxX() <= u.maxX()) addSquare(ctx, d.maxX() - kR, d.minY());
    if (d.minX() >= u.minX()) addSquare(ctx, d.minX(), d.minY());
    if (u.minX() >= d.minX()) addSquare(ctx, u.minX(), u.maxY() - kR);
    if (u.maxX() <= d.maxX()) addSquare(ctx, u.maxX() - kR, u.maxY() - kR);
}

void NBAttributedHighlightView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    if (m_blocks.empty()) return;
    ctx.save();
    if (!m_uncovered.empty()) {
        // The attachments' frames are holes in the bounds: attachments never overlap one another,
        // so under the even-odd rule each of them lies outside the clip.
        ctx.beginPath();
        ctx.addRect(bounds().unionWith(rect));
        for (const gfx::Rect& hole : m_uncovered)
            ctx.addRect(hole);
        ctx.clip(gfx::FillRule::EvenOdd);
    }
    drawHighlightedBgPath(ctx);
    ctx.clip();
    ctx.setFillColor(blockColor());
    // Filling the whole dirty rectangle colours only what the clips leave: the blocks less the
    // attachments.
    ctx.fillRect(rect);
    if (m_contentView && m_text) {
        ctx.translate(m_baseLineOffset.x, m_baseLineOffset.y);
        // Moves the dirty rectangle back by the offset into the content view's own coordinates.
        const gfx::Rect visible = rect.offsetBy(-m_baseLineOffset.x, -m_baseLineOffset.y);
        m_contentView->drawRect(ctx, visible);
    }
    ctx.restore();
}
