// Serial queues, the operation queue and background threads.
// Each queue's state is shared with its worker thread, so a queue destroyed from inside one of its
// own jobs (the job held the last owner) can let its thread finish on its own instead of joining it.
#include "Platform/Foundation/Queues.h"

#include "Platform/Foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace fnd {

namespace {

void nameThisThread(const std::string& name) {
    if (name.empty()) return;
    // The kernel keeps 15 bytes of a thread name.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

void joinOrDetach(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SerialQueue

namespace {

struct SerialState {
    std::string name;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread::id worker;

    void loop() {
        nameThisThread(name);
        std::unique_lock lock(mutex);
        worker = std::this_thread::get_id();
        for (;;) {
            cv.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (stopping) break;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            job();
            job = nullptr; // captures die before the queue counts as empty
            lock.lock();
            busy = false;
            cv.notify_all();
        }
        busy = false;
        cv.notify_all();
    }
};

} // namespace

struct SerialQueue::Impl {
    std::shared_ptr<SerialState> state;
    std::thread thread;
};

SerialQueue::SerialQueue(std::string name) : m_impl(std::make_unique<Impl>()) {
    m_impl->state = std::make_shared<SerialState>();
    m_impl->state->name = std::move(name);
    m_impl->thread = std::thread([state = m_impl->state] { state->loop(); });
}

SerialQueue::~SerialQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_impl->state->mutex);
        m_impl->state->stopping = true;
        dropped.swap(m_impl->state->jobs);
    }
    m_impl->state->cv.notify_all();
    dropped.clear(); // releases sync() callers whose jobs never ran
    joinOrDetach(m_impl->thread);
}

const std::string& SerialQueue::name() const {
    return m_impl->state->name;
}

void SerialQueue::async(std::function<void()> job) {
    if (!job) return;
    auto& s = *m_impl->state;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping) return;
        // Queued and running jobs count as work in progress until they have run.
        s.jobs.push_back([job = std::move(job), pending = std::make_shared<WorkInProgress>()] { job(); });
    }
    s.cv.notify_all();
}

void SerialQueue::sync(std::function<void()> job) {
    if (!job) return;
    if (isCurrent()) {
        job();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The promise is owned by the wrapper: if the job is dropped unrun, the abandoned promise
    // still releases this caller.
    async([job = std::move(job), done]() mutable {
        job();
        done->set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const {
    std::lock_guard lock(m_impl->state->mutex);
    return m_impl->state->worker == std::this_thread::get_id();
}

void SerialQueue::waitUntilEmpty() {
    if (isCurrent()) return; // the caller's own job keeps it busy
    auto& s = *m_impl->state;
    std::unique_lock lock(s.mutex);
    s.cv.wait(lock, [&] { return s.stopping || (s.jobs.empty() && !s.busy); });
}

// ---------------------------------------------------------------------------------------------
// OperationQueue

namespace {

class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void main() override {
        if (m_fn) m_fn();
        m_fn = nullptr;
    }

private:
    std::function<void()> m_fn;
};

struct OperationState {
    std::string name;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Operation>> queued;
    std::shared_ptr<Operation> running;
    bool suspended = false;
    bool stopping = false;
};

} // namespace

struct OperationQueue::Impl {
    std::shared_ptr<OperationState> state;
    std::thread thread;
};

void OperationQueue::markState(Operation& op, bool executing, bool finished) {
    op.m_executing = executing;
    op.m_finished = finished;
}

void OperationQueue::workerLoop(const std::shared_ptr<void>& stateHandle) {
    auto& s = *static_cast<OperationState*>(stateHandle.get());
    nameThisThread(s.name);
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.cv.wait(lock, [&] { return s.stopping || (!s.suspended && !s.queued.empty()); });
        if (s.stopping) break;
        std::shared_ptr<Operation> op = std::move(s.queued.front());
        s.queued.pop_front();
        s.running = op;
        lock.unlock();
        // A cancelled operation still leaves the queue in order, without running its work.
        if (!op->isCancelled()) {
            markState(*op, true, false);
            op->main();
        }
        markState(*op, false, true);
        op.reset();
        lock.lock();
        s.running.reset();
        s.cv.notify_all();
    }
    s.cv.notify_all();
}

OperationQueue::OperationQueue(std::string name) : m_impl(std::make_unique<Impl>()) {
    m_impl->state = std::make_shared<OperationState>();
    m_impl->state->name = std::move(name);
    m_impl->thread = std::thread([state = m_impl->state] { workerLoop(state); });
}

OperationQueue::~OperationQueue() {
    cancelAllOperations();
    std::deque<std::shared_ptr<Operation>> dropped;
    {
        std::lock_guard lock(m_impl->state->mutex);
        m_impl->state->stopping = true;
        dropped.swap(m_impl->state->queued);
    }
    m_impl->state->cv.notify_all();
    for (auto& op : dropped)
        markState(*op, false, true);
    dropped.clear();
    joinOrDetach(m_impl->thread);
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    auto& s = *m_impl->state;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping) return;
        s.queued.push_back(std::move(op));
    }
    s.cv.notify_all();
}

