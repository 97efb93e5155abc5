/*
 * The word book screen: it lists the stored words in one of four modes picked on a segmented
 * control, follows the store through a fetched-results controller, and starts the word sync runs,
 * whose delegate it is. While a run is in progress the list is cut off from the store's change
 * callbacks and follows saves instead, fetching again once enough rows were saved and again when
 * the run reports; every report schedules the next run. A deleted row flies as a snapshot to a
 * segment of the control, and a tapped row opens a pop-up whose buttons lead to an online
 * dictionary page or to the storylet the word came from.
 */
#include "Classes/Dictionary/WordListViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictWebViewController.h"
#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/MainThreadCheck.h"
#include "Classes/Dictionary/WordsCellView.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/NewsFooterView.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/IKSegmentedControl.h"
#include "Classes/Views/UIImageINRoundedCornerShadow.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A name missing from the bundle gives an empty image, so the controls are still built, only
// without that picture.
gfx::Image namedImage(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image());
}

} // namespace

WordListViewController::WordListViewController() {
    setTitle(fnd::L("v Wordbook"));
    applyTabBarItem();
}

// Both callbacks are taken back so that neither reaches a screen being destroyed; the flying
// snapshot and the pop-up sit in views this screen does not own (the root view, the window or this
// view), so they are removed by hand.
WordListViewController::~WordListViewController() {
    if (m_frc) m_frc->setDelegate({});
    if (auto context = m_savesContext.lock(); context && m_savesObserver)
        context->removeObserver(*m_savesObserver);
    if (m_leavingSnapshot) m_leavingSnapshot->removeFromSuperview();
    if (m_explainView) m_explainView->removeFromSuperview();
}

// The injected helper when there is one, the shared one otherwise; every fetch, the pop-up and the
// store watched for saves go through it.
LocalDictHelper& WordListViewController::helper() {
    return m_helper ? *m_helper : LocalDictHelper::sharedHelper();
}

// ---- synchronisation ----

bool WordListViewController::startSync(bool beforeEnd) {
    requireMainThread("WordListViewController", "startSync");
    // Counted before the authorisation check, so requests that start nothing are counted too.
    ++m_syncRequests;
    if (!AppUserAuthentication::isAuthorized()) return false;
    // Made on the first authorised request and kept; an injected helper goes into its environment
    // unless the environment already names one. The delegate is handed over as a weak pointer, so
    // the controller does not keep this screen alive.
    if (!m_syncController) {
        WordListSyncController::Environment environment = m_syncEnvironment;
        if (!environment.helper && m_helper) environment.helper = m_helper.get();
        m_syncController = WordListSyncController::create(environment);
        m_syncController->setDelegate(std::static_pointer_cast<WordListViewController>(shared_from_this()));
    }
    // A refused start (under 30 seconds since the last) has already called wordListSyncFailed,
    // which scheduled the next try, so this still says YES. Before the end a run in progress makes
    // the next one owed, and the wait below covers it.
    if (beforeEnd)
        m_syncController->syncWithServerBeforeEnd();
    else if (!m_syncController->syncWithServer())
        return true;
    // Only with a run really in progress does the indicator show and the list stop following the
    // store; the run's report ends both.
    if (m_syncController->backgroundRuning()) {
        ui::Application::shared().setNetworkActivityIndicatorVisible(true);
        waitForSync();
    }
    return true;
}

// A run may store thousands of words, a burst at a time: a list following the store would fetch
// and compare the whole book after every burst. It is fetched again after a save instead, which
// reads only the saved rows, once a tenth of its rows have been saved since (so the learner still
// sees a long pull fill the list), and once more when the run reports its end.
void WordListViewController::waitForSync() {
    m_listWaitsForSync = true;
    if (m_frc) m_frc->setDelegate({});
    // The save observer is added once per wait; a second call only sets the flag and detaches the
    // list's delegate again.
    if (m_savesObserver) return;
    auto context = helper().managedObjectContext();
    if (!context) return;
    std::weak_ptr<WordListViewController> weak =
        std::static_pointer_cast<WordListViewController>(shared_from_this());
    m_savesContext = context;
    m_savesObserver = context->addDidSaveObserver([weak](const store::ChangeSet& changes) {
        auto self = weak.lock();
        // Saves count only while the list waits for a run and is on a window; otherwise they are
        // not even added up, and the list is fetched again when it appears.
        if (!self || !self->m_listWaitsForSync || !self->isViewLoaded() || !self->view()->window()) return;
        self->m_savedSinceFetch += changes.inserted.size() + changes.updated.size() + changes.deleted.size();
        const std::size_t listed = self->m_frc ? self->m_frc->numberOfFetchedObjects() : 0;
        // The list is fetched again once the saved objects, times kRowsFetchedPerSavedObject,
        // reach the rows listed; an empty list (0 rows) is fetched again at every save.
        // refreshWordList sets the count back to 0.
        if (self->m_savedSinceFetch * kRowsFetchedPerSavedObject < listed) return;
        self->refreshWordList();
        self->updateFooterView();
    });
}

