/*
 * Exercises the preferences store, both the shared one from standardUserDefaults and standalone
 * UserDefaults objects bound to a file. It covers the loose typed readers, persistence through
 * synchronize, change tracking, removal, refusal of values with no property list form, recovery
 * from corrupt files, failed writes, concurrent use and merging when two stores share one file.
 * Calling resetStandardUserDefaults in the middle of a test acts like a relaunch: the next
 * defaults() call reads the file again, so only what synchronize wrote survives.
 */
#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace fnd;

namespace {

// The order in SetUp matters: the root is set before the shared store is reset, so the store that
// defaults() creates later resolves its file under the temporary folder. TearDown undoes both, so
// no later test sees a store bound to this folder.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppHome::setRoot(m_tmp.path());
        UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override {
        AppHome::resetRoot();
        UserDefaults::resetStandardUserDefaults();
    }
    // The path where the standard store is expected to keep its file: Library/Preferences under
    // the temporary root, with the name the first test checks.
    fs::path storeFile() const { return m_tmp.path() / "Library/Preferences/com.morvane.vantle.plist"; }
    // Always fetch through this helper; after a reset it returns a new store that reloads from
    // disk, so a reference held across a reset would point at the old one.
    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    testing_support::TempFolder m_tmp;
};

TEST_F(UserDefaultsTest, StandardStoreLivesInPreferencesNamedByBundleIdentifier) {
    EXPECT_EQ(defaults().file(), storeFile());
    defaults().setString("k", "v");
    // The file only appears after synchronize; setters alone change memory.
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_TRUE(fileExists(storeFile()));
}

// One stored value and what each loose reader should give back for it; asString is empty where the
// value has no text form.
struct ReadCase {
    Value stored;
    std::optional<std::string> asString;
    long long asInteger;
    bool asBool;
};

// The rows show where the readers differ. Value(0.5) reads as "0.5", truncates to integer 0, yet
// is true as a bool because it is nonzero. "YES" gives integer 0 but bool true, and "abc" gives 0
// and false. A date and an array give no text, 0 and false.
TEST_F(UserDefaultsTest, LooseReadersOfStoredValues) {
    const std::vector<ReadCase> cases = {
        {Value(42), "42", 42, true},
        {Value(0), "0", 0, false},
        {Value(0.5), "0.5", 0, true},
        {Value(3.0), "3", 3, true},
        {Value(true), "1", 1, true},
        {Value(false), "0", 0, false},
        {Value("1"), "1", 1, true},
        {Value("0"), "0", 0, false},
        {Value("12"), "12", 12, true},
        {Value("YES"), "YES", 0, true},
        {Value("abc"), "abc", 0, false},
        {Value(Date::fromSince1970(5)), std::nullopt, 0, false},
        {Value(Array{Value("1")}), std::nullopt, 0, false},
    };
    // The same key is overwritten in every round, so each case also checks that setObject replaces
    // a value of another kind.
    for (const auto& c : cases) {
        defaults().setObject("key", c.stored);
        // The streamed text names the failing row, or "?" for the rows with no text form.
        EXPECT_EQ(defaults().stringForKey("key"), c.asString) << c.asString.value_or("?");
        EXPECT_EQ(defaults().integerForKey("key"), c.asInteger) << c.asString.value_or("?");
        EXPECT_EQ(defaults().boolForKey("key"), c.asBool) << c.asString.value_or("?");
    }
    // Missing keys read as zero, no string, and false rather than failing.
    EXPECT_EQ(defaults().doubleForKey("missing"), 0.0);
    EXPECT_FALSE(defaults().stringForKey("missing"));
    EXPECT_EQ(defaults().integerForKey("missing"), 0);
    EXPECT_FALSE(defaults().boolForKey("missing"));
    // The float reader parses text too: "0.25" gives 0.25f.
    defaults().setString("slider", "0.25");
    EXPECT_FLOAT_EQ(defaults().floatForKey("slider"), 0.25f);
}

