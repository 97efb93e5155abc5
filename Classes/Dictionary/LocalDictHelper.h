// LocalDictHelper: the word book's service. Looks words up in the local dictionary chosen in the
// settings (on the caller's thread, or one request at a time on its own lookup queue), and keeps
// the `Words` store on the application's one context (main thread). One per process
// (sharedHelper()); the application delegate hands it the context at launch.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/FetchedResultsController.h"
#include "Classes/Utils/DB/StarDict.h"

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/UI/AlertView.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Keys of the `info` dictionary a lookup carries from the reader: where the word was met.
inline constexpr const char* kWordInfoNewsIDKey = "newsID";                     // text
inline constexpr const char* kWordInfoNewsStartPosKey = "newsStartPos";         // number, UTF-16 units
inline constexpr const char* kWordInfoNewsLengthKey = "newsLength";             // number, UTF-16 units
inline constexpr const char* kWordInfoNewsSelectedWordKey = "newsSelectedWord"; // text

// The user-defaults switch of the copy to the pasteboard (absent: copy).
inline constexpr const char* kCopyToPasteboardAutomaticallyKey = "CopyToPasteboardAutomatically";
// Folder of the imported dictionaries, in Application Support.
inline constexpr const char* kLocalDictionariesFolderName = "ZqSDics";
// Analytics event of a word the local dictionary does not know (parameter "word").
inline constexpr const char* kLocalDictMissEvent = "CAN NOT found word in local dict";

// The most a word's count can hold: far past what anybody looks up, and far from the integer's
// end, so a count-up never wraps. Counts from the service beyond it are no counts.
inline constexpr std::int64_t kMaxWordCount = 1'000'000;
// The longest word the book keeps, in UTF-16 units: no dictionary's head word is longer.
inline constexpr std::size_t kMaxWordLength = 256;

// A word as the service sends it back (word-book synchronisation).
struct SyncedWord {
    std::string word;
    std::int64_t count = 0;
    std::optional<bool> fav;
    std::optional<fnd::Date> favDate;
    std::optional<fnd::Date> createdAt;
    std::optional<fnd::Date> updatedAt;
    std::optional<bool> isArchived;
    std::optional<fnd::Date> archiveDate;
    std::optional<fnd::Date> lastSyncAt;
    std::optional<std::string> userId;
};

class ProgressAlertView;
namespace fnd {
struct Notification;
class ObserverToken;
} // namespace fnd
namespace net {
class Task;
}

// Alert tags of the package import's progress alerts.
inline constexpr long kDictDownloadAlertTag = 1010;
inline constexpr long kDictImportAlertTag = 1011;
// Extension of a dictionary package (a ZIP holding one StarDict dictionary).
inline constexpr const char* kDictPackageExtension = "zqsdic";
// A downloaded package larger than this is not kept (the download fails with a clear alert), and a
// handed-over one is refused before it is copied.
inline constexpr std::uint64_t kMaxDictPackageDownloadBytes = std::uint64_t(128) << 20;
// What a package may unpack to: this many times its own size (at least the floor below), and never
// more than the cap.
inline constexpr std::uint64_t kMaxDictPackageExpansion = 20;
inline constexpr std::uint64_t kMaxDictPackageUnpackedBytes = std::uint64_t(512) << 20;
inline constexpr std::uint64_t kMinDictPackageUnpackedBytes = std::uint64_t(4) << 20; // small packages

