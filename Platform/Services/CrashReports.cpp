#include "Platform/Services/CrashReports.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Services/CrashReport.pb-c.h"
#include "Platform/Services/PrivateFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <time.h>
#include <unistd.h>

namespace svc {

namespace fs = std::filesystem;

namespace {

// Everything the signal handler touches lives here, in static storage, prepared by start().
//
// What a handler may do is narrow: no malloc (the crash may have happened inside it, with its lock
// held or its lists damaged), no stdio, no locks, nothing that might allocate on first use. So:
//  - the report's constant part (format version, application identifier, image base, update
//    flag) is packed by protobuf-c ahead of time into `prefix`;
//  - the handler appends the fields known only at the crash (signal, name, frames, time, pid,
//    fault address, code) with the small protobuf encoder below, writing into fixed buffers. A
//    protobuf message may be written as any concatenation of its fields, so prefix + suffix
//    decodes as one message;
//  - backtrace() is called once in start(): its first call loads the unwinder library, which
//    allocates; afterwards it only walks the stack;
//  - the file names are made from the folder text prepared in start() plus digits formatted by
//    hand; the file is opened, written, closed and renamed with plain system calls, which are
//    async-signal-safe. The temporary name starts with "." so a half-written report is never read.
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kMaxFrames = 128;
constexpr std::size_t kPrefixBytes = 512;
constexpr std::size_t kFramesBytes = kMaxFrames * 10;
constexpr std::size_t kReportBytes = kPrefixBytes + kFramesBytes + 256;
constexpr std::size_t kAltStackBytes = 64 * 1024;
constexpr const char* kReportPrefix = "crash-";
constexpr const char* kReportSuffix = ".crashreport";
constexpr std::uint32_t kFormatVersion = 1;

struct HandlerState {
    char directory[PATH_MAX];
    std::size_t directoryLength;
    std::uint8_t prefix[kPrefixBytes];
    std::size_t prefixLength;
    std::uint8_t report[kReportBytes];
    std::uint8_t frameBytes[kFramesBytes];
    void* frames[kMaxFrames];
    char path[PATH_MAX + 96];
    char tempPath[PATH_MAX + 96];
    struct sigaction previous[NSIG];
    bool installed[NSIG];
};

HandlerState g_state;
std::atomic<int> g_handling{0};
static_assert(std::atomic<int>::is_always_lock_free);
alignas(16) char g_altStack[kAltStackBytes];

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return nullptr;
    }
}

// --- the protobuf encoder used inside the handler: no allocation, bounded ---

struct Encoder {
    std::uint8_t* p;
    std::uint8_t* end;
    bool ok = true;

    void byte(std::uint8_t b) {
        if (p < end)
            *p++ = b;
        else
            ok = false;
    }
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            byte(std::uint8_t(v | 0x80));
            v >>= 7;
        }
        byte(std::uint8_t(v));
    }
    // Wire types: 0 varint, 1 64-bit, 2 length-delimited.
    void tag(unsigned field, unsigned wire) { varint((std::uint64_t(field) << 3) | wire); }
    void raw(const void* data, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i)
            byte(b[i]);
    }
    void fixed64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            byte(std::uint8_t(v >> (8 * i)));
    }
    // int32 fields carry negative values sign-extended to 64 bits.
    void int32Field(unsigned field, int v) {
        tag(field, 0);
        varint(std::uint64_t(std::int64_t(v)));
    }
    void uint64Field(unsigned field, std::uint64_t v) {
        tag(field, 0);
        varint(v);
    }
    void stringField(unsigned field, const char* s) {
        std::size_t n = 0;
        while (s[n])
            ++n;
        tag(field, 2);
        varint(n);
        raw(s, n);
    }
};

char* appendText(char* p, char* end, const char* s) {
    while (*s && p < end)
        *p++ = *s++;
    return p;
}

char* appendDecimal(char* p, char* end, std::uint64_t v, int minDigits = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 24);
    while (n < minDigits && n < 24)
        digits[n++] = '0';
    while (n > 0 && p < end)
        *p++ = digits[--n];
    return p;
}

// Field numbers of CrashReport.proto.
enum Field : unsigned {
    kSignal = 3,
    kSignalName = 4,
    kFrames = 5,
    kTime = 6,
    kPid = 7,
    kFaultAddress = 8,
    kSignalCode = 9,
};

