// SettingsCommonViewController: the base of every settings table - a table filling the screen
// with the settings background, 46-point rows, section headers titled from `sectionsArray`, and
// the orientations of the settings screens. Main thread only; held by its navigation controller.
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>
#include <vector>

class SettingsCommonViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    static constexpr double kSectionHeaderHeight = 45;
    static constexpr double kRowHeight = 46;

    explicit SettingsCommonViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    const std::shared_ptr<ui::TableView>& tableView() {
        view();
        return m_tableView;
    }
    ui::TableViewStyle tableStyle() const { return m_style; }

    // Section-name keys, looked up in the strings table for the headers.
    const std::vector<std::string>& sectionsArray() const { return m_sectionsArray; }
    void setSectionsArray(std::vector<std::string> names) { m_sectionsArray = std::move(names); }
    static std::vector<std::string> namesOf(const fnd::Value& array);
    // The settings screens' background: the small "reader_bg.png" tile repeated over the whole
    // view (stretched, its 40 points would smear into a blur), growing with the view.
    static std::shared_ptr<ui::View> tiledBackgroundView();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // ui::TableViewDataSource / ui::TableViewDelegate
    long numberOfSections(ui::TableView&) override;
    std::optional<double> heightForHeader(ui::TableView&, long section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, long section) override;

protected:
    // Whether a section gets a header (below the count of names; the editable screens also ask
    // for a non-empty name).
    virtual bool hasHeader(long section) const;
    template <typename T> std::shared_ptr<T> self() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

private:
    ui::TableViewStyle m_style;
    std::shared_ptr<ui::TableView> m_tableView;
    std::vector<std::string> m_sectionsArray;
};
