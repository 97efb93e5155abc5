/*
 * Runs the import of a former edition's data, VantleProUpdater, through the application shell, and
 * checks what it leaves behind. FormerStore writes rows in the former SQLite layout with plain
 * SQL, login() starts the import as a successful login does, and each test then inspects the
 * current store::Context, the moved files and the sync pushes that PushRecorder collects. Stories
 * cover merging words, storylets and use logs into rows the user already has, moving files out of
 * Documents and Caches, link handling, and when the launch notice runs the import. State shared
 * across tests (authentication, UserInfoHelper, device time zone, folders) is reset in the fixture
 * or by each test itself.
 */
#include "Classes/App/VantleProUpdater.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Usage/UserInfoDBManager.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/SQLite.h"
#include "Platform/UI/AlertView.h"
#include "tests/App/AppShellTestSupport.h"
#include "tests/App/FormerStoreLayout.h"
#include "tests/Dictionary/PackageBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using store::FetchRequest;
using store::Key;

namespace {

// The identifier of the signed-in user; every imported row is expected to be stored under it,
// whatever user the former row had.
constexpr const char* kUser = "u-now";

// Seconds since 2001 as the former store keeps them, and the same moment as a date.
constexpr double kDay1 = 86400.0 * 4000; // a midnight GMT in 2011
// kDay1 is 345,600,000 seconds after the reference date, and kDay2 is exactly one day later.
constexpr double kDay2 = kDay1 + 86400.0;
fnd::Date ref(double s) {
    return fnd::Date::fromSinceReferenceDate(s);
}

// Records the pushes the import starts.
class PushRecorder : public PullRecorder {
public:
    // Only the user identifier of each push is kept; the second argument is ignored.
    void syncToServer(const std::optional<std::string>& userId, const std::optional<std::string>&) override {
        pushes.push_back(userId);
    }
    std::vector<std::optional<std::string>> pushes;
};

// The former edition's store, made with plain SQL in its own layout.
class FormerStore {
public:
    // Creates the file and the former tables in it; the handle stays open until the FormerStore is
    // destroyed, which is why callers scope it before login().
    explicit FormerStore(const fs::path& file) {
        auto opened = store::Database::open(file.string());
        EXPECT_TRUE(opened.has_value());
        db = std::move(*opened);
        EXPECT_TRUE(db.exec(former_store::kTables));
    }
    // Dates are seconds since the reference date, written as raw doubles the way the former store
    // keeps them.
    void word(const char* w, int count, bool fav, double favDate, double created, double updated) {
        EXPECT_TRUE(
            db.execute("INSERT INTO ZWORDS (Z_ENT, Z_OPT, ZWORD, ZCOUNT, ZHASFAV, ZFAVDATE, ZCREATEDAT, "
                       "ZUPDATEDAT) VALUES (3, 1, ?, ?, ?, ?, ?, ?);",
                       {w, count, fav, favDate, created, updated}));
    }
    // ZHASREAD is always 1, and the published and updated columns always get kDay1 and kDay2; a
    // null imageUrl stands for a storylet without an image address.
    void news(const char* id, bool downloaded, store::SqlValue imageUrl, const char* title = "A storylet") {
        EXPECT_TRUE(db.execute("INSERT INTO ZNEWS (Z_ENT, Z_OPT, ZNEWSID, ZTITLE, ZHASREAD, ZHASDOWNLOADED, "
                               "ZEXCERPT, ZIMAGECREDIT, "
                               "ZIMAGEURL, ZNEWSURL, ZSOURCE, ZPUBLISHEDAT2, ZUPDATEDAT2) VALUES (1, 1, ?, "
                               "?, 1, ?, 'Short', 'Credit', ?, "
                               "'http://example.com/n', 'Wire', ?, ?);",
                               {id, title, downloaded, imageUrl, kDay1, kDay2}));
    }
    // figures: award, listen, points, read counts, then active, listen, read times
    void useLog(store::SqlValue user, store::SqlValue date, int base, double lastUpdate = kDay1) {
        // With base 10 the row holds award 10, listen 11, points 12, read 13, active time 10.5,
        // listen time 11.5 and read time 12.5. A null date makes an all-time row and a date makes
        // a day row.
        EXPECT_TRUE(db.execute(
            "INSERT INTO ZUSELOG (Z_ENT, Z_OPT, ZAWARDCOUNT, ZLISTENCOUNT, ZPOINTS, ZREADCOUNT, ZACTIVETIME, "
            "ZLISTENTIME, ZREADTIME, ZLASTUPDATE, ZDATE, ZUSERID) VALUES (2, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?);",
            {base, base + 1, base + 2, base + 3, base + 0.5, base + 1.5, base + 2.5, lastUpdate, date,
             user}));
    }
    store::Database db;
};

// Each test starts with a phone shell, an English bundle, a signed-in kUser and a fresh
// PushRecorder installed in UserInfoHelper.
class VantleProUpdaterTest : public AppShellTest {
protected:
    // The helpers are reset before the recorder is installed, and the user is saved before the
    // context is taken, so the import later finds both in place.
    VantleProUpdaterTest() {
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        AppUserAuthentication::resetForTesting();
        UserInfoHelper::resetForTesting();
        pushes = std::make_shared<PushRecorder>();
        UserInfoHelper::sharedHelper().setUserInfoSync(pushes);
        useProfile(ui::DeviceProfile::phone());
        AppUserAuthentication::saveUserId(kUser, "token", std::nullopt, std::nullopt, std::nullopt);
        // The same context the application uses, so rows the import writes are visible here
        // without reopening.
        context = app->managedObjectContext();
    }
    // Open alerts are dismissed first, so the shell is not closed with a notice still showing, and
    // the shared helpers are reset after it closes.
    ~VantleProUpdaterTest() override {
        for (auto& a : ui::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        closeApp();
        UserInfoHelper::resetForTesting();
        AppUserAuthentication::resetForTesting();
    }

    static fs::path documents() { return VantleAppDelegate::applicationDocumentsDirectory(); }
    static fs::path support() { return VantleAppDelegate::applicationSupportDirectory(); }
    static fs::path caches() { return VantleAppDelegate::applicationCacheDirectory(); }
    // Creates any missing parent folders, then writes the text as the file's whole content.
    static void write(const fs::path& file, const std::string& text = "x") {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // A missing file reads as an empty string, which the link test uses to check that a file does
    // not exist.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the import as a login does and lets it finish.
    void login() {
        // settle() lets the work that the login starts finish before the test looks at the store.
        app->loginSucceed(nullptr);
        settle();
    }

    std::shared_ptr<PushRecorder> pushes;
    std::shared_ptr<store::Context> context;
};

// ---- the copy into the current store ----

struct ImportStory {
    // Shown by SCOPED_TRACE, so a failed check names the story.
    const char* name;
    // Seeds the former store and any rows the user already has in the current store before the
    // login.
    std::function<void(FormerStore&, store::Context&)> given;
    // Checks the current store after the import.
    std::function<void(VantleProUpdaterTest&, store::Context&)> then;
};

// A failed fetch gives an empty list, so it shows up as a count mismatch in the callers' size
// checks.
template <typename T> std::vector<std::shared_ptr<T>> fetchAll(store::Context& c, store::Predicate p) {
    auto r = c.fetch<T>(FetchRequest(T::kEntityName).where(std::move(p)));
    return r ? *r : std::vector<std::shared_ptr<T>>{};
}
// Imported and existing rows alike must be under kUser.
store::Predicate mine() {
    return Key("userId") == std::string(kUser);
}

// Runs each story from an empty Documents folder and an empty current store: seed, save, log in,
// check, and then clear every entity again.
TEST_F(VantleProUpdaterTest, FormerRowsJoinWhatTheUserHasAsTheStoriesSay) {
    const std::vector<ImportStory> stories = {
        {"a word the user has: counts add, the favourite is taken over, dates stay",
         [](FormerStore& f, store::Context& c) {
             auto w = *c.insert<Words>();
             w->setUserId(std::string(kUser)), w->setWord(std::string("apple")), w->setCount(2),
                 w->setHasFav(false);
             w->setUpdatedAt(ref(kDay2)), w->setUpdatedAtStr(std::string("2011/12/13")),
                 w->setLastSync(ref(kDay2));
             // Former row: count 3, a favourite since kDay1, created 10 and updated 20; the
             // existing row has count 2 and is not a favourite.
             f.word("apple", 3, true, kDay1, 10, 20);
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto words = fetchAll<Words>(c, mine() && Key("word") == std::string("apple"));
             ASSERT_EQ(words.size(), 1u);
             // 2 from the existing row plus 3 from the former one.
             EXPECT_EQ(words[0]->count(), 5);
             EXPECT_EQ(words[0]->hasFav(), true);
             // The existing row was not a favourite, so the former favourite and its kDay1 date
             // are taken over, while the update and sync dates remain the existing row's kDay2.
             EXPECT_EQ(words[0]->favDate(), ref(kDay1));
             EXPECT_EQ(words[0]->updatedAt(), ref(kDay2));
             EXPECT_EQ(words[0]->updatedAtStr(), "2011/12/13");
             EXPECT_EQ(words[0]->lastSync(), ref(kDay2));
         }},
        {"a favourite the user has already keeps its own date",
         [](FormerStore& f, store::Context& c) {
             auto w = *c.insert<Words>();
             w->setUserId(std::string(kUser)), w->setWord(std::string("pear")), w->setCount(1),
                 w->setHasFav(true);
             w->setFavDate(ref(kDay2));
             f.word("pear", 1, true, kDay1, 10, 20);
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto words = fetchAll<Words>(c, mine() && Key("word") == std::string("pear"));
             ASSERT_EQ(words.size(), 1u);
             // Counts 1 + 1; the existing favourite date kDay2 is kept over the former kDay1.
             EXPECT_EQ(words[0]->count(), 2);
             EXPECT_EQ(words[0]->favDate(), ref(kDay2));
         }},
        {"a new word comes with its dates, the day text in GMT and no sync date",
         [](FormerStore& f, store::Context&) { f.word("plum", 4, false, kDay1, kDay1, kDay2 + 3600 * 23.5); },
         [](VantleProUpdaterTest&, store::Context& c) {
             // The former update time is kDay2 plus 84,600 seconds, 23:30 GMT, so the day text in
             // Tokyo, nine hours ahead, falls on the next day.
             auto words = fetchAll<Words>(c, mine() && Key("word") == std::string("plum"));
             ASSERT_EQ(words.size(), 1u);
             EXPECT_EQ(words[0]->count(), 4);
             EXPECT_EQ(words[0]->hasFav(), false);
             EXPECT_FALSE(words[0]->favDate());
             EXPECT_EQ(words[0]->isArchived(), false);
             EXPECT_EQ(words[0]->createdAt(), ref(kDay1));
             // 23:30 GMT: already the next day in Tokyo, the device's zone here.
             EXPECT_EQ(words[0]->updatedAtStr(), "2011/12/16");
             EXPECT_FALSE(words[0]->lastSync());
         }},
        {"a storylet the user has stays unchanged; not downloaded ones are not taken",
         [](FormerStore& f, store::Context& c) {
             auto n = *c.insert<News>();
             n->setUserId(std::string(kUser)), n->setNewsID(std::string("n1")),
                 n->setTitle(std::string("Mine"));
             // The former n1 is downloaded and has another title; the user's own n1 must win.
             f.news("n1", true, "http://img/1.jpg", "Former");
             f.news("n2", false, "http://img/2.jpg");
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto news = fetchAll<News>(c, mine());
             ASSERT_EQ(news.size(), 1u);
             EXPECT_EQ(news[0]->title(), "Mine");
             // The user's own n1 never had hasDownloaded set, and it stays that way after the
             // import.
             EXPECT_FALSE(news[0]->hasDownloaded());
         }},
        {"a storylet without image address has no image; the constants are set",
         [](FormerStore& f, store::Context&) {
             // A null imageUrl must leave imageUrl unset and hasImage false instead of storing an
             // empty address.
             f.news("n3", true, nullptr);
             f.news("n4", true, "http://img/4.jpg");
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto n3 = fetchAll<News>(c, mine() && Key("newsID") == std::string("n3"));
             auto n4 = fetchAll<News>(c, mine() && Key("newsID") == std::string("n4"));
             ASSERT_EQ(n3.size(), 1u);
             ASSERT_EQ(n4.size(), 1u);
             EXPECT_EQ(n3[0]->hasImage(), false);
             EXPECT_FALSE(n3[0]->imageUrl());
             EXPECT_EQ(n4[0]->hasImage(), true);
             EXPECT_EQ(n4[0]->hasDownloaded(), true);
             EXPECT_EQ(n4[0]->hasAudio(), true);
             EXPECT_EQ(n4[0]->hasRead(), true);
             EXPECT_EQ(n4[0]->authorId(), "4dc77e131493fd464c000001");
             EXPECT_EQ(n4[0]->authorNickname(), "vantle");
             EXPECT_EQ(n4[0]->tag(), "");
             EXPECT_EQ(n4[0]->publishedAt(), ref(kDay1));
             EXPECT_EQ(n4[0]->modifiedAt(), ref(kDay2));
         }},
        {"use logs of two users: only the greater identifier's",
         [](FormerStore& f, store::Context&) {
             // Only bob's rows are expected, since "bob" sorts after "alice": global base 10 and
             // day base 20.
             f.useLog("alice", nullptr, 100);
             f.useLog("bob", nullptr, 10);
             f.useLog("alice", kDay1, 200);
             f.useLog("bob", kDay1, 20);
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto global = fetchAll<GlobalUseLog>(c, mine());
             auto days = fetchAll<DailyUseLog>(c, mine());
             ASSERT_EQ(global.size(), 1u);
             ASSERT_EQ(days.size(), 1u);
             // Award 10 and read 10 + 3 = 13 from bob's all-time row of base 10.
             EXPECT_EQ(global[0]->awardCount(), 10);
             EXPECT_EQ(global[0]->readCount(), 13);
             EXPECT_DOUBLE_EQ(*global[0]->readTime(), 12.5);
             // 20 + 2 = 22 from bob's kDay1 row.
             EXPECT_EQ(days[0]->points(), 22);
             EXPECT_EQ(days[0]->date(), ref(kDay1));
         }},
        {"use logs without a user: all of them; of two all-time rows the first",
         [](FormerStore& f, store::Context&) {
             // Every row has a null user, so all of them are taken. The all-time rows are base 1
             // with lastUpdate kDay2 and base 50 with kDay1, and only the first becomes the global
             // log.
             f.useLog(nullptr, nullptr, 1, kDay2);
             f.useLog(nullptr, nullptr, 50);
             f.useLog(nullptr, kDay1, 2);
             f.useLog(nullptr, kDay2, 3);
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto global = fetchAll<GlobalUseLog>(c, mine());
             ASSERT_EQ(global.size(), 1u);
             // listenCount 1 + 1 = 2 and lastUpdate kDay2 show that the base 1 row was chosen over
             // the base 50 one.
             EXPECT_EQ(global[0]->listenCount(), 2);
             EXPECT_EQ(global[0]->lastUpdate(), ref(kDay2));
             // Both day rows, kDay1 and kDay2, are taken because nothing filters them by user.
             EXPECT_EQ(fetchAll<DailyUseLog>(c, mine()).size(), 2u);
         }},
        {"a day the user has: figures add, lastUpdate stays, and the log is unsynced",
         [](FormerStore& f, store::Context& c) {
             auto d = *c.insert<DailyUseLog>();
             d->setUserId(std::string(kUser)), d->setDate(ref(kDay1)), d->setPoints(5), d->setActiveTime(1.0);
             d->setLastUpdate(ref(kDay2)), d->setLastSync(ref(kDay2)), d->setChangeMark(3),
                 d->setSyncedChangeMark(3);
             // Former day row of base 7: points 9 and active time 7.5, added to the existing 5 and
             // 1.0.
             f.useLog("x", kDay1, 7, kDay1);
         },
         [](VantleProUpdaterTest&, store::Context& c) {
             auto days = fetchAll<DailyUseLog>(c, mine());
             ASSERT_EQ(days.size(), 1u);
             // 5 + 9 = 14 points, and 1.0 + 7.5 = 8.5 active time; the existing lastUpdate kDay2
             // stays even though the former row has kDay1.
             EXPECT_EQ(days[0]->points(), 14);
             EXPECT_DOUBLE_EQ(*days[0]->activeTime(), 8.5);
             EXPECT_EQ(days[0]->lastUpdate(), ref(kDay2));
             // The existing log had matching change marks and a sync date; after the merge it must
             // count as unsynced again so the push sends it.
             EXPECT_TRUE(UserInfoDBManager::isUnsynced(*days[0]));
         }},
    };
    // The day text check in the plum story depends on this zone, and the override is removed after
    // the loop.
    fnd::TimeZone::setDeviceOverride("Asia/Tokyo");
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        // The former store and any files a story puts in Documents live here, so each story starts
        // from an empty Documents folder.
        ASSERT_TRUE(fnd::removeItem(documents()));
        fs::create_directories(documents());
        // An import leaves the former store as this backup in Application Support; the previous
        // story's copy is cleared first.
        ASSERT_TRUE(fnd::removeItem(support() / "Vantle.sqlite.bak"));
        {
            // The scope closes the former database before the login reads it.
            FormerStore former(VantleProUpdater::VantleProDBPath());
            story.given(former, *context);
        }
        // Saved so the import finds the user's rows in the store, and so hasChanges() afterwards
        // reflects only the import.
        ASSERT_TRUE(context->save());
        const auto pushesBefore = pushes->pushes.size();
        login();
        story.then(*this, *context);
        // Each import must save its own changes and start exactly one push, and must not ask for
        // another import afterwards.
        EXPECT_FALSE(context->hasChanges()) << "the import saves what it carried over";
        EXPECT_EQ(pushes->pushes.size(), pushesBefore + 1);
        EXPECT_FALSE(VantleProUpdater::needUpdateVantleProData());
        // Start the next story from an empty current store.
        for (const char* entity : {"News", "Words", "UseLog"}) {
            // Fetching "UseLog" also returns the daily and global logs, so these three requests
            // cover every row.
            auto objects = context->fetch(FetchRequest(entity));
            ASSERT_TRUE(objects.has_value());
            for (auto& o : *objects)
                context->deleteObject(o);
        }
        ASSERT_TRUE(context->save());
    }
    fnd::TimeZone::setDeviceOverride(std::nullopt);
}

// Imported logs must count as unsynced for the signed-in user, and the one push must carry that
// user's identifier.
TEST_F(VantleProUpdaterTest, ImportedLogsAreUnsyncedSoThePushSendsThem) {
    {
        FormerStore former(VantleProUpdater::VantleProDBPath());
        // User "a" differs from kUser, yet both rows are expected under kUser.
        former.useLog("a", nullptr, 4);
        former.useLog("a", kDay1, 5);
    }
    login();
    ASSERT_EQ(pushes->pushes.size(), 1u);
    EXPECT_EQ(pushes->pushes[0], std::optional<std::string>(kUser));
    UserInfoDBManager logs;
    logs.setManagedObjectContext(context);
    // One global and one daily row unsynced: exactly what the former store held.
    EXPECT_EQ(logs.getUnsyncedGlobalDataOfUser(kUser).size(), 1u);
    EXPECT_EQ(logs.getUnsyncedDailyDataOfUser(kUser).size(), 1u);
}

// ---- the files ----

TEST_F(VantleProUpdaterTest, FormerFilesMoveToTheirPlacesAndPicturesGo) {
    { FormerStore former(VantleProUpdater::VantleProDBPath()); }
    // Audio and text go to DownloadedData, the picture is removed, the avatar replaces the one in
    // Application Support, and other folders move with their relative path.
    write(documents() / "n1.mp3", "audio");
    write(documents() / "n1.txt", "text");
    write(documents() / "n1.jpg", "picture");
    write(documents() / "avatarImage", "face");
    write(documents() / "notes" / "kept.plist", "kept");
    write(support() / "avatarImage.png", "old face");
    login();
    EXPECT_EQ(read(support() / "DownloadedData" / "n1.mp3"), "audio");
    EXPECT_EQ(read(support() / "DownloadedData" / "n1.txt"), "text");
    EXPECT_FALSE(fs::exists(documents() / "n1.jpg"));
    EXPECT_FALSE(fs::exists(support() / "n1.jpg"));
    EXPECT_EQ(read(support() / "avatarImage.png"), "face");
    EXPECT_EQ(read(support() / "notes" / "kept.plist"), "kept");
    // The former store itself is kept only as the backup, and Documents ends up empty.
    EXPECT_TRUE(fs::exists(support() / "Vantle.sqlite.bak"));
    EXPECT_FALSE(fs::exists(documents() / "Vantle.sqlite"));
    EXPECT_TRUE(fs::is_empty(documents()));
}

// A folder in Documents whose destination in Application Support is a link leading outside must
// not be moved through that link; the file stays in Documents.
TEST_F(VantleProUpdaterTest, FormerFilesNeverLeaveTheApplicationsFolders) {
    { FormerStore former(VantleProUpdater::VantleProDBPath()); }
    // A link in Application Support that leads elsewhere must not carry a file out of it.
    const fs::path outside = home() / "elsewhere";
    fs::create_directories(outside);
    // support()/notes becomes the link, so moving documents()/notes there would write into
    // outside.
    fs::create_symlink(outside, support() / "notes");
    write(documents() / "notes" / "kept.plist", "kept");
    login();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read(documents() / "notes" / "kept.plist"), "kept")
        << "what cannot move safely stays where it was";
}

// The second login must neither add the former count again (which would make 6) nor push again.
TEST_F(VantleProUpdaterTest, ASecondLoginDoesNotImportAgain) {
    {
        FormerStore former(VantleProUpdater::VantleProDBPath());
        former.word("apple", 3, false, 0, 0, 0);
    }
    login();
    login();
    auto words = fetchAll<Words>(*context, mine());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->count(), 3);
    EXPECT_EQ(pushes->pushes.size(), 1u);
}

