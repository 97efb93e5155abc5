// SettingsEditableMultiViewController: the choices of an "EditableMulti" row (the online and the
// local dictionaries). The user picks one with a checkmark, adds entries through the entry editor
// or a registration page, and edits or deletes entries in edit mode; entries that come with the
// resource stay protected unless the row allows their deletion. The user's lists in the
// user-defaults store are the truth: every change writes both at once. Main thread only; held by
// its navigation controller.
#pragma once

#include "Classes/Settings/SettingsCommonViewController.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Classes/Settings/SettingsEditViewController.h"
#include "Classes/Settings/SettingsWebViewController.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Control.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SettingBasicCell;

class SettingsEditableMultiViewController : public SettingsCommonViewController,
                                            public EditViewControllerDelegate,
                                            public SettingsWebViewControllerDelegate {
public:
    static constexpr const char* kLocalDictKey = "localDictLanguage";

    SettingsEditableMultiViewController();
    ~SettingsEditableMultiViewController() override;

    void setParentCellData(const std::optional<SettingRow>& row);
    const std::optional<SettingRow>& parentCellData() const { return m_parentCellData; }
    const std::vector<std::string>& editedTitles() const { return m_editedTitles; }
    const std::vector<std::string>& editedValues() const { return m_editedValues; }

    void reloadSavedData();
    bool saveEditedValues();
    void refreshSettings();
    void editToggle();
    void addNew();
    void pushEditViewController(bool adding, long row);
    bool canSelectSettingForRow(long row, long section) const;
    bool canDeleteSettingForRow(long row, long section) const;
    // The chosen entry as the list shows it (the stored index, kept within the list).
    long chosenIndex();

    // A value that names a local dictionary becomes a folder name: one plain path component only.
    static bool isPlainPathComponent(const std::string& value);

    const std::shared_ptr<ui::Button>& addButton() const { return m_addButton; }

    // EditViewControllerDelegate
    void saveEditedTitle(const std::string& title, const std::string& value, long row, long section) override;
    void addTitle(const std::string& title, const std::string& value) override;
    bool deleteCurrentSettingForRow(long row, long section) override;

    // SettingsWebViewControllerDelegate
    void setEditableTitle(const std::string& title, const std::string& value) override;
    void justPopUp() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ui::TableViewDataSource / ui::TableViewDelegate
    long numberOfSections(ui::TableView&) override { return 2; }
    long numberOfRows(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override;
    bool canEditRow(ui::TableView&, ui::IndexPath ip) override { return ip.section == 0; }
    bool implementsCommitEditing() const override { return true; }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            ui::IndexPath ip) override;
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, ui::IndexPath ip) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, ui::IndexPath ip) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;

protected:
    bool hasHeader(long section) const override;

private:
    std::string key() const;
    std::string rowText(const char* name) const;
    bool hasAddButton() const;
    bool acceptsValue(const std::string& value) const;
    std::shared_ptr<ui::TableViewCell> buttonCell(ui::TableView& table);
    // Fills an entry's row: its title, its place among the rows and the checkmark of the choice.
    void configureEntryCell(SettingBasicCell& cell, long row, long chosen);

    std::optional<SettingRow> m_parentCellData;
    std::vector<std::string> m_editedTitles;
    std::vector<std::string> m_editedValues;
    std::shared_ptr<ui::Button> m_addButton;
    std::shared_ptr<ui::TableViewCell> m_buttonCell;
    std::unique_ptr<fnd::ObserverToken> m_refreshToken;
};
