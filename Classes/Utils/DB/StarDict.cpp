#include "Classes/Utils/DB/StarDict.h"

#include "Classes/Utils/DB/IdxRecordReader.h"
#include "Classes/Utils/DB/SDLog.h"
#include "Classes/Utils/DB/WordKey.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"

#include "Platform/Store/SQLite.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// English endings, tried in this order on a word the index does not have. Each rule starts again
// from the word as asked (rules do not chain); the first one whose result is in the index wins.
// A rule rewrites only the end of the text (the last word of a phrase) and only once: an ending
// met inside a word ("were", "highest") or an earlier word ("first floors") is left alone.
const std::pair<const char*, const char*> kConvRules[] = {
    {R"((\w+)s)", "$1"},    {R"((\w+)ed)", "$1e"},  {R"((\w+)ed)", "$1"},   {R"((\w+)es)", "$1e"},
    {R"((\w+)es)", "$1"},   {R"((\w+)ing)", "$1"},  {R"((\w+)ing)", "$1e"}, {R"((\w+)ies)", "$1y"},
    {R"((\w+)ied)", "$1y"}, {R"((\w+)'s)", "$1"},   {R"((\w+)er)", "$1"},   {R"((\w+)S)", "$1"},
    {R"((\w+)ED)", "$1E"},  {R"((\w+)ED)", "$1"},   {R"((\w+)ES)", "$1E"},  {R"((\w+)ES)", "$1"},
    {R"((\w+)ING)", "$1"},  {R"((\w+)ING)", "$1E"}, {R"((\w+)IES)", "$1Y"}, {R"((\w+)IED)", "$1Y"},
    {R"((\w+)'S)", "$1"},   {R"((\w+)ER)", "$1"},
};

// ".ifo" files are a few lines; anything far larger is not one.
constexpr std::size_t kMaxInfoFileSize = 1024 * 1024;

fnd::Error starDictError(StarDictErrorCode code, std::string text) {
    return fnd::Error(kStarDictErrorDomain, static_cast<long>(code), std::move(text));
}

