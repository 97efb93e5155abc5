// Dictionary packages: ZIP files built here with minizip, imported through the helper as a
// ".zqsdic" opened from elsewhere or downloaded from the loopback service, with the alerts
// answered as a user would.

#include "tests/Dictionary/DictionaryTestSupport.h"
#include "tests/Dictionary/PackageBuilder.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include "Classes/Views/ProgressAlertView.h"

#include "Platform/Foundation/Gzip.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Testing/ReadOnlyFolder.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dictionary_test;
using namespace package_test;
namespace fs = std::filesystem;

const std::vector<stardict_test::Entry> kWords = {{"apple", "a round fruit"},
                                                  {"book", "printed pages bound together"}};
const std::vector<stardict_test::Entry> kNewWords = {{"apple", "a fruit of the rose family"},
                                                     {"cat", "a small animal"}};
// A name of the shape the import gives its own copies in the inbox.
constexpr const char* kOwnCopyName = "0123456789ABCDEF0123456789ABCDEF.zqsdic";

class PackageImportTest : public testing_support::ServiceDoubleSuite<PackageImportTest, DictionaryTest> {
protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        resetInterface();
        m_window = std::make_shared<ui::Window>();
        m_window->makeKeyAndVisible();
        m_helper = LocalDictHelper::create();
        m_packages = home() / "Inbox";
        fs::create_directories(m_packages);
    }
    void TearDown() override {
        ASSERT_TRUE(runUntil([&] { return !m_helper->isImporting(); }));
        ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        runUntilIdle();
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        runUntilIdle();
        m_helper.reset();
        m_window.reset();
        LocalDictHelper::setMaxUnpackedBytes(kMaxDictPackageUnpackedBytes);
        LocalDictHelper::setMaxDownloadBytes(kMaxDictPackageDownloadBytes);
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }

    fs::path package(const std::string& file, const std::vector<ZipEntry>& entries) {
        const fs::path path = m_packages / file;
        writeZip(path, entries);
        return path;
    }
    // The usual package: the dictionary's files inside a folder of the archive.
    fs::path plainPackage(const std::string& name, const DictFiles& f) {
        return package(name + ".zqsdic", {{"d/" + name + ".ifo", f.ifo},
                                          {"d/" + name + ".idx", f.idx},
                                          {"d/" + name + ".dict.dz", gzip(f.dict)}});
    }

    // Opens the package as another application would, and lets the import run to its end.
    bool open(const fs::path& path) {
        const bool taken =
            m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString);
        finish();
        return taken;
    }
    void finish() {
        // The import's last word reaches the main loop just before its thread ends.
        EXPECT_TRUE(runUntil([&] { return !m_helper->isImporting(); }));
        EXPECT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
        runUntilIdle();
        advance(1); // dismissed alerts go
        runUntilIdle();
    }

    std::vector<std::shared_ptr<ui::AlertView>> alertsTitled(const std::string& title) {
        std::vector<std::shared_ptr<ui::AlertView>> out;
        for (auto& a : ui::AlertView::visibleAlerts())
            if (a->title() == title) out.push_back(a);
        return out;
    }
    // Taps the button of the one visible alert with this title (once the background check has
    // shown it).
    void answer(const std::string& title, const std::string& button) {
        EXPECT_TRUE(runUntil([&] { return !alertsTitled(title).empty(); })) << title;
        auto alerts = alertsTitled(title);
        ASSERT_EQ(alerts.size(), 1u) << title;
        for (long i = 0; i < alerts[0]->numberOfButtons(); ++i)
            if (alerts[0]->buttonTitleAtIndex(i) == button) {
                alerts[0]->tapButton(i);
                advance(1); // the alert's way out
                runUntilIdle();
                return;
            }
        FAIL() << "no button " << button;
    }

    // The one failure alert says why, and is acknowledged.
    void expectImportFailure(PackageFailure failure) {
        EXPECT_TRUE(runUntil([&] { return !alertsTitled(fnd::L("Import Failed")).empty(); }));
        auto alerts = alertsTitled(fnd::L("Import Failed"));
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), fnd::L(LocalDictHelper::failureMessageKey(failure)));
        answer(fnd::L("Import Failed"), fnd::L("OK"));
    }

    fs::path dictFolder(const std::string& name) {
        return LocalDictHelper::applicationLocalDictionaryPath() / name;
    }
    std::vector<std::string> folderFiles(const std::string& name) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dictFolder(name)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static long countOf(const std::vector<std::string>& list, const std::string& value) {
        return std::count(list.begin(), list.end(), value);
    }
    static std::string lastOf(const std::vector<std::string>& list) {
        return list.empty() ? "" : list.back();
    }
    std::vector<std::string> listedLocalDicts() { return storedValues(kLocalDictKey); }
    bool stagingIsEmpty() {
        const auto staging = LocalDictHelper::importStagingPath();
        return !fs::exists(staging) || fs::is_empty(staging);
    }
    std::string lookUp(const std::string& word) {
        auto result = m_helper->getDefinitionByWord(word, 0);
        return result.definition.value_or("");
    }

    std::shared_ptr<LocalDictHelper> m_helper;
    std::shared_ptr<ui::Window> m_window;
    fs::path m_packages;
};

TEST_F(PackageImportTest, PackagesImportFlattenedAndInflated) {
    const DictFiles f = dictFiles(kWords);
    struct Story {
        const char* name;
        std::vector<ZipEntry> entries;
        std::vector<std::string> files;
    } stories[] = {
        {"definitions compressed, files in a folder",
         {{"d/name.ifo", f.ifo}, {"d/name.idx", f.idx}, {"d/name.dict.dz", gzip(f.dict)}},
         {"name.dict", "name.idx", "name.ifo", "name.sqlite"}},
        {"index compressed, extensions in capitals, junk beside",
         {{"README.txt", "hello"},
          {"x/y/name.IFO", f.ifo},
          {"name.idx.gz", gzip(f.idx)},
          {"name.DICT", f.dict}},
         {"name.dict", "name.idx", "name.ifo", "name.sqlite"}},
        {"both definitions files: no inflation, both kept",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict", f.dict}, {"name.dict.dz", gzip(f.dict)}},
         {"name.dict", "name.dict.dz", "name.idx", "name.ifo", "name.sqlite"}},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        ASSERT_TRUE(fnd::removeItem(dictFolder("name")));
        const fs::path path = package("name.zqsdic", story.entries);
        EXPECT_TRUE(open(path));
        EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
        ASSERT_TRUE(fs::is_directory(dictFolder("name")));
        EXPECT_EQ(folderFiles("name"), story.files);
        EXPECT_TRUE(fs::exists(path)) << "the user's own file is not the import's to delete";
        EXPECT_EQ(lastOf(listedLocalDicts()), "name");
        EXPECT_EQ(lastOf(storedTitles(kLocalDictKey)), "Fixture Dictionary");
        EXPECT_TRUE(fnd::isExcludedFromBackup(dictFolder("name") / "name.dict"));
        EXPECT_TRUE(stagingIsEmpty());
        EXPECT_EQ(m_helper->progressAlert(), nullptr);
    }
    chooseImported("Fixture Dictionary", "name");
    EXPECT_NE(lookUp("book").find("printed pages"), std::string::npos);
    EXPECT_EQ(countOf(listedLocalDicts(), "name"), 1);
}

