// StartupViewController: the launch cover. Shown over the tabs at a cold launch, it opens the two
// covers once it has appeared and then tells its delegate, which takes it away. Main thread only;
// presented and owned by the window's root screen.
#pragma once

#include "Classes/App/CoverScreens.h"
#include "Platform/UI/ViewController.h"

#include <memory>

class StartupViewController;

class StartupViewControllerDelegate {
public:
    virtual ~StartupViewControllerDelegate() = default;
    virtual void startupViewControllerDidFinish(StartupViewController& controller) = 0;
};

class StartupViewController : public ui::ViewController {
public:
    static constexpr double kOpenDelay = 0.2;
    static constexpr double kOpenDuration = 0.3;

    void setDelegate(std::weak_ptr<StartupViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<StartupViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    ui::ImageView* topCover() const { return m_covers.top.get(); }
    ui::ImageView* bottomCover() const { return m_covers.bottom.get(); }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

private:
    std::weak_ptr<StartupViewControllerDelegate> m_delegate;
    CoverViews m_covers;
    bool m_opening = false;
};
