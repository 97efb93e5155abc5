// The word-book synchronisation against the loopback service: real HTTP, real SQLite files, the
// manual clock. A "device" is a word store file, a user-defaults file and a controller; two of them
// signed in as one account must end up with the same book.
#include "tests/Dictionary/WordBookTestSupport.h"

#include "Classes/Dictionary/WordListSyncController.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Digest.h"

#include <functional>
#include <map>
#include <set>

using namespace dictionary_test;
using namespace wordbook_test;
using store::Key;

namespace {

// Drives the word-book synchronisation of WordListSyncController end to end and checks what
// reaches the service, the local store, the user defaults and the delegate. Each Device wires its
// own store context, LocalDictHelper and defaults into a controller. That controller's sleep only
// records the pause asked for, and its Recorder delegate turns each callback into a string, so a
// test compares events and pauses as plain vectors. The fixture fixes the clock, builds devices A
// and B, and offers helpers that seed the service's book, decode the sync bodies it received and
// run one sync to its end. Tests that need a run in flight put the service into hold mode, act
// while the reply waits, then release it and wait for the background jobs.
class Recorder : public WordListSyncDelegate {
public:
    // Callback names in arrival order; tests compare the whole vector, so an extra or a missing
    // callback fails them. The tests expect "succeeded N" to carry the number of records in the
    // reply, readable or not.
    std::vector<std::string> events;
    void wordListNoWordsToSync(WordListSyncController&) override { events.push_back("no words to sync"); }
    void wordListNoWordsToDownload(WordListSyncController&) override {
        events.push_back("no words to download");
    }
    void wordListSyncSucceeded(WordListSyncController&, long count) override {
        events.push_back("succeeded " + std::to_string(count));
    }
    void wordListSyncFailed(WordListSyncController&) override { events.push_back("failed"); }
};

// One app home's word book: its own store file and defaults file, one controller.
struct Device {
    std::shared_ptr<store::Context> context;
    std::shared_ptr<LocalDictHelper> helper = LocalDictHelper::create();
    std::unique_ptr<fnd::UserDefaults> defaults;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Seconds the controller asked to sleep, recorded instead of slept, so a run never waits and a
    // test can count the pauses between bursts.
    std::vector<double> pauses;
    // Counts the context's did-save notifications, so a test can tell how many saves one run made.
    int saves = 0;
    // Declared after helper and defaults, so it is destroyed before them; the environment it was
    // built from holds raw pointers to both.
    std::shared_ptr<WordListSyncController> controller;

    // Each device needs its own folder, since the store file and defaults.plist live there. The
    // save observer and the sleep both capture this, so a Device must stay where it was built; the
    // fixture keeps each one behind a unique_ptr.
    Device(const fs::path& folder) {
        fs::create_directories(folder);
        auto opened = store::Context::open((folder / kVantleStoreFileName).string(), vantleModel());
        EXPECT_TRUE(opened.has_value());
        context = *opened;
        context->addDidSaveObserver([this](const store::ChangeSet&) { ++saves; });
        helper->setManagedObjectContext(context);
        defaults = std::make_unique<fnd::UserDefaults>(folder / "defaults.plist");
        WordListSyncController::Environment environment;
        environment.helper = helper.get();
        environment.defaults = defaults.get();
        environment.sleep = [this](double seconds) { pauses.push_back(seconds); };
        controller = WordListSyncController::create(environment);
        controller->setDelegate(recorder);
    }

