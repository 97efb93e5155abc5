// The built-in English-Japanese dictionary generated at build time, and the converter that makes it.
#include "Platform/Foundation/Gzip.h"
#include "tools/dictgen/BuiltinDictionary.h"
#include "tools/dictgen/DictdConverter.h"

#include "tests/StarDict/BuiltinForms.h"
#include "tests/StarDict/StarDictFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace stardict_test;

namespace {

const char* const kBuiltinName = "FreeDict-eng-jpn";

// g_ascii_strcasecmp, then the bytes: the order StarDict's readers expect of ".idx".
int starDictCompare(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

class BuiltinDictionaryTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        m_dict = std::make_unique<StarDict>(fnd::Bundle(VANTLE_GENERATED_RESOURCES));
        auto opened = m_dict->openDictionaryByName(kBuiltinName);
        ASSERT_TRUE(opened.has_value()) << opened.error().describe();
    }
    std::unique_ptr<StarDict> m_dict;
};

TEST_F(BuiltinDictionaryTest, OpensReadOnlyAndFindsEnglishWords) {
    EXPECT_TRUE(m_dict->databaseHelper()->database().isReadOnly());
    EXPECT_EQ(m_dict->infoFile().sameTypeSequence, "h");
    EXPECT_NE(m_dict->infoFile().bookName->find("FreeDict"), std::string::npos);
    struct Case {
        std::string asked;
        std::string foundWord;
        std::string inDefinition;
    };
    const std::vector<Case> cases = {
        {"cat", "cat", "\xe7\x8c\xab"}, // 猫
        {"cats", "cat", "\xe7\x8c\xab"},
        {"ice creams", "ice cream", "<b>ice cream</b>"},
        {"studies", "study", "\xe5\x8b\x89\xe5\xbc\xb7"}, // 勉強
        {"A-bomb", "A-bomb", "&lt;n&gt;"},                // the head word as written, part of speech escaped
        {"absent-minded", "absent-minded", "<b>absent-minded</b>"},
    };
    for (const auto& c : cases) {
        auto results = m_dict->getDefinitionByWord(c.asked);
        ASSERT_TRUE(results.has_value() && results->has_value()) << c.asked;
        const StarDictResult& r = (*results)->front();
        EXPECT_EQ(r.foundWord, c.foundWord) << c.asked;
        ASSERT_TRUE(r.definition.has_value()) << c.asked;
        EXPECT_TRUE(r.definition->starts_with("<div>")) << c.asked;
        EXPECT_NE(r.definition->find(c.inDefinition), std::string::npos) << c.asked << ": " << *r.definition;
    }
    EXPECT_FALSE(m_dict->getDefinitionByWord("qzxqzxq")->has_value());
}

TEST_F(BuiltinDictionaryTest, EntriesOfOneHeadWordAreMergedAndTheIndexIsSorted) {
    // "abandon" is a noun and a verb in the source: one definition with both.
    auto results = m_dict->getDefinitionByWord("abandon");
    ASSERT_TRUE(results.has_value() && results->has_value());
    ASSERT_EQ((*results)->size(), 1u);
    const std::string& def = *(*results)->front().definition;
    EXPECT_NE(def.find("&lt;n&gt;"), std::string::npos);
    EXPECT_NE(def.find("&lt;v&gt;"), std::string::npos);

    const std::string idx =
        fnd::readFile(fs::path(VANTLE_GENERATED_RESOURCES) / (std::string(kBuiltinName) + ".idx")).value();
    std::vector<std::string> words;
    for (std::size_t pos = 0; pos < idx.size();) {
        const std::size_t nul = idx.find('\0', pos);
        ASSERT_NE(nul, std::string::npos);
        words.push_back(idx.substr(pos, nul - pos));
        pos = nul + 9;
    }
    EXPECT_EQ(words.size(), m_dict->infoFile().wordCount);
    EXPECT_EQ(idx.size(), m_dict->infoFile().iDXFileSize);
    for (std::size_t i = 1; i < words.size(); ++i)
        ASSERT_LT(starDictCompare(words[i - 1], words[i]), 0) << words[i - 1] << " / " << words[i];

    auto row = m_dict->databaseHelper()->dictList().allInfo(kBuiltinName);
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->wordCount, static_cast<std::int32_t>(words.size()));
}