// Takes the save observer away and says whether the list was waiting, clearing the flag: a second
// call says NO, so only the first report refreshes for the wait.
bool WordListViewController::endWaitForSync() {
    if (auto context = m_savesContext.lock(); context && m_savesObserver)
        context->removeObserver(*m_savesObserver);
    m_savesObserver.reset();
    return std::exchange(m_listWaitsForSync, false);
}

void WordListViewController::scheduleSync(double seconds) {
    // One scheduled sync at most: a pending one is cancelled before the new one is set, and the
    // block holds the screen weakly, so a pending sync does not keep it alive.
    cancelScheduledSync();
    std::weak_ptr<WordListViewController> weak =
        std::static_pointer_cast<WordListViewController>(shared_from_this());
    fnd::RunLoop::main().performAfter(seconds, weak, kScheduledSyncKey, [weak] {
        if (auto self = weak.lock()) self->startSyncBySchedule();
    });
}

void WordListViewController::cancelScheduledSync() {
    fnd::RunLoop::main().cancelPerform(this, kScheduledSyncKey);
}

void WordListViewController::wordListSyncSucceeded(WordListSyncController&, long syncedCount) {
    // A hidden list is not fetched here, but its flag is cleared all the same, so refreshWordList
    // in viewWillAppear attaches its delegate again.
    const bool waited = endWaitForSync();
    // Only a list on screen follows the store; a hidden one is fetched again when it appears.
    if ((syncedCount > 0 || waited) && isViewLoaded() && view()->window()) {
        refreshWordList();
        updateFooterView();
    }
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    // Every report schedules the next run, kSyncAfterSuccess or kSyncAfterFailure seconds on; a
    // start refused for the interval arrives here as a failure too.
    scheduleSync(kSyncAfterSuccess);
}

void WordListViewController::wordListSyncFailed(WordListSyncController&) {
    // A failed run may still have stored part of a reply, and the list did not follow meanwhile.
    if (endWaitForSync() && isViewLoaded() && view()->window()) {
        refreshWordList();
        updateFooterView();
    }
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    scheduleSync(kSyncAfterFailure);
}

// ---- the screen ----

void WordListViewController::viewDidLoad() {
    TabRootScreen::viewDidLoad();
    ui::View& root = *view();

    // The segments' order is the modes' order: segmentChanged stores the selected index and takes
    // it as the mode.
    std::vector<IKSegmentedControl::Item> items;
    for (const char* name : {"wordlist_timeorder_btn.png", "wordlist_allwords_btn.png",
                             "wordlist_fav_btn.png", "wordlist_archive_btn.png"})
        items.emplace_back(namedImage(name));
    m_segmentedControl = std::make_shared<IKSegmentedControl>(items);
    m_segmentedControl->setBackgroundForNormalState(namedImage("wordlist_navbar_btn_mid.png"),
                                                    namedImage("wordlist_navbar_btn_mid_selected.png"));
    m_segmentedControl->setSeparator(gfx::Color::gray(140.0 / 255, 0.8));
    m_segmentedControl->setSeparateSelectedItem(true);
    m_segmentedControl->layer().borderWidth = 1;
    m_segmentedControl->layer().borderColor = gfx::Color::gray(112.0 / 255, 0.8);
    m_segmentedControl->layer().cornerRadius = 5;
    m_segmentedControl->setFrame(gfx::Rect(0, 0, 203, 29));
    std::weak_ptr<WordListViewController> weak =
        std::static_pointer_cast<WordListViewController>(shared_from_this());
    // The action holds the screen weakly, as the control is the screen's own and a strong capture
    // would keep both alive.
    m_segmentedControl->addTarget(
        ui::ControlEvent::ValueChanged,
        [weak](ui::Control& control) {
            if (auto self = weak.lock())
                self->segmentChanged(static_cast<IKSegmentedControl&>(control).selectedSegmentIndex());
        },
        this);
    navigationItem().titleView = m_segmentedControl;

    const bool pad = ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    // The images are tiles: laid from the top left corner over the whole view.
    m_backgroundView = std::make_shared<ui::ImageView>(root.bounds());
    m_backgroundView->setBackgroundPatternImage(namedImage(pad ? "tableview_bg~iPad.png" : "reader_bg.png"));
    m_backgroundView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    // Inserted at index 0, beneath the table, whose clear background lets the tiles show through.
    root.insertSubview(m_backgroundView, 0);

    m_tableView = std::make_shared<ui::TableView>(root.bounds());
    m_tableView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    m_tableView->setBackgroundColor(gfx::Color::clear());
    m_tableView->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    m_tableView->rowHeight = kRowHeight;
    auto self = std::static_pointer_cast<WordListViewController>(shared_from_this());
    // The screen is both data source and delegate of its table, so every row and header comes from
    // the current fetched-results controller.
    m_tableView->setDataSource(self);
    m_tableView->setTableDelegate(self);
    root.addSubview(m_tableView);

    // The footer starts thin; updateFooterView turns it into the empty-book placeholder when no
    // word is listed.
    m_footerView = std::make_shared<NewsFooterView>(
        gfx::Rect(0, 0, NewsFooterView::kWidth, NewsFooterView::kThinHeight));
    m_tableView->setTableFooterView(m_footerView);

    (void)startSync();
}

