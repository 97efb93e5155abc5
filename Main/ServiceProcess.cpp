#include "Main/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace vantle {
namespace {

constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(5);

fnd::Error startError(long code, const std::string& what) {
    return fnd::Error(kServiceProcessErrorDomain, code, what);
}

std::string formatSeconds(double s) {
    return std::to_string(s > 0 ? s : 1.0);
}

// Waits for the child to end, until the deadline; true when it has been reaped.
bool reapBefore(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// The system interpreter starts fastest (a version manager's shim costs seconds per start).
std::string ServiceProcess::interpreter() {
    if (const char* env = std::getenv("VANTLE_PYTHON"); env && *env) return env;
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return "python3";
}

fnd::Result<std::unique_ptr<ServiceProcess>> ServiceProcess::start(const Options& options) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options.script, ec))
        return fnd::fail(startError(1, "no service script at " + options.script.string()));
    if (!options.dataDir.empty() && !std::filesystem::is_directory(options.dataDir, ec))
        return fnd::fail(startError(2, "no sample data folder at " + options.dataDir.string()));

    std::unique_ptr<ServiceProcess> p(new ServiceProcess());
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / "vantle-service-XXXXXX").string();
    if (!mkdtemp(templ.data())) return fnd::fail(startError(3, "no temporary folder for the port file"));
    p->m_dir = templ;
    const auto portFile = p->m_dir / "port";

    const std::string python = interpreter();
    std::vector<std::string> args = {
        python,
        "-I", // the standard library only: no user site, no PYTHON* variables
        options.script.string(),
        "--port",
        "0",
        "--port-file",
        portFile.string(),
        "--parent-pid",
        std::to_string(getpid()),
        "--max-lifetime",
        formatSeconds(options.maxLifetimeSeconds),
    };
    if (!options.settings.empty()) {
        args.push_back("--settings");
        args.push_back(options.settings.string());
    }
    if (!options.dataDir.empty()) {
        args.push_back("--data-dir");
        args.push_back(options.dataDir.string());
    }
    for (const auto& u : options.users) {
        args.push_back("--user");
        args.push_back(u);
    }
    if (!options.stateDir.empty()) {
        args.push_back("--state-dir");
        args.push_back(options.stateDir.string());
    }
    if (options.clockOffset != 0) {
        args.push_back("--clock-offset");
        args.push_back(std::to_string(options.clockOffset));
    }
    if (!options.checkTimestamps) {
        args.push_back("--timestamp-check");
        args.push_back("off");
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The parent may block SIGINT/SIGTERM to take them on a thread of its own; the child must
    // still end on them. It gets a process group of its own: a terminal's Ctrl-C goes to the whole
    // foreground group, and the service must outlive its parent's orderly end, which still sends
    // (the parent stops it afterwards, and it ends by itself when the parent goes).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawnp(&p->m_pid, python.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        p->m_pid = -1;
        return fnd::fail(startError(4, python + " could not be started"));
    }

    // The double writes the port file (atomically) once it listens.
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(p->m_pid, &status, WNOHANG) == p->m_pid) {
            p->m_pid = -1;
            return fnd::fail(startError(5, "the service exited at start"));
        }
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0) {
            p->m_port = port;
            return p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fnd::fail(startError(6, "the service did not start in time"));
}

ServiceProcess::~ServiceProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        if (!reapBefore(m_pid, std::chrono::steady_clock::now() + kStopDeadline)) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string ServiceProcess::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

} // namespace vantle
