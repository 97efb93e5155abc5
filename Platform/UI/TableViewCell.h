// Table view cell: the row view a table shows - title, detail and image, an accessory, the
// background and selected background, highlighting, and the edit-mode and swipe delete controls -
// with the index path, the table and cell styles and the enums both share. Main thread only.
#pragma once

#include "Platform/UI/Control.h"

#include <compare>
#include <memory>
#include <string>

namespace ui {

struct IndexPath {
    long section = 0;
    long row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };
enum class TableViewRowAnimation {
    Fade = 0,
    Right = 1,
    Left = 2,
    Top = 3,
    Bottom = 4,
    None = 5,
    Middle = 6,
    Automatic = 100
};
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// Where a cell sits in a grouped section (its background rounds the matching corners).
enum class GroupPosition { None = 0, Top = 1, Middle = 2, Bottom = 3, Single = 4 };

class TableView;

class TableViewCell : public View {
public:
    // How far the cells of a grouped section sit in from the table's sides.
    static constexpr double kGroupInset = 10;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    TableViewCellStyle style() const { return m_style; }
    View& contentView() { return *m_contentView; }
    std::shared_ptr<View> contentViewPtr() { return m_contentView; }
    Label& textLabel();
    Label& detailTextLabel();
    ImageView& imageView();
    bool hasDetailTextLabel() const { return m_detailLabel != nullptr; }

    TableViewCellAccessoryType accessoryType = TableViewCellAccessoryType::None;
    void setAccessoryType(TableViewCellAccessoryType t) {
        accessoryType = t;
        setNeedsLayout();
        setNeedsDisplay();
    }
    std::shared_ptr<View> accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Blue;
    std::shared_ptr<View> backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> v);
    std::shared_ptr<View> selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    long indentationLevel = 0;
    double indentationWidth = 10;

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool h, bool animated = false);
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool e, bool animated = false);
    bool showingDeleteConfirmation() const { return m_deleteButton != nullptr; }
    // The part of the cell its row is laid out for, in the cell's coordinates: the whole cell, unless
    // the row is laid out for a column narrower than its table. What stands beside it is no part of
    // the row; the delete button stands at its right edge.
    virtual gfx::Rect rowBounds() const { return bounds(); }
    // The red delete button while confirming (tap it to delete the row).
    std::shared_ptr<Button> deleteConfirmationButton() const { return m_deleteButton; }
    // The round control left of an editing cell that asks for the confirmation.
    std::shared_ptr<Button> editingControl() const { return m_editControl; }
    GroupPosition groupPosition() const { return m_groupPosition; }

    // Called before the table hands the cell out again.
    virtual void prepareForReuse();
    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    friend class TableView;
    void showDeleteConfirmation(bool show, const std::string& title, std::function<void()> onDelete);
    void applyHighlight();
    std::function<void()> m_onEditControl;

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailLabel;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::shared_ptr<Button> m_deleteButton;
    std::shared_ptr<Button> m_editControl;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_editing = false;
    bool m_editControlAllowed = true;
    GroupPosition m_groupPosition = GroupPosition::None;
    bool m_grouped = false;
};

} // namespace ui