TEST_F(PackageImportTest, ADictionaryWithoutBookNameIsListedUnderItsFileName) {
    const DictFiles f = dictFiles(kWords, "");
    EXPECT_TRUE(open(plainPackage("plain", f)));
    EXPECT_EQ(lastOf(listedLocalDicts()), "plain");
    EXPECT_EQ(lastOf(storedTitles(kLocalDictKey)), "plain");
}

TEST_F(PackageImportTest, RefusedPackagesLeaveNothingBehindAndSayWhichCheckFailed) {
    const DictFiles f = dictFiles(kWords);
    const auto listedBefore = listedLocalDicts();
    const std::string dz = gzip(f.dict);
    const std::string longName(250, 'n');
    struct Story {
        const char* name;
        std::vector<ZipEntry> entries; // empty: the package holds `raw` instead
        PackageFailure failure;
        std::string raw = {};
    } stories[] = {
        {"not a ZIP", {}, PackageFailure::NotZip, "PK\x03\x04 but nothing of a ZIP"},
        {"empty file", {}, PackageFailure::NotZip, ""},
        {"no information file", {{"name.idx", f.idx}, {"name.dict", f.dict}}, PackageFailure::NoInfoFile},
        {"no definitions", {{"name.ifo", f.ifo}, {"name.idx", f.idx}}, PackageFailure::MissingFiles},
        {"index of another name",
         {{"name.ifo", f.ifo}, {"other.idx", f.idx}, {"name.dict", f.dict}},
         PackageFailure::MissingFiles},
        {"damaged compressed definitions",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict.dz", "not gzip"}},
         PackageFailure::Damaged},
        {"compressed definitions cut in half",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict.dz", dz.substr(0, dz.size() / 2)}},
         PackageFailure::Damaged},
        {"compressed index cut short",
         {{"name.ifo", f.ifo}, {"name.idx.gz", gzip(f.idx).substr(0, 20)}, {"name.dict", f.dict}},
         PackageFailure::Damaged},
        {"definitions cut in half",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict", f.dict.substr(0, f.dict.size() / 2)}},
         PackageFailure::DictionaryTooShort},
        {"empty definitions",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict", ""}},
         PackageFailure::DictionaryTooShort},
        {"header disagrees with the index",
         {{"name.ifo", stardict_test::ifoText(7, f.idx.size())}, {"name.idx", f.idx}, {"name.dict", f.dict}},
         PackageFailure::IndexMismatch},
        {"header without a type",
         {{"name.ifo", stardict_test::ifoText(2, f.idx.size(), {{"sametypesequence", std::nullopt}})},
          {"name.idx", f.idx},
          {"name.dict", f.dict}},
         PackageFailure::BadInfoFile},
        {"a name with no room for the index files",
         {{longName + ".ifo", f.ifo}, {longName + ".idx", f.idx}, {longName + ".dict", f.dict}},
         PackageFailure::NameTooLong},
        {"the built-in dictionary's name",
         {{std::string(kBuiltinName) + ".ifo", f.ifo},
          {std::string(kBuiltinName) + ".idx", f.idx},
          {std::string(kBuiltinName) + ".dict", f.dict}},
         PackageFailure::BuiltInName},
        {"climbs out of the folder",
         {{"../../x.ifo", f.ifo}, {"x.idx", f.idx}, {"x.dict", f.dict}},
         PackageFailure::UnsafeEntry},
        {"absolute path",
         {{"x.ifo", f.ifo}, {"x.idx", f.idx}, {"/abs.dict", f.dict}},
         PackageFailure::UnsafeEntry},
        {"dots in the name",
         {{"...ifo", f.ifo}, {"..idx", f.idx}, {"..dict", f.dict}},
         PackageFailure::UnsafeEntry},
        {"backslash",
         {{"d\\x.ifo", f.ifo}, {"x.idx", f.idx}, {"x.dict", f.dict}},
         PackageFailure::UnsafeEntry},
        {"symbolic link",
         {{"x.ifo", f.ifo}, {"x.idx", f.idx}, {"x.dict", "/etc/passwd", true}},
         PackageFailure::UnsafeEntry},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        fs::path path = m_packages / "p.zqsdic";
        if (story.entries.empty())
            stardict_test::writeBytes(path, story.raw);
        else
            path = package("p.zqsdic", story.entries);
        // Taken in hand: the check itself runs in the background.
        EXPECT_TRUE(open(path));
        expectImportFailure(story.failure);
        runUntilIdle();
        EXPECT_TRUE(fs::exists(path)) << "the user's own file is not the import's to delete";
        EXPECT_FALSE(fs::exists(dictFolder("name")));
        EXPECT_FALSE(fs::exists(dictFolder("x")));
        EXPECT_FALSE(fs::exists(dictFolder(kBuiltinName)));
        EXPECT_FALSE(fs::exists(home() / "x.ifo"));
        EXPECT_FALSE(fs::exists("/abs.dict"));
        EXPECT_TRUE(stagingIsEmpty());
        EXPECT_EQ(listedLocalDicts(), listedBefore);
    }
    // Each failure has its own text, in both languages.
    std::set<std::string> texts;
    for (int i = 0; i <= static_cast<int>(PackageFailure::Other); ++i) {
        const char* key = LocalDictHelper::failureMessageKey(static_cast<PackageFailure>(i));
        EXPECT_NE(fnd::L(key), key) << key;
        texts.insert(fnd::L(key));
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(PackageFailure::Other) + 1);
    // Not a package at all: handed on (the settings' URL handling).
    EXPECT_FALSE(m_helper->verifyZqSDictFileWithURL("ZqVantlePro://addURLType?ZqName=a&ZqURL=b"));
    EXPECT_FALSE(m_helper->verifyZqSDictFileWithURL(
        fnd::URL::fileURL((m_packages / "a.zip").string()).absoluteString));
}

