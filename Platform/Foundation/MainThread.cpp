/*
 * Both checks end in one path that logs which call was made off its thread and then aborts; the
 * stderr level is forced to error first so the message is seen before the program stops.
 */
#include "Platform/Foundation/MainThread.h"

#include "Platform/Foundation/Log.h"

#include <cstdlib>
#include <string>

namespace fnd {

namespace {

[[noreturn]] void stop(const char* who, const char* operation, const char* where) {
    std::string what = who ? who : "?";
    if (operation) what += std::string("::") + operation;
    Log::setStderrLevel(LogLevel::Error); // the reason must reach stderr even when it is silenced
    Log::write(LogLevel::Error, what + " called off " + where);
    std::abort();
}

} // namespace

void offMainThread(const char* who, const char* operation) {
    stop(who, operation, "the main thread");
}

void offOwnerThread(const char* who, const char* operation) {
    stop(who, operation, "the thread that owns it");
}

} // namespace fnd