void WordListViewController::viewWillAppear(bool animated) {
    TabRootScreen::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
    // The mode is read back each time the screen appears, from the same key segmentChanged writes.
    const long stored =
        static_cast<long>(fnd::UserDefaults::standardUserDefaults().integerForKey(kWordListDisplayModeKey));
    m_mode = static_cast<WordListDisplayMode>(stored);
    // Set from the controller's state, since a run may have ended or started while the screen was
    // hidden.
    ui::Application::shared().setNetworkActivityIndicatorVisible(m_syncController &&
                                                                 m_syncController->backgroundRuning());
    // Dismisses a pop-up already built, or builds one out of sight for the first tap.
    resetShortExplainView();
    refreshWordList();
    updateFooterView();
    // Same index as the mode: segmentChanged() ignores it.
    if (m_segmentedControl && stored >= 0 && stored < 4) m_segmentedControl->setSelectedSegmentIndex(stored);
}

void WordListViewController::viewDidAppear(bool animated) {
    TabRootScreen::viewDidAppear(animated);
    if (m_tableView) m_tableView->flashScrollIndicators();
    // Each appearance schedules a run; viewWillDisappear cancels it, though a run that ends later
    // still schedules the next through the delegate.
    scheduleSync(kSyncAfterAppearing);
}

void WordListViewController::viewWillDisappear(bool animated) {
    TabRootScreen::viewWillDisappear(animated);
    hideShortExplainView();
    cancelScheduledSync();
}

void WordListViewController::viewDidDisappear(bool animated) {
    TabRootScreen::viewDidDisappear(animated);
    // A list off screen no longer follows the store; refreshWordList attaches a new controller
    // when the screen appears again.
    if (m_frc) m_frc->setDelegate({});
}

// The views and the fetched-results controller go with the view; the sync controller and the save
// observer stay with the screen.
void WordListViewController::viewDidUnload() {
    TabRootScreen::viewDidUnload();
    if (m_explainView) m_explainView->removeFromSuperview();
    m_explainView.reset();
    if (m_frc) m_frc->setDelegate({});
    m_frc.reset();
    m_tableView.reset();
    m_backgroundView.reset();
    m_footerView.reset();
}

// ---- the list ----

std::shared_ptr<FetchedResultsController> WordListViewController::fetchedResultsControllerForMode() {
    // The mode picks the fetch; MostReferred and any value outside the four modes list all words.
    switch (m_mode) {
    case WordListDisplayMode::ByDate:
        return helper().fetchAllWordsWithUpdateDate();
    case WordListDisplayMode::Favorited:
        return helper().fetchFavratedWords();
    case WordListDisplayMode::Archived:
        return helper().fetchArchivedWords();
    case WordListDisplayMode::MostReferred:
    default:
        return helper().fetchAllWords();
    }
}

