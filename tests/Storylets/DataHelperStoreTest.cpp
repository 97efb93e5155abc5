/*
 * Tests DataHelper on a real store and a real page-cache folder: mapping server records onto News
 * rows, per-user row look-ups, the wrapper cache, page files named by folder key and page number,
 * the hasMore flag derived from page sizes, refresh and clean-up rules, and deletion that spares
 * busy storylets and shared files. storylet_test supplies the clock, context, sign-in and helpers
 * such as storeRow, makeRecord and writeFiles. Page files are written in the background, so any
 * check of the files waits for those writes first.
 */
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/StoryletListPageCache.h"
#include "Platform/Foundation/UserDefaults.h"
#include "StoryletTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace storylet_test;

class DataHelperStoreTest : public StoryletTest {
protected:
    // The test clock's time, so record dates and expected dates match exactly.
    fnd::Date now() { return clock().now(); }

    // Builds count records with ids prefix0 to prefix(count-1), all with the same modified date;
    // 25 records make a full page.
    static fnd::Json page(const std::string& prefix, int count, fnd::Date modified) {
        fnd::Json p = fnd::Json::array();
        for (int i = 0; i < count; ++i)
            p.push_back(makeRecord(prefix + std::to_string(i), modified));
        return p;
    }
    // The files once the background writer has caught up.
    static std::vector<std::string> cacheFiles() {
        helper().waitForPageCacheWrites();
        std::vector<std::string> names;
        std::error_code ec;
        // Sorting makes the result independent of directory order; with ec, a missing folder ends
        // the loop at once and yields an empty list.
        for (const auto& e : fs::directory_iterator(StoryletListPageCache::directory(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A page file as an earlier run left it.
    static void writePage(const std::string& key, long page, const fnd::Json& records) {
        // Waiting first keeps a pending background write from landing after this file is written.
        helper().waitForPageCacheWrites();
        ASSERT_TRUE(StoryletListPageCache::writeFile(key, page, records, false));
    }
    std::vector<NewsPtr> allRows() {
        // Sorted by newsID so that positions in the list stay stable between calls.
        auto rows = context().fetch<News>(store::FetchRequest(News::kEntityName).sortBy("newsID"));
        return rows ? *rows : std::vector<NewsPtr>{};
    }
    std::vector<std::string> shownIds() {
        std::vector<std::string> ids;
        // Each shown item is either a server record or a stored row, and both yield an id, with
        // "?" when it is absent.
        for (const auto& item : helper().allData()) {
            if (auto r = std::get_if<StoryletRecordPtr>(&item))
                ids.push_back(fnd::jsonString(**r, "id").value_or("?"));
            if (auto n = std::get_if<NewsPtr>(&item)) ids.push_back((*n)->newsID().value_or("?"));
        }
        return ids;
    }
};

// ---- record mapping ----

TEST_F(DataHelperStoreTest, RecordMappingCopiesEveryAttribute) {
    // Tags, an image credit and a publish date are added to check that every attribute is copied.
    auto record = makeRecord("21", now());
    record["tags"] = {"a", "b"};
    record["image_credit"] = "Photo: someone";
    record["published_at"] = "2023-11-14T10:00:00Z";
    // nullptr asks for a new row; with the last argument false, as below, the reading marks are
    // kept rather than reset.
    auto row = helper().persistNews(record, nullptr, true);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->newsID(), "21");
    EXPECT_EQ(row->userId(), kUserA);
    EXPECT_EQ(row->source(), "Vantle News");
    EXPECT_EQ(row->title(), "Title 21");
    EXPECT_EQ(row->excerpt(), "Excerpt of 21");
    // Tags are joined by commas with a comma at each end, so ["a","b"] becomes ",a,b,".
    EXPECT_EQ(row->tag(), ",a,b,");
    EXPECT_EQ(row->authorId(), "u-writer");
    EXPECT_EQ(row->authorNickname(), "writer");
    EXPECT_EQ(row->newsUrl(), "https://news.example.org/21");
    EXPECT_EQ(row->storyletUrl(), "https://vantle.example.org/21");
    EXPECT_EQ(row->imageUrl(), std::nullopt);
    EXPECT_EQ(row->imageCredit(), "Photo: someone");
    EXPECT_EQ(row->hasImage(), false);
    EXPECT_EQ(row->hasAudio(), true);
    EXPECT_EQ(row->downloadCount(), 3);
    EXPECT_EQ(row->favCount(), 1);
    EXPECT_EQ(row->publishedAt(), fnd::parseServerDate("2023-11-14T10:00:00Z"));
    // modifiedAt is the date given to makeRecord, here now().
    EXPECT_EQ(row->modifiedAt(), now());
    EXPECT_EQ(row->hasRead(), false);
    EXPECT_EQ(row->hasDownloaded(), false);
    EXPECT_EQ(row->updated(), false);
    EXPECT_TRUE(context().save());

    // Without reset the reading marks stay.
    row->setHasRead(true);
    row->setHasDownloaded(true);
    record["title"] = "New title";
    // Passing the existing row updates it in place.
    helper().persistNews(record, row, false);
    EXPECT_EQ(row->title(), "New title");
    EXPECT_EQ(row->hasRead(), true);
    EXPECT_EQ(row->hasDownloaded(), true);
}

TEST_F(DataHelperStoreTest, ValuesOfTheWrongTypeStoreNothingAndSavesGoOn) {
    // Each case puts a value of the wrong JSON type under one key; the mapped attribute must stay
    // null and the row must still save.
    struct Case {
        const char* key;
        fnd::Json value;
        const char* attribute;
    };
    // Counts accept integers only, so "12", 1.5 and true fail; Booleans reject 1 and "yes"; dates
    // need a server date string, so a bare number fails.
    const std::vector<Case> cases = {
        {"title", 5, "title"},
        {"title", nullptr, "title"},
        {"source_name", fnd::Json::array({"x"}), "source"},
        {"user_nickname", nullptr, "authorNickname"},
        {"excerpt", fnd::Json::object(), "excerpt"},
        {"has_audio", "yes", "hasAudio"},
        {"has_image", 1, "hasImage"},
        {"downloads_count", "12", "downloadCount"},
        {"favorites_count", 1.5, "favCount"},
        {"favorites_count", true, "favCount"},
        {"published_at", "yesterday", "publishedAt"},
        {"modified_at", 1700000000, "modifiedAt"},
        {"tags", "a,b", "tag"},
    };
    for (const auto& c : cases) {
        auto record = makeRecord("30", now());
        record[c.key] = c.value;
        auto row = helper().persistNews(record, nullptr, true);
        ASSERT_TRUE(row) << c.key;
        EXPECT_TRUE(row->value(c.attribute).isNull()) << c.key;
        // The shared store keeps saving: one bad record must not block every later save.
        auto saved = context().save();
        EXPECT_TRUE(saved) << c.key << ": " << (saved ? "" : saved.error().describe());
        // Only the title cases leave the title empty; every other case keeps makeRecord's title.
        EXPECT_EQ(row->title().has_value(), std::string(c.key) != "title") << c.key;
        // Deleting and saving means the next case starts with no row for id 30.
        context().deleteObject(row);
        EXPECT_TRUE(context().save());
    }
}

TEST_F(DataHelperStoreTest, RecordsWithoutASafeIdentifierAreNotStored) {
    // Ids containing a slash or "..", empty ids and ids that are not strings are refused by both
    // entry points.
    for (const fnd::Json& id :
         {fnd::Json("../../x"), fnd::Json(""), fnd::Json(7), fnd::Json(nullptr), fnd::Json("a/b")}) {
        auto record = makeRecord("1", now());
        record["id"] = id;
        EXPECT_EQ(helper().persistNews(record, nullptr, true), nullptr) << id.dump();
        EXPECT_EQ(helper().wrapperForNewsDict(share(record)), nullptr) << id.dump();
    }
    EXPECT_TRUE(allRows().empty());
}

TEST_F(DataHelperStoreTest, RowLookUps) {
    const fnd::Date t = now();
    // Id 1 has a row for each user, ids 2 and 3 are downloaded at older versions, and id 4 is not
    // downloaded.
    storeRow("1", t, true);
    storeRow("1", t, true, std::string(kUserB));
    storeRow("2", t.addingSeconds(-10), true);
    storeRow("3", t.addingSeconds(-5), true);
    storeRow("4", t, false);
    auto r2 = helper().newsWithId("2");
    auto r3 = helper().newsWithId("3");
    r2->setDownloadDate(t);
    r3->setDownloadDate(t);

    // newsWithId returns the signed-in user's row, so id 1 gives user A's row.
    EXPECT_EQ(helper().newsWithId("1")->userId(), kUserA);
    EXPECT_EQ(helper().newsWithId("9"), nullptr);
    EXPECT_EQ(helper().newsWithId(""), nullptr);
    // Downloaded rows of every user are counted: both rows of id 1 make 2.
    EXPECT_EQ(helper().downloadCountOfAllUser("1"), 2u);
    EXPECT_EQ(helper().downloadCountOfAllUser("4"), 0u);
    EXPECT_EQ(helper().downloadCountOfAllUser(""), 0u);

    // Latest download first (rows without one last), then the latest version.
    std::vector<std::string> ids;
    // 2 and 3 share download date t, so 3 (version t-5) precedes 2 (t-10); 1 has no download date
    // and comes last; 4 is not downloaded and is absent.
    for (const auto& row : helper().downloadedNewsList())
        ids.push_back(*row->newsID());
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(DataHelperStoreTest, RowsOfAWholePageInOneLookUp) {
    const fnd::Date t = now();
    auto mine = storeRow("1", t, true);
    storeRow("1", t, true, std::string(kUserB));
    auto onlyB = storeRow("2", t, false, std::string(kUserB));
    auto notDownloaded = storeRow("3", t, false);
    // More storylets than one query asks for at a time.
    std::vector<std::string> ids = {"1", "2", "3", "1", "", "missing"};
    std::vector<NewsPtr> many;
    for (int i = 0; i < 130; ++i) {
        const std::string id = "m" + std::to_string(i);
        if (i % 10 == 0) many.push_back(storeRow(id, t, false));
        ids.push_back(id);
    }
    const auto found = helper().newsWithIds(ids);
    // 2 + 13: the rows for ids 1 and 3 plus the 13; id 2 has only user B's row.
    EXPECT_EQ(found.size(), 2u + many.size());
    EXPECT_EQ(found.at("1"), mine);
    EXPECT_EQ(found.at("3"), notDownloaded);
    EXPECT_FALSE(found.contains("2")) << "another user's row";
    EXPECT_FALSE(found.contains("missing"));
    for (const auto& row : many)
        EXPECT_EQ(found.at(*row->newsID()), row);
    EXPECT_TRUE(helper().newsWithIds({}).empty());
    (void)onlyB;
}

// ---- wrappers ----

TEST_F(DataHelperStoreTest, WrapperCacheKeepsOnePerStorylet) {
    auto row = storeRow("5", now(), true);
    // A wrapper made from a row and one made from a record with the same id are the same object.
    auto a = helper().wrapperForNews(row);
    auto b = helper().wrapperForNewsDict(share(makeRecord("5", now())));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->news(), row);
    EXPECT_TRUE(b->newsDict());
    EXPECT_EQ(helper().wrapperForNews(nullptr), nullptr);
    EXPECT_EQ(helper().wrapperForNewsDict(nullptr), nullptr);
    // Removing drops the cached wrapper, so a later request creates a new one.
    helper().removeNewsFromWrappers(row);
    EXPECT_EQ(helper().cachedWrapper("5"), nullptr);
    EXPECT_NE(helper().wrapperForNews(row), a);
}

TEST_F(DataHelperStoreTest, WrapperFollowsTheSignedInUser) {
    auto rowA = storeRow("6", now(), true);
    auto rowB = storeRow("6", now(), true, std::string(kUserB));
    auto onlyA = storeRow("7", now(), true);
    auto w = helper().wrapperForNewsDict(share(makeRecord("6", now())));
    auto w7 = helper().wrapperForNewsDict(share(makeRecord("7", now())));
    EXPECT_EQ(w->news(), rowA);
    EXPECT_EQ(w7->news(), onlyA);

    // Signed in as B, the same record yields the same wrapper, now pointing at B's row; id 7,
    // which B has no row for, loses its row.
    signIn(kUserB, kTokenB);
    EXPECT_EQ(helper().wrapperForNewsDict(share(makeRecord("6", now()))), w);
    EXPECT_EQ(w->news(), rowB);
    helper().wrapperForNewsDict(share(makeRecord("7", now())));
    EXPECT_EQ(w7->news(), nullptr);

    signIn(kUserA, kTokenA);
    helper().wrapperForNewsDict(share(makeRecord("6", now())));
    // Back as A, the wrapper points at A's row again.
    EXPECT_EQ(w->news(), rowA);
    // A wrapper without a row gets one only when a download is recorded.
    helper().wrapperForNewsDict(share(makeRecord("7", now())));
    EXPECT_EQ(w7->news(), nullptr);
}

// ---- the page cache ----

TEST_F(DataHelperStoreTest, PageFileNames) {
    struct Case {
        std::string key;
        long page;
        std::optional<std::string> name;
    };
    // A name is "_", the key with # turned into _, then "_" page ".json"; a key with a slash or
    // "..", an empty key or a negative page has no name.
    const std::vector<Case> cases = {
        {"voa_special", 0, "_voa_special_0.json"},
        {"#popular", 2, "__popular_2.json"},
        {"#search", 0, "__search_0.json"},
        {"#my_favorites", 1, "__my_favorites_1.json"},
        {"voa_standard", 0, "_voa_standard_0.json"},
        {"../x", 0, std::nullopt},
        {"a/b", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"x", -1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoryletListPageCache::fileName(c.key, c.page), c.name) << c.key;
        // The full path puts the name under Library/Caches/newsList in the test's home.
        auto path = helper().cacheFilenameWithFolderKeyName(c.key, c.page);
        EXPECT_EQ(path.has_value(), c.name.has_value()) << c.key;
        if (path) {
            EXPECT_EQ(*path, home() / "Library/Caches/newsList" / *c.name);
        }
    }
    EXPECT_TRUE(fnd::isDirectory(home() / "Library/Caches/newsList"));
}

TEST_F(DataHelperStoreTest, SavingPageZeroReplacesOnlyThatFolder) {
    // Earlier pages exist in three folders; saving voa_special from page 0 must drop its page 3
    // and leave the other folders' files.
    writePage("voa_special", 3, page("s", 2, now()));
    writePage("voa_standard", 0, page("t", 2, now()));
    writePage("#popular", 1, page("p", 2, now()));
    helper().saveNewsList({page("n", 25, now())}, "voa_special", 0);
    EXPECT_EQ(cacheFiles(),
              (std::vector<std::string>{"__popular_1.json", "_voa_special_0.json", "_voa_standard_0.json"}));
    EXPECT_TRUE(helper().cacheFileExistsForFolderKeyName("voa_special", 0));
    EXPECT_FALSE(helper().cacheFileExistsForFolderKeyName("voa_special", 3));
}

TEST_F(DataHelperStoreTest, PageSizesSetTheFolderFlag) {
    struct Case {
        const char* name;
        std::vector<int> sizes;
        bool hasMore;
        std::vector<std::string> files;
    };
    // A page of 25 is full and leaves more to load, while a shorter page ends the folder; an empty
    // page ends the save, so the third page of {25, 0, 25} is never written.
    const std::vector<Case> cases = {
        {"a full page leaves the flag", {25}, true, {"_voa_special_0.json"}},
        {"24 ends the folder", {24}, false, {"_voa_special_0.json"}},
        {"full then short", {25, 3}, false, {"_voa_special_0.json", "_voa_special_1.json"}},
        {"an empty page writes nothing and ends the save", {25, 0, 25}, false, {"_voa_special_0.json"}},
        {"empty first page", {0}, false, {}},
    };
    // Each case saves from page 0, which replaces the folder's files, so one case's pages do not
    // remain for the next.
    for (const auto& c : cases) {
        std::vector<fnd::Json> pages;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            pages.push_back(page("p" + std::to_string(i) + "_", c.sizes[i], now()));
        helper().saveNewsList(pages, "voa_special", 0);
        EXPECT_EQ(helper().hasMore("voa_special"), c.hasMore) << c.name;
        EXPECT_EQ(cacheFiles(), c.files) << c.name;
    }
    // A folder never saved counts as having more.
    EXPECT_TRUE(helper().hasMore("never_seen"));
}

TEST_F(DataHelperStoreTest, LaterPagesKeepEarlierOnes) {
    helper().saveNewsList({page("a", 25, now())}, "#popular", 0);
    // Saving from page 1 writes pages 1 and 2 and keeps page 0.
    helper().saveNewsList({page("b", 25, now()), page("c", 10, now())}, "#popular", 1);
    EXPECT_EQ(cacheFiles(),
              (std::vector<std::string>{"__popular_0.json", "__popular_1.json", "__popular_2.json"}));
    helper().reloadData("#popular", 2);
    // Pages 0 to 2 hold 25 + 25 + 10 = 60 records, and the short last page clears hasMore.
    EXPECT_EQ(helper().allData().size(), 60u);
    EXPECT_FALSE(helper().hasMore("#popular"));
}

TEST_F(DataHelperStoreTest, FavouritesAreStoredUnwrapped) {
    auto row = storeRow("f1", now(), true);
    ASSERT_FALSE(row->hasFav().has_value());
    // Each favourite wraps its storylet under "storylet"; only object entries with an acceptable
    // id are kept, stored unwrapped with has_fav set.
    fnd::Json items = fnd::Json::array({
        {{"storylet", makeRecord("f1", now())}, {"created_at", "2023-01-01T00:00:00Z"}},
        {{"storylet", makeRecord("f2", now())}},
        {{"created_at", "2023-01-01T00:00:00Z"}},   // no storylet: skipped
        {{"storylet", "f3"}},                       // not an object: skipped
        {{"storylet", makeRecord("../f4", now())}}, // unsafe identifier: skipped
    });
    helper().saveNewsList({items}, "#my_favorites", 1);
    helper().waitForPageCacheWrites();
    auto saved = StoryletListPageCache::readFile("#my_favorites", 1);
    ASSERT_TRUE(saved && saved->is_array());
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ((*saved)[0]["id"], "f1");
    EXPECT_EQ((*saved)[0]["has_fav"], true);
    EXPECT_EQ((*saved)[1]["id"], "f2");
    EXPECT_EQ((*saved)[1]["has_fav"], true);
    // Saving the favourites also marks the stored row.
    EXPECT_EQ(row->hasFav(), true);
    EXPECT_TRUE(helper().cacheFileExistsForFolderKeyName("#my_favorites", 1));

    // A page without the mark never clears it.
    helper().saveNewsList({fnd::Json::array({makeRecord("f1", now())})}, "#popular", 0);
    EXPECT_EQ(row->hasFav(), true);
}

TEST_F(DataHelperStoreTest, NewerRecordsUpdateStoredRows) {
    const fnd::Date t = now();
    struct Case {
        const char* name;
        double recordAge;
        std::optional<bool> downloaded; // none: the row holds no value
        bool remapped;
        std::optional<bool> updated;
    };
    // recordAge is added to the stored version in seconds; only a strictly newer record remaps the
    // row, and updated is set only where the row has a download value at all.
    const std::vector<Case> cases = {
        {"same version", 0, true, false, false},
        {"newer by a second, downloaded", 1, true, true, true},
        {"newer, not downloaded but marked", 1, false, true, true},
        {"newer, never marked", 1, std::nullopt, true, std::nullopt},
        {"older record", -1, true, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "u" + std::to_string(n++);
        auto row = helper().persistNews(makeRecord(id, t), nullptr, true);
        row->setHasDownloaded(c.downloaded);
        // persistNews leaves updated false, so it is cleared here to check that a never-marked row
        // ends with no value.
        if (!c.downloaded) {
            ASSERT_TRUE(row->setValue("updated", fnd::Value()));
        }
        auto record = makeRecord(id, t.addingSeconds(c.recordAge));
        record["title"] = "Changed";
        // Saving page 0 is what compares versions and remaps the stored rows.
        helper().saveNewsList({fnd::Json::array({record})}, "voa_special", 0);
        EXPECT_EQ(row->title() == "Changed", c.remapped) << c.name;
        EXPECT_EQ(row->updated(), c.updated) << c.name;
    }
}

TEST_F(DataHelperStoreTest, ReloadReadsPastAMissingPage) {
    struct Case {
        const char* name;
        int lastPageSize;
        bool hasMore;
    };
    // Page 1 is missing; reload still reads page 2, and the last page's size decides hasMore.
    const std::vector<Case> cases = {{"short last page", 3, false}, {"full last page", 25, true}};
    for (const auto& c : cases) {
        helper().deleteCacheFiles("voa_standard");
        writePage("voa_standard", 0, page("a", 25, now()));
        writePage("voa_standard", 2, page("c", c.lastPageSize, now()));
        helper().reloadData("voa_standard", 2);
        EXPECT_EQ(helper().allData().size(), 25u + c.lastPageSize) << c.name;
        EXPECT_EQ(helper().hasMore("voa_standard"), c.hasMore) << c.name;
    }
    // A missing or unreadable last page says there is no more.
    helper().waitForPageCacheWrites();
    // Page 1 now exists but is not JSON, so only page 0's 25 records load.
    ASSERT_TRUE(fnd::writeFileAtomically(*StoryletListPageCache::path("voa_standard", 1), "not json"));
    helper().reloadData("voa_standard", 1);
    EXPECT_EQ(helper().allData().size(), 25u);
    EXPECT_FALSE(helper().hasMore("voa_standard"));
    // Records of a cache file that lack a safe identifier are not shown.
    writePage("voa_standard", 0, fnd::Json::array({makeRecord("ok", now()), makeRecord("../bad", now()), 5}));
    helper().reloadData("voa_standard", 0);
    EXPECT_EQ(shownIds(), std::vector<std::string>{"ok"});
}

TEST_F(DataHelperStoreTest, AShownPageHasItsRowsAtHand) {
    const fnd::Date t = now();
    auto stored = storeRow("s1", t, true);
    // s2 exists only as user B's row, so its wrapper gets no row.
    storeRow("s2", t, true, std::string(kUserB));
    auto fetched = fnd::Json::array({makeRecord("s1", t), makeRecord("s2", t), makeRecord("s3", t)});
    helper().saveNewsList({fetched}, "voa_special", 0);
    helper().reloadData("voa_special", 0);
    ASSERT_EQ(shownIds(), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(helper().cachedWrapper("s1")->news(), stored);
    EXPECT_EQ(helper().cachedWrapper("s2")->news(), nullptr) << "another user's row";
    EXPECT_EQ(helper().cachedWrapper("s3")->news(), nullptr);
    // The shown records are the wrappers' records: what a row draws is what the list holds.
    for (const auto& item : helper().allData()) {
        const auto& record = std::get<StoryletRecordPtr>(item);
        EXPECT_EQ(helper().cachedWrapper(fnd::jsonString(*record, "id").value_or(""))->newsDict(), record);
    }
}

TEST_F(DataHelperStoreTest, PageFilesFollowTheNewestSave) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> saves; // page sizes of each save from page 0, one after another
        std::vector<std::string> files;
        std::size_t shown; // rows of pages 0...2 afterwards
    };
    // Each save starts from page 0 and replaces the folder: three pages then one leave page 0
    // alone; {25} then {4} keeps the newer 4; a final empty page leaves no files and nothing to
    // show.
    const std::vector<Case> cases = {
        {"three pages, then one: the others go", {{25, 25, 3}, {25}}, {"_voa_special_0.json"}, 25},
        {"saved twice at once: the newer page stays", {{25}, {4}}, {"_voa_special_0.json"}, 4},
        {"then nothing at all", {{25, 25}, {0}}, {}, 0},
    };
    for (const auto& c : cases) {
        int generation = 0;
        for (const auto& sizes : c.saves) {
            std::vector<fnd::Json> pages;
            for (std::size_t i = 0; i < sizes.size(); ++i)
                pages.push_back(
                    page("g" + std::to_string(generation) + "p" + std::to_string(i) + "_", sizes[i], now()));
            helper().saveNewsList(pages, "voa_special", 0);
            ++generation;
        }
        // Shown at once from what was kept, and the same from the files when they are read anew
        // (as after a restart).
        helper().reloadData("voa_special", 2);
        EXPECT_EQ(helper().allData().size(), c.shown) << c.name;
        EXPECT_EQ(cacheFiles(), c.files) << c.name;
        // Clearing memory makes the second reload read the files.
        helper().clearPageCache();
        helper().reloadData("voa_special", 2);
        EXPECT_EQ(helper().allData().size(), c.shown) << c.name;
        if (c.shown > 0) {
            // The first record of the last save's page 0, for example g1p0_0 after two saves.
            const std::string last = "g" + std::to_string(generation - 1) + "p0_0";
            EXPECT_EQ(shownIds().front(), last) << c.name;
            const auto file = StoryletListPageCache::readFile("voa_special", 0);
            ASSERT_TRUE(file && file->is_array()) << c.name;
            EXPECT_EQ(file->size(), c.shown) << c.name;
        }
    }
}

// A refresh replaces the folder's pages through the home's real Caches only. In a real one the
// stale pages go, and nothing else whose name merely starts alike; with Library a link to a folder of
// the user's, nothing there is removed, whatever its names.
TEST_F(DataHelperStoreTest, ARefreshRemovesOnlyItsOwnStalePagesAndNothingThroughALink) {
    const struct {
        const char* name;
        bool libraryLinked;
    } cases[] = {{"a real Caches", false}, {"Library a link", true}};
    const fs::path library = fnd::AppHome::root() / "Library";
    const fs::path users = fnd::AppHome::root() / "users-folder";
    const fs::path list = StoryletListPageCache::directory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.libraryLinked) {
            // In the linked case Library is renamed and replaced by a link to that folder.
            fs::rename(library, users);
            fs::create_directory_symlink(users, library);
        }
        writePage("voa_special", 1, page("stale", 25, now()));
        // A file and a folder whose names start like voa_special's pages must survive the refresh.
        ASSERT_TRUE(fnd::writeFileAtomically(list / "_voa_special_notes.txt", "my notes"));
        ASSERT_TRUE(fnd::createDirectories(list / "_voa_special_dir"));
        ASSERT_TRUE(fnd::writeFileAtomically(list / "_voa_special_dir" / "inside.txt", "kept inside"));
        helper().saveNewsList({page("fresh", 3, now())}, "voa_special", 0);
        helper().waitForPageCacheWrites();
        EXPECT_EQ(fnd::readFile(list / "_voa_special_notes.txt").value_or(""), "my notes");
        EXPECT_EQ(fnd::readFile(list / "_voa_special_dir" / "inside.txt").value_or(""), "kept inside");
        EXPECT_EQ(fnd::fileExists(*StoryletListPageCache::path("voa_special", 1)), c.libraryLinked)
            << "the stale page goes from the application's own folder only";
        helper().clearPageCache();
        // Removing the folder and undoing the link give the next case the original layout.
        ASSERT_TRUE(fnd::removeItem(list));
        if (c.libraryLinked) {
            fs::remove(library);
            fs::rename(users, library);
        }
    }
}

TEST_F(DataHelperStoreTest, ClearedPagesAreNotShownFromMemory) {
    // What a sign-out does: the kept pages are let go before the folder of files is deleted, so
    // the next user never sees them and no late write brings a file back.
    helper().saveNewsList({page("mine", 5, now())}, DataHelper::kMyFavoritesFolder, 0);
    helper().clearPageCache();
    ASSERT_TRUE(fnd::removeItem(StoryletListPageCache::directory()));
    helper().reloadData(DataHelper::kMyFavoritesFolder, 0);
    EXPECT_TRUE(helper().allData().empty());
    EXPECT_FALSE(helper().cacheFileExistsForFolderKeyName(DataHelper::kMyFavoritesFolder, 0));
    helper().waitForPageCacheWrites();
    // The folder stays gone, so no queued write recreated it.
    EXPECT_FALSE(fnd::fileExists(StoryletListPageCache::directory()));
}

TEST_F(DataHelperStoreTest, DownloadsFolderShowsStoredRows) {
    storeRow("d1", now(), true);
    storeRow("d2", now(), false);
    storeRow("d3", now(), true, std::string(kUserB));
    // Only the signed-in user's downloaded rows are listed: d2 is not downloaded and d3 belongs to
    // B.
    helper().reloadData(DataHelper::kMyDownloadsFolder, 0);
    EXPECT_EQ(shownIds(), std::vector<std::string>{"d1"});
}

TEST_F(DataHelperStoreTest, SearchPagesAreCachedButNotMarked) {
    // Search pages are written but never set hasMore; an empty search page writes no file.
    helper().cacheSearchResult(page("s", 3, now()), 0);
    EXPECT_TRUE(helper().cacheFileExistsForFolderKeyName("#search", 0));
    EXPECT_FALSE(helper().hasMore("#search"));
    helper().cacheSearchResult(fnd::Json::array(), 1);
    EXPECT_FALSE(helper().cacheFileExistsForFolderKeyName("#search", 1));

    helper().saveNewsList({page("v", 3, now())}, "voa_special", 0);
    helper().waitForPageCacheWrites();
    // The mark is a user attribute; some file systems have none, and then nothing is marked.
    const auto probe = fnd::setExcludedFromBackup(*StoryletListPageCache::path("voa_special", 0), false);
    if (probe && *probe) {
        helper().saveNewsList({page("v", 3, now())}, "voa_special", 0);
        helper().waitForPageCacheWrites();
        // The voa_special page is marked on the resave, while the search page stays unmarked.
        EXPECT_TRUE(fnd::isExcludedFromBackup(*StoryletListPageCache::path("voa_special", 0)));
        EXPECT_FALSE(fnd::isExcludedFromBackup(*StoryletListPageCache::path("#search", 0)));
    }
}

TEST_F(DataHelperStoreTest, RefreshingDownloadedStorylets) {
    const fnd::Date t = now();
    auto stale = storeRow("r1", t, true);
    auto current = storeRow("r2", t, true);
    auto w = helper().wrapperForNews(stale);
    // Starting with needsUpdate false lets the refresh be seen setting it.
    w->setNeedsUpdate(false);
    auto newer = makeRecord("r1", t.addingSeconds(60));
    newer["title"] = "Revised";
    m_progressPosts = 0;
    // Only r1 is newer; r2 is the same version and r9 has no row, and the whole call posts one
    // progress notification.
    helper().refreshDownloadedNews(fnd::Json::array({newer, makeRecord("r2", t), makeRecord("r9", t)}));
    EXPECT_EQ(stale->title(), "Revised");
    EXPECT_EQ(stale->updated(), true);
    EXPECT_EQ(current->updated(), false);
    EXPECT_TRUE(w->needsUpdate());
    EXPECT_EQ(m_progressPosts, 1);

    m_progressPosts = 0;
    // Nothing changes, so nothing is posted.
    helper().refreshDownloadedNews(fnd::Json::array({makeRecord("r2", t)}));
    EXPECT_EQ(m_progressPosts, 0);
}

TEST_F(DataHelperStoreTest, BatchDownloadCheck) {
    const fnd::Date t = now();
    auto& shown = helper().allData();
    // b1 is 90000 seconds old and b2 only 100 seconds.
    shown = {share(makeRecord("b1", t.addingSeconds(-90000))),
             share(makeRecord("b2", t.addingSeconds(-100)))};
    EXPECT_TRUE(helper().needBatchDownload());

    // With the files present the batch records them at once, without the queue.
    writeFiles("b2");
    helper().batchDownload();
    EXPECT_FALSE(helper().isDownloading());
    auto row = helper().newsWithId("b2");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->hasDownloaded(), true);
    // b1 has no files, so no row was made for it.
    EXPECT_EQ(helper().newsWithId("b1"), nullptr);
    EXPECT_FALSE(helper().needBatchDownload());