// Why a package was not imported; each has its own message for the failure alert.
enum class PackageFailure {
    NotAFile,           // a folder, a pipe, a device: never opened
    NotZip,             // not a ZIP archive (or a damaged one)
    UnsafeEntry,        // an entry named outside its folder, or a link
    NoInfoFile,         // no ".ifo" in the archive
    MissingFiles,       // no index (".idx", ".idx.gz", ".sqlite") or no definitions (".dict", ".dict.dz")
    BadName,            // the ".ifo"'s base name cannot be a folder name
    NameTooLong,        // no room left for the dictionary's own files beside that name
    BuiltInName,        // the name of a dictionary that comes with the application
    TooLarge,           // larger than allowed when unpacked
    Damaged,            // an entry or a compressed file is damaged or cut short
    BadInfoFile,        // the ".ifo" fails its check
    IndexMismatch,      // ".idx" disagrees with the ".ifo" (size, word count) or ends inside a record
    DictionaryTooShort, // ".dict" ends before the end of some index record
    DiskFull,           // the space ran out while unpacking or indexing
    DownloadTooLarge,   // the download grew past kMaxDictPackageDownloadBytes
    NotAnInfoFile,      // the ".ifo" does not begin with the format's first line
    UnknownTypes,       // its "sametypesequence" is empty or names a type the format does not know
    BookNameTooLong,    // its "bookname" is longer than InfoFile::kMaxBookNameBytes
    HeadWordTooLong,    // a head word of ".idx" is longer than the format allows (255 bytes)
    DirectionControls,  // the name or the "bookname" holds bidirectional formatting characters
    PackageTooLarge,    // a handed-over package larger than kMaxDictPackageDownloadBytes
    InboxTaken,         // a file named "Inbox", or a link that may not be removed, in the inbox's place
    CannotWrite,        // a folder the import writes in is read-only, or its permissions forbid the write
    Other,
};

