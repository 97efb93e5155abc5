/*
 * Tests the audio player back ends against a generated 10-second mp3 tone on the test
 * environment's clock. It covers duration, seek clamping, position tracking while playing or
 * paused, and when and how often the end is reported at different rates. It also covers cancelling
 * or releasing before that report, truncated and unplayable files, back-end choice by capability,
 * and the mp3 decoder and stretching source beneath. Every player comes from make(), which
 * attaches the fixture's recording delegate, so tests read reports from m_delegate. Tests that
 * call advance() see reports delivered, while clock().advance alone leaves them queued until
 * runUntilIdle().
 */
#include "Platform/Media/AudioPlayer.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/AudioSource.h"
#include "Platform/Media/Capabilities.h"
#include "Platform/Media/Mp3Decoder.h"
#include "Platform/Media/PlaybackEngine.h"
#include "Platform/Testing/TestEnvironment.h"
#include "ToneFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using media::AudioPlayer;

// Selects which back end make() builds: Rate gives an AVPlayerWrapper, Memory an
// AVAudioPlayerWrapper.
enum class Kind { Rate, Memory };

const char* name(Kind kind) {
    // Only labels SCOPED_TRACE output, so a failure inside a loop over both kinds names the back
    // end.
    return kind == Kind::Rate ? "AVPlayerWrapper" : "AVAudioPlayerWrapper";
}

struct RecordingDelegate : media::AudioPlayerDelegate {
    // Each entry is the clock reading when a success report arrived, so a test can subtract its
    // own start time to get when the end was reported.
    std::vector<double> successTimes; // monotonic clock at each report
    int failures = 0;
    // Stays true only while every report so far, of either kind, came on the main thread; one
    // report from elsewhere makes it false for good.
    bool allOnMainThread = true;
    void audioPlayerDidFinishPlayingSuccessfully(AudioPlayer&) override {
        successTimes.push_back(fnd::clock().monotonic());
        allOnMainThread = allOnMainThread && fnd::isMainThread();
    }
    void audioPlayerDidFinishPlayingFailed(AudioPlayer&) override {
        ++failures;
        allOnMainThread = allOnMainThread && fnd::isMainThread();
    }
    // Counts both kinds, so a check for zero catches a stray failure report as well as an early
    // success.
    int reports() const { return static_cast<int>(successTimes.size()) + failures; }
};

class AudioPlayerTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        // The capability is a global flag that one test changes, so it is saved here and restored
        // in TearDown for the tests after it.
        m_hadRatePlayer = media::Capabilities::hasRatePlayer();
        m_tone = media_test::toneMp3(10.0);
        // ASSERT in SetUp stops the test when toneMp3 returns an empty path, so no test runs
        // without its tone.
        ASSERT_FALSE(m_tone.empty()) << "the test tone could not be encoded (is lame installed?)";
    }
    void TearDown() override { media::Capabilities::setHasRatePlayer(m_hadRatePlayer); }

    // Builds the wrapper class directly rather than through playerWithURL, so a test chooses the
    // back end whatever the capability flag says, then attaches the current delegate and prepares
    // the player.
    std::shared_ptr<AudioPlayer> make(Kind kind, const fs::path& file) {
        std::shared_ptr<AudioPlayer> player;
        if (kind == Kind::Rate) {
            player = std::make_shared<media::AVPlayerWrapper>(file);
        } else {
            player = std::make_shared<media::AVAudioPlayerWrapper>(file);
        }
        // Tests that replace m_delegate before calling make() give that player a fresh delegate
        // whose counts start at zero.
        player->setDelegate(m_delegate);
        player->prepareToPlay();
        return player;
    }

    fs::path m_tone;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    bool m_hadRatePlayer = false;
};

TEST_F(AudioPlayerTest, ToneHasItsDurationAndStartsPausedAtZero) {
    for (Kind kind : {Kind::Rate, Kind::Memory}) {
        SCOPED_TRACE(name(kind));
        auto player = make(kind, m_tone);
        // The 0.03 s tolerance, used throughout, is about 1323 samples at the tone's 44100 Hz.
        EXPECT_NEAR(player->duration(), 10.0, 0.03);
        EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
        EXPECT_FALSE(player->isPlaying());
    }
}

