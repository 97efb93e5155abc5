/*
 * Shows three disk figures, each in its own row with a spinner: the space used by the
 * downloaded-data directory, the space used by the local dictionary path, and the free file-system
 * space. A button below them clears everything. Views are built in loadView and their texts are
 * set in viewDidLoad. Each viewDidAppear restarts the measurement: setDiskUsageInfomations blanks
 * the labels and starts the spinners, then schedules getDiskUsageInformations, which measures one
 * row per main-loop turn and schedules the next until row 2. The delete button leads through one
 * of two tagged alerts to didDismissWithButtonIndex, and a confirmed clear resets settings and
 * history, pops this screen and presents login.
 */
#include "Classes/Settings/DiskUsageViewController.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Settings/SettingsCommonViewController.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/ResetHelper.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/NumberFormatter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace {

// Layout constants: the text inset, the top of the first row below the header, and the height of
// each of the three rows.
constexpr double kLeft = 20;
constexpr double kRowTop = 58;
constexpr double kRowHeight = 46;
// Localization keys of the three row titles, indexed the same way as the size labels and the
// measuring steps.
const char* const kTitleKeys[3] = {"音声ファイル", "内蔵辞書", "未使用容量"};

} // namespace

DiskUsageViewController::DiskUsageViewController() {
    setTitle(fnd::L("Disk usage"));
}

// Counting starts at KB. Bytes are divided by 1024 once, then again while the value is above 1024
// and a larger unit remains, stopping at TB. Example: 1,572,864 bytes is 1536 KB, which becomes
// 1.5MB; exactly 1,048,576 bytes stays 1,024KB because the test is strictly greater.
std::string DiskUsageViewController::bytesToSizeString(std::uint64_t bytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    float x = float(bytes) / 1024.0f;
    int unit = 0;
    while (x > 1024.0f && unit < 3) {
        x /= 1024.0f;
        ++unit;
    }
    // Only KB values are rounded up, so 1 byte shows as 1KB while 0 bytes shows as 0KB.
    if (unit == 0) x = std::ceil(x);
    // The number gets grouping and at most two decimals, and the unit follows with no space.
    return fnd::format("%@%@", {fnd::formatDecimal(double(x), "#,##0.##"), units[unit]});
}

