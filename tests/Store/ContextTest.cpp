/*
 * Exercises store::Context against a real SQLite file through StoreFixture's ctx(), insert, fetch,
 * open and path() helpers. Most tests change objects, save, and then reopen or open a second
 * Context or a raw Database, so they check what actually reached the file and not only what live
 * objects hold. The rules they pin down are: one live object per row, inert handles after deletion
 * or after losing the context, changes kept across failed saves, observers told once per processed
 * turn and once per save, busy open failures told apart from unreadable ones, a folded write-ahead
 * log on close, and thread ownership enforced by abort.
 */
#include "Platform/Store/Context.h"

#include "tests/Store/ShopModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace store;
using store_test::StoreFixture;

namespace {

using ContextTest = StoreFixture;

std::string text(const ObjectPtr& o, const char* key) {
    return o->get<std::string>(key).value_or("<none>");
}

TEST_F(ContextTest, InsertSaveAndReopenKeepsEveryType) {
    auto o = insert("Item", {{"tag", 1},
                             {"name", "first"},
                             {"count", 7},
                             {"score", 2.25},
                             {"flag", false},
                             {"when", fnd::Date{123.5}},
                             {"blob", fnd::Data{0, 255, 7}}});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->isInserted());
    // An unsaved insert has no row yet, so rowID is 0 until save assigns one; the later EXPECT_GT
    // relies on saved rows being positive.
    EXPECT_EQ(o->rowID(), 0);
    EXPECT_TRUE(ctx().hasChanges());
    ASSERT_TRUE(ctx().save());
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_FALSE(o->isInserted());
    EXPECT_GT(o->rowID(), 0);
    // Captured before open() because the reopened context must hand back the same row under the
    // same ID.
    std::int64_t row = o->rowID();

    open();                    // a new context on the same file
    EXPECT_TRUE(o->isInert()); // the old context's objects let go
    auto all = fetch(FetchRequest("Item"));
    ASSERT_EQ(all.size(), 1u);
    const ObjectPtr& back = all[0];
    EXPECT_EQ(back->rowID(), row);
    EXPECT_EQ(back->get<std::string>("name"), "first");
    EXPECT_EQ(back->get<std::int64_t>("count"), 7);
    EXPECT_EQ(back->get<double>("score"), 2.25);
    EXPECT_EQ(back->get<bool>("flag"), false); // NO, not unset
    EXPECT_EQ(back->get<fnd::Date>("when"), fnd::Date{123.5});
    EXPECT_EQ(back->get<fnd::Data>("blob"), (fnd::Data{0, 255, 7}));
    // An attribute that was never given a value reads back as an empty optional, and value() reads
    // it as null, not as a type default.
    EXPECT_FALSE(back->get<std::string>("group")); // never set
    EXPECT_TRUE(back->value("rank").isNull());
}

