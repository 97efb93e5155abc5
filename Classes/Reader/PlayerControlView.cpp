/*
 * Builds the player bar as an optional speed strip above a clipped row of five buttons, and sends
 * each button and the slider straight to the held player. Before the bar slides in, presenting
 * reads the player's repeat status, shuffle flag and rate back into the buttons and slider, so
 * changes made elsewhere are shown. A button press changes the player, then refreshes its own
 * button and shows a short alert. Speed is kept as a whole-number slider step of ten times the
 * rate. The bubble over the knob is moved and relabelled from the slider on every change.
 */
#include "Classes/Reader/PlayerControlView.h"

#include "Classes/Reader/ReaderSliderLook.h"
#include "Classes/Views/BottomMenuView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Media/Capabilities.h"

#include <cmath>

namespace {

// Buttons are 40-point squares set 5 points below the top of the 46-point row. The slider runs
// from 5 to 20, which is 0.5x to 2.0x once divided by ten.
constexpr double kButtonSize = 40;
constexpr double kButtonTop = 5;
constexpr double kSpeedMinimum = 5;
constexpr double kSpeedMaximum = 20;

// A missing asset yields an empty image rather than no value, so every caller can set the result
// directly.
gfx::Image image(const std::string& name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

struct RepeatLook {
    const char* image;
    const char* message;
};
RepeatLook repeatLook(RepeatStatus status) {
    switch (status) {
    case RepeatStatus::PlayOnce:
        return {"player_repeat.png", "Play Once"};
    case RepeatStatus::RepeatPlaylist:
        return {"player_repeat_selected.png", "Repeat Playlist"};
    case RepeatStatus::PlayItemOnce:
        return {"player_repeat_one.png", "Play Item Once"};
    case RepeatStatus::RepeatItem:
        return {"player_repeat_one_selected.png", "Repeat Item"};
    }
    // Reached only by a value outside the four listed statuses, which falls back to the play-once
    // look.
    return {"player_repeat.png", "Play Once"};
}

// The slider's whole-number step: ten times the rate.
long speedStep(double value) {
    // lround rounds halves away from zero, so a rate of 1.25 gives 12.5 and then step 13.
    return std::lround(value);
}

} // namespace

PlayerControlView::PlayerControlView()
    : PlayerControlView(ZqMusicPlayer::sharedPlayer(), canControlSpeed()) {}

PlayerControlView::PlayerControlView(std::shared_ptr<ZqMusicPlayer> player, bool speedControl)
    : ui::View(gfx::Rect{0, 0, kWidth, 0}), m_player(std::move(player)) {
    setOpaque(false);
    double rowTop = 0;
    if (speedControl) {
        addSpeedStrip();
        // With the strip, the button row sits below it. Without the strip, the row starts at the
        // top and the view is only the row's height.
        rowTop = kSpeedStripHeight;
    }
    auto row = std::make_shared<ui::View>(gfx::Rect{0, rowTop, kWidth, kButtonRowHeight});
    row->setClipsToBounds(true);
    row->addSubview(readerImageViewAt("bottom_menu_bg.png", {0, 0}));
    m_repeatBtn = addRowButton(*row, 4, "player_repeat_selected.png", &PlayerControlView::repeat);
    m_repeatBtn->setTag(kRepeatButtonTag);
    m_prevBtn = addRowButton(*row, 80, "player_back_btn.png", &PlayerControlView::prev);
    m_playBtn = addRowButton(*row, 145, "reader_play_btn.png", &PlayerControlView::playOrPause);
    m_nextBtn = addRowButton(*row, 205, "player_forward_btn.png", &PlayerControlView::next);
    m_shuffleBtn = addRowButton(*row, 276, "player_shuffle.png", &PlayerControlView::shuffle);
    m_shuffleBtn->setImage(image("player_shuffle_selected.png"), ui::ControlState::Selected);
    m_shuffleBtn->setTag(kShuffleButtonTag);
    addSubview(row);

    // The height is the row's bottom: 46 without the speed strip, 37 + 46 = 83 with it. The bar
    // starts fully transparent.
    setFrame({0, 0, kWidth, row->frame().maxY()});
    setAlpha(0);
}

bool PlayerControlView::canControlSpeed() {
    return media::Capabilities::hasRatePlayer();
}

std::shared_ptr<ui::Button> PlayerControlView::addRowButton(ui::View& row, double x, const char* imageName,
                                                            void (PlayerControlView::*action)()) {
    auto button = std::make_shared<ui::Button>(gfx::Rect{x, kButtonTop, kButtonSize, kButtonSize});
    button->setImage(image(imageName));
    button->addTarget(
        ui::ControlEvent::TouchUpInside, [this, action](ui::Control&) { (this->*action)(); }, this);
    row.addSubview(button);
    return button;
}

void PlayerControlView::addSpeedStrip() {
    auto strip = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, kSpeedStripHeight});
    strip->setOpaque(false);
    strip->addSubview(readerStripBackground(kWidth, kSpeedStripHeight));

    m_bubble = std::make_shared<ui::ImageView>(image("player_speed_slider_bubble.png"));
    m_bubble->setTag(kSpeedBubbleTag);
    // Only the image's size matters here, because setupSpeedBubble replaces the x from the
    // slider's value.
    m_bubble->setFrame({{0, -30}, m_bubble->image().size()});
    m_bubble->setHidden(true);
    m_bubbleLabel = std::make_shared<ui::Label>();
    m_bubbleLabel->setTag(kSpeedBubbleLabelTag);
    m_bubbleLabel->setFont(gfx::Font::boldSystemFont(14));
    m_bubbleLabel->setTextColor(gfx::Color::white());
    m_bubbleLabel->setBackgroundColor(gfx::Color::clear());
    m_bubbleLabel->setOpaque(false);
    m_bubble->addSubview(m_bubbleLabel);

    auto speedLabel = std::make_shared<ui::Label>(gfx::Rect{12, 8, 60, 19});
    speedLabel->setText(fnd::L("Speed"));
    speedLabel->setFont(gfx::Font::boldSystemFont(14));
    speedLabel->setTextColor(gfx::Color::white());
    speedLabel->setBackgroundColor(gfx::Color::clear());
    speedLabel->setOpaque(false);
    strip->addSubview(speedLabel);

    m_speedSlider = makeReaderSlider({72, 0, 244, 38}, kSpeedMinimum, kSpeedMaximum);
    m_speedSlider->setTag(kSpeedSliderTag);
    m_speedSlider->addTarget(
        ui::ControlEvent::ValueChanged, [this](ui::Control& c) { speedChanged(static_cast<ui::Slider&>(c)); },
        this);
    strip->addSubview(m_speedSlider);
    // The bubble rises above the strip, over the slider's knob.
    strip->addSubview(m_bubble);
    addSubview(strip);
}

