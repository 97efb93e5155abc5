// Capabilities: what the device's media stack offers. Today one fact: whether the rate-capable
// player ("AVPlayer") exists. It is the same fact as the process's class registry, so the device
// profile that registers the class and this switch always agree. Thread-safe.
#pragma once

namespace media {

class Capabilities {
public:
    // The platform class name the application checks for the rate-capable player.
    static constexpr const char* kRatePlayerClassName = "AVPlayer";

    static bool hasRatePlayer();
    static void setHasRatePlayer(bool available);
};

} // namespace media
