// SDFile: a read-only file descriptor owned by the dictionary loader (".dict", ".ifo", ".idx").
// Positional reads (pread) keep no shared offset; used by one thread at a time.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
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
    // Only regular files are opened: a pipe or a device is refused before anything is read.
    // Size and modification time when opened (the dictionary's files do not change while it is
    // open).
    std::uint64_t size() const { return m_size; }
    std::int64_t modifiedNanoseconds() const {
        return static_cast<std::int64_t>(m_modified.tv_sec) * 1000000000 + m_modified.tv_nsec;
    }

    // Exactly `length` bytes at `offset`, or nullopt when the file is shorter or the read fails.
    std::optional<std::string> readAt(std::uint64_t offset, std::size_t length) const;
    // The whole file (up to maxBytes; longer files fail).
    fnd::Result<std::string> readAll(std::size_t maxBytes) const;
    // Sequential read at the descriptor's own position; 0 at the end, -1 on error.
    long readSome(void* buffer, std::size_t length);

private:
    explicit SDFile(int fd, std::uint64_t size, timespec modified)
        : m_fd(fd), m_size(size), m_modified(modified) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
    timespec m_modified{};
};
