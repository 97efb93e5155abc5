// Opening dictionaries and importing their index: progress events, refused headers, damaged
// records, cancellation from another thread, and the index database's life.
#include "tests/StarDict/StarDictFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace stardict_test;

namespace {

// Builds count entries named "w" plus the index zero-padded to five digits, for example "w00042",
// each defined as "d". The padding keeps every word six bytes long for counts up to 100000, so a
// record's size is fixed and progress fractions can be worked out exactly.
std::vector<Entry> numberedWords(int count) {
    std::vector<Entry> entries;
    entries.reserve(count);
    char word[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(word, sizeof word, "w%05d", i);
        entries.push_back({word, "d"});
    }
    return entries;
}

TEST_F(StarDictTest, ImportReportsProgressPerBatchThenFinishes) {
    // 12000 records make a 180000-byte index. The events expected below imply batches of 5000
    // records: two full batches and a last one of 2000.
    const auto entries = numberedWords(12000); // each record: 6 + 1 + 8 = 15 bytes
    writeDictionary("Big", entries);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto dict = makeStarDict();
    dict->setDelegate(delegate);

    auto opened = dict->openDictionaryByName("Big", false, folder("Big"));
    ASSERT_TRUE(opened.has_value()) << opened.error().describe();
    EXPECT_TRUE(delegate->events.empty()); // delivered on the main loop, not inline
    // Delegate events are queued to the main loop, so they must be drained here before they can be
    // inspected.
    runUntilIdle();

    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"start", "progress", "progress", "progress", "finished"}));
    ASSERT_EQ(delegate->progresses.size(), 3u);
    // Progress is the share of index bytes read. After the first batch that is 75000 / 180000 ≈
    // 0.4167, after the second 150000 / 180000 ≈ 0.8333, and the last 2000 records report 1.0.
    EXPECT_FLOAT_EQ(delegate->progresses[0], 5000.0f * 15 / (12000 * 15));
    EXPECT_FLOAT_EQ(delegate->progresses[1], 10000.0f * 15 / (12000 * 15));
    EXPECT_FLOAT_EQ(delegate->progresses[2], 1.0f);
    // Every callback must run on the thread that drains the main loop, which is the test's own
    // thread, even though the import itself may run elsewhere.
    for (auto id : delegate->threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    EXPECT_TRUE(dict->isDictionaryOpened());
    EXPECT_EQ(dict->currentDictionaryName(), "Big");
    // The first dictionary registered in a new index database gets identifier 1.
    EXPECT_EQ(dict->currentDictionaryId(), 1);
    // allInfo returns a nested optional. The outer level says whether the query succeeded, the
    // inner one whether a row exists, so both are checked.
    auto row = dict->databaseHelper()->dictList().allInfo("Big");
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->dictId, 1);
    EXPECT_EQ((*row)->wordCount, 12000);
    EXPECT_EQ((*row)->bookName, "Fixture Dictionary");
    EXPECT_EQ((*row)->sameTypeSeq, "m");
    EXPECT_EQ((*row)->author, "Tester");
    // One index row per record, all under this dictionary's identifier.
    EXPECT_EQ(queryNumber("Big", "SELECT COUNT(*) FROM ZDICTINDEX WHERE ZDICTID=1"), 12000);
    // Finding the very last word shows that the final, partial batch was committed too.
    EXPECT_EQ((*dict->getDefinitionByWord("w11999"))->front().definition, "d");
}

TEST_F(StarDictTest, ASecondOpenUsesTheIndexWithoutImporting) {
    writeDictionary("Fix", {{"cat", "def cat"}});
    {
        // The inner scope destroys this StarDict, closing its database before the second instance
        // opens the same file.
        auto dict = makeStarDict();
        ASSERT_TRUE(dict->openDictionaryByName("Fix", false, folder("Fix")).has_value());
    }
    // With ".idx" gone, any attempt to import would fail, so a successful open proves the existing
    // index database was used.
    fs::remove(folder("Fix") / "Fix.idx"); // no longer needed once imported
    auto delegate = std::make_shared<RecordingDelegate>();
    auto dict = makeStarDict();
    dict->setDelegate(delegate);
    ASSERT_TRUE(dict->openDictionaryByName("Fix", false, folder("Fix")).has_value());
    runUntilIdle();
    // No events at all: no import was started.
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(dict->currentDictionaryId(), 1);
    // "cats" reaches "cat" through the de-inflection rules, served from the reused index.
    EXPECT_EQ((*dict->getDefinitionByWord("cats"))->front().definition, "def cat");
}

