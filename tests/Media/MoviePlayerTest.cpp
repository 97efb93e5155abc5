// The movie player on real MP4 files made by ffmpeg, driven by the manual clock: what its view
// shows while it plays, pauses, ends or repeats, and what a damaged file leaves (a black view).
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Media/MovieFile.h"
#include "Platform/Media/MovieView.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "TestMovie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using media::MoviePlayer;
using media_test::nonBlackPixels;

// Pixels that differ clearly between two renderings of the same size.
int differingPixels(const gfx::Image& a, const gfx::Image& b) {
    // Walks every second pixel in each direction over a's size, so a 160x120 image gives 80x60 =
    // 4800 samples. A sample counts when its red, green and blue differences add up to more than
    // 60; for example, differences of 30, 20 and 15 sum to 65 and count. Only a's width and height
    // bound the loops, so b must be at least that large.
    int n = 0;
    for (int y = 0; y < a.pixelHeight(); y += 2)
        for (int x = 0; x < a.pixelWidth(); x += 2) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(int(p.r) - int(q.r)) + std::abs(int(p.g) - int(q.g)) +
                    std::abs(int(p.b) - int(q.b)) >
                60)
                ++n;
        }
    return n;
}

// The fixture holds the path of the two-second movie with sound. testMovie makes it once per
// program run, and every test here reuses it.
class MoviePlayerTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        m_movie = media_test::testMovie(2.0);
        // An empty path means ffmpeg was missing or failed. An ASSERT failing in SetUp ends the
        // test before its body runs.
        ASSERT_FALSE(m_movie.empty()) << "the test movie could not be made (is ffmpeg installed?)";
    }

    // Sets the view to 160x120, the test movie's own picture size, and then prepares the player.
    // Callers still start playback themselves.
    std::shared_ptr<MoviePlayer> make(const std::string& url) {
        auto player = MoviePlayer::create(url);
        player->view()->setFrame({0, 0, 160, 120});
        player->prepareToPlay();
        return player;
    }
    // Shows the frame due at the current playback time before taking the snapshot, so the image
    // matches the clock as it was last advanced.
    gfx::Image look(MoviePlayer& player) {
        player.showCurrentFrame();
        return player.view()->snapshot(1);
    }

    fs::path m_movie;
};

TEST_F(MoviePlayerTest, PicturesChangeWhilePlayingAndStandStillWhilePaused) {
    auto player = make(m_movie.string());
    ASSERT_EQ(player->loadState(), MoviePlayer::LoadState::Playable);
    // The movie's length must be within 0.1 s of the two seconds asked of ffmpeg.
    EXPECT_NEAR(player->duration(), 2.0, 0.1);
    EXPECT_EQ(player->naturalWidth(), 160);
    EXPECT_EQ(player->naturalHeight(), 120);
    player->play();
    const gfx::Image first = look(*player);
    // The threshold of 2000 is out of the 4800 samples nonBlackPixels takes from a 160x120
    // snapshot.
    EXPECT_GT(nonBlackPixels(first), 2000) << "the first picture is on screen";

    // Moves the clock half a second. With the manual clock, playback time follows it exactly, so
    // 1e-6 is enough tolerance.
    advance(0.5);
    const gfx::Image later = look(*player);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 1e-6);
    EXPECT_GT(differingPixels(first, later), 100) << "the test card moves between pictures";

    // While paused, a further half second must show no new frame, keep the time at 0.5, and leave
    // the picture identical within the differingPixels threshold.
    player->pause();
    const std::uint64_t shown = player->framesShown();
    advance(0.5);
    const gfx::Image paused = look(*player);
    EXPECT_EQ(player->framesShown(), shown);
    EXPECT_EQ(differingPixels(later, paused), 0);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 1e-6);
}

