// ReaderViewController: the reader screen's base. It shows one storylet in the tappable text view
// under a header, hands the storylet to the shared audio player and highlights the sentence group
// the player reports, pauses and resumes playback around a word selection, and carries the actions
// the phone reader's menus call: favourite, mark as unread, sharing, the translation agreement, the
// source page and links. It also feeds the usage counters (reading and listening time, reads).
// Main thread only, except the favourite call, which runs on a background thread and brings its
// answer back to the main thread. Owned by the navigation controller it is pushed on; the player,
// the text view and the header hold it only weakly.
#pragma once

#include "Classes/Reader/NBTapableAttributedTextView.h"
#include "Classes/Reader/NBTapableAttributedTextViewDelegate.h"
#include "Classes/Reader/ReaderHeaderButton.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Storylets/NewsWrapper.h"
#include "Platform/Foundation/Result.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/ViewController.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CachedImageView;
namespace media {
class MoviePlayer;
}
class LoadingIndicatorView;
class MagnifierView;

class ReaderViewController : public ui::ViewController,
                             public NBTapableAttributedTextViewDelegate,
                             public ZqMusicPlayerDelegate,
                             public ReaderHeaderButtonDelegate,
                             public ui::AttributedTextContentViewDelegate,
                             public ui::AlertViewDelegate,
                             public ui::ActionSheetDelegate {
public:
    // User-defaults keys the reader reads and writes.
    static constexpr const char* kAutoPlayKey = "autoPlay";
    static constexpr const char* kAutoScrollKey = "autoScroll";
    static constexpr const char* kPauseWhenConsultingKey = "pauseWhenConsulting";
    static constexpr const char* kDisableAutoLockKey = "disableAutoLock";
    static constexpr const char* kCurrentNewsIDKey = "CurrentNewsID";
    static constexpr const char* kShownGoogleTranslateAgreementKey = "ShownGoogleTranslateAgreement";
    static constexpr double kChangeModeWaitingTime = 1.5;
    static constexpr double kLoadDelay = 0.1;
    static constexpr double kHeaderInitialHeight = 100;

    // How the reader reaches the service and the shell; the defaults are the application's own
    // (tests replace them).
    struct Services {
        // Favourite (true) or unfavourite the storylet; the favourite date of the reply.
        std::function<fnd::Result<std::optional<fnd::Date>>(const std::string& newsID, bool favorite)>
            setFavorite;
        // Presents a service error (the application delegate's error presentation).
        std::function<void(const fnd::Error&)> presentApiError;
    };
    static void setServices(Services services);
    static const Services& services();

    ReaderViewController();
    ~ReaderViewController() override;

    // --- set before the screen is shown ---
    void setNewsWrapper(NewsWrapperPtr wrapper) { m_newsWrapper = std::move(wrapper); }
    const NewsWrapperPtr& newsWrapper() const { return m_newsWrapper; }
    void setAutoPlay(bool autoPlay) { m_autoPlay = autoPlay; }
    bool autoPlay() const { return m_autoPlay; }
    void setInitSelectedWord(std::shared_ptr<Words> word) { m_initSelectedWord = std::move(word); }
    const std::shared_ptr<Words>& initSelectedWord() const { return m_initSelectedWord; }

    // --- for the subclass and its menus ---
    virtual void reloadNews();
    void loadReader();
    void autoPlayIfNeeded(bool autoPlay);
    // Runs on a background thread: the service call with the identifier and the wanted state that
    // the caller took on the main thread; the answer is applied on the main thread (see cpp).
    void updateFavorite(const std::string& newsID, bool favorite, std::uint64_t generation);
    // Starts a favourite change from the main thread; the answer of the newest request alone is
    // applied. Returns the request's generation.
    std::uint64_t requestFavorite(bool favorite);
    void markAsUnread();
    void sendNewTweet();
    void sendNewTweet(const std::string& text);
    // A share template filled with the title and no link: the link's place and the spaces around
    // it close up.
    static std::string filledWithoutLink(const std::string& text, const std::string& title);
    void shareByFacebook();
    // Nothing on this platform: it has no mail composer.
    void showMailView();
    void showTranslateView();
    virtual void doShowTranslateView() {}
    virtual void showNewsWebView() {}
    // Opens an http or https link outside the application; other schemes are refused.
    static bool openLinkOutside(const std::string& url);
    void linkPushed(const std::string& url);
    void linkLongPressed(const std::string& url, ui::View* from);
    const std::optional<std::string>& lastActionLink() const { return m_lastActionLink; }
    // The players of the movies in the text, one per content address, made on first use.
    const std::vector<std::shared_ptr<media::MoviePlayer>>& mediaPlayers() const { return m_mediaPlayers; }

    // --- parts ---
    const std::shared_ptr<NBTapableAttributedTextView>& textView() const { return m_textView; }
    const std::shared_ptr<ReaderHeaderButton>& headerView() const { return m_headerView; }
    const std::shared_ptr<LoadingIndicatorView>& loadingIndicator() const { return m_loadingIndicator; }
    const std::shared_ptr<MagnifierView>& magnifierView() const { return m_magnifierView; }
    bool shouldReload() const { return m_shouldReload; }
    bool needRestartThePlayer() const { return m_needRestartThePlayer; }
    const std::shared_ptr<ZqMusicPlayer>& player() const { return m_player; }
    // The player the reader drives (the process's one unless a test gives another).
    void setPlayer(std::shared_ptr<ZqMusicPlayer> player) { m_player = std::move(player); }

    // --- view controller ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- the text view ---
    std::optional<double> tapableAttributedTextViewChangeModeWaitingTime() override;
    std::shared_ptr<NBMagnifierViewProtocol> tapableAttributedTextViewCustomizedMagnifierView() override;
    std::optional<gfx::Rect>
    tapableAttributedTextViewMagnifierFrameForTouchedFrame(const gfx::Rect& touched) override;
    void tapableAttributedTextViewWaitingChangeModeGesture(double seconds) override;
    void tapableAttributedTextViewChangeModeGestureCanceled() override;
    void tapableAttributedTextViewDidChangeMode() override;
    void tapableAttributedTextViewWillSelectWord() override;
    void
    tapableAttributedTextViewWordSelected(const std::optional<text::AttributedString>& selected) override;
    void tapableAttributedTextViewGroupSelected(const text::AttributedString& group,
                                                std::size_t index) override;

    // --- links and pictures in the text ---
    std::shared_ptr<ui::View> viewForAttachment(ui::AttributedTextContentView&,
                                                const text::AttachmentPlacement& placement,
                                                const gfx::Rect& frame) override;
    std::shared_ptr<ui::View> viewForLink(ui::AttributedTextContentView&, const std::string& link,
                                          const gfx::Rect& frame) override;

    // A picture in the text has loaded: every attachment of its address takes its size, and the
    // text is laid out again (on the next turn of the main loop).
    void lazyImageViewDidChangeImageSize(CachedImageView& view, gfx::Size size);

    // The loupe's frame for a touched word in a view of `viewFrame`.
    static gfx::Rect magnifierFrame(const gfx::Rect& viewFrame, const gfx::Rect& touched,
                                    bool modeChangeShowing);

    // --- the player ---
    void playerStarted(ZqMusicPlayer&) override;
    void playerStopped(ZqMusicPlayer&) override;
    void playerFinished(ZqMusicPlayer&, const Item&) override;
    void playerPlayingIndex(ZqMusicPlayer&, const Item&, long groupIndex) override;

    // --- the header ---
    void readerHeaderButtonFrameChanged(ReaderHeaderButton&) override;

    // --- the agreement alert and the link sheet ---
    void didDismissWithButtonIndex(ui::AlertView& alert, long index) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, long index) override;
    // The other delegate's operations of the same names stay reachable (and keep their no-op bodies).
    using ui::ActionSheetDelegate::didDismissWithButtonIndex;
    using ui::AlertViewDelegate::clickedButtonAtIndex;

