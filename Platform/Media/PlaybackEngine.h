// PlaybackEngine: plays one AudioSource through an output — an SDL audio device when one opens,
// else a null sink that consumes the samples at the pace of the process clock (fnd::clock()), so
// with a manual clock the position moves only when the test moves time. The end of the item is
// reported on the main run loop. Owned by one player (shared_ptr); called on the main thread; the
// device's thread pulls samples under the engine's lock.
#pragma once

#include "Platform/Media/AudioSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

enum class OutputKind { Device, Null };

class PlaybackEngine : public std::enable_shared_from_this<PlaybackEngine> {
public:
    // The output is chosen here: the null sink when $VANTLE_AUDIO is "null", when the process
    // clock is a manual one (a real device cannot follow it), or when no audio device opens.
    static std::shared_ptr<PlaybackEngine> create(std::unique_ptr<AudioSource> source);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    OutputKind output() const { return m_output; }

    void play();
    void pause();
    // True from play() until pause() or until the end of the item has been reported.
    bool isPlaying();
    double position();
    double duration() const { return m_duration; }
    void seek(double seconds);
    void setRate(double rate);
    double rate();

    // Runs on the main run loop when the item has played out; `success` is false when a decoding
    // error cut it short. A report for a position given up by a later seek is dropped.
    void setEndHandler(std::function<void(bool success)> handler);

private:
    explicit PlaybackEngine(std::unique_ptr<AudioSource> source);
    bool openDevice();
    static void deviceCallback(void* self, std::uint8_t* stream, int bytes);
    void fillDevice(float* out, std::size_t frames);

    // The null sink renders lazily: whenever someone looks, it catches up with the clock.
    void catchUpLocked();
    void restartPacingLocked();
    void endReachedLocked();
    void deliverEnd(std::uint64_t generation);
    void scheduleEndCheck();
    void endCheck();
    void setDevicePaused(bool paused);

    mutable std::mutex m_mutex;
    std::unique_ptr<AudioSource> m_source;
    const double m_duration;
    OutputKind m_output = OutputKind::Null;
    std::uint32_t m_device = 0;
    bool m_playing = false;
    bool m_endPending = false;
    std::uint64_t m_generation = 0; // bumped by seeks: reports of an earlier end are stale
    double m_paceStart = 0.0;       // clock time the null sink counts from
    std::int64_t m_pacedFrames = 0; // frames the null sink has consumed since m_paceStart
    std::vector<float> m_scratch;
    std::function<void(bool)> m_endHandler;
};

} // namespace media
