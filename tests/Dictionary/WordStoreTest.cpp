// The word book's store: the four lists, the per-user fetches, count-ups, the favourite and
// archive marks, words from the service and the clearing of archived words; and the list
// controller's change reports.
#include "tests/Dictionary/DictionaryTestSupport.h"

#include "Platform/Foundation/Clock.h"

#include <map>
#include <set>

using namespace dictionary_test;
using store::Key;

namespace {

// Seconds in a day; daysAgo multiplies by it, so 1.5 days back is 129600 seconds before the
// fixture's clock.
constexpr double kDay = 86400;

// One word to insert through seed. An optional left empty is never given a value, so the user, the
// favourite mark or the archive mark stays unset in the store. The lists below then treat the word
// as having no user or as not marked.
struct Seed {
    const char* word;
    std::optional<std::string> user;
    std::int64_t count;
    // Days before the fixture's clock for updatedAt, which also fixes the day string and so the
    // by-date section the word falls in.
    double updatedDaysAgo;
    std::optional<bool> fav;
    std::optional<bool> archived;
    // When empty, lastSync is not set, and fetchSyncWords returns the word as one still to send; a
    // value later than the update keeps it out.
    std::optional<double> lastSyncDaysAgo = std::nullopt;
};

// Each test gets a freshly opened store, a helper bound to it and a clock fixed by the
// constructor. daysAgo and the day names therefore stay the same throughout a test until advance
// moves the clock.
class WordStoreTest : public DictionaryTest {
protected:
    // The fixed instant: 1700000000 % 86400 is 80000, so the day starts at 1699920000 and midday
    // is 1699963200 seconds since 1970.
    WordStoreTest() {
        // Midday, so that whole days back stay whole calendar days in any zone.
        clock().setNow(fnd::Date::fromSince1970(1'700'000'000 - 1'700'000'000 % 86400 + 12 * 3600));
        m_context = openStore();
        m_helper = LocalDictHelper::create();
        // The helper works only once it has a context; without one every call does nothing or
        // returns empty, as WithoutAContextNothingHappens checks.
        m_helper->setManagedObjectContext(m_context);
    }

    // Fractional days are allowed: 0.1 is 8640 seconds back. Because advance moves the clock, the
    // same argument gives a later date after an advance.
    fnd::Date daysAgo(double days) { return fnd::now().addingSeconds(-days * kDay); }
    // The section name that updatedAtString gives a word updated that many days back; seed stores
    // the same string, so a seeded word lands in the section named day(n).
    std::string day(double daysAgo_) { return m_helper->updatedAtString(daysAgo(daysAgo_)); }

    // Inserts every seed, then saves them all in one save. createdAt is always thirty days back,
    // while updatedAt and its day string come from the same date, so the two never disagree.
    void seed(const std::vector<Seed>& seeds) {
        for (const auto& s : seeds) {
            auto w = m_context->insert<Words>();
            // A failed insert ends only this helper, not the calling test, as a fatal assertion
            // does inside a called function.
            ASSERT_TRUE(w.has_value());
            (*w)->setWord(std::string(s.word));
            (*w)->setUserId(s.user);
            (*w)->setCount(s.count);
            (*w)->setCreatedAt(daysAgo(30));
            (*w)->setUpdatedAt(daysAgo(s.updatedDaysAgo));
            (*w)->setUpdatedAtStr(day(s.updatedDaysAgo));
            (*w)->setHasFav(s.fav);
            (*w)->setIsArchived(s.archived);
            if (s.lastSyncDaysAgo) (*w)->setLastSync(daysAgo(*s.lastSyncDaysAgo));
        }
        // The one save is what lets later list fetches and a reopened context see the seeds.
        ASSERT_TRUE(m_context->save().has_value());
    }