TEST_F(AudioPlayerTest, SeekReadsBack) {
    struct Case {
        double to;
        double expected;
    };
    // Seeks clamp to the range from 0 to the duration: 12.0 reads back as 10.0 and -3.0 as 0.0,
    // while 2.3456 only has to land within 0.03 of 2.346.
    const std::vector<Case> cases = {
        {5.0, 5.0}, {0.0, 0.0}, {9.5, 9.5}, {2.3456, 2.346}, {12.0, 10.0}, {-3.0, 0.0},
    };
    for (Kind kind : {Kind::Rate, Kind::Memory}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name(kind)) + " to " + std::to_string(c.to));
            auto player = make(kind, m_tone);
            player->setCurrentTime(c.to);
            EXPECT_NEAR(player->currentTime(), c.expected, 0.03);
        }
    }
}

// Seeks to 4.0 first, so the check proves the NaN left the earlier position in place instead of
// resetting it to zero.
TEST_F(AudioPlayerTest, SeekToNaNIsIgnored) {
    auto player = make(Kind::Rate, m_tone);
    player->setCurrentTime(4.0);
    player->setCurrentTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(player->currentTime(), 4.0, 0.03);
}

TEST_F(AudioPlayerTest, PositionFollowsTheClockWhilePlayingOnly) {
    for (Kind kind : {Kind::Rate, Kind::Memory}) {
        SCOPED_TRACE(name(kind));
        auto player = make(kind, m_tone);
        player->play();
        EXPECT_TRUE(player->isPlaying());
        advance(4.0);
        EXPECT_NEAR(player->currentTime(), 4.0, 0.03);
        player->pause();
        EXPECT_FALSE(player->isPlaying());
        advance(3.0);
        EXPECT_NEAR(player->currentTime(), 4.0, 0.03);
        player->play();
        advance(1.0);
        EXPECT_NEAR(player->currentTime(), 5.0, 0.03);
        player->setCurrentTime(1.0);
        advance(0.5);
        EXPECT_NEAR(player->currentTime(), 1.5, 0.03);
        EXPECT_EQ(m_delegate->reports(), 0);
    }
}

TEST_F(AudioPlayerTest, EndIsReportedOnTheMainThreadAtTheRateAdjustedTime) {
    struct Case {
        Kind kind;
        float rate;
        double end;
        double tolerance;
    };
    // The end falls at 10 s divided by the rate: 1.5 gives 6.67 and 0.5 gives 20.0. Stretched
    // rates get a wider tolerance of 0.2 s.
    const std::vector<Case> cases = {
        {Kind::Rate, 1.0f, 10.0, 0.03},   {Kind::Rate, 1.5f, 6.67, 0.2},  {Kind::Rate, 2.0f, 5.0, 0.2},
        {Kind::Rate, 0.5f, 20.0, 0.2},    {Kind::Rate, 0.0f, 10.0, 0.03}, // a stored 0 plays at normal speed
        {Kind::Memory, 1.5f, 10.0, 0.03}, // no speed control: the rate is only stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.kind)) + " at " + std::to_string(c.rate));
        m_delegate = std::make_shared<RecordingDelegate>();
        auto player = make(c.kind, m_tone);
        player->setRate(c.rate);
        const double start = clock().monotonic();
        player->play();
        // Stops just short of the expected end, then crosses it by the tolerance. For example, at
        // rate 2 it advances 4.8 s, checks that nothing was reported, then advances 0.4 s more to
        // reach 5.2 s.
        advance(c.end - c.tolerance);
        EXPECT_EQ(m_delegate->reports(), 0);
        EXPECT_TRUE(player->isPlaying());
        advance(2 * c.tolerance);
        ASSERT_EQ(m_delegate->successTimes.size(), 1u);
        EXPECT_NEAR(m_delegate->successTimes[0] - start, c.end, c.tolerance);
        EXPECT_TRUE(m_delegate->allOnMainThread);
        EXPECT_FALSE(player->isPlaying());
        // The position is in media time, so it reads the file's 10 s end whatever the rate was.
        EXPECT_NEAR(player->currentTime(), 10.0, 0.03);
        // Another 5 s with no new report shows the end is reported once.
        advance(5.0);
        EXPECT_EQ(m_delegate->reports(), 1);
    }
}

