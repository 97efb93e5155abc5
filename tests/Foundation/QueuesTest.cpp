/*
 * Tests the work queues. SerialQueue runs closures one at a time on its own thread in submission
 * order, via async, sync and waitUntilEmpty. OperationQueue runs Operation objects one at a time,
 * with suspend and cancel. runInBackground hands work to another thread that can post back to the
 * main RunLoop. The tests check ordering, inline re-entry of sync, a queue destroyed by its own
 * job, cancelling queued and running operations, and hand-back through the main loop.
 */
#include "Platform/Foundation/Queues.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using fnd::Operation;
using fnd::OperationQueue;
using fnd::SerialQueue;

namespace {

TEST(SerialQueueTest, RunsJobsOneAfterAnotherInSubmissionOrder) {
    SerialQueue queue("test.serial");
    EXPECT_EQ(queue.name(), "test.serial");
    std::vector<int> ran; // touched by the queue's thread only until waitUntilEmpty()
    std::atomic<int> concurrent{0}, maxConcurrent{0};
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            // Because jobs run one at a time, concurrent is 1 whenever it is read here, so
            // maxConcurrent ends at 1.
            maxConcurrent = std::max(maxConcurrent.load(), ++concurrent);
            ran.push_back(i);
            --concurrent;
        });
    }
    queue.waitUntilEmpty();
    ASSERT_EQ(ran.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(ran[i], i);
    EXPECT_EQ(maxConcurrent, 1);
}

TEST(SerialQueueTest, SyncWaitsForEarlierJobsAndItsOwn) {
    SerialQueue queue("test.sync");
    std::vector<int> ran;
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] { ran.push_back(i); });
    bool onQueue = false;
    // sync returns only after the 50 earlier async jobs and this one have run, so ran then holds
    // 51 entries ending with 50.
    queue.sync([&] {
        onQueue = queue.isCurrent();
        ran.push_back(50);
    });
    EXPECT_TRUE(onQueue);
    ASSERT_EQ(ran.size(), 51u);
    EXPECT_EQ(ran.back(), 50);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncFromItsOwnJobRunsInline) {
    SerialQueue queue("test.reentrant");
    std::vector<int> order;
    queue.sync([&] {
        order.push_back(1);
        // A nested sync on the queue's own thread must run at once; waiting for the enclosing job
        // to finish would never end.
        queue.sync([&] { order.push_back(2); });
        order.push_back(3);
        queue.waitUntilEmpty(); // from the queue itself: returns instead of waiting on itself
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueueTest, QueuesAreSeparateThreads) {
    SerialQueue a("test.a"), b("test.b");
    bool aSeesB = true, bSeesA = true;
    std::thread::id aThread, bThread;
    a.sync([&] {
        aThread = std::this_thread::get_id();
        aSeesB = b.isCurrent();
    });
    b.sync([&] {
        bThread = std::this_thread::get_id();
        bSeesA = a.isCurrent();
    });
    EXPECT_FALSE(aSeesB);
    EXPECT_FALSE(bSeesA);
    EXPECT_NE(aThread, bThread);
    // Each queue runs on its own thread, and neither is the test thread.
    EXPECT_NE(aThread, std::this_thread::get_id());
}

// Records its own destruction, so a test can tell a dropped job from one still queued.
struct DropProbe {
    std::promise<void> destroyed;
    ~DropProbe() { destroyed.set_value(); }
};

TEST(SerialQueueTest, QueueDestroyedByItsOwnJobFinishesThatJobAndDropsTheRest) {
    auto queue = std::make_shared<SerialQueue>("test.self-destroy");
    std::promise<void> gate, firstDone;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> secondRan{false};
    auto probe = std::make_shared<DropProbe>();
    std::future<void> dropped = probe->destroyed.get_future();

    // holder is a second owner of the queue, held inside the job. The gate keeps the job waiting
    // until the test has dropped every other owner.
    queue->async([holder = queue, opened, &firstDone]() mutable {
        opened.wait();
        holder.reset(); // the last owner: the queue is destroyed on its own thread
        firstDone.set_value();
    });
    // Once the test resets its own pointer, probe is owned only by this job's closure, so its
    // destructor fires when the queued job is discarded.
    queue->async([&secondRan, probe] { secondRan = true; });
    probe.reset();
    // From here, holder in the first job is the last owner, so its reset destroys the queue from
    // the queue's own thread.
    queue.reset();
    gate.set_value();
    firstDone.get_future().wait();
    dropped.wait();
    // The second job was discarded, not run: dropped fired from DropProbe's destructor while
    // secondRan stayed false.
    EXPECT_FALSE(secondRan);
}

class CountingOperation : public Operation {
public:
    CountingOperation(std::atomic<int>& running, std::atomic<int>& maxRunning, std::vector<int>& order,
                      std::mutex& mutex, int id)
        : m_running(running), m_maxRunning(maxRunning), m_order(order), m_mutex(mutex), m_id(id) {}
    // Records the peak number of operations running at once and the order they ran in. The queue
    // must keep the peak at 1 and the order equal to submission order.
    void main() override {
        const int now = ++m_running;
        if (now > m_maxRunning) m_maxRunning = now;
        {
            std::lock_guard lock(m_mutex);
            m_order.push_back(m_id);
        }
        --m_running;
    }

private:
    std::atomic<int>& m_running;
    std::atomic<int>& m_maxRunning;
    std::vector<int>& m_order;
    std::mutex& m_mutex;
    int m_id;
};

TEST(OperationQueueTest, RunsOneOperationAtATimeInOrder) {
    OperationQueue queue("test.ops");
    std::atomic<int> running{0}, maxRunning{0};
    std::vector<int> order;
    std::mutex mutex;
    std::vector<std::shared_ptr<Operation>> ops;
    for (int i = 0; i < 100; ++i) {
        ops.push_back(std::make_shared<CountingOperation>(running, maxRunning, order, mutex, i));
        queue.addOperation(ops.back());
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(maxRunning, 1);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto& op : ops) {
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->isExecuting());
    }
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueueTest, SuspendedQueueHoldsOperationsAndCancelledOnesNeverRun) {
    OperationQueue queue("test.cancel");
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i)
        queue.addOperation([&] { ++ran; });
    EXPECT_EQ(queue.operationCount(), 5u);

    // Cancelling while suspended discards the five queued closures. ran ending at exactly 100
    // shows that only the closure added afterwards ran.
    queue.cancelAllOperations();
    queue.addOperation([&] { ran += 100; }); // added after the cancel: runs
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(queue.operationCount(), 0u);
}

