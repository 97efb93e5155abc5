/*
 * Tests the settings description read from the bundle's Settings property list. Rows are addressed
 * by main section and row position after filtering out rows meant for other targets, newer systems
 * or classes that are not present. It also covers reading a row's value from user defaults,
 * per-language titles, the user's edited lists and type codes. The description is cached, so every
 * change of bundle, system version or registered class is followed by resetCache. TearDown
 * restores the system version and the real resources bundle.
 */
#include "Classes/Settings/SettingsDescription.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Returns a row field as text, or a marker when the field is missing or not text, so failures
// print something readable.
std::string str(const SettingRow& row, const std::string& key) {
    auto it = row.find(key);
    return it == row.end() ? std::string("(absent)") : it->second.asString().value_or("(not text)");
}

class SettingsDescriptionTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        testing_support::AppTest::SetUp();
        SettingsDescription::resetCache();
    }
    // The cache is reset before the bundle and system version go back, so no later read keeps this
    // test's description.
    void TearDown() override {
        SettingsDescription::resetCache();
        fnd::ProcessInfo::setSystemVersion("7.0");
        fnd::Bundle::setMainBundlePath(VANTLE_SOURCE_ROOT "/Resources");
        testing_support::AppTest::TearDown();
    }
    // A bundle holding only the given settings resource.
    void useSettings(const fnd::Value& root) {
        // The bundle folder lives in the temporary home, which keeps the real resources untouched.
        const auto dir = fnd::AppHome::temporary() / "bundle";
        ASSERT_TRUE(fnd::createDirectories(dir).has_value());
        // A null root leaves the folder without Settings.plist, which is how a missing resource is
        // tested.
        if (!root.isNull()) {
            ASSERT_TRUE(fnd::writePropertyList(dir / "Settings.plist", root).has_value());
        }
        fnd::Bundle::setMainBundlePath(dir);
        SettingsDescription::resetCache();
    }
    // Builds an OnOff row for the given key. Extra fields add filtering rules, and Key and Type
    // always overwrite any given in extra.
    static fnd::Dictionary row(std::string key, fnd::Dictionary extra = {}) {
        extra["Key"] = std::move(key);
        extra["Type"] = "OnOff";
        return extra;
    }
};

TEST_F(SettingsDescriptionTest, RowsOtherPartsReadAreInPlace) {
    struct Case {
        int main, sub;
        const char* type;
        const char* key;
    };
    // These positions are read elsewhere in the application: 1,1 is the CDN location row, main
    // section 3 holds the editable and plain lists, and 4,1 is the cleanup choice.
    const Case cases[] = {
        {1, 1, "CDNLocation", nullptr},
        {3, 0, "EditableMulti", nullptr},
        {3, 1, "EditableMulti", "localDictLanguage"},
        {3, 2, "Multi", nullptr},
        {4, 1, "Multi", "removeDataAfter"},
    };
    for (const auto& c : cases) {
        auto r = SettingsDescription::getSettingDictionaryFrom(c.main, c.sub);
        ASSERT_TRUE(r.has_value()) << c.main << "," << c.sub;
        EXPECT_EQ(str(*r, "Type"), c.type) << c.main << "," << c.sub;
        if (c.key) {
            EXPECT_EQ(str(*r, "Key"), c.key);
        }
    }
    auto online = SettingsDescription::getSettingDictionaryFrom(3, 0);
    EXPECT_EQ((*online)["ShowValue"].asBool(), true);
    // A row's titles and values pair up by position, so their counts must match.
    EXPECT_EQ(SettingsDescription::localizedTitles(*online).size(),
              SettingsDescription::localizedValues(*online).size());
    auto cleanup = SettingsDescription::getSettingDictionaryFrom(4, 1);
    auto ages = SettingsDescription::localizedValues(*cleanup);
    ASSERT_FALSE(ages.empty());
    EXPECT_EQ(ages[0].asInteger(), 0); // the first choice means never
    // A main section past the end, a row past the end and a negative index all give no row rather
    // than failing.
    EXPECT_FALSE(SettingsDescription::getSettingDictionaryFrom(9, 0).has_value());
    EXPECT_FALSE(SettingsDescription::getSettingDictionaryFrom(1, 99).has_value());
    EXPECT_FALSE(SettingsDescription::getSettingDictionaryFrom(-1, 0).has_value());
}

