/*
 * The phone reader screen. loadView lays out the text view above a bottom toolbar with back,
 * favourite, player and more buttons. viewDidLoad wires those buttons and builds four panels: the
 * more menu, the player bar, the short word explanation and the sentence menu. A selection is
 * routed to the explanation or the sentence menu, with the toolbar hidden while either is open.
 * Text-size buttons store a multiplier and reload. When the player moves to another storylet, the
 * text slides to it. Every button and panel action reaches the reader through a weak pointer, and
 * the translation and source-page screens come from the one Hooks store shared by all phone
 * readers.
 */
#include "Classes/Reader/ReaderViewController_iPhone.h"

#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictWebViewController.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Classes/Views/UIImageINRoundedCornerShadow.h"
#include "Classes/Views/ZqPerform.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/Services/Sharing.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"

#include <algorithm>
#include <cmath>

namespace {

// Names the pending long-press call so that touch-up, and a new touch-down, can cancel it alone
// without touching other delayed calls.
constexpr const char* kLongPressKey = "ReaderViewController_iPhone.longPress";
constexpr double kToolBarButtonSize = 44;

// An image missing from the bundle gives an empty image, so a button shows nothing rather than
// failing.
gfx::Image image(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

// A function-local static: every phone reader reads the same Hooks, and setHooks replaces all of
// them at once.
ReaderViewController_iPhone::Hooks& screensStore() {
    static ReaderViewController_iPhone::Hooks screens;
    return screens;
}

// A square button of kToolBarButtonSize at x, at the top of the bar.
std::shared_ptr<ui::Button> toolBarButton(double x, const char* imageName) {
    auto button = std::make_shared<ui::Button>(gfx::Rect{x, 0, kToolBarButtonSize, kToolBarButtonSize});
    button->setImage(image(imageName));
    return button;
}

// A multiplier on the 0.1 grid, so that steps of 0.2 land exactly on the limits.
double onGrid(double value) {
    // Reading back a stored 1.2000000000000002 gives round(12.000000000000002) = 12, then 12 / 10
    // = 1.2, so the limit checks compare exact grid values.
    return std::round(value * 10) / 10;
}

} // namespace

// --- routing ---

ReaderViewController_iPhone::SelectionRoute
ReaderViewController_iPhone::routeForSelection(const std::string& trimmed) {
    // The caller passes trimmed text, so a selection of blanks only, or no selection, closes every
    // panel.
    if (trimmed.empty()) return SelectionRoute::CloseAll;
    // Everything the regex counts as a word character is removed, and only what is left (blanks,
    // punctuation) is measured in UTF-16 units. If the regex could not be built, the whole text is
    // measured instead.
    static const auto wordCharacters = fnd::Regex::make("\\w");
    const std::string rest = wordCharacters ? wordCharacters->replaceAll(trimmed, "") : trimmed;
    return fnd::utf16Length(rest) < 4 ? SelectionRoute::ExplainView : SelectionRoute::SentenceMenu;
}

void ReaderViewController_iPhone::setHooks(Hooks hooks) {
    screensStore() = std::move(hooks);
}

std::shared_ptr<ReaderViewController_iPhone>
ReaderViewController_iPhone::openReader(ui::NavigationController* nav, NewsWrapperPtr wrapper, bool autoPlay,
                                        std::shared_ptr<Words> selectedWord) {
    // Without a navigation controller or a storylet nothing is made or pushed, and the caller gets
    // null.
    if (!nav || !wrapper) return nullptr;
    auto reader = std::make_shared<ReaderViewController_iPhone>();
    reader->setNewsWrapper(std::move(wrapper));
    reader->setAutoPlay(autoPlay);
    reader->setInitSelectedWord(std::move(selectedWord));
    // Once pushed, the navigation controller owns the reader. The returned pointer is one more
    // owner.
    nav->pushViewController(reader, true);
    return reader;
}

ReaderViewController_iPhone::ReaderViewController_iPhone() {
    // The tab bar stays hidden while the reader is on the stack, since the reader has its own
    // bottom bar.
    hidesBottomBarWhenPushed = true;
}

ReaderViewController_iPhone::~ReaderViewController_iPhone() {
    // Drops delayed calls still aimed at this reader, such as a pending long press. The
    // explanation view also loses its delegate so it no longer points at the reader.
    cancelPreviousPerformRequests(this);
    if (m_shortExplainView) m_shortExplainView->setDelegate({});
}

std::shared_ptr<ReaderViewController_iPhone> ReaderViewController_iPhone::sharedPhoneReader() {
    // shared_from_this needs the reader to be owned by a shared_ptr already (openReader makes
    // one), so this is called only from viewDidLoad onward.
    return std::static_pointer_cast<ReaderViewController_iPhone>(shared_from_this());
}

// The returned callable keeps only a weak pointer. It runs the member function while the reader
// lives and does nothing after, so buttons and panels never keep the reader alive.
std::function<void()> ReaderViewController_iPhone::weakAction(void (ReaderViewController_iPhone::*action)()) {
    std::weak_ptr<ReaderViewController_iPhone> weak = sharedPhoneReader();
    return [weak, action] {
        if (auto self = weak.lock()) ((*self).*action)();
    };
}

void ReaderViewController_iPhone::tweetStorylet() {
    // The more menu's share button: a tweet about the whole storylet.
    sendNewTweet();
}

// --- the view ---

void ReaderViewController_iPhone::loadView() {
    // The base builds the text view and the header. The text view is then cut short so that the
    // bottom kToolBarHeight of the bounds is left for the bar.
    ReaderViewController::loadView();
    auto root = view();
    const gfx::Rect b = root->bounds();
    m_textView->setFrame({0, 0, b.width(), b.height() - kToolBarHeight});

    m_toolBarView =
        std::make_shared<ToolBarView>(gfx::Rect{0, b.height() - kToolBarHeight, b.width(), kToolBarHeight});
    // The bar keeps the view's width and stays glued to the bottom edge when the height changes.
    m_toolBarView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);

