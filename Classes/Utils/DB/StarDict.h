// StarDict: one dictionary in the StarDict format, opened by name from the resources or from a
// folder of its own, indexed once into its SQLite index database, and looked up with special words
// and English de-inflection. Owned by its user (the word store's lookups, or one package import);
// used by one thread at a time, except cancelImport(), which any thread may call. Delegate events
// are posted to the main run loop.
#pragma once

#include "Classes/Utils/DB/DatabaseHelper.h"
#include "Classes/Utils/DB/IndexDBHelper.h"
#include "Classes/Utils/DB/InfoFile.h"
#include "Classes/Utils/DB/SDFile.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One definition found.
struct StarDictResult {
    std::string word;                         // the text as asked
    std::optional<std::string> foundWord;     // the head word of the index row
    std::optional<std::string> definition;    // none when the bytes are not UTF-8 or out of the file
    std::optional<std::string> convertedFrom; // the asked text when it differs from foundWord
    bool operator==(const StarDictResult&) const = default;
};

// Progress of an index import. Every event is optional and arrives on the main thread.
class StarDictDelegate {
public:
    virtual ~StarDictDelegate() = default;
    virtual void willStartToImportDict() {}
    virtual void importPercentProgress(float /*progress*/) {} // share of ".idx" read, 0.0 to 1.0
    virtual void importDictFinished() {}                      // registered in ZDICTLIST
    virtual void importDictFailed() {}                        // cancelled, or the list row failed
};

class StarDict {
public:
    // Records inserted between two commits of the import.
    static constexpr std::uint32_t kImportBatchSize = 5000;
    // A definition longer than this is not read (a damaged index must not cause a huge allocation).
    static constexpr std::uint32_t kMaxDefinitionLength = 16u * 1024 * 1024;
    // The longest dictionary name: file names are at most 255 bytes, and the loader's own files add
    // up to about 40 to the name (".sqlite-journal", the database's temporary copy
    // ".<name>.sqlite.tmp-<process>-<counter>"), so a longer name is refused up front rather than
    // failing half-way through an import.
    static constexpr std::size_t kMaxNameBytes = 200;

    // Resources (the template "SDIdxDB.sqlite" and built-in dictionaries) from the main bundle.
    StarDict();
    explicit StarDict(fnd::Bundle resources);
    ~StarDict(); // closes an open dictionary
    StarDict(const StarDict&) = delete;
    StarDict& operator=(const StarDict&) = delete;

    // Opens the named dictionary: from the resources (inBundle; the folder is then ignored) or from
    // `folder`, importing its index first when its database has no list row for it. Opening the name
    // that is already open succeeds at once; another name is closed first. A failed open leaves the
    // dictionary closed and says why. The index database is made only for a dictionary whose files
    // and header are accepted (a refused open leaves none behind), and a damaged one is made again
    // from ".idx", as is one whose ".dict" or ".idx" changed since it was built. Only regular files
    // are opened. An index that disagrees with its header ("idxfilesize", "wordcount") or ends
    // inside a record is not imported (IndexMismatch), nor one pointing past the end of ".dict"
    // (DictionaryTooShort).
    fnd::Status openDictionaryByName(const std::string& name, bool inBundle,
                                     const std::filesystem::path& folder);
    fnd::Status openDictionaryByName(const std::string& name) { return openDictionaryByName(name, true, {}); }
    void closeOpenedDictionary();

