// The platform log: one place where the application and the platform say what went wrong when
// nobody else is told (an error dropped on purpose, a clean-up that failed). Lines go to stderr
// (warnings and errors by default) and to "Library/Logs/vantle.log" in the app home (info and
// above), which is created on first use, readable by the owner only, and rotated once it passes
// its size cap (the previous log is kept as "vantle.log.1").
// Any thread: lines are written whole, one at a time, under one lock.
// What goes in: the operation being done and the error's domain, code and description; callers
// never pass passwords, tokens or request bodies. Line breaks in either are written as spaces, so
// a line in the file is always one entry.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace fnd {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

class Log {
public:
    // "while saving the word book: disk full" at `level`.
    static void write(LogLevel level, std::string_view doing, const Error& error);
    // A line with no error attached ("dictionary index rebuilt").
    static void write(LogLevel level, std::string_view message);

    // Lowest level shown on stderr; $VANTLE_LOG_LEVEL (debug|info|warning|error|none) sets the
    // start value, else warning. std::nullopt silences stderr.
    static void setStderrLevel(std::optional<LogLevel> level);
    // Lowest level written to the file (info unless set); std::nullopt writes no file.
    static void setFileLevel(std::optional<LogLevel> level);
    // The size past which the file is rotated (1 MiB unless set; tests shrink it).
    static void setFileLimit(std::uintmax_t bytes);
    // Back to the start values (tests, between cases).
    static void reset();

    static std::filesystem::path filePath(); // in the current app home
};

// Shorthands for the common case: an error that is handled by carrying on.
inline void logWarning(std::string_view doing, const Error& error) {
    Log::write(LogLevel::Warning, doing, error);
}
inline void logError(std::string_view doing, const Error& error) {
    Log::write(LogLevel::Error, doing, error);
}
inline void logInfo(std::string_view doing, const Error& error) {
    Log::write(LogLevel::Info, doing, error);
}

// A result that is dropped on purpose: logged (as a warning unless said) when it failed.
template <typename T>
inline void logIfFailed(std::string_view doing, const Result<T>& result, LogLevel level = LogLevel::Warning) {
    if (!result) Log::write(level, doing, result.error());
}
inline void logIfFailed(std::string_view doing, const Status& status, LogLevel level = LogLevel::Warning) {
    if (!status) Log::write(level, doing, status.error());
}

} // namespace fnd
