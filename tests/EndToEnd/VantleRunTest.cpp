// Runs of the built vantle executable with a script, a temporary home and the manual clock:
// exit codes, screenshots at the device's pixel size, the store made in the app home.
#include "Classes/API/AppUserKeychainTokenStore.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Classes/Utils/DB/StarDict.h"
#include "Main/CommandLine.h"
#include "Main/Ending.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Services/KeychainStore.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/SQLite.h"
#include "Platform/Testing/TempFolder.h"
#include "tests/Dictionary/PackageBuilder.h"
#include "tests/EndToEnd/ReaderShots.h"
#include "tests/EndToEnd/RealClockSteps.h"
#include "tests/EndToEnd/VantleProcess.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vantle_process;

// Width and height from a PNG's header chunk.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), h) || std::string(h + 12, h + 16) != "IHDR")
        return std::nullopt;
    auto be = [&](int at) {
        return std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 | std::uint32_t(h[at + 2]) << 8 |
               h[at + 3];
    };
    return std::make_pair(be(16), be(20));
}

class VantleRunTest : public ::testing::Test {
protected:
    fs::path home() const { return m_dir.path() / "home"; }
    fs::path shots() const { return m_dir.path() / "shots"; }
    fs::path script() const { return m_dir.path() / "test.vantle"; }
    fs::path store() const { return home() / "Library/Application Support/Vantle.sqlite"; }

    Outcome run(const std::string& scriptText, std::vector<std::string> more = {}) {
        std::ofstream(script()) << scriptText;
        std::vector<std::string> flags = {"--home",   home().string(),   "--shots", shots().string(),
                                          "--script", script().string(), "--clock", "manual"};
        flags.insert(flags.end(), more.begin(), more.end());
        return runVantle(flags, m_dir.path() / "stderr.txt");
    }

    testing_support::TempFolder m_dir;
};

struct ProfileCase {
    const char* profile;
    std::uint32_t width, height;
    const char* script;
};

class VantleProfileRunTest : public VantleRunTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(VantleProfileRunTest, LaunchesMakesItsStoreAndShootsAtTheDeviceScale) {
    const auto& c = GetParam();
    const Outcome out = run(c.script, {"--profile", c.profile});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    const auto size = pngSize(shots() / "screen.png");
    ASSERT_TRUE(size) << "no PNG written";
    EXPECT_EQ(size->first, c.width);
    EXPECT_EQ(size->second, c.height);
    EXPECT_TRUE(fs::is_regular_file(store()));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, VantleProfileRunTest,
    ::testing::Values(
        ProfileCase{"phone", 640, 960, "launch\nwait 2\nshot screen.png\n"},
        // No launch line: the application launches before the first command all the same.
        ProfileCase{"phone568", 640, 1136, "# implicit launch\nwait 1\nshot screen.png\n"},
        ProfileCase{
            "tablet", 768, 1024,
            "launch\nbackground\nwait 60\nforeground\nopen ZqVantlePro://nothing\nshot screen.png\n"}),
    [](const auto& test) { return std::string(test.param.profile); });

// A first launch on a phone shows the help pages: a user taps the right side of the dots to
// reach the last page, then its start button, and the covers close and open onto the login (the
// manual clock's steps; on the real clock, real_clock_steps waits for each screen instead).
const std::string kPassTheHelpPages = "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
                                      "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 160 454\nwait 2\n";

// A first launch against the loopback service, as a newcomer meets it: the service's welcome
// message, the help pages, a guest sign-up on the login screen, then the third tab of the four-tab bar. Real
// time, since the sign-up goes over HTTP.
TEST_F(VantleRunTest, AGuestSignUpLeadsToTheFourTabs) {
    const Outcome out = run(real_clock_steps::kGuestStart + "tap 200 456\n" + // the profile tab
                                real_clock_steps::kUntilIdle + "shot tabs.png\n",
                            {"--clock", "real"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    auto shot = gfx::Image::load(shots() / "tabs.png");
    ASSERT_TRUE(shot) << "no PNG written";
    ASSERT_EQ(shot->pixelWidth(), 640);
    // Each of the four tab cells along the bottom holds its icon: the selected one drawn in the
    // highlight's orange, the others in grey.
    auto tabLook = [&](int cell) {
        bool orange = false, grey = false;
        for (int y = 870; y < 930; ++y) {
            for (int x = cell * 160 + 20; x < cell * 160 + 140; ++x) {
                const auto p = shot->pixel(x, y);
                if (p.r > 200 && p.g > 90 && p.g < 190 && p.b < 90) orange = true;
                if (p.r > 140 && std::abs(int(p.r) - int(p.g)) < 12 && std::abs(int(p.g) - int(p.b)) < 12)
                    grey = true;
            }
        }
        return std::make_pair(orange, grey);
    };
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE("tab " + std::to_string(cell));
        const auto [orange, grey] = tabLook(cell);
        EXPECT_EQ(orange, cell == 2);
        EXPECT_TRUE(orange || grey);
    }
}

// Whether the keyboard is drawn at the foot of a phone's screen shot: its white key caps on the grey
// panel, row by row.
bool keyboardShown(const gfx::Image& shot) {
    const double s = shot.pixelWidth() / 320.0; // pixels per point
    for (const double rowTop : {264.0, 318.0, 372.0, 426.0}) {
        const auto panel = shot.pixel(int(160 * s), int((rowTop + 2) * s));
        const auto cap = shot.pixel(int(25 * s), int((rowTop + 9) * s));
        if (!(panel.r > 90 && panel.r < 180 && panel.b > panel.r) || cap.r < 240 || cap.b < 240) return false;
    }
    return true;
}

// The user id the sign-in token kept in the home's keychain names, empty when there is none.
std::string signedInUser(const fs::path& home) {
    AppUserKeychainTokenStore tokens(
        std::make_shared<svc::KeychainStore>(home / "Library/Keychain/keychain.json"));
    const auto token = tokens.load();
    return token && token->key ? *token->key : std::string();
}

// On the small phone the keyboard's space bar lies over the guest button of the login screen: a
// tap on it types a space and creates no account; with the keyboard down the same place is the
// guest button. Real time, as the sign-up goes over HTTP.
TEST_F(VantleRunTest, TheKeyboardsSpaceBarOverTheGuestButtonCreatesNoAccount) {
    // Idle after the tap on the space bar: a sign-up it had started would be answered by then.
    const std::string& reachTheLogin = real_clock_steps::kReachTheLogin;
    const std::string& untilIdle = real_clock_steps::kUntilIdle;
    const Outcome typing = run(reachTheLogin + "tap 160 152\n" + untilIdle + // the e-mail field
                                   "type guest\n"
                                   "tap 160 450\n" + // the space bar
                                   untilIdle +
                                   "shot typing.png\n",
                               {"--clock", "real"});
    ASSERT_EQ(typing.exitCode, 0) << typing.errors;
    auto shot = gfx::Image::load(shots() / "typing.png");
    ASSERT_TRUE(shot) << "no PNG written";
    EXPECT_TRUE(keyboardShown(*shot)) << "the login screen went away with its keyboard";
    EXPECT_EQ(signedInUser(home()), "");

    fs::remove_all(home());
    const Outcome guest =
        run(reachTheLogin + "tap 160 450\n" + untilIdle + "shot guest.png\n", {"--clock", "real"});
    ASSERT_EQ(guest.exitCode, 0) << guest.errors;
    shot = gfx::Image::load(shots() / "guest.png");
    ASSERT_TRUE(shot) << "no PNG written";
    EXPECT_FALSE(keyboardShown(*shot));
    EXPECT_NE(signedInUser(home()), "");
}

TEST_F(VantleRunTest, ShotNamesMayHoldFoldersAndAbsolutePaths) {
    const fs::path absolute = m_dir.path() / "elsewhere" / "b.png";
    const Outcome out = run("shot tabs/a.png\nshot " + absolute.string() + "\n", {"--no-service"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_TRUE(pngSize(shots() / "tabs" / "a.png"));
    EXPECT_TRUE(pngSize(absolute));
}

TEST_F(VantleRunTest, ABadScriptLineStopsBeforeAnythingStarts) {
    const Outcome out = run("launch\n# fine so far\ntapp 10 10\nshot a.png\n");
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.errors.find("test.vantle:3: unknown command 'tapp'"), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(store()));
    EXPECT_FALSE(fs::exists(shots()));
}

TEST_F(VantleRunTest, ACommandThatCannotBeCarriedOutFailsWithItsLine) {
    // Nothing has the keyboard focus right after launch.
    const Outcome out = run("launch\nwait 1\ntype hello\nshot never.png\n", {"--no-service"});
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.errors.find("test.vantle:3: nothing takes typing"), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(shots() / "never.png"));
}

TEST_F(VantleRunTest, BadFlagsAreUsageErrors) {
    const Outcome out = runVantle({"--profile", "watch"}, m_dir.path() / "stderr.txt");
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.errors.find("unknown profile 'watch'"), std::string::npos) << out.errors;
    EXPECT_NE(out.errors.find("usage: vantle"), std::string::npos);
}

TEST_F(VantleRunTest, AMissingScriptIsAUsageError) {
    const Outcome out =
        runVantle({"--script", (m_dir.path() / "missing.vantle").string(), "--home", home().string()},
                  m_dir.path() / "stderr.txt");
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_FALSE(fs::exists(store()));
}

// ---------------------------------------------------------------------------------------------
// Nothing lost at exit, nothing renamed while another copy runs, no wait on a stalled request.

