// AccountInformationViewController: the signed-in account - avatar and login name - with the
// logout behind the right bar button (asked first). Main thread only; held by its navigation
// controller.
#pragma once

#include "Classes/Settings/SettingsCommonViewController.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"

#include <memory>

class AccountInformationViewController : public SettingsCommonViewController, public ui::AlertViewDelegate {
public:
    static constexpr long kLogoutAlertTag = 11010;
    static constexpr double kAccountRowHeight = 92;
    static constexpr double kValueRightEdge = 290;

    AccountInformationViewController();

    static std::shared_ptr<ui::Label> labelWithFrame(const gfx::Rect& frame);
    static std::shared_ptr<ui::Label> detailLabelWithFrame(const gfx::Rect& frame);
    // The login name shown: the nickname, else the guest or the empty-name text.
    static std::string displayedName();

    void login();
    void logout();

    const std::shared_ptr<ui::ImageView>& avatarImageView() const { return m_avatarImageView; }
    const std::shared_ptr<ui::Label>& captionLabel() const { return m_captionLabel; }
    const std::shared_ptr<ui::Label>& valueLabel() const { return m_valueLabel; }
    const std::shared_ptr<ui::AlertView>& logoutAlert() const { return m_logoutAlert; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    long numberOfRows(ui::TableView&, long) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kAccountRowHeight; }
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, ui::IndexPath) override {
        return std::nullopt;
    }

    // ui::AlertViewDelegate
    void didDismissWithButtonIndex(ui::AlertView& alert, long index) override;

private:
    std::shared_ptr<ui::ImageView> m_avatarImageView;
    std::shared_ptr<ui::Label> m_captionLabel, m_valueLabel;
    std::shared_ptr<ui::TableViewCell> m_accountCell;
    std::shared_ptr<ui::AlertView> m_logoutAlert;
};
