// Runs of the built vantle on a home whose kept decoded pixels (Library/Caches/DecodedImages) were
// left in a state no launch of ours leaves them, or whose disk is nearly full: the launch never
// waits on an entry, an entry cut short while the run uses its picture never ends the run, damaged
// pixels are never drawn, the cache never takes the room the learner's own data needs nor touches
// a folder of the user's, and the end of a run waits for none of its writes.
#include "Main/CommandLine.h"
#include "Main/Ending.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Screen.h"
#include "tests/EndToEnd/EndingChecks.h"
#include "tests/EndToEnd/VantleProcess.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> entriesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".pixels") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// One run of the built executable: started with the flags, its errors to a file.
class VantleProcess {
public:
    VantleProcess(const std::vector<std::string>& flags, const fs::path& errors)
        : m_pid(vantle_process::spawnVantle(flags, errors)) {}
    ~VantleProcess() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }

    // Its exit code, or 128 + the signal that ended it; nothing when it is still running after
    // `limit` of real time (it is then killed: a run that hangs fails the case, not the test run).
    std::optional<int> end(std::chrono::steady_clock::duration limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !m_ended) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_ended = true;
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (r < 0 && errno != EINTR) {
                break;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return m_code;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    std::optional<int> m_code;
};

class DecodedImagesRunTest;

// One state of the home or its disk, set up before a run, a change made while it runs (once its
// first screen is written), and what must hold afterwards.
struct HomeCase {
    const char* name;
    std::function<void(DecodedImagesRunTest&)> before;
    std::string script;
    const char* clock;
    bool withService;
    std::function<void(DecodedImagesRunTest&)> whileRunning;
    std::function<void(DecodedImagesRunTest&)> after;
};

