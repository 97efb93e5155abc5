/*
 * Builds the Game Center page as a plain screen. The constructor sets a localized title by kind.
 * loadView adds a 44-point bar holding the centred title and a Done button. done() passes the tap
 * on to the delegate, which dismisses the screen.
 */
#include "Classes/Utils/GameCenter/GameCenterScreen.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/Font.h"
#include "Platform/UI/Control.h"

GameCenterScreen::GameCenterScreen(GameCenterScreenKind kind, std::string category)
    : m_kind(kind), m_category(std::move(category)) {
    setTitle(fnd::L(kind == GameCenterScreenKind::Achievements ? "profile.gamecenter.achievements"
                                                               : "profile.gamecenter.leaderboard"));
}

void GameCenterScreen::loadView() {
    ViewController::loadView();
    ui::View& root = *view();
    root.setBackgroundColor(gfx::Color::gray(0.93));
    // Laid out from the root width at load time; the autoresizing masks then stretch the bar and
    // heading and keep the button at the right edge.
    const double width = root.bounds().width();

    auto bar = std::make_shared<ui::View>(gfx::Rect(0, 0, width, 44));
    bar->setBackgroundColor(gfx::Color::rgb255(31, 58, 95));
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    // Inset 80 points on each side so the centred title clears the button; at width 320 the
    // heading spans 80–240 and the button 250–310.
    auto heading = std::make_shared<ui::Label>(gfx::Rect(80, 0, width - 160, 44));
    heading->setFont(gfx::Font::boldSystemFont(18));
    heading->setTextColor(gfx::Color::white());
    heading->setBackgroundColor(gfx::Color::clear());
    heading->setTextAlignment(text::TextAlignment::Center);
    heading->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    heading->setText(title());
    bar->addSubview(heading);

    m_doneButton =
        std::make_shared<ui::Button>(gfx::Rect(width - 70, 7, 60, 30), ui::ButtonType::RoundedRect);
    m_doneButton->setTitle(fnd::L("Done"));
    m_doneButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    // The button, owned by the screen, holds the screen only weakly, so there is no cycle; the
    // cast holds because weak_from_this comes from this GameCenterScreen.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    m_doneButton->addTarget(
        ui::ControlEvent::TouchUpInside,
        [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<GameCenterScreen>(weak.lock())) self->done();
        },
        this);
    bar->addSubview(m_doneButton);
    root.addSubview(bar);
}

void GameCenterScreen::done() {
    // Keeps the screen alive through the delegate call, which may dismiss it and release the
    // presenter's reference; the screen must already be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (auto delegate = m_delegate.lock()) delegate->gameCenterScreenDidFinish(*this);
}