TEST_F(BuiltinDictionaryTest, SentenceInitialAndInflectedFormsFindTheHeadWordALearnerExpects) {
    // The first result is the one the definition pop-up shows.
    auto shown = [&](const std::string& asked) -> std::string {
        auto results = m_dict->getDefinitionByWord(asked);
        if (!results || !*results) return "<none>";
        return (*results)->front().foundWord.value_or("<no word>");
    };
    std::size_t right = 0;
    std::vector<std::string> missed;
    for (const auto& form : builtin_forms::kForms) {
        const std::string got = shown(form.asked);
        if (got == form.headWord)
            ++right;
        else
            missed.push_back(std::string(form.asked) + " -> " + got);
    }
    RecordProperty("forms", static_cast<int>(builtin_forms::kForms.size()));
    RecordProperty("right", static_cast<int>(right));
    ASSERT_GE(builtin_forms::kForms.size(), 300u);
    EXPECT_GE(right, 427u) << testing::PrintToString(missed);

    // Capital twins and proper nouns reached through case folding: never the answer here.
    struct Wrong {
        const char* asked;
        const char* wrongHeadWord;
    };
    const std::vector<Wrong> wrongs = {
        {"It", "IT"},       {"And", "AND"},           {"Not", "NOT"},         {"Pin", "PIN"},
        {"levies", "Levi"}, {"fries", "Fri"},         {"windows", "Windows"}, {"aids", "AIDS"},
        {"kings", "Kings"}, {"numbers", "Numbers"},   {"judges", "Judges"},   {"Ram", "RAM"},
        {"Doe", "DOE"},     {"Cold war", "Cold War"}, {"Apples", "Apple"},    {"Doctors", "Doctor"},
    };
    for (const auto& w : wrongs)
        EXPECT_NE(shown(w.asked), w.wrongHeadWord) << w.asked;
}

