// ByteConvert: the integers of StarDict index records (unsigned, big-endian) read from bytes.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class ByteConvert {
public:
    static std::uint32_t unsignedByteToUnsignedInteger(std::uint8_t byte) { return byte; }

    // The four bytes at startPosition, most significant first; nullopt when fewer than four
    // bytes remain, so a record cut short is never read past its data.
    static std::optional<std::uint32_t> unsigned4BytesToUnsignedInteger(std::span<const std::uint8_t> bytes,
                                                                        std::size_t startPosition) {
        if (startPosition > bytes.size() || bytes.size() - startPosition < 4) return std::nullopt;
        const std::uint8_t* p = bytes.data() + startPosition;
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
               std::uint32_t(p[3]);
    }
};