    // The backdrop behind a pressed button starts invisible (alpha 0). It is added before the
    // buttons so it stays beneath them, and placeButtonBackground moves and shows it.
    m_bottomMenuBtnBg = std::make_shared<ui::ImageView>(image("menu_bg.png"));
    m_bottomMenuBtnBg->setFrame({{0, 0}, {kToolBarButtonSize, kToolBarButtonSize}});
    m_bottomMenuBtnBg->setAlpha(0);
    m_toolBarView->addSubview(m_bottomMenuBtnBg);

    const double w = b.width();
    m_backBtn = toolBarButton(0, "reader_back_btn.png");
    // The art is named for the tap's effect: "fav_btn" (an outline) makes a favourite, "unfav_btn"
    // (filled) is shown while the storylet is one.
    m_favBtn = toolBarButton(std::floor(w * 0.25), "fav_btn.png");
    // The filled art is set for selected, and for selected while pressed, so touching a favourite
    // keeps showing the filled star until the tap flips it.
    m_favBtn->setImage(image("unfav_btn.png"), ui::ControlState::Selected);
    m_favBtn->setImage(image("unfav_btn.png"), ui::ControlState::Selected | ui::ControlState::Highlighted);
    // Centred, then moved 20 to the right. With a width of 320 that is floor((320 - 44) / 2) + 20
    // = 158.
    m_playerControlBtn =
        toolBarButton(std::floor((w - kToolBarButtonSize) / 2) + 20, "reader_play_with_menu_btn.png");
    m_moreBtn = toolBarButton(w - kToolBarButtonSize, "storylet_list_btn.png");
    // The bar is laid out for the width the view has now and keeps its proportions when the view
    // takes the screen's width (a tablet's is not a phone's): back at the left, more at the right.
    m_favBtn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                  ui::Autoresizing::FlexibleRightMargin);
    m_playerControlBtn->setAutoresizingMask(m_favBtn->autoresizingMask());
    m_moreBtn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    // Pointers to the members, so the loop adds each button's shared_ptr without copying the list.
    for (auto* button : {&m_backBtn, &m_favBtn, &m_playerControlBtn, &m_moreBtn})
        m_toolBarView->addSubview(*button);
    root->addSubview(m_toolBarView);
}

// The panels are a phone's width. On a wider screen each stands where it belongs: the more menu
// above the more button at the right edge, the player bar over the player button, the definition
// and the sentence menu in the middle; on a phone all of them span the screen from x 0.
void ReaderViewController_iPhone::placePanels() {
    // Called from viewWillAppear. Before loadView there is no bar, and the panels do not exist
    // either.
    if (!m_toolBarView) return;
    const double w = view()->bounds().width();
    // Only the centre's x moves: a panel slid into view by its translation (an open menu when a page
    // pushed over the reader comes back) keeps its height and its slide.
    auto place = [w](ui::View* panel, double centreX) {
        if (!panel) return;
        const double width = panel->bounds().width();
        // The left edge is clamped to stay on screen. With w 768, a panel of width 320 and centreX
        // 768: floor(768 - 160) = 608, clamped to 448, so the panel spans 448 to 768. With w 320
        // the upper bound is max(0, 0), so x is 0.
        const double x = std::clamp(std::floor(centreX - width / 2), 0.0, std::max(0.0, w - width));
        panel->setCenter({x + width / 2, panel->center().y});
    };
    // The more menu's centre is asked at the right edge, and the clamp pulls it fully onto the
    // screen.
    place(m_readerMoreView.get(), w);
    // The player bar follows its button, so it is placed only once the button exists.
    if (m_playerControlBtn) place(m_playerMoreControlView.get(), m_playerControlBtn->frame().midX());
    place(m_shortExplainView.get(), w / 2);
    place(m_sentenceActionView.get(), w / 2);
}