void PrintTo(const HomeCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodedImagesRunTest : public ::testing::TestWithParam<HomeCase> {
public:
    fs::path home() const { return m_home; }
    fs::path cacheFolder() const { return m_home / "Library/Caches/DecodedImages"; }
    fs::path shots() const { return m_dir.path() / "shots"; }
    fs::path errorsFile() const { return m_dir.path() / "stderr.txt"; }
    testing_support::ServiceDoubleProcess& service() { return *m_service; }

    std::vector<std::string> flags(const std::string& script, const char* clock, bool withService) {
        const fs::path file = m_dir.path() / "test.vantle";
        std::ofstream(file) << script;
        std::vector<std::string> f = {"--home",   home().string(), "--shots", shots().string(),
                                      "--script", file.string(),   "--clock", clock};
        if (withService) {
            f.insert(f.end(), {"--service", m_service->baseURL()});
        } else {
            f.push_back("--no-service");
        }
        return f;
    }

    // The home of earlier launches: run until the entries of the launch's pictures are all kept
    // (an ending run drops the writes it has not begun). The last run's screen is "kept.png".
    void keepTheLaunchPictures() {
        std::size_t kept = 0;
        for (int run = 0; run < 4; ++run) {
            VantleProcess p(flags("launch\nwait 4\nshot kept.png\n", "manual", false), errorsFile());
            ASSERT_TRUE(p.started());
            ASSERT_EQ(p.end(120s), 0) << contentOf(errorsFile());
            const std::size_t now = entriesIn(cacheFolder()).size();
            if (now == kept) break;
            kept = now;
        }
        ASSERT_GT(kept, 0u) << "the launch kept no decoded pictures";
    }

    // A small file system of its own for the home, nearly full: free space below what the cache
    // leaves free for the learner's data, but room for that data. Answers why not, when it cannot.
    std::optional<std::string> homeOnNearlyFullDisk(std::uint64_t size, std::uint64_t leftFree) {
        const fs::path disk = m_dir.path() / "disk";
        fs::create_directories(disk);
        const std::string options = "size=" + std::to_string(size);
        if (::mount("vantle-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + ")";
        m_mounted = disk;
        m_home = disk / "home";
        fs::create_directories(m_home);
        // The rest taken by another file: written, so tmpfs really holds the pages.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(1 << 16, 'x');
        while (freeSpace() > leftFree + block.size())
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
        filler.flush();
        return std::nullopt;
    }
    std::uint64_t freeSpace() const {
        struct statvfs sv {};
        ::statvfs(m_home.c_str(), &sv);
        return std::uint64_t(sv.f_bavail) * sv.f_frsize;
    }

    // Pixels that differ between two screenshots (each PNG decoded); -1 when one cannot be read.
    static long differingPixels(const fs::path& a, const fs::path& b) {
        const auto x = gfx::Image::load(a);
        const auto y = gfx::Image::load(b);
        if (!x || !y || x->pixelWidth() != y->pixelWidth() || x->pixelHeight() != y->pixelHeight()) return -1;
        long differing = 0;
        for (int row = 0; row < x->pixelHeight(); ++row)
            for (int col = 0; col < x->pixelWidth(); ++col)
                differing += x->pixel(col, row) != y->pixel(col, row);
        return differing;
    }

    bool m_shotMissingAtChange = false;
    std::map<fs::path, fs::file_time_type> m_keptBefore; // entries and their dates before the run

protected:
    void SetUp() override {
        m_home = m_dir.path() / "home";
        if (!GetParam().withService) return;
        testing_support::ServiceDoubleProcess::Options options;
        auto sample = vantle::parseCommandLine({});
        ASSERT_TRUE(sample);
        options.dataDir = sample->sampleData;
        auto started = testing_support::ServiceDoubleProcess::start(options);
        ASSERT_TRUE(started) << started.error().describe();
        m_service = std::move(*started);
    }
    void TearDown() override {
        m_service.reset();
        if (!m_mounted.empty()) ::umount2(m_mounted.c_str(), MNT_DETACH);
    }

    testing_support::TempFolder m_dir;
    fs::path m_home;
    fs::path m_mounted;
    std::unique_ptr<testing_support::ServiceDoubleProcess> m_service;
};

// A pipe nobody writes, and a link to one elsewhere, in place of every other kept entry.
void pipesForEntries(DecodedImagesRunTest& t) {
    t.keepTheLaunchPictures();
    const fs::path elsewhere = t.home() / "elsewhere";
    fs::create_directories(elsewhere);
    int i = 0;
    for (const auto& entry : entriesIn(t.cacheFolder())) {
        fs::remove(entry);
        if (i % 2 == 0) {
            ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
        } else {
            const fs::path pipe = elsewhere / std::to_string(i);
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
            fs::create_symlink(pipe, entry);
        }
        ++i;
    }
}

// Every kept entry cut short: half emptied, half cut to their header.
void cutEntries(DecodedImagesRunTest& t) {
    t.m_shotMissingAtChange = !fs::exists(t.shots() / "second.png");
    int i = 0;
    for (const auto& entry : entriesIn(t.cacheFolder()))
        fs::resize_file(entry, i++ % 2 ? 128 : 0);
}

// 70 MiB of entries of another build (a checkout elsewhere, a former version): more than the cap.
// The i-th is dated `age` + i hours ago (a negative age: ahead of now).
void anotherBuildsEntriesOfAge(DecodedImagesRunTest& t, std::chrono::hours age) {
    fs::create_directories(t.cacheFolder());
    for (int i = 0; i < 10; ++i) {
        const std::string digit = std::to_string(i);
        const fs::path entry =
            t.cacheFolder() / (std::string(31, 'f') + digit + "-" + std::string(63, 'e') + digit + ".pixels");
        std::ofstream(entry).close();
        // Sparse: as large as the cap counts it, without taking the disk.
        fs::resize_file(entry, 7 << 20);
        fs::last_write_time(entry, fs::file_time_type::clock::now() - age - std::chrono::hours(i));
    }
}
void anotherBuildsEntries(DecodedImagesRunTest& t) {
    anotherBuildsEntriesOfAge(t, std::chrono::hours(24));
}
bool isAnotherBuilds(const fs::path& entry) {
    return entry.filename().string().starts_with(std::string(31, 'f'));
}

// The entries of this build's launch kept (noted with their dates), beside 70 MiB of another
// build's dated a year ahead (a clock once set wrong).
void ownEntriesBesideAnotherBuildsDatedAhead(DecodedImagesRunTest& t) {
    t.keepTheLaunchPictures();
    for (const auto& entry : entriesIn(t.cacheFolder()))
        t.m_keptBefore[entry] = fs::last_write_time(entry);
    anotherBuildsEntriesOfAge(t, -std::chrono::hours(24 * 365));
}

// The home's caches folder a link out of the home, to a folder of the user's holding a file of
// theirs named as the decoded pictures' folder.
fs::path usersCaches(DecodedImagesRunTest& t) {
    return t.home().parent_path() / "users-caches";
}
void cachesALinkToAFolderWithAFileInTheCachesPlace(DecodedImagesRunTest& t) {
    fs::create_directories(usersCaches(t));
    std::ofstream(usersCaches(t) / "DecodedImages") << "a user's notes";
    fs::create_directories(t.home() / "Library");
    fs::create_directory_symlink(usersCaches(t), t.home() / "Library/Caches");
}

// The user's own folder, with a file of theirs that ends as entries do, linked in place of the cache
// folder.
fs::path usersFolder(DecodedImagesRunTest& t) {
    return t.home().parent_path() / "pictures";
}
void cacheFolderLinkedToTheUsers(DecodedImagesRunTest& t) {
    fs::create_directories(usersFolder(t));
    std::ofstream(usersFolder(t) / "holiday.pixels") << "a sunny day";
    fs::create_directories(t.cacheFolder().parent_path());
    fs::create_directory_symlink(usersFolder(t), t.cacheFolder());
}

// Every kept entry's rows scrambled behind its sound header, as a failing disk leaves them.
void damageRows(DecodedImagesRunTest& t) {
    t.keepTheLaunchPictures();
    for (const auto& entry : entriesIn(t.cacheFolder())) {
        std::string bytes = contentOf(entry);
        ASSERT_GT(bytes.size(), 128u);
        for (std::size_t i = 128; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ (0x5A + i % 7));
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;
    }
}

std::vector<HomeCase> homeCases() {
    return {
        {"PipesAndLinksToPipesForEntries", pipesForEntries, "launch\nwait 4\nshot launch.png\n", "manual",
         false, nullptr,
         [](DecodedImagesRunTest& t) {
             // Decoded from the sources: the screen of the launch that kept them.
             EXPECT_EQ(
                 DecodedImagesRunTest::differingPixels(t.shots() / "launch.png", t.shots() / "kept.png"), 0);
         }},
        {"NearlyFullDisk",
         [](DecodedImagesRunTest& t) {
             // 100 MB, of which 3.9 MB left free: less than the 5 % the cache leaves free there.
             if (auto why = t.homeOnNearlyFullDisk(100 << 20, 3900 << 10)) GTEST_SKIP() << *why;
         },
         contentOf(fs::path(VANTLE_SOURCE_ROOT) / "tests/EndToEnd/listen-then-end.vantle"), "manual", true,
         nullptr,
         [](DecodedImagesRunTest& t) {
             EXPECT_EQ(entriesIn(t.cacheFolder()), std::vector<fs::path>{})
                 << "the cache took the last space";
             // What the learner did is kept and sent.
             EXPECT_GE(ending_checks::listeningTime(t.home()), 14.0);
             EXPECT_TRUE(ending_checks::wordsOnService(t.service()).contains(ending_checks::kLastWord));
         }},
        {"EntriesCutShortWhileRunning", [](DecodedImagesRunTest& t) { t.keepTheLaunchPictures(); },
         // The real clock: the entries are cut from outside while the run waits its five seconds,
         // and the next screen draws the pictures read from them again (each screen shot once the
         // application is idle).
         "launch\nuntil idle 60\nshot first.png\nwait 5\ntap 160 270\nuntil idle 60\nshot second.png\n",
         "real", false, cutEntries,
         [](DecodedImagesRunTest& t) {
             EXPECT_TRUE(t.m_shotMissingAtChange) << "the entries were cut after the last screen";
             EXPECT_TRUE(fs::exists(t.shots() / "second.png"));
         }},
        {"AnotherBuildsEntriesOverTheCap", anotherBuildsEntries, "launch\nwait 4\nshot launch.png\n",
         "manual", false, nullptr,
         [](DecodedImagesRunTest& t) {
             std::uint64_t total = 0;
             std::size_t own = 0;
             for (const auto& entry : entriesIn(t.cacheFolder())) {
                 total += fs::file_size(entry);
                 own += !isAnotherBuilds(entry);
             }
             EXPECT_GT(own, 0u) << "the launch kept none of its pictures";
             EXPECT_LE(total, gfx::kDecodedImagesCap);
         }},
        {"CacheFolderALinkToTheUsersFolder", cacheFolderLinkedToTheUsers, "launch\nwait 4\nshot launch.png\n",
         "manual", false, nullptr,
         [](DecodedImagesRunTest& t) {
             std::vector<fs::path> users;
             for (const auto& e : fs::directory_iterator(usersFolder(t)))
                 users.push_back(e.path().filename());
             EXPECT_EQ(users, std::vector<fs::path>{"holiday.pixels"});
             EXPECT_EQ(contentOf(usersFolder(t) / "holiday.pixels"), "a sunny day");
             EXPECT_TRUE(fs::is_directory(fs::symlink_status(t.cacheFolder())));
             EXPECT_FALSE(entriesIn(t.cacheFolder()).empty());
         }},
        {"AnotherBuildsEntriesDatedAheadBesideThisOnes", ownEntriesBesideAnotherBuildsDatedAhead,
         "launch\nwait 4\nshot launch.png\n", "manual", false, nullptr,
         [](DecodedImagesRunTest& t) {
             // This build's entries are all kept as they were (none decoded and written again),
             // and the folder is at its size: the other build's entries went.
             std::map<fs::path, fs::file_time_type> own;
             std::uint64_t total = 0;
             for (const auto& entry : entriesIn(t.cacheFolder())) {
                 total += fs::file_size(entry);
                 if (!isAnotherBuilds(entry)) own[entry] = fs::last_write_time(entry);
             }
             EXPECT_EQ(own, t.m_keptBefore);
             EXPECT_LE(total, gfx::kDecodedImagesCap);
         }},
        {"CachesALinkOutOfTheHomeToAFileInTheFoldersPlace", cachesALinkToAFolderWithAFileInTheCachesPlace,
         "launch\nwait 4\nshot launch.png\n", "manual", false, nullptr,
         [](DecodedImagesRunTest& t) {
             // The user's file is left as it was, and nothing is kept for the run.
             const fs::path file = usersCaches(t) / "DecodedImages";
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
             if (fs::is_regular_file(fs::symlink_status(file))) {
                 EXPECT_EQ(contentOf(file), "a user's notes");
             }
             std::size_t kept = 0;
             for (const auto& e : fs::recursive_directory_iterator(t.home().parent_path()))
                 kept += e.path().extension() == ".pixels";
             EXPECT_EQ(kept, 0u);
             EXPECT_TRUE(fs::exists(t.shots() / "launch.png"));
         }},
        {"RowsDamagedBehindASoundHeader", damageRows, "launch\nwait 4\nshot launch.png\n", "manual", false,
         nullptr,
         [](DecodedImagesRunTest& t) {
             // Decoded from the sources: the screen of the launch that kept them.
             EXPECT_EQ(
                 DecodedImagesRunTest::differingPixels(t.shots() / "launch.png", t.shots() / "kept.png"), 0);
         }},
    };
}

TEST_P(DecodedImagesRunTest, RunsToItsEndAndKeepsTheLearnersData) {
    const HomeCase& c = GetParam();
    c.before(*this);
    if (IsSkipped() || HasFatalFailure()) return;
    VantleProcess run(flags(c.script, c.clock, c.withService), errorsFile());
    ASSERT_TRUE(run.started());
    if (c.whileRunning) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(shots() / "first.png") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(shots() / "first.png")) << contentOf(errorsFile());
        c.whileRunning(*this);
    }
    const auto code = run.end(180s);
    ASSERT_TRUE(code) << "still running: " << contentOf(errorsFile());
    ASSERT_EQ(*code, 0) << contentOf(errorsFile());
    c.after(*this);
}

