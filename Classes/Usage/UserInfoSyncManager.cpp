/*
 * Exchanges the user's use logs with the service through two paths that run the same way: a start
 * method on the main thread, a network call on a background job, and a main-thread end handler. A
 * push (startPush, pushEnded) reads the unsynced global and day logs, notes each log's change mark
 * and figures in m_sentLogs, and marks those logs synced only after the service returns a date. A
 * pull (syncFromServer, pullEnded) is dropped by mayPredateAPush when a push could have landed
 * after it, and otherwise applyPull lays the figures over the store. Both handlers compare the
 * generation they captured with m_generation, so userDataCleared() voids every answer still out.
 */
#include "Classes/Usage/UserInfoSyncManager.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Usage/UserInfoDBManager.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"

#include <cmath>
#include <utility>

namespace {

// Day keys are midnight GMT of the local date, so the date is written and read in GMT.
const fnd::DateFormatter& dayFormatter() {
    static const fnd::DateFormatter formatter("yyyy-MM-dd", "en_US_POSIX", fnd::TimeZone::gmt());
    return formatter;
}

// A log the store still holds (a reset may have deleted it while the request was out).
bool alive(const UseLog& log) {
    return !log.isInert() && !log.isDeleted();
}

} // namespace

std::shared_ptr<UserInfoSyncManager> UserInfoSyncManager::create() {
    return std::shared_ptr<UserInfoSyncManager>(new UserInfoSyncManager());
}

fnd::Json UserInfoSyncManager::useLogRecord(const UseLog& log, const std::optional<fnd::Date>& dayKey) {
    // Absent figures go out as 0, so every record carries all seven keys.
    fnd::Json record = {
        {"active_time", log.activeTime().value_or(0)}, {"listen_count", log.listenCount().value_or(0)},
        {"listen_time", log.listenTime().value_or(0)}, {"read_count", log.readCount().value_or(0)},
        {"read_time", log.readTime().value_or(0)},     {"points", log.points().value_or(0)},
        {"award_count", log.awardCount().value_or(0)},
    };
    // The global log is passed no key, so its record has no "day".
    if (dayKey) record["day"] = dayFormatter().string(*dayKey);
    return record;
}

std::optional<UserProfile> UserInfoSyncManager::profileFromRecord(const fnd::Json& record, bool needDay) {
    if (!record.is_object()) return std::nullopt;
    UserProfile p;
    if (needDay) {
        auto day = fnd::jsonString(record, "day");
        if (!day) return std::nullopt;
        // A day string that does not parse drops the whole record, not just its date.
        p.date = dayFormatter().date(*day);
        if (!p.date) return std::nullopt;
    }
    // Figures must be finite, not negative and within what a day (a day record) or a lifetime (the
    // global record) can hold; anything else is treated as not sent.
    const UsageCeilings& most = needDay ? kDayUsageCeilings : kLifetimeUsageCeilings;
    auto real = [&](const char* key) -> std::optional<double> {
        auto v = fnd::jsonNumber(record, key);
        // Out-of-range values become absent rather than clamped; NaN and infinity fail isfinite
        // and are dropped too.
        if (v && (!std::isfinite(*v) || *v < 0 || *v > most.seconds)) return std::nullopt;
        return v;
    };
    // Each count and the points have their own ceiling from the same table, chosen by needDay.
    auto integer = [&](const char* key, std::int64_t ceiling) -> std::optional<std::int64_t> {
        auto v = fnd::jsonInteger(record, key);
        if (v && (*v < 0 || *v > ceiling)) return std::nullopt;
        return v;
    };
    p.activeTime = real("active_time");
    p.playTime = real("listen_time");
    p.playCount = integer("listen_count", most.count);
    p.readTime = real("read_time");
    p.readCount = integer("read_count", most.count);
    p.points = integer("points", most.points);
    p.achievementCount = integer("award_count", most.count);
    return p;
}

