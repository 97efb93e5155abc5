/*
 * Scrolls a list of sections and rows supplied by a data source and a delegate. It keeps on screen
 * only the cells, headers and footers that intersect the bounds. readModel copies counts, titles
 * and heights into Section records, computeLayout gives each section and row a y position, and
 * applyModel stores them and sets the content size. tile then creates or reuses cells for the rows
 * in view and returns the rest to per-identifier reuse pools. Touches highlight a row and select
 * it on lift through the delegate. A swipe or editing control shows a delete confirmation that
 * commits through the data source. Row and section changes are batched between beginUpdates and
 * endUpdates. applyUpdate maps old rows onto new ones so that cells on screen can slide or fade.
 */
#include "Platform/UI/TableView.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const gfx::Color kGroupedBackground = gfx::Color::rgb255(214, 218, 224);

} // namespace

TableView::TableView(const gfx::Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style) {
    // These are defaults for readModel: plain style uses them for sections with a title, grouped
    // style for sections without one.
    sectionHeaderHeight = style == TableViewStyle::Plain ? 22 : 10;
    sectionFooterHeight = style == TableViewStyle::Plain ? 22 : 10;
    alwaysBounceVertical = true;
    setBackgroundColor(style == TableViewStyle::Plain ? gfx::Color::white() : kGroupedBackground);
    // The swipe recognizer agrees to run alongside any other recognizer, so a horizontal swipe is
    // seen even while the scroll view tracks the touch.
    struct Simultaneous : GestureRecognizerDelegate {
        bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
    };
    auto sim = std::make_shared<Simultaneous>();
    // The action holds sim, so the delegate object lives as long as the action; showSwipeDelete is
    // called with fromEditing false, so swipes only act outside editing.
    m_swipe = std::make_shared<SwipeGestureRecognizer>([this, sim](GestureRecognizer& g) {
        if (auto ip = indexPathForRowAtPoint(g.locationInView(this))) showSwipeDelete(*ip);
    });
    m_swipe->direction = unsigned(SwipeDirection::Left) | unsigned(SwipeDirection::Right);
    m_swipe->setDelegate(sim);
    addGestureRecognizer(m_swipe);
}

TableView::~TableView() = default;

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
    m_tableDelegate = d;
    // The same delegate object also becomes the scroll delegate; if d has already expired, the
    // scroll delegate is cleared.
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (m_tableHeader) m_tableHeader->removeFromSuperview();
    m_tableHeader = std::move(v);
    if (m_tableHeader) addSubview(m_tableHeader);
    // Only after the first load: the layout is recomputed from the cached sections without asking
    // the data source again.
    if (m_loaded) applyModel(m_sections);
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (m_tableFooter) m_tableFooter->removeFromSuperview();
    m_tableFooter = std::move(v);
    if (m_tableFooter) addSubview(m_tableFooter);
    if (m_loaded) applyModel(m_sections);
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (m_background) m_background->removeFromSuperview();
    m_background = std::move(v);
    if (m_background) {
        m_background->setFrame(bounds());
        // The background goes at index 0; tile inserts cells at index 1 when one exists, so they
        // stay in front of it.
        insertSubview(m_background, 0);
    }
}

double TableView::contentWidth() const {
    return bounds().width();
}

long TableView::numberOfRows(long section) const {
    if (section < 0 || section >= long(m_sections.size())) return 0;
    return long(m_sections[std::size_t(section)].rowHeights.size());
}

std::vector<TableView::Section> TableView::readModel() {
    std::vector<Section> out;
    auto ds = m_dataSource.lock();
    if (!ds) return out;
    auto del = m_tableDelegate.lock();
    // Negative counts from the data source are treated as zero, here and for rows below.
    long n = std::max(0L, ds->numberOfSections(*this));
    out.resize(std::size_t(n));
    for (long s = 0; s < n; ++s) {
        Section& sec = out[std::size_t(s)];
        sec.headerTitle = ds->titleForHeader(*this, s);
        sec.footerTitle = ds->titleForFooter(*this, s);
        std::optional<double> hh = del ? del->heightForHeader(*this, s) : std::nullopt;
        std::optional<double> fh = del ? del->heightForFooter(*this, s) : std::nullopt;
        if (m_style == TableViewStyle::Plain) {
            // Plain sections get header or footer space only when they have a title. Grouped ones
            // get 46 and 36 with a title and the 10-point defaults without, unless the delegate
            // gives a height.
            sec.headerHeight = hh.value_or(sec.headerTitle ? sectionHeaderHeight : 0);
            sec.footerHeight = fh.value_or(sec.footerTitle ? sectionFooterHeight : 0);
        } else {
            sec.headerHeight = hh.value_or(sec.headerTitle ? 46 : sectionHeaderHeight);
            sec.footerHeight = fh.value_or(sec.footerTitle ? 36 : sectionFooterHeight);
        }
        long rows = std::max(0L, ds->numberOfRows(*this, s));
        sec.rowHeights.resize(std::size_t(rows));
        for (long r = 0; r < rows; ++r) {
            std::optional<double> h = del ? del->heightForRow(*this, {s, r}) : std::nullopt;
            // Rows with no delegate height use rowHeight; negative heights become 0, and such rows
            // never get a cell.
            sec.rowHeights[std::size_t(r)] = std::max(0.0, h.value_or(rowHeight));
        }
    }
    return out;
}