void PlayerControlView::presentBottomMenuView() {
    setupRepeatButtonWithAlertView(false);
    setupShuffleButtonWithAlertView(false);
    if (m_speedSlider) {
        // The knob starts on the player's rate rounded to a step, so a rate of 1.25 puts it at 13.
        m_speedSlider->setValue(double(speedStep(double(m_player->rate()) * 10)));
        setupSpeedBubble();
    }
    BottomMenuView::slidePanel(*this, true);
    m_presented = true;
}

void PlayerControlView::hideBottomMenuView() {
    BottomMenuView::slidePanel(*this, false);
    m_presented = false;
}

void PlayerControlView::toggleBottomMenuView() {
    if (m_presented)
        hideBottomMenuView();
    else
        presentBottomMenuView();
}

void PlayerControlView::setPlayerState(bool playing) {
    m_playBtn->setImage(image(playing ? "reader_pause_btn.png" : "reader_play_btn.png"));
}

void PlayerControlView::repeat() {
    // Cycles by underlying value with (value + 1) % 4, so the status with value 3 wraps to value
    // 0. The button is then refreshed with an alert naming the new status.
    const int next = (static_cast<int>(m_player->repeatStatus()) + 1) % 4;
    m_player->setRepeatStatus(static_cast<RepeatStatus>(next));
    setupRepeatButtonWithAlertView(true);
}

void PlayerControlView::shuffle() {
    m_player->setShuffled(!m_player->shuffled());
    setupShuffleButtonWithAlertView(true);
}

void PlayerControlView::playOrPause() {
    m_player->playOrPause();
}
void PlayerControlView::next() {
    m_player->next();
}
void PlayerControlView::prev() {
    m_player->prev();
}

void PlayerControlView::speedChanged(ui::Slider& slider) {
    const long step = speedStep(slider.value());
    // Only a change of step reaches the player. With the rate at 1.2, slider values from 11.5 up
    // to just under 12.5 all round to 12 and make no call. The bubble still follows every move.
    if (step != speedStep(double(m_player->rate()) * 10)) m_player->setRate(float(step) / 10.0f);
    setupSpeedBubble();
}

void PlayerControlView::setupRepeatButtonWithAlertView(bool showAlert) {
    const RepeatLook look = repeatLook(m_player->repeatStatus());
    m_repeatBtn->setImage(image(look.image));
    if (showAlert) NonblockingAlertView::showAlertViewWithMessage(fnd::L(look.message));
}

void PlayerControlView::setupShuffleButtonWithAlertView(bool showAlert) {
    const bool on = m_player->shuffled();
    m_shuffleBtn->setSelected(on);
    if (showAlert) NonblockingAlertView::showAlertViewWithMessage(fnd::L(on ? "Shuffle On" : "Shuffle Off"));
}

void PlayerControlView::setupSpeedBubble() {
    if (!m_speedSlider || !m_bubble) return;
    m_bubble->setHidden(false);
    const gfx::Rect s = m_speedSlider->frame();
    const double value = m_speedSlider->value();
    // Maps the slider value linearly onto x. With the slider frame at x 72 and width 244, value 5
    // gives 93, value 20 gives 299 and value 12.5 gives 196. Only the y of the bubble's current
    // centre is kept.
    const double x =
        s.minX() + 21 + (s.width() - 38) * (value - kSpeedMinimum) / (kSpeedMaximum - kSpeedMinimum);
    m_bubble->setCenter({x, m_bubble->center().y});
    // The label shows the rounded step, not the raw value, so a slider value of 12.6 reads 1.3x.
    m_bubbleLabel->setText(fnd::format("%.1fx", {double(speedStep(value)) * 0.1}));
    m_bubbleLabel->sizeToFit();
    const gfx::Rect b = m_bubble->bounds();
    // The label is centred 4 points above the bubble's middle.
    m_bubbleLabel->setCenter({b.midX(), b.midY() - 4});
}
