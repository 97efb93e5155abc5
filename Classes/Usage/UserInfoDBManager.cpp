/*
 * Keeps the day and global use logs of each user in the object-store context. update...Data finds
 * or inserts a log and merges a UserProfile into it through applyProfile, which walks the seven
 * figures listed once in forEachFigure. Every local write raises the log's change counter, and
 * synchronisation compares that counter with the synced mark. The figures the service last held
 * are kept per figure, so local gains can be added back on top of a pull. Global logs are cached
 * per user and checked for liveness before reuse. The queries return empty lists when there is no
 * context or a fetch fails.
 */
#include "Classes/Usage/UserInfoDBManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Store/Context.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

using store::FetchRequest;
using store::Key;
using store::Predicate;

namespace {

// Logs recorded without an account have no userId; they are theirs, not everybody's.
Predicate userIs(const std::optional<std::string>& userId) {
    return userId ? Key("userId") == *userId : Key("userId").isNull();
}

Predicate unsynced() {
    // The store-side form of isUnsynced, so the store filters the rows: never synced, or the
    // change counter has moved past the synced mark.
    return Key("lastSync").isNull() || Key("changeMark") > Key("syncedChangeMark");
}

template <typename T>
std::vector<std::shared_ptr<T>> fetchOrNone(store::Context* ctx, const FetchRequest& request) {
    // With no context the result is an empty list rather than a failure, so callers treat it like
    // "no logs".
    if (!ctx) return {};
    auto r = ctx->fetch<T>(request);
    // A failed fetch reads as "no log"; the caller may then create one.
    return r ? std::move(*r) : std::vector<std::shared_ptr<T>>{};
}

// Figures are kept within what a lifetime can hold, and sums stop there instead of wrapping: a
// figure stored out of range (by a version that took any figure from the service) comes back into
// it with the next write.
std::int64_t bounded(std::int64_t value, std::int64_t ceiling) {
    // Negative figures become 0 and figures above the ceiling become the ceiling. With a ceiling
    // of 1000, -5 gives 0 and 1200 gives 1000.
    return std::clamp<std::int64_t>(value, 0, ceiling);
}
double bounded(double value, double ceiling) {
    // NaN and infinities read as 0; std::clamp alone would pass a NaN through unchanged.
    return std::isfinite(value) ? std::clamp(value, 0.0, ceiling) : 0.0;
}
std::int64_t sum(std::optional<std::int64_t> stored, std::int64_t add, std::int64_t ceiling) {
    const std::int64_t from = bounded(stored.value_or(0), ceiling);
    // Comparing `add` with the room left (ceiling - from) avoids computing from + add, which could
    // overflow. Ceiling 1000, stored 990, add 20: 20 >= 10, so the result is 1000.
    if (add >= 0) return add >= ceiling - from ? ceiling : from + add;
    // A negative `add` is first limited to -ceiling so the addition cannot underflow, then
    // clamped. Stored 5, add -8 gives 0.
    return bounded(from + std::max(add, -ceiling), ceiling);
}
double sum(std::optional<double> stored, double add, double ceiling) {
    // Doubles are clamped after adding. An infinite or NaN `add` makes the sum non-finite, and
    // bounded turns that into 0.
    return bounded(bounded(stored.value_or(0), ceiling) + add, ceiling);
}

// One figure of a use log: where a profile carries it, where the log keeps it and its synced value,
// and what a lifetime can hold of it (sums are taken in the attribute's own type: integers exact,
// times in double precision).
template <typename T> struct Figure {
    std::optional<T> UserProfile::*profile;
    std::optional<T> (UseLog::*value)() const;
    void (UseLog::*setValue)(const std::optional<T>&);
    std::optional<T> (UseLog::*synced)() const;
    void (UseLog::*setSynced)(const std::optional<T>&);
    // One bound for both the log's value and its synced value of this figure.
    T ceiling;
};

template <typename Fn> void forEachFigure(Fn&& fn) {
    // The ceilings come in three kinds: points, counts and seconds.
    const UsageCeilings& most = kLifetimeUsageCeilings;
    // The tables are built on the first call. There are four integer figures and then three times,
    // seven in all. The order here is the order in which every caller visits the figures.
    static const Figure<std::int64_t> counts[] = {
        {&UserProfile::points, &UseLog::points, &UseLog::setPoints, &UseLog::syncedPoints,
         &UseLog::setSyncedPoints, most.points},
        {&UserProfile::playCount, &UseLog::listenCount, &UseLog::setListenCount, &UseLog::syncedListenCount,
         &UseLog::setSyncedListenCount, most.count},
        {&UserProfile::readCount, &UseLog::readCount, &UseLog::setReadCount, &UseLog::syncedReadCount,
         &UseLog::setSyncedReadCount, most.count},
        {&UserProfile::achievementCount, &UseLog::awardCount, &UseLog::setAwardCount,
         &UseLog::syncedAwardCount, &UseLog::setSyncedAwardCount, most.count},
    };
    static const Figure<double> times[] = {
        {&UserProfile::activeTime, &UseLog::activeTime, &UseLog::setActiveTime, &UseLog::syncedActiveTime,
         &UseLog::setSyncedActiveTime, most.seconds},
        {&UserProfile::playTime, &UseLog::listenTime, &UseLog::setListenTime, &UseLog::syncedListenTime,
         &UseLog::setSyncedListenTime, most.seconds},
        {&UserProfile::readTime, &UseLog::readTime, &UseLog::setReadTime, &UseLog::syncedReadTime,
         &UseLog::setSyncedReadTime, most.seconds},
    };
    // `fn` is called with Figure<std::int64_t> and then with Figure<double>, so callers pass a
    // generic lambda and take T from the figure.
    for (const auto& figure : counts)
        fn(figure);
    for (const auto& figure : times)
        fn(figure);
}

} // namespace