// A running y starts below the table header. Example: header 44, section header 22, rows 44 and
// 44, no footer: top 44, rowTops 66 and 110, section height 110.
void TableView::computeLayout(std::vector<Section>& sections) const {
    double y = m_tableHeader ? m_tableHeader->bounds().height() : 0;
    for (auto& s : sections) {
        s.top = y;
        y += s.headerHeight;
        s.rowTops.resize(s.rowHeights.size());
        for (std::size_t r = 0; r < s.rowHeights.size(); ++r) {
            s.rowTops[r] = y;
            y += s.rowHeights[r];
        }
        y += s.footerHeight;
        s.height = y - s.top;
    }
}

void TableView::applyModel(std::vector<Section> sections) {
    computeLayout(sections);
    m_sections = std::move(sections);
    // Content ends at the last section's bottom, or at the table header's bottom when there are no
    // sections; the footer is then stacked below that.
    double h = m_sections.empty() ? (m_tableHeader ? m_tableHeader->bounds().height() : 0)
                                  : m_sections.back().top + m_sections.back().height;
    if (m_tableHeader) m_tableHeader->setFrame({0, 0, contentWidth(), m_tableHeader->bounds().height()});
    if (m_tableFooter) {
        m_tableFooter->setFrame({0, h, contentWidth(), m_tableFooter->bounds().height()});
        h += m_tableFooter->bounds().height();
    }
    // The content is as wide as the bounds, so the table never scrolls sideways.
    setContentSize({contentWidth(), h});
    // Requesting layout makes tile run against the new positions.
    setNeedsLayout();
}

