// The download queue against the loopback service serving the sample storylets (real HTTP, real
// SQLite, real mp3 files), and its state rules driven directly.
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/Reader/LyricsInfo.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Classes/Storylets/DataHelper.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/Mp3Decoder.h"
#include "Platform/Text/AttributedString.h"
#include "StoryletTestSupport.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include "Platform/Foundation/Bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

using namespace storylet_test;
using testing_support::ServiceDoubleProcess;

const fs::path kSamples = VANTLE_SAMPLE_STORYLETS;

// A missing sample reads as "<missing>" rather than empty, so comparing it with a downloaded file
// read with value_or("") fails instead of two absent files matching.
std::string sampleBytes(const std::string& name) {
    return fnd::readFile(kSamples / name).value_or("<missing>");
}

class DownloadQueueTest : public testing_support::ServiceDoubleSuite<DownloadQueueTest, StoryletTest> {
public:
    // The service double serves the sample directory and knows one user, given as "user:token";
    // kUserA and kTokenA come from the test support.
    static ServiceDoubleProcess::Options serviceOptions() {
        ServiceDoubleProcess::Options options;
        options.dataDir = kSamples;
        options.users = {std::string(kUserA) + ":" + kTokenA};
        return options;
    }

protected:
    // The sample check runs before the base SetUp, so a missing build stops the test before the
    // service is used. Audio is split into 4 chunks with no delay, so each download reports
    // progress several times without slowing the run.
    void SetUp() override {
        ASSERT_TRUE(fnd::fileExists(kSamples / "records.json")) << "sample storylets not built";
        ServiceDoubleSuite::SetUp();
        ASSERT_TRUE(s_double->control("options", {{"audio_chunks", 4}, {"audio_chunk_delay", 0}}));
        ASSERT_TRUE(m_settings.use(*s_double));
        VantleAPI::setRequestTimeout(10);

        // Records are indexed by their "id" string; at least four are needed because the tests use
        // 1001 to 1004.
        auto records = fnd::parseJson(sampleBytes("records.json"));
        ASSERT_TRUE(records && records->is_array());
        for (const auto& r : *records)
            m_samples[r["id"].get<std::string>()] = r;
        ASSERT_GE(m_samples.size(), 4u);
    }
    // Several tests change the system version, so it is put back to "7.0" after the base teardown.
    void TearDown() override {
        StoryletTest::TearDown();
        fnd::ProcessInfo::setSystemVersion("7.0");
    }

    // at() throws for an id that is not in records.json.
    StoryletRecordPtr sample(const std::string& id) { return share(m_samples.at(id)); }
    // Tests set m_endPosts to 0 before starting a new run, so requiring an end post makes this
    // wait for that run to finish rather than returning at once because nothing has started yet.
    void waitForIdle() {
        ASSERT_TRUE(pumpUntil([&] { return m_endPosts > 0 && !helper().isDownloading(); }))
            << "the queue never fell idle";
    }
    // Counts recorded requests to one endpoint, e.g. ("1001", "audio") counts
    // /api/v1/storylets/1001/audio.json.
    std::size_t requestsFor(const std::string& id, const std::string& what) {
        return s_double->requestsTo("/api/v1/storylets/" + id + "/" + what + ".json").size();
    }
    // The "prefix" key in a mode limits the reply to request paths starting with it; other paths
    // are served normally.
    void replyMode(const fnd::Json& mode) { ASSERT_TRUE(s_double->control("mode", mode)); }
    // A failed download left the working copy of storylet 1001 as it was, and no partial file.
    template <typename Row> void expectWorkingCopyKept(const Row& row, const char* name) {
        // Files are compared byte for byte with the samples, so they must still be those of the
        // first successful download; name labels each failed expectation with its case.
        EXPECT_EQ(helper().failedCount(), 1u) << name;
        EXPECT_EQ(fnd::readFile(NewsWrapper::downloadedDataDirectory() / "1001.mp3").value_or(""),
                  sampleBytes("1001.mp3"))
            << name;
        EXPECT_EQ(fnd::readFile(NewsWrapper::downloadedDataDirectory() / "1001.txt").value_or(""),
                  sampleBytes("1001.txt"))
            << name;
        EXPECT_EQ(row->hasDownloaded(), true) << name;
        EXPECT_TRUE(partFiles().empty()) << name;
    }
    // An unreadable or missing directory sets ec and gives an empty list instead of throwing.
    static std::vector<std::string> partFiles() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(NewsWrapper::downloadedDataDirectory(), ec))
            if (e.path().extension() == ".part") names.push_back(e.path().filename().string());
        return names;
    }

    // Runs the main-thread half of finished downloads, as the operations would report them.
    std::vector<NewsWrapperPtr> finishDirectly(const std::vector<std::string>& ids) {
        // Each wrapper comes from a fresh record and is marked as queued, as a real queued
        // download would be, without any network.
        std::vector<NewsWrapperPtr> ws;
        for (const auto& id : ids) {
            auto w = helper().wrapperForNewsDict(share(makeRecord(id, clock().now())));
            w->setInQueue(true);
            ws.push_back(w);
        }
        // The count is set to the number of ids before any finish, so the last downloadFinished
        // brings it to zero; callers expect the queue idle afterwards.
        helper().setTaskCount(static_cast<long>(ids.size()));
        for (const auto& w : ws) {
            // Each start is followed by its finish before the next id, so notifications arrive in
            // the order of ids.
            helper().downloadStarted(w);
            helper().downloadFinished(w);
        }
        return ws;
    }

    testing_support::DoubleBuildSettings m_settings;
    // Sample records from records.json keyed by id; tests copy and edit entries, e.g. clearing
    // has_audio.
    std::map<std::string, fnd::Json> m_samples;
};