// The resource is an array whose first element names the sections and whose later elements each
// hold one section's rows; main section 1 is the first row list. Filtered-out rows leave no gap,
// so later rows move up one place.
TEST_F(SettingsDescriptionTest, FilteringShiftsPositions) {
    fnd::Array names{"A", "B"};
    fnd::Array first{row("a0"), row("hidden", {{"NotForTargets", fnd::Array{"Other", "VantleApp"}}}),
                     row("a2")};
    fnd::Array second{row("new", {{"RequiredSystemVersion", "6.0"}}),
                      row("cls", {{"RequiredClass", "NoSuchClass"}}),
                      row("emptyCls", {{"RequiredClass", ""}}), row("last")};
    useSettings(fnd::Value(fnd::Array{names, first, second}));

    struct Case {
        std::string system;
        std::vector<std::pair<int, std::string>> expected; // (main, key) at rows 0, 1, ...
    };
    // Under 5.1 the row requiring 6.0 is hidden; from 6.0 on it shows. The row needing an
    // unregistered class is hidden, an empty RequiredClass counts as no requirement, and the row
    // whose NotForTargets lists this target is hidden in every case.
    const Case cases[] = {
        {"5.1", {{1, "a0"}, {1, "a2"}, {2, "emptyCls"}, {2, "last"}}},
        {"6.0", {{1, "a0"}, {1, "a2"}, {2, "new"}, {2, "emptyCls"}, {2, "last"}}},
        {"6.1", {{1, "a0"}, {1, "a2"}, {2, "new"}, {2, "emptyCls"}, {2, "last"}}},
    };
    for (const auto& c : cases) {
        fnd::ProcessInfo::setSystemVersion(c.system);
        SettingsDescription::resetCache();
        // next holds the position to ask for in each main section, so expected rows are read at 0,
        // 1, 2 and so on in order.
        std::map<int, int> next;
        for (const auto& [main, key] : c.expected) {
            auto r = SettingsDescription::getSettingDictionaryFrom(main, next[main]++);
            ASSERT_TRUE(r.has_value()) << c.system << " " << key;
            EXPECT_EQ(str(*r, "Key"), key) << c.system;
        }
        // One past the last expected row of section 2 must be empty, proving that no filtered row
        // came back.
        EXPECT_FALSE(SettingsDescription::getSettingDictionaryFrom(2, next[2]).has_value()) << c.system;
    }
    // With the class registered and the system still at 6.1, its row appears at position 1 after
    // "new". The class is unregistered afterwards so later tests do not see it.
    fnd::ProcessInfo::registerClass("NoSuchClass");
    SettingsDescription::resetCache();
    EXPECT_EQ(str(*SettingsDescription::getSettingDictionaryFrom(2, 1), "Key"), "cls");
    fnd::ProcessInfo::unregisterClass("NoSuchClass");
}

// A missing plist and a root that is not an array both give no row.
TEST_F(SettingsDescriptionTest, MissingOrMalformedResourceGivesNoRow) {
    useSettings(fnd::Value());
    EXPECT_FALSE(SettingsDescription::getSettingDictionaryFrom(1, 0).has_value());
    useSettings(fnd::Value(fnd::Dictionary{{"not", "an array"}}));
    EXPECT_FALSE(SettingsDescription::getSettingDictionaryFrom(1, 0).has_value());
}

// valueForRow returns the stored value. When nothing is stored, it stores the row's Default and
// returns that. From then on the stored value wins over the default.
TEST_F(SettingsDescriptionTest, DefaultIsWrittenBackOnFirstRead) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    SettingRow r = row("autoScroll", {{"Default", "1"}});
    EXPECT_FALSE(defaults.stringForKey("autoScroll").has_value());
    EXPECT_EQ(SettingsDescription::valueForRow(r), "1");
    EXPECT_EQ(defaults.stringForKey("autoScroll"), "1");
    defaults.setString("autoScroll", "0");
    EXPECT_EQ(SettingsDescription::valueForRow(r), "0");

    SettingRow choice{{"Key", "removeDataAfter"}, {"Type", "Multi"}, {"Default", 2}};
    EXPECT_EQ(SettingsDescription::chosenIndexForRow(choice), 2);
    EXPECT_EQ(defaults.stringForKey("removeDataAfter"), "2"); // numbers read back as decimal text
    // A row without a Key has nothing to read and gives no value.
    EXPECT_FALSE(SettingsDescription::valueForRow(SettingRow{{"Type", "Info"}}).has_value());
}

// Titles come from the preferred language's own key first.
TEST_F(SettingsDescriptionTest, PerLanguageKeysAreReadFirst) {
    auto cleanup = *SettingsDescription::getSettingDictionaryFrom(4, 1);
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
    EXPECT_EQ(SettingsDescription::localizedTitles(cleanup)[0].asString(), "Never");
    fnd::Bundle::mainBundle().setPreferredLanguage("ja");
    EXPECT_EQ(SettingsDescription::localizedTitles(cleanup)[0].asString(), "削除しない");
    // A row without the language's own key falls back to "Titles".
    SettingRow plain{{"Titles", fnd::Array{"Only"}}};
    // The language is set back to en afterwards, so later tests see English titles.
    EXPECT_EQ(SettingsDescription::localizedTitles(plain)[0].asString(), "Only");
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
}

// Edited lists count only when titles and values are both stored and have the same length.
TEST_F(SettingsDescriptionTest, EditedListsOnlyTogetherAndOfEqualLength) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    defaults.setObject("EditedTitlesForonlineDictURL", fnd::Array{"A"});
    EXPECT_FALSE(SettingsDescription::editedLists("onlineDictURL").has_value());
    defaults.setObject("EditedValuesForonlineDictURL", fnd::Array{"a", "b"});
    EXPECT_FALSE(SettingsDescription::editedLists("onlineDictURL").has_value());
    SettingsDescription::setEditedLists("onlineDictURL", fnd::Array{"A", "B"}, fnd::Array{"a", "b"});
    auto lists = SettingsDescription::editedLists("onlineDictURL");
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ(lists->titles.size(), 2u);
    // Reloading the defaults from disk shows that setEditedLists persisted both lists.
    fnd::UserDefaults::resetStandardUserDefaults(); // written through to disk
    EXPECT_TRUE(SettingsDescription::editedLists("onlineDictURL").has_value());
}

TEST_F(SettingsDescriptionTest, RowTypes) {
    // Type names map to codes 1 to 11 in this order; an unknown or empty name maps to -1.
    const std::pair<const char*, int> cases[] = {
        {"OnOff", 1},         {"Multi", 2},  {"DetailHtml", 3}, {"Slider", 4},    {"Action", 5},
        {"EditableMulti", 6}, {"Sets", 7},   {"Info", 8},       {"DiskUsage", 9}, {"AccountInfo", 10},
        {"CDNLocation", 11},  {"Bogus", -1}, {"", -1}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(static_cast<int>(SettingsDescription::typeNamed(name)), code) << name;
}

} // namespace