void TableView::reloadData() {
    hideSwipeDelete();
    // Cells on screen are pooled rather than dropped, so the data source can dequeue them while
    // the reload runs.
    for (auto& [ip, cell] : m_visible) {
        cell->removeFromSuperview();
        m_reuse[cell->reuseIdentifier()].push_back(cell);
    }
    m_visible.clear();
    for (auto& [s, v] : m_headers)
        v->removeFromSuperview();
    for (auto& [s, v] : m_footers)
        v->removeFromSuperview();
    m_headers.clear();
    m_footers.clear();
    m_loaded = true;
    applyModel(readModel());
    // The selection survives a reload only if its section and row still exist.
    if (m_selected &&
        (m_selected->section >= numberOfSections() || m_selected->row >= numberOfRows(m_selected->section)))
        m_selected.reset();
    tile();
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = m_reuse.find(identifier);
    // Returns nullptr when the pool for that identifier is empty, and the data source must then
    // build a cell; cells come back in last-in, first-out order.
    if (it == m_reuse.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::configureCell(TableViewCell& cell, IndexPath ip) {
    cell.m_grouped = m_style == TableViewStyle::Grouped;
    long rows = numberOfRows(ip.section);
    if (cell.m_grouped) {
        // With 1 row the cell is Single; with 3 rows they are Top, Middle, Bottom.
        cell.m_groupPosition = rows == 1            ? GroupPosition::Single
                               : ip.row == 0        ? GroupPosition::Top
                               : ip.row == rows - 1 ? GroupPosition::Bottom
                                                    : GroupPosition::Middle;
        cell.setBackgroundColor(std::nullopt);
        cell.setOpaque(false);
    }
    // A row that cannot be deleted edits without the delete control (and so without its indent).
    cell.m_editControlAllowed = canDeleteRow(ip);
    cell.setEditing(m_editing);
    // The callback finds the cell's row at tap time through indexPathForCell, so it uses the raw
    // pointer only after that pointer has been found among the visible cells.
    std::weak_ptr<View> weakSelf = weak_from_this();
    TableViewCell* raw = &cell;
    cell.m_onEditControl = [weakSelf, raw] {
        auto self = std::static_pointer_cast<TableView>(weakSelf.lock());
        if (!self) return;
        if (auto row = self->indexPathForCell(raw)) {
            // The control toggles: it hides a showing confirmation, or shows one for this row with
            // fromEditing true.
            if (raw->showingDeleteConfirmation())
                self->hideSwipeDelete();
            else
                self->showSwipeDelete(*row, true);
        }
    };
    cell.setSelected(m_selected && *m_selected == ip);
    cell.setFrame(rectForRow(ip));
    cell.setNeedsDisplay();
    cell.setNeedsLayout();
}

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath ip) {
    auto ds = m_dataSource.lock();
    if (!ds) return nullptr;
    auto cell = ds->cellForRow(*this, ip);
    // A data source that returns no cell gets a default-style cell with an empty reuse identifier.
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    m_cellsSeen.insert(cell.get());
    configureCell(*cell, ip);
    // willDisplayCell runs after configureCell, so the delegate's changes override the table's
    // defaults.
    if (auto d = m_tableDelegate.lock()) d->willDisplayCell(*this, *cell, ip);
    // Only detail-disclosure cells without their own accessory view get this button.
    if (cell->accessoryType == TableViewCellAccessoryType::DetailDisclosureButton && !cell->accessoryView()) {
        // The accessory button's own touches go to the delegate, not to selection.
        auto b = std::make_shared<Button>(gfx::Rect{0, 0, 30, 30});
        std::weak_ptr<View> weakSelf = weak_from_this();
        TableViewCell* raw = cell.get();
        b->addTarget(ControlEvent::TouchUpInside, [weakSelf, raw](Control&) {
            auto self = std::static_pointer_cast<TableView>(weakSelf.lock());
            if (!self) return;
            if (auto row = self->indexPathForCell(raw))
                if (auto d = self->m_tableDelegate.lock()) d->accessoryButtonTapped(*self, *row);
        });
        b->setIdentifier("accessoryButton");
        cell->addSubview(b);
        gfx::Rect cb = cell->bounds();
        // The button is right-aligned and, in grouped style, pulled in by the group inset. It is
        // centred vertically, so a 44-high cell gives y = 7, and the flexible left margin keeps it
        // at the right as the cell widens.
        b->setFrame({cb.maxX() - (cell->m_grouped ? TableViewCell::kGroupInset : 0) - 30,
                     std::floor((cb.height() - 30) / 2), 30, 30});
        b->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    }
    return cell;
}

void TableView::recycle(IndexPath ip) {
    auto it = m_visible.find(ip);
    // Rows with no cell on screen are ignored.
    if (it == m_visible.end()) return;
    auto cell = it->second;
    m_visible.erase(it);
    cell->removeFromSuperview();
    m_reuse[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<View> TableView::makeHeaderFooter(long section, bool header) {
    auto del = m_tableDelegate.lock();
    std::shared_ptr<View> v =
        del ? (header ? del->viewForHeader(*this, section) : del->viewForFooter(*this, section)) : nullptr;
    // A delegate view wins; otherwise a label is built from the title, and a section without one
    // gets no view.
    if (v) return v;
    const Section& s = m_sections[std::size_t(section)];
    const auto& title = header ? s.headerTitle : s.footerTitle;
    if (!title) return nullptr;
    auto label = std::make_shared<Label>();
    label->setText(*title);
    if (m_style == TableViewStyle::Plain) {
        label->setFont(gfx::Font::boldSystemFont(18));
        label->setTextColor(gfx::Color::white());
        label->setBackgroundColor(gfx::Color::rgb255(150, 163, 178).withAlpha(0.95));
        label->setShadowColor(gfx::Color::black().withAlpha(0.4));
        label->setShadowOffset({0, 1});
    } else {
        label->setFont(header ? gfx::Font::boldSystemFont(17) : gfx::Font::systemFont(15));
        label->setTextColor(gfx::Color::rgb255(76, 86, 108));
        label->setShadowColor(gfx::Color::white());
        label->setShadowOffset({0, 1});
        label->setNumberOfLines(0);
        label->setTextAlignment(header ? text::TextAlignment::Left : text::TextAlignment::Center);
    }
    // Text inset from the edge, as the platform's own header views.
    auto holder = std::make_shared<View>();
    // placeHeaders recognises this holder by its flexible-size first subview and insets that label
    // 12 (plain) or 20 (grouped) points from each side.
    holder->setOpaque(false);
    holder->addSubview(label);
    label->setAutoresizingMask(kFlexibleSize);
    return holder;
}

void TableView::placeHeaders() {
    gfx::Rect vis = bounds();
    for (long s = 0; s < long(m_sections.size()); ++s) {
        const Section& sec = m_sections[std::size_t(s)];
        for (bool header : {true, false}) {
            auto& map = header ? m_headers : m_footers;
            double h = header ? sec.headerHeight : sec.footerHeight;
            double y = header ? sec.top : sec.top + sec.height - sec.footerHeight;
            if (header && m_style == TableViewStyle::Plain) {
                // Plain headers float at the top while their section is on screen.
                double stick = vis.minY() + contentInset().top;
                // Example: section top 100, height 300, no footer, header 22. Scrolled to 150, the
                // header sits at 150. Scrolled to 390 it stops at 378, pushed up by the section's
                // end. Scrolled to 50 it stays at its own top of 100.
                y = std::max(y, std::min(stick, sec.top + sec.height - sec.footerHeight - h));
                y = std::max(y, sec.top);
            }
            gfx::Rect r{0, y, contentWidth(), h};
            // Zero-height and off-screen headers or footers are removed; ones still visible are
            // kept and reused on the next call.
            bool visible = h > 0 && r.intersects(vis);
            auto it = map.find(s);
            if (!visible) {
                if (it != map.end()) {
                    it->second->removeFromSuperview();
                    map.erase(it);
                }
                continue;
            }
            std::shared_ptr<View> v = it != map.end() ? it->second : makeHeaderFooter(s, header);
            if (!v) continue;
            map[s] = v;
            v->setFrame(r);
            if (!v->subviews().empty() && v->subviews().front()->autoresizingMask() == kFlexibleSize) {
                double inset = m_style == TableViewStyle::Plain ? 12 : 20;
                v->subviews().front()->setFrame({inset, 0, std::max(0.0, r.width() - 2 * inset), h});
            }
            // A header already in place is brought to the front so a floating one stays above the
            // cells scrolling under it.
            if (v->superview() != this)
                addSubview(v);
            else
                bringSubviewToFront(v.get());
        }
    }
}

void TableView::tile() {
    if (!m_loaded) return;
    gfx::Rect vis = bounds();
    std::set<IndexPath> want;
    for (long s = 0; s < long(m_sections.size()); ++s) {
        const Section& sec = m_sections[std::size_t(s)];
        // Sections wholly above or below the visible area are skipped.
        if (sec.top > vis.maxY() || sec.top + sec.height < vis.minY()) continue;
        auto first = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), vis.minY());
        // upper_bound finds the first row starting below minY, and stepping back one gives the row
        // containing minY: rowTops 0, 44, 88 with minY 50 give r = 1.
        std::size_t r = first == sec.rowTops.begin() ? 0 : std::size_t(first - sec.rowTops.begin()) - 1;
        for (; r < sec.rowTops.size() && sec.rowTops[r] < vis.maxY(); ++r)
            if (sec.rowTops[r] + sec.rowHeights[r] > vis.minY() && sec.rowHeights[r] > 0)
                want.insert({s, long(r)});
    }
    std::vector<IndexPath> gone;
    for (auto& [ip, cell] : m_visible)
        if (!want.count(ip)) gone.push_back(ip);
    for (auto& ip : gone)
        recycle(ip);
    for (auto& ip : want) {
        auto it = m_visible.find(ip);
        if (it != m_visible.end()) {
            // Cells in the middle of an animation keep their frames so applyUpdate's slides are
            // not cut short.
            if (!it->second->hasRunningAnimations()) it->second->setFrame(rectForRow(ip));
            continue;
        }
        auto cell = makeCell(ip);
        if (!cell) continue;
        m_visible[ip] = cell;
        // New cells go just above the background, which keeps them behind headers and footers
        // added later.
        insertSubview(cell, m_background ? 1 : 0);
    }
    placeHeaders();
}

void TableView::layoutSubviews() {
    if (m_background) m_background->setFrame(bounds());
    // The first layout with a data source loads the data; before that, tile does nothing.
    if (!m_loaded && !m_dataSource.expired()) {
        reloadData();
        return;
    }
    // A width change re-runs layout on the cached model, since every frame takes its width from
    // the bounds.
    if (m_loaded && !m_sections.empty() && contentSize().width != contentWidth()) applyModel(m_sections);
    tile();
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath ip) {
    // Layout runs first so the lookup sees cells for the current bounds; rows off screen return
    // nullptr.
    layoutIfNeeded();
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) {
    for (auto& [ip, c] : m_visible)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Works from the layout rather than from cells, so off-screen rows are found too; points in
// headers, footers or gaps give nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point p) {
    for (long s = 0; s < long(m_sections.size()); ++s) {
        const Section& sec = m_sections[std::size_t(s)];
        if (p.y < sec.top || p.y >= sec.top + sec.height) continue;
        for (std::size_t r = 0; r < sec.rowTops.size(); ++r)
            if (p.y >= sec.rowTops[r] && p.y < sec.rowTops[r] + sec.rowHeights[r])
                return IndexPath{s, long(r)};
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : m_visible)
        out.push_back(ip);
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : m_visible)
        out.push_back(c);
    return out;
}

