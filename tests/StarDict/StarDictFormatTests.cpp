// The file formats under the loader: index integers, ".ifo" parsing and checking, gzip inflation.
#include "Classes/Utils/DB/ByteConvert.h"
#include "Classes/Utils/DB/GzipFile.h"
#include "Classes/Utils/DB/IdxRecordReader.h"
#include "Classes/Utils/DB/InfoFile.h"
#include "Classes/Utils/DB/SDConnection.h"

#include "tests/StarDict/StarDictFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace stardict_test;

TEST(ByteConvertTest, ReadsBigEndianWordsAndRefusesShortData) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x00, 0x01, 0x02, 0xff, 0xff, 0xff, 0xfe, 0x7f};
    struct Case {
        std::size_t start;
        std::optional<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {0, 0x00000102u}, {1, 0x000102ffu}, {4, 0xfffffffeu}, {5, 0xfffffe7fu},
        {6, std::nullopt}, {9, std::nullopt}, {100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteConvert::unsigned4BytesToUnsignedInteger(bytes, c.start), c.expected) << "start " << c.start;
    EXPECT_EQ(ByteConvert::unsignedByteToUnsignedInteger(0xff), 255u);
}

TEST(InfoFileTest, ParsesKeysExactlyAsWritten) {
    const std::string text = "StarDict's dict ifo file\n"
                             "version=3.0.0\n"
                             "bookname=Book\n"
                             "wordcount=42\n"
                             "synwordcount=7\n"
                             "idxfilesize=4096\n"
                             "idxoffsetbits=32\n"
                             "author=A=B\n"            // holds "=": ignored
                             "description=line\r\n"    // the "\r" stays part of the value
                             " date=2020\n"            // key with a blank: not "date"
                             "sametypesequence=tm\n"
                             "dicttype=wordnet\n"
                             "unknown=1";
    auto info = InfoFile::parse(text);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->dictVersion, "3.0.0");
    EXPECT_EQ(info->bookName, "Book");
    EXPECT_EQ(info->wordCount, 42u);
    EXPECT_EQ(info->synWordCount, 7u);
    EXPECT_EQ(info->iDXFileSize, 4096u);
    EXPECT_EQ(info->iDXOffsetBits, 32u);
    EXPECT_EQ(info->author, std::nullopt);
    EXPECT_EQ(info->description, "line\r");
    EXPECT_EQ(info->date, std::nullopt);
    EXPECT_EQ(info->sameTypeSequence, "tm");
    EXPECT_EQ(info->dictType, "wordnet");
    EXPECT_TRUE(info->check().has_value());
}

TEST(InfoFileTest, StopsAtTheFirstNulAndRefusesOtherThanUtf8) {
    auto info = InfoFile::parse(std::string("bookname=A\nversion=1\n\0bookname=B\n", 32));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->bookName, "A");

    auto bad = InfoFile::parse("bookname=\xff\xfe\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, errorCode(StarDictErrorCode::InvalidInfoFile));
}

