// The use-log synchronisation against the loopback service: real HTTP, a real SQLite store, the
// manual clock. Each test signs in as "u1" (or "u2") whose logs on the service start empty.
#include "tests/Usage/UsageTestSupport.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/Usage/UserInfoSyncManager.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Queues.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <set>

namespace {

const std::string kUsagesPath = "/api/v1/usages.json";

class SyncRecorder : public UserInfoSyncDelegate {
public:
    std::vector<std::string> events;
    void syncToServerFinished() override { events.push_back("push finished"); }
    void syncFromServerFinished() override { events.push_back("pull finished"); }
    void syncToServerFailed() override { events.push_back("push failed"); }
    void syncFromServerFailed() override { events.push_back("pull failed"); }
};

class UserInfoSyncManagerTest
    : public testing_support::ServiceDoubleSuite<UserInfoSyncManagerTest, UsageTest> {
public:
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        return testing_support::ServiceDoubleProcess::Options::withUsers(
            {"u1:token-u1", "u2:token-u2", "u3:token-u3", "u4:token-u4", "u5:token-u5", "u6:token-u6",
             "u7:token-u7"});
    }

protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        ASSERT_TRUE(m_settings.use(*s_double));
        VantleAPI::setRequestTimeout(10);
        for (const char* user : {"u1", "u2"})
            ASSERT_TRUE(s_double->control("usages", {{"user", user}, {"replace", true}}));
        setZone("Asia/Tokyo");
        clock().setNow(localTime(2026, 12, 10, 12, 0));
        signIn("u1");
        manager = UserInfoSyncManager::create();
        manager->setUserInfoDB(&db());
        manager->setDelegate(recorder);
    }
    void TearDown() override {
        EXPECT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        ServiceDoubleSuite::TearDown();
    }

    // Starts a push or pull and waits until it has ended.
    void push(const std::optional<std::string>& user = "u1") {
        manager->syncToServer(user, std::nullopt);
        ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        runUntilIdle();
    }
    void pull(bool force, const std::optional<std::string>& user = "u1") {
        manager->syncFromServer(user, force);
        ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        runUntilIdle();
    }
    std::vector<fnd::Json> bodies(const std::string& method = "POST") {
        std::vector<fnd::Json> out;
        for (const auto& r : s_double->requestsTo(kUsagesPath)) {
            if (r["method"] != method) continue;
            auto bytes = fnd::base64Decode(r["body_b64"].get<std::string>()).value_or("");
            out.push_back(fnd::parseJson(bytes).value_or(nullptr));
        }
        return out;
    }
    // The service's stored logs of a user: {"global": {...}, "days": {"yyyy-MM-dd": {...}}}.
    fnd::Json serviceLogs(const std::string& user) {
        auto users = s_double->control("users");
        if (users)
            for (const auto& u : *users)
                if (u["xuser"] == user) return u["usages"].is_null() ? fnd::Json::object() : u["usages"];
        return fnd::Json::object();
    }
    void serviceHas(const std::string& user, const fnd::Json& global, const fnd::Json& days) {
        ASSERT_TRUE(s_double->control(
            "usages", {{"user", user}, {"global_use_log", global}, {"daily_use_logs", days}}));
    }
    // Listening of `seconds` recorded on the local date d of December 2026 at noon.
    void listenOn(int d, double seconds) {
        clock().setNow(localTime(2026, 12, d, 12, 0));
        listen(seconds);
    }
    static fnd::Json day(const std::string& date, double listenTime, long points = 1) {
        return {{"day", date},     {"listen_time", listenTime}, {"listen_count", 1}, {"read_time", 0},
                {"read_count", 0}, {"points", points},          {"active_time", 0},  {"award_count", 0}};
    }

    testing_support::DoubleBuildSettings m_settings;
    std::shared_ptr<UserInfoSyncManager> manager;
    std::shared_ptr<SyncRecorder> recorder = std::make_shared<SyncRecorder>();
};

