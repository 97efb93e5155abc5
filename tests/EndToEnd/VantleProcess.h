// Running the built vantle executable from a test: its arguments as given (no shell), standard
// input from /dev/null, its output to nowhere and its errors into a file, its exit code and errors
// once it has ended; the loopback service it is pointed at. Shared by the test files that run the
// executable.
#pragma once

#include "Main/CommandLine.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vantle_process {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string errors; // what it wrote to stderr
};

// Starts a program (found on PATH) with an argument vector (no shell), its output to nowhere (or to
// outputFd when one is given), its errors to the file; -1 when it cannot be started. With ownGroup,
// in a process group of its own (its id is the process's), as a shell starts a foreground job.
inline pid_t spawnCommand(std::vector<std::string> args, const fs::path& errorsFile, bool ownGroup = false,
                          int outputFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline pid_t spawnVantle(const std::vector<std::string>& flags, const fs::path& errorsFile,
                         bool ownGroup = false, int outputFd = -1) {
    std::vector<std::string> args = {VANTLE_EXECUTABLE};
    args.insert(args.end(), flags.begin(), flags.end());
    return spawnCommand(std::move(args), errorsFile, ownGroup, outputFd);
}

// Runs a command to its end.
inline Outcome runCommand(std::vector<std::string> args, const fs::path& errorsFile) {
    const pid_t pid = spawnCommand(std::move(args), errorsFile);
    Outcome out;
    if (pid < 0) return out;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
    std::ifstream in(errorsFile);
    std::stringstream text;
    text << in.rdbuf();
    out.errors = text.str();
    return out;
}

// Runs the executable to its end.
inline Outcome runVantle(const std::vector<std::string>& flags, const fs::path& errorsFile) {
    std::vector<std::string> args = {VANTLE_EXECUTABLE};
    args.insert(args.end(), flags.begin(), flags.end());
    return runCommand(std::move(args), errorsFile);
}

// Runs the executable to its end, or kills it once `limit` has passed (exit code -1 then): a run
// that never ends must fail the test, not hang it.
inline Outcome runVantleWithin(const std::vector<std::string>& flags, const fs::path& errorsFile,
                               std::chrono::seconds limit) {
    const pid_t pid = spawnVantle(flags, errorsFile);
    Outcome out;
    if (pid < 0) return out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 100);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        out.errors = "killed: still running after " + std::to_string(limit.count()) + " s\n";
    } else if (ended == pid && WIFEXITED(status)) {
        out.exitCode = WEXITSTATUS(status);
    }
    std::ifstream in(errorsFile);
    std::stringstream text;
    text << in.rdbuf();
    out.errors += text.str();
    return out;
}

// Runs the executable to its end with no /proc to be seen: in a mount namespace of its own (private,
// so nothing reaches the machine's) with an empty file system on /proc, as a sandbox or a container
// that hides it leaves a process. Needs the right to make the namespace (root, as CI runs): a run
// refused it ends with a non-zero code, unshare's or the shell's reason in the errors, never as a
// run that passed without the namespace.
inline Outcome runVantleWithoutProc(const std::vector<std::string>& flags, const fs::path& errorsFile) {
    // The paths reach the shell as arguments, never as part of its script.
    std::vector<std::string> args = {
        "unshare",
        "-m",
        "--propagation",
        "private",
        "sh",
        "-c",
        "mount -t tmpfs none /proc || exit 101; "
        "if [ -e /proc/self ]; then echo '/proc is still there' >&2; exit 102; fi; "
        "exec \"$@\"",
        "sh",
        VANTLE_EXECUTABLE};
    args.insert(args.end(), flags.begin(), flags.end());
    return runCommand(std::move(args), errorsFile);
}

// A service that takes connections and never answers: a listening socket on the loopback (closed
// by its owner) and the URL that reaches it; a listener of -1 when none can be had.
struct StalledService {
    int listener = -1;
    std::string url;
};
inline StalledService listenWithoutAnswering() {
    StalledService service;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return service;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return service;
    }
    service.listener = listener;
    service.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return service;
}

// The storylets the executable's own loopback service would serve.
inline fs::path sampleStorylets() {
    auto options = vantle::parseCommandLine({});
    return options ? options->sampleData : fs::path();
}

// A loopback service of those storylets, for runs that talk to a service of their own.
inline fnd::Result<std::unique_ptr<testing_support::ServiceDoubleProcess>> startSampleService() {
    testing_support::ServiceDoubleProcess::Options options;
    options.dataDir = sampleStorylets();
    return testing_support::ServiceDoubleProcess::start(options);
}

} // namespace vantle_process
