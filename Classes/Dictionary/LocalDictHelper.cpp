#include "Classes/Dictionary/LocalDictHelper.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Utils/DB/DefinitionText.h"
#include "Classes/Views/DateTimeHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Application.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace fs = std::filesystem;
using store::Key;

namespace {

constexpr const char* kDayFormat = "yyyy/MM/dd";

bool isWordCount(std::int64_t count) {
    return count >= 0 && count <= kMaxWordCount;
}

// Counts only go up, and only to a count a word can have.
bool raisesCount(std::int64_t theirs, const std::optional<std::int64_t>& ours) {
    return isWordCount(theirs) && theirs > ours.value_or(0);
}

// A count-up stops at the ceiling instead of wrapping; a count stored out of range (by an older
// version that took any count from the service) is brought back into it first.
std::int64_t countedUp(std::int64_t count, long add) {
    const std::int64_t from = std::clamp<std::int64_t>(count, 0, kMaxWordCount);
    if (add <= 0) return from;
    return add >= kMaxWordCount - from ? kMaxWordCount : from + add;
}

// A dictionary name from the settings becomes a folder name under "ZqSDics": it must name one
// folder there and nothing else.
bool isUsableFolderName(const std::string& name) {
    return LocalDictHelper::isPlainDictionaryName(name);
}

template <typename T>
std::vector<std::shared_ptr<T>> fetchOrEmpty(store::Context& context, const store::FetchRequest& request) {
    auto fetched = context.fetch<T>(request);
    if (!fetched) return {};
    return std::move(*fetched);
}

} // namespace

// ---- Creation ----

LocalDictHelper& LocalDictHelper::sharedHelper() {
    static const std::shared_ptr<LocalDictHelper> helper = create();
    return *helper;
}

std::shared_ptr<LocalDictHelper> LocalDictHelper::create() {
    auto helper = std::make_shared<LocalDictHelper>(Passkey{});
    helper->registerPackageHandling();
    return helper;
}

LocalDictHelper::LocalDictHelper(Passkey)
    : m_dayFormatter(DateTimeHelper::fixedLocaleFormatter(kDayFormat)), m_dayZone(fnd::TimeZone::device()),
      m_starDict(std::make_unique<StarDict>()), m_lookupQueue("LocalDictHelper.lookup") {}

// The lookup queue goes first (members are destroyed in reverse order), then the StarDict closes.
LocalDictHelper::~LocalDictHelper() = default;

fs::path LocalDictHelper::applicationLocalDictionaryPath() {
    return fnd::AppHome::applicationSupport() / kLocalDictionariesFolderName;
}

// ---- Opening the chosen dictionary ----

bool LocalDictHelper::openDictionary() {
    std::lock_guard lock(m_dictMutex);
    return openDictionaryLocked();
}

void LocalDictHelper::closeDictionary() {
    std::lock_guard lock(m_dictMutex);
    closeDictionaryLocked();
}

void LocalDictHelper::closeDictionaryLocked() {
    m_starDict->closeOpenedDictionary();
    m_opened = false;
}

bool LocalDictHelper::openDictionaryLocked() {
    bool builtIn = false;
    long index = -1;
    const std::string name = DictSettingHandler::localDictName(&builtIn, &index);
    if (name.empty()) {
        closeDictionaryLocked();
        return false;
    }
    const auto folder = checkIfDictionaryExist(name, builtIn, index);
    if (!folder) {
        closeDictionaryLocked();
        return false;
    }
    const auto opened = m_starDict->openDictionaryByName(name, builtIn, builtIn ? fs::path() : *folder);
    m_opened = opened.has_value();
    return m_opened;
}