void WordListViewController::refreshWordList() {
    // The old controller is detached first so that it no longer drives the table; the new one
    // follows the store only when no run is waited for.
    if (m_frc) m_frc->setDelegate({});
    m_frc = fetchedResultsControllerForMode();
    m_savedSinceFetch = 0;
    if (!m_listWaitsForSync)
        m_frc->setDelegate(std::static_pointer_cast<WordListViewController>(shared_from_this()));
    // A failed fetch leaves the list empty, with the empty-book placeholder.
    fnd::logIfFailed("fetching the word book for the list", m_frc->performFetch());
    // Reloaded whole, since a new controller reports no changes for what it fetched first.
    if (m_tableView) m_tableView->reloadData();
}

void WordListViewController::updateFooterView() {
    if (!m_footerView || !m_tableView) return;
    // Empty when there is no controller or it fetched no rows; the footer's mode changes its
    // height, hence setting it again below.
    const bool empty = !m_frc || m_frc->numberOfFetchedObjects() == 0;
    m_footerView->setMode(empty ? NewsFooterView::Mode::WordBook : NewsFooterView::Mode::Thin);
    // Set again, so the table takes the footer's new height.
    m_tableView->setTableFooterView(m_footerView);
}

void WordListViewController::segmentChanged(long index) {
    if (index == static_cast<long>(m_mode)) return;
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // Stored before the list is rebuilt, so viewWillAppear finds the same mode next time.
    defaults.setInteger(kWordListDisplayModeKey, index);
    m_mode = static_cast<WordListDisplayMode>(index);
    resetShortExplainView();
    refreshWordList();
    updateFooterView();
    // The archive explanation is shown once, the first time the Archived mode is chosen; the flag
    // in the defaults stops it after that.
    if (m_mode == WordListDisplayMode::Archived && !defaults.boolForKey(kWordArchiveInfoShowedKey)) {
        DictionaryHooks::showAlert(fnd::L("Archive"), fnd::L("alert.msg.archive"), fnd::L("OK"));
        defaults.setBool(kWordArchiveInfoShowedKey, true);
    }
}

std::string WordListViewController::titleForSection(long section) const {
    // By date and archived, sections carry the fetched section's name; an empty name, and the
    // other modes, fall back to the mode's title.
    if (m_mode == WordListDisplayMode::ByDate || m_mode == WordListDisplayMode::Archived) {
        if (m_frc && !m_frc->sectionName(section).empty()) return m_frc->sectionName(section);
    }
    switch (m_mode) {
    case WordListDisplayMode::MostReferred:
        return fnd::L("Most Referred");
    case WordListDisplayMode::Favorited:
        return fnd::L("Favorited");
    case WordListDisplayMode::Archived:
        return fnd::L("Archived");
    default:
        return fnd::L("Order by date");
    }
}

long WordListViewController::numberOfSections(ui::TableView&) {
    return m_frc ? m_frc->numberOfSections() : 0;
}

long WordListViewController::numberOfRows(ui::TableView&, long section) {
    return m_frc ? m_frc->numberOfObjectsInSection(section) : 0;
}

std::shared_ptr<ui::TableViewCell> WordListViewController::cellForRow(ui::TableView& table,
                                                                      ui::IndexPath ip) {
    auto cell =
        std::dynamic_pointer_cast<WordsCellView>(table.dequeueReusableCell(WordsCellView::kReuseIdentifier));
    // A dequeued cell of another class counts as none, and a new one is made.
    if (!cell) cell = std::make_shared<WordsCellView>();
    // A cell that flew away in a leave animation was hidden.
    cell->setHidden(false);
    // No word when there is no controller or the object is not a Words; the cell is handed null
    // then.
    cell->setWord(m_frc ? std::dynamic_pointer_cast<Words>(m_frc->objectAtIndexPath(ip)) : nullptr);
    return cell;
}

std::optional<double> WordListViewController::heightForHeader(ui::TableView& table, long section) {
    // Empty sections take no room: height 0 here, and no view in viewForHeader.
    return numberOfRows(table, section) > 0 ? kHeaderHeight : 0.0;
}

std::shared_ptr<ui::View> WordListViewController::viewForHeader(ui::TableView& table, long section) {
    if (numberOfRows(table, section) == 0) return nullptr;
    auto header =
        std::make_shared<HeaderSectionView>(gfx::Rect(0, 0, table.bounds().size.width, kHeaderHeight));
    header->setTitle(titleForSection(section));
    return header;
}

