// Thin layer over the main run loop and background threads.
#include "Classes/Views/ZqPerform.h"

#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"

void performOnMainThread(std::function<void()> fn, bool wait) {
    // An empty function is dropped here, so no empty call is ever posted or started.
    if (!fn) return;
    fnd::RunLoop::main().post(std::move(fn), wait);
}

void performInBackground(std::function<void()> fn) {
    if (!fn) return;
    fnd::runInBackground(std::move(fn), "perform");
}

void performAfterDelay(std::weak_ptr<void> target, std::string key, double delay, std::function<void()> fn) {
    // Target and key travel with the request; the cancel calls below match pending requests by
    // that target pointer, with or without the key.
    fnd::RunLoop::main().performAfter(delay, std::move(target), std::move(key), std::move(fn));
}

void cancelPreviousPerformRequests(const void* target, const std::string& key) {
    fnd::RunLoop::main().cancelPerform(target, key);
}

void cancelPreviousPerformRequests(const void* target) {
    fnd::RunLoop::main().cancelPerforms(target);
}
