// PlayerControlView: the reader's player bar. It drives the shared audio player directly: repeat
// mode, shuffle, previous, play/pause, next and, where the platform has the rate-capable player,
// the speed (0.5x to 2.0x in steps of 0.1) with a bubble showing the value over the slider's knob.
// It rises out from behind the reader's toolbar. Main thread only; created once, owned by the
// reader; it holds the player it drives.
#pragma once

#include "Classes/Reader/ZqMusicPlayer.h"
#include "Platform/UI/Controls.h"

#include <memory>

class PlayerControlView : public ui::View {
public:
    static constexpr double kWidth = 320;
    static constexpr double kSpeedStripHeight = 37;
    static constexpr double kButtonRowHeight = 46;
    static constexpr double kSlideDuration = 0.2;
    static constexpr long kSpeedSliderTag = 600;
    static constexpr long kSpeedBubbleTag = 601;
    static constexpr long kSpeedBubbleLabelTag = 602;
    static constexpr long kRepeatButtonTag = 501;
    static constexpr long kShuffleButtonTag = 502;

    // Drives the process's player.
    PlayerControlView();
    // Drives `player`; the speed strip is there when `speedControl` holds.
    PlayerControlView(std::shared_ptr<ZqMusicPlayer> player, bool speedControl);

    // The platform has the rate-capable player.
    static bool canControlSpeed();

    void presentBottomMenuView();
    void hideBottomMenuView();
    void toggleBottomMenuView();
    bool presented() const { return m_presented; }

    // The play button shows pause while playing.
    void setPlayerState(bool playing);

    // Button and slider actions.
    void repeat();
    void shuffle();
    void playOrPause();
    void next();
    void prev();
    void speedChanged(ui::Slider& slider);

    void setupRepeatButtonWithAlertView(bool showAlert);
    void setupShuffleButtonWithAlertView(bool showAlert);
    void setupSpeedBubble();

    const std::shared_ptr<ui::Button>& playBtn() const { return m_playBtn; }
    const std::shared_ptr<ui::Button>& repeatBtn() const { return m_repeatBtn; }
    const std::shared_ptr<ui::Button>& shuffleBtn() const { return m_shuffleBtn; }
    const std::shared_ptr<ui::Button>& prevBtn() const { return m_prevBtn; }
    const std::shared_ptr<ui::Button>& nextBtn() const { return m_nextBtn; }
    // Null without the speed strip.
    const std::shared_ptr<ui::Slider>& speedSlider() const { return m_speedSlider; }
    const std::shared_ptr<ui::ImageView>& speedBubble() const { return m_bubble; }
    const std::shared_ptr<ui::Label>& speedLabel() const { return m_bubbleLabel; }

private:
    void addSpeedStrip();
    std::shared_ptr<ui::Button> addRowButton(ui::View& row, double x, const char* image,
                                             void (PlayerControlView::*action)());

    std::shared_ptr<ZqMusicPlayer> m_player;
    std::shared_ptr<ui::Button> m_playBtn;
    std::shared_ptr<ui::Button> m_repeatBtn;
    std::shared_ptr<ui::Button> m_shuffleBtn;
    std::shared_ptr<ui::Button> m_prevBtn;
    std::shared_ptr<ui::Button> m_nextBtn;
    std::shared_ptr<ui::Slider> m_speedSlider;
    std::shared_ptr<ui::ImageView> m_bubble;
    std::shared_ptr<ui::Label> m_bubbleLabel;
    bool m_presented = false;
};
