// DiskUsageViewController: how much room the downloaded storylet files and the imported
// dictionaries take and how much is free, measured one step per turn of the main loop so the
// screen updates between them; and the button that clears all content and all settings and starts
// over at the login screen. Main thread only; held by its navigation controller.
#pragma once

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class HeaderSectionView;

class DiskUsageViewController : public ui::ViewController, public ui::AlertViewDelegate {
public:
    static constexpr long kClearAlertTag = 11001;
    static constexpr long kDownloadingAlertTag = 11003;

    DiskUsageViewController();

    // "1KB", "1,024KB", "1.5MB", "4.66GB": KB rounded up, larger units with at most two decimals,
    // in the current locale's separators.
    static std::string bytesToSizeString(std::uint64_t bytes);

    void setDiskUsageInfomations();
    // One measuring step (none counts as 0); each schedules the next for the following turn.
    void getDiskUsageInformations(std::optional<int> step);
    void deleteButtonPressed();

    const std::shared_ptr<ui::Label>& titleLabel(int i) const { return m_titleLabels[i]; }
    const std::shared_ptr<ui::Label>& sizeLabel(int i) const { return m_sizeLabels[i]; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator(int i) const {
        return m_indicators[i];
    }
    const std::shared_ptr<ui::Button>& deleteButton() const { return m_deleteButton; }
    const std::shared_ptr<ui::AlertView>& alert() const { return m_alert; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // ui::AlertViewDelegate
    void didDismissWithButtonIndex(ui::AlertView& alert, long index) override;

private:
    void showAlert(std::shared_ptr<ui::AlertView> alert);
    void clearAllData();

    std::shared_ptr<ui::Label> m_titleLabels[3];
    std::shared_ptr<ui::Label> m_sizeLabels[3];
    std::shared_ptr<ui::ActivityIndicatorView> m_indicators[3];
    std::shared_ptr<HeaderSectionView> m_headerView;
    std::shared_ptr<ui::Button> m_deleteButton;
    std::shared_ptr<ui::AlertView> m_alert;
};