std::optional<fs::path> LocalDictHelper::checkIfDictionaryExist(const std::string& name, bool isInBundle,
                                                                long index) {
    if (isInBundle) {
        auto info = fnd::Bundle::mainBundle().pathForResource(name, "ifo");
        if (!info) return std::nullopt;
        return info->parent_path();
    }
    if (isUsableFolderName(name)) {
        fs::path folder = applicationLocalDictionaryPath() / name;
        if (fnd::isDirectory(folder)) return folder;
    }
    // Settings and alerts belong to the main thread; the lookup may be anywhere, and may hold
    // the dictionary lock, so the removal always waits for the next turn of the main loop.
    std::weak_ptr<LocalDictHelper> weak = weak_from_this();
    fnd::RunLoop::main().post([weak, name, index] {
        if (auto self = weak.lock()) self->removeMissingDictionary(name, index);
    });
    return std::nullopt;
}

void LocalDictHelper::removeMissingDictionary(const std::string& name, long index) {
    // Several lookups may have found the same folder missing; only the first removal applies, and
    // never to an entry that has moved or changed since.
    bool builtIn = false;
    long currentIndex = -1;
    if (DictSettingHandler::localDictName(&builtIn, &currentIndex) != name || currentIndex != index ||
        builtIn)
        return;
    if (isUsableFolderName(name) && fnd::isDirectory(applicationLocalDictionaryPath() / name)) return;
    if (!DictSettingHandler::deleteLocalDictAtIndex(index)) return;
    DictionaryHooks::showAlert(fnd::L("dictionary.local.deleted.alert.title"),
                               fnd::L("dictionary.local.deleted.alert.msg"), fnd::L("OK"));
}

// ---- Lookup ----

std::optional<StarDictResult>
LocalDictHelper::getExactDefinition(const std::optional<std::vector<StarDictResult>>& results) {
    if (!results || results->empty()) return std::nullopt;
    for (const auto& r : *results)
        if (!r.convertedFrom) return r;
    return results->front();
}

std::string LocalDictHelper::cleanUpDefinition(const std::string& definition,
                                               const std::optional<std::string>& sameTypeSequence) {
    if (sameTypeSequence) return definitionHtml(definition, *sameTypeSequence);
    // Of unknown type: a text beginning with "<" is taken for HTML.
    std::string text = fnd::trim(definition);
    if (text.empty() || text.front() == '<') return text;
    return plainTextToHtml(text);
}

void LocalDictHelper::copyToPasteboard(const std::string& word) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    if (auto stored = defaults.objectForKey(kCopyToPasteboardAutomaticallyKey)) {
        if (stored->asBool() == false) return;
    }
    // The pasteboard is the interface's: written on the main thread (at once when already there).
    if (fnd::isMainThread())
        ui::Pasteboard::general().setString(word);
    else
        fnd::RunLoop::main().post([word] { ui::Pasteboard::general().setString(word); });
}

StarDictResult LocalDictHelper::getDefinitionByWord(const std::string& word, long addCounts,
                                                    const fnd::Dictionary& info) {
    if (!word.empty()) copyToPasteboard(word);

    std::optional<StarDictResult> found;
    std::optional<std::string> sameTypeSequence;
    if (!word.empty()) {
        std::lock_guard lock(m_dictMutex);
        if (openDictionaryLocked()) {
            auto results = m_starDict->getDefinitionByWord(word, SelectType::Equal);
            if (results) found = getExactDefinition(*results);
            sameTypeSequence = m_starDict->infoFile().sameTypeSequence;
        }
    }

    StarDictResult result;
    std::string wordToCount;
    if (found) {
        result = std::move(*found);
        wordToCount = result.foundWord.value_or(word);
        if (result.definition) result.definition = cleanUpDefinition(*result.definition, sameTypeSequence);
    } else {
        DictionaryHooks::logEvent(kLocalDictMissEvent, {{"word", word}});
        result.word = word;
        wordToCount = word;
    }

    if (addCounts > 0 && !wordToCount.empty()) {
        std::weak_ptr<LocalDictHelper> weak = weak_from_this();
        fnd::RunLoop::main().post([weak, wordToCount, addCounts, info] {
            if (auto self = weak.lock()) self->countUpWordCount(wordToCount, addCounts, info);
        });
    }
    return result;
}