TEST_F(DownloadQueueTest, ThreeDownloadsFetchTheSampleFiles) {
    const std::vector<std::string> ids = {"1001", "1002", "1003"};
    for (const auto& id : ids)
        helper().downloadWithNewsDict(sample(id));
    // The count is already 3 right after queuing, before any pumping.
    EXPECT_EQ(helper().taskCount(), 3);
    for (const auto& id : ids)
        EXPECT_TRUE(helper().cachedWrapper(id)->inQueue()) << id;
    waitForIdle();

    // A run of three downloads posts the end of the queue once, not once per download.
    EXPECT_EQ(m_endPosts, 1);
    EXPECT_EQ(helper().failedCount(), 0u);
    EXPECT_EQ(helper().taskCount(), 0);
    EXPECT_FALSE(context().hasChanges()); // saved when the queue fell idle
    for (const auto& id : ids) {
        EXPECT_EQ(fnd::readFile(NewsWrapper::downloadedDataDirectory() / (id + ".mp3")).value_or(""),
                  sampleBytes(id + ".mp3"))
            << id;
        EXPECT_EQ(fnd::readFile(NewsWrapper::downloadedDataDirectory() / (id + ".txt")).value_or(""),
                  sampleBytes(id + ".txt"))
            << id;
        auto w = helper().cachedWrapper(id);
        EXPECT_FALSE(w->inQueue());
        EXPECT_FALSE(w->downloading());
        EXPECT_FLOAT_EQ(w->progress(), 1.0f);
        EXPECT_TRUE(w->ready());
        // A finished download gives back its background task id.
        EXPECT_EQ(w->downloadTaskId(), DataHelper::kInvalidBackgroundTask);
        auto row = helper().newsWithId(id);
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->hasDownloaded(), true);
        EXPECT_EQ(row->downloadDate(), clock().now());
        EXPECT_EQ(row->title(), m_samples[id]["title"].get<std::string>());
        // The timed text drives the player: one start time per group.
        auto lyrics = w->lyricsInfo();
        EXPECT_FALSE(lyrics->text().empty());
        // Each group range has exactly one start time, and there is more than one group.
        EXPECT_GT(lyrics->groupTimeline().size(), 1u);
        EXPECT_EQ(lyrics->groupTimeline().size(), lyrics->groupRanges().size());
    }
    EXPECT_TRUE(partFiles().empty());

    // One notification per finished download, the badge rising each time.
    ASSERT_EQ(m_log.notifications.size(), 3u);
    // The i-th notification carries badge i + 1, so three downloads give badges 1, 2 and 3.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& n = m_log.notifications[i];
        EXPECT_EQ(n.applicationIconBadgeNumber, static_cast<long>(i + 1));
        EXPECT_FALSE(n.fireDate);
        EXPECT_EQ(n.alertBody, m_samples[ids[i]]["title"].get<std::string>() + " is downloaded");
        EXPECT_EQ(n.alertAction, "Listen");
        EXPECT_EQ(n.userInfo.at("NewsID"), fnd::Value(ids[i]));
    }
    EXPECT_TRUE(helper().messageShowing());

    // Every background task begun was ended, and none is held now the queue is idle.
    EXPECT_FALSE(m_log.begun.empty());
    // Multisets compare the ids with repeats and ignore order, so each begin must be matched by
    // exactly one end.
    EXPECT_EQ(std::multiset<std::uint64_t>(m_log.begun.begin(), m_log.begun.end()),
              std::multiset<std::uint64_t>(m_log.ended.begin(), m_log.ended.end()));
    EXPECT_EQ(helper().waitingForNextDownloadBgTaskId(), DataHelper::kInvalidBackgroundTask);
    // Four audio chunks per download over three downloads should redraw more than six times.
    EXPECT_GT(m_progressPosts, 6);
}

