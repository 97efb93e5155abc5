/*
 * Exercises the SQLite wrapper on real files in a temporary folder: opening with OpenOptions,
 * binding and reading values, error reporting, scoped transactions and savepoints, WAL locking,
 * read-only and immutable opens, and the statement cache. Before each test the fixture opens
 * test.sqlite and creates table t, whose name column is UNIQUE. Operations return results that
 * convert to bool and, on failure, expose error() with a domain, a code and a message.
 */
#include "Platform/Store/SQLite.h"

#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace store;

namespace {

class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // m_folder already exists when SetUp runs, so the database lives in this test's own folder
        // and is removed with it.
        auto db = Database::open(m_folder.file("test.sqlite"));
        ASSERT_TRUE(db) << db.error().describe();
        m_db = std::move(*db);
        // The UNIQUE name column lets later tests provoke a constraint error by inserting the same
        // name twice.
        ASSERT_TRUE(m_db.exec(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER, x REAL, b BLOB)"));
    }

    testing_support::TempFolder m_folder;
    // Declared after m_folder, so the connection is destroyed before its folder is removed.
    Database m_db;
};

TEST_F(SQLiteTest, BindsByIndexAndReadsByIndexAndName) {
    auto ins = m_db.prepare("INSERT INTO t (name, n, x, b) VALUES (?, ?, ?, ?)");
    ASSERT_TRUE(ins);
    // bindAll binds positional parameters 1 to 4 in order from a list of mixed values.
    ASSERT_TRUE(ins->bindAll({"alpha", 42, 2.5, fnd::Data{1, 2, 3}}));
    ASSERT_TRUE(ins->run());
    // id is INTEGER PRIMARY KEY, so it aliases the rowid, and the first insert into an empty table
    // gets 1.
    EXPECT_EQ(m_db.lastInsertRowId(), 1);
    EXPECT_EQ(m_db.changes(), 1);

    auto sel = m_db.prepare("SELECT id, name, n, x, b FROM t WHERE name = :name");
    ASSERT_TRUE(sel);
    // A named parameter is bound by its full name, colon included.
    ASSERT_TRUE(sel->bind(":name", "alpha"));
    // step() yields true while a row is available and false once the statement is done, so row &&
    // *row means no error and a row.
    auto row = sel->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(sel->columnInt64(0), 1);
    EXPECT_EQ(sel->columnText(1), "alpha");
    EXPECT_EQ(sel->columnInt64("n"), 42);
    EXPECT_DOUBLE_EQ(sel->columnDouble("x"), 2.5);
    EXPECT_EQ(sel->columnBlob("b"), (fnd::Data{1, 2, 3}));
    // The column type is the storage class of the stored value: x holds 2.5, so column 3 is Real.
    EXPECT_EQ(sel->columnType(3), ColumnType::Real);
    EXPECT_EQ(sel->columnIndex("b"), 4);
    EXPECT_FALSE(sel->columnIndex("missing"));
    EXPECT_EQ(sel->column("name"), SqlValue("alpha"));
    auto done = sel->step();
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
}

TEST_F(SQLiteTest, NullAndEmptyValuesKeepTheirStorageClass) {
    // nullptr binds SQL NULL, while an empty string and an empty blob keep their own storage
    // classes.
    ASSERT_TRUE(m_db.execute("INSERT INTO t (name, n, b) VALUES (?, ?, ?)", {"", nullptr, fnd::Data{}}));
    auto sel = m_db.prepare("SELECT name, n, b, typeof(b) FROM t");
    ASSERT_TRUE(sel);
    ASSERT_TRUE(*sel->step());
    EXPECT_FALSE(sel->isNull(0));
    EXPECT_EQ(sel->columnText(0), "");
    EXPECT_TRUE(sel->isNull(1));
    EXPECT_TRUE(sel->column(1).isNull());
    EXPECT_EQ(sel->columnText(3), "blob"); // an empty blob is not NULL
}