TEST(DictgenTest, DecodesDictdNumbers) {
    struct Case {
        const char* digits;
        std::optional<std::uint64_t> value;
    };
    const std::vector<Case> cases = {
        {"A", 0},
        {"B", 1},
        {"/", 63},
        {"BA", 64},
        {"CNFL", 2 * 262144 + 13 * 4096 + 5 * 64 + 11},
        {"", std::nullopt},
        {"A-", std::nullopt},
        {"AAAAAAAAAAA", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dictgen::decodeDictdNumber(c.digits), c.value) << c.digits;
}

TEST(DictgenTest, RecoversHeadWordsAsWrittenOnlyWhenTheyMatchTheKey) {
    struct Case {
        const char* key;
        const char* firstLine;
        const char* head;
    };
    const std::vector<Case> cases = {
        {"abomb", "A-bomb /\xc9\x90 b\xcb\x88\xc9\x92m/ <n>", "A-bomb"},
        {"911", "9/11 //na\xc9\xaan.\xc9\x99\xcb\x88l\xc9\x9b.v\xc9\x99n// <pn>", "9/11"},
        {"ice cream", "ice cream //a\xc9\xaas\xcb\x88k\xc9\xb9i\xcb\x90m// <n>", "ice cream"},
        {"101", "101 <n>", "101"},
        {"cat", "dog <n>", "cat"}, // the line names another word: keep the key
        {"i need ", "I need ... <phrase>", "I need ..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dictgen::headWordOf(c.key, c.firstLine), c.head) << c.key;
}

TEST(DictgenTest, OrdersLikeStarDict) {
    const std::vector<std::string> sorted = {"'s",   "1up", "A", "a",  "ab",
                                             "Ab-c", "abc", "B", "zz", "\xc3\xa9"};
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_TRUE(dictgen::starDictLess(sorted[i], sorted[i + 1])) << sorted[i] << " < " << sorted[i + 1];
        EXPECT_FALSE(dictgen::starDictLess(sorted[i + 1], sorted[i])) << sorted[i + 1];
    }
}

TEST(DictgenTest, RendersEntriesAsEscapedHtml) {
    EXPECT_EQ(dictgen::entryHtml("cat", "cat //k\xc3\xa6t// <n>\n1. \xe7\x8c\xab\n  a pet & friend\n\n"),
              "<div><b>cat</b> //k\xc3\xa6t// &lt;n&gt;<br/>1. \xe7\x8c\xab<br/>a pet &amp; friend</div>");
}

class DictgenConvertTest : public testing_support::AppTest {};

TEST_F(DictgenConvertTest, ConvertsAndMergesASmallDictdDictionary) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"00databaseshort", "Tiny Test Dictionary\n"},
        {"00databaseinfo", "Tiny\n\nMaintainer: Someone\nPublication date: 2020-01-02.\n"},
        {"run", "run <v>\n走る\n"},
        {"run", "run <n>\n走り\n"},
        {"abomb", "A-bomb <n>\n原爆\n"},
        {"broken", "broken <adj>\n\xff\n"},
    };
    const fs::path dir = home() / "dictd";
    writeDictd(dir, entries, "ghost\tZZZZ\tB\n"); // points past the data

    auto converted = dictgen::convertDictd(dir / "t.index", dir / "t.dict.dz", "Tiny", home() / "out");
    ASSERT_TRUE(converted.has_value()) << converted.error().describe();
    EXPECT_EQ(converted->wordCount, 2u);
    EXPECT_EQ(converted->entriesRead, 3u);
    EXPECT_EQ(converted->entriesSkipped, 2u);
    EXPECT_EQ(converted->firstWord, "A-bomb");

    auto info = InfoFile::parse(fnd::readFile(home() / "out" / "Tiny.ifo").value());
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->check().has_value());
    EXPECT_EQ(info->bookName, "Tiny Test Dictionary");
    EXPECT_EQ(info->author, "Someone");
    EXPECT_EQ(info->date, "2020-01-02");
    EXPECT_EQ(info->wordCount, 2u);
    EXPECT_EQ(info->sameTypeSequence, "h");
    EXPECT_EQ(info->iDXFileSize, fs::file_size(home() / "out" / "Tiny.idx"));

    // Imported with the application's own code, "run" carries both entries in source order.
    fs::create_directories(home() / "res");
    fs::copy_file(fs::path(VANTLE_GENERATED_RESOURCES) / "SDIdxDB.sqlite", home() / "res" / "SDIdxDB.sqlite");
    StarDict dictionary{fnd::Bundle(home() / "res")};
    ASSERT_TRUE(dictionary.openDictionaryByName("Tiny", false, home() / "out").has_value());
    auto run = dictionary.getDefinitionByWord("runs");
    ASSERT_TRUE(run.has_value() && run->has_value());
    EXPECT_EQ((*run)->front().definition,
              "<div><b>run</b> &lt;v&gt;<br/>走る</div><div><b>run</b> &lt;n&gt;<br/>走り</div>");
}

// The build tree's resources are where the bundle looks last for a resource; a rebuild must not
// take the index database of the previous build from there.
class GeneratedResourcesAt {
public:
    explicit GeneratedResourcesAt(const fs::path& folder) {
        if (const char* old = std::getenv("VANTLE_GENERATED_RESOURCES")) m_previous = old;
        ::setenv("VANTLE_GENERATED_RESOURCES", folder.c_str(), 1);
    }
    ~GeneratedResourcesAt() {
        if (m_previous)
            ::setenv("VANTLE_GENERATED_RESOURCES", m_previous->c_str(), 1);
        else
            ::unsetenv("VANTLE_GENERATED_RESOURCES");
    }

private:
    std::optional<std::string> m_previous;
};

