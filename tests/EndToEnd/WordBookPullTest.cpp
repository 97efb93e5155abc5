// A large word book pulled onto a new device by the built vantle executable, against the loopback
// service: runs that are killed before the pull is over each keep what they stored, and the runs
// bring the whole book in the end.
#include "Classes/App/VantleModel.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TempFolder.h"
#include "bench/Spawn.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPlantedWords = 20000;

// The first launch of a new device: the service's welcome message, the help pages, then "continue
// as a guest" (the guest account of this computer).
constexpr const char* kSignIn = "launch\nwait 2\ntap 160 270\nwait 1\n"
                                "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
                                "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 160 454\nwait 2\n"
                                "tap 160 450\nwait 3\n";

// A later launch that opens the word book, whose synchronisation starts 5 seconds after it shows,
// and then gives it all the time it wants (each wait of the manual clock lets running work end
// first): the run ends only when it is killed.
std::string openTheWordBookAndStay() {
    std::string script = "launch\nwait 2\ntap 120 456\nwait 6\n";
    for (int i = 0; i < 60; ++i)
        script += "wait 1\n";
    return script;
}

// Runs vantle with the flags and kills it (SIGKILL, nothing saved on the way out) once `limit` has
// passed; true when it ran its course before that with exit code 0.
bool runVantleKilledAfter(const std::vector<std::string>& flags, const fs::path& errors,
                          std::chrono::seconds limit) {
    std::vector<std::string> args = {VANTLE_EXECUTABLE};
    args.insert(args.end(), flags.begin(), flags.end());
    const pid_t pid = bench::spawnProcess(std::move(args), "/dev/null", errors);
    if (pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 50);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The words of the store file of a home (what a kill left: the saved rows).
std::set<std::string> wordsAt(const fs::path& home) {
    std::set<std::string> out;
    auto ctx =
        store::Context::open((home / "Library/Application Support/Vantle.sqlite").string(), vantleModel());
    if (!ctx) return out;
    auto words = (*ctx)->fetch<Words>(store::FetchRequest(Words::kEntityName));
    if (words)
        for (const auto& w : *words)
            out.insert(w->word().value_or(""));
    return out;
}

// The words the service holds for the user.
std::set<std::string> serviceBook(const testing_support::ServiceDoubleProcess& service,
                                  const std::string& user) {
    std::set<std::string> out;
    auto users = service.control("users");
    if (!users) return out;
    for (const auto& u : *users)
        if (u["xuser"] == user)
            for (const auto& w : u["words"])
                out.insert(w["word"].get<std::string>());
    return out;
}

fnd::Json plantedWords() {
    fnd::Json words = fnd::Json::array();
    for (int i = 0; i < kPlantedWords; ++i) {
        const bool fav = i % 10 == 3, archived = i % 10 == 7;
        words.push_back({{"word", "word" + std::to_string(100000 + i)},
                         {"fav", fav},
                         {"fav_date", fav ? "2026-01-02T03:04:05Z" : ""},
                         {"is_archived", archived},
                         {"archive_date", archived ? "2026-01-02T03:04:05Z" : ""},
                         {"count", 1 + i % 17},
                         {"add", "2025-12-01T00:00:00Z"},
                         {"last", "2026-01-0" + std::to_string(1 + i % 9) + "T10:00:00Z"}});
    }
    return words;
}

} // namespace

// 20,000 words planted on the service for the guest of a new device; every later run opens the
// word book and is killed 15 seconds after it starts, in the middle of the pull. Each run keeps
// what it stored and the next goes on from there: every run adds words and loses none, until the
// device holds what the service holds (of which only archived words may have gone, cleared by a
// run on the service and here). How many runs that takes depends on the machine's speed (a build
// with sanitizers stores far fewer words in 15 seconds), so the runs go on until the book is
// whole: within twice the runs the slowest build needs, which keeps the test inside its time-out.
// A run passes over what the runs before it stored at a cost that does not grow with it, so
// however much is stored, each run adds at least half as many words as the first one did (or
// the rest of the book).
TEST(WordBookPullTest, ALargeBookArrivesOnANewDeviceRunByRun) {
    testing_support::TempFolder dir;
    testing_support::ServiceDoubleProcess::Options options;
    auto service = testing_support::ServiceDoubleProcess::start(options);
    ASSERT_TRUE(service) << service.error().describe();
    const fs::path home = dir.path() / "home", script = dir.path() / "test.vantle",
                   errors = dir.path() / "stderr.txt";
    auto runFor = [&](const std::string& text, std::chrono::seconds limit) {
        std::ofstream(script) << text;
        return runVantleKilledAfter({"--home", home.string(), "--shots", (dir.path() / "shots").string(),
                                     "--script", script.string(), "--clock", "manual", "--service",
                                     (*service)->baseURL()},
                                    errors, limit);
    };
    ASSERT_TRUE(runFor(kSignIn, std::chrono::seconds(60))) << "the first launch did not end";

    auto users = (*service)->control("users");
    ASSERT_TRUE(users && users->size() == 1u) << "one guest account";
    const std::string user = (*users)[0]["xuser"].get<std::string>();
    ASSERT_TRUE((*service)->control("words", {{"user", user}, {"words", plantedWords()}}));

    constexpr int kMostRuns = 14;
    std::set<std::string> before;
    std::string progress; // the words on the device after each run
    bool whole = false;
    int runs = 0;
    std::size_t firstGain = 0;
    while (!whole && runs < kMostRuns) {
        ++runs;
        runFor(openTheWordBookAndStay(), std::chrono::seconds(15));
        const auto words = wordsAt(home);
        const auto book = serviceBook(**service, user);
        progress += std::to_string(words.size()) + " ";
        EXPECT_GT(words.size(), before.size())
            << "run " << runs << " added no words; after each run: " << progress;
        EXPECT_TRUE(std::includes(words.begin(), words.end(), before.begin(), before.end()))
            << "run " << runs << " lost words it had; after each run: " << progress;
        if (::testing::Test::HasFailure()) break;
        const std::size_t gain = words.size() - before.size();
        if (runs == 1) firstGain = gain;
        const std::size_t rest = book.size() > before.size() ? book.size() - before.size() : 0;
        EXPECT_GE(gain, std::min(firstGain / 2, rest))
            << "run " << runs
            << " added less than half of what the first run added; after each run: " << progress;
        if (::testing::Test::HasFailure()) break;
        whole = words == book;
        before = words;
    }
    ::testing::Test::RecordProperty("words_after_each_run", progress);
    EXPECT_TRUE(whole) << "not whole after " << runs << " runs; after each run: " << progress;
    const auto book = serviceBook(**service, user);
    EXPECT_GE(book.size(), std::size_t(kPlantedWords * 9 / 10)) << "only archived words may have gone";
    EXPECT_EQ(wordsAt(home), book);
}