TEST_F(UserInfoSyncManagerTest, PushSendsGlobalAndDayRecordsThenWaitsAMinute) {
    listenOn(9, 120);
    listenOn(10, 300);
    push();
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    const auto& body = sent[0];
    EXPECT_DOUBLE_EQ(body["global_use_log"]["listen_time"].get<double>(), 420);
    EXPECT_FALSE(body["global_use_log"].contains("day"));
    EXPECT_FALSE(body["global_use_log"].contains("alias"));
    ASSERT_EQ(body["daily_use_logs"].size(), 2u);
    std::set<std::string> days;
    for (const auto& r : body["daily_use_logs"])
        days.insert(r["day"].get<std::string>());
    EXPECT_EQ(days, (std::set<std::string>{"2026-12-09", "2026-12-10"}));
    EXPECT_EQ(recorder->events, std::vector<std::string>{"push finished"});
    EXPECT_TRUE(db().getUnsyncedDailyDataOfUser("u1").empty());
    EXPECT_TRUE(db().getUnsyncedGlobalDataOfUser("u1").empty());
    EXPECT_EQ(serviceLogs("u1")["days"].size(), 2u);

    // Only the global log changed: no "daily_use_logs" key at all.
    UserProfile extra;
    extra.userId = "u1";
    extra.readCount = 1;
    db().updateGlobalData(extra, false, false);
    advance(30);
    push();
    EXPECT_EQ(bodies().size(), 1u) << "a push within the minute sends nothing";
    EXPECT_EQ(recorder->events.size(), 1u) << "and reports nothing";
    advance(31);
    push();
    sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].contains("daily_use_logs"));
    EXPECT_EQ(sent[1]["global_use_log"]["read_count"], 1);
    // The service keeps the days that this push did not carry.
    EXPECT_EQ(serviceLogs("u1")["days"].size(), 2u);
}

TEST_F(UserInfoSyncManagerTest, FailedPushStartsNoWaitAndNothingSyncedSendsNothing) {
    push();
    EXPECT_TRUE(bodies().empty());
    EXPECT_EQ(recorder->events, std::vector<std::string>{"push finished"});

    listenOn(10, 60);
    ASSERT_TRUE(s_double->control("mode", {{"mode", "html500"}, {"prefix", "/api/v1/usages"}, {"count", 1}}));
    push();
    EXPECT_EQ(recorder->events.back(), "push failed");
    EXPECT_FALSE(db().getUnsyncedGlobalDataOfUser("u1").empty());
    push();
    EXPECT_EQ(recorder->events.back(), "push finished");
    EXPECT_EQ(bodies().size(), 2u);
    EXPECT_TRUE(db().getUnsyncedGlobalDataOfUser("u1").empty());

    manager->syncToServer(std::nullopt, std::nullopt);
    EXPECT_EQ(recorder->events.back(), "push failed");
}

TEST_F(UserInfoSyncManagerTest, RecordingDuringASlowPushStaysUnsyncedAndGoesNext) {
    listenOn(10, 60);
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kUsagesPath}, {"count", 1}}));
    manager->syncToServer("u1", std::nullopt);
    ASSERT_TRUE(s_double->waitForHeldReplies());
    listen(120);                               // while the request is out
    manager->syncToServer("u1", std::nullopt); // dropped: one push at a time
    ASSERT_EQ(s_double->releaseHeld(kUsagesPath), 1);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    runUntilIdle();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"push finished"});
    ASSERT_EQ(bodies().size(), 1u);
    EXPECT_DOUBLE_EQ(bodies()[0]["global_use_log"]["listen_time"].get<double>(), 60);
    EXPECT_FALSE(db().getUnsyncedGlobalDataOfUser("u1").empty());
    EXPECT_EQ(db().getUnsyncedDailyDataOfUser("u1").size(), 1u);

    advance(61);
    push();
    ASSERT_EQ(bodies().size(), 2u);
    EXPECT_DOUBLE_EQ(bodies()[1]["global_use_log"]["listen_time"].get<double>(), 180);
    EXPECT_DOUBLE_EQ(bodies()[1]["daily_use_logs"][0]["listen_time"].get<double>(), 180);
    EXPECT_TRUE(db().getUnsyncedGlobalDataOfUser("u1").empty());
}