TEST_F(UserDefaultsTest, PersistsAcrossReload) {
    Date when = Date::fromSince1970(1367712000);
    defaults().setString("removeDataAfter", "2");
    defaults().setInteger("AppLaunchedCount", 7);
    defaults().setDouble("volume", 0.75);
    defaults().setBool("autoPlay", true);
    defaults().setObject("lastSync", Value(when));
    defaults().setObject("EditedTitlesForx", Value(Array{Value("a"), Value("b")}));
    defaults().setObject("message", Value(Dictionary{{"title", Value("t")}}));
    ASSERT_TRUE(defaults().synchronize());

    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults().stringForKey("removeDataAfter"), "2");
    // The integer comes back as an integer rather than a real, and its text form is "7".
    EXPECT_EQ(defaults().objectForKey("AppLaunchedCount"), Value(7));
    EXPECT_TRUE(defaults().objectForKey("AppLaunchedCount")->isInteger());
    EXPECT_EQ(defaults().stringForKey("AppLaunchedCount"), "7");
    EXPECT_EQ(defaults().doubleForKey("volume"), 0.75);
    EXPECT_TRUE(defaults().boolForKey("autoPlay"));
    EXPECT_EQ(defaults().dateForKey("lastSync"), when);
    EXPECT_EQ(defaults().arrayForKey("EditedTitlesForx"), (Array{Value("a"), Value("b")}));
    EXPECT_EQ(defaults().dictionaryForKey("message")->at("title"), Value("t"));
    // Typed accessors return empty when the stored kind differs, here a dictionary asked for as an
    // array.
    EXPECT_FALSE(defaults().arrayForKey("message"));
}

TEST_F(UserDefaultsTest, UnsavedChangesAreLostOnReload) {
    defaults().setString("a", "1");
    UserDefaults::resetStandardUserDefaults();
    // No synchronize came before the reset, so the change is gone.
    EXPECT_FALSE(defaults().objectForKey("a"));
}

// synchronize reports success even when it writes nothing. The file is deleted behind the store's
// back to reveal whether a later call writes again: a clean store does not recreate it, and
// setting "a" to its current "1" does not count as a change; only "2" does.
TEST_F(UserDefaultsTest, SynchronizeWritesOnlyWhenChanged) {
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_FALSE(fileExists(storeFile())); // nothing changed yet
    defaults().setString("a", "1");
    ASSERT_TRUE(defaults().synchronize());
    ASSERT_TRUE(removeItem(storeFile()));
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_FALSE(fileExists(storeFile())); // clean: not written again
    defaults().setString("a", "1");        // the same value is no change
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_FALSE(fileExists(storeFile()));
    defaults().setString("a", "2");
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_TRUE(fileExists(storeFile()));
}

// Covers three ways to drop data: removeObjectForKey, setObject with a null Value, and
// removePersistentDomain for everything.
TEST_F(UserDefaultsTest, RemoveKeyAndWholeDomain) {
    defaults().setString("a", "1");
    defaults().setString("b", "2");
    defaults().removeObjectForKey("a");
    EXPECT_FALSE(defaults().objectForKey("a"));
    defaults().setObject("b", Value()); // null removes
    EXPECT_FALSE(defaults().objectForKey("b"));

    defaults().setString("c", "3");
    defaults().setString("d", "4");
    ASSERT_TRUE(defaults().synchronize());
    // This clears memory only; the following synchronize and reload show that the removal was
    // written and nothing comes back.
    defaults().removePersistentDomain();
    EXPECT_TRUE(defaults().dictionaryRepresentation().empty());
    ASSERT_TRUE(defaults().synchronize());
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(defaults().dictionaryRepresentation().empty());
}

// An opaque shared pointer, and an array that holds a null, have no property list form. setObject
// ignores both and keeps "kept", and a later synchronize still succeeds.
TEST_F(UserDefaultsTest, ValuesWithoutPropertyListFormAreRefused) {
    defaults().setString("k", "kept");
    defaults().setObject("k", Value(std::static_pointer_cast<void>(std::make_shared<int>(1))));
    defaults().setObject("k", Value(Array{Value(1), Value()}));
    EXPECT_EQ(defaults().stringForKey("k"), "kept");
    EXPECT_TRUE(defaults().synchronize());
}

struct CorruptCase {
    const char* name;
    std::string content;
};