// A name within the name limit can still make the index database's path longer than SQLite opens
// (the name is in it twice): that name is refused up front as too long, not half-way through.
TEST_F(PackageImportTest, ANameIsTooLongWhenItsIndexDatabasePathWouldBe) {
    // A home deep enough that the path, not the name's own limit, decides.
    fnd::AppHome::setRoot(home() / std::string(120, 'h'));
    fnd::UserDefaults::resetStandardUserDefaults();
    // While it is built, the index lies in "<staging>/<32 digits>/<name>/<name>.sqlite", and SQLite
    // opens a database only when its journal's path ("-journal" added) is at most 512 bytes long.
    const std::size_t folder = (LocalDictHelper::importStagingPath() / std::string(32, '0')).string().size();
    const std::size_t longest = (512 - folder - std::string("//.sqlite-journal").size()) / 2;
    ASSERT_LT(longest, StarDict::kMaxNameBytes);
    const DictFiles f = dictFiles(kWords);
    struct Story {
        const char* name;
        std::size_t length;
        std::optional<PackageFailure> failure;
    } stories[] = {
        {"the longest name that fits", longest, std::nullopt},
        {"one byte more", longest + 1, PackageFailure::NameTooLong},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const std::string name(story.length, 'n');
        EXPECT_TRUE(open(
            package("p.zqsdic", {{name + ".ifo", f.ifo}, {name + ".idx", f.idx}, {name + ".dict", f.dict}})));
        if (story.failure) {
            expectImportFailure(*story.failure);
        } else {
            EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
        }
        EXPECT_EQ(fs::is_directory(dictFolder(name)), !story.failure);
        EXPECT_TRUE(stagingIsEmpty());
    }
}

TEST_F(PackageImportTest, APackageThatIsNotARegularFileIsNeverOpened) {
    // Opening a pipe waits for a writer: on the main thread that would freeze the application.
    const fs::path pipe = m_packages / "x.zqsdic";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path folder = m_packages / "y.zqsdic";
    fs::create_directories(folder);
    for (const fs::path& path : {pipe, folder}) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(open(path));
        expectImportFailure(PackageFailure::NotAFile);
        EXPECT_TRUE(fs::exists(path)) << "not the application's to delete";
        EXPECT_FALSE(m_helper->isImporting());
    }
}

TEST_F(PackageImportTest, ADamagedReplacementKeepsTheInstalledDictionary) {
    ASSERT_TRUE(open(plainPackage("name", dictFiles(kWords))));
    chooseImported("Fixture Dictionary", "name");
    const DictFiles f = dictFiles(kNewWords);
    const std::string dz = gzip(f.dict);
    struct Story {
        const char* name;
        std::vector<ZipEntry> entries;
        PackageFailure failure;
    } stories[] = {
        {"compressed definitions cut in half",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict.dz", dz.substr(0, dz.size() / 2)}},
         PackageFailure::Damaged},
        {"definitions cut in half",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict", f.dict.substr(0, f.dict.size() / 2)}},
         PackageFailure::DictionaryTooShort},
        {"empty definitions",
         {{"name.ifo", f.ifo}, {"name.idx", f.idx}, {"name.dict", ""}},
         PackageFailure::DictionaryTooShort},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path path = package("name.zqsdic", story.entries);
        EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
        answer(fnd::L("Local Dict Already Exists"), fnd::L("Yes"));
        finish();
        expectImportFailure(story.failure);
        EXPECT_NE(lookUp("apple").find("a round fruit"), std::string::npos);
        EXPECT_NE(lookUp("book").find("printed pages"), std::string::npos);
        EXPECT_EQ(countOf(listedLocalDicts(), "name"), 1);
        EXPECT_TRUE(stagingIsEmpty());
    }
}

// What the loader would take but the format does not allow is refused with its own message, and the
// chosen dictionary of that name stays as it was.
TEST_F(PackageImportTest, APackageOutsideTheFormatIsRefusedAndTheChosenDictionaryStays) {
    ASSERT_TRUE(open(plainPackage("name", dictFiles(kWords))));
    chooseImported("Fixture Dictionary", "name");
    const DictFiles f = dictFiles(kNewWords);
    auto ifo = [&](const std::map<std::string, std::optional<std::string>>& overrides) {
        return stardict_test::ifoText(kNewWords.size(), f.idx.size(), overrides);
    };
    const std::string withoutFirstLine = f.ifo.substr(f.ifo.find('\n') + 1);
    // A head word of 256 bytes, in an index that agrees with its header.
    const std::string longWord(256, 'w');
    const std::string longIdx =
        stardict_test::idxRecord("apple", 0, 5) + stardict_test::idxRecord(longWord, 5, 5);
    const std::string longIfo = stardict_test::ifoText(2, longIdx.size());
    const std::string rtl = "\xE2\x80\xAE"; // U+202E, right-to-left override
    struct Story {
        const char* story;
        std::string name;
        std::string ifo, idx;
        std::optional<PackageFailure> failure;
    } stories[] = {
        {"no first line", "name", withoutFirstLine, f.idx, PackageFailure::NotAnInfoFile},
        {"an unknown type", "name", ifo({{"sametypesequence", "mq"}}), f.idx, PackageFailure::UnknownTypes},
        {"no type at all", "name", ifo({{"sametypesequence", ""}}), f.idx, PackageFailure::UnknownTypes},
        {"a name of 256 bytes", "name", ifo({{"bookname", std::string(256, 'b')}}), f.idx,
         PackageFailure::BookNameTooLong},
        {"a head word of 256 bytes", "name", longIfo, longIdx, PackageFailure::HeadWordTooLong},
        {"a name turned around", "name", ifo({{"bookname", "Fixture " + rtl + "yranoitciD"}}), f.idx,
         PackageFailure::DirectionControls},
        {"a file name turned around", "na" + rtl + "me", f.ifo, f.idx, PackageFailure::DirectionControls},
        // Still of the format: a byte-order mark, "\r\n" line ends, a name of 255 bytes, every type.
        {"the format's limits", "other",
         "\xEF\xBB\xBF" + fnd::replaceAll(ifo({{"bookname", std::string(255, 'b')},
                                               {"sametypesequence", "mltgxykwhnrWPX"}}),
                                          "\n", "\r\n"),
         f.idx, std::nullopt},
    };
    for (const auto& s : stories) {
        SCOPED_TRACE(s.story);
        const fs::path path = package(
            "p.zqsdic", {{s.name + ".ifo", s.ifo}, {s.name + ".idx", s.idx}, {s.name + ".dict", f.dict}});
        EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
        if (s.name == "name") answer(fnd::L("Local Dict Already Exists"), fnd::L("Yes"));
        finish();
        if (s.failure) {
            expectImportFailure(*s.failure);
            EXPECT_FALSE(fs::exists(dictFolder(s.name)) && s.name != "name");
        } else {
            EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
            EXPECT_TRUE(fs::is_directory(dictFolder(s.name)));
        }
        EXPECT_NE(lookUp("apple").find("a round fruit"), std::string::npos);
        EXPECT_NE(lookUp("book").find("printed pages"), std::string::npos);
        EXPECT_EQ(countOf(listedLocalDicts(), "name"), 1);
        EXPECT_TRUE(stagingIsEmpty());
    }
}

