/*
 * Splits an index's bytes into records through one buffer that refill() reloads whenever next()
 * has used it up, reading no more in total than the limit allows. next() scans the head word up to
 * its NUL, possibly across several fills, then gathers the eight number bytes, which may also
 * straddle a fill, and moves the position on only after a whole record.
 */
#include "Classes/Utils/DB/IdxRecordReader.h"

#include "Classes/Utils/DB/ByteConvert.h"

#include <algorithm>
#include <cstring>

IdxRecordReader::IdxRecordReader(SDFile& file, std::size_t bufferSize, std::uint64_t limit)
    : m_file(file), m_buffer(std::max<std::size_t>(bufferSize, 16)), m_remaining(limit) {}

bool IdxRecordReader::refill(bool& error) {
    m_begin = m_end = 0;
    // Never asks for more than the limit has left; once the limit is used up, refill reports the
    // end without reading, as if the file had ended.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_remaining));
    if (wanted == 0) return false;
    const long n = m_file.readSome(m_buffer.data(), wanted);
    if (n < 0) {
        error = true;
        return false;
    }
    m_end = static_cast<std::size_t>(n);
    m_remaining -= static_cast<std::uint64_t>(n);
    return n > 0;
}

IdxRecordReader::Outcome IdxRecordReader::next(Record& record) {
    record.word.clear();
    record.wordTooLong = false;
    std::uint64_t recordBytes = 0;
    bool error = false;

    // The head word, up to its NUL; a word longer than the format allows is scanned past, not kept.
    for (;;) {
        if (m_begin == m_end && !refill(error)) {
            if (error) return Outcome::ReadError;
            // Data ending before any byte of a record is a clean end; ending after one is a
            // cut-off record.
            return recordBytes == 0 ? Outcome::End : Outcome::Truncated;
        }
        const std::uint8_t* start = m_buffer.data() + m_begin;
        const std::size_t available = m_end - m_begin;
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, available));
        const std::size_t n = nul ? static_cast<std::size_t>(nul - start) : available;
        if (!record.wordTooLong) {
            // Checked per buffered piece: with 250 word bytes from one fill and 10 more before the
            // NUL in the next, 260 exceeds 255, so the word is dropped and the rest of it only
            // counted.
            if (record.word.size() + n > kMaxWordBytes) {
                record.wordTooLong = true;
                record.word.clear();
            } else {
                record.word.append(reinterpret_cast<const char*>(start), n);
            }
        }
        recordBytes += n;
        m_begin += n;
        if (nul) {
            ++m_begin;
            ++recordBytes;
            break;
        }
    }

    // Offset and size: eight bytes that may straddle two buffer fills.
    std::uint8_t numbers[8];
    std::size_t got = 0;
    while (got < sizeof numbers) {
        if (m_begin == m_end && !refill(error)) return error ? Outcome::ReadError : Outcome::Truncated;
        const std::size_t n = std::min(sizeof numbers - got, m_end - m_begin);
        std::memcpy(numbers + got, m_buffer.data() + m_begin, n);
        got += n;
        m_begin += n;
    }
    const std::span<const std::uint8_t> bytes(numbers, sizeof numbers);
    record.offset = *ByteConvert::unsigned4BytesToUnsignedInteger(bytes, 0);
    record.size = *ByteConvert::unsigned4BytesToUnsignedInteger(bytes, 4);
    // Only complete records advance the position, so after Truncated or ReadError it still marks
    // the end of the last whole record.
    m_position += recordBytes + sizeof numbers;
    return Outcome::Record;
}
