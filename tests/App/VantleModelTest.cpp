/*
 * Checks the Vantle data model in two ways: its shape as data, and its behaviour through a real
 * store file. The shape checks compare each entity's parent, abstractness, attribute order, types
 * and defaults against the table in entityCases(). The store checks open a store::Context on a
 * temporary file with vantleModel(), write typed objects, reopen and read them back, and inspect
 * query plans for index use. A last group builds the first model version with buildVantleModel(1),
 * fills a file with it, and reopens that file with the current model to check the upgrade.
 */
#include "Classes/App/VantleModel.h"

#include "Platform/Store/Context.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

using store::AttributeType;
using store::FetchRequest;
using store::Key;

namespace {

// One expected entity: its name, its parent's name, whether it is abstract, and its own attributes
// in declaration order, excluding any inherited from the parent.
struct EntityCase {
    const char* entity;
    const char* parent; // "" for none
    // Compared with isAbstract(); only UseLog is marked abstract here, and the store is still
    // expected to return its two concrete children when UseLog is fetched.
    bool abstract;
    // The order matters: DescribesTheFiveEntities compares these pairs position by position with
    // the attributes after the inherited ones.
    std::vector<std::pair<const char*, AttributeType>> ownAttributes;
};

// The entities as the rest of the application addresses them by name.
std::vector<EntityCase> entityCases() {
    using T = AttributeType;
    // UseLog lists 20 attributes, so DailyUseLog is expected to have 21, with "date" at index 20,
    // and GlobalUseLog 22.
    return {
        {"News",
         "",
         false,
         {{"newsID", T::Text},      {"userId", T::Text},           {"source", T::Text},
          {"title", T::Text},       {"excerpt", T::Text},          {"tag", T::Text},
          {"authorId", T::Text},    {"authorNickname", T::Text},   {"newsUrl", T::Text},
          {"storyletUrl", T::Text}, {"imageUrl", T::Text},         {"imageCredit", T::Text},
          {"hasImage", T::Boolean}, {"hasAudio", T::Boolean},      {"downloadCount", T::Integer},
          {"favCount", T::Integer}, {"publishedAt", T::Date},      {"modifiedAt", T::Date},
          {"hasRead", T::Boolean},  {"hasDownloaded", T::Boolean}, {"updated", T::Boolean},
          {"hasFav", T::Boolean},   {"favDate", T::Date},          {"downloadDate", T::Date},
          {"order", T::Integer}}},
        {"Words",
         "",
         false,
         {{"word", T::Text},
          {"hasFav", T::Boolean},
          {"favDate", T::Date},
          {"updatedAt", T::Date},
          {"count", T::Integer},
          {"createdAt", T::Date},
          {"userId", T::Text},
          {"lastSync", T::Date},
          {"updatedAtStr", T::Text},
          {"isArchived", T::Boolean},
          {"archiveDate", T::Date},
          {"newsID", T::Text},
          {"newsStartPos", T::Integer},
          {"newsLength", T::Integer},
          {"newsSelectedWord", T::Text}}},
        {"UseLog",
         "",
         true,
         {{"userId", T::Text},
          {"points", T::Integer},
          {"listenCount", T::Integer},
          {"readCount", T::Integer},
          {"awardCount", T::Integer},
          {"activeTime", T::Real},
          {"readTime", T::Real},
          {"listenTime", T::Real},
          {"lastUpdate", T::Date},
          {"lastSync", T::Date},
          {"changeMark", T::Integer},
          {"syncedChangeMark", T::Integer},
          {"syncedPoints", T::Integer},
          {"syncedListenCount", T::Integer},
          {"syncedReadCount", T::Integer},
          {"syncedAwardCount", T::Integer},
          {"syncedActiveTime", T::Real},
          {"syncedReadTime", T::Real},
          {"syncedListenTime", T::Real},
          {"hasSyncedFigures", T::Boolean}}},
        {"DailyUseLog", "UseLog", false, {{"date", T::Date}}},
        {"GlobalUseLog", "UseLog", false, {{"lastSyncServerDate", T::Date}, {"vRP", T::Real}}},
    };
}

// The model must hold exactly these five entities; an extra one in the model fails the size check
// even if every listed entity matches.
TEST(VantleModelTest, DescribesTheFiveEntities) {
    store::ModelPtr model = vantleModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name(), "Vantle");
    EXPECT_EQ(model->version(), kVantleModelVersion);
    EXPECT_EQ(model->entities().size(), 5u);
    for (const auto& c : entityCases()) {
        const store::EntityDescription* e = model->entity(c.entity);
        ASSERT_TRUE(e) << c.entity;
        EXPECT_EQ(e->isAbstract(), c.abstract) << c.entity;
        // An entity without a parent is compared as an empty name, which is what the "" parent in
        // entityCases() stands for.
        EXPECT_EQ(e->parent() ? e->parent()->name() : std::string(), c.parent) << c.entity;
        // Inherited attributes come first in attributes(), so the entity's own attributes start at
        // the parent's attribute count, and only those are checked here.
        std::size_t inherited = e->parent() ? e->parent()->attributes().size() : 0;
        // ASSERT rather than EXPECT: the loop below indexes inherited + i, which would run past
        // the end if the counts differed.
        ASSERT_EQ(e->attributes().size() - inherited, c.ownAttributes.size()) << c.entity;
        for (std::size_t i = 0; i < c.ownAttributes.size(); ++i) {
            const auto& a = e->attributes()[inherited + i];
            EXPECT_EQ(a.name, c.ownAttributes[i].first) << c.entity;
            EXPECT_EQ(a.type, c.ownAttributes[i].second) << c.entity << "." << a.name;
        }
    }
}