    // Definitions of the word: nullopt when nothing matched (never an empty list); an error when the
    // dictionary is not open or its index query failed.
    fnd::Result<std::optional<std::vector<StarDictResult>>>
    getDefinitionByWord(std::string_view word, SelectType selectType = SelectType::Equal);
    // The index search with special words and the de-inflection rules; empty when nothing matched.
    // Head words written as asked come first. A word whose only capital is its first letter (the
    // first word of a sentence) and that is found through a rule or a special word offers its
    // all-lower-case head word first ("Apples" gives "apple" before "Apple"); asked exactly as a
    // head word is written, that head word stays first ("Apple", and "Fed" over the special word
    // "fed"). A possessive ("China's", "China’s", "Congress'") is looked up as its owner, written as
    // typed, in place of the rules: the name stays first.
    fnd::Result<std::vector<DictPositionInfo>> lookUpWord(std::string_view word, SelectType selectType);
    // What rule `rule` of convRules() makes of the end of the word; nullopt when the rule does not
    // apply. Pure: the build-time tools and the benchmarks try the rules as the lookup does.
    std::optional<std::string> convertedByRule(std::size_t rule, std::string_view word) const;
    // The bytes at the offset of ".dict" as UTF-8 text; nullopt when they are not UTF-8, lie outside
    // the file or exceed kMaxDefinitionLength.
    std::optional<std::string> getDefinitionFromDictionaryFile(std::uint64_t offset, std::uint32_t length);
    // The identifier registered for the name (also kept as currentDictionaryId); -1 when none.
    fnd::Result<std::int32_t> getDictId(const std::string& name);

    // The steps of an open, public for the package import and the tests.
    fnd::Status importIndexFile();
    fnd::Status loadInformationFile();

    void addSpecialRules(const std::map<std::string, std::string>& rules);
    void cancelImport() { m_cancelImport.store(true); } // any thread
    // Called on the importing thread after each committed batch with the records read so far
    // (tests stop an import half-way there).
    void setBatchCommittedHandler(std::function<void(std::uint64_t records)> handler) {
        m_batchCommitted = std::move(handler);
    }

    bool isDictionaryOpened() const { return m_opened; }
    void setDictionaryOpened(bool opened) { m_opened = opened; }
    const std::optional<std::string>& currentDictionaryName() const { return m_name; }
    std::int32_t currentDictionaryId() const { return m_dictId; }
    const InfoFile& infoFile() const { return m_info; }
    const std::optional<std::map<std::string, std::string>>& specialRules() const { return m_specialRules; }
    // The rules in the order they are tried: (pattern, replacement template). Each pattern is
    // applied once, to the end of the word.
    const std::vector<std::pair<std::string, std::string>>& convRules() const { return m_convRuleTexts; }

    void setDelegate(std::weak_ptr<StarDictDelegate> delegate) { m_delegate = std::move(delegate); }
    std::weak_ptr<StarDictDelegate> delegate() const { return m_delegate; }

    // Read access to the index database of the open dictionary (nullptr when closed).
    DatabaseHelper* databaseHelper() { return m_db.get(); }

private:
    void post(std::function<void(StarDictDelegate&)> event) const;
    const fnd::Bundle& resources() const;
    fnd::Status checkIndexFileSize() const;
    // Whether the built index still belongs to ".dict" and ".idx" as they are (false: build it
    // again). An index without recorded files is checked against the size of ".dict" once.
    fnd::Result<bool> checkSourceFiles(std::int32_t dictId);
    fnd::Error dictionaryTooShort(std::uint64_t end) const;
    static StarDictErrorCode failureCode(const fnd::Error& e);
    fnd::Status failImport(StarDictErrorCode code, std::string text, bool notify);
    void loadSpecialRules(const std::filesystem::path& plist);

    std::optional<fnd::Bundle> m_resources; // none: the main bundle at the time of use
    bool m_opened = false;
    std::optional<std::string> m_name;
    std::int32_t m_dictId = -1;
    InfoFile m_info;
    std::weak_ptr<StarDictDelegate> m_delegate;

    std::filesystem::path m_dictFileName, m_infoFileName, m_indexFileName;
    SDFile m_dictFile, m_infoFile, m_indexFile;
    std::optional<std::map<std::string, std::string>> m_specialRules;
    std::vector<std::pair<std::string, std::string>> m_convRuleTexts;
    struct ConvRule {
        std::optional<fnd::Regex> pattern;
        std::string templ;
        std::string ending; // the literal the pattern ends with; a word without it cannot match
    };
    std::vector<ConvRule> m_convRules;
    std::unique_ptr<DatabaseHelper> m_db;
    std::atomic<bool> m_cancelImport{false};
    std::function<void(std::uint64_t)> m_batchCommitted;
};
