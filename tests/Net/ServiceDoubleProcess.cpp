#include "tests/Net/ServiceDoubleProcess.h"

#include "Platform/Net/HTTPClient.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

constexpr auto kStartDeadline = std::chrono::seconds(20);

std::filesystem::path sourceRoot() { return VANTLE_SOURCE_ROOT; }

fnd::Error startError(const std::string& what) { return fnd::Error("ServiceDoubleProcess", 1, what); }

// The system interpreter starts fastest (a version manager's shim costs seconds per start);
// $VANTLE_PYTHON chooses another.
std::string interpreter() {
    if (const char* env = std::getenv("VANTLE_PYTHON"); env && *env) return env;
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return "python3";
}

} // namespace

fnd::Result<std::unique_ptr<ServiceDoubleProcess>> ServiceDoubleProcess::start(const Options& options) {
    std::unique_ptr<ServiceDoubleProcess> p(new ServiceDoubleProcess());
    std::string templ = (std::filesystem::temp_directory_path() / "vantle-double-XXXXXX").string();
    if (!mkdtemp(templ.data())) return fnd::fail(startError("no temporary folder"));
    p->m_dir = templ;
    const auto portFile = p->m_dir / "port";

    const std::string python = interpreter();
    std::vector<std::string> args = {
        python,
        "-I", // the standard library only: no user site, no PYTHON* variables
        (sourceRoot() / "tools/service-double/service.py").string(),
        "--port-file", portFile.string(),
        "--parent-pid", std::to_string(getpid()),
        "--settings", (options.settings.empty() ? sourceRoot() / "Resources/BuildSettings.plist" : options.settings).string(),
        "--max-lifetime", "1800",
    };
    if (!options.dataDir.empty()) {
        args.push_back("--data-dir");
        args.push_back(options.dataDir.string());
    }
    for (const auto& u : options.users) {
        args.push_back("--user");
        args.push_back(u);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int rc = posix_spawnp(&p->m_pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        p->m_pid = -1;
        return fnd::fail(startError("python3 could not be started"));
    }

    // The double writes the port file once it listens.
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(p->m_pid, &status, WNOHANG) == p->m_pid) {
            p->m_pid = -1;
            return fnd::fail(startError("the service double exited at start"));
        }
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0) {
            p->m_port = port;
            return p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fnd::fail(startError("the service double did not start in time"));
}

ServiceDoubleProcess::~ServiceDoubleProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string ServiceDoubleProcess::baseURL() const { return "http://127.0.0.1:" + std::to_string(m_port); }

fnd::Result<fnd::Json> ServiceDoubleProcess::control(const std::string& name, const fnd::Json& body) const {
    net::Request r;
    r.url = baseURL() + "/_control/" + name;
    r.useCookies = false;
    r.timeout = 10;
    if (!body.is_null()) {
        r.method = "POST";
        r.headers = {{"Content-Type", "application/json"}};
        r.body = fnd::dumpJson(body);
    }
    auto resp = net::HTTPClient::shared().send(r);
    if (!resp) return fnd::fail(resp.error());
    if (resp->status != 200) return fnd::fail("ServiceDoubleProcess", resp->status, resp->body);
    return resp->json();
}

void ServiceDoubleProcess::reset() const { (void)control("reset", fnd::Json::object()); }

std::vector<fnd::Json> ServiceDoubleProcess::requests() const {
    auto all = control("requests");
    if (!all || !all->is_array()) return {};
    return all->get<std::vector<fnd::Json>>();
}

std::vector<fnd::Json> ServiceDoubleProcess::requestsTo(const std::string& path) const {
    std::vector<fnd::Json> out;
    for (auto& r : requests())
        if (fnd::jsonString(r, "path").value_or("") == path) out.push_back(r);
    return out;
}

} // namespace testing_support
