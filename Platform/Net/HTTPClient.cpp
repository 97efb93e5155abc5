/*
 * Runs HTTP requests on libcurl, with the transfer running on the calling thread. attempt drives
 * one easy handle through its own multi handle and polls in steps of at most 50 ms, so it can
 * notice a cancelled Task, the process-wide abort flag, an idle timeout and an overall deadline.
 * send wraps attempts with gzip request bodies and retries after timeouts. It also writes
 * downloads to a temporary file that is renamed into place once accepted. Around each attempt the
 * cookie store is copied into libcurl and the outcome is folded back with applyTransfer. sendAsync
 * queues send on worker threads started on demand and posts each completion to the main run loop.
 */
#include "Platform/Net/HTTPClient.h"

#include "Platform/Foundation/Gzip.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/CookieStorage.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace net {
namespace {

using Steady = std::chrono::steady_clock;

// Set at shutdown: every transfer loop ends at its next look.
std::atomic<bool> g_abortAll{false};
// Transfers of every client under way now.
std::atomic<int> g_transfers{0};

// Initialises libcurl's global state once, and cleans it up when the process exits.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// Function-local static initialisation is thread-safe, so whichever thread calls first performs
// the global setup and the others wait for it.
void ensureCurl() {
    static CurlGlobal global;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Leading spaces and tabs are removed, and also trailing CR and LF, because libcurl hands each
// header line over with its line ending.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Unknown, and any value not listed, falls through to the generic text below.
const char* describe(URLErrorCode code) {
    switch (code) {
    case URLErrorCode::Cancelled:
        return "cancelled";
    case URLErrorCode::BadURL:
        return "bad URL";
    case URLErrorCode::TimedOut:
        return "The request timed out.";
    case URLErrorCode::UnsupportedURL:
        return "unsupported URL";
    case URLErrorCode::CannotFindHost:
        return "A server with the specified hostname could not be found.";
    case URLErrorCode::CannotConnectToHost:
        return "Could not connect to the server.";
    case URLErrorCode::NetworkConnectionLost:
        return "The network connection was lost.";
    case URLErrorCode::HTTPTooManyRedirects:
        return "too many HTTP redirects";
    case URLErrorCode::NotConnectedToInternet:
        return "The Internet connection appears to be offline.";
    case URLErrorCode::BadServerResponse:
        return "The server's reply could not be read.";
    case URLErrorCode::CannotDecodeContentData:
        return "The reply's content could not be decoded.";
    case URLErrorCode::DataLengthExceedsMaximum:
        return "The reply is too large.";
    case URLErrorCode::SecureConnectionFailed:
        return "A secure connection to the server could not be made.";
    case URLErrorCode::CannotCreateFile:
        return "The download file could not be created.";
    case URLErrorCode::CannotWriteToFile:
        return "The download file could not be written.";
    case URLErrorCode::Unknown:
        break;
    }
    return "unknown error";
}

// Per-attempt state shared with libcurl's callbacks.
struct Transfer {
    // Points at the caller's Request, which outlives the attempt that uses it.
    const Request* request = nullptr;
    std::string body;
    std::FILE* file = nullptr;
    HeaderList headers;
    Steady::time_point lastActivity = Steady::now();
    // Both counts start at -1 so that the first progress report, even one of zero bytes, counts as
    // activity.
    curl_off_t lastDownloaded = -1, lastUploaded = -1;
    bool overCap = false;
    std::uint64_t written = 0; // bytes of a download so far
};

// Returning anything other than len makes libcurl stop with a write error. For example, with
// maxResponseBytes 1000, 900 bytes held and a 200-byte chunk, 1100 passes the cap. overCap then
// lets attempt report DataLengthExceedsMaximum instead of a write error. A short fwrite to a
// download file also returns 0.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * count;
    t->lastActivity = Steady::now();
    if (t->file) {
        // Counted after inflating: a small compressed reply must not fill the disk.
        if (t->request->maxDownloadBytes && t->written + len > *t->request->maxDownloadBytes) {
            t->overCap = true;
            return 0;
        }
        t->written += len;
        return std::fwrite(data, 1, len, t->file) == len ? len : 0;
    }
    if (t->body.size() + len > t->request->maxResponseBytes) {
        t->overCap = true;
        return 0; // ends the transfer with a write error, before more is inflated
    }
    t->body.append(data, len);
    return len;
}

// Header lines without a colon, such as the blank line that ends the block, are dropped. Repeated
// names are all kept in arrival order.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * count;
    t->lastActivity = Steady::now();
    std::string_view line(data, len);
    // Each response of a redirect chain (and each interim 100) starts with its status line.
    if (line.starts_with("HTTP/")) {
        t->headers.clear();
        return len;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                std::string(trim(line.substr(colon + 1))));
    return len;
}

