/*
 * Checks the reader's three panels (the sentence menu, the more menu and the player bar) against a
 * fresh shared player and a loaded root controller in the test window. It covers their heights and
 * button tags in order, and which optional strips (brightness, speed) each panel has. It also
 * checks that every button reaches its callback, and how the bar's repeat, shuffle, speed and play
 * controls change the player and the pop-up text. One test draws all three panels to a picture.
 * The last renders a decoded tone at several rates to show that speed changes how fast the
 * recording is covered but not its pitch.
 */
#include "Classes/Reader/PlayerControlView.h"
#include "Classes/Reader/ReaderMoreView.h"
#include "Classes/Reader/SentenceActionView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/Capabilities.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/ViewController.h"
#include "tests/Media/ToneFile.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ReaderMenusTest : public UITest {
protected:
    // Resetting before taking the shared player gives each test its own player, so repeat, shuffle
    // and rate set by one test do not leak into the next; the destructor resets it again for the
    // same reason.
    ReaderMenusTest() {
        ZqMusicPlayer::resetSharedPlayer();
        player = ZqMusicPlayer::sharedPlayer();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        // Calling view() loads the root controller's view now, so it exists before a test adds
        // panels to it.
        root->view();
    }
    ~ReaderMenusTest() override { ZqMusicPlayer::resetSharedPlayer(); }

    // The message the pop-up shows after the main loop's next turn.
    std::string shownMessage() {
        runUntilIdle();
        auto alert = NonblockingAlertView::currentAlert();
        return alert ? alert->label()->text() : std::string();
    }

    std::shared_ptr<ZqMusicPlayer> player;
    std::shared_ptr<ui::ViewController> root;
};

TEST_F(ReaderMenusTest, MenusHaveTheirHeightsAndButtonsInOrder) {
    SentenceActionView sentence;
    EXPECT_EQ(sentence.frame().height(), 84);
    // Tags are gathered in the order buttons() returns them, so each expectation fixes the order
    // of the buttons as well as their set.
    std::vector<long> tags;
    for (const auto& b : sentence.buttons())
        tags.push_back(b->tag());
    EXPECT_EQ(tags, (std::vector<long>{500, 505, 501, 590}));

    ReaderMoreView plain(false);
    EXPECT_EQ(plain.frame().height(), 126);
    EXPECT_FALSE(plain.brightnessSlider());
    tags.clear();
    for (const auto& b : plain.buttons())
        tags.push_back(b->tag());
    EXPECT_EQ(tags, (std::vector<long>{504, 505, 503, 501, 502, 506, 507}));

    ReaderMoreView withBrightness(true);
    // With the brightness strip the panel is 37 points taller (163 against 126), and the extra
    // height goes above: the frame starts at y = -37 and the container is pushed down by 37 to
    // stay where it was.
    EXPECT_EQ(withBrightness.frame(), (gfx::Rect{0, -37, 320, 163}));
    EXPECT_EQ(withBrightness.containerView()->frame().origin.y, 37);
    ASSERT_TRUE(withBrightness.brightnessSlider());
    EXPECT_EQ(withBrightness.brightnessSlider()->frame(), (gfx::Rect{36, 0, 248, 38}));

    // The speed strip likewise adds 37 points (83 against 46); a bar with it starts transparent
    // until presented, and its slider runs from 5 to 20, which the speed tests read as ten times
    // the rate.
    PlayerControlView bar(player, false);
    EXPECT_EQ(bar.frame().height(), 46);
    EXPECT_FALSE(bar.speedSlider());
    PlayerControlView speedBar(player, true);
    EXPECT_EQ(speedBar.frame().height(), 83);
    EXPECT_EQ(speedBar.alpha(), 0);
    ASSERT_TRUE(speedBar.speedSlider());
    EXPECT_EQ(speedBar.speedSlider()->minimumValue, 5);
    EXPECT_EQ(speedBar.speedSlider()->maximumValue, 20);
}