void ReaderViewController_iPhone::viewDidLoad() {
    ReaderViewController::viewDidLoad();
    // The header's frame is final only after the base viewDidLoad, and the text is inset below it.
    setContentInsetsFromHeader();
    setSmallBackButton(*this);

    std::weak_ptr<ReaderViewController_iPhone> weak = sharedPhoneReader();
    // Turns a member function into a control handler that goes through weakAction.
    auto on = [this](void (ReaderViewController_iPhone::*action)()) {
        return [run = weakAction(action)](ui::Control&) { run(); };
    };
    m_backBtn->addTarget(ui::ControlEvent::TouchUpInside, on(&ReaderViewController_iPhone::back), this);
    m_favBtn->addTarget(ui::ControlEvent::TouchUpInside, on(&ReaderViewController_iPhone::setFav), this);
    // Touch-down starts the long-press timer. Lifting the finger inside or outside the button ends
    // it in playerControlBtnTouchDidUp.
    m_playerControlBtn->addTarget(ui::ControlEvent::TouchDown,
                                  on(&ReaderViewController_iPhone::playerControlBtnTouchedDown), this);
    m_playerControlBtn->addTarget(ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside,
                                  on(&ReaderViewController_iPhone::playerControlBtnTouchDidUp), this);
    // The more button's handler needs the sender to place the backdrop under it, so it uses its
    // own weak lambda instead of on.
    m_moreBtn->addTarget(
        ui::ControlEvent::TouchUpInside,
        [weak](ui::Control& c) {
            if (auto self = weak.lock()) self->readerMoreButtonPressed(c);
        },
        this);

    // The panels need the bar and the text view from loadView, and a shared pointer to the reader,
    // so they are built here and not in the constructor.
    initReaderMoreView();
    initPlayerControlView();
    initShortExplainView();
    initSentenceActionView();
}

void ReaderViewController_iPhone::initReaderMoreView() {
    m_readerMoreView = std::make_shared<ReaderMoreView>();
    const gfx::Rect f = m_readerMoreView->frame();
    // The menu starts at the bar's top edge and is inserted beneath the bar, so the bar covers it
    // until it slides up.
    m_readerMoreView->setFrame({0, m_toolBarView->frame().minY(), f.width(), f.height()});
    m_readerMoreView->setAutoresizingMask(m_toolBarView->autoresizingMask());
    view()->insertSubviewBelow(m_readerMoreView, m_toolBarView.get());

    // Same as weakAction, named short for the list below. The share button passes through
    // tweetStorylet.
    auto call = [this](void (ReaderViewController_iPhone::*action)()) { return weakAction(action); };
    m_readerMoreView->addTargetForFacebookButton(call(&ReaderViewController_iPhone::shareByFacebook));
    m_readerMoreView->addTargetForShareButton(weakAction(&ReaderViewController_iPhone::tweetStorylet));
    m_readerMoreView->addTargetForLinkButton(call(&ReaderViewController_iPhone::showNewsWebView));
    m_readerMoreView->addTargetForUnreadButton(call(&ReaderViewController_iPhone::markAsUnread));
    m_readerMoreView->addTargetForSmallerFontButton(call(&ReaderViewController_iPhone::smallerFont));
    m_readerMoreView->addTargetForBiggerFontButton(call(&ReaderViewController_iPhone::biggerFont));
    m_readerMoreView->addtargetforTranslateButton(call(&ReaderViewController_iPhone::showTranslateView));
}

void ReaderViewController_iPhone::initPlayerControlView() {
    m_playerMoreControlView =
        std::make_shared<PlayerControlView>(m_player, PlayerControlView::canControlSpeed());
    const gfx::Rect f = m_playerMoreControlView->frame();
    m_playerMoreControlView->setFrame({0, m_toolBarView->frame().minY(), f.width(), f.height()});
    m_playerMoreControlView->setAutoresizingMask(m_toolBarView->autoresizingMask());
    view()->insertSubviewBelow(m_playerMoreControlView, m_toolBarView.get());
}