bool UserInfoSyncManager::isSynced(const std::optional<std::string>& userId) const {
    // An empty outer optional means no pull has succeeded; comparing the inner value makes a pull
    // for another account count as not synced.
    return m_syncedUser && *m_syncedUser == userId;
}

void UserInfoSyncManager::userDataCleared() {
    m_syncedUser.reset();
    ++m_generation;
    // Any push owed before the end is forgotten along with the logs it would have sent.
    m_owedPush.reset();
    // The logs of a push in flight may be gone; its result will be dropped anyway.
    m_sentLogs.clear();
}

// --- push ---

void UserInfoSyncManager::syncToServer(const std::optional<std::string>& userId,
                                       const std::optional<std::string>& alias) {
    // Only one push at a time; a call while one is out is dropped, not kept as owed.
    if (m_syncingToServer) return;
    // The interval applies only to the same user: after a push succeeds at monotonic 100, the same
    // user's call at 130 is dropped (30 < 60), one at 161 goes, and another user's goes at once.
    if (m_lastPushMonotonic && m_lastPushUser == userId &&
        fnd::clock().monotonic() - *m_lastPushMonotonic < kPushInterval)
        return;
    startPush(userId, alias);
}

void UserInfoSyncManager::syncToServerBeforeEnd(const std::optional<std::string>& userId,
                                                const std::optional<std::string>& alias) {
    if (m_syncingToServer) {
        // Only the latest request is kept; an earlier owed one is replaced.
        m_owedPush = PushRequest{userId, alias};
        return;
    }
    startPush(userId, alias);
}

void UserInfoSyncManager::startPush(const std::optional<std::string>& userId,
                                    const std::optional<std::string>& alias) {
    // Without a user or a store no request is made; the delegate hears a failure.
    if (!userId || !m_userInfoDB) {
        reportPush(false);
        return;
    }
    m_syncingToServer = true;
    auto globals = m_userInfoDB->getUnsyncedGlobalDataOfUser(userId);
    // Success without a request, and the day logs are not even looked up.
    if (globals.empty()) {
        // Every recording changes the global log too, so unsynced days wait for it.
        reportPush(true);
        return;
    }
    auto days = m_userInfoDB->getUnsyncedDailyDataOfUser(userId);

    m_sentLogs.clear();
    // Only the first global log goes out, and it is put first in m_sentLogs, as pushEnded needs.
    const auto& global = globals.front();
    fnd::Json body;
    body["global_use_log"] = useLogRecord(*global, std::nullopt);
    if (alias) body["global_use_log"]["alias"] = *alias;
    // The mark is read now; pushEnded marks the log synced with this mark, so a change recorded
    // while the request is out keeps it unsynced.
    m_sentLogs.push_back(
        {global, UserInfoDBManager::changeMark(*global), UserInfoDBManager::figuresOf(*global)});
    if (!days.empty()) {
        fnd::Json list = fnd::Json::array();
        for (const auto& day : days) {
            list.push_back(useLogRecord(*day, day->date()));
            m_sentLogs.push_back(
                {day, UserInfoDBManager::changeMark(*day), UserInfoDBManager::figuresOf(*day)});
        }
        body["daily_use_logs"] = std::move(list);
    }

    // A manager gone by the time the answer comes back drops it through the weak pointer; the
    // captured generation lets a reset made meanwhile drop it too.
    std::weak_ptr<UserInfoSyncManager> weak = weak_from_this();
    const std::uint64_t generation = m_generation;
    fnd::runInBackground(
        [weak, generation, body = std::move(body)] {
            auto reply = VantleAPI::sharedAPI().postUseLogs(body);
            // No reply and a reply without a server date both end as no date, which pushEnded
            // treats as a failure.
            std::optional<fnd::Date> date = reply ? *reply : std::nullopt;
            fnd::RunLoop::main().post(
                [weak, generation, date] {
                    if (auto self = weak.lock()) self->pushEnded(generation, date);
                },
                true);
        },
        "use log push");
}

