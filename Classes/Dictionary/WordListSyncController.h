// WordListSyncController: keeps the signed-in user's word book in step with the service. A run
// sends the words changed on this device (oldest change first, at most 1000) with the date of the
// last synchronisation, stores what the service sends back and, at most every 90 days, clears the
// user's archived words on the service and here.
//
// Threads: syncWithServer() and every delegate call are on the main thread. The network calls run
// on background jobs; every read and write of `Words` objects is handed to the main thread (the
// store's thread) and waited for. Owned by the word book screen, which is its delegate.
//
// What a run promises, so that nothing is lost between the device and the service:
// - The records sent are a snapshot. After a successful reply a word is marked sent only while it
//   still equals its snapshot; a word changed meanwhile (a count-up during a slow request) stays
//   unsent, keeps its local change against the reply, and goes out with the next run.
// - A run belongs to the user signed in when it started: when another user is signed in by the
//   time the reply comes, the run writes nothing locally and reports a failure.
// - Every record carries all eight keys, with "" for a date the word does not have.
// - A run cut short keeps what it stored: received words are saved as they go, and the service's
//   date moves only once all of them are saved, so the next run asks again from the date before
//   and passes over the words already stored here without writing them.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LocalDictHelper;
class Words;
class WordListSyncController;
namespace fnd {
class UserDefaults;
}

// Results of a run, all on the main thread, all optional. The success or failure of a run arrives
// before the run ends.
class WordListSyncDelegate {
public:
    virtual ~WordListSyncDelegate() = default;
    virtual void wordListNoWordsToSync(WordListSyncController&) {}     // this device had nothing to send
    virtual void wordListNoWordsToDownload(WordListSyncController&) {} // the reply held no words
    virtual void wordListSyncSucceeded(WordListSyncController&, long /*syncedCount*/) {}
    virtual void wordListSyncFailed(WordListSyncController&) {}
};

// One word as the service exchanges it, with its keys in the order they are built.
struct WordSyncRecord {
    static fnd::Json fromWord(const Words& word);

    // What a received record may store. Replies are checked as if anyone on the path wrote them:
    // the word, when it is text a dictionary could hold (not empty, at most kMaxWordLength UTF-16
    // units, no control or bidirectional formatting characters); none otherwise, and the record
    // is skipped.
    static std::optional<std::string> storableWord(const fnd::Json& record);
    // The count, when it is a whole number from 0 to kMaxWordCount, as a number or as text of
    // digits only; none otherwise.
    static std::optional<std::int64_t> count(const fnd::Json& record);
};

// User-defaults keys, per user (the user identifier is appended).
inline constexpr const char* kLastWordSyncServerDatePrefix = "LastWordSyncServerDate_"; // a date
inline constexpr const char* kLastClearArchivesDatePrefix = "LastClearArchivesDate_";   // seconds since 2001

class WordListSyncController : public std::enable_shared_from_this<WordListSyncController> {
public:
    // What a run reads and writes besides the service. Missing parts are the application's: the
    // shared LocalDictHelper, the standard user defaults and a real pause of the background thread.
    // The helper and the defaults must outlive every run (the application's live for the process).
    struct Environment {
        LocalDictHelper* helper = nullptr;
        fnd::UserDefaults* defaults = nullptr;
        std::function<void(double seconds)> sleep;
    };

    static constexpr double kMinimumInterval = 30;            // seconds between two starts
    static constexpr double kClearArchivesInterval = 7776000; // 90 days
    static constexpr std::size_t kBurst = 50;                 // received words stored between pauses
    static constexpr double kBurstPause = 0.1;
    static constexpr std::size_t kSaveEvery = 500; // received words stored between two saves

    static std::shared_ptr<WordListSyncController> create(Environment environment);
    static std::shared_ptr<WordListSyncController> create() { return create(Environment()); }
    explicit WordListSyncController(Environment environment);
    WordListSyncController(const WordListSyncController&) = delete;
    WordListSyncController& operator=(const WordListSyncController&) = delete;

    // Main thread. A run in progress: YES, nothing else. Less than 30 seconds after the last start:
    // wordListSyncFailed at once, NO. Otherwise starts a run for the signed-in user and says YES.
    bool syncWithServer();
    // Main thread. The last run before the application ends, whatever the interval since the last
    // start (the interval spaces out runs while the application is in use; changes made within it
    // would otherwise stay on the device). A run in progress is let finish, then this one starts,
    // so its snapshot holds what changed meanwhile. The delegate hears it as any run.
    void syncWithServerBeforeEnd();
    // Set on the main thread by syncWithServer, cleared by the run when it has ended.
    bool backgroundRuning() const { return m_running->load(); }

    void setDelegate(std::weak_ptr<WordListSyncDelegate> delegate) { m_delegate = std::move(delegate); }
    std::weak_ptr<WordListSyncDelegate> delegate() const { return m_delegate; }

private:
    struct Run;
    void startRun();
    void notify(const std::function<void(WordListSyncDelegate&, WordListSyncController&)>& event);

    Environment m_environment;
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
    // A run asked for by syncWithServerBeforeEnd while another was in progress: started by whichever
    // side takes the flag back first - the ending run, or this thread if the run ended meanwhile.
    std::shared_ptr<std::atomic<bool>> m_runOwed = std::make_shared<std::atomic<bool>>(false);
    double m_lastStart = 0; // seconds since the reference date; 0 before the first start
    std::weak_ptr<WordListSyncDelegate> m_delegate;
};
