#include "Classes/Dictionary/WordListSyncController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/MainThreadCheck.h"

#include "Platform/Foundation/BidiControls.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

std::string serverDateOrEmpty(const std::optional<fnd::Date>& date) {
    return date ? fnd::formatServerDate(*date) : std::string();
}

std::optional<fnd::Date> serverDateMember(const fnd::Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return fnd::parseServerDate(it->get<std::string>());
}

std::optional<bool> boolMember(const fnd::Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return std::nullopt;
}

// Bidirectional formatting characters in a word only turn the text shown around it.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || fnd::isBidiControl(c);
}

} // namespace

std::optional<std::string> WordSyncRecord::storableWord(const fnd::Json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("word");
    if (it == record.end() || !it->is_string()) return std::nullopt;
    const auto& word = it->get_ref<const std::string&>();
    if (word.empty() || word.size() > 4 * kMaxWordLength || !fnd::isValidUtf8(word)) return std::nullopt;
    const std::u16string units = fnd::toUtf16(word);
    if (units.size() > kMaxWordLength) return std::nullopt;
    for (char16_t c : units)
        if (isControl(c)) return std::nullopt;
    return word;
}

std::optional<std::int64_t> WordSyncRecord::count(const fnd::Json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("count");
    if (it == record.end()) return std::nullopt;
    std::optional<std::int64_t> count;
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        if (n <= std::uint64_t(kMaxWordCount)) count = std::int64_t(n);
    } else if (it->is_number_integer()) {
        count = it->get<std::int64_t>();
    } else if (it->is_number_float()) {
        // Compared as a real before the conversion: converting one past the range is undefined.
        const double n = it->get<double>();
        if (std::isfinite(n) && n == std::floor(n) && n >= 0 && n <= double(kMaxWordCount))
            count = std::int64_t(n);
    } else if (it->is_string()) {
        // Only the digits of a whole number: "12abc", " 12" and "-1" are no counts.
        const auto& text = it->get_ref<const std::string&>();
        if (!text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos)
            count = std::stoll(text);
    }
    if (!count || *count < 0 || *count > kMaxWordCount) return std::nullopt;
    return count;
}

namespace {

// The values a record was built from, to tell afterwards whether the word changed meanwhile.
struct SentWord {
    std::shared_ptr<Words> word;
    std::optional<std::int64_t> count;
    std::optional<bool> hasFav, isArchived;
    std::optional<fnd::Date> favDate, archiveDate, updatedAt;

    explicit SentWord(std::shared_ptr<Words> w)
        : word(std::move(w)), count(word->count()), hasFav(word->hasFav()), isArchived(word->isArchived()),
          favDate(word->favDate()), archiveDate(word->archiveDate()), updatedAt(word->updatedAt()) {}

    bool unchanged() const {
        return !word->isDeleted() && word->count() == count && word->hasFav() == hasFav &&
               word->isArchived() == isArchived && word->favDate() == favDate &&
               word->archiveDate() == archiveDate && word->updatedAt() == updatedAt &&
               !word->lastSync().has_value();
    }
};

} // namespace

fnd::Json WordSyncRecord::fromWord(const Words& word) {
    // A word made by a favourite mark may lack dates or flags; it still sends every key.
    fnd::Json record = fnd::Json::object();
    record["word"] = word.word().value_or(std::string());
    record["fav"] = word.hasFav().value_or(false);
    record["fav_date"] = serverDateOrEmpty(word.favDate());
    record["is_archived"] = word.isArchived().value_or(false);
    record["archive_date"] = serverDateOrEmpty(word.archiveDate());
    // A count stored out of range by an older version goes out as one a word can have.
    record["count"] = std::clamp<std::int64_t>(word.count().value_or(0), 0, kMaxWordCount);
    record["add"] = serverDateOrEmpty(word.createdAt());
    record["last"] = serverDateOrEmpty(word.updatedAt());
    return record;
}

// One run: its user, its snapshot and what it needs of the controller, reached weakly (the run may
// outlive the screen that owns the controller; it still finishes storing what it received).
struct WordListSyncController::Run {
    using Event = std::function<void(WordListSyncDelegate&, WordListSyncController&)>;

    std::string userId;
    Environment environment;
    std::weak_ptr<WordListSyncController> controller;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<bool>> owed;
    std::vector<SentWord> sent; // main thread only

    LocalDictHelper& helper() const { return *environment.helper; }
    fnd::UserDefaults& defaults() const { return *environment.defaults; }
    bool sameUser() const { return AppUserAuthentication::userId().value_or(std::string()) == userId; }

    void notify(Event event, bool wait) const {
        fnd::RunLoop::main().post(
            [weak = controller, event = std::move(event)] {
                if (auto self = weak.lock()) self->notify(event);
            },
            wait);
    }
    static void onMain(std::function<void()> fn) { fnd::RunLoop::main().post(std::move(fn), true); }

