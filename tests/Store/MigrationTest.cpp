/*
 * Opens a store file written by version 1 of a small model with later models and checks the
 * outcome. Additions of attributes, entities and indexes are migrated with the rows kept and
 * defaults filled in. Changes that would drop or reinterpret stored data are refused, and the file
 * still opens with version 1. Foreign files, other models and a changed model with migration off
 * are refused with specific domains and codes. SetUp writes the file every test starts from.
 */
#include "Platform/Store/Context.h"

#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace store;

namespace {

// Version 1 of a small model; later versions are built from the same description plus changes.
ModelBuilder& describeV1(ModelBuilder& b) {
    // A chain of entity, attribute, index, abstract and parent calls on one builder: Note with a
    // title index, an abstract Base with owner, and ChildA under Base with x.
    return b.entity("Note")
        .text("title")
        .text("body")
        .index({"title"})
        .entity("Base")
        .abstract()
        .text("owner")
        .entity("ChildA")
        .parent("Base")
        .integer("x");
}

// Adds the optional changes after describeV1; a failed build is flagged and returns nullptr.
ModelPtr build(const std::string& name, int version, const std::function<void(ModelBuilder&)>& more = {}) {
    ModelBuilder b(name, version);
    describeV1(b);
    if (more) more(b);
    auto m = b.build();
    EXPECT_TRUE(m) << m.error().describe();
    return m ? *m : nullptr;
}

class MigrationTest : public ::testing::Test {
protected:
    // Writes three notes titled note 1 to note 3, whose bodies hold quote characters, and three
    // ChildA rows owned by u1 to u3 with x from 1 to 3.
    void SetUp() override {
        auto c = Context::open(path(), build("Notes", 1));
        ASSERT_TRUE(c) << c.error().describe();
        for (int i = 1; i <= 3; ++i) {
            auto n = (*c)->insert("Note");
            ASSERT_TRUE(n);
            ASSERT_TRUE((*n)->setValue("title", "note " + std::to_string(i)));
            ASSERT_TRUE((*n)->setValue("body", "it's \"body\" " + std::to_string(i)));
            auto a = (*c)->insert("ChildA");
            ASSERT_TRUE(a);
            ASSERT_TRUE((*a)->setValue("owner", "u" + std::to_string(i)));
            ASSERT_TRUE((*a)->setValue("x", i));
        }
        ASSERT_TRUE((*c)->save());
    }
    std::string path() const { return m_folder.file("notes.sqlite"); }
    // A failed count is flagged and read as 0, so an expected nonzero count then fails as well.
    std::size_t count(Context& c, const char* entity) {
        auto n = c.count(FetchRequest(entity));
        EXPECT_TRUE(n) << n.error().describe();
        return n ? *n : 0;
    }
    testing_support::TempFolder m_folder;
};

TEST_F(MigrationTest, AddingAttributesAndEntitiesKeepsRows) {
    // Version 2 repeats version 1 with additions: new attributes on an existing entity (one with
    // a default for the old rows), a new attribute on the abstract parent, a new child of it, a new
    // entity and a new index.
    ModelBuilder b("Notes", 2);
    b.entity("Note")
        .text("title")
        .text("body")
        .boolean("pinned", false)
        .real("score")
        .index({"title"})
        .index({"pinned"})
        .entity("Base")
        .abstract()
        .text("owner")
        .integer("level", 7)
        .entity("ChildA")
        .parent("Base")
        .integer("x")
        .entity("ChildB")
        .parent("Base")
        .text("label")
        .entity("Tag")
        .text("name");
    auto model = b.build();
    ASSERT_TRUE(model) << model.error().describe();

    // Opening the version 1 file with this model must succeed and carry the old rows over.
    auto c = Context::open(path(), *model);
    ASSERT_TRUE(c) << c.error().describe();
    Context& ctx = **c;
    auto notes = ctx.fetch(FetchRequest("Note").sortBy("title"));
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 3u);
    EXPECT_EQ((*notes)[0]->get<std::string>("body"), "it's \"body\" 1");
    EXPECT_EQ((*notes)[0]->get<bool>("pinned"), false); // the default, given to the old rows
    EXPECT_FALSE((*notes)[0]->get<double>("score"));    // no default: unset
    auto children = ctx.fetch(FetchRequest("ChildA").sortBy("x"));
    ASSERT_TRUE(children);
    ASSERT_EQ(children->size(), 3u);
    // children[2] is the ChildA with x 3; level, new on the parent, takes its default 7.
    EXPECT_EQ((*children)[2]->get<std::int64_t>("level"), 7);
    EXPECT_EQ((*children)[2]->get<std::string>("owner"), "u3");

