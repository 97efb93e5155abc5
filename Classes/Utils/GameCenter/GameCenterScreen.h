// GameCenterScreen: the Game Center achievements or leaderboard screen that the profile presents
// when Game Center is available and a player is logged in. This platform has no Game Center of
// its own, so the screen is a plain page with its title and a "Done" button; like the platform's,
// it does not close itself but tells its delegate that the user is done, and the presenter
// dismisses it. Main thread only; held by its presenter while shown.
#pragma once

#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

namespace ui {
class Button;
}

enum class GameCenterScreenKind { Achievements = 0, Leaderboard = 1 };

class GameCenterScreen;

class GameCenterScreenDelegate {
public:
    virtual ~GameCenterScreenDelegate() = default;
    virtual void gameCenterScreenDidFinish(GameCenterScreen& /*screen*/) {}
};

class GameCenterScreen : public ui::ViewController {
public:
    // `category`: the leaderboard shown (empty for the achievements).
    explicit GameCenterScreen(GameCenterScreenKind kind, std::string category = {});

    GameCenterScreenKind kind() const { return m_kind; }
    const std::string& category() const { return m_category; }
    void setDelegate(std::weak_ptr<GameCenterScreenDelegate> delegate) { m_delegate = std::move(delegate); }
    // The user's "Done".
    void done();
    const std::shared_ptr<ui::Button>& doneButton() const { return m_doneButton; }

    void loadView() override;

private:
    GameCenterScreenKind m_kind;
    std::string m_category;
    std::weak_ptr<GameCenterScreenDelegate> m_delegate;
    std::shared_ptr<ui::Button> m_doneButton;
};