gfx::Rect TableView::rectForRow(IndexPath ip) const {
    // Out-of-range paths give a zero rect, which scrollToRow takes as no such row.
    if (ip.section < 0 || ip.section >= long(m_sections.size())) return gfx::Rect::zero();
    const Section& s = m_sections[std::size_t(ip.section)];
    if (ip.row < 0 || ip.row >= long(s.rowTops.size())) return gfx::Rect::zero();
    return {0, s.rowTops[std::size_t(ip.row)], contentWidth(), s.rowHeights[std::size_t(ip.row)]};
}

gfx::Rect TableView::rectForSection(long section) const {
    if (section < 0 || section >= long(m_sections.size())) return gfx::Rect::zero();
    const Section& s = m_sections[std::size_t(section)];
    return {0, s.top, contentWidth(), s.height};
}

gfx::Rect TableView::rectForHeader(long section) const {
    if (section < 0 || section >= long(m_sections.size())) return gfx::Rect::zero();
    const Section& s = m_sections[std::size_t(section)];
    return {0, s.top, contentWidth(), s.headerHeight};
}

gfx::Rect TableView::rectForFooter(long section) const {
    if (section < 0 || section >= long(m_sections.size())) return gfx::Rect::zero();
    const Section& s = m_sections[std::size_t(section)];
    return {0, s.top + s.height - s.footerHeight, contentWidth(), s.footerHeight};
}

