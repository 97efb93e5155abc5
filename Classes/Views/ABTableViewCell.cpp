/*
 * Joins a drawn view to its cell. The cell adds the view on itself, resizes it to its bounds on
 * each setFrame and marks it on setNeedsDisplay. The view's drawRect calls back into the cell's
 * drawContentView.
 */
#include "Classes/Views/ABTableViewCell.h"

void ABTableViewCellView::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
    // Draws only when its direct superview is an ABTableViewCell; anywhere else it draws nothing.
    if (auto* cell = dynamic_cast<ABTableViewCell*>(superview())) cell->drawContentView(ctx, rect);
}

ABTableViewCell::ABTableViewCell(ui::TableViewCellStyle, std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    contentView().setBackgroundColor(gfx::Color::clear());
    // Starts as an empty rect; setFrame later gives it the cell's bounds.
    m_contentView = std::make_shared<ABTableViewCellView>(gfx::Rect::zero());
    m_contentView->setOpaque(true);
    m_contentView->setBackgroundColor(gfx::Color::clear());
    // On the cell itself, above the platform content view, so the drawing is never covered.
    addSubview(m_contentView);
    setBackgroundColor(gfx::Color::clear());
}

void ABTableViewCell::setFrame(const gfx::Rect& frame) {
    ui::TableViewCell::setFrame(frame);
    // The pointer is tested so a frame change before the drawn view exists only moves the cell.
    if (m_contentView) m_contentView->setFrame(bounds());
}

void ABTableViewCell::setNeedsDisplay() {
    ui::TableViewCell::setNeedsDisplay();
    if (m_contentView) m_contentView->setNeedsDisplay();
}

// The base draws nothing, so a cell that does not override this shows a blank row.
void ABTableViewCell::drawContentView(gfx::Context&, const gfx::Rect&) {}