void OperationQueue::addOperation(std::function<void()> fn) {
    if (!fn) return;
    addOperation(std::make_shared<BlockOperation>(std::move(fn)));
}

void OperationQueue::cancelAllOperations() {
    auto& s = *m_impl->state;
    std::lock_guard lock(s.mutex);
    for (auto& op : s.queued)
        op->cancel();
    if (s.running) s.running->cancel();
}

std::size_t OperationQueue::operationCount() const {
    auto& s = *m_impl->state;
    std::lock_guard lock(s.mutex);
    return s.queued.size() + (s.running ? 1 : 0);
}

bool OperationQueue::isSuspended() const {
    auto& s = *m_impl->state;
    std::lock_guard lock(s.mutex);
    return s.suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    auto& s = *m_impl->state;
    {
        std::lock_guard lock(s.mutex);
        s.suspended = suspended;
    }
    s.cv.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    // From inside an operation the rest could never run while we wait.
    if (m_impl->thread.get_id() == std::this_thread::get_id()) return;
    auto& s = *m_impl->state;
    std::unique_lock lock(s.mutex);
    s.cv.wait(lock, [&] { return s.stopping || (s.queued.empty() && !s.running); });
}

// ---------------------------------------------------------------------------------------------

namespace {
std::atomic<std::size_t>& backgroundJobs() {
    static std::atomic<std::size_t> count{0};
    return count;
}
} // namespace

void runInBackground(std::function<void()> fn, std::string name) {
    if (!fn) return;
    ++backgroundJobs();
    std::thread([fn = std::move(fn), name = std::move(name)]() mutable {
        nameThisThread(name);
        fn();
        // What the job holds goes before it counts as finished.
        fn = nullptr;
        --backgroundJobs();
    }).detach();
}

std::size_t backgroundJobsRunning() {
    return backgroundJobs().load();
}

namespace {

// Runs the main loop until done() holds or the real-time limit passes. Work that ends without
// posting anything does not wake the loop, so done() is looked at in short slices.
bool runMainLoopUntil(bool (*done)(), double timeoutSeconds) {
    constexpr double kSlice = 0.01;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        RunLoop::main().runUntil(done, kSlice);
    return done();
}

std::atomic<std::size_t>& workTokens() {
    static std::atomic<std::size_t> count{0};
    return count;
}

} // namespace

bool waitForBackgroundJobs(double timeoutSeconds) {
    return runMainLoopUntil([] { return backgroundJobsRunning() == 0; }, timeoutSeconds);
}

WorkInProgress::WorkInProgress() {
    ++workTokens();
}
WorkInProgress::~WorkInProgress() {
    --workTokens();
}

std::size_t workInProgress() {
    return workTokens().load() + backgroundJobsRunning();
}

bool waitForWorkInProgress(double timeoutSeconds) {
    return runMainLoopUntil([] { return workInProgress() == 0; }, timeoutSeconds);
}

} // namespace fnd
