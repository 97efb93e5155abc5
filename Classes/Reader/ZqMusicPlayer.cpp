// Notes on choices that differ from the plain reading of the player's algorithms:
// - A move (findSong) ends after a full pass over the list that did not meet the current item as a
//   ready item, so it cannot scan forever when the current item is missing from the list or is in it
//   but not downloaded; the outcome is then "no next item".
// - play() on an item without audio moves on with next(); when that move comes back to play() (repeat
//   mode 1 with no other ready item replays the current one) the inner play() does not move again,
//   so the two never recurse without end.
// - Remote-control play, pause and stop do what they say (stop pauses, so the reader keeps its item);
//   only the toggle toggles.
// - An end-of-item report from a back end that is no longer the current one is ignored.
// - An interruption remembers whether playback ran when *it* began, so a later one that ends with
//   the resume flag never starts playback that was paused before it.
#include "Classes/Reader/ZqMusicPlayer.h"

#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/Capabilities.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<ZqMusicPlayer> g_shared;

const std::vector<text::Range> kNoRanges;
const std::vector<float> kNoTimeline;

bool isSame(const ZqMusicPlayer::Item& a, const ZqMusicPlayer::Item& b) {
    return a.get() == b.get();
}

} // namespace

// --- the one instance ---

std::shared_ptr<ZqMusicPlayer> ZqMusicPlayer::sharedPlayer() {
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) g_shared = std::make_shared<ZqMusicPlayer>(Key{});
    return g_shared;
}

void ZqMusicPlayer::resetSharedPlayer() {
    std::shared_ptr<ZqMusicPlayer> old;
    {
        std::lock_guard lock(g_sharedMutex);
        old = std::move(g_shared);
    }
    if (old) {
        old->setDelegate({});
        old->stop();
    }
}

ZqMusicPlayer::ZqMusicPlayer(Key)
    : m_shuffled(getSavedShuffledSetting()), m_repeatStatus(getSavedRepeatStatus()), m_rate(getSavedRate()),
      m_random(std::random_device{}()) {}

ZqMusicPlayer::~ZqMusicPlayer() {
    invalidateTimer();
    removeRouteListener();
}

// --- saved settings ---

RepeatStatus ZqMusicPlayer::getSavedRepeatStatus() {
    const long long stored = fnd::UserDefaults::standardUserDefaults().integerForKey(kRepeatStatusKey);
    // A value no mode has (a damaged store) reads as the default.
    if (stored < 0 || stored > 3) return RepeatStatus::PlayOnce;
    return static_cast<RepeatStatus>(stored);
}

bool ZqMusicPlayer::getSavedShuffledSetting() {
    return fnd::UserDefaults::standardUserDefaults().boolForKey(kShuffledKey);
}

float ZqMusicPlayer::getSavedRate() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    if (!media::Capabilities::hasRatePlayer() || !defaults.objectForKey(kPlayerRateKey)) return 1.0f;
    return defaults.floatForKey(kPlayerRateKey);
}

void ZqMusicPlayer::setRepeatStatus(RepeatStatus status) {
    fnd::requireMainThread("ZqMusicPlayer", "setRepeatStatus");
    m_repeatStatus = status;
    fnd::UserDefaults::standardUserDefaults().setInteger(kRepeatStatusKey, static_cast<long long>(status));
}

void ZqMusicPlayer::setShuffled(bool shuffled) {
    fnd::requireMainThread("ZqMusicPlayer", "setShuffled");
    m_shuffled = shuffled;
    fnd::UserDefaults::standardUserDefaults().setBool(kShuffledKey, shuffled);
}

void ZqMusicPlayer::setRate(float rate) {
    fnd::requireMainThread("ZqMusicPlayer", "setRate");
    m_rate = rate;
    if (m_player) m_player->setRate(rate);
    wakeMonitor();
    fnd::UserDefaults::standardUserDefaults().setDouble(kPlayerRateKey, static_cast<double>(rate));
}

void ZqMusicPlayer::clearSavedPlayerSettings() {
    fnd::requireMainThread("ZqMusicPlayer", "clearSavedPlayerSettings");
    setShuffled(false);
    setRate(1.0f);
    setRepeatStatus(RepeatStatus::PlayOnce);
}

// --- the list ---

void ZqMusicPlayer::setPlaylist(Playlist list, const Item& firstItem) {
    fnd::requireMainThread("ZqMusicPlayer", "setPlaylist");
    m_playlist = std::move(list);
    m_shuffledList = m_playlist;
    auto first = firstItem ? std::find_if(m_shuffledList.begin(), m_shuffledList.end(),
                                          [&](const Item& i) { return isSame(i, firstItem); })
                           : m_shuffledList.end();
    if (first != m_shuffledList.end()) {
        std::iter_swap(m_shuffledList.begin(), first);
        std::shuffle(m_shuffledList.begin() + 1, m_shuffledList.end(), m_random);
    } else {
        std::shuffle(m_shuffledList.begin(), m_shuffledList.end(), m_random);
    }
}

