/*
 * Builds test movies by running ffmpeg on its lavfi test sources: a 160x120 moving card at 15
 * pictures a second, plus a 440 Hz sine when sound is wanted. Each path is cached by its (seconds,
 * withSound) pair behind a mutex. The files go in the scratch folder shared with the mp3 helpers.
 * The remaining helpers check a stopped player and count bright pixels in a snapshot.
 */
#include "TestMovie.h"

#include "ToneFile.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace media_test {

namespace fs = std::filesystem;

fs::path testMovie(double seconds, bool withSound) {
    static std::mutex mutex;
    static std::map<std::pair<double, bool>, fs::path> made;
    std::lock_guard lock(mutex);
    // A pair made before returns the same file without running ffmpeg again.
    if (auto it = made.find({seconds, withSound}); it != made.end()) return it->second;
    const fs::path dir = scratchFolder();
    if (dir.empty()) return {};
    // Names are numbered by how many movies were made so far: movie-0.mp4, then movie-1.mp4.
    const fs::path movie = dir / ("movie-" + std::to_string(made.size()) + ".mp4");
    // std::to_string writes six decimals, so 2.0 goes into the filters as 2.000000.
    const std::string length = std::to_string(seconds);
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-loglevel",
        "error",  "-y",       "-f",
        "lavfi",  "-i",       "testsrc=duration=" + length + ":size=160x120:rate=15"};
    if (withSound) {
        for (const char* a : {"-f", "lavfi", "-i"})
            args.emplace_back(a);
        args.push_back("sine=frequency=440:sample_rate=44100:duration=" + length);
    }
    for (const char* a : {"-c:v", "mpeg4", "-q:v", "5", "-pix_fmt", "yuv420p"})
        args.emplace_back(a);
    if (withSound)
        for (const char* a : {"-c:a", "aac", "-b:a", "64k"})
            args.emplace_back(a);
    args.push_back(movie.string());
    // A failed run is not cached, so a later call tries again under the same name; -y lets ffmpeg
    // overwrite it.
    if (!runCommand(args)) return {};
    made[{seconds, withSound}] = movie;
    return movie;
}

} // namespace media_test

namespace media_test {

void expectStoppedAtTheStart(media::MoviePlayer& player, testing_support::TestEnvironment& env) {
    EXPECT_EQ(player.playbackState(), media::MoviePlayer::PlaybackState::Stopped);
    // The first picture comes back on screen, and then nothing moves.
    player.showCurrentFrame();
    // Lets pending work finish before the frame count is taken as the baseline for the second
    // after.
    env.runUntilIdle();
    const std::uint64_t shown = player.framesShown();
    env.advance(1.0);
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
    EXPECT_EQ(player.framesShown(), shown);
}

int nonBlackPixels(const gfx::Image& a) {
    int n = 0;
    for (int y = 0; y < a.pixelHeight(); y += 2)
        for (int x = 0; x < a.pixelWidth(); x += 2) {
            const auto p = a.pixel(x, y);
            // A sample counts when any one channel is above 24.
            if (p.r > 24 || p.g > 24 || p.b > 24) ++n;
        }
    return n;
}

} // namespace media_test
