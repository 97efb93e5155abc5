// SettingCell: one row of a settings table. Shows a settings row by its type - the stored value as
// detail text, a switch or a slider made on first need - and writes the user's changes to the
// user-defaults store, announcing each with "SettingChangedNotification". Main thread only; owned
// by its table, which reuses it for rows of any type.
#pragma once

#include "Classes/Settings/SettingBasicCell.h"
#include "Classes/Settings/SettingsDescription.h"

#include "Platform/UI/Controls.h"

#include <memory>

class SettingCell : public SettingBasicCell {
public:
    explicit SettingCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Value1,
                         std::string reuseIdentifier = "Cell");

    void setCellData(const SettingRow& row);
    const SettingRow& cellData() const { return m_cellData; }
    // The row's type code (0 before any row with a Key was shown).
    int cellType() const { return m_cellType; }
    void calCellType(const SettingRow& row);

    void createSwitch();
    void createSlider();
    void switchChanged();
    void sliderChanged();

    void layoutSubviews() override;

    const std::shared_ptr<ui::Switch>& valueSwitch() const { return m_valueSwitch; }
    const std::shared_ptr<ui::Slider>& valueSlider() const { return m_valueSlider; }

private:
    void postChange();

    std::shared_ptr<ui::Switch> m_valueSwitch;
    std::shared_ptr<ui::Slider> m_valueSlider;
    SettingRow m_cellData;
    int m_cellType = 0;
};
