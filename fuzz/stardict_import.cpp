// A whole dictionary taken in by the loader: the input is split into ".ifo", ".idx", ".dict" and a
// list of words to ask (one a line), written into a folder of their own and opened the way an
// imported dictionary is opened (its index database made from the template, the index imported),
// then looked up. What must hold:
// - a refused dictionary leaves no index database behind;
// - an accepted one agrees with its header (index size and record count), and every record it
//   kept ends inside ".dict";
// - every head word the index lists is found by an exact look-up, at the place its first record
//   gives;
// - every row any look-up answers belongs to a record of the index, and a definition read is the
//   ".dict" bytes at that place (none when the place lies outside the file or is not UTF-8).
#include "fuzz/FuzzTarget.h"

#include "Classes/Utils/DB/IdxRecordReader.h"
#include "Classes/Utils/DB/StarDict.h"

#include "Platform/Foundation/Text.h"

#include <map>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "fuzzdict";

// The template the index database of every imported dictionary starts from, in a resources folder.
const fs::path& resources() {
    static const fs::path folder = [] {
        const fs::path dir = vantle_fuzz::scratchFolder() / "resources";
        std::error_code ec;
        fs::create_directories(dir, ec);
        fs::copy_file(fs::path(VANTLE_GENERATED_RESOURCES) / "SDIdxDB.sqlite", dir / "SDIdxDB.sqlite",
                      fs::copy_options::overwrite_existing, ec);
        FUZZ_CHECK(!ec, "the index database template is missing: build the dictionary resources first");
        return dir;
    }();
    return folder;
}