// The whole view tree is built in code here. viewDidLoad only fills in texts on these labels and
// the button, so it depends on this having run.
void DiskUsageViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    const double width = root->bounds().width();
    root->setBackgroundColor(gfx::Color::white());
    auto background = SettingsCommonViewController::tiledBackgroundView();
    background->setFrame(root->bounds());
    root->addSubview(background);

    m_headerView =
        std::make_shared<HeaderSectionView>(gfx::Rect{0, 10, width, HeaderSectionView::kDefaultHeight});
    root->addSubview(m_headerView);
    // Each of the three rows gets a background image chosen by its place (top, center, bottom), a
    // left title, a right-aligned size label and a spinner. Row i sits at 58 + 46·i, so the rows
    // start at 58, 104 and 150.
    for (int i = 0; i < 3; ++i) {
        const double y = kRowTop + i * kRowHeight;
        auto row = std::make_shared<ui::ImageView>(gfx::Image::named(i == 0   ? "settings_cell_bg_top.png"
                                                                     : i == 2 ? "settings_cell_bg_bottom.png"
                                                                              : "settings_cell_bg_center.png")
                                                       .value_or(gfx::Image()));
        row->setFrame({10, y, width - 20, kRowHeight});
        row->setContentMode(ui::ContentMode::ScaleToFill);
        row->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        root->addSubview(row);

        m_titleLabels[i] = std::make_shared<ui::Label>(gfx::Rect{kLeft, y + 12, 150, 22});
        m_titleLabels[i]->setFont(gfx::Font::boldSystemFont(15));
        m_titleLabels[i]->setTextColor(gfx::Color::gray(0.4));
        m_titleLabels[i]->setShadowColor(gfx::Color::white());
        m_titleLabels[i]->setShadowOffset({0, 1});
        m_titleLabels[i]->setBackgroundColor(gfx::Color::clear());
        root->addSubview(m_titleLabels[i]);

        // The size label's right edge is at width - 20. Its flexible left margin keeps that
        // distance from the right edge when the width grows, and the spinner below does the same.
        m_sizeLabels[i] = std::make_shared<ui::Label>(gfx::Rect{width - 150 - kLeft, y + 12, 150, 22});
        m_sizeLabels[i]->setFont(gfx::Font::systemFont(15));
        m_sizeLabels[i]->setTextColor(gfx::Color{0, 0.6, 1, 1});
        m_sizeLabels[i]->setTextAlignment(text::TextAlignment::Right);
        m_sizeLabels[i]->setBackgroundColor(gfx::Color::clear());
        m_sizeLabels[i]->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
        root->addSubview(m_sizeLabels[i]);

        m_indicators[i] = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
        m_indicators[i]->sizeToFit();
        m_indicators[i]->setCenter({width - kLeft - 10, y + kRowHeight / 2});
        // The spinner hides once stopped, so only the size text remains in the row.
        m_indicators[i]->hidesWhenStopped = true;
        m_indicators[i]->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
        root->addSubview(m_indicators[i]);
    }
    // The button is centered and 240 wide, 30 points below the third row's bottom: 58 + 3·46 + 30
    // = 226.
    m_deleteButton = std::make_shared<ui::Button>(
        gfx::Rect{(width - 240) / 2, kRowTop + 3 * kRowHeight + 30, 240, 46}, ui::ButtonType::Custom);
    m_deleteButton->setBackgroundImage(
        gfx::Image::named("settings_check_url_btn.png").value_or(gfx::Image()));
    m_deleteButton->setBackgroundImage(
        gfx::Image::named("settings_check_url_btn_on.png").value_or(gfx::Image()),
        ui::ControlState::Highlighted);
    m_deleteButton->setTitleColor(gfx::Color::rgb255(200, 40, 40));
    m_deleteButton->titleLabel().setFont(gfx::Font::boldSystemFont(15));
    m_deleteButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                        ui::Autoresizing::FlexibleRightMargin);
    m_deleteButton->addTarget(
        ui::ControlEvent::TouchUpInside, [this](ui::Control&) { deleteButtonPressed(); }, this);
    root->addSubview(m_deleteButton);
}

void DiskUsageViewController::viewDidLoad() {
    setCustomBackButton(*this);
    for (int i = 0; i < 3; ++i) {
        m_titleLabels[i]->setText(fnd::L(kTitleKeys[i]));
        m_titleLabels[i]->setAdjustsFontSizeToFitWidth(true);
    }
    m_headerView->setTitle(fnd::L("ディスク利用状況"));
    m_deleteButton->setTitle(fnd::L("コンテンツをすべて消去"));
}

// Measuring starts on every appearance, so the figures are current after the user returns from
// another screen or after a clear.
void DiskUsageViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    setDiskUsageInfomations();
}

// This drops every view made in loadView. The measuring steps check isViewLoaded and the first
// size label before touching any of them.
void DiskUsageViewController::viewDidUnload() {
    for (int i = 0; i < 3; ++i) {
        m_titleLabels[i].reset();
        m_sizeLabels[i].reset();
        m_indicators[i].reset();
    }
    m_headerView.reset();
    m_deleteButton.reset();
}

bool DiskUsageViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // Phones allow only orientation value 1; a tablet allows every orientation.
    return VantleAppDelegate::isRunningOniPad() || orientation == 1;
}

// Without a loaded view this does nothing. Spinners start and labels blank first; the first step
// runs on a later main-loop turn (delay 0) so the blanked screen can draw, and the weak reference
// means a screen gone by then is not measured.
void DiskUsageViewController::setDiskUsageInfomations() {
    if (!isViewLoaded()) return;
    for (int i = 0; i < 3; ++i) {
        m_indicators[i]->startAnimating();
        m_sizeLabels[i]->setText("");
    }
    std::weak_ptr<DiskUsageViewController> weak =
        std::static_pointer_cast<DiskUsageViewController>(shared_from_this());
    fnd::RunLoop::main().performAfter(0, weak, "getDiskUsageInformations", [weak] {
        if (auto screen = weak.lock()) screen->getDiskUsageInformations(std::nullopt);
    });
}