    // The first object fetchWord returns for the text, or null when the store has none; if there
    // are duplicates, the rest are ignored.
    std::shared_ptr<Words> word(const std::string& text) {
        auto found = helper->fetchWord(text);
        return found.empty() ? nullptr : found.front();
    }
    // A failed count reads as 0.
    std::size_t count(const store::Predicate& predicate) {
        return context->count(store::FetchRequest(Words::kEntityName).where(predicate)).value_or(0);
    }
};

class WordListSyncTest : public WordBookServiceTest<WordListSyncTest> {
protected:
    void SetUp() override {
        WordBookServiceTest::SetUp();
        // A fixed start time, so dates written during a run equal fnd::now() exactly, and the
        // 30-second spacing and the 90-day archive rule move only with clock().advance.
        clock().setNow(fnd::Date::fromSince1970(1'700'000'000));
        // Every test gets both devices in separate folders under home(), though most use only A.
        m_a = std::make_unique<Device>(home() / "deviceA");
        m_b = std::make_unique<Device>(home() / "deviceB");
    }

    // The service's book of the account, by word.
    std::map<std::string, fnd::Json> serviceBook() {
        // Keeps the words of the account kUser from the service's listing of users, keyed by word,
        // so a later record of one word overwrites an earlier one. A failed listing yields an
        // empty map after the EXPECT has already marked the test failed.
        std::map<std::string, fnd::Json> out;
        auto users = s_double->control("users");
        EXPECT_TRUE(users);
        if (!users) return out;
        for (const auto& u : *users)
            if (u["xuser"] == kUser)
                for (const auto& w : u["words"])
                    out[w["word"].get<std::string>()] = w;
        return out;
    }
    void serviceHas(const fnd::Json& words) {
        // Seeds the service's book for kUser, so the next pull receives these records.
        ASSERT_TRUE(s_double->control("words", {{"user", kUser}, {"words", words}}));
    }
    // Builds one service record with all eight keys. fav_date and archive_date are empty strings
    // unless their flag is set, and add and last both take last; record("pear", 3) is thus a plain
    // pear with count 3.
    static fnd::Json record(const std::string& word, long count, bool fav = false, bool archived = false,
                            const std::string& last = "2023-11-01T10:00:00Z") {
        return {{"word", word},
                {"fav", fav},
                {"fav_date", fav ? last : ""},
                {"is_archived", archived},
                {"archive_date", archived ? last : ""},
                {"count", count},
                {"add", last},
                {"last", last}};
    }

    // The bodies the service received on the sync path, decoded.
    std::vector<fnd::Json> syncBodies() {
        std::vector<fnd::Json> out;
        // Each recorded request keeps its body as base64. A body that fails to decode or parse
        // becomes a null Json rather than being dropped, so the number of bodies is the number of
        // requests.
        for (const auto& r : s_double->requestsTo(kSyncPath)) {
            auto bytes = fnd::base64Decode(r["body_b64"].get<std::string>()).value_or("");
            out.push_back(fnd::parseJson(bytes).value_or(nullptr));
        }
        return out;
    }

    // Starts a run and waits for its end (and for the archive clearing it starts).
    bool syncAndWait(Device& device) {
        // False at once when the controller refuses the start, as it does within 30 seconds of the
        // last run. Otherwise true only if every background job ended within the hang limit and
        // the controller then reports itself idle.
        if (!device.controller->syncWithServer()) return false;
        return fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds) &&
               !device.controller->backgroundRuning();
    }

    // One save after all the look-ups, so a call adds exactly one save to the device whatever
    // times is.
    void lookUp(Device& device, const std::string& word, int times = 1) {
        for (int i = 0; i < times; ++i)
            device.helper->countUpWordCount(word, 1);
        ASSERT_TRUE(device.context->save().has_value());
    }

    std::unique_ptr<Device> m_a, m_b;
};

// With both books empty, the request still goes out with an empty words array and an empty
// last_sync. The run still reports success and stores the service's date under the per-user key.
TEST_F(WordListSyncTest, WithNothingChangedTheServiceStillSendsItsWords) {
    ASSERT_TRUE(syncAndWait(*m_a));
    const auto bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], fnd::Json({{"words", fnd::Json::array()}, {"last_sync", ""}}));
    EXPECT_EQ(m_a->recorder->events,
              (std::vector<std::string>{"no words to sync", "no words to download", "succeeded 0"}));
    EXPECT_TRUE(m_a->defaults->dateForKey(std::string(kLastWordSyncServerDatePrefix) + kUser).has_value());
}

// Word i gets count i+1 and is a favourite when i is divisible by 3, so word1003 (i = 3) has count
// 4 and is a favourite. In bursts of 50, the 120 words make bursts of 50, 50 and 20, with a pause
// after each of the first two and none after the last. Staying under 500 words, the run saves
// once.
TEST_F(WordListSyncTest, AReplyOf120WordsIsStoredWithOneSaveAndTwoPauses) {
    fnd::Json words = fnd::Json::array();
    for (int i = 0; i < 120; ++i)
        words.push_back(record("word" + std::to_string(1000 + i), i + 1, i % 3 == 0));
    serviceHas(words);
    ASSERT_TRUE(syncAndWait(*m_a));
    EXPECT_EQ(m_a->recorder->events, (std::vector<std::string>{"no words to sync", "succeeded 120"}));
    EXPECT_EQ(m_a->saves, 1);
    EXPECT_EQ(m_a->pauses, (std::vector<double>{0.1, 0.1}));
    EXPECT_EQ(m_a->count(Key("userId") == kUser), 120u);
    for (const auto& w : m_a->helper->fetchedResultsWithSortKeys({}, {}, Key("userId") == kUser))
        EXPECT_EQ(w->lastSync(), fnd::now()) << "dated now: " << w->word().value_or("");
    auto w = m_a->word("word1003");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->count(), 4);
    EXPECT_EQ(w->hasFav(), true);
    EXPECT_EQ(w->createdAt(), fnd::now()) << "a word new to this device is dated now, not by \"add\"";
    // updatedAt comes from the record's last, parsed as a server date.
    EXPECT_EQ(w->updatedAt(), fnd::parseServerDate("2023-11-01T10:00:00Z"));
}

// A long reply is saved as it is stored, so a run cut short (a kill leaves only what reached the
// file) keeps the words it stored: the file, read from another connection at each pause, holds
// them before the run ends.
TEST_F(WordListSyncTest, ALongReplyReachesTheFileBeforeTheRunEnds) {
    // 1,200 words make 24 bursts of 50 and 23 pauses. onFile[k] is the row count seen after k+1
    // bursts: onFile[8] follows 450 words, before the save at 500; onFile[9] follows 500;
    // onFile[22] follows 1,150, with the last save at 1,000.
    fnd::Json words = fnd::Json::array();
    for (int i = 0; i < 1200; ++i)
        words.push_back(record("word" + std::to_string(10000 + i), 1 + i % 9));
    serviceHas(words);
    const std::string file = (home() / "deviceA" / kVantleStoreFileName).string();
    std::vector<std::int64_t> onFile;
    // A second controller on device A's helper and defaults whose sleep opens its own connection
    // to the store file; -1 marks a failed open or query.
    WordListSyncController::Environment environment;
    environment.helper = m_a->helper.get();
    environment.defaults = m_a->defaults.get();
    environment.sleep = [&](double) {
        auto db = store::Database::open(file);
        auto rows =
            db ? db->queryValue("SELECT count(*) FROM Words") : fnd::Result<std::optional<store::SqlValue>>();
        onFile.push_back(rows && *rows ? std::get<std::int64_t>((*rows)->v) : -1);
    };
    auto controller = WordListSyncController::create(environment);
    ASSERT_TRUE(controller->syncWithServer());
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    // 24 bursts, 23 pauses; saved after 500 and 1000 words, and at the end.
    ASSERT_EQ(onFile.size(), 23u);
    EXPECT_EQ(onFile[8], 0) << "450 words stored, none saved yet";
    EXPECT_EQ(onFile[9], 500);
    EXPECT_EQ(onFile[22], 1000);
    EXPECT_EQ(m_a->count(Key("userId") == kUser), 1200u);
}

