/*
 * Fills a settings row from its description row: the title, the detail text, the accessory and,
 * for on/off and slider rows, a lazily made switch or slider. setCellData reads the row's Label
 * and Key, asks SettingsDescription for the type, the current value and the titles, and sets each
 * piece by type. A cell reused for another row hides controls it no longer needs. A switch or
 * slider change writes the new value to user defaults under the row's Key and posts the change
 * through SettingsDescription. layoutSubviews narrows the title so it ends before the visible
 * control.
 */
#include "Classes/Settings/SettingCell.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

// A missing key, or a value that isn't a string, gives an empty string.
std::string rowText(const SettingRow& row, const char* key) {
    const auto it = row.find(key);
    return it == row.end() ? std::string() : it->second.asString().value_or("");
}

} // namespace

SettingCell::SettingCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : SettingBasicCell(style, std::move(reuseIdentifier)) {}

void SettingCell::calCellType(const SettingRow& row) {
    // The type is stored as a plain int, and setCellData casts it back to switch on it.
    m_cellType = int(SettingsDescription::typeOfRow(row));
}

void SettingCell::createSwitch() {
    // The switch is made once per cell and kept for reuse; later rows only show or hide it.
    if (m_valueSwitch) return;
    m_valueSwitch = std::make_shared<ui::Switch>();
    m_valueSwitch->sizeToFit();
    const gfx::Size size = m_valueSwitch->frame().size;
    // The switch is centered vertically in the cell's current bounds using integer math, with its
    // right edge at x = 290. Example: a 44-point cell and a 31-point switch give y = 6.
    const int y = (int(bounds().height()) - int(size.height)) / 2;
    m_valueSwitch->setFrame({290 - size.width, double(y), size.width, size.height});
    // Placed for a phone's row; a wider row (a tablet's) keeps it at the same distance from the end.
    m_valueSwitch->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    m_valueSwitch->addTarget(
        ui::ControlEvent::ValueChanged, [this](ui::Control&) { switchChanged(); }, this);
    contentView().addSubview(m_valueSwitch);
}

void SettingCell::createSlider() {
    if (m_valueSlider) return;
    // The slider is 190 wide from x 100, so it also ends at 290; its values run from 0 to 1.
    m_valueSlider = std::make_shared<ui::Slider>(gfx::Rect{100, 2, 190, 40});
    m_valueSlider->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    m_valueSlider->minimumValue = 0;
    m_valueSlider->maximumValue = 1;
    m_valueSlider->addTarget(
        ui::ControlEvent::ValueChanged, [this](ui::Control&) { sliderChanged(); }, this);
    contentView().addSubview(m_valueSlider);
}

