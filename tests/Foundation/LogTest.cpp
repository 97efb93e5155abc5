// The platform log: what reaches the file in the app home, its permissions, one rotation, and
// whole lines when several threads write at once. The main-thread check dies with its message.
#include "Platform/Foundation/Log.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace fnd;
using testing_support::TempFolder;

namespace {

class LogTest : public ::testing::Test {
protected:
    // Each test gets an app home of its own under the temporary folder and a freshly reset log, so
    // file paths and limits do not carry over between tests.
    void SetUp() override {
        AppHome::setRoot(m_tmp.path() / "home");
        Log::reset();
        Log::setStderrLevel(std::nullopt);
    }
    void TearDown() override {
        Log::reset();
        AppHome::resetRoot();
    }
    std::vector<std::string> lines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    TempFolder m_tmp;
};

TEST_F(LogTest, WritesWhatWasBeingDoneAndTheErrorAsOneLine) {
    struct Story {
        const char* name;
        LogLevel level;
        std::string doing;
        std::optional<Error> error;
        std::optional<std::string> expectedTail; // nullopt: below the file's level, not written
    };
    const Story stories[] = {
        {"system error in words", LogLevel::Warning, "reading settings", Error(kPosixErrorDomain, 2),
         "warning: reading settings: no such file or directory"},
        {"described error keeps its domain and code", LogLevel::Error, "saving the word book",
         Error("store", 7, "The disk is full."), "error: saving the word book: The disk is full. (store 7)"},
        {"line breaks cannot start a forged entry", LogLevel::Info, "opening\nerror: fake", std::nullopt,
         "info: opening error: fake"},
        {"debug is below the file's level", LogLevel::Debug, "noise", std::nullopt, std::nullopt},
    };
    for (const auto& s : stories) {
        std::error_code ec;
        // The file is removed before each story, so it holds that story's entry alone, or nothing
        // at all.
        fs::remove(Log::filePath(), ec);
        if (s.error)
            Log::write(s.level, s.doing, *s.error);
        else
            Log::write(s.level, s.doing);
        const auto got = lines(Log::filePath());
        if (!s.expectedTail) {
            EXPECT_TRUE(got.empty()) << s.name;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << s.name;
        // The line starts with a prefix that the test does not check, so only the text after a
        // space is matched.
        EXPECT_TRUE(got[0].ends_with(" " + *s.expectedTail)) << s.name << ": " << got[0];
    }
}

TEST_F(LogTest, FileIsInTheAppHomeAndOwnerOnly) {
    EXPECT_EQ(Log::filePath(), m_tmp.path() / "home" / "Library" / "Logs" / "vantle.log");
    // A successful Status writes nothing, so the log file is not even created.
    logIfFailed("removing a cache", Status{});
    EXPECT_FALSE(fs::exists(Log::filePath())); // success is not logged
    logIfFailed("removing a cache", fail(kPosixErrorDomain, 13));
    struct stat st {};
    ASSERT_EQ(::stat(Log::filePath().c_str(), &st), 0);
    // The first failure creates the file with mode 0600 and its folder with 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Log::filePath().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogTest, RotatesOncePastItsCap) {
    // With a 200-byte cap, 20 entries force a rotation: the current file ends with the last entry
    // and one previous file, ".1", is kept. No ".1.1" appears, and exactly two files remain.
    Log::setFileLimit(200);
    for (int i = 0; i < 20; ++i)
        Log::write(LogLevel::Info, "entry " + std::to_string(i));
    fs::path previous = Log::filePath();
    previous += ".1";
    EXPECT_LE(fs::file_size(Log::filePath()), 200u);
    EXPECT_LE(fs::file_size(previous), 200u);
    EXPECT_TRUE(lines(Log::filePath()).back().ends_with("info: entry 19"));
    EXPECT_FALSE(fs::exists(fs::path(previous).concat(".1")));
    int count = 0;
    for (const auto& e : fs::directory_iterator(Log::filePath().parent_path()))
        count += e.is_regular_file();
    EXPECT_EQ(count, 2);
}

TEST_F(LogTest, LinesStayWholeAcrossThreads) {
    std::vector<std::thread> threads;
    // 4 threads write 50 entries each, so exactly 200 lines must appear, and each one must still
    // contain its whole " info: thread " prefix.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                Log::write(LogLevel::Info, "thread " + std::to_string(t) + " entry " + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    const auto got = lines(Log::filePath());
    ASSERT_EQ(got.size(), 200u);
    for (const auto& l : got)
        EXPECT_NE(l.find(" info: thread "), std::string::npos) << l;
}

TEST(MainThreadCheckDeathTest, AbortsOffTheMainThreadWithItsMessage) {
    // The test's own thread passes the check; a second thread calling with a class and a method
    // name must abort with "Class::method called off the main thread".
    fnd::requireMainThread("Here"); // the test's own thread runs the main loop
    EXPECT_DEATH(
        {
            std::thread t([] { fnd::requireMainThread("TableView", "reloadData"); });
            t.join();
        },
        "TableView::reloadData called off the main thread");
}

} // namespace