TEST_F(StarDictTest, OpeningTheOpenNameAgainTouchesNoFiles) {
    writeDictionary("Fix", {{"cat", "def cat"}});
    writeDictionary("Other", {{"dog", "def dog"}});
    auto dict = makeStarDict();
    ASSERT_TRUE(dict->openDictionaryByName("Fix", false, folder("Fix")).has_value());
    // The files are moved away, so the repeated open can only succeed if it leaves the already
    // open dictionary as it is.
    fs::rename(folder("Fix"), folder("Moved"));
    EXPECT_TRUE(dict->openDictionaryByName("Fix", false, folder("Fix")).has_value());
    EXPECT_EQ((*dict->getDefinitionByWord("cat"))->front().definition, "def cat");

    // Another name closes the first.
    ASSERT_TRUE(dict->openDictionaryByName("Other", false, folder("Other")).has_value());
    EXPECT_EQ(dict->currentDictionaryName(), "Other");
    // An unknown word gives a successful lookup with an empty inner optional. An error would make
    // the outer optional empty instead.
    EXPECT_FALSE((*dict->getDefinitionByWord("cat")).has_value());

    // Closing resets the identifier to -1 and the name to nullopt.
    dict->closeOpenedDictionary();
    EXPECT_FALSE(dict->isDictionaryOpened());
    EXPECT_EQ(dict->currentDictionaryId(), -1);
    EXPECT_EQ(dict->currentDictionaryName(), std::nullopt);
}

// Each case damages the header or removes one of the three files. The open must then fail with the
// listed code, send no delegate events and create no index database.
TEST_F(StarDictTest, RefusedOpensLeaveTheDictionaryClosed) {
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> ifo;
        const char* removeFile; // extension to delete, or nullptr
        StarDictErrorCode expected;
    };
    // An ifo value of nullopt removes that key from the written header, while a string overrides
    // it.
    const std::vector<Case> cases = {
        {"NoSameType", {{"sametypesequence", std::nullopt}}, nullptr, StarDictErrorCode::InvalidInfoFile},
        {"NoWords", {{"wordcount", "0"}}, nullptr, StarDictErrorCode::InvalidInfoFile},
        {"Wide", {{"idxoffsetbits", "64"}}, nullptr, StarDictErrorCode::UnsupportedOffsetBits},
        {"NoDict", {}, "dict", StarDictErrorCode::FileMissing},
        {"NoIfo", {}, "ifo", StarDictErrorCode::FileMissing},
        {"NoIdx", {}, "idx", StarDictErrorCode::FileMissing},
    };
    // Each case uses its own name and folder, so the cases cannot see one another's files.
    for (const auto& c : cases) {
        writeDictionary(c.name, {{"cat", "def cat"}}, c.ifo);
        if (c.removeFile) fs::remove(folder(c.name) / (std::string(c.name) + "." + c.removeFile));
        auto delegate = std::make_shared<RecordingDelegate>();
        auto dict = makeStarDict();
        dict->setDelegate(delegate);
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_FALSE(opened.has_value()) << c.name;
        // Error codes are compared through errorCode(), which maps the enumeration to the error's
        // integer code.
        EXPECT_EQ(opened.error().code, errorCode(c.expected)) << c.name << ": " << opened.error().describe();
        EXPECT_FALSE(dict->isDictionaryOpened()) << c.name;
        EXPECT_EQ(dict->currentDictionaryName(), std::nullopt) << c.name;
        // The loop is drained before checking the events, so an event queued by a failed open
        // would still be caught.
        runUntilIdle();
        EXPECT_TRUE(delegate->events.empty()) << c.name;
        // Nothing is left behind that a later open could take for this dictionary's index.
        EXPECT_FALSE(fs::exists(folder(c.name) / (std::string(c.name) + ".sqlite"))) << c.name;
    }
}