// The push before the end is not held back by the minute between pushes; asked for while a push
// is out, it follows that one with what was recorded meanwhile, within the same wait for the
// background work.
TEST_F(UserInfoSyncManagerTest, ThePushBeforeTheEndGoesWhateverTheMinute) {
    struct Story {
        const char* name;
        bool whileAPushIsOut;
    };
    for (const Story& story : {Story{"30 s after a push", false}, Story{"while a push is out", true}}) {
        SCOPED_TRACE(story.name);
        s_double->reset();
        recorder->events.clear();
        listen(60);
        if (story.whileAPushIsOut) {
            ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kUsagesPath}, {"count", 1}}));
            manager->syncToServer("u1", std::nullopt);
            ASSERT_TRUE(s_double->waitForHeldReplies());
        } else {
            push();
            advance(30);
        }
        listen(120);
        manager->syncToServerBeforeEnd("u1", std::nullopt);
        if (story.whileAPushIsOut) {
            ASSERT_EQ(s_double->releaseHeld(kUsagesPath), 1);
        }
        ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        runUntilIdle();
        const auto sent = bodies();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_DOUBLE_EQ(sent[1]["global_use_log"]["listen_time"].get<double>(),
                         sent[0]["global_use_log"]["listen_time"].get<double>() + 120);
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"push finished", "push finished"}));
        EXPECT_TRUE(db().getUnsyncedGlobalDataOfUser("u1").empty());
        EXPECT_DOUBLE_EQ(serviceLogs("u1")["global"]["listen_time"].get<double>(),
                         sent[1]["global_use_log"]["listen_time"].get<double>());
        // Pushes of the application in use keep their minute.
        listen(10);
        push();
        EXPECT_EQ(bodies().size(), 2u);
        advance(61);
        push();
    }
}

TEST_F(UserInfoSyncManagerTest, ClockSetBackLosesNothing) {
    listenOn(10, 60);
    push();
    // The user sets the device clock back an hour and listens more.
    clock().setNow(fnd::now().addingSeconds(-3600));
    listen(90);
    EXPECT_FALSE(db().getUnsyncedGlobalDataOfUser("u1").empty());
    EXPECT_EQ(db().getUnsyncedDailyDataOfUser("u1").size(), 1u);
    // The minute's wait is on the monotonic clock: it does not grow by the hour.
    advance(61);
    push();
    ASSERT_EQ(bodies().size(), 2u);
    EXPECT_DOUBLE_EQ(bodies()[1]["global_use_log"]["listen_time"].get<double>(), 150);
    EXPECT_DOUBLE_EQ(serviceLogs("u1")["days"]["2026-12-10"]["listen_time"].get<double>(), 150);
}

TEST_F(UserInfoSyncManagerTest, PullStoresTheServiceDaysAndLeavesOthersAlone) {
    // Three days the service and the device both know, one day only the device has.
    for (int d : {5, 6, 7, 8})
        listenOn(d, 60);
    push();
    ASSERT_TRUE(s_double->control("usages", {{"user", "u1"}, {"replace", true}}));
    serviceHas(
        "u1", {{"listen_time", 5000}, {"points", 77}},
        {day("2026-12-05", 600), day("2026-12-06", 700), day("2026-12-07", 800), day("2026-12-01", 900)});
    pull(false);
    EXPECT_EQ(recorder->events.back(), "pull finished");
    for (auto [d, t] : std::vector<std::pair<int, double>>{{5, 600}, {6, 700}, {7, 800}, {1, 900}}) {
        auto log = dayLog("u1", dayKey(2026, 12, d));
        ASSERT_TRUE(log) << d;
        EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), t) << d;
        EXPECT_FALSE(UserInfoDBManager::isUnsynced(*log)) << d;
    }
    auto untouched = dayLog("u1", dayKey(2026, 12, 8));
    ASSERT_TRUE(untouched);
    EXPECT_DOUBLE_EQ(untouched->listenTime().value_or(-1), 60);
    auto global = globalLog("u1");
    EXPECT_DOUBLE_EQ(global->listenTime().value_or(-1), 5000);
    EXPECT_DOUBLE_EQ(global->vRP().value_or(-1), 77);
    EXPECT_TRUE(global->lastSyncServerDate());

    // Synced now: an unforced pull does nothing, a forced one runs, a reset lets one run again.
    pull(false);
    EXPECT_EQ(bodies("GET").size(), 1u);
    pull(true);
    EXPECT_EQ(bodies("GET").size(), 2u);
    manager->userDataCleared();
    pull(false);
    EXPECT_EQ(bodies("GET").size(), 3u);
}

