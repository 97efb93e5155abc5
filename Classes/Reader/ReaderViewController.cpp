/*
 * Runs the reader screen: a tapable attributed text view shows the storylet's lyrics, and the
 * header view sits inside the text's scrolling content. The shared music player takes this
 * controller as its delegate when the screen appears and when it loads. Loading is deferred:
 * reloadNews shows the header and loading indicator, then loadReader runs after kLoadDelay to
 * fetch the text and group ranges from the player, possibly auto-play, and find again a word the
 * reader was opened at. Service calls go through a replaceable static Services store. Sizes of
 * pictures and movies that arrive late are batched into one relayout, and movies and the
 * storylet's audio pause each other.
 */
#include "Classes/Reader/ReaderViewController.h"

#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Dictionary/MainThreadCheck.h"
#include "Classes/Reader/CachedImageView.h"
#include "Classes/Reader/MagnifierView.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/MFMailComposeViewControllerCustomize.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Classes/Views/ZqPerform.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Services/Sharing.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/MailComposeViewController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/WebView.h"

#include <cmath>

namespace {

// These are keys for delayed calls. Cancelling by key before scheduling means repeated reloads or
// size reports collapse into a single pending run.
constexpr const char* kLoadKey = "ReaderViewController.loadReader";
constexpr const char* kPictureSizesKey = "ReaderViewController.pictureSizes";

// This tells an absent key apart from a stored false, so each setting keeps its own default. For
// example, disabling auto-lock defaults to true, while auto-play and auto-scroll default to false
// and true.
bool boolSetting(const char* key, bool absent) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(key)) return absent;
    return defaults.boolForKey(key);
}

// The defaults send favourites to VantleAPI and show API errors through the app delegate. The
// error hook does nothing when there is no app delegate.
ReaderViewController::Services defaultServices() {
    ReaderViewController::Services s;
    s.setFavorite = [](const std::string& newsID, bool favorite) {
        return favorite ? VantleAPI::sharedAPI().favoriteWithID(newsID)
                        : VantleAPI::sharedAPI().unfavoriteWithID(newsID);
    };
    s.presentApiError = [](const fnd::Error& error) {
        if (auto* delegate = VantleAppDelegate::appDelegate()) delegate->processApiError(error, true);
    };
    return s;
}

ReaderViewController::Services& servicesStore() {
    // The store is a function-local static built on first use. setServices replaces it for every
    // controller at once.
    static ReaderViewController::Services services = defaultServices();
    return services;
}

} // namespace

// Any empty hook in the given set falls back to its default, so a caller can override one hook
// alone, and services() never hands out an empty function.
void ReaderViewController::setServices(Services services) {
    Services defaults = defaultServices();
    if (!services.setFavorite) services.setFavorite = defaults.setFavorite;
    if (!services.presentApiError) services.presentApiError = defaults.presentApiError;
    servicesStore() = std::move(services);
}

const ReaderViewController::Services& ReaderViewController::services() {
    return servicesStore();
}

ReaderViewController::ReaderViewController() : m_player(ZqMusicPlayer::sharedPlayer()) {}

// Pending delayed calls are cancelled and the header and text view lose their delegates, so none
// of them is left pointing at this controller.
ReaderViewController::~ReaderViewController() {
    cancelPreviousPerformRequests(this);
    if (m_headerView) m_headerView->setDelegate({});
    if (m_textView) {
        m_textView->setDelegate({});
        m_textView->setTextDelegate({});
    }
}

std::shared_ptr<ReaderViewController> ReaderViewController::sharedReader() {
    // The controller must already be owned by a shared_ptr, because shared_from_this throws
    // std::bad_weak_ptr otherwise. Every delegate and weak capture below comes from here.
    return std::static_pointer_cast<ReaderViewController>(shared_from_this());
}

// --- the view ---

void ReaderViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(gfx::Color::white());
    // The text view fills the root and resizes with it. The loading indicator is added after it in
    // viewDidLoad, so the indicator sits above the text.
    m_textView = std::make_shared<NBTapableAttributedTextView>(root->bounds());
    m_textView->setAutoresizingMask(ui::kFlexibleSize);
    root->addSubview(m_textView);
}

