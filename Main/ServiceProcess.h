// ServiceProcess: the loopback service double (tools/service-double/service.py) as a child
// process on a port the system picks. Used by the vantle executable and by the service tests.
// Main thread; the owner of the object owns the child, which ends when the object goes (or when
// this process dies: the child watches its parent).
#pragma once

#include "Platform/Foundation/Result.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vantle {

inline constexpr const char* kServiceProcessErrorDomain = "ServiceProcess";

class ServiceProcess {
public:
    struct Options {
        std::filesystem::path script;   // service.py
        std::filesystem::path settings; // the build settings property list the child signs with
        std::filesystem::path dataDir;  // storylet records; none when empty
        // "ID:TOKEN[:EMAIL[:PASSWORD[:NICKNAME]]]"
        std::vector<std::string> users;
        // The child quits on its own after this long, so a forgotten one does not linger.
        double maxLifetimeSeconds = 3600;
        // Users with their words, use logs and favourites are kept here across restarts; in
        // memory only when empty.
        std::filesystem::path stateDir;
        // Signed requests whose timestamp is off by more than the allowed skew are refused. Off
        // only for a client on a clock of its own (a manual clock far from the real time).
        bool checkTimestamps = true;
        // Seconds the child's clock runs off the system time, as the client's does.
        double clockOffset = 0;
    };

    // Spawns the interpreter with an argument vector (no shell) and waits until the child has
    // written its port file (at most 20 s).
    static fnd::Result<std::unique_ptr<ServiceProcess>> start(const Options& options);
    // SIGTERM, then SIGKILL when the child has not gone within 5 s; removes the port folder.
    ~ServiceProcess();

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string baseURL() const; // "http://127.0.0.1:<port>"

    // The interpreter to run: $VANTLE_PYTHON, else /usr/bin/python3, else python3 from PATH.
    static std::string interpreter();

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

private:
    ServiceProcess() = default;
    pid_t m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_dir;
};

} // namespace vantle
