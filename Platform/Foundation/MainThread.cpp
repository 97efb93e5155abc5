#include "Platform/Foundation/MainThread.h"

#include "Platform/Foundation/Log.h"

#include <cstdlib>
#include <string>

namespace fnd {

void offMainThread(const char* who, const char* operation) {
    std::string what = who ? who : "?";
    if (operation) what += std::string("::") + operation;
    Log::setStderrLevel(LogLevel::Error); // the reason must reach stderr even when it is silenced
    Log::write(LogLevel::Error, what + " called off the main thread");
    std::abort();
}

} // namespace fnd