void ReaderViewController::viewDidLoad() {
    auto root = view();
    m_loadingIndicator = std::make_shared<LoadingIndicatorView>(root->bounds());
    m_loadingIndicator->setAutoresizingMask(ui::kFlexibleSize);
    m_loadingIndicator->setAlpha(0);
    root->addSubview(m_loadingIndicator);

    // The header goes inside the text's scrolling content view, so it scrolls with the text. It
    // starts at kHeaderInitialHeight and reports later size changes through
    // readerHeaderButtonFrameChanged.
    m_headerView =
        std::make_shared<ReaderHeaderButton>(gfx::Rect{0, 0, root->bounds().width(), kHeaderInitialHeight});
    m_headerView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    m_textView->attributedTextView()->contentView()->addSubview(m_headerView);
    m_headerView->setDelegate(sharedReader());
    std::weak_ptr<ReaderViewController> weak = sharedReader();
    // The capture is weak because the header's arrow keeps this action and the controller keeps
    // the header; a strong capture would keep the controller alive through its own view.
    m_headerView->addTarget(
        ui::ControlEvent::TouchUpInside,
        [weak](ui::Control&) {
            if (auto self = weak.lock()) self->showNewsWebView();
        },
        this);
    m_textView->attributedTextView()->setBackgroundColor(gfx::Color::clear());
    m_textView->setTextDelegate(sharedReader());
    m_textView->setDelegate(sharedReader());

    // The setting is read once per view load, so a later change to it takes effect only the next
    // time the view is loaded.
    m_defaultAutoPlay = boolSetting(kAutoPlayKey, false);
    // The first appearance reloads. viewWillDisappear clears this flag, so coming back to the
    // screen does not reload unless something sets the flag again.
    m_shouldReload = true;
    root->setMultipleTouchEnabled(false);
}

void ReaderViewController::viewWillAppear(bool) {
    UserInfoHelper::sharedHelper().startTimerForReader();
    m_needRestartThePlayer = false;
    m_player->setDelegate(sharedReader());
    // An absent key means the screen stays awake while reading. viewWillDisappear always turns the
    // idle timer back on.
    ui::Application::shared().setIdleTimerDisabled(boolSetting(kDisableAutoLockKey, true));
    if (m_shouldReload) reloadNews();
}

void ReaderViewController::viewDidAppear(bool) {
    m_player->backgroundSupportStart();
    if (m_newsWrapper) {
        auto& defaults = fnd::UserDefaults::standardUserDefaults();
        // The identifier is stored under kCurrentNewsIDKey each time the screen appears. A failed
        // synchronize is only logged.
        defaults.setString(kCurrentNewsIDKey, m_newsWrapper->newsID());
        fnd::logIfFailed("saving the current storylet", defaults.synchronize());
    }
}

void ReaderViewController::viewWillDisappear(bool) {
    UserInfoHelper::sharedHelper().stopTimerForReader();
    m_shouldReload = false;
    m_player->pause();
    // The player's delegate is cleared only if it is still this controller, so a reader that has
    // since taken over the shared player keeps it.
    if (m_player->delegate().get() == static_cast<ZqMusicPlayerDelegate*>(this)) m_player->setDelegate({});
    m_needRestartThePlayer = false;
    m_player->backgroundSupportEnd();
    stopMediaPlayers();
    ui::Application::shared().setIdleTimerDisabled(false);
}

void ReaderViewController::viewDidDisappear(bool) {
    UserInfoHelper::sharedHelper().checkListenAchievement();
    UserInfoHelper::sharedHelper().syncPointsToServerIfNeeded();
}

// --- loading ---

void ReaderViewController::reloadNews() {
    requireMainThread("ReaderViewController", "reloadNews");
    // The view is touched first so that viewDidLoad has created the header and loading indicator
    // used below.
    view();
    stopMediaPlayers();
    News* news = row();
    // A missing row or a missing title gives an empty screen title.
    setTitle(news ? news->title().value_or("") : std::string());
    m_headerView->setItem(m_newsWrapper ? m_newsWrapper->news() : nullptr);
    m_headerView->setHidden(false);
    m_loadingIndicator->startAnimating();
    // Cancelling first means that several quick reloads run loadReader only once, after the delay
    // of the last one.
    cancelPreviousPerformRequests(this, kLoadKey);
    performAfterDelay(sharedReader(), kLoadKey, kLoadDelay, [this] { loadReader(); });
}

