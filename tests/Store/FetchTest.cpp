/*
 * Checks that fetches and counts give the same answers whether rows sit only in the file, only in
 * memory, or in the file under newer unsaved changes. It does this by filling Item tables through
 * the StoreFixture helpers and comparing the tags that come back with expected lists. Predicate
 * cases fix how unset values compare, and sort cases fix how several keys, directions, limit and
 * offset combine. Later tests cover bad requests, raw saved rows, many pending changes, abstract
 * parents and index use in query plans.
 */
#include "Platform/Store/Context.h"

#include "tests/Store/ShopModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace store;
using store_test::StoreFixture;

namespace {

// Five rows with every kind of gap; tag identifies a row.
struct Row {
    int tag;
    // Tag 3 leaves count, flag and when unset, tag 2 leaves score unset and tag 5 leaves name
    // unset; tag 5 also holds score 0.0 and flag false, so falsy values can be told apart from
    // unset ones.
    fnd::Value name, count, score, flag, when;
};
// Built once on first call; place() inserts in this order, so m_objects[i] always belongs to
// rows()[i].
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {1, "a", 1, 1.5, true, fnd::Date{100}},      {2, "b", 2, nullptr, false, fnd::Date{200}},
        {3, "c", nullptr, 3.0, nullptr, nullptr},    {4, "d", 4, 4.5, true, fnd::Date{400}},
        {5, nullptr, 5, 0.0, false, fnd::Date{500}},
    };
    return r;
}

// Where the rows are when the fetch runs: all in the file, all new in memory, or in the file with
// other values and changed in memory to these (so the file alone would answer wrongly).
enum class Placement { Saved, Unsaved, ChangedAfterSave };
const char* placementName(Placement p) {
    return p == Placement::Saved ? "saved" : p == Placement::Unsaved ? "unsaved" : "changed after save";
}

class FetchTest : public StoreFixture {
protected:
    // Fills m_objects in rows() order. For ChangedAfterSave the decoys are what gets saved, and
    // the real values become pending changes over them.
    void place(Placement p) {
        for (const auto& r : rows()) {
            auto o = insert("Item", {{"tag", r.tag}});
            if (p == Placement::ChangedAfterSave) {
                // Values that match none of the cases below.
                ASSERT_TRUE(o->setValue("name", "zz"));
                ASSERT_TRUE(o->setValue("count", 999));
                ASSERT_TRUE(o->setValue("score", -9.0));
                ASSERT_TRUE(o->setValue("when", fnd::Date{-1}));
            } else {
                set(o, r);
            }
            m_objects.push_back(o);
        }
        // Unsaved stops before any save, so every row stays a pending insert.
        if (p == Placement::Unsaved) return;
        ASSERT_TRUE(ctx().save());
        if (p == Placement::ChangedAfterSave) {
            for (std::size_t i = 0; i < rows().size(); ++i)
                set(m_objects[i], rows()[i]);
        }
    }
    // Every setValue must succeed; a null Value leaves the attribute unset, which the nil cases
    // look for.
    void set(const ObjectPtr& o, const Row& r) {
        ASSERT_TRUE(o->setValue("name", r.name));
        ASSERT_TRUE(o->setValue("count", r.count));
        ASSERT_TRUE(o->setValue("score", r.score));
        ASSERT_TRUE(o->setValue("flag", r.flag));
        ASSERT_TRUE(o->setValue("when", r.when));
    }
    // Keeps the objects' order; -1 marks a missing tag, which never equals an expected one.
    std::vector<int> tags(const std::vector<ObjectPtr>& objects) {
        std::vector<int> out;
        for (const auto& o : objects)
            out.push_back(static_cast<int>(o->get<std::int64_t>("tag").value_or(-1)));
        return out;
    }
    std::vector<ObjectPtr> m_objects;
};

// The expected tags are compared with a fetch sorted by tag, so they must be listed ascending.
struct PredicateCase {
    const char* name;
    Predicate predicate;
    std::vector<int> tags; // ascending
};

