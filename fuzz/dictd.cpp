// The dictd converter (an index and its ".dict.dz", as two parts of the input): what converts is a
// StarDict dictionary the loader accepts, with its counts right, its words in StarDict's order and
// every definition inside the ".dict".
#include "fuzz/FuzzTarget.h"

#include "Classes/Utils/DB/IdxRecordReader.h"
#include "Classes/Utils/DB/InfoFile.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Gzip.h"
#include "tools/dictgen/DictdConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The second part is the plain ".dict" text, gzip-compressed here, so the fuzzer mutates
    // readable text instead of compressed bytes.
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 2);
    const auto& folder = vantle_fuzz::scratchFolder();
    const auto index = folder / "in.index", dictDz = folder / "in.dict.dz", out = folder / "out";
    auto packed = fnd::gzipCompress(parts[1]);
    if (!packed || !vantle_fuzz::writeScratch(index, parts[0]) || !vantle_fuzz::writeScratch(dictDz, *packed))
        return 0;
    std::error_code ec;
    // The output folder is cleared so that files left by an earlier input cannot satisfy this
    // input's checks.
    std::filesystem::remove_all(out, ec);
    auto converted = dictgen::convertDictd(index, dictDz, "d", out);
    // A refused conversion is acceptable; only the output of a successful one is checked.
    if (!converted) return 0;

    auto ifoBytes = fnd::readFile(out / "d.ifo");
    FUZZ_CHECK(ifoBytes.has_value(), "no .ifo");
    auto info = InfoFile::parse(*ifoBytes);
    // FUZZ_CHECK aborts when info is empty, so the following lines never dereference an empty
    // result.
    FUZZ_CHECK(info && info->check(), *ifoBytes);
    FUZZ_CHECK(info->wordCount == converted->wordCount, *ifoBytes);
    FUZZ_CHECK(info->iDXFileSize == converted->idxFileSize, *ifoBytes);

    auto idx = SDFile::openForReading(out / "d.idx");
    auto dict = SDFile::openForReading(out / "d.dict");
    FUZZ_CHECK(idx && dict, "the files were not written");
    FUZZ_CHECK(idx->size() == converted->idxFileSize, "the .idx size");
    IdxRecordReader reader(*idx);
    IdxRecordReader::Record record;
    std::string previous;
    std::size_t count = 0;
    // Each record must have a non-empty word that sorts no earlier than the previous one (equal
    // words pass), and the first word must be the reported firstWord.
    while (reader.next(record) == IdxRecordReader::Outcome::Record) {
        FUZZ_CHECK(!record.wordTooLong && !record.word.empty(), record.word);
        if (count > 0) FUZZ_CHECK(!dictgen::starDictLess(record.word, previous), record.word);
        if (count == 0) FUZZ_CHECK(record.word == converted->firstWord, record.word);
        // The offset is widened to 64 bits before the size is added, so the sum cannot wrap and
        // hide a definition that runs past the end of the ".dict".
        FUZZ_CHECK(std::uint64_t{record.offset} + record.size <= dict->size(), record.word);
        previous = record.word;
        ++count;
    }
    // The reader must stop exactly at the file's end, so trailing bytes that do not form a whole
    // record fail this check.
    FUZZ_CHECK(reader.position() == idx->size(), "the .idx does not end on a record");
    FUZZ_CHECK(count == converted->wordCount, "the word count");
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