TEST_F(DownloadQueueTest, FirstFailureCancelsTheRest) {
    // Only paths under storylet 1001 get the HTML 500. As 1001 is queued first, its failure must
    // cancel 1002 and 1003 before they send any request.
    replyMode({{"mode", "html500"}, {"prefix", "/api/v1/storylets/1001/"}});
    for (const auto& id : {"1001", "1002", "1003"})
        helper().downloadWithNewsDict(sample(id));
    waitForIdle();

    EXPECT_EQ(helper().failedCount(), 1u);
    EXPECT_EQ(m_endPosts, 1);
    // The failed audio request is sent once and not retried.
    EXPECT_EQ(requestsFor("1001", "audio"), 1u);
    for (const auto& id : {"1002", "1003"}) {
        EXPECT_EQ(requestsFor(id, "audio"), 0u) << id;
        EXPECT_EQ(requestsFor(id, "timeline"), 0u) << id;
    }
    for (const auto& id : {"1001", "1002", "1003"}) {
        auto w = helper().cachedWrapper(id);
        EXPECT_FALSE(w->inQueue() || w->downloading()) << id;
        EXPECT_FLOAT_EQ(w->progress(), 0.0f) << id;
        // Neither the failed storylet nor the canceled ones get a stored row.
        EXPECT_EQ(helper().newsWithId(id), nullptr) << id;
        EXPECT_FALSE(hasFile(std::string(id) + ".mp3")) << id;
        EXPECT_FALSE(hasFile(std::string(id) + ".txt")) << id;
    }
    EXPECT_TRUE(partFiles().empty());
    EXPECT_TRUE(m_log.notifications.empty());
    EXPECT_FALSE(helper().isCanceling());

    // The list screen's report: the alert with the location offer the first time, then the pop-up.
    helper().reportDownloadFailures();
    ASSERT_EQ(m_log.alerts.size(), 1u);
    EXPECT_EQ(m_log.alerts[0].title, fnd::L("Download Failed"));
    EXPECT_EQ(m_log.alerts[0].message, fnd::L("err.msg.download.failed"));
    EXPECT_EQ(m_log.alerts[0].cancelButtonTitle, fnd::L("No"));
    EXPECT_EQ(m_log.alerts[0].otherButtonTitle, fnd::L("Yes"));
    EXPECT_EQ(m_log.alerts[0].tag, 2012);
    EXPECT_TRUE(
        fnd::UserDefaults::standardUserDefaults().boolForKey(DataHelper::kSetDownloadLocationInfoShowedKey));
    helper().reportDownloadFailures();
    EXPECT_EQ(m_log.alerts.size(), 1u);
    EXPECT_EQ(m_log.popups, std::vector<std::string>{fnd::L("Download One or more Tasks Failed...")});

    // A request while working keeps the count; one while idle starts it again.
    writeFiles("1004");
    // With a task count of 1 the queue counts as working and the failure count is kept. With 0 it
    // is idle, the count is reset, and a later report shows nothing.
    helper().setTaskCount(1);
    helper().downloadWithNewsDict(sample("1004"));
    EXPECT_EQ(helper().failedCount(), 1u);
    helper().setTaskCount(0);
    helper().downloadWithNewsDict(sample("1004"));
    EXPECT_EQ(helper().failedCount(), 0u);
    m_log.popups.clear();
    helper().reportDownloadFailures();
    EXPECT_TRUE(m_log.popups.empty());
}