// Never synced, the device's 300 s have not reached the service: they are added to the 40 s that
// another device sent.
TEST_F(UserInfoSyncManagerTest, PullKeepsLocalFiguresNotYetSent) {
    listenOn(10, 300);
    serviceHas("u1", {{"listen_time", 40}}, {day("2026-12-10", 40), day("2026-12-09", 30)});
    pull(true);
    EXPECT_EQ(recorder->events.back(), "pull finished");
    EXPECT_DOUBLE_EQ(dayLog("u1", dayKey(2026, 12, 10))->listenTime().value_or(-1), 340);
    EXPECT_DOUBLE_EQ(globalLog("u1")->listenTime().value_or(-1), 340);
    EXPECT_DOUBLE_EQ(dayLog("u1", dayKey(2026, 12, 9))->listenTime().value_or(-1), 30);
    push();
    EXPECT_DOUBLE_EQ(serviceLogs("u1")["days"]["2026-12-10"]["listen_time"].get<double>(), 340);
    EXPECT_DOUBLE_EQ(serviceLogs("u1")["global"]["listen_time"].get<double>(), 340);
}

// A pull meeting figures this device has not sent adds what it recorded since its last
// synchronisation to what the service holds now (another device's listening included), for the
// global log and the day log alike, and the sum goes out with the next push. The synced figures
// are stored with the log, so a relaunch between changes nothing. A log an older version synced
// kept no synced figures: its own figures stay whole, as they always did.
TEST_F(UserInfoSyncManagerTest, PullAddsWhatTheDeviceRecordedSinceItsLastSync) {
    struct Story {
        const char* name;
        const char* user;
        double syncedFirst; // seconds listened and pushed before (0: the log was never synced)
        double unsent;      // seconds listened since (0: nothing unsent)
        bool relaunch;      // the store closed and opened again, with a new synchronisation
        bool olderVersion;  // synced by a version that kept no synced figures
        double expected;    // seconds on the device, then on the service after the next push
    };
    // Another device brings the service from what this one pushed to that plus 90 s.
    const std::vector<Story> stories = {
        {"60 s recorded since a push", "u3", 120, 60, false, false, 120 + 90 + 60},
        {"the same with a relaunch before the pull", "u4", 120, 60, true, false, 120 + 90 + 60},
        {"nothing unsent", "u5", 120, 0, false, false, 120 + 90},
        {"a first sync, nothing synced yet", "u6", 0, 60, false, false, 90 + 60},
        {"a log an older version synced", "u7", 120, 60, false, true, 120 + 60},
    };
    auto record = [](double listenTime, std::optional<std::string> date) {
        fnd::Json r = day(date.value_or(""), listenTime, long(listenTime / 30));
        if (!date) r.erase("day");
        return r;
    };
    for (const Story& story : stories) {
        SCOPED_TRACE(story.name);
        const std::string user = story.user;
        ASSERT_TRUE(s_double->control("usages", {{"user", user}, {"replace", true}}));
        signIn(user);
        if (story.syncedFirst > 0) {
            listenOn(10, story.syncedFirst);
            push(user);
            if (story.olderVersion) {
                for (const auto& log : std::vector<std::shared_ptr<UseLog>>{
                         globalLog(user), dayLog(user, dayKey(2026, 12, 10))})
                    log->setHasSyncedFigures(std::nullopt);
            }
        }
        if (story.unsent > 0) listenOn(10, story.unsent);
        const double theirs = story.syncedFirst + 90;
        serviceHas(user, record(theirs, std::nullopt), fnd::Json::array({record(theirs, "2026-12-10")}));
        if (story.relaunch) {
            ASSERT_TRUE(db().save());
            helper().userInfoDB().setManagedObjectContext(nullptr);
            context.reset();
            auto reopened = store::Context::open((home() / kVantleStoreFileName).string(), vantleModel());
            ASSERT_TRUE(reopened) << reopened.error().describe();
            context = *reopened;
            helper().userInfoDB().setManagedObjectContext(context);
            manager = UserInfoSyncManager::create();
            manager->setUserInfoDB(&db());
            manager->setDelegate(recorder);
        }
        pull(true, user);
        EXPECT_EQ(recorder->events.back(), "pull finished");
        const auto global = globalLog(user);
        const auto today = dayLog(user, dayKey(2026, 12, 10));
        ASSERT_TRUE(global && today);
        for (const auto& log : std::vector<std::shared_ptr<UseLog>>{global, today}) {
            EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), story.expected);
            EXPECT_EQ(log->points().value_or(-1), long(story.expected / 30));
            EXPECT_EQ(UserInfoDBManager::isUnsynced(*log), story.unsent > 0);
        }
        advance(61);
        push(user);
        const auto logs = serviceLogs(user);
        EXPECT_DOUBLE_EQ(logs["global"]["listen_time"].get<double>(), story.expected);
        EXPECT_EQ(logs["global"]["points"].get<long>(), long(story.expected / 30));
        EXPECT_DOUBLE_EQ(logs["days"]["2026-12-10"]["listen_time"].get<double>(), story.expected);
        EXPECT_EQ(logs["days"]["2026-12-10"]["points"].get<long>(), long(story.expected / 30));
        EXPECT_TRUE(db().getUnsyncedGlobalDataOfUser(user).empty());
    }
}

