// ReaderViewController_iPhone: the reader screen the application creates (on phones and tablets).
// It adds to the reader base a toolbar at the bottom (back, favourite, play/pause with the player
// bar on a long press, more) and four panels that slide up from it: the player bar, the more menu,
// the sentence menu and the definition pop-up. It decides what a finished selection opens, changes
// the text size, slides to the next or previous storylet when the player moves on, and opens the
// source page, the translation and the online dictionary.
// Main thread only (the favourite call runs in the background through the base). Owned by the
// navigation controller it is pushed on.
#pragma once

#include "Classes/Dictionary/ShortExplainView.h"
#include "Classes/Reader/PlayerControlView.h"
#include "Classes/Reader/ReaderMoreView.h"
#include "Classes/Reader/ReaderViewController.h"
#include "Classes/Reader/SentenceActionView.h"
#include "Classes/Views/ToolBarView.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Platform/UI/NavigationController.h"

#include <functional>
#include <memory>
#include <string>

class ReaderViewController_iPhone : public ReaderViewController,
                                    public ShortExplainViewDelegate,
                                    public CustomBackButtonHandler {
public:
    static constexpr double kToolBarHeight = 44;
    static constexpr double kToolBarAnimationDuration = 0.2;
    static constexpr double kLongPressDelay = 0.3;
    static constexpr double kSwitchAnimationDuration = 0.2;
    static constexpr long kSnapshotTag = 10001;
    static constexpr const char* kHelpInfoForPlayerControllerShowedKey = "HelpInfoForPlayerControllerShowed";
    static constexpr const char* kApplicationReturnAddress = "ZqVantlePro://GoBack";
    static constexpr double kMinTextSizeMultiplier = 1.0;
    static constexpr double kMaxTextSizeMultiplier = 3.0;
    static constexpr double kTextSizeStep = 0.2;
    static constexpr double kUnstoredTextSizeMultiplier = 1.6;

    // What a finished selection opens.
    enum class SelectionRoute { CloseAll, ExplainView, SentenceMenu };
    // For a selection trimmed of white space: nothing closes both panels; a word or a phrase of up
    // to four words (fewer than four characters left once the word characters are taken out) opens
    // the definition pop-up; anything longer the sentence menu.
    static SelectionRoute routeForSelection(const std::string& trimmed);

    // The screens the reader pushes; the application installs them. Unset: the source page opens in
    // the browser, the translation shows nothing.
    struct Hooks {
        std::function<std::shared_ptr<ui::ViewController>(const std::string& newsUrl,
                                                          const std::string& title)>
            newsWebView;
        std::function<std::shared_ptr<ui::ViewController>(const std::string& title, const std::string& newsID,
                                                          const std::string& localTranslateUrl)>
            translation;
    };
    static void setHooks(Hooks hooks);

    // Makes the reader for a storylet and pushes it (animated) on `nav`: the way every screen
    // opens a storylet. Answers the reader, or null without a navigation controller or storylet.
    static std::shared_ptr<ReaderViewController_iPhone>
    openReader(ui::NavigationController* nav, NewsWrapperPtr wrapper, bool autoPlay,
               std::shared_ptr<Words> selectedWord = nullptr);

    // The timed usage event of reading: the screens that open the reader start it, and the reader
    // ends it when it is taken off its navigation stack.
    static constexpr const char* kUsingReaderEvent = "using reader";

    ReaderViewController_iPhone();
    ~ReaderViewController_iPhone() override;

    // --- view controller ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didMoveToParentViewController(ui::ViewController* parent) override;

    // --- base overrides ---
    void reloadNews() override;
    void doShowTranslateView() override;
    void showNewsWebView() override;
    void
    tapableAttributedTextViewWordSelected(const std::optional<text::AttributedString>& selected) override;
    void tapableAttributedTextViewWillSelectWord() override;
    void playerStarted(ZqMusicPlayer&) override;
    void playerStopped(ZqMusicPlayer&) override;
    void playerFinished(ZqMusicPlayer&, const Item&) override;
    void playerWillPlay(ZqMusicPlayer&, const Item& item) override;
    void readerHeaderButtonFrameChanged(ReaderHeaderButton&) override;
    void backButtonPressed() override;

    // --- own operations ---
    void back();
    void setFav();
    void readerMoreButtonPressed(ui::View& button);
    void playerControlBtnTouchedDown();
    void playerControlBtnTouchDidUp();
    void togglePlayerController();
    void togglePlayerControllerWithLongPress();
    void presentToolBarView();
    void hideToolBarView();
    // Hides the player bar and the more menu unless one of them is `except`.
    void hideAllBottomMenuViewExcept(const ui::View* except);
    void smallerFont();
    void biggerFont();
    void setCurrentTextSizeMultiplier(double multiplier, double current);
    void switchNews(const NewsWrapperPtr& wrapper, bool next);
    void showWordMore();
    void showSentenceMore();
    void closeSentenceView();
    void copySentence();
    void shareSentence();
    void setPlayerState(bool playing);

    // ShortExplainViewDelegate
    void shortExplainViewWillDismiss(ShortExplainView&) override;

    // --- parts ---
    const std::shared_ptr<ReaderMoreView>& readerMoreView() const { return m_readerMoreView; }
    const std::shared_ptr<PlayerControlView>& playerMoreControlView() const {
        return m_playerMoreControlView;
    }
    const std::shared_ptr<ShortExplainView>& shortExplainView() const { return m_shortExplainView; }
    const std::shared_ptr<SentenceActionView>& sentenceActionView() const { return m_sentenceActionView; }
    const std::shared_ptr<ToolBarView>& toolBarView() const { return m_toolBarView; }
    const std::shared_ptr<ui::Button>& favBtn() const { return m_favBtn; }
    const std::shared_ptr<ui::Button>& playerControlBtn() const { return m_playerControlBtn; }
    const std::shared_ptr<ui::Button>& moreBtn() const { return m_moreBtn; }
    const std::shared_ptr<ui::Button>& backBtn() const { return m_backBtn; }
    const std::shared_ptr<ui::ImageView>& bottomMenuBtnBg() const { return m_bottomMenuBtnBg; }

protected:
    void favoriteAnswered(bool favorite, bool succeeded) override;

private:
    void initReaderMoreView();
    void initPlayerControlView();
    void initShortExplainView();
    void initSentenceActionView();
    void placeButtonBackground(const ui::View& button, bool shown);
    void setContentInsetsFromHeader();
    void placePanels();
    void pushOnlineDictionary(const std::string& text, bool canAddAsFav);
    std::shared_ptr<ReaderViewController_iPhone> sharedPhoneReader();
    // Calls the action while the reader lives (panel buttons hold the reader weakly).
    std::function<void()> weakAction(void (ReaderViewController_iPhone::*action)());
    void tweetStorylet();

    std::shared_ptr<ReaderMoreView> m_readerMoreView;
    std::shared_ptr<PlayerControlView> m_playerMoreControlView;
    std::shared_ptr<ShortExplainView> m_shortExplainView;
    std::shared_ptr<SentenceActionView> m_sentenceActionView;
    std::shared_ptr<ToolBarView> m_toolBarView;
    std::shared_ptr<ui::Button> m_backBtn;
    std::shared_ptr<ui::Button> m_favBtn;
    std::shared_ptr<ui::Button> m_playerControlBtn;
    std::shared_ptr<ui::Button> m_moreBtn;
    std::shared_ptr<ui::ImageView> m_bottomMenuBtnBg;
    bool m_isPlayerControllerShowingWhenPressDown = false;
    bool m_didTogglePlayerController = false;
};
