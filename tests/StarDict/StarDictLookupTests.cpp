// Looking words up: direct hits, special words, the de-inflection rules, select types, and reading
// definitions, over a small dictionary the test writes.
#include "tests/StarDict/StarDictFixture.h"

#include "Platform/Foundation/PropertyList.h"

#include <gtest/gtest.h>

using namespace stardict_test;

namespace {

const std::vector<Entry> kWords = {
    {"box", "def box"},
    {"boxe", "def boxe"},
    {"cat", "def cat"},
    {"go", "def go"},
    {"ice cream", "def ice cream"},
    {"RUN", "def RUN"},
    {"study", "def study"},
    {"Turkey", "def Turkey"},
    {"turkey", "def turkey"},
    {"50% off", "def 50% off"},
    {"a_b", "def a_b"},
    {"caf\xc3\xa9", "def cafe"},
    {"first floor", "def first floor"},
    {"we", "def we"},
    {"gee", "def gee"},
    {"hight", "def hight"},
    {"\xc3\x89"
     "cole",
     "def Ecole"},
    {"\xc3\xa9"
     "cole",
     "def ecole"},
    {"Stra\xc3\x9f"
     "e",
     "def Strasse"},
};
const char* const kEcoleUpper = "\xc3\x89"
                                "cole"; // École
const char* const kEcole = "\xc3\xa9"
                           "cole"; // école

// Found head words in order, or {"<none>"} when the lookup found nothing.
std::vector<std::string> foundWords(StarDict& dict, const std::string& word,
                                    SelectType type = SelectType::Equal) {
    auto results = dict.getDefinitionByWord(word, type);
    EXPECT_TRUE(results.has_value()) << word;
    if (!results || !*results) return {"<none>"};
    std::vector<std::string> words;
    for (const auto& r : **results)
        words.push_back(r.foundWord.value_or("<no word>"));
    return words;
}

class StarDictLookupTest : public StarDictTest {
protected:
    void SetUp() override {
        writeDictionary("Fix", kWords);
        m_dict = makeStarDict();
        auto opened = m_dict->openDictionaryByName("Fix", false, folder("Fix"));
        ASSERT_TRUE(opened.has_value()) << opened.error().describe();
        m_dict->addSpecialRules({{"went", "go"}, {"better", "good"}});
    }

    std::vector<std::string> found(const std::string& word, SelectType type = SelectType::Equal) {
        return foundWords(*m_dict, word, type);
    }