std::shared_ptr<View> TableView::headerViewForSection(long section) {
    layoutIfNeeded();
    auto it = m_headers.find(section);
    return it == m_headers.end() ? nullptr : it->second;
}

void TableView::scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated) {
    gfx::Rect r = rectForRow(ip);
    if (r.isZero()) return;
    gfx::Rect b = bounds();
    gfx::Point o = contentOffset();
    switch (position) {
    case TableViewScrollPosition::Top:
        o.y = r.minY();
        break;
    case TableViewScrollPosition::Middle:
        o.y = r.midY() - b.height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        o.y = r.maxY() - b.height();
        break;
    case TableViewScrollPosition::None:
        scrollRectToVisible(r, animated);
        return;
    }
    // The offset is clamped to the scrollable range, so Bottom for the first row does not scroll
    // past the top.
    o.y = std::clamp(o.y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(o, animated);
}

void TableView::selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
    // The old row's cell is unhighlighted only when the selection moves to another row or is
    // cleared.
    if (m_selected && (!ip || *m_selected != *ip))
        if (auto it = m_visible.find(*m_selected); it != m_visible.end())
            it->second->setSelected(false, animated);
    m_selected = ip;
    if (!ip) return;
    if (auto it = m_visible.find(*ip); it != m_visible.end()) it->second->setSelected(true, animated);
    // With position None the selection does not scroll at all.
    if (position != TableViewScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    if (auto it = m_visible.find(ip); it != m_visible.end()) it->second->setSelected(false, animated);
    if (m_selected && *m_selected == ip) m_selected.reset();
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing == m_editing) return;
    m_editing = editing;
    hideSwipeDelete();
    // Cells are reconfigured so each one's delete-control permission and frame are recomputed;
    // leaving editing also puts away any confirmation.
    for (auto& [ip, c] : m_visible) {
        configureCell(*c, ip);
        c->setEditing(editing, animated);
        if (!editing) c->showDeleteConfirmation(false, {}, {});
    }
}

std::string TableViewDelegate::titleForDeleteConfirmationButton(TableView&, IndexPath) {
    return fnd::L("Delete");
}

bool TableView::canDeleteRow(IndexPath ip) {
    auto ds = m_dataSource.lock();
    // A row is deletable only if the data source implements commit and allows editing it, and the
    // delegate, when there is one, gives it the Delete style.
    if (!ds || !ds->implementsCommitEditing() || !ds->canEditRow(*this, ip)) return false;
    auto del = m_tableDelegate.lock();
    return !del || del->editingStyleForRow(*this, ip) == TableViewCellEditingStyle::Delete;
}

