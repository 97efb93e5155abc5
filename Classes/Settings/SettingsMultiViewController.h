// SettingsMultiViewController: picks one choice of a "Multi" row - lists its titles with a
// checkmark on the stored choice; a tap stores the index, announces the change and goes back.
// SettingsCDNLocationViewController: the same list for the download location, which the service
// keeps too: it reads the service's choice each time it is shown and tells the service of a new
// one, putting the previous choice back when the service refuses it.
// Main thread only (the service calls run on background threads of their own); held by the
// navigation controller.
#pragma once

#include "Classes/Settings/SettingsCommonViewController.h"
#include "Classes/Settings/SettingsDescription.h"

#include "Platform/Foundation/Json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class LoadingIndicatorView;

class SettingsMultiViewController : public SettingsCommonViewController {
public:
    SettingsMultiViewController();

    // Loads the row's lists (the user's lists when both exist, else the row's own); a row without
    // Key clears everything.
    void setTableData(const std::optional<SettingRow>& row);
    const std::optional<SettingRow>& tableData() const { return m_tableData; }
    const fnd::Array& editedTitles() const { return m_editedTitles; }
    const fnd::Array& editedValues() const { return m_editedValues; }
    // The string stored under the row's Key, else the row's default.
    std::string selectedValue() const;
    bool showValues() const { return m_showValues; }
    void setShowValues(bool show) { m_showValues = show; }

    void viewWillAppear(bool animated) override;

    long numberOfRows(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;

protected:
    std::string key() const;
    // Stores the choice, announces it and goes back.
    void choose(ui::TableView& table, ui::IndexPath ip);

private:
    std::optional<SettingRow> m_tableData;
    fnd::Array m_editedTitles;
    fnd::Array m_editedValues;
    bool m_showValues = false;
};

// The location names the service knows, by row.
struct DownloadLocationName {
    static constexpr const char* kDefault = "default"; // row 0
    static constexpr const char* kChina = "china";     // row 1
    static const char* forRow(long row) { return row == 1 ? kChina : kDefault; }
};

class SettingsCDNLocationViewController : public SettingsMultiViewController {
public:
    // What the service is asked (replaced by tests).
    struct Service {
        std::function<std::optional<fnd::Json>()> getCurrentDownloadLocation;
        std::function<bool(const std::string& location)> changeCurrentDownloadLocation;
    };
    static Service defaultService();
    void setService(Service service) { m_service = std::move(service); }

    SettingsCDNLocationViewController();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    void showLoadingView();
    void hideLoadingView();
    // Reads the location from the service (on the calling thread) and stores it.
    void updateCurrentLocationSettings();
    // Stores the service's reply {"current": name} under the key: "default" 0, "china" 1 (any case),
    // another name removes the choice; no reply or no name leaves it.
    static void storeLocation(const std::string& key, const std::optional<fnd::Json>& reply);
    // Tells the service (on the calling thread); whether it took the change.
    bool setLocationTo(const std::string& location);

    const std::shared_ptr<LoadingIndicatorView>& loadingView() const { return m_loadingView; }

    void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;

private:
    Service m_service;
    std::shared_ptr<LoadingIndicatorView> m_loadingView;
};