class CancellableOperation : public Operation {
public:
    std::promise<void> started;
    bool sawCancel = false;
    // Spins until the queue cancels it, so a test can watch a running operation receive a cancel.
    void main() override {
        started.set_value();
        while (!isCancelled())
            std::this_thread::yield();
        sawCancel = true;
    }
};

TEST(OperationQueueTest, RunningOperationSeesTheCancelAndFinishes) {
    OperationQueue queue("test.running-cancel");
    auto op = std::make_shared<CancellableOperation>();
    auto started = op->started.get_future();
    std::atomic<bool> laterRan{false};
    queue.addOperation(op);
    queue.addOperation([&] { laterRan = true; });
    started.wait();
    EXPECT_TRUE(op->isExecuting());
    // The running operation still counts, along with the one waiting behind it.
    EXPECT_EQ(queue.operationCount(), 2u);
    queue.cancelAllOperations();
    // cancelAllOperations also cancelled the waiting closure, which is why laterRan stays false.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->sawCancel);
    EXPECT_TRUE(op->isCancelled());
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(laterRan);
}

TEST(OperationQueueTest, DestructorCancelsAndWaitsForTheRunningOperation) {
    auto op = std::make_shared<CancellableOperation>();
    auto started = op->started.get_future();
    {
        OperationQueue queue("test.destroy");
        queue.addOperation(op);
        started.wait();
    }
    EXPECT_TRUE(op->sawCancel);
    EXPECT_TRUE(op->isFinished());
}

class BackgroundTest : public testing_support::AppTest {};

TEST_F(BackgroundTest, RunInBackgroundRunsOnAnotherThreadAndHandsBackToMain) {
    auto& loop = fnd::RunLoop::main();
    std::thread::id worker, handedBack;
    fnd::runInBackground(
        [&] {
            worker = std::this_thread::get_id();
            loop.post([&] {
                handedBack = std::this_thread::get_id();
                loop.stop();
            });
        },
        "test.background");
    // run blocks until the posted closure calls stop, so both ids are set when it returns.
    loop.run();
    EXPECT_NE(worker, std::thread::id{});
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(handedBack, std::this_thread::get_id());
}

TEST_F(BackgroundTest, SerialQueueHandsResultsBackInOrderWithoutWaiting) {
    auto& loop = fnd::RunLoop::main();
    SerialQueue queue("test.handback");
    std::vector<int> results;
    for (int i = 0; i < 20; ++i)
        queue.async([&, i] { loop.post([&, i] { results.push_back(i); }); });
    queue.waitUntilEmpty();
    // After waitUntilEmpty every post has been made, and the queued closures then run on this
    // thread; results must arrive in job order.
    runUntilIdle();
    ASSERT_EQ(results.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[i], i);
}

} // namespace
