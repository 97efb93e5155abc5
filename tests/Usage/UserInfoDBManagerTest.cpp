/*
 * Tests the use-log store behind the usage helper. It keeps daily and global logs per user, with
 * each daily log keyed by the local calendar date written as GMT midnight. The tests cover when a
 * write sums figures and when it replaces them, how sums stop at lifetime ceilings, and how a log
 * is marked as holding changes the service has not yet received. Each test writes through
 * updateDailyData, updateGlobalData or the helper, then reads back through the day, range, global
 * and unsynced queries. Several tests save and reopen the file to show the stored rows give the
 * same answers as the live context.
 */
#include "Classes/Usage/UserInfoDBManager.h"

#include "UsageTestSupport.h"

#include "Classes/Views/DateTimeHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using store::FetchRequest;
using store::Key;

namespace {

class UserInfoDBManagerTest : public UsageTest {
protected:
    // Builds a profile that names only the user and the day key. Every figure stays unset, so a
    // write touches only the fields the test sets afterwards.
    UserProfile figures(std::optional<std::string> userId, fnd::Date day) {
        UserProfile p;
        p.userId = std::move(userId);
        p.date = day;
        return p;
    }
    // Counts the daily logs the unsynced query returns for the user; unsyncedGlobal does the same
    // for the global log. The sync-state tests compare these counts after each write.
    std::size_t unsyncedDaily(const std::optional<std::string>& userId) {
        return db().getUnsyncedDailyDataOfUser(userId).size();
    }
    std::size_t unsyncedGlobal(const std::optional<std::string>& userId) {
        return db().getUnsyncedGlobalDataOfUser(userId).size();
    }
};

TEST_F(UserInfoDBManagerTest, ListeningStretchesAddUpInDayAndGlobalLog) {
    // The zone decides which local day the recordings land in; the day log is then found under
    // that day's GMT-midnight key.
    setZone("Asia/Tokyo");
    signIn("u1");
    listen(30);
    listen(45);
    auto day = dayLog("u1", DateTimeHelper::dateWithoutTime(fnd::now()));
    auto global = globalLog("u1");
    ASSERT_TRUE(day);
    ASSERT_TRUE(global);
    EXPECT_DOUBLE_EQ(day->listenTime().value_or(-1), 75);
    EXPECT_DOUBLE_EQ(global->listenTime().value_or(-1), 75);
    // Points are earned per stretch, not from the summed time. 30 s gives 1 point and 45 s gives 1
    // point, so the total is 2.
    EXPECT_EQ(day->points().value_or(-1), 2);
    EXPECT_EQ(global->points().value_or(-1), 2);
    // Figures never recorded keep the model's 0.
    EXPECT_EQ(day->readCount().value_or(-1), 0);
    EXPECT_DOUBLE_EQ(day->activeTime().value_or(-1), 0);
    // A range spanning a century still returns one log, so both stretches went into a single daily
    // row rather than one row each.
    EXPECT_EQ(db().getDataOfUser("u1", dayKey(2000, 1, 1), dayKey(2100, 1, 1)).size(), 1u);

    // They reach the file with the next save.
    ASSERT_TRUE(db().save());
    // A second context and a fresh manager see only what save wrote to the file. Finding 75 s
    // there shows the sum was persisted, not just held in memory.
    auto reopened = store::Context::open(context->path(), vantleModel());
    ASSERT_TRUE(reopened);
    UserInfoDBManager other;
    other.setManagedObjectContext(*reopened);
    auto stored = other.getGlobalDataOfUser("u1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored.front()->listenTime().value_or(-1), 75);
}

// For each zone, 23:59 and 00:01 local time fall on two local dates. The zones run from UTC+14
// (Kiritimati) to UTC−11 (Pago Pago), where the local date and the UTC date differ. The day key
// must follow the local date.
TEST_F(UserInfoDBManagerTest, RecordingsEitherSideOfLocalMidnightLandInTwoDays) {
    for (const char* zone :
         {"Asia/Tokyo", "America/New_York", "UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        SCOPED_TRACE(zone);
        // Resetting the helper and handing it the same context again, then rolling back, starts
        // each zone with no unsaved logs from the zone before. The user id also differs per zone.
        UserInfoHelper::resetForTesting();
        helper().userInfoDB().setManagedObjectContext(context);
        context->rollback();
        setZone(zone);
        signIn("u-" + std::string(zone));
        const std::string user = "u-" + std::string(zone);

        clock().setNow(localTime(2024, 3, 9, 23, 59));
        UserProfile a;
        a.playTime = 10;
        helper().saveUpdateToDB(a, 0);
        clock().setNow(localTime(2024, 3, 10, 0, 1));
        UserProfile b;
        b.playTime = 20;
        helper().saveUpdateToDB(b, 0);

        // The logs come back oldest first. The 9 March log holds the 10 s written at 23:59, the 10
        // March log holds the 20 s written at 00:01, and the global log sums both to 30.
        auto logs = db().getDataOfUser(user, dayKey(2024, 3, 1), dayKey(2024, 3, 31));
        ASSERT_EQ(logs.size(), 2u);
        EXPECT_EQ(logs[0]->date(), dayKey(2024, 3, 9));
        EXPECT_EQ(logs[1]->date(), dayKey(2024, 3, 10));
        EXPECT_DOUBLE_EQ(logs[0]->listenTime().value_or(-1), 10);
        EXPECT_DOUBLE_EQ(logs[1]->listenTime().value_or(-1), 20);
        EXPECT_DOUBLE_EQ(globalLog(user)->listenTime().value_or(-1), 30);
    }
}

TEST_F(UserInfoDBManagerTest, RangeReturnsTheDaysWithLogsOldestFirst) {
    setZone("Asia/Tokyo");
    const fnd::Date first = dayKey(2024, 2, 20);
    // Written out of order, and one log outside the range on each side and one of another user.
    for (int offset : {20, 0, 4, -1, 21}) {
        UserProfile p = figures("u1", first.addingSeconds(offset * 86400.0));
        p.readCount = offset + 100;
        db().updateDailyData(p, false, false);
    }
    // This log belongs to u2 and falls on day 1, which is inside the range; it must not appear in
    // u1's results.
    db().updateDailyData(figures("u2", first.addingSeconds(86400.0)), false, false);

    auto logs = db().getDataOfUser("u1", first, first.addingSeconds(20 * 86400.0));
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0]->readCount(), 100);
    EXPECT_EQ(logs[1]->readCount(), 104);
    EXPECT_EQ(logs[2]->readCount(), 120);
    // Equal ends give that day.
    auto one = db().getDataOfUser("u1", first.addingSeconds(4 * 86400.0));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.front()->readCount(), 104);
    EXPECT_TRUE(db().getDataOfUser("u1", first.addingSeconds(86400.0)).empty());
}