    std::unique_ptr<StarDict> m_dict;
};

TEST_F(StarDictLookupTest, FindsWordsDirectlyThroughSpecialWordsAndRules) {
    struct Case {
        std::string asked;
        SelectType type;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"cat", SelectType::Equal, {"cat"}},
        {"cats", SelectType::Equal, {"cat"}},             // rule 1
        {"boxes", SelectType::Equal, {"boxe"}},           // rules 1 and 4 reach "boxe" before rule 5's "box"
        {"studies", SelectType::Equal, {"study"}},        // rule 8
        {"RUNS", SelectType::Equal, {"RUN"}},             // rule 12
        {"ice creams", SelectType::Equal, {"ice cream"}}, // every match is replaced
        {"Went", SelectType::Equal, {"go"}},              // special word, by its lower-case form
        {"went", SelectType::ExactCase, {"go"}},          // special word as written
        {"Went", SelectType::ExactCase, {"<none>"}},      // lower-casing only for select type 1
        {"Cat", SelectType::Equal, {"cat"}},              // case-insensitive index
        {"Cat", SelectType::ExactCase, {"<none>"}},       // ...but not for select type 0
        {"turkey", SelectType::Equal, {"turkey", "Turkey"}}, // the exact-case row first
        {"Turkey", SelectType::Equal, {"Turkey", "turkey"}},
        {"TURKEY", SelectType::Equal, {"turkey", "Turkey"}}, // no exact row: all lower case first
        {"turkey", SelectType::ExactCase, {"turkey"}},
        {"  cat\n", SelectType::Equal, {"cat"}}, // trimmed for the search
        {"gone", SelectType::Equal, {"<none>"}},
        {"", SelectType::Equal, {"<none>"}},
        {"ream", SelectType::EndsWith, {"ice cream"}},
        {"ice", SelectType::BeginsWith, {"ice cream"}},
        {"urke", SelectType::Contains, {"Turkey", "turkey"}},
        {"50%", SelectType::BeginsWith, {"50% off"}},
        {"0%", SelectType::Contains, {"50% off"}},
        {"_", SelectType::Contains, {"a_b"}}, // "%" and "_" are letters, not wildcards
        {"%", SelectType::EndsWith, {"<none>"}},
        {"caf\xc3\xa9s", SelectType::Equal, {"caf\xc3\xa9"}}, // \w covers letters beyond ASCII
        // Case is folded beyond ASCII; the exact-case row comes first, then all lower case.
        {"\xc3\x89"
         "COLE",
         SelectType::Equal,
         {kEcole, kEcoleUpper}}, // ÉCOLE
        {kEcole, SelectType::Equal, {kEcole, kEcoleUpper}},
        {kEcoleUpper, SelectType::Equal, {kEcoleUpper, kEcole}},
        {"\xc3\x89"
         "COLES",
         SelectType::Equal,
         {kEcole, kEcoleUpper}}, // ÉCOLES, rule 12
        {"\xc3\x89"
         "COLE",
         SelectType::ExactCase,
         {"<none>"}},
        {"CAF\xc3\x89", SelectType::Equal, {"caf\xc3\xa9"}},  // CAFÉ
        {"cafe\xcc\x81", SelectType::Equal, {"caf\xc3\xa9"}}, // "e" and a combining accent
        {"STRASSE",
         SelectType::Equal,
         {"Stra\xc3\x9f"
          "e"}}, // full folding: ß is "ss"
        {"COLE", SelectType::EndsWith, {kEcoleUpper, kEcole}},
        {"\xc3\x89"
         "C",
         SelectType::BeginsWith,
         {kEcoleUpper, kEcole}},
        // Endings are rewritten at the end of the text only, and once.
        {"first floors", SelectType::Equal, {"first floor"}}, // not "firt floor"
        {"were", SelectType::Equal, {"<none>"}},              // not "we"
        {"highest", SelectType::Equal, {"<none>"}},           // not "hight"
        {"geese", SelectType::Equal, {"<none>"}},             // not "gee"
        {"cat's", SelectType::Equal, {"cat"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.asked, c.type), c.expected)
            << "\"" << c.asked << "\" type " << static_cast<int>(c.type);
}

// Case twins as StarDict orders them (capitals first), with proper nouns and abbreviations that
// case folding reaches from ordinary words.
const std::vector<Entry> kTwins = {
    {"AND", "def AND"},
    {"IT", "def IT"},
    {"Levi", "def Levi"},
    {"Masse", "def Masse"},
    {"Ma\xc3\x9f"
     "e",
     "def Masse2"},
    {"NOT", "def NOT"},
    {"PIN", "def PIN"},
    {"Pin", "def Pin"},
    {"Windows", "def Windows"},
    {"and", "def and"},
    {"it", "def it"},
    {"levy", "def levy"},
    {"not", "def not"},
    {"pIN", "def pIN"},
    {"pin", "def pin"},
    {"window", "def window"},
    {"Fri", "def Fri"},
    {"fry", "def fry"},
    {"\xc4\xb0stanbul", "def Istanbul"},
    {"McDonald", "def McDonald"},
    {"MCDONALD", "def MCDONALD"},
    {"Apple", "def Apple"},
    {"apple", "def apple"},
    {"Doctor", "def Doctor"},
    {"doctor", "def doctor"},
    {"Bush", "def Bush"},
    {"bush", "def bush"},
    {"Ford", "def Ford"},
};

TEST_F(StarDictTest, CaseTwinsComeExactThenLowerThenFirstLetterThenAnyOther) {
    writeDictionary("Twins", kTwins);
    auto dict = makeStarDict();
    ASSERT_TRUE(dict->openDictionaryByName("Twins", false, folder("Twins")).has_value());
    const std::string masse = "Masse",
                      masz = "Ma\xc3\x9f"
                             "e",
                      istanbul = "\xc4\xb0stanbul";
    struct Case {
        std::string asked;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The first word of a sentence finds the ordinary word, not the abbreviation.
        {"It", {"it", "IT"}},
        {"And", {"and", "AND"}},
        {"Not", {"not", "NOT"}},
        {"it", {"it", "IT"}},
        {"IT", {"IT", "it"}}, // written exactly so
        // Exact, all lower case, first letter only, any other.
        {"Pin", {"Pin", "pin", "PIN", "pIN"}},
        {"PIn", {"pin", "PIN", "Pin", "pIN"}},
        {"pin", {"pin", "Pin", "PIN", "pIN"}},
        {"mcdonald", {"McDonald", "MCDONALD"}},
        {"mCDONALD", {"MCDONALD", "McDonald"}},
        // Through a rule, the same order; but a word capitalised only at its start (the first word
        // of a sentence) offers the all-lower-case head word first, as it is no name when inflected.
        {"Pins", {"pin", "Pin", "PIN", "pIN"}},
        {"PINS", {"PIN", "pin", "pIN", "Pin"}},
        {"pins", {"pin", "Pin", "PIN", "pIN"}},
        {"Apples", {"apple", "Apple"}},
        {"Doctors", {"doctor", "Doctor"}},
        {"Bushes", {"bush", "Bush"}},
        {"Apple", {"Apple", "apple"}}, // asked exactly as written: the name
        {"APPLES", {"apple", "Apple"}},
        {"Fords", {"Ford"}}, // no ordinary word to prefer
        // A rule's result that meets a head word only through folding loses to a later rule
        // whose result is written as asked; the direct query counts as the first of them.
        {"levies", {"levy"}},     // not "levi" -> Levi
        {"fries", {"fry"}},       // not "fri" -> Fri
        {"windows", {"window"}},  // not the folded direct hit Windows
        {"Windows", {"Windows"}}, // written so: the proper noun
        {"Leviss", {"<none>"}},
        // Full folding finds "Maße" for "MASSE", but the head word whose simple lower case is the
        // asked word's comes first.
        {"MA\xc3\x9f"
         "E",
         {masz, masse}},
        {"MASSE", {masse, masz}},
        {"ma\xc3\x9f"
         "e",
         {masz, masse}},
        {"istanbul", {istanbul}},
        {"ISTANBUL", {istanbul}},
        {istanbul, {istanbul}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foundWords(*dict, c.asked), c.expected) << "\"" << c.asked << "\"";
    }
}

// Special words (irregular forms) whose form is also a name or an abbreviation written with
// capitals: the form as typed finds the name only when written exactly so.
TEST_F(StarDictTest, SpecialWordsGiveWayToAHeadWordWrittenExactlyAsAsked) {
    writeDictionary("Names", {{"Ate", "def Ate"},
                              {"eat", "def eat"},
                              {"Fed", "def Fed"},
                              {"feed", "def feed"},
                              {"LED", "def LED"},
                              {"lead", "def lead"},
                              {"Ox", "def Ox"},
                              {"ox", "def ox"},
                              {"go", "def go"}});
    auto dict = makeStarDict();
    ASSERT_TRUE(dict->openDictionaryByName("Names", false, folder("Names")).has_value());
    dict->addSpecialRules({{"ate", "eat"}, {"fed", "feed"}, {"led", "lead"}, {"oxen", "Ox"}, {"went", "go"}});
    struct Case {
        std::string asked;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"fed", {"feed"}},      {"ate", {"eat"}},
        {"led", {"lead"}},      {"Fed", {"Fed"}}, // written exactly so: the name
        {"Ate", {"Ate"}},       {"LED", {"LED"}},
        {"Led", {"lead"}}, // the first word of a sentence, no head word written so
        {"FED", {"feed"}},      {"Went", {"go"}},
        {"oxen", {"Ox", "ox"}}, // the special word's base as written, then its lower case
        {"Oxen", {"ox", "Ox"}}, // capitalised only at the start: the ordinary word first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foundWords(*dict, c.asked), c.expected) << "\"" << c.asked << "\"";
    }
}

