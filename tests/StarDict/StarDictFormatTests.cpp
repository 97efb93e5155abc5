// The file formats under the loader: index integers, ".ifo" parsing and checking, ".idx" records.
#include "Classes/Utils/DB/ByteConvert.h"
#include "Classes/Utils/DB/IdxRecordReader.h"
#include "Classes/Utils/DB/InfoFile.h"

#include "tests/StarDict/StarDictFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace stardict_test;

// The four bytes from start are read as a big-endian word, and the result is nullopt whenever
// fewer than four remain. Start 5 reads ff ff fe 7f, the last full window of the nine bytes. Start
// 6 has only three bytes left, and starts 9 and 100 have none.
TEST(ByteConvertTest, ReadsBigEndianWordsAndRefusesShortData) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x00, 0x01, 0x02, 0xff, 0xff, 0xff, 0xfe, 0x7f};
    struct Case {
        std::size_t start;
        std::optional<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {0, 0x00000102u},  {1, 0x000102ffu},  {4, 0xfffffffeu},    {5, 0xfffffe7fu},
        {6, std::nullopt}, {9, std::nullopt}, {100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteConvert::unsigned4BytesToUnsignedInteger(bytes, c.start), c.expected)
            << "start " << c.start;
    // A single byte widens without sign extension, so 0xff gives 255 rather than a negative value.
    EXPECT_EQ(ByteConvert::unsignedByteToUnsignedInteger(0xff), 255u);
}

// Only exact key names count. A line whose value holds another "=" is dropped entirely, leading
// blanks make the key unrecognised, unknown keys are ignored, and a "\r" before the newline stays
// in the value.
TEST(InfoFileTest, ParsesKeysExactlyAsWritten) {
    const std::string text = "StarDict's dict ifo file\n"
                             "version=3.0.0\n"
                             "bookname=Book\n"
                             "wordcount=42\n"
                             "synwordcount=7\n"
                             "idxfilesize=4096\n"
                             "idxoffsetbits=32\n"
                             "author=A=B\n"         // holds "=": ignored
                             "description=line\r\n" // the "\r" stays part of the value
                             " date=2020\n"         // key with a blank: not "date"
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
    // The explicit length keeps the bytes after the embedded NUL inside the string, so the test
    // shows that parse itself stops at the NUL and never reaches the second bookname.
    auto info = InfoFile::parse(std::string("bookname=A\nversion=1\n\0bookname=B\n", 32));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->bookName, "A");

    // Bytes 0xff 0xfe are not valid UTF-8, so parsing fails with InvalidInfoFile rather than
    // yielding a value.
    auto bad = InfoFile::parse("bookname=\xff\xfe\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, errorCode(StarDictErrorCode::InvalidInfoFile));
}

// check needs version, bookname (an empty value still counts as present), sametypesequence, and a
// nonzero wordcount and idxfilesize. It accepts only 32-bit offsets. A twenty-digit wordcount
// still passes, and every refusal carries kStarDictErrorDomain.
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
        // ifoText(10, 100) writes a complete header, and each override replaces or removes one
        // key. Parsing must succeed for every case, so only check tells them apart.
        auto info = InfoFile::parse(ifoText(10, 100, c.overrides));
        ASSERT_TRUE(info.has_value()) << c.name;
        auto checked = info->check();
        if (!c.expected) {
            // gtest streams the message only when the assertion fails, so checked.error() is
            // reached only when checked holds an error.
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().describe();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.name;
            EXPECT_EQ(checked.error().domain, kStarDictErrorDomain) << c.name;
            EXPECT_EQ(checked.error().code, errorCode(*c.expected)) << c.name;
        }
    }
}

class IdxRecordReaderTest : public testing_support::AppTest {};

// The 300-byte word comes back with wordTooLong set and an empty word, yet its offset and size are
// still read. The record after it also comes back intact.
TEST_F(IdxRecordReaderTest, ReadsRecordsAcrossBufferBoundaries) {
    struct Expected {
        std::string word;
        std::uint32_t offset, size;
        bool tooLong;
    };
    const std::vector<Expected> records = {
        {"a", 1, 2, false},       {std::string(255, 'm'), 0x01020304u, 0xfffffffeu, false},
        {"", 7, 8, false},        {std::string(300, 'z'), 9, 10, true},
        {"after", 11, 12, false},
    };
    std::string bytes;
    for (const auto& r : records)
        bytes += idxRecord(r.word, r.offset, r.size);
    struct Tail {
        const char* name;
        std::string bytes;
        IdxRecordReader::Outcome outcome;
        bool limited = false; // read no further than the records above (the header's index size)
    };
    // A trailing word without a NUL, or a record cut to 10 bytes ("cut", its NUL and 6 of 8 number
    // bytes), ends in Truncated. With the limit set to the valid bytes, a further complete record
    // is never read and the reader reports End.
    const std::vector<Tail> tails = {
        {"clean end", "", IdxRecordReader::Outcome::End},
        {"word without NUL", "cut", IdxRecordReader::Outcome::Truncated},
        {"numbers cut short", idxRecord("cut", 1, 2).substr(0, 10), IdxRecordReader::Outcome::Truncated},
        {"records beyond the limit", idxRecord("more", 1, 2) + "cut", IdxRecordReader::Outcome::End, true},
    };
    for (const auto& tail : tails) {
        const fs::path path = home() / "t.idx";
        writeBytes(path, bytes + tail.bytes);
        // Buffers of 16 and 17 bytes are shorter than the 255- and 300-byte words, so words
        // straddle refills. 65536 holds the whole file in one read.
        for (std::size_t bufferSize : {16u, 17u, 256u, 65536u}) {
            auto file = SDFile::openForReading(path);
            ASSERT_TRUE(file.has_value());
            // UINT64_MAX leaves the reader bounded only by the end of the file.
            IdxRecordReader reader(*file, bufferSize, tail.limited ? bytes.size() : UINT64_MAX);
            IdxRecordReader::Record record;
            for (const auto& r : records) {
                ASSERT_EQ(reader.next(record), IdxRecordReader::Outcome::Record)
                    << tail.name << " " << bufferSize;
                EXPECT_EQ(record.wordTooLong, r.tooLong);
                EXPECT_EQ(record.word, r.tooLong ? "" : r.word);
                EXPECT_EQ(record.offset, r.offset);
                EXPECT_EQ(record.size, r.size);
            }
            EXPECT_EQ(reader.next(record), tail.outcome) << tail.name << " " << bufferSize;
            // In every tail the reader's position stops right after the last well-formed record
            // inside the limit, never inside the truncated or excluded bytes.
            EXPECT_EQ(reader.position(), bytes.size()) << tail.name << " " << bufferSize;
        }
    }
}