void UserInfoSyncManager::pushEnded(std::uint64_t generation, const std::optional<fnd::Date>& serverDate) {
    // Even a push that failed here may have reached the service.
    ++m_pushesEnded;
    if (generation != m_generation || !serverDate || !m_userInfoDB) {
        reportPush(false);
        return;
    }
    const fnd::Date now = fnd::now();
    bool first = true;
    for (const auto& sent : m_sentLogs) {
        if (!alive(*sent.log)) continue;
        // The server date goes only to the first live entry, and only when it is the global log;
        // if the global was deleted, the first live day log is not a GlobalUseLog and no date is
        // stored.
        if (first)
            if (auto* global = dynamic_cast<GlobalUseLog*>(sent.log.get()))
                global->setLastSyncServerDate(*serverDate);
        first = false;
        UserInfoDBManager::markSynced(*sent.log, now, sent.changeMark);
        // The service stores a pushed log's figures over its own.
        UserInfoDBManager::keepSyncedFigures(*sent.log, sent.figures);
    }
    // A failed save keeps the marks in the context for the next save.
    fnd::logIfFailed("saving the marks of the pushed usage logs", m_userInfoDB->save());
    // The throttle's user comes from the sent global log.
    m_lastPushUser = m_sentLogs.empty() ? std::nullopt : m_sentLogs.front().log->userId();
    reportPush(true);
    // The interval runs from here; an owed push that reportPush started above is not held back,
    // since startPush skips the throttle.
    m_lastPushMonotonic = fnd::clock().monotonic();
}

void UserInfoSyncManager::reportPush(bool ok) {
    // Cleared before the delegate runs, so a delegate that asks for a push from its callback can
    // start one; the owed push then waits for that one to end.
    m_syncingToServer = false;
    m_sentLogs.clear();
    if (auto delegate = m_delegate.lock()) {
        if (ok)
            delegate->syncToServerFinished();
        else
            delegate->syncToServerFailed();
    }
    // Still within the ended push's background job (its result is handled while it waits), so
    // whoever waits for the end's work waits for the owed push as well.
    if (m_owedPush && !m_syncingToServer) {
        // Taken out before startPush so it runs once, even when startPush ends at once and comes
        // back into reportPush.
        const PushRequest owed = *std::exchange(m_owedPush, std::nullopt);
        startPush(owed.userId, owed.alias);
    }
}

// --- pull ---

void UserInfoSyncManager::syncFromServer(const std::optional<std::string>& userId, bool forceRefresh) {
    // An already synced user without force returns without telling the delegate; so does a second
    // pull while one is out.
    if (isSynced(userId) && !forceRefresh) return;
    if (m_syncingFromServer) return;
    if (!userId || !m_userInfoDB) {
        reportPull(false);
        return;
    }
    m_syncingFromServer = true;
    // The number of ended pushes now, compared in mayPredateAPush.
    m_pushesEndedAtPull = m_pushesEnded;
    std::weak_ptr<UserInfoSyncManager> weak = weak_from_this();
    const std::uint64_t generation = m_generation;
    fnd::runInBackground(
        [weak, generation, userId] {
            auto reply = VantleAPI::sharedAPI().getUseLogsAndReturnError();
            std::optional<fnd::Json> json;
            // A reply that is not an object counts as none and ends as a failed pull.
            if (reply && reply->is_object()) json = std::move(*reply);
            fnd::RunLoop::main().post(
                [weak, generation, userId, json = std::move(json)] {
                    if (auto self = weak.lock()) self->pullEnded(generation, userId, json);
                },
                true);
        },
        "use log pull");
}

void UserInfoSyncManager::pullEnded(std::uint64_t generation, const std::optional<std::string>& userId,
                                    const std::optional<fnd::Json>& reply) {
    if (generation != m_generation || !reply || !m_userInfoDB) {
        reportPull(false);
        return;
    }
    if (mayPredateAPush(userId, *reply)) {
        // Dropped as a failed pull: the next one asks again.
        reportPull(false);
        return;
    }
    applyPull(userId, *reply);
    fnd::logIfFailed("saving the pulled usage logs (kept for the next save)", m_userInfoDB->save());
    // The user counts as synced only after the figures are applied.
    m_syncedUser = userId;
    reportPull(true);
}