std::uint64_t LocalDictHelper::requestDefinitionByWord(std::string word, long addCounts, fnd::Dictionary info,
                                                       LookupCompletion completion) {
    const std::uint64_t request = ++m_latestRequest;
    std::weak_ptr<LocalDictHelper> weak = weak_from_this();
    // The queue stops before the helper's other members go, so the job may use `this`.
    m_lookupQueue.async([this, weak, request, word = std::move(word), addCounts, info = std::move(info),
                         completion = std::move(completion)]() mutable {
        StarDictResult result = getDefinitionByWord(word, addCounts, info);
        fnd::RunLoop::main().post(
            [weak, request, result = std::move(result), completion = std::move(completion)] {
                auto self = weak.lock();
                if (!self || request != self->m_latestRequest.load()) return; // overtaken by a later request
                if (completion) completion(result);
            });
    });
    return request;
}

void LocalDictHelper::cancelDefinitionRequests() {
    ++m_latestRequest;
}

// ---- The word book ----

void LocalDictHelper::setManagedObjectContext(std::shared_ptr<store::Context> context) {
    m_context = std::move(context);
}

std::string LocalDictHelper::updatedAtString(fnd::Date date) const {
    return m_dayFormatter.string(date);
}

const std::string& LocalDictHelper::receivedDayString(fnd::Date date) const {
    const double at = date.secondsSince1970;
    if (auto it = m_formattedDays.upper_bound(at); it != m_formattedDays.begin())
        if (--it; at < it->second.to) return it->second.text;
    constexpr double kDaySeconds = 86400;
    const int offset = m_dayZone.secondsFromGMT(date);
    double from = std::floor((at + offset) / kDaySeconds) * kDaySeconds - offset, to = from + kDaySeconds;
    // A day whose offset changes (a daylight-saving day) is not 24 hours long: only its instant is
    // kept.
    if (m_dayZone.secondsFromGMT(fnd::Date::fromSince1970(from)) != offset ||
        m_dayZone.secondsFromGMT(fnd::Date::fromSince1970(to - 1)) != offset) {
        from = at;
        to = std::nextafter(at, at + 1);
    }
    if (m_formattedDays.size() >= kFormattedDaysKept) m_formattedDays.clear();
    return m_formattedDays.insert_or_assign(from, FormattedDay{to, updatedAtString(date)}).first->second.text;
}

void LocalDictHelper::touchUpdatedAt(Words& word, fnd::Date date) {
    word.setUpdatedAt(date);
    word.setUpdatedAtStr(updatedAtString(date));
}

store::Predicate LocalDictHelper::currentUserIs() {
    const auto userId = AppUserAuthentication::userId();
    return Key("userId") == (userId ? fnd::Value(*userId) : fnd::Value());
}

store::FetchRequest LocalDictHelper::wordsRequest(const std::vector<std::string>& sortKeys,
                                                  const std::vector<bool>& sortsAscending,
                                                  const std::optional<store::Predicate>& predicate) {
    store::FetchRequest request(Words::kEntityName);
    for (std::size_t i = 0; i < sortKeys.size(); ++i)
        request.sortBy(sortKeys[i], i < sortsAscending.size() ? sortsAscending[i] : true);
    if (predicate) request.where(*predicate);
    return request;
}

std::shared_ptr<FetchedResultsController> LocalDictHelper::fetchedResultsControllerWithSortKeys(
    const std::vector<std::string>& sortKeys, const std::vector<bool>& sortsAscending,
    const std::optional<store::Predicate>& predicate, const std::optional<std::string>& sectionNameKeyPath,
    const std::optional<std::string>& cacheName) {
    return std::make_shared<FetchedResultsController>(
        m_context, wordsRequest(sortKeys, sortsAscending, predicate), sectionNameKeyPath, cacheName);
}

