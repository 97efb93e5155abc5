// Looking words up in the chosen local dictionary: the pasteboard, the clean-up of definitions,
// the count-up handed to the main thread, the missing-dictionary path and the lookup queue.
#include "tests/Dictionary/DictionaryTestSupport.h"

#include "tools/dictgen/BuiltinDictionary.h"

#include "Platform/Foundation/Clock.h"

#include <atomic>

using namespace dictionary_test;
using store::Key;

namespace {

// Folder name and stored value of the test dictionary; checkIfDictionaryExist finds it directly
// under applicationLocalDictionaryPath().
constexpr const char* kTestDict = "TestDict";
// The built-in dictionary's definition of cat contains these bytes and the test dictionary's does
// not, so finding them shows which dictionary answered.
const char* const kCat = "\xe7\x8c\xab"; // 猫

// What a lookup gives when no dictionary knows the word.
StarDictResult onlyWord(const std::string& word) {
    // Only word is set, so foundWord, convertedFrom and definition keep their defaults; the tests
    // compare whole results against it with operator==.
    StarDictResult r;
    r.word = word;
    return r;
}

// Each test gets a fresh store and a new helper bound to it, so every count the helper posts lands
// in m_context, where word() and wordCount() read it back.
class LocalLookupTest : public DictionaryTest {
protected:
    LocalLookupTest() {
        m_context = openStore();
        m_helper = LocalDictHelper::create();
        // Counting lookups insert Words rows into this context, so it must be set before the first
        // lookup with a positive count.
        m_helper->setManagedObjectContext(m_context);
    }

    void useTestDictionary() {
        // The four entries cover mixed line ends, surrounding whitespace with tags, characters
        // that need escaping, and a whitespace-only text; the default type sequence is plain text,
        // as DefinitionCleanUp shows.
        writeImportedDictionary(kTestDict, {
                                               {"cat", "a small animal\n\rkept\rat home\nby people"},
                                               {"dog", "  <b>dog</b> a pet\n"},
                                               {"rnd", "R&D <lab>"},
                                               {"void", " \n\t "},
                                           });
        // After this the helper opens the folder kTestDict for every lookup until the choice
        // changes.
        chooseImported("Test dictionary", kTestDict);
    }