// Each case writes an unreadable file: unparsable bytes, truncated XML, or a root that is an array
// rather than a dictionary. Loading must give an empty store and move the file to a ".corrupt"
// sibling with its bytes unchanged. The next write then makes a good file that reloads.
TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideAndStoreStartsEmpty) {
    const std::vector<CorruptCase> cases = {
        {"garbage", "\x01\x02not a plist"},
        {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
        {"array root", "<plist><array><string>x</string></array></plist>"},
    };
    for (const auto& c : cases) {
        // The Preferences folder does not exist yet in the fresh temporary root.
        ASSERT_TRUE(createDirectories(storeFile().parent_path()));
        ASSERT_TRUE(writeFileAtomically(storeFile(), c.content));
        UserDefaults::resetStandardUserDefaults();
        EXPECT_TRUE(defaults().dictionaryRepresentation().empty()) << c.name;
        EXPECT_FALSE(fileExists(storeFile())) << c.name;
        fs::path aside = storeFile();
        aside += ".corrupt";
        EXPECT_EQ(readFile(aside), c.content) << c.name;
        defaults().setString("after", "ok");
        // A good store file exists from here on, so it is deleted at the end of the round.
        ASSERT_TRUE(defaults().synchronize()) << c.name;
        UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(defaults().stringForKey("after"), "ok") << c.name;
        ASSERT_TRUE(removeItem(storeFile()));
    }
}

// The store's parent path is a regular file, so the first write must fail. The change stays
// pending, and once the blocker is removed the retry succeeds, which also shows that synchronize
// creates the missing parent folder.
TEST_F(UserDefaultsTest, FailedWriteKeepsChangesForTheNextTry) {
    ASSERT_TRUE(writeFileAtomically(m_tmp.path() / "blocker", "x"));
    UserDefaults store(m_tmp.path() / "blocker" / "prefs.plist"); // parent is a file
    store.setString("a", "1");
    EXPECT_FALSE(store.synchronize());
    ASSERT_TRUE(removeItem(m_tmp.path() / "blocker"));
    EXPECT_TRUE(store.synchronize());
    // A temporary store reads only what is on disk.
    EXPECT_EQ(UserDefaults(m_tmp.path() / "blocker" / "prefs.plist").stringForKey("a"), "1");
}

// Four threads each set 200 keys of their own on the shared store, read each one back, and
// synchronize at i = 0, 50, 100 and 150. After joining and reloading, 4 × 200 = 800 keys must be
// on disk, and the last key of thread 3 holds 199.
TEST_F(UserDefaultsTest, ConcurrentWritersAndReaders) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Every thread reaches the same shared instance through defaults(), so the test relies on
        // the store serializing access itself.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                // The key names are unique per thread and iteration, so no two writes hit the same
                // key and every one must survive.
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                defaults().setInteger(key, i);
                EXPECT_EQ(defaults().integerForKey(key), i);
                if (i % 50 == 0) {
                    EXPECT_TRUE(defaults().synchronize());
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(defaults().synchronize());
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults().dictionaryRepresentation().size(), 800u);
    EXPECT_EQ(defaults().stringForKey("k3_199"), "199");
}

// Two stores on one file, as two copies of the application (or a store and a tool) would hold it:
// each read the file, then they write in turn. The second writer keeps every key it did not touch
// as the first left it.
struct TwoWritersCase {
    // The label shown by SCOPED_TRACE when a case fails.
    const char* story;
    // Runs after both stores have loaded the seeded file; it decides which store changes what, and
    // in what order they write.
    std::function<void(UserDefaults& first, UserDefaults& second)> steps;
    Dictionary expected; // the file after both wrote
};

