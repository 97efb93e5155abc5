/*
 * Tests the property-list XML reader and writer. serializePropertyList turns a Value tree into XML
 * text, parsePropertyList turns text back into a Value, and readPropertyList/writePropertyList do
 * the same through files. Each returns an expected-like result whose error carries a domain and
 * code. The tests check lossless round trips of every value type and the exact header and layout
 * of output. They also check tolerance of hand-edited input, refusal of malformed, entity-laden or
 * overly deep input without printing anything, and how characters XML cannot carry are written.
 */
#include "Platform/Foundation/PropertyList.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace fnd;

namespace {

// Builds one dictionary holding every kind of Value the format supports, plus edge cases. These
// are all 256 byte values, the 64-bit integer limits, reals that print like integers, markup and
// non-ASCII characters, surrounding whitespace and an empty key. Each call builds a fresh copy, so
// tests compare against an independent original.
Value everyType() {
    Data bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    return Value(Dictionary{
        {"string", Value("a & b < c > d \"q\" 'a' 日本語 😀")},
        {"empty string", Value("")},
        {"spaces", Value("  lead and trail  \n")},
        {"integer", Value(42)},
        {"negative", Value(-7)},
        {"big", Value(static_cast<long long>(INT64_MAX))},
        {"small", Value(static_cast<long long>(INT64_MIN))},
        {"real", Value(0.5)},
        {"tiny", Value(1e-300)},
        {"third", Value(1.0 / 3.0)},
        {"integral real", Value(3.0)},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"date", Value(Date::fromSince1970(1367712000))},
        {"data", Value(bytes)},
        {"empty data", Value(Data{})},
        {"array", Value(Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{})})},
        {"nested", Value(Dictionary{{"inner", Value(Dictionary{{"k", Value("v")}})}})},
        {"", Value("empty key")},
    });
}

TEST(PropertyListTest, RoundTripOfEveryType) {
    Value original = everyType();
    auto xml = serializePropertyList(original);
    ASSERT_TRUE(xml);
    auto back = parsePropertyList(*xml);
    ASSERT_TRUE(back) << back.error().describe() << "\n" << *xml;
    EXPECT_EQ(*back, original);
    // Types survive, not only values.
    EXPECT_TRUE((*back)["integral real"].isReal());
    EXPECT_TRUE((*back)["integer"].isInteger());
    EXPECT_TRUE((*back)["yes"].isBool());
    EXPECT_TRUE((*back)["date"].isDate());
    EXPECT_TRUE((*back)["data"].isData());
}

TEST(PropertyListTest, RootsOtherThanDictionaries) {
    for (const Value& v : {Value(Array{Value("a")}), Value("text"), Value(5), Value(true)}) {
        auto xml = serializePropertyList(v);
        ASSERT_TRUE(xml);
        // A bare array, string, integer or boolean also works as the top-level value.
        EXPECT_EQ(parsePropertyList(*xml), v);
    }
}

TEST(PropertyListTest, StandardForm) {
    auto xml = serializePropertyList(
        Value(Dictionary{{"a", Value(1)}, {"d", Value(Date::fromSince1970(1367712000))}}));
    ASSERT_TRUE(xml);
    EXPECT_TRUE(xml->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_NE(xml->find("<plist version=\"1.0\">"), std::string::npos);
    // A dictionary member is indented by one tab, with its key and its value each on their own
    // line.
    EXPECT_NE(xml->find("\t<key>a</key>\n\t<integer>1</integer>\n"), std::string::npos);
    EXPECT_NE(xml->find("<date>2013-05-05T00:00:00Z</date>"), std::string::npos);
}

TEST(PropertyListTest, ReadsHandWrittenFiles) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- settings -->
<plist version="1.0">
  <array>
    <array><string>General</string></array>
    <array>
      <dict>
        <key>Type</key> <string>OnOff</string>
        <!-- a comment between members -->
        <key>Default</key><string>1</string>
        <key>Value</key><real> 2.5 </real>
        <key>Count</key><integer> +12 </integer>
        <key>Raw</key><string><![CDATA[<b>&</b>]]></string>
        <key>Amp</key><string>&amp;&lt;&#x65E5;</string>
        <key>On</key><true/>
        <key>Inf</key><real>-infinity</real>
        <key>Blob</key><data>
          AAEC
          /w==
        </data>
      </dict>
    </array>
  </array>
</plist>)";
    // The input mixes forms the writer never emits: comments, whitespace around numbers, a leading
    // plus sign, CDATA, a numeric character reference, an indented base64 block and -infinity.
    // Each must still be read.
    auto v = parsePropertyList(xml);
    ASSERT_TRUE(v) << v.error().describe();
    ASSERT_EQ(v->array()->size(), 2u);
    const Value& row = v->array()->at(1).array()->at(0);
    EXPECT_EQ(row["Type"], Value("OnOff"));
    EXPECT_EQ(row["Value"], Value(2.5));
    EXPECT_EQ(row["Count"], Value(12));
    EXPECT_EQ(row["Raw"], Value("<b>&</b>"));
    EXPECT_EQ(row["Amp"], Value("&<日"));
    EXPECT_EQ(row["On"], Value(true));
    // The base64 text is split over two indented lines; the whitespace is skipped, giving the four
    // bytes listed here.
    EXPECT_EQ(row["Blob"], Value(Data{0, 1, 2, 255}));
    EXPECT_TRUE(std::isinf(*row["Inf"].asDouble()));
    // A root element without a plist wrapper is accepted too.
    EXPECT_EQ(parsePropertyList("<string>bare root</string>"), Value("bare root"));
}