TEST_F(VantleRunTest, AfterARunTheStoreFileAloneHoldsItsDataAndNoLogIsLeft) {
    const Outcome out = run("launch\nwait 1\n", {"--no-service"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    ASSERT_TRUE(fs::is_regular_file(store()));
    std::error_code ec;
    const auto wal = fs::path(store().string() + "-wal");
    EXPECT_TRUE(!fs::exists(wal, ec) || fs::file_size(wal, ec) == 0) << fs::file_size(wal, ec);
    // Only the file is copied (a backup): it opens as the store, with the application's tables.
    const fs::path copy = m_dir.path() / "copy.sqlite";
    fs::copy_file(store(), copy);
    auto db = store::Database::open(copy.string(), {});
    ASSERT_TRUE(db) << db.error().describe();
    auto news = db->hasTable("News");
    ASSERT_TRUE(news);
    EXPECT_TRUE(*news);
}

TEST_F(VantleRunTest, ASecondCopyOnTheSameDataStopsWithAClearMessageAndRenamesNothing) {
    ASSERT_EQ(run("launch\n", {"--no-service"}).exitCode, 0);
    store::OpenOptions o;
    o.create = false;
    auto holder = store::Database::open(store().string(), o);
    ASSERT_TRUE(holder) << holder.error().describe();
    ASSERT_TRUE(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE; CREATE TABLE held_by_the_first_copy (x); COMMIT"));

    const Outcome out = run("launch\n", {"--no-service"});
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.errors.find("vantle: another copy of Vantle is using this data"), std::string::npos)
        << out.errors;
    for (const auto& entry : fs::directory_iterator(store().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Vantle.sqlite.unreadable-"))
            << entry.path();
    holder->close();
    EXPECT_EQ(run("launch\n", {"--no-service"}).exitCode, 0)
        << "the same data opens once the other copy ends";
}

// SIGTERM while the launch's service calls stall: the end gives them its few seconds, then cuts
// them short and says so, and the application ends in order. That the cut, not the calls' own
// time-outs (a minute for one of them) or the process's end, closes them is seen without a clock:
// the application's standard output is a pipe the test has filled before the start but for the
// launch's own line, so the line it writes once the calls are cut ("the application has ended")
// holds it there until the test has seen every connection close. Calls left running would close
// only when the process does, ended by its own limit: that line would never be written, and the
// limit says so on the errors.
TEST_F(VantleRunTest, SIGTERMEndsAStalledRequestAtOnce) {
    const auto [listener, url] = listenWithoutAnswering();
    ASSERT_GE(listener, 0);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // A pipe of one page, filled but for room for the line of the launch (written out when the end
    // first writes an error): the next line, once the calls are cut, waits for the test to read.
    const std::string launched =
        "vantle: running headless with the app home " + home().string() + "; Ctrl-C (or SIGTERM) ends it\n";
    ASSERT_GT(::fcntl(output[1], F_SETPIPE_SZ, int(::sysconf(_SC_PAGESIZE))), 0);
    const int capacity = ::fcntl(output[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, int(launched.size()));
    const std::size_t filled = std::size_t(capacity) - launched.size();
    ASSERT_EQ(::write(output[1], std::string(filled, '.').data(), filled), ssize_t(filled));

    const fs::path errorsFile = m_dir.path() / "stderr.txt";
    const pid_t pid =
        spawnVantle({"--home", home().string(), "--service", url}, errorsFile, false, output[1]);
    ASSERT_GT(pid, 0);
    auto errors = [&] {
        std::ifstream in(errorsFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    // The launch calls the service: once a connection is in, the calls stall.
    int status = 0;
    bool ended = false;
    for (pollfd waiting{listener, POLLIN, 0}; ::poll(&waiting, 1, 100) != 1;)
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
    ASSERT_FALSE(ended) << "the application ended before it called the service: " << errors();
    ::kill(pid, SIGTERM);

    // Every connection the application makes is taken and left unanswered, until the end has said
    // it cuts the calls short and each connection has been closed by the application.
    ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
    std::vector<int> open;
    std::size_t connections = 0;
    for (;;) {
        for (int c; (c = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            open.push_back(c);
            ++connections;
        }
        std::vector<pollfd> watched;
        for (const int c : open)
            watched.push_back({c, POLLIN, 0});
        ::poll(watched.data(), watched.size(), 50);
        for (const auto& w : watched) {
            if (!(w.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char bytes[4096];
            if (::read(w.fd, bytes, sizeof bytes) > 0) continue; // what the call sends
            ::close(w.fd);
            std::erase(open, w.fd);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        pollfd pending{listener, POLLIN, 0};
        if (open.empty() && ::poll(&pending, 1, 0) == 0 && errors().find("cut short") != std::string::npos)
            break;
    }
    for (const int c : open)
        ::close(c);
    ::close(listener);
    // Released: what the application wrote after the test's filler is read to its end.
    ::close(output[1]);
    std::string written;
    for (char bytes[4096];;) {
        const ssize_t n = ::read(output[0], bytes, sizeof bytes);
        if (n > 0)
            written.append(bytes, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(output[0]);
    if (!ended)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }

    EXPECT_FALSE(ended) << "the application ended before its calls were closed";
    EXPECT_GE(connections, 1u);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const std::string said = errors();
    EXPECT_NE(said.find("cut short"), std::string::npos) << said;
    EXPECT_EQ(said.find("ending now"), std::string::npos) << said;
    EXPECT_EQ(written.substr(std::min(filled, written.size())),
              launched + "vantle: the application has ended\n")
        << "the application did not end in order";
}

} // namespace

#include "Classes/App/VantleModel.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"

namespace {

using reader_shots::litPixels;

// A learner's session in the reader, on the real clock against the loopback service: two sample
// storylets downloaded, the first played for five seconds with its spoken group lit, then the
// reader left. The store then holds the listening and reading time and the reads of the session.
TEST_F(VantleRunTest, AStoryletPlaysInTheReaderAndTheUsageIsRecorded) {
    // Each step waits for its screen; the five seconds of play are the time under test.
    const std::string& untilIdle = real_clock_steps::kUntilIdle;
    const Outcome out = run(real_clock_steps::kGuestStart + "storylet 1002\n" + untilIdle + "tap 22 458\n" +
                                untilIdle + // the reader's back button
                                "storylet 1001 play\nwait 5\n"
                                "shot reader.png\n"
                                "tap 22 458\n" +
                                untilIdle,
                            {"--clock", "real"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    // Without a sound device the silent output is picked quietly: no lines of the sound library,
    // at most one saying that the audio is silent.
    EXPECT_EQ(out.errors.find("ALSA lib"), std::string::npos) << out.errors;
    const auto silent = out.errors.find("audio plays silently");
    EXPECT_TRUE(silent == std::string::npos ||
                out.errors.find("audio plays silently", silent + 1) == std::string::npos)
        << out.errors;
    auto shot = gfx::Image::load(shots() / "reader.png");
    ASSERT_TRUE(shot) << "no PNG written";
    // The spoken group is lit: the highlight's blue fills part of the text area.
    EXPECT_GT(litPixels(*shot), 150);

    auto ctx = store::Context::open(store().string(), vantleModel());
    ASSERT_TRUE(ctx) << ctx.error().describe();
    auto logs = (*ctx)->fetch<GlobalUseLog>(store::FetchRequest(GlobalUseLog::kEntityName));
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->size(), 1u);
    const auto& log = logs->front();
    EXPECT_GE(log->readCount().value_or(0), 2);
    // Five seconds of the real clock in the reader; the usage clock counts whole seconds of it, and a
    // loaded machine may start the audio a moment late.
    EXPECT_GE(log->listenTime().value_or(0), 3.0);
    EXPECT_GE(log->readTime().value_or(0), 3.0);
}

} // namespace

// The real built-in dictionary packed by the test as "EngJpn.zqsdic" in the folder, its definitions
// compressed or not.
fs::path packBuiltInDictionary(const fs::path& folder, bool compressed) {
    const fs::path resources = VANTLE_GENERATED_RESOURCES;
    const std::string builtIn = VANTLE_BUILTIN_DICTIONARY;
    auto bytes = [&](const char* ext) {
        std::ifstream in(resources / (builtIn + "." + ext), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const fs::path package = folder / "EngJpn.zqsdic";
    package_test::writeZip(
        package,
        {{"EngJpn/EngJpn.ifo", bytes("ifo")},
         {"EngJpn/EngJpn.idx", bytes("idx")},
         compressed ? package_test::ZipEntry{"EngJpn/EngJpn.dict.dz", package_test::gzip(bytes("dict"))}
                    : package_test::ZipEntry{"EngJpn/EngJpn.dict", bytes("dict")}});
    return package;
}

// A dictionary package imported onto a full disk: the run's home is a small file system of its own
// (a mount namespace, where the machine allows one), and the import says that space ran out.
TEST_F(VantleRunTest, ADictionaryPackageOnAFullDiskSaysSpaceRanOut) {
    const fs::path package = packBuiltInDictionary(m_dir.path(), false);
    std::ofstream(script()) << real_clock_steps::kLaunchPastTheWelcome + "open file://" + package.string() +
                                   "\n" + real_clock_steps::kUntilIdle + "shot full-disk.png\n";
    fs::create_directories(home());
    fs::create_directories(shots());
    // The paths reach the shell as arguments, never as part of its script.
    const std::vector<std::string> args = {
        "unshare",
        "-m",
        "sh",
        "-c",
        "mount -t tmpfs -o size=3m tmpfs \"$1\" && exec \"$2\" --home \"$1/app\" --shots \"$3\" "
        "--script \"$4\" --clock real",
        "sh",
        home().string(),
        VANTLE_EXECUTABLE,
        shots().string(),
        script().string()};
    const fs::path errors = m_dir.path() / "stderr.txt";
    // Whether this machine lets the test make a mount namespace and mount in it at all.
    if (runCommand({"unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs \"$1\"", "sh", home().string()},
                   errors)
            .exitCode != 0)
        GTEST_SKIP() << "no mount namespaces here";

    ::setenv("VANTLE_STARDICT_LOG", "1", 1);
    const Outcome out = runCommand(args, errors);
    ::unsetenv("VANTLE_STARDICT_LOG");
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_NE(out.errors.find("LocalDictImportDiskFullMessage"), std::string::npos) << out.errors;
    EXPECT_TRUE(pngSize(shots() / "full-disk.png"));
}

// A dictionary package opened from another application: the real built-in dictionary, packed by
// the test under another name with its definitions compressed, imported with the progress alert
// on screen, then looked up in the folder the run installed it in.
TEST_F(VantleRunTest, OpensADictionaryPackage) {
    const fs::path package = packBuiltInDictionary(m_dir.path(), true);
    // The shot while importing is of whatever shows a moment after the open; the import is a
    // background job, so idle holds only once it has ended.
    const Outcome out = run(real_clock_steps::kLaunchPastTheWelcome + "open file://" + package.string() +
                                "\nwait 0.3\nshot package-importing.png\n" + real_clock_steps::kUntilIdle +
                                "shot package-imported.png\n",
                            {"--clock", "real"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_TRUE(pngSize(shots() / "package-importing.png"));
    EXPECT_TRUE(pngSize(shots() / "package-imported.png"));
    EXPECT_TRUE(fs::exists(package)) << "the user's own file stays; the import used a copy";
    // Kept in the build tree to be looked at.
    const fs::path kept = fs::current_path() / "ui-test-output";
    fs::create_directories(kept);
    for (const char* shot : {"package-importing.png", "package-imported.png"})
        fs::copy_file(shots() / shot, kept / shot, fs::copy_options::overwrite_existing);

    const fs::path folder = home() / "Library/Application Support/ZqSDics/EngJpn";
    EXPECT_TRUE(fs::is_regular_file(folder / "EngJpn.dict"));
    EXPECT_FALSE(fs::exists(folder / "EngJpn.dict.dz"));
    StarDict dictionary{fnd::Bundle(fs::path(VANTLE_GENERATED_RESOURCES))};
    ASSERT_TRUE(dictionary.openDictionaryByName("EngJpn", false, folder));
    auto found = dictionary.getDefinitionByWord("water");
    ASSERT_TRUE(found && *found && !(*found)->empty());
    EXPECT_TRUE((*found)->front().definition.has_value());
}

// Packages opened from elsewhere are the user's own files: imported, refused, or not let replace
// the installed dictionary ("No"), each file stays byte for byte as it was, and the copies the
// application worked on leave its inbox.
TEST_F(VantleRunTest, OpenedPackagesStayAsTheyWere) {
    const fs::path mine = m_dir.path() / "my files";
    fs::create_directories(mine);
    const fs::path package = packBuiltInDictionary(mine, true);
    const fs::path broken = mine / "broken.zqsdic";
    std::ofstream(broken) << "not a dictionary package";
    auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string packageBytes = bytesOf(package), brokenBytes = bytesOf(broken);
    const std::string url = fnd::URL::fileURL(package.string()).absoluteString;
    // Each open waits until its import or refusal has ended and its alert shows.
    const std::string& untilIdle = real_clock_steps::kUntilIdle;
    const Outcome out =
        run(real_clock_steps::kLaunchPastTheWelcome + "open " + url + "\n" + untilIdle + // imported
                "open " + fnd::URL::fileURL(broken.string()).absoluteString + "\n" + untilIdle +
                "shot refused.png\ntap 160 287\n" + untilIdle + // refused: "OK"
                "open " + url + "\n" + untilIdle + "shot exists.png\ntap 93 278\n" +
                untilIdle, // already there: "No"
            {"--clock", "real"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_TRUE(fs::is_regular_file(home() / "Library/Application Support/ZqSDics/EngJpn/EngJpn.dict"));
    EXPECT_EQ(bytesOf(package), packageBytes);
    EXPECT_EQ(bytesOf(broken), brokenBytes);
    const fs::path inbox = home() / "Documents/Inbox";
    EXPECT_TRUE(!fs::exists(inbox) || fs::is_empty(inbox)) << "the copies went";
}

// ---- the scripts of Main/, played as a user would ----

namespace {

fs::path sourceScript(const char* name) {
    return fs::path(VANTLE_SOURCE_ROOT) / "Main" / name;
}

// Copies a run's screenshots into the build tree, to be looked at.
void keepShots(const fs::path& from) {
    const fs::path kept = fs::current_path() / "ui-test-output";
    fs::create_directories(kept);
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.path().extension() == ".png")
            fs::copy_file(entry.path(), kept / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// A script of Main/ played on the manual clock in a home, against a loopback service of the
// sample storylets that several runs share (so that they share its accounts).
class SharedServiceRun {
public:
    explicit SharedServiceRun(fs::path errorsFile) : m_errors(std::move(errorsFile)) {
        auto started = startSampleService();
        if (started)
            m_service = std::move(*started);
        else
            m_startError = started.error().describe();
    }
    bool started() const { return m_service != nullptr; }
    testing_support::ServiceDoubleProcess& service() const { return *m_service; }
    const std::string& startError() const { return m_startError; }
    Outcome play(const char* script, const fs::path& home, const fs::path& shots,
                 std::vector<std::string> more = {}) {
        std::vector<std::string> flags = {"--home",    home.string(),
                                          "--shots",   shots.string(),
                                          "--script",  sourceScript(script).string(),
                                          "--clock",   "manual",
                                          "--service", m_service->baseURL()};
        flags.insert(flags.end(), more.begin(), more.end());
        return runVantle(flags, m_errors);
    }

private:
    fs::path m_errors;
    std::unique_ptr<testing_support::ServiceDoubleProcess> m_service;
    std::string m_startError;
};

struct BookWord {
    std::string word;
    long count;
    bool fav, archived;
    bool operator==(const BookWord&) const = default;
};

std::vector<BookWord> bookOf(const fs::path& storeFile) {
    std::vector<BookWord> out;
    auto ctx = store::Context::open(storeFile.string(), vantleModel());
    EXPECT_TRUE(ctx) << (ctx ? "" : ctx.error().describe());
    if (!ctx) return out;
    auto words = (*ctx)->fetch<Words>(store::FetchRequest(Words::kEntityName).sortBy("word"));
    if (words)
        for (const auto& w : *words)
            out.push_back({w->word().value_or(""), long(w->count().value_or(0)), w->hasFav().value_or(false),
                           w->isArchived().value_or(false)});
    return out;
}

} // namespace

// Two app homes signed in as this computer's guest, against one loopback service: on the first,
// three words looked up by long presses in the reader ("gardens" twice), one marked a favourite in
// the word book and one archived, the four lists shot; the synchronisation takes them to the
// second home, whose word book shows them. The pictures land in ui-test-output/.
TEST_F(VantleRunTest, TheWordBookScriptsCarryTheWordsToASecondDevice) {
    SharedServiceRun runs(m_dir.path() / "stderr.txt");
    ASSERT_TRUE(runs.started()) << runs.startError();
    const fs::path first = m_dir.path() / "first", second = m_dir.path() / "second";
    Outcome out = runs.play("wordbook-first-device.vantle", first, shots());
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    // The archiving reached the service with the run that leaving the application started (the
    // scheduled ones were still waiting).
    auto users = runs.service().control("users");
    ASSERT_TRUE(users);
    std::map<std::string, bool> archivedOnService;
    for (const auto& user : *users)
        for (const auto& w : user["words"])
            archivedOnService[w["word"].get<std::string>()] = w["is_archived"].get<bool>();
    EXPECT_EQ(archivedOnService,
              (std::map<std::string, bool>{{"fruit", true}, {"garden", false}, {"plant", false}}));
    out = runs.play("wordbook-second-device.vantle", second, shots());
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    keepShots(shots());
    for (const char* shot :
         {"wordbook-01-looked-up.png", "wordbook-02-by-date.png", "wordbook-03-most-referred.png",
          "wordbook-04-favorites.png", "wordbook-05-archive-notice.png", "wordbook-06-leaving.png",
          "wordbook-07-archive.png", "second-1-by-date.png", "second-2-favorites.png",
          "second-3-most-referred.png"})
        EXPECT_EQ(pngSize(shots() / shot), std::make_pair(640u, 960u)) << shot;

    const std::string storeName = "Library/Application Support/Vantle.sqlite";
    EXPECT_EQ(bookOf(first / storeName),
              (std::vector<BookWord>{
                  {"fruit", 1, false, true}, {"garden", 2, true, false}, {"plant", 1, false, false}}));
    // The second device's first run cleared the archived word on the service and at home.
    EXPECT_EQ(bookOf(second / storeName),
              (std::vector<BookWord>{{"garden", 2, true, false}, {"plant", 1, false, false}}));
}

namespace {

// The lowest screen row (in pixels) holding dark text between two rows: where a page's text ends.
int lastTextRow(const gfx::Image& shot, int fromY, int toY) {
    int last = -1;
    for (int y = fromY; y < toY; ++y)
        for (int x = 10; x < shot.pixelWidth() - 10; x += 2) {
            const auto p = shot.pixel(x, y);
            if (p.r < 90 && p.g < 90 && p.b < 90) {
                last = y;
                break;
            }
        }
    return last;
}

} // namespace

// The settings scripts on a tablet, one app home, a restart between them: the reader's text made
// two steps larger, "Play automatically" on, the clean-up age and the online dictionary chosen;
// after the restart the settings show them, and the reader lays the storylet out larger.
TEST_F(VantleRunTest, TheSettingsScriptsFindTheirChangesAfterARestart) {
    SharedServiceRun runs(m_dir.path() / "stderr.txt");
    ASSERT_TRUE(runs.started()) << runs.startError();
    for (const char* script : {"settings.vantle", "settings-after-restart.vantle"}) {
        const Outcome out = runs.play(script, home(), shots(), {"--profile", "tablet"});
        ASSERT_EQ(out.exitCode, 0) << script << ": " << out.errors;
    }
    keepShots(shots());

    fnd::UserDefaults stored(home() / "Library/Preferences/com.morvane.vantle.plist");
    EXPECT_DOUBLE_EQ(stored.doubleForKey("DefaulTextSizeMultiplier"), 2.0) << "1.6 and two steps of 0.2";
    EXPECT_EQ(stored.stringForKey("autoPlay"), "1");
    EXPECT_EQ(stored.stringForKey("removeDataAfter"), "3") << "After 1 week";
    EXPECT_EQ(stored.stringForKey("onlineDictURL"), "2") << "Wiktionary";

    auto before = gfx::Image::load(shots() / "settings-00-reader-before.png");
    auto after = gfx::Image::load(shots() / "settings-07-reader-after-restart.png");
    ASSERT_TRUE(before && after);
    const int endBefore = lastTextRow(*before, 160, 900), endAfter = lastTextRow(*after, 160, 900);
    EXPECT_GT(endBefore, 0);
    EXPECT_GT(endAfter, endBefore + 15) << "the larger text reaches further down the page";
}

namespace {

class VantleDemoTest : public VantleRunTest, public ::testing::WithParamInterface<const char*> {};

// The demo that make run plays, on either clock set a year ahead: the sample storylets are dated
// from the moment the service starts, so the refresh still offers the newest for download, and
// the demo waits for it by the script's own means. It reaches the reader with the spoken group lit,
// looks a word up, keeps it as a favourite and earns listening points.
TEST_P(VantleDemoTest, ReachesTheReaderOnAnyDay) {
    const Outcome out =
        runVantle({"--home", home().string(), "--shots", shots().string(), "--script",
                   sourceScript("demo.vantle").string(), "--clock", GetParam(), "--clock-offset", "31536000"},
                  m_dir.path() / "stderr.txt");
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    auto playing = gfx::Image::load(shots() / "12-reader-playing.png");
    ASSERT_TRUE(playing) << "no reader screenshot";
    EXPECT_GT(litPixels(*playing), 150);

    const auto book = bookOf(store());
    ASSERT_EQ(book.size(), 1u);
    EXPECT_TRUE(book.front().fav) << book.front().word;

    auto ctx = store::Context::open(store().string(), vantleModel());
    ASSERT_TRUE(ctx) << ctx.error().describe();
    auto logs = (*ctx)->fetch<GlobalUseLog>(store::FetchRequest(GlobalUseLog::kEntityName));
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->size(), 1u);
    EXPECT_GE(logs->front()->points().value_or(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, VantleDemoTest, ::testing::Values("manual", "real"),
                         [](const auto& test) { return std::string(test.param); });

// Two runs on one home, each with the loopback service vantle starts itself: the second run's
// session is known to the new service, so it downloads a storylet and its word book reaches the
// service (leaving the application synchronises it).
TEST_F(VantleRunTest, ASecondRunOnOneHomeDownloadsAndSynchronises) {
    Outcome out = run("launch\nwait 2\n"
                      "tap 160 270\nwait 1\n" // the welcome message's OK
                      + kPassTheHelpPages +
                      "tap 160 450\nwait 3\n" // continue as a guest
                      "storylet 1002\nwait 1\n");
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    out = run("launch\nwait 3\n"
              "storylet 1003\nwait 1\n"
              "tap 22 458\nwait 1\n" // the reader's back button
              "lookup garden\nwait 31\n"
              "background\nwait 3\n");
    ASSERT_EQ(out.exitCode, 0) << out.errors;

    auto db = store::Database::open((home() / "LoopbackService" / "users.sqlite").string(), {});
    ASSERT_TRUE(db) << db.error().describe();
    auto records = db->queryValue("SELECT group_concat(record, ' ') FROM users");
    ASSERT_TRUE(records && *records) << "no users kept";
    const auto* text = std::get_if<std::string>(&(*records)->v);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"garden\""), std::string::npos) << *text;
}

// A relative name that leads out of the shots folder is refused before anything runs.
TEST_F(VantleRunTest, ARelativeShotNameStaysInTheShotsFolder) {
    const Outcome out = run("launch\nshot ../escaped.png\n", {"--no-service"});
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.errors.find("test.vantle:2: a relative name stays inside the shots folder"),
              std::string::npos)
        << out.errors;
    EXPECT_FALSE(fs::exists(m_dir.path() / "escaped.png"));
}

// A script written for a phone, played where the help pages still cover the tabs: the storylet
// command cannot open the reader in view and says so, rather than ending with nothing done.
TEST_F(VantleRunTest, AStoryletBehindTheHelpPagesFailsWithItsLine) {
    const Outcome out = run("launch\nwait 2\ntap 160 270\nwait 1\nstorylet 1001\nshot never.png\n");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.errors.find("test.vantle:5: a screen covers the tabs"), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(shots() / "never.png"));
}

// Waiting for a condition that never comes fails with the line once its time is up.
TEST_F(VantleRunTest, AnUntilThatTimesOutFailsWithItsLine) {
    const Outcome out = run("launch\nwait 1\nuntil downloaded 1001 0.5\n", {"--no-service"});
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.errors.find("test.vantle:3: storylet 1001 was not downloaded after 0.5 s"),
              std::string::npos)
        << out.errors;
}

// The loopback service with no sample storylets makes its own, and every one of them has a
// picture: opening one must lay the reader's header out (picture included) and go on, not spin
// in layout passes for ever.
TEST_F(VantleRunTest, AStoryletWithAPictureOpensInTheReader) {
    const fs::path noSamples = m_dir.path() / "no-samples";
    fs::create_directories(noSamples);
    // Idle once the reader is open holds once its picture's reply has come.
    std::ofstream(script()) << real_clock_steps::kGuestStart + "storylet 1001\n" +
                                   real_clock_steps::kUntilIdle +
                                   "shot reader.png\n"
                                   "tap 22 458\n" +
                                   real_clock_steps::kUntilIdle;
    const Outcome out =
        runVantleWithin({"--home", home().string(), "--shots", shots().string(), "--script",
                         script().string(), "--clock", "real", "--sample-data", noSamples.string()},
                        m_dir.path() / "stderr.txt", std::chrono::seconds(120));
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    auto shot = gfx::Image::load(shots() / "reader.png");
    ASSERT_TRUE(shot) << "no PNG written";
    // The service's picture is one colour (200, 80, 40): it fills a band under the title.
    int picture = 0;
    for (int y = 0; y < 700; y += 4)
        for (int x = 40; x < 600; x += 4) {
            const auto p = shot->pixel(x, y);
            if (std::abs(int(p.r) - 200) < 12 && std::abs(int(p.g) - 80) < 12 && std::abs(int(p.b) - 40) < 12)
                ++picture;
        }
    EXPECT_GT(picture, 1000);
}

} // namespace

// ---- every screen the scripts reach, on every device and in both languages ----

namespace {

struct ScreenWalk {
    const char* profile;
    const char* language;
    std::vector<const char*> scripts; // played in turn in one app home
};

std::string walkName(const ScreenWalk& w) {
    std::string name = std::string(w.scripts.front()) + "_" + w.profile + "_" + w.language;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

std::vector<ScreenWalk> screenWalks() {
    const std::vector<std::vector<const char*>> chains = {
        {"demo.vantle"},   {"reader.vantle"},
        {"share.vantle"},  {"settings.vantle", "settings-after-restart.vantle"},
        {"tablet.vantle"}, {"wordbook-first-device.vantle", "wordbook-second-device.vantle"}};
    std::vector<ScreenWalk> out;
    for (const char* profile : {"phone", "phone568", "tablet"})
        for (const char* language : {"en", "ja"})
            for (const auto& chain : chains)
                out.push_back({profile, language, chain});
    return out;
}

void PrintTo(const ScreenWalk& w, std::ostream* out) {
    *out << walkName(w);
}

class ScreenLayoutTest : public VantleRunTest, public ::testing::WithParamInterface<ScreenWalk> {};

// The language the runs of vantle read (VANTLE_LANGUAGE) while it lives, put back as it was after.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const char* language) {
        if (const char* previous = std::getenv("VANTLE_LANGUAGE")) m_kept = previous;
        ::setenv("VANTLE_LANGUAGE", language, 1);
    }
    ~ScopedLanguage() {
        if (m_kept)
            ::setenv("VANTLE_LANGUAGE", m_kept->c_str(), 1);
        else
            ::unsetenv("VANTLE_LANGUAGE");
    }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    std::optional<std::string> m_kept;
};

// What a run's --check-layout wrote: nothing when every screen kept the rules.
std::string faultsIn(const fs::path& report) {
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The scripts of Main/ played on each device in each language, the screen checked at every shot
// against the rules any screen keeps: a label's text fits its box (shrunk to its floor, or wrapped,
// where the label may), and what can be seen lies inside the screen. The scripts' taps are a
// phone's; on the other devices they reach what they reach, and a command that finds nothing to act
// on ends the walk there (the screens up to it are still checked).
TEST_P(ScreenLayoutTest, EveryScreenKeepsTheLayoutRules) {
    const ScreenWalk& walk = GetParam();
    const ScopedLanguage language(walk.language);
    SharedServiceRun runs(m_dir.path() / "stderr.txt");
    ASSERT_TRUE(runs.started()) << runs.startError();
    std::string faults;
    int shots = 0;
    bool walkedOnItsDevice = false;
    for (std::size_t i = 0; i < walk.scripts.size(); ++i) {
        const fs::path report = m_dir.path() / ("layout-" + std::to_string(i) + ".txt");
        // Two devices of the word book: the second script runs in a home of its own.
        const bool secondDevice = std::string(walk.scripts[i]).find("second-device") != std::string::npos;
        const fs::path home = secondDevice ? m_dir.path() / "second-home" : this->home();
        const std::string name = walk.scripts[i];
        const std::vector<std::string> flags = {"--profile", walk.profile, "--check-layout", report.string()};
        // The demo steers the loopback service it starts itself (it slows the audio down).
        const Outcome out = name == "demo.vantle"
                                ? runVantle({"--home", home.string(), "--shots", this->shots().string(),
                                             "--script", sourceScript(walk.scripts[i]).string(), "--clock",
                                             "manual", flags[0], flags[1], flags[2], flags[3]},
                                            m_dir.path() / "stderr.txt")
                                : runs.play(walk.scripts[i], home, this->shots(), flags);
        EXPECT_NE(out.exitCode, -1) << name << ": " << out.errors;
        // The settings scripts and the tablet's tour are a tablet's, the others a 320 x 480 phone's:
        // there every command finds its mark. Elsewhere the first command that cannot do what it
        // says ends the script (exit code 1), and the screens up to it are checked all the same.
        const bool tabletScript = name.find("settings") == 0 || name == "tablet.vantle";
        const bool ownDevice = std::string(walk.profile) == (tabletScript ? "tablet" : "phone");
        if (ownDevice) {
            EXPECT_EQ(out.exitCode, 0) << walk.scripts[i] << ": " << out.errors;
        }
        walkedOnItsDevice = walkedOnItsDevice || ownDevice;
        faults += faultsIn(report);
        // On another device a script may stop at its first command with an outcome (a screen it
        // expected is not there) before any shot: then there is nothing of it to check.
        std::error_code ec;
        shots = 0;
        for (fs::directory_iterator it(this->shots(), ec), end; !ec && it != end; it.increment(ec))
            ++shots;
    }
    if (walkedOnItsDevice) {
        EXPECT_GT(shots, 0);
    }
    EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScreenLayoutTest, ::testing::ValuesIn(screenWalks()),
                         [](const auto& test) { return walkName(test.param); });

// ---- the screens around a log-in, a download and a look-up, on each device ----

namespace {

struct DeviceScreens {
    const char* profile;
    const char* language;
    double screenWidth;    // in points
    gfx::Point inThePopUp; // well inside the word book's definition pop-up while it is open
};

std::string deviceScreensName(const DeviceScreens& d) {
    return std::string(d.profile) + "_" + d.language;
}

void PrintTo(const DeviceScreens& d, std::ostream* out) {
    *out << deviceScreensName(d);
}

class DeviceScreenLayoutTest : public VantleRunTest, public ::testing::WithParamInterface<DeviceScreens> {};

std::vector<DeviceScreens> deviceScreens() {
    std::vector<DeviceScreens> out;
    for (const char* language : {"en", "ja"}) {
        out.push_back({"phone", language, 320, {160, 300}});
        out.push_back({"phone568", language, 320, {160, 400}});
        out.push_back({"tablet", language, 768, {384, 800}});
    }
    return out;
}

} // namespace

// Screens the scripts of Main/ (a phone's taps) reach on no other device, reached on each by a script
// of the test's own, written with that device's taps (tests/EndToEnd/screens/PROFILE.vantle): the
// login form with the keyboard up for each field, a storylet downloaded with its row in view (the
// pie, then the row once downloaded), the list again after the reader (the downloaded rows), and a
// word of the word book in the definition pop-up. Every screen keeps the layout rules.
TEST_P(DeviceScreenLayoutTest, TheLoginTheRowsAndTheDefinitionKeepTheLayoutRules) {
    const DeviceScreens& d = GetParam();
    const ScopedLanguage language(d.language);
    const fs::path report = m_dir.path() / "layout.txt";
    const fs::path script =
        fs::path(VANTLE_SOURCE_ROOT) / "tests/EndToEnd/screens" / (std::string(d.profile) + ".vantle");
    // The script steers the loopback service vantle starts itself (it slows the audio down).
    const Outcome out =
        runVantle({"--home", home().string(), "--shots", shots().string(), "--script", script.string(),
                   "--clock", "manual", "--profile", d.profile, "--check-layout", report.string()},
                  m_dir.path() / "stderr.txt");
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_EQ(faultsIn(report), "");
    for (const char* shot :
         {"01-login-email.png", "02-login-password.png", "03-row-downloading.png",
          "04-row-downloaded-in-view.png", "05-rows-downloaded.png", "06-wordbook-definition.png"})
        EXPECT_TRUE(fs::exists(shots() / shot)) << shot;
    // The taps found the word book's row: its definition is open, dark where the pop-up stands.
    auto definition = gfx::Image::load(shots() / "06-wordbook-definition.png");
    ASSERT_TRUE(definition);
    const double scale = definition->pixelWidth() / d.screenWidth;
    const auto p = definition->pixel(int(d.inThePopUp.x * scale), int(d.inThePopUp.y * scale));
    EXPECT_LT(int(p.r) + p.g + p.b, 3 * 100)
        << "no definition at " << d.inThePopUp.x << "," << d.inThePopUp.y;
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceScreenLayoutTest, ::testing::ValuesIn(deviceScreens()),
                         [](const auto& test) { return deviceScreensName(test.param); });

// ---- panels keep their place when their screen resizes ----

namespace {

// A panel opened, a page pushed over its screen and popped again (which resizes the screen: the
// bars hide and show), the panel opened again: a walk of tests/EndToEnd/screens/SCRIPT.vantle.
struct PanelTrip {
    const char* script;
    const char* profile;
    const char* language;
    double screenWidth;             // in points
    gfx::Rect area;                 // in points: where the panel may stand, clear of the bars and rows
    std::vector<std::string> shots; // the panel the first time, then after each trip
    std::string chosen;             // the folder title the list shows once one is chosen ("" none)
};

std::string panelTripName(const PanelTrip& t) {
    return std::string(t.script) + "_" + t.profile + "_" + t.language;
}

void PrintTo(const PanelTrip& t, std::ostream* out) {
    *out << panelTripName(t);
}

class PanelTripTest : public VantleRunTest, public ::testing::WithParamInterface<PanelTrip> {};

std::vector<PanelTrip> panelTrips() {
    const std::vector<std::string> chooser = {"01-chooser.png", "02-chooser-after-reader.png"};
    std::vector<PanelTrip> out;
    for (const char* language : {"en", "ja"}) {
        const std::string standard = std::string(language) == "ja" ? "VOA スタンダード" : "VOA Standard";
        // Below the navigation bar, above the tab bar.
        out.push_back({"folders", "phone", language, 320, {0, 64, 320, 367}, chooser, standard});
        out.push_back({"folders", "phone568", language, 320, {0, 64, 320, 455}, chooser, standard});
        out.push_back({"folders", "tablet", language, 768, {0, 64, 768, 911}, chooser, standard});
        // Right of the word's row and its date.
        out.push_back({"wordbook-popup",
                       "tablet",
                       language,
                       768,
                       {110, 64, 658, 911},
                       {"01-popup.png", "02-popup-after-external.png", "03-popup-after-source.png"},
                       ""});
    }
    return out;
}

// The box, in points, of a shot's dark pixels inside `area`: a panel's background, tiles, icons and
// words. What the screen shows around it, or through the chooser's veil, is lighter. Empty: none.
gfx::Rect darkBox(const gfx::Image& shot, double screenWidth, const gfx::Rect& area) {
    const double scale = shot.pixelWidth() / screenWidth;
    int left = shot.pixelWidth(), top = shot.pixelHeight(), right = -1, bottom = -1;
    for (int y = int(area.minY() * scale); y < int(area.maxY() * scale); ++y)
        for (int x = int(area.minX() * scale); x < int(area.maxX() * scale); ++x) {
            const auto p = shot.pixel(x, y);
            if (int(p.r) + p.g + p.b >= 3 * 128) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return {};
    return {left / scale, top / scale, (right + 1 - left) / scale, (bottom + 1 - top) / scale};
}

std::string describe(const gfx::Rect& r) {
    std::ostringstream out;
    out << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height();
    return out.str();
}

// The texts --texts listed for one shot, a line each.
std::string textsOfShot(const std::string& listed, const std::string& shot) {
    std::istringstream in(listed);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(shot + ": ", 0) == 0) out += line.substr(shot.size() + 2) + "\n";
    return out;
}

} // namespace

// The folder chooser (opened and closed, a storylet read, opened again) and the tablet word book's
// definition pop-up (opened, External Dict and back, Source and back, opened again after each)
// stand after each trip where they stood the first time, showing the same words; the layout
// check cannot see a panel that left the screen or floats mid-page, so the shots are measured. A
// folder can still be chosen from the chooser after its trip.
TEST_P(PanelTripTest, ThePanelStandsWhereItStoodTheFirstTime) {
    const PanelTrip& trip = GetParam();
    const ScopedLanguage language(trip.language);
    const fs::path report = m_dir.path() / "layout.txt", texts = m_dir.path() / "texts.txt";
    const fs::path script = fs::path(VANTLE_SOURCE_ROOT) / "tests/EndToEnd/screens" /
                            (std::string(trip.script) + "-" + trip.profile + ".vantle");
    const Outcome out = runVantle({"--home", home().string(), "--shots", shots().string(), "--script",
                                   script.string(), "--clock", "manual", "--profile", trip.profile,
                                   "--check-layout", report.string(), "--texts", texts.string()},
                                  m_dir.path() / "stderr.txt");
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_EQ(faultsIn(report), "");
    const std::string listed = faultsIn(texts);
    std::optional<gfx::Rect> firstBox;
    std::string firstWords;
    for (const std::string& shot : trip.shots) {
        const auto image = gfx::Image::load(shots() / shot);
        ASSERT_TRUE(image) << shot;
        const gfx::Rect box = darkBox(*image, trip.screenWidth, trip.area);
        const std::string words = textsOfShot(listed, shot);
        if (!firstBox) {
            firstBox = box;
            firstWords = words;
            // At least a tile (122 x 95 points) or the pop-up's words.
            EXPECT_GT(box.width(), 90) << shot << ": no panel in " << describe(trip.area);
            EXPECT_GT(box.height(), 90) << shot << ": no panel in " << describe(trip.area);
            continue;
        }
        EXPECT_EQ(describe(box), describe(*firstBox)) << shot << " against " << trip.shots.front();
        EXPECT_EQ(words, firstWords) << shot;
    }
    if (!trip.chosen.empty()) {
        const std::string chosen = textsOfShot(listed, "03-folder-chosen.png");
        EXPECT_NE(chosen.find(trip.chosen + "\n"), std::string::npos) << chosen;
        EXPECT_EQ(chosen.find("VOA Special"), std::string::npos) << chosen;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, PanelTripTest, ::testing::ValuesIn(panelTrips()), [](const auto& test) {
    std::string name = panelTripName(test.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// ---- the platform's own words in the learner's language, on each device ----

namespace {

struct PlatformWalk {
    const char* profile;
    const char* language;
};

std::string platformWalkName(const PlatformWalk& w) {
    return std::string(w.profile) + "_" + w.language;
}

void PrintTo(const PlatformWalk& w, std::ostream* out) {
    *out << platformWalkName(w);
}

class PlatformWordsTest : public VantleRunTest, public ::testing::WithParamInterface<PlatformWalk> {};

// A word of the platform's own on a shot of the walk (tests/EndToEnd/screens/picker-PROFILE*.vantle
// and words-PROFILE.vantle), as each language says it; or, with `phoneOnly`, a word only the phone
// shows.
struct PlatformWord {
    const char* shot;
    std::string en, ja;
    bool phoneOnly = false;
};

std::vector<PlatformWord> platformWords(const fs::path& emptyFolder) {
    const std::string folder = emptyFolder.string();
    return {
        {"01-search-cancel.png", "Cancel", "キャンセル"},
        {"02-edit-done.png", "Done", "完了"},
        {"03-composer.png", "Cancel", "キャンセル"},
        {"03-composer.png", "Send", "送信"},
        {"03-composer.png", "To:", "宛先:"},
        {"03-composer.png", "Subject:", "件名:"},
        {"04-picker.png", "Photos", "写真"},
        {"04-picker.png", "Cancel", "キャンセル"},
        {"06-picker-empty.png", "Photos", "写真"},
        {"06-picker-empty.png", "Cancel", "キャンセル"},
        // The label's two paragraphs, the line breaks as --texts writes them.
        {"06-picker-empty.png", "No Photos\\n\\nPictures in " + folder + " appear here.",
         "写真がありません\\n\\n" + folder + " にある写真がここに表示されます。"},
        // The help pages' lines, drawn by themselves; a phone shows the help pages.
        {"09-help.png", "New storylets every day.", "毎日新しいストーリーが届きます。", true},
        // The downloaded list's delete button: swiped, and asked for in the edit mode.
        {"10-downloads-swipe.png", "Delete", "削除"},
        {"11-downloads-edit-delete.png", "Delete", "削除"},
        // An alert draws its title and message itself.
        {"12-reset-alert.png", "Reset All Settings", "すべての設定をリセット"},
        {"12-reset-alert.png",
         "Should all settings be reset to default?\\nYou will be signed out, and imported dictionaries "
         "will be removed.",
         "すべての設定を初期状態に戻しますか？\\nログアウトし、追加した辞書も削除されます。"},
        {"12-reset-alert.png", "Cancel", "キャンセル"},
        {"12-reset-alert.png", "Reset", "リセット"},
    };
}

} // namespace

// The platform's own words met once each, in English and in Japanese: the search bar's Cancel, the
// system's Done, the mail composer, and the photo picker with pictures in its folder and then with
// none (a second run in the same home); then, from a first launch in a home of its own, the welcome
// alert, the help pages' lines, the downloaded list's delete button (swiped, and in the edit mode)
// and an alert of the settings. Every word shows whole (the layout check finds nothing) and in the
// learner's language, never in the other one, and each Cancel closes what it belongs to.
TEST_P(PlatformWordsTest, ShowWholeInTheLearnersLanguage) {
    const PlatformWalk& walk = GetParam();
    const ScopedLanguage language(walk.language);
    const fs::path pictures = m_dir.path() / "Pictures", empty = m_dir.path() / "No Pictures";
    fs::create_directories(pictures);
    fs::create_directories(empty);
    ASSERT_TRUE(gfx::Image::blank({40, 30}).writePNG(pictures / "a.png"));
    const fs::path report = m_dir.path() / "layout.txt", texts = m_dir.path() / "texts.txt";
    std::string faults, shown;
    const fs::path wordsHome = m_dir.path() / "words-home";
    for (const auto& [script, folder, runHome] :
         {std::tuple{std::string("picker-") + walk.profile, pictures, home()},
          std::tuple{std::string("picker-") + walk.profile + "-empty", empty, home()},
          std::tuple{std::string("words-") + walk.profile, pictures, wordsHome}}) {
        const testing_support::ScopedEnv picturesFolder("XDG_PICTURES_DIR", folder.string());
        const Outcome out = runVantle(
            {"--home", runHome.string(), "--shots", shots().string(), "--script",
             (fs::path(VANTLE_SOURCE_ROOT) / "tests/EndToEnd/screens" / (script + ".vantle")).string(),
             "--clock", "manual", "--profile", walk.profile, "--check-layout", report.string(), "--texts",
             texts.string()},
            m_dir.path() / "stderr.txt");
        ASSERT_EQ(out.exitCode, 0) << script << ": " << out.errors;
        faults += faultsIn(report);
        shown += faultsIn(texts);
    }
    EXPECT_EQ(faults, "");
    const bool japanese = std::string(walk.language) == "ja";
    auto showsOn = [&shown](const std::string& shot, const std::string& text) {
        return shown.find(shot + ": " + text + "\n") != std::string::npos;
    };
    const bool phone = std::string(walk.profile) == "phone";
    for (const PlatformWord& word : platformWords(empty)) {
        const std::string& learners = japanese ? word.ja : word.en;
        const std::string& other = japanese ? word.en : word.ja;
        EXPECT_EQ(showsOn(word.shot, learners), phone || !word.phoneOnly) << word.shot << ": " << learners;
        EXPECT_FALSE(showsOn(word.shot, other)) << word.shot << " shows " << other;
    }
    // The service's own welcome, an alert in any language, over a first launch's page (a phone's help
    // pages, a tablet's start screen), which covers the list and its folder's name under it.
    EXPECT_TRUE(showsOn("08-welcome.png", "Welcome to Vantle."));
    EXPECT_FALSE(showsOn("08-welcome.png", "VOA Special"));
    EXPECT_FALSE(showsOn("09-help.png", "VOA Special"));
    // The reset alert's Cancel closed it.
    EXPECT_FALSE(showsOn("13-reset-cancelled.png", japanese ? "キャンセル" : "Cancel"));
    EXPECT_TRUE(shown.find("13-reset-cancelled.png: ") != std::string::npos) << "no 13-reset-cancelled.png";
    // Each picker's Cancel, as wide as its title, took the tap that closes it.
    for (const char* closed : {"05-picker-closed.png", "07-picker-empty-closed.png"}) {
        EXPECT_FALSE(showsOn(closed, japanese ? "写真" : "Photos")) << closed;
        EXPECT_TRUE(shown.find(std::string(closed) + ": ") != std::string::npos) << "no " << closed;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, PlatformWordsTest,
                         ::testing::Values(PlatformWalk{"phone", "en"}, PlatformWalk{"phone", "ja"},
                                           PlatformWalk{"tablet", "en"}, PlatformWalk{"tablet", "ja"}),
                         [](const auto& test) { return platformWalkName(test.param); });

// ---- how vantle ends: as a phone's application does, whatever ends it ----

#include "Platform/Foundation/Files.h"
#include "tests/EndToEnd/EndingChecks.h"

#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits for the process to end, up to `limit` of real time: its exit code, or 128 + the signal
// that killed it; nothing when it is still running.
std::optional<int> waitForExit(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// Waits until the condition holds, up to `limit` of real time.
bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether every thread of the process has stopped: a stop signal is only queued when kill returns,
// and a busy thread (a background write, say) goes on until the kernel next reaches it.
bool allThreadsStopped(pid_t pid) {
    std::error_code ec;
    bool any = false;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string stat = textOf(it->path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) return false;
        const char state = stat[close + 2];
        if (state != 'T' && state != 't') return false;
        any = true;
    }
    return any && !ec;
}

class VantleEndingTest : public VantleRunTest {
protected:
    void SetUp() override {
        auto started = startSampleService();
        ASSERT_TRUE(started) << started.error().describe();
        m_service = std::move(*started);
    }
    std::vector<std::string> flags(const fs::path& script, const char* clock) const {
        return {"--home",        home().string(), "--shots", shots().string(), "--script",
                script.string(), "--clock",       clock,     "--service",      m_service->baseURL()};
    }
    // The learner's session before the end: the listening and the last word are kept.
    void expectNothingLost() {
        EXPECT_GE(ending_checks::listeningTime(home()), 14.0);
        EXPECT_TRUE(ending_checks::wordsOnService(*m_service).contains(ending_checks::kLastWord));
    }
    fs::path errorsFile() const { return m_dir.path() / "stderr.txt"; }

    std::unique_ptr<testing_support::ServiceDoubleProcess> m_service;
};

// Fifteen seconds played, a word looked up, the script's end: on the manual clock.
TEST_F(VantleEndingTest, TheEndOfAScriptKeepsTheListeningAndSendsTheLastWord) {
    const Outcome out = runVantle(flags(ending_checks::listenThenEnd(script()), "manual"), errorsFile());
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    expectNothingLost();
}

// The same session ended by SIGTERM while the script waits (the real clock: the signal comes from
// outside while time passes).
TEST_F(VantleEndingTest, SIGTERMKeepsTheListeningAndSendsTheLastWord) {
    const pid_t pid =
        spawnVantle(flags(ending_checks::listenThenEnd(script(), "wait 600\n"), "real"), errorsFile());
    ASSERT_GT(pid, 0);
    const bool ready = waitUntil([&] { return fs::exists(shots() / "listening.png"); }, 180s);
    ::kill(pid, SIGTERM);
    const auto code = waitForExit(pid, 60s);
    if (!code) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, 10s);
    }
    ASSERT_TRUE(ready) << textOf(errorsFile());
    ASSERT_EQ(code, 128 + SIGTERM) << textOf(errorsFile());
    expectNothingLost();
}

// Ctrl-C in a terminal: SIGINT to the whole foreground process group, vantle and the loopback
// service it started. The service stays for the orderly end, which still sends the session: the
// store marks the word and the day's usage as synchronised.
TEST_F(VantleRunTest, CtrlCInATerminalKeepsTheSessionAndSendsIt) {
    const pid_t pid = spawnVantle({"--home", home().string(), "--shots", shots().string(), "--script",
                                   ending_checks::listenThenEnd(script(), "wait 600\n").string()},
                                  m_dir.path() / "stderr.txt", true);
    ASSERT_GT(pid, 0);
    const bool ready = waitUntil([&] { return fs::exists(shots() / "listening.png"); }, 180s);
    ::kill(-pid, SIGINT);
    const auto code = waitForExit(pid, 60s);
    if (!code) {
        ::kill(pid, SIGKILL);
        waitForExit(pid, 10s);
    }
    ASSERT_TRUE(ready) << textOf(m_dir.path() / "stderr.txt");
    ASSERT_EQ(code, 128 + SIGINT) << textOf(m_dir.path() / "stderr.txt");
    EXPECT_GE(ending_checks::listeningTime(home()), 14.0);
    auto ctx = store::Context::open(store().string(), vantleModel());
    ASSERT_TRUE(ctx) << ctx.error().describe();
    auto words = (*ctx)->fetch<Words>(store::FetchRequest(Words::kEntityName));
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 1u);
    EXPECT_EQ(words->front()->word(), ending_checks::kLastWord);
    EXPECT_TRUE(words->front()->lastSync()) << "the word never reached the service";
    auto days = (*ctx)->fetch<DailyUseLog>(store::FetchRequest(DailyUseLog::kEntityName));
    ASSERT_TRUE(days);
    ASSERT_FALSE(days->empty());
    EXPECT_TRUE(days->front()->lastSync()) << "the usage never reached the service";
}

// Every file below a folder with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, long long>> treeOf(const fs::path& dir) {
    std::map<std::string, std::pair<std::uintmax_t, long long>> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        tree[fs::relative(it->path(), dir).string()] = {
            std::uintmax_t(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    }
    return tree;
}

// A second vantle on an app home in use stops at once, before its launch sweep could take the first
// one's download in progress or its settings could be written over the first one's.
TEST_F(VantleRunTest, ASecondCopyOnAHomeInUseStopsAndTouchesNothing) {
    const pid_t first = spawnVantle({"--home", home().string(), "--no-service"}, m_dir.path() / "first.txt");
    ASSERT_GT(first, 0);
    const bool running = waitUntil([&] { return fs::exists(store()); }, 60s);
    // A download of the first one in progress, and a package it is fetching.
    const fs::path part = home() / "Library/Application Support/DownloadedData/.1001.mp3.part-a1B2c3";
    const fs::path package = home() / "tmp/.0123456789ABCDEF0123456789ABCDEF.zqsdic.part-a1B2c3";
    for (const auto& file : {part, package}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "arriving";
    }
    // The first stands still meanwhile (it keeps its lock), so whatever changes is the second's doing.
    ::kill(first, SIGSTOP);
    const bool stopped = waitUntil([&] { return allThreadsStopped(first); }, 30s);
    const auto before = treeOf(home());
    const Outcome second = run("launch\nwait 1\n", {"--no-service"});
    const auto after = treeOf(home());
    ::kill(first, SIGCONT);
    ::kill(first, SIGTERM);
    const auto firstCode = waitForExit(first, 60s);
    if (!firstCode) {
        ::kill(first, SIGKILL);
        waitForExit(first, 10s);
    }

    ASSERT_TRUE(running) << textOf(m_dir.path() / "first.txt");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.errors.find("vantle: another copy of Vantle is using this data"), std::string::npos)
        << second.errors;
    EXPECT_EQ(after, before) << "the second copy changed the home";
    EXPECT_EQ(firstCode, 128 + SIGTERM) << textOf(m_dir.path() / "first.txt");

    // Once the first has ended, the home is free; its launch sweeps what the first left unfinished.
    EXPECT_EQ(run("launch\nwait 1\n", {"--no-service"}).exitCode, 0) << textOf(m_dir.path() / "stderr.txt");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(package));
}

// A main loop that does not come back (here: opening a "package" that is a named pipe nobody
// writes, which blocks the main thread in open) cannot end in order; a signal still ends vantle,
// a bounded time after it, with the signal's exit code.
TEST_F(VantleRunTest, ASignalEndsVantleWhileItsMainLoopIsBusy) {
    // The settings file is a pipe with no writer: the main thread's first read of the settings
    // waits in the kernel, as a long call would keep it from the loop.
    const fs::path pipe = home() / "Library/Preferences/com.morvane.vantle.plist";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(script()) << "launch\nwait 1\n";
    const pid_t pid = spawnVantle(
        {"--home", home().string(), "--script", script().string(), "--clock", "manual", "--no-service"},
        m_dir.path() / "stderr.txt");
    ASSERT_GT(pid, 0);
    // The main thread waits in the kernel for a writer of the pipe.
    const fs::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
    const bool stuck = waitUntil([&] { return textOf(wchan) == "wait_for_partner"; }, 60s);
    ::kill(pid, SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const auto code = waitForExit(pid, std::chrono::seconds(int(vantle::kSignalGraceSeconds) + 20));
    const auto took = std::chrono::steady_clock::now() - signalled;
    if (!code) {
        // Let the open go on (the writer comes and goes), then make sure the process is gone.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        if (!waitForExit(pid, 10s)) {
            ::kill(pid, SIGKILL);
            waitForExit(pid, 10s);
        }
    }
    ASSERT_TRUE(stuck) << "the main thread never blocked on the settings pipe: "
                       << textOf(m_dir.path() / "stderr.txt");
    ASSERT_TRUE(code) << "still running after the signal";
    EXPECT_EQ(*code, 128 + SIGTERM);
    EXPECT_GE(took, std::chrono::duration<double>(vantle::kSignalGraceSeconds));
    EXPECT_NE(textOf(m_dir.path() / "stderr.txt").find("still busy"), std::string::npos)
        << textOf(m_dir.path() / "stderr.txt");
}

// Starts vantle on `home`, hands it `package` (its first bytes a ZIP's, the downloads' cap in size, so
// the copy into the inbox goes on for a while) and kills it while the copy is under way: part of a
// copy is left in the inbox.
void killDuringTheCopy(const fs::path& home, const fs::path& package, const fs::path& folder) {
    // The inbox is there before the run, so the first write of the copy into it is seen as it happens.
    const fs::path inbox = home / "Documents/Inbox";
    fs::create_directories(inbox);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, inbox.c_str(), IN_MODIFY), 0);
    const fs::path script = folder / "killed.vantle";
    std::ofstream(script) << "launch\n" + real_clock_steps::kUntilIdle + "open " +
                                 fnd::URL::fileURL(package.string()).absoluteString + "\nwait 600\n";
    const pid_t pid =
        spawnVantle({"--home", home.string(), "--script", script.string(), "--clock", "real", "--no-service"},
                    folder / "killed.txt");
    ASSERT_GT(pid, 0);
    pollfd written{watch, POLLIN, 0};
    const bool copying = ::poll(&written, 1, 120'000) == 1;
    // Held still at once, so what the copy has written is known when the kill comes.
    ::kill(pid, SIGSTOP);
    const bool stopped = waitUntil([&] { return allThreadsStopped(pid); }, 30s);
    std::uintmax_t copied = 0;
    for (const auto& entry : fs::directory_iterator(inbox))
        copied += fs::file_size(entry.path());
    ::kill(pid, SIGKILL);
    waitForExit(pid, 30s);
    ::close(watch);
    ASSERT_TRUE(copying) << "the copy never began: " << textOf(folder / "killed.txt");
    ASSERT_TRUE(stopped);
    ASSERT_GT(copied, 0u);
    ASSERT_LT(copied, kMaxDictPackageDownloadBytes) << "the copy had ended before the kill";
}

// Every file below the folder, by its path there: its size, and its bytes unless it is one of the
// large sparse files made to be copied for a while.
std::map<std::string, std::pair<std::uintmax_t, std::string>> filesBelow(const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes;
        if (entry.file_size() < (16u << 20)) bytes = textOf(entry.path());
        files[entry.path().lexically_relative(folder).string()] = {entry.file_size(), bytes};
    }
    return files;
}

// The inbox is a real folder of the home, and only what the import put there ever leaves it. With
// "Documents/Inbox" a link to a folder of the user's (two packages and a letter), a plain launch
// leaves every file there as it was, and so does the import of one of those packages handed over
// through the link, which goes through a copy in a real inbox. With "Documents" a link to the user's
// documents, their own folder "Inbox" keeps its package. The part of a copy a kill left goes at the
// next plain launch.
TEST_F(VantleRunTest, OnlyTheImportsOwnCopiesLeaveTheInbox) {
    struct Story {
        const char* name;
        const char* linked;       // below the home, a link to the user's folder ("": none)
        const char* handedOver;   // below the home, a package handed over after the plain launch ("": none)
        bool killedDuringTheCopy; // a run before, killed while it copied a package of the user's folder
    } stories[] = {
        {"the inbox a link to a folder of the user's", "Documents/Inbox", "Documents/Inbox/precious.zqsdic",
         false},
        {"Documents a link to the user's documents", "Documents", "", false},
        {"a kill during the copy", "", "", true},
    };
    int number = 0;
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path root = m_dir.path() / ("story" + std::to_string(++number));
        const fs::path home = root / "home", mine = root / "mine";
        fs::create_directories(mine);
        if (std::string(story.linked) == "Documents/Inbox") {
            fs::rename(packBuiltInDictionary(mine, true), mine / "precious.zqsdic");
            fs::copy_file(mine / "precious.zqsdic", mine / "Backup.ZQSDIC");
            std::ofstream(mine / "letter.txt") << "Dear reader";
        } else if (std::string(story.linked) == "Documents") {
            fs::create_directories(mine / "Inbox");
            fs::rename(packBuiltInDictionary(mine / "Inbox", true), mine / "Inbox/kept.zqsdic");
        }
        if (*story.linked) {
            fs::create_directories((home / story.linked).parent_path());
            fs::create_directory_symlink(mine, home / story.linked);
        }
        if (story.killedDuringTheCopy) {
            const fs::path large = mine / "large.zqsdic";
            std::ofstream(large, std::ios::binary) << std::string("PK\x03\x04", 4);
            fs::resize_file(large, kMaxDictPackageDownloadBytes);
            ASSERT_NO_FATAL_FAILURE(killDuringTheCopy(home, large, root));
        }
        const auto before = filesBelow(mine);
        auto runOn = [&](const std::string& steps, const char* clock) {
            std::ofstream(root / "steps.vantle") << steps;
            return runVantle({"--home", home.string(), "--script", (root / "steps.vantle").string(),
                              "--clock", clock, "--no-service"},
                             root / "stderr.txt");
        };

        const Outcome plain = runOn("launch\nwait 1\n", "manual");
        ASSERT_EQ(plain.exitCode, 0) << plain.errors;
        EXPECT_EQ(filesBelow(mine), before) << "the launch changed the user's folder";
        const fs::path inbox = home / "Documents/Inbox";
        if (story.killedDuringTheCopy) {
            EXPECT_TRUE(fs::is_empty(inbox)) << "the part of a copy stayed";
        }

        if (!*story.handedOver) continue;
        const Outcome handed =
            runOn("launch\n" + real_clock_steps::kUntilIdle + "open " +
                      fnd::URL::fileURL((home / story.handedOver).string()).absoluteString + "\n" +
                      real_clock_steps::kUntilIdle,
                  "real");
        ASSERT_EQ(handed.exitCode, 0) << handed.errors;
        EXPECT_EQ(filesBelow(mine), before) << "the import changed the user's folder";
        EXPECT_TRUE(fs::is_regular_file(home / "Library/Application Support/ZqSDics/EngJpn/EngJpn.dict"))
            << "not imported";
        EXPECT_FALSE(fs::is_symlink(inbox));
        EXPECT_TRUE(fs::is_directory(inbox) && fs::is_empty(inbox)) << "the copy stayed";
    }
}

// A hand-over where no /proc is to be seen (a sandbox or a container that hides it): the package is
// copied into the inbox, checked, read and its copy removed through the inbox's opened folder alone,
// so it imports as anywhere else, the dictionary is installed and listed, and the user's file stays
// byte for byte as it was.
TEST_F(VantleRunTest, AHandOverImportsWhereNoProcIsMounted) {
    const fs::path mine = m_dir.path() / "mine";
    fs::create_directories(mine);
    const fs::path package = packBuiltInDictionary(mine, true);
    const std::string before = textOf(package);
    std::ofstream(script()) << "launch\n" + real_clock_steps::kUntilIdle + "open " +
                                   fnd::URL::fileURL(package.string()).absoluteString + "\n" +
                                   real_clock_steps::kUntilIdle;
    ::setenv("VANTLE_STARDICT_LOG", "1", 1);
    const Outcome out = runVantleWithoutProc(
        {"--home", home().string(), "--script", script().string(), "--clock", "real", "--no-service"},
        m_dir.path() / "stderr.txt");
    ::unsetenv("VANTLE_STARDICT_LOG");
    ASSERT_EQ(out.exitCode, 0) << "the run without /proc (a private mount namespace, which needs root as "
                                  "CI runs) failed: "
                               << out.errors;
    EXPECT_EQ(out.errors.find("not imported"), std::string::npos) << out.errors;

    const fs::path folder = home() / "Library/Application Support/ZqSDics/EngJpn";
    ASSERT_TRUE(fs::is_regular_file(folder / "EngJpn.dict")) << "not imported: " << out.errors;
    StarDict dictionary{fnd::Bundle(fs::path(VANTLE_GENERATED_RESOURCES))};
    ASSERT_TRUE(dictionary.openDictionaryByName("EngJpn", false, folder));
    auto found = dictionary.getDefinitionByWord("water");
    EXPECT_TRUE(found && *found && !(*found)->empty());
    fnd::UserDefaults stored(home() / "Library/Preferences/com.morvane.vantle.plist");
    const auto listed = stored.arrayForKey(SettingsDescription::editedValuesKey("localDictLanguage"));
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const fnd::Value& v) {
        return v.asString() == "EngJpn";
    })) << "not listed in the settings";

    EXPECT_EQ(textOf(package), before) << "the user's file changed";
    const fs::path inbox = home() / "Documents/Inbox";
    EXPECT_TRUE(fs::is_directory(inbox) && fs::is_empty(inbox)) << "the copy stayed";
}

// The launch sweeps what a killed write left (".<name>.tmp-XXXXXX", ".<name>.part-XXXXXX") and an
// unfinished dictionary import out of the home's own folders only. With "Library/Caches",
// "Library/Preferences" or "Library/Application Support" a link to a folder of the user's (their own
// cache folder, say), or "Library" itself one, the files of those shapes there are another
// program's half-written ones: a launch keeps every one byte for byte, in the folder and in its
// subfolders. The home's own real folders are swept as ever.
TEST_F(VantleRunTest, ALaunchSweepsTheHomesOwnFoldersAndNothingALinkLeadsTo) {
    struct File {
        const char* path; // below the user's folder, or below the home when nothing is linked
        bool swept;
    };
    const std::vector<File> usersFiles = {{".report.txt.tmp-abc123", false},
                                          {".draft.doc.part-Q1w2E3", false},
                                          {"sub/.thesis.tex.tmp-Zz9Yy8", false},
                                          {"notes.txt", false}};
    struct Story {
        const char* name;
        const char* linked; // below the home, a link to the user's folder ("": none)
        std::vector<File> files;
    } stories[] = {
        {"Caches a link to the user's cache folder", "Library/Caches", usersFiles},
        {"Preferences a link to a folder of the user's", "Library/Preferences", usersFiles},
        {"Application Support a link to a folder of the user's",
         "Library/Application Support",
         {{".report.txt.tmp-abc123", false},
          {"sub/.thesis.tex.tmp-Zz9Yy8", false},
          {"ZqSDics.importing/half/half.dict", false}}},
        {"Library a link to a folder of the user's",
         "Library",
         {{"Caches/.report.txt.tmp-abc123", false},
          {"Caches/.draft.doc.part-Q1w2E3", false},
          {"Caches/sub/.thesis.tex.tmp-Zz9Yy8", false},
          {"Preferences/.report.txt.tmp-abc123", false},
          {"Preferences/.draft.doc.part-Q1w2E3", false},
          {"Application Support/.report.txt.tmp-abc123", false},
          {"Application Support/.draft.doc.part-Q1w2E3", false},
          {"Application Support/sub/.thesis.tex.tmp-Zz9Yy8", false},
          {"Application Support/ZqSDics.importing/half/half.dict", false}}},
        {"the home's own folders",
         "",
         {{"Library/Caches/.newsList.tmp-abc123", true},
          {"Library/Caches/sub/.newsList.tmp-abc123", true},
          {"Library/Caches/sub/newsList", false},
          {"Library/Preferences/.newsList.tmp-abc123", true},
          {"Library/Application Support/.newsList.tmp-abc123", true},
          {"Library/Application Support/ZqSDics.importing/half/half.dict", true}}},
    };
    int number = 0;
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path root = m_dir.path() / ("sweep" + std::to_string(++number));
        const fs::path home = root / "home", mine = root / "mine";
        const fs::path planted = *story.linked ? mine : home;
        for (const auto& file : story.files) {
            fs::create_directories((planted / file.path).parent_path());
            std::ofstream(planted / file.path) << "half-written " << file.path;
        }
        if (*story.linked) {
            fs::create_directories((home / story.linked).parent_path());
            fs::create_directory_symlink(mine, home / story.linked);
        }
        std::ofstream(root / "steps.vantle") << "launch\nwait 1\n";
        const Outcome out = runVantle({"--home", home.string(), "--script", (root / "steps.vantle").string(),
                                       "--clock", "manual", "--no-service"},
                                      root / "stderr.txt");
        ASSERT_EQ(out.exitCode, 0) << out.errors;
        for (const auto& file : story.files) {
            if (file.swept) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(planted / file.path))) << file.path;
            } else {
                EXPECT_EQ(textOf(planted / file.path), std::string("half-written ") + file.path) << file.path;
            }
        }
        if (*story.linked) {
            EXPECT_TRUE(fs::is_symlink(home / story.linked));
        }
    }
}

// Every entry below the folder, by its path there: a folder as such, a link by where it leads (not
// followed), a file by its bytes (a large one by its size and a hash of them, so a difference reads
// short).
std::map<std::string, std::string> entriesBelow(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) {
            entries[path] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[path] = "folder";
        } else {
            const std::string bytes = textOf(entry.path());
            entries[path] = bytes.size() <= 256
                                ? "file: " + bytes
                                : "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                                      std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return entries;
}

// The home is where the kernel finds it. Given as "T/x/../h" with "T/x" a link to "T/deep/er" (on the
// command line, or as VANTLE_HOME), it is "T/deep/h", where the launch sweeps what a killed write
// left. The folder "T/h" the spelling folds to by text is a user's: the launch leaves it byte for
// byte as it was, with no picture kept there and nothing put back or swept.
TEST_F(VantleRunTest, ALaunchWorksInTheHomeTheKernelFindsNotTheFolderItsSpellingFoldsTo) {
    const struct {
        const char* name;
        bool asEnvironment; // VANTLE_HOME rather than --home
    } stories[] = {{"--home", false}, {"VANTLE_HOME", true}};
    int number = 0;
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path root = m_dir.path() / ("spelled" + std::to_string(++number));
        const fs::path real = root / "deep/h", folded = root / "h";
        fs::create_directories(root / "deep/er");
        fs::create_directory_symlink(root / "deep/er", root / "x");
        for (const char* file :
             {"Library/Caches/.report.txt.tmp-abc123", "Library/Caches/sub/.thesis.tex.tmp-Zz9Yy8",
              "Library/Preferences/.draft.doc.part-Q1w2E3",
              "Library/Application Support/ZqSDics.importing/half/half.dict",
              "Documents/.Inbox.aside-Ab12Cd/letter.txt",
              "Library/Caches/.DecodedImages.aside-Ab12Cd/a.txt"}) {
            fs::create_directories((folded / file).parent_path());
            std::ofstream(folded / file) << "the user's " << file;
        }
        fs::create_directories(real / "Library/Caches");
        std::ofstream(real / "Library/Caches/.newsList.tmp-abc123") << "half-written";
        const auto before = entriesBelow(folded);
        const std::string spelled = (root / "x/../h").string();
        std::ofstream(root / "steps.vantle") << "launch\nwait 1\n";
        std::vector<std::string> flags = {"--script", (root / "steps.vantle").string(), "--clock", "manual",
                                          "--no-service"};
        if (story.asEnvironment)
            ::setenv("VANTLE_HOME", spelled.c_str(), 1);
        else
            flags.insert(flags.begin(), {"--home", spelled});
        const Outcome out = runVantle(flags, root / "stderr.txt");
        if (story.asEnvironment) ::unsetenv("VANTLE_HOME");
        ASSERT_EQ(out.exitCode, 0) << out.errors;

        EXPECT_EQ(entriesBelow(folded), before)
            << "the launch changed the folder the home's spelling folds to";
        EXPECT_FALSE(fs::exists(fs::symlink_status(folded / "Library/Caches/DecodedImages")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(real / "Library/Caches/.newsList.tmp-abc123")))
            << "the home's own left temporary file stayed";
        EXPECT_TRUE(fs::is_regular_file(real / "Library/Application Support/Vantle.sqlite"));
        EXPECT_TRUE(fs::is_directory(real / "Library/Caches/DecodedImages") &&
                    !fs::is_empty(real / "Library/Caches/DecodedImages"))
            << "no picture kept in the home";
    }
}

// A run killed while it removed a link in the inbox's or the picture cache's place may have left what
// stood there under a hidden name of the removal's own beside it (".Inbox.aside-XXXXXX"). The next
// launch puts each back under its name when the place is free: a user's folder with what it holds,
// or a user's file, byte for byte. A link found there goes, as the removal would have taken it, and
// never what it points at. When the place is taken, the entry stays as it is, and the log says where.
// A link in the place is no place taken: once the picture cache's opening at the launch, or the
// inbox's opening for the copy of a package handed over, has removed it (never what it points at),
// what is set aside goes back before a folder is made there.
TEST_F(VantleRunTest, ALaunchPutsBackWhatAKilledRunLeftSetAside) {
    const struct {
        const char* name;
        const char* folder; // below the home
    } places[] = {{"Inbox", "Documents"}, {"DecodedImages", "Library/Caches"}};
    enum class Left { Folder, File, Link };
    const struct {
        const char* name;
        Left left;
        bool placeTaken;
        bool linkInPlace; // a link to the user's folder in the place
    } stories[] = {
        {"a user's folder holding a file", Left::Folder, false, false},
        {"a user's file", Left::File, false, false},
        {"a link to a folder of the user's", Left::Link, false, false},
        {"a user's folder, its place taken meanwhile", Left::Folder, true, false},
        {"a user's folder, a link in its place", Left::Folder, false, true},
    };
    const fs::path package = packBuiltInDictionary(m_dir.path(), true);
    int number = 0;
    for (const auto& place : places) {
        for (const auto& story : stories) {
            SCOPED_TRACE(std::string(place.name) + ": " + story.name);
            const fs::path root = m_dir.path() / ("aside" + std::to_string(++number));
            const fs::path home = root / "home", users = root / "users";
            const fs::path folder = home / place.folder;
            const fs::path back = folder / place.name;
            const fs::path aside = folder / ("." + std::string(place.name) + ".aside-Ab12Cd");
            fs::create_directories(folder);
            fs::create_directories(users);
            std::ofstream(users / "holiday.txt") << "sunny";
            if (story.left == Left::Folder) {
                fs::create_directories(aside);
                std::ofstream(aside / "letter.txt") << "Dear reader";
            } else if (story.left == Left::File) {
                std::ofstream(aside) << "a user's file";
            } else {
                fs::create_directory_symlink(users, aside);
            }
            if (story.placeTaken) fs::create_directories(back);
            if (story.linkInPlace) fs::create_directory_symlink(users, back);
            // The inbox is opened to be written into by the copy of a package handed over only.
            const bool handOver = story.linkInPlace && std::string(place.name) == "Inbox";
            std::ofstream(root / "steps.vantle")
                << (handOver ? "launch\n" + real_clock_steps::kUntilIdle + "open " +
                                   fnd::URL::fileURL(package.string()).absoluteString + "\n" +
                                   real_clock_steps::kUntilIdle
                             : std::string("launch\nwait 1\n"));
            const Outcome out =
                runVantle({"--home", home.string(), "--script", (root / "steps.vantle").string(), "--clock",
                           handOver ? "real" : "manual", "--no-service"},
                          root / "stderr.txt");
            ASSERT_EQ(out.exitCode, 0) << out.errors;
            if (story.placeTaken) {
                EXPECT_EQ(textOf(aside / "letter.txt"), "Dear reader");
                EXPECT_NE(out.errors.find(aside.string()), std::string::npos) << out.errors;
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(aside))) << "left set aside";
                EXPECT_FALSE(fs::is_symlink(back));
                if (story.left == Left::Folder) {
                    EXPECT_EQ(textOf(back / "letter.txt"), "Dear reader");
                    // The picture cache keeps its entries in its folder; nothing stays in the inbox.
                    if (std::string(place.name) == "Inbox") {
                        EXPECT_EQ(std::distance(fs::directory_iterator(back), fs::directory_iterator()), 1)
                            << "the copy stayed in the user's folder";
                    }
                } else if (story.left == Left::File) {
                    EXPECT_EQ(textOf(back), "a user's file");
                }
            }
            if (handOver) {
                EXPECT_TRUE(
                    fs::is_regular_file(home / "Library/Application Support/ZqSDics/EngJpn/EngJpn.dict"))
                    << "not imported: " << out.errors;
            }
            EXPECT_EQ(textOf(users / "holiday.txt"), "sunny");
            EXPECT_EQ(std::distance(fs::directory_iterator(users), fs::directory_iterator()), 1);
        }
    }
}

// A copy of a handed-over package never takes the free space the learner's data needs: on a disk
// with less free than that (room for the data, not for the floor the application keeps above it)
// even a small package is refused as a full disk, before anything is copied.
TEST_F(VantleRunTest, AHandedOverPackageIsNotCopiedIntoTheSpaceKeptFree) {
    // 100 MB, of which 3.9 MB are left free: less than the 5 % kept free there.
    const fs::path disk = m_dir.path() / "disk";
    fs::create_directories(disk);
    if (::mount("vantle-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=104857600") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path onDisk = disk / "home";
    const fs::path inbox = onDisk / "Documents/Inbox";
    fs::create_directories(inbox);
    {
        // Written, so tmpfs really holds the pages.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(1 << 16, 'x');
        auto freeSpace = [&] {
            struct statvfs sv {};
            ::statvfs(disk.c_str(), &sv);
            return std::uint64_t(sv.f_bavail) * sv.f_frsize;
        };
        while (freeSpace() > (3900u << 10) + block.size()) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
        }
    }
    const fs::path package = m_dir.path() / "small.zqsdic";
    const auto files = package_test::dictFiles({{"apple", "a round fruit"}});
    package_test::writeZip(package,
                           {{"small.ifo", files.ifo}, {"small.idx", files.idx}, {"small.dict", files.dict}});
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, inbox.c_str(), IN_CREATE), 0);
    std::ofstream(script()) << "launch\nuntil idle 60\nopen " +
                                   fnd::URL::fileURL(package.string()).absoluteString + "\nuntil idle 60\n";
    ::setenv("VANTLE_STARDICT_LOG", "1", 1);
    const Outcome out = runVantle(
        {"--home", onDisk.string(), "--script", script().string(), "--clock", "real", "--no-service"},
        m_dir.path() / "stderr.txt");
    ::unsetenv("VANTLE_STARDICT_LOG");
    std::array<char, 4096> events{};
    const bool created = ::read(watch, events.data(), events.size()) > 0;
    ::close(watch);
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_NE(out.errors.find("LocalDictImportDiskFullMessage"), std::string::npos) << out.errors;
    EXPECT_FALSE(created) << "a copy was made in the inbox";
    EXPECT_FALSE(fs::exists(onDisk / "Library/Application Support/ZqSDics/small"));
}

} // namespace
