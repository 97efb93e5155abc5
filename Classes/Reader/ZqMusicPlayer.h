// ZqMusicPlayer: the process's one audio player. It plays the downloaded audio of the items of a
// playlist with four repeat modes, a shuffled order and a speed, and while it plays a 0.02-second
// monitor tells the delegate (the reader on screen) which sentence group is being spoken. It also
// owns the audio-session set-up, the answers to interruptions and lost routes, the background task
// held while playing and the handling of remote-control events.
// Main thread only. One instance for the life of the process (sharedPlayer()).
#pragma once

#include "Classes/Reader/LyricsInfo.h"
#include "Classes/Reader/PlayableItem.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Media/AudioPlayer.h"
#include "Platform/Media/AudioSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

class ZqMusicPlayer;

// Every operation is optional (empty by default). The player tells the delegate only while one is
// set; the playing mark of an item and the reported sentence group change only then too.
class ZqMusicPlayerDelegate {
public:
    using Item = std::shared_ptr<PlayableItem>;
    virtual ~ZqMusicPlayerDelegate() = default;

    // Playback has started / was paused or stopped.
    virtual void playerStarted(ZqMusicPlayer&) {}
    virtual void playerStopped(ZqMusicPlayer&) {}
    // A different item is about to be prepared.
    virtual void playerWillPlay(ZqMusicPlayer&, const Item&) {}
    // Playback of the item has started (after playerStarted).
    virtual void playerPlaying(ZqMusicPlayer&, const Item&) {}
    // The item played to its end in repeat mode 0 or 1.
    virtual void playerFinished(ZqMusicPlayer&, const Item&) {}
    // The monitor found a new sentence group being spoken.
    virtual void playerPlayingIndex(ZqMusicPlayer&, const Item&, long /*groupIndex*/) {}
    // Every monitor tick while the item's timed text has no group start times.
    virtual void playerPlayingCurrentTime(ZqMusicPlayer&, const Item&, double /*seconds*/,
                                          double /*duration*/) {}
};

// What happens at the end of an item. The integers are stored in the user defaults.
enum class RepeatStatus : int {
    PlayOnce = 0,       // "Play Once": on to the next ready item; after the last, paused at its start
    RepeatPlaylist = 1, // "Repeat Playlist": as PlayOnce, wrapping to the start of the list
    PlayItemOnce = 2,   // "Play Item Once": back to the start of the item, paused
    RepeatItem = 3,     // "Repeat Item": the item again
};