struct BadCase {
    const char* name;
    std::string xml;
};

TEST(PropertyListTest, MalformedInputIsAnError) {
    // Each case must fail with an error in the property-list domain instead of yielding a partial
    // value. Examples include a dict key with no value, two values under one plist, and an integer
    // too large for 64 bits.
    const std::vector<BadCase> cases = {
        {"empty", ""},
        {"not xml", "not xml"},
        {"unclosed", "<plist><dict>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>x</string></dict></plist>"},
        {"unknown element", "<plist><foo/></plist>"},
        {"element inside string", "<plist><string><b>x</b></string></plist>"},
        {"text in array", "<plist><array>text<string>x</string></array></plist>"},
        {"text in true", "<plist><true>x</true></plist>"},
        {"two roots", "<plist><string>a</string><string>b</string></plist>"},
        {"empty plist", "<plist></plist>"},
        {"bad integer", "<plist><integer>12x</integer></plist>"},
        {"empty integer", "<plist><integer></integer></plist>"},
        {"integer overflow", "<plist><integer>99999999999999999999</integer></plist>"},
        {"bad real", "<plist><real>abc</real></plist>"},
        {"bad date", "<plist><date>2013-13-01T00:00:00Z</date></plist>"},
        {"bad data", "<plist><data>!!</data></plist>"},
        {"undeclared entity", "<plist><string>&nope;</string></plist>"},
    };
    for (const auto& c : cases) {
        auto v = parsePropertyList(c.xml);
        ASSERT_FALSE(v) << c.name;
        EXPECT_EQ(v.error().domain, kPropertyListErrorDomain) << c.name;
    }
}

TEST(PropertyListTest, EntitiesAreNeverExpanded) {
    const char* internal = R"(<?xml version="1.0"?>
<!DOCTYPE plist [<!ENTITY e "boom">]>
<plist><string>&e;</string></plist>)";
    // An entity declared in the document is refused rather than replaced, even with a harmless
    // value.
    EXPECT_FALSE(parsePropertyList(internal));

    const char* external = R"(<?xml version="1.0"?>
<!DOCTYPE plist [<!ENTITY x SYSTEM "file:///etc/hostname">]>
<plist><string>&x;</string></plist>)";
    // An entity that refers outside the document must make the parse fail as well.
    auto ext = parsePropertyList(external);
    EXPECT_FALSE(ext);

    // Each level li holds ten references to the level below, so l9 would expand to 10^9 copies of
    // lol, about three billion characters. The parse must fail instead.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k)
                s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">\n";
    laughs += "]>\n<plist><string>&l9;</string></plist>";
    EXPECT_FALSE(parsePropertyList(laughs));
}

TEST(PropertyListTest, DeepNestingIsRefused) {
    std::string deep;
    // Input with 20000 nested arrays must make parsing return an error.
    for (int i = 0; i < 20000; ++i)
        deep += "<array>";
    for (int i = 0; i < 20000; ++i)
        deep += "</array>";
    EXPECT_FALSE(parsePropertyList("<plist>" + deep + "</plist>"));
}

