// WordListViewController: the word-book tab. Lists the signed-in user's words in one of four
// modes chosen in a segmented control, opens a word in the definition pop-up, leads on to an
// online dictionary or back to the storylet where the word was met, flies a row that leaves the
// list towards its new mode's segment, and runs the word-book synchronisation on a schedule.
// Main thread only; owned by the word-book tab's navigation controller. It owns its list
// controller, its pop-up (in the window; on a tablet in its own view, above the tab bar) and its
// synchronisation controller.
#pragma once

#include "Classes/App/TabRootScreen.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/FetchedResultsController.h"
#include "Classes/Dictionary/ShortExplainView.h"
#include "Classes/Dictionary/WordListSyncController.h"

#include "Platform/UI/Controls.h"
#include "Platform/UI/TableView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class IKSegmentedControl;
class LocalDictHelper;
class NewsFooterView;
class WordsCellView;

// The stored integers are the segment indexes kept under "WordListDisplayMode".
enum class WordListDisplayMode : long { ByDate = 0, MostReferred = 1, Favorited = 2, Archived = 3 };

inline constexpr const char* kWordListDisplayModeKey = "WordListDisplayMode";
inline constexpr const char* kWordArchiveInfoShowedKey = "WordArchiveInfoShowed";

class WordListViewController : public TabRootScreen,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public FetchedResultsControllerDelegate,
                               public WordListSyncDelegate,
                               public ShortExplainViewDelegate {
public:
    static constexpr double kRowHeight = 35;
    static constexpr double kHeaderHeight = 38;
    static constexpr double kSyncAfterAppearing = 5;
    static constexpr double kSyncAfterSuccess = 300;
    static constexpr double kSyncAfterFailure = 60;
    static constexpr const char* kScheduledSyncKey = "startSyncBySchedule";

    WordListViewController();
    ~WordListViewController() override;
    std::string iconImageName() const override { return "tabbar_wordlist.png"; }

    // NO when nobody is signed in. Otherwise starts a run (creating the controller on first use)
    // and shows the network activity indicator when one is under way. The run before the
    // application ends goes whatever the interval since the last one (see
    // WordListSyncController::syncWithServerBeforeEnd).
    bool startSync(bool beforeEnd = false);
    void startSyncBySchedule() { (void)startSync(); }
    // How often a synchronisation was asked for (schedule, appearance, resign-active).
    int syncRequests() const { return m_syncRequests; }

    // What the screen works with; the application's unless set before the view loads (tests).
    void setDictHelper(std::shared_ptr<LocalDictHelper> helper) { m_helper = std::move(helper); }
    void setSyncEnvironment(WordListSyncController::Environment environment) {
        m_syncEnvironment = std::move(environment);
    }
    // Pushes the reader on `navigation` (the word book's own, so that back returns here) on a
    // storylet with a word of the book to find again there; the shell wires it. Unset, Source does
    // nothing.
    using ReaderOpener = std::function<void(ui::NavigationController& navigation, const std::string& newsID,
                                            std::shared_ptr<Words> initSelectedWord)>;
    void setReaderOpener(ReaderOpener opener) { m_readerOpener = std::move(opener); }

    // ---- the screen ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;

    WordListDisplayMode displayMode() const { return m_mode; }
    // The segment's value changed: switches the list when the mode differs.
    void segmentChanged(long index);
    void refreshWordList();
    void updateFooterView();
    // The title of a section in the current mode.
    std::string titleForSection(long section) const;

    // The pop-up's actions.
    void showWordMore();
    void returnNews();

    // Flies a snapshot of a row that left the list towards the segment of its new place (at most
    // one at a time); returns whether it started.
    bool specialMoveEffect(ui::TableViewCell& cell, bool archived);
    static double leaveAnimationDuration(double dy);

    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<FetchedResultsController>& currentFetchedResultsController() const { return m_frc; }
    const std::shared_ptr<IKSegmentedControl>& segmentedControl() const { return m_segmentedControl; }
    const std::shared_ptr<WordListSyncController>& syncController() const { return m_syncController; }
    const std::shared_ptr<ui::ImageView>& leavingSnapshot() const { return m_leavingSnapshot; }
    const std::shared_ptr<NewsFooterView>& footerView() const { return m_footerView; }
    // The pop-up (made when the screen is first shown, in the window).
    const std::shared_ptr<ShortExplainView>& shortExplainView() const { return m_explainView; }

    // ---- table ----
    long numberOfSections(ui::TableView&) override;
    long numberOfRows(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath ip) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::optional<double> heightForHeader(ui::TableView&, long section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, long section) override;
    void didSelectRow(ui::TableView&, ui::IndexPath ip) override;

    // ---- list changes ----
    void controllerWillChangeContent(FetchedResultsController&) override;
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSection&,
                                    long sectionIndex, FetchedResultsChangeType type) override;
    void controllerDidChangeObject(FetchedResultsController&, const store::ObjectPtr& object,
                                   std::optional<ui::IndexPath> indexPath, FetchedResultsChangeType type,
                                   std::optional<ui::IndexPath> newIndexPath) override;
    void controllerDidChangeContent(FetchedResultsController&) override;

    // ---- synchronisation ----
    void wordListSyncSucceeded(WordListSyncController&, long syncedCount) override;
    void wordListSyncFailed(WordListSyncController&) override;

    // ---- the pop-up ----
    void shortExplainViewWillDismiss(ShortExplainView&) override;

private:
    // The list stops following each change while a run stores (see m_listWaitsForSync); the end
    // answers whether it was waiting.
    void waitForSync();
    bool endWaitForSync();
    LocalDictHelper& helper();
    std::shared_ptr<FetchedResultsController> fetchedResultsControllerForMode();
    void scheduleSync(double seconds);
    void cancelScheduledSync();
    void redrawEffect(ui::TableViewCell& cell);
    // The pop-up.
    void resetShortExplainView();
    void hideShortExplainView();
    void presentExplainViewWithManagedWord(const std::shared_ptr<Words>& word);

    std::shared_ptr<LocalDictHelper> m_helper;
    WordListSyncController::Environment m_syncEnvironment;
    ReaderOpener m_readerOpener;

    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::ImageView> m_backgroundView;
    std::shared_ptr<NewsFooterView> m_footerView;
    std::shared_ptr<IKSegmentedControl> m_segmentedControl;
    std::shared_ptr<FetchedResultsController> m_frc;
    std::shared_ptr<WordListSyncController> m_syncController;
    // While a run stores what the service sent, the list does not follow each change of the
    // store: it is fetched again after a save once the objects saved since it was last fetched
    // reach a tenth of its rows (the run saves every few hundred words), and when the run reports
    // its end. A fetch reads the whole list, so fetching after every save would cost each saved
    // word a share of the book; this way a run's fetches read some ten rows per saved word
    // (besides the one at the end), however large the book.
    static constexpr std::size_t kRowsFetchedPerSavedObject = 10;
    bool m_listWaitsForSync = false;
    std::size_t m_savedSinceFetch = 0;
    std::weak_ptr<store::Context> m_savesContext;
    std::optional<store::Context::ObserverId> m_savesObserver;
    std::shared_ptr<ui::ImageView> m_leavingSnapshot;
    std::shared_ptr<ShortExplainView> m_explainView;
    WordListDisplayMode m_mode = WordListDisplayMode::ByDate;
    int m_syncRequests = 0;
};