void WordListViewController::didSelectRow(ui::TableView&, ui::IndexPath ip) {
    auto word = m_frc ? std::dynamic_pointer_cast<Words>(m_frc->objectAtIndexPath(ip)) : nullptr;
    if (!word) return;
    presentExplainViewWithManagedWord(word);
    // The online-dictionary log has its own event in showWordMore.
    DictionaryHooks::logEvent("query local dict in reader",
                              {{"word", fnd::Value(word->word().value_or(""))}});
}

// ---- following the list's changes ----

void WordListViewController::controllerWillChangeContent(FetchedResultsController&) {
    // Opens the batch that controllerDidChangeContent closes with endUpdates; every row and
    // section change in between is applied at once.
    if (m_tableView) m_tableView->beginUpdates();
}

void WordListViewController::controllerDidChangeSection(FetchedResultsController&,
                                                        const FetchedResultsSection&, long sectionIndex,
                                                        FetchedResultsChangeType type) {
    if (!m_tableView) return;
    // Only inserted and deleted sections change the table; other section changes pass.
    if (type == FetchedResultsChangeType::Insert)
        m_tableView->insertSections({sectionIndex}, ui::TableViewRowAnimation::Fade);
    else if (type == FetchedResultsChangeType::Delete)
        m_tableView->deleteSections({sectionIndex}, ui::TableViewRowAnimation::Fade);
}

void WordListViewController::controllerDidChangeObject(FetchedResultsController&,
                                                       const store::ObjectPtr& object,
                                                       std::optional<ui::IndexPath> indexPath,
                                                       FetchedResultsChangeType type,
                                                       std::optional<ui::IndexPath> newIndexPath) {
    if (!m_tableView) return;
    switch (type) {
    case FetchedResultsChangeType::Insert:
        if (newIndexPath) m_tableView->insertRows({*newIndexPath}, ui::TableViewRowAnimation::Fade);
        break;
    // A move is shown as a delete at the old place and an insert at the new one, both faded.
    case FetchedResultsChangeType::Move:
        if (indexPath) m_tableView->deleteRows({*indexPath}, ui::TableViewRowAnimation::Fade);
        if (newIndexPath) m_tableView->insertRows({*newIndexPath}, ui::TableViewRowAnimation::Fade);
        break;
    case FetchedResultsChangeType::Update:
        // Only a row on screen has a cell to redraw; rows off screen show the new values when they
        // next appear.
        if (indexPath)
            if (auto cell = m_tableView->cellForRow(*indexPath)) redrawEffect(*cell);
        break;
    case FetchedResultsChangeType::Delete: {
        // Without an old index path there is no row to take away.
        if (!indexPath) break;
        // The row left the list through a mark set in the pop-up: it flies to its new place.
        auto cell = m_tableView->cellForRow(*indexPath);
        if (cell) {
            auto word = std::dynamic_pointer_cast<Words>(object);
            (void)specialMoveEffect(*cell, word && word->isArchived().value_or(false));
        }
        // Removed without animation: the snapshot made in specialMoveEffect carries the motion.
        // When that returned NO (another snapshot still in flight, no window) the row just
        // vanishes.
        m_tableView->deleteRows({*indexPath}, ui::TableViewRowAnimation::None);
        hideShortExplainView();
        break;
    }
    }
}

void WordListViewController::controllerDidChangeContent(FetchedResultsController& controller) {
    if (!m_tableView) return;
    m_tableView->endUpdates();
    // A list left empty is reloaded whole after the batch.
    if (controller.numberOfFetchedObjects() == 0) m_tableView->reloadData();
    updateFooterView();
}

void WordListViewController::redrawEffect(ui::TableViewCell& cell) {
    ui::View* parent = cell.superview();
    // The picture is taken before the cell redraws itself, so the cover shows the old look fading
    // into the new one over 0.3 seconds.
    gfx::Image picture = imageWithUIView(cell);
    if (auto* words = dynamic_cast<WordsCellView*>(&cell))
        words->setWord(words->word()); // redraws underneath
    if (!parent || picture.isNull()) return;
    auto cover = std::make_shared<ui::ImageView>(picture);
    cover->setFrame(cell.frame());
    parent->insertSubviewAbove(cover, &cell);
    std::weak_ptr<ui::ImageView> weakCover = cover;
    ui::animate(
        0.3, [&] { cover->setAlpha(0); },
        [weakCover](bool) {
            // The cover holds itself weakly in the completion, and removes itself when the fade
            // ends.
            if (auto c = weakCover.lock()) c->removeFromSuperview();
        });
}

