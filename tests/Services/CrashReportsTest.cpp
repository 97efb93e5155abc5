/*
 * Checks crash reporting by crashing forked children. Each child configures the shared
 * CrashReports with an app identifier, installs the signal handlers with start(), and then faults
 * or raises a signal. The parent reads back the report files the handler left in the home's Crash
 * Reports folder. pendingReports() reads the reports and drops damaged files, while
 * reportPending() hands reports out oldest first and removes them. Further tests cover the
 * identifier format, stop() restoring the earlier handlers, and a symlinked Library folder whose
 * contents must be left untouched.
 */
#include "Platform/Services/CrashReports.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using svc::CrashReport;
using svc::CrashReports;

constexpr const char* kIdentifier = "06058de9d8282001f77c21a9a07c2c8a";

// Crash causes, run in a child process after the handlers are installed.
void writeToProtectedPage() {
    // A PROT_NONE page faults on any access, so the write raises SIGSEGV from the processor with
    // an address inside the page.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}
void callAbort() {
    // abort raises SIGABRT from within the process, so the report's signal code is not a processor
    // fault code.
    std::abort();
}
void raiseBus() {
    ::raise(SIGBUS);
}
void raiseFpe() {
    ::raise(SIGFPE);
}
void raiseIll() {
    ::raise(SIGILL);
}
// Deep enough to run out of any stack; the limit only keeps the compiler from calling it endless.
__attribute__((noinline)) int recurse(int depth) {
    // The 1 KiB buffer makes each frame large so the stack runs out quickly, and volatile keeps
    // the compiler from dropping it.
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth > (1 << 30)) return pad[0];
    // Adding pad[0] after the call keeps this from being a tail call, which could otherwise run in
    // constant stack.
    return recurse(depth + 1) + pad[0];
}
void overflowTheStack() {
    (void)recurse(0);
}

// Forks a child that installs the handlers and then crashes with `cause`; returns its pid and the
// wait status. The child's earlier action is the default one and dumps no core.
std::pair<pid_t, int> crashChild(int sig, void (*cause)(), bool updateChecks = false) {
    // Forking keeps both the crash and the installed handlers inside the child; the parent only
    // waits for it.
    pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit noCore {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(sig, SIG_DFL);
        auto& reports = CrashReports::shared();
        // Exit codes 90, 91 and 92 mark a failed configure, a failed start and a cause that
        // returned without crashing; each one fails the parent's WIFSIGNALED check.
        if (!reports.configure(kIdentifier)) ::_exit(90);
        reports.setUpdateChecksEnabled(updateChecks);
        if (!reports.start()) ::_exit(91);
        cause();
        ::_exit(92);
    }
    // If waitpid fails, status stays 0, which reads as a normal exit and fails the signal checks.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {pid, status};
}

class CrashReportsTest : public testing_support::AppTest {
protected:
    // This is the folder that start() creates and that pendingReports() and reportPending() read.
    fs::path dir() const { return home() / "Library" / "Application Support" / "Crash Reports"; }
};

