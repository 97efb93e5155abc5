/*
 * Draws one word-book row itself: a cleared background, a faint green wash while highlighted or
 * selected, a border image near the bottom, then the word (moved right after a star for
 * favourites) and a right-aligned look-up count above 1. Each setter stores its state and asks for
 * a redraw, and drawContentView reads that state on the next pass. setFrame widens the drawn view
 * past the bounds so the border image can run past the right edge.
 */
#include "Classes/Dictionary/WordsCellView.h"

#include "Platform/Graphics/Image.h"
#include "Platform/Text/TextDrawing.h"

#include <string>

WordsCellView::WordsCellView(std::string reuseIdentifier)
    : ABTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // The row draws its own highlight (a light green wash), so the platform's blue stays off.
    selectionStyle = ui::TableViewCellSelectionStyle::None;
}

// Built on the first call and then shared by every row; C++ makes this static's one-time
// initialisation thread-safe.
const gfx::Font& WordsCellView::wordFont() {
    static const gfx::Font font("Georgia", 16);
    return font;
}

const gfx::Font& WordsCellView::countFont() {
    static const gfx::Font font("Times New Roman", 15);
    return font;
}

void WordsCellView::setWord(std::shared_ptr<Words> word) {
    m_word = std::move(word);
    setNeedsDisplay();
}

void WordsCellView::setHighlighted(bool highlighted, bool animated) {
    ABTableViewCell::setHighlighted(highlighted, animated);
    // The base class is told every time, but a redraw happens only on a real change, so repeated
    // setHighlighted(true) calls during one touch draw once.
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void WordsCellView::setSelected(bool selected, bool animated) {
    ABTableViewCell::setSelected(selected, animated);
    if (selected == m_selected) return;
    m_selected = selected;
    setNeedsDisplay();
}

void WordsCellView::setFrame(const gfx::Rect& frame) {
    ABTableViewCell::setFrame(frame);
    // The border image runs 2 points past the row's right edge.
    const gfx::Rect b = bounds();
    // Only the width changes: a 320 by 44 bounds gives a 322 by 44 drawn view at the same origin.
    drawnView().setFrame(gfx::Rect(b.origin.x, b.origin.y, b.size.width + 2, b.size.height));
}

void WordsCellView::drawContentView(gfx::Context& ctx, const gfx::Rect& rect) {
    ctx.clearRect(rect);
    // Highlight and selection share one wash, at alpha 0.1 over the cleared rect.
    if (m_highlighted || m_selected) {
        ctx.setFillColor(gfx::Color(0.6, 0.8, 0, 0.1));
        ctx.fillRect(rect);
    }
    // Drawn at a fixed y of 33 and height 2 whatever the row height; a missing image is skipped.
    // It comes before the word check, so rows without a word still get a border.
    if (auto border = gfx::Image::named("cell_border.png")) ctx.drawImage(*border, gfx::Rect(2, 33, 320, 2));
    if (!m_word) return;

    double wordX = kWordX;
    // A favourite flag that is not set reads as false, so the row draws no star.
    if (m_word->hasFav().value_or(false)) {
        if (auto star = gfx::Image::named("wordlist_fav_icon.png")) ctx.drawImage(*star, gfx::Point(11, 9));
        wordX = kFavoriteWordX;
    }
    text::TextStyle wordStyle;
    wordStyle.font = wordFont();
    wordStyle.color = gfx::Color::gray(0.13);
    wordStyle.lineBreakMode = text::LineBreakMode::TruncateTail;
    text::drawText(ctx, m_word->word().value_or(std::string()),
                   gfx::Rect(wordX, 7, 260, bounds().size.height - 14), wordStyle);

    const std::int64_t count = m_word->count().value_or(0);
    // A missing count reads 0, so counts of 0 and 1 draw nothing.
    if (count > 1) {
        text::TextStyle countStyle;
        countStyle.font = countFont();
        countStyle.color = gfx::Color(0, 0.6, 1.0);
        countStyle.alignment = text::TextAlignment::Right;
        countStyle.lineBreakMode = text::LineBreakMode::TruncateTail;
        // The box always ends at kCountRightEdge (302): a plain row gives width 44 starting at
        // 258, a favourite width 35 starting at 267.
        const double width = 70 - wordX;
        text::drawText(ctx, std::to_string(count), gfx::Rect(kCountRightEdge - width, 8, width, 20),
                       countStyle);
    }
}