void ZqMusicPlayer::setPlaylist(Playlist list) {
    fnd::requireMainThread("ZqMusicPlayer", "setPlaylist");
    setPlaylist(std::move(list), nullptr);
}

// --- preparing ---

void ZqMusicPlayer::preparePlayerWithSong(const Item& item) {
    fnd::requireMainThread("ZqMusicPlayer", "preparePlayerWithSong");
    const std::string url = item->localUrl();
    m_player = m_backEndFactory ? m_backEndFactory(url) : media::AudioPlayer::playerWithURL(url);
    if (!m_player) m_player = std::make_shared<media::AudioPlayer>(); // a back end that never plays
    m_player->setDelegate(weak_from_this());
    if (m_rate != 0.0f) m_player->setRate(m_rate);
    m_player->prepareToPlay();
}

void ZqMusicPlayer::prepareSong(const Item& requested) {
    // A copy: the caller's reference may be to a list or field that changes on the way.
    const Item item = requested;
    if (isSame(item, m_currentSong)) return;
    if (!item) {
        stop();
        m_currentSong.reset();
        m_currentLyricsInfo.reset();
        return;
    }
    if (auto d = delegate()) d->playerWillPlay(*this, item);
    stop();
    preparePlayerWithSong(item);
    m_currentSong = item;
    m_currentLyricsInfo = item->lyricsInfo();
    m_currentIndex = -1;
    auto& session = media::AudioSession::sharedInstance();
    session.setCategory(media::AudioSessionCategory::Playback);
    session.setActive(true);
    session.setDelegate(weak_from_this());
    addRouteListener();
}

void ZqMusicPlayer::reprepareCurrentSong() {
    invalidateTimer();
    m_player.reset();
    clearPlayerBgTask();
    if (m_currentSong) preparePlayerWithSong(m_currentSong);
    m_currentIndex = -1;
}

// --- playback ---

void ZqMusicPlayer::play() {
    fnd::requireMainThread("ZqMusicPlayer", "play");
    if (isPlaying()) return;
    if (m_currentSong && m_player && m_currentSong->hasAudio().value_or(false)) {
        invalidateTimer();
        m_timer = fnd::RunLoop::main().scheduleTimer(kMonitorInterval, true, weak_from_this(),
                                                     [this](fnd::Timer&) { monitoring(); });
        startPlayerBgTask();
        if (m_abPointEnabled && m_aPointTime < m_bPointTime) m_player->setCurrentTime(m_aPointTime);
        m_player->play();
        auto d = delegate();
        if (d) d->playerStarted(*this);
        // The delegate may have changed the item while being told.
        if (const Item item = m_currentSong; d && item) {
            item->setPlaying(true);
            d->playerPlaying(*this, item);
        }
        return;
    }
    if (playlist().empty() || m_movingFromPlay) return;
    m_movingFromPlay = true;
    next();
    m_movingFromPlay = false;
}

void ZqMusicPlayer::pause() {
    fnd::requireMainThread("ZqMusicPlayer", "pause");
    if (!m_player || !m_player->isPlaying()) return;
    m_player->pause();
    invalidateTimer();
    clearPlayerBgTask();
    if (auto d = delegate()) d->playerStopped(*this);
}

void ZqMusicPlayer::stop() {
    fnd::requireMainThread("ZqMusicPlayer", "stop");
    if (!m_player) return;
    m_player->stop();
    if (m_currentSong) m_currentSong->setPlaying(false);
    m_currentSong.reset();
    m_currentLyricsInfo.reset();
    m_currentIndex = -1;
    invalidateTimer();
    removeRouteListener();
    auto& session = media::AudioSession::sharedInstance();
    session.setActive(false);
    session.setDelegate({});
    m_player.reset();
    clearPlayerBgTask();
    if (auto d = delegate()) d->playerStopped(*this);
}

void ZqMusicPlayer::playOrPause() {
    fnd::requireMainThread("ZqMusicPlayer", "playOrPause");
    if (isPlaying()) {
        pause();
    } else {
        play();
    }
}

void ZqMusicPlayer::next() {
    fnd::requireMainThread("ZqMusicPlayer", "next");
    m_isPrev = false;
    findSong(1);
}

void ZqMusicPlayer::prev() {
    fnd::requireMainThread("ZqMusicPlayer", "prev");
    m_isPrev = true;
    findSong(-1);
}