    // The usual book: u1's words, one of another user and one without a user.
    void seedBook() {
        // The layout most tests use: the by-date list shows fig (today), apple (a day back), and
        // banana and cherry (two days back). date and elder are archived, grape is u2's and hazel
        // has no user, so none of those four is in kUser's unarchived lists.
        seed({
            {"apple", kUser, 3, 1, false, false},
            {"banana", kUser, 5, 2, false, false},
            {"cherry", kUser, 5, 2, true, false},
            {"date", kUser, 2, 1, false, true},
            {"elder", kUser, 9, 0, true, true},
            {"fig", kUser, 1, 0, std::nullopt, std::nullopt}, // marks never set (former edition)
            {"grape", std::string("u2"), 7, 0, true, false},
            {"hazel", std::nullopt, 1, 0, false, false},
        });
    }

    // fetchWord reads only the signed-in user's words, so word("grape") gives nullptr while kUser
    // is signed in.
    std::shared_ptr<Words> word(const std::string& text) {
        auto found = m_helper->fetchWord(text);
        return found.empty() ? nullptr : found.front();
    }

    // Reads the attribute generically, so it serves managed objects of any type; a missing word
    // shows as "?".
    static std::vector<std::string> words(const std::vector<store::ObjectPtr>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects)
            out.push_back(o->value("word").asString().value_or("?"));
        return out;
    }
    // Widens typed pointers to store::ObjectPtr and reuses the generic overload.
    template <typename T>
    static std::vector<std::string> words(const std::vector<std::shared_ptr<T>>& objects) {
        return words(std::vector<store::ObjectPtr>(objects.begin(), objects.end()));
    }

    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<LocalDictHelper> m_helper;
};