TEST_F(UserInfoSyncManagerTest, PullRepliesAreTypeChecked) {
    struct Story {
        const char* name;
        const char* reply;
        double dayTen; // listen time of 10 December afterwards (-1: no log)
        bool globalMade;
    };
    const std::vector<Story> stories = {
        {"null figures count as absent",
         R"({"last_sync": null, "global_use_log": {"listen_time": null, "points": 3}, "vRP": "many",
             "daily_use_logs": [{"day": "2026-12-10", "listen_time": "lots", "points": 2}]})",
         0, true},
        {"a day that does not parse is skipped",
         R"({"daily_use_logs": [{"day": "10/12/2026", "listen_time": 50}, {"day": null}, 7,
                                {"day": "2026-12-10", "listen_time": 60}]})",
         60, false},
        {"a list that is not a list is nothing",
         R"({"daily_use_logs": {"day": "2026-12-10"}, "global_use_log": 5})", -1, false},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        for (const auto& log : db().getDataOfUser("u1", dayKey(2026, 1, 1), dayKey(2027, 1, 1)))
            context->deleteObject(log);
        for (const auto& log : db().getGlobalDataOfUser("u1"))
            context->deleteObject(log);
        ASSERT_TRUE(db().save());
        ASSERT_TRUE(s_double->control("mode", {{"mode", "json"},
                                               {"body", fnd::Json::parse(story.reply)},
                                               {"prefix", "/api/v1/usages"},
                                               {"count", 1}}));
        pull(true);
        EXPECT_EQ(recorder->events.back(), "pull finished");
        auto log = dayLog("u1", dayKey(2026, 12, 10));
        if (story.dayTen < 0) {
            EXPECT_FALSE(log);
        } else {
            ASSERT_TRUE(log);
            EXPECT_DOUBLE_EQ(log->listenTime().value_or(0), story.dayTen);
        }
        auto global = globalLog("u1");
        EXPECT_EQ(bool(global), story.globalMade);
        if (global) {
            EXPECT_EQ(global->points().value_or(-1), 3);
            EXPECT_DOUBLE_EQ(global->vRP().value_or(0), 0);
            EXPECT_FALSE(global->lastSyncServerDate());
        }
    }
}