TEST_F(DownloadQueueTest, StoryletWithoutAudioFetchesOnlyItsTimedText) {
    auto record = m_samples.at("1002");
    // With has_audio false, only the timed text is fetched, yet the download is still announced.
    record["has_audio"] = false;
    helper().downloadWithNewsDict(share(record));
    waitForIdle();
    EXPECT_EQ(helper().failedCount(), 0u);
    EXPECT_EQ(requestsFor("1002", "audio"), 0u);
    EXPECT_EQ(requestsFor("1002", "timeline"), 1u);
    EXPECT_FALSE(hasFile("1002.mp3"));
    EXPECT_EQ(fnd::readFile(NewsWrapper::downloadedDataDirectory() / "1002.txt").value_or(""),
              sampleBytes("1002.txt"));
    auto row = helper().newsWithId("1002");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->hasDownloaded(), true);
    EXPECT_EQ(row->hasAudio(), false);
    EXPECT_EQ(m_log.notifications.size(), 1u);
}

TEST_F(DownloadQueueTest, AStoryletIsQueuedOnce) {
    helper().downloadWithNewsDict(sample("1003"));
    helper().downloadWithNewsDict(sample("1003"));
    // Two requests from the record and one through the stored row, all for 1003, still make a
    // single task and one request per file.
    helper().downloadWithNews(helper().persistNews(m_samples.at("1003"), nullptr, true));
    EXPECT_EQ(helper().taskCount(), 1);
    waitForIdle();
    EXPECT_EQ(requestsFor("1003", "audio"), 1u);
    EXPECT_EQ(requestsFor("1003", "timeline"), 1u);
    EXPECT_EQ(m_log.notifications.size(), 1u);
}

TEST_F(DownloadQueueTest, PresentFilesAreRecordedAtOnce) {
    struct Case {
        const char* name;
        bool hasAudio;
        bool audioFile;
        bool queued;
    };
    // "both files" is recorded without queuing. "no audio needed" has only the text file and is
    // recorded too. "audio missing" is queued.
    const std::vector<Case> cases = {
        {"both files", true, true, false},
        {"no audio needed", false, false, false},
        {"audio missing", true, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Ids run p0, p1, p2, one per case, so the cases do not share a storylet.
        const std::string id = "p" + std::to_string(n++);
        writeFiles(id, c.audioFile, true);
        m_progressPosts = 0;
        helper().downloadWithNewsDict(share(makeRecord(id, clock().now(), c.hasAudio)));
        auto w = helper().cachedWrapper(id);
        EXPECT_EQ(w->inQueue(), c.queued) << c.name;
        EXPECT_EQ(helper().taskCount(), c.queued ? 1 : 0) << c.name;
        // Each case redraws exactly once, whether or not it is queued.
        EXPECT_EQ(m_progressPosts, 1) << c.name;
        if (c.queued) {
            waitForIdle(); // the service knows no such storylet: it fails
            EXPECT_EQ(helper().failedCount(), 1u) << c.name;
            continue;
        }
        auto row = helper().newsWithId(id);
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->hasDownloaded(), true) << c.name;
        // A storylet recorded from files already present gets no download date and is marked as
        // needing an update.
        EXPECT_FALSE(row->downloadDate()) << c.name;
        EXPECT_FLOAT_EQ(w->progress(), 1.0f) << c.name;
        EXPECT_TRUE(w->needsUpdate()) << c.name;
    }
    EXPECT_TRUE(s_double->requestsTo("/api/v1/storylets/p0/audio.json").empty());
    EXPECT_TRUE(m_log.notifications.empty());
}