TEST(PropertyListTest, ValuesWithoutXmlFormAreRefused) {
    // A null, a null nested in an array, and a Value wrapping a shared_ptr<void> have no XML
    // element, so each must fail; the null root yields code 5 of the property-list domain.
    auto null = serializePropertyList(Value());
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error(), Error(kPropertyListErrorDomain, 5));
    EXPECT_FALSE(serializePropertyList(Value(Array{Value(1), Value()})));
    EXPECT_FALSE(serializePropertyList(Value(std::static_pointer_cast<void>(std::make_shared<int>(1)))));
}

TEST(PropertyListTest, UnwritableCharactersStayReadable) {
    // Control characters have no XML 1.0 form and invalid UTF-8 has no text form: both become U+FFFD.
    auto xml = serializePropertyList(Value(std::string("a\x01"
                                                       "b\xff"
                                                       "c\td")));
    ASSERT_TRUE(xml);
    EXPECT_EQ(parsePropertyList(*xml), Value("a\xEF\xBF\xBD"
                                             "b\xEF\xBF\xBD"
                                             "c\td"));
}

// Every string XML 1.0 can carry comes back as it was written, as a value and as a key: a reader
// turns a literal carriage return into a line feed, so it is written as a character reference.
TEST(PropertyListTest, StringsComeBackUnchanged) {
    // Each text is stored as both a key and a value of one dictionary, so both paths are checked.
    // The last case checks that text already shaped like a reference or markup is escaped, not
    // passed through.
    const std::vector<std::string> cases = {
        "a\rb",    "line\r\nbreak", "\r",          "trailing\r\n",
        "del\x7f", "\x7f\r\x7f",    " spaced \t ", "&#13; <b>&amp;",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        Dictionary d;
        d[text] = Value(text);
        auto xml = serializePropertyList(Value(d));
        ASSERT_TRUE(xml);
        EXPECT_EQ(parsePropertyList(*xml), Value(d));
    }
}

// Characters XML 1.0 has no form for would make the whole file unreadable; they become U+FFFD.
TEST(PropertyListTest, NonCharactersBecomeReplacementCharacters) {
    auto xml = serializePropertyList(Value(std::string("a\xEF\xBF\xBE"
                                                       "b\xEF\xBF\xBF")));
    ASSERT_TRUE(xml);
    EXPECT_EQ(parsePropertyList(*xml), Value("a\xEF\xBF\xBD"
                                             "b\xEF\xBF\xBD"));
}

// A list from outside that is badly encoded is an error for the caller, not text on stderr.
TEST(PropertyListTest, BadlyEncodedListsAreQuiet) {
    const std::vector<std::string> cases = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><string>caf\xe9</string></plist>",
        "<?xml version=\"1.0\" encoding=\"nonsense-8\"?><plist><string>x</string></plist>",
        "<plist><string>\xff\xfe</string></plist>",
        "\xff\xfe<\x00p\x00",
    };
    for (const auto& xml : cases) {
        SCOPED_TRACE(xml);
        // Stderr is captured around the parse alone, so anything the XML layer prints for these
        // inputs ends up in printed.
        testing::internal::CaptureStderr();
        const auto parsed = parsePropertyList(xml);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(parsed);
        EXPECT_EQ(printed, "");
    }
}

TEST(PropertyListTest, FilesAreWrittenAtomically) {
    testing_support::TempFolder tmp;
    auto file = tmp.path() / "Settings.plist";
    // Writing everyType and reading it back must give an equal value.
    ASSERT_TRUE(writePropertyList(file, everyType()));
    EXPECT_EQ(readPropertyList(file), everyType());
    auto missing = readPropertyList(tmp.path() / "missing.plist");
    ASSERT_FALSE(missing);
    // A missing file reports an error in the POSIX domain, not the property-list one.
    EXPECT_EQ(missing.error().domain, kPosixErrorDomain);
    // A value that cannot be serialized makes the write fail, and no file may be left at the path.
    EXPECT_FALSE(writePropertyList(tmp.path() / "x.plist", Value()));
    EXPECT_FALSE(fileExists(tmp.path() / "x.plist"));
}

} // namespace