// Figures past what a day or a lifetime can hold are refused one by one, as if not sent; the
// others of the same record are still stored.
TEST_F(UserInfoSyncManagerTest, PullRefusesFiguresNoDayOrLifetimeHolds) {
    const fnd::Json reply = {
        {"last_sync", "2026-12-10T00:00:00Z"},
        {"vRP", 1e308},
        {"global_use_log",
         {{"listen_time", 1e308},
          {"points", INT64_MAX},
          {"listen_count", 1e300},
          {"active_time", kLifetimeUsageCeilings.seconds + 1},
          {"read_time", 5000},
          {"read_count", 12}}},
        {"daily_use_logs",
         {{{"day", "2026-12-10"},
           {"listen_time", 25 * 3600 + 1},
           {"points", 25 * 3600 / 30 + 1},
           {"read_count", 25 * 3600 + 1},
           {"read_time", 600},
           {"listen_count", 4}},
          {{"day", "2026-12-09"}, {"listen_time", 25 * 3600}, {"points", 25 * 3600 / 30}}}}};
    ASSERT_TRUE(s_double->control(
        "mode", {{"mode", "json"}, {"body", reply}, {"prefix", "/api/v1/usages"}, {"count", 1}}));
    pull(true);
    EXPECT_EQ(recorder->events.back(), "pull finished");

    auto global = globalLog("u1");
    ASSERT_TRUE(global);
    EXPECT_EQ(global->listenTime().value_or(0), 0);
    EXPECT_EQ(global->points().value_or(0), 0);
    EXPECT_EQ(global->listenCount().value_or(0), 0);
    EXPECT_EQ(global->activeTime().value_or(0), 0);
    EXPECT_EQ(global->vRP().value_or(0), 0);
    EXPECT_DOUBLE_EQ(global->readTime().value_or(-1), 5000);
    EXPECT_EQ(global->readCount(), 12);

    auto today = dayLog("u1", dayKey(2026, 12, 10));
    ASSERT_TRUE(today);
    EXPECT_EQ(today->listenTime().value_or(0), 0);
    EXPECT_EQ(today->points().value_or(0), 0);
    EXPECT_EQ(today->readCount().value_or(0), 0);
    EXPECT_DOUBLE_EQ(today->readTime().value_or(-1), 600);
    EXPECT_EQ(today->listenCount(), 4);
    auto yesterday = dayLog("u1", dayKey(2026, 12, 9));
    ASSERT_TRUE(yesterday);
    EXPECT_DOUBLE_EQ(yesterday->listenTime().value_or(-1), 25 * 3600) << "a whole long day is a day";
    EXPECT_EQ(yesterday->points(), 25 * 3600 / 30);
}