TEST_F(StarDictTest, AnIndexThatDisagreesWithItsHeaderIsNotImported) {
    // Each record here is a three-letter word, its terminator and eight bytes of offset and
    // length: 12 bytes, 36 in all. "Half" keeps 24 bytes, exactly two records.
    const std::string good = idxRecord("cat", 0, 1) + idxRecord("dog", 1, 1) + idxRecord("emu", 2, 1);
    std::string garbage;
    // Every byte lies between 1 and 251, so the buffer holds no terminator except the two placed
    // on the next line.
    for (int i = 0; i < 600; ++i)
        garbage.push_back(static_cast<char>((i * 7919 + 13) % 251 + 1));
    garbage[100] = garbage[300] = '\0'; // a few "records" can be read out of it
    struct Case {
        const char* name;
        std::string idx;
        std::size_t wordCount, idxFileSize;
        bool startsImport; // the size is known to disagree before any record is read
    };
    // The first two cases give a file size other than the header's "idxfilesize", so they are
    // refused before importing. The others match in size and fail while reading. "CutShort" adds
    // "fox", its terminator and three stray bytes (7 in all). "NoNul" adds 13 bytes without a
    // terminator.
    const std::vector<Case> cases = {
        {"Garbage", garbage, 3, good.size(), false},
        {"Half", good.substr(0, 2 * 12), 3, good.size(), false}, // a cut index
        {"FewerWords", good, 4, good.size(), true},              // "wordcount" says more
        {"MoreWords", good, 2, good.size(), true},
        {"CutShort", good + idxRecord("fox", 3, 1).substr(0, 7), 3, good.size() + 7, true},
        {"NoNul", good + "dangling word", 3, good.size() + 13, true},
        {"GarbageSized", garbage, 3, garbage.size(), true}, // right size, wrong records
    };
    for (const auto& c : cases) {
        // The ".dict" content "abc" is a placeholder that no case reaches, because every case
        // fails on the index.
        writeRaw(c.name, c.idx, "abc", ifoText(c.wordCount, c.idxFileSize));
        auto delegate = std::make_shared<RecordingDelegate>();
        auto dict = makeStarDict();
        dict->setDelegate(delegate);
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_FALSE(opened.has_value()) << c.name;
        // Every case, whether caught early or during reading, must give IndexMismatch with "cannot
        // import" in its description.
        EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::IndexMismatch)) << c.name;
        EXPECT_NE(opened.error().describe().find("cannot import"), std::string::npos)
            << opened.error().describe();
        EXPECT_FALSE(dict->isDictionaryOpened());
        runUntilIdle();
        const fs::path db = folder(c.name) / (std::string(c.name) + ".sqlite");
        // A failed import leaves the database file behind, but with the list and index tables
        // empty: the rows were rolled back and no dictionary was registered.
        if (c.startsImport) {
            EXPECT_EQ(delegate->events, std::vector<std::string>{"start"}) << c.name;
            EXPECT_EQ(queryNumber(c.name, "SELECT COUNT(*) FROM ZDICTLIST"), 0) << c.name;
            EXPECT_EQ(queryNumber(c.name, "SELECT COUNT(*) FROM ZDICTINDEX"), 0) << c.name; // rolled back
        } else {
            EXPECT_TRUE(delegate->events.empty()) << c.name;
            // A refusal before importing must not even create the database file.
            EXPECT_FALSE(fs::exists(db)) << c.name;
        }
    }
}

TEST_F(StarDictTest, ADamagedIndexDatabaseIsRebuiltFromTheIndexFile) {
    const auto entries = numberedWords(3000);
    struct Case {
        const char* name;
        std::function<void(const fs::path& database)> damage;
    };
    // Each case damages the database differently. The next open must notice, rebuild from ".idx"
    // and end with the full index.
    const std::vector<Case> cases = {
        {"NotSQLite", [](const fs::path& db) { writeBytes(db, std::string(4096, 'z')); }},
        {"Empty", [](const fs::path& db) { writeBytes(db, ""); }},
        {"Truncated", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); }},
        {"BadPage",
         [](const fs::path& db) {
             // Overwrites a page in the middle of the index: SQLite opens the file, the quick check fails.
             std::string bytes = fnd::readFile(db).value();
             // The file must span more than eight 4096-byte pages, so that the overwritten page
             // lies well inside it.
             ASSERT_GT(bytes.size(), 8u * 4096);
             // The first 64 bytes of the fifth page are kept and the rest of that page is
             // overwritten.
             std::fill(bytes.begin() + 4 * 4096 + 64, bytes.begin() + 5 * 4096, '\x5a');
             writeBytes(db, bytes);
         }},
    };
    for (const auto& c : cases) {
        writeDictionary(c.name, entries);
        const fs::path db = folder(c.name) / (std::string(c.name) + ".sqlite");
        // The first open imports and creates the database that the damage is then applied to.
        ASSERT_TRUE(makeStarDict()->openDictionaryByName(c.name, false, folder(c.name)).has_value())
            << c.name;
        c.damage(db);

        auto dict = makeStarDict();
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error().describe();
        // The last of the 3000 words shows the rebuild went through to the end.
        EXPECT_EQ((*dict->getDefinitionByWord("w02999"))->front().foundWord, "w02999") << c.name;
        // Releasing the StarDict closes the database before queryNumber reads it.
        dict.reset();
        // Exactly 3000 rows and one list row: the rebuild replaced the damaged data instead of
        // adding to it.
        EXPECT_EQ(queryNumber(c.name, "SELECT COUNT(*) FROM ZDICTINDEX"), 3000) << c.name;
        EXPECT_EQ(queryNumber(c.name, "SELECT COUNT(*) FROM ZDICTLIST"), 1) << c.name;
    }

    // Without ".idx" it cannot be rebuilt: the open fails and the damaged file is left as it is.
    writeDictionary("NoIdx", entries);
    ASSERT_TRUE(makeStarDict()->openDictionaryByName("NoIdx", false, folder("NoIdx")).has_value());
    writeBytes(folder("NoIdx") / "NoIdx.sqlite", std::string(4096, 'z'));
    // The ".sqlite" file is damaged and ".idx" removed, so there is neither a usable index nor a
    // source to rebuild one from.
    fs::remove(folder("NoIdx") / "NoIdx.idx");
    auto dict = makeStarDict();
    auto opened = dict->openDictionaryByName("NoIdx", false, folder("NoIdx"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::DatabaseUnavailable));
    // The failed open must leave the damaged file byte for byte as it was.
    EXPECT_EQ(fnd::readFile(folder("NoIdx") / "NoIdx.sqlite").value(), std::string(4096, 'z'));
}