TEST_F(AudioPlayerTest, EndIsNeverReportedInsideACallOfTheOwner) {
    auto player = make(Kind::Rate, m_tone);
    player->play();
    // Moves only the clock, with no run loop turn, so the check below sees the end found but not
    // yet reported.
    clock().advance(11.0);
    // Reading the state finds the end, but the report waits for the run loop.
    EXPECT_NEAR(player->currentTime(), 10.0, 0.03);
    EXPECT_EQ(m_delegate->reports(), 0);
    runUntilIdle();
    EXPECT_EQ(m_delegate->successTimes.size(), 1u);
}

// Traced: 2 s at rate 1 reaches 2.0. The next 2 s at rate 2 cover 4 s of media, giving 6.0. The
// remaining 4 s of media take 2 s, so 2.2 s more crosses the end.
TEST_F(AudioPlayerTest, RateChangeWhilePlayingCarriesOnFromThePosition) {
    auto player = make(Kind::Rate, m_tone);
    player->play();
    advance(2.0);
    player->setRate(2.0f);
    EXPECT_NEAR(player->currentTime(), 2.0, 0.03);
    advance(2.0);
    EXPECT_NEAR(player->currentTime(), 6.0, 0.1);
    EXPECT_FLOAT_EQ(player->rate(), 2.0f);
    advance(2.2);
    EXPECT_EQ(m_delegate->successTimes.size(), 1u);
}

// Setting rate 2 while paused means 1 s of play covers 2 s of media.
TEST_F(AudioPlayerTest, RateSetWhilePausedTakesEffectAtPlay) {
    auto player = make(Kind::Rate, m_tone);
    player->setRate(2.0f);
    player->play();
    advance(1.0);
    EXPECT_NEAR(player->currentTime(), 2.0, 0.1);
}

// The clock passes the end without a run loop turn, so the report is posted but not delivered.
// Seeking back to 2.0 must drop it, and only reaching 10 s again, after 8 s more, gives the single
// report.
TEST_F(AudioPlayerTest, SeekBackBeforeTheReportArrivesCancelsIt) {
    auto player = make(Kind::Rate, m_tone);
    player->play();
    clock().advance(10.5);
    EXPECT_TRUE(player->isPlaying()); // the end is found and its report posted
    player->setCurrentTime(2.0);
    runUntilIdle();
    EXPECT_EQ(m_delegate->reports(), 0);
    EXPECT_TRUE(player->isPlaying());
    advance(8.0);
    EXPECT_EQ(m_delegate->successTimes.size(), 1u);
}

// The report is already posted when the player is dropped, and neither the queued report nor later
// time may reach the delegate.
TEST_F(AudioPlayerTest, ReleasedPlayerReportsNothing) {
    for (Kind kind : {Kind::Rate, Kind::Memory}) {
        SCOPED_TRACE(name(kind));
        auto player = make(kind, m_tone);
        player->play();
        clock().advance(10.5);
        EXPECT_TRUE(player->isPlaying());
        player.reset();
        runUntilIdle();
        advance(1.0);
        EXPECT_EQ(m_delegate->reports(), 0);
    }
}

// Cutting the file to half its bytes leaves about 5 s of sound, which must play and then be
// reported once, at about 5.2 s.
TEST_F(AudioPlayerTest, PartialDownloadPlaysWhatIsThere) {
    const fs::path half = home() / "half.mp3";
    fs::copy_file(m_tone, half);
    fs::resize_file(half, fs::file_size(m_tone) / 2);
    for (Kind kind : {Kind::Rate, Kind::Memory}) {
        SCOPED_TRACE(name(kind));
        m_delegate = std::make_shared<RecordingDelegate>();
        auto player = make(kind, half);
        EXPECT_NEAR(player->duration(), 5.0, 0.1);
        player->play();
        advance(5.2);
        EXPECT_EQ(m_delegate->reports(), 1);
    }
}