TEST_F(PackageImportTest, ZipBombsAreRefused) {
    const DictFiles f = dictFiles(kWords);
    const std::string zeros(8u << 20, '\0');
    // A few kilobytes that unpack to megabytes: beyond 20 times the package, whatever the cap.
    for (const auto& entries : std::vector<std::vector<ZipEntry>>{
             {{"b.ifo", f.ifo}, {"b.idx", f.idx}, {"b.dict", zeros}},
             {{"b.ifo", f.ifo}, {"b.idx", f.idx}, {"b.dict.dz", gzip(zeros)}}}) {
        EXPECT_TRUE(open(package("b.zqsdic", entries)));
        expectImportFailure(PackageFailure::TooLarge);
        EXPECT_FALSE(fs::exists(dictFolder("b")));
        EXPECT_TRUE(stagingIsEmpty());
    }
    // Below 20 times the package, the cap still holds.
    LocalDictHelper::setMaxUnpackedBytes(64 << 10);
    std::string noise;
    for (std::uint32_t x = 1; noise.size() < (200u << 10);) {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(x >> 24));
    }
    for (const auto& entries :
         std::vector<std::vector<ZipEntry>>{{{"b.ifo", f.ifo}, {"b.idx", f.idx}, {"b.dict", noise}}}) {
        EXPECT_TRUE(open(package("b.zqsdic", entries)));
        expectImportFailure(PackageFailure::TooLarge);
        EXPECT_FALSE(fs::exists(dictFolder("b")));
        EXPECT_TRUE(stagingIsEmpty());
    }
}

TEST_F(PackageImportTest, AnInstalledNameIsReplacedOnlyWhenTheUserAgreesAndTheNewOneImports) {
    ASSERT_TRUE(open(plainPackage("name", dictFiles(kWords))));
    chooseImported("Fixture Dictionary", "name");
    EXPECT_NE(lookUp("apple").find("a round fruit"), std::string::npos);

    // "No": the installed dictionary stays, and so does the user's package.
    fs::path path = plainPackage("name", dictFiles(kNewWords));
    EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
    answer(fnd::L("Local Dict Already Exists"), fnd::L("No"));
    finish();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_NE(lookUp("apple").find("a round fruit"), std::string::npos);

    // A damaged replacement, agreed to: the old one keeps working.
    path = package("name.zqsdic",
                   {{"name.ifo", dictFiles(kNewWords).ifo}, {"name.idx", "\x01\x02"}, {"name.dict", "x"}});
    EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
    answer(fnd::L("Local Dict Already Exists"), fnd::L("Yes"));
    finish();
    answer(fnd::L("Import Failed"), fnd::L("OK"));
    EXPECT_NE(lookUp("apple").find("a round fruit"), std::string::npos);
    EXPECT_TRUE(stagingIsEmpty());

    // "Yes" with a sound one: replaced, one entry, and lookups read the new files at once.
    path = plainPackage("name", dictFiles(kNewWords));
    EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
    answer(fnd::L("Local Dict Already Exists"), fnd::L("Yes"));
    finish();
    EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
    EXPECT_NE(lookUp("apple").find("rose family"), std::string::npos);
    EXPECT_NE(lookUp("cat").find("small animal"), std::string::npos);
    EXPECT_EQ(countOf(listedLocalDicts(), "name"), 1);
    EXPECT_TRUE(stagingIsEmpty());
}

// A package handed over by another application is the user's own file: the import, a refusal and
// a "No" to replacing an installed dictionary each work on the inbox copy, and leave the file as it
// was.
TEST_F(PackageImportTest, AHandedOverPackageStaysAsItWasWhateverTheImportDoes) {
    ASSERT_TRUE(open(plainPackage("installed", dictFiles(kWords))));
    chooseImported("Fixture Dictionary", "installed");
    struct Story {
        const char* name;
        std::vector<ZipEntry> entries;                             // empty: the file holds "not a package"
        std::optional<std::pair<std::string, std::string>> answer; // alert title, button
        const char* imported;                                      // the folder the import makes, if any
    };
    const DictFiles f = dictFiles(kNewWords);
    const Story stories[] = {
        {"imported",
         {{"fresh.ifo", f.ifo}, {"fresh.idx", f.idx}, {"fresh.dict", f.dict}},
         std::nullopt,
         "fresh"},
        {"refused", {}, std::pair{fnd::L("Import Failed"), fnd::L("OK")}, nullptr},
        {"\"No\" to replacing the installed one",
         {{"installed.ifo", f.ifo}, {"installed.idx", f.idx}, {"installed.dict", f.dict}},
         std::pair{fnd::L("Local Dict Already Exists"), fnd::L("No")},
         nullptr},
    };
    // A copy an earlier run left behind (it ended while its question was open) goes as well.
    fs::create_directories(LocalDictHelper::inboxPath());
    stardict_test::writeBytes(LocalDictHelper::inboxPath() / kOwnCopyName, "left by an earlier run");
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path path = m_packages / "mine.zqsdic";
        if (story.entries.empty())
            stardict_test::writeBytes(path, "not a package");
        else
            writeZip(path, story.entries);
        const auto before = fnd::readFile(path);
        ASSERT_TRUE(before);
        EXPECT_TRUE(
            m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
        // The question and the failure alert come once the background check (or import) is done.
        if (story.answer) answer(story.answer->first, story.answer->second);
        finish();
        EXPECT_EQ(fnd::readFile(path), before) << "the user's file is untouched";
        if (story.imported) {
            EXPECT_TRUE(fs::is_directory(dictFolder(story.imported)));
        }
        const fs::path inbox = LocalDictHelper::inboxPath();
        EXPECT_TRUE(!fs::exists(inbox) || fs::is_empty(inbox)) << "the copy went";
        EXPECT_NE(lookUp("book").find("printed pages"), std::string::npos) << "the installed one stays";
        EXPECT_FALSE(m_helper->isImporting());
    }
}