void writeReport(int sig, const siginfo_t* info) {
    HandlerState& s = g_state;
    int count = ::backtrace(s.frames, int(kMaxFrames));
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const pid_t pid = ::getpid();

    Encoder frames{s.frameBytes, s.frameBytes + sizeof s.frameBytes};
    for (int i = 0; i < count; ++i)
        frames.varint(std::uint64_t(reinterpret_cast<std::uintptr_t>(s.frames[i])));

    Encoder out{s.report, s.report + sizeof s.report};
    out.raw(s.prefix, s.prefixLength);
    out.int32Field(kSignal, sig);
    if (const char* name = signalName(sig)) out.stringField(kSignalName, name);
    if (frames.ok && count > 0) {
        out.tag(kFrames, 2);
        out.varint(std::uint64_t(frames.p - s.frameBytes));
        out.raw(s.frameBytes, std::size_t(frames.p - s.frameBytes));
    }
    double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    out.tag(kTime, 1);
    out.fixed64(bits);
    out.int32Field(kPid, int(pid));
    if (info) {
        out.uint64Field(kFaultAddress, std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)));
        out.int32Field(kSignalCode, info->si_code);
    }
    if (!out.ok) return;

    // "<dir>/crash-<seconds>-<nanoseconds>-<pid>.crashreport", written first as "<dir>/.crash-....tmp".
    char* pathEnd = s.path + sizeof s.path - 1;
    char* p = appendText(s.path + s.directoryLength, pathEnd, "/");
    char* nameStart = p;
    p = appendText(p, pathEnd, kReportPrefix);
    p = appendDecimal(p, pathEnd, std::uint64_t(now.tv_sec));
    p = appendText(p, pathEnd, "-");
    p = appendDecimal(p, pathEnd, std::uint64_t(now.tv_nsec), 9);
    p = appendText(p, pathEnd, "-");
    p = appendDecimal(p, pathEnd, std::uint64_t(pid));
    p = appendText(p, pathEnd, kReportSuffix);
    *p = '\0';

    char* tempEnd = s.tempPath + sizeof s.tempPath - 1;
    char* t = appendText(s.tempPath + s.directoryLength, tempEnd, "/.");
    t = appendText(t, tempEnd, nameStart);
    t = appendText(t, tempEnd, ".tmp");
    *t = '\0';

    int fd = ::open(s.tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::uint8_t* data = s.report;
    std::size_t left = std::size_t(out.p - s.report);
    bool written = true;
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (!written || ::rename(s.tempPath, s.path) != 0) ::unlink(s.tempPath);
}

extern "C" void crashSignalHandler(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // One report per process: a second crash (in the handler, or on another thread at the same
    // moment) goes straight on to the earlier action.
    if (g_handling.exchange(1) == 0) writeReport(sig, info);

    // Hand the signal on: put the earlier action back and raise the signal again. It is blocked
    // while this handler runs, so it arrives as soon as the handler returns, and the process ends
    // the way it would have without us (a fault that repeats on return does the same).
    if (sig > 0 && sig < NSIG && g_state.installed[sig] && g_state.previous[sig].sa_handler != SIG_IGN) {
        ::sigaction(sig, &g_state.previous[sig], nullptr);
    } else {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
    ::raise(sig);
    errno = savedErrno;
}

int firstImageBase(struct dl_phdr_info* info, std::size_t, void* out) {
    // The first object listed is the executable itself.
    *static_cast<std::uint64_t*>(out) = std::uint64_t(info->dlpi_addr);
    return 1;
}

bool isLowerHex(const std::string& s, std::size_t length) {
    return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string hexAddress(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string CrashReport::summary() const {
    std::string out = signalName.empty() ? "signal" : signalName;
    out += " (" + std::to_string(signal) + ")";
    if (faultAddress != 0) out += " at " + hexAddress(faultAddress);
    out += " in process " + std::to_string(pid);
    out += ", " + std::to_string(frames.size()) + (frames.size() == 1 ? " frame" : " frames");
    return out;
}

std::string CrashReport::backtraceText() const {
    std::string out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        out += "#" + std::to_string(i) + " " + hexAddress(frames[i]);
        if (imageBase != 0 && frames[i] >= imageBase) out += " (+" + hexAddress(frames[i] - imageBase) + ")";
        out += '\n';
    }
    return out;
}

CrashReports& CrashReports::shared() {
    static CrashReports reports;
    return reports;
}

fnd::Status CrashReports::configure(const std::string& appIdentifier) {
    if (!isLowerHex(appIdentifier, 32))
        return fnd::fail(kCrashReportsErrorDomain, long(CrashReportsError::BadIdentifier));
    m_appIdentifier = appIdentifier;
    return {};
}

fs::path CrashReports::reportsDirectory() const {
    return m_directory.empty() ? fnd::AppHome::applicationSupport() / "Crash Reports" : m_directory;
}

fnd::Status CrashReports::start() {
    if (!m_appIdentifier) return fnd::fail(kCrashReportsErrorDomain, long(CrashReportsError::NotConfigured));
    if (m_started) stop();

    const fs::path dir = reportsDirectory();
    const std::string dirText = dir.string();
    if (dirText.empty() || dirText.size() >= sizeof g_state.directory)
        return fnd::fail(fnd::kPosixErrorDomain, ENAMETOOLONG);
    if (auto st = createPrivateDirectory(dir); !st) return st;

    HandlerState& s = g_state;
    std::memcpy(s.directory, dirText.data(), dirText.size());
    s.directory[dirText.size()] = '\0';
    s.directoryLength = dirText.size();
    std::memcpy(s.path, s.directory, s.directoryLength);
    std::memcpy(s.tempPath, s.directory, s.directoryLength);

    std::uint64_t imageBase = 0;
    ::dl_iterate_phdr(firstImageBase, &imageBase);

    Vantle__CrashReport constant = VANTLE__CRASH_REPORT__INIT;
    constant.format_version = kFormatVersion;
    std::string identifier = *m_appIdentifier;
    constant.app_identifier = identifier.data();
    constant.has_image_base = imageBase != 0;
    constant.image_base = imageBase;
    constant.has_update_checks_enabled = true;
    constant.update_checks_enabled = m_updateChecks;
    if (vantle__crash_report__get_packed_size(&constant) > sizeof s.prefix)
        return fnd::fail(kCrashReportsErrorDomain, long(CrashReportsError::BadIdentifier));
    s.prefixLength = vantle__crash_report__pack(&constant, s.prefix);

    // Loads the unwinder now, while allocating is still allowed.
    ::backtrace(s.frames, int(kMaxFrames));

    // A stack overflow leaves no stack to run the handler on; give this thread a spare one unless
    // something (a sanitizer) already did.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t spare{};
        spare.ss_sp = g_altStack;
        spare.ss_size = sizeof g_altStack;
        ::sigaltstack(&spare, nullptr);
    }

    g_handling = 0;
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = crashSignalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(sig, &action, &s.previous[sig]) == 0) s.installed[sig] = true;
    }
    m_started = true;
    return {};
}

