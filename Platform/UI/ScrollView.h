// ScrollView: a view whose bounds origin (the content offset) moves over a larger content size —
// dragging through its own pan recogniser, rubber-band bounce, deceleration, paging, animated
// offsets and scroll-rect-to-visible, with the delegate calls of each phase. Scrolling animations
// run on a run-loop timer at 60 Hz, so delegates see every step and a manual clock drives them.
// Main thread only.
#pragma once

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

#include <memory>

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

class ScrollView : public View {
public:
    explicit ScrollView(const gfx::Rect& frame = gfx::Rect::zero());
    ~ScrollView() override;

    gfx::Size contentSize() const { return m_contentSize; }
    void setContentSize(gfx::Size s);
    gfx::Point contentOffset() const { return bounds().origin; }
    // Sets the offset as it stands (no clamping); animated moves take 0.3 s.
    void setContentOffset(gfx::Point p, bool animated = false);
    gfx::EdgeInsets contentInset() const { return m_inset; }
    // An offset the new insets leave out of range comes back within them (at once, or in the
    // caller's animation), unless a finger holds the content; a running motion is re-aimed.
    void setContentInset(gfx::EdgeInsets e);
    gfx::EdgeInsets scrollIndicatorInsets;

    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool scrollsToTop = true;
    bool directionalLockEnabled = false;
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e);

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    bool isTracking() const { return m_tracking; }
    // The smallest and largest offsets the content allows (insets included).
    gfx::Point minimumContentOffset() const;
    gfx::Point maximumContentOffset() const;

    // Scrolls the least needed to show the rect (content coordinates).
    void scrollRectToVisible(const gfx::Rect& rect, bool animated);
    // The status bar was tapped.
    void scrollToTop();
    // Stops any running scroll animation where it is.
    void stopScrolling();
    void flashScrollIndicators() {}

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return m_delegate.lock(); }
    PanGestureRecognizer& panGestureRecognizer() { return *m_pan; }

    void setBounds(const gfx::Rect& b) override;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    void didMoveToWindow() override;

protected:
    // The offset changed (drag, animation or code); the base tells the delegate.
    virtual void didScroll();

private:
    enum class Motion { None, Animation, Deceleration };
    void handlePan(PanGestureRecognizer& pan);
    void startMotion(gfx::Point target, double duration, Motion kind);
    void step();
    void motionFinished();
    gfx::Point clampOffset(gfx::Point p) const;
    gfx::Point rubberBand(gfx::Point p) const;
    bool canScrollX() const;
    bool canScrollY() const;

    gfx::Size m_contentSize;
    gfx::EdgeInsets m_inset;
    bool m_scrollEnabled = true;
    bool m_dragging = false;
    bool m_decelerating = false;
    bool m_tracking = false;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    gfx::Point m_dragStartOffset;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
    Motion m_motion = Motion::None;
    gfx::Point m_from, m_to;
    double m_motionStart = 0, m_motionDuration = 0;
    std::shared_ptr<int> m_timer;
    bool m_inSetBounds = false;
};

} // namespace ui
