// What the targets that drive the application's own classes share: an application state of their
// own (an app home in the scratch folder, the source tree's resources as the bundle, the main run
// loop on this thread, build settings pointing the service at the loopback replier) and the
// loopback replier itself, a small HTTP server on 127.0.0.1 that answers every request with the
// reply the target set last. The replier runs on a thread of its own; set() and requests() may be
// called from the target's thread at any time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantle_fuzz {

struct CannedReply {
    int status = 200;
    std::string body;
    bool gzip = false; // sent with "Content-Encoding: gzip" (the body is compressed here)
    std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackReplier {
public:
    static LoopbackReplier& shared(); // started on first use
    std::string baseURL() const;      // "http://127.0.0.1:<port>"
    void set(CannedReply reply);
    // The request lines ("GET /api/v1/... HTTP/1.1") seen since the last set().
    std::vector<std::string> requests();

private:
    LoopbackReplier();
    void serve();
    void answer(int client);

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    std::string m_wire; // the whole reply as sent
    std::vector<std::string> m_requests;
};

// Sets the application state up once per process (later calls do nothing).
void useApplicationState();

// Runs what background work handed to the main loop, until done() holds or a few seconds pass.
bool runMainLoopUntil(const std::function<bool()>& done, double seconds = 10);

} // namespace vantle_fuzz