// Unset values follow the same rules in every placement. != and NOT take them, so count != 2 gives
// 1, 3, 4, 5 because tag 3 has no count. Ordering comparisons never take them, and a nil bound, as
// in < nil or BETWEEN 2 AND nil, matches nothing.
std::vector<PredicateCase> predicateCases() {
    using fnd::Date;
    // Key against key: score > count takes tag 1 (1.5 > 1) and tag 4 (4.5 > 4) but not tag 5 (0.0
    // > 5), and it leaves out tags 2 and 3, which each have one side unset. score != count takes
    // all five rows. The quoted text in the last case must match only as a literal name.
    return {
        {"everything", Predicate(), {1, 2, 3, 4, 5}},
        {"count == 2", Key("count") == 2, {2}},
        {"count != 2 includes unset", Key("count") != 2, {1, 3, 4, 5}},
        {"count == nil", Key("count") == nullptr, {3}},
        {"count IS NULL", Key("count").isNull(), {3}},
        {"count IS NOT NULL", Key("count").isNotNull(), {1, 2, 4, 5}},
        {"count < 4", Key("count") < 4, {1, 2}},
        {"count > 2", Key("count") > 2, {4, 5}},
        {"count <= 2", Key("count") <= 2, {1, 2}},
        {"count >= 4", Key("count") >= 4, {4, 5}},
        {"count > 2.5 is not truncated", Key("count") > 2.5, {4, 5}},
        {"count < nil matches nothing", Key("count") < nullptr, {}},
        {"count BETWEEN 2 AND 4", Key("count").between(2, 4), {2, 4}},
        {"count BETWEEN 4 AND 2 is empty", Key("count").between(4, 2), {}},
        {"count BETWEEN with a nil end", Key("count").between(2, nullptr), {}},
        {"score > 1.5", Key("score") > 1.5, {3, 4}},
        {"score == 0", Key("score") == 0, {5}},
        {"flag == YES", Key("flag") == true, {1, 4}},
        {"flag == NO leaves unset out", Key("flag") == false, {2, 5}},
        {"flag == 0 is NO", Key("flag") == 0, {2, 5}},
        {"flag != YES takes NO and unset", Key("flag") != true, {2, 3, 5}},
        {"flag != NO takes YES and unset", Key("flag") != false, {1, 3, 4}},
        {"flag == nil", Key("flag") == nullptr, {3}},
        {"flag == nil OR flag == NO", Key("flag").isNull() || Key("flag") == false, {2, 3, 5}},
        {"NOT flag == YES", !(Key("flag") == true), {2, 3, 5}},
        {"NOT count < 4 takes unset", !(Key("count") < 4), {3, 4, 5}},
        {"name == b", Key("name") == "b", {2}},
        {"name < c (bytes)", Key("name") < "c", {1, 2}},
        {"name == nil", Key("name") == nullptr, {5}},
        {"name != a", Key("name") != "a", {2, 3, 4, 5}},
        {"when BETWEEN 150 AND 450", Key("when").between(Date{150}, Date{450}), {2, 4}},
        {"when BETWEEN is inclusive", Key("when").between(Date{200}, Date{400}), {2, 4}},
        {"when < 300", Key("when") < Date{300}, {1, 2}},
        {"when == nil", Key("when") == nullptr, {3}},
        {"AND", Key("count") == 2 && Key("flag") == false, {2}},
        {"OR", Key("count") == 1 || Key("name") == "c", {1, 3}},
        {"nested", (Key("flag") == true || Key("flag").isNull()) && !(Key("name") == "d"), {1, 3}},
        {"empty OR matches nothing", Predicate::anyOf({}), {}},
        {"key vs key", Key("score") > Key("count"), {1, 4}},
        {"key vs key, equal", Key("score") == Key("count"), {}},
        {"key vs key, not equal takes unset", Key("score") != Key("count"), {1, 2, 3, 4, 5}},
        {"value with SQL in it", Key("name") == "a' OR '1'='1", {}},
    };
}

// For each placement the table is emptied and saved, then refilled by place(). Each case is
// checked both as tags in tag order and as a count for the same predicate.
TEST_F(FetchTest, PredicatesMeanTheSameInTheFileAndInMemory) {
    for (Placement p : {Placement::Saved, Placement::Unsaved, Placement::ChangedAfterSave}) {
        m_objects.clear();
        open();
        ctx().rollback();
        // Start each placement from an empty table.
        for (auto& o : fetch(FetchRequest("Item")))
            ctx().deleteObject(o);
        ASSERT_TRUE(ctx().save());
        place(p);
        for (const auto& c : predicateCases()) {
            auto found = fetch(FetchRequest("Item").where(c.predicate).sortBy("tag"));
            EXPECT_EQ(tags(found), c.tags)
                << c.name << " [" << placementName(p) << "] " << c.predicate.description();
            auto n = ctx().count(FetchRequest("Item").where(c.predicate));
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, c.tags.size()) << c.name << " [" << placementName(p) << "]";
        }
    }
}

