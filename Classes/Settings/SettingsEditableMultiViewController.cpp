/*
 * Backs the editable choice list: the row description in m_parentCellData names the key and the
 * labels, and m_editedTitles and m_editedValues hold the entries as parallel lists. Those lists
 * come from the stored edited lists or from the row's own localized titles and values, and every
 * edit, addition or deletion writes both back through saveEditedValues. The chosen entry is a
 * decimal index string stored under the row's key; chosenIndex keeps it inside the list, and
 * deletion shifts or clears it. New entries come from the entry editor or from a web page pushed
 * on the navigation controller, and both report back through the delegate methods at the end.
 */
#include "Classes/Settings/SettingsEditableMultiViewController.h"

#include "Classes/API/AppUserAuthWebView.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Settings/SettingBasicCell.h"
#include "Classes/Settings/SettingsScreens.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/NavigationController.h"

#include <algorithm>

namespace {

fnd::UserDefaults& defaults() {
    return fnd::UserDefaults::standardUserDefaults();
}

// A non-string element becomes an empty string, so the output has as many elements as the input
// and titles stay paired with values by position.
std::vector<std::string> strings(const fnd::Array& array) {
    std::vector<std::string> out;
    for (const auto& v : array)
        out.push_back(v.asString().value_or(""));
    return out;
}

fnd::Array values(const std::vector<std::string>& list) {
    return fnd::Array(list.begin(), list.end());
}

// A page address of the settings resource, filled with the scheme name. One written as a path is a
// page of the service: it is taken on the service's web host, which the build settings give.
std::string resourcePageAddress(const std::string& format) {
    const std::string filled = fnd::format(fnd::L(format), {VantleAppDelegate::kApplicationScheme});
    if (fnd::URL::parse(filled)) return filled;
    return fnd::URL::resolve(AppUserAuthWebView::webHost() + "/", filled);
}

} // namespace

SettingsEditableMultiViewController::SettingsEditableMultiViewController()
    : SettingsCommonViewController(ui::TableViewStyle::Grouped) {}

SettingsEditableMultiViewController::~SettingsEditableMultiViewController() = default;

// A missing row, a missing name or a non-string value all give an empty string, and the callers
// treat empty as "not set".
std::string SettingsEditableMultiViewController::rowText(const char* name) const {
    if (!m_parentCellData) return {};
    const auto it = m_parentCellData->find(name);
    return it == m_parentCellData->end() ? std::string() : it->second.asString().value_or("");
}

std::string SettingsEditableMultiViewController::key() const {
    return rowText("Key");
}

// "de" passes; "", ".", "..", "a/b", "a\b" and any name with an embedded NUL fail, so the value
// can only name one entry inside a folder, never a path out of it.
bool SettingsEditableMultiViewController::isPlainPathComponent(const std::string& value) {
    return !value.empty() && value != "." && value != ".." && value.find('/') == std::string::npos &&
           value.find('\\') == std::string::npos && value.find('\0') == std::string::npos;
}

// Only the local dictionary key restricts values; every value for any other key is accepted.
bool SettingsEditableMultiViewController::acceptsValue(const std::string& value) const {
    if (key() == kLocalDictKey && !isPlainPathComponent(value)) {
        settings_screens::log("refused a local dictionary name that is not a plain folder name: " + value);
        return false;
    }
    return true;
}

// A null row clears both lists. Any other row reloads the lists even when it equals the current
// one, so calling this again also picks up changes in storage.
void SettingsEditableMultiViewController::setParentCellData(const std::optional<SettingRow>& row) {
    if (!row) {
        m_parentCellData.reset();
        m_editedTitles.clear();
        m_editedValues.clear();
        return;
    }
    if (m_parentCellData != row) m_parentCellData = row;
    reloadSavedData();
}

// Without a row or a key there is nothing to read, so the lists are emptied rather than left
// holding another row's entries.
void SettingsEditableMultiViewController::reloadSavedData() {
    if (!m_parentCellData || key().empty()) {
        m_editedTitles.clear();
        m_editedValues.clear();
        return;
    }
    // Empty stored lists count as none, as they do for the dictionary lookups: the screen and the
    // lookups then agree on the row's own entries.
    auto edited = SettingsDescription::editedLists(key());
    if (edited && !edited->titles.empty()) {
        m_editedTitles = strings(edited->titles);
        m_editedValues = strings(edited->values);
    } else {
        m_editedValues = strings(SettingsDescription::localizedValues(*m_parentCellData));
        m_editedTitles = strings(SettingsDescription::localizedTitles(*m_parentCellData));
        // The two lists are cut to the shorter one so they stay paired, e.g. 5 titles and 3 values
        // keep 3 of each; saving them makes the next load take the stored branch.
        m_editedTitles.resize(std::min(m_editedTitles.size(), m_editedValues.size()));
        m_editedValues.resize(m_editedTitles.size());
        saveEditedValues();
    }
}

