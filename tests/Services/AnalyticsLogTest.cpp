/*
 * Exercises the analytics log, which appends one JSON object per line to events.jsonl under the
 * test's app home. Each test writes through the fixture's log and reads the lines back with
 * entries(). The checks cover the fields of session, event, timed-end and error lines, the file's
 * owner-only mode, whole lines under many writer threads, and the error kept when the folder
 * cannot be made. The timing checks rely on the fixture's clock moving only when a test calls
 * advance(), so times and durations compare exactly.
 */
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

using svc::AnalyticsLog;

class AnalyticsLogTest : public testing_support::AppTest {
protected:
    AnalyticsLog log; // follows the test's app home
};

TEST_F(AnalyticsLogTest, WritesOneLinePerCallInTheAppHome) {
    EXPECT_EQ(log.file(), home() / "Library" / "Application Support" / "Analytics" / "events.jsonl");
    log.startSession("JRUZL9ZIF4ZHKW5QKHJG");
    log.logEvent("using reader");
    log.logEvent("query local dict in reader",
                 {{"word", "cat"}, {"count", 3}, {"pro", true}, {"ratio", 0.5}});
    log.logError("TaskCountError", "Task Count Is WRONG!!!");
    log.logError("Crash", "SIGSEGV (11)", "#0 0x1");

    auto lines = log.entries();
    // Five lines, because startSession writes its own "session" line ahead of the two events and
    // the two errors.
    ASSERT_EQ(lines.size(), 5u);
    const std::string session = *log.sessionId();
    // The session id is generated by the log and is distinct from the app key; it is 32 characters
    // long here.
    EXPECT_EQ(session.size(), 32u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["session"], session);
        // Exact equality holds because nothing advances the clock in this test, so every line
        // carries the same time.
        EXPECT_DOUBLE_EQ(line["time"].get<double>(), fnd::now().secondsSince1970);
    }
    EXPECT_EQ(lines[0]["kind"], "session");
    EXPECT_EQ(lines[0]["appKey"], "JRUZL9ZIF4ZHKW5QKHJG");
    EXPECT_EQ(lines[1]["kind"], "event");
    EXPECT_EQ(lines[1]["name"], "using reader");
    // An event logged without params still gets an empty object and "timed" false, so readers
    // never have to test whether these keys exist.
    EXPECT_EQ(lines[1]["params"], fnd::Json::object());
    EXPECT_EQ(lines[1]["timed"], false);
    EXPECT_EQ(lines[2]["params"], (fnd::Json{{"word", "cat"}, {"count", 3}, {"pro", true}, {"ratio", 0.5}}));
    EXPECT_EQ(lines[3]["kind"], "error");
    EXPECT_EQ(lines[3]["message"], "Task Count Is WRONG!!!");
    // Only the three-argument logError writes "detail"; the two-argument form leaves the key out
    // rather than writing an empty string.
    EXPECT_FALSE(lines[3].contains("detail"));
    EXPECT_EQ(lines[4]["detail"], "#0 0x1");

    struct stat st {};
    ASSERT_EQ(::stat(log.file().c_str(), &st), 0);
    // Only the permission bits are compared: the log must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AnalyticsLogTest, TimedEventsWriteTheirDuration) {
    // Each case runs on a freshly reset log with a new session; ends lists the expected "timedEnd"
    // lines in order.
    struct Case {
        const char* what;
        std::function<void(AnalyticsLog&)> run;
        std::vector<std::pair<std::string, double>> ends; // name, duration
        std::vector<std::string> endParams;               // value of "screen" in each end line
    };
    const std::vector<Case> cases = {
        {"start and end",
         [this](AnalyticsLog& l) {
             l.logEvent("using reader", {{"screen", "start"}}, true);
             clock().advance(12.5);
             // The duration is the clock time between start and end, so advancing 12.5 seconds
             // gives a duration of 12.5.
             l.endTimedEvent("using reader");
         },
         {{"using reader", 12.5}},
         {"start"}},
        {"end params replace the start's",
         [this](AnalyticsLog& l) {
             l.logEvent("using wordlist", {{"screen", "start"}}, true);
             clock().advance(3);
             // Params given to endTimedEvent replace those given at the start, so "screen" reads
             // "end".
             l.endTimedEvent("using wordlist", {{"screen", "end"}});
         },
         {{"using wordlist", 3}},
         {"end"}},
        {"ending twice writes once",
         [this](AnalyticsLog& l) {
             l.logEvent("e", {{"screen", "s"}}, true);
             clock().advance(1);
             l.endTimedEvent("e");
             // The first end stops the running event, so the second end finds nothing and writes
             // nothing.
             l.endTimedEvent("e");
         },
         {{"e", 1}},
         {"s"}},
        {"a plain event cannot be ended",
         [](AnalyticsLog& l) {
             l.logEvent("e");
             // An event logged without the timed flag is never tracked, so ending it writes no
             // line.
             l.endTimedEvent("e");
         },
         {},
         {}},
        {"starting again restarts the clock",
         [this](AnalyticsLog& l) {
             l.logEvent("e", {{"screen", "s"}}, true);
             clock().advance(10);
             // Starting again replaces the start time: 10 seconds pass before the restart and 2
             // after, so the duration is 2, not 12.
             l.logEvent("e", {{"screen", "s"}}, true);
             clock().advance(2);
             l.endTimedEvent("e");
         },
         {{"e", 2}},
         {"s"}},
        {"a new session drops running events",
         [this](AnalyticsLog& l) {
             l.logEvent("e", {}, true);
             clock().advance(2);
             // startSession drops every running timed event, so the end that follows writes
             // nothing.
             l.startSession("KEY");
             l.endTimedEvent("e");
         },
         {},
         {}},
    };
    for (const auto& c : cases) {
        // reset() empties the file, so each case counts only its own timedEnd lines.
        log.reset();
        log.startSession("KEY");
        c.run(log);
        std::vector<fnd::Json> ends;
        for (const auto& line : log.entries())
            if (line["kind"] == "timedEnd") ends.push_back(line);
        ASSERT_EQ(ends.size(), c.ends.size()) << c.what;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_EQ(ends[i]["name"], c.ends[i].first) << c.what;
            EXPECT_DOUBLE_EQ(ends[i]["duration"].get<double>(), c.ends[i].second) << c.what;
            EXPECT_EQ(ends[i]["params"]["screen"], c.endParams[i]) << c.what;
        }
    }
}