TEST_F(DownloadQueueTest, FailedDownloadAgainKeepsTheWorkingCopy) {
    helper().downloadWithNewsDict(sample("1001"));
    waitForIdle();
    auto row = helper().newsWithId("1001");
    ASSERT_TRUE(row);
    row->setHasRead(true);
    // This extra file beside the storylet's own must survive every failed download and be removed
    // by the successful one.
    ASSERT_TRUE(fnd::writeFileAtomically(NewsWrapper::downloadedDataDirectory() / "1001..json", "{}"));

    struct Case {
        const char* name;
        fnd::Json mode;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"audio fails", {{"mode", "html500"}, {"prefix", "/api/v1/storylets/1001/audio"}}, true},
        {"timed text fails", {{"mode", "html500"}, {"prefix", "/api/v1/storylets/1001/timeline"}}, true},
        {"timed text missing",
         {{"mode", "json"},
          {"status", 200},
          {"body", {{"code", 200}}},
          {"prefix", "/api/v1/storylets/1001/timeline"}},
         true},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset double, so the request count checked after the final run
        // covers only that run.
        s_double->reset();
        replyMode(c.mode);
        // Zeroed so that waitForIdle waits for this case's end post, not the earlier one.
        m_endPosts = 0;
        helper().downloadWithNews(row);
        // The row stays downloaded while the new download runs.
        EXPECT_EQ(row->hasDownloaded(), true) << c.name; // still usable while it downloads
        waitForIdle();
        expectWorkingCopyKept(row, c.name);
        EXPECT_TRUE(hasFile("1001..json")) << c.name;
    }

    // A successful download again replaces the files, drops the old translation and resets the marks.
    s_double->reset();
    m_endPosts = 0;
    helper().downloadWithNews(row);
    waitForIdle();
    EXPECT_EQ(helper().failedCount(), 0u);
    EXPECT_EQ(requestsFor("1001", "audio"), 1u);
    EXPECT_FALSE(hasFile("1001..json"));
    EXPECT_TRUE(hasFile("1001.txt"));
    EXPECT_EQ(row->hasDownloaded(), true);
    // A successful download again clears the read mark set before the failures.
    EXPECT_EQ(row->hasRead(), false);
}

TEST_F(DownloadQueueTest, AReplyThatIsNoAudioOrNoTimedTextNeverReplacesTheWorkingCopy) {
    helper().downloadWithNewsDict(sample("1001"));
    waitForIdle();
    auto row = helper().newsWithId("1001");
    ASSERT_TRUE(row);
    struct Case {
        const char* name;
        fnd::Json mode;
    };
    const std::string audio = "/api/v1/storylets/1001/audio";
    const std::string timeline = "/api/v1/storylets/1001/timeline";
    // Each reply arrives without an HTTP error: empty audio, an HTML page as audio, timed text
    // that is only whitespace, and text with no time mark. All of them must count as failures and
    // keep the earlier copy.
    const std::vector<Case> cases = {
        {"empty audio", {{"mode", "bytes"}, {"body", ""}, {"type", "audio/mpeg"}, {"prefix", audio}}},
        {"a web page as audio",
         {{"mode", "bytes"},
          {"body", "<html><body>Maintenance</body></html>"},
          {"type", "text/html"},
          {"prefix", audio}}},
        {"blank timed text", {{"mode", "json"}, {"body", {{"timeline", "  \n "}}}, {"prefix", timeline}}},
        {"timed text without a time mark",
         {{"mode", "json"}, {"body", {{"timeline", "words only"}}}, {"prefix", timeline}}},
    };
    for (const auto& c : cases) {
        s_double->reset();
        replyMode(c.mode);
        m_endPosts = 0;
        helper().downloadWithNews(row);
        waitForIdle();
        expectWorkingCopyKept(row, c.name);
    }
}

TEST_F(DownloadQueueTest, DeletingAStoryletTakesTheTemporaryFilesOfItsKilledDownloadsToo) {
    helper().downloadWithNewsDict(sample("1002"));
    waitForIdle();
    auto row = helper().newsWithId("1002");
    ASSERT_TRUE(row);
    const fs::path dir = NewsWrapper::downloadedDataDirectory();
    // Leftovers are named after the storylet id plus a temporary suffix, including a doubled
    // ".part".
    for (const char* name : {".1002.mp3.part-Ab12Cd", ".1002.txt.tmp-x9Y8z7", ".1002.mp3.part.part-qwerty"})
        ASSERT_TRUE(fnd::writeFileAtomically(dir / name, "left by a killed process"));
    // The id 10021 starts with "1002", so deleting 1002 must match whole ids and leave this file.
    ASSERT_TRUE(fnd::writeFileAtomically(dir / ".10021.mp3.part-Ab12Cd", "another storylet's"));
    EXPECT_TRUE(helper().deleteNews(row));
    for (const char* name :
         {".1002.mp3.part-Ab12Cd", ".1002.txt.tmp-x9Y8z7", ".1002.mp3.part.part-qwerty", "1002.mp3"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / ".10021.mp3.part-Ab12Cd"));
}