TEST_F(ReaderMenusTest, TheSystemDecidesWhichStripsAreThere) {
    // The default-constructed panels read these globals; the saved values are put back at the end,
    // and EXPECT rather than ASSERT means a failed height check still reaches those lines.
    const std::string version = fnd::ProcessInfo::systemVersion();
    fnd::ProcessInfo::setSystemVersion("4.3");
    EXPECT_EQ(ReaderMoreView().frame().height(), 126);
    fnd::ProcessInfo::setSystemVersion("5.1");
    EXPECT_EQ(ReaderMoreView().frame().height(), 163);
    fnd::ProcessInfo::setSystemVersion(version);

    const bool had = media::Capabilities::hasRatePlayer();
    media::Capabilities::setHasRatePlayer(false);
    EXPECT_EQ(PlayerControlView().frame().height(), 46);
    media::Capabilities::setHasRatePlayer(true);
    EXPECT_EQ(PlayerControlView().frame().height(), 83);
    media::Capabilities::setHasRatePlayer(had);
}

TEST_F(ReaderMenusTest, ButtonsReachTheirActionsAndDisabledOnesAreDimmed) {
    ReaderMoreView more(false);
    std::vector<std::string> calls;
    more.addTargetForLinkButton([&] { calls.push_back("link"); });
    more.addtargetforTranslateButton([&] { calls.push_back("translate"); });
    more.addTargetForUnreadButton([&] { calls.push_back("unread"); });
    more.addTargetForFacebookButton([&] { calls.push_back("facebook"); });
    more.addTargetForShareButton([&] { calls.push_back("share"); });
    more.addTargetForSmallerFontButton([&] { calls.push_back("smaller"); });
    more.addTargetForBiggerFontButton([&] { calls.push_back("bigger"); });
    // Each button is fired by sending TouchUpInside to its inner control in layout order, so the
    // expected call list pairs each tag with the callback registered for it.
    for (long tag : {504, 505, 503, 501, 502, 506, 507})
        more.buttonWithTag(tag)->innerBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(calls, (std::vector<std::string>{"link", "translate", "unread", "facebook", "share", "smaller",
                                               "bigger"}));

    // A disabled button is both turned off and drawn at half opacity; enabling it again restores
    // full opacity.
    more.setEnableForLinkButton(false);
    EXPECT_FALSE(more.buttonWithTag(504)->innerBtn()->isEnabled());
    EXPECT_EQ(more.buttonWithTag(504)->alpha(), 0.5);
    more.setEnableForLinkButton(true);
    EXPECT_TRUE(more.buttonWithTag(504)->innerBtn()->isEnabled());
    EXPECT_EQ(more.buttonWithTag(504)->alpha(), 1.0);

    SentenceActionView sentence;
    calls.clear();
    sentence.addTargetForExDictButton([&] { calls.push_back("dict"); });
    sentence.addTargetForShareButton([&] { calls.push_back("share"); });
    sentence.addTargetForCopyButton([&] { calls.push_back("copy"); });
    sentence.addTargetForCloseButton([&] { calls.push_back("close"); });
    // The tags are fired in reverse layout order here, so the calls come out close, copy, share,
    // dict.
    for (long tag : {590, 501, 505, 500})
        sentence.buttonWithTag(tag)->innerBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "copy", "share", "dict"}));
}

TEST_F(ReaderMenusTest, BrightnessSliderSetsTheScreen) {
    ReaderMoreView more(true);
    more.brightnessSlider()->setValue(0.8);
    // Setting the value alone changes nothing; the ValueChanged event is what makes the panel
    // apply it to the main screen.
    more.brightnessSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_DOUBLE_EQ(ui::Screen::mainScreen().brightness(), 0.8);
}

TEST_F(ReaderMenusTest, RepeatGoesThroughTheFourModes) {
    player->setRepeatStatus(RepeatStatus::PlayOnce);
    PlayerControlView bar(player, false);
    EXPECT_TRUE(bar.repeatBtn()
                    ->imageForState(ui::ControlState::Normal)
                    .sharesPixelsWith(*gfx::Image::named("player_repeat_selected.png")));
    struct Step {
        RepeatStatus mode;
        const char* message;
        const char* image;
    };
    // Each touch moves one step along PlayOnce, RepeatPlaylist, PlayItemOnce, RepeatItem and back
    // to PlayOnce; each step checks the player's mode, the localised pop-up text and the button
    // image.
    const std::vector<Step> steps = {
        {RepeatStatus::RepeatPlaylist, "Repeat Playlist", "player_repeat_selected.png"},
        {RepeatStatus::PlayItemOnce, "Play Item Once", "player_repeat_one.png"},
        {RepeatStatus::RepeatItem, "Repeat Item", "player_repeat_one_selected.png"},
        {RepeatStatus::PlayOnce, "Play Once", "player_repeat.png"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.message);
        bar.repeatBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        EXPECT_EQ(player->repeatStatus(), s.mode);
        EXPECT_EQ(shownMessage(), fnd::L(s.message));
        EXPECT_TRUE(bar.repeatBtn()
                        ->imageForState(ui::ControlState::Normal)
                        .sharesPixelsWith(*gfx::Image::named(s.image)));
    }
    // After the full cycle the mode is PlayOnce again and the value stored in the defaults is 0.
    EXPECT_EQ(fnd::UserDefaults::standardUserDefaults().integerForKey(ZqMusicPlayer::kRepeatStatusKey), 0);
}

