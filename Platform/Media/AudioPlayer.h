// AudioPlayer: the small back-end interface the application's player drives, one instance per
// prepared item, and its two implementations: AVPlayerWrapper (streams the file, can change speed
// keeping the pitch) and AVAudioPlayerWrapper (holds the whole file in memory, normal speed only).
// Main thread. The owner is the delegate (held weakly); end-of-item reports arrive on the main
// run loop, never inside a call made by the owner.
#pragma once

#include <filesystem>
#include <memory>

namespace media {

class AudioPlayer;
class PlaybackEngine;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlayingSuccessfully(AudioPlayer&) {}
    virtual void audioPlayerDidFinishPlayingFailed(AudioPlayer&) {}
};

class AudioPlayer {
public:
    // An AVPlayerWrapper when the device has the rate-capable player (Capabilities), else an
    // AVAudioPlayerWrapper. Never null; a file that cannot be played gives a player that does not play.
    static std::shared_ptr<AudioPlayer> playerWithURL(const std::filesystem::path& file);

    virtual ~AudioPlayer() = default;

    virtual void prepareToPlay() {}
    virtual void play() {}
    virtual void pause() {}
    virtual void stop() {}
    virtual bool isPlaying() const { return false; }
    // Seconds. 0 for an item that could not be read (never NaN).
    virtual double currentTime() const { return 0.0; }
    virtual void setCurrentTime(double) {}
    virtual double duration() const { return 0.0; }
    virtual float rate() const { return m_rate; }
    virtual void setRate(float rate) { m_rate = rate; }

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AudioPlayerDelegate> delegate() const { return m_delegate.lock(); }

protected:
    float m_rate = 1.0f;

private:
    std::weak_ptr<AudioPlayerDelegate> m_delegate;
};

// Streams the file; the speed (0.5-2.0) changes the tempo and keeps the pitch.
class AVPlayerWrapper final : public AudioPlayer, public std::enable_shared_from_this<AVPlayerWrapper> {
public:
    explicit AVPlayerWrapper(std::filesystem::path file);
    ~AVPlayerWrapper() override;

    // Opens the file; before this the player has no item (duration 0, play does nothing).
    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    double currentTime() const override;
    // Seeks to the millisecond.
    void setCurrentTime(double seconds) override;
    double duration() const override;
    void setRate(float rate) override;

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
    std::shared_ptr<PlaybackEngine> m_engine;
};

// Reads the whole file at creation and plays it from memory at normal speed; the stored rate has
// no effect.
class AVAudioPlayerWrapper final : public AudioPlayer,
                                   public std::enable_shared_from_this<AVAudioPlayerWrapper> {
public:
    explicit AVAudioPlayerWrapper(const std::filesystem::path& file);
    ~AVAudioPlayerWrapper() override;

    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    double duration() const override;

private:
    void attach();

    std::shared_ptr<PlaybackEngine> m_engine; // none when the file had no playable audio
    bool m_attached = false;
};

} // namespace media