// ---- the leave animation ----

double WordListViewController::leaveAnimationDuration(double dy) {
    // A quarter-second step for each started 300 points of climb, plus two: dy 450 gives (2 + 2) ×
    // 0.2 = 0.8 seconds, dy 300 gives (1 + 2) × 0.2 = 0.6.
    return (std::ceil(dy / 300) + 2) * 0.2;
}

bool WordListViewController::specialMoveEffect(ui::TableViewCell& cell, bool archived) {
    // One flying snapshot at a time: a second delete during the flight returns NO and its row
    // simply goes.
    if (m_leavingSnapshot || !m_segmentedControl) return false;
    ui::Window* window = cell.window();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return false;
    ui::View* container = root->view().get();

    // The snapshot is drawn highlighted, as the tapped row looked, and the cell's own state is put
    // back.
    const bool wasHighlighted = cell.isHighlighted();
    cell.setHighlighted(true);
    gfx::Image picture = imageWithUIView(cell);
    cell.setHighlighted(wasHighlighted);
    if (picture.isNull()) return false;

    auto snapshot = std::make_shared<ui::ImageView>(picture);
    // Converted into the root view's coordinates so the snapshot can leave the table and reach the
    // navigation bar.
    snapshot->setFrame(cell.convertRectTo(cell.bounds(), container));
    container->addSubview(snapshot);
    cell.setHidden(true);
    m_leavingSnapshot = snapshot;

    const auto& segments = m_segmentedControl->segments();
    // The first segment for a row that left without the archive mark, the fourth for an archived
    // word.
    const std::size_t targetIndex = archived ? 3 : 0;
    if (targetIndex >= segments.size()) return false;
    const IKSegment& segment = *segments[targetIndex];
    const gfx::Rect sb = segment.bounds();
    const gfx::Point target = segment.convertPointTo(
        gfx::Point(sb.origin.x + sb.size.width / 2, sb.origin.y + sb.size.height / 2), container);

    const gfx::Point start = snapshot->center();
    const double dy = start.y - target.y;
    // The control point of a quadratic Bézier: 100 points right for an archived word, left
    // otherwise, and a third of the climb lower, but never above y 100. From (160, 400) to (60,
    // 20): dy 380, control (60, 526.67).
    const gfx::Point control(start.x + (archived ? 100 : -100), std::max(100.0, start.y + dy / 3));
    ui::KeyframePath path;
    constexpr int kSteps = 24;
    // Twenty-five points along u²·start + 2ut·control + t²·target; in that example t 0.5 gives
    // (85, 368.33), so the snapshot dips before it rises.
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps, u = 1 - t;
        path.points.push_back(gfx::Point(u * u * start.x + 2 * u * t * control.x + t * t * target.x,
                                         u * u * start.y + 2 * u * t * control.y + t * t * target.y));
    }
    const double duration = leaveAnimationDuration(dy);

    std::weak_ptr<WordListViewController> weak =
        std::static_pointer_cast<WordListViewController>(shared_from_this());
    // The alpha falls from 1 to 0.5 over the whole flight while the scale grows to 1.2 in the
    // first quarter and shrinks to 0.1 by the end.
    ui::animateAlphaKeyframes(snapshot.get(), {1.0, 0.5}, {0, 1}, duration);
    ui::animateTransformKeyframes(snapshot.get(),
                                  {gfx::AffineTransform::identity(), gfx::AffineTransform::scale(1.2, 1.2),
                                   gfx::AffineTransform::scale(0.1, 0.1)},
                                  {0, 0.25, 1}, duration);
    // The completion removes the snapshot and frees the slot for the next delete; it holds the
    // screen weakly.
    ui::animateCenterAlongPath(snapshot.get(), path, duration, ui::AnimationCurve::EaseInOut, [weak](bool) {
        auto self = weak.lock();
        if (!self || !self->m_leavingSnapshot) return;
        self->m_leavingSnapshot->removeFromSuperview();
        self->m_leavingSnapshot.reset();
    });
    // Where the snapshot rests once the animations are over (it is removed then).
    snapshot->setCenter(target);
    snapshot->setAlpha(0);
    return true;
}

// ---- the pop-up and its actions ----