TEST_F(SQLiteTest, TextWithQuotesIsStoredVerbatim) {
    // Quotes, a statement separator, a comment marker, a newline and non-ASCII bytes; bound as a
    // parameter, none of it is read as SQL.
    const std::string evil = "x'); DROP TABLE t; --\"\n\xE3\x81\x82";
    ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES (?)", {evil}));
    auto v = m_db.queryValue("SELECT name FROM t WHERE name = ?", {evil});
    ASSERT_TRUE(v && *v);
    EXPECT_EQ(*(*v)->text(), evil);
    // Table t still exists afterwards, so nothing in the text ran as a statement.
    auto tables = m_db.hasTable("t");
    ASSERT_TRUE(tables);
    EXPECT_TRUE(*tables);
}

TEST_F(SQLiteTest, ErrorsCarryDomainCodeAndMessage) {
    struct Case {
        const char* sql;
        long code;
    };
    ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('dup')"));
    // Syntax errors and unknown tables both give SQLite's generic error code; only the duplicate
    // gives a constraint code.
    const Case cases[] = {
        {"INSERT INTO t (name) VALUES ('dup')", sqlite_code::kConstraint},
        {"SELEC nonsense", sqlite_code::kError},
        {"SELECT * FROM missing_table", sqlite_code::kError},
    };
    for (const auto& c : cases) {
        auto st = m_db.execute(c.sql);
        ASSERT_FALSE(st) << c.sql;
        EXPECT_EQ(st.error().domain, kSQLiteErrorDomain) << c.sql;
        EXPECT_EQ(st.error().code, c.code) << c.sql;
        EXPECT_TRUE(st.error().localizedDescription && !st.error().localizedDescription->empty());
    }
    auto bad = m_db.prepare("SELECT 1");
    ASSERT_TRUE(bad);
    // Binding a name the statement does not have is an error, not a silent no-op.
    EXPECT_FALSE(bad->bind(":nope", 1));
}

TEST_F(SQLiteTest, TransactionRollsBackUnlessCommitted) {
    {
        // The transaction object keeps the transaction open for its scope; leaving the scope
        // without commit() rolls it back.
        auto tx = m_db.transaction();
        ASSERT_TRUE(tx);
        EXPECT_TRUE(m_db.inTransaction());
        ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('gone')"));
    }
    EXPECT_FALSE(m_db.inTransaction());
    {
        auto tx = m_db.transaction();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('kept')"));
        ASSERT_TRUE(tx->commit());
    }
    // Only 'kept' appears, so the first block's insert was undone.
    auto n = m_db.queryValue("SELECT group_concat(name) FROM t");
    ASSERT_TRUE(n && *n);
    EXPECT_EQ(*(*n)->text(), "kept");
}

TEST_F(SQLiteTest, SavepointsNestInsideATransaction) {
    auto tx = m_db.transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('outer')"));
    {
        // A savepoint inside the open transaction; its rollback() discards only what was done
        // since it began.
        auto sp = m_db.savepoint();
        ASSERT_TRUE(sp);
        ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('inner')"));
        ASSERT_TRUE(sp->rollback());
    }
    {
        auto sp = m_db.savepoint();
        ASSERT_TRUE(sp);
        ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('second')"));
        // release() keeps the savepoint's changes within the outer transaction, which must still
        // commit.
        ASSERT_TRUE(sp->release());
    }
    ASSERT_TRUE(tx->commit());
    // Ordering by id fixes the order of the concatenation.
    auto n = m_db.queryValue("SELECT group_concat(name, ',') FROM (SELECT name FROM t ORDER BY id)");
    ASSERT_TRUE(n && *n);
    EXPECT_EQ(*(*n)->text(), "outer,second");
}

TEST_F(SQLiteTest, WalModeAndBusyWriterIsReported) {
    OpenOptions walOptions;
    walOptions.wal = true;
    // A zero busy timeout makes a blocked write fail at once with kBusy instead of waiting.
    walOptions.busyTimeout = std::chrono::milliseconds(0);
    auto a = Database::open(m_folder.file("wal.sqlite"), walOptions);
    ASSERT_TRUE(a);
    auto mode = a->queryValue("PRAGMA journal_mode");
    ASSERT_TRUE(mode && *mode);
    EXPECT_EQ(*(*mode)->text(), "wal");
    ASSERT_TRUE(a->exec("CREATE TABLE k (v)"));

    auto b = Database::open(m_folder.file("wal.sqlite"), walOptions);
    ASSERT_TRUE(b);
    // The open transaction on a must hold the write lock by itself, before a writes anything, for
    // b's insert to be refused.
    auto lock = a->transaction();
    ASSERT_TRUE(lock);
    auto st = b->execute("INSERT INTO k VALUES (1)");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, sqlite_code::kBusy);
    ASSERT_TRUE(lock->commit());
    EXPECT_TRUE(b->execute("INSERT INTO k VALUES (1)"));
}