void ZqMusicPlayer::findSong(int step) {
    if (step != 1 && step != -1) return;
    // A copy: preparing tells the delegate, which may set a new list.
    const Playlist list = playlist();
    bool found = !m_currentSong;
    const long count = std::min<long>(static_cast<long>(list.size()), kMaxListPosition);
    if (count > 0) {
        const long first = step > 0 ? 0 : count - 1;
        long position = first;
        int readyInPass = 0;
        for (;;) {
            const Item& item = list[static_cast<std::size_t>(position)];
            if (item && item->ready()) {
                if (found) {
                    prepareSong(item);
                    return;
                }
                ++readyInPass;
                found = isSame(item, m_currentSong);
            }
            position += step;
            if (position >= 0 && position < count) continue;
            // Wrapping only helps when this pass met the current item: otherwise another pass
            // would not meet it either.
            if (readyInPass >= 2 && m_repeatStatus == RepeatStatus::RepeatPlaylist && found) {
                position = first;
                readyInPass = 0;
                continue;
            }
            break;
        }
    }
    // No next item.
    if (m_currentSong) {
        pause();
        reprepareCurrentSong();
        if (m_repeatStatus == RepeatStatus::RepeatPlaylist) play();
    } else {
        stop();
    }
}

void ZqMusicPlayer::playFrom(long index) {
    fnd::requireMainThread("ZqMusicPlayer", "playFrom");
    const auto& timeline = currentGroupTimeline();
    if (!m_player || index < 0 || static_cast<std::size_t>(index) >= timeline.size()) return;
    m_player->setCurrentTime(static_cast<double>(timeline[static_cast<std::size_t>(index)]) +
                             kGroupSeekOffset);
    wakeMonitor();
    if (!isPlaying()) play();
}

bool ZqMusicPlayer::isPlaying() const {
    return m_player && m_player->isPlaying();
}

double ZqMusicPlayer::currentTime() const {
    return m_player ? m_player->currentTime() : 0.0;
}

void ZqMusicPlayer::setCurrentTime(double seconds) {
    fnd::requireMainThread("ZqMusicPlayer", "setCurrentTime");
    if (m_player) m_player->setCurrentTime(seconds);
    wakeMonitor();
}

double ZqMusicPlayer::duration() const {
    return m_player ? m_player->duration() : 0.0;
}

// --- timed text ---

const text::AttributedString* ZqMusicPlayer::currentLyrics() const {
    return m_currentLyricsInfo ? &m_currentLyricsInfo->text() : nullptr;
}

const std::vector<text::Range>& ZqMusicPlayer::currentGroupRanges() const {
    return m_currentLyricsInfo ? m_currentLyricsInfo->groupRanges() : kNoRanges;
}

const std::vector<float>& ZqMusicPlayer::currentGroupTimeline() const {
    return m_currentLyricsInfo ? m_currentLyricsInfo->groupTimeline() : kNoTimeline;
}

// --- the monitor ---

void ZqMusicPlayer::invalidateTimer() {
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

void ZqMusicPlayer::monitoring() {
    if (!m_player || !m_player->isPlaying()) {
        invalidateTimer();
        clearPlayerBgTask();
        if (auto d = delegate()) d->playerStopped(*this);
        return;
    }
    const double t = m_player->currentTime();
    if (m_abPointEnabled && m_bPointTime > m_aPointTime &&
        (t > m_bPointTime + kGroupSeekOffset || t < m_aPointTime - kGroupSeekOffset)) {
        m_player->setCurrentTime(m_aPointTime);
        return;
    }
    const std::vector<float>& starts = currentGroupTimeline();
    if (starts.empty()) {
        if (auto d = delegate()) {
            const Item item = m_currentSong;
            d->playerPlayingCurrentTime(*this, item, t, m_player->duration());
        }
        return;
    }
    auto d = delegate();
    if (!d) return;
    const std::size_t n = starts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double begin = starts[i];
        const double end = i + 1 < n ? static_cast<double>(starts[i + 1]) : kLastGroupEnd;
        if (t >= begin && t < end && static_cast<long>(i) != m_currentIndex) {
            m_currentIndex = static_cast<long>(i);
            const Item item = m_currentSong;
            // The delegate may change the item while being told: the next tick rests.
            d->playerPlayingIndex(*this, item, m_currentIndex);
            return;
        }
    }
    restMonitorUntilNextGroup(t, starts);
}

// Between two group starts the monitor has nothing to tell: rather than looking every 0.02 s it
// sleeps until the next start at the playing rate (at most kMonitorRestLimit, so an end or a
// change of device is still seen soon), and seeks and rate changes wake it at once. Waking the
// process 50 times a second cost more than decoding the audio. With the A-B loop on it keeps
// looking every 0.02 s for the loop's end.
void ZqMusicPlayer::restMonitorUntilNextGroup(double t, const std::vector<float>& starts) {
    if (!m_timer || (m_abPointEnabled && m_bPointTime > m_aPointTime)) return;
    const double rate = m_rate > 0 ? static_cast<double>(m_rate) : 1.0;
    double rest = kMonitorRestLimit;
    for (const float start : starts)
        if (static_cast<double>(start) > t) rest = std::min(rest, (static_cast<double>(start) - t) / rate);
    if (rest > kMonitorInterval) m_timer->fireAfter(rest);
}