TEST_F(StarDictLookupTest, ResultsCarryTheAskedWordAndTheConversion) {
    struct Case {
        std::string asked;
        std::string foundWord;
        std::optional<std::string> convertedFrom;
        std::string definition;
    };
    const std::vector<Case> cases = {
        {"cat", "cat", std::nullopt, "def cat"},
        {"cats", "cat", "cats", "def cat"},
        {"Went", "go", "Went", "def go"},
        {" cat", "cat", " cat", "def cat"},
    };
    for (const auto& c : cases) {
        auto results = m_dict->getDefinitionByWord(c.asked);
        ASSERT_TRUE(results.has_value() && results->has_value()) << c.asked;
        const StarDictResult& r = (*results)->front();
        EXPECT_EQ(r.word, c.asked);
        EXPECT_EQ(r.foundWord, c.foundWord) << c.asked;
        EXPECT_EQ(r.convertedFrom, c.convertedFrom) << c.asked;
        EXPECT_EQ(r.definition, c.definition) << c.asked;
    }
}

TEST_F(StarDictLookupTest, LookUpWordReturnsIndexRows) {
    auto rows = m_dict->lookUpWord("cats", SelectType::Equal);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().word, "cat");
    EXPECT_EQ(rows->front().length, std::string("def cat").size());
    EXPECT_EQ(m_dict->getDefinitionFromDictionaryFile(rows->front().offset, rows->front().length), "def cat");

    auto none = m_dict->lookUpWord("zzz", SelectType::Equal);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(m_dict->convRules().size(), 22u);
}

