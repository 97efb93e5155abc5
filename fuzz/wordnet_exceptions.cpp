// WordNet's exception lists made into the built-in dictionary's special words (the noun, verb,
// adjective and adverb lists and the dictionary's head words, one a line, as five parts of the
// input): every form is a line's first field, none is a head word written the same way, none leads
// to itself, every base is a head word under its folded key, and a form of the adverb list alone
// reaches no other head word through a regular rule.
#include "fuzz/FuzzTarget.h"

#include "Classes/Utils/DB/StarDict.h"
#include "Classes/Utils/DB/WordKey.h"
#include "Platform/Foundation/Text.h"
#include "tools/dictgen/BuiltinDictionary.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

// The first fields of a list's lines, as the table writes them ("_" for a space).
std::set<std::string> formsOf(std::string_view list) {
    std::set<std::string> forms;
    for (const std::string& line : fnd::split(list, "\n")) {
        for (std::string field : fnd::split(line, " "))
            if (!field.empty()) {
                std::replace(field.begin(), field.end(), '_', ' ');
                forms.insert(std::move(field));
                break;
            }
    }
    return forms;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 5);
    const auto folder = vantle_fuzz::scratchFolder() / "wordnet";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::array<const char*, 4> lists = {"noun.exc", "verb.exc", "adj.exc", "adv.exc"};
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (!vantle_fuzz::writeScratch(folder / lists[i], parts[i])) return 0;
    std::vector<std::string> headWords;
    for (const std::string& word : fnd::split(parts[4], "\n"))
        if (!word.empty() && fnd::isValidUtf8(word)) headWords.push_back(word);

    auto table = dictgen::specialWordsFromWordNet(folder, headWords);
    FUZZ_CHECK(table.has_value(), table.error().describe());

    const std::set<std::string> written(headWords.begin(), headWords.end());
    std::set<std::string> keys;
    for (const auto& word : headWords)
        keys.insert(foldedWordKey(word));
    std::set<std::string> earlierLists;
    for (std::size_t i = 0; i + 1 < lists.size(); ++i)
        earlierLists.merge(formsOf(parts[i]));
    const std::set<std::string> adverbs = formsOf(parts[3]);
    const StarDict rules;

    for (const auto& [form, base] : *table) {
        FUZZ_CHECK(earlierLists.contains(form) || adverbs.contains(form), form);
        FUZZ_CHECK(!written.contains(form), form + " hides a head word");
        FUZZ_CHECK(foldedWordKey(form) != foldedWordKey(base), form + " leads to itself");
        FUZZ_CHECK(keys.contains(foldedWordKey(base)), form + " -> " + base + " leads nowhere");
        if (earlierLists.contains(form)) continue;
        for (std::size_t rule = 0; rule < rules.convRules().size(); ++rule) {
            const auto converted = rules.convertedByRule(rule, form);
            if (!converted || !written.contains(*converted)) continue;
            FUZZ_CHECK(foldedWordKey(*converted) == foldedWordKey(base),
                       form + " -> " + base + " hides the regular " + *converted);
            break;
        }
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
