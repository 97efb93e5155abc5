/*
 * Builds one table row: a content view holding a text label, a detail label and an image view,
 * each made on first use, plus an optional accessory view, background, selected background, edit
 * control and delete button around it. Setters add or remove these subviews and ask for layout.
 * layoutSubviews first narrows the content view from the left for the edit control and from the
 * right for the delete button or accessory, then places the labels inside it by cell style.
 * applyHighlight and drawRect both derive a lit state from selection and highlight, and drawRect
 * paints the grouped rounded background or a selection gradient, then any built-in accessory
 * glyph.
 */
#include "Platform/UI/TableViewCell.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Room kept free at the right of the content view for a drawn accessory glyph when no accessory
// view is set.
constexpr double kAccessoryWidth = 30;
// How far the content view moves right while the 22-point edit control is shown 6 points in from
// the left.
constexpr double kEditIndent = 32;
const gfx::Color kSelectionBlue = gfx::Color::rgb255(5, 120, 235);

} // namespace

// Styles other than Default create the detail label at once, so it is laid out even before text is
// set; Default makes it only when asked for.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(gfx::Rect{0, 0, 320, 44}), m_style(style), m_reuseIdentifier(std::move(reuseIdentifier)) {
    setBackgroundColor(gfx::Color::white());
    m_contentView = std::make_shared<View>(bounds());
    m_contentView->setOpaque(false);
    addSubview(m_contentView);
    if (style != TableViewCellStyle::Default) detailTextLabel();
}

Label& TableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = std::make_shared<Label>();
        // Value2 gets a small 12-point blue-gray title for its narrow left column; other styles
        // use 18-point bold. White highlighted text stays readable over the selection fill.
        m_textLabel->setFont(gfx::Font::boldSystemFont(m_style == TableViewCellStyle::Value2 ? 12 : 18));
        if (m_style == TableViewCellStyle::Value2)
            m_textLabel->setTextColor(gfx::Color::rgb255(82, 102, 145));
        m_textLabel->setHighlightedTextColor(gfx::Color::white());
        m_contentView->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return *m_textLabel;
}

Label& TableViewCell::detailTextLabel() {
    if (!m_detailLabel) {
        m_detailLabel = std::make_shared<Label>();
        switch (m_style) {
        case TableViewCellStyle::Value1:
            m_detailLabel->setFont(gfx::Font::systemFont(17));
            m_detailLabel->setTextColor(gfx::Color::rgb255(56, 84, 135));
            m_detailLabel->setTextAlignment(text::TextAlignment::Right);
            break;
        case TableViewCellStyle::Value2:
            m_detailLabel->setFont(gfx::Font::boldSystemFont(15));
            break;
        default:
            m_detailLabel->setFont(gfx::Font::systemFont(14));
            m_detailLabel->setTextColor(gfx::Color::gray(0.5));
            break;
        }
        m_detailLabel->setHighlightedTextColor(gfx::Color::white());
        m_contentView->addSubview(m_detailLabel);
        setNeedsLayout();
    }
    return *m_detailLabel;
}

ImageView& TableViewCell::imageView() {
    if (!m_imageView) {
        m_imageView = std::make_shared<ImageView>();
        // Index 0 keeps the image beneath any labels already in the content view.
        m_contentView->insertSubview(m_imageView, 0);
        setNeedsLayout();
    }
    return *m_imageView;
}

// Passing null removes the current accessory. layoutSubviews places the accessory only when no
// delete button is showing.
void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (m_accessoryView) m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(v);
    if (m_accessoryView) addSubview(m_accessoryView);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(v);
    // Inserted at index 0 so it stays behind the content view and every other subview.
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(v);
    // The new view is not added here; applyHighlight adds it only while the cell is lit.
    applyHighlight();
}