TEST_F(StarDictLookupTest, DefinitionsOutsideTheFileOrNotUtf8AreNotRead) {
    const std::uint64_t size = fs::file_size(folder("Fix") / "Fix.dict");
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        bool readable;
    };
    const std::vector<Case> cases = {
        {0, 3, true},
        {size, 0, true}, // an empty definition at the very end
        {size - 1, 1, true},
        {size, 1, false}, // one byte past the end
        {size - 1, 2, false},
        {UINT64_MAX - 1, 4, false}, // offset + length wraps around
        {0, StarDict::kMaxDefinitionLength + 1, false},
        {0, UINT32_MAX, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_dict->getDefinitionFromDictionaryFile(c.offset, c.length).has_value(), c.readable)
            << c.offset << "+" << c.length;
}

TEST_F(StarDictTest, ARowWhoseDefinitionIsBadStillYieldsItsWord) {
    // "bytes" points at bytes that are not UTF-8. (A row pointing past the end of ".dict" is
    // refused when the index is built.)
    std::string dict = "def ok";
    std::string idx = idxRecord("bytes", 6, 2) + idxRecord("ok", 0, 6);
    dict += "\xff\xfe";
    writeRaw("Bad", idx, dict, ifoText(2, idx.size()));
    auto dict1 = makeStarDict();
    ASSERT_TRUE(dict1->openDictionaryByName("Bad", false, folder("Bad")).has_value());
    for (const std::string word : {"bytes"}) {
        auto r = dict1->getDefinitionByWord(word);
        ASSERT_TRUE(r.has_value() && r->has_value()) << word;
        EXPECT_EQ((*r)->front().foundWord, word);
        EXPECT_EQ((*r)->front().definition, std::nullopt) << word;
    }
    EXPECT_EQ((*dict1->getDefinitionByWord("ok"))->front().definition, "def ok");
}