std::vector<std::shared_ptr<Words>> LocalDictHelper::fetchedResultsWithSortKeys(
    const std::vector<std::string>& sortKeys, const std::vector<bool>& sortsAscending,
    const std::optional<store::Predicate>& predicate, store::FetchRequest* fetchRequest) {
    store::FetchRequest request = wordsRequest(sortKeys, sortsAscending, predicate);
    request.limitTo(kFetchLimit);
    if (fetchRequest) *fetchRequest = request;
    if (!m_context) return {};
    return fetchOrEmpty<Words>(*m_context, request);
}

std::shared_ptr<FetchedResultsController> LocalDictHelper::fetchAllWordsWithUpdateDate() {
    return fetchedResultsControllerWithSortKeys({"updatedAt", "count", "word"}, {false, false, true},
                                                Key("isArchived") != true && currentUserIs(),
                                                std::string("updatedAtStr"));
}

std::shared_ptr<FetchedResultsController> LocalDictHelper::fetchAllWords() {
    return fetchedResultsControllerWithSortKeys({"count", "word"}, {false, true},
                                                Key("isArchived") != true && currentUserIs(), std::nullopt);
}

std::shared_ptr<FetchedResultsController> LocalDictHelper::fetchFavratedWords() {
    return fetchedResultsControllerWithSortKeys(
        {"count", "word"}, {false, true},
        Key("hasFav") == true && Key("isArchived") != true && currentUserIs(), std::nullopt);
}

std::shared_ptr<FetchedResultsController> LocalDictHelper::fetchArchivedWords() {
    return fetchedResultsControllerWithSortKeys({"updatedAt", "count", "word"}, {false, false, true},
                                                Key("isArchived") == true && currentUserIs(),
                                                std::string("updatedAtStr"));
}

std::vector<std::shared_ptr<Words>> LocalDictHelper::fetchWord(const std::string& word,
                                                               store::FetchRequest* fetchRequest) {
    return fetchedResultsWithSortKeys({"word"}, {true}, Key("word") == word && currentUserIs(), fetchRequest);
}

std::vector<std::shared_ptr<Words>>
LocalDictHelper::fetchSyncWords(const std::optional<std::string>& userId) {
    return fetchedResultsWithSortKeys({"updatedAt"}, {true},
                                      Key("lastSync").isNull() &&
                                          Key("userId") == (userId ? fnd::Value(*userId) : fnd::Value()));
}

void LocalDictHelper::countUpWordCount(const std::string& word, long addCounts, const fnd::Dictionary& info) {
    if (!m_context || word.empty()) return;
    const fnd::Date now = fnd::now();
    auto existing = fetchWord(word);
    std::shared_ptr<Words> entry;
    if (!existing.empty()) {
        entry = existing.front();
        entry->setCount(countedUp(entry->count().value_or(0), addCounts));
        touchUpdatedAt(*entry, now);
        entry->setLastSync(std::nullopt);
    } else {
        auto inserted = m_context->insert<Words>();
        if (!inserted) return;
        entry = *inserted;
        entry->setCount(1);
        entry->setCreatedAt(now);
        entry->setHasFav(false);
        touchUpdatedAt(*entry, now);
        entry->setIsArchived(false);
        entry->setWord(word);
    }
    entry->setUserId(AppUserAuthentication::userId());

    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = info.find(key);
        return it == info.end() ? std::nullopt : it->second.asString();
    };
    auto number = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = info.find(key);
        return it == info.end() ? std::nullopt : it->second.asInteger();
    };
    entry->setNewsID(text(kWordInfoNewsIDKey));
    entry->setNewsStartPos(number(kWordInfoNewsStartPosKey));
    entry->setNewsLength(number(kWordInfoNewsLengthKey));
    entry->setNewsSelectedWord(text(kWordInfoNewsSelectedWordKey));
}

bool LocalDictHelper::isFavorited(const std::string& word) {
    auto words = fetchWord(word);
    return !words.empty() && words.front()->hasFav().value_or(false);
}

bool LocalDictHelper::isArchived(const std::string& word) {
    auto words = fetchWord(word);
    return !words.empty() && words.front()->isArchived().value_or(false);
}