// Only a change in either byte count refreshes lastActivity, so the idle timeout measures time
// with no bytes moving in either direction. The progress callback runs on the thread running send,
// not on the main loop. A total of -1 means the size is unknown.
int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t /*ulTotal*/, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(user);
    if (ulNow != t->lastUploaded) {
        t->lastUploaded = ulNow;
        t->lastActivity = Steady::now();
    }
    if (dlNow != t->lastDownloaded) {
        t->lastDownloaded = dlNow;
        t->lastActivity = Steady::now();
        if (dlNow > 0 && t->request->progress)
            t->request->progress(std::uint64_t(dlNow), dlTotal > 0 ? std::int64_t(dlTotal) : -1);
    }
    return 0;
}

// CURLE_WRITE_ERROR maps to CannotWriteToFile, but attempt checks overCap first, so a write
// stopped by the size cap is reported as DataLengthExceedsMaximum.
URLErrorCode mapCurlError(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorCode::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLErrorCode::CannotConnectToHost;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLErrorCode::UnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLErrorCode::BadURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorCode::HTTPTooManyRedirects;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLErrorCode::NetworkConnectionLost;
    case CURLE_BAD_CONTENT_ENCODING:
        return URLErrorCode::CannotDecodeContentData;
    case CURLE_WEIRD_SERVER_REPLY:
        return URLErrorCode::BadServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLErrorCode::SecureConnectionFailed;
    case CURLE_WRITE_ERROR:
        return URLErrorCode::CannotWriteToFile;
    default:
        return URLErrorCode::Unknown;
    }
}

// The header list is freed together with the handle, because libcurl reads it for the whole
// transfer.
struct EasyHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        if (h) curl_easy_cleanup(h);
        if (headers) curl_slist_free_all(headers);
    }
};

// The easy handle is detached before the multi handle is cleaned up. In attempt, `multi` is
// declared after `easy`, so it is destroyed first, while the easy handle still exists.
struct MultiHandle {
    CURLM* m = curl_multi_init();
    CURL* attached = nullptr;
    ~MultiHandle() {
        if (attached) curl_multi_remove_handle(m, attached);
        if (m) curl_multi_cleanup(m);
    }
};

// A temporary file beside the download target, so the finished file can be renamed into place.
struct TempFile {
    std::filesystem::path path;
    std::FILE* file = nullptr;