void TableView::showSwipeDelete(IndexPath ip, bool fromEditing) {
    // Swipes act only outside editing and the editing control only inside it; any other mix is
    // ignored.
    if (m_editing != fromEditing) return;
    if (!canDeleteRow(ip)) return;
    auto del = m_tableDelegate.lock();
    // Only one confirmation is shown at a time; the previous one is hidden, with its
    // didEndEditingRow, first.
    hideSwipeDelete();
    auto it = m_visible.find(ip);
    if (it == m_visible.end()) return;
    m_swipeRow = ip;
    if (del) del->willBeginEditingRow(*this, ip);
    std::string title = del ? del->titleForDeleteConfirmationButton(*this, ip) : std::string();
    std::weak_ptr<View> weakSelf = weak_from_this();
    TableViewCell* raw = it->second.get();
    // The confirmation finds its row again at tap time, since updates may have moved the cell.
    it->second->showDeleteConfirmation(true, title, [weakSelf, raw] {
        auto self = std::static_pointer_cast<TableView>(weakSelf.lock());
        if (!self) return;
        if (auto row = self->indexPathForCell(raw)) self->commitDelete(*row);
    });
}

void TableView::hideSwipeDelete() {
    if (!m_swipeRow) return;
    IndexPath ip = *m_swipeRow;
    // The row is cleared before the delegate is called, so a callback that re-enters sees no
    // confirmation showing.
    m_swipeRow.reset();
    if (auto it = m_visible.find(ip); it != m_visible.end())
        it->second->showDeleteConfirmation(false, {}, {});
    if (auto del = m_tableDelegate.lock()) del->didEndEditingRow(*this, ip);
}

void TableView::commitDelete(IndexPath ip) {
    auto ds = m_dataSource.lock();
    if (!ds) return;
    // Clearing the row here means the delegate gets no didEndEditingRow for a committed delete.
    m_swipeRow.reset();
    if (auto it = m_visible.find(ip); it != m_visible.end())
        it->second->showDeleteConfirmation(false, {}, {});
    ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, ip);
}

// --- touches: highlight on touch, select on lift ---

void TableView::touchesBegan(const TouchSet& touches, const Event* event) {
    ScrollView::touchesBegan(touches, event);
    m_touchRow.reset();
    m_touchMoved = false;
    if (touches.empty()) return;
    if (m_swipeRow) {
        // A touch elsewhere puts the confirmation away and does nothing else.
        hideSwipeDelete();
        return;
    }
    // An editing control asks for the confirmation.
    if (m_editing) {
        View* v = touches.front()->view();
        for (auto& [ip, c] : m_visible) {
            // A touch inside any cell's editing control starts no highlight, so the control
            // handles it alone.
            if (c->editingControl() && v && v->isDescendantOf(c->editingControl().get())) return;
        }
    }
    if (!allowsSelection || (m_editing && !allowsSelectionDuringEditing)) return;
    auto ip = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (!ip) return;
    m_touchRow = ip;
    if (auto it = m_visible.find(*ip); it != m_visible.end()) it->second->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet& touches, const Event* event) {
    ScrollView::touchesMoved(touches, event);
    if (!m_touchRow || touches.empty()) return;
    auto ip = indexPathForRowAtPoint(touches.front()->locationInView(this));
    // Moving off the row ends the highlight for the rest of the touch; coming back does not
    // restore it.
    if (ip != m_touchRow) {
        if (auto it = m_visible.find(*m_touchRow); it != m_visible.end()) it->second->setHighlighted(false);
        m_touchRow.reset();
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event* event) {
    ScrollView::touchesEnded(touches, event);
    if (!m_touchRow) return;
    IndexPath touched = *m_touchRow;
    m_touchRow.reset();
    if (auto it = m_visible.find(touched); it != m_visible.end()) it->second->setHighlighted(false);
    // The strong reference keeps the table alive even if a delegate callback releases it.
    auto keep = weak_from_this().lock();
    auto del = m_tableDelegate.lock();
    std::optional<IndexPath> target =
        del ? del->willSelectRow(*this, touched) : std::optional<IndexPath>(touched);
    if (!target) return;
    // The old row is deselected and reported before the new one is selected; tapping the selected
    // row again sends no didDeselectRow.
    if (m_selected && *m_selected != *target) {
        IndexPath old = *m_selected;
        deselectRow(old, false);
        if (del) del->didDeselectRow(*this, old);
    }
    selectRow(target, false);
    if (del) del->didSelectRow(*this, *target);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event* event) {
    ScrollView::touchesCancelled(touches, event);
    if (m_touchRow)
        if (auto it = m_visible.find(*m_touchRow); it != m_visible.end()) it->second->setHighlighted(false);
    m_touchRow.reset();
}

void TableView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    // Only the plain style draws separators; grouped cells draw their own.
    if (m_style != TableViewStyle::Plain || separatorStyle == TableViewCellSeparatorStyle::None) return;
    // Separator lines under every row on screen.
    gfx::Rect vis = bounds();
    ctx.save();
    ctx.setFillColor(separatorColor);
    for (const auto& sec : m_sections)
        for (std::size_t r = 0; r < sec.rowTops.size(); ++r) {
            // Each separator is the last point of its row, drawn only where it falls in or just
            // above the visible area.
            double y = sec.rowTops[r] + sec.rowHeights[r] - 1;
            if (y >= vis.minY() - 1 && y <= vis.maxY()) ctx.fillRect({vis.minX(), y, vis.width(), 1});
        }
    ctx.restore();
}