void ReaderViewController::loadReader() {
    requireMainThread("ReaderViewController", "loadReader");
    UserInfoHelper::sharedHelper().countReader();
    m_player->setDelegate(sharedReader());
    m_player->prepareSong(m_newsWrapper);
    // The header callback is called directly, so the highlight view is laid out again for the
    // header of the new item.
    readerHeaderButtonFrameChanged(*m_headerView);
    m_headerView->setNeedsLayout();

    // The text first: asking for it builds the group ranges.
    if (const text::AttributedString* lyrics = m_player->currentLyrics())
        m_textView->setAttributedString(*lyrics);
    else
        m_textView->setAttributedString(text::AttributedString());
    m_textView->setGroupRanges(m_player->currentGroupRanges());
    m_textView->setAutoScroll(boolSetting(kAutoScrollKey, true));
    m_loadingIndicator->stopAnimating();

    News* news = row();
    const bool hasAudio = news && news->hasAudio().value_or(false);
    // Playback starts only when the row has audio and either the stored default or this opening
    // asked for it. autoPlayIfNeeded also skips a player that is already playing.
    if (hasAudio && (m_defaultAutoPlay || m_autoPlay)) autoPlayIfNeeded(true);
    // This runs after the text is set, because the word is looked up in the text view's string.
    if (m_initSelectedWord) showInitSelectedWord();
}

void ReaderViewController::showInitSelectedWord() {
    // The word is moved out so it is handled only once, even if loadReader runs again later.
    std::shared_ptr<Words> word = std::move(m_initSelectedWord);
    m_initSelectedWord.reset();
    // Missing positions become -1, which the range check below rejects.
    const std::int64_t start = word->newsStartPos().value_or(-1);
    const std::int64_t length = word->newsLength().value_or(-1);
    const std::u16string& text = m_textView->attributedString().string();
    const std::string wanted = word->newsSelectedWord().value_or("");
    // A position from the store is outside input: it must lie within this text.
    const bool inText = start >= 0 && length > 0 && std::uint64_t(start) <= text.size() &&
                        std::uint64_t(length) <= text.size() - std::uint64_t(start);
    // The range counts UTF-16 units, and the text at that range is compared as UTF-8 with the
    // stored word. So text that changed since the word was saved fails even when the range still
    // fits.
    if (inText && fnd::toUtf8(text.substr(std::size_t(start), std::size_t(length))) == wanted) {
        m_textView->highlight(text::Range(std::size_t(start), std::size_t(length)));
        return;
    }
    // On a mismatch the word loses its storylet link and the store is saved, so the same reference
    // is not looked for again.
    NonblockingAlertView::showAlertViewWithMessage(fnd::L("Reference source not found."));
    word->setNewsID(std::nullopt);
    DataHelper::localHelper().save();
}

void ReaderViewController::autoPlayIfNeeded(bool autoPlay) {
    // Does nothing when autoPlay is false or the player is already playing.
    if (autoPlay && !m_player->isPlaying()) m_player->play();
}

// --- favourite ---

std::uint64_t ReaderViewController::requestFavorite(bool favorite) {
    requireMainThread("ReaderViewController", "requestFavorite");
    // Each request bumps the generation, and only the answer to the latest request is applied. A
    // slow earlier answer therefore cannot overwrite a later choice.
    const std::uint64_t generation = ++m_favoriteGeneration;
    News* news = row();
    // Without a row or an identifier nothing is sent and favoriteAnswered is not called. The
    // generation still advances, so any answer already in flight is dropped.
    if (!news || !news->newsID()) return generation;
    const std::string newsID = *news->newsID();
    std::weak_ptr<ReaderViewController> weak = sharedReader();
    performInBackground([weak, newsID, favorite, generation] {
        // The service call holds nothing of the screen; the answer finds it again if it is there.
        auto answer = services().setFavorite(newsID, favorite);
        fnd::RunLoop::main().post([weak, newsID, favorite, generation, answer = std::move(answer)] {
            auto self = weak.lock();
            // The answer is dropped when the controller is gone or a newer request has been made.
            if (!self || generation != self->m_favoriteGeneration) return;
            News* shown = self->row();
            // The row shown now may differ from the one asked about, or may be deleted or inert.
            // Only the same live row is written.
            const bool sameRow =
                shown && !shown->isDeleted() && !shown->isInert() && shown->newsID() == newsID;
            if (!answer) {
                services().presentApiError(answer.error());
                // On failure, the state reported is the row's stored flag, or false when the row
                // changed, together with success false.
                self->favoriteAnswered(sameRow && shown->hasFav().value_or(false), false);
                return;
            }
            if (sameRow) {
                shown->setHasFav(favorite);
                // The value of a successful answer becomes the row's favourite date.
                shown->setFavDate(*answer);
                DataHelper::localHelper().save();
            }
            // The requested state is reported as a success even when the shown row has changed and
            // was not written.
            self->favoriteAnswered(favorite, true);
        });
    });
    return generation;
}