void ReaderViewController_iPhone::initShortExplainView() {
    m_shortExplainView = ShortExplainView::create(ShortExplainStyle::Reader);
    const gfx::Rect f = m_shortExplainView->frame();
    // The explanation starts at the bar's bottom edge, just below the visible view. Unlike the
    // menus, it is added above the bar, so it covers the bar when it rises.
    m_shortExplainView->setFrame({0, m_toolBarView->frame().maxY(), f.width(), f.height()});
    m_shortExplainView->setAutoresizingMask(m_toolBarView->autoresizingMask());
    m_shortExplainView->addTargetForExDictButton(
        [run = weakAction(&ReaderViewController_iPhone::showWordMore)](ui::Control&) { run(); },
        ui::ControlEvent::TouchUpInside, this);
    // Being its delegate lets shortExplainViewWillDismiss bring the toolbar back. The destructor
    // and the sentence route clear this delegate again.
    m_shortExplainView->setDelegate(sharedPhoneReader());
    m_shortExplainView->setResizableView(m_textView->attributedTextView());
    m_toolBarView->superview()->addSubview(m_shortExplainView);
}

void ReaderViewController_iPhone::initSentenceActionView() {
    m_sentenceActionView = std::make_shared<SentenceActionView>();
    const gfx::Rect f = m_sentenceActionView->frame();
    // The sentence menu also waits below the bottom edge, beneath the bar.
    m_sentenceActionView->setFrame({0, m_toolBarView->frame().maxY(), f.width(), f.height()});
    m_sentenceActionView->setAutoresizingMask(m_toolBarView->autoresizingMask());
    view()->insertSubviewBelow(m_sentenceActionView, m_toolBarView.get());
    auto call = [this](void (ReaderViewController_iPhone::*action)()) { return weakAction(action); };
    m_sentenceActionView->addTargetForCloseButton(call(&ReaderViewController_iPhone::closeSentenceView));
    m_sentenceActionView->addTargetForCopyButton(call(&ReaderViewController_iPhone::copySentence));
    m_sentenceActionView->addTargetForExDictButton(call(&ReaderViewController_iPhone::showSentenceMore));
    m_sentenceActionView->addTargetForShareButton(call(&ReaderViewController_iPhone::shareSentence));
}

void ReaderViewController_iPhone::setContentInsetsFromHeader() {
    // The top inset follows the header: a header ending at y 100 puts the text at 115, with 10 on
    // the other sides.
    m_textView->attributedTextView()->contentView()->setEdgeInsets(
        {m_headerView->frame().maxY() + 15, 10, 10, 10});
}

void ReaderViewController_iPhone::viewWillAppear(bool animated) {
    ReaderViewController::viewWillAppear(animated);
    // The reader's own bar replaces the navigation bar. The panels are placed once the size for
    // this appearance is known.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    placePanels();
}

void ReaderViewController_iPhone::viewWillDisappear(bool animated) {
    ReaderViewController::viewWillDisappear(animated);
    // A screen presented over the reader (the tweet composer, a mail) leaves it where it is: the
    // bar comes back only for the screens the reader goes back to, or its menus would shift.
    ui::ViewController* outermost = this;
    // Climbs to the outermost container, because a presentation is made from there and not from
    // the reader itself.
    while (outermost->parentViewController())
        outermost = outermost->parentViewController();
    if (outermost->presentedViewController()) return;
    // For a push or a pop, the navigation bar comes back for the next screen.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void ReaderViewController_iPhone::didMoveToParentViewController(ui::ViewController* parent) {
    ReaderViewController::didMoveToParentViewController(parent);
    // Popped (or dropped with its stack): the reader has closed. Its disappearing alone says
    // nothing, as a screen pushed over it or another tab hides it too.
    if (!parent) svc::AnalyticsLog::shared().endTimedEvent(kUsingReaderEvent);
}

void ReaderViewController_iPhone::back() {
    // The points message is shown after the pop starts.
    popBackAnimated(*this);
    UserInfoHelper::sharedHelper().showPointMessage();
}

void ReaderViewController_iPhone::backButtonPressed() {
    back();
}