TEST_F(DictgenConvertTest, ARebuildImportsTheChangedSourceAfresh) {
    const fs::path out = home() / "Resources";
    fs::create_directories(out);
    GeneratedResourcesAt generated(out);
    writeWordNet(home() / "wordnet", {{"verb.exc", "ran run\n"}});
    const dictgen::BuildInputs inputs{.dictdIndex = home() / "dictd" / "t.index",
                                      .dictdDict = home() / "dictd" / "t.dict.dz",
                                      .templ = fs::path(VANTLE_GENERATED_RESOURCES) / "SDIdxDB.sqlite",
                                      .wordNet = home() / "wordnet",
                                      .name = "Tiny",
                                      .outDir = out};
    auto definitionOf = [&](const std::string& word) -> std::string {
        StarDict dict{fnd::Bundle(out)};
        auto opened = dict.openDictionaryByName("Tiny");
        if (!opened) return "<" + opened.error().describe() + ">";
        auto found = dict.getDefinitionByWord(word);
        if (!found || !*found) return "<none>";
        return (*found)->front().definition.value_or("<no text>");
    };

    writeDictd(home() / "dictd", {{"run", "run <v>\nfirst\n"}, {"sun", "sun <n>\nstar\n"}});
    auto first = dictgen::buildBuiltinDictionary(inputs);
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    EXPECT_EQ(first->specialWords, 1u);
    EXPECT_NE(definitionOf("ran").find("first"), std::string::npos);

    // The same head words with longer texts: every offset after the first entry moves.
    writeDictd(home() / "dictd",
               {{"run", "run <v>\nsecond edition\n"}, {"sun", "sun <n>\nthe star at the centre\n"}});
    auto second = dictgen::buildBuiltinDictionary(inputs);
    ASSERT_TRUE(second.has_value()) << second.error().describe();
    EXPECT_EQ(definitionOf("run"), "<div><b>run</b> &lt;v&gt;<br/>second edition</div>");
    EXPECT_EQ(definitionOf("suns"), "<div><b>sun</b> &lt;n&gt;<br/>the star at the centre</div>");
    EXPECT_FALSE(fs::exists(out / ".dictgen-Tiny"));
}

TEST(DictgenTest, SpecialWordsKeepBasesTheDictionaryHasAndNeverHideAHeadWord) {
    const fs::path dir = fs::temp_directory_path() / ("dictgen-wordnet-" + std::to_string(::getpid()));
    writeWordNet(
        dir, {
                 {"noun.exc", "children child\nmice mouse\naxes ax axis\nattorneys_general attorney_general\n"
                              "geese goose\n"},
                 {"verb.exc", "went go\nleft leave\nbetter better\naxes axe\nwent wend\nfed feed\nate eat\n"
                              "led lead\n"},
                 {"adj.exc", "better good well\nbest good well\nworse bad\n"},
                 {"adv.exc", "best well\ndeeper deeply\nharder hard\nfarther far\n"},
             });
    const std::vector<std::string> headWords = {"child", "Mouse", "axis", "attorney general",
                                                "go",    "leave", "left", "good",
                                                "well",  "axe",   "Fed",  "feed",
                                                "Ate",   "eat",   "deep", "deeply",
                                                "hard",  "far",   "LED",  "lead"};
    auto table = dictgen::specialWordsFromWordNet(dir, headWords);
    fs::remove_all(dir);
    ASSERT_TRUE(table.has_value()) << table.error().describe();
    const std::map<std::string, std::string> expected = {
        {"children", "child"},
        {"mice", "mouse"}, // bases compare without case; the list's own spelling is kept
        {"axes", "axis"},  // "ax" is not in the dictionary; the noun list comes first
        {"attorneys general", "attorney general"},
        {"went", "go"},     // the first list that maps a form wins, then its first base
        {"better", "good"}, // as the adjective list says
        {"best", "good"},
        // Head words that differ from the form in case ("Fed", "Ate", "LED") do not hide it.
        {"fed", "feed"},
        {"ate", "eat"},
        {"led", "lead"},
        // An adverb the regular "-er" rule does not reach otherwise; "deeper" is left to the rule,
        // which finds the adjective "deep" rather than the adverb "deeply".
        {"harder", "hard"},
        {"farther", "far"},
        // "left" is a head word itself, "geese" and "worse" have no base in the dictionary
    };
    EXPECT_EQ(*table, expected);
}

