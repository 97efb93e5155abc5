/*
 * Tests the resource bundle and its strings-file parser: reading Info.plist, looking up localized
 * strings and resources by preferred language with a fall back to English, taking the language
 * from the environment, and parsing strings files in UTF-8 and in UTF-16. The fixture writes a
 * small resources folder in a temporary directory, and most tests open a Bundle on it, set a
 * language and compare lookups. Other tests open the application's own Resources folder, and
 * table-driven cases hand text straight to parseStringsFile. MainBundleCanBePointedElsewhere
 * changes the process-wide main bundle and puts its path back at the end.
 */
#include "Platform/Foundation/Bundle.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace fnd;
using testing_support::ScopedEnv;
using Table = std::map<std::string, std::string>;

namespace {

// Writes the byte-order mark for the chosen order, then each UTF-16 code unit as two bytes, low
// byte first when littleEndian; for example u'A' (0x0041) becomes 0x41 0x00 little-endian and 0x00
// 0x41 big-endian. Characters beyond the BMP are already surrogate pairs in the u16string, so each
// unit is written as it stands.
std::string utf16File(std::u16string_view text, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    }
    return out;
}

// A small resources folder: Info.plist, an English table, a Japanese table stored as UTF-16 with a
// byte-order mark, a Japanese InfoPlist.strings and two resources.
class BundleTest : public ::testing::Test {
protected:
    // gtest builds a new fixture, and so a fresh folder, for each test; a failed ASSERT here stops
    // SetUp and the test body is skipped.
    void SetUp() override {
        const fs::path& r = m_tmp.path();
        ASSERT_TRUE(createDirectories(r / "en.lproj"));
        ASSERT_TRUE(createDirectories(r / "ja.lproj"));
        // Three keys, one an integer, which InfoDictionary expects to read back as the text "7"
        // with a dictionary size of 3.
        ASSERT_TRUE(writeFileAtomically(r / "Info.plist", R"(<plist version="1.0"><dict>
            <key>CFBundleIdentifier</key><string>org.example.test</string>
            <key>CFBundleDisplayName</key><string>Test App</string>
            <key>CFBundleVersion</key><integer>7</integer></dict></plist>)"));
        ASSERT_TRUE(
            writeFileAtomically(r / "en.lproj/Localizable.strings",
                                "/* English */\n\"Hello\" = \"Hello!\";\n\"only.en\" = \"English only\";\n"));
        // Little-endian UTF-16 with a `//` comment, so every Japanese lookup in these tests also
        // goes through the byte-order-mark path of the parser.
        ASSERT_TRUE(writeFileAtomically(r / "ja.lproj/Localizable.strings",
                                        utf16File(u"// 日本語\n\"Hello\" = \"こんにちは\";\n", true)));
        // Overrides only the display name for Japanese; other keys such as the identifier still
        // come from Info.plist.
        ASSERT_TRUE(
            writeFileAtomically(r / "ja.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"テスト\";"));
        ASSERT_TRUE(writeFileAtomically(r / "Settings.plist", "<plist><array/></plist>"));
        // Exists only under ja.lproj, so pathForResource finds it only while the preferred
        // language is Japanese.
        ASSERT_TRUE(writeFileAtomically(r / "ja.lproj/help.html", "<p>ja</p>"));
    }

    testing_support::TempFolder m_tmp;
};

TEST_F(BundleTest, InfoDictionary) {
    Bundle b(m_tmp.path());
    EXPECT_EQ(b.bundleIdentifier(), "org.example.test");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleVersion"), "7"); // numbers read as text
    EXPECT_FALSE(b.objectForInfoDictionaryKey("Missing"));
    EXPECT_EQ(b.infoDictionary().size(), 3u);

    b.setPreferredLanguage("en");
    EXPECT_EQ(b.localizedInfoValue("CFBundleDisplayName"), "Test App");
    b.setPreferredLanguage("ja");
    EXPECT_EQ(b.localizedInfoValue("CFBundleDisplayName"), "テスト");
    EXPECT_EQ(b.localizedInfoValue("CFBundleIdentifier"), "org.example.test");
}

// With no Info.plist the identifier is still not empty, and with no table a lookup returns the key
// itself.
TEST_F(BundleTest, MissingInfoPlistGivesEmptyDictionary) {
    testing_support::TempFolder empty;
    Bundle b(empty.path());
    EXPECT_TRUE(b.infoDictionary().empty());
    EXPECT_FALSE(b.bundleIdentifier().empty());
    EXPECT_EQ(b.localizedString("Hello"), "Hello");
}

struct LookupCase {
    std::string lang, key;
    std::optional<std::string> fallback;
    std::string expected;
};

// Traced cases: "only.en" is missing from the Japanese table and comes from English; "fr" has no
// folder and reads English; an empty default gives the key, not an empty string; an unknown table
// name also gives the key.
TEST_F(BundleTest, LocalizedStrings) {
    const std::vector<LookupCase> cases = {
        {"en", "Hello", std::nullopt, "Hello!"},
        {"ja", "Hello", std::nullopt, "こんにちは"},
        {"ja", "only.en", std::nullopt, "English only"}, // falls back to English
        {"ja", "missing", std::string("default"), "default"},
        {"ja", "missing", std::string(""), "missing"}, // an empty default shows the key
        {"en", "missing", std::nullopt, "missing"},
        {"fr", "Hello", std::nullopt, "Hello!"},
    };
    Bundle b(m_tmp.path());
    for (const auto& c : cases) {
        b.setPreferredLanguage(c.lang);
        EXPECT_EQ(b.localizedString(c.key, c.fallback), c.expected) << c.lang << " " << c.key;
    }
    EXPECT_EQ(b.localizedString("Hello", std::nullopt, "NoSuchTable"), "Hello");
}

struct LanguageCase {
    std::optional<std::string> vantleLanguage, lang;
    std::string expected;
};

// Each ScopedEnv sets the variable, or unsets it for nullopt, for one case, and the Bundle is
// built after both are set. VANTLE_LANGUAGE wins over LANG, the region and encoding are dropped
// ("ja_JP.UTF-8" gives "ja"), and "C" or a language without resources gives "en";
// setPreferredLanguage drops the region the same way.
TEST_F(BundleTest, PreferredLanguageFromEnvironment) {
    const std::vector<LanguageCase> cases = {
        {"ja_JP.UTF-8", "en_US.UTF-8", "ja"},
        {"ja", std::nullopt, "ja"},
        {std::nullopt, "ja_JP.UTF-8", "ja"},
        {std::nullopt, "C", "en"},
        {"fr_FR", "ja_JP", "en"}, // a language without resources reads English
        {std::nullopt, std::nullopt, "en"},
    };
    for (const auto& c : cases) {
        ScopedEnv v("VANTLE_LANGUAGE", c.vantleLanguage);
        ScopedEnv l("LANG", c.lang);
        Bundle b(m_tmp.path());
        EXPECT_EQ(b.preferredLanguage(), c.expected)
            << c.vantleLanguage.value_or("-") << " " << c.lang.value_or("-");
        b.setPreferredLanguage("ja_JP");
        EXPECT_EQ(b.preferredLanguage(), "ja");
    }
}

// The name and extension are joined with a dot, and an empty extension takes the name as the whole
// file name. Names that climb out with "..", absolute paths, an empty name or an extension holding
// a slash give nothing.
TEST_F(BundleTest, PathForResource) {
    Bundle b(m_tmp.path());
    b.setPreferredLanguage("en");
    EXPECT_EQ(b.pathForResource("Settings", "plist"), m_tmp.path() / "Settings.plist");
    EXPECT_EQ(b.pathForResource("Settings.plist", ""), m_tmp.path() / "Settings.plist");
    EXPECT_FALSE(b.pathForResource("help", "html"));
    b.setPreferredLanguage("ja");
    EXPECT_EQ(b.pathForResource("help", "html"), m_tmp.path() / "ja.lproj/help.html");
    EXPECT_FALSE(b.pathForResource("missing", "png"));
    for (const char* unsafe : {"../Info", "/etc/passwd", "a/../../x", ""})
        EXPECT_FALSE(b.pathForResource(unsafe, "plist")) << unsafe;
    EXPECT_FALSE(b.pathForResource("Settings", "x/plist"));
}

// L() looks up through the main bundle, so pointing it at the fixture folder with Japanese gives
// the Japanese text; the original path is saved first and restored so later tests see the
// application's resources.
TEST_F(BundleTest, MainBundleCanBePointedElsewhere) {
    std::filesystem::path original = Bundle::mainBundle().resourcePath();
    Bundle::setMainBundlePath(m_tmp.path());
    Bundle::mainBundle().setPreferredLanguage("ja");
    EXPECT_EQ(L("Hello"), "こんにちは");
    Bundle::setMainBundlePath(original);
    EXPECT_EQ(Bundle::mainBundle().resourcePath(), original);
}

// The application's own resources.
TEST(BundleResourcesTest, ApplicationInfo) {
    // VANTLE_SOURCE_ROOT is joined to "/Resources" as adjacent string literals at compile time.
    Bundle b(VANTLE_SOURCE_ROOT "/Resources");
    EXPECT_EQ(b.bundleIdentifier(), "com.morvane.vantle");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleDisplayName"), "Vantle");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleName"), "Vantle");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleShortVersionString"), "3.1");
    EXPECT_EQ(b.objectForInfoDictionaryKey("CFBundleVersion"), "3.1.0");
    EXPECT_EQ(b.objectForInfoDictionaryKey("NSHumanReadableCopyright"),
              "Copyright © 2026 Vantle developers. All rights reserved.");
}