// Step 0 measures downloaded data, 1 the local dictionary path, and 2 free space; out-of-range
// steps do nothing. Each step fills its own label and stops its spinner, and steps 0 and 1 then
// schedule s + 1. For example, step 1 schedules step 2, and step 2 ends the chain.
void DiskUsageViewController::getDiskUsageInformations(std::optional<int> step) {
    // A view unloaded between steps leaves null labels, so the chain stops there.
    if (!isViewLoaded() || !m_sizeLabels[0]) return;
    const int s = step.value_or(0);
    if (s < 0 || s > 2) return;
    std::uint64_t bytes = 0;
    if (s == 0)
        bytes = VantleAppDelegate::usedSizeInPath(VantleAppDelegate::applicationDownloadedDataDirectory());
    else if (s == 1)
        bytes = VantleAppDelegate::usedSizeInPath(VantleAppDelegate::applicationLocalDictionaryPath());
    else
        bytes = VantleAppDelegate::fileSystemFreeSize();
    m_sizeLabels[s]->setText(bytesToSizeString(bytes));
    m_indicators[s]->stopAnimating();
    if (s == 2) return;
    std::weak_ptr<DiskUsageViewController> weak =
        std::static_pointer_cast<DiskUsageViewController>(shared_from_this());
    fnd::RunLoop::main().performAfter(0, weak, "getDiskUsageInformations", [weak, s] {
        if (auto screen = weak.lock()) screen->getDiskUsageInformations(s + 1);
    });
}

// The alert is kept alive while shown; a second alert replaces the stored one.
void DiskUsageViewController::showAlert(std::shared_ptr<ui::AlertView> alert) {
    m_alert = std::move(alert);
    m_alert->show();
}

// While a download runs, only an OK alert with the downloading tag is shown, and its dismissal
// clears nothing. Otherwise a Cancel/Clear question carries the clear tag.
void DiskUsageViewController::deleteButtonPressed() {
    auto self = std::static_pointer_cast<DiskUsageViewController>(shared_from_this());
    if (DataHelper::localHelper().isDownloading()) {
        auto alert = std::make_shared<ui::AlertView>(
            fnd::L("Downloading News"), fnd::L("The news is downloading, please try clear settings later."),
            self, fnd::L("OK"));
        alert->setTag(kDownloadingAlertTag);
        showAlert(std::move(alert));
        return;
    }
    auto alert =
        std::make_shared<ui::AlertView>(fnd::L("Clear All Data"), fnd::L("Should all data be cleared?"), self,
                                        fnd::L("Cancel"), std::vector<std::string>{fnd::L("Clear")});
    alert->setTag(kClearAlertTag);
    showAlert(std::move(alert));
}

void DiskUsageViewController::didDismissWithButtonIndex(ui::AlertView& alert, long index) {
    // Clearing needs the clear tag and button index 1, the first button after Cancel; the
    // downloading alert never matches. The stored alert is released before either return.
    const bool clear = alert.tag() == kClearAlertTag && index == 1;
    if (&alert == m_alert.get()) m_alert.reset();
    if (!clear) return;
    // A download that started while the question was up would write into what is being cleared.
    if (DataHelper::localHelper().isDownloading()) {
        // Going back through deleteButtonPressed shows the downloading alert instead of clearing.
        deleteButtonPressed();
        return;
    }
    clearAllData();
}

void DiskUsageViewController::clearAllData() {
    // This keeps the controller alive through the pop below, which can drop the navigation
    // controller's reference.
    auto keepAlive = shared_from_this();
    // Settings and history are reset before the figures are remeasured and observers are told to
    // refresh; then this screen is popped and login is presented.
    ResetHelper::sharedHelper().resetSettings();
    ResetHelper::sharedHelper().resetHistory();
    setDiskUsageInfomations();
    fnd::NotificationCenter::defaultCenter().post(kRefreshSettingsNotification);
    if (auto* nav = navigationController()) nav->popViewController(true);
    if (auto* app = VantleAppDelegate::appDelegate()) app->presentLoginViewController();
}
