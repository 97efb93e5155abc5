#include "Classes/App/VantleModel.h"

namespace {

// Version 1: the five entities as the application first shipped them. A later version adds to
// this (new entities, attributes, indexes) so that older files migrate without loss.
// Version 2: a day log is found by (kind, userId, date) instead of (userId, date). With the older
// index a look-up of one day (each recording of use does one) was served by the global log's
// (kind, userId) index and walked every day log the user ever had; the kind in front makes one
// index serve both the day and the range look-ups.
// Version 3: a use log keeps the figures the service held when it was last synced, so that a pull
// meeting local figures not yet sent adds what this device recorded since to the service's figures
// (another device's meanwhile included) instead of keeping the local ones whole.
fnd::Result<store::ModelPtr> buildVersion(int version) {
    store::ModelBuilder b(kVantleModelName, version);

    // Every attribute is optional and has no default: "not set" is a state the store code reads
    // (a Boolean that was never set is neither YES nor NO).
    b.entity(News::kEntityName)
        .objectClass<News>()
        .text("newsID")
        .text("userId")
        .text("source")
        .text("title")
        .text("excerpt")
        .text("tag")
        .text("authorId")
        .text("authorNickname")
        .text("newsUrl")
        .text("storyletUrl")
        .text("imageUrl")
        .text("imageCredit")
        .boolean("hasImage")
        .boolean("hasAudio")
        .integer("downloadCount")
        .integer("favCount")
        .date("publishedAt")
        .date("modifiedAt")
        .boolean("hasRead")
        .boolean("hasDownloaded")
        .boolean("updated")
        .boolean("hasFav")
        .date("favDate")
        .date("downloadDate")
        .integer("order")
        // A row is found by (userId, newsID); the download count of all users asks by newsID alone.
        .index({"userId", "newsID"})
        .index({"newsID"});

    b.entity(Words::kEntityName)
        .objectClass<Words>()
        .text("word")
        .boolean("hasFav")
        .date("favDate")
        .date("updatedAt")
        .integer("count")
        .date("createdAt")
        .text("userId")
        .date("lastSync")
        .text("updatedAtStr")
        .boolean("isArchived")
        .date("archiveDate")
        .text("newsID")
        .integer("newsStartPos")
        .integer("newsLength")
        .text("newsSelectedWord")
        .index({"userId", "word"});

    // Every number of a use log starts at 0: the upload reads every figure and relies on none
    // being absent.
    b.entity(UseLog::kEntityName)
        .abstract()
        .objectClass<UseLog>()
        .text("userId")
        .integer("points", 0)
        .integer("listenCount", 0)
        .integer("readCount", 0)
        .integer("awardCount", 0)
        .real("activeTime", 0.0)
        .real("readTime", 0.0)
        .real("listenTime", 0.0)
        .date("lastUpdate")
        .date("lastSync")
        // Whether a log still has to be pushed is decided by these two marks, not by the dates:
        // the device clock can be set back, a counter of local changes cannot. changeMark grows
        // with every change; syncedChangeMark is its value when the service last had the log.
        .integer("changeMark", 0)
        .integer("syncedChangeMark", 0);
    if (version >= 3)
        // The synced figures start at 0, as the figures do; whether they are known is a Boolean
        // with no default, unset in the logs an older version synced (they kept no such figures).
        b.integer("syncedPoints", 0)
            .integer("syncedListenCount", 0)
            .integer("syncedReadCount", 0)
            .integer("syncedAwardCount", 0)
            .real("syncedActiveTime", 0.0)
            .real("syncedReadTime", 0.0)
            .real("syncedListenTime", 0.0)
            .boolean("hasSyncedFigures");
    b.entity(DailyUseLog::kEntityName).parent(UseLog::kEntityName).objectClass<DailyUseLog>().date("date");
    // Day logs are found by user and date, or a range of dates.
    if (version >= 2)
        b.index({store::kEntityKindIndexColumn, "userId", "date"});
    else
        b.index({"userId", "date"});
    b.entity(GlobalUseLog::kEntityName)
        .parent(UseLog::kEntityName)
        .objectClass<GlobalUseLog>()
        .date("lastSyncServerDate")
        .real("vRP", 0.0)
        // The all-time log is found by its kind and user at once: by user alone the look-up
        // would walk every day log of the user, as both kinds share the use-log table.
        .index({store::kEntityKindIndexColumn, "userId"});

    return b.build();
}

} // namespace

fnd::Result<store::ModelPtr> buildVantleModel(int version) {
    switch (version) {
    case 1:
    case 2:
    case 3:
        return buildVersion(version);
    default:
        return fnd::fail(store::storeError(store::StoreError::Validation,
                                           "no Vantle model version " + std::to_string(version)));
    }
}

store::ModelPtr vantleModel() {
    static const store::ModelPtr model = [] {
        auto m = buildVantleModel(kVantleModelVersion);
        return m ? *m : store::ModelPtr();
    }();
    return model;
}