// Returns false and writes nothing when the row has no key; titles and values are always written
// together.
bool SettingsEditableMultiViewController::saveEditedValues() {
    if (key().empty()) return false;
    SettingsDescription::setEditedLists(key(), values(m_editedTitles), values(m_editedValues));
    return true;
}

// The table reloads only when its view exists, so this can run from the notification while the
// screen is not loaded.
void SettingsEditableMultiViewController::refreshSettings() {
    reloadSavedData();
    if (isViewLoaded()) tableView()->reloadData();
}

// The Edit button captures the screen weakly, so the button does not keep the screen alive.
void SettingsEditableMultiViewController::viewDidLoad() {
    SettingsCommonViewController::viewDidLoad();
    setTitle(fnd::L(rowText("Label")));
    tableView()->sectionHeaderHeight = 0;
    tableView()->allowsSelectionDuringEditing = true;
    std::weak_ptr<SettingsEditableMultiViewController> weak = self<SettingsEditableMultiViewController>();
    setCustomRightButtonWithName(*this, fnd::L("Edit"), [weak] {
        if (auto screen = weak.lock()) screen->editToggle();
    });
}

// The lists are reloaded on every appearance because the entry editor or the web page may have
// changed them while this screen was covered. The refresh observer lives only while the screen is
// visible; a new token replaces the old one.
void SettingsEditableMultiViewController::viewWillAppear(bool animated) {
    SettingsCommonViewController::viewWillAppear(animated);
    reloadSavedData();
    tableView()->reloadData();
    // The row tapped to edit an entry is not the row that stands there after a deletion.
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRow(*selected, false);
    std::weak_ptr<SettingsEditableMultiViewController> weak = self<SettingsEditableMultiViewController>();
    m_refreshToken = fnd::NotificationCenter::defaultCenter().addObserver(
        kRefreshSettingsNotification, nullptr, [weak](const fnd::Notification&) {
            if (auto screen = weak.lock()) screen->refreshSettings();
        });
}

void SettingsEditableMultiViewController::viewWillDisappear(bool animated) {
    SettingsCommonViewController::viewWillDisappear(animated);
    // Dropping the token ends the observation registered in viewWillAppear.
    m_refreshToken.reset();
}

// The button is chosen from the state before the toggle: leaving edit mode puts back Edit, while
// entering it shows Done, and both call this method again.
void SettingsEditableMultiViewController::editToggle() {
    std::weak_ptr<SettingsEditableMultiViewController> weak = self<SettingsEditableMultiViewController>();
    auto toggle = [weak] {
        if (auto screen = weak.lock()) screen->editToggle();
    };
    auto table = tableView();
    if (table->isEditing()) {
        setCustomRightButtonWithName(*this, fnd::L("Edit"), toggle);
    } else {
        navigationItem().setRightBarButtonItem(
            std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done, toggle));
    }
    table->setEditing(!table->isEditing(), true);
}

// A section has a header only when its index lies within sectionsArray and its name there is not
// empty.
bool SettingsEditableMultiViewController::hasHeader(long section) const {
    return section >= 0 && std::size_t(section) < sectionsArray().size() &&
           !sectionsArray()[std::size_t(section)].empty();
}

bool SettingsEditableMultiViewController::hasAddButton() const {
    return !rowText("AutoAddLabel").empty() || !rowText("AddValuesLabel").empty();
}

// Section 0 holds one row per entry; section 1 holds the add button only when the row sets either
// add label, and no other section has rows.
long SettingsEditableMultiViewController::numberOfRows(ui::TableView&, long section) {
    if (section == 0) return long(m_editedTitles.size());
    return section == 1 && hasAddButton() ? 1 : 0;
}

bool SettingsEditableMultiViewController::canSelectSettingForRow(long, long section) const {
    return section == 0;
}

