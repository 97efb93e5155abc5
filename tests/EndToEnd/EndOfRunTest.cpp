// What a run sends in its last minute. The intervals that space out the word book's runs and the
// usage pushes while the application is in use must not keep the end's own sends back: the built
// vantle plays a script on the manual clock against the loopback service, ends with the script,
// and the service is asked what it received.
#include "Classes/App/VantleModel.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Testing/TempFolder.h"
#include "tests/EndToEnd/EndingChecks.h"
#include "tests/EndToEnd/RealClockSteps.h"
#include "tests/EndToEnd/VantleProcess.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vantle_process;
using namespace std::chrono_literals;

// Signed in as a guest: the service's welcome message, the help pages, the start screen (the manual
// clock's steps; the real clock's wait for each screen, real_clock_steps).
constexpr const char* kGuestStart = "launch\nwait 4\n"
                                    "tap 160 270\nwait 1\n"
                                    "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
                                    "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
                                    "tap 160 454\nwait 2\n"
                                    "tap 160 450\nwait 6\n";

// The figures of the use logs on both sides once the run has ended.
struct Usage {
    double activeTime = 0;
    double readTime = 0;
};

class EndOfRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = startSampleService();
        ASSERT_TRUE(started) << started.error().describe();
        m_service = std::move(*started);
    }

    fs::path home() const { return m_dir.path() / "home"; }

    // The guest's start, then `rest`, then the end of the script.
    void play(const std::string& rest) {
        const fs::path script = m_dir.path() / "test.vantle";
        std::ofstream(script) << kGuestStart << rest;
        const Outcome out = runVantleWithin({"--home", home().string(), "--shots",
                                             (m_dir.path() / "shots").string(), "--script", script.string(),
                                             "--clock", "manual", "--service", m_service->baseURL()},
                                            m_dir.path() / "stderr.txt", 240s);
        ASSERT_EQ(out.exitCode, 0) << out.errors;
    }

    // The global log, and the sum of the day logs' reading time (a run may cross midnight).
    Usage onDevice() const {
        Usage usage;
        auto ctx = store::Context::open(ending_checks::storeOf(home()).string(), vantleModel());
        EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error().describe());
        if (!ctx) return usage;
        auto globals = (*ctx)->fetch<GlobalUseLog>(store::FetchRequest(GlobalUseLog::kEntityName));
        auto days = (*ctx)->fetch<DailyUseLog>(store::FetchRequest(DailyUseLog::kEntityName));
        EXPECT_TRUE(globals && days);
        if (!globals || !days) return usage;
        EXPECT_EQ(globals->size(), 1u);
        if (!globals->empty()) usage.activeTime = globals->front()->activeTime().value_or(0);
        for (const auto& day : *days)
            usage.readTime += day->readTime().value_or(0);
        return usage;
    }

    // The same figures as the service holds them for the one account of the run.
    Usage onService() const {
        Usage usage;
        auto users = m_service->control("users");
        EXPECT_TRUE(users);
        if (!users) return usage;
        for (const auto& user : *users) {
            const auto& logs = user["usages"];
            if (!logs.is_object()) continue;
            usage.activeTime += logs["global"].value("active_time", 0.0);
            for (const auto& [day, record] : logs["days"].items())
                usage.readTime += record.value("read_time", 0.0);
        }
        return usage;
    }

    testing_support::TempFolder m_dir;
    std::unique_ptr<testing_support::ServiceDoubleProcess> m_service;
};

// The word book synchronises when it first shows and asks again 5 seconds later (refused: the runs
// are 30 seconds apart). A word looked up once both have passed and the run has ended is in the
// end's run, though the end comes well within those 30 seconds.
TEST_F(EndOfRunTest, AWordLookedUpJustAfterTheWordBookSynchronisedReachesTheService) {
    play("tap 120 456\nwait 6\n" // the word book tab, its run, and the second ask on the manual clock
         "until idle 60\n"       // the run has ended
         "lookup water\nwait 1\n");
    std::vector<std::set<std::string>> sent; // the words of each run, in order
    for (const auto& request : m_service->requestsTo("/api/v1/words/sync.json")) {
        auto body = fnd::parseJson(fnd::base64Decode(request["body_b64"].get<std::string>()).value_or(""));
        ASSERT_TRUE(body && body->is_object());
        sent.emplace_back();
        for (const auto& record : (*body)["words"])
            sent.back().insert(record["word"].get<std::string>());
    }
    ASSERT_GE(sent.size(), 2u) << "the word book's own run, then the end's";
    EXPECT_FALSE(sent[sent.size() - 2].contains("water")) << "the look-up came after the book's run";
    EXPECT_TRUE(sent.back().contains("water"));
    EXPECT_TRUE(ending_checks::wordsOnService(*m_service).contains("water"));
}

// Leaving for a moment pushes the usage; the half minute of active time after coming back goes
// with the end's push.
TEST_F(EndOfRunTest, ActiveTimeAfterAPushHalfAMinuteBeforeTheEndReachesTheService) {
    play("background\nwait 1\nforeground\nwait 30\n");
    const Usage device = onDevice();
    EXPECT_GE(device.activeTime, 40.0);
    EXPECT_EQ(onService().activeTime, device.activeTime);
}

// Twenty seconds in a reader that is still open at the end count as reading time, here and there.
TEST_F(EndOfRunTest, AReaderStillOpenAtTheEndRecordsItsReadingTime) {
    play("storylet 1001\nwait 20\n");
    EXPECT_GE(onDevice().readTime, 19.0);
    EXPECT_GE(onService().readTime, 19.0);
}

// Twenty seconds in a reader, Home, then SIGTERM while the application is in the background (on the
// real clock: the signal comes from outside while the script holds in its last wait). The reading
// before Home counts, here and there; the time in the background does not.
TEST_F(EndOfRunTest, AReaderLeftOpenAtHomeRecordsItsReadingTimeWhenSIGTERMEndsTheRun) {
    const fs::path script = m_dir.path() / "test.vantle", shots = m_dir.path() / "shots";
    std::ofstream(script) << real_clock_steps::kGuestStart
                          << "shot before.png\nstorylet 1001\nwait 20\nbackground\nshot home.png\nwait 600\n";
    const pid_t pid = spawnVantle({"--home", home().string(), "--shots", shots.string(), "--script",
                                   script.string(), "--clock", "real", "--service", m_service->baseURL()},
                                  m_dir.path() / "stderr.txt");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    while (!fs::exists(shots / "home.png") && waitpid(pid, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 100);
    const bool atHome = fs::exists(shots / "home.png");
    ::kill(pid, SIGTERM);
    // Ended by its own limit if its orderly end does not finish.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream errors(m_dir.path() / "stderr.txt");
    const std::string said{std::istreambuf_iterator<char>(errors), {}};
    ASSERT_TRUE(atHome) << said;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << said;

    // The reader was open, at most, from the shot before it to the shot at Home (whole seconds).
    const double open = std::chrono::duration<double>(fs::last_write_time(shots / "home.png") -
                                                      fs::last_write_time(shots / "before.png"))
                            .count();
    const Usage device = onDevice(), service = onService();
    EXPECT_GE(device.readTime, 19.0);
    EXPECT_LE(device.readTime, open + 1);
    EXPECT_GE(service.readTime, 19.0);
    EXPECT_LE(service.readTime, open + 1);
}

} // namespace