// What a handed-over file shows without a copy is checked first: a large file that is no package,
// or a package larger than a download may be, is refused at once, and nothing reaches the inbox.
TEST_F(PackageImportTest, AHandedOverFileIsRefusedBeforeACopyWhenItsFirstBytesOrSizeSaySo) {
    const fs::path inbox = LocalDictHelper::inboxPath();
    fs::create_directories(inbox);
    struct Story {
        const char* name;
        std::string head;
        std::uintmax_t size; // made sparse: the test itself costs no space
        PackageFailure failure;
    } stories[] = {
        {"a gibibyte that is no package", "", std::uintmax_t(1) << 30, PackageFailure::NotZip},
        {"a ZIP over the downloads' cap", std::string("PK\x03\x04", 4), kMaxDictPackageDownloadBytes + 1,
         PackageFailure::PackageTooLarge},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path path = m_packages / "large.zqsdic";
        stardict_test::writeBytes(path, story.head);
        fs::resize_file(path, story.size);
        // Every file made in the inbox is seen, even one removed again before the alert.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, inbox.c_str(), IN_CREATE), 0);
        EXPECT_TRUE(
            m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
        finish();
        expectImportFailure(story.failure);
        std::array<char, 4096> events{};
        EXPECT_LT(::read(watch, events.data(), events.size()), 0) << "a copy was made in the inbox";
        ::close(watch);
        EXPECT_TRUE(fs::is_empty(inbox));
        EXPECT_EQ(fs::file_size(path), story.size) << "the user's file is untouched";
        fs::remove(path);
    }
}

// One of the import's own copies in the application's inbox is taken as it is, also when its path
// and the home's are spelled differently (one of them through a link): it is not mistaken for a copy
// an earlier run left.
TEST_F(PackageImportTest, APackageInTheInboxIsImportedWhenTheHomeIsReachedThroughALink) {
    testing_support::TempFolder links;
    const fs::path link = links.path() / "home";
    fs::create_directory_symlink(home(), link);
    const DictFiles f = dictFiles(kNewWords);
    struct Story {
        const char* name;
        fs::path root;  // the app home as the application is given it
        fs::path given; // the home as the handed-over path spells it
        std::string dictionary;
        const char* file; // named as the import names its copies
    } stories[] = {
        {"the home given through the link", link, home(), "first", "0123456789ABCDEF0123456789ABCDEF.zqsdic"},
        {"the package handed over through the link", home(), link, "second",
         "FEDCBA9876543210FEDCBA9876543210.zqsdic"},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        fnd::AppHome::setRoot(story.root);
        fnd::UserDefaults::resetStandardUserDefaults();
        const std::string& name = story.dictionary;
        const fs::path inInbox = story.given / "Documents/Inbox" / story.file;
        fs::create_directories(inInbox.parent_path());
        writeZip(inInbox, {{name + ".ifo", f.ifo}, {name + ".idx", f.idx}, {name + ".dict", f.dict}});
        EXPECT_TRUE(
            m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(inInbox.string()).absoluteString));
        finish();
        EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
        EXPECT_TRUE(fs::is_directory(dictFolder(name)));
        EXPECT_EQ(lastOf(listedLocalDicts()), name);
        EXPECT_TRUE(fs::is_empty(LocalDictHelper::inboxPath())) << "the imported package went";
    }
    fnd::AppHome::setRoot(home());
    fnd::UserDefaults::resetStandardUserDefaults();
}

// Every file below the folder, by its path there, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] = *fnd::readFile(entry);
    return files;
}

// Only the import's own copies ever leave the inbox. With "Documents/Inbox" a link to a folder of
// the user's, the launch's sweep neither lists nor empties that folder, and a package handed over
// from it (through the link or not) is copied like any other, the link giving way to a real folder.
// With "Documents" itself a link to the user's documents, their own folder "Inbox" keeps what the
// import did not put there, even a file named as the import names its copies: the launch's sweep
// does not look into a folder reached through a link below the home.
TEST_F(PackageImportTest, OnlyTheImportsOwnCopiesEverLeaveTheInbox) {
    const DictFiles f = dictFiles(kNewWords);
    testing_support::TempFolder place;
    struct Story {
        const char* name;
        const char* linked;     // below the home: a link to the user's folder
        const char* handedOver; // the package as handed over, below the home; "": in the user's folder
        const char* dictionary;
    } stories[] = {
        {"the inbox a link, the package handed over through it", "Documents/Inbox",
         "Documents/Inbox/precious.zqsdic", "first"},
        {"the inbox a link, the package handed over from the folder itself", "Documents/Inbox", "", "second"},
        {"Documents a link to the user's documents and their inbox", "Documents",
         "Documents/Inbox/precious.zqsdic", "third"},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        const fs::path root = place.path() / story.dictionary;
        const fs::path home = root / "home", mine = root / "mine";
        fnd::AppHome::setRoot(home);
        fnd::UserDefaults::resetStandardUserDefaults();
        const bool documentsLinked = std::string(story.linked) == "Documents";
        const fs::path packages = documentsLinked ? mine / "Inbox" : mine;
        fs::create_directories(packages);
        const std::string name = story.dictionary;
        writeZip(packages / "precious.zqsdic",
                 {{name + ".ifo", f.ifo}, {name + ".idx", f.idx}, {name + ".dict", f.dict}});
        stardict_test::writeBytes(packages / "Backup.ZQSDIC", "PK\x03\x04 a backup");
        stardict_test::writeBytes(packages / "letter.txt", "Dear reader");
        // Named as the import names its copies, but never made by it.
        stardict_test::writeBytes(packages / kOwnCopyName, "the user's own");
        fs::remove_all(home / story.linked);
        fs::create_directories((home / story.linked).parent_path());
        fs::create_directory_symlink(mine, home / story.linked);
        const auto before = filesBelow(mine);

        LocalDictHelper::removeLeftInboxCopies(); // as a launch does
        EXPECT_EQ(filesBelow(mine), before) << "the launch removed a file of the user's";

        const fs::path given = *story.handedOver ? home / story.handedOver : packages / "precious.zqsdic";
        EXPECT_TRUE(
            m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(given.string()).absoluteString));
        finish();
        EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
        EXPECT_TRUE(fs::is_directory(dictFolder(name)));
        EXPECT_EQ(filesBelow(mine), before) << "the import removed or left a file in the user's folder";
        const fs::path inbox = LocalDictHelper::inboxPath();
        if (!documentsLinked) {
            EXPECT_FALSE(fs::is_symlink(inbox));
            EXPECT_TRUE(fs::is_directory(inbox) && fs::is_empty(inbox)) << "the copy went";
        }
    }
    fnd::AppHome::setRoot(home());
    fnd::UserDefaults::resetStandardUserDefaults();
}