// The name becomes file names: it must stay a single path component, with room for the suffixes
// of the loader's own files.
bool isUsableName(const std::string& name) {
    return !name.empty() && name.size() <= StarDict::kMaxNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The space ran out under SQLite or under a file write.
bool isDiskFull(const fnd::Error& e) {
    constexpr long kSQLiteFull = 13;
    return (e.domain == store::kSQLiteErrorDomain && e.code == kSQLiteFull) ||
           (e.domain == fnd::kPosixErrorDomain && e.code == ENOSPC) ||
           (e.domain == kStarDictErrorDomain && e.code == static_cast<long>(StarDictErrorCode::DiskFull));
}

// The ".idx" beside a dictionary as it is now: size and modification time, or -1 when missing.
std::pair<std::int64_t, std::int64_t> indexFileNow(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {-1, -1};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

StarDict::StarDict() {
    for (const auto& [pattern, templ] : kConvRules) {
        m_convRuleTexts.emplace_back(pattern, templ);
        auto re = fnd::Regex::make(std::string(pattern) + "$");
        if (!re) sdLog("rule %@ does not compile: %@", {pattern, re.error().describe()});
        const std::string_view text = pattern;
        m_convRules.push_back({re ? std::optional<fnd::Regex>(std::move(*re)) : std::nullopt, templ,
                               std::string(text.substr(text.find(')') + 1))});
    }
}

StarDict::StarDict(fnd::Bundle resources) : StarDict() {
    m_resources = std::move(resources);
}

StarDict::~StarDict() {
    closeOpenedDictionary();
}

const fnd::Bundle& StarDict::resources() const {
    return m_resources ? *m_resources : fnd::Bundle::mainBundle();
}

void StarDict::post(std::function<void(StarDictDelegate&)> event) const {
    // Without a listener the run loop is not touched at all (the build-time import has none).
    if (m_delegate.expired()) return;
    std::weak_ptr<StarDictDelegate> weak = m_delegate;
    fnd::RunLoop::main().post([weak, event = std::move(event)] {
        if (auto delegate = weak.lock()) event(*delegate);
    });
}

fnd::Status StarDict::openDictionaryByName(const std::string& name, bool inBundle, const fs::path& folder) {
    if (m_opened && m_name == name) return {};
    closeOpenedDictionary();
    if (!isUsableName(name))
        return fnd::fail(starDictError(StarDictErrorCode::InvalidName, "not a dictionary name: " + name));

    const fs::path databasePath = folder / (name + ".sqlite");
    bool createdDatabase = false; // by this open: removed again when the open is refused
    auto opened = [&]() -> fnd::Status {
        auto fileOf = [&](const char* type) -> fs::path {
            if (!inBundle) return folder / (name + "." + type);
            return resources()
                .pathForResource(name, type)
                .value_or(resources().resourcePath() / (name + "." + type));
        };
        m_dictFileName = fileOf("dict");
        m_infoFileName = fileOf("ifo");
        m_indexFileName = fileOf("idx");
        sdLog("dicPath:%@\n infoName:%@\n indexName:%@",
              {m_dictFileName.string(), m_infoFileName.string(), m_indexFileName.string()});

        // The files and the header first: a dictionary refused here leaves nothing behind.
        auto dictFile = SDFile::openForReading(m_dictFileName);
        auto infoFile = SDFile::openForReading(m_infoFileName);
        if (!dictFile || !infoFile) {
            const auto& e = !dictFile ? dictFile.error() : infoFile.error();
            return fnd::fail(starDictError(StarDictErrorCode::FileMissing, e.describe()));
        }
        m_dictFile = std::move(*dictFile);
        m_infoFile = std::move(*infoFile);
        if (auto st = loadInformationFile(); !st) return st;

        auto openIndexFile = [&]() -> fnd::Status {
            if (m_indexFile.isOpen()) return {};
            auto indexFile = SDFile::openForReading(m_indexFileName);
            if (!indexFile)
                return fnd::fail(starDictError(StarDictErrorCode::FileMissing, indexFile.error().describe()));
            m_indexFile = std::move(*indexFile);
            return {};
        };

        std::error_code ec;
        const bool existed = fs::exists(databasePath, ec);
        createdDatabase = !inBundle && !ec && !existed;
        // The index can be made again from ".idx"; without it the old database stays as it is.
        auto rebuild = [&](const std::string& why) -> fnd::Status {
            if (auto st = openIndexFile(); !st)
                return fnd::fail(starDictError(StarDictErrorCode::DatabaseUnavailable,
                                               why + ", and there is no index file to rebuild it from"));
            sdLog("rebuilding the index database of %@: %@", {name, why});
            m_db.reset();
            if (auto st = DatabaseHelper::removeDatabase(name, folder); !st)
                return fnd::fail(
                    starDictError(StarDictErrorCode::DatabaseUnavailable, st.error().describe()));
            createdDatabase = true;
            auto db = DatabaseHelper::open(name, inBundle, folder, resources());
            if (!db) return fnd::fail(db.error());
            m_db = std::move(*db);
            return {};
        };
        auto db = DatabaseHelper::open(name, inBundle, folder, resources());
        if (!db && db.error().domain == kStarDictErrorDomain &&
            db.error().code == static_cast<long>(StarDictErrorCode::DatabaseDamaged)) {
            if (auto st = rebuild(db.error().describe()); !st) return st;
        } else if (!db) {
            return fnd::fail(db.error());
        } else {
            m_db = std::move(*db);
        }

        auto dictId = getDictId(name);
        if (!dictId) return fnd::fail(dictId.error());
        if (*dictId > 0 && !inBundle) {
            auto sources = checkSourceFiles(*dictId);
            if (!sources) return fnd::fail(sources.error());
            if (!*sources) {
                if (auto st = rebuild("its definitions or index file changed since it was built"); !st)
                    return st;
                dictId = getDictId(name);
                if (!dictId) return fnd::fail(dictId.error());
            }
        }
        const bool needsImport = *dictId <= 0;
        if (needsImport) {
            if (auto st = openIndexFile(); !st) return st;
            if (auto st = checkIndexFileSize(); !st) return st;
        } else {
            m_indexFile.close(); // only an import reads the index file
        }

        m_name = name;
        loadSpecialRules(inBundle ? resources().pathForResource(name, "plist").value_or(fs::path())
                                  : folder / (name + ".plist"));

        if (needsImport) {
            createdDatabase = false; // from here on an abandoned import's rows are the next import's to clear
            if (auto st = importIndexFile(); !st) return st;
            m_indexFile.close();
        }
        m_opened = true;
        return {};
    }();

    if (!opened && createdDatabase) {
        m_db.reset();
        fnd::logIfFailed("removing the index of a dictionary that did not open",
                         DatabaseHelper::removeDatabase(name, folder));
    }
    if (!opened) closeOpenedDictionary();
    return opened;
}

void StarDict::loadSpecialRules(const fs::path& plist) {
    if (plist.empty()) return;
    std::error_code ec;
    if (!fs::is_regular_file(plist, ec)) return;
    auto value = fnd::readPropertyList(plist);
    if (!value) {
        sdLog("special words not read: %@", {value.error().describe()});
        return;
    }
    const fnd::Dictionary* entries = value->dictionary();
    if (!entries) return;
    std::map<std::string, std::string> rules;
    for (const auto& [key, target] : *entries)
        if (const std::string* text = target.string()) rules.emplace(key, *text);
    addSpecialRules(rules);
}

void StarDict::closeOpenedDictionary() {
    m_dictFile.close();
    m_infoFile.close();
    m_indexFile.close();
    m_dictFileName.clear();
    m_infoFileName.clear();
    m_indexFileName.clear();
    m_specialRules.reset();
    m_info = InfoFile();
    m_db.reset();
    m_dictId = -1;
    m_name.reset();
    m_opened = false;
}

void StarDict::addSpecialRules(const std::map<std::string, std::string>& rules) {
    if (!m_specialRules) m_specialRules.emplace();
    for (const auto& [word, target] : rules)
        (*m_specialRules)[word] = target;
}

fnd::Result<std::int32_t> StarDict::getDictId(const std::string& name) {
    if (!m_db) return fnd::fail(starDictError(StarDictErrorCode::NotOpen, "no index database"));
    auto dictId = m_db->dictList().getDictId(name);
    if (!dictId) return dictId;
    m_dictId = *dictId;
    return dictId;
}

fnd::Status StarDict::loadInformationFile() {
    if (!m_infoFile.isOpen())
        return fnd::fail(starDictError(StarDictErrorCode::FileMissing, "no information file"));
    auto bytes = m_infoFile.readAll(kMaxInfoFileSize);
    if (!bytes) return fnd::fail(starDictError(StarDictErrorCode::InvalidInfoFile, bytes.error().describe()));
    auto info = InfoFile::parse(*bytes);
    if (!info) return fnd::fail(info.error());
    if (auto st = info->check(); !st) return st;
    m_info = std::move(*info);
    return {};
}

fnd::Result<bool> StarDict::checkSourceFiles(std::int32_t dictId) {
    const auto [idxSize, idxModified] = indexFileNow(m_indexFileName);
    const SourceStamp now{static_cast<std::int64_t>(m_dictFile.size()), m_dictFile.modifiedNanoseconds(),
                          idxSize, idxModified};
    auto recorded = m_db->dictList().sourceStamp(dictId);
    if (!recorded) {
        // A database that could not be given the table (a full disk) still serves as before.
        sdLog("the files of the index of %@ are not checked: %@",
              {m_dictFileName.string(), recorded.error().describe()});
        return true;
    }
    if (*recorded == now) return true;
    // Files replaced since the index was built: their offsets are not the index's any more.
    if (*recorded && idxSize >= 0) return false;
    // An index built elsewhere (a package's) or files without an ".idx" to rebuild from: the index
    // is kept only when every definition it points at lies inside ".dict".
    auto end = m_db->index().maxDefinitionEnd(dictId);
    if (!end) return fnd::fail(end.error());
    if (*end > m_dictFile.size()) {
        if (idxSize >= 0) return false;
        return fnd::fail(dictionaryTooShort(*end));
    }
    fnd::logIfFailed("recording the files of a dictionary's index",
                     m_db->dictList().recordSourceStamp(dictId, now));
    return true;
}

fnd::Error StarDict::dictionaryTooShort(std::uint64_t end) const {
    return starDictError(StarDictErrorCode::DictionaryTooShort,
                         "the definitions file has " + std::to_string(m_dictFile.size()) +
                             " bytes where the index points up to byte " + std::to_string(end));
}

fnd::Status StarDict::checkIndexFileSize() const {
    if (m_indexFile.size() != m_info.iDXFileSize)
        return fnd::fail(starDictError(
            StarDictErrorCode::IndexMismatch,
            "cannot import: the index file has " + std::to_string(m_indexFile.size()) +
                " bytes where its information file says " + std::to_string(m_info.iDXFileSize)));
    return {};
}

fnd::Status StarDict::failImport(StarDictErrorCode code, std::string text, bool notify) {
    if (m_db && m_db->database().inTransaction())
        fnd::logIfFailed("rolling back a failed dictionary import", m_db->database().exec("ROLLBACK;"));
    if (notify) post([](StarDictDelegate& d) { d.importDictFailed(); });
    return fnd::fail(starDictError(code, std::move(text)));
}

StarDictErrorCode StarDict::failureCode(const fnd::Error& e) {
    return isDiskFull(e) ? StarDictErrorCode::DiskFull : StarDictErrorCode::ImportFailed;
}

fnd::Status StarDict::importIndexFile() {
    m_cancelImport.store(false);
    if (!m_db || !m_indexFile.isOpen())
        return fnd::fail(starDictError(StarDictErrorCode::FileMissing, "no index file to import"));
    store::Database& db = m_db->database();

    auto newId = m_db->dictList().getNewDictId();
    if (!newId) return fnd::fail(newId.error());
    // Rows committed by an earlier, abandoned import under the same identifier go first.
    if (auto st = m_db->index().deleteWords(*newId); !st) return st;
    if (m_cancelImport.load())
        return fnd::fail(starDictError(StarDictErrorCode::ImportCancelled, "import cancelled"));

    post([](StarDictDelegate& d) { d.willStartToImportDict(); });
    ::lseek(m_indexFile.fd(), 0, SEEK_SET);
    if (auto st = db.exec("BEGIN EXCLUSIVE TRANSACTION;"); !st) return st;

    // Never more than the header's size is read: a file that keeps growing cannot hold the
    // dictionary's open for ever.
    IdxRecordReader reader(m_indexFile, IdxRecordReader::kDefaultBufferSize, m_info.iDXFileSize);
    std::uint64_t definitionsEnd = 0; // the furthest byte of ".dict" a record points at
    IdxRecordReader::Record record;
    std::uint32_t counter = 0;
    std::uint64_t records = 0; // every complete record, kept or skipped
    bool finishedReading = false;
    while (!finishedReading) {
        if (m_cancelImport.load())
            return failImport(StarDictErrorCode::ImportCancelled, "import cancelled", true);

        switch (reader.next(record)) {
        case IdxRecordReader::Outcome::End:
            finishedReading = true;
            continue;
        case IdxRecordReader::Outcome::Truncated:
            // A cut index would silently lose the words after the cut.
            return failImport(StarDictErrorCode::IndexMismatch,
                              "cannot import: the index file ends inside a record after byte " +
                                  std::to_string(reader.position()),
                              false);
        case IdxRecordReader::Outcome::ReadError:
            return failImport(StarDictErrorCode::ImportFailed, "the index file could not be read", false);
        case IdxRecordReader::Outcome::Record:
            break;
        }

        if (record.wordTooLong) {
            sdLog("skipped a record whose word is longer than %d bytes",
                  {static_cast<long long>(IdxRecordReader::kMaxWordBytes)});
        } else if (record.word.empty() || !fnd::isValidUtf8(record.word)) {
            sdLog("skipped a record whose word is empty or not UTF-8");
        } else {
            auto inserted = m_db->index().insertWord(*newId, record.word, record.offset, record.size);
            if (!inserted || *inserted == IndexDBHelper::InsertOutcome::Duplicate)
                sdLog("Error %d, %@, %d, %d", {*newId, record.word, record.offset, record.size});
            if (!inserted)
                return failImport(isDiskFull(inserted.error()) ? StarDictErrorCode::DiskFull
                                                               : StarDictErrorCode::ImportFailed,
                                  "Err " + std::to_string(inserted.error().code) + ": " +
                                      inserted.error().describe(),
                                  false);
            definitionsEnd = std::max(definitionsEnd, std::uint64_t(record.offset) + record.size);
        }

        ++records;
        if (++counter == kImportBatchSize) {
            counter = 0;
            if (auto st = db.exec("COMMIT;"); !st)
                return failImport(failureCode(st.error()), st.error().describe(), false);
            if (m_batchCommitted) m_batchCommitted(records);
            if (auto st = db.exec("BEGIN EXCLUSIVE TRANSACTION;"); !st)
                return failImport(failureCode(st.error()), st.error().describe(), false);
            if (m_info.iDXFileSize != 0) {
                const float progress =
                    std::min(1.0f, static_cast<float>(static_cast<double>(reader.position()) /
                                                      static_cast<double>(m_info.iDXFileSize)));
                post([progress](StarDictDelegate& d) { d.importPercentProgress(progress); });
            }
            sdLog("Commited");
        }
    }

    if (m_cancelImport.load())
        return failImport(StarDictErrorCode::ImportCancelled, "import cancelled", false);
    if (reader.position() == 0)
        return failImport(StarDictErrorCode::EmptyIndex, "the index file holds no complete record", false);
    // Random bytes or half an index can still parse as a few records; the header says how many.
    if (reader.position() != m_info.iDXFileSize)
        return failImport(StarDictErrorCode::IndexMismatch,
                          "cannot import: the index file has " + std::to_string(reader.position()) +
                              " bytes where its information file says " + std::to_string(m_info.iDXFileSize),
                          false);
    if (records != m_info.wordCount)
        return failImport(StarDictErrorCode::IndexMismatch,
                          "cannot import: the index file holds " + std::to_string(records) +
                              " records where its information file says " + std::to_string(m_info.wordCount),
                          false);
    // Half a definitions file would leave the later words without their definitions.
    if (definitionsEnd > m_dictFile.size()) {
        const fnd::Error e = dictionaryTooShort(definitionsEnd);
        return failImport(StarDictErrorCode::DictionaryTooShort, e.describe(), false);
    }

    if (auto st = db.exec("COMMIT;"); !st)
        return failImport(failureCode(st.error()), st.error().describe(), true);
    if (auto st = m_db->dictList().insertDict(*newId, *m_name, m_info); !st)
        return failImport(failureCode(st.error()), st.error().describe(), true);
    fnd::logIfFailed(
        "recording the files of a dictionary's index",
        m_db->dictList().recordSourceStamp(*newId, SourceStamp{static_cast<std::int64_t>(m_dictFile.size()),
                                                               m_dictFile.modifiedNanoseconds(),
                                                               static_cast<std::int64_t>(m_indexFile.size()),
                                                               m_indexFile.modifiedNanoseconds()}));

    m_dictId = *newId;
    post([](StarDictDelegate& d) { d.importPercentProgress(1.0f); });
    post([](StarDictDelegate& d) { d.importDictFinished(); });
    return {};
}

std::optional<std::string> StarDict::convertedByRule(std::size_t rule, std::string_view word) const {
    if (rule >= m_convRules.size()) return std::nullopt;
    const ConvRule& r = m_convRules[rule];
    // A match is a word character followed by the ending at the very end; checking the ending
    // first spares most words the pattern. No template rewrites an ending into itself, so an
    // unchanged text means the pattern did not match.
    if (!r.pattern || word.size() <= r.ending.size() || !word.ends_with(r.ending)) return std::nullopt;
    std::string converted = r.pattern->replaceFirst(word, r.templ);
    if (converted == word) return std::nullopt;
    return converted;
}

fnd::Result<std::vector<DictPositionInfo>> StarDict::lookUpWord(std::string_view word,
                                                                SelectType selectType) {
    sdLog("start lookUpWord");
    if (!m_db) return fnd::fail(starDictError(StarDictErrorCode::NotOpen, "no dictionary is open"));

    IndexDBHelper& index = m_db->index();
    std::string asked = fnd::trim(word);
    // The first word of a sentence that reaches the index only through a rule or a special word is
    // an ordinary word: "Apples" is the fruit, not the company its folded stem also meets.
    const bool sentenceCapital = selectType == SelectType::Equal && capitalisedOnlyAtStart(asked);
    bool special = false;
    if (m_specialRules) {
        auto hit = m_specialRules->find(asked);
        if (hit == m_specialRules->end() && selectType == SelectType::Equal) {
            hit = m_specialRules->find(fnd::toLower(asked));
            // A head word written exactly as asked ("Fed", the central bank) beats the special word
            // of its lower case ("fed" -> "feed").
            if (hit != m_specialRules->end()) {
                auto rows = index.lookUpWord(asked, m_dictId, selectType);
                if (!rows) return rows;
                if (!rows->empty() && rows->front().word == asked) return rows;
            }
        }
        if (hit != m_specialRules->end()) {
            special = hit->second != asked;
            asked = hit->second;
        }
    }
    sdLog("special word checked");

    auto inCase = [](const std::vector<DictPositionInfo>& rows, const std::string& query) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const DictPositionInfo& row) { return matchesInCase(row.word, query); });
    };
    // The all-lower-case head word of a converted form moves to the front (the rest keep their order).
    auto lowerCaseFirst = [](std::vector<DictPositionInfo>& rows, const std::string& form) {
        const std::string lower = simpleLowerCase(form);
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const DictPositionInfo& row) { return row.word == lower; });
        if (it != rows.end()) std::rotate(rows.begin(), it, it + 1);
    };
    // A query that meets head words only through case folding is kept in reserve: a later rule
    // whose result is written as the asked word is ("levies" -> "levy") beats an earlier folded
    // one ("levi" -> "Levi"); only when no query matches in case does the first folded one count.
    std::optional<std::vector<DictPositionInfo>> folded;
    auto rows = index.lookUpWord(asked, m_dictId, selectType);
    if (!rows) return rows;
    if (special && sentenceCapital) lowerCaseFirst(*rows, asked);
    if (!rows->empty() && inCase(*rows, asked)) return rows;
    if (!rows->empty())
        folded = std::move(*rows);
    else
        sdLog("word not found in DB");

    // A possessive is no inflection: it names its owner as written, so "China's" at the start of a
    // sentence is the country, not porcelain, and "Congress'" the parliament. The owner is its one
    // query; the case twins keep their order.
    if (const std::optional<std::string> owner = possessiveOwner(asked)) {
        rows = index.lookUpWord(*owner, m_dictId, selectType);
        if (!rows) return rows;
        if (!rows->empty() && (!folded || inCase(*rows, *owner))) return rows;
        return folded ? std::move(*folded) : std::vector<DictPositionInfo>();
    }

    for (std::size_t rule = 0; rule < m_convRules.size(); ++rule) {
        std::optional<std::string> converted = convertedByRule(rule, asked);
        if (!converted) continue;
        sdLog("regex matched.");
        rows = index.lookUpWord(*converted, m_dictId, selectType);
        if (!rows) return rows;
        if (rows->empty()) continue;
        if (sentenceCapital) lowerCaseFirst(*rows, *converted);
        if (inCase(*rows, *converted)) return rows;
        if (!folded) folded = std::move(*rows);
    }
    return folded ? std::move(*folded) : std::vector<DictPositionInfo>();
}

