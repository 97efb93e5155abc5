#include "Classes/App/StartupViewController.h"

#include "Platform/UI/Animation.h"

void StartupViewController::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(gfx::Color::black());
    m_covers = CoverViews::addTo(*view());
}

void StartupViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The covers open once: a screen that appears again (another screen came and went over it)
    // is already on its way out.
    if (m_opening || !m_covers.top) return;
    m_opening = true;
    view()->setBackgroundColor(gfx::Color::clear());
    const CoverViews covers = m_covers;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::animate(
        kOpenDuration, kOpenDelay, {}, [covers] { covers.moveOffScreen(); },
        [this, weak](bool) {
            if (!weak.lock()) return;
            if (auto d = delegate()) d->startupViewControllerDidFinish(*this);
        });
}

void StartupViewController::viewDidUnload() {
    m_covers = {};
    ui::ViewController::viewDidUnload();
}