TEST_F(ContextTest, OneLiveObjectPerRow) {
    auto o = insert("Item", {{"tag", 1}, {"name", "a"}});
    ASSERT_TRUE(ctx().save());
    auto first = fetch(FetchRequest("Item"));
    auto second = fetch(FetchRequest("Item").where(Key("name") == "a"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Both fetches, with different predicates, must return the very handle insert returned, not a
    // second object for the same row.
    EXPECT_EQ(first[0], o);
    EXPECT_EQ(second[0], o);
    // objectWithRowID answers in two layers: the outer result says whether the lookup worked, and
    // the inner handle may still be empty.
    auto byRow = ctx().objectWithRowID("Item", o->rowID());
    ASSERT_TRUE(byRow);
    EXPECT_EQ(*byRow, o);

    // A changed object nobody else holds keeps its change, and is the one fetched again.
    ASSERT_TRUE(o->setValue("name", "b"));
    std::int64_t row = o->rowID();
    // Every holder in the test is dropped here, leaving only the context to keep the edit; the
    // fetch below shows the unsaved "b" and not a reload of "a" from the file.
    o.reset();
    first.clear();
    second.clear();
    byRow = ObjectPtr();
    auto again = fetch(FetchRequest("Item"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->rowID(), row);
    EXPECT_EQ(text(again[0], "name"), "b");
    EXPECT_TRUE(again[0]->isUpdated());
}

TEST_F(ContextTest, DefaultsAreAppliedOnInsert) {
    auto a = insert("Account", {{"login", "x"}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get<std::int64_t>("visits"), 0);
    EXPECT_EQ(a->get<bool>("active"), true);
    // The expected date is the Account entity's default for created, so the comparison can be
    // exact.
    EXPECT_EQ(a->get<fnd::Date>("created"), fnd::Date{1000});
    // A key with no default stays unset rather than becoming an empty string.
    EXPECT_FALSE(a->get<std::string>("note"));
    // ctx().insert returns a result that must be dereferenced; ChildA gets its points default from
    // the entity it inherits from.
    auto c = ctx().insert("ChildA");
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->get<std::int64_t>("points"), 0); // inherited default
    ASSERT_TRUE(ctx().save());
    open();
    auto back = fetch(FetchRequest("Account"));
    ASSERT_EQ(back.size(), 1u);
    // Defaults are stored like any set value, so a reopened context reads them from the file.
    EXPECT_EQ(back[0]->get<bool>("active"), true);
}

TEST_F(ContextTest, ValuesWithSqlInThemAreStoredVerbatim) {
    // Each string would change a query's meaning if it were pasted into SQL text instead of being
    // bound: quote breaking, a bare placeholder, a named-parameter token, an embedded NUL (its
    // length is given so the std::string keeps all 10 bytes), and non-ASCII bytes.
    const std::vector<std::string> nasty = {
        "Robert'); DROP TABLE \"Item\"; --",    "\" OR 1=1 --", "?", ":name", std::string("nul\0inside", 10),
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    };
    // tag starts at 0 and is pre-incremented, so the six rows get tags 1 to 6.
    int tag = 0;
    for (const auto& s : nasty)
        insert("Item", {{"tag", ++tag}, {"name", s}, {"group", s}});
    ASSERT_TRUE(ctx().save());
    open();
    for (const auto& s : nasty) {
        // Filtering by the same string checks that predicate values are bound as well as inserted
        // ones.
        auto found = fetch(FetchRequest("Item").where(Key("name") == s));
        ASSERT_EQ(found.size(), 1u) << s;
        EXPECT_EQ(found[0]->get<std::string>("name"), s);
        EXPECT_EQ(found[0]->get<std::string>("group"), s);
    }
    // The count must equal the number of strings, so no string created or removed extra rows.
    auto n = ctx().count(FetchRequest("Item"));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, nasty.size());
}

TEST_F(ContextTest, DeletedObjectsBecomeInertHandles) {
    auto keep = insert("Item", {{"tag", 1}, {"name", "keep"}});
    auto gone = insert("Item", {{"tag", 2}, {"name", "gone"}});
    ASSERT_TRUE(ctx().save());
    std::int64_t row = gone->rowID();

    // Before save, a deleted object is only marked: its values stay readable, but any edit is
    // refused.
    ctx().deleteObject(gone);
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_FALSE(gone->isInert()); // still readable until the deletion is saved
    EXPECT_EQ(text(gone, "name"), "gone");
    EXPECT_TRUE(ctx().hasChanges());
    auto edit = gone->setValue("name", "zombie");
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error().code, static_cast<long>(StoreError::ObjectInaccessible));

    ASSERT_TRUE(ctx().save());
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_TRUE(gone->isInert());
    EXPECT_TRUE(gone->value("name").isNull());
    EXPECT_EQ(gone->rowID(), row); // still says which row it was
    EXPECT_FALSE(gone->setValue("name", "x"));
    // Once the deletion is saved, the lookup itself succeeds but yields an empty handle, which
    // tells a missing row apart from a failed query.
    auto byRow = ctx().objectWithRowID("Item", row);
    ASSERT_TRUE(byRow);
    EXPECT_FALSE(*byRow);
    ctx().deleteObject(gone); // harmless
    // Deleting an object that is already inert queues nothing, so the context has no changes.
    EXPECT_FALSE(ctx().hasChanges());
    // The deleted row's number is not handed to a new row.
    auto next = insert("Item", {{"tag", 3}});
    ASSERT_TRUE(ctx().save());
    EXPECT_GT(next->rowID(), row);
    // The newer row is removed too, so only "keep" must be left after reopening.
    ctx().deleteObject(next);
    ASSERT_TRUE(ctx().save());

    open();
    auto left = fetch(FetchRequest("Item"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(text(left[0], "name"), "keep");
    (void)keep;
}

TEST_F(ContextTest, DeletingAnUnsavedObjectDropsItAtOnce) {
    auto o = insert("Item", {{"tag", 1}});
    // An object that was never saved has no row to remove, so deleting it makes it inert at once,
    // leaves no pending change, and the following save writes nothing.
    ctx().deleteObject(o);
    EXPECT_TRUE(o->isInert());
    EXPECT_TRUE(o->isDeleted());
    EXPECT_FALSE(ctx().hasChanges());
    ASSERT_TRUE(ctx().save());
    auto n = ctx().count(FetchRequest("Item"));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
}

TEST_F(ContextTest, FailedSaveKeepsChangesForTheNextSave) {
    auto a = insert("Account", {{"login", "ann"}});
    ASSERT_TRUE(ctx().save());
    ASSERT_TRUE(a->setValue("note", "edited"));
    auto b = insert("Account", {{"login", "ann"}}); // breaks the unique login index
    // The whole save fails with SQLite's constraint code, and every change in it stays pending,
    // including a's valid edit.
    auto st = ctx().save();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().domain, kSQLiteErrorDomain);
    EXPECT_EQ(st.error().code, sqlite_code::kConstraint);
    EXPECT_TRUE(ctx().hasChanges());
    EXPECT_TRUE(b->isInserted());
    // The failed insert gets no row number, so b stays at 0 and unsaved.
    EXPECT_EQ(b->rowID(), 0);
    EXPECT_TRUE(a->isUpdated());

    {
        // Nothing of the failed save reached the file.
        auto other = Context::open(path(), store_test::shopModel());
        ASSERT_TRUE(other);
        auto rows = (*other)->fetch(FetchRequest("Account"));
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_FALSE((*rows)[0]->get<std::string>("note"));
    }

    // Fixing the duplicate login is enough for both kept changes, a's note and the insert of b, to
    // save together.
    ASSERT_TRUE(b->setValue("login", "bob"));
    ASSERT_TRUE(ctx().save());
    EXPECT_FALSE(ctx().hasChanges());
    open();
    // Sorted by login, "ann" comes before "bob", so rows[0] is a and rows[1] is b.
    auto rows = fetch(FetchRequest("Account").sortBy("login"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows[0], "note"), "edited");
    EXPECT_EQ(text(rows[1], "login"), "bob");
}

TEST_F(ContextTest, SaveBlockedByAnotherWriterFailsAndRetries) {
    StoreOptions impatient;
    // A zero busy timeout makes the save fail at once instead of waiting for the other writer.
    impatient.busyTimeout = std::chrono::milliseconds(0);
    open(impatient);
    auto o = insert("Item", {{"tag", 1}});
    OpenOptions raw;
    raw.wal = true;
    auto other = Database::open(path(), raw);
    ASSERT_TRUE(other);
    {
        // For this scope the other connection's transaction is expected to hold the write lock, so
        // the save gets the busy code and the object stays an unsaved insert.
        auto lock = other->transaction();
        ASSERT_TRUE(lock);
        auto st = ctx().save();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().code, sqlite_code::kBusy);
        EXPECT_TRUE(o->isInserted());
    }
    // Once the lock's scope ends, the same pending insert saves with no extra work from the
    // caller.
    ASSERT_TRUE(ctx().save());
    EXPECT_GT(o->rowID(), 0);
}

TEST_F(ContextTest, RollbackRestoresTheSavedState) {
    auto a = insert("Item", {{"tag", 1}, {"name", "a"}});
    auto b = insert("Item", {{"tag", 2}, {"name", "b"}});
    ASSERT_TRUE(ctx().save());
    ASSERT_TRUE(a->setValue("name", "changed"));
    ctx().deleteObject(b);
    auto c = insert("Item", {{"tag", 3}});
    // rollback discards all unsaved work: the edit reverts to the saved value, the pending
    // deletion is undone, and the never-saved insert becomes inert; the count of 2 confirms that
    // nothing reached the file.
    ctx().rollback();
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(text(a, "name"), "a");
    EXPECT_FALSE(b->isDeleted());
    EXPECT_TRUE(c->isInert());
    auto n = ctx().count(FetchRequest("Item"));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);
}