TEST_F(DownloadQueueTest, SmallProgressStepsAreDropped) {
    struct Case {
        std::vector<float> reports;
        float stored;
        int redraws;
    };
    // Only a forward step of more than 0.01 is stored and redrawn. Case one: 0.005 is dropped,
    // 0.012 is stored, 0.02 is only 0.008 further and is dropped. Case three: 0.01 from 0 is
    // exactly 0.01 and is dropped. Case four: 0.2 moves backward and is dropped.
    const std::vector<Case> cases = {
        {{0.005f, 0.012f, 0.02f}, 0.012f, 1},
        {{0.5f, 0.505f, 0.52f, 1.0f}, 1.0f, 3},
        {{0.01f}, 0.0f, 0},
        {{0.3f, 0.2f}, 0.3f, 1},
    };
    for (const auto& c : cases) {
        auto w = helper().wrapperForNewsDict(share(makeRecord("g1", clock().now())));
        helper().downloadStarted(w);
        m_progressPosts = 0;
        for (float p : c.reports)
            helper().setProgress(p);
        EXPECT_FLOAT_EQ(w->progress(), c.stored);
        EXPECT_EQ(m_progressPosts, c.redraws);
        // Case three expects 0 after case two stored 1.0, so each case must start again from zero
        // progress.
        helper().clearDownloadBgTask(w);
    }
}

TEST_F(DownloadQueueTest, ProgressWithoutADownloadIsIgnored) {
    // No download has started, so there is no wrapper to update and nothing is redrawn.
    helper().setProgress(0.5f);
    EXPECT_EQ(m_progressPosts, 0);
}

TEST_F(DownloadQueueTest, NotificationRules) {
    struct Case {
        const char* name;
        std::string systemVersion;
        bool messageShowing;
        bool multitasking;
        std::vector<long> badges;
    };
    // On 4.3 without the message showing, a run announces only its last download, so the one badge
    // is 1 and belongs to the third id. Once the message is showing, 4.3 announces nothing while
    // 5.0 and above announce all. Without multitasking no background task is begun either.
    const std::vector<Case> cases = {
        {"every download announced", "5.0", false, true, {1, 2, 3}},
        {"older systems announce the last of a run", "4.3", false, true, {1}},
        {"older systems wait until the user has seen one", "4.3", true, true, {}},
        {"newer systems announce again", "6.1", true, true, {1, 2, 3}},
        {"no multitasking, no notifications", "7.0", false, false, {}},
    };
    int run = 0;
    for (const auto& c : cases) {
        fnd::ProcessInfo::setSystemVersion(c.systemVersion);
        // A fresh log per case keeps notifications and task ids from earlier cases out of the
        // counts.
        m_log = HookLog{};
        m_log.multitasking = c.multitasking;
        helper().setMessageShowing(c.messageShowing);
        // A distinct prefix per run keeps the wrappers of one case from being found again by the
        // next.
        const std::string p = "n" + std::to_string(run++) + "_";
        finishDirectly({p + "a", p + "b", p + "c"});
        std::vector<long> badges;
        for (const auto& n : m_log.notifications)
            badges.push_back(n.applicationIconBadgeNumber);
        EXPECT_EQ(badges, c.badges) << c.name;
        if (!c.badges.empty()) {
            EXPECT_EQ(m_log.notifications.back().userInfo.at("NewsID"), fnd::Value(p + "c")) << c.name;
        }
        EXPECT_EQ(m_log.begun.empty(), !c.multitasking) << c.name;
        EXPECT_FALSE(helper().isDownloading()) << c.name;
    }
}

TEST_F(DownloadQueueTest, DefaultHooksUseTheApplication) {
    // Only isCurrentPlayerItem is given, so notifications fall back to ui::Application, which
    // keeps the presented list and the app's badge.
    helper().setHooks({});
    StoryletPlatformHooks hooks;
    hooks.isCurrentPlayerItem = [](const std::shared_ptr<NewsWrapper>&) { return false; };
    helper().setHooks(hooks);
    ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
    finishDirectly({"h1", "h2"});
    const auto& shown = ui::Application::shared().presentedLocalNotifications();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].applicationIconBadgeNumber, 1);
    EXPECT_EQ(shown[1].applicationIconBadgeNumber, 2);
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 2);
}