    std::shared_ptr<Words> word(const std::string& text) {
        auto found =
            m_context->fetch<Words>(store::FetchRequest(Words::kEntityName).where(Key("word") == text));
        // A failed fetch fails the test here, so the nullptr below can only mean no row.
        EXPECT_TRUE(found.has_value());
        // Returns the first matching row or nullptr, so callers can ASSERT_NE on the result or
        // test it as a bool.
        return found && !found->empty() ? found->front() : nullptr;
    }
    // A failed count gives 99, so it can never pass an expected 0 or 1.
    std::size_t wordCount() { return m_context->count(store::FetchRequest(Words::kEntityName)).value_or(99); }

    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<LocalDictHelper> m_helper;
};

TEST_F(LocalLookupTest, CatsIsCountedAsCatWithTheStoryletPlace) {
    useTestDictionary();
    // The four news keys are copied onto the counted word's row.
    const fnd::Dictionary info{
        {"newsID", "n-42"}, {"newsStartPos", 17}, {"newsLength", 4}, {"newsSelectedWord", "cats"}};
    // The result comes back at once, while the count-up of 1 is posted to the main loop.
    const StarDictResult r = m_helper->getDefinitionByWord("cats", 1, info);

    // The pasteboard gets the asked form "cats", not the headword that was found.
    EXPECT_EQ(ui::Pasteboard::general().string(), "cats");
    EXPECT_TRUE(m_helper->isDictionaryOpened());
    EXPECT_EQ(r.word, "cats");
    EXPECT_EQ(r.foundWord, "cat");
    // convertedFrom holds the asked form because the headword found differs from it.
    EXPECT_EQ(r.convertedFrom, "cats");
    // "\n\r" counts as one line end, and each lone "\r" or "\n" as one, so the entry's three line
    // ends become three <br />.
    EXPECT_EQ(r.definition, "a small animal<br />kept<br />at home<br />by people");
    // No Words row exists until runUntilIdle runs the posted count-up.
    EXPECT_EQ(wordCount(), 0u) << "the count-up waits for the main loop";

    runUntilIdle();
    auto cat = word("cat");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(wordCount(), 1u);
    EXPECT_EQ(cat->count(), 1);
    EXPECT_EQ(cat->userId(), kUser);
    EXPECT_EQ(cat->newsID(), "n-42");
    EXPECT_EQ(cat->newsStartPos(), 17);
    EXPECT_EQ(cat->newsLength(), 4);
    EXPECT_EQ(cat->newsSelectedWord(), "cats");
    // The test clock has not moved since the lookup, so both stamps equal fnd::now().
    EXPECT_EQ(cat->createdAt(), fnd::now());
    EXPECT_EQ(cat->updatedAt(), fnd::now());
    EXPECT_EQ(cat->updatedAtStr(), m_helper->updatedAtString(fnd::now()));
    EXPECT_EQ(cat->hasFav(), false);
    EXPECT_EQ(cat->isArchived(), false);
    EXPECT_FALSE(cat->lastSync().has_value());
    // The count-up inserts into the context but does not save it.
    EXPECT_TRUE(m_context->hasChanges()) << "counting does not save";
    // A word that is found logs no event; compare UnknownWordGivesOnlyTheWordAndIsCountedAsAsked.
    EXPECT_TRUE(events().empty());

    // Met again in another storylet: all four places are replaced (a missing key clears).
    advance(90);
    // Only newsID is given, so newsStartPos, newsLength and newsSelectedWord are cleared rather
    // than kept from the first lookup.
    m_helper->getDefinitionByWord("cat", 1, {{"newsID", "n-7"}});
    runUntilIdle();
    EXPECT_EQ(cat->count(), 2);
    EXPECT_EQ(cat->newsID(), "n-7");
    EXPECT_FALSE(cat->newsStartPos().has_value());
    EXPECT_FALSE(cat->newsLength().has_value());
    EXPECT_FALSE(cat->newsSelectedWord().has_value());
    EXPECT_EQ(cat->updatedAt(), fnd::now());
    // The clock moved 90 seconds, so createdAt stays at the first lookup and only updatedAt
    // follows.
    EXPECT_EQ(cat->createdAt(), fnd::now().addingSeconds(-90));
}

TEST_F(LocalLookupTest, PasteboardFollowsTheSwitch) {
    useTestDictionary();
    struct Case {
        const char* name;
        std::optional<fnd::Value> stored;
        bool copies;
    };
    // An absent key counts as on, and the switch is read from either the strings "1" and "0" or
    // Booleans.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, true},
        {"on", fnd::Value("1"), true},
        {"off", fnd::Value("0"), false},
        {"off as a Boolean", fnd::Value(false), false},
        {"on as a Boolean", fnd::Value(true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults().setObject(kCopyToPasteboardAutomaticallyKey, *c.stored);
        else
            defaults().removeObjectForKey(kCopyToPasteboardAutomaticallyKey);
        // Seeding "before" and remembering changeCount shows a copy as exactly one more change,
        // and a skipped copy as none.
        ui::Pasteboard::general().setString("before");
        const long changes = ui::Pasteboard::general().changeCount();
        // addCounts 0, so only the pasteboard is under test here.
        const auto r = m_helper->getDefinitionByWord("dog", 0);
        EXPECT_EQ(r.foundWord, "dog") << "the lookup itself does not depend on the switch";
        EXPECT_EQ(ui::Pasteboard::general().string(), c.copies ? "dog" : "before");
        EXPECT_EQ(ui::Pasteboard::general().changeCount(), changes + (c.copies ? 1 : 0));
    }
}

TEST_F(LocalLookupTest, NoCountsChangeNothing) {
    useTestDictionary();
    // Zero and negative counts behave alike; each pass looks up one found word and one unknown
    // word.
    for (long addCounts : {0L, -3L}) {
        const auto r = m_helper->getDefinitionByWord("cats", addCounts, {{"newsID", "n-1"}});
        EXPECT_EQ(r.foundWord, "cat");
        // Even an unknown word asked with no count must leave the store alone.
        m_helper->getDefinitionByWord("qzxv", addCounts);
    }
    runUntilIdle();
    EXPECT_EQ(wordCount(), 0u);
    // Nothing was inserted, so the context has no unsaved changes at all.
    EXPECT_FALSE(m_context->hasChanges());
}

TEST_F(LocalLookupTest, UnknownWordGivesOnlyTheWordAndIsCountedAsAsked) {
    useTestDictionary();
    const auto r = m_helper->getDefinitionByWord("qzxv", 1);
    EXPECT_EQ(r, onlyWord("qzxv"));
    // A miss logs exactly one event, and its parameters carry the asked word.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].first, "CAN NOT found word in local dict");
    EXPECT_EQ(events()[0].second, (fnd::Dictionary{{"word", "qzxv"}}));
    runUntilIdle();
    // The count-up runs for unknown words too, so the store keeps a row for the miss.
    ASSERT_NE(word("qzxv"), nullptr);
    EXPECT_EQ(word("qzxv")->count(), 1);
}

TEST_F(LocalLookupTest, DefinitionCleanUp) {
    struct Case {
        std::string in, out;
    };
    // After trimming, text that starts with "<" passes unchanged; otherwise &, < and > are escaped
    // and line ends become <br />. In "a\n\n\rb" the lone "\n" and the pair "\n\r" give two
    // breaks.
    const std::vector<Case> cases = {
        {"a\n\rb\rc\nd", "a<br />b<br />c<br />d"},
        {"<b>x</b>", "<b>x</b>"},
        {"R&D", "R&amp;D"},
        {"  \n<p>a & b</p>\r\n ", "<p>a & b</p>"}, // HTML after trimming passes unchanged
        {"x > y\n", "x &gt; y"},
        {"a\r\nb", "a<br /><br />b"}, // "\r\n" is two line ends; only "\n\r" is one
        {"a\n\n\rb", "a<br /><br />b"},
        {"", ""},
        {" \t\n ", ""},
        {"\xe7\x8c\xab\n\xe3\x81\xad\xe3\x81\x93", "\xe7\x8c\xab<br />\xe3\x81\xad\xe3\x81\x93"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalDictHelper::cleanUpDefinition(c.in), c.out) << c.in;

    // Through the dictionary as well: its type is plain text ("m"), so even a leading "<" is text.
    useTestDictionary();
    // Both "&" and the "<lab>" tag are escaped, because this dictionary's text is plain.
    EXPECT_EQ(m_helper->getDefinitionByWord("rnd", 0).definition, "R&amp;D &lt;lab&gt;");
    // The surrounding spaces and the trailing newline are trimmed first; the text still starts
    // with "<", yet it is escaped because the dictionary's type is plain text.
    EXPECT_EQ(m_helper->getDefinitionByWord("dog", 0).definition, "&lt;b&gt;dog&lt;/b&gt; a pet");
    // Whitespace-only text becomes an empty definition, not a missing one.
    EXPECT_EQ(m_helper->getDefinitionByWord("void", 0).definition, "");
}

TEST_F(LocalLookupTest, TheDictionarysTypeDecidesWhatIsMarkup) {
    struct Case {
        const char* name;
        std::string sameTypeSequence;
        std::string definition;
        std::string shown;
    };
    // h passes HTML unchanged; g turns newlines into <br /> and a span's foreground into a CSS
    // color; m escapes everything; tm joins the phonetic part and the text at the NUL with <br />.
    const std::vector<Case> cases = {
        // WordNet's HTML entries begin with text and break their lines with markup.
        {"Html", "h", "n 1: feline mammal<br />2: a spiteful woman",
         "n 1: feline mammal<br />2: a spiteful woman"},
        {"Pango", "g", "<b>cat</b>\n<span foreground=\"red\">pet</span>",
         "<b>cat</b><br /><span style=\"color:red\">pet</span>"},
        {"Plain", "m", "<not a tag> & more", "&lt;not a tag&gt; &amp; more"},
        {"PhoneticAndPlain", "tm", std::string("k\xc3\xa6t\0a pet", 10), "k\xc3\xa6t<br />a pet"},
    };
    for (const auto& c : cases) {
        // Each case writes and chooses its own folder, so a later case never reads an earlier
        // dictionary.
        writeImportedDictionary(c.name, {{"cat", c.definition}}, c.sameTypeSequence);
        chooseImported(c.name, c.name);
        EXPECT_EQ(m_helper->getDefinitionByWord("cat", 0).definition, c.shown) << c.name;
    }
}

TEST_F(LocalLookupTest, ExactDefinitionPrefersADirectHit) {
    // Builds a result whose definition is "def " plus the headword found; from is the asked form
    // when a conversion took place.
    auto hit = [](const char* asked, const char* found, std::optional<std::string> from) {
        return StarDictResult{asked, found, std::string("def ") + found, std::move(from)};
    };
    struct Case {
        const char* name;
        std::optional<std::vector<StarDictResult>> results;
        std::optional<StarDictResult> expected;
    };
    // The first result without convertedFrom wins; with none, the first result; an absent or empty
    // list gives nullopt.
    const std::vector<Case> cases = {
        {"no list", std::nullopt, std::nullopt},
        {"empty list", std::vector<StarDictResult>{}, std::nullopt},
        {"direct after converted", std::vector{hit("was", "be", "was"), hit("was", "was", std::nullopt)},
         hit("was", "was", std::nullopt)},
        {"only converted", std::vector{hit("cats", "cat", "cats"), hit("cats", "cats'", "cats")},
         hit("cats", "cat", "cats")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalDictHelper::getExactDefinition(c.results), c.expected) << c.name;
}

TEST_F(LocalLookupTest, MissingImportedDictionaryIsRemovedAndTheUserTold) {
    // The folder was never written; choosing it refreshes once.
    chooseImported("Gone", "GoneDict");
    EXPECT_EQ(m_refreshes, 1);

    // The missing folder leaves nothing open, so the lookup gives back only the word.
    EXPECT_EQ(m_helper->getDefinitionByWord("cat", 1), onlyWord("cat"));
    EXPECT_FALSE(m_helper->isDictionaryOpened());
    // A second lookup before the main loop runs finds the same entry missing.
    EXPECT_EQ(m_helper->getDefinitionByWord("dog", 0), onlyWord("dog"));
    EXPECT_TRUE(m_alerts.empty()) << "the settings change and the alert wait for the main loop";
    // The entry is still stored because its removal is posted to the main loop.
    EXPECT_EQ(storedValues(kLocalDictKey), (std::vector<std::string>{kBuiltinName, "GoneDict"}));

    runUntilIdle();
    // Removing the entry also clears the choice itself, so the helper falls back to index 0, the
    // built-in dictionary.
    EXPECT_EQ(storedValues(kLocalDictKey), (std::vector<std::string>{kBuiltinName}));
    EXPECT_FALSE(defaults().objectForKey(kLocalDictKey).has_value());
    EXPECT_EQ(m_refreshes, 2);
    // Both lookups found the entry missing, yet only one alert is shown.
    ASSERT_EQ(m_alerts.size(), 1u) << "one removal, one alert";
    EXPECT_EQ(m_alerts[0].title, fnd::L("dictionary.local.deleted.alert.title"));
    EXPECT_NE(m_alerts[0].title, "dictionary.local.deleted.alert.title") << "the strings table has the text";
    EXPECT_EQ(m_alerts[0].message, fnd::L("dictionary.local.deleted.alert.msg"));
    EXPECT_EQ(m_alerts[0].button, "OK");
    EXPECT_EQ(events().size(), 2u);
    // cat was asked with a count of 1, and the count-up runs even though no dictionary answered.
    ASSERT_NE(word("cat"), nullptr) << "a lookup without a dictionary still counts";

    // The choice fell back to the built-in dictionary.
    const auto r = m_helper->getDefinitionByWord("cats", 0);
    EXPECT_TRUE(m_helper->isDictionaryOpened());
    EXPECT_EQ(r.foundWord, "cat");
}

TEST_F(LocalLookupTest, NamesThatAreNoFolderNameAreNeverOpened) {
    // The entry's value becomes a path under "ZqSDics": anything naming another place is refused
    // (and, as its folder cannot exist there, removed).
    const fs::path outside = fnd::AppHome::applicationSupport() / "Outside";
    // A real dictionary moved outside ZqSDics: a name that reached it would show "escaped" instead
    // of the word alone.
    writeImportedDictionary("Outside", {{"cat", "escaped"}});
    fs::rename(LocalDictHelper::applicationLocalDictionaryPath() / "Outside", outside);
    for (const std::string& name :
         {outside.string(), std::string("../Outside"), std::string(".."), std::string(".")}) {
        SCOPED_TRACE(name);
        // Clearing the defaults between names makes each pass start with only the built-in entry
        // stored, before the next name is chosen.
        defaults().removePersistentDomain();
        m_alerts.clear();
        chooseImported("Evil", name);
        EXPECT_EQ(m_helper->getDefinitionByWord("cat", 0), onlyWord("cat"));
        EXPECT_FALSE(m_helper->isDictionaryOpened());
        runUntilIdle();
        // Each refused name is removed from the list like a missing folder, leaving only the
        // built-in entry.
        EXPECT_EQ(storedValues(kLocalDictKey), (std::vector<std::string>{kBuiltinName}));
        EXPECT_EQ(m_alerts.size(), 1u);
    }
}

TEST_F(LocalLookupTest, BuiltInDictionary) {
    // With no choice stored, the built-in dictionary is used.
    const auto r = m_helper->getDefinitionByWord("cats", 1);
    EXPECT_TRUE(m_helper->isDictionaryOpened());
    EXPECT_EQ(r.foundWord, "cat");
    ASSERT_TRUE(r.definition.has_value());
    // The built-in dictionary's HTML definitions start with "<div>" and so pass the clean-up
    // unchanged.
    EXPECT_TRUE(r.definition->starts_with("<div>")) << "HTML passes unchanged";
    EXPECT_NE(r.definition->find(kCat), std::string::npos) << *r.definition;
    runUntilIdle();
    ASSERT_NE(word("cat"), nullptr);
    EXPECT_EQ(word("cat")->count(), 1);

    // An irregular form is counted as the word the dictionary explains.
    const auto went = m_helper->getDefinitionByWord("Went", 1);
    EXPECT_EQ(went.foundWord, "go");
    EXPECT_EQ(went.convertedFrom, "Went");
    runUntilIdle();
    ASSERT_NE(word("go"), nullptr);
    // Only the headword gets a row; the asked form does not.
    EXPECT_EQ(word("Went"), nullptr);

    // The first word of a sentence is counted as the ordinary word, not as the name its capital
    // also meets ("Apple", "Doctor").
    struct Case {
        std::string asked;
        std::string counted;
        std::string notCounted;
    };
    // notCounted is a nearby headword the asked form might also reach, such as the capitalised
    // name or "LED"; it must get no row.
    const std::vector<Case> cases = {
        {"Apples", "apple", "Apple"},
        {"Doctors", "doctor", "Doctor"},
        {"Deeper", "deep", "deeply"},
        {"led", "lead", "LED"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_helper->getDefinitionByWord(c.asked, 1).foundWord, c.counted) << c.asked;
        runUntilIdle();
        // word() returns a shared_ptr, so EXPECT_TRUE means a row exists.
        EXPECT_TRUE(word(c.counted)) << c.asked << " is not counted as " << c.counted;
        EXPECT_FALSE(word(c.notCounted)) << c.asked << " is counted as " << c.notCounted;
    }
}

// What a reader's long press finds and the word book records, in the built-in dictionary and in one
// the generator makes from a dictd source and WordNet-style exception lists. A possessive names its
// owner as written, while a plural at the start of a sentence is the ordinary word; a line of the
// lists that gives a word as its own base ("peter peter") is no irregular form, so an all-capitals
// query keeps to the name instead of being sent on to "peter" and the "-er" rule's "pet".
TEST_F(LocalLookupTest, PossessivesKeepTheNameAndWordsListedAsTheirOwnBaseAreNoIrregularForms) {
    struct Case {
        const char* asked;
        const char* headWord; // found, and recorded in the word book
    };
    // Runs each case with a count of 1 and checks the found headword and its recorded count.
    auto lookUpAll = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            // Gives 0 when there is no row or no count; comparing before and after checks one
            // increment per lookup, even where an earlier case (China twice) already counted the
            // same headword.
            auto recorded = [&] { return word(c.headWord) ? word(c.headWord)->count().value_or(0) : 0; };
            const std::int64_t before = recorded();
            EXPECT_EQ(m_helper->getDefinitionByWord(c.asked, 1).foundWord, std::string(c.headWord))
                << c.asked;
            runUntilIdle();
            EXPECT_EQ(recorded(), before + 1) << c.asked << " is not recorded as " << c.headWord;
        }
    };

    {
        SCOPED_TRACE("built in");
        lookUpAll({
            {"China's", "China"},
            {"China\xe2\x80\x99s", "China"}, // the typographic apostrophe of news texts
            {"Turkey's", "Turkey"},
            {"Congress's", "Congress"},
            {"Congress'", "Congress"},
            {"Bush's", "Bush"},
            {"Apple's", "Apple"},
            {"china's", "china"},
            {"Today's", "today"}, // no name written so: the ordinary word
            {"Apples", "apple"},
            {"Doctors", "doctor"},
            {"Pins", "pin"},
            {"PETER", "Peter"},
            {"EASTER", "Easter"},
            {"fed", "feed"},
            {"ate", "eat"},
            {"sat", "sit"},
        });
    }

    SCOPED_TRACE("made by the generator");
    const std::string name = "Generated";
    const fs::path sources = home() / "sources";
    // Each key is a lowercase index word, with one entry each for the capitalised and lowercase
    // senses where both exist.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"china", "China <pn>\nthe country\n"},
        {"china", "china <n>\nporcelain\n"},
        {"congress", "Congress <pn>\nthe parliament\n"},
        {"congress", "congress <n>\na meeting\n"},
        {"apple", "Apple <pn>\nthe company\n"},
        {"apple", "apple <n>\nthe fruit\n"},
        {"doctor", "Doctor <n>\na title\n"},
        {"doctor", "doctor <n>\na physician\n"},
        {"peter", "Peter <pn>\na name\n"},
        {"pet", "pet <n>\nan animal kept\n"},
        {"easter", "Easter <pn>\na feast\n"},
        {"east", "east <n>\na direction\n"},
        {"northerner", "Northerner <n>\none from the North\n"},
        {"northern", "northern <adj>\nof the north\n"},
        {"pretender", "Pretender <pn>\na claimant\n"},
        {"pretend", "pretend <v>\nto feign\n"},
        {"fed", "Fed <pn>\nthe central bank\n"},
        {"feed", "feed <v>\nto give food\n"},
        {"eat", "eat <v>\nto take food\n"},
    };
    stardict_test::writeDictd(sources / "dictd", entries);
    // verb.exc holds real irregular forms; each adj.exc line gives a word as its own base, which
    // must not turn the all-capitals queries away from the names.
    stardict_test::writeWordNet(sources / "wordnet",
                                {{"verb.exc", "ate eat\nfed feed\n"},
                                 {"adj.exc", "easter easter\nnortherner northerner\npeter peter\n"
                                             "pretender pretender\n"}});
    // The output goes under the local dictionary folder, so chooseImported can open it by name.
    const fs::path folder = LocalDictHelper::applicationLocalDictionaryPath() / name;
    fs::create_directories(folder);
    auto built =
        dictgen::buildBuiltinDictionary({.dictdIndex = sources / "dictd" / "t.index",
                                         .dictdDict = sources / "dictd" / "t.dict.dz",
                                         .templ = fs::path(VANTLE_GENERATED_RESOURCES) / "SDIdxDB.sqlite",
                                         .wordNet = sources / "wordnet",
                                         .name = name,
                                         .outDir = folder});
    // On failure the message describes the generator's error.
    ASSERT_TRUE(built.has_value()) << built.error().describe();
    chooseImported("Generated dictionary", name);
    // "fed" reaches "feed" through the exception list, while "Fed" keeps the name.
    lookUpAll({
        {"China's", "China"},
        {"China\xe2\x80\x99s", "China"},
        {"Congress'", "Congress"},
        {"Apple's", "Apple"},
        {"china's", "china"},
        {"Apples", "apple"},
        {"Doctors", "doctor"},
        {"PETER", "Peter"},
        {"EASTER", "Easter"},
        {"NORTHERNER", "Northerner"},
        {"PRETENDER", "Pretender"},
        {"fed", "feed"},
        {"Fed", "Fed"},
        {"ate", "eat"},
    });
}

TEST_F(LocalLookupTest, TheChoiceDecidesWhichDictionaryIsUsed) {
    useTestDictionary();
    EXPECT_EQ(m_helper->getDefinitionByWord("cat", 0).definition,
              "a small animal<br />kept<br />at home<br />by people");

    // "0" picks index 0 of the stored list, where the built-in dictionary sits after
    // useTestDictionary.
    defaults().setString(kLocalDictKey, "0");
    EXPECT_NE(m_helper->getDefinitionByWord("cat", 0).definition->find(kCat), std::string::npos);

    // Built in is told by name: the shipped dictionary behind an imported one still opens from the
    // resources, and the imported one in front of it from its folder.
    storeLists(kLocalDictKey, {"Test dictionary", "FreeDict"}, {kTestDict, kBuiltinName});
    defaults().setString(kLocalDictKey, "1");
    EXPECT_NE(m_helper->getDefinitionByWord("cat", 0).definition->find(kCat), std::string::npos);
    defaults().setString(kLocalDictKey, "0");
    EXPECT_EQ(m_helper->getDefinitionByWord("cat", 0).definition,
              "a small animal<br />kept<br />at home<br />by people");
    // Both entries exist, so neither choice is removed or alerted.
    EXPECT_TRUE(m_alerts.empty());

    // No usable choice: nothing open, the word alone.
    defaults().setString(kLocalDictKey, "7");
    EXPECT_EQ(m_helper->getDefinitionByWord("cat", 0), onlyWord("cat"));
    EXPECT_FALSE(m_helper->isDictionaryOpened());
    // openDictionary reports failure for the same reason the lookup found nothing.
    EXPECT_FALSE(m_helper->openDictionary());
    defaults().setString(kLocalDictKey, "0");
    EXPECT_TRUE(m_helper->openDictionary());
    m_helper->closeDictionary();
    EXPECT_FALSE(m_helper->isDictionaryOpened());
}

TEST_F(LocalLookupTest, DictionaryFolders) {
    useTestDictionary();
    // An imported dictionary resolves to its folder under applicationLocalDictionaryPath().
    EXPECT_EQ(m_helper->checkIfDictionaryExist(kTestDict, false, 1),
              LocalDictHelper::applicationLocalDictionaryPath() / kTestDict);
    const auto builtIn = m_helper->checkIfDictionaryExist(kBuiltinName, true, 0);
    ASSERT_TRUE(builtIn.has_value());
    // A built-in name resolves to a folder that holds the name's .ifo file.
    EXPECT_TRUE(fs::exists(*builtIn / (std::string(kBuiltinName) + ".ifo")));
    EXPECT_EQ(m_helper->checkIfDictionaryExist("NoSuchBuiltIn", true, 0), std::nullopt);
    runUntilIdle();
    // The unknown built-in name gave nullopt, yet after the main loop no removal alert appears.
    EXPECT_TRUE(m_alerts.empty()) << "a built-in dictionary is never removed";
    EXPECT_EQ(LocalDictHelper::applicationLocalDictionaryPath(),
              fnd::AppHome::applicationSupport() / "ZqSDics");
}

TEST_F(LocalLookupTest, QueuedLookupsDeliverOnlyTheLatestResult) {
    useTestDictionary();
    std::vector<std::string> delivered;
    std::vector<std::thread::id> threads;
    bool done = false;
    // Each callback records its tag and the thread it ran on, then sets done to end the wait.
    auto record = [&](const char* tag) {
        return [&, tag](const StarDictResult& r) {
            delivered.push_back(std::string(tag) + ":" + r.foundWord.value_or("-"));
            threads.push_back(std::this_thread::get_id());
            done = true;
        };
    };
    // Each request returns an increasing token; the later request overtakes the earlier one.
    const auto first = m_helper->requestDefinitionByWord("cats", 1, {}, record("first"));
    const auto second = m_helper->requestDefinitionByWord("dog", 1, {}, record("second"));
    EXPECT_LT(first, second);
    // Pumps the main loop, where results are delivered, and yields so the lookup can run on its
    // own thread.
    while (!done) {
        runUntilIdle();
        std::this_thread::yield();
    }
    // One more pass of the main loop shows that a late delivery of the first result never arrives.
    runUntilIdle();
    EXPECT_EQ(delivered, (std::vector<std::string>{"second:dog"}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>{m_mainThread}));
    // The overtaken lookup still ran: copied and counted.
    ASSERT_NE(word("cat"), nullptr);
    // The last pasteboard write was the second request's "dog".
    EXPECT_EQ(ui::Pasteboard::general().string(), "dog");

    // A lone request is delivered.
    done = false;
    m_helper->requestDefinitionByWord("cat", 0, {}, record("third"));
    while (!done) {
        runUntilIdle();
        std::this_thread::yield();
    }
    EXPECT_EQ(delivered.back(), "third:cat");
}

TEST_F(LocalLookupTest, LookupsFromManyThreadsShareOneDictionary) {
    useTestDictionary();
    // 4 threads times 10 lookups gives 40, half asking "cat" and half "cats", all of which should
    // find "cat".
    constexpr int kThreads = 4, kLookups = 10;
    std::atomic<int> found{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kLookups; ++i)
                if (m_helper->getDefinitionByWord(i % 2 ? "cats" : "cat", 1).foundWord == "cat") ++found;
        });
    for (auto& w : workers)
        w.join();
    runUntilIdle();
    EXPECT_EQ(found.load(), kThreads * kLookups);
    ASSERT_NE(word("cat"), nullptr);
    // All 40 count-ups reached the single row, so none was lost to another thread.
    EXPECT_EQ(word("cat")->count(), kThreads * kLookups);
    // Which thread copied last is not fixed, so only the presence of a string is checked.
    EXPECT_EQ(ui::Pasteboard::general().string().has_value(), true);
}

TEST_F(LocalLookupTest, OneSharedHelper) {
    // Every call returns the same instance.
    EXPECT_EQ(&LocalDictHelper::sharedHelper(), &LocalDictHelper::sharedHelper());
}

} // namespace