// A run that stopped before its end left the service's date where it was, so the next run
// receives the same words again: those stored already are passed over, with no write and no
// pause, and only the rest is stored.
TEST_F(WordListSyncTest, WordsStoredBeforeArePassedOverWithoutWritesOrPauses) {
    // Word i has count 1 + i % 9 and every fourth is a favourite; the first run stores all 300.
    fnd::Json words = fnd::Json::array();
    for (int i = 0; i < 300; ++i)
        words.push_back(record("word" + std::to_string(10000 + i), 1 + i % 9, i % 4 == 0));
    serviceHas(words);
    ASSERT_TRUE(syncAndWait(*m_a));
    // As if the run had been cut short: the date not moved, and 120 words changed on the
    // service meanwhile (a later count) and 50 new ones.
    m_a->defaults->removeObjectForKey(std::string(kLastWordSyncServerDatePrefix) + kUser);
    // Records 180 to 349 get count 20 + i % 9, above any stored count, which is at most 9. That
    // gives 120 raised words and 50 new ones, 170 writes in all, while the service now holds 350
    // words.
    fnd::Json later = fnd::Json::array();
    for (int i = 180; i < 350; ++i)
        later.push_back(record("word" + std::to_string(10000 + i), 20 + i % 9));
    serviceHas(later);
    m_a->pauses.clear();
    std::size_t written = 0;
    // Counts inserted and updated objects over every save of the second run; deletions are not
    // counted.
    m_a->context->addDidSaveObserver(
        [&](const store::ChangeSet& c) { written += c.inserted.size() + c.updated.size(); });
    // The clock moves only by hand, so the second start comes 31 seconds after the first, past the
    // 30-second spacing.
    clock().advance(31);
    // The reply is seven bursts of 50. Words 0 to 149 fill the first three with nothing to write,
    // and changes start at 180 in the fourth, so the fourth to the seventh write. The three
    // expected pauses are one after each writing burst but the last.
    ASSERT_TRUE(syncAndWait(*m_a));
    EXPECT_EQ(m_a->recorder->events.back(), "succeeded 350");
    EXPECT_EQ(written, 170u) << "only the changed and the new words are written";
    // Bursts of 50: the first three hold only stored words; the fourth to the sixth have changes.
    EXPECT_EQ(m_a->pauses, (std::vector<double>{0.1, 0.1, 0.1}));
    // word10200 takes 20 + 200 % 9 = 22 from the later record; word10179, just below the changed
    // range, keeps 1 + 179 % 9 = 9.
    EXPECT_EQ(m_a->word("word10200")->count(), 20 + 200 % 9);
    EXPECT_EQ(m_a->word("word10179")->count(), 1 + 179 % 9);
    EXPECT_EQ(m_a->count(Key("userId") == kUser), 350u);
}