protected:
    News* row() const { return m_newsWrapper ? m_newsWrapper->news().get() : nullptr; }
    std::shared_ptr<ReaderViewController> sharedReader();
    // Called on the main thread with the answer of the newest favourite request.
    virtual void favoriteAnswered(bool favorite, bool succeeded);

    std::shared_ptr<NBTapableAttributedTextView> m_textView;
    std::shared_ptr<ReaderHeaderButton> m_headerView;
    std::shared_ptr<LoadingIndicatorView> m_loadingIndicator;
    std::shared_ptr<MagnifierView> m_magnifierView;
    std::shared_ptr<ZqMusicPlayer> m_player;
    NewsWrapperPtr m_newsWrapper;
    std::shared_ptr<Words> m_initSelectedWord;
    std::optional<std::string> m_lastActionLink;
    bool m_defaultAutoPlay = false;
    bool m_shouldReload = false;
    bool m_needRestartThePlayer = false;
    bool m_autoPlay = false;

private:
    void showInitSelectedWord();
    void movieDidBecomePlayable(media::MoviePlayer& player);
    void scheduleLoadedSizes();
    void applyLoadedPictureSizes();
    std::shared_ptr<media::MoviePlayer> moviePlayerForURL(const std::string& url);
    std::shared_ptr<ui::View> movieViewForAttachment(const text::TextAttachment& attachment,
                                                     const gfx::Rect& frame);
    std::shared_ptr<ui::View> webVideoViewForAttachment(const text::TextAttachment& attachment,
                                                        const gfx::Rect& frame);
    void stopMediaPlayers();
    void pauseMediaPlayers();
    std::vector<std::shared_ptr<media::MoviePlayer>> m_mediaPlayers;
    std::map<std::string, gfx::Size> m_loadedPictureSizes;
    std::map<std::string, gfx::Size> m_loadedMovieSizes;
    std::uint64_t m_favoriteGeneration = 0;
    std::shared_ptr<ui::AlertView> m_agreementAlert;
};