TEST_F(StarDictTest, SpecialWordsComeFromThePropertyListBesideTheDictionary) {
    writeDictionary("Irr", {{"be", "def be"}, {"go", "def go"}});
    fnd::Dictionary special;
    special["went"] = fnd::Value("go");
    special["was"] = fnd::Value("be");
    special["ignored"] = fnd::Value(3); // not a word
    ASSERT_TRUE(fnd::writePropertyList(folder("Irr") / "Irr.plist", fnd::Value(special)).has_value());

    auto dict = makeStarDict();
    ASSERT_TRUE(dict->openDictionaryByName("Irr", false, folder("Irr")).has_value());
    ASSERT_TRUE(dict->specialRules().has_value());
    EXPECT_EQ(dict->specialRules()->size(), 2u);
    auto r = dict->getDefinitionByWord("Was");
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ((*r)->front().foundWord, "be");
    EXPECT_EQ((*r)->front().convertedFrom, "Was");
}

TEST_F(StarDictTest, IndexDatabasesWithoutFoldedWordsAreUpgradedOrCompareAsciiCase) {
    // Index databases made before the folded key existed (prebuilt ones, say) keep working: an
    // imported dictionary's own copy gets the key; a read-only built-in one compares ASCII case.
    auto importWithoutKey = [&](const std::string& name) {
        writeDictionary(name, {{"cat", "def cat"}, {"caf\xc3\xa9", "def cafe"}});
        ASSERT_TRUE(makeStarDict()->openDictionaryByName(name, false, folder(name)).has_value());
        auto db = openDatabase(folder(name) / (name + ".sqlite"), false);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("DROP INDEX ZDICTINDEX_FOLDED; ALTER TABLE ZDICTINDEX DROP COLUMN ZFOLDEDWORD;")
                        .has_value());
    };

    importWithoutKey("Old");
    auto imported = makeStarDict();
    ASSERT_TRUE(imported->openDictionaryByName("Old", false, folder("Old")).has_value());
    EXPECT_TRUE(imported->databaseHelper()->index().hasFoldedWords());
    EXPECT_EQ((*imported->getDefinitionByWord("CAF\xc3\x89S"))->front().foundWord, "caf\xc3\xa9");
    imported.reset();
    EXPECT_EQ(queryNumber("Old", "SELECT COUNT(*) FROM ZDICTINDEX WHERE ZFOLDEDWORD IS NULL"), 0);

    importWithoutKey("OldBuiltIn");
    for (const char* ext : {"ifo", "dict", "sqlite"})
        fs::rename(folder("OldBuiltIn") / (std::string("OldBuiltIn.") + ext),
                   resources() / (std::string("OldBuiltIn.") + ext));
    auto builtIn = makeStarDict();
    ASSERT_TRUE(builtIn->openDictionaryByName("OldBuiltIn").has_value());
    EXPECT_FALSE(builtIn->databaseHelper()->index().hasFoldedWords());
    EXPECT_EQ((*builtIn->getDefinitionByWord("CATS"))->front().foundWord, "cat");
    EXPECT_EQ((*builtIn->getDefinitionByWord("caf\xc3\xa9"))->front().foundWord, "caf\xc3\xa9");
    EXPECT_FALSE(builtIn->getDefinitionByWord("CAF\xc3\x89")->has_value());
    EXPECT_EQ((*builtIn->lookUpWord("CA", SelectType::BeginsWith)).size(), 2u);
}

TEST_F(StarDictTest, LookupsOnAClosedDictionaryAreErrors) {
    auto dict = makeStarDict();
    auto r = dict->getDefinitionByWord("cat");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, errorCode(StarDictErrorCode::NotOpen));
    EXPECT_EQ(dict->getDefinitionFromDictionaryFile(0, 1), std::nullopt);
}

} // namespace