TEST_F(WordStoreTest, TheFourLists) {
    seedBook();
    using Maker = std::shared_ptr<FetchedResultsController> (LocalDictHelper::*)();
    struct Case {
        const char* name;
        Maker make;
        std::vector<std::string> words;
        std::vector<std::pair<std::string, std::size_t>> sections;
    };
    // banana and cherry, both count 5, come before apple (3) and fig (1) in the most-referred
    // list. The archived list has elder (today) before date (a day back). Lists without day
    // sections have one section with an empty name. fig, whose marks are unset, is listed as
    // unmarked and unarchived.
    const std::vector<Case> cases = {
        {"by date",
         &LocalDictHelper::fetchAllWordsWithUpdateDate,
         {"fig", "apple", "banana", "cherry"},
         {{day(0), 1}, {day(1), 1}, {day(2), 2}}},
        {"most referred", &LocalDictHelper::fetchAllWords, {"banana", "cherry", "apple", "fig"}, {{"", 4}}},
        {"favourites", &LocalDictHelper::fetchFavratedWords, {"cherry"}, {{"", 1}}},
        {"archived", &LocalDictHelper::fetchArchivedWords, {"elder", "date"}, {{day(0), 1}, {day(1), 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = (m_helper.get()->*c.make)();
        ASSERT_NE(controller, nullptr);
        // Lists come back unfetched, so no section exists until performFetch.
        EXPECT_TRUE(controller->sections().empty()) << "handed over unfetched";
        ASSERT_TRUE(controller->performFetch().has_value());
        EXPECT_EQ(words(controller->fetchedObjects()), c.words);
        std::vector<std::pair<std::string, std::size_t>> sections;
        for (const auto& s : controller->sections())
            sections.emplace_back(s.name, s.objects.size());
        EXPECT_EQ(sections, c.sections);
        EXPECT_EQ(controller->fetchRequest().entityName, "Words");
        EXPECT_FALSE(controller->cacheName().has_value());
    }
}

TEST_F(WordStoreTest, ListsFollowTheSignedInUser) {
    seedBook();
    // Switches the signed-in user to u2; only grape then belongs to the book.
    AppUserAuthentication::saveUserId("u2", "t2", std::nullopt, std::nullopt, std::nullopt);
    auto all = m_helper->fetchAllWords();
    ASSERT_TRUE(all->performFetch().has_value());
    EXPECT_EQ(words(all->fetchedObjects()), (std::vector<std::string>{"grape"}));

    // With nobody signed in, fetches match words with no user: hazel is found, kUser's apple is
    // not.
    AppUserAuthentication::resetForTesting(); // signed out: the words without a user
    EXPECT_EQ(words(m_helper->fetchWord("hazel")), (std::vector<std::string>{"hazel"}));
    EXPECT_TRUE(m_helper->fetchWord("apple").empty());
}

TEST_F(WordStoreTest, FetchWordFindsTheCurrentUsersWord) {
    seedBook();
    // Passed to fetchWord to receive the request it ran, so its entity, limit and sort can be
    // checked.
    store::FetchRequest request;
    EXPECT_EQ(words(m_helper->fetchWord("apple", &request)), (std::vector<std::string>{"apple"}));
    EXPECT_EQ(request.entityName, "Words");
    EXPECT_EQ(request.limit, LocalDictHelper::kFetchLimit);
    ASSERT_EQ(request.sorts.size(), 1u);
    EXPECT_EQ(request.sorts[0].key, "word");
    EXPECT_TRUE(m_helper->fetchWord("grape").empty()) << "another user's word";
    // Apple with a capital letter misses: the comparison is case-sensitive.
    EXPECT_TRUE(m_helper->fetchWord("Apple").empty()) << "exact comparison";
    EXPECT_TRUE(m_helper->fetchWord("nothing").empty());
}

TEST_F(WordStoreTest, SyncWordsAreTheChangedOnesOldestFirst) {
    // c changed two days back but was sent 1.5 days back, after its change, so it is not returned.
    // a, b and e have no lastSync and come oldest update first: b (3 days), a (1), e (0). An
    // archived favourite such as e is still returned.
    seed({
        {"a", kUser, 1, 1, false, false},
        {"b", kUser, 1, 3, false, false},
        {"c", kUser, 1, 2, false, false, 1.5}, // sent since its change
        {"d", std::string("u2"), 1, 4, false, false},
        {"e", kUser, 1, 0, true, true},
    });
    EXPECT_EQ(words(m_helper->fetchSyncWords(std::string(kUser))), (std::vector<std::string>{"b", "a", "e"}));
    EXPECT_EQ(words(m_helper->fetchSyncWords(std::string("u2"))), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(m_helper->fetchSyncWords(std::string("u3")).empty());
}

TEST_F(WordStoreTest, CountingAnArchivedWordKeepsItArchivedAndMovesItUp) {
    seedBook();
    // Moves the clock a minute on, so the update date differs from every seeded one and createdAt
    // can be seen not to move.
    advance(60);
    // The newsID entry of the third argument is stored on the word.
    m_helper->countUpWordCount("date", 2, {{"newsID", "n-1"}});
    auto date = word("date");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->count(), 4);
    EXPECT_EQ(date->isArchived(), true);
    EXPECT_EQ(date->hasFav(), false);
    EXPECT_EQ(date->updatedAt(), fnd::now());
    EXPECT_EQ(date->updatedAtStr(), day(0));
    // daysAgo is relative to the moved clock, so the seeded createdAt now reads as thirty days
    // plus sixty seconds back.
    EXPECT_EQ(date->createdAt(), daysAgo(30).addingSeconds(-60)) << "created before the minute passed";
    // The count-up clears lastSync, so fetchSyncWords returns the word again.
    EXPECT_FALSE(date->lastSync().has_value());
    EXPECT_EQ(date->newsID(), "n-1");

    auto archived = m_helper->fetchArchivedWords();
    ASSERT_TRUE(archived->performFetch().has_value());
    // date, updated a minute after elder's seeded time, now comes first. The by-date list below
    // still leaves date out, because it stays archived.
    EXPECT_EQ(words(archived->fetchedObjects()), (std::vector<std::string>{"date", "elder"}));
    auto byDate = m_helper->fetchAllWordsWithUpdateDate();
    ASSERT_TRUE(byDate->performFetch().has_value());
    EXPECT_EQ(words(byDate->fetchedObjects()),
              (std::vector<std::string>{"fig", "apple", "banana", "cherry"}));
    // The helper leaves the change unsaved; the caller decides when to save.
    EXPECT_TRUE(m_context->hasChanges()) << "no save";
}

TEST_F(WordStoreTest, AFavouriteMarkMakesAWordThatShowsInTheLists) {
    seedBook();
    EXPECT_FALSE(m_helper->isFavorited("kiwi"));
    EXPECT_FALSE(m_helper->isArchived("kiwi"));
    // An unknown word given a favourite mark is inserted for the signed-in user with count 1, not
    // archived and not yet sent, its dates all set to the clock.
    auto kiwi = m_helper->setWord("kiwi", true);
    ASSERT_NE(kiwi, nullptr);
    EXPECT_EQ(kiwi->word(), "kiwi");
    EXPECT_EQ(kiwi->count(), 1);
    EXPECT_EQ(kiwi->createdAt(), fnd::now());
    EXPECT_EQ(kiwi->hasFav(), true);
    EXPECT_EQ(kiwi->favDate(), fnd::now());
    EXPECT_EQ(kiwi->userId(), kUser);
    EXPECT_EQ(kiwi->isArchived(), false);
    EXPECT_EQ(kiwi->updatedAt(), fnd::now());
    EXPECT_EQ(kiwi->updatedAtStr(), day(0));
    EXPECT_FALSE(kiwi->lastSync().has_value());
    EXPECT_TRUE(m_helper->isFavorited("kiwi"));
    EXPECT_FALSE(m_helper->isArchived("kiwi"));

    for (auto controller : {m_helper->fetchAllWordsWithUpdateDate(), m_helper->fetchAllWords(),
                            m_helper->fetchFavratedWords()}) {
        ASSERT_TRUE(controller->performFetch().has_value());
        const auto listed = words(controller->fetchedObjects());
        EXPECT_NE(std::find(listed.begin(), listed.end(), "kiwi"), listed.end());
    }
    auto byDate = m_helper->fetchAllWordsWithUpdateDate();
    ASSERT_TRUE(byDate->performFetch().has_value());
    // kiwi falls in today's section, the first of the by-date list.
    EXPECT_EQ(byDate->sections().front().name, day(0));

    // Clearing the mark later keeps the word and its count.
    advance(30);
    // The same object comes back and no second word is inserted. favDate moves to the clearing
    // time, while createdAt keeps its first value, thirty seconds back.
    EXPECT_EQ(m_helper->setWord("kiwi", false), kiwi);
    EXPECT_EQ(kiwi->hasFav(), false);
    EXPECT_EQ(kiwi->favDate(), fnd::now());
    EXPECT_EQ(kiwi->count(), 1);
    EXPECT_EQ(kiwi->createdAt(), fnd::now().addingSeconds(-30));
    EXPECT_EQ(m_helper->fetchWord("kiwi").size(), 1u);
}

TEST_F(WordStoreTest, MarksOnExistingWords) {
    seedBook();
    auto apple = word("apple");
    ASSERT_NE(apple, nullptr);
    // Saved first, so the marks below change a stored word.
    ASSERT_TRUE(m_context->save().has_value());
    // A lastSync half a day back, after the update a day back, so that each mark can be seen
    // clearing it.
    apple->setLastSync(daysAgo(0.5));

    m_helper->setWord("apple", true);
    EXPECT_EQ(apple->hasFav(), true);
    EXPECT_EQ(apple->count(), 3);
    EXPECT_EQ(apple->updatedAt(), daysAgo(1)) << "a favourite mark is not an update";
    EXPECT_FALSE(apple->lastSync().has_value());

    advance(10);
    apple->setLastSync(fnd::now());
    // Archiving, unlike the favourite mark, moves updatedAt and its day to the clock. It also
    // records archiveDate, clears lastSync and keeps the favourite mark.
    m_helper->setManagedWordIsArchived(*apple, true);
    EXPECT_TRUE(m_helper->isArchived("apple"));
    EXPECT_EQ(apple->updatedAt(), fnd::now());
    EXPECT_EQ(apple->archiveDate(), fnd::now());
    EXPECT_EQ(apple->updatedAtStr(), day(0));
    EXPECT_FALSE(apple->lastSync().has_value());
    EXPECT_EQ(apple->hasFav(), true);

    advance(10);
    m_helper->setManagedWordIsArchived(*apple, false);
    EXPECT_FALSE(m_helper->isArchived("apple"));
    // Unarchiving also moves archiveDate to the clock, ten seconds after the archiving.
    EXPECT_EQ(apple->archiveDate(), fnd::now());

    // Marks of a word of another user's book are not read.
    EXPECT_FALSE(m_helper->isFavorited("grape"));
}

TEST_F(WordStoreTest, WordsFromTheService) {
    seedBook();
    struct Case {
        const char* name;
        const char* word;
        std::int64_t count;
        std::int64_t expectedCount;
        std::optional<fnd::Date> createdAt;
        fnd::Date expectedCreatedAt;
    };
    // Seventy days older than the local creation date, yet existing words keep their own. An
    // existing word takes the higher count (banana keeps 5 over 3, apple takes 9 over 3) and its
    // local createdAt. A new word takes the service's date, or the clock's when none is sent.
    // Every other field comes from the service.
    const fnd::Date serviceCreated = daysAgo(100);
    const std::vector<Case> cases = {
        {"smaller count keeps the local one", "banana", 3, 5, serviceCreated, daysAgo(30)},
        {"larger count wins", "apple", 9, 9, serviceCreated, daysAgo(30)},
        {"new word with its creation date", "lime", 4, 4, serviceCreated, serviceCreated},
        {"new word without a creation date", "mango", 2, 2, std::nullopt, fnd::now()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedWord s;
        s.word = c.word;
        s.count = c.count;
        s.fav = true;
        s.favDate = daysAgo(3);
        s.createdAt = c.createdAt;
        s.updatedAt = daysAgo(4);
        s.isArchived = true;
        s.archiveDate = daysAgo(5);
        s.lastSyncAt = daysAgo(0.1);
        s.userId = kUser;
        // false asks for no save; the context keeps the changes pending.
        m_helper->saveSyncedWord(s, false);
        auto w = word(c.word);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->count(), c.expectedCount);
        EXPECT_EQ(w->createdAt(), c.expectedCreatedAt);
        EXPECT_EQ(w->hasFav(), true);
        EXPECT_EQ(w->favDate(), daysAgo(3));
        EXPECT_EQ(w->updatedAt(), daysAgo(4));
        // The day string is derived from the service's updatedAt, four days back.
        EXPECT_EQ(w->updatedAtStr(), day(4));
        EXPECT_EQ(w->isArchived(), true);
        EXPECT_EQ(w->archiveDate(), daysAgo(5));
        EXPECT_EQ(w->lastSync(), daysAgo(0.1));
        EXPECT_EQ(w->userId(), kUser);
        EXPECT_TRUE(m_context->hasChanges()) << "not saved unless asked";
    }

    // Asked to save: the store file has it.
    SyncedWord s;
    s.word = "nut";
    s.count = 1;
    s.userId = kUser;
    // Saving with true also writes the words the loop stored unsaved, so lime is found below
    // through a second context on the same file.
    m_helper->saveSyncedWord(s, true);
    EXPECT_FALSE(m_context->hasChanges());
    auto reopened = store::Context::open(m_context->path(), vantleModel());
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ((*reopened)->count(store::FetchRequest("Words").where(Key("word") == "lime")).value_or(0), 1u);
    auto nut = word("nut");
    ASSERT_NE(nut, nullptr);
    // nut got no updatedAt, so no day string is set, and its favourite mark stays unset rather
    // than false.
    EXPECT_FALSE(nut->updatedAtStr().has_value()) << "no update date, no day";
    EXPECT_FALSE(nut->hasFav().has_value());
}

TEST_F(WordStoreTest, ClearingArchivedWordsTakesOnlyTheCurrentUsers) {
    seedBook();
    seed({{"oak", std::string("u2"), 1, 0, false, true}});
    // Deletes the signed-in user's archived words and saves. true is returned both times here, the
    // second time with nothing left to delete.
    EXPECT_TRUE(m_helper->clearArchivedWords());
    EXPECT_FALSE(m_context->hasChanges()) << "saved";
    EXPECT_TRUE(m_helper->fetchWord("date").empty());
    EXPECT_TRUE(m_helper->fetchWord("elder").empty());
    EXPECT_NE(word("apple"), nullptr);
    EXPECT_NE(word("fig"), nullptr) << "never archived";
    // oak belongs to u2, so the helper's per-user fetch cannot see it; counting on the context
    // directly shows that it stays.
    EXPECT_EQ(m_context->count(store::FetchRequest("Words").where(Key("word") == "oak")).value_or(0), 1u);
    EXPECT_TRUE(m_helper->clearArchivedWords()) << "nothing left to clear";
}

TEST_F(WordStoreTest, WithoutAContextNothingHappens) {
    // Without a context every call is a no-op: fetches are empty and setWord gives nullptr.
    // clearArchivedWords still gives true, and a list's fetch fails instead of returning an empty
    // result.
    auto helper = LocalDictHelper::create();
    EXPECT_TRUE(helper->fetchWord("apple").empty());
    EXPECT_TRUE(helper->fetchSyncWords(std::string(kUser)).empty());
    helper->countUpWordCount("apple", 1);
    EXPECT_EQ(helper->setWord("apple", true), nullptr);
    EXPECT_FALSE(helper->isFavorited("apple"));
    SyncedWord synced;
    synced.word = "apple";
    helper->saveSyncedWord(synced, true);
    EXPECT_TRUE(helper->clearArchivedWords());
    EXPECT_FALSE(helper->fetchAllWords()->performFetch().has_value());
}

// ---- The list controller's change reports ----

// Applies the reported changes to the list before, as a table view does in one batch.
class TableModel : public FetchedResultsControllerDelegate {
public:
    using Rows = std::vector<const store::ManagedObject*>;
    // Each section's name with its rows as raw object pointers; these stay valid only while the
    // list's objects are held elsewhere.
    std::vector<std::pair<std::string, Rows>> sections;
    // One entry per reported change, in report order: "+section " or "-section " with the name, or
    // "+", "-", "~" or "*" before a word for insert, delete, move and update.
    std::vector<std::string> log;
    // Counts finished batches, one per controllerDidChangeContent.
    int batches = 0;

    // Takes the controller's current sections as the table's starting state; call it before
    // setting the delegate so the reports apply to that same state.
    void load(const FetchedResultsController& c) {
        sections.clear();
        for (const auto& s : c.sections()) {
            Rows rows;
            for (const auto& o : s.objects)
                rows.push_back(o.get());
            sections.emplace_back(s.name, rows);
        }
    }

    // Each batch starts empty; anything left from an earlier batch would otherwise be applied
    // twice.
    void controllerWillChangeContent(FetchedResultsController&) override {
        m_deletedSections.clear();
        m_insertedSections.clear();
        m_deletedRows.clear();
        m_insertedRows.clear();
    }
    // Inserted sections are kept by their index after the batch, deleted ones by their index
    // before it; any type other than Insert counts as a delete.
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSection& s, long index,
                                    FetchedResultsChangeType type) override {
        log.push_back(std::string(type == FetchedResultsChangeType::Insert ? "+section " : "-section ") +
                      s.name);
        if (type == FetchedResultsChangeType::Insert)
            m_insertedSections[index] = s.name;
        else
            m_deletedSections.insert(index);
    }
    // Rows follow the same split: an insert is kept at its new path, a delete at its old one, and
    // a move as both. An update changes no position and must name the row at its old path.
    void controllerDidChangeObject(FetchedResultsController&, const store::ObjectPtr& o,
                                   std::optional<ui::IndexPath> at, FetchedResultsChangeType type,
                                   std::optional<ui::IndexPath> to) override {
        const std::string w = o->value("word").asString().value_or("?");
        switch (type) {
        case FetchedResultsChangeType::Insert:
            log.push_back("+" + w);
            m_insertedRows[*to] = o.get();
            break;
        case FetchedResultsChangeType::Delete:
            log.push_back("-" + w);
            m_deletedRows.insert(*at);
            break;
        case FetchedResultsChangeType::Move:
            log.push_back("~" + w);
            m_deletedRows.insert(*at);
            m_insertedRows[*to] = o.get();
            break;
        case FetchedResultsChangeType::Update:
            log.push_back("*" + w);
            EXPECT_EQ(rowAt(*at), o.get()) << "an update names the row as it was";
            break;
        }
    }
    // Applies the batch as a table does: it first drops deleted sections and rows by their old
    // positions, then inserts sections and rows at their new positions. For example, with sections
    // A, B, C, where B is deleted and D is inserted at index 0, the kept A, C becomes D, A, C.
    void controllerDidChangeContent(FetchedResultsController&) override {
        ++batches;
        std::vector<std::pair<std::string, Rows>> next;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            // Skipping a deleted section drops its rows too, so its rows need no deletes of their
            // own.
            if (m_deletedSections.contains(static_cast<long>(s))) continue;
            Rows rows;
            for (std::size_t r = 0; r < sections[s].second.size(); ++r)
                if (!m_deletedRows.contains(ui::IndexPath{static_cast<long>(s), static_cast<long>(r)}))
                    rows.push_back(sections[s].second[r]);
            next.emplace_back(sections[s].first, rows);
        }
        // The map yields indices in ascending order, so each insertion lands where the final
        // layout expects it; an index past the end is clamped to an append.
        for (const auto& [index, name] : m_insertedSections)
            next.insert(next.begin() + std::min<long>(index, static_cast<long>(next.size())), {name, {}});
        for (const auto& [ip, object] : m_insertedRows) {
            // A row inserted into a section that does not exist, or past the end of one, fails
            // here and leaves the table as it was before the batch.
            ASSERT_LT(static_cast<std::size_t>(ip.section), next.size());
            auto& rows = next[static_cast<std::size_t>(ip.section)].second;
            ASSERT_LE(static_cast<std::size_t>(ip.row), rows.size());
            rows.insert(rows.begin() + ip.row, object);
        }
        sections = std::move(next);
    }

private:
    // Out-of-range paths give nullptr, so a wrong update path fails the comparison instead of
    // reading past the end.
    const store::ManagedObject* rowAt(ui::IndexPath ip) const {
        if (static_cast<std::size_t>(ip.section) >= sections.size()) return nullptr;
        const auto& rows = sections[static_cast<std::size_t>(ip.section)].second;
        return static_cast<std::size_t>(ip.row) < rows.size() ? rows[static_cast<std::size_t>(ip.row)]
                                                              : nullptr;
    }
    // Pending changes of the current batch, in old indices for deletions and new indices for
    // insertions.
    std::set<long> m_deletedSections;
    std::map<long, std::string> m_insertedSections;
    std::set<ui::IndexPath> m_deletedRows;
    std::map<ui::IndexPath, const store::ManagedObject*> m_insertedRows;
};

TEST_F(WordStoreTest, ListControllerReportsChangesATableCanApply) {
    seedBook();
    auto controller = m_helper->fetchAllWordsWithUpdateDate();
    ASSERT_TRUE(controller->performFetch().has_value());
    auto table = std::make_shared<TableModel>();
    table->load(*controller);
    // Loaded before the delegate is set, so the table starts from what the controller holds.
    controller->setDelegate(table);

    advance(60);
    m_helper->countUpWordCount("banana", 1);                  // two days ago -> today, to the top
    m_helper->setManagedWordIsArchived(*word("apple"), true); // leaves; its day empties
    m_helper->setWord("kiwi", true);                          // arrives today
    m_helper->setWord("cherry", false);                       // changes in place
    EXPECT_EQ(table->batches, 0) << "reports come with the context's change processing";
    m_context->processPendingChanges();

    EXPECT_EQ(table->batches, 1);
    TableModel fresh;
    fresh.load(*controller);
    // The table, built only from the reports, must match a fresh read of the controller's
    // sections.
    EXPECT_EQ(table->sections, fresh.sections);
    EXPECT_EQ(words(controller->fetchedObjects()),
              (std::vector<std::string>{"banana", "kiwi", "fig", "cherry"}));
    const auto has = [&](const std::string& entry) {
        return std::find(table->log.begin(), table->log.end(), entry) != table->log.end();
    };
    // apple was the only listed word a day back (date there is archived), so its leaving removes
    // the section.
    EXPECT_TRUE(has("-section " + day(1)));
    EXPECT_TRUE(has("-apple"));
    EXPECT_TRUE(has("+kiwi"));
    EXPECT_TRUE(has("~banana"));
    // Either report for cherry is accepted.
    EXPECT_TRUE(has("*cherry") || has("~cherry"));
    EXPECT_FALSE(has("~fig") || has("*fig")) << "unchanged rows are not reported";

    // Changes to another user's words or with no effect on the list are quiet.
    seed({{"quince", std::string("u2"), 1, 0, false, false}});
    m_context->processPendingChanges();
    EXPECT_EQ(table->sections, fresh.sections);

    // Without a delegate the controller stands still.
    controller->setDelegate({});
    // A count-up on a word outside the list; with no delegate the fetched objects stay at four.
    m_helper->countUpWordCount("zucchini", 1);
    m_context->processPendingChanges();
    EXPECT_EQ(words(controller->fetchedObjects()).size(), 4u);
}

// A list whose rows were never asked for (no object made yet) still reports every change with its
// object, a deleted word included, so that a table showing it can apply them.
TEST_F(WordStoreTest, AListNotYetMadeReportsChangesATableCanApply) {
    seedBook();
    auto shown = m_helper->fetchAllWordsWithUpdateDate();
    ASSERT_TRUE(shown->performFetch().has_value());
    auto table = std::make_shared<TableModel>();
    table->load(*shown); // what the screen shows (and keeps alive)
    // A second list over the same store, whose reports go to the table loaded from the first.
    auto controller = m_helper->fetchAllWordsWithUpdateDate();
    ASSERT_TRUE(controller->performFetch().has_value());
    // These counts come from the fetch alone: three days, two words two days back, four in all.
    EXPECT_EQ(controller->numberOfSections(), 3);
    EXPECT_EQ(controller->numberOfObjectsInSection(2), 2);
    EXPECT_EQ(controller->sectionName(0), day(0));
    EXPECT_EQ(controller->numberOfFetchedObjects(), 4u);
    controller->setDelegate(table);

    advance(60);
    m_helper->countUpWordCount("banana", 1);
    m_context->deleteObject(word("apple"));
    m_helper->setWord("kiwi", true);
    // Saving processes the changes, so the one batch arrives without a call to
    // processPendingChanges.
    ASSERT_TRUE(m_context->save().has_value());

    EXPECT_EQ(table->batches, 1);
    TableModel fresh;
    fresh.load(*controller);
    EXPECT_EQ(table->sections, fresh.sections);
    EXPECT_NE(std::find(table->log.begin(), table->log.end(), "-apple"), table->log.end());
    // After the delete and the moves, today holds banana, kiwi and fig and the day two back only
    // cherry, which is why cherry sits at section 1, row 0.
    EXPECT_EQ(words(controller->fetchedObjects()),
              (std::vector<std::string>{"banana", "kiwi", "fig", "cherry"}));
    EXPECT_EQ(controller->objectAtIndexPath({0, 0}), word("banana"));
    EXPECT_EQ(controller->indexPathForObject(word("cherry")), (ui::IndexPath{1, 0}));
}

TEST_F(WordStoreTest, ListControllerPositions) {
    seedBook();
    auto controller = m_helper->fetchAllWordsWithUpdateDate();
    ASSERT_TRUE(controller->performFetch().has_value());
    auto banana = word("banana");
    // banana is first in the third section. Row 2 there and section 3 are past the ends and a
    // negative section is rejected, each giving nullptr. date is archived and not listed, so it
    // has no path.
    EXPECT_EQ(controller->indexPathForObject(banana), (ui::IndexPath{2, 0}));
    EXPECT_EQ(controller->objectAtIndexPath({2, 0}), banana);
    EXPECT_EQ(controller->objectAtIndexPath({2, 2}), nullptr);
    EXPECT_EQ(controller->objectAtIndexPath({3, 0}), nullptr);
    EXPECT_EQ(controller->objectAtIndexPath({-1, 0}), nullptr);
    EXPECT_EQ(controller->indexPathForObject(word("date")), std::nullopt);
}

} // namespace