TEST_F(SQLiteTest, OpenFailuresAreErrors) {
    struct Case {
        std::string name;
        std::string path;
        OpenOptions options;
        long code;
    };
    {
        // 4096 bytes of 'z' give a file without an SQLite header, so opening it fails as not a
        // database.
        std::ofstream junk(m_folder.file("junk.sqlite"), std::ios::binary);
        junk << std::string(4096, 'z');
    }
    // create = false and readOnly each keep a missing file from being created, so both report
    // kCantOpen.
    OpenOptions noCreate;
    noCreate.create = false;
    OpenOptions readOnly;
    readOnly.readOnly = true;
    // The last case requires open not to create missing directories.
    const std::vector<Case> cases = {
        {"missing without create", m_folder.file("none.sqlite"), noCreate, sqlite_code::kCantOpen},
        {"missing read-only", m_folder.file("none.sqlite"), readOnly, sqlite_code::kCantOpen},
        {"not a database", m_folder.file("junk.sqlite"), OpenOptions{}, sqlite_code::kNotADatabase},
        {"folder missing", m_folder.file("no/such/dir/x.sqlite"), OpenOptions{}, sqlite_code::kCantOpen},
    };
    for (const auto& c : cases) {
        auto db = Database::open(c.path, c.options);
        ASSERT_FALSE(db) << c.name;
        EXPECT_EQ(db.error().domain, kSQLiteErrorDomain) << c.name;
        EXPECT_EQ(db.error().code, c.code) << c.name;
    }
}

TEST_F(SQLiteTest, ReadOnlyConnectionRefusesWrites) {
    OpenOptions ro;
    ro.readOnly = true;
    // Opens the fixture's own file read-only while m_db is still open on it.
    auto db = Database::open(m_folder.file("test.sqlite"), ro);
    ASSERT_TRUE(db);
    auto st = db->execute("INSERT INTO t (name) VALUES ('x')");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, sqlite_code::kReadOnly);
}

TEST_F(SQLiteTest, CachedStatementsComeBackResetAndUnbound) {
    // The raw handle identifies which prepared statement the cache lent.
    sqlite3_stmt* firstHandle = nullptr;
    {
        // cachedStatement lends a statement for the SQL text; the lease returns it to the cache
        // when the borrowed object goes out of scope.
        auto first = m_db.cachedStatement("SELECT ?");
        ASSERT_TRUE(first.has_value());
        firstHandle = first->handle();
        ASSERT_TRUE(first->bind(1, 5));
        ASSERT_EQ(first->step(), fnd::Result<bool>(true));
        EXPECT_EQ(first->columnInt64(0), 5);
        // The same SQL while the first is still borrowed: a statement of its own.
        auto second = m_db.cachedStatement("SELECT ?");
        ASSERT_TRUE(second.has_value());
        EXPECT_NE(second->handle(), firstHandle);
        ASSERT_TRUE(second->bind(1, 6));
        ASSERT_EQ(second->step(), fnd::Result<bool>(true));
        EXPECT_EQ(second->columnInt64(0), 6);
    }
    // Both leases ended with the block, so two statements for this SQL now sit idle in the cache.
    auto again = m_db.cachedStatement("SELECT ?");
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->step(), fnd::Result<bool>(true));
    EXPECT_TRUE(again->isNull(0)); // the earlier binding did not stay
    // Both borrowed statements came back: the two idle ones are lent again, not prepared anew.
    auto other = m_db.cachedStatement("SELECT ?");
    ASSERT_TRUE(other.has_value());
    // Which idle statement is lent first is not fixed, so the first handle may come back through
    // either lease.
    EXPECT_TRUE(again->handle() == firstHandle || other->handle() == firstHandle);
    auto onlyPrepared = m_db.prepare("SELECT ?");
    ASSERT_TRUE(onlyPrepared.has_value());
    EXPECT_NE(onlyPrepared->handle(), firstHandle);

    // SQL that does not compile makes cachedStatement fail with the error instead of lending a
    // statement.
    auto bad = m_db.cachedStatement("SELECT FROM nowhere");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().domain, kSQLiteErrorDomain);
    // 1 is SQLite's generic SQLITE_ERROR result code.
    EXPECT_EQ(bad.error().code, 1);
    OpenOptions readOnly;
    readOnly.readOnly = true;
    EXPECT_FALSE(Database::open(m_folder.file("missing.sqlite"), readOnly).has_value());
}

