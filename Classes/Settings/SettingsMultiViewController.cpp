/*
 * Two settings screens over a single-choice row. SettingsMultiViewController lists the row's
 * titles, taking the stored edited lists when they exist and the row's localized ones otherwise,
 * and marks the row whose index equals the stored value. A tap stores that index under the row's
 * key, posts the change and pops back. SettingsCDNLocationViewController uses the same list for
 * the download location: on appearing it reads the current location in the background and maps it
 * to index 0 or 1 on the main run loop. A tap stores the choice at once and asks for the change in
 * the background, restoring the earlier stored value if the change is refused. Both calls go
 * through m_service, which defaultService fills with the shared API.
 */
#include "Classes/Settings/SettingsMultiViewController.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Settings/SettingBasicCell.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/NavigationController.h"

namespace {

fnd::UserDefaults& defaults() {
    return fnd::UserDefaults::standardUserDefaults();
}

} // namespace

SettingsMultiViewController::SettingsMultiViewController()
    : SettingsCommonViewController(ui::TableViewStyle::Grouped) {}

std::string SettingsMultiViewController::key() const {
    if (!m_tableData) return {};
    const auto it = m_tableData->find("Key");
    return it == m_tableData->end() ? std::string() : it->second.asString().value_or("");
}

// Without a non-empty "Key" the screen holds no row and no entries. Stored edited lists, when
// present, are used as they are, even when empty.
void SettingsMultiViewController::setTableData(const std::optional<SettingRow>& row) {
    const bool hasKey = row && row->count("Key") && !row->at("Key").asString().value_or("").empty();
    if (!hasKey) {
        m_tableData.reset();
        m_editedTitles.clear();
        m_editedValues.clear();
        return;
    }
    if (m_tableData != row) m_tableData = row;
    if (auto edited = SettingsDescription::editedLists(key())) {
        m_editedTitles = std::move(edited->titles);
        m_editedValues = std::move(edited->values);
    } else {
        m_editedValues = SettingsDescription::localizedValues(*row);
        m_editedTitles = SettingsDescription::localizedTitles(*row);
    }
}

// The stored string wins; without one, the row's default text applies.
std::string SettingsMultiViewController::selectedValue() const {
    if (!m_tableData) return {};
    if (auto stored = defaults().stringForKey(key())) return *stored;
    return SettingsDescription::defaultText(*m_tableData);
}

void SettingsMultiViewController::viewWillAppear(bool animated) {
    tableView()->reloadData();
    SettingsCommonViewController::viewWillAppear(animated);
}

long SettingsMultiViewController::numberOfRows(ui::TableView&, long) {
    return long(m_editedTitles.size());
}

std::shared_ptr<ui::TableViewCell> SettingsMultiViewController::cellForRow(ui::TableView& table,
                                                                           ui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<SettingBasicCell>(table.dequeueReusableCell("Cell"));
    if (!cell) cell = std::make_shared<SettingBasicCell>(ui::TableViewCellStyle::Subtitle, "Cell");
    const auto i = std::size_t(ip.row);
    // Entries are values; a non-string entry shows as empty. Values show as subtitles only when
    // m_showValues is set.
    cell->textLabel().setText(i < m_editedTitles.size() ? m_editedTitles[i].asString().value_or("") : "");
    cell->detailTextLabel().setText(
        m_showValues && i < m_editedValues.size() ? m_editedValues[i].asString().value_or("") : "");
    cell->setPosition(SettingBasicCell::positionForRow(ip.row, long(m_editedTitles.size())));
    // Only a selected value that reads as an integer marks a row, e.g. "1" marks row 1, and a
    // non-numeric value marks none.
    const auto chosen = fnd::Value(selectedValue()).asInteger();
    cell->setAccessoryType(chosen && *chosen == ip.row ? ui::TableViewCellAccessoryType::Checkmark
                                                       : ui::TableViewCellAccessoryType::None);
    return cell;
}

// The row is deselected even when there is no row data. With data, the row index is stored, the
// change is posted and the screen pops, so nothing runs on this screen after it.
void SettingsMultiViewController::choose(ui::TableView& table, ui::IndexPath ip) {
    table.deselectRow(ip, true);
    if (!m_tableData) return;
    defaults().setString(key(), fnd::format("%d", {ip.row}));
    SettingsDescription::postSettingChanged(*m_tableData);
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void SettingsMultiViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    choose(table, ip);
}

// ---- the download location ----

SettingsCDNLocationViewController::Service SettingsCDNLocationViewController::defaultService() {
    return {[] { return VantleAPI::sharedAPI().getCurrentDownloadLocation(); },
            [](const std::string& location) {
                return VantleAPI::sharedAPI().changeCurrentDownloadLocation(location);
            }};
}

SettingsCDNLocationViewController::SettingsCDNLocationViewController() : m_service(defaultService()) {}

