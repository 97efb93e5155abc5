// AudioSession: the process's audio session — its category and activation, and the events the
// system sends about it: interruptions (a call, an alarm) and audio-route changes (headphones
// pulled out). Nothing on this platform raises those events by itself; the shell and tests send
// them with the interruption...() and routeChanged() calls. Also the remote-control event subtypes.
// Main thread; the one instance lives as long as the process.
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace media {

enum class AudioSessionCategory { SoloAmbient = 0, Ambient = 1, Playback = 2, Record = 3, PlayAndRecord = 4 };

// Reasons of an audio-route change, with the platform's numbers.
enum class RouteChangeReason : std::int32_t {
    Unknown = 0,
    NewDeviceAvailable = 1,
    OldDeviceUnavailable = 2, // for example the headphones were pulled out
    CategoryChange = 3,
    Override = 4,
    WakeFromSleep = 6,
    NoSuitableRouteForCategory = 7,
    RouteConfigurationChange = 8,
};

// Entry of the route-change dictionary that holds the reason (a 32-bit integer).
inline constexpr const char* kRouteChangeReasonKey = "OutputDeviceDidChange_Reason";
// Bit of the interruption-end flags: the interrupted playback may resume.
inline constexpr std::uint32_t kInterruptionFlagShouldResume = 1;

// Remote-control event subtypes (headset buttons, lock-screen controls), with the platform's numbers.
enum class RemoteControlSubtype : int {
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    EndSeekingBackward = 107,
    BeginSeekingForward = 108,
    EndSeekingForward = 109,
};

class AudioSessionDelegate {
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() {}
    virtual void endInterruptionWithFlags(std::uint32_t /*flags*/) {}
};

class AudioSession {
public:
    using ListenerId = std::uint64_t;
    // Called with the change dictionary; kRouteChangeReasonKey holds the reason.
    using RouteChangeListener = std::function<void(const fnd::Dictionary& change)>;

    static AudioSession& sharedInstance();

    void setCategory(AudioSessionCategory category) { m_category = category; }
    AudioSessionCategory category() const { return m_category; }
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }

    void setDelegate(std::weak_ptr<AudioSessionDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<AudioSessionDelegate> delegate() const { return m_delegate.lock(); }

    ListenerId addRouteChangeListener(RouteChangeListener listener);
    void removeRouteChangeListener(ListenerId id);
    std::size_t routeChangeListenerCount() const { return m_listeners.size(); }

    // --- events ---
    // An interruption makes the session inactive; the delegate hears of its start and end.
    void interruptionBegan();
    void interruptionEnded(std::uint32_t flags);
    // Tells every route listener, with a change dictionary holding `reason`.
    void routeChanged(RouteChangeReason reason);
    void routeChanged(const fnd::Dictionary& change);

    // Back to the state at start: inactive, solo-ambient, no delegate, no listeners (tests).
    void reset();

private:
    AudioSession() = default;

    AudioSessionCategory m_category = AudioSessionCategory::SoloAmbient;
    bool m_active = false;
    std::weak_ptr<AudioSessionDelegate> m_delegate;
    std::map<ListenerId, RouteChangeListener> m_listeners;
    ListenerId m_nextListener = 1;
};

} // namespace media