// The keys are checked in both directions, so neither table may hold a key the other lacks; the
// English lookup of " secs" returns exactly the key text.
TEST(BundleResourcesTest, EnglishAndJapaneseTablesParseAndHaveTheSameKeys) {
    auto en = readFile(VANTLE_SOURCE_ROOT "/Resources/en.lproj/Localizable.strings");
    auto ja = readFile(VANTLE_SOURCE_ROOT "/Resources/ja.lproj/Localizable.strings");
    ASSERT_TRUE(en);
    ASSERT_TRUE(ja);
    auto enTable = parseStringsFile(*en);
    auto jaTable = parseStringsFile(*ja);
    ASSERT_TRUE(enTable);
    ASSERT_TRUE(jaTable);
    for (const auto& [k, v] : *enTable)
        EXPECT_TRUE(jaTable->contains(k)) << "ja lacks " << k;
    for (const auto& [k, v] : *jaTable)
        EXPECT_TRUE(enTable->contains(k)) << "en lacks " << k;

    Bundle b(VANTLE_SOURCE_ROOT "/Resources");
    b.setPreferredLanguage("ja");
    EXPECT_EQ(b.localizedString(" ago"), "前");
    EXPECT_EQ(b.localizedString(" hours"), "時間");
    b.setPreferredLanguage("en");
    EXPECT_EQ(b.localizedString(" secs"), " secs");
}