void TableViewCell::applyHighlight() {
    // Selection and highlight look the same, and a None selection style disables both.
    bool on = (m_selected || m_highlighted) && selectionStyle != TableViewCellSelectionStyle::None;
    if (m_textLabel) m_textLabel->setHighlighted(on);
    if (m_detailLabel) m_detailLabel->setHighlighted(on);
    if (m_imageView) m_imageView->setHighlighted(on);
    if (m_selectedBackgroundView) {
        if (on && m_selectedBackgroundView->superview() != this) {
            m_selectedBackgroundView->setFrame(bounds());
            // Goes just above the background view if there is one (index 1), otherwise to the
            // bottom.
            insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
        } else if (!on) {
            m_selectedBackgroundView->removeFromSuperview();
        }
    }
    setNeedsDisplay();
}

// The animated flag is ignored; repeating the current state does nothing.
void TableViewCell::setSelected(bool s, bool) {
    if (s == m_selected) return;
    m_selected = s;
    applyHighlight();
}

void TableViewCell::setHighlighted(bool h, bool) {
    if (h == m_highlighted) return;
    m_highlighted = h;
    applyHighlight();
}

void TableViewCell::setEditing(bool e, bool) {
    // Returns early only when both the editing flag and the control's presence already match, so a
    // change to m_editControlAllowed with the same editing value still adds or removes the
    // control. Example: editing true, not allowed, control present, so it goes on and removes it.
    if (e == m_editing && (m_editControl != nullptr) == (e && m_editControlAllowed)) return;
    m_editing = e;
    if ((!e || !m_editControlAllowed) && m_editControl) {
        m_editControl->removeFromSuperview();
        m_editControl.reset();
    }
    if (e && m_editControlAllowed && !m_editControl) {
        m_editControl = std::make_shared<Button>();
        m_editControl->setTitle("\u2212");
        m_editControl->titleLabel().setFont(gfx::Font::boldSystemFont(16));
        m_editControl->setBackgroundColor(gfx::Color::rgb255(220, 40, 40));
        m_editControl->layer().cornerRadius = 11;
        m_editControl->addTarget(ControlEvent::TouchUpInside, [this](Control&) {
            // m_onEditControl is read when tapped, so setting it later still takes effect.
            if (m_onEditControl) m_onEditControl();
        });
        addSubview(m_editControl);
    }
    setNeedsLayout();
}

void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    // Hides any delete button left from swipe or edit mode before the cell is shown for another
    // row.
    showDeleteConfirmation(false, {}, {});
    setAlpha(1);
}

void TableViewCell::showDeleteConfirmation(bool show, const std::string& title,
                                           std::function<void()> onDelete) {
    if (!show) {
        if (m_deleteButton) m_deleteButton->removeFromSuperview();
        m_deleteButton.reset();
        setNeedsLayout();
        return;
    }
    // Showing again while a button exists keeps the old button: the new title and onDelete are
    // dropped.
    if (m_deleteButton) return;
    auto b = std::make_shared<Button>();
    // An empty title falls back to the localized "Delete".
    b->setTitle(title.empty() ? fnd::L("Delete") : title);
    b->titleLabel().setFont(gfx::Font::boldSystemFont(14));
    b->setBackgroundColor(gfx::Color::rgb255(205, 30, 30));
    b->layer().cornerRadius = 5;
    b->addTarget(ControlEvent::TouchUpInside, [onDelete](Control&) {
        if (onDelete) onDelete();
    });
    m_deleteButton = b;
    addSubview(b);
    setNeedsLayout();
    // Lays out at once so the new button has its frame before the next layout pass.
    layoutIfNeeded();
}