    ~TempFile() { discard(); }
    // For a target "/d/f.bin", the template is "/d/.f.bin.part-XXXXXX". mkstemp replaces the X's
    // with a unique name and creates the file. Keeping it in the same directory keeps the final
    // rename within one filesystem.
    fnd::Status create(const std::filesystem::path& target) {
        std::string templ =
            (target.parent_path() / ("." + target.filename().string() + ".part-XXXXXX")).string();
        int fd = mkstemp(templ.data());
        if (fd < 0) return fnd::fail(urlError(URLErrorCode::CannotCreateFile));
        file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            ::unlink(templ.c_str());
            return fnd::fail(urlError(URLErrorCode::CannotCreateFile));
        }
        path = templ;
        return {};
    }
    // Empties the file so that a retried attempt starts from zero bytes. The flush comes first so
    // that buffered bytes from the previous attempt cannot land after the truncation.
    bool restart() {
        return std::fflush(file) == 0 && ftruncate(fileno(file), 0) == 0 &&
               std::fseek(file, 0, SEEK_SET) == 0;
    }
    // fsync runs before close so the renamed file's contents are on disk. Setting `file` to null
    // keeps discard from closing it again, while `path` is kept for the rename or the removal.
    bool finish() {
        bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        ok = std::fclose(file) == 0 && ok;
        file = nullptr;
        return ok;
    }
    // The file is removed unless its path has been cleared. send clears the path after a
    // successful rename, so the destructor leaves the renamed file alone.
    void discard() {
        if (file) std::fclose(file);
        file = nullptr;
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            path.clear();
        }
    }
    // Reopens the file by its path, because finish has already closed the handle. Returns at most
    // maxBytes bytes, or an empty string if the file cannot be opened.
    std::string head(std::size_t maxBytes) const {
        std::string out;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            out.resize(maxBytes);
            out.resize(std::fread(out.data(), 1, maxBytes, f));
            std::fclose(f);
        }
        return out;
    }
};

std::string noProxyList() {
    // Loopback never goes through a proxy, whatever the environment says.
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* var : {"no_proxy", "NO_PROXY"})
        if (const char* v = std::getenv(var); v && *v) return list + "," + v;
    return list;
}