std::shared_ptr<Words> LocalDictHelper::setWord(const std::string& word, bool favorited) {
    if (!m_context || word.empty()) return nullptr;
    auto existing = fetchWord(word);
    std::shared_ptr<Words> entry;
    if (!existing.empty()) {
        entry = existing.front();
    } else {
        auto inserted = m_context->insert<Words>();
        if (!inserted) return nullptr;
        entry = *inserted;
        const fnd::Date now = fnd::now();
        entry->setCount(1);
        entry->setCreatedAt(now);
        entry->setWord(word);
        // A complete word, as a count-up makes one, so that it shows in the date-ordered list
        // (which needs a day) and reads as not archived.
        entry->setHasFav(false);
        entry->setIsArchived(false);
        touchUpdatedAt(*entry, now);
    }
    setManagedWordFavorited(*entry, favorited);
    return entry;
}

void LocalDictHelper::setManagedWordFavorited(Words& word, bool favorited) {
    word.setFavDate(fnd::now());
    word.setUserId(AppUserAuthentication::userId());
    word.setHasFav(favorited);
    word.setLastSync(std::nullopt);
}

void LocalDictHelper::setManagedWordIsArchived(Words& word, bool isArchived) {
    const fnd::Date now = fnd::now();
    word.setIsArchived(isArchived);
    word.setUserId(AppUserAuthentication::userId());
    touchUpdatedAt(word, now);
    word.setArchiveDate(now);
    word.setLastSync(std::nullopt);
}

void LocalDictHelper::saveSyncedWord(const SyncedWord& synced, bool needSave) {
    if (!m_context || synced.word.empty()) return;
    auto existing = fetchWord(synced.word);
    writeSyncedWord(existing.empty() ? nullptr : existing.front(), synced);
    // A failed save keeps the changes in the context for the next one.
    if (needSave && m_context->hasChanges())
        fnd::logIfFailed("saving a word from the service (kept for the next save)", m_context->save());
}

std::shared_ptr<Words> LocalDictHelper::writeSyncedWord(std::shared_ptr<Words> entry,
                                                        const SyncedWord& synced) {
    if (entry) {
        if (raisesCount(synced.count, entry->count())) entry->setCount(synced.count);
    } else {
        auto inserted = m_context->insert<Words>();
        if (!inserted) return nullptr;
        entry = *inserted;
        entry->setWord(synced.word);
        entry->setCreatedAt(synced.createdAt.value_or(fnd::now()));
        entry->setCount(isWordCount(synced.count) ? synced.count : 0);
    }
    entry->setUserId(synced.userId);
    entry->setHasFav(synced.fav);
    entry->setFavDate(synced.favDate);
    entry->setUpdatedAt(synced.updatedAt);
    entry->setUpdatedAtStr(synced.updatedAt ? std::optional<std::string>(updatedAtString(*synced.updatedAt))
                                            : std::nullopt);
    entry->setIsArchived(synced.isArchived);
    entry->setArchiveDate(synced.archiveDate);
    entry->setLastSync(synced.lastSyncAt);
    return entry;
}

void LocalDictHelper::mergeSyncedWord(const SyncedWord& synced, bool needSave) {
    if (!m_context || synced.word.empty()) return;
    auto existing = fetchWord(synced.word);
    std::shared_ptr<Words> entry = existing.empty() ? nullptr : existing.front();
    storeSyncedWord(synced, entry);
    if (needSave && m_context->hasChanges())
        fnd::logIfFailed("saving a word from the service (kept for the next save)", m_context->save());
}