TEST_F(ReaderMenusTest, ShuffleFlipsAndSays) {
    player->setShuffled(false);
    PlayerControlView bar(player, false);
    // Each touch flips the player's flag, the button's selected state and the pop-up text
    // together.
    bar.shuffleBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(player->shuffled());
    EXPECT_TRUE(bar.shuffleBtn()->isSelected());
    EXPECT_EQ(shownMessage(), fnd::L("Shuffle On"));
    bar.shuffleBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(player->shuffled());
    EXPECT_FALSE(bar.shuffleBtn()->isSelected());
    EXPECT_EQ(shownMessage(), fnd::L("Shuffle Off"));
}

TEST_F(ReaderMenusTest, PresentingShowsTheStoredRateAndSlidesUp) {
    const bool had = media::Capabilities::hasRatePlayer();
    media::Capabilities::setHasRatePlayer(true);
    // The player takes its rate from the defaults when it is created, so the shared player is
    // rebuilt after storing 1.5.
    fnd::UserDefaults::standardUserDefaults().setDouble(ZqMusicPlayer::kPlayerRateKey, 1.5);
    ZqMusicPlayer::resetSharedPlayer();
    player = ZqMusicPlayer::sharedPlayer();
    ASSERT_FLOAT_EQ(player->rate(), 1.5f);
    PlayerControlView bar(player, true);
    bar.presentBottomMenuView();
    EXPECT_TRUE(bar.presented());
    // The slider shows ten times the rate, so 1.5 becomes 15.
    EXPECT_EQ(bar.speedSlider()->value(), 15);
    EXPECT_FALSE(bar.speedBubble()->isHidden());
    EXPECT_EQ(bar.speedLabel()->text(), "1.5x");
    // The bubble sits over the knob: the slider's left edge + 21 + (244 - 38) * 10 / 15.
    EXPECT_NEAR(bar.speedBubble()->center().x, 72 + 21 + 206.0 * 10 / 15, 1e-9);
    // Presenting slides the bar up by its own height and makes it opaque; hiding puts the identity
    // transform and an alpha of 0 back.
    EXPECT_EQ(bar.transform(), gfx::AffineTransform::translation(0, -83));
    EXPECT_EQ(bar.alpha(), 1);
    bar.hideBottomMenuView();
    EXPECT_FALSE(bar.presented());
    EXPECT_EQ(bar.transform(), gfx::AffineTransform::identity());
    EXPECT_EQ(bar.alpha(), 0);
    media::Capabilities::setHasRatePlayer(had);
}

TEST_F(ReaderMenusTest, DraggingTheSpeedSliderChangesTheRateOnceAStep) {
    player->setRate(1.0f);
    PlayerControlView bar(player, true);
    bar.presentBottomMenuView();
    struct Step {
        double value;
        float rate;
        const char* bubble;
    };
    // The rate is the slider value over ten, rounded to the nearest tenth: 10.4 and 10.49 stay at
    // 1.0, 10.5 and 10.6 give 1.1, 5.2 gives 0.5 and 20 gives 2.0.
    const std::vector<Step> steps = {{10.4, 1.0f, "1.0x"}, {10.49, 1.0f, "1.0x"}, {10.5, 1.1f, "1.1x"},
                                     {10.6, 1.1f, "1.1x"}, {5.2, 0.5f, "0.5x"},   {20, 2.0f, "2.0x"}};
    int changes = 0;
    float last = player->rate();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        bar.speedSlider()->setValue(s.value);
        bar.speedSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        EXPECT_FLOAT_EQ(player->rate(), s.rate);
        EXPECT_EQ(bar.speedLabel()->text(), s.bubble);
        // The slider itself is not snapped.
        EXPECT_EQ(bar.speedSlider()->value(), s.value);
        // Counting only changes from the previous step, the run 1.0, 1.0, 1.1, 1.1, 0.5, 2.0
        // changes three times.
        if (player->rate() != last) ++changes;
        last = player->rate();
    }
    EXPECT_EQ(changes, 3);
}