// One attempt. The outcome is the response, or the transfer's error.
fnd::Result<Response> attempt(const Request& req, const Task* task, const std::string& uploadBody,
                              TempFile* download) {
    // While abortAllTransfers is in force, each new attempt fails at once without touching the
    // network.
    if (g_abortAll.load()) return fnd::fail(urlError(URLErrorCode::Cancelled));
    EasyHandle easy;
    MultiHandle multi;
    if (!easy.h || !multi.m) return fnd::fail(urlError(URLErrorCode::Unknown));
    Transfer t;
    t.request = &req;
    if (download) {
        // Every attempt, including a retry, restarts the download file from empty.
        if (!download->restart()) return fnd::fail(urlError(URLErrorCode::CannotWriteToFile));
        t.file = download->file;
    }
    CURL* h = easy.h;
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    // Keeps libcurl from using signals, which a multithreaded process needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Restricting both the request and redirects to these schemes means a redirect cannot lead to
    // any other protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    std::string noProxy = noProxyList();
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
    // req.timeout is in seconds and becomes milliseconds, at least 1; for example, 0.0004 s gives
    // 0 and then 1 ms. The same value is the connect timeout here and the idle limit in the loop
    // below.
    long timeoutMs = std::max(1L, long(req.timeout * 1000));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (req.acceptGzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");

    const std::string method = req.method.empty() ? "GET" : req.method;
    // A GET with a body goes to the last branch and is sent as a POST whose method is then renamed
    // to GET. HEAD ignores any body. POSTFIELDS does not copy the data, so uploadBody must stay
    // alive until the transfer ends; send owns it.
    if (method == "GET" && uploadBody.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, uploadBody.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(uploadBody.size()));
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : req.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        easy.headers = curl_slist_append(easy.headers, line.c_str());
    }
    // Added only when send compressed the body, which happens under this same condition.
    if (req.gzipBody && !uploadBody.empty())
        easy.headers = curl_slist_append(easy.headers, "Content-Encoding: gzip");
    // An empty "Expect:" stops libcurl from adding "Expect: 100-continue" to requests with a body.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);

    if (req.basicAuth) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, req.basicAuth->user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, req.basicAuth->password.c_str());
    }

    std::shared_ptr<CookieStorage> jar;
    std::vector<Cookie> cookiesBefore;
    // The jar's cookies are loaded into libcurl line by line, and the same snapshot later serves
    // as `before` for applyTransfer.
    if (req.useCookies) {
        jar = req.cookieStorage ? req.cookieStorage : CookieStorage::shared();
        cookiesBefore = jar->cookies();
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // the cookie engine, with no file
        for (const auto& c : cookiesBefore)
            curl_easy_setopt(h, CURLOPT_COOKIELIST, c.netscapeLine().c_str());
    }

    curl_multi_add_handle(multi.m, h);
    multi.attached = h;
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    t.lastActivity = Steady::now();
    std::optional<Steady::time_point> deadline;
    // The deadline caps the whole transfer from this moment, whatever activity there is. With a 30
    // s timeout and a 60 s deadline, a reply that trickles bytes every 10 s never goes idle but
    // still ends at 60 s.
    if (req.deadline)
        deadline = t.lastActivity + std::chrono::milliseconds(std::max(1L, long(*req.deadline * 1000)));
    std::optional<URLErrorCode> abortedWith;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.m, &running) != CURLM_OK) {
            abortedWith = URLErrorCode::Unknown;
            break;
        }
        // The transfer has finished, so its result code is taken from the message queue.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.m, &left))
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            break;
        }
        // Cancellation and abort are checked only between polls, so they take effect within
        // roughly one poll step.
        if ((task && task->isCancelled()) || g_abortAll.load()) {
            abortedWith = URLErrorCode::Cancelled;
            break;
        }
        const auto now = Steady::now();
        auto idle = now - t.lastActivity;
        if (idle >= timeout || (deadline && now >= *deadline)) {
            abortedWith = URLErrorCode::TimedOut;
            break;
        }
        // The wait is the idle time still left, cut to the time left before the deadline and
        // clamped to 1–50 ms. For example, after 29.98 s idle out of 30 s, it waits 20 ms.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - idle).count();
        if (deadline)
            wait = std::min<long long>(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count());
        curl_multi_poll(multi.m, nullptr, 0, int(std::clamp<long long>(wait, 1, 50)), nullptr);
    }

    // Cookies are folded back even after an error or cancellation, so cookies received before the
    // stop are still kept.
    if (jar) {
        std::vector<Cookie> after;
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
            for (curl_slist* it = list; it; it = it->next)
                if (auto c = Cookie::fromNetscapeLine(it->data)) after.push_back(std::move(*c));
            curl_slist_free_all(list);
        }
        jar->applyTransfer(cookiesBefore, after);
    }

    if (abortedWith) return fnd::fail(urlError(*abortedWith));
    // overCap is consulted only when libcurl reported an error, because the cap stops the transfer
    // through a write error.
    if (result != CURLE_OK) {
        if (t.overCap) return fnd::fail(urlError(URLErrorCode::DataLengthExceedsMaximum));
        return fnd::fail(urlError(mapCurlError(result)));
    }

    Response resp;
    // For each header name, the headers are those of the last response, because onHeader clears
    // them at every status line.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        resp.effectiveURL = effective;
    resp.headers = std::move(t.headers);
    resp.body = std::move(t.body);
    // libcurl inflates only what it asked for; anything else reaches the body as it was sent.
    if (!req.acceptGzip) {
        const auto encoding = resp.header("Content-Encoding");
        // Only gzip is flagged; any other encoding is left as it came and stays unflagged.
        resp.contentEncoded = encoding && (lower(*encoding) == "gzip" || lower(*encoding) == "x-gzip");
    }
    return resp;
}

// An error reply's body is read by whoever gets it, so it is inflated whatever was asked; bytes
// that do not inflate within the cap are handed back as they came.
void decodeErrorBody(Response& response, std::size_t maxBytes) {
    if (!response.contentEncoded) return;
    // If the bytes are not gzip or zlib data, or they inflate past maxBytes, the body and its flag
    // stay as they were.
    if (auto decoded = response.decodedContent(response.body, maxBytes)) {
        response.body = std::move(*decoded);
        response.contentEncoded = false;
    }
}

} // namespace

fnd::Error urlError(URLErrorCode code) {
    return fnd::Error(kURLErrorDomain, long(code), std::string(describe(code)));
}

