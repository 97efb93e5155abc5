// Giving the memory the process has freed back to the system once the main loop calms down. The C
// library keeps the pages of memory freed in the middle of its heap: a launch or a new screen
// decodes pictures, lays out pages and reads the store, megabytes that are freed again at once, and
// an application that then sits idle would hold them for hours. After a turn of the main loop that
// did work, one check is due a little later (one at a time, none while nothing happens); it gives
// the free pages back when enough memory was freed since the last check to be worth it.
#pragma once

#include <cstddef>
#include <memory>

namespace fnd {

// Memory freed since the last check beyond which a check gives the pages back.
inline constexpr std::size_t kFreedMemoryWorthReturning = 2u << 20;

// Starts watching the main loop (main thread); the watching lasts as long as the returned object.
[[nodiscard]] std::shared_ptr<void> returnFreedMemoryWhenCalm(double delaySeconds = 2.0);

} // namespace fnd