    void operator()();
    bool storeReply(const fnd::Json& reply, long& syncedCount);
    std::optional<SyncedWord> receivedWord(const fnd::Json& record, fnd::Date now) const;
    static void clearArchives(std::string userId, Environment environment);
};

std::shared_ptr<WordListSyncController> WordListSyncController::create(Environment environment) {
    return std::make_shared<WordListSyncController>(std::move(environment));
}

WordListSyncController::WordListSyncController(Environment environment)
    : m_environment(std::move(environment)) {
    if (!m_environment.helper) m_environment.helper = &LocalDictHelper::sharedHelper();
    if (!m_environment.defaults) m_environment.defaults = &fnd::UserDefaults::standardUserDefaults();
    if (!m_environment.sleep)
        m_environment.sleep = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
}

void WordListSyncController::notify(
    const std::function<void(WordListSyncDelegate&, WordListSyncController&)>& event) {
    if (auto delegate = m_delegate.lock()) event(*delegate, *this);
}

bool WordListSyncController::syncWithServer() {
    requireMainThread("WordListSyncController", "syncWithServer");
    if (m_running->load()) return true;
    const double now = fnd::now().sinceReferenceDate();
    if (m_lastStart != 0 && now - m_lastStart < kMinimumInterval) {
        notify([](WordListSyncDelegate& d, WordListSyncController& c) { d.wordListSyncFailed(c); });
        return false;
    }
    startRun();
    return true;
}

void WordListSyncController::syncWithServerBeforeEnd() {
    requireMainThread("WordListSyncController", "syncWithServerBeforeEnd");
    if (m_running->load()) {
        m_runOwed->store(true);
        // The run may have ended between the two reads; then it did not see the flag.
        if (m_running->load() || !m_runOwed->exchange(false)) return;
    }
    startRun();
}

void WordListSyncController::startRun() {
    m_lastStart = fnd::now().sinceReferenceDate();
    m_running->store(true);
    auto run = std::make_shared<Run>();
    run->userId = AppUserAuthentication::userId().value_or(std::string());
    run->environment = m_environment;
    run->controller = weak_from_this();
    run->running = m_running;
    run->owed = m_runOwed;
    fnd::runInBackground([run] { (*run)(); }, "word sync");
}

void WordListSyncController::Run::operator()() {
    const std::string lastSyncKey = kLastWordSyncServerDatePrefix + userId;

    // The snapshot, taken on the store's thread.
    fnd::Json records = fnd::Json::array();
    std::optional<fnd::Date> lastSync;
    onMain([&] {
        for (auto& word : helper().fetchSyncWords(userId)) {
            records.push_back(WordSyncRecord::fromWord(*word));
            sent.emplace_back(std::move(word));
        }
        lastSync = defaults().dateForKey(lastSyncKey);
    });
    if (records.empty())
        notify([](WordListSyncDelegate& d, WordListSyncController& c) { d.wordListNoWordsToSync(c); }, false);

    const auto reply = VantleAPI::sharedAPI().syncWords(records, lastSync);
    long syncedCount = 0;
    const bool succeeded = reply && reply->is_object() && !reply->empty() && storeReply(*reply, syncedCount);
    // The objects of the snapshot belong to the store's thread; they are let go there.
    onMain([&] { sent.clear(); });
    if (succeeded)
        notify([syncedCount](WordListSyncDelegate& d,
                             WordListSyncController& c) { d.wordListSyncSucceeded(c, syncedCount); },
               true);
    else
        notify([](WordListSyncDelegate& d, WordListSyncController& c) { d.wordListSyncFailed(c); }, true);

    fnd::runInBackground([userId = userId, environment = environment] { clearArchives(userId, environment); },
                         "word archive clearing");
    running->store(false);
    // A run owed to the end starts from here, while this job still counts as work in progress, so
    // whoever waits for the end's work waits for that run too.
    if (owed->exchange(false))
        onMain([weak = controller] {
            if (auto self = weak.lock()) self->syncWithServerBeforeEnd();
        });
}

// What a received record may store, read off the main thread; none when it holds nothing a word
// book can keep.
std::optional<SyncedWord> WordListSyncController::Run::receivedWord(const fnd::Json& record,
                                                                    fnd::Date now) const {
    auto word = WordSyncRecord::storableWord(record);
    if (!word) return std::nullopt;
    SyncedWord synced;
    synced.word = std::move(*word);
    // Without a count it can hold, the word's count here stays as it is.
    synced.count = WordSyncRecord::count(record).value_or(0);
    synced.fav = boolMember(record, "fav");
    synced.favDate = serverDateMember(record, "fav_date");
    synced.updatedAt = serverDateMember(record, "last");
    synced.isArchived = boolMember(record, "is_archived");
    synced.archiveDate = serverDateMember(record, "archive_date");
    synced.lastSyncAt = now;
    synced.userId = userId;
    return synced;
}