// The name is matched case-insensitively, and when a header is repeated, the last value wins.
std::optional<std::string> Response::header(std::string_view name) const {
    std::string wanted = lower(name);
    std::optional<std::string> found;
    for (const auto& [n, v] : headers)
        if (lower(n) == wanted) found = v;
    return found;
}

fnd::Result<fnd::Json> Response::json(int maxDepth) const {
    return fnd::parseJson(body, maxDepth);
}

std::optional<std::string> Response::decodedContent(std::string_view bytes, std::size_t maxBytes) const {
    // A body that is not flagged as encoded is returned as a copy, with no cap applied.
    if (!contentEncoded) return std::string(bytes);
    auto inflated = fnd::gzipDecompress(bytes, maxBytes);
    if (!inflated) return std::nullopt;
    return std::move(*inflated);
}

// ---- the client ----

struct HTTPClient::Workers {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    // Weak pointers, so finished tasks are not kept alive; expired entries are pruned on each
    // sendAsync. The destructor cancels the tasks that are still alive.
    std::vector<std::weak_ptr<Task>> tasks;
    std::size_t maxThreads = 4;
    // The number of workers waiting for a job; sendAsync compares it with the queue length to
    // decide whether to start a thread.
    std::size_t idle = 0;
    bool stopping = false;