struct StringsCase {
    const char* name;
    std::string text;
    std::optional<Table> expected;
};

// An expected nullopt means the parse must fail as a whole. The escapes case keeps an escaped
// backslash followed by n as two characters, \U reads four hex digits, a lone surrogate becomes
// U+FFFD (EF BF BD), and a repeated key keeps its last value.
TEST(StringsFileTest, Syntax) {
    const std::vector<StringsCase> cases = {
        {"plain", "\"a\" = \"b\";", Table{{"a", "b"}}},
        {"comments", "/* c */ \"a\" /* x */ = // y\n \"b\"; // z", Table{{"a", "b"}}},
        {"escapes", R"("k" = "q\"b\\n\nt\t";)", Table{{"k", "q\"b\\n\nt\t"}}},
        {"unicode escape", R"("k" = "\U65E5\u672C";)", Table{{"k", "日本"}}},
        {"surrogate pair", R"("k" = "\UD83D\UDE00!";)", Table{{"k", "😀!"}}},
        {"lone surrogate", R"("k" = "\UD83D";)", Table{{"k", "\xEF\xBF\xBD"}}},
        {"bare words", "key.name = value_1;", Table{{"key.name", "value_1"}}},
        {"key alone", "\"Done\";", Table{{"Done", "Done"}}},
        {"multi-line value", "\"k\" = \"line1\nline2\";", Table{{"k", "line1\nline2"}}},
        {"utf-8 bom", "\xEF\xBB\xBF\"a\" = \"b\";", Table{{"a", "b"}}},
        {"last semicolon missing", "\"a\" = \"b\"", Table{{"a", "b"}}},
        {"empty", "", Table{}},
        {"only comments", "/* nothing */\n// here\n", Table{}},
        {"later wins", "\"a\" = \"1\"; \"a\" = \"2\";", Table{{"a", "2"}}},
        {"unterminated string", "\"a\" = \"b;", std::nullopt},
        {"missing semicolon between", "\"a\" = \"b\" \"c\" = \"d\";", std::nullopt},
        {"unterminated comment", "/* \"a\" = \"b\";", std::nullopt},
        {"no value", "\"a\" = ;", std::nullopt},
        {"bad escape", R"("a" = "\UZZZZ";)", std::nullopt},
        {"invalid utf-8", "\"a\" = \"\xff\";", std::nullopt},
        // Octal escapes name bytes: those that make UTF-8 stay, the others become U+FFFD.
        {"octal utf-8 bytes", R"("k" = "\346\227\245";)", Table{{"k", "日"}}},
        {"octal bytes that are not utf-8", R"("\744" = "a\377b";)",
         Table{{"\xEF\xBF\xBD", "a\xEF\xBF\xBD"
                                "b"}}},
    };
    // Each case's name goes into the failure message, so one broken case does not hide the others.
    for (const auto& c : cases)
        EXPECT_EQ(parseStringsFile(c.text), c.expected) << c.name;
}

// The same text in either byte order must give the same table, and one extra byte makes the length
// odd, which must be rejected.
TEST(StringsFileTest, Utf16WithByteOrderMark) {
    std::u16string text = u"/* 表 */\n\"Hello\" = \"こんにちは 😀\";\n";
    Table expected{{"Hello", "こんにちは 😀"}};
    EXPECT_EQ(parseStringsFile(utf16File(text, true)), expected);
    EXPECT_EQ(parseStringsFile(utf16File(text, false)), expected);
    EXPECT_FALSE(parseStringsFile(utf16File(text, true) + "x")); // odd length
}

} // namespace