void ReaderViewController_iPhone::reloadNews() {
    // view() is called for its effect of loading the view, so the buttons and menus used below
    // exist even before the screen is shown.
    view();
    News* news = row();
    // A missing row, or a missing flag, counts as false: no favourite, no audio and no link.
    m_favBtn->setSelected(news && news->hasFav().value_or(false));
    m_playerControlBtn->setEnabled(news && news->hasAudio().value_or(false));
    m_readerMoreView->setEnableForLinkButton(news && !news->newsUrl().value_or("").empty());
    ReaderViewController::reloadNews();
}

// --- toolbar and panels ---

void ReaderViewController_iPhone::presentToolBarView() {
    // The reverse of hideToolBarView: fully visible, with no slide left over.
    ui::AnimationOptions options;
    ui::animate(kToolBarAnimationDuration, 0, options, [this] {
        m_toolBarView->setAlpha(1);
        m_toolBarView->setTransform(gfx::AffineTransform::identity());
    });
}

void ReaderViewController_iPhone::hideToolBarView() {
    // The bar slides down by its own height while it fades, so it leaves the screen.
    const double h = m_toolBarView->bounds().height();
    ui::AnimationOptions options;
    ui::animate(kToolBarAnimationDuration, 0, options, [this, h] {
        m_toolBarView->setAlpha(0);
        m_toolBarView->setTransform(gfx::AffineTransform::translation(0, h));
    });
}

// Every open menu other than except closes; passing nullptr closes both. The backdrop always fades
// here, and placeButtonBackground brings it back when needed.
void ReaderViewController_iPhone::hideAllBottomMenuViewExcept(const ui::View* except) {
    if (except != m_playerMoreControlView.get() && m_playerMoreControlView->presented())
        m_playerMoreControlView->hideBottomMenuView();
    if (except != m_readerMoreView.get() && m_readerMoreView->presented())
        m_readerMoreView->hideBottomMenuView();
    ui::animate(kToolBarAnimationDuration, [this] { m_bottomMenuBtnBg->setAlpha(0); });
}

void ReaderViewController_iPhone::placeButtonBackground(const ui::View& button, bool shown) {
    // Only x moves, so the backdrop sits under the button at the bar's height.
    m_bottomMenuBtnBg->setCenter({button.center().x, m_bottomMenuBtnBg->center().y});
    ui::animate(kToolBarAnimationDuration, [this, shown] { m_bottomMenuBtnBg->setAlpha(shown ? 1 : 0); });
}

void ReaderViewController_iPhone::readerMoreButtonPressed(ui::View& button) {
    // The player bar closes first, so at most one menu is open.
    hideAllBottomMenuViewExcept(m_readerMoreView.get());
    m_readerMoreView->toggleBottomMenuView();
    placeButtonBackground(button, m_readerMoreView->presented());
}

// --- the player button ---

void ReaderViewController_iPhone::playerControlBtnTouchedDown() {
    // Remembers whether the player bar was open at the press and clears the toggled flag. Any
    // earlier pending long press is cancelled, so only one waits for kLongPressDelay.
    m_isPlayerControllerShowingWhenPressDown = m_playerMoreControlView->presented();
    m_didTogglePlayerController = false;
    cancelPreviousPerformRequests(this, kLongPressKey);
    std::weak_ptr<ReaderViewController_iPhone> weak = sharedPhoneReader();
    performAfterDelay(weak, kLongPressKey, kLongPressDelay, [weak] {
        if (auto self = weak.lock()) self->togglePlayerControllerWithLongPress();
    });
}

void ReaderViewController_iPhone::togglePlayerControllerWithLongPress() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // The help counter stops at 2. Each long press counts as having learned the gesture.
    const long long shown = defaults.integerForKey(kHelpInfoForPlayerControllerShowedKey);
    if (shown < 2) defaults.setInteger(kHelpInfoForPlayerControllerShowedKey, shown + 1);
    togglePlayerController();
}

void ReaderViewController_iPhone::togglePlayerController() {
    // Tells the coming touch-up that the press has already acted.
    m_didTogglePlayerController = true;
    hideAllBottomMenuViewExcept(m_playerMoreControlView.get());
    m_playerMoreControlView->toggleBottomMenuView();
    placeButtonBackground(*m_playerControlBtn, m_playerMoreControlView->presented());
}