// Integer and Real attributes of UseLog and its subentities must default to zero of their own
// type, and every other attribute must have no default. This is why a GlobalUseLog reads points()
// == 0 without ever setting it.
TEST(VantleModelTest, OnlyUseLogNumbersHaveDefaults) {
    store::ModelPtr model = vantleModel();
    ASSERT_TRUE(model);
    for (const auto& e : model->entities()) {
        for (const auto& a : e->attributes()) {
            // isKindOf is true for UseLog itself as well as for DailyUseLog and GlobalUseLog.
            bool isLog = e->isKindOf(*model->entity("UseLog"));
            bool number = a.type == AttributeType::Integer || a.type == AttributeType::Real;
            if (isLog && number) {
                ASSERT_FALSE(a.defaultValue.isNull()) << e->name() << "." << a.name;
                // coerceValue turns 0 into the attribute's type, so an Integer attribute expects
                // integer 0 and a Real attribute expects 0.0; sameValue compares them with that
                // type.
                EXPECT_TRUE(store::sameValue(*store::coerceValue(0, a.type), a.defaultValue))
                    << e->name() << "." << a.name;
            } else {
                // An unset value is meaningful: "hasFav == nil", "isArchived != YES".
                EXPECT_TRUE(a.defaultValue.isNull()) << e->name() << "." << a.name;
            }
        }
    }
}

// Each test gets a fresh temporary folder and a store file in it opened with the current model;
// open() can be called again to reopen the same file.
class VantleStoreTest : public ::testing::Test {
protected:
    // ASSERT inside open() only leaves open(), not SetUp, so a failed open shows up as an
    // assertion failure with the store's error text, and m_context stays null.
    void SetUp() override { open(); }
    void open() {
        // The old context is released before the same file is opened again, so two contexts are
        // never holding the file at once.
        m_context.reset();
        auto c = store::Context::open(m_folder.file(kVantleStoreFileName), vantleModel());
        ASSERT_TRUE(c) << c.error().describe();
        m_context = *c;
    }
    store::Context& ctx() { return *m_context; }
    // Declared before m_context, so members are destroyed in reverse order and the context is
    // closed before the temporary folder is removed.
    testing_support::TempFolder m_folder;
    std::shared_ptr<store::Context> m_context;
};