TEST_F(ContextTest, SettingTheSavedValueAgainIsNoChange) {
    auto a = insert("Item", {{"tag", 1}, {"name", "a"}});
    ASSERT_TRUE(ctx().save());
    ASSERT_TRUE(a->setValue("name", "b"));
    EXPECT_TRUE(ctx().hasChanges());
    EXPECT_EQ(a->changedKeys(), std::vector<std::string>{"name"});
    // committedValue keeps the last saved value while the object is being edited.
    EXPECT_TRUE(sameValue(a->committedValue("name"), fnd::Value("a")));
    // Setting the committed value back removes the key from the changes, so the object is no
    // longer updated and the context has nothing to save.
    ASSERT_TRUE(a->setValue("name", "a"));
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_FALSE(a->isUpdated());
}

TEST_F(ContextTest, BadValuesAndNamesAreErrors) {
    struct Case {
        const char* name;
        const char* key;
        fnd::Value value;
    };
    // Each case must be rejected with Validation: the key is unknown, the value's type does not
    // fit the attribute, or a real is NaN.
    const std::vector<Case> cases = {
        {"unknown key", "nope", fnd::Value(1)},
        {"text into integer", "count", fnd::Value("12")},
        {"number into text", "name", fnd::Value(12)},
        {"number into date", "when", fnd::Value(12.0)},
        {"NaN into real", "score", fnd::Value(std::nan(""))},
    };
    // Inserting with no values is accepted, so every case starts from an unset object.
    auto o = insert("Item", {});
    for (const auto& c : cases) {
        auto st = o->setValue(c.key, c.value);
        ASSERT_FALSE(st) << c.name;
        EXPECT_EQ(st.error().code, static_cast<long>(StoreError::Validation)) << c.name;
    }
    // An unknown entity fails, and inserting the abstract Base fails specifically with Validation.
    EXPECT_FALSE(ctx().insert("Nope"));
    auto abstractInsert = ctx().insert("Base");
    ASSERT_FALSE(abstractInsert);
    EXPECT_EQ(abstractInsert.error().code, static_cast<long>(StoreError::Validation));
    // Numbers are converted where nothing is lost.
    ASSERT_TRUE(o->setValue("score", 3));
    EXPECT_EQ(o->get<double>("score"), 3.0);
    ASSERT_TRUE(o->setValue("flag", 1));
    EXPECT_EQ(o->get<bool>("flag"), true);
    // Setting an empty optional clears the attribute to null.
    ASSERT_TRUE(o->set<std::int64_t>("count", std::nullopt));
    EXPECT_TRUE(o->value("count").isNull());
}