// A received record as the run reads it: a word the service has sent before, not a favourite.
SyncedWord received(const std::string& word, std::int64_t count, const std::string& userId = kUser) {
    // A fixed updatedAt and lastSync at now, so two devices merging the same record write
    // identical values and bookOf can compare them.
    SyncedWord w;
    w.word = word;
    w.count = count;
    w.fav = false;
    w.isArchived = false;
    w.updatedAt = fnd::Date::fromSince1970(1'699'000'000);
    w.lastSyncAt = fnd::now();
    w.userId = userId;
    return w;
}

// Every word of a store (any user's) with every value the merge writes, in fetch order.
std::vector<std::string> bookOf(Device& device) {
    // Dates print as whole seconds since 1970, or "-" when absent, so an unset date never equals a
    // set one.
    auto seconds = [](const std::optional<fnd::Date>& date) {
        return date ? std::to_string(date->secondsSince1970) : std::string("-");
    };
    std::vector<std::string> out;
    auto words = device.context->fetch<Words>(store::FetchRequest(Words::kEntityName).sortBy("word"));
    EXPECT_TRUE(words);
    if (!words) return out;
    for (const auto& w : *words)
        out.push_back(w->word().value_or("-") + " " + w->userId().value_or("-") + " " +
                      std::to_string(w->count().value_or(-1)) + " " +
                      std::to_string(w->hasFav().value_or(false)) + " " + seconds(w->favDate()) + " " +
                      seconds(w->updatedAt()) + " " + w->updatedAtStr().value_or("-") + " " +
                      std::to_string(w->isArchived().value_or(false)) + " " + seconds(w->archiveDate()) +
                      " " + seconds(w->lastSync()) + " " + seconds(w->createdAt()));
    return out;
}

// A reply's burst is looked up with one query; what it stores is what storing its words one by one
// (each looked up by itself) stores, whatever the burst and the book hold.
TEST_F(WordListSyncTest, ABurstStoresWhatItsWordsOneByOneWould) {
    // Builds a before-step that stores these words one by one with saveSyncedWord(w, true), as
    // earlier runs would have left the book.
    auto stored = [](std::vector<SyncedWord> words) {
        return [words](Device& d) {
            for (const auto& w : words)
                d.helper->saveSyncedWord(w, true);
        };
    };
    std::vector<SyncedWord> many;
    for (int i = 0; i < 150; ++i)
        many.push_back(received("word" + std::to_string(1000 + i), 1 + i % 9));
    // word1005 comes a second time, at index 120, with count 30, above its first count of 1 + 5 %
    // 9 = 6. Besides the 150 new words it is therefore one more change: 151.
    many.insert(many.begin() + 120, received("word1005", 30));
    struct Story {
        const char* name;
        std::function<void(Device&)> before; // the book before the reply
        std::vector<SyncedWord> reply;
        // How many records the burst merge is expected to report as changing the store.
        std::size_t changed;
    };
    const Story stories[] = {
        {"new words", [](Device&) {}, {received("water", 2), received("fire", 3)}, 2},
        {"stored, holding what the record stores", stored({received("water", 4)}), {received("water", 4)}, 0},
        {"stored, different", stored({received("water", 4)}), {received("water", 6), received("fire", 1)}, 2},
        {"stored with a local change not sent",
         [this](Device& d) { lookUp(d, "water", 2); },
         {received("water", 5)},
         1},
        {"deleted, not saved yet",
         [&](Device& d) {
             stored({received("water", 4)})(d);
             d.context->deleteObject(d.word("water"));
         },
         {received("water", 4)},
         1},
        {"case variants are other words",
         stored({received("Water", 4)}),
         {received("water", 4), received("WATER", 4), received("Water", 4)},
         2},
        {"the same word twice in a burst", [](Device&) {}, {received("water", 2), received("water", 5)}, 2},
        {"a record gives the word to another user, then the word comes again",
         stored({received("water", 4)}),
         {received("water", 4, "u2"), received("water", 4)},
         2},
        {"two stored objects of one word",
         [](Device& d) {
             // Two objects of one word and user, with counts 1 and 2, saved together; both merge
             // paths must then treat them alike.
             for (int i = 0; i < 2; ++i) {
                 auto w = *d.context->insert<Words>();
                 w->setWord("water");
                 w->setUserId(std::string(kUser));
                 w->setCount(1 + i);
                 w->setLastSync(fnd::now());
             }
             ASSERT_TRUE(d.context->save());
         },
         {received("water", 4, "u2"), received("water", 7)},
         2},
        {"an empty word is skipped", [](Device&) {}, {received("", 2), received("fire", 1)}, 1},
        {"more words than one look-up takes, one of them twice", [](Device&) {}, many, 151},
    };
    int n = 0;
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        // Fresh devices for each story in their own folders, so no story sees another's words; n
        // keeps the folder names apart.
        Device burst(home() / ("burst" + std::to_string(n))), single(home() / ("single" + std::to_string(n)));
        ++n;
        story.before(burst);
        story.before(single);
        // The burst merge returns its change count. The single path merges record by record with
        // false as its second argument, and afterwards the two books must match object for object.
        EXPECT_EQ(burst.helper->mergeSyncedWords(story.reply), story.changed);
        for (const auto& w : story.reply)
            single.helper->mergeSyncedWord(w, false);
        EXPECT_EQ(bookOf(burst), bookOf(single));
    }
}

// A cut-short pull asked again receives the words it stored: a burst of them costs one query of
// the store, not one per word.
TEST_F(WordListSyncTest, ABurstOfStoredWordsIsLookedUpWithOneQuery) {
    std::vector<SyncedWord> burst;
    // Exactly one burst of kBurst words, so the second merge is one look-up's worth.
    for (std::size_t i = 0; i < WordListSyncController::kBurst; ++i)
        burst.push_back(received("word" + std::to_string(1000 + i), 1 + i % 9));
    // On the first merge every word is new and counts as changed; the save then puts them all in
    // the store.
    EXPECT_EQ(m_a->helper->mergeSyncedWords(burst), burst.size());
    ASSERT_TRUE(m_a->context->save());
    // Fetches are counted from here on, so only the second merge is measured. It finds every word
    // already holding what its record stores, changes nothing and queries once.
    const auto before = m_a->context->fetchesRun();
    EXPECT_EQ(m_a->helper->mergeSyncedWords(burst), 0u);
    EXPECT_EQ(m_a->context->fetchesRun() - before, 1u);
}

TEST_F(WordListSyncTest, ASecondStartWithin30SecondsFailsAtOnce) {
    ASSERT_TRUE(syncAndWait(*m_a));
    m_a->recorder->events.clear();
    // At 29 seconds the start is refused synchronously: the delegate already has "failed" and
    // nothing runs. At 30 seconds the start is allowed, so the spacing is 30 seconds inclusive.
    clock().advance(29);
    EXPECT_FALSE(m_a->controller->syncWithServer());
    EXPECT_EQ(m_a->recorder->events, std::vector<std::string>{"failed"})
        << "at once, before any turn of the loop";
    EXPECT_FALSE(m_a->controller->backgroundRuning());
    clock().advance(1);
    EXPECT_TRUE(syncAndWait(*m_a));
    EXPECT_EQ(syncBodies().size(), 2u);
}