// --- updates ---

void TableView::beginUpdates() {
    // Nested calls only count; changes are applied when the outermost endUpdates runs.
    ++m_updateDepth;
}

void TableView::endUpdates() {
    // An endUpdates without a matching begin is ignored.
    if (m_updateDepth == 0) return;
    if (--m_updateDepth > 0) return;
    Update u = std::move(m_pending);
    // m_pending is emptied before applying, so updates requested from inside applyUpdate start a
    // new batch.
    m_pending = Update{};
    applyUpdate(u);
}

namespace {
template <typename T> void merge(std::set<T>& into, const std::vector<T>& from) {
    into.insert(from.begin(), from.end());
}
} // namespace

void TableView::insertRows(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    beginUpdates();
    merge(m_pending.inserted, ips);
    // Outside a batch each call applies at once; inside one, the last animation requested applies
    // to the whole batch.
    m_pending.animation = a;
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    beginUpdates();
    merge(m_pending.deleted, ips);
    m_pending.animation = a;
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    beginUpdates();
    merge(m_pending.reloaded, ips);
    m_pending.animation = a;
    endUpdates();
}

void TableView::insertSections(const std::set<long>& s, TableViewRowAnimation a) {
    beginUpdates();
    m_pending.insertedSections.insert(s.begin(), s.end());
    m_pending.animation = a;
    endUpdates();
}

void TableView::deleteSections(const std::set<long>& s, TableViewRowAnimation a) {
    beginUpdates();
    m_pending.deletedSections.insert(s.begin(), s.end());
    m_pending.animation = a;
    endUpdates();
}

void TableView::reloadSections(const std::set<long>& s, TableViewRowAnimation a) {
    beginUpdates();
    m_pending.reloadedSections.insert(s.begin(), s.end());
    m_pending.animation = a;
    endUpdates();
}