// Each case seeds the file with launchCount 7 and shared "old" and opens two stores that both load
// it. It then runs the steps and compares both the file and the second store with the expected
// dictionary. In the first case, the first store writes autoPlay; the second store changed only
// launchCount, so the file ends with all three keys.
TEST_F(UserDefaultsTest, ASecondWriterKeepsTheKeysItDidNotChange) {
    const std::vector<TwoWritersCase> cases = {
        {"different keys: both kept",
         [](UserDefaults& first, UserDefaults& second) {
             first.setString("autoPlay", "1");
             ASSERT_TRUE(first.synchronize());
             second.setInteger("launchCount", 8);
             ASSERT_TRUE(second.synchronize());
         },
         {{"autoPlay", Value("1")}, {"launchCount", Value(8)}, {"shared", Value("old")}}},
        {"the same key: the later write wins",
         [](UserDefaults& first, UserDefaults& second) {
             first.setString("shared", "first");
             ASSERT_TRUE(first.synchronize());
             second.setString("shared", "second");
             ASSERT_TRUE(second.synchronize());
         },
         {{"launchCount", Value(7)}, {"shared", Value("second")}}},
        {"a key the first removed stays removed",
         [](UserDefaults& first, UserDefaults& second) {
             // The second store still holds "shared" from its load, but since it did not touch
             // that key, the removal by the first store stands.
             first.removeObjectForKey("shared");
             ASSERT_TRUE(first.synchronize());
             second.setInteger("launchCount", 8);
             ASSERT_TRUE(second.synchronize());
         },
         {{"launchCount", Value(8)}}},
        {"a key the second removes goes, though the first set it after the second read",
         [](UserDefaults& first, UserDefaults& second) {
             first.setString("autoPlay", "1");
             ASSERT_TRUE(first.synchronize());
             // The second store never saw autoPlay, yet removing it still deletes the copy the
             // first store wrote.
             second.removeObjectForKey("autoPlay");
             second.setInteger("launchCount", 8);
             ASSERT_TRUE(second.synchronize());
         },
         {{"launchCount", Value(8)}, {"shared", Value("old")}}},
        {"writes taking turns several times",
         [](UserDefaults& first, UserDefaults& second) {
             for (int i = 0; i < 3; ++i) {
                 first.setInteger("first" + std::to_string(i), i);
                 ASSERT_TRUE(first.synchronize());
                 second.setInteger("second" + std::to_string(i), i);
                 ASSERT_TRUE(second.synchronize());
             }
         },
         {{"first0", Value(0)},
          {"first1", Value(1)},
          {"first2", Value(2)},
          {"launchCount", Value(7)},
          {"second0", Value(0)},
          {"second1", Value(1)},
          {"second2", Value(2)},
          {"shared", Value("old")}}},
        {"a removed domain drops the other's keys too (clearing all data)",
         [](UserDefaults& first, UserDefaults& second) {
             first.setString("autoPlay", "1");
             ASSERT_TRUE(first.synchronize());
             // Clearing the domain in one store wipes the other store's keys and the seed alike;
             // only what this store sets afterwards remains.
             second.removePersistentDomain();
             second.setString("after", "clear");
             ASSERT_TRUE(second.synchronize());
         },
         {{"after", Value("clear")}}},
    };
    const fs::path file = m_tmp.path() / "shared" / "prefs.plist";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        // Each case starts with no file at all.
        ASSERT_TRUE(removeItem(file.parent_path()));
        {
            // The seed store gets its own scope so that it is gone before first and second open
            // the file.
            UserDefaults seed(file);
            seed.setInteger("launchCount", 7);
            seed.setString("shared", "old");
            ASSERT_TRUE(seed.synchronize());
        }
        // Both stores are built before any step runs, so both start from the seed content.
        UserDefaults first(file), second(file);
        c.steps(first, second);
        // A fresh store shows what is actually on disk.
        EXPECT_EQ(UserDefaults(file).dictionaryRepresentation(), c.expected);
        // The second store now holds what it wrote, the other writer's keys included.
        EXPECT_EQ(second.dictionaryRepresentation(), c.expected);
    }
}

// A store that only reads never writes over another writer's file.
TEST_F(UserDefaultsTest, AStoreWithoutChangesLeavesTheFileAlone) {
    const fs::path file = m_tmp.path() / "prefs.plist";
    UserDefaults reader(file), writer(file);
    writer.setString("autoPlay", "1");
    ASSERT_TRUE(writer.synchronize());
    ASSERT_TRUE(reader.synchronize());
    EXPECT_EQ(UserDefaults(file).stringForKey("autoPlay"), "1");
}

} // namespace
