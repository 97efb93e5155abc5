/*
 * Gives settings rows a shared look: eight background image views (a plain and a selected one for
 * each place in a section) plus checkmark and disclosure images, all made once in the constructor.
 * positionForRow picks a place from a row index and count, and setPosition swaps in the background
 * pair for that place. The accessory setters store the wanted type and call showAccessory, which
 * chooses the editing or normal type and installs the matching custom view. setEditing also calls
 * showAccessory, so the shown accessory follows editing mode.
 */
#include "Classes/Settings/SettingBasicCell.h"

#include "Platform/Graphics/Font.h"

namespace {

// A missing asset gives an empty image view rather than failing.
std::shared_ptr<ui::ImageView> makeImageView(const char* name, ui::ContentMode mode) {
    auto view = std::make_shared<ui::ImageView>(gfx::Image::named(name).value_or(gfx::Image()));
    view->setContentMode(mode);
    return view;
}

// Row backgrounds stretch across the row's width (a tablet's rows are wider than the artwork); the
// rounded ends keep their shape.
std::shared_ptr<ui::ImageView> makeBackgroundView(const char* name) {
    gfx::Image image = gfx::Image::named(name).value_or(gfx::Image());
    // A missing asset stays an empty image and is not made stretchable.
    if (!image.isNull()) image = image.stretchable(12, 12);
    auto view = std::make_shared<ui::ImageView>(image);
    view->setContentMode(ui::ContentMode::ScaleToFill);
    return view;
}

// The highlighted color equals the normal one, so the text keeps its color on a selected row; the
// font shrinks to fit, down to 13 points.
void styleLabel(ui::Label& label, gfx::Color color, gfx::Font font) {
    label.setTextColor(color);
    label.setHighlightedTextColor(color);
    label.setFont(std::move(font));
    label.setMinimumFontSize(13);
    label.setShadowColor(gfx::Color::white());
    label.setShadowOffset({0, 1});
    label.setAdjustsFontSizeToFitWidth(true);
    label.setBackgroundColor(gfx::Color::clear());
    label.setOpaque(false);
}

} // namespace

SettingBasicCell::SettingBasicCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    using ui::ContentMode;
    m_topBackgroundView = makeBackgroundView("settings_cell_bg_top.png");
    m_centerBackgroundView = makeBackgroundView("settings_cell_bg_center.png");
    m_bottomBackgroundView = makeBackgroundView("settings_cell_bg_bottom.png");
    m_soloBackgroundView = makeBackgroundView("settings_cell_bg_solo.png");
    m_topBackgroundOnView = makeBackgroundView("settings_cell_bg_top_on.png");
    m_centerBackgroundOnView = makeBackgroundView("settings_cell_bg_center_on.png");
    m_bottomBackgroundOnView = makeBackgroundView("settings_cell_bg_bottom_on.png");
    m_soloBackgroundOnView = makeBackgroundView("settings_cell_bg_solo_on.png");
    m_accessoryDisclosureIndicator =
        makeImageView("settings_accessory_disclosure_indicator.png", ContentMode::Center);
    m_accessoryCheckmark = makeImageView("settings_accessory_checkmark.png", ContentMode::Center);

    // Clipping is off, so subviews may draw outside the cell's bounds.
    setClipsToBounds(false);
    styleLabel(textLabel(), gfx::Color::gray(0.4), gfx::Font::boldSystemFont(15));
    // A title too long for its row even at the floor size ("Pause while looking up words" beside a
    // switch, longer Japanese titles) wraps into a second line rather than losing its end.
    textLabel().setNumberOfLines(2);
    textLabel().setLineBreakMode(text::LineBreakMode::WordWrap);
    // Only styles that have a detail label get one, so it is styled only then.
    if (hasDetailTextLabel())
        styleLabel(detailTextLabel(), gfx::Color{0, 0.6, 1, 1}, gfx::Font::systemFont(15));
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    contentView().setBackgroundColor(gfx::Color::clear());
    indentationLevel = 0;
    // The cell shows the center backgrounds until setPosition is called with the row's real place.
    setPosition(kCenter);
}

// Example: three rows give top, center and bottom for rows 0, 1 and 2, while a count of one gives
// solo whatever the row.
int SettingBasicCell::positionForRow(long row, long rowCount) {
    if (rowCount == 1) return kSolo;
    if (row == 0) return kTop;
    if (row == rowCount - 1) return kBottom;
    return kCenter;
}

void SettingBasicCell::setPosition(int position) {
    // The raw value is stored even when it is unknown, so position() returns exactly what was
    // passed.
    m_position = position;
    switch (position) {
    case kTop:
        setBackgroundView(m_topBackgroundView);
        setSelectedBackgroundView(m_topBackgroundOnView);
        break;
    case kBottom:
        setBackgroundView(m_bottomBackgroundView);
        setSelectedBackgroundView(m_bottomBackgroundOnView);
        break;
    case kSolo:
        setBackgroundView(m_soloBackgroundView);
        setSelectedBackgroundView(m_soloBackgroundOnView);
        break;
    default:
        setBackgroundView(m_centerBackgroundView);
        setSelectedBackgroundView(m_centerBackgroundOnView);
        break;
    }
}

std::shared_ptr<ui::View> SettingBasicCell::viewForAccessory(ui::TableViewCellAccessoryType type) const {
    switch (type) {
    case ui::TableViewCellAccessoryType::Checkmark:
        return m_accessoryCheckmark;
    case ui::TableViewCellAccessoryType::DisclosureIndicator:
        return m_accessoryDisclosureIndicator;
    // Other types get no custom view.
    default:
        return nullptr;
    }
}

void SettingBasicCell::showAccessory() {
    // While editing, the editing type wins. The platform's type is set too, then the custom view
    // is sized to its image and installed; types without an image give a null view and nothing is
    // sized.
    const auto type = isEditing() ? m_editingAccessoryType : m_accessoryType;
    ui::TableViewCell::setAccessoryType(type);
    auto view = viewForAccessory(type);
    if (view) {
        view->sizeToFit();
        view->setBackgroundColor(gfx::Color::clear());
    }
    setAccessoryView(std::move(view));
}

void SettingBasicCell::setAccessoryType(ui::TableViewCellAccessoryType type) {
    m_accessoryType = type;
    showAccessory();
}

void SettingBasicCell::setEditingAccessoryType(ui::TableViewCellAccessoryType type) {
    m_editingAccessoryType = type;
    showAccessory();
}

void SettingBasicCell::setEditing(bool editing, bool animated) {
    // The base runs first so that isEditing already reports the new state when showAccessory reads
    // it.
    ui::TableViewCell::setEditing(editing, animated);
    showAccessory();
}