    // A stored row first in the list ends the walk.
    shown.insert(shown.begin(), row);
    shown.push_back(share(makeRecord("b3", t)));
    EXPECT_FALSE(helper().needBatchDownload());
}

// ---- clean-up ----

TEST_F(DataHelperStoreTest, DeleteDateFollowsTheSetting) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    struct Case {
        const char* name;
        std::optional<fnd::Value> stored;
        std::optional<double> age;
    };
    // The setting picks an age, as text or as a number: 1 is 86400 seconds, 3 is 604800 (seven
    // days), 5 is 2592000 (thirty days); 0, out-of-range values and non-numbers give no date.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, std::nullopt},
        {"never", fnd::Value("0"), std::nullopt},
        {"one day", fnd::Value("1"), 86400},
        {"one month", fnd::Value("5"), 2592000},
        {"one past the end", fnd::Value("6"), std::nullopt},
        {"negative", fnd::Value("-1"), std::nullopt},
        {"number", fnd::Value(3), 604800},
        {"not a number", fnd::Value("soon"), std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.stored)
            defaults.setObject(DataHelper::kRemoveDataAfterKey, *c.stored);
        else
            defaults.removeObjectForKey(DataHelper::kRemoveDataAfterKey);
        const auto date = helper().getDeleteDate();
        ASSERT_EQ(date.has_value(), c.age.has_value()) << c.name;
        if (date) {
            // The delete date lies that many seconds before now.
            EXPECT_DOUBLE_EQ(now().secondsSince(*date), *c.age) << c.name;
        }
    }
}

