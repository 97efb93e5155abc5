// Threads: the main thread owns the state, the clock, the sound and the view; the decoding thread
// owns the picture decoder once it starts and fills m_frames up to kFramesAhead, then waits. Both
// meet only under m_mutex: the main thread takes pictures out and asks for a rewind or the end;
// the decoding thread puts pictures in (dropping those of an older generation) and says when the
// movie has no more. The decoder is opened on the main thread, so a movie that cannot be read
// is known at once and no thread is started for it.
#include "Platform/Media/MoviePlayer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Media/AudioSource.h"
#include "Platform/Media/MovieView.h"
#include "Platform/Media/PlaybackEngine.h"
#include "Platform/Net/HTTPClient.h"

#include <algorithm>

namespace media {

namespace {

bool isWebAddress(const std::string& url) {
    const auto parsed = fnd::URL::parse(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

// A file's path for a file URL or a plain path; none for anything else.
std::optional<std::filesystem::path> filePath(const std::string& url) {
    if (url.empty()) return std::nullopt;
    if (url.front() == '/') return std::filesystem::path(url);
    const auto parsed = fnd::URL::parse(url);
    if (!parsed || !parsed->isFileURL()) return std::nullopt;
    auto path = fnd::percentUnescape(parsed->path);
    if (!path || path->empty()) return std::nullopt;
    return std::filesystem::path(*path);
}

} // namespace

std::shared_ptr<MoviePlayer> MoviePlayer::create(std::string contentURL) {
    auto player = std::shared_ptr<MoviePlayer>(new MoviePlayer(std::move(contentURL)));
    std::weak_ptr<MoviePlayer> weak = player;
    player->m_view->onPlayPause = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->m_state == PlaybackState::Playing)
            self->pause();
        else
            self->play();
    };
    return player;
}

MoviePlayer::MoviePlayer(std::string contentURL)
    : m_url(std::move(contentURL)), m_view(std::make_shared<MovieView>()) {}

MoviePlayer::~MoviePlayer() {
    if (m_fetch) m_fetch->cancel();
    if (m_ticker) m_ticker->invalidate();
    if (m_sound) m_sound->pause();
    stopDecoding();
    m_view->onPlayPause = nullptr;
    onPlayable = nullptr;
    onPlaybackStarted = nullptr;
}

std::shared_ptr<ui::View> MoviePlayer::view() const {
    return m_view;
}

void MoviePlayer::setControlStyle(ControlStyle style) {
    m_controlStyle = style;
    m_view->setControlsShown(style == ControlStyle::Embedded);
}

// --- loading ---

void MoviePlayer::prepareToPlay() {
    fnd::requireMainThread("MoviePlayer", "prepareToPlay");
    if (m_prepared) return;
    m_prepared = true;
    if (m_shouldAutoplay) m_playWhenOpen = true;
    if (auto path = filePath(m_url)) {
        auto bytes = fnd::readFile(*path);
        if (!bytes) return failed("the movie file cannot be read: " + bytes.error().describe());
        if (bytes->size() > kMaxMovieBytes) return failed("the movie file is too large");
        return loaded(std::make_shared<const std::string>(std::move(*bytes)));
    }
    if (!isWebAddress(m_url)) return failed("the movie's address is neither a web address nor a file");
    net::Request request;
    request.url = m_url;
    request.maxResponseBytes = kMaxMovieBytes;
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    m_fetch = net::HTTPClient::shared().sendAsync(request, [weak](fnd::Result<net::Response> reply) {
        auto self = weak.lock();
        if (!self) return;
        self->m_fetch.reset();
        if (!reply) return self->failed("the movie did not arrive: " + reply.error().describe());
        if (reply->status >= 300)
            return self->failed("the movie did not arrive: status " + std::to_string(reply->status));
        self->loaded(std::make_shared<const std::string>(std::move(reply->body)));
    });
}

void MoviePlayer::failed(const std::string& why) {
    fnd::Log::write(fnd::LogLevel::Info, "playing the movie " + m_url + ": " + why);
    m_loadState = LoadState::Failed;
    m_playWhenOpen = false;
    m_state = PlaybackState::Stopped;
    m_view->clearFrame();
    updateControls();
}

void MoviePlayer::loaded(MovieBytes bytes) {
    auto video = MovieVideoDecoder::open(bytes);
    if (!video) return failed(video.error().describe());
    m_duration = (*video)->duration();
    m_naturalWidth = (*video)->width();
    m_naturalHeight = (*video)->height();
    // A movie without sound, or with sound this platform cannot decode, plays in silence.
    if (auto sound = MovieAudioDecoder::open(bytes))
        m_sound = PlaybackEngine::create(std::make_unique<AudioSource>(std::move(*sound), false));
    m_loadState = LoadState::Playable;
    startDecoding(std::move(*video));
    updateControls();
    if (onPlayable) onPlayable(*this);
    if (m_playWhenOpen) {
        m_playWhenOpen = false;
        play();
    } else {
        // The first picture stands in the view until the movie plays.
        advanceFrames(false, std::chrono::milliseconds(0));
    }
}

// --- playback ---

double MoviePlayer::currentPlaybackTime() const {
    if (m_state != PlaybackState::Playing) return m_mediaTimeAtStart;
    const double t = m_mediaTimeAtStart + (fnd::clock().monotonic() - m_clockAtStart);
    return m_duration > 0 ? std::min(t, m_duration) : t;
}

void MoviePlayer::play() {
    fnd::requireMainThread("MoviePlayer", "play");
    if (m_loadState == LoadState::Failed) return;
    if (m_loadState != LoadState::Playable) {
        m_playWhenOpen = true;
        prepareToPlay();
        return;
    }
    if (m_state == PlaybackState::Playing) return;
    if (m_duration > 0 && m_mediaTimeAtStart >= m_duration) {
        m_mediaTimeAtStart = 0;
        restartDecoding();
        if (m_sound) m_sound->seek(0);
    }
    m_clockAtStart = fnd::clock().monotonic();
    m_state = PlaybackState::Playing;
    if (m_sound) m_sound->play();
    startTicking();
    updateControls();
    if (onPlaybackStarted) onPlaybackStarted(*this);
}

void MoviePlayer::pause() {
    fnd::requireMainThread("MoviePlayer", "pause");
    m_playWhenOpen = false;
    if (m_state != PlaybackState::Playing) return;
    m_mediaTimeAtStart = currentPlaybackTime();
    m_state = PlaybackState::Paused;
    if (m_sound) m_sound->pause();
    if (m_ticker) m_ticker->invalidate();
    m_ticker.reset();
    updateControls();
}

void MoviePlayer::stop() {
    fnd::requireMainThread("MoviePlayer", "stop");
    m_playWhenOpen = false;
    if (m_ticker) m_ticker->invalidate();
    m_ticker.reset();
    const bool wasAtStart = m_state == PlaybackState::Stopped && m_mediaTimeAtStart == 0;
    m_state = PlaybackState::Stopped;
    m_mediaTimeAtStart = 0;
    if (m_sound) {
        m_sound->pause();
        m_sound->seek(0);
    }
    if (m_loadState == LoadState::Playable && !wasAtStart) restartDecoding();
    updateControls();
}

void MoviePlayer::startTicking() {
    if (m_ticker) m_ticker->invalidate();
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    m_ticker = fnd::RunLoop::main().scheduleTimer(kFrameInterval, true, weak, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
}

void MoviePlayer::tick() {
    if (m_state != PlaybackState::Playing) return;
    advanceFrames(false, std::chrono::milliseconds(0));
}

bool MoviePlayer::showCurrentFrame(std::chrono::milliseconds limit) {
    fnd::requireMainThread("MoviePlayer", "showCurrentFrame");
    if (m_loadState != LoadState::Playable) return false;
    const std::uint64_t before = m_framesShown;
    advanceFrames(true, limit);
    return m_framesShown != before;
}

// Shows the latest picture due at the present time. With `wait`, first waits for the decoding
// thread to reach that time (or the movie's end).
void MoviePlayer::advanceFrames(bool wait, std::chrono::milliseconds limit) {
    const double now = currentPlaybackTime();
    std::optional<MovieFrame> due;
    bool ended = false;
    {
        std::unique_lock lock(m_mutex);
        if (wait) {
            m_changed.wait_for(lock, limit, [&] {
                return m_decoderEnded || (!m_frames.empty() && m_frames.back().time > now) ||
                       m_frames.size() >= kFramesAhead;
            });
        }
        // The first picture shows at once; later ones when their time has come.
        if (m_framesShown == 0 && !m_frames.empty() && m_frames.front().time > now) {
            due = std::move(m_frames.front());
            m_frames.pop_front();
        }
        while (!m_frames.empty() && m_frames.front().time <= now) {
            due = std::move(m_frames.front());
            m_frames.pop_front();
        }
        ended = m_decoderEnded && m_frames.empty();
        m_changed.notify_all();
    }
    if (due) {
        m_view->showFrame(*due);
        ++m_framesShown;
    }
    updateControls();
    if (m_state == PlaybackState::Playing && ended && (m_duration <= 0 || now >= m_duration)) reachedEnd();
}

void MoviePlayer::reachedEnd() {
    if (m_repeatMode == RepeatMode::One) {
        m_mediaTimeAtStart = 0;
        m_clockAtStart = fnd::clock().monotonic();
        restartDecoding();
        if (m_sound) {
            m_sound->seek(0);
            m_sound->play();
        }
        return;
    }
    // The last picture stays; play() starts again from the beginning.
    m_mediaTimeAtStart = m_duration > 0 ? m_duration : currentPlaybackTime();
    m_state = PlaybackState::Stopped;
    if (m_ticker) m_ticker->invalidate();
    m_ticker.reset();
    if (m_sound) m_sound->pause();
    updateControls();
}

void MoviePlayer::updateControls() {
    m_view->setPlaying(m_state == PlaybackState::Playing);
    m_view->setTime(currentPlaybackTime(), m_duration);
}

// --- the decoding thread ---

void MoviePlayer::startDecoding(std::unique_ptr<MovieVideoDecoder> decoder) {
    stopDecoding();
    {
        std::lock_guard lock(m_mutex);
        m_decoder = std::move(decoder);
        m_frames.clear();
        m_decoderEnded = false;
        m_stopDecoder = false;
        m_rewindDecoder = false;
    }
    std::weak_ptr<MoviePlayer> weak = weak_from_this();
    m_thread = std::thread([this, weak] { decodeLoop(weak); });
}

void MoviePlayer::stopDecoding() {
    {
        std::lock_guard lock(m_mutex);
        m_stopDecoder = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void MoviePlayer::restartDecoding() {
    {
        std::lock_guard lock(m_mutex);
        m_frames.clear();
        m_decoderEnded = false;
        m_rewindDecoder = true;
        ++m_decodeGeneration;
    }
    m_changed.notify_all();
}

void MoviePlayer::decodeLoop(const std::weak_ptr<MoviePlayer>& owner) {
    std::unique_lock lock(m_mutex);
    while (!m_stopDecoder) {
        if (m_rewindDecoder) {
            m_rewindDecoder = false;
            lock.unlock();
            const bool back = m_decoder->rewind().has_value();
            lock.lock();
            if (!back) m_decoderEnded = true;
            continue;
        }
        if (m_decoderEnded || m_frames.size() >= kFramesAhead) {
            m_changed.wait(lock);
            continue;
        }
        const std::uint64_t generation = m_decodeGeneration;
        lock.unlock();
        std::optional<MovieFrame> frame = m_decoder->nextFrame();
        lock.lock();
        if (generation != m_decodeGeneration) continue;
        if (frame) {
            // A picture after an empty queue may be the one a stopped or paused movie still
            // lacks on screen (the first one, say): the main thread looks whether it is due.
            if (m_frames.empty())
                fnd::RunLoop::main().post([owner] {
                    if (auto self = owner.lock()) self->advanceFrames(false, std::chrono::milliseconds(0));
                });
            m_frames.push_back(std::move(*frame));
        } else {
            m_decoderEnded = true;
        }
        m_changed.notify_all();
    }
}

} // namespace media
