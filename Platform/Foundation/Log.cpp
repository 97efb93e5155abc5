/*
 * Keeps the log's settings in one process-wide State behind a mutex. Every write takes that lock,
 * checks each sink's threshold, builds one flattened line, and sends it to stderr with a program
 * prefix and to the file with a UTC timestamp. Before a line would take the file past its limit,
 * the file is renamed to a ".1" copy, replacing any older one. The setters and reset change the
 * same fields under the same lock.
 */
#include "Platform/Foundation/Log.h"

#include "Platform/Foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace fnd {
namespace {

constexpr std::uintmax_t kDefaultFileLimit = 1u << 20;

std::optional<LogLevel> levelFromEnvironment() {
    const char* v = std::getenv("VANTLE_LOG_LEVEL");
    const std::string s = v ? v : "";
    if (s == "debug") return LogLevel::Debug;
    if (s == "info") return LogLevel::Info;
    if (s == "error") return LogLevel::Error;
    if (s == "none") return std::nullopt;
    // Unset or unrecognised values fall back to warning; only "none" silences stderr.
    return LogLevel::Warning;
}

struct State {
    std::mutex lock;
    std::optional<LogLevel> stderrLevel = levelFromEnvironment();
    std::optional<LogLevel> fileLevel = LogLevel::Info;
    std::uintmax_t fileLimit = kDefaultFileLimit;
};

State& state() {
    // A function-local static is built once, thread-safely, on first use, so the environment is
    // read at that moment.
    static State s;
    return s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

bool shown(std::optional<LogLevel> threshold, LogLevel level) {
    // An empty threshold shows nothing; otherwise levels compare by their enum values, so Warning
    // passes a threshold of Info.
    return threshold && static_cast<int>(level) >= static_cast<int>(*threshold);
}

void appendFlattened(std::string& out, std::string_view text) {
    for (char c : text)
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
}

std::string timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Called under the lock. A log that cannot be written is given up quietly: there is nowhere
// left to report it, and stderr has the line already when it matters.
void appendToFile(const std::string& line, std::uintmax_t limit) {
    const std::filesystem::path path = Log::filePath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    ::chmod(path.parent_path().c_str(), 0700);
    const auto size = std::filesystem::file_size(path, ec);
    // A file whose size cannot be read, as when it is absent, is not rotated; with a 1 MiB limit,
    // a 1,048,500-byte file and an 80-byte line make 1,048,580, so the file is renamed to
    // vantle.log.1 first.
    if (!ec && size + line.size() > limit) {
        std::filesystem::path previous = path;
        previous += ".1";
        std::filesystem::rename(path, previous, ec);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // Partial writes are continued and interrupted ones retried; any other failure drops the
        // rest of the line.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void emit(LogLevel level, std::string_view doing, const Error* error) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const bool toStderr = shown(s.stderrLevel, level);
    const bool toFile = shown(s.fileLevel, level);
    if (!toStderr && !toFile) return;
    std::string text;
    text += levelName(level);
    text += ": ";
    appendFlattened(text, doing);
    if (error) {
        text += ": ";
        appendFlattened(text, error->describe());
        // The domain and code are added only when a localized description is present.
        if (error->localizedDescription) {
            text += " (" + error->domain + " " + std::to_string(error->code) + ")";
        }
    }
    text.push_back('\n');
    if (toStderr) {
        std::fputs(("vantle " + text).c_str(), stderr);
        std::fflush(stderr);
    }
    // This still runs under the lock, so rotation and appends from different threads never
    // interleave.
    if (toFile) appendToFile(timestamp() + " " + text, s.fileLimit);
}

} // namespace

void Log::write(LogLevel level, std::string_view doing, const Error& error) {
    emit(level, doing, &error);
}

void Log::write(LogLevel level, std::string_view message) {
    emit(level, message, nullptr);
}

void Log::setStderrLevel(std::optional<LogLevel> level) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().stderrLevel = level;
}

void Log::setFileLevel(std::optional<LogLevel> level) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().fileLevel = level;
}

void Log::setFileLimit(std::uintmax_t bytes) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().fileLimit = bytes;
}

void Log::reset() {
    std::lock_guard<std::mutex> guard(state().lock);
    state().stderrLevel = levelFromEnvironment();
    state().fileLevel = LogLevel::Info;
    state().fileLimit = kDefaultFileLimit;
}

std::filesystem::path Log::filePath() {
    return AppHome::root() / "Library" / "Logs" / "vantle.log";
}

} // namespace fnd
