/*
 * Holds the process's one audio session and relays the events sent to it. Interruptions go to the
 * weakly held delegate. Route changes go to every registered listener in the order they were
 * added, because ids only grow and the map is ordered by id. The reason-only routeChanged() wraps
 * the reason in a change dictionary and passes it to the dictionary form.
 */
#include "Platform/Media/AudioSession.h"

#include <vector>

namespace media {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

AudioSession::ListenerId AudioSession::addRouteChangeListener(RouteChangeListener listener) {
    // An empty function is refused with id 0, which no listener ever gets because ids start at 1.
    if (!listener) return 0;
    const ListenerId id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void AudioSession::removeRouteChangeListener(ListenerId id) {
    m_listeners.erase(id);
}

void AudioSession::interruptionBegan() {
    m_active = false;
    if (auto d = delegate()) d->beginInterruption();
}

void AudioSession::interruptionEnded(std::uint32_t flags) {
    if (auto d = delegate()) d->endInterruptionWithFlags(flags);
}

void AudioSession::routeChanged(RouteChangeReason reason) {
    fnd::Dictionary change;
    change[kRouteChangeReasonKey] = fnd::Value(static_cast<long long>(reason));
    routeChanged(change);
}

void AudioSession::routeChanged(const fnd::Dictionary& change) {
    // A listener may remove itself (or others) while being told; work on a copy.
    std::vector<RouteChangeListener> listeners;
    listeners.reserve(m_listeners.size());
    for (const auto& [id, fn] : m_listeners)
        listeners.push_back(fn);
    for (const auto& fn : listeners)
        fn(change);
}

void AudioSession::reset() {
    m_category = AudioSessionCategory::SoloAmbient;
    m_active = false;
    m_delegate.reset();
    m_listeners.clear();
}

} // namespace media
