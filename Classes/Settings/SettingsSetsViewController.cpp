/*
 * Shows one level of settings: sections held as a JSON array of arrays, each row a dictionary
 * drawn by SettingCell. willSelectRow refuses OnOff and Info rows; didSelectRow sends Action rows
 * up the delegate chain and pushes the screen screenForRow builds for the rest, a Sets row
 * becoming another of these screens with this one as its delegate. The two notification observers
 * exist only between viewWillAppear and viewWillDisappear, and leaving the screen also writes the
 * user defaults to storage.
 */
#include "Classes/Settings/SettingsSetsViewController.h"

#include "Classes/Settings/SettingCell.h"
#include "Classes/Settings/SettingsScreens.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/NavigationController.h"

SettingsSetsViewController::SettingsSetsViewController(ui::TableViewStyle style)
    : SettingsCommonViewController(style) {}

SettingsSetsViewController::~SettingsSetsViewController() {
    // Dropping the tokens here covers a screen destroyed without viewWillDisappear; the handlers
    // hold only a weak pointer, so a late notification finds no screen and does nothing.
    stopObserving();
}

void SettingsSetsViewController::viewDidLoad() {
    SettingsCommonViewController::viewDidLoad();
    // A screen pushed for a Sets row already has the row's label as title; only an untitled one
    // gets the localized "Settings".
    if (title().empty()) setTitle(fnd::L("Settings"));
}

void SettingsSetsViewController::viewWillAppear(bool animated) {
    SettingsCommonViewController::viewWillAppear(animated);
    // The bar is shown on every appearance, with the same animation as the appearing view.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    // Weak capture: the notification center keeps the handlers, and a strong pointer in them would
    // keep the screen alive.
    std::weak_ptr<SettingsSetsViewController> weak = self<SettingsSetsViewController>();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Assigning a new token destroys any token left from an earlier appearance, so repeated
    // viewWillAppear calls keep one token per notification name.
    m_refreshToken =
        center.addObserver(kRefreshSettingsNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto screen = weak.lock()) screen->refreshSettings();
        });
    m_changedToken =
        center.addObserver(kSettingChangedNotification, nullptr, [weak](const fnd::Notification& note) {
            if (auto screen = weak.lock()) screen->settingChanged(note);
        });
    // Reloads on every appearance so values changed on a pushed screen show when the user comes
    // back.
    tableView()->reloadData();
}

void SettingsSetsViewController::viewWillDisappear(bool animated) {
    SettingsCommonViewController::viewWillDisappear(animated);
    stopObserving();
    // The defaults are written each time the screen leaves; a failure is only logged and leaving
    // goes on.
    fnd::logIfFailed("saving the settings", fnd::UserDefaults::standardUserDefaults().synchronize());
}

void SettingsSetsViewController::stopObserving() {
    m_refreshToken.reset();
    m_changedToken.reset();
}

// Does nothing here; SettingsViewController overrides it to write the defaults.
void SettingsSetsViewController::settingChanged(const fnd::Notification&) {}

void SettingsSetsViewController::refreshSettings() {
    // A notification can arrive before the view exists; then there is nothing to reload, and the
    // first appearance reloads anyway.
    if (isViewLoaded()) tableView()->reloadData();
}

void SettingsSetsViewController::handleActions(const SettingRow& row) {
    if (auto d = delegate()) d->handleActions(row);
}

std::optional<SettingRow> SettingsSetsViewController::rowAt(ui::IndexPath ip) const {
    // Each level is checked: a section out of range, a section that is not an array, a row out of
    // range or a row that is not a dictionary all give nullopt, e.g. section 2 of a two-section
    // table.
    if (ip.section < 0 || std::size_t(ip.section) >= m_sectionData.size()) return std::nullopt;
    const auto* rows = m_sectionData[std::size_t(ip.section)].array();
    if (!rows || ip.row < 0 || std::size_t(ip.row) >= rows->size()) return std::nullopt;
    const auto* row = (*rows)[std::size_t(ip.row)].dictionary();
    if (!row) return std::nullopt;
    return *row;
}