TEST_F(StarDictTest, NamesThatAreNotSingleFileNamesAreRefused) {
    auto dict = makeStarDict();
    // Each name is either empty, a directory reference or contains a separator. It is refused as
    // InvalidName before the folder is used; folder("x") is never written.
    for (const std::string name : {"", ".", "..", "../x", "a/b"}) {
        auto opened = dict->openDictionaryByName(name, false, folder("x"));
        ASSERT_FALSE(opened.has_value()) << name;
        EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::InvalidName)) << name;
    }
}

TEST_F(StarDictTest, AnEmptyIndexIsRefusedBeforeTheImportStarts) {
    // "idxfilesize" cannot be 0, so an empty index never matches its header.
    writeRaw("Empty", "", "", ifoText(1, 100));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto dict = makeStarDict();
    dict->setDelegate(delegate);
    auto opened = dict->openDictionaryByName("Empty", false, folder("Empty"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::IndexMismatch));
    runUntilIdle();
    // No events and, below, no database file: the size check fails before an import begins.
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(fs::exists(folder("Empty") / "Empty.sqlite"));
}

TEST_F(StarDictTest, DamagedRecordsAreSkippedAndTheNextOnesKept) {
    struct Case {
        const char* name;
        std::string idx;
        std::vector<std::string> expectedWords; // in the index after the import
        std::size_t records;                    // the header's "wordcount": every record, kept or not
    };
    // A 300-byte word is expected to be skipped, while a 255-byte word is still kept.
    const std::string longWord(300, 'x');
    const std::string maxWord(255, 'y');
    // "Repeat" drops the exact repeat of "cat", and "CaseOnly" keeps both spellings. "NotUtf8"
    // drops a word with a broken UTF-8 sequence, and "EmptyWord" drops the empty word.
    const std::vector<Case> cases = {
        {"Repeat",
         idxRecord("cat", 0, 1) + idxRecord("cat", 1, 1) + idxRecord("dog", 2, 1),
         {"cat", "dog"},
         3},
        {"CaseOnly", idxRecord("Cat", 0, 1) + idxRecord("cat", 1, 1), {"Cat", "cat"}, 2},
        {"Long",
         idxRecord("cat", 0, 1) + idxRecord(longWord, 1, 1) + idxRecord("dog", 2, 1),
         {"cat", "dog"},
         3},
        {"Longest", idxRecord(maxWord, 0, 1) + idxRecord("dog", 2, 1), {maxWord, "dog"}, 2},
        {"NotUtf8",
         idxRecord("cat", 0, 1) + idxRecord("d\xc3(g", 1, 1) + idxRecord("dog", 2, 1),
         {"cat", "dog"},
         3},
        {"EmptyWord", idxRecord("", 0, 1) + idxRecord("dog", 2, 1), {"dog"}, 2},
    };
    for (const auto& c : cases) {
        // The header's size equals the real index size and its word count counts every record, so
        // the import runs and only the bad records are skipped.
        writeRaw(c.name, c.idx, "abc", ifoText(c.records, c.idx.size()));
        auto dict = makeStarDict();
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error().describe();
        auto db = openDatabase(folder(c.name) / (std::string(c.name) + ".sqlite"), true);
        ASSERT_TRUE(db.has_value());
        // Ordering by Z_PK gives the rows in the order they were inserted.
        auto stmt = db->prepare("SELECT ZWORD, ZOFFSET FROM ZDICTINDEX ORDER BY Z_PK");
        ASSERT_TRUE(stmt.has_value());
        std::vector<std::string> words;
        while (nextRow(*stmt)) {
            words.push_back(stmt->columnText(0));
            // "dog" must keep offset 2. That shows reading stayed aligned to record boundaries
            // after a skipped record.
            if (words.back() == "dog") {
                EXPECT_EQ(stmt->columnInt64(1), 2) << c.name; // the next record stays intact
            }
        }
        EXPECT_EQ(words, c.expectedWords) << c.name;
    }
}