void SettingCell::setCellData(const SettingRow& row) {
    selectionStyle = ui::TableViewCellSelectionStyle::Blue;
    // The row is copied so the change handlers can read its Key later.
    m_cellData = row;
    textLabel().setText(fnd::L(rowText(row, "Label")));
    // Only controls that already exist are touched; controls not yet made need nothing.
    auto hideControls = [this](bool keepSwitch, bool keepSlider) {
        if (m_valueSwitch) m_valueSwitch->setHidden(!keepSwitch);
        if (m_valueSlider) m_valueSlider->setHidden(!keepSlider);
    };
    auto setDetail = [this](const std::string& detail) {
        if (hasDetailTextLabel()) detailTextLabel().setText(detail);
    };
    // A row without a Key shows only its title, with no detail, controls or accessory.
    if (rowText(row, "Key").empty()) {
        m_cellType = 0; // a reused cell: a tap on this row does nothing
        setDetail("");
        hideControls(false, false);
        setAccessoryType(ui::TableViewCellAccessoryType::None);
        setNeedsLayout();
        return;
    }
    calCellType(row);
    // With a missing value the switch is off, because only "1" turns it on.
    const std::string value = SettingsDescription::valueForRow(row).value_or("");
    const fnd::Array titles = SettingsDescription::localizedTitles(row);

    auto disclosure = ui::TableViewCellAccessoryType::DisclosureIndicator;
    auto none = ui::TableViewCellAccessoryType::None;
    switch (SettingType(m_cellType)) {
    case SettingType::OnOff:
        // On/off rows show no selection highlight; the switch itself handles the tap.
        selectionStyle = ui::TableViewCellSelectionStyle::None;
        setAccessoryType(none);
        createSwitch();
        hideControls(true, false);
        m_valueSwitch->setOn(value == "1");
        setDetail("");
        break;
    case SettingType::Slider:
        selectionStyle = ui::TableViewCellSelectionStyle::None;
        setAccessoryType(none);
        createSlider();
        hideControls(false, true);
        // A value that does not read as a number puts the slider at 0.
        m_valueSlider->setValue(fnd::Value(value).asDouble().value_or(0));
        setDetail("");
        break;
    case SettingType::Multi:
    case SettingType::CDNLocation: {
        setAccessoryType(disclosure);
        hideControls(false, false);
        // The chosen index picks the detail from the localized titles, and a negative or too-large
        // index leaves the detail empty. Example: index 1 with titles A and B shows B.
        const auto index = SettingsDescription::chosenIndexForRow(row);
        std::string detail;
        if (index >= 0 && std::size_t(index) < titles.size())
            detail = titles[std::size_t(index)].asString().value_or("");
        setDetail(detail);
        break;
    }
    case SettingType::AccountInfo:
        setAccessoryType(disclosure);
        hideControls(false, false);
        setDetail(value);
        break;
    // These rows lead to another screen, so they show a disclosure and no detail.
    case SettingType::DetailHtml:
    case SettingType::EditableMulti:
    case SettingType::Sets:
    case SettingType::DiskUsage:
        setAccessoryType(disclosure);
        hideControls(false, false);
        setDetail("");
        break;
    // Action rows show their value without a disclosure and stay selectable, unlike Info rows
    // below.
    case SettingType::Action:
        setAccessoryType(none);
        hideControls(false, false);
        setDetail(value);
        break;
    case SettingType::Info:
        selectionStyle = ui::TableViewCellSelectionStyle::None;
        setAccessoryType(none);
        hideControls(false, false);
        setDetail(value);
        break;
    // Any other type is shown as a plain row.
    default:
        setAccessoryType(none);
        hideControls(false, false);
        setDetail("");
        break;
    }
    // The relayout lets layoutSubviews fit the title to whichever control is now visible.
    setNeedsLayout();
}

void SettingCell::postChange() {
    SettingsDescription::postSettingChanged(m_cellData);
}

void SettingCell::switchChanged() {
    if (!m_valueSwitch) return;
    // The switch state is stored as the string 1 or 0, the same form setCellData compares against.
    fnd::UserDefaults::standardUserDefaults().setString(rowText(m_cellData, "Key"),
                                                        m_valueSwitch->isOn() ? "1" : "0");
    postChange();
}

void SettingCell::sliderChanged() {
    if (!m_valueSlider) return;
    // Slider values are stored as doubles under the row's Key; setCellData reads them back through
    // the value string.
    fnd::UserDefaults::standardUserDefaults().setDouble(rowText(m_cellData, "Key"), m_valueSlider->value());
    postChange();
}

void SettingCell::layoutSubviews() {
    SettingBasicCell::layoutSubviews();
    // A long title shrinks before it runs under the switch or the slider.
    const ui::View* control = nullptr;
    // Only a visible control counts, so a hidden control left over from an earlier row is ignored.
    if (m_valueSwitch && !m_valueSwitch->isHidden())
        control = m_valueSwitch.get();
    else if (m_valueSlider && !m_valueSlider->isHidden())
        control = m_valueSlider.get();
    if (!control) return;
    gfx::Rect title = textLabel().frame();
    // The title must end 6 points before the control, and its width never drops below zero.
    // Example: a switch at x 239 gives a limit of 233, so a title from x 10 that ends at 260
    // becomes 223 wide.
    const double limit = control->frame().minX() - 6;
    if (title.maxX() > limit)
        textLabel().setFrame({title.origin, {std::max(0.0, limit - title.minX()), title.height()}});
}