TEST_F(UserInfoDBManagerTest, FirstWriteStoresValuesAndLaterWritesSumOrReplace) {
    const fnd::Date day = dayKey(2024, 5, 1);
    UserProfile p = figures("u1", day);
    p.playTime = 12.5;
    p.points = 3;
    p.readCount = 1;
    auto log = db().updateDailyData(p, false, false);
    ASSERT_TRUE(log);
    EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), 12.5);

    // Without replacement the figures add up; absent fields leave their attributes alone.
    UserProfile more = figures("u1", day);
    more.playTime = 0.25;
    more.activeTime = 7;
    EXPECT_EQ(db().updateDailyData(more, false, false), log);
    EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), 12.75);
    EXPECT_DOUBLE_EQ(log->activeTime().value_or(-1), 7);
    EXPECT_EQ(log->points(), 3);

    // With replacement the given figures stand as they are; absent ones still stay.
    UserProfile replacing = figures("u1", day);
    replacing.points = 40;
    replacing.playCount = 2;
    replacing.achievementCount = 5;
    // With both flags true, points becomes 40 instead of 43. The listen time and readCount, which
    // this profile leaves unset, keep their values.
    db().updateDailyData(replacing, true, true);
    EXPECT_EQ(log->points(), 40);
    EXPECT_EQ(log->listenCount(), 2);
    EXPECT_EQ(log->awardCount(), 5);
    EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), 12.75);
    EXPECT_EQ(log->readCount(), 1);
}

