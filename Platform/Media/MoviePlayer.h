// MoviePlayer: plays one movie of a content address in a view of its own. The movie is fetched
// whole (http and https through the HTTP client, or read from a file), its pictures are decoded
// on a thread of the player's and drawn into the view on the main thread at the pace of the
// process clock (fnd::clock(): a test's manual clock moves the movie), and its sound plays through
// the audio playback engine (a device, or the null sink paced by the same clock). Embedded
// controls (play/pause and the time) show on request; one item may repeat; it may start by itself
// once it can play. A movie that cannot be read leaves the view black and the load state Failed.
// Main thread only. Owned by whoever shows it; the decoding thread shares only the frame queue
// with it and is joined when the player goes.
#pragma once

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/MovieFile.h"
#include "Platform/UI/View.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace net {
class Task;
}

namespace media {

class PlaybackEngine;
class MovieView;

class MoviePlayer : public std::enable_shared_from_this<MoviePlayer> {
public:
    enum class ControlStyle { None = 0, Embedded = 1 };
    enum class RepeatMode { None = 0, One = 1 };
    enum class PlaybackState { Stopped = 0, Playing = 1, Paused = 2 };
    enum class LoadState { Unknown = 0, Playable = 1, Failed = 2 };

    // Pictures decoded ahead of the one on screen.
    static constexpr std::size_t kFramesAhead = 8;
    // How often the view looks for the next picture while the movie plays.
    static constexpr double kFrameInterval = 1.0 / 30;
    // A movie larger than this is not fetched.
    static constexpr std::size_t kMaxMovieBytes = 64u << 20;

    static std::shared_ptr<MoviePlayer> create(std::string contentURL);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    const std::string& contentURL() const { return m_url; }
    // Black, the current picture drawn to fit, the embedded controls on top.
    std::shared_ptr<ui::View> view() const;

    void setControlStyle(ControlStyle style);
    ControlStyle controlStyle() const { return m_controlStyle; }
    void setRepeatMode(RepeatMode mode) { m_repeatMode = mode; }
    RepeatMode repeatMode() const { return m_repeatMode; }
    void setShouldAutoplay(bool autoplay) { m_shouldAutoplay = autoplay; }
    bool shouldAutoplay() const { return m_shouldAutoplay; }

    // Starts fetching and opening the movie (once); an autoplaying movie then plays.
    void prepareToPlay();
    // Plays from where it stands (from the start after the end); before the movie is open, it
    // plays as soon as it is.
    void play();
    void pause();
    // Ends playback and goes back to the start.
    void stop();

    PlaybackState playbackState() const { return m_state; }
    LoadState loadState() const { return m_loadState; }
    // Seconds into the movie.
    double currentPlaybackTime() const;
    double duration() const { return m_duration; }
    // The size of the movie's pictures in pixels (0 x 0 until it can play).
    int naturalWidth() const { return m_naturalWidth; }
    int naturalHeight() const { return m_naturalHeight; }
    // Called on the main thread once the movie can play (its size and duration are known).
    std::function<void(MoviePlayer&)> onPlayable;
    // Called on the main thread each time playback starts (by the embedded button, play() or
    // autoplay), after the state has become Playing; not when it was playing already.
    std::function<void(MoviePlayer&)> onPlaybackStarted;
    // Pictures put on screen so far.
    std::uint64_t framesShown() const { return m_framesShown; }

    // Waits until the decoding thread has the picture for the present time (or has nothing more),
    // for at most `limit` of real time, then shows it. The view's own timer does the same without
    // waiting; tests call this after moving a manual clock so what they look at is settled.
    bool showCurrentFrame(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

private:
    explicit MoviePlayer(std::string contentURL);
    void loaded(MovieBytes bytes);
    void failed(const std::string& why);
    void startDecoding(std::unique_ptr<MovieVideoDecoder> decoder);
    void stopDecoding();
    void decodeLoop(const std::weak_ptr<MoviePlayer>& owner);
    void restartDecoding(); // from the first picture
    void startTicking();
    void tick();
    void advanceFrames(bool wait, std::chrono::milliseconds limit);
    void reachedEnd();
    void updateControls();

    std::string m_url;
    std::shared_ptr<MovieView> m_view;
    ControlStyle m_controlStyle = ControlStyle::None;
    RepeatMode m_repeatMode = RepeatMode::None;
    bool m_shouldAutoplay = false;
    bool m_prepared = false;
    bool m_playWhenOpen = false;
    PlaybackState m_state = PlaybackState::Stopped;
    LoadState m_loadState = LoadState::Unknown;
    double m_duration = 0;
    int m_naturalWidth = 0, m_naturalHeight = 0;
    double m_mediaTimeAtStart = 0; // media time when the clock started counting
    double m_clockAtStart = 0;     // process clock then
    std::uint64_t m_framesShown = 0;
    std::shared_ptr<net::Task> m_fetch;
    std::shared_ptr<fnd::Timer> m_ticker;
    std::shared_ptr<PlaybackEngine> m_sound;

    // Shared with the decoding thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<MovieFrame> m_frames;
    bool m_decoderEnded = false;
    bool m_stopDecoder = false;
    bool m_rewindDecoder = false;
    std::uint64_t m_decodeGeneration = 0; // bumped by a rewind: frames of before are dropped
    std::unique_ptr<MovieVideoDecoder> m_decoder;
    std::thread m_thread;
};

} // namespace media