void TableView::applyUpdate(const Update& u) {
    if (!m_loaded) {
        reloadData();
        return;
    }
    hideSwipeDelete();
    // The old layout is copied before readModel replaces it, because cells are matched against it.
    std::vector<Section> old = m_sections;
    std::vector<Section> now = readModel();
    long oldN = long(old.size()), newN = long(now.size());

    // Sections: the surviving old ones map in order onto the new ones that were not inserted.
    std::map<long, long> sectionMap;
    {
        std::vector<long> survivors, targets;
        for (long s = 0; s < oldN; ++s)
            if (!u.deletedSections.count(s)) survivors.push_back(s);
        for (long s = 0; s < newN; ++s)
            if (!u.insertedSections.count(s)) targets.push_back(s);
        // Example: 3 old sections with 1 deleted and 3 new with 0 inserted give survivors 0, 2 and
        // targets 1, 2, so 0 maps to 1 and 2 to 2; unequal counts fall back to a full reload.
        if (survivors.size() != targets.size()) {
            reloadData();
            return;
        }
        for (std::size_t i = 0; i < survivors.size(); ++i)
            sectionMap[survivors[i]] = targets[i];
    }
    // Rows of each surviving section likewise.
    std::map<IndexPath, IndexPath> rowMap;
    for (auto [os, ns] : sectionMap) {
        bool reloadedSection = u.reloadedSections.count(os) > 0;
        std::vector<long> survivors, targets;
        long oldRows = long(old[std::size_t(os)].rowHeights.size()),
             newRows = long(now[std::size_t(ns)].rowHeights.size());
        for (long r = 0; r < oldRows; ++r)
            if (!u.deleted.count({os, r})) survivors.push_back(r);
        for (long r = 0; r < newRows; ++r)
            if (!u.inserted.count({ns, r})) targets.push_back(r);
        // A reloaded section gets no row mapping: all its cells leave and all its new rows come in
        // fresh.
        if (reloadedSection) continue;
        if (survivors.size() != targets.size()) {
            reloadData();
            return;
        }
        for (std::size_t i = 0; i < survivors.size(); ++i)
            rowMap[{os, survivors[i]}] = {ns, targets[i]};
    }

    // Cells on screen: moved, or leaving with an animation.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    std::vector<std::shared_ptr<TableViewCell>> leaving;
    for (auto& [ip, cell] : m_visible) {
        auto it = rowMap.find(ip);
        // A reloaded row leaves even when it maps to a new row, so a new cell is built for it.
        if (it != rowMap.end() && !u.reloaded.count(ip))
            moved[it->second] = cell;
        else
            leaving.push_back(cell);
    }
    std::set<IndexPath> fresh; // rows whose cells come in with an animation
    for (auto& ip : u.inserted)
        fresh.insert(ip);
    for (auto& ip : u.reloaded)
        if (auto it = rowMap.find(ip); it != rowMap.end()) fresh.insert(it->second);
    for (long s = 0; s < newN; ++s)
        if (u.insertedSections.count(s) ||
            (sectionMap.end() != std::find_if(sectionMap.begin(), sectionMap.end(), [&](auto& p) {
                 return p.second == s && u.reloadedSections.count(p.first);
             })))
            for (long r = 0; r < long(now[std::size_t(s)].rowHeights.size()); ++r)
                fresh.insert({s, r});

    // The selection follows its row to the new path, and is dropped if that row was deleted or
    // reloaded.
    if (m_selected) {
        auto it = rowMap.find(*m_selected);
        m_selected = it == rowMap.end() ? std::nullopt : std::optional<IndexPath>(it->second);
    }
    // Headers and footers are removed here and built again by tile against the new layout.
    for (auto& [s, v] : m_headers)
        v->removeFromSuperview();
    for (auto& [s, v] : m_footers)
        v->removeFromSuperview();
    m_headers.clear();
    m_footers.clear();

    // Frames are read before applyModel so the moving cells can animate from where they were.
    std::map<IndexPath, gfx::Rect> oldFrames;
    for (auto& [ip, cell] : moved)
        oldFrames[ip] = cell->frame();
    // Surviving cells are filed under their new paths before tile runs, so tile reuses them
    // instead of making duplicates.
    m_visible = moved;
    applyModel(std::move(now));
    bool animated = u.animation != TableViewRowAnimation::None;
    double w = contentWidth();
    std::weak_ptr<View> weakSelf = weak_from_this();

    // Leaving cells fade or slide out, then go back to the reuse pool.
    for (auto& cell : leaving) {
        if (!animated) {
            cell->removeFromSuperview();
            m_reuse[cell->reuseIdentifier()].push_back(cell);
            continue;
        }
        gfx::Rect f = cell->frame();
        animate(
            kRowAnimationDuration,
            [&] {
                cell->setAlpha(0);
                if (u.animation == TableViewRowAnimation::Left) cell->setFrame(f.offsetBy(-w, 0));
                if (u.animation == TableViewRowAnimation::Right) cell->setFrame(f.offsetBy(w, 0));
            },
            [weakSelf, cell](bool) {
                cell->removeFromSuperview();
                // Alpha is restored before pooling so a reused cell does not come back invisible.
                cell->setAlpha(1);
                if (auto self = std::static_pointer_cast<TableView>(weakSelf.lock()))
                    self->m_reuse[cell->reuseIdentifier()].push_back(cell);
            });
    }
    // Staying cells move to their new rows.
    for (auto& [ip, cell] : m_visible) {
        configureCell(*cell, ip);
        if (animated && oldFrames.count(ip) && oldFrames[ip] != cell->frame()) {
            gfx::Rect target = cell->frame();
            // configureCell has already set the new frame; the cell jumps back to its old frame
            // without animation and then slides to the new one.
            performWithoutAnimation([&] { cell->setFrame(oldFrames[ip]); });
            animate(kRowAnimationDuration, [&] { cell->setFrame(target); });
        }
    }
    // New rows on screen come in.
    tile();
    if (animated)
        for (auto& ip : fresh) {
            auto it = m_visible.find(ip);
            // Moved cells already animated above; only new cells slide in, from the side opposite
            // the one leaving cells exit toward.
            if (it == m_visible.end() || moved.count(ip)) continue;
            auto& cell = it->second;
            gfx::Rect target = cell->frame();
            performWithoutAnimation([&] {
                cell->setAlpha(0);
                if (u.animation == TableViewRowAnimation::Left) cell->setFrame(target.offsetBy(w, 0));
                if (u.animation == TableViewRowAnimation::Right) cell->setFrame(target.offsetBy(-w, 0));
            });
            animate(kRowAnimationDuration, [&] {
                cell->setAlpha(1);
                cell->setFrame(target);
            });
        }
    // Separators are redrawn whenever rows or sections came or went.
    if (oldN != newN || !leaving.empty() || !fresh.empty()) setNeedsDisplay();
}

} // namespace ui
