// IdxRecordReader: reads the records of a StarDict ".idx" (head word, NUL, 32-bit big-endian offset
// and size) in order from an open file, through one fixed buffer, so memory stays flat however
// long the index is. Used by the import on the importing thread.
#pragma once

#include "Classes/Utils/DB/SDFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IdxRecordReader {
public:
    // The format's longest head word; the word of a longer record is not kept.
    static constexpr std::size_t kMaxWordBytes = 255;

    struct Record {
        std::string word; // empty when wordTooLong
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        bool wordTooLong = false; // the record was read whole, but its word exceeds kMaxWordBytes
    };
    enum class Outcome {
        Record,    // `record` holds the next record
        End,       // the data ended between records
        Truncated, // the data ended inside a record (nothing beyond the data was read)
        ReadError,
    };

    // Reads at most `limit` bytes of the file (the ".ifo"'s "idxfilesize"); what lies beyond is
    // never read, so a file that grows while it is read cannot hold the import for ever.
    static constexpr std::size_t kDefaultBufferSize = 64 * 1024;
    explicit IdxRecordReader(SDFile& file, std::size_t bufferSize = kDefaultBufferSize,
                             std::uint64_t limit = UINT64_MAX);

    Outcome next(Record& record);
    // Bytes of complete records read so far (the import's position).
    std::uint64_t position() const { return m_position; }

private:
    bool refill(bool& error);

    SDFile& m_file;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_remaining; // bytes the limit still allows to be read
};
