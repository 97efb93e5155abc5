/*
 * Runs the service double as a child process and talks to it over HTTP. start() builds the launch
 * options and gives the child to a new object; port and base URL are read from that child.
 * control() sends one request to a /_control/ endpoint. The reset, request-record and held-reply
 * calls are each one control() call with its reply unpacked. waitForHeldReplies polls the held
 * list while turning the main run loop.
 */
#include "tests/Net/ServiceDoubleProcess.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/HTTPClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

// Binding with a zero port lets the system pick a free one, which getsockname reads back. The
// socket is closed without listening, so nothing answers on that port. Any failed step gives 0.
int closedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

fnd::Result<std::unique_ptr<ServiceDoubleProcess>> ServiceDoubleProcess::start(const Options& options) {
    const std::filesystem::path root = VANTLE_SOURCE_ROOT;
    vantle::ServiceProcess::Options launch;
    launch.script = root / "tools/service-double/service.py";
    launch.settings = options.settings.empty() ? root / "Resources/BuildSettings.plist" : options.settings;
    launch.dataDir = options.dataDir;
    launch.users = options.users;
    launch.stateDir = options.stateDir;
    launch.checkTimestamps = options.checkTimestamps;
    launch.maxLifetimeSeconds = 1800;
    auto child = vantle::ServiceProcess::start(launch);
    if (!child) return fnd::fail(child.error());
    // The constructor is private, so make_unique cannot reach it and plain new is used.
    std::unique_ptr<ServiceDoubleProcess> p(new ServiceDoubleProcess());
    p->m_child = std::move(*child);
    return p;
}

ServiceDoubleProcess::~ServiceDoubleProcess() = default;

int ServiceDoubleProcess::port() const {
    return m_child->port();
}

std::string ServiceDoubleProcess::baseURL() const {
    return m_child->baseURL();
}

// Transport errors pass through unchanged. A status other than 200 fails with the status and body,
// and only a 200 body is parsed as JSON.
fnd::Result<fnd::Json> ServiceDoubleProcess::control(const std::string& name, const fnd::Json& body) const {
    net::Request r;
    r.url = baseURL() + "/_control/" + name;
    r.useCookies = false;
    r.timeout = 10;
    if (!body.is_null()) {
        r.method = "POST";
        r.headers = {{"Content-Type", "application/json"}};
        r.body = fnd::dumpJson(body);
    }
    auto resp = net::HTTPClient::shared().send(r);
    if (!resp) return fnd::fail(resp.error());
    if (resp->status != 200) return fnd::fail("ServiceDoubleProcess", resp->status, resp->body);
    return resp->json();
}

void ServiceDoubleProcess::reset() const {
    // A reset that did not happen would let one test's state leak into the next.
    if (auto done = control("reset", fnd::Json::object()); !done)
        ADD_FAILURE() << "service reset: " << done.error().describe();
}

// A failed call and a non-array reply both give an empty list, which looks the same as having no
// requests.
std::vector<fnd::Json> ServiceDoubleProcess::requests() const {
    auto all = control("requests");
    if (!all || !all->is_array()) return {};
    return all->get<std::vector<fnd::Json>>();
}

// Records without a string path compare as empty, so they match only an empty path argument.
std::vector<fnd::Json> ServiceDoubleProcess::requestsTo(const std::string& path) const {
    std::vector<fnd::Json> out;
    for (auto& r : requests())
        if (fnd::jsonString(r, "path").value_or("") == path) out.push_back(r);
    return out;
}

std::vector<std::string> ServiceDoubleProcess::heldRequests() const {
    auto held = control("held");
    if (!held || !held->is_array()) return {};
    return held->get<std::vector<std::string>>();
}

bool ServiceDoubleProcess::waitForHeldReplies(std::size_t count, double seconds) const {
    // The loop's own wait returns only on posts, and the service posts nothing: it is asked in
    // short turns of the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The count is checked before the deadline, so a count already reached returns true even with
    // zero seconds. Each turn costs one HTTP call plus a 0.01 run of the loop, whose predicate is
    // never true.
    while (heldRequests().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        fnd::RunLoop::main().runUntil([] { return false; }, 0.01);
    }
    return true;
}

int ServiceDoubleProcess::releaseHeld(const std::string& prefix) const {
    // A non-null body makes this a POST; a failed call, or a reply without "released", reads as 0.
    auto released = control("release", {{"prefix", prefix}});
    return released ? released->value("released", 0) : 0;
}

} // namespace testing_support
