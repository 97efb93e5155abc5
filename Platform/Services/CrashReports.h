// CrashReports: the crash-report client. start() installs handlers for the fatal signals (SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL); a crash writes one report (signal, backtrace addresses, time)
// as a protobuf message into "<app home>/Library/Application Support/Crash Reports". At the next
// start pendingReports() decodes them and reportPending() hands each to the application and
// removes it. Configuration and reading: main thread; the handler itself runs on any thread.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace svc {

inline constexpr const char* kCrashReportsErrorDomain = "VantleCrashReportsErrorDomain";
enum class CrashReportsError : long { BadIdentifier = 1, NotConfigured = 2, CorruptReport = 3 };

// A decoded report.
struct CrashReport {
    std::filesystem::path file;
    std::string appIdentifier;
    int signal = 0;
    std::string signalName;            // "SIGSEGV"; empty when the handler did not know the signal
    std::vector<std::uint64_t> frames; // return addresses, innermost first
    std::optional<fnd::Date> time;
    int pid = 0;
    std::uint64_t faultAddress = 0;
    int signalCode = 0;
    std::uint64_t imageBase = 0;
    bool updateChecksEnabled = false;

    // One line for an error log: "SIGSEGV (11) at 0x0 in process 812, 14 frames".
    std::string summary() const;
    // The frames, one per line: "#0 0x55d0c1a2b3c4 (+0x1b3c4)" with the offset from the image base.
    std::string backtraceText() const;
};

class CrashReports {
public:
    static CrashReports& shared();

    // The application identifier: 32 lower-case hexadecimal digits (BadIdentifier otherwise).
    fnd::Status configure(const std::string& appIdentifier);
    std::optional<std::string> appIdentifier() const { return m_appIdentifier; }
    // Recorded in each report; nothing here ever checks for updates.
    void setUpdateChecksEnabled(bool enabled) { m_updateChecks = enabled; }
    bool updateChecksEnabled() const { return m_updateChecks; }

    // "<app home>/Library/Application Support/Crash Reports", unless set (tests).
    std::filesystem::path reportsDirectory() const;
    void setReportsDirectory(std::filesystem::path dir) { m_directory = std::move(dir); }

    // Makes the folder, prepares everything the handler needs and installs it (NotConfigured
    // without an identifier). Starting again re-reads the configuration.
    fnd::Status start();
    // Puts back the handlers that were there before start().
    void stop();
    bool isStarted() const { return m_started; }

    // Reports left by earlier crashes, oldest first. Files that do not decode are removed.
    std::vector<CrashReport> pendingReports() const;
    // Hands each pending report to fn, then removes its file. Returns how many were handed over.
    std::size_t reportPending(const std::function<void(const CrashReport&)>& fn) const;

    // Decodes one report file (tests and tools).
    static fnd::Result<CrashReport> readReport(const std::filesystem::path& file);

    CrashReports(const CrashReports&) = delete;
    CrashReports& operator=(const CrashReports&) = delete;

private:
    CrashReports() = default;
    std::optional<std::string> m_appIdentifier;
    bool m_updateChecks = false;
    std::filesystem::path m_directory;
    bool m_started = false;
};

} // namespace svc