std::size_t LocalDictHelper::mergeSyncedWords(std::span<const SyncedWord> words) {
    if (!m_context) return 0;
    std::size_t changed = 0;
    const auto userId = AppUserAuthentication::userId();
    // The stored words of a slice come with one query, not one each: a pull cut short receives
    // every word again, and passing over what an earlier run stored must cost a few queries.
    for (std::size_t at = 0; at < words.size(); at += kWordsPerLookUp) {
        const auto slice = words.subspan(at, std::min(kWordsPerLookUp, words.size() - at));
        // The records whose words hold them already are told from the saved rows, with no object
        // made: a pass over thousands of words an earlier run stored then costs the look-up alone.
        const std::vector<bool> held = savedRowsHold(slice);
        std::vector<const SyncedWord*> toStore;
        std::unordered_set<std::string_view> storing;
        for (std::size_t i = 0; i < slice.size(); ++i) {
            const auto& synced = slice[i];
            if (synced.word.empty()) continue;
            // A word an earlier record of the slice goes to is judged on its object, as it is then.
            if (held[i] && !storing.contains(synced.word)) continue;
            storing.insert(synced.word);
            toStore.push_back(&synced);
        }
        if (toStore.empty()) continue;
        auto stored = storedWordsOf(toStore);
        for (const SyncedWord* synced : toStore) {
            auto& rows = stored[synced->word];
            std::shared_ptr<Words> entry = rows.empty() ? nullptr : rows.front();
            const bool found = entry != nullptr;
            if (storeSyncedWord(*synced, entry)) ++changed;
            // The same word again in the slice finds what fetchWord would find now: not a word
            // the record gave to another user, and a word just made for this one after the others.
            const bool stillMine = entry && entry->userId() == userId;
            if (found && !stillMine)
                rows.erase(rows.begin());
            else if (!found && stillMine)
                rows.push_back(entry);
        }
    }
    return changed;
}

store::FetchRequest LocalDictHelper::wordsOfRequest(const std::vector<std::string_view>& words) {
    // fetchWord's predicate for each word, in one query: each alternative names the user too, so
    // that SQLite looks every word up on the (userId, word) index rather than walking all of the
    // user's words. Its order, so each word's objects come as fetchWord gives them; not its limit,
    // which would cut a slice's.
    const store::Predicate mine = currentUserIs();
    std::vector<store::Predicate> anyOf;
    anyOf.reserve(words.size());
    for (const auto word : words)
        anyOf.push_back(Key("word") == std::string(word) && mine);
    return wordsRequest({"word"}, {true}, store::Predicate::anyOf(std::move(anyOf)));
}

std::vector<bool> LocalDictHelper::savedRowsHold(std::span<const SyncedWord> words) {
    std::vector<bool> held(words.size(), false);
    std::vector<std::string_view> asked;
    std::unordered_set<std::string_view> seen;
    for (const auto& synced : words)
        if (!synced.word.empty() && seen.insert(synced.word).second) asked.push_back(synced.word);
    if (asked.empty()) return held;
    static const std::vector<std::string> kKeys = {"word",         "count",     "userId",     "hasFav",
                                                   "favDate",      "updatedAt", "isArchived", "archiveDate",
                                                   "updatedAtStr", "lastSync"};
    // Looked up by the words themselves, on the (userId, word) index, in fetchWord's order.
    store::Context::OneOf oneOf{"word", {}};
    oneOf.values.reserve(asked.size());
    for (const auto word : asked)
        oneOf.values.emplace_back(std::string(word));
    auto rows = m_context->fetchSavedValues(wordsRequest({"word"}, {true}, currentUserIs()), kKeys, &oneOf);
    fnd::logIfFailed("reading the stored words of a reply (each is looked up on its own then)", rows);
    // Unsaved changes of words: the saved rows may not be what the objects hold.
    if (!rows || !*rows) return held;
    // Each word's first row, as fetchWord gives it.
    std::unordered_map<std::string_view, const std::vector<fnd::Value>*> first;
    for (const auto& row : **rows)
        if (const auto* word = row.values[0].string()) first.try_emplace(*word, &row.values);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto it = first.find(words[i].word);
        if (it == first.end()) continue;
        const auto& v = *it->second;
        using store::valueAs;
        const StoredWord word{
            valueAs<std::int64_t>(v[1]), valueAs<std::string>(v[2]), valueAs<bool>(v[3]),
            valueAs<fnd::Date>(v[4]),    valueAs<fnd::Date>(v[5]),   valueAs<bool>(v[6]),
            valueAs<fnd::Date>(v[7]),    valueAs<std::string>(v[8]), valueAs<fnd::Date>(v[9]).has_value()};
        held[i] = word.sent && holdsSynced(word, words[i]);
    }
    return held;
}