// Something else than a folder or a link in the inbox's place (a file named "Inbox") is left as it
// is: a package handed over then is refused before anything is copied, and stays the user's.
TEST_F(PackageImportTest, AFileInTheInboxsPlaceIsLeftAloneAndNothingIsCopied) {
    const fs::path inbox = LocalDictHelper::inboxPath();
    fs::remove_all(inbox);
    stardict_test::writeBytes(inbox, "a file of the user's");
    const fs::path path = plainPackage("nowhere", dictFiles(kWords));
    const auto before = fnd::readFile(path);
    EXPECT_TRUE(
        m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
    finish();
    expectImportFailure(PackageFailure::InboxTaken);
    EXPECT_EQ(fnd::readFile(inbox), fnd::Result<std::string>(std::string("a file of the user's")));
    EXPECT_EQ(fnd::readFile(path), before);
    EXPECT_FALSE(fs::exists(dictFolder("nowhere")));
    for (const auto& entry : fs::directory_iterator(fnd::AppHome::documents()))
        EXPECT_EQ(entry.path(), inbox) << "nothing is copied anywhere else";
}

// A hand-over that no retry can mend says why instead of asking for one: a file of the user's named
// "Inbox" in the inbox's place, a link there that may not be removed ("Documents" a link to the
// user's documents, their "Inbox" a link too: both and what they lead to stay as they are), or a
// "Documents" that cannot be written. A full disk says that the space ran out. Each state holds for
// its story alone; one that cannot be put in force here fails the story with the reason (the
// read-only folder and the small disk need root, as CI runs).
TEST_F(PackageImportTest, AHandOverThatCannotBeCopiedSaysWhy) {
    // The check below would see nothing in another language.
    ASSERT_NE(fnd::L("LocalDictImportFailedMessage").find("try again"), std::string::npos);
    testing_support::TempFolder place;
    struct Story {
        const char* name;
        // Puts the state in force; what it answers undoes it when let go. Null, with `why` said,
        // when it cannot be put in force here.
        std::function<std::shared_ptr<void>(std::string& why)> arrange;
        PackageFailure failure;
        bool retryHelps;
        std::function<void()> check; // what else holds afterwards, while the state is in force
    };
    const fs::path users = place.path() / "users";
    const Story stories[] = {
        {"a file named \"Inbox\" in the inbox's place",
         [](std::string&) {
             stardict_test::writeBytes(LocalDictHelper::inboxPath(), "a file of the user's");
             return std::make_shared<int>(0);
         },
         PackageFailure::InboxTaken,
         false,
         {}},
        {"Documents a link to the user's documents, their Inbox a link too",
         [&users](std::string&) -> std::shared_ptr<void> {
             fs::create_directories(users / "Documents");
             fs::create_directories(users / "Elsewhere");
             stardict_test::writeBytes(users / "Elsewhere/letter.txt", "Dear reader");
             fs::create_directory_symlink(users / "Elsewhere", users / "Documents/Inbox");
             const fs::path documents = fnd::AppHome::documents();
             fs::remove_all(documents);
             fs::create_directory_symlink(users / "Documents", documents);
             // A real "Documents" again once let go.
             struct RealDocuments {
                 fs::path documents;
                 ~RealDocuments() {
                     fs::remove(documents);
                     fs::create_directories(documents);
                 }
             };
             return std::shared_ptr<RealDocuments>(new RealDocuments{documents});
         },
         PackageFailure::InboxTaken, false,
         [&users] {
             EXPECT_TRUE(fs::is_symlink(fnd::AppHome::documents()));
             EXPECT_EQ(fs::read_symlink(users / "Documents/Inbox"), users / "Elsewhere");
             EXPECT_EQ(fnd::readFile(users / "Elsewhere/letter.txt"),
                       fnd::Result<std::string>(std::string("Dear reader")));
             EXPECT_EQ(std::distance(fs::directory_iterator(users / "Elsewhere"), fs::directory_iterator()),
                       1);
             EXPECT_EQ(std::distance(fs::directory_iterator(users / "Documents"), fs::directory_iterator()),
                       1);
         }},
        {"a read-only Documents",
         [](std::string& why) -> std::shared_ptr<void> {
             auto readOnly = std::make_shared<testing_support::ReadOnlyFolder>(fnd::AppHome::documents());
             if (readOnly->inForce()) return readOnly;
             why = "this file system cannot make a folder read-only for root";
             return nullptr;
         },
         PackageFailure::CannotWrite,
         false,
         {}},
        {"a full disk",
         [this, &place](std::string& why) -> std::shared_ptr<void> {
             const fs::path disk = place.path() / "disk";
             fs::create_directories(disk);
             if (::mount("vantle-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1048576") != 0) {
                 why = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
                 return nullptr;
             }
             // The home on a small disk of its own, until let go.
             struct HomeOnDisk {
                 fs::path disk, home;
                 ~HomeOnDisk() {
                     fnd::AppHome::setRoot(home);
                     fnd::UserDefaults::resetStandardUserDefaults();
                     ::umount2(disk.c_str(), MNT_DETACH);
                 }
             };
             std::shared_ptr<HomeOnDisk> undo(new HomeOnDisk{disk, home()});
             fnd::AppHome::setRoot(disk / "home");
             fnd::UserDefaults::resetStandardUserDefaults();
             // Written, so tmpfs really holds the pages: filled up to the floor kept free.
             std::ofstream filler(disk / "filler", std::ios::binary);
             const std::string block(4096, 'x');
             while (fnd::spaceAboveFreeFloor(disk).value_or(0) > 0 && filler.write(block.data(), 4096))
                 filler.flush();
             return undo;
         },
         PackageFailure::DiskFull,
         true,
         {}},
    };
    const fs::path path = plainPackage("blocked", dictFiles(kWords));
    const auto before = fnd::readFile(path);
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        fs::remove_all(LocalDictHelper::inboxPath());
        std::string why;
        const auto inForce = story.arrange(why);
        if (!inForce) {
            ADD_FAILURE() << why;
            continue;
        }
        EXPECT_TRUE(
            m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
        finish();
        ASSERT_TRUE(runUntil([&] { return !alertsTitled(fnd::L("Import Failed")).empty(); }));
        const std::string message = alertsTitled(fnd::L("Import Failed")).front()->message();
        EXPECT_EQ(message, fnd::L(LocalDictHelper::failureMessageKey(story.failure)));
        if (!story.retryHelps) {
            EXPECT_EQ(message.find("try again"), std::string::npos) << message;
        }
        answer(fnd::L("Import Failed"), fnd::L("OK"));
        EXPECT_EQ(fnd::readFile(path), before) << "the user's file is untouched";
        EXPECT_FALSE(fs::exists(dictFolder("blocked")));
        if (story.check) story.check();
    }
    fs::remove(LocalDictHelper::inboxPath());
}

// The link in the inbox's place is all a copy removes: a file of the user's that took its place
// after the look (another program's move) stays as it is, and the package is refused before any
// copy.
TEST_F(PackageImportTest, AFileThatTakesTheLinksPlaceBeforeItsRemovalStays) {
    testing_support::TempFolder users;
    const fs::path inbox = LocalDictHelper::inboxPath();
    fs::remove_all(inbox);
    fs::create_directory_symlink(users.path(), inbox);
    fnd::setBeforeRemovingSymbolicLinkForTesting([&](const fs::path& place) {
        if (place != inbox) return;
        fs::remove(place);
        stardict_test::writeBytes(place, "a file of the user's");
    });
    struct Unhook {
        ~Unhook() { fnd::setBeforeRemovingSymbolicLinkForTesting({}); }
    } unhook;
    const fs::path path = plainPackage("raced", dictFiles(kWords));
    EXPECT_TRUE(
        m_helper->verifyHandedOverZqSDictFileWithURL(fnd::URL::fileURL(path.string()).absoluteString));
    finish();
    expectImportFailure(PackageFailure::InboxTaken);
    EXPECT_EQ(fnd::readFile(inbox), fnd::Result<std::string>(std::string("a file of the user's")));
    EXPECT_FALSE(fs::exists(dictFolder("raced")));
    EXPECT_TRUE(fs::is_empty(users.path()));
    for (const auto& entry : fs::directory_iterator(fnd::AppHome::documents()))
        EXPECT_EQ(entry.path(), inbox) << "nothing is left beside the inbox";
}

TEST_F(PackageImportTest, OneImportAtATime) {
    const fs::path first = plainPackage("first", dictFiles(kWords));
    const fs::path second = plainPackage("second", dictFiles(kWords));
    EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(first.string()).absoluteString));
    EXPECT_TRUE(m_helper->verifyZqSDictFileWithURL(fnd::URL::fileURL(second.string()).absoluteString));
    EXPECT_EQ(alertsTitled(fnd::L("Import Failed")).size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), fnd::L("LocalDictImportBusyMessage"));
    answer(fnd::L("Import Failed"), fnd::L("OK"));
    finish();
    EXPECT_TRUE(fs::is_directory(dictFolder("first")));
    EXPECT_FALSE(fs::exists(dictFolder("second")));
    EXPECT_TRUE(fs::exists(second)) << "the refused package is the user's to open again";
}

