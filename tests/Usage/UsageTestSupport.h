// Fixture for the usage tests: a fresh process state (manual clock, temporary app home), a fresh
// time counter and usage helper, a signed-out account, and a real object store in the app home
// handed to the use-log store. The device time zone is set per test with setZone().
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Records what the helper asks of the synchronisation.
class RecordingSync : public UserInfoSyncService {
public:
    struct Push {
        std::optional<std::string> userId;
        std::optional<std::string> alias;
        bool beforeEnd = false;
    };
    struct Pull {
        std::optional<std::string> userId;
        bool force = false;
    };
    void setUserInfoDB(UserInfoDBManager* store) override { db = store; }
    void setDelegate(std::weak_ptr<UserInfoSyncDelegate> d) override { delegate = std::move(d); }
    void syncToServer(const std::optional<std::string>& userId,
                      const std::optional<std::string>& alias) override {
        pushes.push_back({userId, alias});
    }
    void syncToServerBeforeEnd(const std::optional<std::string>& userId,
                               const std::optional<std::string>& alias) override {
        pushes.push_back({userId, alias, true});
    }
    void syncFromServer(const std::optional<std::string>& userId, bool forceRefresh) override {
        pulls.push_back({userId, forceRefresh});
    }
    void userDataCleared() override { ++cleared; }

    UserInfoDBManager* db = nullptr;
    std::weak_ptr<UserInfoSyncDelegate> delegate;
    std::vector<Push> pushes;
    std::vector<Pull> pulls;
    int cleared = 0;
};

// A Game Center that lets the player in (unless told not to) and records what is reported.
class FakePlayerService : public GameCenterPlayerService {
public:
    bool authenticate() override {
        ++authentications;
        return authenticates;
    }
    std::optional<std::map<std::string, int>> loadAchievements() override { return loaded; }
    bool reportAchievement(const std::string& identifier, int percent) override {
        reports.emplace_back(identifier, percent);
        return true;
    }
    bool reportScore(long long value, const std::string&) override {
        scores.push_back(value);
        return true;
    }
    std::optional<std::string> alias() const override { return "Player1"; }
    std::optional<std::string> playerId() const override { return "G:1"; }

    bool authenticates = true;
    int authentications = 0;
    std::map<std::string, int> loaded;
    std::vector<std::pair<std::string, int>> reports;
    std::vector<long long> scores;
};

class UsageTest : public testing_support::AppTest {
protected:
    UsageTest() {
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        AppUserAuthentication::resetForTesting();
        TimeCounter::resetForTesting();
        UserInfoHelper::resetForTesting();
        auto c = store::Context::open((home() / kVantleStoreFileName).string(), vantleModel());
        EXPECT_TRUE(c) << (c ? "" : c.error().describe());
        if (c) context = *c;
        helper().userInfoDB().setManagedObjectContext(context);
        sync = std::make_shared<RecordingSync>();
        helper().setUserInfoSync(sync);
    }
    ~UsageTest() override {
        UserInfoHelper::resetForTesting();
        AppUserAuthentication::resetForTesting();
        ui::Application::shared().reset();
        context.reset();
    }

    static UserInfoHelper& helper() { return UserInfoHelper::sharedHelper(); }
    // A helper whose Game Center switch is on, with the same store and synchronisation.
    void switchGameCenterOn(std::shared_ptr<GameCenterPlayerService> service) {
        UserInfoHelper::resetForTesting(true, std::move(service));
        helper().userInfoDB().setManagedObjectContext(context);
        helper().setUserInfoSync(sync);
    }
    static TimeCounter& counter() { return TimeCounter::sharedCounter(); }
    UserInfoDBManager& db() { return helper().userInfoDB(); }

    static void setZone(const std::string& zone) { fnd::TimeZone::setDeviceOverride(zone); }
    static void signIn(const std::string& userId = "u1", const std::string& nickname = "Aki") {
        AppUserAuthentication::saveUserId(userId, "token-" + userId, "aki@example.com", nickname,
                                          std::nullopt);
    }
    // The moment of a local wall time in the device zone.
    static fnd::Date localTime(int y, int mo, int d, int h, int mi, int s = 0) {
        fnd::DateComponents c;
        c.year = y, c.month = mo, c.day = d, c.hour = h, c.minute = mi, c.second = s;
        return fnd::Calendar(fnd::TimeZone::device()).date(c).value();
    }
    // Midnight GMT of a calendar date: a day key.
    static fnd::Date dayKey(int y, int mo, int d) {
        fnd::DateComponents c;
        c.year = y, c.month = mo, c.day = d;
        return fnd::Calendar(fnd::TimeZone::gmt()).date(c).value();
    }
    // A stretch of listening of `seconds` on the in-app clock.
    void listen(double seconds) {
        helper().startTimerForPlayer();
        advance(seconds);
        helper().stopTimerForPlayer();
    }
    std::shared_ptr<DailyUseLog> dayLog(const std::optional<std::string>& userId, fnd::Date key) {
        auto logs = db().getDataOfUser(userId, key);
        return logs.empty() ? nullptr : logs.front();
    }
    std::shared_ptr<GlobalUseLog> globalLog(const std::optional<std::string>& userId) {
        auto logs = db().getGlobalDataOfUser(userId);
        return logs.empty() ? nullptr : logs.front();
    }

    std::shared_ptr<store::Context> context;
    std::shared_ptr<RecordingSync> sync;
};