// A log an older version filled from a lying reply (INT64_MAX points, 1e308 seconds) takes the
// next recording without wrapping: sums stop at what a lifetime holds.
TEST_F(UserInfoDBManagerTest, SumsStopAtWhatALifetimeHolds) {
    signIn("u1");
    UserProfile lie;
    lie.userId = "u1";
    db().updateGlobalData(lie, false, false);
    auto global = globalLog("u1");
    ASSERT_TRUE(global);
    // Figures set directly past the ceilings. readCount is set one below its ceiling, so adding 5
    // overshoots it.
    global->setPoints(INT64_MAX);
    global->setListenTime(1e308);
    global->setReadCount(kLifetimeUsageCeilings.count - 1);
    global->setActiveTime(-5.0);

    UserProfile more;
    more.userId = "u1";
    more.points = 3;
    more.playTime = 90;
    more.readCount = 5;
    more.activeTime = 10;
    db().updateGlobalData(more, false, false);
    EXPECT_EQ(global->points(), kLifetimeUsageCeilings.points);
    EXPECT_DOUBLE_EQ(global->listenTime().value_or(-1), kLifetimeUsageCeilings.seconds);
    EXPECT_EQ(global->readCount(), kLifetimeUsageCeilings.count);
    // The stored −5 s is treated as nothing before the 10 s is added, so the result is 10 rather
    // than 5.
    EXPECT_DOUBLE_EQ(global->activeTime().value_or(-1), 10);

    // A replacement past the ceiling is held at it too.
    UserProfile replacing;
    replacing.userId = "u1";
    replacing.points = INT64_MAX;
    replacing.playTime = std::numeric_limits<double>::infinity();
    db().updateGlobalData(replacing, true, true);
    EXPECT_EQ(global->points(), kLifetimeUsageCeilings.points);
    // An infinite replacement is not held at the ceiling; it leaves the listen time at 0.
    EXPECT_DOUBLE_EQ(global->listenTime().value_or(-1), 0);
}

// vRP and lastSyncServerDate are set only by a profile that carries them. A later profile without
// them leaves both in place.
TEST_F(UserInfoDBManagerTest, GlobalLogKeepsServiceFiguresOnlyWhenGiven) {
    UserProfile p;
    p.userId = "u1";
    p.vRP = 12.5;
    p.lastSyncServerDate = dayKey(2024, 1, 2);
    auto log = db().updateGlobalData(p, true, true);
    ASSERT_TRUE(log);
    EXPECT_DOUBLE_EQ(log->vRP().value_or(-1), 12.5);

    UserProfile without;
    without.userId = "u1";
    without.points = 4;
    db().updateGlobalData(without, true, true);
    EXPECT_DOUBLE_EQ(log->vRP().value_or(-1), 12.5);
    EXPECT_EQ(log->lastSyncServerDate(), dayKey(2024, 1, 2));

    // A second vRP replaces, never sums.
    UserProfile again;
    again.userId = "u1";
    again.vRP = 3;
    // This is a plain write, yet vRP becomes 3 rather than 15.5, and the user still has just one
    // global log.
    db().updateGlobalData(again, false, false);
    EXPECT_DOUBLE_EQ(log->vRP().value_or(-1), 3);
    EXPECT_EQ(db().getGlobalDataOfUser("u1").size(), 1u);
}

// The global log found once is kept for the next recordings; whatever removes it from the store
// makes the next recording find or make the right one.
TEST_F(UserInfoDBManagerTest, GlobalLogFollowsRollbackDeletionAndNewContext) {
    // Each case changes the context between two recordings of 10 s and then 5 s. If the kept log
    // is still valid, it sums to 15. If it was rolled back or deleted, a new log holds only 5. If
    // the figure was set to 100 after a save, the result is 105, which shows the write went to the
    // same object.
    struct Case {
        const char* name;
        std::function<void(store::Context&, const std::shared_ptr<GlobalUseLog>&)> change;
        double listenTimeAfter; // of the one global log after one more recording of 5 s
    };
    const std::vector<Case> cases = {
        {"nothing", [](store::Context&, const std::shared_ptr<GlobalUseLog>&) {}, 15},
        {"rollback of an unsaved log",
         [](store::Context& c, const std::shared_ptr<GlobalUseLog>&) { c.rollback(); }, 5},
        {"deletion pending",
         [](store::Context& c, const std::shared_ptr<GlobalUseLog>& g) { c.deleteObject(g); }, 5},
        {"deletion saved",
         [](store::Context& c, const std::shared_ptr<GlobalUseLog>& g) {
             c.deleteObject(g);
             ASSERT_TRUE(c.save());
         },
         5},
        {"saved, then figures changed elsewhere",
         [](store::Context& c, const std::shared_ptr<GlobalUseLog>& g) {
             ASSERT_TRUE(c.save());
             g->setListenTime(100.0);
         },
         105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own user, and the save at the end of each loop means the next case's
        // rollback drops only its own unsaved log.
        const std::string user = std::string("user ") + c.name;
        UserProfile p;
        p.userId = user;
        p.playTime = 10;
        auto log = db().updateGlobalData(p, false, false);
        ASSERT_TRUE(log);
        c.change(*context, log);
        p.playTime = 5;
        db().updateGlobalData(p, false, false);
        auto logs = db().getGlobalDataOfUser(user);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_DOUBLE_EQ(logs.front()->listenTime().value_or(-1), c.listenTimeAfter);
        ASSERT_TRUE(db().save());
    }

    // A new context: the log is looked up in it, not taken from the old one.
    UserProfile p;
    p.userId = "user nothing";
    p.playTime = 1;
    auto reopened = store::Context::open(context->path(), vantleModel());
    ASSERT_TRUE(reopened);
    db().setManagedObjectContext(*reopened);
    auto log = db().updateGlobalData(p, false, false);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->context(), reopened->get());
    EXPECT_DOUBLE_EQ(log->listenTime().value_or(-1), 16);
}