void ReaderViewController_iPhone::playerControlBtnTouchDidUp() {
    cancelPreviousPerformRequests(this, kLongPressKey);
    // The long press already opened or closed the bar, so the release does nothing more.
    if (m_didTogglePlayerController) return;
    // A tap while the bar is open closes it, without play or pause.
    if (m_isPlayerControllerShowingWhenPressDown) {
        togglePlayerController();
        return;
    }
    // Otherwise the tap plays or pauses. The help message appears after a tap that leaves the
    // player playing, while the counter is 0 or 1, so it stops only after two long presses.
    m_playerMoreControlView->playOrPause();
    const long long shown =
        fnd::UserDefaults::standardUserDefaults().integerForKey(kHelpInfoForPlayerControllerShowedKey);
    if (shown <= 1 && m_player->isPlaying())
        NonblockingAlertView::showAlertViewWithMessage(fnd::L("playerController.help.msg.playing"));
}

void ReaderViewController_iPhone::setPlayerState(bool playing) {
    // Either part may not exist yet when the player reports a change before the view is built.
    if (m_playerControlBtn)
        m_playerControlBtn->setImage(
            image(playing ? "reader_pause_with_menu_btn.png" : "reader_play_with_menu_btn.png"));
    if (m_playerMoreControlView) m_playerMoreControlView->setPlayerState(playing);
}

void ReaderViewController_iPhone::playerStarted(ZqMusicPlayer& player) {
    // The button shows the new state before the base reacts to the start.
    setPlayerState(true);
    ReaderViewController::playerStarted(player);
}

void ReaderViewController_iPhone::playerStopped(ZqMusicPlayer& player) {
    setPlayerState(false);
    ReaderViewController::playerStopped(player);
}

void ReaderViewController_iPhone::playerFinished(ZqMusicPlayer& player, const Item& item) {
    setPlayerState(false);
    ReaderViewController::playerFinished(player, item);
}

// --- favourite ---

void ReaderViewController_iPhone::setFav() {
    // The button flips at once. favoriteAnswered later sets it to the state of the newest answer.
    const bool wanted = !m_favBtn->isSelected();
    m_favBtn->setSelected(wanted);
    requestFavorite(wanted);
}

void ReaderViewController_iPhone::favoriteAnswered(bool favorite, bool) {
    // The outcome flag is ignored, and the button takes whatever favourite state the answer
    // carries.
    if (m_favBtn) m_favBtn->setSelected(favorite);
}

// --- selection ---

void ReaderViewController_iPhone::tapableAttributedTextViewWillSelectWord() {
    // Keeps the open explanation from closing on its timer while a new word is being selected.
    m_shortExplainView->cancelDismissTimer();
    ReaderViewController::tapableAttributedTextViewWillSelectWord();
}

void ReaderViewController_iPhone::tapableAttributedTextViewWordSelected(
    const std::optional<text::AttributedString>& selected) {
    // No selection becomes an empty string, which routes to CloseAll.
    const std::string raw = selected ? fnd::toUtf8(selected->string()) : std::string();
    const std::string s = fnd::trim(raw);
    switch (routeForSelection(s)) {
    case SelectionRoute::CloseAll:
        m_shortExplainView->dismissExplainViewWithTimeInterval(0);
        m_sentenceActionView->hideBottomMenuView();
        break;
    case SelectionRoute::ExplainView:
    case SelectionRoute::SentenceMenu: {
        hideToolBarView();
        m_sentenceActionView->hideBottomMenuView();
        // The same trimmed text gives the same route as the switch above. Both routes share the
        // hiding steps.
        if (routeForSelection(s) == SelectionRoute::ExplainView) {
            // The place stored with the word is that of the selected text itself (without the blanks
            // around it), so the word book finds exactly that word again.
            text::Range range = m_textView->selectedRange();
            // Without a selected range, the place is rebuilt from the highlight. raw "  cat "
            // highlighted at 40 gives a lead of 2, so the range is (42, 3).
            if (range.isNotFound()) {
                const text::Range shown = m_textView->highlightedRange();
                const std::size_t lead = fnd::utf16Length(raw.substr(0, raw.find(s)));
                range = text::Range(shown.location + lead, fnd::utf16Length(s));
            }
            std::optional<std::string> newsID;
            if (m_newsWrapper) newsID = m_newsWrapper->newsID();
            m_shortExplainView->presentExplainViewWithWord(s, newsID, range);
        } else {
            // The delegate is removed while the explanation closes, so shortExplainViewWillDismiss
            // does not bring the toolbar back over the opening sentence menu. It is restored right
            // after.
            m_shortExplainView->setDelegate({});
            m_shortExplainView->dismissExplainView();
            m_shortExplainView->setDelegate(sharedPhoneReader());
            m_sentenceActionView->setSentence(s);
            m_sentenceActionView->presentBottomMenuView();
        }
        // Both routes are logged with the trimmed text.
        svc::AnalyticsLog::shared().logEvent("query local dict in reader",
                                             fnd::Dictionary{{"word", fnd::Value(s)}});
        // Also closes the more menu and the player bar.
        hideAllBottomMenuViewExcept(nullptr);
        break;
    }
    }
    // The base's own handling of the selection runs after the panels are set.
    ReaderViewController::tapableAttributedTextViewWordSelected(selected);
}

