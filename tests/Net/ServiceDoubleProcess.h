// Test helper: runs the loopback service double (tools/service-double/service.py) as a child
// process on a port the system picks, and talks to its control endpoints. One per test suite;
// the child ends when this object goes (or when the test process dies).
#pragma once

#include "Main/ServiceProcess.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ServiceDoubleProcess {
public:
    struct Options {
        // Defaults: the source tree's Resources/BuildSettings.plist, no data folder.
        std::filesystem::path settings;
        std::filesystem::path dataDir;
        // "ID:TOKEN[:EMAIL[:PASSWORD[:NICKNAME]]]"
        std::vector<std::string> users;
    };

    static fnd::Result<std::unique_ptr<ServiceDoubleProcess>> start(const Options& options);
    static fnd::Result<std::unique_ptr<ServiceDoubleProcess>> start() { return start(Options{}); }
    ~ServiceDoubleProcess();

    int port() const;
    std::string baseURL() const; // "http://127.0.0.1:<port>"

    // GET /_control/<name> when body is null, else POST it as JSON.
    fnd::Result<fnd::Json> control(const std::string& name, const fnd::Json& body = nullptr) const;
    // Forgets recorded requests and reply modes (not users).
    void reset() const;
    // Recorded requests, oldest first: {"method", "path", "query", "headers", "body_b64",
    // "body_size" (after gzip), "wire_size" (as sent)}.
    std::vector<fnd::Json> requests() const;
    std::vector<fnd::Json> requestsTo(const std::string& path) const;

    ServiceDoubleProcess(const ServiceDoubleProcess&) = delete;
    ServiceDoubleProcess& operator=(const ServiceDoubleProcess&) = delete;

private:
    ServiceDoubleProcess() = default;
    std::unique_ptr<vantle::ServiceProcess> m_child;
};

} // namespace testing_support