TEST_F(SQLiteTest, CachedStatementsSurviveTheirConnectionMovingAndClosing) {
    ASSERT_TRUE(m_db.execute("INSERT INTO t (name) VALUES ('a')"));
    auto lent = m_db.cachedStatement("SELECT name FROM t");
    ASSERT_TRUE(lent.has_value());
    // Moving the connection must not invalidate a statement already lent; it still steps and
    // reads.
    Database moved = std::move(m_db);
    ASSERT_EQ(lent->step(), fnd::Result<bool>(true));
    EXPECT_EQ(lent->columnText(0), "a");
    // The right side is evaluated first, so the new lease is taken while the first statement is
    // still lent.
    lent = moved.cachedStatement("SELECT name FROM t"); // the first goes back to the moved cache
    ASSERT_TRUE(lent.has_value());
    // close() ends the connection while a lease is still outstanding, and afterwards nothing can
    // be borrowed.
    moved.close();
    EXPECT_FALSE(moved.cachedStatement("SELECT 1").has_value());
    // Let go after the close, the statement is finalised rather than handed to a cache that is gone
    // (the sanitizer build sees a use after free or a leak otherwise).
    *lent = Statement();
    // A default-constructed Statement is invalid, so the lease now holds nothing.
    EXPECT_FALSE(lent->isValid());
}

TEST_F(SQLiteTest, ImmutableFilesOpenReadOnlyWhateverTheirName) {
    // Characters that mean something in a URI must stay part of the file name.
    for (const std::string name : {"plain.sqlite", "with space?and#hash%25.sqlite"}) {
        {
            // The file is first created through a normal, writable connection so that there is a
            // table to read.
            auto db = Database::open(m_folder.file(name));
            ASSERT_TRUE(db) << name;
            ASSERT_TRUE(db->exec("CREATE TABLE k (v); INSERT INTO k VALUES (7);")) << name;
            EXPECT_FALSE(db->isReadOnly()) << name;
        }
        OpenOptions immutable;
        immutable.immutable = true;
        auto db = Database::open(m_folder.file(name), immutable);
        ASSERT_TRUE(db) << name << ": " << db.error().describe();
        EXPECT_TRUE(db->isReadOnly()) << name;
        // path() returns the file name as given, not in any encoded form.
        EXPECT_EQ(db->path(), m_folder.file(name));
        auto v = db->queryValue("SELECT v FROM k");
        ASSERT_TRUE(v && *v) << name;
        EXPECT_EQ(*(*v)->integer(), 7) << name;
        auto st = db->execute("INSERT INTO k VALUES (8)");
        ASSERT_FALSE(st) << name;
        EXPECT_EQ(st.error().code, sqlite_code::kReadOnly) << name;
    }
    OpenOptions immutable;
    immutable.immutable = true;
    // An immutable open never creates a file, so a missing one fails with kCantOpen.
    auto missing = Database::open(m_folder.file("missing.sqlite"), immutable);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, sqlite_code::kCantOpen);
}

TEST(SQLiteQuote, QuotesIdentifiers) {
    // An identifier is wrapped in double quotes and each embedded double quote is doubled, so a
    // keyword such as order can serve as a name.
    EXPECT_EQ(quoteIdentifier("order"), "\"order\"");
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

} // namespace
