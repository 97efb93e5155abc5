// A table view's row: the standard styles' labels and image, accessory, selected and grouped
// backgrounds, the edit control and the delete button of editing. Made and reused by its table
// view, which owns the cells on screen. Main thread only.
#pragma once

#include "Platform/UI/Control.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

// Where a cell sits in a grouped section (its background rounds the matching corners).
enum class GroupPosition { None = 0, Top = 1, Middle = 2, Bottom = 3, Single = 4 };

class TableView;

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    TableViewCellStyle style() const { return m_style; }
    View& contentView() { return *m_contentView; }
    std::shared_ptr<View> contentViewPtr() { return m_contentView; }
    Label& textLabel();
    Label& detailTextLabel();
    ImageView& imageView();
    bool hasDetailTextLabel() const { return m_detailLabel != nullptr; }

    TableViewCellAccessoryType accessoryType = TableViewCellAccessoryType::None;
    void setAccessoryType(TableViewCellAccessoryType t) { accessoryType = t; setNeedsLayout(); setNeedsDisplay(); }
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
    // The red "Delete" button while confirming (tap it to delete the row).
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
    GroupPosition m_groupPosition = GroupPosition::None;
    bool m_grouped = false;
};

} // namespace ui