// The indicator covers the table's bounds, resizes with it, and stays hidden until a read starts.
void SettingsCDNLocationViewController::viewDidLoad() {
    SettingsMultiViewController::viewDidLoad();
    auto table = tableView();
    m_loadingView = std::make_shared<LoadingIndicatorView>(table->bounds());
    m_loadingView->setAutoresizingMask(table->autoresizingMask());
    m_loadingView->setHidden(true);
    table->addSubview(m_loadingView);
}

// On iPad every orientation is allowed; elsewhere only the value 1 is.
bool SettingsCDNLocationViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return VantleAppDelegate::isRunningOniPad() || orientation == 1;
}

// The service and key are copied so the background task never touches the screen. The result is
// applied on the main run loop only while the screen still exists. A missing read function gives
// no reply, which leaves the stored value as it is but still reloads the table and hides the
// indicator.
void SettingsCDNLocationViewController::viewDidAppear(bool animated) {
    SettingsMultiViewController::viewDidAppear(animated);
    showLoadingView();
    std::weak_ptr<SettingsCDNLocationViewController> weak = self<SettingsCDNLocationViewController>();
    auto service = m_service;
    const std::string key = this->key();
    fnd::runInBackground(
        [weak, service, key] {
            const auto reply =
                service.getCurrentDownloadLocation ? service.getCurrentDownloadLocation() : std::nullopt;
            fnd::RunLoop::main().post([weak, reply, key] {
                auto screen = weak.lock();
                if (!screen) return;
                storeLocation(key, reply);
                screen->tableView()->reloadData();
                screen->hideLoadingView();
            });
        },
        "settings.location.read");
}

// Needs an object reply with a non-empty string "current". The default name stores "0" and the
// China name stores "1", both matched ignoring case. Any other name removes the key so the row's
// default text applies, and a malformed reply leaves the stored value untouched.
void SettingsCDNLocationViewController::storeLocation(const std::string& key,
                                                      const std::optional<fnd::Json>& reply) {
    if (key.empty() || !reply || !reply->is_object()) return;
    const auto current = reply->find("current");
    if (current == reply->end() || !current->is_string()) return;
    const std::string name = current->get<std::string>();
    if (name.empty()) return;
    if (fnd::equalsIgnoringCase(name, DownloadLocationName::kDefault))
        defaults().setString(key, "0");
    else if (fnd::equalsIgnoringCase(name, DownloadLocationName::kChina))
        defaults().setString(key, "1");
    else
        defaults().removeObjectForKey(key);
}

// Runs the read on the calling thread and stores its result the same way.
void SettingsCDNLocationViewController::updateCurrentLocationSettings() {
    storeLocation(key(), m_service.getCurrentDownloadLocation ? m_service.getCurrentDownloadLocation()
                                                              : std::nullopt);
}

// False when no change function is set.
bool SettingsCDNLocationViewController::setLocationTo(const std::string& location) {
    return m_service.changeCurrentDownloadLocation && m_service.changeCurrentDownloadLocation(location);
}

// Scrolling is off while the indicator shows, so the covered rows cannot be scrolled into view
// beneath it.
void SettingsCDNLocationViewController::showLoadingView() {
    tableView()->setScrollEnabled(false);
    tableView()->bringSubviewToFront(m_loadingView.get());
    m_loadingView->setHidden(false);
    m_loadingView->startAnimating();
}

void SettingsCDNLocationViewController::hideLoadingView() {
    tableView()->setScrollEnabled(true);
    m_loadingView->setHidden(true);
    m_loadingView->stopAnimating();
}

// The previous stored object and the row are captured before anything is written, because this
// screen pops right away and the failure path may run after it is gone. For example, with "0"
// stored, tapping row 1 stores "1" now; if the service refuses, "0" is stored again, every visible
// settings table refreshes and a failure alert shows.
void SettingsCDNLocationViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
    const std::string key = this->key();
    if (key.empty()) return;
    const std::optional<fnd::Value> previous = defaults().objectForKey(key);
    const std::optional<SettingRow> row = tableData();
    const std::string location = DownloadLocationName::forRow(ip.row);
    auto service = m_service;
    fnd::runInBackground(
        [service, location, key, previous, row] {
            if (service.changeCurrentDownloadLocation && service.changeCurrentDownloadLocation(location))
                return;
            // The service keeps the location the downloads use: a choice it refused would only show
            // a location that is not in effect, so the previous one comes back.
            fnd::RunLoop::main().post([key, previous, row] {
                if (previous)
                    defaults().setObject(key, *previous);
                else
                    defaults().removeObjectForKey(key);
                fnd::logIfFailed("saving the settings", defaults().synchronize());
                if (row) SettingsDescription::postSettingChanged(*row);
                // The root table is already back on screen and shows the refused choice: every
                // visible settings table reloads, so each shows what is stored again.
                fnd::NotificationCenter::defaultCenter().post(kRefreshSettingsNotification);
                NonblockingAlertView::showFailureAlertViewWithMessage(
                    fnd::L("settings.location.changeFailed"));
            });
        },
        "settings.location.change");
    defaults().setString(key, ip.row == 1 ? "1" : "0");
    table.reloadData();
    choose(table, ip);
}
