// A download that ends while vantle is in the background, through the built executable, the
// loopback service and the manual clock: the system's banner of the finished download stands over
// the top of the screen, and opening it brings the application forward into the reader on that
// storylet, playing.
#include "Platform/Graphics/Image.h"
#include "Platform/Testing/TempFolder.h"
#include "tests/EndToEnd/ReaderShots.h"
#include "tests/EndToEnd/VantleProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first launch's way to the storylet tab: the service's welcome, the help pages, a guest.
constexpr const char* kToTheStoryletTab =
    "launch\nuntil idle 30\n"
    "tap 160 270\nwait 1\n" // the welcome message's OK
    "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\n"
    "tap 300 458\nwait 0.5\ntap 300 458\nwait 0.5\ntap 160 454\nwait 2\n"
    "tap 160 450\nuntil idle 30\n" // continue as a guest
    "tap 40 456\nuntil idle 30\n";

class DownloadNotificationTest : public ::testing::Test {
protected:
    fs::path shots() const { return m_dir.path() / "shots"; }

    // Plays the script in vantle on a fresh home; answers its exit code (-1: it could not start) and
    // keeps what it wrote on its error output.
    int play(const std::string& scriptText, const std::vector<std::string>& flags = {}) {
        const fs::path script = m_dir.path() / "notification.vantle";
        std::ofstream(script) << scriptText;
        std::vector<std::string> args = {"--home",   (m_dir.path() / "home").string(),
                                         "--shots",  shots().string(),
                                         "--script", script.string(),
                                         "--clock",  "manual"};
        args.insert(args.end(), flags.begin(), flags.end());
        const auto outcome = vantle_process::runVantle(args, m_dir.path() / "errors.txt");
        m_errors = outcome.errors;
        return outcome.exitCode;
    }

    testing_support::TempFolder m_dir;
    std::string m_errors;
};

// Pixels of a band of a picture (scale 2, points) that are dark, and that are white.
struct Ink {
    int dark = 0, white = 0, all = 0;
};
Ink inkOf(const gfx::Image& shot, double top, double bottom) {
    Ink ink;
    for (int y = int(top * 2); y < int(bottom * 2); y += 2)
        for (int x = 80; x < 600; x += 2) {
            const auto p = shot.pixel(x, y);
            ++ink.all;
            if (p.r < 70 && p.g < 70 && p.b < 80) ++ink.dark;
            if (p.r > 220 && p.g > 220 && p.b > 220) ++ink.white;
        }
    return ink;
}

TEST_F(DownloadNotificationTest, TheBannerOfADownloadFinishedInTheBackgroundOpensTheReaderPlaying) {
    const int exitCode = play(std::string(kToTheStoryletTab) +
                              // The audio comes slowly, so the download ends after the application left.
                              "service options {\"audio_chunks\": 20, \"audio_chunk_delay\": 0.1}\n"
                              "shot list.png\n"
                              "tap 305 329\nwait 0.3\n" // the third row's download button
                              "background\n"
                              "until downloaded 1005 120\nwait 1\n"
                              "shot banner.png\n"
                              "notification\nwait 4\n"
                              "shot opened.png\n"
                              "tap 22 458\nuntil idle 30\n" // the reader's back button
                              "storylet 1005\nuntil idle 30\n"
                              "shot direct.png\n");
    ASSERT_EQ(exitCode, 0) << m_errors;

    auto list = gfx::Image::load(shots() / "list.png");
    auto banner = gfx::Image::load(shots() / "banner.png");
    auto opened = gfx::Image::load(shots() / "opened.png");
    auto direct = gfx::Image::load(shots() / "direct.png");
    ASSERT_TRUE(list && banner && opened && direct) << "a shot is missing";
    // The banner stands over the status bar and the top of the navigation bar: dark, with its text.
    const Ink before = inkOf(*list, 21, 39), shown = inkOf(*banner, 21, 39);
    EXPECT_LT(before.dark, before.all / 2) << "the navigation bar is light there";
    EXPECT_GT(shown.dark, shown.all / 2);
    EXPECT_GT(shown.white, 40) << "the banner's text";
    // Opened, it brought the reader forward on that storylet (its head reads as the one the storylet
    // command opens), playing: the spoken group is lit.
    EXPECT_GT(reader_shots::litPixels(*opened), 150);
    int differing = 0;
    for (int y = 80; y < 240; y += 2)
        for (int x = 0; x < 640; x += 2) {
            const auto p = opened->pixel(x, y), q = direct->pixel(x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 72) ++differing;
        }
    EXPECT_LT(differing, 400) << "the reader's head is another storylet's";
}

// In Japanese the message of a finished download is longer than one line of the phone's banner:
// the banner shows it in two lines, whole, and the layout check finds nothing cut.
TEST_F(DownloadNotificationTest, InJapaneseTheBannerShowsTheWholeMessageInTwoLines) {
    const char* previous = std::getenv("VANTLE_LANGUAGE");
    const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("VANTLE_LANGUAGE", "ja", 1);
    const fs::path report = m_dir.path() / "layout.txt";
    const int exitCode = play(std::string(kToTheStoryletTab) +
                                  "service options {\"audio_chunks\": 20, \"audio_chunk_delay\": 0.1}\n"
                                  "tap 305 329\nwait 0.3\n"
                                  "background\n"
                                  "until downloaded 1005 120\nwait 1\n"
                                  "shot banner.png\n",
                              {"--check-layout", report.string()});
    if (kept)
        ::setenv("VANTLE_LANGUAGE", kept->c_str(), 1);
    else
        ::unsetenv("VANTLE_LANGUAGE");
    ASSERT_EQ(exitCode, 0) << m_errors;
    auto banner = gfx::Image::load(shots() / "banner.png");
    ASSERT_TRUE(banner) << "the shot is missing";
    std::ifstream in(report);
    std::stringstream faults;
    faults << in.rdbuf();
    EXPECT_EQ(faults.str(), "");
    // The first line of the text, and the second below it: both on the banner's dark, both written.
    for (const auto& [top, bottom] : {std::pair{21.0, 35.0}, std::pair{39.0, 53.0}}) {
        const Ink line = inkOf(*banner, top, bottom);
        EXPECT_GT(line.dark, line.all / 2) << "the banner reaches " << top;
        EXPECT_GT(line.white, 40) << "the text's line at " << top;
    }
}

} // namespace