void TableViewCell::layoutSubviews() {
    gfx::Rect b = bounds();
    // Grouped cells keep kGroupInset free on both sides for the rounded group's edges.
    double left = m_grouped ? TableViewCell::kGroupInset : 0;
    double right = b.width() - (m_grouped ? TableViewCell::kGroupInset : 0);
    if (m_backgroundView) m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView) m_selectedBackgroundView->setFrame(b);
    if (m_editing && m_editControl) {
        m_editControl->setFrame({left + 6, std::floor((b.height() - 22) / 2), 22, 22});
        left += kEditIndent;
    }
    if (m_deleteButton) {
        // As wide as its title, as a bar's buttons are, at the right edge of the row, which may be
        // laid out for a column narrower than the cell.
        const gfx::Size s = barButtonSize(*m_deleteButton);
        right = std::min(right, rowBounds().maxX());
        m_deleteButton->setFrame(
            {right - s.width - 8, std::floor((b.height() - s.height) / 2), s.width, s.height});
        // Keeps 8 points at the right edge and 8 between button and content. Example: right 320,
        // button width 60, so the button is at x 252 and the content ends at 244.
        right -= s.width + 16;
    } else if (m_accessoryView) {
        gfx::Size s = m_accessoryView->bounds().size;
        m_accessoryView->setFrame(
            {right - 10 - s.width, std::floor((b.height() - s.height) / 2), s.width, s.height});
        right -= s.width + 20;
    } else if (accessoryType != TableViewCellAccessoryType::None && !m_editing) {
        right -= kAccessoryWidth;
    }
    m_contentView->setFrame({left, 0, std::max(0.0, right - left), b.height()});

    gfx::Rect c = m_contentView->bounds();
    // Example: indentation level 2 at width 10 starts content at x 30.
    double x = 10 + indentationLevel * indentationWidth;
    if (m_imageView && !m_imageView->image().isNull()) {
        gfx::Size s = m_imageView->image().size();
        // A tall image is squeezed to the content height while its width stays, and a view with no
        // image gets an empty frame.
        s.height = std::min(s.height, c.height());
        m_imageView->setFrame({x, std::floor((c.height() - s.height) / 2), s.width, s.height});
        x += s.width + 10;
    } else if (m_imageView) {
        m_imageView->setFrame({});
    }
    double w = std::max(0.0, c.width() - x - 10);
    bool hasDetail = m_detailLabel && !m_detailLabel->text().empty();
    switch (m_style) {
    case TableViewCellStyle::Default:
        if (m_textLabel) m_textLabel->setFrame({x, 0, w, c.height()});
        break;
    case TableViewCellStyle::Subtitle:
        if (m_textLabel)
            m_textLabel->setFrame({x, hasDetail ? 2.0 : 0.0, w, hasDetail ? c.height() * 0.55 : c.height()});
        if (m_detailLabel) m_detailLabel->setFrame({x, c.height() * 0.55, w, c.height() * 0.4});
        break;
    case TableViewCellStyle::Value1: {
        // The detail is as wide as it needs, up to 60% of the space. Example: w 280, detail fits
        // 200, so dw 168, title width 106 and detail at x + 112.
        double dw = hasDetail ? std::min(w * 0.6, m_detailLabel->sizeThatFits({}).width) : 0;
        if (m_textLabel) m_textLabel->setFrame({x, 0, std::max(0.0, w - dw - 6), c.height()});
        if (m_detailLabel) m_detailLabel->setFrame({x + w - dw, 0, dw, c.height()});
        break;
    }
    case TableViewCellStyle::Value2:
        if (m_textLabel) {
            m_textLabel->setTextAlignment(text::TextAlignment::Right);
            // Value2 uses a fixed 67-point right-aligned title column, then a 6-point gap, with
            // the detail starting at x + 73.
            m_textLabel->setFrame({x, 0, 67, c.height()});
        }
        if (m_detailLabel) m_detailLabel->setFrame({x + 73, 0, std::max(0.0, w - 73), c.height()});
        break;
    }
}