void ReaderViewController::updateFavorite(const std::string& newsID, bool favorite, std::uint64_t) {
    // This runs synchronously on the caller's thread, ignores the generation argument, and only
    // logs a failure.
    fnd::logIfFailed("marking a storylet as favourite", services().setFavorite(newsID, favorite));
}

void ReaderViewController::favoriteAnswered(bool, bool) {}

void ReaderViewController::markAsUnread() {
    // The row, the wrapper's flag and the save are independent steps, so a missing row still flags
    // the wrapper and saves.
    if (News* news = row()) news->setHasRead(false);
    if (m_newsWrapper) m_newsWrapper->setNeedsUpdate(true);
    DataHelper::localHelper().save();
    NonblockingAlertView::showAlertViewWithMessage(fnd::L("news unread"));
}

// --- sharing ---

void ReaderViewController::sendNewTweet() {
    sendNewTweet(fnd::L("I am listening to [%@]. %@ #vantle"));
}

void ReaderViewController::sendNewTweet(const std::string& text) {
    svc::ShareItem item;
    if (News* news = row()) item.url = news->storyletUrl().value_or("");
    if (m_newsWrapper) item.title = m_newsWrapper->title().value_or("");
    // The sharer fills a template only on its way through the link shortener; an item without a
    // link (a storylet brought over from the former edition) goes out as its text stands, so it is
    // filled here, with no link part.
    item.text = item.url.empty() ? filledWithoutLink(text, item.title) : text;
    svc::ShareCenter::shared().share(svc::kTwitterService, item);
}