std::unordered_map<std::string, std::vector<std::shared_ptr<Words>>>
LocalDictHelper::storedWordsOf(const std::vector<const SyncedWord*>& words) {
    std::vector<std::string_view> asked;
    std::unordered_set<std::string_view> seen;
    for (const auto* synced : words)
        if (seen.insert(synced->word).second) asked.push_back(synced->word);
    std::unordered_map<std::string, std::vector<std::shared_ptr<Words>>> stored;
    if (asked.empty()) return stored;
    for (auto& entry : fetchOrEmpty<Words>(*m_context, wordsOfRequest(asked)))
        stored[entry->word().value_or("")].push_back(std::move(entry));
    return stored;
}

bool LocalDictHelper::holdsSynced(const StoredWord& word, const SyncedWord& synced) const {
    // Storing would only move the time the word was last sent, and nothing reads that time but for
    // its presence.
    return synced.lastSyncAt.has_value() && !raisesCount(synced.count, word.count) &&
           word.userId == synced.userId && word.hasFav == synced.fav && word.favDate == synced.favDate &&
           word.updatedAt == synced.updatedAt && word.isArchived == synced.isArchived &&
           word.archiveDate == synced.archiveDate &&
           (synced.updatedAt ? word.updatedAtStr == receivedDayString(*synced.updatedAt)
                             : !word.updatedAtStr.has_value());
}

bool LocalDictHelper::storeSyncedWord(const SyncedWord& synced, std::shared_ptr<Words>& entry) {
    if (!entry) {
        entry = writeSyncedWord(nullptr, synced);
        return true;
    }
    if (entry->lastSync().has_value()) {
        // Sent already: the service's values are taken, unless the word holds them all.
        const StoredWord stored{entry->count(),       entry->userId(),       entry->hasFav(),
                                entry->favDate(),     entry->updatedAt(),    entry->isArchived(),
                                entry->archiveDate(), entry->updatedAtStr(), true};
        if (holdsSynced(stored, synced)) return false;
        writeSyncedWord(entry, synced);
        return true;
    }
    // A local change not sent yet: each side keeps what it set last.
    auto theirsIsLater = [](const std::optional<fnd::Date>& theirs, const std::optional<fnd::Date>& ours) {
        return theirs && (!ours || *theirs > *ours);
    };
    Words& word = *entry;
    bool changed = false;
    if (raisesCount(synced.count, word.count())) {
        word.setCount(synced.count);
        changed = true;
    }
    if (theirsIsLater(synced.favDate, word.favDate())) {
        word.setHasFav(synced.fav);
        word.setFavDate(synced.favDate);
        changed = true;
    }
    if (theirsIsLater(synced.archiveDate, word.archiveDate())) {
        word.setIsArchived(synced.isArchived);
        word.setArchiveDate(synced.archiveDate);
        changed = true;
    }
    if (theirsIsLater(synced.updatedAt, word.updatedAt())) {
        touchUpdatedAt(word, *synced.updatedAt);
        changed = true;
    }
    return changed;
}

bool LocalDictHelper::clearArchivedWords(bool onlySynchronised) {
    if (!m_context) return true;
    store::Predicate archived = Key("isArchived") == true && currentUserIs();
    if (onlySynchronised) archived = archived && Key("lastSync").isNotNull();
    // One general fetch holds at most kFetchLimit words, so a large archive takes several rounds.
    // Each round is saved before the next fetch, which then no longer sees the deleted words.
    while (true) {
        const auto batch = fetchedResultsWithSortKeys({}, {}, archived);
        for (const auto& word : batch)
            m_context->deleteObject(word);
        if (m_context->hasChanges()) {
            if (!m_context->save()) return false;
        }
        if (batch.size() < kFetchLimit) return true;
    }
}