// The words of each sync request, by word.
std::set<std::string> wordsOf(const fnd::Json& body) {
    std::set<std::string> out;
    for (const auto& r : body["words"])
        out.insert(r["word"].get<std::string>());
    return out;
}

TEST_F(WordListSyncTest, TheRunBeforeTheEndGoesWithin30SecondsOfTheLast) {
    ASSERT_TRUE(syncAndWait(*m_a));
    lookUp(*m_a, "water");
    clock().advance(3);
    m_a->recorder->events.clear();
    // Only 3 seconds after the last run this still starts at once in the background, so it is not
    // held to the 30-second spacing.
    m_a->controller->syncWithServerBeforeEnd();
    EXPECT_TRUE(m_a->controller->backgroundRuning());
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    const auto bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Only water, the one word changed since the first run, goes out. The events lack "no words to
    // sync" because there was something to send.
    EXPECT_EQ(wordsOf(bodies[1]), std::set<std::string>{"water"});
    EXPECT_EQ(serviceBook().count("water"), 1u);
    EXPECT_EQ(m_a->recorder->events, (std::vector<std::string>{"no words to download", "succeeded 0"}));
    // The runs of the application in use are still spaced out, from the end's run on.
    EXPECT_FALSE(m_a->controller->syncWithServer());
}

// Asked for while a run is out, the end's run follows it, with what changed meanwhile, and whoever
// waits for the background work waits for both.
TEST_F(WordListSyncTest, TheRunBeforeTheEndFollowsARunInProgress) {
    lookUp(*m_a, "apple");
    // Hold mode with count 1 keeps the next reply on the sync path back until releaseHeld.
    // waitForHeldReplies returns once that request has arrived, so the run is in flight when water
    // is looked up.
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kSyncPath}, {"count", 1}}));
    ASSERT_TRUE(m_a->controller->syncWithServer());
    ASSERT_TRUE(s_double->waitForHeldReplies());
    lookUp(*m_a, "water");
    // Asked while the first run waits, it must not send at once, as the request count shows. It
    // runs afterwards with water, which the first run's body did not take.
    m_a->controller->syncWithServerBeforeEnd();
    EXPECT_EQ(s_double->requestsTo(kSyncPath).size(), 1u) << "not two runs at once";
    ASSERT_EQ(s_double->releaseHeld(kSyncPath), 1);
    // One wait must cover both runs: afterwards two bodies are recorded and the controller is
    // idle.
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    EXPECT_FALSE(m_a->controller->backgroundRuning());
    const auto bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(wordsOf(bodies[0]), std::set<std::string>{"apple"});
    EXPECT_EQ(wordsOf(bodies[1]), std::set<std::string>{"water"});
    EXPECT_EQ(serviceBook().count("water"), 1u);
}

TEST_F(WordListSyncTest, ArchivedWordsAreClearedOnTheFirstRunAndNotAgainWithin90Days) {
    // 1,001 archived words, one more than 1,000, each with lastSync set so none waits to be sent.
    // The clearing must remove every one of them.
    for (int i = 0; i < 1001; ++i) {
        auto w = *m_a->context->insert<Words>();
        w->setWord("old" + std::to_string(i));
        w->setUserId(std::string(kUser));
        w->setCount(1);
        w->setIsArchived(true);
        w->setLastSync(fnd::now());
    }
    lookUp(*m_a, "keep");
    // The service holds an archived "gone" and a live "stays"; after the run its clearing has
    // dropped "gone" there.
    serviceHas(fnd::Json::array({record("gone", 2, false, true), record("stays", 2)}));

    ASSERT_TRUE(syncAndWait(*m_a));
    EXPECT_EQ(s_double->requestsTo(kClearPath).size(), 1u);
    EXPECT_EQ(m_a->count(Key("isArchived") == true), 0u) << "all 1,001 and more, not just the first 1,000";
    EXPECT_NE(m_a->word("keep"), nullptr);
    EXPECT_NE(m_a->word("stays"), nullptr);
    const auto book = serviceBook();
    EXPECT_EQ(book.count("gone"), 0u);
    EXPECT_EQ(book.count("stays"), 1u);

    // 89 days later an archived word stays, here and on the service.
    clock().advance(89 * kDay);
    // keep is archived within 90 days of the first clearing, so the second run makes no clear
    // request and the archived word stays on both sides.
    m_a->helper->setManagedWordIsArchived(*m_a->word("keep"), true);
    ASSERT_TRUE(m_a->context->save().has_value());
    ASSERT_TRUE(syncAndWait(*m_a));
    EXPECT_EQ(s_double->requestsTo(kClearPath).size(), 1u);
    EXPECT_EQ(m_a->word("keep")->isArchived(), true);
    EXPECT_EQ(serviceBook().at("keep")["is_archived"], true);
}

