#include "tools/dictgen/BuiltinDictionary.h"

#include "tools/dictgen/DictdConverter.h"

#include "Classes/Utils/DB/StarDict.h"
#include "Classes/Utils/DB/WordKey.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Store/SQLite.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace fs = std::filesystem;

namespace dictgen {

namespace {

constexpr const char* kErrorDomain = "DictgenErrorDomain";

fnd::Error buildError(std::string text) {
    return fnd::Error(kErrorDomain, 1, std::move(text));
}

// Rewrites the freshly imported database compactly; the built-in copy is only ever read.
fnd::Status vacuum(const fs::path& path) {
    store::OpenOptions options;
    options.create = false;
    auto db = store::Database::open(path.string(), options);
    if (!db) return fnd::fail(db.error());
    return db->exec("ANALYZE; VACUUM;");
}

} // namespace

fnd::Result<std::vector<std::string>> readIdxWords(const fs::path& idx) {
    auto bytes = fnd::readFile(idx);
    if (!bytes) return fnd::fail(bytes.error());
    std::vector<std::string> words;
    for (std::size_t pos = 0; pos < bytes->size();) {
        const std::size_t nul = bytes->find('\0', pos);
        if (nul == std::string::npos || nul + 9 > bytes->size())
            return fnd::fail(buildError(idx.string() + " ends inside a record"));
        words.push_back(bytes->substr(pos, nul - pos));
        pos = nul + 9;
    }
    return words;
}

fnd::Result<std::map<std::string, std::string>>
specialWordsFromWordNet(const fs::path& wordNet, const std::vector<std::string>& headWords) {
    std::unordered_set<std::string> keys, written;
    for (const auto& word : headWords) {
        keys.insert(foldedWordKey(word));
        written.insert(word);
    }
    const StarDict rules; // only its de-inflection rules, tried as a lookup tries them
    // The head word the first regular rule reaches from the form, written as the rule writes it.
    auto regularMatch = [&](const std::string& form) -> std::optional<std::string> {
        for (std::size_t rule = 0; rule < rules.convRules().size(); ++rule)
            if (auto converted = rules.convertedByRule(rule, form); converted && written.contains(*converted))
                return converted;
        return std::nullopt;
    };

    std::map<std::string, std::string> table;
    for (const char* list : {"noun.exc", "verb.exc", "adj.exc", "adv.exc"}) {
        const bool adverbs = std::string_view(list) == "adv.exc";
        auto text = fnd::readFile(wordNet / list);
        if (!text)
            return fnd::fail(
                buildError("cannot read " + (wordNet / list).string() + ": " + text.error().describe()));
        for (const std::string& line : fnd::split(*text, "\n")) {
            if (!fnd::isValidUtf8(line)) continue;
            std::vector<std::string> fields;
            for (auto& field : fnd::split(line, " ")) {
                std::replace(field.begin(), field.end(), '_', ' ');
                if (!field.empty()) fields.push_back(std::move(field));
            }
            if (fields.size() < 2) continue;
            const std::string& form = fields.front();
            // A line that names the form among its own bases ("peter peter", "feed feed fee") says
            // the form is a word in its own right, not an irregular form of another: an entry would
            // send it on ("PETER" to "peter", which the "-er" rule then takes to "pet").
            const std::string formKey = foldedWordKey(form);
            if (std::any_of(fields.begin() + 1, fields.end(),
                            [&](const std::string& base) { return foldedWordKey(base) == formKey; }))
                continue;
            // Only a head word written exactly as the form hides it: "fed" still leads to "feed" in a
            // dictionary that has "Fed" (the central bank), which the lookup finds when asked so.
            if (table.contains(form) || written.contains(form)) continue;
            for (std::size_t i = 1; i < fields.size(); ++i) {
                if (!keys.contains(foldedWordKey(fields[i]))) continue;
                if (adverbs) {
                    // The adverb list's base is an adverb ("deeper" -> "deeply"); a head word a
                    // regular rule reaches from the form ("-er": "deep") is the adjective the
                    // comparative belongs to, and a base of another part of speech must not hide it.
                    const auto regular = regularMatch(form);
                    if (regular && foldedWordKey(*regular) != foldedWordKey(fields[i])) break;
                }
                table.emplace(form, fields[i]);
                break;
            }
        }
    }
    return table;
}

fnd::Result<BuildReport> buildBuiltinDictionary(const BuildInputs& in) {
    for (const fs::path& input : {in.dictdIndex, in.dictdDict}) {
        if (!fnd::fileExists(input))
            return fnd::fail(buildError(input.string() +
                                        " is missing: install the Debian package dict-freedict-eng-jpn "
                                        "(scripts/setup.sh does)"));
    }
    const fs::path staging = in.outDir / (".dictgen-" + in.name);
    const fs::path stagingResources = staging / "resources";
    const fs::path stagingDict = staging / "dictionary";
    if (auto st = fnd::removeItem(staging); !st) return fnd::fail(st.error());
    if (auto st = fnd::createDirectories(stagingResources); !st) return fnd::fail(st.error());
    if (auto st = fnd::createDirectories(stagingDict); !st) return fnd::fail(st.error());

    auto converted = convertDictd(in.dictdIndex, in.dictdDict, in.name, stagingDict);
    if (!converted) return fnd::fail(buildError("conversion failed: " + converted.error().describe()));

    auto words = readIdxWords(stagingDict / (in.name + ".idx"));
    if (!words) return fnd::fail(words.error());
    auto special = specialWordsFromWordNet(in.wordNet, *words);
    if (!special) return fnd::fail(special.error());
    fnd::Dictionary plist;
    for (const auto& [form, base] : *special)
        plist[form] = fnd::Value(base);
    if (auto st = fnd::writePropertyList(stagingDict / (in.name + ".plist"), fnd::Value(plist)); !st)
        return fnd::fail(st.error());

    // The index database starts as a fresh copy of the empty template, so the import always runs:
    // the resource lookup must never find a database of an earlier build and keep its offsets.
    std::error_code ec;
    for (const fs::path& target :
         {stagingResources / "SDIdxDB.sqlite", stagingDict / (in.name + ".sqlite")}) {
        fs::copy_file(in.templ, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fnd::fail(buildError("cannot copy " + in.templ.string() + ": " + ec.message()));
    }
    {
        // The import the application runs for an imported dictionary, here done once at build time.
        StarDict importer{fnd::Bundle(stagingResources)};
        if (auto st = importer.openDictionaryByName(in.name, false, stagingDict); !st)
            return fnd::fail(buildError("import failed: " + st.error().describe()));
        auto rows = importer.databaseHelper()->dictList().allInfo(in.name);
        if (!rows || !*rows || (*rows)->wordCount != static_cast<std::int32_t>(converted->wordCount))
            return fnd::fail(buildError("import did not register " + in.name));
        auto count = importer.databaseHelper()->database().prepare("SELECT COUNT(*) FROM ZDICTINDEX");
        if (!count || !count->step().value_or(false) ||
            count->columnInt64(0) != static_cast<std::int64_t>(converted->wordCount))
            return fnd::fail(buildError("the import of " + in.name + " did not index every head word"));
    }
    if (auto st = vacuum(stagingDict / (in.name + ".sqlite")); !st) return fnd::fail(st.error());

    for (const char* ext : {"dict", "idx", "ifo", "plist", "sqlite"}) {
        const std::string file = in.name + "." + ext;
        fs::rename(stagingDict / file, in.outDir / file, ec);
        if (ec)
            return fnd::fail(
                buildError("cannot move " + file + " into " + in.outDir.string() + ": " + ec.message()));
    }
    fnd::logIfFailed("removing the dictionary's staging folder", fnd::removeItem(staging));

    // Opened the way the application opens it: a built-in, read-only dictionary.
    StarDict check{fnd::Bundle(in.outDir)};
    if (auto st = check.openDictionaryByName(in.name); !st)
        return fnd::fail(buildError("check open failed: " + st.error().describe()));
    auto found = check.getDefinitionByWord(converted->firstWord);
    if (!found || !*found || !(**found).front().definition)
        return fnd::fail(buildError("check lookup of \"" + converted->firstWord + "\" found no definition"));

    BuildReport report;
    report.wordCount = converted->wordCount;
    report.entriesRead = converted->entriesRead;
    report.entriesSkipped = converted->entriesSkipped;
    report.specialWords = special->size();
    report.idxFileSize = converted->idxFileSize;
    return report;
}

} // namespace dictgen