TEST(InfoFileTest, CheckRefusesIncompleteHeaders) {
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> overrides;
        std::optional<StarDictErrorCode> expected; // nullopt: accepted
    };
    const std::vector<Case> cases = {
        {"complete", {}, std::nullopt},
        {"no bookname", {{"bookname", std::nullopt}}, StarDictErrorCode::InvalidInfoFile},
        {"empty bookname is present", {{"bookname", ""}}, std::nullopt},
        {"wordcount 0", {{"wordcount", "0"}}, StarDictErrorCode::InvalidInfoFile},
        {"no wordcount", {{"wordcount", std::nullopt}}, StarDictErrorCode::InvalidInfoFile},
        {"idxfilesize 0", {{"idxfilesize", "0"}}, StarDictErrorCode::InvalidInfoFile},
        {"no sametypesequence", {{"sametypesequence", std::nullopt}}, StarDictErrorCode::InvalidInfoFile},
        {"no version", {{"version", std::nullopt}}, StarDictErrorCode::InvalidInfoFile},
        {"32-bit offsets", {{"idxoffsetbits", "32"}}, std::nullopt},
        {"64-bit offsets", {{"idxoffsetbits", "64"}}, StarDictErrorCode::UnsupportedOffsetBits},
        {"huge wordcount saturates", {{"wordcount", "99999999999999999999"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto info = InfoFile::parse(ifoText(10, 100, c.overrides));
        ASSERT_TRUE(info.has_value()) << c.name;
        auto checked = info->check();
        if (!c.expected) {
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().describe();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.name;
            EXPECT_EQ(checked.error().domain, kStarDictErrorDomain) << c.name;
            EXPECT_EQ(checked.error().code, errorCode(*c.expected)) << c.name;
        }
    }
}

class GzipFileTest : public testing_support::AppTest {
protected:
    fs::path writeGzip(const std::string& name, const std::string& content) {
        const fs::path path = home() / name;
        gzFile gz = gzopen(path.c_str(), "wb");
        EXPECT_NE(gz, nullptr);
        EXPECT_EQ(gzwrite(gz, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
        gzclose(gz);
        return path;
    }
};

TEST_F(GzipFileTest, InflatesToAFileAndToMemory) {
    std::string content;
    for (int i = 0; i < 50000; ++i) content += "line " + std::to_string(i) + "\n";
    const fs::path gz = writeGzip("words.dict.dz", content);

    ASSERT_TRUE(GzipFile::inflateToFile(gz, home() / "words.dict").has_value());
    EXPECT_EQ(fnd::readFile(home() / "words.dict").value(), content);
    EXPECT_EQ(GzipFile::inflateToMemory(gz, content.size()).value(), content);
    EXPECT_FALSE(GzipFile::inflateToMemory(gz, content.size() - 1).has_value());
}

TEST_F(GzipFileTest, DamagedOrPlainInputFailsWithoutLeavingADestination) {
    std::string content(200000, 'x');
    for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
    const fs::path gz = writeGzip("whole.gz", content);
    const std::string bytes = fnd::readFile(gz).value();
    const fs::path truncated = home() / "truncated.gz";
    writeBytes(truncated, bytes.substr(0, bytes.size() / 2));
    const fs::path plain = home() / "plain.gz";
    writeBytes(plain, "not compressed at all");

    for (const fs::path& source : {truncated, plain, home() / "missing.gz"}) {
        const fs::path out = home() / (source.stem().string() + ".out");
        EXPECT_FALSE(GzipFile::inflateToFile(source, out).has_value()) << source;
        EXPECT_FALSE(fs::exists(out)) << source;
    }
    // Nothing but the inputs is left in the folder (no temporary files).
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(home())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
}

class IdxRecordReaderTest : public testing_support::AppTest {};

TEST_F(IdxRecordReaderTest, ReadsRecordsAcrossBufferBoundaries) {
    struct Expected {
        std::string word;
        std::uint32_t offset, size;
        bool tooLong;
    };
    const std::vector<Expected> records = {
        {"a", 1, 2, false},
        {std::string(255, 'm'), 0x01020304u, 0xfffffffeu, false},
        {"", 7, 8, false},
        {std::string(300, 'z'), 9, 10, true},
        {"after", 11, 12, false},
    };
    std::string bytes;
    for (const auto& r : records) bytes += idxRecord(r.word, r.offset, r.size);
    struct Tail {
        const char* name;
        std::string bytes;
        IdxRecordReader::Outcome outcome;
    };
    const std::vector<Tail> tails = {
        {"clean end", "", IdxRecordReader::Outcome::End},
        {"word without NUL", "cut", IdxRecordReader::Outcome::Truncated},
        {"numbers cut short", idxRecord("cut", 1, 2).substr(0, 10), IdxRecordReader::Outcome::Truncated},
    };
    for (const auto& tail : tails) {
        const fs::path path = home() / "t.idx";
        writeBytes(path, bytes + tail.bytes);
        for (std::size_t bufferSize : {16u, 17u, 256u, 65536u}) {
            auto file = SDFile::openForReading(path);
            ASSERT_TRUE(file.has_value());
            IdxRecordReader reader(*file, bufferSize);
            IdxRecordReader::Record record;
            for (const auto& r : records) {
                ASSERT_EQ(reader.next(record), IdxRecordReader::Outcome::Record) << tail.name << " " << bufferSize;
                EXPECT_EQ(record.wordTooLong, r.tooLong);
                EXPECT_EQ(record.word, r.tooLong ? "" : r.word);
                EXPECT_EQ(record.offset, r.offset);
                EXPECT_EQ(record.size, r.size);
            }
            EXPECT_EQ(reader.next(record), tail.outcome) << tail.name << " " << bufferSize;
            EXPECT_EQ(reader.position(), bytes.size()) << tail.name << " " << bufferSize;
        }
    }
}

class SDConnectionTest : public testing_support::AppTest {};

TEST_F(SDConnectionTest, CachedStatementsComeBackResetAndUnbound) {
    fs::copy_file(fs::path(VANTLE_GENERATED_RESOURCES) / "SDIdxDB.sqlite", home() / "c.sqlite");
    auto db = SDConnection::open(home() / "c.sqlite", false);
    ASSERT_TRUE(db.has_value());
    (*db)->setShouldCacheStatements(true);
    {
        auto first = (*db)->prepare("SELECT ?");
        ASSERT_TRUE(first.has_value());
        first->bind(1, std::int64_t{5});
        ASSERT_EQ(first->step(), SDStatement::Step::Row);
        EXPECT_EQ(first->columnInt64(0), 5);
        // The same SQL while the first is still borrowed: a statement of its own.
        auto second = (*db)->prepare("SELECT ?");
        ASSERT_TRUE(second.has_value());
        second->bind(1, std::int64_t{6});
        ASSERT_EQ(second->step(), SDStatement::Step::Row);
        EXPECT_EQ(second->columnInt64(0), 6);
    }
    auto again = (*db)->prepare("SELECT ?");
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->step(), SDStatement::Step::Row);
    EXPECT_TRUE(again->columnIsNull(0)); // the earlier binding did not stay

    auto bad = (*db)->prepare("SELECT FROM nowhere");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().domain, kSQLiteErrorDomain);
    EXPECT_EQ(bad.error().code, 1);
    EXPECT_FALSE(SDConnection::open(home() / "missing.sqlite", true).has_value());
}