TEST_F(DownloadQueueTest, NegativeTaskCountIsRepaired) {
    // A negative count is clamped to zero and reported once; the second isDownloading call finds 0
    // and logs nothing more.
    helper().setTaskCount(-2);
    EXPECT_FALSE(helper().isDownloading());
    EXPECT_EQ(helper().taskCount(), 0);
    ASSERT_EQ(m_log.errors.size(), 1u);
    EXPECT_EQ(m_log.errors[0],
              (std::pair<std::string, std::string>{"TaskCountError", "Task Count Is WRONG!!!"}));
    EXPECT_FALSE(helper().isDownloading());
    EXPECT_EQ(m_log.errors.size(), 1u);
}

TEST_F(DownloadQueueTest, SystemVersionCheck) {
    struct Case {
        const char* version;
        bool atLeast5;
    };
    for (const auto& c : std::vector<Case>{
             {"4.3", false}, {"4.3.5", false}, {"5.0", true}, {"5", true}, {"5.0.1", true}, {"10.0", true}}) {
        fnd::ProcessInfo::setSystemVersion(c.version);
        EXPECT_EQ(DataHelper::isRuningiOS5OrAbove(), c.atLeast5) << c.version;
    }
}

} // namespace

namespace {

// The sample storylets as a listener gets them: each time mark falls where its group's speech
// starts in the decoded audio, and a record's duration is the decoded file's.
TEST(SampleStoryletsTest, TimeMarksMatchTheDecodedAudio) {
    auto records = fnd::parseJson(sampleBytes("records.json"));
    ASSERT_TRUE(records && records->is_array());
    for (const auto& record : *records) {
        const std::string id = record["id"].get<std::string>();
        SCOPED_TRACE(id);
        auto decoder = media::Mp3Decoder::openFile(kSamples / (id + ".mp3"));
        ASSERT_TRUE(decoder);
        auto& d = **decoder;
        ASSERT_EQ(d.channels(), 1);
        // The buffer is sized to the reported length and then shrunk to the frames actually read.
        std::vector<float> samples(std::size_t(d.lengthFrames()));
        samples.resize(d.read(samples.data(), samples.size()));
        // The duration in the record must be within 10 ms of the decoded file's.
        EXPECT_NEAR(record["duration"].get<double>(), d.duration(), 0.01);

        // Converted to UTF-16 because timeOfMark takes a u16string_view; offsets below count
        // UTF-16 units.
        const std::u16string text = fnd::toUtf16(sampleBytes(id + ".txt"));
        std::size_t marks = 0;
        // Starts at 1 s, above any late time that passes the checks, so the final check fails
        // unless some mark is heard within 10 ms.
        double closest = 1.0;
        // Every '[' is tried. substr clamps near the end of the text, and a span that is not a
        // time mark gives no time and is skipped.
        for (std::size_t at = text.find(u'['); at != std::u16string::npos; at = text.find(u'[', at + 1)) {
            auto time = VOANewsFormatter::timeOfMark(std::u16string_view(text).substr(at, 10));
            if (!time) continue;
            ++marks;
            // Each group follows a pause: the first loud sample after the pause's middle is its start.
            const auto from = std::size_t(std::max(0.0, double(*time) - 0.15) * d.sampleRate());
            std::size_t heard = from;
            // Samples quieter than 0.01 count as silence; the first louder one is where the group
            // is heard.
            while (heard < samples.size() && std::abs(samples[heard]) < 0.01f)
                ++heard;
            // Positive means heard after the mark, e.g. heard at 2.03 s for a mark at 2.0 s gives
            // 0.03.
            const double late = double(heard) / d.sampleRate() - double(*time);
            // Never before its mark; a soft first sound ("the", a note on music) is heard a
            // little later than the voice starts.
            EXPECT_GE(late, -0.005) << "mark at " << *time;
            EXPECT_LT(late, 0.08) << "mark at " << *time;
            closest = std::min(closest, late);
        }
        // Each sample must carry more than one time mark.
        EXPECT_GT(marks, 1u);
        // Where the voice starts crisply, the mark is where it is heard.
        EXPECT_LT(closest, 0.01);
    }
}

} // namespace