TEST_F(WordListSyncTest, AFailedCallChangesNothingLocally) {
    struct Story {
        const char* name;
        fnd::Json mode;
    };
    // Two ways a call fails: an HTML reply with status 500, and a JSON body with code 401. Each
    // applies to one reply only.
    const Story stories[] = {
        {"HTTP 500", {{"mode", "html500"}, {"prefix", kSyncPath}, {"count", 1}}},
        {"{\"code\":401}",
         {{"mode", "json"}, {"body", {{"code", 401}}}, {"prefix", kSyncPath}, {"count", 1}}},
    };
    // apple stays unsent across both stories, since each failure leaves its lastSync unset.
    lookUp(*m_a, "apple");
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        // Advancing 60 seconds each time keeps every start past the 30-second spacing.
        clock().advance(60);
        m_a->recorder->events.clear();
        ASSERT_TRUE(s_double->control("mode", story.mode));
        ASSERT_TRUE(syncAndWait(*m_a));
        EXPECT_EQ(m_a->recorder->events, std::vector<std::string>{"failed"});
        EXPECT_FALSE(
            m_a->defaults->objectForKey(std::string(kLastWordSyncServerDatePrefix) + kUser).has_value());
        EXPECT_FALSE(m_a->word("apple")->lastSync().has_value()) << "still to be sent";
    }
}

TEST_F(WordListSyncTest, AChangeDuringTheRequestIsKeptAndSentNextTime) {
    lookUp(*m_a, "apple");
    lookUp(*m_a, "pear");
    // pear exists locally with count 1 and on the service with count 3.
    serviceHas(fnd::Json::array({record("pear", 3)}));
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kSyncPath}, {"count", 1}}));

    ASSERT_TRUE(m_a->controller->syncWithServer());
    ASSERT_TRUE(s_double->waitForHeldReplies());
    // While the service holds the reply: one more look-up and an archive mark.
    clock().advance(5);
    // A count-up without a save and an archive mark, both made after the run took what it sends.
    m_a->helper->countUpWordCount("apple", 1);
    m_a->helper->setManagedWordIsArchived(*m_a->word("pear"), true);
    ASSERT_EQ(s_double->releaseHeld(kSyncPath), 1);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));

    auto apple = m_a->word("apple");
    // apple keeps its later count of 2 and is not marked sent, because what went out was its count
    // of 1.
    EXPECT_EQ(apple->count(), 2);
    EXPECT_FALSE(apple->lastSync().has_value()) << "changed after the snapshot: not marked sent";
    auto pear = m_a->word("pear");
    EXPECT_EQ(pear->count(), 3) << "the larger count of the reply";
    EXPECT_EQ(pear->isArchived(), true) << "the reply does not undo the later archive mark";
    EXPECT_FALSE(pear->lastSync().has_value());

    // 5 + 30 = 35 seconds after the first start, past the spacing.
    clock().advance(30);
    ASSERT_TRUE(syncAndWait(*m_a));
    const auto bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 2u);
    std::map<std::string, fnd::Json> sent;
    for (const auto& r : bodies[1]["words"])
        sent[r["word"].get<std::string>()] = r;
    EXPECT_EQ(sent.at("apple")["count"], 2);
    EXPECT_EQ(sent.at("pear")["is_archived"], true);
    EXPECT_EQ(sent.at("pear")["count"], 3);
    EXPECT_EQ(serviceBook().at("pear")["is_archived"], true);
    EXPECT_TRUE(m_a->word("apple")->lastSync().has_value());
}

TEST_F(WordListSyncTest, ARunDropsItsLocalWritesWhenTheUserChanged) {
    lookUp(*m_a, "apple");
    serviceHas(fnd::Json::array({record("fig", 2)}));
    ASSERT_TRUE(s_double->control("mode", {{"mode", "hold"}, {"prefix", kSyncPath}, {"count", 1}}));
    ASSERT_TRUE(m_a->controller->syncWithServer());
    ASSERT_TRUE(s_double->waitForHeldReplies());
    // Switches the signed-in account to u2 while the reply is held, so the first account's reply
    // arrives after the change.
    AppUserAuthentication::saveUserId("u2", "token2", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(s_double->releaseHeld(kSyncPath), 1);
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));

    // The run reports failure and writes nothing: fig is not stored, apple keeps its unset
    // lastSync, and no server date exists for either account.
    EXPECT_EQ(m_a->recorder->events.back(), "failed");
    EXPECT_EQ(m_a->count(Key("word") == "fig"), 0u) << "u1's word not stored under u2";
    auto apple =
        m_a->context->fetch<Words>(store::FetchRequest(Words::kEntityName).where(Key("word") == "apple"));
    ASSERT_TRUE(apple && apple->size() == 1u);
    EXPECT_FALSE(apple->front()->lastSync().has_value()) << "u1's apple still to be sent";
    EXPECT_FALSE(m_a->defaults->objectForKey(std::string(kLastWordSyncServerDatePrefix) + kUser).has_value());
    EXPECT_FALSE(m_a->defaults->objectForKey(std::string(kLastWordSyncServerDatePrefix) + "u2").has_value());
}

TEST_F(WordListSyncTest, UnreadableRecordsOfAReplyAreSkippedAndTheStoreIsStillSaved) {
    lookUp(*m_a, "apple");
    // Four records: a good fig, one without a word, a bare number and one with an empty word. The
    // reported count is still 4, and fig and the sent mark on apple are saved although the last
    // record is skipped.
    const fnd::Json reply = {
        {"words", fnd::Json::array({record("fig", 2), {{"count", 3}}, 7, record("", 1)})},
        {"last_sync", "2023-11-14T22:13:20Z"}};
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "json"}, {"body", reply}, {"prefix", kSyncPath}, {"count", 1}}));
    ASSERT_TRUE(syncAndWait(*m_a));
    EXPECT_EQ(m_a->recorder->events.back(), "succeeded 4");
    EXPECT_NE(m_a->word("fig"), nullptr);
    EXPECT_TRUE(m_a->word("apple")->lastSync().has_value());
    EXPECT_FALSE(m_a->context->hasChanges()) << "saved, though the last record was unreadable";
    EXPECT_EQ(m_a->defaults->dateForKey(std::string(kLastWordSyncServerDatePrefix) + kUser),
              fnd::parseServerDate("2023-11-14T22:13:20Z"));
}

