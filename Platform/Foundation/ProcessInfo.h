// ProcessInfo: facts about the system the application runs on that the device profile sets:
// the operating-system version and the platform classes it offers (rows of the settings and
// other features check them). Thread-safe.
#pragma once

#include <string>

namespace fnd {

class ProcessInfo {
public:
    // Defaults to "7.0"; the device profile sets it at start, tests per case.
    static std::string systemVersion();
    static void setSystemVersion(std::string version);
    // Platform classes the stand-in provides, by the names the application checks for.
    static bool classExists(const std::string& name);
    static void registerClass(const std::string& name);
    static void unregisterClass(const std::string& name);
};

} // namespace fnd
