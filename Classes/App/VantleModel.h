// The application's object model "Vantle" and its entity classes News, Words, UseLog,
// DailyUseLog and GlobalUseLog. The model is built once and shared; objects belong to the one
// main-thread context of the application delegate.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/Model.h"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kVantleModelName = "Vantle";
inline constexpr int kVantleModelVersion = 3;
inline constexpr const char* kVantleStoreFileName = "Vantle.sqlite";

// The current version of the model (built on first use; never null).
store::ModelPtr vantleModel();
// A given version, for opening and migrating older store files in tests.
fnd::Result<store::ModelPtr> buildVantleModel(int version = kVantleModelVersion);

// One typed getter and setter per attribute; the getter is named as the attribute.
// An unset value reads as none; setting none clears it.
#define VANTLE_ATTRIBUTE(Type, name, Setter)                                                                 \
    std::optional<Type> name() const {                                                                       \
        return get<Type>(#name);                                                                             \
    }                                                                                                        \
    void Setter(const std::optional<Type>& v) {                                                              \
        fnd::logIfFailed("setting " #name, set<Type>(#name, v));                                             \
    }

// A storylet as stored for one user.
class News : public store::ManagedObject {
public:
    static constexpr const char* kEntityName = "News";
    using store::ManagedObject::ManagedObject;

    VANTLE_ATTRIBUTE(std::string, newsID, setNewsID)
    VANTLE_ATTRIBUTE(std::string, userId, setUserId)
    VANTLE_ATTRIBUTE(std::string, source, setSource)
    VANTLE_ATTRIBUTE(std::string, title, setTitle)
    VANTLE_ATTRIBUTE(std::string, excerpt, setExcerpt)
    VANTLE_ATTRIBUTE(std::string, tag, setTag)
    VANTLE_ATTRIBUTE(std::string, authorId, setAuthorId)
    VANTLE_ATTRIBUTE(std::string, authorNickname, setAuthorNickname)
    VANTLE_ATTRIBUTE(std::string, newsUrl, setNewsUrl)
    VANTLE_ATTRIBUTE(std::string, storyletUrl, setStoryletUrl)
    VANTLE_ATTRIBUTE(std::string, imageUrl, setImageUrl)
    VANTLE_ATTRIBUTE(std::string, imageCredit, setImageCredit)
    VANTLE_ATTRIBUTE(bool, hasImage, setHasImage)
    VANTLE_ATTRIBUTE(bool, hasAudio, setHasAudio)
    VANTLE_ATTRIBUTE(std::int64_t, downloadCount, setDownloadCount)
    VANTLE_ATTRIBUTE(std::int64_t, favCount, setFavCount)
    VANTLE_ATTRIBUTE(fnd::Date, publishedAt, setPublishedAt)
    VANTLE_ATTRIBUTE(fnd::Date, modifiedAt, setModifiedAt)
    VANTLE_ATTRIBUTE(bool, hasRead, setHasRead)
    VANTLE_ATTRIBUTE(bool, hasDownloaded, setHasDownloaded)
    VANTLE_ATTRIBUTE(bool, updated, setUpdated)
    VANTLE_ATTRIBUTE(bool, hasFav, setHasFav)
    VANTLE_ATTRIBUTE(fnd::Date, favDate, setFavDate)
    VANTLE_ATTRIBUTE(fnd::Date, downloadDate, setDownloadDate)
    VANTLE_ATTRIBUTE(std::int64_t, order, setOrder)
};

// A word-book word of one user.
class Words : public store::ManagedObject {
public:
    static constexpr const char* kEntityName = "Words";
    using store::ManagedObject::ManagedObject;

    VANTLE_ATTRIBUTE(std::string, word, setWord)
    VANTLE_ATTRIBUTE(bool, hasFav, setHasFav)
    VANTLE_ATTRIBUTE(fnd::Date, favDate, setFavDate)
    VANTLE_ATTRIBUTE(fnd::Date, updatedAt, setUpdatedAt)
    VANTLE_ATTRIBUTE(std::int64_t, count, setCount)
    VANTLE_ATTRIBUTE(fnd::Date, createdAt, setCreatedAt)
    VANTLE_ATTRIBUTE(std::string, userId, setUserId)
    VANTLE_ATTRIBUTE(fnd::Date, lastSync, setLastSync)
    VANTLE_ATTRIBUTE(std::string, updatedAtStr, setUpdatedAtStr)
    VANTLE_ATTRIBUTE(bool, isArchived, setIsArchived)
    VANTLE_ATTRIBUTE(fnd::Date, archiveDate, setArchiveDate)
    VANTLE_ATTRIBUTE(std::string, newsID, setNewsID)
    VANTLE_ATTRIBUTE(std::int64_t, newsStartPos, setNewsStartPos)
    VANTLE_ATTRIBUTE(std::int64_t, newsLength, setNewsLength)
    VANTLE_ATTRIBUTE(std::string, newsSelectedWord, setNewsSelectedWord)
};

// Usage figures of one user (abstract: the rows are DailyUseLog or GlobalUseLog).
class UseLog : public store::ManagedObject {
public:
    static constexpr const char* kEntityName = "UseLog";
    using store::ManagedObject::ManagedObject;

    VANTLE_ATTRIBUTE(std::string, userId, setUserId)
    VANTLE_ATTRIBUTE(std::int64_t, points, setPoints)
    VANTLE_ATTRIBUTE(std::int64_t, listenCount, setListenCount)
    VANTLE_ATTRIBUTE(std::int64_t, readCount, setReadCount)
    VANTLE_ATTRIBUTE(std::int64_t, awardCount, setAwardCount)
    VANTLE_ATTRIBUTE(double, activeTime, setActiveTime)
    VANTLE_ATTRIBUTE(double, readTime, setReadTime)
    VANTLE_ATTRIBUTE(double, listenTime, setListenTime)
    VANTLE_ATTRIBUTE(fnd::Date, lastUpdate, setLastUpdate)
    VANTLE_ATTRIBUTE(fnd::Date, lastSync, setLastSync)
    // Local changes so far, and their number when the service last had the log (unsynced while
    // the first is above the second, or while lastSync is unset).
    VANTLE_ATTRIBUTE(std::int64_t, changeMark, setChangeMark)
    VANTLE_ATTRIBUTE(std::int64_t, syncedChangeMark, setSyncedChangeMark)
    // The figures the service held for the log when it was last synced, pushed or pulled: what
    // this device recorded since is its figures less these. hasSyncedFigures tells them known;
    // a log synced by a version that did not keep them has it unset.
    VANTLE_ATTRIBUTE(std::int64_t, syncedPoints, setSyncedPoints)
    VANTLE_ATTRIBUTE(std::int64_t, syncedListenCount, setSyncedListenCount)
    VANTLE_ATTRIBUTE(std::int64_t, syncedReadCount, setSyncedReadCount)
    VANTLE_ATTRIBUTE(std::int64_t, syncedAwardCount, setSyncedAwardCount)
    VANTLE_ATTRIBUTE(double, syncedActiveTime, setSyncedActiveTime)
    VANTLE_ATTRIBUTE(double, syncedReadTime, setSyncedReadTime)
    VANTLE_ATTRIBUTE(double, syncedListenTime, setSyncedListenTime)
    VANTLE_ATTRIBUTE(bool, hasSyncedFigures, setHasSyncedFigures)
};

// The figures of one user on one day (date: the day key, midnight GMT of the local date).
class DailyUseLog : public UseLog {
public:
    static constexpr const char* kEntityName = "DailyUseLog";
    using UseLog::UseLog;

    VANTLE_ATTRIBUTE(fnd::Date, date, setDate)
};

// The all-time figures of one user.
class GlobalUseLog : public UseLog {
public:
    static constexpr const char* kEntityName = "GlobalUseLog";
    using UseLog::UseLog;

    VANTLE_ATTRIBUTE(fnd::Date, lastSyncServerDate, setLastSyncServerDate)
    VANTLE_ATTRIBUTE(double, vRP, setVRP)
};

#undef VANTLE_ATTRIBUTE