// Only existing rows in section 0 qualify. With "DefaultCanBeDeleted" true every entry can go;
// otherwise the row's own entries, which come first, are protected by position. For example, with
// 3 own values rows 0 to 2 are kept and rows 3 and up can be deleted.
bool SettingsEditableMultiViewController::canDeleteSettingForRow(long row, long section) const {
    if (section != 0 || !m_parentCellData || row < 0 || std::size_t(row) >= m_editedTitles.size())
        return false;
    const auto it = m_parentCellData->find("DefaultCanBeDeleted");
    if (it != m_parentCellData->end() && it->second.asBool().value_or(false)) return true;
    // By position: the row's own entries come first.
    return std::size_t(row) >= SettingsDescription::localizedValues(*m_parentCellData).size();
}

// Returns -1 without a row. The stored string, or the row's default text, is read as an integer
// and a non-number becomes 0. An index outside a non-empty list is moved to the last entry and
// written back, e.g. "7" with 3 entries becomes 2. With an empty list the index is returned
// unchanged.
long SettingsEditableMultiViewController::chosenIndex() {
    if (!m_parentCellData) return -1;
    const std::string stored =
        defaults().stringForKey(key()).value_or(SettingsDescription::defaultText(*m_parentCellData));
    long index = long(fnd::Value(stored).asInteger().value_or(0));
    const long count = long(m_editedTitles.size());
    if (count > 0 && (index >= count || index < 0)) {
        index = count - 1;
        defaults().setString(key(), fnd::format("%ld", {index}));
        fnd::logIfFailed("saving the settings", defaults().synchronize());
    }
    return index;
}

std::shared_ptr<ui::TableViewCell> SettingsEditableMultiViewController::cellForRow(ui::TableView& table,
                                                                                   ui::IndexPath ip) {
    // Every row outside section 0 is the one shared add-button cell.
    if (ip.section != 0) return buttonCell(table);
    auto cell = std::dynamic_pointer_cast<SettingBasicCell>(table.dequeueReusableCell("Cell"));
    if (!cell) cell = std::make_shared<SettingBasicCell>(ui::TableViewCellStyle::Subtitle, "Cell");
    configureEntryCell(*cell, ip.row, chosenIndex());
    return cell;
}

// The checkmark marks the chosen row. In edit mode only deletable rows show a disclosure, as only
// they open for deletion.
void SettingsEditableMultiViewController::configureEntryCell(SettingBasicCell& cell, long row, long chosen) {
    cell.textLabel().setText(std::size_t(row) < m_editedTitles.size() ? m_editedTitles[std::size_t(row)]
                                                                      : "");
    cell.detailTextLabel().setText("");
    cell.setPosition(SettingBasicCell::positionForRow(row, long(m_editedTitles.size())));
    cell.setAccessoryType(row == chosen ? ui::TableViewCellAccessoryType::Checkmark
                                        : ui::TableViewCellAccessoryType::None);
    cell.setEditingAccessoryType(canDeleteSettingForRow(row, 0)
                                     ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                     : ui::TableViewCellAccessoryType::None);
}

// Built once and kept in m_buttonCell, so the button and its action are created only once per
// screen. The auto-add label, when set, wins over the add-values label for the button's icon and
// text.
std::shared_ptr<ui::TableViewCell> SettingsEditableMultiViewController::buttonCell(ui::TableView& table) {
    if (m_buttonCell) return m_buttonCell;
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "ButtonSettingCell");
    cell->setBackgroundColor(gfx::Color::clear());
    cell->setOpaque(false);
    cell->contentView().setBackgroundColor(gfx::Color::clear());
    cell->textLabel().setBackgroundColor(gfx::Color::clear());
    cell->setBackgroundView(std::make_shared<ui::View>());
    cell->backgroundView()->setBackgroundColor(gfx::Color::clear());
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    // Laid out at the row's width first, so the button stays centred as the row resizes.
    cell->setFrame({0, 0, table.bounds().width(), SettingsCommonViewController::kRowHeight});
    cell->layoutIfNeeded();
    const gfx::Rect bounds = cell->contentView().bounds();
    const bool autoAdd = !rowText("AutoAddLabel").empty();
    auto button =
        settings_screens::makeButton(rowText(autoAdd ? "AutoAddIcon" : "AddValuesIcon"),
                                     fnd::L(rowText(autoAdd ? "AutoAddLabel" : "AddValuesLabel")), 10);
    button->setCenter({bounds.width() / 2, SettingsCommonViewController::kRowHeight / 2});
    std::weak_ptr<SettingsEditableMultiViewController> weak = self<SettingsEditableMultiViewController>();
    // The weak capture keeps the cached button from holding the screen alive through its action.
    button->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto screen = weak.lock()) screen->addNew();
    });
    cell->contentView().addSubview(button);
    m_addButton = button;
    m_buttonCell = cell;
    return cell;
}