TEST_F(StarDictTest, CancellingFromAnotherThreadRegistersNothingAndTheNextOpenImports) {
    const auto entries = numberedWords(20000);
    writeDictionary("Cut", entries);

    auto delegate = std::make_shared<RecordingDelegate>();
    auto dict = makeStarDict();
    dict->setDelegate(delegate);
    // The cancel comes from another thread while the import stands after its first batch.
    dict->setBatchCommittedHandler([&](std::uint64_t records) {
        // The handler runs after each committed batch with the number of records so far. At the
        // first batch a separate thread calls cancelImport and is joined, so the cancel is set
        // before the import goes on.
        if (records == StarDict::kImportBatchSize) std::thread([&] { dict->cancelImport(); }).join();
    });
    fnd::Status result;
    // The open runs on a worker thread, and its delegate events are drained on this thread once
    // the worker has joined.
    std::thread importer([&] { result = dict->openDictionaryByName("Cut", false, folder("Cut")); });
    importer.join();
    runUntilIdle();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, errorCode(StarDictErrorCode::ImportCancelled));
    EXPECT_EQ(delegate->events.front(), "start");
    EXPECT_EQ(delegate->events.back(), "failed");
    // A cancelled import reports "failed" and never "finished".
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "finished"), 0);
    EXPECT_FALSE(dict->isDictionaryOpened());
    // No list row registers the dictionary, though the rows of the first committed batch remain in
    // the index table.
    EXPECT_EQ(queryNumber("Cut", "SELECT COUNT(*) FROM ZDICTLIST"), 0);
    EXPECT_EQ(queryNumber("Cut", "SELECT COUNT(*) FROM ZDICTINDEX"),
              StarDict::kImportBatchSize); // the committed batch stays behind

    // The next open imports again, under the same identifier, replacing the abandoned rows.
    auto again = makeStarDict();
    // The new open finds no registration, imports afresh and gets identifier 1 again.
    ASSERT_TRUE(again->openDictionaryByName("Cut", false, folder("Cut")).has_value());
    EXPECT_EQ(again->currentDictionaryId(), 1);
    // The count is 20000, not 20000 plus the leftover batch: the abandoned rows were replaced.
    EXPECT_EQ(queryNumber("Cut", "SELECT COUNT(*) FROM ZDICTINDEX"), 20000);
    EXPECT_EQ(queryNumber("Cut", "SELECT COUNT(*) FROM ZDICTLIST"), 1);
}

TEST_F(StarDictTest, FilesThatAreNotRegularAreRefusedBeforeAnythingIsRead) {
    // Each would hold the open for ever: a pipe without a writer blocks in open() and read(), and
    // /dev/zero never ends.
    struct Case {
        const char* name;
        const char* extension;
        std::function<void(const fs::path& path)> make;
    };
    // A FIFO is created with mkfifo, mode 0600, and a symbolic link points at /dev/zero. A
    // directory stands in the place of ".dict". Every case must be refused as FileMissing.
    const std::vector<Case> cases = {
        {"PipeIdx", "idx", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"ZeroIdx", "idx", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"PipeDict", "dict", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"ZeroIfo", "ifo", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"FolderDict", "dict", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        writeDictionary(c.name, {{"cat", "def cat"}});
        const fs::path path = folder(c.name) / (std::string(c.name) + "." + c.extension);
        // The regular file the fixture wrote is removed first, so the special file can take its
        // name.
        fs::remove(path);
        c.make(path);
        auto dict = makeStarDict();
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::FileMissing)) << c.name;
        EXPECT_FALSE(dict->isDictionaryOpened()) << c.name;
    }
}

