// NonblockingView: the base of the non-modal pop-ups — shown with a scale-and-fade animation,
// optionally hidden again after a display time, optionally removed from its superview once hidden.
// Main thread only; held by its superview (and whoever made it). Pending hides and animation
// completions hold the view weakly, so a pop-up freed mid-way leaves nothing behind.
#pragma once

#include "Platform/UI/View.h"

#include <memory>

class NonblockingView;

// Listener of a pop-up's showing and hiding; both calls are optional.
class NonblockingViewDelegate {
public:
    virtual ~NonblockingViewDelegate() = default;
    virtual void messageDidShow(NonblockingView& /*view*/, bool /*animated*/) {}
    virtual void messageDidHide(NonblockingView& /*view*/, bool /*animated*/) {}
};

class NonblockingView : public ui::View {
public:
    // Length of the show and hide animations.
    static constexpr double kAnimationDuration = 0.3;
    // The scale a pop-up grows from when it appears, and shrinks to when it goes.
    static constexpr double kShowFromScale = 2.0;
    static constexpr double kHideToScale = 0.1;

    explicit NonblockingView(const gfx::Rect& frame = gfx::Rect::zero());
    ~NonblockingView() override;

    // Shows a hidden view (a view already showing ignores the call). `seconds` below 0 means the
    // view's own autoCountHideTime; 0 means it stays until hidden.
    void showMessageView(bool animated, double seconds);
    // Hides the view, then tells the delegate, leaves the superview (autoRemoveFromSuperview) and
    // calls didHide().
    void hideMessageView(bool animated);
    // The target of the automatic hiding.
    void autoHideMessageView(bool animated) { hideMessageView(animated); }

    bool autoRemoveFromSuperview() const { return m_autoRemoveFromSuperview; }
    void setAutoRemoveFromSuperview(bool remove) { m_autoRemoveFromSuperview = remove; }
    std::shared_ptr<NonblockingViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<NonblockingViewDelegate> d) { m_delegate = std::move(d); }
    // The view's own display time (used for a negative time); 0 unless a subclass sets it.
    double autoCountHideTime() const { return m_autoCountHideTime; }
    void setAutoCountHideTime(double seconds) { m_autoCountHideTime = seconds; }
    // The display time in force for the current showing.
    double autoHideAfter() const { return m_autoHideAfter; }

protected:
    // Called after every hiding; subclasses hook in here.
    virtual void didHide() {}

private:
    void finishHiding(bool animated);
    void scheduleAutoHide(bool animated);

    bool m_autoRemoveFromSuperview = false;
    std::weak_ptr<NonblockingViewDelegate> m_delegate;
    double m_autoCountHideTime = 0;
    double m_autoHideAfter = 0;
    // Bumped by every show and hide: a completion of an animation that a later show or hide has
    // overtaken does nothing (the platform still runs it, with finished = false).
    unsigned m_generation = 0;
};