// Counts no word ever reaches (past the 64-bit range, as a real or as a whole number) read as none,
// not as whatever the conversion happens to give.
TEST_F(WordListSyncTest, CountsOutOfRangeAreReadAsNone) {
    // 1e300 lies beyond every 64-bit integer, and the largest unsigned 64-bit value lies above the
    // signed range. 12.0 is a whole real and reads as 12; all three words are stored, the first
    // two with count 0.
    fnd::Json huge = record("huge", 0), big = record("big", 0), fine = record("fine", 0);
    huge["count"] = 1e300;
    big["count"] = 18446744073709551615ull;
    fine["count"] = 12.0;
    const fnd::Json reply = {{"words", fnd::Json::array({huge, big, fine})},
                             {"last_sync", "2023-11-14T22:13:20Z"}};
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "json"}, {"body", reply}, {"prefix", kSyncPath}, {"count", 1}}));
    ASSERT_TRUE(syncAndWait(*m_a));
    ASSERT_NE(m_a->word("huge"), nullptr);
    ASSERT_NE(m_a->word("big"), nullptr);
    ASSERT_NE(m_a->word("fine"), nullptr);
    EXPECT_EQ(m_a->word("huge")->count().value_or(-1), 0);
    EXPECT_EQ(m_a->word("big")->count().value_or(-1), 0);
    EXPECT_EQ(m_a->word("fine")->count().value_or(-1), 12);
}

// A reply is read as if anyone on the path could have written it: a count is a whole number a word
// can have and only ever raises the count here; a word no dictionary could hold is skipped, and the
// rest of the reply is still applied.
TEST_F(WordListSyncTest, LiesInAReplyAreNotStored) {
    struct CountStory {
        const char* word;
        fnd::Json count;
        long expected; // this device had 3
    };
    // Each word starts at 3. A count raises it only when it is above 3 and is a whole number from
    // 0 to kMaxWordCount, given as an integer, a whole real or a string of digits alone. So "7"
    // gives 7, 9.0 gives 9 and 2 leaves 3, while -5, INT64_MAX, kMaxWordCount + 1, "12abc", " 12"
    // and 7.5 all leave 3.
    const std::vector<CountStory> counts = {
        {"negative", -5, 3},
        {"int64max", INT64_MAX, 3},
        {"past-the-ceiling", kMaxWordCount + 1, 3},
        {"digits-and-letters", "12abc", 3},
        {"blank-and-digits", " 12", 3},
        {"fraction", 7.5, 3},
        {"lower", 2, 3},
        {"digits", "7", 7},
        {"whole-real", 9.0, 9},
        {"the-ceiling", kMaxWordCount, kMaxWordCount},
    };
    for (const auto& c : counts) {
        auto w = *m_a->context->insert<Words>();
        w->setWord(std::string(c.word));
        w->setUserId(std::string(kUser));
        w->setCount(3);
        w->setLastSync(fnd::now());
    }
    ASSERT_TRUE(m_a->context->save().has_value());

    fnd::Json words = fnd::Json::array();
    for (const auto& c : counts) {
        fnd::Json r = record(c.word, 0);
        r["count"] = c.count;
        words.push_back(r);
    }
    const std::string longest(kMaxWordLength, 'a'), tooLong(kMaxWordLength + 1, 'a');
    const std::string nonBmp = "\xF0\x9F\x98\x80"; // two UTF-16 units
    // Length is counted in UTF-16 units. With kMaxWordLength - 2 more letters after nonBmp the
    // word is exactly kMaxWordLength long and stored; with kMaxWordLength - 1 it is one over and
    // skipped, like tooLong. Texts with control characters or bidirectional format marks are
    // skipped too.
    const std::vector<std::pair<std::string, bool>> texts = {
        {"", false},
        {std::string("nul\0word", 8), false},
        {"tab\tword", false},
        {"del\x7Fword", false},
        {"c1\xC2\x85word", false},
        {"right\xE2\x80\xAEoverride", false}, // U+202E
        {"left\xE2\x80\xAA"
         "embedding",
         false},                                    // U+202A
        {"\xE2\x81\xA6isolate\xE2\x81\xA9", false}, // U+2066 ... U+2069
        {"mark\xE2\x80\x8F", false},                // U+200F
        {std::string(1'000'000, 'm'), false},
        {tooLong, false},
        {longest, true},
        {"caf\xC3\xA9", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},
        {nonBmp + std::string(kMaxWordLength - 2, 'b'), true},
        {nonBmp + std::string(kMaxWordLength - 1, 'b'), false},
    };
    for (const auto& [text, stored] : texts)
        words.push_back(record(text, 4));
    // Placed after every bad record, so storing it shows that skipped records do not end the
    // reply's processing.
    words.push_back(record("after-them-all", 4));
    const fnd::Json reply = {{"words", words}, {"last_sync", "2023-11-14T22:13:20Z"}};
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "json"}, {"body", reply}, {"prefix", kSyncPath}, {"count", 1}}));
    ASSERT_TRUE(syncAndWait(*m_a));
    // The reported count is every record of the reply, skipped or not: 10 counts, 16 texts and
    // after-them-all make 27.
    EXPECT_EQ(m_a->recorder->events.back(), "succeeded " + std::to_string(words.size()));

    for (const auto& c : counts) {
        auto w = m_a->word(c.word);
        ASSERT_NE(w, nullptr) << c.word;
        EXPECT_EQ(w->count(), c.expected) << c.word;
    }
    // Matches the exact text, so a text stored in altered form counts as 0; only the first 40
    // characters go into a failure message.
    for (const auto& [text, stored] : texts)
        EXPECT_EQ(m_a->count(Key("word") == text), stored ? 1u : 0u) << text.substr(0, 40);
    ASSERT_NE(m_a->word("after-them-all"), nullptr) << "the rest of the reply is applied";
    EXPECT_EQ(m_a->word("after-them-all")->count(), 4);
    EXPECT_EQ(m_a->defaults->dateForKey(std::string(kLastWordSyncServerDatePrefix) + kUser),
              fnd::parseServerDate("2023-11-14T22:13:20Z"));
}

