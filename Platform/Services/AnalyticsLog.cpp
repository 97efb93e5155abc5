/*
 * Records analytics as JSON lines appended to one file. Each public method takes the instance
 * mutex, builds a JSON object and passes it to append(), which stamps it, opens the file, writes
 * the line and closes it again. Session identifiers come from getrandom, with the monotonic clock
 * as a fallback. Timed events wait in an in-memory map until endTimedEvent turns them into a
 * duration line, and startSession() and reset() empty that map.
 */
#include "Platform/Services/AnalyticsLog.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Services/PrivateFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace svc {

namespace fs = std::filesystem;

namespace {

// The checks run in a fixed order, so a date is written as seconds since 1970 rather than as text;
// any other kind falls back to asString() and then to JSON null.
fnd::Json valueJson(const fnd::Value& v) {
    if (v.isBool()) return std::get<bool>(v.v);
    if (v.isInteger()) return std::get<std::int64_t>(v.v);
    if (v.isReal()) return std::get<double>(v.v);
    if (const auto* s = v.string()) return *s;
    if (auto d = v.date()) return d->secondsSince1970;
    if (auto text = v.asString()) return *text;
    return nullptr;
}

std::string newSessionId() {
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so filling resumes where it stopped; EINTR
    // retries, and any other failure leaves got short.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += std::size_t(n);
    }
    // Only the first sizeof(double) bytes are overwritten; the rest keep what getrandom managed to
    // fill, or zero.
    if (got < sizeof bytes) {
        // No entropy source: the time still tells sessions apart.
        double t = fnd::clock().monotonic();
        std::memcpy(bytes, &t, sizeof t);
    }
    return fnd::hexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

} // namespace

fnd::Json analyticsParams(const fnd::Dictionary& params) {
    fnd::Json out = fnd::Json::object();
    for (const auto& [key, value] : params)
        out[key] = valueJson(value);
    return out;
}

AnalyticsLog& AnalyticsLog::shared() {
    static AnalyticsLog log;
    return log;
}

fs::path AnalyticsLog::defaultPath() {
    return fnd::AppHome::applicationSupport() / "Analytics" / "events.jsonl";
}

fs::path AnalyticsLog::file() const {
    return m_file.empty() ? defaultPath() : m_file;
}

void AnalyticsLog::append(fnd::Json line) {
    // time and session are set after the caller's fields, so they replace keys of the same name;
    // before startSession or after reset no session key is written.
    line["time"] = fnd::now().secondsSince1970;
    if (m_session) line["session"] = *m_session;
    std::string text = fnd::dumpJson(line);
    text += '\n';

    const fs::path path = file();
    // The folder is made again on every write; on failure the error goes to m_lastError and the
    // line is dropped.
    if (auto st = createPrivateDirectory(path.parent_path()); !st) {
        m_lastError = st.error();
        return;
    }
    // One write() of a whole line on an O_APPEND descriptor: a reader (or a crash) never sees half
    // a line followed by another line's text.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_lastError = fnd::Error(fnd::kPosixErrorDomain, errno);
        return;
    }
    ssize_t n;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // A short write is recorded as EIO; the descriptor is closed on every path after a successful
    // open.
    if (n < 0 || std::size_t(n) != text.size())
        m_lastError = fnd::Error(fnd::kPosixErrorDomain, n < 0 ? errno : EIO);
    ::close(fd);
}

void AnalyticsLog::startSession(const std::string& appKey) {
    std::lock_guard lock(m_mutex);
    m_session = newSessionId();
    // Timers of the earlier session are dropped before its line is written, so ending them later
    // is ignored.
    m_timed.clear();
    append({{"kind", "session"}, {"appKey", appKey}});
}

std::optional<std::string> AnalyticsLog::sessionId() const {
    std::lock_guard lock(m_mutex);
    return m_session;
}

void AnalyticsLog::logEvent(const std::string& name, const fnd::Dictionary& params, bool timed) {
    std::lock_guard lock(m_mutex);
    // Assignment replaces an entry of the same name, restarting its timer, and the timer is kept
    // even if the write fails.
    if (timed) m_timed[name] = Running{fnd::clock().monotonic(), params};
    append({{"kind", "event"}, {"name", name}, {"params", analyticsParams(params)}, {"timed", timed}});
}

void AnalyticsLog::endTimedEvent(const std::string& name, const fnd::Dictionary& params) {
    std::lock_guard lock(m_mutex);
    auto it = m_timed.find(name);
    if (it == m_timed.end()) return;
    // Example: started at monotonic 10.0 and ended at 12.5 gives a duration of 2.5 seconds.
    const double duration = fnd::clock().monotonic() - it->second.startedAt;
    const fnd::Dictionary& used = params.empty() ? it->second.params : params;
    // The line is built before erase because used may refer to the entry's own params.
    fnd::Json line{
        {"kind", "timedEnd"}, {"name", name}, {"params", analyticsParams(used)}, {"duration", duration}};
    m_timed.erase(it);
    append(std::move(line));
}

void AnalyticsLog::logError(const std::string& name, const std::string& message,
                            const std::optional<std::string>& detail) {
    std::lock_guard lock(m_mutex);
    fnd::Json line{{"kind", "error"}, {"name", name}, {"message", message}};
    if (detail) line["detail"] = *detail;
    append(std::move(line));
}

std::vector<fnd::Json> AnalyticsLog::entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<fnd::Json> out;
    auto bytes = fnd::readFile(file());
    if (!bytes) return out;
    std::size_t pos = 0;
    // An empty line between two lines fails to parse and is skipped; after a trailing newline pos
    // equals the size, so no empty tail is parsed.
    while (pos < bytes->size()) {
        std::size_t end = bytes->find('\n', pos);
        if (end == std::string::npos) end = bytes->size();
        auto parsed = fnd::parseJson(std::string_view(*bytes).substr(pos, end - pos));
        if (parsed && parsed->is_object()) out.push_back(std::move(*parsed));
        pos = end + 1;
    }
    return out;
}

void AnalyticsLog::reset() {
    std::lock_guard lock(m_mutex);
    m_session.reset();
    m_timed.clear();
    m_lastError.reset();
    // A removal failure is only logged, not kept in m_lastError, which was just cleared.
    fnd::logIfFailed("removing the analytics log", fnd::removeItem(file()));
}

std::optional<fnd::Error> AnalyticsLog::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

} // namespace svc
