// Test movies: short MP4 files made at run time by the `ffmpeg` command from its own test sources
// (a moving test card, and a tone when asked), kept in the test program's scratch folder.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Testing/TestEnvironment.h"

#include <filesystem>

namespace media_test {

// A 160x120 MPEG-4 movie of `seconds` at 15 pictures a second, with a 440 Hz tone as AAC sound
// when `withSound`. Made once per (seconds, withSound); empty path when ffmpeg is missing or fails.
std::filesystem::path testMovie(double seconds, bool withSound = true);

// Checks that a player just stopped stands at its start: stopped, its first picture back on
// screen, and neither the time nor the picture moving while the clock goes on.
void expectStoppedAtTheStart(media::MoviePlayer& player, testing_support::TestEnvironment& env);

// Pixels (every second one each way) clearly brighter than black.
int nonBlackPixels(const gfx::Image& a);

} // namespace media_test
