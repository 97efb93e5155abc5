// Background work: named serial queues, the one-at-a-time operation queue and single-task threads.
// Work hands its results back with RunLoop::main().post(...). All members are thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace fnd {

// Runs jobs one after another on its own thread, in submission order.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue(); // finishes the running job, drops the rest, joins
    const std::string& name() const;
    void async(std::function<void()> job);
    void sync(std::function<void()> job); // blocks until job has run (runs inline if called from this queue)
    bool isCurrent() const;               // true on this queue's thread
    void waitUntilEmpty();                // tests
private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// An operation of the OperationQueue: it may be cancelled before or while it runs; a running
// operation checks isCancelled() at its own pace.
class Operation {
public:
    virtual ~Operation() = default;
    virtual void main() = 0;
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }

private:
    friend class OperationQueue;
    std::atomic<bool> m_cancelled{false}, m_executing{false}, m_finished{false};
};

// Runs operations one at a time (max concurrent count 1) on a worker thread, in the order added.
// A cancelled operation that has not started leaves the queue without running; a running one
// sees isCancelled() and stops at its own pace. The destructor cancels everything and waits for
// the running operation.
class OperationQueue {
public:
    explicit OperationQueue(std::string name);
    ~OperationQueue();
    void addOperation(std::shared_ptr<Operation> op);
    void addOperation(std::function<void()> fn);
    void cancelAllOperations();
    std::size_t operationCount() const; // queued + running
    bool isSuspended() const;
    void setSuspended(bool suspended);
    // Blocks until nothing is queued or running (returns at once from inside an operation).
    void waitUntilAllOperationsAreFinished();

private:
    static void markState(Operation& op, bool executing, bool finished);
    static void workerLoop(const std::shared_ptr<void>& state);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Runs fn on a new detached thread (the platform's "perform in background").
void runInBackground(std::function<void()> fn, std::string name = {});
// How many runInBackground jobs have not returned yet. Whoever ends the process or a test waits
// for them (running the main loop, since a job may be waiting for it), so no job outlives the
// objects it uses.
std::size_t backgroundJobsRunning();
// Runs the main loop until every background job has returned or timeoutSeconds of real time have
// passed (main thread). Returns whether they all returned.
bool waitForBackgroundJobs(double timeoutSeconds);

// Work whose result the main loop is waiting for - a reply on its way, a background job - held
// while it is out. A script on the manual clock lets such work finish before it moves the clock,
// so what it shows does not depend on how fast the network or the machine is.
class WorkInProgress {
public:
    WorkInProgress();
    ~WorkInProgress();
    WorkInProgress(const WorkInProgress&) = delete;
    WorkInProgress& operator=(const WorkInProgress&) = delete;
};
// Tokens alive plus background jobs running.
std::size_t workInProgress();
// Runs the main loop in real time (the clock stands still) until no work is in progress or
// timeoutSeconds have passed (main thread). Returns whether all of it finished.
bool waitForWorkInProgress(double timeoutSeconds);

} // namespace fnd
