/*
 * Runs a small HTTP server on the loopback interface and sets up one process-wide application
 * state whose service hosts all point at it. The replier is created on the first call to shared();
 * it binds a port the kernel picks, and a detached thread accepts one connection at a time. For
 * each connection it reads the request head plus its Content-Length body, records the request line
 * and sends the reply that set() last built, all under one mutex. useApplicationState() prepares
 * the bundle, home, defaults and build settings once per process, and runMainLoopUntil() drives
 * the main run loop in short slices until a condition holds or time runs out.
 */
#include "fuzz/FuzzApp.h"

#include "fuzz/FuzzTarget.h"

#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Gzip.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle_fuzz {

namespace {

// Request heads and bodies the application sends are small; anything past this is read and dropped.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// Looks at the start of each line after a newline for a case-insensitive "content-length:" and
// parses the digits after it; strtoul skips the usual space. It returns 0 when no such header
// appears, so a request without one counts as complete at the end of its head.
std::size_t contentLength(const std::string& head) {
    std::size_t at = 0;
    while ((at = head.find('\n', at)) != std::string::npos) {
        ++at;
        if (head.size() - at > 15 && strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
            return std::strtoul(head.c_str() + at + 15, nullptr, 10);
    }
    return 0;
}

} // namespace

LoopbackReplier& LoopbackReplier::shared() {
    // Never deleted, so the detached serving thread, which captures this pointer, never sees a
    // destroyed object, even during static destruction at exit.
    static LoopbackReplier* replier = new LoopbackReplier(); // lives as long as its thread
    return *replier;
}

LoopbackReplier::LoopbackReplier() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(m_listener >= 0, "no socket for the loopback replier");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then writes the chosen port back into
    // the same struct.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    FUZZ_CHECK(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   ::listen(m_listener, 64) == 0 &&
                   ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0,
               "the loopback replier cannot listen");
    m_port = ntohs(address.sin_port);
    set({});
    // The thread is started only after the default reply is installed, so even a request that
    // arrives before the target's first set() gets an answer.
    std::thread([this] { serve(); }).detach();
}

std::string LoopbackReplier::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackReplier::set(CannedReply reply) {
    std::string body = reply.body;
    if (reply.gzip) {
        auto packed = fnd::gzipCompress(body);
        FUZZ_CHECK(packed.has_value(), "gzip failed");
        body = std::move(*packed);
    }
    std::string wire = "HTTP/1.1 " + std::to_string(reply.status) +
                       " Canned\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n";
    if (reply.gzip) wire += "Content-Encoding: gzip\r\n";
    for (const auto& [name, value] : reply.headers)
        wire += name + ": " + value + "\r\n";
    wire += "\r\n";
    wire += body;
    std::lock_guard lock(m_mutex);
    m_wire = std::move(wire);
    // Clearing the recorded requests here is what makes requests() report only the requests
    // answered with this reply.
    m_requests.clear();
}

std::vector<std::string> LoopbackReplier::requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackReplier::serve() {
    for (;;) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is retried, because this loop is the thread's only work.
        if (client < 0) continue;
        answer(client);
        ::close(client);
    }
}

void LoopbackReplier::answer(int client) {
    std::string request;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    // Reads until the blank line ending the head has arrived and the total covers the head, the 4
    // separator bytes and the body. For example, a head ending at offset 40 with Content-Length 10
    // needs 54 bytes.
    while (headEnd == std::string::npos ||
           request.size() < headEnd + 4 + contentLength(request.substr(0, headEnd))) {
        const auto got = ::recv(client, buffer, sizeof buffer, 0);
        // If the peer closes or errors before the request is complete, nothing is recorded and no
        // reply is sent.
        if (got <= 0) return;
        // Appending stops once the limit is reached, so the stored request can exceed it by less
        // than one buffer, and the loop then breaks instead of waiting for the rest of the body.
        if (request.size() < kMaxRequestBytes) request.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos) headEnd = request.find("\r\n\r\n");
        if (request.size() >= kMaxRequestBytes) break;
    }
    std::string wire;
    {
        std::lock_guard lock(m_mutex);
        // Only the request line is kept; without a CRLF, find yields npos and the whole request is
        // kept.
        m_requests.push_back(request.substr(0, request.find("\r\n")));
        // The reply is copied under the lock, so a set() from the target's thread cannot change it
        // in the middle of a send.
        wire = m_wire;
    }
    for (std::size_t sent = 0; sent < wire.size();) {
        // MSG_NOSIGNAL makes a client that has already closed produce an error return instead of a
        // SIGPIPE that would end the process.
        const auto n = ::send(client, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
}

void useApplicationState() {
    // A function-local static initialiser runs once, and thread-safely, however often this is
    // called.
    static const bool ready = [] {
        fnd::RunLoop::main().bindToCurrentThread();
        fnd::Bundle::setMainBundlePath(VANTLE_RESOURCES_DIR);
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        // A few levels down, so a write that climbs out of the home still lands where a target looks.
        fnd::AppHome::setRoot(scratchFolder() / "outer" / "inner" / "home");
        fnd::UserDefaults::resetStandardUserDefaults();
        auto settings =
            BuildSettings::load(std::filesystem::path(VANTLE_RESOURCES_DIR) / "BuildSettings.plist");
        FUZZ_CHECK(settings.has_value(), "the build settings do not load");
        // This call also starts the replier, so the server is listening before any setting points
        // at it.
        const std::string base = LoopbackReplier::shared().baseURL();
        settings->apiHost = settings->messageHost = settings->webHost = settings->pushHost = base;
        BuildSettings::setShared(std::move(*settings));
        // One attempt answered at once; nothing should ever wait for long.
        VantleAPI::setRequestTimeout(5);
        return true;
    }();
    (void)ready;
}

// Checks done() before the deadline, so it returns true even with seconds at 0 when done() already
// holds, and returns false only when the time has passed with done() still false.
bool runMainLoopUntil(const std::function<bool()>& done, double seconds) {
    // In short slices: the loop looks at done() only when something wakes it, and a background job
    // that ends without handing anything back wakes nothing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        fnd::RunLoop::main().runUntil(done, 0.005);
    }
    return true;
}

} // namespace vantle_fuzz