// A pull reply that may tell of the service before a push of this device is not laid over the
// pushed logs: one held at the service (made when the pull came) until the push had landed, and
// one dated before the last push. The pushed figures stay, synced, the pull counts as failed, and
// the next pull brings the service's figures.
TEST_F(UserInfoSyncManagerTest, APullReplyOlderThanAPushIsNotApplied) {
    struct Story {
        const char* name;
        const char* user;
        bool heldWhileThePushLands; // else a reply dated before the push, at once
    };
    for (const Story& story : {Story{"held until the push has landed", "u3", true},
                               Story{"dated before the last push", "u4", false}}) {
        SCOPED_TRACE(story.name);
        const std::string user = story.user;
        ASSERT_TRUE(s_double->control("usages", {{"user", user}, {"replace", true}}));
        signIn(user);
        listenOn(10, 60);
        push(user);
        if (story.heldWhileThePushLands) {
            ASSERT_TRUE(s_double->control(
                "mode", {{"mode", "hold"}, {"composed", true}, {"prefix", kUsagesPath}, {"count", 1}}));
            manager->syncFromServer(user, true);
            ASSERT_TRUE(s_double->waitForHeldReplies());
            listen(60);
            advance(61);
            const std::size_t before = recorder->events.size();
            manager->syncToServer(user, std::nullopt);
            ASSERT_TRUE(runUntil([&] { return recorder->events.size() > before; }));
            ASSERT_EQ(recorder->events.back(), "push finished");
            ASSERT_EQ(s_double->releaseHeld(kUsagesPath), 1);
            ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
            runUntilIdle();
        } else {
            ASSERT_TRUE(s_double->control("mode", {{"mode", "json"},
                                                   {"body",
                                                    {{"last_sync", "2001-01-01T00:00:00Z"},
                                                     {"global_use_log", {{"listen_time", 30}, {"points", 1}}},
                                                     {"daily_use_logs", {day("2026-12-10", 30)}}}},
                                                   {"prefix", kUsagesPath},
                                                   {"count", 1}}));
            pull(true, user);
        }
        const double pushed = story.heldWhileThePushLands ? 120 : 60;
        EXPECT_EQ(recorder->events.back(), "pull failed");
        EXPECT_FALSE(manager->isSynced(user));
        for (const auto& log :
             std::vector<std::shared_ptr<UseLog>>{globalLog(user), dayLog(user, dayKey(2026, 12, 10))}) {
            ASSERT_TRUE(log);
            EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), pushed);
            EXPECT_EQ(log->points().value_or(-1), long(pushed / 30));
            EXPECT_FALSE(UserInfoDBManager::isUnsynced(*log));
        }
        EXPECT_DOUBLE_EQ(serviceLogs(user)["global"]["listen_time"].get<double>(), pushed);

        // The next push sends the pushed figures and what came after, and a pull then agrees.
        listen(30);
        advance(61);
        push(user);
        EXPECT_DOUBLE_EQ(serviceLogs(user)["global"]["listen_time"].get<double>(), pushed + 30);
        EXPECT_EQ(serviceLogs(user)["days"]["2026-12-10"]["points"].get<long>(), long(pushed / 30) + 1);
        pull(false, user);
        EXPECT_EQ(recorder->events.back(), "pull finished");
        EXPECT_DOUBLE_EQ(globalLog(user)->listenTime().value_or(-1), pushed + 30);
        advance(61);
    }
}

TEST_F(UserInfoSyncManagerTest, SyncedStateBelongsToTheUser) {
    serviceHas("u2", {{"listen_time", 1234}}, fnd::Json::array({day("2026-12-10", 1234)}));
    pull(false, "u1");
    EXPECT_TRUE(manager->isSynced("u1"));
    signIn("u2");
    pull(false, "u2");
    EXPECT_EQ(bodies("GET").size(), 2u);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"pull finished", "pull finished"}));
    auto log = dayLog("u2", dayKey(2026, 12, 10));
    ASSERT_TRUE(log);
    EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), 1234);
    EXPECT_FALSE(dayLog("u1", dayKey(2026, 12, 10)));
}

TEST_F(UserInfoSyncManagerTest, ResetDropsResultsInFlight) {
    serviceHas("u1", {{"listen_time", 999}}, fnd::Json::array({day("2026-12-10", 999)}));
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kUsagesPath}, {"count", 1}}));
    manager->syncFromServer("u1", true);
    ASSERT_TRUE(s_double->waitForHeldReplies());
    manager->userDataCleared();
    ASSERT_EQ(s_double->releaseHeld(kUsagesPath), 1);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    runUntilIdle();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"pull failed"});
    EXPECT_FALSE(dayLog("u1", dayKey(2026, 12, 10)));
    EXPECT_FALSE(globalLog("u1"));
    EXPECT_FALSE(manager->isSynced("u1"));

    // A push in flight when the history is reset marks nothing and starts no wait.
    listenOn(10, 60);
    s_double->reset();
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kUsagesPath}, {"count", 1}}));
    manager->syncToServer("u1", std::nullopt);
    ASSERT_TRUE(s_double->waitForHeldReplies());
    manager->userDataCleared();
    ASSERT_EQ(s_double->releaseHeld(kUsagesPath), 1);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    runUntilIdle();
    EXPECT_EQ(recorder->events.back(), "push failed");
    EXPECT_FALSE(db().getUnsyncedGlobalDataOfUser("u1").empty());
    push();
    EXPECT_EQ(recorder->events.back(), "push finished");
}

} // namespace
