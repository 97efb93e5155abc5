// SDFile: a read-only file descriptor owned by the dictionary loader (".dict", ".ifo", ".idx").
// Positional reads (pread) keep no shared offset; used by one thread at a time.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class SDFile {
public:
    static fnd::Result<SDFile> openForReading(const std::filesystem::path& path);

    SDFile() = default;
    SDFile(SDFile&& other) noexcept;
    SDFile& operator=(SDFile&& other) noexcept;
    SDFile(const SDFile&) = delete;
    SDFile& operator=(const SDFile&) = delete;
    ~SDFile();

    bool isOpen() const { return m_fd >= 0; }
    void close();
    int fd() const { return m_fd; }
    // Size when opened (the dictionary's files do not change while it is open); 0 for a pipe.
    std::uint64_t size() const { return m_size; }
    // A plain file, whose size is known before reading (not a pipe or a device).
    bool isRegularFile() const { return m_regular; }

    // Exactly `length` bytes at `offset`, or nullopt when the file is shorter or the read fails.
    std::optional<std::string> readAt(std::uint64_t offset, std::size_t length) const;
    // The whole file (up to maxBytes; longer files fail).
    fnd::Result<std::string> readAll(std::size_t maxBytes) const;
    // Sequential read at the descriptor's own position (pipes included); 0 at the end, -1 on error.
    long readSome(void* buffer, std::size_t length);

private:
    explicit SDFile(int fd, std::uint64_t size, bool regular) : m_fd(fd), m_size(size), m_regular(regular) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool m_regular = false;
};