INSTANTIATE_TEST_SUITE_P(Homes, DecodedImagesRunTest, ::testing::ValuesIn(homeCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Where no /proc is to be seen (a sandbox or a container that hides it), the launch's pictures are
// kept all the same: their entries are made, checked for room and renamed into place through the
// opened folder alone. A second launch there finds them whole: it uses them and writes none again.
TEST(DecodedImagesWithoutProcTest, TheLaunchsPicturesAreKept) {
    testing_support::TempFolder dir;
    const fs::path home = dir.path() / "home";
    const fs::path folder = home / "Library/Caches/DecodedImages";
    const fs::path script = dir.path() / "launch.vantle";
    std::ofstream(script) << "launch\nwait 4\n";
    auto launch = [&] {
        return vantle_process::runVantleWithoutProc(
            {"--home", home.string(), "--script", script.string(), "--clock", "manual", "--no-service"},
            dir.path() / "stderr.txt");
    };
    const auto first = launch();
    ASSERT_EQ(first.exitCode, 0) << "the run without /proc (a private mount namespace, which needs root as "
                                    "CI runs) failed: "
                                 << first.errors;
    std::map<fs::path, fs::file_time_type> kept;
    for (const auto& entry : entriesIn(folder))
        kept[entry] = fs::last_write_time(entry);
    ASSERT_FALSE(kept.empty()) << "no decoded picture was kept: " << first.errors;

    const auto second = launch();
    ASSERT_EQ(second.exitCode, 0) << second.errors;
    for (const auto& [entry, written] : kept) {
        ASSERT_TRUE(fs::exists(entry)) << entry;
        EXPECT_EQ(fs::last_write_time(entry), written) << entry << " was written again";
    }
}

// A disk so slow that a kept picture is still being written when the run ends (held here until the
// end has returned): the end neither waits for it nor says service calls were cut short, none being
// out. The end is given far more time than it could need, so an end that waited for the held
// writer would not return at all: only the test's last resort lets the writer go then, and the
// writer let go before the end returned is the failure, however fast the machine. The picture asked
// for behind the held one would be written too.
TEST(DecodedImagesEndTest, TheEndWaitsForNoPictureBeingKept) {
    testing_support::TestEnvironment env;
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> letGo{false};
    auto letTheWriterGo = [&] {
        if (!letGo.exchange(true)) release.set_value();
    };
    std::atomic<bool> first{true};
    gfx::DecodedImageCache::setBeforeEachWriteForTesting([&] {
        if (first.exchange(false)) entered.set_value();
        released.wait();
    });
    // Two pictures: the first held while it is being written, the second asked for behind it.
    std::vector<fs::path> entries;
    for (const int width : {40, 41}) {
        const auto bytes =
            gfx::Image::adoptCairoSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, 30), 1)
                .encodePNG();
        ASSERT_TRUE(bytes);
        const fs::path source = env.home() / ("picture" + std::to_string(width) + ".png");
        ASSERT_TRUE(gfx::DecodedImageCache::decode(*bytes, 1, source));
        entries.push_back(
            gfx::DecodedImageCache::entryFile(gfx::DecodedImageCache::folder(), source, *bytes));
    }
    entered.get_future().wait();

    // The last resort, so an end that waits does not hang the suite: it fails the test instead.
    std::promise<void> endReturned;
    std::atomic<bool> letGoBeforeTheEnd{false};
    std::thread lastResort([&, returned = endReturned.get_future()] {
        if (returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
        letGoBeforeTheEnd = true;
        letTheWriterGo();
    });
    std::ostringstream errors;
    vantle::endApplication(600, errors);
    endReturned.set_value();
    lastResort.join();
    EXPECT_FALSE(letGoBeforeTheEnd) << "the end returned only once the picture being kept was let go";
    // Back from the end with the first picture still held: nothing of the cache counts as work.
    EXPECT_EQ(fnd::workInProgress(), 0u);
    EXPECT_EQ(errors.str(), "");
    letTheWriterGo();
    gfx::DecodedImageCache::waitForWrites();
    gfx::DecodedImageCache::setBeforeEachWriteForTesting({});
    // The held picture is written whole; the one behind it was dropped at the end, not written.
    EXPECT_TRUE(fs::exists(entries[0]));
    EXPECT_FALSE(fs::exists(entries[1]));
}

// What the end says when its time runs out names what it waited for: service calls only when some
// were out, not other work that took longer.
TEST(DecodedImagesEndTest, TheEndSaysServiceCallsWereCutShortOnlyWhenSomeWere) {
    const auto [listener, url] = vantle_process::listenWithoutAnswering();
    ASSERT_GE(listener, 0);

    const struct {
        const char* name;
        bool serviceCall; // else a background job of other work
        bool said;
    } cases[] = {
        {"other work still under way", false, false},
        {"a service call still out", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TestEnvironment env;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        int stalled = -1;
        if (c.serviceCall) {
            net::Request request;
            request.url = url;
            net::HTTPClient::shared().sendAsync(request, [](fnd::Result<net::Response>) {});
            // Out once its connection is in.
            pollfd waiting{listener, POLLIN, 0};
            ASSERT_EQ(::poll(&waiting, 1, 30000), 1);
            stalled = ::accept(listener, nullptr, nullptr);
        } else {
            fnd::runInBackground([released] { released.wait(); });
        }
        std::ostringstream errors;
        // A second is enough: nothing here ends before it is released or cut short.
        vantle::endApplication(1, errors);
        EXPECT_EQ(errors.str().find("service calls still out") != std::string::npos, c.said) << errors.str();
        release.set_value();
        EXPECT_TRUE(fnd::waitForWorkInProgress(testing_support::kHungAfterSeconds));
        net::HTTPClient::resumeTransfers();
        if (stalled >= 0) ::close(stalled);
    }
    ::close(listener);
}

} // namespace