// A file that is not a database ends the import without touching anything: the flag stays set for
// the next login, the file and the audio stay, and no push or alert appears.
TEST_F(VantleProUpdaterTest, AStoreThatCannotBeOpenedIsLeftForTheNextLogin) {
    write(VantleProUpdater::VantleProDBPath(), "this is not a database, not even close to one of them");
    write(documents() / "n1.mp3", "audio");
    login();
    EXPECT_TRUE(VantleProUpdater::needUpdateVantleProData());
    EXPECT_EQ(read(VantleProUpdater::VantleProDBPath()),
              "this is not a database, not even close to one of them");
    EXPECT_TRUE(fs::exists(documents() / "n1.mp3"));
    EXPECT_TRUE(pushes->pushes.empty());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// Runs the word step directly between initDatabase and closeDatabase and compares the former
// file's bytes before and after.
TEST_F(VantleProUpdaterTest, TheFormerStoreIsOnlyRead) {
    {
        FormerStore former(VantleProUpdater::VantleProDBPath());
        former.word("apple", 3, false, 0, 0, 0);
    }
    const std::string before = read(VantleProUpdater::VantleProDBPath());
    // The steps run in the order the import needs: open the former database, give it the context,
    // move words, close.
    auto updater = std::make_shared<VantleProUpdater>();
    ASSERT_TRUE(updater->initDatabase());
    updater->setManagedObjectContext(context);
    updater->moveWords();
    updater->closeDatabase();
    EXPECT_EQ(read(VantleProUpdater::VantleProDBPath()), before);
}

// ---- the cache move ----

TEST_F(VantleProUpdaterTest, CacheItemsMoveIntoAnExistingFolderOneByOne) {
    // Cache items move into Application Support, and one already there in DownloadedData is kept
    // beside the moved ones, so folders are merged item by item instead of being replaced.
    write(caches() / "DownloadedData" / "a.mp3", "a");
    write(caches() / "DownloadedData" / "b.txt", "b");
    write(caches() / "ZqSDics" / "d.idx", "dict");
    write(caches() / "avatarImage.png", "face");
    write(caches() / "other.cache", "stays");
    write(support() / "DownloadedData" / "c.mp3", "c");
    // Holds because former items are present in Caches; it must be false once they are moved.
    ASSERT_TRUE(VantleProUpdater::needMoveDataForiCloud());
    app->afterLaunchOperations();
    settle();
    EXPECT_EQ(read(support() / "DownloadedData" / "a.mp3"), "a");
    EXPECT_EQ(read(support() / "DownloadedData" / "b.txt"), "b");
    EXPECT_EQ(read(support() / "DownloadedData" / "c.mp3"), "c");
    EXPECT_EQ(read(support() / "ZqSDics" / "d.idx"), "dict");
    EXPECT_EQ(read(support() / "avatarImage.png"), "face");
    // The emptied source folders go, while an item that is not the former edition's stays in
    // Caches.
    EXPECT_FALSE(fs::exists(caches() / "DownloadedData"));
    EXPECT_FALSE(fs::exists(caches() / "ZqSDics"));
    EXPECT_TRUE(fs::exists(caches() / "other.cache"));
    EXPECT_FALSE(VantleProUpdater::needMoveDataForiCloud());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "the progress notice is closed";
}

// The avatar alone does not count as something to move, so the launch leaves it in Caches.
TEST_F(VantleProUpdaterTest, AnAvatarAloneInCachesStartsNothing) {
    write(caches() / "avatarImage.png", "face");
    EXPECT_FALSE(VantleProUpdater::needMoveDataForiCloud());
    app->afterLaunchOperations();
    settle();
    EXPECT_TRUE(fs::exists(caches() / "avatarImage.png"));
}

// With Caches a link to the user's own cache folder, or Library a link to a folder of the user's,
// names there like the former edition's are the user's: a launch moves nothing out of that folder and
// removes nothing from it. With one of the former edition's items a link to a folder of the user's,
// or a folder holding such a link, the link is removed as itself, never moved: what it leads to stays
// as it was, and the dictionaries imported afterwards go into the application's own folder.
TEST_F(VantleProUpdaterTest, ALinkOnTheCacheMovesWayLeadsItNowhere) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    // Names the former edition used, filled with the user's own content so a wrong move or
    // deletion would show.
    const Files formerNames = {{"DownloadedData/a.mp3", "my recording"},
                               {"ZqSDics/d.idx", "my index"},
                               {"avatarImage.png", "my face"}};
    // Library is the parent of Caches; replacing it with a link covers the case where the whole of
    // it leads elsewhere.
    const fs::path library = fnd::AppHome::root() / "Library";
    const struct {
        const char* name;
        fs::path linked;  // the home's entry that becomes a link to the user's folder
        fs::path inUsers; // where the files below lie in the user's folder
        fs::path asItem;  // what they would be below Caches, and below Application Support once moved
        Files mine;
        bool moves; // whether a launch finds a real Caches with the former edition's items to move
    } cases[] = {
        {"Caches a link", fnd::AppHome::caches(), "", "", formerNames, false},
        {"Library a link", library, "Caches", "", formerNames, false},
        {"ZqSDics a link",
         fnd::AppHome::caches() / "ZqSDics",
         "",
         "ZqSDics",
         {{"Mine/Mine.ifo", "my own dictionary's info"},
          {"Mine/Mine.dict", "my definitions"},
          {"d.idx", "my index"}},
         true},
        {"a link inside ZqSDics",
         fnd::AppHome::caches() / "ZqSDics" / "Mine",
         "",
         "ZqSDics/Mine",
         {{"Mine.ifo", "my own dictionary's info"}, {"Mine.dict", "my definitions"}},
         true},
    };
    // A dictionary package named "Mine", the same name as the user's folder in the ZqSDics cases,
    // so a later import could collide with the user's files if the link were followed.
    const auto dict = package_test::dictFiles({{"apple", "a round fruit"}}, "Mine");
    const fs::path package = fnd::AppHome::root() / "packages" / "Mine.zqsdic";
    fs::create_directories(package.parent_path());
    package_test::writeZip(package,
                           {{"d/Mine.ifo", dict.ifo}, {"d/Mine.idx", dict.idx}, {"d/Mine.dict", dict.dict}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses the same folder path for the user's folder, removed again at the end of
        // the case.
        const fs::path users = fnd::AppHome::root() / "users-folder";
        const fs::path mine = users / c.inUsers;
        // Library moves over whole, the open store with it, and is reached through the link as before.
        const bool wholeLibrary = c.linked == library;
        // For Library the real folder, open store included, becomes the user's folder, so the
        // application keeps reaching it through the link.
        if (wholeLibrary)
            fs::rename(c.linked, users);
        else
            fs::remove_all(c.linked);
        fs::create_directories(c.linked.parent_path());
        // c.linked now leads to the user's folder, and the user's files are written through it
        // into mine.
        fs::create_directory_symlink(users, c.linked);
        for (const auto& [name, bytes] : c.mine)
            write(mine / name, bytes);
        // The former edition's own item beside the link still moves.
        if (c.moves) write(caches() / "DownloadedData" / "former.mp3", "former recording");
        // Only the log text written from here on is searched for "nothing moved".
        const std::size_t logged = read(fnd::Log::filePath()).size();
        EXPECT_EQ(VantleProUpdater::needMoveDataForiCloud(), c.moves);
        app->afterLaunchOperations();
        settle();
        // A direct call after the launch must move nothing more either.
        std::make_shared<VantleProUpdater>()->moveDataForiCloud();
        settle();
        for (const auto& [name, bytes] : c.mine) {
            EXPECT_EQ(read(mine / name), bytes) << name;
            // symlink_status also sees a dangling link, so neither a file nor a link may appear at
            // the moved path.
            EXPECT_FALSE(fs::exists(fs::symlink_status(support() / c.asItem / name))) << name;
        }
        EXPECT_FALSE(fs::is_symlink(support() / "ZqSDics"));
        // In the ZqSDics cases the link is removed as a link, while the folder it leads to keeps
        // the user's files.
        EXPECT_EQ(fs::is_symlink(c.linked), !c.moves) << "a link among the items goes, as a link";
        EXPECT_EQ(read(support() / "DownloadedData" / "former.mp3"), c.moves ? "former recording" : "");
        EXPECT_FALSE(VantleProUpdater::needMoveDataForiCloud());
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "the progress notice is closed";
        // The log mentions "nothing moved" only in the cases where a linked folder was left alone.
        EXPECT_EQ(read(fnd::Log::filePath()).substr(logged).find("nothing moved") != std::string::npos,
                  !c.moves)
            << "the log says why a linked folder is left alone";

        // A later import of a dictionary of the same name is the application's own, asked about nothing.
        auto dictionaries = LocalDictHelper::create();
        ASSERT_TRUE(
            dictionaries->verifyZqSDictFileWithURL(fnd::URL::fileURL(package.string()).absoluteString));
        // True once the import asks whether to replace an existing dictionary, which must not
        // happen here.
        const auto asked = [] {
            for (const auto& a : ui::AlertView::visibleAlerts())
                if (a->title() == fnd::L("Local Dict Already Exists")) return true;
            return false;
        };
        // Waits until the import ends or asks a question, so a question is caught instead of
        // blocking the wait.
        EXPECT_TRUE(runUntil([&] { return !dictionaries->isImporting() || asked(); }));
        settle();
        // Any alert is a failure; cancelling it ends the import so the case can go on.
        for (auto& a : ui::AlertView::visibleAlerts()) {
            ADD_FAILURE() << "shown: " << a->title() << ": " << a->message();
            a->tapButton(a->cancelButtonIndex()); // "No": the import ends
        }
        settle();
        EXPECT_FALSE(fs::is_symlink(support() / "ZqSDics"));
        // The imported dictionary lies in the application's own ZqSDics, and the user's files
        // below remain unchanged.
        EXPECT_EQ(read(support() / "ZqSDics" / "Mine" / "Mine.ifo"), dict.ifo);
        for (const auto& [name, bytes] : c.mine)
            EXPECT_EQ(read(mine / name), bytes) << name;
        dictionaries.reset();

        // Application Support is cleared so the next case starts without the dictionary or the
        // moved storylet.
        fnd::logIfFailed("clearing the imported dictionary", fnd::removeItem(support() / "ZqSDics"));
        fnd::logIfFailed("clearing the moved storylet", fnd::removeItem(support() / "DownloadedData"));
        if (fs::is_symlink(c.linked)) fs::remove(c.linked);
        if (wholeLibrary) {
            // Only the top folders that the case wrote are removed, such as DownloadedData, before
            // the user's folder is renamed back to Library.
            for (const auto& [name, bytes] : c.mine)
                fs::remove_all(mine / fs::path(name).begin()->string());
            fs::rename(users, c.linked);
        } else {
            // Removing the user's folder leaves Caches missing in the link cases, so it is created
            // again.
            fs::remove_all(users);
            fs::create_directories(caches());
        }
    }
}

// The launch notice comes first and nothing is imported before it is dismissed; after that, a
// signed-in user is imported at once and a signed-out one waits for a login.
TEST_F(VantleProUpdaterTest, LaunchTellsOfTheImportAndRunsItForAUserWhoIsSignedInAlready) {
    struct Case {
        const char* story;
        bool signedIn;
        const char* message;
        bool importedAfterTheNotice;
    };
    // Each case expects a different message key; only a signed-in user is imported after the
    // notice.
    const Case cases[] = {
        {"signed out: the import waits for the next login", false, "vantlepro.update.msg", false},
        {"signed in: nothing would ever ask for a login, so it runs now", true,
         "vantlepro.update.msg.signedin", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        AppUserAuthentication::resetForTesting();
        if (c.signedIn)
            AppUserAuthentication::saveUserId(kUser, "token", std::nullopt, std::nullopt, std::nullopt);
        fnd::logIfFailed("clearing the former store", fnd::removeItem(support() / "Vantle.sqlite.bak"));
        {
            FormerStore former(VantleProUpdater::VantleProDBPath());
            former.word("apple", 3, false, 0, 0, 0);
        }
        // runUntilIdle lets the launch work run until the notice is showing.
        app->afterLaunchOperations();
        runUntilIdle();
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), L("vantlepro.update.title"));
        EXPECT_EQ(alerts[0]->message(), L(c.message));
        EXPECT_TRUE(VantleProUpdater::needUpdateVantleProData())
            << "nothing is imported before the notice is read";
        alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
        settle();
        // The flag is cleared only when the import ran, and exactly one word then belongs to
        // kUser.
        EXPECT_EQ(VantleProUpdater::needUpdateVantleProData(), !c.importedAfterTheNotice);
        EXPECT_EQ(fetchAll<Words>(*context, mine()).size(), c.importedAfterTheNotice ? 1u : 0u);
        fnd::logIfFailed("clearing the former store", fnd::removeItem(VantleProUpdater::VantleProDBPath()));
    }
}

} // namespace
