// A large word book pulled onto a new device by the built vantle executable, against the loopback
// service: runs that are killed before the pull is over each keep what they stored, and the runs
// bring the whole book in the end.
#include "Classes/App/VantleModel.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/SQLite.h"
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
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPlantedWords = 10000;
// Each run is cut once it has stored this many words beyond what the runs before it left.
constexpr std::size_t kWordsPerRun = 3000;
// Only for a run that is stuck: a run stores its share in about a minute under the sanitizers with
// the machine loaded five times over, and the verdict never waits for this.
constexpr auto kStuckRun = std::chrono::seconds(300);

// The first launch of a new device: the service's welcome message, the help pages, then "continue
// as a guest" (the guest account of this computer).
constexpr const char* kSignIn = "launch\nwait 2\ntap 160 270\nwait 1\n"
                                "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
                                "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 160 454\nwait 2\n"
                                "tap 160 450\nwait 3\n";

// A later launch that opens the word book, whose synchronisation starts 5 seconds after it shows,
// and then gives it all the time it wants (each wait of the manual clock lets running work end
// first): unless it is cut short, the run ends once the pull is over.
std::string openTheWordBookAndStay() {
    std::string script = "launch\nwait 2\ntap 120 456\nwait 6\n";
    for (int i = 0; i < 60; ++i)
        script += "wait 1\n";
    return script;
}

std::string storeFileOf(const fs::path& home) {
    return (home / "Library/Application Support/Vantle.sqlite").string();
}

// How many words the store file holds now, read beside the running application (what it has
// saved so far); none when it cannot be read at this moment.
std::optional<std::size_t> savedWordCount(const fs::path& home) {
    store::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    auto db = store::Database::open(storeFileOf(home), options);
    if (!db) return std::nullopt;
    auto count = db->queryValue("SELECT COUNT(*) FROM \"Words\"");
    if (!count || !*count || !(*count)->integer()) return std::nullopt;
    return std::size_t(*(*count)->integer());
}

enum class RunEnd { Ended, Cut, Stuck };

struct RunOutcome {
    RunEnd end = RunEnd::Stuck;
    bool exitedCleanly = false;     // Ended: with exit code 0
    std::size_t wordsSeenSaved = 0; // the last count read from the store while it ran
};