TEST_F(StarDictTest, ADefinitionsFileShorterThanTheIndexIsRefused) {
    const std::vector<Entry> entries = {{"apple", "a round fruit"}, {"book", "printed pages"}};
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dict)> cut;
        bool opens;
    };
    // Keeping ".dict" whole or lengthening it opens. Any shortening must be refused once the index
    // shows definitions beyond the file's end.
    const std::vector<Case> cases = {
        {"Whole", [](const std::string& d) { return d; }, true},
        {"Longer", [](const std::string& d) { return d + "more"; }, true},
        {"Half", [](const std::string& d) { return d.substr(0, d.size() / 2); }, false},
        {"OneByteShort", [](const std::string& d) { return d.substr(0, d.size() - 1); }, false},
        {"Empty", [](const std::string&) { return std::string(); }, false},
    };
    for (const auto& c : cases) {
        writeDictionary(c.name, entries);
        const fs::path dictPath = folder(c.name) / (std::string(c.name) + ".dict");
        // ".dict" is rewritten after writeDictionary, so the index still points at the original
        // layout.
        writeBytes(dictPath, c.cut(fnd::readFile(dictPath).value()));
        auto dict = makeStarDict();
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        EXPECT_EQ(opened.has_value(), c.opens) << c.name;
        // Only the refused cases go on to check that no dictionary was registered.
        if (c.opens) continue;
        EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::DictionaryTooShort)) << c.name;
        EXPECT_EQ(queryNumber(c.name, "SELECT COUNT(*) FROM ZDICTLIST"), 0) << c.name;
    }

    // An index built elsewhere (no source files recorded, no ".idx" to build one from) is checked
    // against ".dict" as well.
    writeDictionary("Prebuilt", entries);
    // This open imports. The block below then empties ZSOURCEFILES, and ".idx" is removed, so the
    // next open finds an index it cannot rebuild.
    ASSERT_TRUE(makeStarDict()->openDictionaryByName("Prebuilt", false, folder("Prebuilt")).has_value());
    {
        auto db = openDatabase(folder("Prebuilt") / "Prebuilt.sqlite", false);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("DELETE FROM ZSOURCEFILES;").has_value());
    }
    fs::remove(folder("Prebuilt") / "Prebuilt.idx");
    // Seven bytes, shorter than the definitions the existing index points at.
    writeBytes(folder("Prebuilt") / "Prebuilt.dict", "a round");
    auto opened = makeStarDict()->openDictionaryByName("Prebuilt", false, folder("Prebuilt"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::DictionaryTooShort));
}

TEST_F(StarDictTest, FilesReplacedInPlaceAreIndexedAgain) {
    const std::vector<Entry> before = {{"apple", "a round fruit"}, {"book", "printed pages"}};
    struct Case {
        const char* name;
        std::vector<Entry> after;
        std::string asked, definition;
    };
    // "SameSize" swaps the two definitions, which are both 13 bytes, so both files keep their
    // sizes. Only the modification time changes. "Longer" replaces "book" with "cat" and lengthens
    // a definition.
    const std::vector<Case> cases = {
        // Same sizes, other offsets: the old index would read "fruit" bytes at the old places.
        {"SameSize", {{"apple", "printed pages"}, {"book", "a round fruit"}}, "apple", "printed pages"},
        {"Longer",
         {{"apple", "a fruit of the rose family"}, {"cat", "a small animal"}},
         "cat",
         "a small animal"},
    };
    for (const auto& c : cases) {
        writeDictionary(c.name, before);
        ASSERT_TRUE(makeStarDict()->openDictionaryByName(c.name, false, folder(c.name)).has_value());
        // A new modification time even on a coarse clock.
        writeDictionary(c.name, c.after);
        // Moving both modification times five seconds ahead makes the change visible even when the
        // rewrite happens within one tick of the file system's clock.
        for (const char* ext : {"idx", "dict"})
            fs::last_write_time(folder(c.name) / (std::string(c.name) + "." + ext),
                                fs::file_time_type::clock::now() + std::chrono::seconds(5));

        auto dict = makeStarDict();
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_TRUE(opened.has_value()) << c.name << ": " << opened.error().describe();
        auto results = dict->getDefinitionByWord(c.asked);
        ASSERT_TRUE(results.has_value() && results->has_value()) << c.name;
        EXPECT_EQ((*results)->front().definition, c.definition) << c.name;
        dict.reset();
        // Still one list row: the reindex replaced the dictionary's registration instead of adding
        // a second one.
        EXPECT_EQ(queryNumber(c.name, "SELECT COUNT(*) FROM ZDICTLIST"), 1) << c.name;
    }
}

TEST_F(StarDictTest, AnIndexDatabaseMadeBeforeTheSourceFilesWereRecordedGetsThem) {
    writeDictionary("Older", {{"cat", "def cat"}});
    ASSERT_TRUE(makeStarDict()->openDictionaryByName("Older", false, folder("Older")).has_value());
    {
        auto db = openDatabase(folder("Older") / "Older.sqlite", false);
        ASSERT_TRUE(db.has_value());
        // Dropping the table gives a database without the record of its source files.
        ASSERT_TRUE(db->exec("DROP TABLE ZSOURCEFILES;").has_value());
    }
    auto dict = makeStarDict();
    ASSERT_TRUE(dict->openDictionaryByName("Older", false, folder("Older")).has_value());
    EXPECT_EQ((*dict->getDefinitionByWord("cats"))->front().definition, "def cat");
    dict.reset();
    // The open recreated the table and recorded the dictionary's source files in a single row.
    EXPECT_EQ(queryNumber("Older", "SELECT COUNT(*) FROM ZSOURCEFILES"), 1);
}

