// SettingsSetsViewController: one level of settings sections. Shows the rows with SettingCell,
// opens by row type the screen each row leads to (nested "Sets" rows open another of these), and
// passes "Action" rows up its chain of delegates to the root. While visible it follows
// "SettingChangedNotification" and "RefreshSettingsNotification". Main thread only; held by its
// navigation controller.
#pragma once

#include "Classes/Settings/SettingsCommonViewController.h"
#include "Classes/Settings/SettingsDescription.h"

#include "Platform/Foundation/NotificationCenter.h"

#include <memory>

class SettingsSetsViewControllerDelegate {
public:
    virtual ~SettingsSetsViewControllerDelegate() = default;
    virtual void handleActions(const SettingRow& row) = 0;
};

class SettingsSetsViewController : public SettingsCommonViewController,
                                   public SettingsSetsViewControllerDelegate {
public:
    explicit SettingsSetsViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);
    ~SettingsSetsViewController() override;

    // The sections, each an array of rows.
    const fnd::Array& sectionData() const { return m_sectionData; }
    void setSectionData(fnd::Array sections) { m_sectionData = std::move(sections); }
    void setDelegate(std::weak_ptr<SettingsSetsViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<SettingsSetsViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    static fnd::Array& removeUnsupportedItem(fnd::Array& sections, const std::string& target) {
        return SettingsDescription::removeUnsupportedItem(sections, target);
    }
    // The row at a table position, or nullopt.
    std::optional<SettingRow> rowAt(ui::IndexPath ip) const;

    virtual void settingChanged(const fnd::Notification& note);
    virtual void refreshSettings();
    // SettingsSetsViewControllerDelegate: passes the row up to this screen's own delegate.
    void handleActions(const SettingRow& row) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ui::TableViewDataSource / ui::TableViewDelegate
    long numberOfRows(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView& table, ui::IndexPath ip) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;

protected:
    // The screen a row opens (pushed by didSelectRow), or null.
    std::shared_ptr<ui::ViewController> screenForRow(const SettingRow& row);

private:
    void stopObserving();

    fnd::Array m_sectionData;
    std::weak_ptr<SettingsSetsViewControllerDelegate> m_delegate;
    std::unique_ptr<fnd::ObserverToken> m_refreshToken, m_changedToken;
};