TEST_F(DataHelperStoreTest, CleanUpRemovesOnlyOldReadStorylets) {
    fnd::UserDefaults::standardUserDefaults().setString(DataHelper::kRemoveDataAfterKey, "1"); // one day
    const fnd::Date old = now().addingSeconds(-2 * 86400);
    struct Case {
        const char* id;
        fnd::Date modified;
        std::optional<bool> read;
        std::optional<bool> fav;
        bool kept;
    };
    // Only old, read rows that are not favourites go; unread, recent, favourite, queued,
    // downloading and playing rows stay with their files.
    const std::vector<Case> cases = {
        {"oldRead", old, true, std::nullopt, false},    {"oldReadNotFav", old, true, false, false},
        {"oldReadFav", old, true, true, true},          {"oldUnread", old, false, std::nullopt, true},
        {"newRead", now(), true, std::nullopt, true},   {"queued", old, true, std::nullopt, true},
        {"downloading", old, true, std::nullopt, true}, {"playing", old, true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto row = storeRow(c.id, c.modified, true);
        row->setHasRead(c.read);
        row->setHasFav(c.fav);
        writeFiles(c.id);
    }
    ASSERT_TRUE(context().save());
    helper().wrapperForNews(helper().newsWithId("queued"))->setInQueue(true);
    helper().wrapperForNews(helper().newsWithId("downloading"))->setDownloading(true);
    m_log.playerItem = helper().wrapperForNews(helper().newsWithId("playing"));

    EXPECT_TRUE(helper().needCleanData());
    helper().doCleanJob();
    for (const auto& c : cases) {
        EXPECT_EQ(helper().newsWithId(c.id) != nullptr, c.kept) << c.id;
        EXPECT_EQ(hasFile(std::string(c.id) + ".txt"), c.kept) << c.id;
    }

    fnd::UserDefaults::standardUserDefaults().setString(DataHelper::kRemoveDataAfterKey, "0");
    // Setting 0 turns clean-up off.
    EXPECT_FALSE(helper().needCleanData());
}

// ---- deletion ----

TEST_F(DataHelperStoreTest, SharedFilesStayUntilTheLastRowGoes) {
    auto rowA = storeRow("8", now(), true);
    auto rowB = storeRow("8", now(), true, std::string(kUserB));
    writeFiles("8", true, true, true);

    // Deleting A's row keeps the files that B's row still uses.
    EXPECT_TRUE(helper().deleteNews(rowA));
    EXPECT_TRUE(hasFile("8.mp3"));
    EXPECT_TRUE(hasFile("8.txt"));
    EXPECT_TRUE(hasFile("8..json"));

    EXPECT_TRUE(helper().deleteNews(rowB));
    EXPECT_FALSE(hasFile("8.mp3"));
    EXPECT_FALSE(hasFile("8.txt"));
    EXPECT_FALSE(hasFile("8..json"));
    EXPECT_TRUE(allRows().empty());
    // deleteNews saves its own changes, leaving the context clean.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(DataHelperStoreTest, DeletionLeavesBusyStoryletsAlone) {
    auto row = storeRow("9", now(), true);
    writeFiles("9");
    // The row is also put in the shown list, so that deletion can be seen removing it there.
    helper().allData().push_back(row);
    auto w = helper().wrapperForNews(row);

    struct Case {
        const char* name;
        std::function<void()> busy;
        std::function<void()> idle;
    };
    const std::vector<Case> cases = {
        {"queued", [&] { w->setInQueue(true); }, [&] { w->setInQueue(false); }},
        {"downloading", [&] { w->setDownloading(true); }, [&] { w->setDownloading(false); }},
        {"the player's item", [&] { m_log.playerItem = w; }, [&] { m_log.playerItem.reset(); }},
    };
    // Each busy state alone blocks deletion, and idle() undoes it before the next case.
    for (const auto& c : cases) {
        c.busy();
        EXPECT_FALSE(helper().deleteNews(row)) << c.name;
        EXPECT_TRUE(hasFile("9.txt")) << c.name;
        EXPECT_EQ(helper().newsWithId("9"), row) << c.name;
        c.idle();
    }
    EXPECT_TRUE(helper().deleteNews(row));
    EXPECT_TRUE(helper().allData().empty());
    EXPECT_EQ(helper().cachedWrapper("9"), nullptr);
    EXPECT_FALSE(hasFile("9.txt"));
}

TEST_F(DataHelperStoreTest, RestampingRowsAndClearing) {
    storeRow("x1", now(), true, std::string(kUserB));
    storeRow("x2", now(), true);
    // Every row moves to the signed-in user, A, and the change is saved.
    helper().updateAuthUserId();
    for (const auto& row : allRows())
        EXPECT_EQ(row->userId(), kUserA);
    EXPECT_FALSE(context().hasChanges());

    // With no user signed in, updateAuthUserId leaves the user ids as they are.
    AppUserAuthentication::resetForTesting();
    allRows()[0]->setUserId(std::string(kUserB));
    helper().updateAuthUserId();
    EXPECT_EQ(allRows()[0]->userId(), kUserB);

    helper().wrapperForNewsDict(share(makeRecord("x3", now())));
    helper().allData().push_back(share(makeRecord("x3", now())));
    helper().deleteCacheFiles("voa_special");
    helper().saveNewsList({page("p", 3, now())}, "voa_special", 0);
    // clearAll empties the shown list and the wrapper cache and resets hasMore, which the short
    // page had cleared.
    helper().clearAll();
    EXPECT_TRUE(helper().allData().empty());
    EXPECT_EQ(helper().cachedWrapper("x3"), nullptr);
    EXPECT_TRUE(helper().hasMore("voa_special"));
}

} // namespace