long SettingsSetsViewController::numberOfRows(ui::TableView&, long section) {
    if (section < 0 || std::size_t(section) >= m_sectionData.size()) return 0;
    const auto* rows = m_sectionData[std::size_t(section)].array();
    return rows ? long(rows->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> SettingsSetsViewController::cellForRow(ui::TableView& table,
                                                                          ui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<SettingCell>(table.dequeueReusableCell("Cell"));
    if (!cell) cell = std::make_shared<SettingCell>(ui::TableViewCellStyle::Value1, "Cell");
    // A missing row draws as an empty dictionary rather than leaving a reused cell showing its old
    // row.
    cell->setCellData(rowAt(ip).value_or(SettingRow{}));
    // The position comes from the row index and the section's row count, so row 0 of 1 and row 0
    // of 3 get different positions.
    cell->setPosition(SettingBasicCell::positionForRow(ip.row, numberOfRows(table, ip.section)));
    return cell;
}

std::optional<ui::IndexPath> SettingsSetsViewController::willSelectRow(ui::TableView&, ui::IndexPath ip) {
    const auto row = rowAt(ip);
    if (!row) return std::nullopt;
    const auto type = SettingsDescription::typeOfRow(*row);
    // OnOff and Info rows cannot be selected, and neither can a position with no row.
    if (type == SettingType::OnOff || type == SettingType::Info) return std::nullopt;
    return ip;
}

void SettingsSetsViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<SettingCell>(table.cellForRow(ip));
    // The cell's own data is preferred, as it is what the user saw; the data source is only the
    // fallback when no cell is returned for the position.
    const SettingRow row = cell ? cell->cellData() : rowAt(ip).value_or(SettingRow{});
    // A cell that showed a row without Key has no type: a tap does nothing.
    const bool typed = cell ? cell->cellType() != 0 : true;
    // Action rows never open a screen; the chain of delegates carries them to the root's
    // handleActions.
    if (typed && SettingsDescription::typeOfRow(row) == SettingType::Action) {
        handleActions(row);
    } else if (typed) {
        if (auto screen = screenForRow(row))
            if (auto* nav = navigationController()) nav->pushViewController(screen, true);
    }
    // Every tap is deselected, including those that did nothing, so no row stays highlighted.
    table.deselectRow(ip, true);
}

std::shared_ptr<ui::ViewController> SettingsSetsViewController::screenForRow(const SettingRow& row) {
    const std::string label = fnd::L(row.count("Label") ? row.at("Label").asString().value_or("") : "");
    switch (SettingsDescription::typeOfRow(row)) {
    case SettingType::Sets: {
        auto screen = std::make_shared<SettingsSetsViewController>(ui::TableViewStyle::Grouped);
        screen->setTitle(label);
        // The child passes Action rows to this screen, which passes them on, so a row at any depth
        // reaches the root.
        screen->setDelegate(self<SettingsSetsViewControllerDelegate>());
        fnd::Array sections;
        if (const auto it = row.find("SubSettings"); it != row.end() && it->second.array())
            sections = *it->second.array();
        if (!sections.empty()) {
            // The first SubSettings entry holds the section names, not rows: namesOf reads it for
            // the headings and it is removed, so [names, s0, s1] leaves two sections of rows.
            screen->setSectionsArray(namesOf(sections.front()));
            sections.erase(sections.begin());
        }
        // Unsupported items for kSettingsTarget are removed only after the heading entry is taken
        // off, so the headings come from the full list.
        SettingsDescription::removeUnsupportedItem(sections, kSettingsTarget);
        screen->setSectionData(std::move(sections));
        return screen;
    }
    default:
        // Every other type goes to the shared builder, titled with the localized label.
        return settings_screens::screenForRow(row, label);
    }
}