// Each request names something the model lacks or compares values of the wrong kind, for example
// label, which belongs only to a child of Base. fetch must fail with InvalidRequest rather than
// return an empty list, and count must fail too.
TEST_F(FetchTest, BadRequestsAreErrors) {
    struct Case {
        const char* name;
        FetchRequest request;
    };
    const std::vector<Case> cases = {
        {"unknown entity", FetchRequest("Nope")},
        {"unknown key", FetchRequest("Item").where(Key("nope") == 1)},
        {"text against integer", FetchRequest("Item").where(Key("count") == "one")},
        {"number against date", FetchRequest("Item").where(Key("when") < 5.0)},
        {"text against number key", FetchRequest("Item").where(Key("name") == Key("count"))},
        {"unknown sort key", FetchRequest("Item").sortBy("nope")},
        {"child attribute from the parent", FetchRequest("Base").where(Key("label") == "x")},
    };
    for (const auto& c : cases) {
        auto r = ctx().fetch(c.request);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, static_cast<long>(StoreError::InvalidRequest)) << c.name;
        EXPECT_FALSE(ctx().count(c.request)) << c.name;
    }
}

// Rows for sorting: group (with an unset one), rank (with ties), name.
struct SortRow {
    int tag;
    fnd::Value group, rank, name;
};
// Tag 4 has no group and tag 6 no rank; ranks 1 and 2 repeat, so ties fall to later keys or to row
// order.
const std::vector<SortRow> kSortRows = {
    {1, "b", 1, "x"}, {2, "a", 2, "y"},       {3, "b", 3, "a"}, {4, nullptr, 1, "m"},
    {5, "a", 2, "b"}, {6, "b", nullptr, "k"}, {7, "a", 9, "z"}, {8, "c", 1, "q"},
};