TEST_F(PackageImportTest, APackagedIndexDatabaseIsUsedOnlyWhenItIsExactlyTheLoadersOwn) {
    const DictFiles f = dictFiles(kWords);
    // A database with something of its own beside the loader's tables.
    const fs::path foreign = home() / "foreign.sqlite";
    const auto templ = fnd::Bundle::mainBundle().pathForResource("SDIdxDB", "sqlite");
    ASSERT_TRUE(templ.has_value());
    fs::copy_file(*templ, foreign);
    {
        auto db = stardict_test::openDatabase(foreign, false);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("CREATE TABLE EXTRA (x); CREATE TRIGGER T AFTER INSERT ON ZDICTINDEX BEGIN "
                             "INSERT INTO EXTRA VALUES (new.ZWORD); END;"));
    }
    const std::string foreignBytes = *fnd::readFile(foreign);

    // With ".idx" beside it, the index is made again from the ".idx".
    EXPECT_TRUE(open(package(
        "s.zqsdic", {{"s.ifo", f.ifo}, {"s.idx", f.idx}, {"s.dict", f.dict}, {"s.sqlite", foreignBytes}})));
    EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
    {
        auto db = stardict_test::openDatabase(dictFolder("s") / "s.sqlite", true);
        ASSERT_TRUE(db.has_value());
        EXPECT_FALSE(db->prepare("SELECT * FROM EXTRA").has_value());
    }
    chooseImported("Fixture Dictionary", "s");
    EXPECT_NE(lookUp("apple").find("round fruit"), std::string::npos);

    // Without one, nothing can stand in for it.
    EXPECT_TRUE(
        open(package("t.zqsdic", {{"t.ifo", f.ifo}, {"t.dict", f.dict}, {"t.sqlite", foreignBytes}})));
    answer(fnd::L("Import Failed"), fnd::L("OK"));
    EXPECT_FALSE(fs::exists(dictFolder("t")));

    // Not a database at all.
    EXPECT_TRUE(open(package(
        "u.zqsdic", {{"u.ifo", f.ifo}, {"u.idx", f.idx}, {"u.dict", f.dict}, {"u.sqlite", "garbage"}})));
    EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
    EXPECT_TRUE(fs::exists(dictFolder("u") / "u.sqlite"));
}

