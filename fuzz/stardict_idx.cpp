// A dictionary's ".idx" read through the importer's fixed buffer: records come whole and in order,
// the position counts exactly the bytes of complete records, the outcome says where the data ended,
// and the size of the buffer changes nothing.
#include "fuzz/FuzzTarget.h"

#include "Classes/Utils/DB/IdxRecordReader.h"

namespace {

// One pass over the file with one buffer size: every record in order, the outcome that stopped the
// pass and the position where it stopped.
struct Reading {
    std::vector<IdxRecordReader::Record> records;
    IdxRecordReader::Outcome outcome = IdxRecordReader::Outcome::End;
    std::uint64_t position = 0;
};

Reading readAll(const std::filesystem::path& file, std::size_t bufferSize) {
    Reading r;
    auto opened = SDFile::openForReading(file);
    FUZZ_CHECK(opened.has_value(), "cannot open the index");
    IdxRecordReader reader(*opened, bufferSize);
    IdxRecordReader::Record record;
    std::uint64_t last = 0;
    // The loop ends on the first outcome that is not a record, so r.outcome keeps the reason the
    // pass stopped.
    while ((r.outcome = reader.next(record)) == IdxRecordReader::Outcome::Record) {
        FUZZ_CHECK(!record.wordTooLong || record.word.empty(), "a long word was kept");
        FUZZ_CHECK(record.word.size() <= IdxRecordReader::kMaxWordBytes, "a word over the limit");
        FUZZ_CHECK(record.word.find('\0') == std::string::npos, "a NUL inside a word");
        FUZZ_CHECK(reader.position() > last + IdxRecordReader::kMaxWordBytes + 9 || !record.wordTooLong,
                   "a long word's record is shorter than the limit");
        // A kept word's record is the word plus 9 bytes: "apple" read from position 0 must leave
        // the reader at 14.
        if (!record.wordTooLong)
            FUZZ_CHECK(reader.position() == last + record.word.size() + 9, "the position does not add up");
        last = reader.position();
        r.records.push_back(record);
    }
    r.position = reader.position();
    return r;
}

// Equal only when two passes agree on the outcome, the end position and every field of every
// record.
bool sameRecords(const Reading& a, const Reading& b) {
    if (a.outcome != b.outcome || a.position != b.position || a.records.size() != b.records.size())
        return false;
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const auto &x = a.records[i], &y = b.records[i];
        if (x.word != y.word || x.offset != y.offset || x.size != y.size || x.wordTooLong != y.wordTooLong)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = vantle_fuzz::asText(data, size);
    const auto file = vantle_fuzz::scratchFolder() / "input.idx";
    if (!vantle_fuzz::writeScratch(file, bytes)) return 0;
    // This pass with the large buffer is the reference that the smaller buffers are compared
    // against below.
    const Reading large = readAll(file, 64 * 1024);
    using Outcome = IdxRecordReader::Outcome;
    FUZZ_CHECK(large.outcome == Outcome::End || large.outcome == Outcome::Truncated,
               "a read error on a file");
    FUZZ_CHECK(large.position <= size, "read past the data");
    // The pass ends cleanly exactly when every byte belongs to a complete record; a stop before
    // the end of the data must be reported as truncated.
    FUZZ_CHECK((large.outcome == Outcome::End) == (large.position == size), "the outcome says the wrong end");
    // The smallest buffer that holds a longest record, and one that is not a round number.
    for (std::size_t bufferSize : {IdxRecordReader::kMaxWordBytes + 9, std::size_t{300}})
        FUZZ_CHECK(sameRecords(readAll(file, bufferSize), large), "the buffer size changed the records");
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    const std::string three =
        idxRecord("apple", 0, 12) + idxRecord("banana", 12, 30) + idxRecord("cherry", 42, 7);
    // The three records whole, then with the last three bytes cut so that the record of "cherry"
    // (15 bytes) is left incomplete, then a 300-byte word before a short one.
    return {three, three.substr(0, three.size() - 3),
            idxRecord(std::string(300, 'w'), 0, 1) + idxRecord("z", 1, 1)};
}