// First case: the unset group sorts first (tag 4). In group a, rank descending gives 7 (rank 9),
// then the tie at 2 is broken by name: 5 (b) before 2 (y). Group b gives 3, then 1, then 6, since
// an unset rank sorts last when descending. Group c gives 8. In the second case, 2 before 5 shows
// that a tie with no further key keeps row order.
TEST_F(FetchTest, SortsWithSeveralKeysAndDirections) {
    struct Case {
        const char* name;
        std::vector<SortDescriptor> sorts;
        std::vector<int> tags;
    };
    const std::vector<Case> cases = {
        {"group asc, rank desc, name asc",
         {{"group", true}, {"rank", false}, {"name", true}},
         {4, 7, 5, 2, 3, 1, 6, 8}},
        {"group desc, rank asc", {{"group", false}, {"rank", true}}, {8, 6, 1, 3, 2, 5, 7, 4}},
        {"rank asc then row order", {{"rank", true}}, {6, 1, 4, 8, 2, 5, 3, 7}},
        {"no sort: row order", {}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // Half of the rows saved, half new: the merge must keep the order.
    for (std::size_t i = 0; i < kSortRows.size(); ++i) {
        const auto& r = kSortRows[i];
        insert("Item", {{"tag", r.tag}, {"group", r.group}, {"rank", r.rank}, {"name", r.name}});
        // Saving after the fourth insert leaves tags 1 to 4 in the file and 5 to 8 pending, so
        // each sort has to merge both sources.
        if (i == 3) {
            ASSERT_TRUE(ctx().save());
        }
    }
    for (bool saved : {false, true}) {
        if (saved) {
            ASSERT_TRUE(ctx().save());
        }
        for (const auto& c : cases) {
            FetchRequest r("Item");
            r.sorts = c.sorts;
            EXPECT_EQ(tags(fetch(r)), c.tags) << c.name << (saved ? " (saved)" : " (half unsaved)");
            // Every window of the full order, through limit and offset.
            for (std::size_t offset = 0; offset <= c.tags.size(); offset += 3) {
                FetchRequest w = r;
                w.limitTo(3).skip(offset);
                std::vector<int> expected(
                    c.tags.begin() + static_cast<std::ptrdiff_t>(std::min(offset, c.tags.size())),
                    c.tags.begin() + static_cast<std::ptrdiff_t>(std::min(offset + 3, c.tags.size())));
                EXPECT_EQ(tags(fetch(w)), expected) << c.name << " offset " << offset;
                // count honours limit and offset, so it returns the window's size.
                auto n = ctx().count(w);
                ASSERT_TRUE(n);
                EXPECT_EQ(*n, expected.size());
            }
        }
    }
}

// Worked order for group g by rank: 7 (5), 1 (10), 5 (50), 6 (60), 2 (100). Tag 3 is regrouped,
// tag 4 deleted and tag 8 never in g; tag 5's set leaves its group as it was.
TEST_F(FetchTest, FetchesSeeUnsavedInsertsChangesAndDeletes) {
    for (int t = 1; t <= 6; ++t)
        insert("Item", {{"tag", t}, {"rank", t * 10}, {"group", "g"}});
    ASSERT_TRUE(ctx().save());
    auto all = fetch(FetchRequest("Item").sortBy("tag"));
    ASSERT_EQ(all.size(), 6u);

    insert("Item", {{"tag", 7}, {"rank", 5}, {"group", "g"}});  // new, sorts first
    insert("Item", {{"tag", 8}, {"rank", 45}, {"group", "h"}}); // new, not in group g
    ASSERT_TRUE(all[1]->setValue("rank", 100));                 // tag 2 moves to the end
    ASSERT_TRUE(all[2]->setValue("group", "h"));                // tag 3 leaves group g
    ctx().deleteObject(all[3]);                                 // tag 4 goes
    ASSERT_TRUE(all[4]->setValue("group", "g"));                // unchanged in effect

    auto request = FetchRequest("Item").where(Key("group") == "g").sortBy("rank");
    EXPECT_EQ(tags(fetch(request)), (std::vector<int>{7, 1, 5, 6, 2}));
    EXPECT_EQ(tags(fetch(FetchRequest(request).limitTo(2))), (std::vector<int>{7, 1}));
    // Skipping 3 of 7, 1, 5, 6, 2 and taking 2 leaves 6, 2.
    EXPECT_EQ(tags(fetch(FetchRequest(request).limitTo(2).skip(3))), (std::vector<int>{6, 2}));
    auto n = ctx().count(request);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 5u);
    auto limited = ctx().count(FetchRequest(request).limitTo(1));
    ASSERT_TRUE(limited);
    EXPECT_EQ(*limited, 1u);

    // After the save the file answers the same.
    ASSERT_TRUE(ctx().save());
    EXPECT_EQ(tags(fetch(request)), (std::vector<int>{7, 1, 5, 6, 2}));
    open();
    EXPECT_EQ(tags(fetch(request)), (std::vector<int>{7, 1, 5, 6, 2}));
}

// The saved rows of a request, read without making objects: the fetch's rows in the fetch's
// order with one attribute's value; none while unsaved changes of the table would be missed.
TEST_F(FetchTest, SavedRowsComeInTheFetchOrderWithOneValue) {
    // Ranks follow t % 3: tags 3 and 6 get 0, tags 1 and 4 get 10, tags 2 and 5 get 20.
    for (int t = 1; t <= 6; ++t)
        insert("Item", {{"tag", t}, {"rank", (t % 3) * 10}, {"group", t % 2 ? "odd" : "even"}});
    ASSERT_TRUE(ctx().save());
    // Rank descending, then tag ascending, without tag 5, gives the order 2, 1, 4, 3, 6.
    auto request = FetchRequest("Item").where(Key("tag") != 5).sortBy("rank", false).sortBy("tag");
    const auto objects = fetch(request);
    // The outer result fails on a bad request. The inner optional is empty when pending changes
    // would make saved rows wrong; both must be present here.
    auto rows = ctx().fetchSavedRows(request, "group");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->has_value());
    ASSERT_EQ((*rows)->size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ((**rows)[i].rowID, objects[i]->rowID()) << i;
        EXPECT_EQ((**rows)[i].value, objects[i]->value("group")) << i;
    }
    // Limit 2 with offset 1 gives tags 1 and 4. No attribute is asked for, so the value comes back
    // null.
    auto sliced = ctx().fetchSavedRows(FetchRequest(request).limitTo(2).skip(1), "");
    ASSERT_TRUE(sliced && sliced->has_value());
    ASSERT_EQ((*sliced)->size(), 2u);
    EXPECT_EQ((**sliced)[0].rowID, objects[1]->rowID());
    EXPECT_TRUE((**sliced)[0].value.isNull());
    // An unknown attribute is an outer error, not an empty inner value.
    EXPECT_FALSE(ctx().fetchSavedRows(request, "nosuch").has_value());

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // Each kind of pending change to Item makes fetchSavedRows decline. rollback must restore the
    // answer and clear the change before the next case.
    for (const auto& c : std::vector<Change>{
             {"a new object",
              [&] {
                  insert("Item", {{"tag", 9}});
              }},
             {"a changed object", [&] { ASSERT_TRUE(objects[0]->setValue("rank", 99)); }},
             {"a deleted object", [&] { ctx().deleteObject(objects[0]); }},
         }) {
        c.make();
        auto pending = ctx().fetchSavedRows(request, "group");
        ASSERT_TRUE(pending) << c.name;
        EXPECT_FALSE(pending->has_value()) << c.name;
        ctx().rollback();
        auto after = ctx().fetchSavedRows(request, "group");
        EXPECT_TRUE(after && after->has_value()) << c.name;
    }
}

