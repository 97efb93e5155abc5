// SettingBasicCell: the look every settings table shares - grey bold title, blue detail text,
// background images chosen by the row's place in its section, the application's own disclosure
// and checkmark images. Main thread only; owned by the table that made it.
#pragma once

#include "Platform/UI/Controls.h"
#include "Platform/UI/TableView.h"

#include <memory>
#include <string>

class SettingBasicCell : public ui::TableViewCell {
public:
    // Stored values: the place of a row in its section.
    enum Position : int { kTop = 0, kCenter = 1, kBottom = 2, kSolo = 3 };

    explicit SettingBasicCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Value1,
                              std::string reuseIdentifier = "Cell");

    // A row alone in its section is solo; otherwise the first is top, the last bottom, the rest center.
    static int positionForRow(long row, long rowCount);

    int position() const { return m_position; }
    // Plain and "on" backgrounds of that place; any unknown value counts as center.
    void setPosition(int position);

    // The platform's accessory, shown with the application's own checkmark and disclosure images.
    void setAccessoryType(ui::TableViewCellAccessoryType type);
    // The same for the accessory shown while the table edits.
    void setEditingAccessoryType(ui::TableViewCellAccessoryType type);
    ui::TableViewCellAccessoryType editingAccessoryType() const { return m_editingAccessoryType; }

    void setEditing(bool editing, bool animated = false) override;

protected:
    void showAccessory();

private:
    std::shared_ptr<ui::View> viewForAccessory(ui::TableViewCellAccessoryType type) const;

    std::shared_ptr<ui::ImageView> m_topBackgroundView, m_centerBackgroundView, m_bottomBackgroundView,
        m_soloBackgroundView;
    std::shared_ptr<ui::ImageView> m_topBackgroundOnView, m_centerBackgroundOnView, m_bottomBackgroundOnView,
        m_soloBackgroundOnView;
    std::shared_ptr<ui::ImageView> m_accessoryDisclosureIndicator, m_accessoryCheckmark;
    ui::TableViewCellAccessoryType m_accessoryType = ui::TableViewCellAccessoryType::None;
    ui::TableViewCellAccessoryType m_editingAccessoryType = ui::TableViewCellAccessoryType::None;
    int m_position = kCenter;
};