    // The new entities work and the parent fetch finds both children.
    auto tag = ctx.insert("Tag");
    ASSERT_TRUE(tag);
    ASSERT_TRUE((*tag)->setValue("name", "t"));
    auto childB = ctx.insert("ChildB");
    ASSERT_TRUE(childB);
    ASSERT_TRUE((*childB)->setValue("owner", "u1"));
    ASSERT_TRUE(ctx.save());
    // Base now counts the three migrated ChildA rows plus the new ChildB.
    EXPECT_EQ(count(ctx, "Base"), 4u);
    auto pinned = ctx.queryPlan(FetchRequest("Note").where(Key("pinned") == true));
    ASSERT_TRUE(pinned);
    EXPECT_NE(pinned->find("idx_Note_pinned"), std::string::npos) << *pinned;

    // Opening again with the same version changes nothing; the old version is refused now.
    c->reset();
    auto again = Context::open(path(), *model);
    ASSERT_TRUE(again) << again.error().describe();
    EXPECT_EQ(count(**again, "Note"), 3u);
    again->reset();
    // Once migrated to version 2, the file refuses version 1.
    auto old = Context::open(path(), build("Notes", 1));
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().code, static_cast<long>(StoreError::IncompatibleVersion));
}

// Each version 2 model drops or reinterprets something version 1 stored: body removed, title made
// integer, Note removed, ChildA cut from Base, or Note made abstract. All must fail with
// InferredMappingFailed.
TEST_F(MigrationTest, ChangesThatWouldLoseDataAreRefusedAndTheFileKept) {
    struct Case {
        const char* name;
        std::function<void(ModelBuilder&)> describe;
        StoreError code;
    };
    const std::vector<Case> cases = {
        {"attribute removed",
         [](ModelBuilder& b) {
             b.entity("Note")
                 .text("title")
                 .entity("Base")
                 .abstract()
                 .text("owner")
                 .entity("ChildA")
                 .parent("Base")
                 .integer("x");
         },
         StoreError::InferredMappingFailed},
        {"attribute type changed",
         [](ModelBuilder& b) {
             b.entity("Note")
                 .integer("title")
                 .text("body")
                 .entity("Base")
                 .abstract()
                 .text("owner")
                 .entity("ChildA")
                 .parent("Base")
                 .integer("x");
         },
         StoreError::InferredMappingFailed},
        {"entity removed",
         [](ModelBuilder& b) {
             b.entity("Base").abstract().text("owner").entity("ChildA").parent("Base").integer("x");
         },
         StoreError::InferredMappingFailed},
        {"parent changed",
         [](ModelBuilder& b) {
             b.entity("Note")
                 .text("title")
                 .text("body")
                 .entity("Base")
                 .abstract()
                 .text("owner")
                 .entity("ChildA")
                 .integer("x");
         },
         StoreError::InferredMappingFailed},
        {"concrete entity made abstract",
         [](ModelBuilder& b) {
             b.entity("Note")
                 .abstract()
                 .text("title")
                 .text("body")
                 .entity("Base")
                 .abstract()
                 .text("owner")
                 .entity("ChildA")
                 .parent("Base")
                 .integer("x");
         },
         StoreError::InferredMappingFailed},
    };
    // Every case opens the same file, so a refused open must leave it at version 1 for the cases
    // after it.
    for (const auto& c : cases) {
        ModelBuilder b("Notes", 2);
        c.describe(b);
        auto model = b.build();
        ASSERT_TRUE(model) << c.name << ": " << model.error().describe();
        auto opened = Context::open(path(), *model);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().code, static_cast<long>(c.code)) << c.name;
        // The old version still opens and finds every row.
        auto v1 = Context::open(path(), build("Notes", 1));
        ASSERT_TRUE(v1) << c.name << ": " << v1.error().describe();
        EXPECT_EQ(count(**v1, "Note"), 3u) << c.name;
        EXPECT_EQ(count(**v1, "ChildA"), 3u) << c.name;
    }
}

