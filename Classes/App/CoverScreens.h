// The two cover screens the application delegate shows on the first activation: the launch cover
// (StartupViewController) and the help pages (HelpViewController), with the delegates through which
// they say they are done. Main thread only; presented and owned by the window's root screen.
// The launch cover here opens and closes by itself after a short moment; the help pages are not
// part of this build yet, so shouldShow() answers NO and a presented help screen finishes at once.
#pragma once

#include "Platform/UI/ViewController.h"

#include <memory>

class HelpViewController;
class StartupViewController;

class HelpViewControllerDelegate {
public:
    virtual ~HelpViewControllerDelegate() = default;
    virtual void helpViewControllerDidFinish(HelpViewController& controller) = 0;
};

class StartupViewControllerDelegate {
public:
    virtual ~StartupViewControllerDelegate() = default;
    virtual void startupViewControllerDidFinish(StartupViewController& controller) = 0;
};

class StartupViewController : public ui::ViewController {
public:
    // Time from appearing to telling the delegate (the covers' delay and slide).
    static constexpr double kFinishDelay = 0.5;

    void setDelegate(std::weak_ptr<StartupViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<StartupViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    void viewDidAppear(bool animated) override;

private:
    std::weak_ptr<StartupViewControllerDelegate> m_delegate;
};

class HelpViewController : public ui::ViewController {
public:
    static bool shouldShow();

    void setCloseCoversAtStart(bool close) { m_closeCoversAtStart = close; }
    bool closeCoversAtStart() const { return m_closeCoversAtStart; }
    void setDelegate(std::weak_ptr<HelpViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<HelpViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    void viewDidAppear(bool animated) override;

private:
    bool m_closeCoversAtStart = false;
    std::weak_ptr<HelpViewControllerDelegate> m_delegate;
};
