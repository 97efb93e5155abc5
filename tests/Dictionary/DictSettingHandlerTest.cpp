// The dictionary rows of the settings: reading the chosen entry, adding and removing entries.
#include "tests/Dictionary/DictionaryTestSupport.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/RunLoop.h"

#include <atomic>

using namespace dictionary_test;

namespace {

// Shorthands for the section and row of the local-dictionary setting, passed to every handler call
// below that takes a section and row.
constexpr int kSection = DictSettingHandler::kDictionarySection;
constexpr int kLocalRow = DictSettingHandler::kLocalDictRow;

// Adds only a helper that swaps in a main bundle with a different Settings.plist; each test
// otherwise runs on the fixture's default bundle.
class DictSettingHandlerTest : public DictionaryTest {
protected:
    // A bundle whose local-dictionary row carries values of its own for English.
    void useBundleWithEnglishValues() {
        // The temporary bundle gets Info.plist and en.lproj copied from the test resources, plus a
        // Settings.plist rewritten from the resource one.
        const fs::path dir = fnd::AppHome::temporary() / "bundle";
        fs::create_directories(dir);
        const fs::path source = testing_support::TestEnvironment::resourcesPath();
        for (const char* item : {"Info.plist", "en.lproj"})
            fs::copy(source / item, dir / item, fs::copy_options::recursive);
        auto root = fnd::readPropertyList(source / "Settings.plist");
        ASSERT_TRUE(root.has_value());
        // The root is an array indexed by section whose entries are arrays of rows; this reaches
        // the dictionary of the local-dictionary row so its English lists can be added.
        fnd::Dictionary& row = *(*root->array())[kSection + 0].array()->at(kLocalRow).dictionary();
        // Two per-language values, the shipped dictionary first; the titles on the next line pair
        // with them by position.
        row["Values_en"] = fnd::Array{kBuiltinName, "Oxford-lite"};
        row["Titles_en"] = fnd::Array{"FreeDict", "Oxford lite"};
        ASSERT_TRUE(fnd::writePropertyList(dir / "Settings.plist", *root).has_value());
        fnd::Bundle::setMainBundlePath(dir);
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        // The cache is reset after the bundle switch so the next read parses the rewritten plist.
        SettingsDescription::resetCache();
    }
};

TEST_F(DictSettingHandlerTest, ReadsTheChosenLocalDictionary) {
    // value is what both getSetValueByMainIndex and localDictName should give (localDictName gives
    // an empty string where this is nullopt); preset, index and builtIn are the expected outputs.
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> titles, values; // the user's lists
        std::optional<fnd::Value> chosen;                       // stored under the Key
        std::optional<std::string> value;
        bool preset;
        long index;
        bool builtIn;
    };
    // In the default bundle the row has one preset (the shipped dictionary), so a stored "1" with
    // no user lists is out of range and gives nullopt and index -1, while in the reordered lists
    // index 0 reports preset even though it names "Mine".
    const std::vector<Case> cases = {
        {"nothing stored: the row's default", {}, {}, {}, kBuiltinName, true, 0, true},
        {"stored index as text", {}, {}, fnd::Value("0"), kBuiltinName, true, 0, true},
        {"index outside the presets", {}, {}, fnd::Value("1"), std::nullopt, false, -1, false},
        {"negative index", {}, {}, fnd::Value("-1"), std::nullopt, false, -1, false},
        {"user's lists", std::vector<std::string>{"FreeDict", "Mine"},
         std::vector<std::string>{kBuiltinName, "Mine"}, fnd::Value("1"), "Mine", false, 1, false},
        {"stored index as a number", std::vector<std::string>{"FreeDict", "Mine"},
         std::vector<std::string>{kBuiltinName, "Mine"}, fnd::Value(1), "Mine", false, 1, false},
        // Built in goes by name: the shipped dictionary moved behind an imported one.
        {"reordered: built-in at 1", std::vector<std::string>{"Mine", "FreeDict"},
         std::vector<std::string>{"Mine", kBuiltinName}, fnd::Value("1"), kBuiltinName, false, 1, true},
        {"reordered: imported at 0", std::vector<std::string>{"Mine", "FreeDict"},
         std::vector<std::string>{"Mine", kBuiltinName}, fnd::Value("0"), "Mine", true, 0, false},
        // A lone list is never paired with the row's own other list.
        {"only the user's values", std::nullopt, std::vector<std::string>{kBuiltinName, "Mine"},
         fnd::Value("1"), std::nullopt, false, -1, false},
        {"only the user's titles", std::vector<std::string>{"FreeDict", "Mine"}, std::nullopt,
         fnd::Value("0"), kBuiltinName, true, 0, true},
        {"empty user's lists", std::vector<std::string>{}, std::vector<std::string>{}, fnd::Value("0"),
         kBuiltinName, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty persistent domain so lists or a choice from the previous
        // case cannot leak into it.
        defaults().removePersistentDomain();
        if (c.titles)
            defaults().setObject(SettingsDescription::editedTitlesKey(kLocalDictKey),
                                 fnd::Array(c.titles->begin(), c.titles->end()));
        if (c.values)
            defaults().setObject(SettingsDescription::editedValuesKey(kLocalDictKey),
                                 fnd::Array(c.values->begin(), c.values->end()));
        if (c.chosen) defaults().setObject(kLocalDictKey, *c.chosen);

        // Outputs are seeded with the opposite flag and the sentinel 99 so a call that never
        // writes them fails the checks.
        bool preset = !c.preset;
        long index = 99;
        EXPECT_EQ(DictSettingHandler::getSetValueByMainIndex(kSection, kLocalRow, &preset, &index), c.value);
        EXPECT_EQ(preset, c.preset);
        EXPECT_EQ(index, c.index);

        bool builtIn = !c.builtIn;
        index = 99;
        EXPECT_EQ(DictSettingHandler::localDictName(&builtIn, &index), c.value.value_or(""));
        EXPECT_EQ(builtIn, c.builtIn);
        EXPECT_EQ(index, c.index);
        // Reading never writes the default into the store.
        if (!c.chosen) {
            EXPECT_FALSE(defaults().objectForKey(kLocalDictKey).has_value());
        }
    }
}

// Section 9 and row 40 of section 3 do not exist, and with no user lists stored, removal at index
// 0 also fails.
TEST_F(DictSettingHandlerTest, MissingRowsGiveNothing) {
    bool preset = true;
    long index = 5;
    EXPECT_EQ(DictSettingHandler::getSetValueByMainIndex(9, 0, &preset, &index), std::nullopt);
    EXPECT_FALSE(preset);
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(DictSettingHandler::readSettingList(3, 40).has_value());
    EXPECT_FALSE(DictSettingHandler::readSettingList(0, 0).has_value()); // the section names, no row
    EXPECT_FALSE(DictSettingHandler::addNewDictionarySetting(9, 0, "T", "v"));
    EXPECT_FALSE(DictSettingHandler::deleteLocalDictAtIndex(0));
    // None of these failing calls posts a settings refresh.
    EXPECT_EQ(m_refreshes, 0);
}

TEST_F(DictSettingHandlerTest, AddingStartsFromThePresetsAndKeepsValuesUnique) {
    // With no user lists stored, the new lists start from the row's preset title and value and get
    // the new entry appended.
    ASSERT_TRUE(DictSettingHandler::addNewLocalDict("Mine", "MineDict"));
    EXPECT_EQ(storedTitles(kLocalDictKey), (std::vector<std::string>{"English-Japanese (FreeDict)", "Mine"}));
    EXPECT_EQ(storedValues(kLocalDictKey), (std::vector<std::string>{kBuiltinName, "MineDict"}));
    EXPECT_EQ(m_refreshes, 1);
    // Flushed: a fresh store read from the file sees the lists.
    fnd::UserDefaults reread(defaults().file());
    EXPECT_EQ(reread.arrayForKey(SettingsDescription::editedValuesKey(kLocalDictKey))->size(), 2u);

    // The same value again (even with another title) changes nothing and still says YES.
    EXPECT_TRUE(DictSettingHandler::addNewLocalDict("Other title", "MineDict"));
    // The shipped dictionary's value is already in the list, so it counts as a duplicate like
    // "MineDict" did.
    EXPECT_TRUE(DictSettingHandler::addNewLocalDict("Again", kBuiltinName));
    EXPECT_EQ(storedValues(kLocalDictKey).size(), 2u);
    // Duplicates post no refresh; only the first add did.
    EXPECT_EQ(m_refreshes, 1);

    ASSERT_TRUE(DictSettingHandler::addNewLocalDict("Second", "SecondDict"));
    EXPECT_EQ(storedValues(kLocalDictKey),
              (std::vector<std::string>{kBuiltinName, "MineDict", "SecondDict"}));
    EXPECT_EQ(m_refreshes, 2);
}

TEST_F(DictSettingHandlerTest, AddingIgnoresALoneUserList) {
    // A titles list without a values list is dropped: the result below starts from the presets,
    // not from "Stale title".
    defaults().setObject(SettingsDescription::editedTitlesKey(kLocalDictKey), fnd::Array{"Stale title"});
    ASSERT_TRUE(DictSettingHandler::addNewLocalDict("Mine", "MineDict"));
    EXPECT_EQ(storedTitles(kLocalDictKey), (std::vector<std::string>{"English-Japanese (FreeDict)", "Mine"}));
    EXPECT_EQ(storedValues(kLocalDictKey), (std::vector<std::string>{kBuiltinName, "MineDict"}));
}

TEST_F(DictSettingHandlerTest, AddingFromAnotherThreadWorksOnTheMainThread) {
    // result is a plain bool written by the worker; join() orders that write before the main
    // thread reads it.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        result = DictSettingHandler::addNewLocalDict("Mine", "MineDict");
        done = true;
    });
    // The main thread keeps its run loop turning while the worker's call is in progress;
    // m_refreshes is checked after join with no further pumping, so the count of 1 needs the
    // refresh to have run before the worker's call returned.
    while (!done) {
        runUntilIdle();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(m_refreshes, 1); // the observer checks it ran on the main thread
    EXPECT_EQ(storedValues(kLocalDictKey).size(), 2u);
}

