// ShortExplainView: the definition pop-up. A BottomMenuView whose header strip shows the word and the
// local dictionary's definition above a row of buttons. Style Reader (0): a word pressed in a
// storylet; the lookup counts it into the word book; the strip shows a two-line definition, hides
// itself after 4 seconds and opens fully when tapped. Style WordBook (1): a word of the book; the
// lookup does not count; the panel opens fully and stays until closed.
//
// Main thread only; the owner holds the panel (and places it at x 0 with its top edge on the bottom
// edge it slides up from). Lookups run one at a time on LocalDictHelper's lookup queue and come back
// on the main thread; only the latest presentation's result is shown, so the word on the panel is
// always the last one asked for and Favorite and Archive act on that word.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Classes/Utils/DB/StarDict.h"
#include "Classes/Views/BottomMenuView.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Text/Range.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ScrollView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class LocalDictHelper;
class ShortExplainView;
class ExplainTextView;

// Every operation is optional.
class ShortExplainViewDelegate {
public:
    virtual ~ShortExplainViewDelegate() = default;
    // The panel starts to slide away.
    virtual void shortExplainViewWillDismiss(ShortExplainView&) {}
    // The slide has ended; the panel is out of sight.
    virtual void shortExplainViewDidDismiss(ShortExplainView&) {}
};

// The stored integers are the owners' (0 reader, 1 word book).
enum class ShortExplainStyle : int { Reader = 0, WordBook = 1 };

class ShortExplainView : public BottomMenuView {
public:
    // Subviews, found with viewWithTag().
    static constexpr long kExplainTextViewTag = 501; // the long definition (ExplainTextView)
    static constexpr long kShortExplainLabelTag = 502;
    static constexpr long kWordLabelTag = 503;
    static constexpr long kSpinnerTag = 504;
    static constexpr long kHeaderButtonTag = 600; // covers the strip; a tap opens the long definition
    // Buttons (BottomButton).
    static constexpr long kFavoriteButtonTag = 601; // status 0 not a favourite, 1 a favourite
    static constexpr long kExDictButtonTag = 602;
    static constexpr long kCloseButtonTag = 603;
    static constexpr long kArchiveButtonTag = 610; // status 0 not archived, 1 archived
    static constexpr long kReturnButtonTag = 611;  // back to the storylet (Source)

    static constexpr double kHeaderHeight = 44;
    static constexpr double kMaxExplainHeight = 204;
    static constexpr double kAutoDismissInterval = 4;
    static constexpr const char* kHeaderBackgroundImageName = "bottom_menu_header_bg.png";

    // initWithStyle: the panel, hidden, with the button row directly under the header strip.
    static std::shared_ptr<ShortExplainView> create(ShortExplainStyle style);
    explicit ShortExplainView(ShortExplainStyle style);
    ~ShortExplainView() override; // stops the dismiss timer

    // Slides the strip (or, while the long definition shows, the whole panel) into view, clears it
    // and looks the word up. newsID: the storylet the word was met in (none: no place is recorded);
    // range: where the selected text stands in that storylet's text (UTF-16 units).
    void presentExplainViewWithWord(const std::string& word, const std::optional<std::string>& newsID,
                                    text::Range range);
    // Word book: remembers the word object and presents its selected text (or its word) with its
    // storylet place.
    void presentExplainViewWithManagedWord(std::shared_ptr<Words> managedWord);
    // Hides the panel at once (the slide still takes 0.2 s).
    void dismissExplainView();
    // Replaces the dismiss timer with one that hides the panel after `seconds`.
    void dismissExplainViewWithTimeInterval(double seconds);
    void cancelDismissTimer();
    bool hasDismissTimer() const { return m_dismissTimer != nullptr; }

    // The owner's actions: the online dictionary (602) and the way back to the storylet (611).
    void addTargetForExDictButton(ui::Control::Action action,
                                  ui::ControlEvents events = ui::ControlEvent::TouchUpInside,
                                  const void* owner = nullptr);
    void addTargetForReturnButton(ui::Control::Action action,
                                  ui::ControlEvents events = ui::ControlEvent::TouchUpInside,
                                  const void* owner = nullptr);
    // Enabled at full opacity, or disabled at half opacity.
    void setEnableForReturnButton(bool enabled);

    // Opens or closes the long definition (header button and Close). Closing it hides the panel.
    void toggleLongExplainLabel();
    // The button actions, also callable by the owner.
    void toggleFavorite();
    void toggleArchive();

    // The word shown (the dictionary's head word once the lookup found one); sets the word label.
    const std::string& word() const { return m_word; }
    void setWord(const std::string& word);
    // The definition shown (HTML); rendered into the long view, its plain text into the short label.
    const std::string& explain() const { return m_explain; }
    void setExplain(const std::string& html);

    std::shared_ptr<ShortExplainViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShortExplainViewDelegate> delegate) { m_delegate = std::move(delegate); }
    bool autoDismiss() const { return m_autoDismiss; }
    void setAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }
    bool isShowingLongExplain() const { return m_showingLongExplain; }
    // A view of the owner's, kept for it.
    const std::shared_ptr<ui::View>& resizableView() const { return m_resizableView; }
    void setResizableView(std::shared_ptr<ui::View> view) { m_resizableView = std::move(view); }
    ShortExplainStyle style() const { return m_style; }
    bool isInWordBook() const { return m_style != ShortExplainStyle::Reader; }
    const std::shared_ptr<Words>& managedWord() const { return m_managedWord; }
    void setManagedWord(std::shared_ptr<Words> word) { m_managedWord = std::move(word); }
    // A lookup is under way / the last result had a definition.
    bool isSearching() const { return m_searching; }
    bool hasExplain() const { return m_hasExplain; }

    // The lookup service (LocalDictHelper::sharedHelper() unless set; tests give their own).
    void setDictHelper(std::shared_ptr<LocalDictHelper> helper) { m_helper = std::move(helper); }

    // The parts, for owners and tests.
    const std::shared_ptr<ui::View>& headerView() const { return m_headerView; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<ExplainTextView>& explainTextView() const { return m_explainTextView; }
    ui::Label& shortExplainLabel() const { return *m_shortLabel; }
    ui::Label& wordLabel() const { return *m_wordLabel; }
    std::shared_ptr<BottomButton> buttonWithTag(long tag) const;

private:
    void showWordResult(const StarDictResult& result);
    void calcExplainTextViewFrame();
    void showLongParts(bool longExplain);
    void hideView();
    void slideTo(double translation);
    LocalDictHelper& helper();

    ShortExplainStyle m_style;
    std::string m_word;
    std::string m_explain;
    std::shared_ptr<Words> m_managedWord;
    std::weak_ptr<ShortExplainViewDelegate> m_delegate;
    bool m_autoDismiss = true;
    bool m_showingLongExplain = false;
    bool m_searching = false;
    bool m_hasExplain = false;
    std::uint64_t m_lookupGeneration = 0;
    std::shared_ptr<fnd::Timer> m_dismissTimer;
    std::shared_ptr<ui::View> m_resizableView;
    std::shared_ptr<LocalDictHelper> m_helper;

    std::shared_ptr<ui::View> m_headerView;
    std::shared_ptr<ui::Label> m_shortLabel;
    std::shared_ptr<ui::Label> m_wordLabel;
    std::shared_ptr<ui::ActivityIndicatorView> m_spinner;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ExplainTextView> m_explainTextView;
    std::shared_ptr<ui::Button> m_headerButton;
};