TEST_F(ContextTest, ObserversSeeChangesPerTurnAndPerSave) {
    auto saved = insert("Item", {{"tag", 1}});
    auto doomed = insert("Item", {{"tag", 2}});
    ASSERT_TRUE(ctx().save());

    std::vector<ChangeSet> turns;
    std::vector<ChangeSet> saves;
    // The turn observer's id is kept so that it can be removed at the end; the save observer stays
    // registered.
    auto turnId = ctx().addObjectsDidChangeObserver([&](const ChangeSet& c) { turns.push_back(c); });
    ctx().addDidSaveObserver([&](const ChangeSet& c) { saves.push_back(c); });

    auto fresh = insert("Item", {{"tag", 3}});
    ASSERT_TRUE(fresh->setValue("name", "fresh")); // still just an insert
    auto flash = insert("Item", {{"tag", 4}});
    ctx().deleteObject(flash); // inserted and dropped in one turn: not reported
    ASSERT_TRUE(saved->setValue("name", "changed"));
    ctx().deleteObject(doomed);
    // processPendingChanges ends a turn and reports the changes gathered since the last turn,
    // merged into one ChangeSet, to the turn observers.
    ctx().processPendingChanges();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].inserted, std::vector<ObjectPtr>{fresh});
    EXPECT_EQ(turns[0].updated, std::vector<ObjectPtr>{saved});
    EXPECT_EQ(turns[0].deleted, std::vector<ObjectPtr>{doomed});
    ctx().processPendingChanges(); // nothing new
    EXPECT_EQ(turns.size(), 1u);

    ASSERT_TRUE(ctx().save());
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].inserted, std::vector<ObjectPtr>{fresh});
    EXPECT_EQ(saves[0].updated, std::vector<ObjectPtr>{saved});
    EXPECT_EQ(saves[0].deleted, std::vector<ObjectPtr>{doomed});
    // Save observers are told after the deletion is written, so the deleted object is already
    // inert when they see it.
    EXPECT_TRUE(saves[0].deleted[0]->isInert());

    // After removal the observer gets no more turns, so the count stays at one.
    ctx().removeObserver(turnId);
    ASSERT_TRUE(saved->setValue("name", "again"));
    ctx().processPendingChanges();
    EXPECT_EQ(turns.size(), 1u);
}