ui::TableViewCellEditingStyle SettingsEditableMultiViewController::editingStyleForRow(ui::TableView&,
                                                                                      ui::IndexPath ip) {
    return canDeleteSettingForRow(ip.row, ip.section) ? ui::TableViewCellEditingStyle::Delete
                                                      : ui::TableViewCellEditingStyle::None;
}

// Only deletions are handled. A refused deletion has already shown its alert, and the row stays.
void SettingsEditableMultiViewController::commitEditingStyle(ui::TableView& table,
                                                             ui::TableViewCellEditingStyle style,
                                                             ui::IndexPath ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    if (!deleteCurrentSettingForRow(ip.row, ip.section)) return;
    // Normally the list is exactly one shorter than the table. Deleting the last entry makes
    // reloadSavedData bring the row's own entries back, e.g. 1 shown row becoming 3 entries, so
    // the whole table reloads instead of one row animating out.
    if (numberOfRows(table, 0) != long(table.numberOfRows(0)) - 1) {
        // The row's own entries came back in place of the last one: a new list, not one row less.
        table.reloadData();
        return;
    }
    table.deleteRows({ip}, ui::TableViewRowAnimation::Right);
    // The rows that stay change with their neighbours: the first, middle and last backgrounds
    // and the checkmark, which may have moved to the row's default.
    const long chosen = chosenIndex();
    // Cells the table does not return are skipped; they are configured again when cellForRow
    // builds them.
    for (long row = 0; row < long(m_editedTitles.size()); ++row)
        if (auto cell = std::dynamic_pointer_cast<SettingBasicCell>(table.cellForRow({0, row})))
            configureEntryCell(*cell, row, chosen);
}

std::optional<ui::IndexPath> SettingsEditableMultiViewController::willSelectRow(ui::TableView&,
                                                                                ui::IndexPath ip) {
    // Only section 0 rows can be selected, so the add-button row never becomes selected.
    if (!canSelectSettingForRow(ip.row, ip.section)) return std::nullopt;
    return ip;
}

// In edit mode a tap opens the entry in the editor. Otherwise the row index is stored as the
// choice, the change is posted, and the reload moves the checkmark.
void SettingsEditableMultiViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    if (ip.section != 0) return;
    if (table.isEditing()) {
        pushEditViewController(false, ip.row);
        return;
    }
    defaults().setString(key(), fnd::format("%ld", {ip.row}));
    if (m_parentCellData) SettingsDescription::postSettingChanged(*m_parentCellData);
    table.deselectRow(ip, true);
    table.reloadData();
}

// Does nothing outside a navigation controller. When the row sets an auto-add label, a web page is
// pushed with this screen as its delegate; otherwise the editor opens in adding mode.
void SettingsEditableMultiViewController::addNew() {
    auto* nav = navigationController();
    if (!nav) return;
    if (!rowText("AutoAddLabel").empty()) {
        auto page = std::make_shared<SettingsWebViewController>();
        page->setScalesPageToFit(true);
        page->setUrl(resourcePageAddress(rowText("AutoAddURL")));
        page->setDelegate(self<SettingsWebViewControllerDelegate>());
        nav->pushViewController(page, true);
        return;
    }
    pushEditViewController(true, 0);
}

// Every label comes from the row description and is localized, apart from the icon name. The three
// section names are the title, the value and the check button, in that order. An out-of-range row
// returns without pushing anything.
void SettingsEditableMultiViewController::pushEditViewController(bool adding, long row) {
    auto* nav = navigationController();
    if (!nav || !m_parentCellData) return;
    auto editor = std::make_shared<SettingsEditViewController>();
    editor->setDelegate(self<EditViewControllerDelegate>());
    editor->rightBtnTitle = fnd::L(rowText("RightButtonTitle"));
    const std::string rightURL = rowText("RightButtonURL");
    editor->rightBtnURL = rightURL.empty() ? std::string() : resourcePageAddress(rightURL);
    editor->setSectionsArray({fnd::L(rowText("TitleSectionName")), fnd::L(rowText("ValueSectionName")),
                              fnd::L(rowText("CheckButtonSectionName"))});
    editor->titlePlaceHolder = fnd::L(rowText("TitlePlaceHolder"));
    editor->valuePlaceHolder = fnd::L(rowText("ValuePlaceHolder"));
    editor->titleFootInfo = fnd::L(rowText("TitleFootInfo"));
    editor->valueFootInfo = fnd::L(rowText("ValueFootInfo"));
    const auto show = m_parentCellData->find("ShowValue");
    editor->showValue = show != m_parentCellData->end() && show->second.asBool().value_or(false);
    editor->checkBtnTitle = fnd::L(rowText("CheckButtonTitle"));
    editor->checkBtnIcon = rowText("CheckButtonIcon");
    if (adding) {
        editor->setTitle(fnd::L("Add New"));
    } else {
        // Setting both defaults is what makes the editor leave adding mode, even when the entry's
        // strings are empty.
        if (row < 0 || std::size_t(row) >= m_editedTitles.size()) return;
        editor->setTitle(fnd::L("Edit or Delete"));
        editor->defaultTitle = m_editedTitles[std::size_t(row)];
        editor->defaultValue = m_editedValues[std::size_t(row)];
        editor->currentEditingRow = row;
        editor->currentEditingSection = 0;
    }
    nav->pushViewController(editor, true);
}

