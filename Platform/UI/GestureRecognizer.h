// Gesture recognisers: state machines fed with a view's touches before the view gets them —
// tap (taps and fingers required), long press (minimum duration, allowable movement), pan and
// swipe. A recogniser that recognises cancels the touches in its view (unless told not to), fails
// the recognisers it excludes, and can wait for another to fail. Timers read the run loop's clock.
// Main thread only; a view holds its recognisers (shared_ptr), a recogniser points back plainly.
#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
inline constexpr GestureState kGestureRecognized = GestureState::Ended;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& /*other*/) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action);
    void removeAllTargets() { m_actions.clear(); }
    GestureState state() const { return m_state; }
    View* view() const { return m_view; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return m_cancelsTouches; }
    void setCancelsTouchesInView(bool c) { m_cancelsTouches = c; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    // This recogniser recognises only once `other` has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the touches being tracked (the last one's place after they ended).
    gfx::Point locationInView(const View* view) const;
    gfx::Point locationOfTouch(std::size_t index, const View* view) const;
    std::size_t numberOfTouches() const { return m_touches.size(); }

    // --- fed by the window ---
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);
    // Ready for a new sequence: back to Possible when the last one is over.
    void prepareForNewSequence();
    bool isTracking(const Touch* t) const;

    // Used by View when the recogniser is added or removed.
    void setViewInternal(View* v);

protected:
    // Moves the state machine; recognition may wait for required failures, ask the delegate and
    // exclude other recognisers. Actions run on Began, Changed, Ended and Cancelled.
    void setState(GestureState s);
    // Clears the subclass's own tracking; called when returning to Possible.
    virtual void reset() {}
    // Subclass policy: a discrete recogniser (tap) goes Possible -> Ended in one step.
    void trackTouches(const TouchSet& touches);
    void untrackTouches(const TouchSet& touches);
    std::vector<std::shared_ptr<Touch>> m_touches;
    std::vector<std::shared_ptr<Touch>> m_sequence; // every touch since the last reset
    gfx::Point m_lastLocation;                      // window coordinates

private:
    void resetAll();
    void registerLive();
    void fireActions();
    void cancelTouchesInView();
    bool excludedByOthers();
    void excludeOthers();
    bool waitingForFailures() const;
    void requiredDidChange(GestureRecognizer& r);
    static std::vector<std::weak_ptr<GestureRecognizer>>& live();

    std::vector<Action> m_actions;
    GestureState m_state = GestureState::Possible;
    View* m_view = nullptr;
    bool m_enabled = true;
    bool m_cancelsTouches = true;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    std::vector<std::weak_ptr<GestureRecognizer>> m_requiredToFail;
    std::optional<GestureState> m_pending; // recognition waiting for a required failure
    bool m_registered = false;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    // A finger that moves further than this from where it came down is no tap.
    double allowableMovement = 10;
    // The next tap of a multiple tap must come down within this time.
    double maximumTapInterval = 0.35;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

protected:
    void reset() override;

private:
    void armTimeout();
    int m_taps = 0;
    int m_maxTouches = 0;
    gfx::Point m_start;
    std::shared_ptr<int> m_timer;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

protected:
    void reset() override;

private:
    gfx::Point m_start;
    std::shared_ptr<int> m_timer;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // Movement before the pan begins.
    double minimumMovement = 10;
    gfx::Point translationInView(const View* view) const;
    void setTranslation(gfx::Point t, const View* view);
    // Points per second over the last move.
    gfx::Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

protected:
    void reset() override;

private:
    gfx::Point m_start;  // window coordinates
    gfx::Point m_offset; // setTranslation's adjustment
    gfx::Point m_velocity;
    double m_lastTime = 0;
};

enum class SwipeDirection : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = unsigned(SwipeDirection::Right);
    double minimumDistance = 50;
    double maximumDuration = 0.5;

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

private:
    gfx::Point m_start;
    double m_startTime = 0;
};

} // namespace ui
