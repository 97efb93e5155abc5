/*
 * Sets up the shared settings table screen: loadView builds a table that fills the root view and
 * resizes with it, viewDidLoad makes this controller its data source and delegate and applies the
 * row, header, separator and background styling, and viewWillAppear sets the back button and logo
 * title. Section headers come from the names in m_sectionsArray, and subclasses can narrow which
 * sections show one by overriding hasHeader.
 */
#include "Classes/Settings/SettingsCommonViewController.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Controls.h"

SettingsCommonViewController::SettingsCommonViewController(ui::TableViewStyle style) : m_style(style) {}

// Each element is turned into its text, and an element that gives none becomes "" so positions
// still line up with the sections; a value that is not an array gives an empty list.
std::vector<std::string> SettingsCommonViewController::namesOf(const fnd::Value& array) {
    std::vector<std::string> names;
    if (const auto* list = array.array())
        for (const auto& name : *list)
            names.push_back(name.asString().value_or(""));
    return names;
}

void SettingsCommonViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    m_tableView = std::make_shared<ui::TableView>(root->bounds(), m_style);
    m_tableView->setAutoresizingMask(ui::kFlexibleSize);
    root->addSubview(m_tableView);
}

std::shared_ptr<ui::View> SettingsCommonViewController::tiledBackgroundView() {
    auto background = std::make_shared<ui::View>();
    background->setBackgroundPatternImage(gfx::Image::named("reader_bg.png").value_or(gfx::Image()));
    background->setAutoresizingMask(ui::kFlexibleSize);
    return background;
}

void SettingsCommonViewController::viewDidLoad() {
    setCustomBackButton(*this);
    // The table is created in loadView, so it already exists here.
    m_tableView->setDataSource(self<ui::TableViewDataSource>());
    m_tableView->setTableDelegate(self<ui::TableViewDelegate>());
    m_tableView->sectionHeaderHeight = kSectionHeaderHeight;
    m_tableView->rowHeight = kRowHeight;
    m_tableView->setBackgroundView(tiledBackgroundView());
    m_tableView->separatorColor = gfx::Color::clear();
    m_tableView->separatorStyle = ui::TableViewCellSeparatorStyle::None;
}

void SettingsCommonViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The back button names the screen below, which is known only once this one is on the stack.
    if (!navigationItem().leftBarButtonItem) setCustomBackButton(*this);
    setLogoAsNavigationItemTitle(*this);
}

bool SettingsCommonViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // On iPad every orientation is allowed; elsewhere only orientation 1 is.
    return VantleAppDelegate::isRunningOniPad() || orientation == 1;
}

long SettingsCommonViewController::numberOfSections(ui::TableView&) {
    // The table keeps at least one section even when no names are set.
    return m_sectionsArray.empty() ? 1 : long(m_sectionsArray.size());
}

bool SettingsCommonViewController::hasHeader(long section) const {
    return section >= 0 && section < long(m_sectionsArray.size());
}

std::optional<double> SettingsCommonViewController::heightForHeader(ui::TableView&, long section) {
    // A section without a header gets zero height, so no empty header gap is left.
    return hasHeader(section) ? kSectionHeaderHeight : 0.0;
}

std::shared_ptr<ui::View> SettingsCommonViewController::viewForHeader(ui::TableView&, long section) {
    if (!hasHeader(section)) return nullptr;
    auto header = std::make_shared<HeaderSectionView>();
    header->setTitle(fnd::L(m_sectionsArray[std::size_t(section)]));
    return header;
}