TEST_F(CrashReportsTest, EachFatalSignalLeavesOneReport) {
    struct Case {
        const char* what;
        int signal;
        const char* name;
        void (*cause)();
        bool fault; // raised by the processor, with the fault address
    };
    const std::vector<Case> cases = {
        {"write to a protected page", SIGSEGV, "SIGSEGV", writeToProtectedPage, true},
        {"abort", SIGABRT, "SIGABRT", callAbort, false},
        {"bus error", SIGBUS, "SIGBUS", raiseBus, false},
        {"arithmetic error", SIGFPE, "SIGFPE", raiseFpe, false},
        {"illegal instruction", SIGILL, "SIGILL", raiseIll, false},
        {"stack overflow", SIGSEGV, "SIGSEGV", overflowTheStack, true},
    };
    for (const auto& c : cases) {
        // Each case starts with no folder, so exactly one report is present after the crash.
        ASSERT_TRUE(fnd::removeItem(dir()));
        const auto before = std::chrono::system_clock::now();
        auto [pid, status] = crashChild(c.signal, c.cause);
        // The signal was handed on, so the process still ends the way it would have.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.what;

        auto reports = CrashReports::shared().pendingReports();
        // One crash must leave exactly one report, the stack-overflow case included.
        ASSERT_EQ(reports.size(), 1u) << c.what;
        const CrashReport& r = reports.front();
        EXPECT_EQ(r.signal, c.signal) << c.what;
        EXPECT_EQ(r.signalName, c.name) << c.what;
        EXPECT_EQ(r.appIdentifier, kIdentifier) << c.what;
        EXPECT_EQ(r.pid, pid) << c.what;
        EXPECT_FALSE(r.frames.empty()) << c.what;
        EXPECT_NE(r.imageBase, 0u) << c.what;
        // crashChild leaves update checks off by default, so the report records them as off.
        EXPECT_FALSE(r.updateChecksEnabled) << c.what;
        // Processor faults carry a positive si_code and the faulting address. Signals sent with
        // raise or abort carry a code of zero or below, such as SI_USER or SI_TKILL.
        if (c.fault) {
            EXPECT_GT(r.signalCode, 0) << c.what;
            EXPECT_NE(r.faultAddress, 0u) << c.what;
        } else {
            EXPECT_LE(r.signalCode, 0) << c.what; // sent by the process itself
        }
        ASSERT_TRUE(r.time) << c.what;
        const double started = std::chrono::duration<double>(before.time_since_epoch()).count();
        // The report time must fall between one second before the fork and 60 seconds after it,
        // which allows for a coarser report time and a slow child.
        EXPECT_GE(r.time->secondsSince1970, started - 1) << c.what;
        EXPECT_LE(r.time->secondsSince1970, started + 60) << c.what;
        // The summary names the signal with its number in brackets, for example "SIGSEGV (11)".
        EXPECT_NE(r.summary().find(std::string(c.name) + " (" + std::to_string(c.signal) + ")"),
                  std::string::npos)
            << r.summary();
        const std::string text = r.backtraceText();
        // backtraceText ends every frame's line with a newline, so the newline count equals the
        // number of frames.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), long(r.frames.size()));

        struct stat st {};
        ASSERT_EQ(::stat(r.file.c_str(), &st), 0);
        // Each report file is readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    // The folder itself is owner-only; this is checked once, after the last case has recreated it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CrashReportsTest, TheUpdateFlagIsRecorded) {
    // The child enables update checks before start(), and that setting is what the report carries.
    crashChild(SIGABRT, callAbort, true);
    auto reports = CrashReports::shared().pendingReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports.front().updateChecksEnabled);
}

TEST_F(CrashReportsTest, ReportingHandsEachOverOnceOldestFirst) {
    // The two crashes happen in order, so the first pid belongs to the older report.
    auto first = crashChild(SIGABRT, callAbort).first;
    auto second = crashChild(SIGBUS, raiseBus).first;
    std::vector<int> pids;
    std::size_t n =
        CrashReports::shared().reportPending([&](const CrashReport& r) { pids.push_back(r.pid); });
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(pids, (std::vector<int>{first, second}));
    // reportPending removes each report after handing it over, so a second call finds none and
    // never calls the callback.
    EXPECT_EQ(CrashReports::shared().reportPending([](const CrashReport&) { ADD_FAILURE(); }), 0u);
    // After reporting, the folder is left empty.
    EXPECT_TRUE(fnd::subpaths(dir()).empty());
}

TEST_F(CrashReportsTest, DamagedReportsAreDroppedAndTheRestKept) {
    crashChild(SIGABRT, callAbort);
    auto good = CrashReports::shared().pendingReports();
    ASSERT_EQ(good.size(), 1u);
    // The genuine report's bytes serve as the source for the truncated and extended copies below.
    const std::string bytes = *fnd::readFile(good.front().file);

    struct Case {
        const char* name;
        std::string content;
    };
    // Each name follows the report naming, so each file is taken as a report and parsed; each
    // content fails parsing in its own way.
    const std::vector<Case> damaged = {
        {"crash-1-000000001-1.crashreport", ""},
        {"crash-1-000000002-1.crashreport", "definitely not a protobuf message"},
        {"crash-1-000000003-1.crashreport", bytes.substr(0, bytes.size() / 2)},
        {"crash-1-000000004-1.crashreport", std::string("\x08\x01", 2)},                  // version only
        {"crash-1-000000005-1.crashreport", bytes + std::string("\x18\xff\xff", 3)},      // cut varint
        {"crash-1-000000006-1.crashreport", std::string("\x08\x07\x12\x01x\x18\x0b", 7)}, // unknown version
        {"crash-1-000000007-1.crashreport", std::string("\x08\x01\x12\x01x\x18\x00", 7)}, // signal 0
    };
    for (const auto& d : damaged)
        ASSERT_TRUE(fnd::writeFileAtomically(dir() / d.name, d.content));
    // A report whose writing never finished, and a file that is not a report at all.
    ASSERT_TRUE(fnd::writeFileAtomically(dir() / ".crash-9-000000000-9.crashreport.tmp", bytes.substr(0, 5)));
    // This file does not follow the report naming, so it is not the reporter's to remove.
    ASSERT_TRUE(fnd::writeFileAtomically(dir() / "notes.txt", "keep"));

    auto reports = CrashReports::shared().pendingReports();
    ASSERT_EQ(reports.size(), 1u);
    // Only the genuine report survives, recognised by its path.
    EXPECT_EQ(reports.front().file, good.front().file);
    for (const auto& d : damaged)
        EXPECT_FALSE(fnd::fileExists(dir() / d.name)) << d.name;
    // The unfinished temporary file is removed as well.
    EXPECT_FALSE(fnd::fileExists(dir() / ".crash-9-000000000-9.crashreport.tmp"));
    EXPECT_TRUE(fnd::fileExists(dir() / "notes.txt"));
}