void WordListViewController::resetShortExplainView() {
    // A pop-up already built is only dismissed; it is built again only after viewDidUnload has let
    // it go.
    if (m_explainView) {
        m_explainView->dismissExplainView();
        return;
    }
    ui::Window* window = isViewLoaded() ? view()->window() : nullptr;
    // The key window serves while this view is on none; with neither, no pop-up is built and a tap
    // shows nothing.
    if (!window) window = ui::Application::shared().keyWindow();
    if (!window) return;
    m_explainView = ShortExplainView::create(ShortExplainStyle::WordBook);
    if (m_helper) m_explainView->setDictHelper(m_helper);
    // On a phone the pop-up slides up from the window's bottom edge over the whole tab bar, as wide
    // as both. A tablet's tab bar is wider than the pop-up: standing over its middle, it would cut
    // tabs in two. There it slides up from the bottom of the word book's own view, above the tab
    // bar, and that view clips it while it waits out of sight.
    const bool pad = ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    ui::View* holder = pad && isViewLoaded() ? view().get() : window;
    // Out of sight below the holder's bottom edge, centred at its own (a phone's) width.
    const gfx::Size own = m_explainView->frame().size;
    const gfx::Size room = holder->bounds().size;
    const double width = std::min(own.width, room.width);
    // On a 768-point tablet view with a 320-point pop-up: x = floor((768 − 320) / 2) = 224, y =
    // the view's height, just out of sight.
    m_explainView->setFrame(gfx::Rect(std::floor((room.width - width) / 2), room.height, width, own.height));
    m_explainView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                       ui::Autoresizing::FlexibleRightMargin |
                                       ui::Autoresizing::FlexibleTopMargin);
    // Only the word book's view is made to clip; the window is left as it is.
    if (holder != window) holder->setClipsToBounds(true);
    auto self = std::static_pointer_cast<WordListViewController>(shared_from_this());
    m_explainView->setDelegate(self);
    std::weak_ptr<WordListViewController> weak = self;
    // The buttons hold the screen weakly, as the pop-up lives on after being dismissed.
    m_explainView->addTargetForExDictButton(
        [weak](ui::Control&) {
            if (auto s = weak.lock()) s->showWordMore();
        },
        ui::ControlEvent::TouchUpInside, this);
    m_explainView->addTargetForReturnButton(
        [weak](ui::Control&) {
            if (auto s = weak.lock()) s->returnNews();
        },
        ui::ControlEvent::TouchUpInside, this);
    holder->addSubview(m_explainView);
}

void WordListViewController::hideShortExplainView() {
    if (m_explainView) m_explainView->dismissExplainView();
}

void WordListViewController::presentExplainViewWithManagedWord(const std::shared_ptr<Words>& word) {
    // Built on demand; with no window to put it in, nothing is presented.
    if (!m_explainView) resetShortExplainView();
    if (m_explainView) m_explainView->presentExplainViewWithManagedWord(word);
}

void WordListViewController::shortExplainViewWillDismiss(ShortExplainView&) {
    if (!m_tableView) return;
    // When the pop-up goes, the row that opened it is deselected with animation.
    if (auto selected = m_tableView->indexPathForSelectedRow()) m_tableView->deselectRow(*selected, true);
}

void WordListViewController::showWordMore() {
    if (!m_explainView) return;
    const std::string word = m_explainView->word();
    DictionaryHooks::logEvent("query online dict in wordlist", {{"word", fnd::Value(word)}});
    const auto url = DictSettingHandler::loadOnlineDictURLStringWithWord(word, -1);
    // A dictionary application took the word: nothing to show here.
    if (url && *url == DictSettingHandler::kReturnURL) return;
    auto* navigation = navigationController();
    if (!navigation) return;
    auto page = DictWebViewController::create();
    // Nothing is pushed without a navigation controller; the page gets the word the pop-up shows.
    page->setWord(word);
    navigation->pushViewController(page, true);
}

void WordListViewController::returnNews() {
    // The storylet opens only for a word with a non-empty news identifier that is still stored,
    // and only when an opener was set and a navigation controller holds this screen.
    const auto word = m_explainView ? m_explainView->managedWord() : nullptr;
    if (!word) return;
    const auto newsID = word->newsID();
    if (!newsID || newsID->empty()) return;
    // A storylet gone from the store cannot be opened.
    if (!DataHelper::localHelper().newsWithId(*newsID)) return;
    auto* navigation = navigationController();
    if (m_readerOpener && navigation) m_readerOpener(*navigation, *newsID, word);
}
