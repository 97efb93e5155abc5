/*
 * Opens the phone reader on a navigation controller for a storylet looked up by identifier in the
 * local store, and answers with a fnd::Result in the kReaderOpeningErrorDomain. openStoryletReader
 * accepts only a downloaded row and rebuilds the shared player's playlist from every downloaded
 * storylet that has a wrapper. openReaderAtWord accepts any stored row, gives the player a
 * one-item list only when the storylet has audio, and marks the row read. Both fail with code 1
 * when the controller is null and with code 2 when the storylet cannot be resolved.
 */
#include "Classes/Reader/ReaderOpening.h"

#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Storylets/DataHelper.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/UI/NavigationController.h"

fnd::Result<std::shared_ptr<ReaderViewController_iPhone>>
openStoryletReader(ui::NavigationController* nav, const std::string& newsID, bool autoPlay) {
    // The controller is checked before the store is touched, so a null controller always reports
    // code 1 even for an unknown identifier.
    if (!nav)
        return fnd::fail(kReaderOpeningErrorDomain, 1, "no navigation controller to open the reader on");
    DataHelper& store = DataHelper::localHelper();
    NewsPtr row = store.newsWithId(newsID);
    // A missing row and a row whose downloaded flag is unknown or false both fail with code 2.
    // value_or(false) counts an unknown flag as not downloaded.
    if (!row || !row->hasDownloaded().value_or(false))
        return fnd::fail(kReaderOpeningErrorDomain, 2, "storylet " + newsID + " is not downloaded");
    NewsWrapperPtr wrapper = store.wrapperForNews(row);
    if (!wrapper) return fnd::fail(kReaderOpeningErrorDomain, 2, "storylet " + newsID + " is not downloaded");

    ZqMusicPlayer::Playlist list;
    // Downloaded rows with no wrapper are left out of the playlist rather than failing the call.
    // The opened wrapper is passed beside the list as setPlaylist's second argument.
    for (const NewsPtr& downloaded : store.downloadedNewsList())
        if (auto item = store.wrapperForNews(downloaded)) list.push_back(item);
    ZqMusicPlayer::sharedPlayer()->setPlaylist(std::move(list), wrapper);
    return ReaderViewController_iPhone::openReader(nav, wrapper, autoPlay);
}

fnd::Result<std::shared_ptr<ReaderViewController_iPhone>>
openReaderAtWord(ui::NavigationController* nav, const std::string& newsID, std::shared_ptr<Words> word) {
    if (!nav)
        return fnd::fail(kReaderOpeningErrorDomain, 1, "no navigation controller to open the reader on");
    DataHelper& store = DataHelper::localHelper();
    const NewsPtr row = store.newsWithId(newsID);
    // The wrapper is asked for only when a row exists, so a missing row and a row without a
    // wrapper both end in the same code 2.
    const NewsWrapperPtr wrapper = row ? store.wrapperForNews(row) : nullptr;
    if (!wrapper) return fnd::fail(kReaderOpeningErrorDomain, 2, "no stored storylet " + newsID);
    // An unknown audio flag counts as no audio, which leaves the player and its current list
    // untouched.
    if (wrapper->hasAudio().value_or(false)) {
        // Only this storylet: the word book has no list whose order the player could follow.
        auto player = ZqMusicPlayer::sharedPlayer();
        player->stop();
        player->setPlaylist({wrapper}, wrapper);
    }
    auto reader = ReaderViewController_iPhone::openReader(nav, wrapper, false, std::move(word));
    // Only a row not yet read, or with an unknown flag, is changed, so opening an already-read row
    // leaves the wrapper's update flag alone.
    if (!row->hasRead().value_or(false)) {
        row->setHasRead(true);
        wrapper->setNeedsUpdate(true);
    }
    svc::AnalyticsLog::shared().logEvent(ReaderViewController_iPhone::kUsingReaderEvent, {}, true);
    return reader;
}
