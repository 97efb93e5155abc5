// One learner's points from two devices: two app homes signed in as this computer's guest take
// turns against one loopback service, each turn a run of the built vantle on the manual clock.
// Every stretch of listening is 35 seconds of a storylet: one point. The first device comes back
// with a point it never sent, and the service's figures from the second device meanwhile must
// still count: at the end both devices and the service hold every turn's points and listening,
// in the global log and in the day logs, and the profile shows that total.
#include "Classes/App/VantleModel.h"
#include "Classes/Usage/UserInfoSyncManager.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Testing/TempFolder.h"
#include "tests/EndToEnd/EndingChecks.h"
#include "tests/EndToEnd/RealClockSteps.h"
#include "tests/EndToEnd/VantleProcess.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vantle_process;
using namespace std::chrono_literals;

// A later launch: the launch cover closes by itself and the application pulls the use logs.
constexpr const char* kRelaunch = "launch\nwait 3\nuntil idle 60\n";
// 35 seconds of the longest sample storylet, then the reader's back button: one point, which
// leaving the reader pushes unless a push went less than a minute before.
constexpr const char* kListenForAPoint = "storylet 1005 play\nwait 35\ntap 22 458\nwait 1\n";
// The profile tab, shot with the texts it shows.
constexpr const char* kProfileShot = "tap 200 456\nuntil idle 60\nshot profile.png\n";

// The figures that must add up, per log: the global log under "", each day under its date.
struct Figures {
    double listenTime = 0;
    long points = 0;
    bool operator==(const Figures&) const = default;
};
using Logs = std::map<std::string, Figures>;

std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << f.listenTime << " s, " << f.points << " pt";
}

std::ostream& operator<<(std::ostream& out, const Logs& logs) {
    for (const auto& [day, f] : logs)
        out << (day.empty() ? "global" : day) << ": " << f << "; ";
    return out;
}

Figures figuresOf(const fnd::Json& record) {
    return {record.value("listen_time", 0.0), record.value("points", 0L)};
}

class TwoDevicesPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = startSampleService();
        ASSERT_TRUE(started) << started.error().describe();
        m_service = std::move(*started);
    }

    fs::path home(const char* device) const { return m_dir.path() / device; }

    // A run of the device's home to the script's end, its texts written to <device>-texts.txt.
    void play(const char* device, const std::string& script) {
        const Outcome out = runVantleWithin(flags(device, script), m_dir.path() / "stderr.txt", 240s);
        ASSERT_EQ(out.exitCode, 0) << out.errors;
    }
    // A run ended from outside once it has written the shot, as a phone ends an application it
    // holds in the background: SIGKILL, and nothing more of it runs. The script holds the run
    // after the shot (a wait for a download nothing starts).
    void playUntilKilled(const char* device, const std::string& script, const char* shot) {
        const fs::path errors = m_dir.path() / "stderr.txt", shotFile = m_dir.path() / "shots" / shot;
        const pid_t pid =
            spawnVantle(flags(device, script + "shot " + shot + "\nuntil downloaded 1004 200\n"), errors);
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        pid_t ended = 0;
        while (!fs::exists(shotFile) && (ended = waitpid(pid, nullptr, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::poll(nullptr, 0, 100);
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        std::ifstream in(errors);
        std::stringstream said;
        said << in.rdbuf();
        ASSERT_TRUE(fs::exists(shotFile)) << said.str();
    }
    std::vector<std::string> flags(const char* device, const std::string& script) const {
        const fs::path file = m_dir.path() / (std::string(device) + ".vantle");
        std::ofstream(file) << script;
        return {"--home",    home(device).string(), "--shots", (m_dir.path() / "shots").string(),
                "--script",  file.string(),         "--clock", "manual",
                "--service", m_service->baseURL(),  "--texts", texts(device).string()};
    }
    fs::path texts(const char* device) const { return m_dir.path() / (std::string(device) + "-texts.txt"); }

    // The device's logs, as the service's are written.
    Logs onDevice(const char* device) const {
        Logs logs;
        auto ctx = store::Context::open(ending_checks::storeOf(home(device)).string(), vantleModel());
        EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error().describe());
        if (!ctx) return logs;
        auto globals = (*ctx)->fetch<GlobalUseLog>(store::FetchRequest(GlobalUseLog::kEntityName));
        auto days = (*ctx)->fetch<DailyUseLog>(store::FetchRequest(DailyUseLog::kEntityName));
        EXPECT_TRUE(globals && days);
        if (!globals || !days) return logs;
        for (const auto& global : *globals)
            logs[""] = figuresOf(UserInfoSyncManager::useLogRecord(*global, std::nullopt));
        for (const auto& day : *days) {
            const auto record = UserInfoSyncManager::useLogRecord(*day, day->date());
            logs[record["day"].get<std::string>()] = figuresOf(record);
        }
        return logs;
    }

    // The service's logs of the one account.
    Logs onService() const {
        Logs logs;
        auto users = m_service->control("users");
        EXPECT_TRUE(users);
        if (!users) return logs;
        for (const auto& user : *users) {
            const auto& usages = user["usages"];
            if (!usages.is_object()) continue;
            logs[""] = figuresOf(usages["global"]);
            for (const auto& [day, record] : usages["days"].items())
                logs[day] = figuresOf(record);
        }
        return logs;
    }

    testing_support::TempFolder m_dir;
    std::unique_ptr<testing_support::ServiceDoubleProcess> m_service;
};

// Device A listens for a point (pushed on leaving the reader) and for another (leaving the reader
// and the Home button come within the minute after that push, so neither pushes), and is ended
// there, in the background: a point unsent. Device B signs in, listens for a
// point, pushes. A comes back, listens for a point, pushes. Then each launches once more and shows
// its profile.
TEST_F(TwoDevicesPointsTest, ThePointsOfBothDevicesAddUpEverywhere) {
    playUntilKilled("a", real_clock_steps::kGuestStart + kListenForAPoint + kListenForAPoint + "background\n",
                    "a-at-home.png");
    const Figures a = onDevice("a")[""], first = onService()[""];
    ASSERT_EQ(a.points, 2);
    ASSERT_EQ(first.points, 1) << "the second point stayed on device A";
    ASSERT_LT(first.listenTime, a.listenTime);

    play("b", real_clock_steps::kGuestStart + kListenForAPoint);
    const Figures second = onService()[""];
    ASSERT_EQ(second.points, 2) << "device B had the first point; B: " << onDevice("b");
    const double b = second.listenTime - first.listenTime;
    play("a", std::string(kRelaunch) + kListenForAPoint);
    play("b", std::string(kRelaunch) + kProfileShot);
    play("a", std::string(kRelaunch) + kProfileShot);

    // A's listening and B's, then A's last point: a stretch of 30 to 60 seconds (each stretch is 35
    // seconds of the manual clock, but playback may start a moment into it on a loaded machine).
    const Logs service = onService();
    const Figures total = service.at("");
    EXPECT_EQ(total.points, 4) << service;
    EXPECT_GE(total.listenTime, a.listenTime + b + 30) << service;
    EXPECT_LT(total.listenTime, a.listenTime + b + 60) << service;
    Figures days;
    for (const auto& [day, figures] : service)
        if (!day.empty()) days = {days.listenTime + figures.listenTime, days.points + figures.points};
    EXPECT_EQ(days, total) << "the day logs hold the same: " << service;
    EXPECT_EQ(onDevice("a"), service);
    EXPECT_EQ(onDevice("b"), service);

    // The profile: the service's figure ("Vantle Point 4 pt") beside the points of the device's log.
    for (const char* device : {"a", "b"}) {
        SCOPED_TRACE(device);
        std::ifstream in(texts(device));
        std::stringstream said;
        said << in.rdbuf();
        const std::string text = said.str();
        EXPECT_NE(text.find("profile.png: Vantle Point\n"), std::string::npos) << text;
        // The listening points' caption, the service's figure and its unit, the device's points.
        EXPECT_NE(
            text.find("profile.png: Listening points:\nprofile.png: 4\nprofile.png: pt\nprofile.png: 4\n"),
            std::string::npos)
            << text;
    }
}

} // namespace