// The reply of a sync call: marks the snapshot sent, stores the received words and the service's
// date. NO when the signed-in user changed meanwhile: then nothing is written here, and the date
// stays where it was, so the words come again in that user's next run.
//
// A long reply is stored a burst at a time and saved every kSaveEvery records, so a run cut short
// (the application ended, the process killed) keeps what it stored. The service's date moves only
// after the last save has succeeded: until then the next run asks from the date before and
// receives every word again, and the ones stored already cost a look-up each (no write, no pause).
// A save that fails leaves the date where it was and reports the run as failed.
bool WordListSyncController::Run::storeReply(const fnd::Json& reply, long& syncedCount) {
    const fnd::Date now = fnd::now();
    bool mine = true;
    onMain([&] {
        mine = sameUser();
        if (!mine) return;
        for (const auto& s : sent)
            if (s.unchanged()) s.word->setLastSync(now);
    });
    if (!mine) return false;

    // Saves what is pending; NO when that failed (the changes stay for the next save).
    auto saveStore = [this](const char* doing) {
        auto context = helper().managedObjectContext();
        if (!context || !context->hasChanges()) return true;
        const auto saved = context->save();
        fnd::logIfFailed(doing, saved);
        return saved.has_value();
    };
    bool saved = true;
    const auto words = reply.find("words");
    if (words == reply.end() || !words->is_array() || words->empty()) {
        notify([](WordListSyncDelegate& d, WordListSyncController& c) { d.wordListNoWordsToDownload(c); },
               false);
        // The marks of the sent words still reach the file.
        onMain([&] { saved = saveStore("saving the marks of the sent words (kept for the next save)"); });
    } else {
        const std::size_t total = words->size();
        std::vector<SyncedWord> burst;
        burst.reserve(kBurst);
        std::size_t sinceSave = 0;
        for (std::size_t begin = 0; begin < total; begin += kBurst) {
            const std::size_t end = std::min(total, begin + kBurst);
            // Records with nothing to store (no word, or one no dictionary could hold: empty, too
            // long, with control characters) are skipped; the save at the end still happens.
            burst.clear();
            for (std::size_t i = begin; i < end; ++i)
                if (auto synced = receivedWord((*words)[i], now)) burst.push_back(std::move(*synced));
            std::size_t stored = 0;
            onMain([&] {
                // Another user signed in, or the application ended and closed its store: what
                // is left comes with the next run.
                auto context = helper().managedObjectContext();
                if (!sameUser() || !context || context->isClosed()) {
                    mine = false;
                    return;
                }
                stored = helper().mergeSyncedWords(burst);
                sinceSave += end - begin;
                if (end == total) {
                    saved = saveStore("saving the received words (kept for the next save)");
                } else if (sinceSave >= kSaveEvery) {
                    sinceSave = 0;
                    saveStore("saving the received words so far (kept for the next save)");
                }
            });
            if (!mine) return false;
            // The pause leaves the main thread to the screen after a burst that wrote to the
            // store; words found stored already took it only for their look-ups.
            if (end < total && stored > 0) environment.sleep(kBurstPause);
        }
        syncedCount = static_cast<long>(total);
    }
    if (!saved) return false;

    onMain([&] {
        if (!sameUser()) {
            mine = false;
            return;
        }
        const std::string key = kLastWordSyncServerDatePrefix + userId;
        const auto serverDate = serverDateMember(reply, "last_sync");
        if (serverDate)
            defaults().setObject(key, fnd::Value(*serverDate));
        else
            defaults().removeObjectForKey(key);
        fnd::logIfFailed("saving the word book's last server date", defaults().synchronize());
    });
    return mine;
}

void WordListSyncController::Run::clearArchives(std::string userId, Environment environment) {
    const std::string key = kLastClearArchivesDatePrefix + userId;
    const double now = fnd::now().sinceReferenceDate();
    if (now - environment.defaults->doubleForKey(key) < kClearArchivesInterval) return;
    if (!VantleAPI::sharedAPI().clearArchivedWords()) return; // asked again after the next run
    onMain([&] {
        // Another user's words are not touched; that user's next run asks the service again.
        if (AppUserAuthentication::userId().value_or(std::string()) != userId) return;
        if (!environment.helper->clearArchivedWords(true)) return;
        environment.defaults->setDouble(key, now);
        fnd::logIfFailed("saving the time of the archive clearing", environment.defaults->synchronize());
    });
}