void ZqMusicPlayer::wakeMonitor() {
    if (m_timer) m_timer->fireAfter(kMonitorInterval);
}

// --- end of an item ---

void ZqMusicPlayer::audioPlayerDidFinishPlayingSuccessfully(media::AudioPlayer& player) {
    audioPlayerDidFinishPlaying(player);
}

void ZqMusicPlayer::audioPlayerDidFinishPlayingFailed(media::AudioPlayer& player) {
    audioPlayerDidFinishPlaying(player);
}

void ZqMusicPlayer::audioPlayerDidFinishPlaying(media::AudioPlayer& player) {
    // A back end replaced (or released) since it found its end has nothing left to say.
    if (&player != m_player.get()) return;
    if (m_repeatStatus == RepeatStatus::PlayItemOnce || m_repeatStatus == RepeatStatus::RepeatItem) {
        invalidateTimer();
        clearPlayerBgTask();
        if (auto d = delegate()) d->playerStopped(*this);
        reprepareCurrentSong();
        if (m_repeatStatus == RepeatStatus::RepeatItem) play();
        return;
    }
    if (auto d = delegate()) {
        const Item item = m_currentSong;
        d->playerFinished(*this, item);
    }
    next();
}

// --- audio session ---

void ZqMusicPlayer::beginInterruption() {
    m_shouldResumeFromInterruption = isPlaying();
    if (m_shouldResumeFromInterruption) pause();
}

void ZqMusicPlayer::endInterruptionWithFlags(std::uint32_t flags) {
    if (!(flags & media::kInterruptionFlagShouldResume) || !m_shouldResumeFromInterruption) return;
    m_shouldResumeFromInterruption = false;
    media::AudioSession::sharedInstance().setActive(true);
    play();
}

void ZqMusicPlayer::addRouteListener() {
    if (m_routeListener != 0) return;
    std::weak_ptr<ZqMusicPlayer> weak = weak_from_this();
    m_routeListener =
        media::AudioSession::sharedInstance().addRouteChangeListener([weak](const fnd::Dictionary& change) {
            if (auto self = weak.lock()) self->routeChanged(change);
        });
}

void ZqMusicPlayer::removeRouteListener() {
    if (m_routeListener == 0) return;
    media::AudioSession::sharedInstance().removeRouteChangeListener(m_routeListener);
    m_routeListener = 0;
}

void ZqMusicPlayer::routeChanged(const fnd::Dictionary& change) {
    auto it = change.find(media::kRouteChangeReasonKey);
    if (it == change.end()) return;
    const auto reason = static_cast<std::int32_t>(it->second.asInteger().value_or(0));
    if (reason == static_cast<std::int32_t>(media::RouteChangeReason::OldDeviceUnavailable)) pause();
}

// --- background and remote control ---

void ZqMusicPlayer::backgroundSupportStart() {
    if (m_hooks.beginReceivingRemoteControlEvents) m_hooks.beginReceivingRemoteControlEvents();
}

void ZqMusicPlayer::backgroundSupportEnd() {
    if (m_hooks.endReceivingRemoteControlEvents) m_hooks.endReceivingRemoteControlEvents();
}

void ZqMusicPlayer::startPlayerBgTask() {
    const bool multitasking = !m_hooks.multitaskingSupported || m_hooks.multitaskingSupported();
    if (!multitasking || m_playerBgTaskId != kInvalidBackgroundTask) return;
    m_playerBgTaskId = m_hooks.beginBackgroundTask ? m_hooks.beginBackgroundTask() : m_nextLocalTaskId++;
}

void ZqMusicPlayer::clearPlayerBgTask() {
    if (m_playerBgTaskId == kInvalidBackgroundTask) return;
    const std::uint64_t task = m_playerBgTaskId;
    m_playerBgTaskId = kInvalidBackgroundTask;
    if (m_hooks.endBackgroundTask) m_hooks.endBackgroundTask(task);
}

void ZqMusicPlayer::remoteControlReceivedWithEvent(int subtype) {
    switch (static_cast<media::RemoteControlSubtype>(subtype)) {
    case media::RemoteControlSubtype::Play:
        play();
        break;
    case media::RemoteControlSubtype::Pause:
    case media::RemoteControlSubtype::Stop:
        pause();
        break;
    case media::RemoteControlSubtype::TogglePlayPause:
        playOrPause();
        break;
    case media::RemoteControlSubtype::NextTrack:
        next();
        break;
    case media::RemoteControlSubtype::PreviousTrack:
        prev();
        break;
    default:
        break;
    }
}