TEST_F(StarDictTest, NamesLeavingNoRoomForTheIndexFilesAreRefusedWithoutThrowing) {
    // Every length here is expected to be refused. The longest allowed name is checked afterwards.
    for (std::size_t length :
         {StarDict::kMaxNameBytes + 1, std::size_t{250}, std::size_t{255}, std::size_t{300}}) {
        const std::string name(length, 'n');
        auto dict = makeStarDict();
        fnd::Status opened;
        // File-system calls on names too long for the system can throw. The open must report
        // InvalidName as an error value instead.
        EXPECT_NO_THROW(opened = dict->openDictionaryByName(name, false, folder("long")));
        ASSERT_FALSE(opened.has_value()) << length;
        EXPECT_EQ(opened.error().code, errorCode(StarDictErrorCode::InvalidName)) << length;
    }
    // The longest name allowed still gets its index database and its temporary copy.
    const std::string longest(StarDict::kMaxNameBytes, 'n');
    // The longest allowed name must still work as a folder, its files and its index database.
    writeDictionary(longest, {{"cat", "def cat"}});
    auto dict = makeStarDict();
    fnd::Status opened;
    EXPECT_NO_THROW(opened = dict->openDictionaryByName(longest, false, folder(longest)));
    EXPECT_TRUE(opened.has_value()) << opened.error().describe();
}

TEST_F(StarDictTest, AFailedQueryIsAnErrorNotAMissingImport) {
    writeDictionary("Broken", {{"cat", "def cat"}});
    // An SQLite file without the loader's list table: the identifier query fails.
    fs::copy_file(resources() / "SDIdxDB.sqlite", folder("Broken") / "Broken.sqlite");
    {
        auto db = openDatabase(folder("Broken") / "Broken.sqlite", false);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("DROP TABLE ZDICTLIST;").has_value());
    }
    auto delegate = std::make_shared<RecordingDelegate>();
    auto dict = makeStarDict();
    dict->setDelegate(delegate);
    auto opened = dict->openDictionaryByName("Broken", false, folder("Broken"));
    ASSERT_FALSE(opened.has_value());
    // The failure carries the SQLite error domain rather than a StarDict code, so a query failure
    // is not taken for a dictionary that was never imported.
    EXPECT_EQ(opened.error().domain, store::kSQLiteErrorDomain);
    runUntilIdle();
    EXPECT_TRUE(delegate->events.empty()); // no import was started over the broken database
    // The index table from the template is still empty: nothing was written.
    EXPECT_EQ(queryNumber("Broken", "SELECT COUNT(*) FROM ZDICTINDEX"), 0);
}

TEST_F(StarDictTest, AnIndexDatabaseThatCannotBeMadeOrOpenedFailsTheOpen) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> damage;
        StarDictErrorCode expected;
    };
    // Removing the whole folder also removes the dictionary files, hence FileMissing. A directory
    // where the database should go gives DatabaseUnavailable.
    const std::vector<Case> cases = {
        {"NoFolder", [](const fs::path& f) { fs::remove_all(f); }, StarDictErrorCode::FileMissing},
        {"Directory", [](const fs::path& f) { fs::create_directory(f / "Directory.sqlite"); },
         StarDictErrorCode::DatabaseUnavailable},
    };
    for (const auto& c : cases) {
        writeDictionary(c.name, {{"cat", "def cat"}});
        c.damage(folder(c.name));
        auto dict = makeStarDict();
        auto opened = dict->openDictionaryByName(c.name, false, folder(c.name));
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error().code, errorCode(c.expected)) << c.name << ": " << opened.error().describe();
        EXPECT_FALSE(dict->isDictionaryOpened());
    }
}

