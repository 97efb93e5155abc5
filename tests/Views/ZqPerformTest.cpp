/*
 * Tests for the helpers that run work later or elsewhere. `performAfterDelay` queues a closure
 * under a target and a key string, and it does not run once the target is gone.
 * `cancelPreviousPerformRequests` drops queued requests by target, and optionally by key.
 * `invocationWithTarget` binds a weak target, a member function and owned arguments into a
 * callable. `performOnMainThread` and `performInBackground` move work between threads. Time on the
 * main loop moves only through the fixture's `runUntilIdle` and `advance`.
 */
#include "Classes/Views/ZqPerform.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class ZqPerformTest : public testing_support::AppTest {};

// A receiver whose operation takes several objects.
struct Receiver {
    std::vector<std::string> calls;
    // Records one string per call: the text, or "(null)" for an empty pointer, then "x" and the
    // count. For example, "word" with 2 gives "wordx2".
    void show(std::shared_ptr<std::string> text, int count) {
        calls.push_back((text ? *text : std::string("(null)")) + "x" + std::to_string(count));
    }
    // `ping` is const yet still counts, through the mutable field, so a binding to a `const
    // Receiver` can be checked.
    void ping() const { ++pings; }
    mutable int pings = 0;
};

TEST_F(ZqPerformTest, DelayedRequestRunsOnTheMainLoopAfterItsDelay) {
    auto receiver = std::make_shared<Receiver>();
    performAfterDelay(receiver, "show", 1.5,
                      invocationWithTarget(std::weak_ptr<Receiver>(receiver), &Receiver::show,
                                           std::make_shared<std::string>("word"), 2));
    // After 1.4 s, just short of the 1.5 s delay, nothing has run. The next 0.1 s reaches the
    // delay exactly, and the call runs once.
    runUntilIdle();
    advance(1.4);
    EXPECT_TRUE(receiver->calls.empty());
    advance(0.1);
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"wordx2"});
}

TEST_F(ZqPerformTest, NullArgumentsArePassedLikeAnyOther) {
    auto receiver = std::make_shared<Receiver>();
    auto call = invocationWithTarget(std::weak_ptr<Receiver>(receiver), &Receiver::show,
                                     std::shared_ptr<std::string>(), 7);
    call();
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"(null)x7"});
}

TEST_F(ZqPerformTest, InvocationKeepsItsArgumentsAndSkipsADeadTarget) {
    auto receiver = std::make_shared<Receiver>();
    auto text = std::make_shared<std::string>("kept");
    std::weak_ptr<std::string> weakText = text;
    auto call = invocationWithTarget(std::weak_ptr<Receiver>(receiver), &Receiver::show, text, 1);
    // The local pointer is dropped, but the invocation holds its own reference, so the string
    // outlives it and the later call still prints "kept".
    text.reset();
    EXPECT_FALSE(weakText.expired()) << "the invocation holds its arguments";
    call();
    EXPECT_EQ(receiver->calls, std::vector<std::string>{"keptx1"});

    // A weak pointer to a const target works with a const member function.
    auto constCall = invocationWithTarget(std::weak_ptr<const Receiver>(receiver), &Receiver::ping);
    constCall();
    EXPECT_EQ(receiver->pings, 1);
    receiver.reset();
    call();      // target gone: nothing happens
    constCall(); // likewise
}

TEST_F(ZqPerformTest, DelayedRequestOfADeadTargetDoesNotRun) {
    auto receiver = std::make_shared<Receiver>();
    bool ran = false;
    // The delay is zero, but the target is released before the loop runs. The queued request does
    // not keep it alive, and the closure is skipped.
    performAfterDelay(receiver, "k", 0, [&] { ran = true; });
    receiver.reset();
    advance(1);
    EXPECT_FALSE(ran);
}

TEST_F(ZqPerformTest, CancellingMatchesTargetAndKey) {
    auto a = std::make_shared<Receiver>(), b = std::make_shared<Receiver>();
    std::vector<std::string> ran;
    performAfterDelay(a, "changeMode", 1.0, [&] { ran.push_back("a.changeMode"); });
    performAfterDelay(a, "doCountDown", 1.0, [&] { ran.push_back("a.doCountDown"); });
    performAfterDelay(b, "changeMode", 1.0, [&] { ran.push_back("b.changeMode"); });
    // Only the request with both target `a` and key "changeMode" is dropped. `a`'s other key and
    // `b`'s same key still run.
    cancelPreviousPerformRequests(a.get(), "changeMode");
    advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"a.doCountDown", "b.changeMode"}));

    ran.clear();
    performAfterDelay(a, "x", 1.0, [&] { ran.push_back("a.x"); });
    performAfterDelay(a, "y", 1.0, [&] { ran.push_back("a.y"); });
    // Without a key, every pending request of `a` is dropped.
    cancelPreviousPerformRequests(a.get());
    advance(1);
    EXPECT_TRUE(ran.empty());
}

TEST_F(ZqPerformTest, ZeroDelayRunsAfterTheCallerReturns) {
    std::vector<int> order;
    auto self = std::make_shared<int>(0);
    // Even a zero delay is deferred: the closure runs only once the loop turns, after the caller
    // has pushed 1.
    performAfterDelay(self, "later", 0, [&] { order.push_back(2); });
    order.push_back(1);
    runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ZqPerformTest, BackgroundWorkHandsItsResultToTheMainThread) {
    auto& loop = fnd::RunLoop::main();
    std::atomic<bool> ranInBackground{false}, resultSeenOnMain{false}, returnedAfterRun{false};
    // A waiting request made on the main thread runs inline. Queueing it and waiting instead would
    // block the very loop meant to run it.
    performOnMainThread([&] { EXPECT_TRUE(fnd::isMainThread()); }, /*wait=*/true); // inline on main
    performInBackground([&] {
        ranInBackground = !fnd::isMainThread();
        performOnMainThread([&] { resultSeenOnMain = fnd::isMainThread(); }, /*wait=*/true);
        // The waiting call has returned only after the main thread ran the closure, so the flag is
        // already true here.
        returnedAfterRun = resultSeenOnMain.load();
        // The last request does not wait; it stops the loop that `loop.run()` below is serving.
        performOnMainThread([&] { loop.stop(); }, /*wait=*/false);
    });
    loop.run();
    EXPECT_TRUE(ranInBackground);
    EXPECT_TRUE(resultSeenOnMain);
    EXPECT_TRUE(returnedAfterRun);
}

} // namespace