// A version 2 model that adds a unique title index must fail with MigrationFailed once stored
// titles break it. The file must still open with version 1 and keep its three notes.
TEST_F(MigrationTest, AddedUniqueIndexThatTheRowsBreakIsRefused) {
    auto model = build("Notes", 2, [](ModelBuilder& b) { b.entity("Extra").text("v"); });
    ASSERT_TRUE(model);
    // Make two rows share a title, then ask for a unique index on titles.
    {
        auto c = Context::open(path(), build("Notes", 1));
        ASSERT_TRUE(c);
        auto notes = (*c)->fetch(FetchRequest("Note"));
        ASSERT_TRUE(notes && notes->size() == 3u);
        ASSERT_TRUE((*notes)[1]->setValue("title", "note 1"));
        ASSERT_TRUE((*c)->save());
    }
    ModelBuilder b("Notes", 2);
    b.entity("Note").text("title").text("body").index({"title"}, true);
    b.entity("Base").abstract().text("owner").entity("ChildA").parent("Base").integer("x");
    auto unique = b.build();
    ASSERT_TRUE(unique);
    auto opened = Context::open(path(), *unique);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, static_cast<long>(StoreError::MigrationFailed));
    auto v1 = Context::open(path(), build("Notes", 1));
    ASSERT_TRUE(v1);
    EXPECT_EQ(count(**v1, "Note"), 3u);
}

// Each case makes a file in the temp folder. The domain tells store refusals from SQLite ones:
// another model's store and an SQLite file with its own Note table give IncompatibleSchema, while
// 2048 bytes that are not a database give SQLite's not-a-database code.
TEST_F(MigrationTest, ForeignFilesAndOtherModelsAreRefused) {
    struct Case {
        const char* name;
        std::function<std::string(const testing_support::TempFolder&)> makeFile;
        ModelPtr model;
        std::string domain;
        long code;
    };
    const std::vector<Case> cases = {
        {"another model's store", [](const testing_support::TempFolder& f) { return f.file("notes.sqlite"); },
         build("Other", 1), kStoreErrorDomain, static_cast<long>(StoreError::IncompatibleSchema)},
        {"an SQLite file with other tables",
         [](const testing_support::TempFolder& f) {
             // The table is made straight through Database, so the file is a valid SQLite database
             // the store did not write.
             auto db = Database::open(f.file("foreign.sqlite"));
             EXPECT_TRUE(db && db->exec("CREATE TABLE Note (title TEXT)"));
             return f.file("foreign.sqlite");
         },
         build("Notes", 1), kStoreErrorDomain, static_cast<long>(StoreError::IncompatibleSchema)},
        {"not a database",
         [](const testing_support::TempFolder& f) {
             std::ofstream(f.file("junk.sqlite"), std::ios::binary) << std::string(2048, 'j');
             return f.file("junk.sqlite");
         },
         build("Notes", 1), kSQLiteErrorDomain, sqlite_code::kNotADatabase},
    };
    for (const auto& c : cases) {
        std::string file = c.makeFile(m_folder);
        auto opened = Context::open(file, c.model);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error().domain, c.domain) << c.name;
        EXPECT_EQ(opened.error().code, c.code) << c.name;
    }
}

// With automaticMigration off, a version 2 model that only adds an entity is refused as
// IncompatibleVersion instead of being migrated. The matching version 1 model still opens with the
// same options.
TEST_F(MigrationTest, WithMigrationOffAChangedModelIsRefused) {
    StoreOptions off;
    off.automaticMigration = false;
    auto v2 = build("Notes", 2, [](ModelBuilder& b) { b.entity("Extra").text("v"); });
    auto opened = Context::open(path(), v2, off);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, static_cast<long>(StoreError::IncompatibleVersion));
    EXPECT_TRUE(Context::open(path(), build("Notes", 1), off));
}

} // namespace