// The title and an empty link are filled in. Then any space that starts the text or follows
// another space is dropped, and trailing spaces are trimmed. So the gap left by the empty link
// collapses to one space, and runs of spaces inside the title collapse as well.
std::string ReaderViewController::filledWithoutLink(const std::string& text, const std::string& title) {
    const std::string filled = fnd::format(text, {title, std::string()});
    std::string out;
    out.reserve(filled.size());
    for (char c : filled) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void ReaderViewController::shareByFacebook() {
    svc::ShareItem item;
    News* news = row();
    if (news) item.url = news->storyletUrl().value_or("");
    if (m_newsWrapper) item.title = m_newsWrapper->title().value_or("");
    // Without build settings the caption is left out. An image URL that is missing or empty is
    // left out too.
    if (auto settings = BuildSettings::shared()) item.setCustomValue("caption", settings->webHost);
    if (news) {
        item.setCustomValue("description", news->excerpt().value_or(""));
        if (auto image = news->imageUrl(); image && !image->empty()) item.setCustomValue("imageURL", *image);
    }
    item.text = fnd::L("I am listening to [%@].");
    svc::ShareCenter::shared().share(svc::kFacebookService, item);
}

void ReaderViewController::showMailView() {
    // Both the device profile and the mail composer must allow sending mail. Otherwise, or when
    // there is no row, nothing is shown.
    if (!ui::currentDeviceProfile().canSendMail || !ui::MailComposeViewController::canSendMail()) return;
    auto* news = row();
    if (!news) return;
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->modalPresentationStyle = ui::ModalPresentationStyle::FormSheet;
    composer->setMailComposeDelegate(mailComposerDismisser());
    composer->setSubject(fnd::L("Take a look!"));
    const auto settings = BuildSettings::shared();
    const std::string productLink = settings ? "https://" + settings->webHost + "/" : std::string();
    composer->setMessageBody(
        fnd::format(fnd::L("reader.mail.body"),
                    {news->title().value_or(""), news->newsUrl().value_or(""), productLink}),
        false);
    presentViewController(composer, true);
}

// --- translation agreement ---

void ReaderViewController::showTranslateView() {
    // The agreement is asked for only until it is accepted. After that the flag sends every call
    // straight to the translation view.
    if (fnd::UserDefaults::standardUserDefaults().boolForKey(kShownGoogleTranslateAgreementKey)) {
        doShowTranslateView();
        return;
    }
    m_agreementAlert = std::make_shared<ui::AlertView>(
        fnd::L("Google Translate Agreement"), fnd::L("kGoogleTranslateAgreement"), sharedReader(),
        fnd::L("Disagree"), std::vector<std::string>{fnd::L("Agree")});
    m_agreementAlert->show();
}

void ReaderViewController::didDismissWithButtonIndex(ui::AlertView& alert, long index) {
    // Only the agreement alert is handled here. Its pointer is cleared before acting, so a second
    // dismissal report for it does nothing.
    if (&alert != m_agreementAlert.get()) return;
    m_agreementAlert.reset();
    // Disagree is the cancel button and leaves the flag unset, so the agreement is asked for again
    // next time.
    if (index == alert.cancelButtonIndex()) return;
    doShowTranslateView();
    fnd::UserDefaults::standardUserDefaults().setBool(kShownGoogleTranslateAgreementKey, true);
}

// --- links ---

bool ReaderViewController::openLinkOutside(const std::string& url) {
    // Returns false, without trying to open, when no outside handler accepts the URL.
    if (!ui::OutsideLauncher::canOpen(url)) return false;
    return ui::OutsideLauncher::open(url);
}

void ReaderViewController::linkPushed(const std::string& url) {
    (void)openLinkOutside(url);
}

void ReaderViewController::linkLongPressed(const std::string& url, ui::View* from) {
    // The link is remembered before the canOpen check, because the sheet's answer arrives later
    // through clickedButtonAtIndex.
    m_lastActionLink = url;
    if (!ui::OutsideLauncher::canOpen(url)) return;
    auto sheet = std::make_shared<ui::ActionSheet>(url, sharedReader(), "Cancel", std::nullopt,
                                                   std::vector<std::string>{"Open in Safari"});
    // The sheet is shown from the link's button when one is given, and from the root view
    // otherwise.
    sheet->showInView(from ? from : view().get());
}

void ReaderViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, long index) {
    // Any button other than cancel opens the remembered link. The sheet has just one other button.
    if (index == sheet.cancelButtonIndex() || !m_lastActionLink) return;
    (void)openLinkOutside(*m_lastActionLink);
}

// --- the text view ---

std::optional<double> ReaderViewController::tapableAttributedTextViewChangeModeWaitingTime() {
    return kChangeModeWaitingTime;
}

std::shared_ptr<NBMagnifierViewProtocol>
ReaderViewController::tapableAttributedTextViewCustomizedMagnifierView() {
    // The magnifier is created on the first request and reused afterwards, so its mode and
    // countdown persist between uses.
    if (!m_magnifierView) m_magnifierView = std::make_shared<MagnifierView>();
    return m_magnifierView;
}

gfx::Rect ReaderViewController::magnifierFrame(const gfx::Rect& viewFrame, const gfx::Rect& touched,
                                               bool modeChangeShowing) {
    // Example: for a 320×480 view and a 100×20 touch, the width is min(max(213.3, 100), 300) =
    // 213.3 and the height is min(max(68, 50), 480) = 68. That rect is rounded by integral. When
    // the mode-change strip shows, 42 more points are added to the width after the clamp.
    double width = std::min(std::max(viewFrame.width() / 1.5, touched.width()), viewFrame.width() - 20);
    const double height = std::min(std::max(68.0, touched.height() * 1.5 + 20), viewFrame.height());
    if (modeChangeShowing) width += 42;
    return gfx::Rect{0, 0, width, height}.integral();
}

std::optional<gfx::Rect>
ReaderViewController::tapableAttributedTextViewMagnifierFrameForTouchedFrame(const gfx::Rect& touched) {
    // The mode-change strip counts as showing whenever its alpha is not zero.
    const bool modeChange = m_magnifierView && m_magnifierView->modeChangeView() &&
                            m_magnifierView->modeChangeView()->alpha() != 0;
    return magnifierFrame(view()->frame(), touched, modeChange);
}