TEST_F(UserInfoDBManagerTest, SyncWriteDropsALogFromUnsyncedQueriesAndPlainWriteBringsItBack) {
    const fnd::Date day = dayKey(2024, 5, 1);
    UserProfile p = figures("u1", day);
    p.playTime = 30;

    struct Write {
        bool isSync;
        std::size_t unsyncedAfter;
    };
    // The expected unsynced count after each write in turn: a plain write makes both logs
    // unsynced, and a sync write makes them synced again. The clock moves 10 s before each write
    // so that no two writes share a timestamp.
    const std::vector<Write> writes = {{false, 1}, {true, 0}, {false, 1}, {false, 1}, {true, 0}};
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        clock().advance(10);
        db().updateDailyData(p, writes[i].isSync, writes[i].isSync);
        db().updateGlobalData(p, writes[i].isSync, writes[i].isSync);
        EXPECT_EQ(unsyncedDaily("u1"), writes[i].unsyncedAfter);
        EXPECT_EQ(unsyncedGlobal("u1"), writes[i].unsyncedAfter);
    }
    // The same answers come from the file.
    ASSERT_TRUE(db().save());
    // After the save, a plain daily write makes only the daily log unsynced again. The global log
    // keeps its synced state from the last sync write, and both answers still hold after a second
    // save.
    db().updateDailyData(p, false, false);
    ASSERT_TRUE(db().save());
    EXPECT_EQ(unsyncedDaily("u1"), 1u);
    EXPECT_EQ(unsyncedGlobal("u1"), 0u);
}

TEST_F(UserInfoDBManagerTest, DeviceClockSetBackDoesNotHideNewChanges) {
    const fnd::Date day = dayKey(2024, 5, 1);
    UserProfile p = figures("u1", day);
    p.readTime = 5;
    auto daily = db().updateDailyData(p, true, true);
    auto global = db().updateGlobalData(p, true, true);
    ASSERT_TRUE(daily && global);
    EXPECT_EQ(unsyncedDaily("u1"), 0u);

    // The user sets the device clock back a day and records: lastUpdate is now before lastSync.
    clock().setNow(clock().now().addingSeconds(-86400));
    db().updateDailyData(p, false, false);
    db().updateGlobalData(p, false, false);
    ASSERT_LT(*daily->lastUpdate(), *daily->lastSync());
    EXPECT_EQ(unsyncedDaily("u1"), 1u);
    EXPECT_EQ(unsyncedGlobal("u1"), 1u);
    EXPECT_TRUE(UserInfoDBManager::isUnsynced(*daily));
    ASSERT_TRUE(db().save());
    EXPECT_EQ(unsyncedDaily("u1"), 1u);
}

TEST_F(UserInfoDBManagerTest, UploadMarksOnlyTheChangesItSent) {
    UserProfile p = figures("u1", dayKey(2024, 5, 1));
    p.playTime = 30;
    auto log = db().updateDailyData(p, false, false);
    ASSERT_TRUE(log);

    // The push takes the log's figures and its change mark; a recording lands while it is away.
    const auto sent = UserInfoDBManager::changeMark(*log);
    db().updateDailyData(p, false, false);
    UserInfoDBManager::markSynced(*log, fnd::now(), sent);
    EXPECT_TRUE(log->lastSync());
    EXPECT_EQ(unsyncedDaily("u1"), 1u);

    // The next push covers it; an older mark arriving late lowers nothing.
    UserInfoDBManager::markSynced(*log, fnd::now(), UserInfoDBManager::changeMark(*log));
    EXPECT_EQ(unsyncedDaily("u1"), 0u);
    // Marking synced with the stale mark after the current one leaves the log synced.
    UserInfoDBManager::markSynced(*log, fnd::now(), sent);
    EXPECT_EQ(unsyncedDaily("u1"), 0u);

    // Code that writes a figure directly says so.
    log->setReadCount(9);
    UserInfoDBManager::noteLocalChange(*log);
    EXPECT_EQ(unsyncedDaily("u1"), 1u);
}