// Each case must give an exact duration of zero rather than NaN, refuse to play, and ignore seeks.
// It must report neither success nor failure.
TEST_F(AudioPlayerTest, UnplayableFilesHaveNoDurationAndDoNotPlay) {
    struct Case {
        const char* what;
        std::string content;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"missing", "", false},
        {"empty", "", true},
        {"text", "this is not audio\n", true},
        {"head only", "", true}, // filled below with the first 100 bytes of the tone
    };
    std::string head;
    {
        auto bytes = fnd::readFile(m_tone);
        ASSERT_TRUE(bytes.has_value());
        head = bytes->substr(0, 100);
    }
    for (Kind kind : {Kind::Rate, Kind::Memory}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name(kind)) + " " + c.what);
            const fs::path file = home() / (std::string(c.what) + ".mp3");
            if (c.exists) {
                // The head-only case takes its bytes from head, read below, because the table
                // cannot hold them.
                const std::string content = std::string(c.what) == "head only" ? head : c.content;
                ASSERT_TRUE(fnd::writeFileAtomically(file, content).has_value());
            }
            auto player = make(kind, file);
            EXPECT_EQ(player->duration(), 0.0);
            EXPECT_FALSE(std::isnan(player->duration()));
            player->play();
            EXPECT_FALSE(player->isPlaying());
            player->setCurrentTime(3.0);
            advance(2.0);
            EXPECT_EQ(player->currentTime(), 0.0);
            EXPECT_EQ(m_delegate->reports(), 0);
        }
    }
}

TEST_F(AudioPlayerTest, BackEndFollowsTheRatePlayerCapability) {
    struct Case {
        bool hasRatePlayer;
        bool expectRateWrapper;
    };
    // playerWithURL must return the rate-capable wrapper exactly when the capability is set, and
    // the other wrapper otherwise; the two dynamic_casts check both sides.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        media::Capabilities::setHasRatePlayer(c.hasRatePlayer);
        EXPECT_EQ(media::Capabilities::hasRatePlayer(), c.hasRatePlayer);
        auto player = AudioPlayer::playerWithURL(m_tone);
        ASSERT_TRUE(player);
        EXPECT_EQ(dynamic_cast<media::AVPlayerWrapper*>(player.get()) != nullptr, c.expectRateWrapper);
        EXPECT_EQ(dynamic_cast<media::AVAudioPlayerWrapper*>(player.get()) != nullptr, !c.expectRateWrapper);
    }
}

// Built without make(), so prepareToPlay has not run. Until it does, duration is zero and play
// does not start.
TEST_F(AudioPlayerTest, RatePlayerHasNoItemBeforePrepare) {
    media::AVPlayerWrapper player(m_tone);
    EXPECT_EQ(player.duration(), 0.0);
    player.play();
    EXPECT_FALSE(player.isPlaying());
    player.prepareToPlay();
    EXPECT_NEAR(player.duration(), 10.0, 0.03);
}

// The base class keeps only the rate, which starts at 1.0 and reads back what was set. Play and
// seek have no effect.
TEST_F(AudioPlayerTest, BaseInterfaceDoesNothingButStoreTheRate) {
    AudioPlayer base;
    base.play();
    base.setCurrentTime(3.0);
    EXPECT_FALSE(base.isPlaying());
    EXPECT_EQ(base.currentTime(), 0.0);
    EXPECT_EQ(base.duration(), 0.0);
    EXPECT_FLOAT_EQ(base.rate(), 1.0f);
    base.setRate(1.5f);
    EXPECT_FLOAT_EQ(base.rate(), 1.5f);
}

// Under the test environment's clock, the engine picks the Null output kind.
TEST_F(AudioPlayerTest, ManualClockSelectsTheNullOutput) {
    auto decoder = media::Mp3Decoder::openFile(m_tone);
    ASSERT_TRUE(decoder.has_value());
    auto engine =
        media::PlaybackEngine::create(std::make_unique<media::AudioSource>(std::move(*decoder), true));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->output(), media::OutputKind::Null);
}

// --- decoding ---

std::vector<float> decodeAll(media::Mp3Decoder& d) {
    // The buffer is sized from the reported length in samples. read() counts frames, so the index
    // moves by got times the channel count, and the loop stops early when read returns 0. The
    // final resize trims to what was actually decoded.
    std::vector<float> all(static_cast<std::size_t>(d.lengthFrames() * d.channels()));
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t got = d.read(all.data() + at, 4096);
        if (got == 0) break;
        at += got * static_cast<std::size_t>(d.channels());
    }
    all.resize(at);
    return all;
}