TEST_F(DictSettingHandlerTest, RemovingAnEntryResetsTheChoice) {
    struct Case {
        const char* name;
        // Titles are built as "T" plus each value so the checks below can tell whether titles
        // moved in step with values.
        std::vector<std::string> values; // user's lists (titles "T" + value)
        long remove;
        bool removed;
        std::vector<std::string> after;
    };
    // The built-in entry is recognised by its value, not its position; e.g. {"A", builtin} refuses
    // index 1 but accepts index 0, leaving {builtin}.
    const std::vector<Case> cases = {
        {"an imported one", {kBuiltinName, "A", "B"}, 1, true, {kBuiltinName, "B"}},
        {"the last one", {kBuiltinName, "A", "B"}, 2, true, {kBuiltinName, "A"}},
        {"the built-in one stays", {kBuiltinName, "A", "B"}, 0, false, {kBuiltinName, "A", "B"}},
        {"the built-in one stays wherever it stands", {"A", kBuiltinName}, 1, false, {"A", kBuiltinName}},
        {"an imported one before the built-in one", {"A", kBuiltinName}, 0, true, {kBuiltinName}},
        {"outside the list", {kBuiltinName, "A"}, 2, false, {kBuiltinName, "A"}},
        {"negative", {kBuiltinName, "A"}, -1, false, {kBuiltinName, "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removePersistentDomain();
        std::vector<std::string> titles;
        for (const auto& v : c.values)
            titles.push_back("T" + v);
        storeLists(kLocalDictKey, titles, c.values);
        // A choice is stored before each removal so the check below can see it cleared on success
        // and kept on failure.
        defaults().setString(kLocalDictKey, "1");
        const int refreshesBefore = m_refreshes;

        EXPECT_EQ(DictSettingHandler::deleteLocalDictAtIndex(c.remove), c.removed);
        EXPECT_EQ(storedValues(kLocalDictKey), c.after);
        EXPECT_EQ(storedTitles(kLocalDictKey).size(), c.after.size());
        if (!c.after.empty()) {
            // The first remaining title must still belong to the first remaining value.
            EXPECT_EQ(storedTitles(kLocalDictKey).front(), "T" + c.after.front());
        }
        // Only a successful removal clears the stored choice.
        EXPECT_EQ(defaults().objectForKey(kLocalDictKey).has_value(), !c.removed);
        EXPECT_EQ(m_refreshes - refreshesBefore, c.removed ? 1 : 0);
    }
}

TEST_F(DictSettingHandlerTest, RemovingNeedsBothUserLists) {
    // Only the values list is stored, so the removal is refused, the choice stays "1" and no
    // refresh is posted.
    defaults().setObject(SettingsDescription::editedValuesKey(kLocalDictKey), fnd::Array{kBuiltinName, "A"});
    defaults().setString(kLocalDictKey, "1");
    EXPECT_FALSE(DictSettingHandler::deleteLocalDictAtIndex(1));
    EXPECT_EQ(defaults().stringForKey(kLocalDictKey), "1");
    EXPECT_EQ(m_refreshes, 0);
}

TEST_F(DictSettingHandlerTest, PerLanguageValuesMayAllBeRemoved) {
    useBundleWithEnglishValues();
    // With per-language values, the added list starts from the English values rather than the
    // single default preset.
    ASSERT_TRUE(DictSettingHandler::addNewLocalDict("Mine", "MineDict"));
    EXPECT_EQ(storedValues(kLocalDictKey),
              (std::vector<std::string>{kBuiltinName, "Oxford-lite", "MineDict"}));
    bool builtIn = false;
    defaults().setString(kLocalDictKey, "1");
    // In this bundle a value from the row's own English list reports builtIn even though it is not
    // the shipped dictionary's name.
    EXPECT_EQ(DictSettingHandler::localDictName(&builtIn), "Oxford-lite");
    EXPECT_TRUE(builtIn);

    // Unlike in the default bundle, the entry named like the shipped dictionary can be removed
    // here, and the stored choice is cleared.
    EXPECT_TRUE(DictSettingHandler::deleteLocalDictAtIndex(0));
    EXPECT_EQ(storedValues(kLocalDictKey), (std::vector<std::string>{"Oxford-lite", "MineDict"}));
    EXPECT_FALSE(defaults().objectForKey(kLocalDictKey).has_value());
}

} // namespace
