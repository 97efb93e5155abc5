// Test helper: runs the loopback service double (tools/service-double/service.py) as a child
// process on a port the system picks, and talks to its control endpoints. One per test suite;
// the child ends when this object goes (or when the test process dies).
#pragma once

#include "Main/ServiceProcess.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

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
        // Where the users are kept across restarts of the service; in memory when empty.
        std::filesystem::path stateDir;
        // Tests run on a manual clock that is not the real time, so the service does not compare
        // timestamps unless a test asks ("check_timestamp" in the options control).
        bool checkTimestamps = false;

        // The defaults with these users.
        static Options withUsers(std::vector<std::string> users) {
            Options options;
            options.users = std::move(users);
            return options;
        }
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
    // Replies of the "hold" reply mode ({"mode": "hold", "prefix": ..., "count": ...}) wait until the
    // test lets them go, so a reply comes after the test's own steps, however long they take: the
    // paths of the requests held now, oldest first, and the release of those whose paths start
    // with the prefix (all with an empty one), answering how many went. A reply is let go once it
    // is listed (waitForHeldReplies); forgotten ones go with the next reset. With "composed": true
    // the reply is made as the request comes, then held: a late reply telling what the
    // service held when it was asked.
    std::vector<std::string> heldRequests() const;
    int releaseHeld(const std::string& prefix = {}) const;
    // Main thread: runs the main loop (a request may need it to go out) and asks the service in
    // between until it holds `count` replies; false when `seconds` of real time passed first.
    bool waitForHeldReplies(std::size_t count = 1, double seconds = kHungAfterSeconds) const;

    ServiceDoubleProcess(const ServiceDoubleProcess&) = delete;
    ServiceDoubleProcess& operator=(const ServiceDoubleProcess&) = delete;

private:
    ServiceDoubleProcess() = default;
    std::unique_ptr<vantle::ServiceProcess> m_child;
};

// A port on 127.0.0.1 where nobody listens (one the system just handed out and took back); 0 when
// no socket could be had.
int closedLoopbackPort();

// The fixture piece of the suites that talk to the double: one double for the whole suite, started
// before its first test and stopped after its last, with its records and reply modes forgotten
// before each test. A fixture derives as `class F : public ServiceDoubleSuite<F, Base>`, calls this
// SetUp() first from its own, and hides serviceOptions() (public) to add users or a data folder.
template <typename Fixture, typename Base = ::testing::Test> class ServiceDoubleSuite : public Base {
public:
    static ServiceDoubleProcess::Options serviceOptions() { return {}; }

protected:
    static void SetUpTestSuite() {
        auto started = ServiceDoubleProcess::start(Fixture::serviceOptions());
        ASSERT_TRUE(started) << started.error().describe();
        s_double = std::move(*started);
    }
    static void TearDownTestSuite() { s_double.reset(); }

    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(s_double) << "the service double did not start";
        s_double->reset();
    }

    static inline std::unique_ptr<ServiceDoubleProcess> s_double;
};

} // namespace testing_support
