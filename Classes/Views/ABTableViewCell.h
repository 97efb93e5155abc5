// ABTableViewCell: a table cell whose whole content is drawn in one view by the subclass's
// drawContentView, which keeps scrolling long lists cheap (one drawing per row, no subviews).
// Main thread only; the table owns its cells, a cell owns its drawn view.
#pragma once

#include "Platform/Graphics/Context.h"
#include "Platform/UI/TableView.h"

#include <memory>
#include <string>

// The drawn view: hands its drawing to the cell it sits in.
class ABTableViewCellView : public ui::View {
public:
    using ui::View::View;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
};

class ABTableViewCell : public ui::TableViewCell {
public:
    // The style is not passed on: every drawn row starts from the default cell.
    explicit ABTableViewCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             std::string reuseIdentifier = {});

    void setFrame(const gfx::Rect& frame) override;
    // Marks the cell and its drawn view, so the row's drawing runs again.
    void setNeedsDisplay() override;
    // Draws the row in the cell's bounds coordinates; subclasses draw everything here.
    virtual void drawContentView(gfx::Context& ctx, const gfx::Rect& rect);

    // The drawn view (the platform cell's own content view stays in place, clear, below it).
    ABTableViewCellView& drawnView() { return *m_contentView; }

private:
    std::shared_ptr<ABTableViewCellView> m_contentView;
};
