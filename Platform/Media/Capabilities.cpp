/*
 * Keeps no state of its own: both calls read or edit the process's class registry under the
 * rate-capable player's class name.
 */
#include "Platform/Media/Capabilities.h"

#include "Platform/Foundation/ProcessInfo.h"

namespace media {

bool Capabilities::hasRatePlayer() {
    return fnd::ProcessInfo::classExists(kRatePlayerClassName);
}

void Capabilities::setHasRatePlayer(bool available) {
    if (available) {
        fnd::ProcessInfo::registerClass(kRatePlayerClassName);
    } else {
        fnd::ProcessInfo::unregisterClass(kRatePlayerClassName);
    }
}

} // namespace media
