// Table view: rows in sections, plain (floating section headers) or grouped (rounded groups),
// header and footer views, cells reused by identifier, selection, editing with delete (edit mode and
// swipe), and animated row and section insertion, deletion and reloading between beginUpdates and
// endUpdates. Only the rows on screen have cells. Main thread only; the data source and delegate
// are held weakly.
#pragma once

#include "Platform/UI/Control.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableViewCell.h"

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSections(TableView&) { return 1; }
    virtual long numberOfRows(TableView&, long section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath ip) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, long /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, long /*section*/) { return std::nullopt; }
    virtual bool canEditRow(TableView&, IndexPath) { return true; }
    // Without this the table offers no deleting.
    virtual bool implementsCommitEditing() const { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

// Optional heights return nullopt to use the table's own.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, long /*section*/) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, long /*section*/) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, long /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, long /*section*/) { return nullptr; }
    // Return another index path to select that instead, or nullopt to select nothing.
    virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath ip) { return ip; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void accessoryButtonTapped(TableView&, IndexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRow(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    // The platform's own word, in the learner's language, unless the delegate has another.
    virtual std::string titleForDeleteConfirmationButton(TableView&, IndexPath);
    virtual void willBeginEditingRow(TableView&, IndexPath) {}
    virtual void didEndEditingRow(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const gfx::Rect& frame = gfx::Rect::zero(),
                       TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }
    void setDataSource(std::weak_ptr<TableViewDataSource> d) { m_dataSource = std::move(d); }
    void setTableDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }

    double rowHeight = 44;
    double sectionHeaderHeight;
    double sectionFooterHeight;
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    gfx::Color separatorColor = gfx::Color::gray(0.88);
    bool allowsSelection = true;
    bool allowsSelectionDuringEditing = false;
    void setTableHeaderView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableHeaderView() const { return m_tableHeader; }
    void setTableFooterView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableFooterView() const { return m_tableFooter; }
    void setBackgroundView(std::shared_ptr<View> v);
    std::shared_ptr<View> backgroundView() const { return m_background; }

    // Reads everything again from the data source and delegate.
    void reloadData();
    long numberOfSections() const { return long(m_sections.size()); }
    long numberOfRows(long section) const;

    // A cell of that identifier waiting for reuse (prepared), or null.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // The cell on screen for the row, or null.
    std::shared_ptr<TableViewCell> cellForRow(IndexPath ip);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
    std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point p);
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    gfx::Rect rectForRow(IndexPath ip) const;
    gfx::Rect rectForSection(long section) const;
    gfx::Rect rectForHeader(long section) const;
    gfx::Rect rectForFooter(long section) const;
    std::shared_ptr<View> headerViewForSection(long section);
    // Cells made so far (tests: reuse keeps it near the number of rows on screen).
    std::size_t cellsCreatedCount() const { return m_cellsSeen.size(); }

    void scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated);

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRow(std::optional<IndexPath> ip, bool animated,
                   TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRow(IndexPath ip, bool animated);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    // Batched changes: counts are read again at endUpdates and must agree with the changes; a table
    // whose counts disagree reloads instead of failing.
    void beginUpdates();
    void endUpdates();
    void insertRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
    void insertSections(const std::set<long>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<long>& sections, TableViewRowAnimation animation);
    void reloadSections(const std::set<long>& sections, TableViewRowAnimation animation);
    // How long the row animations of an update take.
    static constexpr double kRowAnimationDuration = 0.3;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    struct Section {
        double headerHeight = 0, footerHeight = 0;
        std::vector<double> rowHeights;
        double top = 0; // of the header
        std::vector<double> rowTops;
        double height = 0; // header + rows + footer
        std::optional<std::string> headerTitle, footerTitle;
    };
    struct Update {
        std::set<IndexPath> inserted, deleted, reloaded;
        std::set<long> insertedSections, deletedSections, reloadedSections;
        TableViewRowAnimation animation = TableViewRowAnimation::Automatic;
    };
    std::vector<Section> readModel();
    void computeLayout(std::vector<Section>& sections) const;
    void applyModel(std::vector<Section> sections);
    void tile();
    void recycle(IndexPath ip);
    std::shared_ptr<TableViewCell> makeCell(IndexPath ip);
    std::shared_ptr<View> makeHeaderFooter(long section, bool header);
    void placeHeaders();
    void configureCell(TableViewCell& cell, IndexPath ip);
    void applyUpdate(const Update& u);
    void commitDelete(IndexPath ip);
    bool canDeleteRow(IndexPath ip);
    void showSwipeDelete(IndexPath ip, bool fromEditing = false);
    void hideSwipeDelete();
    double contentWidth() const;

    TableViewStyle m_style;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    std::vector<Section> m_sections;
    bool m_loaded = false;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reuse;
    std::map<long, std::shared_ptr<View>> m_headers, m_footers;
    std::shared_ptr<View> m_tableHeader, m_tableFooter, m_background;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_touchRow;
    bool m_touchMoved = false;
    bool m_editing = false;
    std::optional<IndexPath> m_swipeRow;
    int m_updateDepth = 0;
    Update m_pending;
    std::set<const TableViewCell*> m_cellsSeen;
    std::shared_ptr<SwipeGestureRecognizer> m_swipe;
};

} // namespace ui