class LocalDictHelper : public std::enable_shared_from_this<LocalDictHelper>,
                        public StarDictDelegate,
                        public ui::AlertViewDelegate {
    struct Passkey {};

public:
    // A folder of the home held open, whose descriptor what the import does there goes through
    // (LocalDictHelperPackages.cpp).
    struct OpenedFolder;

    // The one helper of the application, made on first use.
    static LocalDictHelper& sharedHelper();
    // A helper of its own (tests); the application uses sharedHelper().
    static std::shared_ptr<LocalDictHelper> create();
    explicit LocalDictHelper(Passkey);
    ~LocalDictHelper(); // drops queued lookups, waits for a running one, closes the dictionary
    LocalDictHelper(const LocalDictHelper&) = delete;
    LocalDictHelper& operator=(const LocalDictHelper&) = delete;

    // Application Support/"ZqSDics": one folder per imported dictionary, named as the dictionary.
    static std::filesystem::path applicationLocalDictionaryPath();

    // ---- Lookup (any thread) ----

    // Copies the word to the pasteboard (unless switched off), looks it up in the chosen
    // dictionary, cleans up the definition and, with addCounts > 0, counts the found head word
    // (or the word itself) in the word book on the main thread. A word the dictionary does not
    // know gives a result holding only `word`.
    StarDictResult getDefinitionByWord(const std::string& word, long addCounts,
                                       const fnd::Dictionary& info = {});

    // The same lookup queued on the helper's lookup queue, so lookups run one at a time. The
    // completion runs on the main thread, and only for the latest request: a result that a later
    // request (or cancelDefinitionRequests) overtook is dropped. Returns the request's number.
    using LookupCompletion = std::function<void(const StarDictResult&)>;
    std::uint64_t requestDefinitionByWord(std::string word, long addCounts, fnd::Dictionary info,
                                          LookupCompletion completion);
    void cancelDefinitionRequests();

    // Opens the dictionary chosen in the settings (a no-op when it is the open one). An imported
    // dictionary whose folder is gone loses its settings entry and the user is told.
    bool openDictionary();
    void closeDictionary();
    bool isDictionaryOpened() const { return m_opened.load(); }
    // The folder of the dictionary: the resources folder holding a built-in one, the imported
    // dictionary's own folder otherwise. nullopt when missing; a missing imported dictionary is
    // then removed from the settings (entry `index`) and an alert shown, on the main thread.
    std::optional<std::filesystem::path> checkIfDictionaryExist(const std::string& name, bool isInBundle,
                                                                long index);

    // The first direct hit, else the first result; nullopt for no results.
    static std::optional<StarDictResult>
    getExactDefinition(const std::optional<std::vector<StarDictResult>>& results);
    // A definition as the pop-up shows it (HTML), decided by the dictionary's "sametypesequence":
    // markup ("h", "g") stays markup, plain text ("m", "t", ...) is escaped and its line ends become
    // "<br />" (see DefinitionText.h). Of unknown type, a text beginning with "<" after trimming is
    // taken for HTML and any other for plain text.
    static std::string cleanUpDefinition(const std::string& definition,
                                         const std::optional<std::string>& sameTypeSequence = std::nullopt);

    // ---- The word book (main thread, on the context; nothing here saves unless said) ----

    void setManagedObjectContext(std::shared_ptr<store::Context> context);
    std::shared_ptr<store::Context> managedObjectContext() const { return m_context; }

    // The four lists of the word book, not yet fetched (the caller performs the fetch).
    std::shared_ptr<FetchedResultsController> fetchAllWordsWithUpdateDate(); // by last change, day sections
    std::shared_ptr<FetchedResultsController> fetchAllWords();               // most referred
    std::shared_ptr<FetchedResultsController> fetchFavratedWords();
    std::shared_ptr<FetchedResultsController> fetchArchivedWords(); // by last change, day sections

    // The current user's objects of this word (at most one in practice); `fetchRequest` receives the
    // request used.
    std::vector<std::shared_ptr<Words>> fetchWord(const std::string& word,
                                                  store::FetchRequest* fetchRequest = nullptr);
    // That user's words changed since they were last sent, oldest change first (at most 1000).
    std::vector<std::shared_ptr<Words>> fetchSyncWords(const std::optional<std::string>& userId);

    // Counts a looked-up word: adds to an existing one (its marks stay; the count stops at
    // kMaxWordCount), or enters a new one with count 1; either way it records where the word was
    // met (`info`).
    void countUpWordCount(const std::string& word, long addCounts, const fnd::Dictionary& info = {});

    bool isFavorited(const std::string& word);
    bool isArchived(const std::string& word);
    // Sets the favourite mark, entering the word (count 1) when it is not in the book yet.
    std::shared_ptr<Words> setWord(const std::string& word, bool favorited);
    void setManagedWordFavorited(Words& word, bool favorited);
    void setManagedWordIsArchived(Words& word, bool isArchived);

    // Stores a word received from the service: its marks and dates win, the larger count wins (a
    // count outside 0...kMaxWordCount is none: it never lowers or replaces the one here).
    void saveSyncedWord(const SyncedWord& synced, bool needSave);
    // The same for the synchronisation's reply, which may cross a local change not yet sent: such
    // a word keeps both sides (the larger count, each mark as it was set last, the later update)
    // and stays unsent, so the merged word goes out with the next run. Other words: saveSyncedWord.
    void mergeSyncedWord(const SyncedWord& synced, bool needSave);
    // A run of the reply's words, each as mergeSyncedWord stores it, without saving; answers how
    // many changed anything here. A word that already holds what its record would store is left
    // as it is (its time of sending included): a run cut short and asked again receives what it
    // stored before, and that costs its share of a look-up (one query for up to kWordsPerLookUp
    // words), not a write.
    std::size_t mergeSyncedWords(std::span<const SyncedWord> words);
    // Deletes all of the current user's archived words, a batch at a time, and saves. NO when a
    // save failed (what was not written stays in the context for the next save). With
    // onlySynchronised, an archived word whose change the service has not had yet stays (the
    // synchronisation clears only what the service has just cleared).
    bool clearArchivedWords(bool onlySynchronised = false);

    // The general builders of the fetches on "Words": one sort descriptor per key (ascending when
    // the flag is missing).
    std::shared_ptr<FetchedResultsController>
    fetchedResultsControllerWithSortKeys(const std::vector<std::string>& sortKeys,
                                         const std::vector<bool>& sortsAscending,
                                         const std::optional<store::Predicate>& predicate,
                                         const std::optional<std::string>& sectionNameKeyPath,
                                         const std::optional<std::string>& cacheName = std::nullopt);
    std::vector<std::shared_ptr<Words>> fetchedResultsWithSortKeys(
        const std::vector<std::string>& sortKeys, const std::vector<bool>& sortsAscending,
        const std::optional<store::Predicate>& predicate, store::FetchRequest* fetchRequest = nullptr);

    // ---- Dictionary packages (main thread unless said) ----

    // A package file opened from elsewhere: true when it was taken in hand, false for anything that
    // is not a ".zqsdic" file URL. The package is never read on the main thread (a pipe or a slow
    // disk must not freeze the screen): its check runs in the background and then asks about an
    // installed name, starts the import, or shows the failure alert saying which check failed.
    // The file is the user's own and is imported as it is, never deleted: the import deletes only
    // what it made itself (a download of its own, a copy in the inbox).
    bool verifyZqSDictFileWithURL(const std::string& url);
    // The same for a package another application hands over: the file at its own place is the
    // user's and is never changed or deleted. As the phone's system does, it is first copied into
    // the application's inbox (inboxPath()) under a name of the import's own ("<32 hex digits>.zqsdic"),
    // and the import, a refusal or a "No" deletes only that copy. Only a file of that name in the
    // inbox itself (one of the import's own copies) is taken as it is; any other, wherever it lies (a
    // folder a link reaches included), is copied. What can be told without a copy is told first: a
    // file that is not a regular one, does not begin as a ZIP or is larger than
    // kMaxDictPackageDownloadBytes is refused uncopied, and the copy leaves the floor of free space
    // kept for the learner's data (fnd::spaceAboveFreeFloor).
    bool verifyHandedOverZqSDictFileWithURL(const std::string& url);
    // "Documents/Inbox": where handed-over packages are copied. A real folder of the home: a link in
    // its place is removed (the link itself, never what it points at) and a folder made before a copy,
    // and nothing is ever listed, copied or removed through such a link. Something else in its place
    // (a file) is left alone, and a hand-over then fails uncopied.
    static std::filesystem::path inboxPath();
    // Downloads a package to a temporary file and then takes it as above; progress in an alert
    // with "Cancel". An HTTP status of 300 or more is a failed download.
    void downloadURL(const std::string& url);
    // The package check (any thread): the dictionary's name and the kept entries (archive paths)
    // when the package is valid. Entries with unsafe names (absolute, "..", "\\", NUL) or that are
    // symbolic links make the whole package invalid.
    static bool checkZipFile(const std::filesystem::path& path, std::string* dictName,
                             std::vector<std::string>* dictFilePaths);
    // The same check, saying why a package fails it (nullopt: valid). Only a regular file is
    // opened.
    static std::optional<PackageFailure> checkPackage(const std::filesystem::path& path,
                                                      std::string* dictName,
                                                      std::vector<std::string>* dictFilePaths);
    // The key of the failure alert's message (in the strings tables).
    static const char* failureMessageKey(PackageFailure failure);
    // The handler of "SettingsEditMultiViewDeleteNotification": removes an imported dictionary's
    // folder (only a plain folder name inside "ZqSDics").
    void deleteLocalDict(const fnd::Notification& notification);
    // A dictionary name usable as one folder inside "ZqSDics": one non-empty path component, not
    // "." or "..", without "/", "\\" or control characters, short enough that every file the
    // loader makes beside it still has a legal name (StarDict::kMaxNameBytes).
    static bool isPlainDictionaryName(const std::string& name);
    // Removes what an import cut short left behind (a crash, a kill); done when the helper is made.
    static void removeUnfinishedImports();
    // Removes the packages that downloads left in the app home's "tmp" (a download cut short, or a
    // package whose import never came) and nothing else there; at launch, before any download. A
    // link in the place of "tmp" is not followed: nothing is swept then.
    static void removeLeftDownloads();
    // Removes the package copies an earlier run left in the inbox (a copy cut short by a kill, or one
    // whose import never came), all but the file `keep` (the package the launch hands over, if any);
    // at launch, before any import. Only regular files named as the import names its copies go; the
    // inbox is not looked into when a link stands in its place or between the home and it. First,
    // what a run killed while removing a link in the inbox's place left set aside beside it goes
    // back under its name (fnd::putBackEntriesSetAside).
    static void removeLeftInboxCopies(const std::filesystem::path& keep = {});
    // Where imports build a dictionary before it is moved into "ZqSDics" (same file system).
    static std::filesystem::path importStagingPath();
    // A further cap of the bytes a package may unpack to (its files and their inflated forms), below
    // kMaxDictPackageUnpackedBytes and the package's own size times kMaxDictPackageExpansion.
    static void setMaxUnpackedBytes(std::uint64_t bytes);
    static std::uint64_t maxUnpackedBytes();
    // A further cap of a package download, below kMaxDictPackageDownloadBytes.
    static void setMaxDownloadBytes(std::uint64_t bytes);

    bool isImporting() const { return s_importing.load(); }
    const std::shared_ptr<ProgressAlertView>& progressAlert() const { return m_progressAlert; }

    // StarDictDelegate: the index import's progress drives the alert's bar.
    void importPercentProgress(float progress) override;
    void importDictFinished() override;
    void importDictFailed() override;
    // AlertViewDelegate: the answers to the package alerts.
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override;

    // The day key of the date lists ("yyyy/MM/dd" in the device's zone at the helper's creation).
    std::string updatedAtString(fnd::Date date) const;

    // Maximum number of objects one general fetch returns.
    static constexpr std::size_t kFetchLimit = 1000;

private:
    // ---- Package import (LocalDictHelperPackages.cpp) ----
    // The package an import works on, and whether the import made it itself (a download of its own,
    // a copy in the inbox): only then is it ever deleted.
    struct PendingPackage {
        // The file as accepted; for a copy in the inbox, its name there.
        std::filesystem::path path;
        bool madeByImport = false;
        // The inbox's opened folder, held while a copy in it is pending: the copy is opened, read and
        // removed through its descriptor only, so a link put in the inbox's place meanwhile never
        // leads the import elsewhere, and no path names the folder (none is needed to reach it).
        std::shared_ptr<const OpenedFolder> folder;
        // Deletes the file when the import made it; never anything else.
        void removeIfMadeByImport() const;
    };
    // Where a package comes from: the user's own file, one another application hands over (copied
    // into the inbox first), or a download of the helper's own.
    enum class PackageOrigin { UsersFile, HandedOver, OwnDownload };

    void registerPackageHandling();
    void doImportJob();
    void startImportLocalDict(const PendingPackage& package);
    // Opens the dictionary built in `folder` (its index imported, progress to the alert); the title
    // it is listed under, or why it does not open.
    std::expected<std::string, PackageFailure>
    openDictByNameInBackground(const std::string& name, const std::filesystem::path& folder);
    bool installImportedDictionary(const std::string& name, const std::filesystem::path& built);
    void importEnded();
    // Both entries above and the downloads.
    bool acceptPackageURL(const std::string& url, PackageOrigin origin);
    void showImportFailedMessage(PackageFailure failure = PackageFailure::Other);
    // The background check's answer, on the main thread: `given` the file as accepted, `package` the
    // file checked (for a hand-over, the inbox copy).
    void packageChecked(const std::filesystem::path& given, PendingPackage package,
                        std::optional<PackageFailure> failure, const std::string& name);
    void showImportError(const std::string& title, const std::string& message,
                         const std::string& cancelBtnTitle, const std::optional<std::string>& okBtnTitle,
                         long tag = 0);
    void createProgressionAlert(const std::string& message, bool canCancel, long tag, bool haveIndicator);
    void showImportProgress(double progress);
    void dismissProgressAlert();
    void doClearJob();

    bool openDictionaryLocked();
    void closeDictionaryLocked();
    void copyToPasteboard(const std::string& word);
    void removeMissingDictionary(const std::string& name, long index);
    static store::Predicate currentUserIs();
    static store::FetchRequest wordsRequest(const std::vector<std::string>& sortKeys,
                                            const std::vector<bool>& sortsAscending,
                                            const std::optional<store::Predicate>& predicate);
    void touchUpdatedAt(Words& word, fnd::Date date);
    // One received word stored into its object (made when null); NO when it changed nothing.
    bool storeSyncedWord(const SyncedWord& synced, std::shared_ptr<Words>& entry);
    // What a stored word holds of the values a record stores, read from its object or its saved row.
    struct StoredWord {
        std::optional<std::int64_t> count;
        std::optional<std::string> userId;
        std::optional<bool> hasFav;
        std::optional<fnd::Date> favDate, updatedAt;
        std::optional<bool> isArchived;
        std::optional<fnd::Date> archiveDate;
        std::optional<std::string> updatedAtStr;
        bool sent = false; // it has a time it was last sent
    };
    // YES when storing the record into a sent word holding these values changes nothing but the
    // time it was last sent.
    bool holdsSynced(const StoredWord& word, const SyncedWord& synced) const;
    // fetchWord's request for each of these words, in one query.
    static store::FetchRequest wordsOfRequest(const std::vector<std::string_view>& words);
    // For each record, YES when the current user's first saved row of its word is sent and holds
    // it: told with one query of the saved rows, no object made. All NO while words have unsaved
    // changes (the objects, not the file, hold the words then).
    std::vector<bool> savedRowsHold(std::span<const SyncedWord> words);
    // The current user's stored words among these, found with one query: by word, each word's
    // objects in fetchWord's order.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Words>>>
    storedWordsOf(const std::vector<const SyncedWord*>& words);
    // Words of a reply looked up with one query; a bound on the query's size (SQLite limits how
    // deep an expression may be), above the synchronisation's bursts.
    static constexpr std::size_t kWordsPerLookUp = 100;
    // The service's values into the word (a new one when null); the word, null when none could be
    // made.
    std::shared_ptr<Words> writeSyncedWord(std::shared_ptr<Words> entry, const SyncedWord& synced);

    // updatedAtString of a received word's date, for the comparison of a pull: formatting a date
    // costs more than the rest of a stored word's comparison, and a book's words fall on far fewer
    // days than there are words, so each day's text is kept with the span of that day (up to
    // kFormattedDaysKept days, then they are let go and formatted again). Main thread.
    const std::string& receivedDayString(fnd::Date date) const;
    static constexpr std::size_t kFormattedDaysKept = 4096;

    std::shared_ptr<store::Context> m_context;
    fnd::DateFormatter m_dayFormatter;
    fnd::TimeZone m_dayZone; // m_dayFormatter's
    struct FormattedDay {
        double to = 0; // seconds since 1970, one past the day's last
        std::string text;
    };
    mutable std::map<double, FormattedDay> m_formattedDays; // by the day's first second

    // The dictionary is used by one lookup at a time, whichever thread asks.
    std::mutex m_dictMutex;
    std::unique_ptr<StarDict> m_starDict;
    std::atomic<bool> m_opened{false};
    std::atomic<std::uint64_t> m_latestRequest{0};

    // The package import: one at a time in the process; its state belongs to the main thread.
    static std::atomic<bool> s_importing;
    std::optional<PendingPackage> m_pendingPackage;
    std::shared_ptr<ProgressAlertView> m_progressAlert;
    std::shared_ptr<net::Task> m_downloadTask;
    std::unique_ptr<fnd::ObserverToken> m_deleteObserver;

    // Declared last so that it stops (finishing a running lookup) before anything it uses goes.
    fnd::SerialQueue m_lookupQueue;
};