void UserInfoDBManager::setManagedObjectContext(std::shared_ptr<store::Context> context) {
    m_managedObjectContext = std::move(context);
    // Cached global logs belong to the previous context. Clearing the cache makes the next look-up
    // fetch from the new one.
    m_globalLogs.clear();
}

std::int64_t UserInfoDBManager::changeMark(const UseLog& log) {
    // A log never changed reads 0.
    return log.changeMark().value_or(0);
}

bool UserInfoDBManager::isUnsynced(const UseLog& log) {
    // A missing synced mark reads 0, so a synced log with no mark becomes unsynced after its first
    // change.
    return !log.lastSync() || changeMark(log) > log.syncedChangeMark().value_or(0);
}

void UserInfoDBManager::markSynced(UseLog& log, fnd::Date at, std::int64_t sentChangeMark) {
    log.setLastSync(at);
    // Never lower the mark: a later synchronisation may already have covered more.
    if (sentChangeMark > log.syncedChangeMark().value_or(0)) log.setSyncedChangeMark(sentChangeMark);
}

void UserInfoDBManager::noteLocalChange(UseLog& log) {
    log.setLastUpdate(fnd::now());
    // The counter only grows. Example: an upload sends mark 3 and two changes land while it is
    // under way. Once markSynced records 3, the counter is 5, which is above 3, so the log stays
    // unsynced.
    log.setChangeMark(changeMark(log) + 1);
}

void UserInfoDBManager::applyProfile(const UserProfile* profile, UseLog* log, bool replacement, bool isSync) {
    if (!profile || !log) return;
    forEachFigure([&](const auto& figure) {
        const auto& value = profile->*figure.profile;
        // A figure the profile leaves unset is not touched; a profile carrying only readTime
        // changes only readTime.
        if (!value) return;
        (log->*figure.setValue)(replacement ? bounded(*value, figure.ceiling)
                                            : sum((log->*figure.value)(), *value, figure.ceiling));
    });

    // This is counted even when the profile set no figure, so any applied profile marks the log as
    // changed.
    noteLocalChange(*log);
    if (isSync) {
        // What the service just sent is what it has: the log is synced up to this change.
        log->setLastSync(fnd::now());
        // The synced mark equals the counter just raised, so isUnsynced reads false until the next
        // local change.
        log->setSyncedChangeMark(changeMark(*log));
        // The log's current figures become the synced baseline. A later
        // addLocalChangesToServiceFigures measures local gains from this point.
        keepSyncedFigures(*log, figuresOf(*log));
    }
}