// 1200 saved rows; the 600 even tags become true and the 20 odd tags below 40 are deleted, so 620
// objects are pending. That leaves 600 flagged and 1180 in all, and tag descending gives 1199,
// 1197, 1195 as the last unflagged rows.
TEST_F(FetchTest, ManyPendingChangesStillFetchRight) {
    // More changed rows than are left out in SQL: they are left out while reading instead.
    const int n = 1200;
    for (int t = 0; t < n; ++t)
        insert("Item", {{"tag", t}, {"flag", false}});
    ASSERT_TRUE(ctx().save());
    auto all = fetch(FetchRequest("Item").sortBy("tag"));
    ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
    for (int t = 0; t < n; t += 2)
        ASSERT_TRUE(all[t]->setValue("flag", true));
    for (int t = 1; t < 40; t += 2)
        ctx().deleteObject(all[t]);
    auto flagged = ctx().count(FetchRequest("Item").where(Key("flag") == true));
    ASSERT_TRUE(flagged);
    EXPECT_EQ(*flagged, static_cast<std::size_t>(n / 2));
    auto unflagged = fetch(FetchRequest("Item").where(Key("flag") == false).sortBy("tag", false).limitTo(3));
    EXPECT_EQ(tags(unflagged), (std::vector<int>{1199, 1197, 1195}));
    auto total = ctx().count(FetchRequest("Item"));
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, static_cast<std::size_t>(n - 20));
}