TEST_F(AudioPlayerTest, DecoderSeeksToTheExactSample) {
    auto decoder = media::Mp3Decoder::openFile(m_tone);
    ASSERT_TRUE(decoder.has_value());
    auto& d = **decoder;
    // With one channel a frame index equals a sample index, so the offsets below address all[]
    // directly.
    ASSERT_EQ(d.channels(), 1);
    const std::vector<float> all = decodeAll(d);
    ASSERT_EQ(static_cast<std::int64_t>(all.size()), d.lengthFrames());
    for (std::int64_t frame :
         {std::int64_t(0), std::int64_t(1), std::int64_t(220500), std::int64_t(440000)}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(d.seek(frame).has_value());
        std::vector<float> piece(500);
        const std::size_t got = d.read(piece.data(), piece.size());
        // Near the end fewer than 500 frames may remain, so the expected count is the smaller of
        // 500 and the frames left.
        ASSERT_EQ(got, std::min<std::size_t>(500, all.size() - static_cast<std::size_t>(frame)));
        EXPECT_EQ(d.tell(), frame + static_cast<std::int64_t>(got));
        // Decoding restarts with fresh filter state, so values may differ in the last bits; one
        // sample of misalignment would differ by about 0.03 on this tone.
        for (std::size_t i = 0; i < got; ++i)
            ASSERT_NEAR(piece[i], all[static_cast<std::size_t>(frame) + i], 1e-3);
    }
}

TEST_F(AudioPlayerTest, DecodingFromMemoryMatchesTheFile) {
    auto fromFile = media::Mp3Decoder::openFile(m_tone);
    auto bytes = fnd::readFile(m_tone);
    ASSERT_TRUE(fromFile.has_value() && bytes.has_value());
    auto fromMemory = media::Mp3Decoder::openMemory(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    ASSERT_TRUE(fromMemory.has_value());
    EXPECT_EQ((*fromMemory)->lengthFrames(), (*fromFile)->lengthFrames());
    // The tone is expected at 44100 Hz, and the samples must match the file-based decode exactly.
    EXPECT_EQ((*fromMemory)->sampleRate(), 44100);
    EXPECT_EQ(decodeAll(**fromMemory), decodeAll(**fromFile));
}

TEST_F(AudioPlayerTest, DecoderErrorsAreValuesNotCrashes) {
    EXPECT_FALSE(media::Mp3Decoder::openFile(home() / "nothing.mp3").has_value());
    EXPECT_FALSE(media::Mp3Decoder::openMemory({}).has_value());
    // A buffer holding only the start of an ID3 tag must be refused as a value, just like the
    // missing file and the empty buffer.
    EXPECT_FALSE(media::Mp3Decoder::openMemory({'I', 'D', '3', 0, 0}).has_value());
}

TEST_F(AudioPlayerTest, StretchedOutputHasTheRateAdjustedLength) {
    struct Case {
        double rate;
        std::int64_t frames;
    };
    // Length scales as 441000 frames divided by the rate. Rate 3.0 is clamped to 2.0, so it gives
    // the same 220500 as rate 2.0.
    for (const Case c : {Case{1.0, 441000}, Case{1.5, 294000}, Case{2.0, 220500}, Case{0.5, 882000},
                         Case{3.0, 220500} /* clamped to 2 */}) {
        SCOPED_TRACE(c.rate);
        auto decoder = media::Mp3Decoder::openFile(m_tone);
        ASSERT_TRUE(decoder.has_value());
        media::AudioSource source(std::move(*decoder), true);
        source.setRate(c.rate);
        std::vector<float> buffer(4096);
        std::int64_t total = 0;
        // render returns 0 once the source is exhausted, which ends the loop.
        while (const std::size_t n = source.render(buffer.data(), buffer.size()))
            total += static_cast<std::int64_t>(n);
        // The tolerance is 1% of a second's frames, 441.
        EXPECT_NEAR(static_cast<double>(total), static_cast<double>(c.frames), 0.01 * 44100);
        EXPECT_TRUE(source.atEnd());
        EXPECT_NEAR(source.position(), 10.0, 0.03);
    }
}

} // namespace

