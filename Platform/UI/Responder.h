// Responder, Touch and Event: the responder chain that touches and the first responder travel.
// A touch belongs to the view it began in for its whole life. Main thread only.
#pragma once

#include "Platform/Graphics/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
public:
    TouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }
    // The view the touch began in (hit-tested), and its window.
    View* view() const;
    Window* window() const { return m_window; }
    // Location in `view`'s coordinates (window coordinates when view is null).
    gfx::Point locationInView(const View* view) const;
    gfx::Point previousLocationInView(const View* view) const;
    gfx::Point locationInWindow() const { return m_location; }

    // Written by the window while dispatching.
    TouchPhase m_phase = TouchPhase::Began;
    int m_tapCount = 1;
    double m_timestamp = 0;
    std::weak_ptr<View> m_view;
    Window* m_window = nullptr;
    gfx::Point m_location;
    gfx::Point m_previous;
    std::vector<std::weak_ptr<GestureRecognizer>>
        m_recognizers;            // the gesture recognizers that see this touch
    bool m_viewCancelled = false; // a recogniser took the touch away from its view
    bool m_viewEnded = false;     // the view has had the touch's end (or cancel)
    bool m_keyboard = false;      // began on the keyboard, which keeps it from every view
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class EventType { Touches = 0, Motion = 1, RemoteControl = 2 };
enum class EventSubtype {
    None = 0,
    MotionShake = 1,
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
};

struct Event {
    EventType type = EventType::Touches;
    EventSubtype subtype = EventSubtype::None;
    double timestamp = 0;
    TouchSet allTouches;
};

class Responder {
public:
    virtual ~Responder();

    // The next link of the chain: a view's controller when it is a controller's root view, else
    // its superview; a controller's view's superview; a window's application (null here).
    virtual Responder* nextResponder() const { return nullptr; }

    // Unhandled touches travel up the chain.
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);
    // Unhandled remote-control events travel up the chain too; past its end they go to the
    // handler the application installs for every responder (empty: dropped).
    virtual void remoteControlReceived(const Event& event);
    static void setGlobalRemoteControlHandler(std::function<void(const Event&)> handler);
    virtual void motionEnded(const Event& event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // The window's first responder changes; focus gains and losses call the two hooks below.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* currentFirstResponder();

protected:
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

private:
    static Responder*& firstResponderSlot();
    static std::function<void(const Event&)>& globalRemoteControlHandler();
};

} // namespace ui