UserProfile UserInfoDBManager::figuresOf(const UseLog& log) {
    UserProfile figures;
    // Unset figures read 0, so every figure of the result is set.
    forEachFigure([&](const auto& figure) { figures.*figure.profile = (log.*figure.value)().value_or(0); });
    return figures;
}

std::optional<UserProfile> UserInfoDBManager::syncedFiguresOf(const UseLog& log) {
    // A log never synced has given the service nothing: its synced figures are their defaults, 0.
    if (log.hasSyncedFigures() != true && log.lastSync()) return std::nullopt;
    UserProfile figures;
    forEachFigure([&](const auto& figure) { figures.*figure.profile = (log.*figure.synced)().value_or(0); });
    return figures;
}

void UserInfoDBManager::keepSyncedFigures(UseLog& log, const UserProfile& figures) {
    forEachFigure([&](const auto& figure) {
        // Figures left unset in `figures` keep their earlier synced value; the flag below is set
        // anyway.
        if (const auto& value = figures.*figure.profile)
            (log.*figure.setSynced)(bounded(*value, figure.ceiling));
    });
    log.setHasSyncedFigures(true);
}

bool UserInfoDBManager::addLocalChangesToServiceFigures(const UserProfile& service, UseLog& log) {
    const auto synced = syncedFiguresOf(log);
    // Without the baseline the local gain cannot be measured, so the log is left exactly as it
    // was.
    if (!synced) return false;
    forEachFigure([&](const auto& figure) {
        const auto& theirs = service.*figure.profile;
        if (!theirs) return;
        using T = std::decay_t<decltype(*theirs)>;
        // The local value is bounded first, so an out-of-range stored figure cannot inflate the
        // gain.
        const T mine = bounded((log.*figure.value)().value_or(0), figure.ceiling);
        // Example: synced 100, local 130, service 150. The gain is 30, so the value becomes 180
        // and the synced figure 150. A local figure below the synced one gives a gain of 0, never
        // a negative one.
        const T since = std::max<T>(0, mine - ((*synced).*figure.profile).value_or(0));
        (log.*figure.setValue)(sum(theirs, since, figure.ceiling));
        (log.*figure.setSynced)(bounded(*theirs, figure.ceiling));
    });
    log.setHasSyncedFigures(true);
    // The counter moves past the synced mark, so the merged sum goes out with the next push.
    noteLocalChange(log);
    return true;
}

std::shared_ptr<DailyUseLog> UserInfoDBManager::updateDailyData(const UserProfile& profile, bool replacement,
                                                                bool isSync) {
    store::Context* ctx = m_managedObjectContext.get();
    // Without profile.date there is no day to file the figures under.
    if (!ctx || !profile.date) return nullptr;
    auto found = fetchOrNone<DailyUseLog>(
        ctx,
        FetchRequest(DailyUseLog::kEntityName).where(userIs(profile.userId) && Key("date") == *profile.date));
    std::shared_ptr<DailyUseLog> log;
    if (!found.empty()) {
        // If several logs match the user and day, only the first is updated.
        log = found.front();
    } else {
        auto inserted = ctx->insert<DailyUseLog>();
        if (!inserted) return nullptr;
        log = *inserted;
        log->setUserId(profile.userId);
        log->setDate(profile.date);
        // A fresh log has nothing to sum into, so it always takes the profile's figures as they
        // are, bounded by the ceilings.
        replacement = true;
    }
    applyProfile(&profile, log.get(), replacement, isSync);
    return log;
}

