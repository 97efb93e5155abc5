// ZqPerform: moving a call to the main thread, to a new background thread or to a later turn of
// the main run loop. Callable from any thread. A call is a callable with its arguments bound by
// value, so they stay alive until it has run; there is no end-of-list marker, every bound
// argument is passed (null ones too).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// Runs fn on the main thread at the main loop's next turn; with wait = true the caller blocks until
// it has run (called on the main thread, it then runs at once).
void performOnMainThread(std::function<void()> fn, bool wait);

// Runs fn on a new background thread.
void performInBackground(std::function<void()> fn);

// Runs fn on the main run loop after `delay` seconds (0: at the next turn, after the caller has
// returned). Nothing runs when target has died by then, or when the request was cancelled.
// Requests from any thread run on the main loop, the only loop that turns.
void performAfterDelay(std::weak_ptr<void> target, std::string key, double delay, std::function<void()> fn);

// Cancels target's pending requests made with `key`, or all of them.
void cancelPreviousPerformRequests(const void* target, const std::string& key);
void cancelPreviousPerformRequests(const void* target);

// An invocation of target's method with copies of args, kept until it runs. It does nothing when
// target has died, so a request outliving its object is harmless.
template <class Target, class Method, class... Args>
requires std::is_member_function_pointer_v<Method> std::function<void()>
invocationWithTarget(std::weak_ptr<Target> target, Method method, Args&&... args) {
    return [target = std::move(target), method,
            ... bound = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
        if (auto object = target.lock()) std::invoke(method, *object, bound...);
    };
}