TEST_F(FetchTest, WindowsSkipSavedRowsThatChangedOrWentWithoutAnythingNewToMerge) {
    // Saved rows deleted, or changed so the request no longer takes them, are skipped while the
    // file is read; the window (limit and offset) and the count must still be the right ones,
    // however many of them come before it.
    struct Story {
        const char* name;
        std::vector<int> deleted;   // tags deleted without a save
        std::vector<int> regrouped; // tags moved out of group "g" without a save
        std::size_t limit, offset;
        std::vector<int> tags;
    };
    // Fifth story: deleting 9 and regrouping 1 and 8 leaves 0, 2, 3, 4, 5, 6, 7. Skipping 5 and
    // taking up to 5 leaves 6 and 7.
    const Story stories[] = {
        {"nothing pending", {}, {}, 3, 2, {2, 3, 4}},
        {"the first rows deleted", {0, 1, 2}, {}, 3, 0, {3, 4, 5}},
        {"deleted rows before an offset", {0, 1, 2}, {}, 3, 2, {5, 6, 7}},
        {"rows moved out before the window", {}, {0, 2, 4, 6}, 2, 1, {3, 5}},
        {"both, and the window runs past the end", {9}, {1, 8}, 5, 5, {6, 7}},
        {"every row gone", {0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, 3, 0, {}},
    };
    for (const auto& s : stories) {
        // The old rows' deletion is saved together with the new inserts, so every story starts
        // from the same ten saved rows.
        for (const auto& o : fetch(FetchRequest("Item")))
            ctx().deleteObject(o);
        for (int t = 0; t < 10; ++t)
            insert("Item", {{"tag", t}, {"group", "g"}});
        ASSERT_TRUE(ctx().save());
        auto all = fetch(FetchRequest("Item").sortBy("tag"));
        ASSERT_EQ(all.size(), 10u);
        for (int t : s.deleted)
            ctx().deleteObject(all[static_cast<std::size_t>(t)]);
        for (int t : s.regrouped)
            ASSERT_TRUE(all[static_cast<std::size_t>(t)]->setValue("group", "h"));
        auto request =
            FetchRequest("Item").where(Key("group") == "g").sortBy("tag").limitTo(s.limit).skip(s.offset);
        EXPECT_EQ(tags(fetch(request)), s.tags) << s.name;
        auto counted = ctx().count(request);
        ASSERT_TRUE(counted);
        EXPECT_EQ(*counted, s.tags.size()) << s.name;
        auto inGroup = ctx().count(FetchRequest("Item").where(Key("group") == "g"));
        ASSERT_TRUE(inGroup);
        // With no window, the count is ten less every pending delete and move.
        EXPECT_EQ(*inGroup, 10 - s.deleted.size() - s.regrouped.size()) << s.name;
        ctx().rollback();
    }
}

// Three children are saved and one ChildB is left unsaved. The parent fetch for u1 by points
// descending gives ChildB (7), then ChildA (3), then the unsaved ChildB, whose points read as 0.
TEST_F(FetchTest, AbstractParentFetchReturnsEveryChild) {
    insert("ChildA", {{"owner", "u1"}, {"day", fnd::Date{86400}}, {"points", 3}});
    insert("ChildB", {{"owner", "u1"}, {"label", "global"}, {"points", 7}});
    insert("ChildA", {{"owner", "u2"}, {"day", fnd::Date{86400}}});
    ASSERT_TRUE(ctx().save());
    insert("ChildB", {{"owner", "u1"}, {"label", "unsaved"}});

    auto base = fetch(FetchRequest("Base").where(Key("owner") == "u1").sortBy("points", false));
    ASSERT_EQ(base.size(), 3u);
    EXPECT_EQ(base[0]->entityName(), "ChildB");
    EXPECT_EQ(base[1]->entityName(), "ChildA");
    EXPECT_EQ(base[2]->entityName(), "ChildB");
    EXPECT_EQ(base[2]->get<std::int64_t>("points"), 0);

    auto onlyA = fetch(FetchRequest("ChildA"));
    ASSERT_EQ(onlyA.size(), 2u);
    for (const auto& o : onlyA)
        EXPECT_EQ(o->entityName(), "ChildA");
    auto childB = fetch(FetchRequest("ChildB").where(Key("label") == "global"));
    ASSERT_EQ(childB.size(), 1u);

    FetchRequest exact("Base");
    exact.includesSubentities = false; // an abstract entity has no objects of its own
    EXPECT_TRUE(fetch(exact).empty());
    // The unfiltered Base count takes all four children, saved or not.
    auto n = ctx().count(FetchRequest("Base"));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 4u);
}

// The query plan text must show SEARCH and the index name, meaning a lookup through that index. It
// must not show TEMP B-TREE, so ordering, as in the range case sorted by day, needs no extra sort
// step.
TEST_F(FetchTest, IndexedLookupsUseTheirIndex) {
    struct Case {
        const char* name;
        FetchRequest request;
        const char* index;
    };
    const std::vector<Case> cases = {
        {"(owner, day) equality",
         FetchRequest("ChildA").where(Key("owner") == "u" && Key("day") == fnd::Date{0}),
         "idx_ChildA_owner_day"},
        {"(owner, day) range",
         FetchRequest("ChildA")
             .where(Key("owner") == "u" && Key("day").between(fnd::Date{0}, fnd::Date{9}))
             .sortBy("day"),
         "idx_ChildA_owner_day"},
        {"name equality", FetchRequest("Item").where(Key("name") == "x"), "idx_Item_name"},
        {"unique login", FetchRequest("Account").where(Key("login") == "x"), "idx_Account_login_unique"},
    };
    for (const auto& c : cases) {
        auto plan = ctx().queryPlan(c.request);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_NE(plan->find(std::string("SEARCH")), std::string::npos) << c.name << ": " << *plan;
        EXPECT_NE(plan->find(c.index), std::string::npos) << c.name << ": " << *plan;
        EXPECT_EQ(plan->find("TEMP B-TREE"), std::string::npos) << c.name << ": " << *plan;
    }
}

} // namespace