// With "Library" a link to a folder of the user's, the reports folder there is not the home's own:
// nothing in it is read, handed on or removed, whatever its names.
TEST_F(CrashReportsTest, NothingIsRemovedThroughALinkBelowTheHome) {
    crashChild(SIGABRT, callAbort);
    ASSERT_EQ(CrashReports::shared().pendingReports().size(), 1u);
    // Library is moved aside and replaced by a symlink to its new place, so the reports folder is
    // reached only through a link.
    const fs::path library = home() / "Library", users = home() / "users-library";
    fs::rename(library, users);
    fs::create_directory_symlink(users, library);
    const fs::path folder = users / "Application Support" / "Crash Reports";
    ASSERT_TRUE(fnd::writeFileAtomically(folder / ".crash-9-000000000-9.crashreport.tmp", "half"));
    ASSERT_TRUE(fnd::writeFileAtomically(folder / "crash-1-000000001-1.crashreport", "not a report"));
    // The three entries are the genuine report, the temporary file and the damaged report.
    const auto before = fnd::subpaths(folder);
    ASSERT_EQ(before.size(), 3u);

    // Through the link nothing is handed over, not even the genuine report.
    EXPECT_EQ(CrashReports::shared().reportPending([](const CrashReport&) { ADD_FAILURE(); }), 0u);
    // Nothing is deleted either, and the temporary file keeps its content.
    EXPECT_EQ(fnd::subpaths(folder), before);
    EXPECT_EQ(fnd::readFile(folder / ".crash-9-000000000-9.crashreport.tmp"), "half");
    // fs::remove deletes only the link, and the rename puts the real folder back; this runs only
    // when no ASSERT above has ended the test.
    fs::remove(library);
    fs::rename(users, library);
}

TEST_F(CrashReportsTest, NoFolderMeansNoReports) {
    ASSERT_TRUE(fnd::removeItem(dir()));
    EXPECT_TRUE(CrashReports::shared().pendingReports().empty());
    // With no folder, reportPending returns 0 even with a null callback, since it has nothing to
    // hand over.
    EXPECT_EQ(CrashReports::shared().reportPending(nullptr), 0u);
}

TEST_F(CrashReportsTest, IdentifierMustBe32LowerCaseHexDigits) {
    struct Case {
        std::string id;
        bool ok;
    };
    // An identifier is valid only at exactly 32 characters, each 0-9 or a-f; upper case, 31 or 33
    // characters, a 'g' and the empty string all fail.
    const std::vector<Case> cases = {
        {kIdentifier, true},
        {"0123456789abcdef0123456789abcdef", true},
        {"06058DE9D8282001F77C21A9A07C2C8A", false},
        {"06058de9d8282001f77c21a9a07c2c8", false},
        {"06058de9d8282001f77c21a9a07c2c8a0", false},
        {"06058de9d8282001f77c21a9a07c2c8g", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto st = CrashReports::shared().configure(c.id);
        EXPECT_EQ(bool(st), c.ok) << c.id;
        if (!st) {
            EXPECT_EQ(st.error().code, long(svc::CrashReportsError::BadIdentifier));
        }
    }
    // Failed configure calls keep the last accepted identifier, here the second case's.
    EXPECT_EQ(CrashReports::shared().appIdentifier(), "0123456789abcdef0123456789abcdef");
}

TEST_F(CrashReportsTest, StartAndStopPutTheEarlierHandlersBack) {
    auto& reports = CrashReports::shared();
    ASSERT_TRUE(reports.configure(kIdentifier));
    struct sigaction before {};
    ::sigaction(SIGSEGV, nullptr, &before);
    ASSERT_TRUE(reports.start());
    EXPECT_TRUE(reports.isStarted());
    struct sigaction during {};
    ::sigaction(SIGSEGV, nullptr, &during);
    // start() must have replaced the SIGSEGV handler and created the reports folder.
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    EXPECT_TRUE(fnd::isDirectory(dir()));
    reports.stop();
    EXPECT_FALSE(reports.isStarted());
    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    // stop() puts back exactly the handler that was there before start().
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

} // namespace