TEST_F(ContextTest, ObjectsOutliveTheirContextAsInertHandles) {
    auto o = insert("Item", {{"tag", 1}, {"name", "x"}});
    ASSERT_TRUE(ctx().save());
    // Dropping the context makes its objects inert but not deleted: entityName still answers,
    // while values read as null and edits fail.
    m_context.reset();
    EXPECT_TRUE(o->isInert());
    EXPECT_FALSE(o->isDeleted());
    EXPECT_EQ(o->entityName(), "Item");
    EXPECT_TRUE(o->value("name").isNull());
    EXPECT_FALSE(o->setValue("name", "y"));
}

TEST_F(ContextTest, StoreFileIsInWalMode) {
    auto db = Database::open(path());
    ASSERT_TRUE(db);
    auto mode = db->queryValue("PRAGMA journal_mode");
    // queryValue gives a result whose value may itself be absent, so both levels are checked
    // before the text is read.
    ASSERT_TRUE(mode && *mode);
    EXPECT_EQ(*(*mode)->text(), "wal");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening a store that another process holds, and closing it so the file alone holds the rows.

namespace {

// A second connection on the store's file, as another process (a second copy of the
// application, a backup tool) would hold it.
store::Database otherConnection(const std::string& path) {
    // With create off, the file must already exist; a zero busy timeout makes every lock clash
    // fail at once on this side.
    store::OpenOptions o;
    o.create = false;
    o.busyTimeout = std::chrono::milliseconds(0);
    auto db = store::Database::open(path, o);
    // On failure the test is marked failed and an empty Database is returned, so the caller's own
    // checks fail next.
    EXPECT_TRUE(db) << db.error().describe();
    return db ? std::move(*db) : store::Database();
}

TEST_F(ContextTest, AStoreAnotherProcessIsWritingToOpensWithoutWaiting) {
    insert("Item", {{"tag", 1}, {"name", "kept"}});
    ASSERT_TRUE(ctx().save());
    // The fixture's context is released, so only the other connection and the reopened context
    // touch the file.
    m_context.reset();
    auto other = otherConnection(path());
    // BEGIN IMMEDIATE followed by a pending write holds the write lock, as another process in the
    // middle of a transaction would.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(other.exec("INSERT INTO \"_store_metadata\" (key, value) VALUES ('probe', 'x')"));

    store::StoreOptions options;
    options.busyTimeout = std::chrono::milliseconds(50);
    // Opening and reading must succeed within 50 ms while the writer holds its lock, since in WAL
    // mode a writer does not block readers.
    auto reopened = store::Context::open(path(), store_test::shopModel(), options);
    ASSERT_TRUE(reopened) << reopened.error().describe();
    auto all = (*reopened)->fetch(FetchRequest("Item"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 1u);
    // Rolling back drops the probe row, so the file is left unchanged.
    ASSERT_TRUE(other.exec("ROLLBACK"));
}

TEST_F(ContextTest, AStoreHeldExclusivelyPastTheBusyTimeOutIsBusyNotUnreadable) {
    m_context.reset();
    auto other = otherConnection(path());
    // In exclusive locking mode the connection keeps its lock after COMMIT, so the file stays
    // closed to others until this connection closes.
    ASSERT_TRUE(other.exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(other.exec(
        "BEGIN IMMEDIATE; INSERT INTO \"_store_metadata\" (key, value) VALUES ('p', 'x'); COMMIT"));

    store::StoreOptions options;
    options.busyTimeout = std::chrono::milliseconds(50);
    auto reopened = store::Context::open(path(), store_test::shopModel(), options);
    ASSERT_FALSE(reopened);
    // classifyOpenFailure must call this Busy and not Unreadable, so a file that is held is told
    // apart from one that is damaged.
    EXPECT_EQ(store::classifyOpenFailure(reopened.error()), store::OpenFailure::Busy)
        << reopened.error().describe();

    // Closing releases the exclusive lock, and the same open then succeeds.
    other.close();
    auto later = store::Context::open(path(), store_test::shopModel(), options);
    EXPECT_TRUE(later) << later.error().describe();
}

TEST(OpenFailureTest, OnlyDamageOrAForeignModelMakesAStoreUnreadable) {
    struct Story {
        const char* name;
        fnd::Error error;
        store::OpenFailure expected;
    };
    // The SQLite codes for malformed and not-a-database, along with the three model errors, count
    // as Unreadable; busy and locked count as Busy; cannot-open, read-only and I/O errors fall to
    // Other.
    const Story stories[] = {
        {"corrupt", fnd::Error(store::kSQLiteErrorDomain, 11, "malformed"), store::OpenFailure::Unreadable},
        {"not a database", fnd::Error(store::kSQLiteErrorDomain, 26, "not a db"),
         store::OpenFailure::Unreadable},
        {"foreign model", store::storeError(store::StoreError::IncompatibleSchema, "x"),
         store::OpenFailure::Unreadable},
        {"newer model", store::storeError(store::StoreError::IncompatibleVersion, "x"),
         store::OpenFailure::Unreadable},
        {"lossy change", store::storeError(store::StoreError::InferredMappingFailed, "x"),
         store::OpenFailure::Unreadable},
        {"busy", fnd::Error(store::kSQLiteErrorDomain, 5, "busy"), store::OpenFailure::Busy},
        {"locked", fnd::Error(store::kSQLiteErrorDomain, 6, "locked"), store::OpenFailure::Busy},
        {"cannot open", fnd::Error(store::kSQLiteErrorDomain, 14, "cannot open"), store::OpenFailure::Other},
        {"read-only", fnd::Error(store::kSQLiteErrorDomain, 8, "readonly"), store::OpenFailure::Other},
        {"input/output", fnd::Error(store::kSQLiteErrorDomain, 10, "disk I/O"), store::OpenFailure::Other},
    };
    for (const auto& s : stories)
        EXPECT_EQ(store::classifyOpenFailure(s.error), s.expected) << s.name;
}

TEST_F(ContextTest, ClosingFoldsTheLogIntoTheFileSoTheFileAloneHoldsTheRows) {
    insert("Item", {{"tag", 1}, {"name", "in the file"}});
    ASSERT_TRUE(ctx().save());
    // Closing is expected to fold the write-ahead log into the main file, leaving the -wal file
    // absent or empty.
    ctx().close();
    EXPECT_TRUE(ctx().isClosed());
    std::error_code ec;
    // The error_code overloads keep a missing file from throwing, and a missing file counts as
    // size 0.
    EXPECT_EQ(std::filesystem::exists(path() + "-wal", ec) ? std::filesystem::file_size(path() + "-wal", ec)
                                                           : 0u,
              0u);

    // Only the file is carried elsewhere (a backup, a copy to a new device).
    const std::string copy = m_folder.file("copy.sqlite");
    // Only the main file is copied, with no -wal file, so the copy shows the row only if close
    // folded it in.
    std::filesystem::copy_file(path(), copy);
    auto alone = store::Context::open(copy, store_test::shopModel());
    ASSERT_TRUE(alone) << alone.error().describe();
    auto all = (*alone)->fetch(FetchRequest("Item"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 1u);

    // A closed store refuses further work instead of pretending.
    insert("Item", {{"tag", 2}});
    auto st = ctx().save();
    EXPECT_FALSE(st);
    EXPECT_TRUE(ctx().hasChanges());
}

TEST_F(ContextTest, AFailedSaveIsToldToItsObservers) {
    std::vector<fnd::Error> told;
    // This observer belongs to the fixture's first context, which open() below replaces, so it
    // must not be told of the later failure; only the second registration adds to told.
    ctx().addSaveFailedObserver([&](const fnd::Error& e) { told.push_back(e); });
    auto other = otherConnection(path());
    // The other connection takes the write lock before the new context opens, so the save below
    // gives up with busy after its 20 ms timeout.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    store::StoreOptions options;
    options.busyTimeout = std::chrono::milliseconds(20);
    open(options);
    ctx().addSaveFailedObserver([&](const fnd::Error& e) { told.push_back(e); });
    insert("Item", {{"tag", 3}});
    EXPECT_FALSE(ctx().save());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].code, store::sqlite_code::kBusy);
    ASSERT_TRUE(other.exec("ROLLBACK"));
    // A successful save tells no failure observer, so the count stays at one.
    EXPECT_TRUE(ctx().save());
    EXPECT_EQ(told.size(), 1u);
}

// A context belongs to the thread that opened it: another thread that changes, fetches or saves
// through it stops the program with a message instead of racing the owner.
using ContextDeathTest = StoreFixture;

TEST_F(ContextDeathTest, UseOffTheOpeningThreadAbortsWithItsMessage) {
    auto item = insert("Item", {{"tag", 1}});
    ASSERT_NE(item, nullptr);
    // Each story runs its call on a new thread inside EXPECT_DEATH, and the context's thread check
    // aborts the death-test child with the message matched below.
    const struct {
        const char* name;
        std::function<void()> use;
    } stories[] = {
        // The calls never come back, so what they would answer does not matter.
        {"insert", [&] { (void)ctx().insert("Item"); }},
        {"change an object", [&] { (void)item->setValue("tag", 2); }},
        {"fetch", [&] { (void)ctx().fetch(FetchRequest("Item")); }},
        {"save", [&] { (void)ctx().save(); }},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        EXPECT_DEATH(
            {
                std::thread t(story.use);
                t.join();
            },
            "store::Context called off the thread that owns it");
    }
}

TEST_F(ContextTest, AContextOpenedOnAnotherThreadIsThatThreadsToUse) {
    bool saved = false;
    // A context opened inside the worker belongs to the worker, so its insert, edit and save run
    // without tripping the thread check.
    std::thread worker([&] {
        auto own = Context::open(path(), store_test::shopModel());
        ASSERT_TRUE(own);
        auto o = (*own)->insert("Item");
        ASSERT_TRUE(o);
        ASSERT_TRUE((*o)->setValue("tag", 7));
        saved = (*own)->save().has_value();
    });
    worker.join();
    EXPECT_TRUE(saved);
    // The main thread's fixture context then reads the worker's saved row from the shared file.
    EXPECT_EQ(fetch(FetchRequest("Item")).size(), 1u);
}

} // namespace