TEST_F(StarDictTest, BuiltInDictionariesOpenTheirPrefilledDatabaseReadOnly) {
    // Build "Res" as an imported dictionary, then move its files among the resources.
    writeDictionary("Res", {{"cat", "def cat"}, {"dog", "def dog"}});
    ASSERT_TRUE(makeStarDict()->openDictionaryByName("Res", false, folder("Res")).has_value());
    // Only ".ifo", ".dict" and ".sqlite" are moved among the resources. No ".idx" goes with them,
    // so the open cannot import.
    for (const char* ext : {"ifo", "dict", "sqlite"})
        fs::rename(folder("Res") / (std::string("Res.") + ext), resources() / (std::string("Res.") + ext));
    // Without owner write permission the resource database cannot be opened for writing, and the
    // open must fall back to read-only.
    fs::permissions(resources() / "Res.sqlite", fs::perms::owner_write, fs::perm_options::remove);

    auto dict = makeStarDict();
    // Called without a folder, the open looks for the dictionary among the resources.
    auto opened = dict->openDictionaryByName("Res"); // the folder does not matter
    ASSERT_TRUE(opened.has_value()) << opened.error().describe();
    EXPECT_TRUE(dict->databaseHelper()->database().isReadOnly());
    EXPECT_EQ((*dict->getDefinitionByWord("dogs"))->front().definition, "def dog");

    // A built-in dictionary without its database among the resources cannot be imported there.
    fs::rename(resources() / "Res.sqlite", resources() / "Moved.sqlite");
    auto without = makeStarDict();
    // Without its database, the built-in dictionary fails to open rather than being imported among
    // the resources.
    EXPECT_FALSE(without->openDictionaryByName("Res").has_value());
}

TEST_F(StarDictTest, APrebuiltIndexAmongTheResourcesIsCopiedForAnImportedDictionary) {
    writeDictionary("Pre", {{"cat", "def cat"}});
    ASSERT_TRUE(makeStarDict()->openDictionaryByName("Pre", false, folder("Pre")).has_value());
    // The filled database is moved to the resources, leaving the dictionary's folder without one.
    fs::rename(folder("Pre") / "Pre.sqlite", resources() / "Pre.sqlite");
    fs::remove(folder("Pre") / "Pre.idx"); // not needed: the copied database is already filled

    auto dict = makeStarDict();
    ASSERT_TRUE(dict->openDictionaryByName("Pre", false, folder("Pre")).has_value());
    // The open copies the resource database into the folder. The copy, named "Pre.sqlite", is
    // writable, unlike a built-in dictionary's database.
    EXPECT_TRUE(fs::exists(folder("Pre") / "Pre.sqlite"));
    EXPECT_FALSE(dict->databaseHelper()->database().isReadOnly());
    EXPECT_EQ(dict->databaseHelper()->fileName(), "Pre.sqlite");
}

TEST_F(StarDictTest, TheIndexTemplateKeepsCaseVariantsAndRefusesExactRepeats) {
    auto db = openDatabase(resources() / "SDIdxDB.sqlite", false);
    ASSERT_TRUE(db.has_value());
    // IndexDBHelper works directly on the template database, without any dictionary files.
    IndexDBHelper index(*db);
    struct Case {
        std::int32_t dictId;
        std::string word;
        IndexDBHelper::InsertOutcome expected;
    };
    // Words differing only in case are both inserted, and an exact repeat within one dictionary is
    // a Duplicate. The same word under another dictionary identifier is inserted again.
    const std::vector<Case> cases = {
        {1, "run", IndexDBHelper::InsertOutcome::Inserted},
        {1, "Run", IndexDBHelper::InsertOutcome::Inserted},
        {1, "run", IndexDBHelper::InsertOutcome::Duplicate},
        {2, "run", IndexDBHelper::InsertOutcome::Inserted}, // another dictionary
    };
    for (const auto& c : cases) {
        // Every row is inserted with offset 0 and length 1, since only the word matters here.
        auto outcome = index.insertWord(c.dictId, c.word, 0, 1);
        ASSERT_TRUE(outcome.has_value()) << c.word;
        EXPECT_EQ(*outcome, c.expected) << c.dictId << " " << c.word;
    }
    // A lookup in upper case finds both spellings in dictionary 1 through the folded word, but not
    // dictionary 2's row.
    auto rows = index.lookUpWord("RUN", 1, SelectType::Equal);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 2u);

    // Lookups (equality and prefixes) use the index on the folded word.
    for (const char* condition : {"ZFOLDEDWORD=?2", "ZFOLDEDWORD LIKE 'ru%'"}) {
        auto plan =
            db->prepare(std::string("EXPLAIN QUERY PLAN SELECT ZWORD, ZOFFSET, ZLENGTH FROM ZDICTINDEX "
                                    "WHERE ZDICTID=?1 AND ") +
                        condition);
        ASSERT_TRUE(plan.has_value());
        std::string detail;
        while (nextRow(*plan))
            detail += plan->columnText(3);
        EXPECT_NE(detail.find("ZDICTINDEX_FOLDED"), std::string::npos) << condition << ": " << detail;
    }
}

} // namespace