TEST_F(AnalyticsLogTest, EventsBeforeASessionHaveNoSession) {
    // No startSession has run yet, so the line is written without a "session" key rather than with
    // an empty one.
    log.logEvent("early");
    auto lines = log.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].contains("session"));
}

TEST_F(AnalyticsLogTest, ManyThreadsWriteWholeLines) {
    log.startSession("KEY");
    constexpr int kThreads = 8, kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                log.logEvent("e" + std::to_string(t), {{"i", i}, {"pad", std::string(300, 'x')}});
        });
    }
    for (auto& th : threads)
        th.join();
    auto lines = log.entries();
    // One session line plus 8 × 50 events gives 401 parsed entries.
    EXPECT_EQ(lines.size(), std::size_t(1 + kThreads * kEach));
    auto raw = fnd::readFile(log.file());
    ASSERT_TRUE(raw);
    // The newline count of the raw file must also be 401, so each event landed as exactly one
    // whole line.
    EXPECT_EQ(std::count(raw->begin(), raw->end(), '\n'), 1 + kThreads * kEach);
}

TEST_F(AnalyticsLogTest, AnUnwritableFolderIsKeptAsTheLastError) {
    // A file where the folder should be.
    ASSERT_TRUE(fnd::writeFileAtomically(log.file().parent_path(), "x"));
    log.logEvent("e");
    // logEvent returns nothing, so the write failure is kept for lastError() and nothing reaches
    // the file.
    EXPECT_TRUE(log.lastError());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(AnalyticsLogTest, SharedFollowsTheAppHome) {
    auto& shared = AnalyticsLog::shared();
    // shared() returns a single instance for the whole process, so it is reset before and after
    // use to keep its file out of other tests.
    shared.reset();
    shared.logError("E", "m");
    // The shared instance takes its path from the current test's home, just as the fixture's own
    // log does.
    EXPECT_TRUE(fnd::fileExists(home() / "Library" / "Application Support" / "Analytics" / "events.jsonl"));
    shared.reset();
}

} // namespace