// The section is ignored. A row out of range or a refused value leaves the entry unchanged without
// any message.
void SettingsEditableMultiViewController::saveEditedTitle(const std::string& title, const std::string& value,
                                                          long row, long) {
    if (row < 0 || std::size_t(row) >= m_editedTitles.size() || !acceptsValue(value)) return;
    m_editedTitles[std::size_t(row)] = title;
    m_editedValues[std::size_t(row)] = value;
    saveEditedValues();
    if (isViewLoaded()) tableView()->reloadData();
}

// An empty value or one already in the list is dropped silently, while duplicate titles are
// allowed. New entries go last, after the row's own protected entries.
void SettingsEditableMultiViewController::addTitle(const std::string& title, const std::string& value) {
    if (value.empty() || !acceptsValue(value)) return;
    if (std::find(m_editedValues.begin(), m_editedValues.end(), value) != m_editedValues.end()) return;
    m_editedTitles.push_back(title);
    m_editedValues.push_back(value);
    saveEditedValues();
    if (isViewLoaded()) tableView()->reloadData();
}

// A protected row shows an alert and returns false, and the caller then keeps the row in the
// table.
bool SettingsEditableMultiViewController::deleteCurrentSettingForRow(long row, long section) {
    if (!canDeleteSettingForRow(row, section)) {
        auto alert = std::make_shared<ui::AlertView>(fnd::L("kCanNotDeleteSettingTitle"),
                                                     fnd::L("kCanNotDeleteSettingMessage"),
                                                     std::weak_ptr<ui::AlertViewDelegate>{}, fnd::L("OK"));
        alert->show();
        return false;
    }
    const auto index = std::size_t(row);
    // Copied before the erase below, as the notification and the list both need them.
    const std::string title = m_editedTitles[index];
    const std::string value = m_editedValues[index];
    // The local dictionary store deletes the dictionary's folder on this: never for a name that is
    // not a plain folder name.
    if (key() != kLocalDictKey || isPlainPathComponent(value)) {
        fnd::Dictionary info{{kSettingsEditMultiViewDeleteKey, key()},
                             {kSettingsEditMultiViewDeleteUserInfoTitleKey, title},
                             {kSettingsEditMultiViewDeleteUserInfoValueKey, value}};
        fnd::NotificationCenter::defaultCenter().post(kSettingsEditMultiViewDeleteNotification, this,
                                                      std::move(info));
    }
    // The choice follows its entry: an entry above it moves it up one; the chosen one itself gives
    // way to the row's default.
    const long chosen = chosenIndex();
    m_editedTitles.erase(m_editedTitles.begin() + long(index));
    m_editedValues.erase(m_editedValues.begin() + long(index));
    saveEditedValues();
    if (row < chosen)
        defaults().setString(key(), fnd::format("%ld", {chosen - 1}));
    else if (row == chosen)
        defaults().removeObjectForKey(key());
    fnd::logIfFailed("saving the settings", defaults().synchronize());
    if (m_parentCellData && row <= chosen) SettingsDescription::postSettingChanged(*m_parentCellData);
    // With every entry gone the row's own entries come back, as the lookups already use them.
    if (m_editedTitles.empty()) reloadSavedData();
    return true;
}

// Entries from the web page are handed to DictSettingHandler rather than to these lists; they
// appear when viewWillAppear reloads the stored lists after the pop.
void SettingsEditableMultiViewController::setEditableTitle(const std::string& title,
                                                           const std::string& value) {
    DictSettingHandler::addNewOnlineDict(title, value);
    justPopUp();
}

// Pops back to this screen, removing the editor or web page above it.
void SettingsEditableMultiViewController::justPopUp() {
    if (auto* nav = navigationController()) nav->popToViewController(this, true);
}