void ReaderViewController_iPhone::shortExplainViewWillDismiss(ShortExplainView&) {
    // Any closing of the explanation, by timer or by hand, brings the bar back.
    presentToolBarView();
}

// --- online dictionary and sentence actions ---

void ReaderViewController_iPhone::pushOnlineDictionary(const std::string& text, bool canAddAsFav) {
    svc::AnalyticsLog::shared().logEvent("query online dict in reader",
                                         fnd::Dictionary{{"word", fnd::Value(text)}});
    // An address equal to kApplicationReturnAddress opens no page. A missing address still pushes
    // the page with the word.
    const auto url = DictSettingHandler::loadOnlineDictURLStringWithWord(text, -1);
    if (url && *url == kApplicationReturnAddress) return;
    auto web = DictWebViewController::create();
    // Only words from the explanation may be added as favourites; showSentenceMore passes false.
    web->setCanAddAsFav(canAddAsFav);
    web->setWord(text);
    if (auto* nav = navigationController()) nav->pushViewController(web, true);
}

void ReaderViewController_iPhone::showWordMore() {
    pushOnlineDictionary(m_shortExplainView->word(), true);
}

void ReaderViewController_iPhone::showSentenceMore() {
    // As the menu's Tweet does: the menu closes and the toolbar comes back before the page opens, so
    // the learner finds the reader with its toolbar on the way back.
    const std::string sentence = m_sentenceActionView->sentence();
    closeSentenceView();
    pushOnlineDictionary(sentence, false);
}

void ReaderViewController_iPhone::closeSentenceView() {
    m_sentenceActionView->hideBottomMenuView();
    presentToolBarView();
}

void ReaderViewController_iPhone::copySentence() {
    ui::Pasteboard::general().setString(m_sentenceActionView->sentence());
}

void ReaderViewController_iPhone::shareSentence() {
    // The sharer fills the text's placeholders: a percent sign of the sentence must stay itself.
    sendNewTweet(
        fnd::format(fnd::L("%@ #vantle"), {svc::escapedForShareTemplate(m_sentenceActionView->sentence())}));
    // The sentence menu closes and the toolbar comes back after the tweet is started.
    closeSentenceView();
}

// --- text size ---

void ReaderViewController_iPhone::smallerFont() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // An unstored size uses kUnstoredTextSizeMultiplier with no limit check, so the first press
    // always takes a step.
    const bool stored = defaults.objectForKey(VOANewsFormatter::kTextSizeMultiplierKey).has_value();
    const double current = stored ? onGrid(defaults.doubleForKey(VOANewsFormatter::kTextSizeMultiplierKey))
                                  : kUnstoredTextSizeMultiplier;
    // A stored value already at the minimum changes nothing, and the button states are left as
    // they are.
    if (stored && current <= kMinTextSizeMultiplier) return;
    // With a step of 0.2, a stored 1.2 becomes 1.0. The second argument is unused by the setter.
    setCurrentTextSizeMultiplier(current - kTextSizeStep, current);
}

void ReaderViewController_iPhone::biggerFont() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    const bool stored = defaults.objectForKey(VOANewsFormatter::kTextSizeMultiplierKey).has_value();
    const double current = stored ? onGrid(defaults.doubleForKey(VOANewsFormatter::kTextSizeMultiplierKey))
                                  : kUnstoredTextSizeMultiplier;
    // A stored value already at the maximum changes nothing.
    if (stored && current >= kMaxTextSizeMultiplier) return;
    setCurrentTextSizeMultiplier(current + kTextSizeStep, current);
}

void ReaderViewController_iPhone::setCurrentTextSizeMultiplier(double multiplier, double) {
    // Rounding before the checks makes 0.7999999 count as 0.8 when that is a limit. Values past a
    // limit are clamped to it, and the buttons enable only the direction still open.
    double x = onGrid(multiplier);
    if (x <= kMinTextSizeMultiplier) {
        x = kMinTextSizeMultiplier;
        m_readerMoreView->setEnableForSmallerFontButton(false);
        m_readerMoreView->setEnableForBiggerFontButton(true);
    } else if (x >= kMaxTextSizeMultiplier) {
        x = kMaxTextSizeMultiplier;
        m_readerMoreView->setEnableForBiggerFontButton(false);
        m_readerMoreView->setEnableForSmallerFontButton(true);
    } else {
        m_readerMoreView->setEnableForSmallerFontButton(true);
        m_readerMoreView->setEnableForBiggerFontButton(true);
    }
    // Stored under the formatter's key before the player is handed no song and reloadNews lays the
    // text out again.
    fnd::UserDefaults::standardUserDefaults().setDouble(VOANewsFormatter::kTextSizeMultiplierKey, x);
    m_player->prepareSong(nullptr);
    reloadNews();
}