void TableViewCell::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    // A selected background view shows selection itself, so drawRect paints no selection fill
    // under it.
    bool lit = (m_selected || m_highlighted) && selectionStyle != TableViewCellSelectionStyle::None &&
               !m_selectedBackgroundView;
    gfx::Color fill =
        selectionStyle == TableViewCellSelectionStyle::Gray ? gfx::Color::gray(0.75) : kSelectionBlue;
    // The grouped table's rounded white cell is the cell's default background: a background view of
    // the cell's own (a clear one included) takes its place.
    if (m_grouped && m_groupPosition != GroupPosition::None && !m_backgroundView) {
        // Half-point offsets and the 1-point narrower width put the 1-point stroke on whole pixels
        // inside the inset group edges.
        gfx::Rect r{b.minX() + TableViewCell::kGroupInset + 0.5, b.minY() + 0.5,
                    b.width() - 2 * TableViewCell::kGroupInset - 1, b.height()};
        unsigned corners = 0;
        if (m_groupPosition == GroupPosition::Top || m_groupPosition == GroupPosition::Single)
            corners |= gfx::TopLeft | gfx::TopRight;
        if (m_groupPosition == GroupPosition::Bottom || m_groupPosition == GroupPosition::Single) {
            corners |= gfx::BottomLeft | gfx::BottomRight;
            // The bottom row gives up a point so its bottom stroke stays inside the bounds.
            r.size.height -= 1;
        }
        ctx.save();
        ctx.setFillColor(lit ? fill : gfx::Color::white());
        ctx.beginPath();
        ctx.addRoundedRect(r, 8, corners);
        ctx.fillPath();
        ctx.setStrokeColor(gfx::Color::gray(0.67));
        ctx.setLineWidth(1);
        ctx.beginPath();
        ctx.addRoundedRect(r, 8, corners);
        ctx.strokePath();
        ctx.restore();
    } else if (lit) {
        ctx.save();
        ctx.clipToRect(b);
        // Outside a group the selection is a vertical gradient from 85% to full opacity of the
        // fill color.
        ctx.drawLinearGradient(gfx::Gradient(fill.withAlpha(0.85), fill), {0, b.minY()}, {0, b.maxY()});
        ctx.restore();
    }
    // A glyph is drawn only when nothing else holds the right edge: not editing, no delete button,
    // no accessory view. It is centred 15 points left of the inset right edge.
    if (!m_editing && !m_deleteButton && !m_accessoryView &&
        accessoryType != TableViewCellAccessoryType::None) {
        double right = b.maxX() - (m_grouped ? TableViewCell::kGroupInset : 0);
        gfx::Point c{right - 15, b.midY()};
        ctx.save();
        if (accessoryType == TableViewCellAccessoryType::Checkmark) {
            ctx.setStrokeColor(lit ? gfx::Color::white() : gfx::Color::rgb255(50, 79, 133));
            ctx.setLineWidth(2.5);
            ctx.beginPath();
            ctx.moveTo({c.x - 6, c.y});
            ctx.lineTo({c.x - 2, c.y + 5});
            ctx.lineTo({c.x + 6, c.y - 6});
            ctx.strokePath();
        } else if (accessoryType == TableViewCellAccessoryType::DetailDisclosureButton) {
            ctx.setFillColor(gfx::Color::rgb255(36, 112, 216));
            ctx.fillEllipse({c.x - 10, c.y - 10, 20, 20});
            ctx.setStrokeColor(gfx::Color::white());
            ctx.setLineWidth(2.5);
            ctx.beginPath();
            ctx.moveTo({c.x - 2, c.y - 5});
            ctx.lineTo({c.x + 3, c.y});
            ctx.lineTo({c.x - 2, c.y + 5});
            ctx.strokePath();
        } else {
            // Any other accessory type gets a gray chevron, white while lit.
            ctx.setStrokeColor(lit ? gfx::Color::white() : gfx::Color::gray(0.5));
            ctx.setLineWidth(3);
            ctx.beginPath();
            ctx.moveTo({c.x - 4, c.y - 5});
            ctx.lineTo({c.x + 1, c.y});
            ctx.lineTo({c.x - 4, c.y + 5});
            ctx.strokePath();
        }
        ctx.restore();
    }
}

} // namespace ui
