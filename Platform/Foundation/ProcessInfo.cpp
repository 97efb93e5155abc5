/*
 * Holds the reported system version and a set of registered class names as process-wide state, and
 * each read or change takes one shared mutex; registering a name twice keeps one entry, and
 * unregistering an absent name does nothing.
 */
#include "Platform/Foundation/ProcessInfo.h"

#include <mutex>
#include <set>

namespace fnd {
namespace {
std::mutex g_mutex;
std::string g_version = "7.0";
std::set<std::string>& classes() {
    static std::set<std::string> s;
    return s;
}
} // namespace

std::string ProcessInfo::systemVersion() {
    std::lock_guard lock(g_mutex);
    return g_version;
}
void ProcessInfo::setSystemVersion(std::string version) {
    std::lock_guard lock(g_mutex);
    g_version = std::move(version);
}
bool ProcessInfo::classExists(const std::string& name) {
    std::lock_guard lock(g_mutex);
    return classes().contains(name);
}
void ProcessInfo::registerClass(const std::string& name) {
    std::lock_guard lock(g_mutex);
    classes().insert(name);
}
void ProcessInfo::unregisterClass(const std::string& name) {
    std::lock_guard lock(g_mutex);
    classes().erase(name);
}

} // namespace fnd