std::shared_ptr<GlobalUseLog> UserInfoDBManager::updateGlobalData(const UserProfile& profile,
                                                                  bool replacement, bool isSync) {
    store::Context* ctx = m_managedObjectContext.get();
    if (!ctx) return nullptr;
    std::shared_ptr<GlobalUseLog> log = findGlobalLog(profile.userId);
    if (!log) {
        auto inserted = ctx->insert<GlobalUseLog>();
        if (!inserted) return nullptr;
        log = *inserted;
        log->setUserId(profile.userId);
        // Cached at once, so the next recording for this user skips the fetch.
        m_globalLogs[profile.userId] = log;
        replacement = true;
    }
    // The service's own figures: always replaced, never summed.
    if (profile.lastSyncServerDate) log->setLastSyncServerDate(profile.lastSyncServerDate);
    if (profile.vRP) log->setVRP(profile.vRP);
    applyProfile(&profile, log.get(), replacement, isSync);
    return log;
}

std::shared_ptr<GlobalUseLog> UserInfoDBManager::findGlobalLog(const std::optional<std::string>& userId) {
    store::Context* ctx = m_managedObjectContext.get();
    // The map is keyed by the optional user id, so logs without an account have their own entry.
    if (auto it = m_globalLogs.find(userId); it != m_globalLogs.end()) {
        const auto& kept = it->second;
        // A rollback makes an unsaved log inert, the history reset deletes logs, a new context
        // replaces them all: then the store is asked again.
        if (kept && !kept->isInert() && !kept->isDeleted() && kept->context() == ctx &&
            kept->userId() == userId)
            return kept;
        // The stale entry is dropped before the fetch, so a failed or empty fetch leaves no dead
        // entry behind.
        m_globalLogs.erase(it);
    }
    auto found =
        fetchOrNone<GlobalUseLog>(ctx, FetchRequest(GlobalUseLog::kEntityName).where(userIs(userId)));
    // Nothing is cached when there is no log; the next call asks the store again.
    if (found.empty()) return nullptr;
    m_globalLogs[userId] = found.front();
    return found.front();
}

UserInfoDBManager::DailyLogs UserInfoDBManager::getDataOfUser(const std::optional<std::string>& userId,
                                                              fnd::Date fromDate, fnd::Date toDate) {
    // The date range is inclusive at both ends, and the rows are sorted by day key, oldest first.
    return fetchOrNone<DailyUseLog>(m_managedObjectContext.get(),
                                    FetchRequest(DailyUseLog::kEntityName)
                                        .where(userIs(userId) && Key("date").between(fromDate, toDate))
                                        .sortBy("date"));
}

UserInfoDBManager::DailyLogs UserInfoDBManager::getDataOfUser(const std::optional<std::string>& userId,
                                                              fnd::Date date) {
    // A single day is the range from that day to itself.
    return getDataOfUser(userId, date, date);
}

UserInfoDBManager::GlobalLogs
UserInfoDBManager::getGlobalDataOfUser(const std::optional<std::string>& userId) {
    return fetchOrNone<GlobalUseLog>(m_managedObjectContext.get(),
                                     FetchRequest(GlobalUseLog::kEntityName).where(userIs(userId)));
}

UserInfoDBManager::DailyLogs
UserInfoDBManager::getUnsyncedDailyDataOfUser(const std::optional<std::string>& userId) {
    return fetchOrNone<DailyUseLog>(
        m_managedObjectContext.get(),
        FetchRequest(DailyUseLog::kEntityName).where(userIs(userId) && unsynced()));
}

UserInfoDBManager::GlobalLogs
UserInfoDBManager::getUnsyncedGlobalDataOfUser(const std::optional<std::string>& userId) {
    return fetchOrNone<GlobalUseLog>(
        m_managedObjectContext.get(),
        FetchRequest(GlobalUseLog::kEntityName).where(userIs(userId) && unsynced()));
}

std::size_t UserInfoDBManager::getWordCountOfUser(const std::optional<std::string>& userId) {
    if (!m_managedObjectContext) return 0;
    auto n = m_managedObjectContext->count(FetchRequest(Words::kEntityName).where(userIs(userId)));
    // A failed count reads as 0 words.
    return n ? *n : 0;
}

fnd::Status UserInfoDBManager::save() {
    // With no context, or nothing changed, a default-constructed status is returned without
    // touching the store.
    if (!m_managedObjectContext || !m_managedObjectContext->hasChanges()) return {};
    return m_managedObjectContext->save();
}
