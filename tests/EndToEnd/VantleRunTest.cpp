// Runs of the built vantle executable with a script, a temporary home and the manual clock:
// exit codes, screenshots at the device's pixel size, the store made in the app home.
#include "Classes/Utils/DB/StarDict.h"
#include "Platform/Graphics/Image.h"
#include "tests/Dictionary/PackageBuilder.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string errors; // what it wrote to stderr
};

// Runs the executable with an argument vector (no shell), its output to nowhere, its errors kept.
Outcome runVantle(const std::vector<std::string>& flags, const fs::path& errorsFile) {
    std::vector<std::string> args = {VANTLE_EXECUTABLE};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome out;
    if (rc != 0) return out;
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

// Width and height from a PNG's header chunk.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), h) || std::string(h + 12, h + 16) != "IHDR")
        return std::nullopt;
    auto be = [&](int at) { return std::uint32_t(h[at]) << 24 | std::uint32_t(h[at + 1]) << 16 | std::uint32_t(h[at + 2]) << 8 | h[at + 3]; };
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
        std::vector<std::string> flags = {"--home", home().string(), "--shots", shots().string(),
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
        ProfileCase{"tablet", 768, 1024, "launch\nbackground\nwait 60\nforeground\nopen ZqVantlePro://nothing\nshot screen.png\n"}),
    [](const auto& info) { return std::string(info.param.profile); });

// A first launch against the loopback service, as a newcomer meets it: the service's welcome
// message, a guest sign-up on the login screen, then the third tab of the four-tab bar. Real time,
// since the sign-up goes over HTTP.
TEST_F(VantleRunTest, AGuestSignUpLeadsToTheFourTabs) {
    // The waits leave room for a busy machine.
    const Outcome out = run("launch\nwait 4\n"
                            "tap 160 270\nwait 1\n"  // the welcome message's OK
                            "tap 160 450\nwait 6\n"  // continue as a guest
                            "tap 200 456\nwait 1\n"  // the profile tab
                            "shot tabs.png\n",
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
                if (p.r > 140 && std::abs(int(p.r) - int(p.g)) < 12 && std::abs(int(p.g) - int(p.b)) < 12) grey = true;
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
    const Outcome out = runVantle({"--script", (m_dir.path() / "missing.vantle").string(), "--home", home().string()},
                                  m_dir.path() / "stderr.txt");
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_FALSE(fs::exists(store()));
}

} // namespace

// A dictionary package opened from another application: the real built-in dictionary, packed by
// the test under another name with its definitions compressed, imported with the progress alert
// on screen, then looked up in the folder the run installed it in.
TEST_F(VantleRunTest, OpensADictionaryPackage) {
    const fs::path resources = VANTLE_GENERATED_RESOURCES;
    const std::string builtIn = VANTLE_BUILTIN_DICTIONARY;
    auto bytes = [&](const char* ext) {
        std::ifstream in(resources / (builtIn + "." + ext), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const fs::path package = m_dir.path() / "EngJpn.zqsdic";
    package_test::writeZip(package, {{"EngJpn/EngJpn.ifo", bytes("ifo")},
                                     {"EngJpn/EngJpn.idx", bytes("idx")},
                                     {"EngJpn/EngJpn.dict.dz", package_test::gzip(bytes("dict"))}});
    const Outcome out = run("launch\nwait 3\ntap 160 270\nwait 1\nopen file://" + package.string() +
                                "\nwait 0.3\nshot package-importing.png\nwait 8\nshot package-imported.png\n",
                            {"--clock", "real"});
    ASSERT_EQ(out.exitCode, 0) << out.errors;
    EXPECT_TRUE(pngSize(shots() / "package-importing.png"));
    EXPECT_TRUE(pngSize(shots() / "package-imported.png"));
    EXPECT_FALSE(fs::exists(package));
    // Kept in the build tree to be looked at.
    const fs::path kept = fs::current_path() / "ui-test-output";
    fs::create_directories(kept);
    for (const char* shot : {"package-importing.png", "package-imported.png"})
        fs::copy_file(shots() / shot, kept / shot, fs::copy_options::overwrite_existing);

    const fs::path folder = home() / "Library/Application Support/ZqSDics/EngJpn";
    EXPECT_TRUE(fs::is_regular_file(folder / "EngJpn.dict"));
    EXPECT_FALSE(fs::exists(folder / "EngJpn.dict.dz"));
    StarDict dictionary{fnd::Bundle(resources)};
    ASSERT_TRUE(dictionary.openDictionaryByName("EngJpn", false, folder));
    auto found = dictionary.getDefinitionByWord("water");
    ASSERT_TRUE(found && *found && !(*found)->empty());
    EXPECT_TRUE((*found)->front().definition.has_value());
}