// Ten steps of 0.25 s run the clock to 2.5 s, half a second past the end of the two-second movie.
TEST_F(MoviePlayerTest, TheEndStopsOrRepeats) {
    struct Case {
        const char* name;
        MoviePlayer::RepeatMode repeat;
        MoviePlayer::PlaybackState after;
    };
    const Case cases[] = {
        {"once", MoviePlayer::RepeatMode::None, MoviePlayer::PlaybackState::Stopped},
        {"repeated", MoviePlayer::RepeatMode::One, MoviePlayer::PlaybackState::Playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = make(m_movie.string());
        player->setRepeatMode(c.repeat);
        player->play();
        for (int step = 0; step < 10; ++step) {
            advance(0.25);
            // Each step shows the frame due at that moment, so the end is crossed while frames are
            // being shown rather than in one jump.
            player->showCurrentFrame();
        }
        EXPECT_EQ(player->playbackState(), c.after);
        // When repeating, 2.5 s of clock on a 2 s movie leaves the second round near 0.5 s, under
        // the 1.0 bound. The picture must still move half a second later.
        if (c.repeat == MoviePlayer::RepeatMode::One) {
            EXPECT_LT(player->currentPlaybackTime(), 1.0) << "the second round has begun";
            const gfx::Image a = look(*player);
            advance(0.5);
            EXPECT_GT(differingPixels(a, look(*player)), 100);
        }
    }
}

TEST_F(MoviePlayerTest, StopGoesBackToTheStartAndTimeStandsStill) {
    auto player = make(m_movie.string());
    player->play();
    advance(0.8);
    player->showCurrentFrame();
    // Stops after 0.8 s of play. The shared helper then checks that the time is back at zero and
    // that the frames stand still.
    player->stop();
    media_test::expectStoppedAtTheStart(*player, env());
}

TEST_F(MoviePlayerTest, EmbeddedControlsPlayAndPause) {
    auto player = make(m_movie.string());
    auto* view = dynamic_cast<media::MovieView*>(player->view().get());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->controlsShown());
    // The controls are hidden until the Embedded style is chosen. The same play/pause button then
    // both starts and pauses.
    player->setControlStyle(MoviePlayer::ControlStyle::Embedded);
    EXPECT_TRUE(view->controlsShown());
    view->playPauseButton().sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Playing);
    advance(1.2);
    player->showCurrentFrame();
    // After 1.2 s of a 2 s movie the label reads 0:01 of 0:02, so the elapsed part is not rounded
    // up.
    EXPECT_EQ(view->timeLabel().text(), "0:01 / 0:02");
    view->playPauseButton().sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Paused);
}

TEST_F(MoviePlayerTest, AMovieThatDoesNotPlayShowsItsFirstPicture) {
    auto player = make(m_movie.string());
    // play is never called here. runUntil waits for the first frame, and the player stays Stopped
    // while showing that picture.
    ASSERT_TRUE(runUntil([&] { return player->framesShown() > 0; }));
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Stopped);
    EXPECT_GT(nonBlackPixels(player->view()->snapshot(1)), 2000);
}

// No view frame is set and no frame is shown. The state must already be Playing when prepareToPlay
// returns, so autoplay happens within that call.
TEST_F(MoviePlayerTest, AutoplayStartsOnceTheMovieCanPlay) {
    auto player = MoviePlayer::create(m_movie.string());
    player->setShouldAutoplay(true);
    player->prepareToPlay();
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Playing);
}

// Whoever shows the movie hears of every start, however it comes, and of nothing else.
TEST_F(MoviePlayerTest, EveryStartIsToldOnce) {
    auto player = MoviePlayer::create(m_movie.string());
    int starts = 0;
    player->onPlaybackStarted = [&](MoviePlayer& started) {
        EXPECT_EQ(&started, player.get());
        EXPECT_EQ(started.playbackState(), MoviePlayer::PlaybackState::Playing);
        ++starts;
    };
    player->setShouldAutoplay(true);
    // Autoplay inside prepareToPlay is the first start told.
    player->prepareToPlay();
    EXPECT_EQ(starts, 1) << "autoplay";
    // Calling play while already playing, and then pausing, must not fire the callback.
    player->play();
    EXPECT_EQ(starts, 1) << "play while playing";
    player->pause();
    EXPECT_EQ(starts, 1) << "pause";
    auto* view = dynamic_cast<media::MovieView*>(player->view().get());
    ASSERT_TRUE(view);
    // The button resumes from pause, which is the second start.
    view->playPauseButton().sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(starts, 2) << "the embedded button";
    player->stop();
    // Playing again after stop counts as a third start.
    player->play();
    EXPECT_EQ(starts, 3) << "play after stop";
}

