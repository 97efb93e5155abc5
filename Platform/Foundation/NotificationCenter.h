// NotificationCenter: named notifications with an optional object and user info.
// Observers are delivered synchronously on the posting thread (as the platform does), in the order
// they were added; an observer token removes its registration when destroyed. Thread-safe.
// Once a token's destructor returns its callback never starts again, and it waits for deliveries
// still running on other threads (not for one on its own thread: a callback may drop its token).
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <memory>
#include <string>

namespace fnd {

struct Notification {
    std::string name;
    const void* object = nullptr;    // identity of the sender (compare only)
    std::shared_ptr<void> objectRef; // optional owning reference for receivers that need the object
    Dictionary userInfo;
};

class ObserverToken {
public:
    virtual ~ObserverToken() = default;
};

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // object == nullptr observes every sender of that name; name empty observes every name.
    [[nodiscard]] std::unique_ptr<ObserverToken> addObserver(std::string name, const void* object,
                                                             std::function<void(const Notification&)> fn);
    void post(const Notification& n);
    void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});
    void removeAll(); // tests

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl; // shared with the tokens, which may outlive a local center
};

} // namespace fnd