struct IndexRecord {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// The head words the loader keeps, each with its first record (later ones with the same word are
// refused as duplicates), read from the ".idx" bytes independently of the import.
std::map<std::string, IndexRecord> listedWords(const fs::path& idx, std::uint64_t& records) {
    std::map<std::string, IndexRecord> words;
    records = 0;
    auto file = SDFile::openForReading(idx);
    FUZZ_CHECK(file.has_value(), "cannot open the index");
    IdxRecordReader reader(*file);
    IdxRecordReader::Record record;
    while (reader.next(record) == IdxRecordReader::Outcome::Record) {
        ++records;
        if (record.wordTooLong || record.word.empty() || !fnd::isValidUtf8(record.word)) continue;
        words.emplace(record.word, IndexRecord{record.offset, record.size});
    }
    return words;
}

std::string describe(const std::string& word, const DictPositionInfo& row) {
    return "'" + word + "' -> '" + row.word + "' at " + std::to_string(row.offset) + "+" +
           std::to_string(row.length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 4);
    const std::string& dictBytes = parts[2];
    const fs::path folder = vantle_fuzz::scratchFolder() / "dictionary";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return 0;
    for (const auto& [type, bytes] :
         {std::pair{"ifo", parts[0]}, std::pair{"idx", parts[1]}, std::pair{"dict", parts[2]}})
        if (!vantle_fuzz::writeScratch(folder / (std::string(kName) + "." + type), bytes)) return 0;

    StarDict dictionary{fnd::Bundle(resources())};
    const auto opened = dictionary.openDictionaryByName(kName, false, folder);
    const fs::path database = folder / (std::string(kName) + ".sqlite");
    if (!opened) {
        const long code = opened.error().code;
        const bool duringImport = code == long(StarDictErrorCode::IndexMismatch) ||
                                  code == long(StarDictErrorCode::EmptyIndex) ||
                                  code == long(StarDictErrorCode::ImportFailed) ||
                                  code == long(StarDictErrorCode::DictionaryTooShort);
        if (!duringImport) {
            FUZZ_CHECK(!fs::exists(database, ec),
                       "a dictionary refused before its import left an index database: " +
                           opened.error().describe());
            return 0;
        }
        // The database of an import that failed lists no dictionary: what it holds is cleared by
        // the next open, which refuses the same files the same way.
        StarDict again{fnd::Bundle(resources())};
        const auto reopened = again.openDictionaryByName(kName, false, folder);
        FUZZ_CHECK(!reopened && reopened.error().code == code,
                   "a second open ended otherwise: " +
                       (reopened ? std::string("opened") : reopened.error().describe()));
        return 0;
    }

    std::uint64_t records = 0;
    const auto words = listedWords(folder / (std::string(kName) + ".idx"), records);
    const InfoFile& info = dictionary.infoFile();
    FUZZ_CHECK(info.iDXFileSize == parts[1].size(), "imported an index of another size than its header says");
    FUZZ_CHECK(info.wordCount == records, "imported an index with another count than its header says");
    for (const auto& [word, record] : words)
        FUZZ_CHECK(record.offset + record.length <= dictBytes.size(),
                   "imported an index pointing past the end of its definitions: '" + word + "'");

    // A row answered for any question is a record of the index, and its definition is the bytes there.
    auto checkRows = [&](const std::string& asked, SelectType type) {
        auto rows = dictionary.lookUpWord(asked, type);
        FUZZ_CHECK(rows.has_value(), "a look-up failed on an open dictionary: " + rows.error().describe());
        for (const auto& row : *rows) {
            const auto listed = words.find(row.word);
            FUZZ_CHECK(listed != words.end(), "a row the index does not list: " + describe(asked, row));
            FUZZ_CHECK(listed->second.offset == row.offset && listed->second.length == row.length,
                       "a row at another place than its record: " + describe(asked, row));
            const auto definition = dictionary.getDefinitionFromDictionaryFile(row.offset, row.length);
            const bool inside = row.offset <= dictBytes.size() && row.length <= dictBytes.size() - row.offset;
            if (definition) {
                FUZZ_CHECK(inside && *definition == dictBytes.substr(row.offset, row.length),
                           "a definition that is not the bytes at its place: " + describe(asked, row));
                FUZZ_CHECK(fnd::isValidUtf8(*definition),
                           "a definition that is not UTF-8: " + describe(asked, row));
            } else {
                FUZZ_CHECK(!inside || !fnd::isValidUtf8(dictBytes.substr(row.offset, row.length)),
                           "a readable definition was not read: " + describe(asked, row));
            }
        }
        return *rows;
    };

    std::size_t asked = 0;
    for (const auto& [word, record] : words) {
        if (++asked > 64) break; // enough to see the import; a long index is the idx target's work
        if (fnd::trim(word) != word) continue; // the look-up trims what it is asked
        const auto rows = checkRows(word, SelectType::ExactCase);
        FUZZ_CHECK(!rows.empty() && rows.front().word == word, "a listed word is not found: '" + word + "'");
        checkRows(word, SelectType::Equal);
    }
    std::string_view questions = parts[3];
    for (std::size_t n = 0; n < 16 && !questions.empty(); ++n) {
        const auto end = questions.find('\n');
        const std::string question(questions.substr(0, end));
        questions.remove_prefix(end == std::string_view::npos ? questions.size() : end + 1);
        for (auto type : {SelectType::Equal, SelectType::ExactCase, SelectType::BeginsWith,
                          SelectType::EndsWith, SelectType::Contains})
            checkRows(question, type);
        auto found = dictionary.getDefinitionByWord(question);
        FUZZ_CHECK(found.has_value(), "a definition look-up failed on an open dictionary");
        if (*found) FUZZ_CHECK(!(*found)->empty(), "found, but with no definition: " + question);
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    auto ifo = [](std::size_t words, std::size_t idxSize) {
        return "StarDict's dict ifo file\nversion=2.4.2\nbookname=Seed\nwordcount=" + std::to_string(words) +
               "\nidxfilesize=" + std::to_string(idxSize) + "\nsametypesequence=m\n";
    };
    const std::string dict = "a round fruitprinted pagesto runnoch einmal";
    const std::string idx = idxRecord("apple", 0, 13) + idxRecord("book", 13, 13) + idxRecord("run", 26, 6) +
                            idxRecord("École", 32, 11) + idxRecord("run", 0, 5);
    const std::string past = idxRecord("apple", 0, 13) + idxRecord("zebra", 40, 99);
    return {
        joinParts({ifo(5, idx.size()), idx, dict, "Apple\nbooks\nrunning\nÉCOLE\nb\n%\n"}),
        joinParts({ifo(2, past.size()), past, dict, "zebra\n"}),
        joinParts({ifo(5, idx.size() + 1), idx, dict, "apple\n"}), // disagrees with its header
        joinParts({ifo(5, idx.size()), idx.substr(0, idx.size() - 3), dict, ""}),
    };
}