// Damaged or missing movies: the view stays black, the player says it failed or simply plays
// nothing, and nothing crashes.
TEST_F(MoviePlayerTest, ADamagedMovieLeavesABlackView) {
    auto bytes = fnd::readFile(m_movie);
    ASSERT_TRUE(bytes);
    testing_support::TempFolder dir;
    std::string scrambled = *bytes;
    // XORs every seventh byte, starting at byte 0, with 0x5A. The file keeps its length, but each
    // run of seven bytes has one byte changed.
    for (std::size_t i = 0; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    struct Case {
        const char* name;
        std::string content;
    };
    // The cases cover an empty file, plain text, damage spread through the file, a cut at 1024
    // bytes, and a file whose first 4096 bytes are zeroed while its length stays the same.
    const Case cases[] = {
        {"empty", ""},
        {"not a movie", "<html>no movie here</html>"},
        {"scrambled", scrambled},
        {"first kilobyte only", bytes->substr(0, 1024)},
        {"header torn out", std::string(4096, '\0') + bytes->substr(4096)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, named after the case, in the temporary folder.
        const fs::path file = dir.path() / (std::string(c.name) + ".mp4");
        ASSERT_TRUE(fnd::writeFileAtomically(file, c.content));
        auto player = make(file.string());
        player->play();
        advance(0.5);
        player->showCurrentFrame(std::chrono::milliseconds(2000));
        // For each damaged file, nothing may reach the screen: no bright pixel and no frame
        // counted.
        EXPECT_EQ(nonBlackPixels(player->view()->snapshot(1)), 0);
        EXPECT_EQ(player->framesShown(), 0u);
    }
    // A path where no file exists must end in the Failed load state. For the damaged files above,
    // failing and playing nothing are both accepted.
    auto missing = make((dir.path() / "nowhere.mp4").string());
    missing->play();
    EXPECT_EQ(missing->loadState(), MoviePlayer::LoadState::Failed);
    EXPECT_EQ(nonBlackPixels(missing->view()->snapshot(1)), 0);
}

TEST_F(MoviePlayerTest, TheFileGivesItsPicturesInOrderAndItsSound) {
    auto bytes = fnd::readFile(m_movie);
    ASSERT_TRUE(bytes);
    // Both decoders read from one shared in-memory copy of the file.
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    auto video = media::MovieVideoDecoder::open(shared);
    ASSERT_TRUE(video) << video.error().describe();
    int frames = 0;
    double last = -1;
    while (auto frame = (*video)->nextFrame()) {
        EXPECT_GT(frame->time, last);
        EXPECT_EQ(frame->width, 160);
        EXPECT_EQ(frame->height, 120);
        last = frame->time;
        ++frames;
    }
    // Two seconds at 15 pictures a second gives 30 frames. Each frame's time must be later than
    // the one before.
    EXPECT_EQ(frames, 30);
    // Running out of frames is a clean end, not a failure.
    EXPECT_FALSE((*video)->failed());
    ASSERT_TRUE((*video)->rewind());
    ASSERT_TRUE((*video)->nextFrame());

    auto sound = media::MovieAudioDecoder::open(shared);
    ASSERT_TRUE(sound) << sound.error().describe();
    EXPECT_EQ((*sound)->sampleRate(), 44100);
    EXPECT_EQ((*sound)->channels(), 1);
    std::vector<float> out(4096);
    std::int64_t total = 0;
    float loudest = 0;
    // read returns how many frames it wrote, at most the buffer size, and zero ends the loop. The
    // sound is mono, so frames and samples are the same count here.
    while (std::size_t n = (*sound)->read(out.data(), out.size())) {
        total += std::int64_t(n);
        for (std::size_t i = 0; i < n; ++i)
            loudest = std::max(loudest, std::abs(out[i]));
    }
    EXPECT_NEAR(double(total) / 44100, 2.0, 0.1);
    // A peak above 0.1 shows the 440 Hz tone came through rather than silence.
    EXPECT_GT(loudest, 0.1f);
    EXPECT_TRUE((*sound)->atEnd());
    // 22050 is half a second at 44100 Hz. Seeking there clears atEnd.
    ASSERT_TRUE((*sound)->seek(22050));
    EXPECT_EQ((*sound)->tell(), 22050);
    EXPECT_FALSE((*sound)->atEnd());

    // A movie made without sound has no audio track, so opening an audio decoder on it fails.
    auto silent = media::MovieAudioDecoder::open(
        std::make_shared<const std::string>(*fnd::readFile(media_test::testMovie(1.0, false))));
    EXPECT_FALSE(silent);
}

} // namespace