bool UserInfoSyncManager::mayPredateAPush(const std::optional<std::string>& userId,
                                          const fnd::Json& reply) const {
    // A push in flight at the answer, or any push ended since the pull began, drops the reply.
    if (m_syncingToServer || m_pushesEnded != m_pushesEndedAtPull) return true;
    auto text = fnd::jsonString(reply, "last_sync");
    auto date = text ? fnd::parseServerDate(*text) : std::nullopt;
    // A missing or unreadable "last_sync" keeps the reply.
    if (!date) return false;
    auto global = m_userInfoDB->getGlobalDataOfUser(userId);
    if (global.empty()) return false;
    auto known = global.front()->lastSyncServerDate();
    // Only a strictly older date drops the reply; an equal one is applied.
    return known && *date < *known;
}

void UserInfoSyncManager::applyPull(const std::optional<std::string>& userId, const fnd::Json& reply) {
    std::optional<fnd::Date> lastSync;
    if (auto text = fnd::jsonString(reply, "last_sync")) lastSync = fnd::parseServerDate(*text);
    std::optional<double> vRP = fnd::jsonNumber(reply, "vRP");
    // Outside 0 to the lifetime points ceiling the value is ignored; NaN fails both comparisons
    // and is ignored too.
    if (vRP && !(*vRP >= 0 && *vRP <= double(kLifetimeUsageCeilings.points))) vRP.reset();

    const fnd::Json* global = fnd::jsonMember(reply, "global_use_log");
    // An empty global object leaves the local global log as it is.
    if (global && global->is_object() && !global->empty()) {
        if (auto profile = profileFromRecord(*global, false)) {
            profile->userId = userId;
            profile->lastSyncServerDate = lastSync;
            if (vRP && std::isfinite(*vRP)) profile->vRP = vRP;
            auto local = m_userInfoDB->getGlobalDataOfUser(userId);
            // A global log with changes not yet pushed is merged instead of overwritten; otherwise
            // the service's figures replace the local ones.
            if (!local.empty() && UserInfoDBManager::isUnsynced(*local.front())) {
                // What this device recorded since the last synchronisation is added to the
                // service's figures, and the sum goes out with the next push. The service's own
                // figures are still worth keeping.
                auto& log = *local.front();
                UserInfoDBManager::addLocalChangesToServiceFigures(*profile, log);
                // Only values the reply supplied are written to the log.
                if (profile->lastSyncServerDate) log.setLastSyncServerDate(profile->lastSyncServerDate);
                if (profile->vRP) log.setVRP(profile->vRP);
            } else {
                m_userInfoDB->updateGlobalData(*profile, true, true);
            }
        }
    }

    const fnd::Json* days = fnd::jsonMember(reply, "daily_use_logs");
    if (!days || !days->is_array()) return;
    for (const auto& record : *days) {
        auto profile = profileFromRecord(record, true);
        if (!profile) continue; // a day that does not parse is skipped, the others still count
        profile->userId = userId;
        auto local = m_userInfoDB->getDataOfUser(userId, *profile->date);
        if (!local.empty() && UserInfoDBManager::isUnsynced(*local.front())) {
            UserInfoDBManager::addLocalChangesToServiceFigures(*profile, *local.front());
            continue;
        }
        m_userInfoDB->updateDailyData(*profile, true, true);
    }
}

void UserInfoSyncManager::reportPull(bool ok) {
    // A failed pull clears the synced user, so the next pull runs even without force.
    if (!ok) m_syncedUser.reset();
    m_syncingFromServer = false;
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    if (ok)
        delegate->syncFromServerFinished();
    else
        delegate->syncFromServerFailed();
}