// A count an older version stored from a lying reply neither wraps on the next look-up nor goes out
// as it is.
TEST_F(WordListSyncTest, ALookUpNeverWrapsACount) {
    // An object holding count INT64_MAX, saved only by the lookUp below.
    auto w = *m_a->context->insert<Words>();
    w->setWord(std::string("maxed"));
    w->setUserId(std::string(kUser));
    w->setCount(INT64_MAX);
    // The look-up clamps the count to kMaxWordCount instead of adding one, a second look-up leaves
    // it there, and the request sends the clamped value.
    lookUp(*m_a, "maxed");
    EXPECT_EQ(m_a->word("maxed")->count(), kMaxWordCount);
    lookUp(*m_a, "maxed");
    EXPECT_EQ(m_a->word("maxed")->count(), kMaxWordCount);
    ASSERT_TRUE(syncAndWait(*m_a));
    const auto bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 1u);
    ASSERT_EQ(bodies[0]["words"].size(), 1u);
    EXPECT_EQ(bodies[0]["words"][0]["count"], kMaxWordCount);
}

TEST_F(WordListSyncTest, EveryRecordCarriesAllEightKeys) {
    // kiwi enters through a favourite mark, and bare has only a word and a user. Each record must
    // still carry exactly the eight keys, and bare's missing last goes out as an empty string.
    m_a->helper->setWord("kiwi", true);         // entered by a favourite mark
    auto bare = *m_a->context->insert<Words>(); // as an older version left it: no dates, no flags
    bare->setWord(std::string("bare"));
    bare->setUserId(std::string(kUser));
    ASSERT_TRUE(m_a->context->save().has_value());
    ASSERT_TRUE(syncAndWait(*m_a));
    const auto bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const std::set<std::string> keys{"word",         "fav",   "fav_date", "is_archived",
                                     "archive_date", "count", "add",      "last"};
    ASSERT_EQ(bodies[0]["words"].size(), 2u);
    for (const auto& r : bodies[0]["words"]) {
        std::set<std::string> got;
        for (const auto& [k, v] : r.items())
            got.insert(k);
        EXPECT_EQ(got, keys) << r.dump();
    }
    EXPECT_EQ(serviceBook().at("kiwi")["fav"], true);
    EXPECT_EQ(serviceBook().at("bare")["last"], "");
}

TEST_F(WordListSyncTest, TwoDevicesOfOneAccountConverge) {
    // Both devices have synchronised before (and so cleared the archives of the last 90 days).
    ASSERT_TRUE(syncAndWait(*m_a));
    ASSERT_TRUE(syncAndWait(*m_b));
    clock().advance(60);
    // A looks up apple three times, marks pear a favourite and looks up plum. A minute later B
    // looks up kiwi twice, then looks up plum and archives it, so B's archive mark is the later
    // change to plum.
    lookUp(*m_a, "apple", 3);
    m_a->helper->setWord("pear", true);
    lookUp(*m_a, "plum");
    clock().advance(60);
    lookUp(*m_b, "kiwi", 2);
    lookUp(*m_b, "plum");
    m_b->helper->setManagedWordIsArchived(*m_b->word("plum"), true);
    ASSERT_TRUE(m_b->context->save().has_value());

    // Two rounds, A then B each time. In the first, A sends its words and B receives them while
    // sending its own; in the second, A receives B's. The 31 seconds per round keep each device
    // past its spacing.
    for (int round = 0; round < 2; ++round) {
        clock().advance(31);
        ASSERT_TRUE(syncAndWait(*m_a));
        ASSERT_TRUE(syncAndWait(*m_b));
    }
    for (Device* device : {m_a.get(), m_b.get()}) {
        SCOPED_TRACE(device == m_a.get() ? "device A" : "device B");
        ASSERT_NE(device->word("apple"), nullptr);
        EXPECT_EQ(device->word("apple")->count(), 3);
        ASSERT_NE(device->word("pear"), nullptr);
        EXPECT_EQ(device->word("pear")->hasFav(), true);
        ASSERT_NE(device->word("kiwi"), nullptr);
        EXPECT_EQ(device->word("kiwi")->count(), 2);
        ASSERT_NE(device->word("plum"), nullptr);
        EXPECT_EQ(device->word("plum")->isArchived(), true);
        // No object is left with lastSync unset, so nothing on either device still waits to be
        // sent.
        EXPECT_EQ(device->count(Key("lastSync").isNull()), 0u) << "everything sent";
    }
}

} // namespace