TEST_F(BuiltinDictionaryTest, IrregularFormsFindTheirBaseWord) {
    ASSERT_TRUE(m_dict->specialRules().has_value());
    EXPECT_GT(m_dict->specialRules()->size(), 1000u);
    struct Case {
        std::string asked;
        std::string foundWord;
    };
    const std::vector<Case> cases = {
        {"went", "go"},
        {"Went", "go"},
        {"children", "child"},
        {"mice", "mouse"},
        {"took", "take"},
        {"geese", "goose"},
        {"ran", "run"},
        {"better", "better"}, // a head word of its own: the table never hides it
        {"left", "left"},
        {"cats", "cat"}, // not in the table: the rules still apply
        {"first floors", "first floor"},
        // Forms whose capitalised twin is a name or an abbreviation: the name only as written.
        {"led", "lead"},
        {"Led", "lead"},
        {"LED", "LED"},
        {"sat", "sit"},
        {"Sat", "Sat"},
        {"lent", "lend"},
        {"Lent", "Lent"},
        {"pence", "penny"},
        // The adjective a regular rule reaches, not the adverb WordNet's adverb list names.
        {"deeper", "deep"},
        {"Deeper", "deep"},
        {"harder", "hard"},
    };
    for (const auto& c : cases) {
        auto results = m_dict->getDefinitionByWord(c.asked);
        ASSERT_TRUE(results.has_value() && results->has_value()) << c.asked;
        EXPECT_EQ((*results)->front().foundWord, c.foundWord) << c.asked;
    }
    // Every entry leads to a word the dictionary has.
    for (const auto& [form, base] : *m_dict->specialRules()) {
        auto rows = m_dict->databaseHelper()->index().lookUpWord(base, m_dict->currentDictionaryId(),
                                                                 SelectType::Equal);
        ASSERT_TRUE(rows.has_value());
        EXPECT_FALSE(rows->empty()) << form << " -> " << base;
        auto own = m_dict->databaseHelper()->index().lookUpWord(form, m_dict->currentDictionaryId(),
                                                                SelectType::ExactCase);
        EXPECT_TRUE(own.has_value() && own->empty()) << form;
    }
}

// Metadata that is not UTF-8 or holds a NUL is left out: in the ".ifo" it would make the loader
// refuse the whole dictionary.
TEST_F(DictgenConvertTest, MetadataTheLoaderCannotReadIsLeftOut) {
    const std::string entry = "word\nmeaning\n"; // 13 bytes, "N" in dictd's digits, as are the urls
    for (const std::string& url : {std::string("http://caf\xe9/\n"), std::string("http://a\0b/c\n", 13)}) {
        SCOPED_TRACE(url);
        ASSERT_EQ(url.size(), 13u);
        const fs::path dir = home() / "dictd";
        fs::create_directories(dir);
        writeBytes(dir / "t.index", "00databaseurl\tA\tN\nword\tN\tN\n");
        writeBytes(dir / "t.dict.dz", fnd::gzipCompress(url + entry).value());

        auto converted = dictgen::convertDictd(dir / "t.index", dir / "t.dict.dz", "Meta", home() / "out");
        ASSERT_TRUE(converted.has_value()) << converted.error().describe();
        EXPECT_EQ(converted->entriesSkipped, 1u);
        auto info = InfoFile::parse(fnd::readFile(home() / "out" / "Meta.ifo").value());
        ASSERT_TRUE(info.has_value());
        EXPECT_TRUE(info->check().has_value());
        EXPECT_EQ(info->wordCount, 1u);
    }
}

} // namespace