void ReaderViewController::tapableAttributedTextViewWaitingChangeModeGesture(double seconds) {
    if (!m_magnifierView) return;
    m_magnifierView->setMode(0);
    m_magnifierView->startCountDown(seconds);
}

void ReaderViewController::tapableAttributedTextViewChangeModeGestureCanceled() {
    if (m_magnifierView) m_magnifierView->cancelCountDown();
}

void ReaderViewController::tapableAttributedTextViewDidChangeMode() {
    if (m_magnifierView) m_magnifierView->setMode(2);
}

// Playback is paused for word selection only if it was playing, and the flag remembers to resume
// it afterwards.
void ReaderViewController::tapableAttributedTextViewWillSelectWord() {
    if (m_player->isPlaying()) {
        m_player->pause();
        m_needRestartThePlayer = true;
    }
}

void ReaderViewController::tapableAttributedTextViewWordSelected(
    const std::optional<text::AttributedString>&) {
    // Only a pause made here is resumed, and not when the pause-when-consulting setting (default
    // off) is on. The flag is cleared either way.
    if (m_needRestartThePlayer && !m_player->isPlaying()) {
        if (!boolSetting(kPauseWhenConsultingKey, false)) m_player->play();
    }
    m_needRestartThePlayer = false;
}

void ReaderViewController::tapableAttributedTextViewGroupSelected(const text::AttributedString&,
                                                                  std::size_t index) {
    // A storylet without audio has nothing to play from.
    News* news = row();
    // An unknown audio flag counts as no audio, so tapping a group then does nothing.
    if (!news || !news->hasAudio().value_or(false)) return;
    m_player->playFrom(long(index));
}

// --- links and pictures in the text ---

std::shared_ptr<ui::View> ReaderViewController::viewForAttachment(ui::AttributedTextContentView&,
                                                                  const text::AttachmentPlacement& placement,
                                                                  const gfx::Rect& frame) {
    const text::TextAttachment& attachment = placement.attachment;
    // A video gets a native movie player, Other gets a web view, an image gets a cached picture
    // view, and any other kind gets no view.
    if (attachment.kind == text::TextAttachment::Kind::Video)
        return movieViewForAttachment(attachment, frame);
    if (attachment.kind == text::TextAttachment::Kind::Other)
        return webVideoViewForAttachment(attachment, frame);
    if (attachment.kind != text::TextAttachment::Kind::Image) return nullptr;
    auto picture = std::make_shared<CachedImageView>(frame);
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    std::weak_ptr<ReaderViewController> weak = sharedReader();
    // The capture is weak, so a picture view that the text keeps does not keep the controller
    // alive.
    picture->onImageLoaded = [weak](CachedImageView& loaded) {
        if (auto self = weak.lock()) self->lazyImageViewDidChangeImageSize(loaded, loaded.image().size());
    };
    // An image already in the attachment is used first. Otherwise only http and https sources are
    // fetched, and any other source leaves the view empty.
    if (attachment.image)
        picture->setImage(*attachment.image);
    else if (fnd::startsWith(attachment.source, "http://") || fnd::startsWith(attachment.source, "https://"))
        picture->setImageURL(attachment.source);
    return picture;
}

// There is one player per URL, so a relayout that asks for the same movie reuses it. Players stay
// in m_mediaPlayers, which stopMediaPlayers and pauseMediaPlayers walk.
std::shared_ptr<media::MoviePlayer> ReaderViewController::moviePlayerForURL(const std::string& url) {
    for (const auto& player : m_mediaPlayers)
        if (player->contentURL() == url) return player;
    auto player = media::MoviePlayer::create(url);
    m_mediaPlayers.push_back(player);
    return player;
}

