// Builds the built-in dictionary's resources from their Debian sources: the StarDict files converted
// from dictd, the index database filled by the application's own import, and the table of special
// words (irregular forms -> the word to look up) from WordNet's exception lists. Build-time tool
// code; single-threaded.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dictgen {

struct BuildInputs {
    std::filesystem::path dictdIndex; // dictd ".index"
    std::filesystem::path dictdDict;  // dictd ".dict.dz"
    std::filesystem::path templ;      // the empty index database "SDIdxDB.sqlite"
    std::filesystem::path wordNet;    // folder of WordNet's "noun.exc", "verb.exc", "adj.exc", "adv.exc"
    std::string name;                 // the dictionary name
    std::filesystem::path outDir;     // receives "<name>.{ifo,idx,dict,sqlite,plist}"
};

struct BuildReport {
    std::size_t wordCount = 0;
    std::size_t entriesRead = 0;
    std::size_t entriesSkipped = 0;
    std::size_t specialWords = 0;
    std::uint64_t idxFileSize = 0;
};

// Everything is made in a staging folder and moved into outDir only once complete and checked by
// opening it the way the application opens a built-in dictionary. The index database always starts
// from the empty template: resources of an earlier build are never reused.
fnd::Result<BuildReport> buildBuiltinDictionary(const BuildInputs& inputs);

// WordNet's exception lists in the order noun, verb, adjective, adverb: each line is a form and its
// base forms ("better good well"), "_" standing for a space. A form maps to its first base that
// `headWords` has (compared by folded key); forms that are head words themselves, written in the
// same case, are left out, so the table never hides an entry of the dictionary ("fed" stays beside
// "Fed"); so is a line that gives the form as its own base ("peter peter"), which is no irregular
// form. The first list that maps a form wins. The noun, verb and adjective lists give the base
// of the word class the form itself belongs to (a plural's noun, a tense's verb, a comparative's
// adjective), so they come before the regular rules; the adverb list gives an adverb for a
// comparative that is first an adjective's ("deeper" -> "deeply"), so its entry is left out where
// a regular rule reaches another head word written as the rule writes it ("deep").
fnd::Result<std::map<std::string, std::string>>
specialWordsFromWordNet(const std::filesystem::path& wordNet, const std::vector<std::string>& headWords);

// The head words of a StarDict ".idx", in file order.
fnd::Result<std::vector<std::string>> readIdxWords(const std::filesystem::path& idx);

} // namespace dictgen