TEST_F(PackageImportTest, RemovingFromTheSettingsDeletesOnlyThatFolder) {
    ASSERT_TRUE(open(plainPackage("name", dictFiles(kWords))));
    chooseImported("Fixture Dictionary", "name");
    EXPECT_NE(lookUp("apple").find("round fruit"), std::string::npos);
    fs::create_directories(fnd::AppHome::applicationSupport() / "keep");

    auto post = [](const std::string& key, const std::string& value) {
        fnd::NotificationCenter::defaultCenter().post(
            kSettingsEditMultiViewDeleteNotification, nullptr,
            {{kSettingsEditMultiViewDeleteKey, fnd::Value(key)},
             {kSettingsEditMultiViewDeleteUserInfoValueKey, fnd::Value(value)}});
    };
    for (const char* value : {"../keep", "..", ".", "", "...ifo/..", "name/../../keep", "a\\b"}) {
        post(kLocalDictKey, value);
        EXPECT_TRUE(fs::is_directory(fnd::AppHome::applicationSupport() / "keep")) << value;
        EXPECT_TRUE(fs::is_directory(dictFolder("name"))) << value;
    }
    post("onlineDictLanguage", "name");
    EXPECT_TRUE(fs::is_directory(dictFolder("name")));

    post(kLocalDictKey, "name");
    EXPECT_FALSE(fs::exists(dictFolder("name")));
    EXPECT_TRUE(fs::is_directory(LocalDictHelper::applicationLocalDictionaryPath()));
    // The open dictionary was closed with it: nothing is read from deleted files.
    EXPECT_EQ(lookUp("apple"), "");
}

TEST_F(PackageImportTest, AnInterruptedImportIsClearedAtTheNextStart) {
    ASSERT_TRUE(open(plainPackage("name", dictFiles(kWords))));
    // What a killed import leaves: a half-built folder in the staging area.
    const fs::path partial = LocalDictHelper::importStagingPath() / "0123" / "name";
    fs::create_directories(partial);
    stardict_test::writeBytes(partial / "name.ifo", "half");
    m_helper = LocalDictHelper::create();
    EXPECT_FALSE(fs::exists(LocalDictHelper::importStagingPath()));
    chooseImported("Fixture Dictionary", "name");
    EXPECT_NE(lookUp("apple").find("round fruit"), std::string::npos);
}

// ---- Downloads from the loopback service ----

void upload(const std::string& baseURL, const std::string& name, const std::string& bytes) {
    net::Request request;
    request.url = baseURL + "/packages/" + name;
    request.method = "POST";
    request.body = bytes;
    auto response = net::HTTPClient::shared().send(request);
    ASSERT_TRUE(response.has_value());
    ASSERT_EQ(response->status, 200);
}

TEST_F(PackageImportTest, DownloadedPackagesImport) {
    const fs::path path = plainPackage("web", dictFiles(kWords));
    upload(s_double->baseURL(), "web.zqsdic", *fnd::readFile(path));
    fs::remove(path);

    std::vector<double> progress;
    m_helper->downloadURL(s_double->baseURL() + "/packages/web.zqsdic?pieces=4&delay=0.05");
    ASSERT_NE(m_helper->progressAlert(), nullptr);
    EXPECT_EQ(m_helper->progressAlert()->tag(), kDictDownloadAlertTag);
    EXPECT_EQ(m_helper->progressAlert()->message(), fnd::L("Downloading...") + "\n\n");
    auto alert = m_helper->progressAlert();
    EXPECT_TRUE(runUntil([&] {
        if (auto a = m_helper->progressAlert(); a && a == alert) progress.push_back(a->progress());
        return fs::is_directory(dictFolder("web")) && !m_helper->isImporting();
    }));
    finish();
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 1; }));
    EXPECT_EQ(lastOf(listedLocalDicts()), "web");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Compressed replies are not asked for: the package is a ZIP already.
    for (const auto& request : s_double->requestsTo("/packages/web.zqsdic")) {
        if (request["method"] == "GET") {
            EXPECT_FALSE(request["headers"].contains("Accept-Encoding")) << request.dump();
        }
    }
}

TEST_F(PackageImportTest, FailedAndCancelledDownloads) {
    const std::string home = s_double->baseURL();
    for (const std::string& url :
         {home + "/packages/missing.zqsdic", home + "/_test/status?code=302&body=x",
          "http://127.0.0.1:" + std::to_string(testing_support::closedLoopbackPort()) + "/p.zqsdic"}) {
        SCOPED_TRACE(url);
        m_helper->downloadURL(url);
        ASSERT_TRUE(runUntil([&] { return !m_helper->isImporting(); }));
        runUntilIdle();
        answer(fnd::L("Download Failed"), fnd::L("OK"));
        EXPECT_TRUE(alertsTitled(fnd::L("Import Failed")).empty());
    }

    // A reply larger than the cap is not kept, and the alert says so.
    const fs::path big = plainPackage("big", dictFiles(kWords));
    upload(home, "big.zqsdic", *fnd::readFile(big));
    LocalDictHelper::setMaxDownloadBytes(fs::file_size(big) - 1);
    m_helper->downloadURL(home + "/packages/big.zqsdic");
    ASSERT_TRUE(runUntil([&] { return !m_helper->isImporting(); }));
    runUntilIdle();
    auto tooLarge = alertsTitled(fnd::L("Download Failed"));
    ASSERT_EQ(tooLarge.size(), 1u);
    EXPECT_EQ(tooLarge[0]->message(), fnd::L("LocalDictDownloadTooLargeMessage"));
    answer(fnd::L("Download Failed"), fnd::L("OK"));
    EXPECT_FALSE(fs::exists(dictFolder("big")));
    LocalDictHelper::setMaxDownloadBytes(kMaxDictPackageDownloadBytes);

    const fs::path path = plainPackage("slow", dictFiles(kWords));
    upload(home, "slow.zqsdic", *fnd::readFile(path));
    // Cancelled while the service holds the reply: the download ends without it.
    ASSERT_TRUE(
        s_double->control("mode", {{"mode", "hold"}, {"prefix", "/packages/slow.zqsdic"}, {"count", 1}}));
    m_helper->downloadURL(home + "/packages/slow.zqsdic");
    ASSERT_TRUE(s_double->waitForHeldReplies());
    answer("", fnd::L("Cancel"));
    ASSERT_TRUE(runUntil([&] { return !m_helper->isImporting(); }));
    s_double->releaseHeld();
    runUntilIdle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(fs::exists(dictFolder("slow")));
    for (const auto& e : fs::directory_iterator(fnd::AppHome::temporary()))
        EXPECT_NE(e.path().extension(), ".zqsdic") << e.path();
}

} // namespace