// A store the former version wrote: its logs gain synced figures of 0, not known to be such. A log
// it had synced cannot tell what it recorded since, so a pull leaves its figures whole; a log it
// never synced gave the service nothing, and all it holds is added to the service's figures.
TEST_F(UserInfoDBManagerTest, AFormerStoreKnowsTheSyncedFiguresOfLogsNeverSyncedOnly) {
    const std::string file = (home() / "former.sqlite").string();
    {
        // The file is built with the model numbered one below kVantleModelVersion. Both daily logs
        // have change mark 2; only day 1 has lastSync set and a synced mark of 1.
        auto former = buildVantleModel(kVantleModelVersion - 1);
        ASSERT_TRUE(former);
        auto c = store::Context::open(file, *former);
        ASSERT_TRUE(c) << c.error().describe();
        for (int d : {1, 2}) {
            auto log = (*c)->insert<DailyUseLog>();
            ASSERT_TRUE(log);
            (*log)->setUserId("u1");
            (*log)->setDate(dayKey(2024, 5, d));
            (*log)->setListenTime(100.0);
            (*log)->setPoints(3);
            (*log)->setChangeMark(2);
            if (d == 1) {
                (*log)->setLastSync(fnd::now());
                (*log)->setSyncedChangeMark(1);
            }
        }
        ASSERT_TRUE((*c)->save());
    }
    // Opening the file with the current model gives both logs synced figures of 0 and a false
    // hasSyncedFigures.
    auto c = store::Context::open(file, vantleModel());
    ASSERT_TRUE(c) << c.error().describe();
    UserInfoDBManager former;
    former.setManagedObjectContext(*c);
    struct Row {
        const char* name;
        int day;
        bool known;
        double listenTime; // after the pull
        std::int64_t points;
    };
    for (const Row& row : {Row{"synced by the former version", 1, false, 100, 3},
                           Row{"never synced", 2, true, 40 + 100, 1 + 3}}) {
        SCOPED_TRACE(row.name);
        auto logs = former.getDataOfUser("u1", dayKey(2024, 5, row.day));
        ASSERT_EQ(logs.size(), 1u);
        auto& log = *logs.front();
        EXPECT_FALSE(log.hasSyncedFigures());
        EXPECT_EQ(log.syncedListenTime(), 0.0);
        EXPECT_EQ(log.syncedPoints(), 0);
        EXPECT_EQ(UserInfoDBManager::syncedFiguresOf(log).has_value(), row.known);
        UserProfile service;
        service.playTime = 40;
        service.points = 1;
        EXPECT_EQ(UserInfoDBManager::addLocalChangesToServiceFigures(service, log), row.known);
        EXPECT_DOUBLE_EQ(log.listenTime().value_or(-1), row.listenTime);
        EXPECT_EQ(log.points(), row.points);
        EXPECT_TRUE(UserInfoDBManager::isUnsynced(log));
        if (row.known) {
            EXPECT_EQ(log.syncedListenTime(), 40.0);
            EXPECT_EQ(log.syncedPoints(), 1);
        }
    }
}

TEST_F(UserInfoDBManagerTest, UnsyncedQueriesKeepUsersApart) {
    const fnd::Date day = dayKey(2024, 5, 1);
    // Three owners: u1, u2 and no user at all.
    for (std::optional<std::string> user :
         {std::optional<std::string>("u1"), std::optional<std::string>("u2"), std::optional<std::string>()}) {
        UserProfile p = figures(user, day);
        p.playTime = 1;
        db().updateDailyData(p, false, false);
        db().updateGlobalData(p, false, false);
    }
    UserProfile other = figures("u1", day.addingSeconds(86400));
    db().updateDailyData(other, false, false);

    struct Case {
        std::optional<std::string> user;
        std::size_t daily;
        std::size_t global;
    };
    // u1 has two daily logs because of the extra day after. Asking with no user returns only the
    // logs written with no user, not everyone's. u3 has none.
    for (const Case& c : {Case{"u1", 2, 1}, Case{"u2", 1, 1}, Case{std::nullopt, 1, 1}, Case{"u3", 0, 0}}) {
        SCOPED_TRACE(c.user.value_or("(none)"));
        auto daily = db().getUnsyncedDailyDataOfUser(c.user);
        EXPECT_EQ(daily.size(), c.daily);
        for (const auto& log : daily)
            EXPECT_EQ(log->userId(), c.user);
        EXPECT_EQ(db().getUnsyncedGlobalDataOfUser(c.user).size(), c.global);
    }
}