namespace {

// Where a mark is heard: the first output frame from `from` on whose sound is loud.
std::int64_t markHeard(const std::vector<float>& all, std::int64_t from) {
    // A negative start is treated as 0. The result is -1 when no sample exceeds 0.1 in magnitude.
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); i < all.size(); ++i)
        if (std::fabs(all[i]) > 0.1f) return static_cast<std::int64_t>(i);
    return -1;
}

// Damage in the middle is skipped, and the rest still plays where it belongs: the time of the frames
// lost is played as silence, so a mark after the damage is heard when it is in the whole file
// (within one mp3 frame), the length stays, and a seek past the damage lands on the same time.
TEST_F(AudioPlayerTest, DamageInTheMiddleKeepsTime) {
    constexpr std::int64_t kFrame = 1152; // output frames of one mp3 frame
    struct Story {
        const char* name;
        std::size_t length;
        std::function<char(std::size_t)> byte;
    };
    // 16 KiB is about two seconds of this 64 kbit/s sound, far past mpg123's usual resync window.
    const Story stories[] = {
        {"zeros", 16384, [](std::size_t) { return '\0'; }},
        {"a run of text", 16384, [](std::size_t) { return 'x'; }},
        {"noise", 16384, [](std::size_t i) { return char((i * 2654435761u) >> 13); }},
        {"a short burst", 600, [](std::size_t) { return '\0'; }},
    };
    // Each damage story runs on a marked tone both with and without the information frame, since
    // either may change how length and seeking are worked out.
    for (bool infoFrame : {true, false}) {
        SCOPED_TRACE(infoFrame ? "with an information frame" : "without one");
        const fs::path file = media_test::markedMp3(10.0, 7.0, infoFrame);
        ASSERT_FALSE(file.empty());
        auto bytes = fnd::readFile(file);
        ASSERT_TRUE(bytes.has_value());
        auto intact = media::Mp3Decoder::openFile(file);
        ASSERT_TRUE(intact.has_value());
        const std::int64_t length = (*intact)->lengthFrames();
        const std::int64_t mark = markHeard(decodeAll(**intact), 0);
        // The mark in the intact decode must be within one mp3 frame of 7 s, which is 308700
        // frames.
        ASSERT_NEAR(double(mark), 7.0 * 44100, double(kFrame));

        for (const auto& s : stories) {
            SCOPED_TRACE(s.name);
            std::string damaged = *bytes;
            // The damage is written over the bytes in place, so the file's byte count is
            // unchanged.
            const std::size_t at = damaged.size() / 3; // about 3.3 s in, well before the mark
            for (std::size_t i = 0; i < s.length; ++i)
                damaged[at + i] = s.byte(i);
            auto decoder =
                media::Mp3Decoder::openMemory(std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
            ASSERT_TRUE(decoder.has_value());
            auto& d = **decoder;
            // Length must stay within one mp3 frame of the intact length, the decode must yield
            // exactly that many samples, and the decoder must not end in a failed state.
            EXPECT_NEAR(double(d.lengthFrames()), double(length), double(kFrame));
            const std::vector<float> all = decodeAll(d);
            EXPECT_EQ(static_cast<std::int64_t>(all.size()), d.lengthFrames());
            EXPECT_FALSE(d.failed());
            // The search starts at 6 s so that only the mark counts, not anything loud decoded
            // from the damaged region.
            EXPECT_NEAR(double(markHeard(all, 6 * 44100)), double(mark), double(kFrame));

            // The seek lands 4410 frames (0.1 s) before the mark and reads 8820 frames, so the
            // mark should be heard 4410 frames into the piece if the seek kept time.
            const std::int64_t before = mark - 4410;
            ASSERT_TRUE(d.seek(before));
            std::vector<float> piece(8820);
            piece.resize(d.read(piece.data(), piece.size()));
            EXPECT_EQ(d.tell(), before + static_cast<std::int64_t>(piece.size()));
            EXPECT_NEAR(double(markHeard(piece, 0)), 4410.0, double(kFrame));
        }
    }
}

} // namespace
