// HTTP client on libcurl: one request at a time per call, synchronous on the calling thread or
// asynchronous on the client's worker threads with the completion posted to the main run loop.
// HTTPClient::shared() lives for the process; every member is thread-safe.
#pragma once

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

class CookieStorage;

// Transport failures use the platform's URL error domain and codes, so callers can tell a
// time-out from a refused connection the way the application always has.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

enum class URLErrorCode : long {
    Unknown = -1,
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    HTTPTooManyRedirects = -1007,
    NotConnectedToInternet = -1009,
    BadServerResponse = -1011,
    CannotDecodeContentData = -1016,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    CannotCreateFile = -3000,
    CannotWriteToFile = -3003,
};

fnd::Error urlError(URLErrorCode code);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct BasicAuth {
    std::string user;
    std::string password;
};

struct Response;

struct Request {
    std::string url;
    std::string method = "GET";
    HeaderList headers;
    std::string body;
    // Sends the body gzip-compressed with "Content-Encoding: gzip".
    bool gzipBody = false;
    // Asks for a gzip reply and inflates it; the inflated size counts against maxResponseBytes.
    // Without it, a reply the server gzip-encodes anyway is passed on as it came
    // (Response::contentEncoded) - except the body of an error reply (a status of 300 or more, or a
    // download not accepted), which is inflated within the same caps: whoever gets it reads it
    // (the service's error, say), and compressed bytes say nothing.
    bool acceptGzip = true;
    std::optional<BasicAuth> basicAuth;

    // Seconds allowed to connect, and then between any two moments at which bytes move in either
    // direction. It is not a limit on the whole transfer: a long download that keeps flowing ends
    // normally however long it takes.
    double timeout = 60;
    // Seconds one attempt may take in all, however the bytes flow; reaching it is a time-out like
    // the one above (and so retried). None: no limit, for transfers whose length is their own
    // business (downloads).
    std::optional<double> deadline;
    // Further attempts after an attempt that timed out (other failures are not retried).
    int retriesOnTimeout = 0;

    bool followRedirects = true;
    // Cookies from and into the shared cookie storage (or `cookieStorage` when set).
    bool useCookies = true;
    std::shared_ptr<CookieStorage> cookieStorage;

    // In-memory bodies larger than this fail with DataLengthExceedsMaximum.
    std::size_t maxResponseBytes = 64u << 20;
    // A download whose body (after inflating) grows past this fails with DataLengthExceedsMaximum,
    // as soon as it does; the earlier file stays. None: no cap (the caller knows the size is bounded).
    std::optional<std::uint64_t> maxDownloadBytes;

    // Download: the body goes to a temporary file beside `downloadPath`, which replaces the file
    // there only when the transfer succeeded and `acceptDownload` agrees (default: status below
    // 300). Otherwise the earlier file stays as it was, the temporary file is removed, and the
    // start of the body (up to rejectedBodyBytes) is handed back in Response::body.
    std::optional<std::filesystem::path> downloadPath;
    std::function<bool(const Response&, const std::filesystem::path& tempFile)> acceptDownload;
    std::size_t rejectedBodyBytes = 1u << 20;

    // Called on the transfer's thread whenever more of the reply arrived; expected is -1 when the
    // server did not say.
    std::function<void(std::uint64_t received, std::int64_t expected)> progress;
};

struct Response {
    long status = 0;
    HeaderList headers; // of the last response (after redirects)
    std::string body;   // empty for a download that replaced its target
    std::string effectiveURL;
    int attempts = 0;
    // True when a download's target file now holds this reply.
    bool savedToFile = false;
    // The body (a download's: its file) is still in the gzip encoding the server gave it, though
    // gzip was not asked for (Request::acceptGzip off). Cleared once an error reply's body handed
    // back here has been inflated; left set when it would not inflate.
    bool contentEncoded = false;

    std::optional<std::string> header(std::string_view name) const; // case-insensitive, last wins
    // The body as JSON with the usual depth guard.
    fnd::Result<fnd::Json> json(int maxDepth = fnd::kDefaultJsonMaxDepth) const;
    // Bytes of this reply's body (a download's file, read back) as the server meant them: inflated
    // within maxBytes when the body is still encoded (contentEncoded), as they are otherwise; none
    // when they do not inflate.
    std::optional<std::string> decodedContent(std::string_view bytes, std::size_t maxBytes) const;
};

// An asynchronous request in flight; cancel() ends it soon with URLErrorCode::Cancelled.
class Task {
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    std::atomic<bool> m_cancelled{false};
};

class HTTPClient {
public:
    static HTTPClient& shared();

    explicit HTTPClient(int workerThreads = 4);
    ~HTTPClient(); // cancels what is queued or running, joins the workers

    // Runs the request on this thread. An error means the transfer itself failed (after the
    // retries); any HTTP status comes back as a Response.
    fnd::Result<Response> send(const Request& request) const;
    // Same as send() on the cancellable task.
    fnd::Result<Response> send(const Request& request, const Task& task) const;

    // Runs the request on a worker thread and posts the completion to the main run loop.
    std::shared_ptr<Task> sendAsync(Request request, std::function<void(fnd::Result<Response>)> completion);

    // Ends every transfer of every client, running or started later, with URLErrorCode::Cancelled:
    // at shutdown, so a stalled request does not hold the process for its whole time-out. Safe to
    // call from any thread (a signal-handling one included). resumeTransfers() undoes it (tests).
    static void abortAllTransfers();
    static void resumeTransfers();
    // Whether a transfer of any client is under way now (any thread).
    static bool transfersUnderWay();

    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

private:
    struct Workers;
    std::unique_ptr<Workers> m_workers;
};

} // namespace net