// d1 and d2 get plain writes of 100 s; then d1 and d3 get sync writes of 7 s. d1 is replaced to 7,
// not 107; d3 is created with 7; d2 keeps 100 and is the only unsynced log left.
TEST_F(UserInfoDBManagerTest, SyncReplacesKnownDaysCreatesNewOnesAndLeavesOthers) {
    const fnd::Date d1 = dayKey(2024, 5, 1), d2 = dayKey(2024, 5, 2), d3 = dayKey(2024, 5, 3);
    for (fnd::Date d : {d1, d2}) {
        UserProfile p = figures("u1", d);
        p.playTime = 100;
        db().updateDailyData(p, false, false);
    }
    for (fnd::Date d : {d1, d3}) {
        UserProfile p = figures("u1", d);
        p.playTime = 7;
        db().updateDailyData(p, true, true);
    }
    auto logs = db().getDataOfUser("u1", d1, d3);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_DOUBLE_EQ(logs[0]->listenTime().value_or(-1), 7);
    EXPECT_DOUBLE_EQ(logs[1]->listenTime().value_or(-1), 100);
    EXPECT_DOUBLE_EQ(logs[2]->listenTime().value_or(-1), 7);
    EXPECT_EQ(unsyncedDaily("u1"), 1u);
}

TEST_F(UserInfoDBManagerTest, NothingHappensWithoutContextOrKey) {
    // A manager with no context gives null from both writes, empty or 0 from reads, and true from
    // save.
    UserInfoDBManager none;
    UserProfile p = figures("u1", dayKey(2024, 5, 1));
    EXPECT_FALSE(none.updateDailyData(p, false, false));
    EXPECT_FALSE(none.updateGlobalData(p, false, false));
    EXPECT_TRUE(none.getDataOfUser("u1", dayKey(2024, 5, 1)).empty());
    EXPECT_EQ(none.getWordCountOfUser("u1"), 0u);
    EXPECT_TRUE(none.save());

    // A profile with no date cannot key a daily log, so the write returns null.
    UserProfile noDay;
    noDay.userId = "u1";
    EXPECT_FALSE(db().updateDailyData(noDay, false, false));
    // Null log and profile do nothing, and the context stays free of changes.
    UserInfoDBManager::applyProfile(nullptr, nullptr, false, false);
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(UserInfoDBManagerTest, WordCountIsPerUser) {
    // Four word rows, three for u1. Asking with no user counts 0 rather than every row.
    for (const char* user : {"u1", "u1", "u2", "u1"}) {
        auto w = context->insert<Words>();
        ASSERT_TRUE(w);
        (*w)->setUserId(std::string(user));
        (*w)->setWord(std::string("word"));
    }
    EXPECT_EQ(db().getWordCountOfUser("u1"), 3u);
    EXPECT_EQ(db().getWordCountOfUser("u2"), 1u);
    EXPECT_EQ(db().getWordCountOfUser(std::nullopt), 0u);
}

TEST_F(UserInfoDBManagerTest, LookUpsUseTheUserAndDateIndex) {
    // The query plan of each request must name an index and contain no full scan. The three
    // requests are: one day of one user, one user's dates between two days sorted by date, and one
    // user's global log.
    ASSERT_TRUE(db().save());
    const std::vector<FetchRequest> requests = {
        FetchRequest(DailyUseLog::kEntityName)
            .where(Key("userId") == "u1" && Key("date") == dayKey(2024, 5, 1)),
        FetchRequest(DailyUseLog::kEntityName)
            .where(Key("userId") == "u1" && Key("date").between(dayKey(2024, 5, 1), dayKey(2024, 5, 21)))
            .sortBy("date"),
        FetchRequest(GlobalUseLog::kEntityName).where(Key("userId") == "u1"),
    };
    for (const auto& r : requests) {
        auto plan = context->queryPlan(r);
        ASSERT_TRUE(plan);
        EXPECT_NE(plan->find("INDEX"), std::string::npos) << *plan;
        EXPECT_EQ(plan->find("SCAN"), std::string::npos) << *plan;
    }
}

} // namespace