    // Once stopping is set, a worker returns at its next wake-up even if jobs remain queued.
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                ++idle;
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                --idle;
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

HTTPClient& HTTPClient::shared() {
    // Statics are destroyed in the reverse order of their making, and the shared client's workers
    // are stopped only when it is destroyed. So what a worker still reaches at process exit - the
    // cookie jar, libcurl's global state (the constructor) and the main loop its answers go to -
    // is made first and outlives them; made later, it could be gone while a request still runs.
    static HTTPClient client = [] {
        fnd::RunLoop::main();
        CookieStorage::shared();
        return HTTPClient();
    }();
    return client;
}

// workerThreads is raised to at least 1. No thread starts here; sendAsync starts them as jobs
// arrive.
HTTPClient::HTTPClient(int workerThreads) : m_workers(std::make_unique<Workers>()) {
    ensureCurl();
    m_workers->maxThreads = std::size_t(std::max(1, workerThreads));
}

// The order matters: set the stop flag, drop queued jobs and cancel live tasks under the lock,
// then wake every worker and join it. A running transfer ends at its next loop check, and its
// completion is not posted, because the job sees `stopping`.
HTTPClient::~HTTPClient() {
    {
        std::lock_guard lock(m_workers->mutex);
        m_workers->stopping = true;
        m_workers->jobs.clear();
        for (auto& weak : m_workers->tasks)
            if (auto task = weak.lock()) task->cancel();
    }
    m_workers->wake.notify_all();
    for (auto& t : m_workers->threads)
        t.join();
}

fnd::Result<Response> HTTPClient::send(const Request& request) const {
    // This task is never cancelled, so only the timeout, the deadline or abortAllTransfers can
    // stop this send early.
    Task none;
    return send(request, none);
}

fnd::Result<Response> HTTPClient::send(const Request& request, const Task& task) const {
    ensureCurl();
    // Counts the send for transfersUnderWay, and the destructor undoes the count on every return
    // path.
    struct UnderWay {
        UnderWay() { ++g_transfers; }
        ~UnderWay() { --g_transfers; }
    } underWay;
    // The body is copied so that compressing it leaves the request untouched, and so the bytes
    // stay alive across every attempt.
    std::string upload = request.body;
    if (request.gzipBody && !upload.empty()) {
        auto packed = fnd::gzipCompress(upload);
        if (!packed) return fnd::fail(urlError(URLErrorCode::Unknown));
        upload = std::move(*packed);
    }
    std::optional<TempFile> temp;
    if (request.downloadPath) {
        temp.emplace();
        if (auto made = temp->create(*request.downloadPath); !made) return fnd::fail(made.error());
    }

    fnd::Result<Response> outcome = fnd::fail(urlError(URLErrorCode::Unknown));
    int attempts = 0;
    // Only a timeout is retried. With retriesOnTimeout 2, there are at most 3 attempts;
    // cancellation or abort stops retrying at once.
    for (;;) {
        ++attempts;
        outcome = attempt(request, &task, upload, temp ? &*temp : nullptr);
        bool timedOut = !outcome && outcome.error().domain == kURLErrorDomain &&
                        outcome.error().code == long(URLErrorCode::TimedOut);
        if (!timedOut || attempts > request.retriesOnTimeout || task.isCancelled() || g_abortAll.load())
            break;
    }
    if (!outcome) return outcome; // the temporary file goes with `temp`
    outcome->attempts = attempts;

    if (temp) {
        if (!temp->finish()) return fnd::fail(urlError(URLErrorCode::CannotWriteToFile));
        // Without an acceptDownload callback, a status below 300 is accepted.
        bool accept =
            request.acceptDownload ? request.acceptDownload(*outcome, temp->path) : outcome->status < 300;
        if (!accept) {
            // For a rejected download, the reply body is the start of the downloaded file, at most
            // rejectedBodyBytes, inflated when possible. The temporary file is then deleted by
            // `temp`.
            outcome->body = temp->head(request.rejectedBodyBytes);
            decodeErrorBody(*outcome, request.rejectedBodyBytes);
            return outcome;
        }
        std::error_code ec;
        std::filesystem::rename(temp->path, *request.downloadPath, ec);
        if (ec) return fnd::fail(urlError(URLErrorCode::CannotWriteToFile));
        // Clearing the path keeps TempFile's destructor from deleting the file that now sits at
        // the target.
        temp->path.clear();
        outcome->savedToFile = true;
    } else if (outcome->status >= 300) {
        decodeErrorBody(*outcome, request.maxResponseBytes);
    }
    return outcome;
}

void HTTPClient::abortAllTransfers() {
    // The flag stays set until resumeTransfers. Until then, transfers of every client stop at
    // their next check, and new attempts fail with Cancelled.
    g_abortAll = true;
}

void HTTPClient::resumeTransfers() {
    g_abortAll = false;
}

bool HTTPClient::transfersUnderWay() {
    // Counts synchronous and asynchronous sends of every client, including those still retrying.
    return g_transfers.load() > 0;
}

std::shared_ptr<Task> HTTPClient::sendAsync(Request request,
                                            std::function<void(fnd::Result<Response>)> completion) {
    auto task = std::make_shared<Task>();
    // The request counts as work in progress until its completion has run on the main loop.
    auto pending = std::make_shared<fnd::WorkInProgress>();
    auto job = [this, task, pending, request = std::move(request),
                completion = std::move(completion)]() mutable {
        auto result = send(request, *task);
        // Without a completion, `pending` is released as soon as the job ends.
        if (!completion) return;
        // A client that is going away (the process ending) hands nothing more to the run loop.
        std::lock_guard lock(m_workers->mutex);
        if (m_workers->stopping) return;
        fnd::RunLoop::main().post(
            [completion = std::move(completion), result = std::move(result),
             pending = std::move(pending)]() mutable { completion(std::move(result)); });
    };
    std::lock_guard lock(m_workers->mutex);
    // When the client is shutting down, the job is never queued and the completion never runs; the
    // caller only gets back a task that is already cancelled.
    if (m_workers->stopping) {
        task->cancel();
        return task;
    }
    std::erase_if(m_workers->tasks, [](const std::weak_ptr<Task>& w) { return w.expired(); });
    m_workers->tasks.push_back(task);
    m_workers->jobs.push_back(std::move(job));
    // A thread is started only when there are more queued jobs than waiting workers and the limit
    // has not been reached. For example, with 0 idle workers, 1 job, 0 threads and a maximum of 4,
    // one thread starts. Workers keep running until the client is destroyed.
    if (m_workers->idle < m_workers->jobs.size() && m_workers->threads.size() < m_workers->maxThreads)
        m_workers->threads.emplace_back([w = m_workers.get()] { w->run(); });
    m_workers->wake.notify_one();
    return task;
}

} // namespace net