TEST_F(ReaderMenusTest, PlayButtonFollowsThePlayerState) {
    PlayerControlView bar(player, false);
    // true means playing, so the button offers pause; false puts the play image back.
    bar.setPlayerState(true);
    EXPECT_TRUE(bar.playBtn()
                    ->imageForState(ui::ControlState::Normal)
                    .sharesPixelsWith(*gfx::Image::named("reader_pause_btn.png")));
    bar.setPlayerState(false);
    EXPECT_TRUE(bar.playBtn()
                    ->imageForState(ui::ControlState::Normal)
                    .sharesPixelsWith(*gfx::Image::named("reader_play_btn.png")));
}

} // namespace

namespace {

// The three panels up at once over a grey page, for a person to look at (ui-test-output).
TEST_F(ReaderMenusTest, PanelsPicture) {
    auto page = root->view();
    page->setBackgroundColor(gfx::Color::gray(0.85));
    auto more = std::make_shared<ReaderMoreView>(true);
    more->setFrame({0, 200, 320, more->frame().height()});
    auto sentence = std::make_shared<SentenceActionView>();
    sentence->setFrame({0, 300, 320, sentence->frame().height()});
    // A rate of 1.3 gives the speed bubble a value to show in the picture.
    player->setRate(1.3f);
    auto bar = std::make_shared<PlayerControlView>(player, true);
    bar->setFrame({0, 480, 320, bar->frame().height()});
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{more, sentence, bar})
        page->addSubview(v);
    more->presentBottomMenuView();
    sentence->presentBottomMenuView();
    bar->presentBottomMenuView();
    // The 0.3 seconds let the three slide-in animations finish before the screenshot is written.
    advance(0.3);
    ASSERT_TRUE(ui::Window::writeScreenshotPNG(outputDir() / "reader-panels.png"));
}

} // namespace

#include "Platform/Media/AudioSource.h"
#include "Platform/Media/Mp3Decoder.h"

namespace {

// Rising zero crossings per second of the first channel.
double frequencyOf(const std::vector<float>& samples, int channels, int sampleRate) {
    // Samples are interleaved, so frame i's first-channel sample is at index i * channels; scaling
    // the rising crossings by sampleRate / frames gives cycles per second, for example 440
    // crossings in 44100 frames at 44100 Hz gives 440.
    std::size_t crossings = 0;
    const std::size_t frames = samples.size() / std::size_t(channels);
    for (std::size_t i = 1; i < frames; ++i)
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) ++crossings;
    return double(crossings) * sampleRate / double(frames);
}

// What the speed slider sets is what the listener hears: 1.5x covers a second and a half of the
// recording in each second of sound, and a 440 Hz tone stays at 440 Hz.
TEST_F(ReaderMenusTest, SpeedChangesTimeAndKeepsThePitch) {
    const auto tone = media_test::toneMp3(6, 440);
    ASSERT_FALSE(tone.empty());
    for (double rate : {1.0, 1.5, 0.5}) {
        SCOPED_TRACE(rate);
        // Each rate gets its own decoder and source, so positions do not carry over from one rate
        // to the next.
        auto decoder = media::Mp3Decoder::openFile(tone);
        ASSERT_TRUE(decoder);
        media::AudioSource source(std::move(*decoder), true);
        source.setRate(rate);
        const int sr = source.sampleRate(), ch = source.channels();
        std::vector<float> out(std::size_t(sr) * std::size_t(ch));
        // Skip the encoder's lead-in, then one second of sound.
        std::vector<float> lead(std::size_t(sr / 10) * std::size_t(ch));
        // sr / 10 frames is a tenth of a second; the position is read only after it, so the
        // measured advance covers just the one-second render.
        source.render(lead.data(), std::size_t(sr / 10));
        const double before = source.position();
        ASSERT_EQ(source.render(out.data(), std::size_t(sr)), std::size_t(sr));
        // One second of output at rate r should move the position by r seconds, within 0.05, while
        // the tone stays within 3% of 440 Hz.
        EXPECT_NEAR(source.position() - before, rate, 0.05);
        EXPECT_NEAR(frequencyOf(out, ch, sr), 440, 440 * 0.03);
    }
}

} // namespace