// Writes one object of each concrete entity, saves, reopens the file, and checks that set values
// come back and unset ones stay unset.
TEST_F(VantleStoreTest, TypedObjectsRoundTripThroughTheFile) {
    auto news = ctx().insert<News>();
    ASSERT_TRUE(news);
    (*news)->setNewsID("n1");
    (*news)->setUserId("u1");
    (*news)->setTitle("A \"quoted\" title");
    (*news)->setHasAudio(true);
    (*news)->setHasDownloaded(false);
    (*news)->setDownloadCount(12);
    (*news)->setModifiedAt(fnd::Date{1000});
    auto word = ctx().insert<Words>();
    ASSERT_TRUE(word);
    (*word)->setWord("cat");
    (*word)->setUserId("u1");
    (*word)->setCount(1);
    (*word)->setNewsStartPos(42);
    auto day = ctx().insert<DailyUseLog>();
    ASSERT_TRUE(day);
    (*day)->setUserId("u1");
    (*day)->setDate(fnd::Date{86400});
    (*day)->setListenTime(75.5);
    auto global = ctx().insert<GlobalUseLog>();
    ASSERT_TRUE(global);
    (*global)->setUserId("u1");
    (*global)->setVRP(3.5);
    // points was never set; the UseLog zero default already applies to the unsaved object.
    EXPECT_EQ((*global)->points(), 0);
    ASSERT_TRUE(ctx().save());
    // Reopening drops every in-memory object, so everything read below comes from the file.
    open();

    auto rows = ctx().fetch<News>(
        FetchRequest(News::kEntityName).where(Key("newsID") == "n1" && Key("userId") == "u1"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const News& n = *(*rows)[0];
    EXPECT_EQ(n.title(), "A \"quoted\" title");
    EXPECT_EQ(n.hasAudio(), true);
    EXPECT_EQ(n.hasDownloaded(), false);
    // hasRead is optional: after the round trip an attribute that was never set is empty, not
    // false.
    EXPECT_FALSE(n.hasRead()); // never set: neither YES nor NO
    EXPECT_EQ(n.downloadCount(), 12);
    EXPECT_EQ(n.modifiedAt(), fnd::Date{1000});
    EXPECT_FALSE(n.order());

    auto words = ctx().fetch<Words>(FetchRequest(Words::kEntityName).where(Key("word") == "cat"));
    ASSERT_TRUE(words && words->size() == 1u);
    EXPECT_EQ((*words)[0]->newsStartPos(), 42);

    // A fetch on the UseLog parent also returns DailyUseLog and GlobalUseLog rows; the indexing
    // below expects the daily log before the global one.
    auto logs = ctx().fetch<UseLog>(FetchRequest(UseLog::kEntityName).where(Key("userId") == "u1"));
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->size(), 2u);
    auto dayBack = std::dynamic_pointer_cast<DailyUseLog>((*logs)[0]);
    auto globalBack = std::dynamic_pointer_cast<GlobalUseLog>((*logs)[1]);
    ASSERT_TRUE(dayBack && globalBack);
    EXPECT_EQ(dayBack->listenTime(), 75.5);
    EXPECT_EQ(dayBack->date(), fnd::Date{86400});
    // readCount was never set, so it comes back as the zero default of a UseLog number.
    EXPECT_EQ(dayBack->readCount(), 0);
    EXPECT_EQ(globalBack->vRP(), 3.5);
    // lastSync is a Date with no default, so it stays empty.
    EXPECT_FALSE(globalBack->lastSync());
}

// Words rows with an unset isArchived or hasFav must match queries the way the application writes
// them: != true also matches unset, and "not favourite" needs an explicit isNull term.
TEST_F(VantleStoreTest, StoreQueriesReadUnsetValuesAsTheApplicationExpects) {
    struct WordRow {
        const char* word;
        std::optional<bool> archived;
        std::optional<bool> fav;
    };
    const WordRow rows[] = {
        {"plain", std::nullopt, std::nullopt}, // made by a favourite mark only: no archive value
        {"kept", false, true},
        {"archived", true, false},
    };
    // setIsArchived and setHasFav take the optional itself, so std::nullopt leaves the attribute
    // unset rather than false.
    for (const auto& r : rows) {
        auto w = ctx().insert<Words>();
        ASSERT_TRUE(w);
        (*w)->setWord(r.word);
        (*w)->setUserId("u1");
        (*w)->setIsArchived(r.archived);
        (*w)->setHasFav(r.fav);
    }
    struct Case {
        const char* name;
        store::Predicate predicate;
        std::vector<std::string> words;
    };
    // Expected words are sorted by word, as the fetch is: "plain" matches != true with an unset
    // isArchived, and it sorts after "kept".
    const std::vector<Case> cases = {
        {"active list", Key("isArchived") != true && Key("userId") == "u1", {"kept", "plain"}},
        {"archived list", Key("isArchived") == true && Key("userId") == "u1", {"archived"}},
        {"not favourite", Key("hasFav").isNull() || Key("hasFav") == false, {"archived", "plain"}},
        {"favourites", Key("hasFav") == true && Key("isArchived") != true, {"kept"}},
    };
    // Each case runs twice, first against unsaved objects and then after a save, so in-memory
    // matching and matching in the file must agree on unset values.
    for (bool saved : {false, true}) {
        if (saved) {
            ASSERT_TRUE(ctx().save());
        }
        for (const auto& c : cases) {
            auto found =
                ctx().fetch<Words>(FetchRequest(Words::kEntityName).where(c.predicate).sortBy("word"));
            ASSERT_TRUE(found) << c.name;
            std::vector<std::string> got;
            for (const auto& w : *found)
                got.push_back(w->word().value_or(""));
            EXPECT_EQ(got, c.words) << c.name << (saved ? " (saved)" : " (unsaved)");
        }
    }
}

// queryPlan returns the store's plan text for a request, and each case expects it to name the
// given index, sometimes with the exact terms it uses.
TEST_F(VantleStoreTest, LookUpsUseTheModelsIndexes) {
    struct Case {
        const char* name;
        FetchRequest request;
        const char* index;
    };
    // The expected text for the date range shows between() becoming date>? AND date<?, used with
    // an index that leads with _entity, because DailyUseLog rows are searched with an _entity
    // term.
    const std::vector<Case> cases = {
        {"News by (userId, newsID)", FetchRequest("News").where(Key("newsID") == "n" && Key("userId") == "u"),
         "idx_News_userId_newsID"},
        {"News by newsID of all users",
         FetchRequest("News").where(Key("newsID") == "n" && Key("hasDownloaded") == true), "idx_News_newsID"},
        {"Words by (userId, word)", FetchRequest("Words").where(Key("word") == "w" && Key("userId") == "u"),
         "idx_Words_userId_word"},
        {"day logs of a date range",
         FetchRequest("DailyUseLog")
             .where(Key("userId") == "u" && Key("date").between(fnd::Date{0}, fnd::Date{86400 * 20}))
             .sortBy("date"),
         "idx_DailyUseLog__entity_userId_date (_entity=? AND userId=? AND date>? AND date<?)"},
        // What every recording of use looks up.
        {"day log of one date",
         FetchRequest("DailyUseLog").where(Key("userId") == "u" && Key("date") == fnd::Date{0}),
         "idx_DailyUseLog__entity_userId_date (_entity=? AND userId=? AND date=?)"},
        {"global log of a user", FetchRequest("GlobalUseLog").where(Key("userId") == "u"),
         "idx_GlobalUseLog__entity_userId (_entity=? AND userId=?)"},
    };
    // find on the plan text only needs the index name or terms to appear somewhere; the whole plan
    // is printed when they don't.
    for (const auto& c : cases) {
        auto plan = ctx().queryPlan(c.request);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_NE(plan->find(c.index), std::string::npos) << c.name << ": " << *plan;
    }
}

// A store written with model version 1 and reopened with the current model keeps its DailyUseLog
// rows, and the daily lookup then uses the index of the current model rather than the former one.
TEST(VantleModelTest, AFirstVersionStoreKeepsItsUseLogsAndTakesTheNewIndex) {
    testing_support::TempFolder folder;
    const std::string file = folder.file(kVantleStoreFileName);
    {
        // The first version's model is built on purpose, so that the file starts with version 1's
        // layout and indexes.
        auto v1 = buildVantleModel(1);
        ASSERT_TRUE(v1);
        auto c = store::Context::open(file, *v1);
        ASSERT_TRUE(c) << c.error().describe();
        // Three day logs, for day 0, 86400 and 172800 seconds, with listenTime 60, 61 and 62.
        for (int day = 0; day < 3; ++day) {
            auto log = (*c)->insert<DailyUseLog>();
            ASSERT_TRUE(log);
            (*log)->setUserId("u1");
            (*log)->setDate(fnd::Date{86400.0 * day});
            (*log)->setListenTime(60.0 + day);
        }
        ASSERT_TRUE((*c)->save());
    }
    // The version 1 context is already out of scope here, so this second open is the only one
    // using the file.
    auto c = store::Context::open(file, vantleModel());
    ASSERT_TRUE(c) << c.error().describe();
    auto found = (*c)->fetch<DailyUseLog>(
        FetchRequest("DailyUseLog").where(Key("userId") == "u1" && Key("date") == fnd::Date{86400}));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]->listenTime(), 61.0);
    // The day of 86400 seconds gives listenTime 60 + 1 = 61.0, which shows the rows survived the
    // upgrade.
    auto plan = (*c)->queryPlan(
        FetchRequest("DailyUseLog").where(Key("userId") == "u1" && Key("date") == fnd::Date{0}));
    ASSERT_TRUE(plan);
    EXPECT_NE(plan->find("idx_DailyUseLog__entity_userId_date"), std::string::npos) << *plan;
    // The name of the former index without _entity must not appear, so the plan is not using an
    // index left over from version 1.
    EXPECT_EQ(plan->find("idx_DailyUseLog_userId_date"), std::string::npos) << *plan;
}

// Versions 1 up to kVantleModelVersion can be built; 0 and the version after the current one are
// rejected.
TEST(VantleModelTest, UnknownVersionIsAnError) {
    EXPECT_TRUE(buildVantleModel(1));
    EXPECT_FALSE(buildVantleModel(0));
    EXPECT_FALSE(buildVantleModel(kVantleModelVersion + 1));
}

} // namespace