std::shared_ptr<ui::View> ReaderViewController::movieViewForAttachment(const text::TextAttachment& attachment,
                                                                       const gfx::Rect& frame) {
    auto holder = std::make_shared<ui::View>(frame);
    holder->setBackgroundColor(gfx::Color::black());
    holder->setClipsToBounds(true);
    // The same movie again (the text laid out anew) keeps its player and where it stands.
    auto player = moviePlayerForURL(attachment.source);
    // An attribute that is present turns its feature on whatever its value: controls, loop and
    // autoplay.
    const auto has = [&](const char* name) { return attachment.attributes.count(name) > 0; };
    // "x-webkit-airplay": this platform has no AirPlay to allow.
    player->setControlStyle(has("controls") ? media::MoviePlayer::ControlStyle::Embedded
                                            : media::MoviePlayer::ControlStyle::None);
    player->setRepeatMode(has("loop") ? media::MoviePlayer::RepeatMode::One
                                      : media::MoviePlayer::RepeatMode::None);
    player->setShouldAutoplay(has("autoplay"));
    // A tag that gives no size gets the movie's own once it is known, as a picture does.
    std::weak_ptr<ReaderViewController> weak = sharedReader();
    player->onPlayable = [weak](media::MoviePlayer& opened) {
        if (auto self = weak.lock()) self->movieDidBecomePlayable(opened);
    };
    // One sound at a time: a movie that starts pauses the storylet's reading.
    player->onPlaybackStarted = [weak](media::MoviePlayer&) {
        if (auto self = weak.lock(); self && self->m_player->isPlaying()) self->m_player->pause();
    };
    player->prepareToPlay();
    auto movie = player->view();
    // The movie view fills the black holder and follows its size, and the holder clips it.
    movie->setFrame(holder->bounds());
    movie->setAutoresizingMask(ui::kFlexibleSize);
    holder->addSubview(movie);
    return holder;
}

std::shared_ptr<ui::View>
ReaderViewController::webVideoViewForAttachment(const text::TextAttachment& attachment,
                                                const gfx::Rect& frame) {
    // An embedded frame (a video site's player page, say): its page in a web view of its own at
    // the frame's place. Only web addresses load; anything else stays an empty black box.
    auto page = std::make_shared<ui::WebView>(frame);
    page->setBackgroundColor(gfx::Color::black());
    if (fnd::startsWith(attachment.source, "http://") || fnd::startsWith(attachment.source, "https://"))
        page->loadURL(attachment.source);
    return page;
}

void ReaderViewController::stopMediaPlayers() {
    for (const auto& player : m_mediaPlayers)
        player->stop();
}

void ReaderViewController::pauseMediaPlayers() {
    for (const auto& player : m_mediaPlayers)
        player->pause();
}

void ReaderViewController::lazyImageViewDidChangeImageSize(CachedImageView& view, gfx::Size size) {
    // Only pictures loaded from a URL and with a positive size are recorded. The !(x > 0) form
    // also rejects NaN.
    if (view.imageURL().empty() || !(size.width > 0) || !(size.height > 0)) return;
    // A later size for the same URL replaces the earlier one before the batch runs.
    m_loadedPictureSizes[view.imageURL()] = size;
    scheduleLoadedSizes();
}

void ReaderViewController::movieDidBecomePlayable(media::MoviePlayer& player) {
    // A movie whose size is not yet known reports nothing and leaves its tag's layout as it was.
    if (player.naturalWidth() <= 0 || player.naturalHeight() <= 0) return;
    // Pixels of the movie are points of the text, as a page shows a movie at its own size.
    m_loadedMovieSizes[player.contentURL()] = {double(player.naturalWidth()), double(player.naturalHeight())};
    scheduleLoadedSizes();
}

void ReaderViewController::scheduleLoadedSizes() {
    // A picture from the cache (or a movie from a file) arrives while the text places its views:
    // the text is laid out again on the next turn of the loop, once for all that arrived meanwhile.
    cancelPreviousPerformRequests(this, kPictureSizesKey);
    performAfterDelay(sharedReader(), kPictureSizesKey, 0, [this] { applyLoadedPictureSizes(); });
}