// Runs vantle with the flags until it ends, or kills it (SIGKILL, nothing saved on the way out) as
// soon as its store holds `cutAt` words; one stuck for `stuck` is killed too.
RunOutcome runVantleCutAt(const std::vector<std::string>& flags, const fs::path& home, const fs::path& errors,
                          std::size_t cutAt, std::chrono::seconds stuck) {
    RunOutcome outcome;
    std::vector<std::string> args = {VANTLE_EXECUTABLE};
    args.insert(args.end(), flags.begin(), flags.end());
    const pid_t pid = bench::spawnProcess(std::move(args), "/dev/null", errors);
    if (pid < 0) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + stuck;
    int status = 0;
    for (;;) {
        if (const pid_t ended = waitpid(pid, &status, WNOHANG); ended != 0) {
            outcome.end = RunEnd::Ended;
            outcome.exitedCleanly = ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return outcome;
        }
        if (const auto saved = savedWordCount(home)) outcome.wordsSeenSaved = *saved;
        if (outcome.wordsSeenSaved >= cutAt) {
            outcome.end = RunEnd::Cut;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::poll(nullptr, 0, 50);
    }
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
}

// The words of the store file of a home, each with the time it was last synchronised (what a kill
// left: the saved rows).
std::map<std::string, double> wordsAt(const fs::path& home) {
    std::map<std::string, double> out;
    auto ctx = store::Context::open(storeFileOf(home), vantleModel());
    if (!ctx) return out;
    auto words = (*ctx)->fetch<Words>(store::FetchRequest(Words::kEntityName));
    if (words)
        for (const auto& w : *words)
            out[w->word().value_or("")] = w->lastSync() ? w->lastSync()->secondsSince1970 : 0;
    return out;
}

std::set<std::string> keysOf(const std::map<std::string, double>& words) {
    std::set<std::string> out;
    for (const auto& [word, lastSync] : words)
        out.insert(word);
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

// 10,000 words planted on the service for the guest of a new device; every later run opens the
// word book and is killed (SIGKILL) in the middle of the pull, as soon as its store holds
// kWordsPerRun words more than the run before left, whatever time that took. Each run keeps what
// it stored, what the test saw saved before the kill included, and the next goes on from there:
// every run adds its share and loses none, until the device holds what the service holds (of
// which only archived words may have gone, cleared by a run on the service and here), within as
// many runs as the shares need plus one. Since every run's share is the same, a run must not come
// to cost more as the book grows: it passes over the words the runs before it stored without
// writing them again, which their rows show (each keeps the time of the run that stored it). How
// long a run takes is never judged here; the word list screen's tests guard the cost of passing
// over a stored book.
TEST(WordBookPullTest, ALargeBookArrivesOnANewDeviceRunByRun) {
    testing_support::TempFolder dir;
    testing_support::ServiceDoubleProcess::Options options;
    auto service = testing_support::ServiceDoubleProcess::start(options);
    ASSERT_TRUE(service) << service.error().describe();
    const fs::path home = dir.path() / "home", script = dir.path() / "test.vantle",
                   errors = dir.path() / "stderr.txt";
    auto run = [&](const std::string& text, std::size_t cutAt) {
        std::ofstream(script) << text;
        return runVantleCutAt({"--home", home.string(), "--shots", (dir.path() / "shots").string(),
                               "--script", script.string(), "--clock", "manual", "--service",
                               (*service)->baseURL()},
                              home, errors, cutAt, kStuckRun);
    };
    // Nothing to cut: the store holds no word.
    const auto signedIn = run(kSignIn, std::size_t(-1));
    ASSERT_TRUE(signedIn.end == RunEnd::Ended && signedIn.exitedCleanly) << "the first launch did not end";

    auto users = (*service)->control("users");
    ASSERT_TRUE(users && users->size() == 1u) << "one guest account";
    const std::string user = (*users)[0]["xuser"].get<std::string>();
    ASSERT_TRUE((*service)->control("words", {{"user", user}, {"words", plantedWords()}}));

    constexpr int kMostRuns = (kPlantedWords + int(kWordsPerRun) - 1) / int(kWordsPerRun) + 1;
    std::map<std::string, double> before;
    std::string progress; // the words on the device after each run, and how the run ended
    bool whole = false;
    int runs = 0;
    while (!whole && runs < kMostRuns) {
        ++runs;
        const auto outcome = run(openTheWordBookAndStay(), before.size() + kWordsPerRun);
        const auto words = wordsAt(home);
        const auto book = serviceBook(**service, user);
        const auto stored = keysOf(words), had = keysOf(before);
        progress += std::to_string(words.size()) + (outcome.end == RunEnd::Cut     ? " (cut) "
                                                    : outcome.end == RunEnd::Ended ? " (ended) "
                                                                                   : " (stuck) ");
        ASSERT_TRUE(outcome.end != RunEnd::Stuck)
            << "run " << runs << " stored "
            << outcome.wordsSeenSaved - std::min(outcome.wordsSeenSaved, before.size()) << " of its "
            << kWordsPerRun << " words in " << kStuckRun.count()
            << " s and was stopped as stuck; after each run: " << progress;
        EXPECT_TRUE(std::includes(stored.begin(), stored.end(), had.begin(), had.end()))
            << "run " << runs << " lost words it had; after each run: " << progress;
        std::size_t rewritten = 0;
        for (const auto& [word, lastSync] : before)
            if (const auto it = words.find(word); it != words.end() && it->second != lastSync) ++rewritten;
        EXPECT_EQ(rewritten, 0u) << "run " << runs
                                 << " wrote again words the runs before it had stored; after each run: "
                                 << progress;
        if (outcome.end == RunEnd::Cut) {
            // What was seen saved before the kill is still there after it, and it was the run's share.
            EXPECT_GE(words.size(), outcome.wordsSeenSaved)
                << "run " << runs
                << " lost words it had saved when it was killed; after each run: " << progress;
            EXPECT_GE(words.size(), before.size() + kWordsPerRun)
                << "run " << runs << " added less than its share; after each run: " << progress;
        } else {
            EXPECT_TRUE(outcome.exitedCleanly) << "run " << runs << " failed; after each run: " << progress;
            EXPECT_EQ(stored, book) << "run " << runs
                                    << " ended before the book was whole; after each run: " << progress;
        }
        // Cut with most of the book still to come: a pull that saved only at its end would have
        // stored nothing that a kill could leave, or all of it at once.
        if (runs == 1) {
            EXPECT_TRUE(outcome.end == RunEnd::Cut && stored != book)
                << "the first run did not save its share on the way; after each run: " << progress;
        }
        if (::testing::Test::HasFailure()) break;
        whole = stored == book;
        before = words;
    }
    ::testing::Test::RecordProperty("words_after_each_run", progress);
    EXPECT_TRUE(whole) << "not whole after " << runs << " runs; after each run: " << progress;
    const auto book = serviceBook(**service, user);
    EXPECT_GE(book.size(), std::size_t(kPlantedWords * 9 / 10)) << "only archived words may have gone";
    EXPECT_EQ(keysOf(wordsAt(home)), book);
}