namespace {

// Fetches by a text key among many unsaved changes: new objects, changed ones (their key moved
// away and back), deleted ones, and the state after a save and a rollback.
using UnsavedChangesTest = StoreFixture;

TEST_F(UnsavedChangesTest, FetchesByKeyStayExactAmongManyUnsavedChanges) {
    for (int i = 0; i < 600; ++i)
        insert("Item", {{"tag", i}, {"name", "n" + std::to_string(i)}, {"group", "g"}});
    ASSERT_TRUE(ctx().save());
    // Tags of Items with this name in group g, sorted so fetch order does not matter; a failed
    // fetch is flagged and counted as no matches.
    auto byName = [&](const std::string& name) {
        auto found = ctx().fetch(
            store::FetchRequest("Item").where(store::Key("name") == name && store::Key("group") == "g"));
        EXPECT_TRUE(found);
        std::vector<long long> tags;
        for (const auto& o : found ? *found : std::vector<store::ObjectPtr>())
            tags.push_back(o->get<long long>("tag").value_or(-1));
        std::sort(tags.begin(), tags.end());
        return tags;
    };
    // Every saved row changed without a save: more than the file's query can leave out itself.
    for (int i = 0; i < 600; ++i) {
        auto o = byName("n" + std::to_string(i));
        ASSERT_EQ(o.size(), 1u) << i;
        auto rows = ctx().fetch(store::FetchRequest("Item").where(store::Key("tag") == i));
        ASSERT_TRUE(rows && rows->size() == 1);
        // Setting count makes all 600 saved objects pending changes before the renames below.
        ASSERT_TRUE((*rows)[0]->setValue("count", i));
    }
    auto first = ctx().fetch(store::FetchRequest("Item").where(store::Key("tag") == 1));
    auto second = ctx().fetch(store::FetchRequest("Item").where(store::Key("tag") == 2));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE((*first)[0]->setValue("name", "moved"));
    ASSERT_TRUE((*second)[0]->setValue("name", "n1")); // takes the name the first left
    ctx().deleteObject((*ctx().fetch(store::FetchRequest("Item").where(store::Key("tag") == 3)))[0]);
    // Tag 1000 shares n4 with tag 4, so n4 finds both. Tag 1001 is inserted and deleted unsaved,
    // so n5 finds only tag 5.
    auto fresh = insert("Item", {{"tag", 1000}, {"name", "n4"}, {"group", "g"}});
    auto gone = insert("Item", {{"tag", 1001}, {"name", "n5"}, {"group", "g"}});
    ctx().deleteObject(gone);

    struct Story {
        const char* name;
        std::vector<long long> tags;
    };
    // n2 finds nothing because tag 2 now holds n1, and n3 nothing because tag 3 is deleted.
    const Story stories[] = {{"n1", {2}},       {"moved", {1}}, {"n2", {}},     {"n3", {}},
                             {"n4", {4, 1000}}, {"n5", {5}},    {"n599", {599}}};
    for (const auto& s : stories)
        EXPECT_EQ(byName(s.name), s.tags) << s.name;

    // The name moves back: the object is found under it again, and only there.
    ASSERT_TRUE((*first)[0]->setValue("name", "n1"));
    EXPECT_EQ(byName("n1"), (std::vector<long long>{1, 2}));
    EXPECT_EQ(byName("moved"), std::vector<long long>{});

    ASSERT_TRUE(ctx().save());
    for (const auto& s : {Story{"n1", {1, 2}}, Story{"n4", {4, 1000}}, Story{"n3", {}}})
        EXPECT_EQ(byName(s.name), s.tags) << s.name;

    ASSERT_TRUE((*first)[0]->setValue("name", "elsewhere"));
    insert("Item", {{"tag", 2000}, {"name", "n1"}, {"group", "g"}});
    EXPECT_EQ(byName("n1"), (std::vector<long long>{2, 2000}));
    // Rollback drops both the rename of tag 1 and the insert of tag 2000.
    ctx().rollback();
    EXPECT_EQ(byName("n1"), (std::vector<long long>{1, 2}));
    EXPECT_EQ(byName("elsewhere"), std::vector<long long>{});
}

} // namespace