class ZqMusicPlayer final : public media::AudioPlayerDelegate,
                            public media::AudioSessionDelegate,
                            public std::enable_shared_from_this<ZqMusicPlayer> {
    struct Key {};

public:
    using Item = std::shared_ptr<PlayableItem>;
    using Playlist = std::vector<Item>;
    // Makes the back end of an item from the path of its audio file.
    using BackEndFactory = std::function<std::shared_ptr<media::AudioPlayer>(const std::string& localUrl)>;

    static constexpr const char* kRepeatStatusKey = "RepeatStatusKey";
    static constexpr const char* kShuffledKey = "ShuffledKey";
    static constexpr const char* kPlayerRateKey = "PlayerRatekey";
    static constexpr double kMonitorInterval = 0.02;
    // A tap on a group seeks this far past its start so that the next tick reports that group.
    static constexpr double kGroupSeekOffset = 0.1;
    // Longest the monitor sleeps between two group starts.
    static constexpr double kMonitorRestLimit = 0.5;
    // The end of the last group: never.
    static constexpr double kLastGroupEnd = 978307200.0;
    static constexpr std::uint64_t kInvalidBackgroundTask = 0;
    // Moves never visit list positions from here on.
    static constexpr long kMaxListPosition = 32767;

    // What the player needs of the application object; the shell sets them at launch. Unset: the
    // device multitasks, background tasks are numbered locally, remote-control events are not
    // switched.
    struct Hooks {
        std::function<bool()> multitaskingSupported;
        std::function<std::uint64_t()> beginBackgroundTask;
        std::function<void(std::uint64_t)> endBackgroundTask;
        std::function<void()> beginReceivingRemoteControlEvents;
        std::function<void()> endReceivingRemoteControlEvents;
    };

    // The one player, made on first use from the saved settings.
    static std::shared_ptr<ZqMusicPlayer> sharedPlayer();
    // Stops and drops the one player so the next sharedPlayer() makes a new one (tests).
    static void resetSharedPlayer();

    explicit ZqMusicPlayer(Key);
    ~ZqMusicPlayer() override;
    ZqMusicPlayer(const ZqMusicPlayer&) = delete;
    ZqMusicPlayer& operator=(const ZqMusicPlayer&) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Replaces the back ends made for items (tests, demo); unset: media::AudioPlayer::playerWithURL.
    void setBackEndFactory(BackEndFactory factory) { m_backEndFactory = std::move(factory); }

    // --- saved settings ---
    static RepeatStatus getSavedRepeatStatus();
    static bool getSavedShuffledSetting();
    static float getSavedRate();
    RepeatStatus repeatStatus() const { return m_repeatStatus; }
    void setRepeatStatus(RepeatStatus status);
    bool shuffled() const { return m_shuffled; }
    // Does not rebuild the shuffled order.
    void setShuffled(bool shuffled);
    float rate() const { return m_rate; }
    void setRate(float rate);
    void clearSavedPlayerSettings();

    // --- the list ---
    // With firstItem in the list the shuffled order starts with it; otherwise all is shuffled.
    void setPlaylist(Playlist list, const Item& firstItem);
    void setPlaylist(Playlist list);
    // The shuffled order when shuffle is on, else the list as given.
    const Playlist& playlist() const { return m_shuffled ? m_shuffledList : m_playlist; }

    // --- playback ---
    // Selects what the reader shows: a new back end, paused at the start. Nothing for the current
    // item; none drops the current item (so the next prepare builds a new back end and timed text).
    void prepareSong(const Item& item);
    void play();
    void pause();
    void stop();
    void playOrPause();
    void next();
    void prev();
    // Moves to the neighbouring ready item in the direction of `step` (+1 or -1).
    void findSong(int step);
    // Seeks just past the start of sentence group `index` and plays.
    void playFrom(long index);
    // Back to the start of the current item, paused, with a new back end.
    void reprepareCurrentSong();

    bool isPlaying() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;

    // The current timed text; null / empty without one.
    const text::AttributedString* currentLyrics() const;
    const std::vector<text::Range>& currentGroupRanges() const;
    const std::vector<float>& currentGroupTimeline() const;
    const std::shared_ptr<LyricsInfo>& currentLyricsInfo() const { return m_currentLyricsInfo; }

    const Item& currentSong() const { return m_currentSong; }
    long currentIndex() const { return m_currentIndex; }
    bool isPrev() const { return m_isPrev; }
    std::shared_ptr<ZqMusicPlayerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ZqMusicPlayerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<media::AudioPlayer>& player() const { return m_player; }

    // A-B loop (kept for the player bar; nothing switches it on today).
    double aPointTime() const { return m_aPointTime; }
    void setAPointTime(double seconds) { m_aPointTime = seconds; }
    double bPointTime() const { return m_bPointTime; }
    void setBPointTime(double seconds) { m_bPointTime = seconds; }
    bool abPointEnabled() const { return m_abPointEnabled; }
    void setAbPointEnabled(bool enabled) { m_abPointEnabled = enabled; }

    // --- background and remote control ---
    void backgroundSupportStart();
    void backgroundSupportEnd();
    void startPlayerBgTask();
    void clearPlayerBgTask();
    std::uint64_t playerBgTaskId() const { return m_playerBgTaskId; }
    // A remote-control event by its subtype (media::RemoteControlSubtype); others are ignored.
    void remoteControlReceivedWithEvent(int subtype);

    // --- from the back end and the audio session ---
    void audioPlayerDidFinishPlayingSuccessfully(media::AudioPlayer& player) override;
    void audioPlayerDidFinishPlayingFailed(media::AudioPlayer& player) override;
    void audioPlayerDidFinishPlaying(media::AudioPlayer& player);
    void beginInterruption() override;
    void endInterruptionWithFlags(std::uint32_t flags) override;
    bool shouldResumeFromInterruption() const { return m_shouldResumeFromInterruption; }

    // One tick of the monitor (run by the timer while playing).
    void monitoring();

private:
    void preparePlayerWithSong(const Item& item);
    void invalidateTimer();
    void restMonitorUntilNextGroup(double t, const std::vector<float>& starts);
    void wakeMonitor();
    void routeChanged(const fnd::Dictionary& change);
    void addRouteListener();
    void removeRouteListener();

    std::weak_ptr<ZqMusicPlayerDelegate> m_delegate;
    std::shared_ptr<media::AudioPlayer> m_player;
    std::shared_ptr<LyricsInfo> m_currentLyricsInfo;
    std::shared_ptr<fnd::Timer> m_timer;
    long m_currentIndex = -1;
    Playlist m_playlist;
    Playlist m_shuffledList;
    bool m_shuffled = false;
    RepeatStatus m_repeatStatus = RepeatStatus::PlayOnce;
    float m_rate = 1.0f;
    bool m_isPrev = false;
    std::uint64_t m_playerBgTaskId = kInvalidBackgroundTask;
    bool m_shouldResumeFromInterruption = false;
    Item m_currentSong;
    double m_aPointTime = 0.0;
    double m_bPointTime = 0.0;
    bool m_abPointEnabled = false;

    Hooks m_hooks;
    BackEndFactory m_backEndFactory;
    media::AudioSession::ListenerId m_routeListener = 0;
    std::uint64_t m_nextLocalTaskId = 1;
    bool m_movingFromPlay = false; // play() on an item without audio is moving on with next()
    std::mt19937 m_random;
};