fnd::Result<std::optional<std::vector<StarDictResult>>> StarDict::getDefinitionByWord(std::string_view word,
                                                                                      SelectType selectType) {
    auto rows = lookUpWord(word, selectType);
    if (!rows) return fnd::fail(rows.error());
    if (rows->empty()) return std::optional<std::vector<StarDictResult>>();

    std::vector<StarDictResult> results;
    results.reserve(rows->size());
    for (auto& row : *rows) {
        StarDictResult result;
        result.word = std::string(word);
        result.definition = getDefinitionFromDictionaryFile(row.offset, row.length);
        if (row.word != word) result.convertedFrom = std::string(word);
        result.foundWord = std::move(row.word);
        results.push_back(std::move(result));
    }
    return std::optional<std::vector<StarDictResult>>(std::move(results));
}

std::optional<std::string> StarDict::getDefinitionFromDictionaryFile(std::uint64_t offset,
                                                                     std::uint32_t length) {
    if (!m_dictFile.isOpen()) return std::nullopt;
    const std::uint64_t size = m_dictFile.size();
    if (length > kMaxDefinitionLength || offset > size || length > size - offset) {
        sdLog("definition at %d (+%d) lies outside the definitions file",
              {static_cast<long long>(offset), length});
        return std::nullopt;
    }
    auto bytes = m_dictFile.readAt(offset, length);
    if (!bytes || !fnd::isValidUtf8(*bytes)) return std::nullopt;
    sdLog("String Length:%d, Byte Length:%d",
          {static_cast<long long>(fnd::utf16Length(*bytes)), static_cast<long long>(bytes->size())});
    return bytes;
}