void ReaderViewController::applyLoadedPictureSizes() {
    // The maps are moved out and cleared before use, so sizes that arrive during this relayout go
    // into fresh maps for the next pass.
    std::map<std::string, gfx::Size> pictures = std::move(m_loadedPictureSizes);
    std::map<std::string, gfx::Size> movies = std::move(m_loadedMovieSizes);
    m_loadedPictureSizes.clear();
    m_loadedMovieSizes.clear();
    // Nothing is done without a text view or when nothing arrived, but the sizes taken out are
    // dropped either way.
    if (!m_textView || (pictures.empty() && movies.empty())) return;
    const auto& scroller = m_textView->attributedTextView();
    text::AttributedString text = scroller->attributedString();
    bool changed = false;
    text.updateAttributes({0, text.length()}, [&](text::Attributes& a) {
        if (!a.attachment) return;
        text::TextAttachment& attachment = *a.attachment;
        const bool picture = attachment.kind == text::TextAttachment::Kind::Image;
        // A movie keeps the size its tag gives; a picture takes its own.
        const bool sizeless = !(attachment.size.width > 0) || !(attachment.size.height > 0);
        // Pictures always take their loaded size, and videos only when the tag gave no positive
        // width and height. For example, a video tagged 640×360 keeps that size.
        if (!picture && !(attachment.kind == text::TextAttachment::Kind::Video && sizeless)) return;
        const auto& sizes = picture ? pictures : movies;
        auto found = sizes.find(attachment.source);
        // An attachment whose size already matches is left alone, so a repeated report does not
        // set the text again.
        if (found == sizes.end() || attachment.size == found->second) return;
        // The layout scales a size wider than the text down to the text's width.
        attachment.size = found->second;
        changed = true;
    });
    if (!changed) return;
    // The same characters: the group ranges, the highlight and the place the reader scrolled to
    // stay as they are.
    scroller->setAttributedString(text);
    // The highlight view is laid out again after the text is set, because the attachments' new
    // sizes can move the highlighted glyphs.
    m_textView->relayoutHighlightView();
}

std::shared_ptr<ui::View> ReaderViewController::viewForLink(ui::AttributedTextContentView&,
                                                            const std::string& link, const gfx::Rect& frame) {
    // At least 25 x 25 points to hit, centred on the link's text.
    const double w = std::max(frame.width(), 25.0), h = std::max(frame.height(), 25.0);
    auto button = std::make_shared<ui::Button>(gfx::Rect{frame.midX() - w / 2, frame.midY() - h / 2, w, h});
    std::weak_ptr<ReaderViewController> weak = sharedReader();
    button->addTarget(ui::ControlEvent::TouchUpInside, [weak, link](ui::Control&) {
        if (auto self = weak.lock()) self->linkPushed(link);
    });
    std::weak_ptr<ui::Button> weakButton = button;
    button->addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([weak, weakButton, link](ui::GestureRecognizer& g) {
            auto self = weak.lock();
            auto b = weakButton.lock();
            // Only the start of the long press acts. The button's pressed highlight is cleared
            // before the sheet appears over it.
            if (!self || !b || g.state() != ui::GestureState::Began) return;
            b->setHighlighted(false);
            self->linkLongPressed(link, b.get());
        }));
    return button;
}

// --- the player ---

void ReaderViewController::playerStarted(ZqMusicPlayer&) {
    UserInfoHelper::sharedHelper().startTimerForPlayer();
    // One sound at a time: the storylet's reading pauses the movies in its text.
    pauseMediaPlayers();
}

void ReaderViewController::playerStopped(ZqMusicPlayer&) {
    UserInfoHelper::sharedHelper().stopTimerForPlayer();
}

void ReaderViewController::playerFinished(ZqMusicPlayer&, const Item&) {
    // A finished storylet leaves no group highlighted.
    if (m_textView) m_textView->clearHighlight();
    UserInfoHelper::sharedHelper().stopTimerForPlayer();
}

void ReaderViewController::playerPlayingIndex(ZqMusicPlayer&, const Item&, long groupIndex) {
    if (!m_textView) return;
    const auto& ranges = m_textView->groupRanges();
    // A group index outside the text's ranges is ignored. For example, index 5 is ignored when the
    // text has 5 groups.
    if (groupIndex < 0 || std::size_t(groupIndex) >= ranges.size()) return;
    m_textView->highlight(ranges[std::size_t(groupIndex)], false, NBSelectionMode::Group);
}

// --- the header ---

void ReaderViewController::readerHeaderButtonFrameChanged(ReaderHeaderButton&) {
    // The header sits inside the text's content, so when it changes size the highlight view is
    // laid out again to stay over the right text.
    if (m_textView) m_textView->relayoutHighlightView();
}
