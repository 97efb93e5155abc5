/*
 * Exercises the NotificationCenter publish/subscribe hub. addObserver registers a callback
 * filtered by notification name and sender pointer and returns an ObserverToken held in a
 * unique_ptr. post delivers synchronously on the calling thread, and destroying the token
 * unregisters the callback. The tests pin down the filter rules and delivery order, what happens
 * when tokens are destroyed or posts are made from inside a callback, removal racing posts across
 * threads, and token lifetime against the center's.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using fnd::Notification;
using fnd::NotificationCenter;
using fnd::ObserverToken;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    // Only the addresses of these two ints matter: they act as two distinct sender identities for
    // the object filter.
    int senderA = 0, senderB = 0;
};

struct FilterCase {
    const char* name;
    const void* object;
    std::vector<std::string> expected; // "<name>/<sender>" of the notifications delivered
};

TEST_F(NotificationCenterTest, ObserversGetTheNamesAndSendersTheyAskedFor) {
    // An empty name matches every name, and a null object matches every sender, including posts
    // made with no sender. For example, the "" / &senderA row gets Changed/a and Other/a, but
    // neither the sender-b post nor the sender-less one.
    const std::vector<FilterCase> cases = {
        {"Changed", nullptr, {"Changed/a", "Changed/b", "Changed/-"}},
        {"Changed", &senderA, {"Changed/a"}},
        {"Changed", &senderB, {"Changed/b"}},
        {"", nullptr, {"Changed/a", "Changed/b", "Changed/-", "Other/a"}},
        {"", &senderA, {"Changed/a", "Other/a"}},
        {"Missing", nullptr, {}},
    };
    auto senderName = [&](const void* o) -> std::string {
        return o == &senderA ? "a" : o == &senderB ? "b" : "-";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "observing '" << c.name << "' from " << senderName(c.object));
        std::vector<std::string> got;
        // The token is declared after got, so it is destroyed first at the end of each iteration.
        // That removes this observer before the next case registers its own and before the
        // captured got goes away.
        auto token = center.addObserver(c.name, c.object, [&](const Notification& n) {
            got.push_back(n.name + "/" + senderName(n.object));
        });
        center.post("Changed", &senderA);
        center.post("Changed", &senderB);
        center.post("Changed");
        center.post("Other", &senderA);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(NotificationCenterTest, UserInfoAndOwningObjectReachTheObserver) {
    fnd::Dictionary seen;
    std::shared_ptr<void> object;
    auto token = center.addObserver("Loaded", nullptr, [&](const Notification& n) {
        seen = n.userInfo;
        // objectRef is a shared_ptr, so holding it shares ownership of the sender rather than
        // copying its address; the check below compares it with sender.
        object = n.objectRef;
    });
    auto sender = std::make_shared<int>(5);
    Notification n;
    n.name = "Loaded";
    n.object = sender.get();
    n.objectRef = sender;
    n.userInfo = {{"count", fnd::Value(3)}, {"word", fnd::Value("cat")}};
    center.post(n);
    ASSERT_TRUE(seen["count"].isInteger());
    EXPECT_EQ(seen["word"], fnd::Value("cat"));
    EXPECT_EQ(object, sender);
}

TEST_F(NotificationCenterTest, ObserversRunInTheOrderTheyWereAdded) {
    std::vector<int> order;
    auto t1 = center.addObserver("N", nullptr, [&](const Notification&) { order.push_back(1); });
    auto t2 = center.addObserver("N", nullptr, [&](const Notification&) { order.push_back(2); });
    auto t3 = center.addObserver("N", nullptr, [&](const Notification&) { order.push_back(3); });
    center.post("N");
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(NotificationCenterTest, DestroyingTheTokenRemovesTheObserver) {
    int calls = 0;
    auto token = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    center.post("N");
    token.reset();
    center.post("N");
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, TokenDestroyedDuringDeliveryStopsLaterDeliveries) {
    std::vector<std::string> calls;
    std::unique_ptr<ObserverToken> second;
    auto first = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        second.reset(); // removes an observer still waiting in this same delivery
    });
    // second is registered after first, so during the first post it is still waiting when first's
    // callback destroys its token. Both posts therefore record only first.
    second = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.post("N");
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
}

TEST_F(NotificationCenterTest, ObserverMayDestroyItsOwnTokenWhileBeingDelivered) {
    int calls = 0;
    std::unique_ptr<ObserverToken> token;
    auto keepsState = std::make_shared<int>(0);
    token = center.addObserver("N", nullptr, [&, keepsState](const Notification&) {
        ++calls;
        // Destroying its own token mid-callback must not free the running closure. The second post
        // then finds no observer, so calls stays 1.
        token.reset();
        ++*keepsState; // the callback's own captures are still alive here
    });
    center.post("N");
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*keepsState, 1);
}

TEST_F(NotificationCenterTest, ObserverMayPostAndAddObserversDuringDelivery) {
    std::vector<std::string> calls;
    std::unique_ptr<ObserverToken> late;
    auto outer = center.addObserver("Outer", nullptr, [&](const Notification&) {
        calls.push_back("outer");
        // The nested post is delivered at once inside this callback, so inner is recorded before
        // the outer delivery ends.
        center.post("Inner");
        // The guard adds the late observer only once; without it, every later Outer post would add
        // another.
        if (!late)
            late =
                center.addObserver("Outer", nullptr, [&](const Notification&) { calls.push_back("late"); });
    });
    auto inner = center.addObserver("Inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });
    center.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}))
        << "an observer added now waits for the next post";
    calls.clear();
    center.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "late"}));
}

TEST_F(NotificationCenterTest, DeliveryHappensOnThePostingThread) {
    std::thread::id deliveredOn;
    auto token = center.addObserver("N", nullptr,
                                    [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread worker([&] {
        poster = std::this_thread::get_id();
        center.post("N");
    });
    worker.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST_F(NotificationCenterTest, RemovalWaitsForADeliveryRunningOnAnotherThread) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    auto token = center.addObserver("N", nullptr, [&, released](const Notification&) {
        entered.set_value();
        released.wait();
        finished = true;
    });
    std::thread worker([&] { center.post("N"); });
    // Waiting here makes sure the callback is running on the worker before removal starts on a
    // third thread.
    entered.get_future().wait();
    std::thread remover([&] { token.reset(); });
    // The callback is released only after the remover has started, so the token's destructor can
    // meet a delivery still in progress.
    release.set_value();
    remover.join();
    EXPECT_TRUE(finished) << "the token's destructor returned only after the running callback finished";
    worker.join();
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndRemovalsNeverDeliverToARemovedObserver) {
    constexpr int kPosters = 4, kPosts = 2000;
    std::atomic<int> afterRemoval{0};
    std::atomic<bool> removed{false};
    auto stable = std::make_shared<std::atomic<int>>(0);
    // stable is captured by value, and every one of the 4 × 2000 = 8000 posts must reach it
    // exactly once.
    auto keep = center.addObserver("N", nullptr, [stable](const Notification&) { ++*stable; });
    auto doomed = center.addObserver("N", nullptr, [&](const Notification&) {
        if (removed) ++afterRemoval;
    });
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
        posters.emplace_back([&] {
            for (int j = 0; j < kPosts; ++j)
                center.post("N");
        });
    }
    std::vector<std::unique_ptr<ObserverToken>> churn;
    // Observers are added and removed while posters run. Every third iteration (i = 0, 3, …, 198)
    // removes the oldest, so 67 of the 200 go and 133 stay until the test ends.
    for (int i = 0; i < 200; ++i) {
        churn.push_back(center.addObserver("N", nullptr, [](const Notification&) {}));
        if (i % 3 == 0) churn.erase(churn.begin());
    }
    // The flag is set only after reset returns, so any call that sees it true is a delivery to an
    // observer whose removal had already completed.
    doomed.reset();
    removed = true;
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(afterRemoval, 0);
    EXPECT_EQ(*stable, kPosters * kPosts);
}

TEST_F(NotificationCenterTest, RemoveAllSilencesEveryObserverAndTokensStaySafeToDestroy) {
    int calls = 0;
    auto token = center.addObserver("", nullptr, [&](const Notification&) { ++calls; });
    center.removeAll();
    center.post("N");
    EXPECT_EQ(calls, 0);
    // The token must still be destroyable after removeAll has already dropped its observer.
    token.reset();
}

TEST(NotificationCenterLifetimeTest, TokenMayOutliveItsCenter) {
    std::unique_ptr<ObserverToken> token;
    {
        NotificationCenter local;
        token = local.addObserver("N", nullptr, [](const Notification&) {});
    }
    // The token is destroyed after its center has been destroyed, and this must still work.
    token.reset();
}

TEST(DefaultNotificationCenterTest, IsOneSharedCenter) {
    auto& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    int calls = 0;
    // A name used only by this test keeps other observers of the shared center from changing the
    // count.
    auto token =
        center.addObserver("DefaultCenterTestNotification", nullptr, [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("DefaultCenterTestNotification");
    EXPECT_EQ(calls, 1);
}

} // namespace