void CrashReports::stop() {
    if (!m_started) return;
    for (int sig : kSignals) {
        if (!g_state.installed[sig]) continue;
        ::sigaction(sig, &g_state.previous[sig], nullptr);
        g_state.installed[sig] = false;
    }
    m_started = false;
}

fnd::Result<CrashReport> CrashReports::readReport(const fs::path& file) {
    auto bytes = fnd::readFile(file);
    if (!bytes) return fnd::fail(bytes.error());
    auto corrupt = [] { return fnd::fail(kCrashReportsErrorDomain, long(CrashReportsError::CorruptReport)); };
    Vantle__CrashReport* msg = vantle__crash_report__unpack(
        nullptr, bytes->size(), reinterpret_cast<const std::uint8_t*>(bytes->data()));
    if (!msg) return corrupt();
    const bool usable = msg->format_version == kFormatVersion && msg->has_signal && msg->signal > 0 &&
                        msg->signal < NSIG && msg->app_identifier;
    CrashReport r;
    if (usable) {
        r.file = file;
        r.appIdentifier = msg->app_identifier;
        r.signal = msg->signal;
        if (msg->signal_name) r.signalName = msg->signal_name;
        r.frames.assign(msg->frames, msg->frames + msg->n_frames);
        if (msg->has_time) r.time = fnd::Date::fromSince1970(msg->time);
        r.pid = msg->has_pid ? msg->pid : 0;
        r.faultAddress = msg->has_fault_address ? msg->fault_address : 0;
        r.signalCode = msg->has_signal_code ? msg->signal_code : 0;
        r.imageBase = msg->has_image_base ? msg->image_base : 0;
        r.updateChecksEnabled = msg->has_update_checks_enabled && msg->update_checks_enabled;
    }
    vantle__crash_report__free_unpacked(msg, nullptr);
    if (!usable) return corrupt();
    return r;
}

std::vector<CrashReport> CrashReports::pendingReports() const {
    std::vector<CrashReport> out;
    const fs::path dir = reportsDirectory();
    // Only the home's own real folder: with a link in its place or between the home and it, the
    // folder is someone else's, and nothing there is read or removed.
    if (const int folder = fnd::openRealFolder(dir); folder >= 0) {
        ::close(folder);
    } else {
        if (const int err = errno; fnd::isRefusedAsNoRealFolder(err))
            fnd::logInfo(
                "looking for crash reports in " + dir.string(),
                fnd::Error(fnd::kPosixErrorDomain, err,
                           "a link stands in its place or between the home and it; not looked into"));
        return out;
    }
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ec)) continue;
        if (name.starts_with(std::string(".") + kReportPrefix) && endsWith(name, ".tmp")) {
            // Left by a crash that could not finish its report.
            fnd::logIfFailed("removing an unfinished crash report", fnd::removeItemOfRealFolder(dir, name));
            continue;
        }
        if (name.starts_with(kReportPrefix) && endsWith(name, kReportSuffix)) files.push_back(it->path());
    }
    for (const auto& file : files) {
        auto report = readReport(file);
        if (report)
            out.push_back(std::move(*report));
        else if (report.error().domain == kCrashReportsErrorDomain)
            fnd::logIfFailed(
                "removing an unreadable crash report", // nothing can be learnt from it; never offered again
                fnd::removeItemOfRealFolder(dir, file.filename().string()));
    }
    std::sort(out.begin(), out.end(), [](const CrashReport& a, const CrashReport& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.file < b.file;
    });
    return out;
}

std::size_t CrashReports::reportPending(const std::function<void(const CrashReport&)>& fn) const {
    std::size_t n = 0;
    for (const auto& report : pendingReports()) {
        if (fn) fn(report);
        fnd::logIfFailed(
            "removing a crash report that was handed on",
            fnd::removeItemOfRealFolder(report.file.parent_path(), report.file.filename().string()));
        ++n;
    }
    return n;
}

} // namespace svc
