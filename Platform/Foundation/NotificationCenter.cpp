// Notification delivery: a post takes a snapshot of the matching registrations under the lock and
// calls them without it, so observers may post, add or remove observers while being delivered.
#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace fnd {

namespace {

// One observer's registration; its own mutex guards removed and delivering, which post and
// Registry::remove use to pass control between a running delivery and a removal.
struct Registration {
    std::string name;
    const void* object = nullptr;
    std::function<void(const Notification&)> fn;

    std::mutex mutex;
    std::condition_variable cv;
    bool removed = false;
    std::vector<std::thread::id> delivering; // one entry per delivery in progress

    // An empty name or a null object acts as a wildcard: ("", nullptr) matches every notification,
    // while ("A", p) matches only name "A" sent by p.
    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (object == nullptr || object == n.object);
    }
};

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations;

    // Erasing first keeps later posts from putting it in their snapshot; setting removed under the
    // registration's mutex stops posts that already hold it, because post checks the flag under
    // that mutex before starting; the wait then leaves only deliveries on this thread unfinished.
    void remove(const std::shared_ptr<Registration>& reg) {
        {
            std::lock_guard lock(mutex);
            std::erase(registrations, reg);
        }
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(reg->mutex);
        reg->removed = true;
        reg->cv.wait(lock, [&] {
            return std::all_of(reg->delivering.begin(), reg->delivering.end(),
                               [&](auto id) { return id == self; });
        });
    }
};

class Token final : public ObserverToken {
public:
    Token(std::weak_ptr<Registry> center, std::shared_ptr<Registration> reg)
        : m_center(std::move(center)), m_reg(std::move(reg)) {}
    // With the center gone only the flag is set, and nothing is waited for.
    ~Token() override {
        if (auto center = m_center.lock()) {
            center->remove(m_reg);
        } else {
            std::lock_guard lock(m_reg->mutex);
            m_reg->removed = true;
        }
    }

private:
    std::weak_ptr<Registry> m_center;
    std::shared_ptr<Registration> m_reg;
};

} // namespace

struct NotificationCenter::Impl : Registry {};

NotificationCenter::NotificationCenter() : m_impl(std::make_shared<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter; // tokens may be destroyed during exit
    return *center;
}

// Appending keeps registrations in the order they were added, and post walks its snapshot in that
// order.
std::unique_ptr<ObserverToken> NotificationCenter::addObserver(std::string name, const void* object,
                                                               std::function<void(const Notification&)> fn) {
    auto reg = std::make_shared<Registration>();
    reg->name = std::move(name);
    reg->object = object;
    reg->fn = std::move(fn);
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->registrations.push_back(reg);
    }
    // The token keeps only a weak reference, so it does not keep the center's registry alive.
    return std::make_unique<Token>(m_impl, std::move(reg));
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(m_impl->mutex);
        for (const auto& reg : m_impl->registrations) {
            if (reg->matches(n)) targets.push_back(reg);
        }
    }
    const auto self = std::this_thread::get_id();
    for (const auto& reg : targets) {
        {
            std::lock_guard lock(reg->mutex);
            // A registration removed after the snapshot was taken, or one given an empty function,
            // is skipped.
            if (reg->removed || !reg->fn) continue;
            // Recorded before the lock is released, so a remover that sets removed after this
            // point waits for the delivery.
            reg->delivering.push_back(self);
        }
        // The guard also runs if fn throws; it erases one entry for this thread, so nested posts
        // on the same thread each clear their own, and then it wakes any waiting remover.
        struct Done {
            Registration& reg;
            std::thread::id self;
            ~Done() {
                std::lock_guard lock(reg.mutex);
                reg.delivering.erase(std::find(reg.delivering.begin(), reg.delivering.end(), self));
                reg.cv.notify_all();
            }
        } done{*reg, self};
        reg->fn(n);
    }
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
    Notification n;
    n.name = std::move(name);
    n.object = object;
    n.userInfo = std::move(userInfo);
    post(n);
}

// Empties the list and marks every registration removed so that no further delivery starts, but
// unlike Registry::remove it waits for none already running.
void NotificationCenter::removeAll() {
    std::vector<std::shared_ptr<Registration>> all;
    {
        std::lock_guard lock(m_impl->mutex);
        all.swap(m_impl->registrations);
    }
    for (const auto& reg : all) {
        std::lock_guard lock(reg->mutex);
        reg->removed = true;
    }
}

} // namespace fnd