// --- switching storylets ---

void ReaderViewController_iPhone::playerWillPlay(ZqMusicPlayer& player, const Item& item) {
    // Items that are not storylets cast to null and are ignored. Anything but the previous track
    // slides the text as next.
    switchNews(std::dynamic_pointer_cast<NewsWrapper>(item), !player.isPrev());
}

void ReaderViewController_iPhone::switchNews(const NewsWrapperPtr& wrapper, bool next) {
    // A null storylet, or the one already shown, changes nothing: no slide and no reload.
    if (!wrapper || wrapper == m_newsWrapper) return;
    m_newsWrapper = wrapper;
    // A storylet is marked read the first time the player brings it here. It is saved, and the
    // download-progress notification is posted with no object.
    if (News* news = row(); news && !news->hasRead().value_or(false)) {
        news->setHasRead(true);
        wrapper->setNeedsUpdate(true);
        DataHelper::localHelper().save();
        fnd::NotificationCenter::defaultCenter().post(DataHelper::kDownloadProgressNotification, nullptr);
    }

    const gfx::Rect tf = m_textView->frame();
    // A picture of the old text stays above the text view during the slide. The tag finds it again
    // for removal.
    auto snapshot = std::make_shared<ui::ImageView>(imageWithUIView(*m_textView));
    snapshot->setFrame(tf);
    snapshot->setTag(kSnapshotTag);
    view()->insertSubviewAbove(snapshot, m_textView.get());

    const double h = tf.height();
    // The emptied text view starts one height below for next, or above for previous. Setting
    // autoPlay before reloadNews makes the new storylet play.
    m_textView->setTransform(gfx::AffineTransform::translation(0, next ? h : -h));
    m_textView->setAttributedString(text::AttributedString());
    m_autoPlay = true;
    // The loading indicator starts with the slide and the load 0.1 s later stops it.
    reloadNews();

    std::weak_ptr<ReaderViewController_iPhone> weak = sharedPhoneReader();
    ui::AnimationOptions options;
    ui::animate(
        kSwitchAnimationDuration, 0, options,
        [this, snapshot, h, next] {
            // The picture leaves in the opposite direction as the text view returns to its place.
            snapshot->setTransform(gfx::AffineTransform::translation(0, next ? -h : h));
            m_textView->setTransform(gfx::AffineTransform::identity());
        },
        [weak](bool) {
            // The picture is found by its tag and removed, only while the reader lives and its
            // view is loaded.
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            if (auto* old = self->view()->viewWithTag(kSnapshotTag)) old->removeFromSuperview();
        });
}

// --- other screens ---

void ReaderViewController_iPhone::doShowTranslateView() {
    News* news = row();
    // A screen is made only with a translation hook, a row and a storylet. A null screen or no
    // navigation controller pushes nothing.
    if (auto& make = screensStore().translation; make && news && m_newsWrapper) {
        auto screen = make(news->title().value_or(""), m_newsWrapper->newsID(),
                           m_newsWrapper->localTranslateUrl().string());
        if (auto* nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
    }
    // The player bar closes in every case.
    m_playerMoreControlView->hideBottomMenuView();
}

void ReaderViewController_iPhone::showNewsWebView() {
    News* news = row();
    if (!news) return;
    auto& make = screensStore().newsWebView;
    // Until the source page screen is installed, the page opens in the browser (web links only).
    if (!make) {
        (void)openLinkOutside(news->newsUrl().value_or(""));
        return;
    }
    // The hook gets the source address and the title, with an empty string when either is missing.
    auto screen = make(news->newsUrl().value_or(""), news->title().value_or(""));
    if (auto* nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
}

void ReaderViewController_iPhone::readerHeaderButtonFrameChanged(ReaderHeaderButton& header) {
    // The header can change before the text view exists. Once it does, the top inset follows the
    // header's new height.
    if (m_textView) setContentInsetsFromHeader();
    ReaderViewController::readerHeaderButtonFrameChanged(header);
}
