// The movie decoders' module: FFmpeg's libraries come into the process only when the first movie
// opens (a launch that shows no movie never loads them), and a module that cannot be loaded fails
// the movie as a damaged one does. Each case runs in a fresh process of its own (the thread-safe
// death-test style starts the test program again), so no movie opened by an earlier test is
// already mapped and the first load is the case's own.
#include "Platform/Media/MovieCodecs.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Media/MovieView.h"
#include "Platform/Media/Mp3Decoder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "TestMovie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

// The libraries a movie needs, as their file names start in the process's map of mapped files.
const char* const kMovieLibraries[] = {"vantle_movie_codecs.so", "libavcodec.so", "libavformat.so",
                                       "libavutil.so",           "libswscale.so", "libswresample.so"};

bool isMapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, library.size(), library) == 0) return true;
    }
    return false;
}

// Runs `check` in the fresh process; it returns what it found wrong, which the child prints and
// exits on, so a failure shows the child's findings.
void inFreshProcess(const std::function<std::string()>& check) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string faults = check();
            std::fputs(faults.c_str(), stderr);
            std::exit(faults.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

media::MovieBytes movieBytes(const std::filesystem::path& file) {
    auto bytes = fnd::readFile(file);
    return bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr;
}

TEST(MovieCodecsTest, FfmpegIsLoadedWhenTheFirstMovieOpensNotBefore) {
    const auto movie = media_test::testMovie(1.0);
    ASSERT_FALSE(movie.empty()) << "the test movie could not be made (is ffmpeg installed?)";
    inFreshProcess([&] {
        std::string faults;
        for (const char* library : kMovieLibraries)
            if (isMapped(library)) faults += std::string(library) + " is mapped before any movie opened\n";
        auto video = media::MovieVideoDecoder::open(movieBytes(movie));
        if (!video) return faults + "the movie did not open: " + video.error().describe() + "\n";
        if (!(*video)->nextFrame()) faults += "the movie gave no picture\n";
        for (const char* library : kMovieLibraries)
            if (!isMapped(library)) faults += std::string(library) + " is not mapped once a movie opened\n";
        return faults;
    });
}

TEST(MovieCodecsTest, WithoutTheModuleAMovieFailsAsADamagedOneAndLeavesABlackView) {
    const auto movie = media_test::testMovie(1.0);
    ASSERT_FALSE(movie.empty()) << "the test movie could not be made (is ffmpeg installed?)";
    inFreshProcess([&] {
        const std::string nowhere = "/nonexistent/vantle_movie_codecs.so";
        media::setMovieCodecsPathForTesting(nowhere);
        std::string faults;
        auto expectRefused = [&](const char* what, const auto& opened) {
            if (opened) {
                faults += std::string(what) + " opened without the module\n";
                return;
            }
            const fnd::Error& e = opened.error();
            if (e.domain != media::kMediaErrorDomain || e.code != media::kMediaErrorFileFormatNotRecognized)
                faults += std::string(what) + ": not an unreadable movie's error: " + e.describe() + "\n";
            // The loader's own reason, which names the file it looked for.
            if (e.describe().find(nowhere) == std::string::npos)
                faults += std::string(what) + ": the reason does not name the module: " + e.describe() + "\n";
        };
        expectRefused("the pictures", media::MovieVideoDecoder::open(movieBytes(movie)));
        expectRefused("the sound", media::MovieAudioDecoder::open(movieBytes(movie)));

        testing_support::TestEnvironment env;
        auto player = media::MoviePlayer::create(movie.string());
        player->view()->setFrame({0, 0, 160, 120});
        player->prepareToPlay();
        player->play();
        env.advance(0.5);
        player->showCurrentFrame();
        if (player->loadState() != media::MoviePlayer::LoadState::Failed)
            faults += "the player does not say the movie failed\n";
        if (player->framesShown() != 0) faults += "the player showed pictures\n";
        if (media_test::nonBlackPixels(player->view()->snapshot(1)) != 0) faults += "the view is not black\n";
        return faults;
    });
}

} // namespace
