// AnalyticsLog: the usage-analytics client. Sessions, events (plain or timed), and errors are
// written as JSON lines to a file in the app home, one line per call, for later upload or reading.
// Thread-safe (one lock per log); the application uses shared(). Times come from the process clock,
// so timed-event durations follow a test's manual clock.
#pragma once

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace svc {

// Each line is a JSON object with "kind" and "time" (seconds since 1970), and "session" once a
// session has started:
//   session:   "appKey"                    (the application key given to startSession)
//   event:     "name", "params", "timed"
//   timedEnd:  "name", "params", "duration" (seconds)
//   error:     "name", "message", "detail" (only when given)
// Parameter values keep their JSON kind for strings, numbers and booleans; dates become seconds
// since 1970; anything else becomes its text or null.
class AnalyticsLog {
public:
    static AnalyticsLog& shared();

    // "<app home>/Library/Application Support/Analytics/events.jsonl".
    static std::filesystem::path defaultPath();

    // With no path the log follows the app home (defaultPath() at each write).
    AnalyticsLog() = default;
    explicit AnalyticsLog(std::filesystem::path file) : m_file(std::move(file)) {}

    std::filesystem::path file() const;

    // Starts a new session (a new session identifier); timed events of an earlier session are dropped.
    void startSession(const std::string& appKey);
    std::optional<std::string> sessionId() const;

    // A timed event starts its clock here; endTimedEvent writes its duration. Starting a timed
    // event again restarts it.
    void logEvent(const std::string& name, const fnd::Dictionary& params = {}, bool timed = false);
    // Ends a running timed event. params (when not empty) replace the ones given at its start.
    // An event that is not running is ignored.
    void endTimedEvent(const std::string& name, const fnd::Dictionary& params = {});
    void logError(const std::string& name, const std::string& message,
                  const std::optional<std::string>& detail = std::nullopt);

    // The file's entries, oldest first; lines that are not JSON objects are skipped.
    std::vector<fnd::Json> entries() const;
    // Forgets the session and the running timed events and removes the file (tests; a fresh start).
    void reset();

    // Writing failures are not reported to callers (analytics never gets in the way), but the last
    // one is kept here.
    std::optional<fnd::Error> lastError() const;

    AnalyticsLog(const AnalyticsLog&) = delete;
    AnalyticsLog& operator=(const AnalyticsLog&) = delete;

private:
    void append(fnd::Json line); // caller holds m_mutex

    struct Running {
        double startedAt = 0; // monotonic
        fnd::Dictionary params;
    };

    mutable std::mutex m_mutex;
    std::filesystem::path m_file;
    std::optional<std::string> m_session;
    std::map<std::string, Running> m_timed;
    std::optional<fnd::Error> m_lastError;
};

// The JSON form of a parameter dictionary, as written to the log.
fnd::Json analyticsParams(const fnd::Dictionary& params);

} // namespace svc
