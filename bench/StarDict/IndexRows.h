// Shared by the dictionary benchmarks: a steady clock in nanoseconds, raw SQLite inserts, and the records of
// a StarDict
// ".idx" read back from a file (word, offset, length), as a reader without a database sees them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace bench_stardict {

using Clock = std::chrono::steady_clock;
inline double nanosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

struct Row {
    std::string word;
    std::uint32_t offset, length;
};

inline std::vector<Row> readIdx(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Row> rows;
    auto be32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t nul = bytes.find('\0', pos);
        if (nul == std::string::npos || nul + 9 > bytes.size()) break;
        rows.push_back({bytes.substr(pos, nul - pos), be32(nul + 1), be32(nul + 5)});
        pos = nul + 9;
    }
    return rows;
}

// The reference of an index import: the same rows into a fresh copy of the template, one transaction, one
// statement.
inline void rawInsert(const std::filesystem::path& db, const std::vector<Row>& rows,
                      const std::vector<std::string>& keys) {
    sqlite3* conn = nullptr;
    sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(conn, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        conn, "INSERT INTO ZDICTINDEX (ZDICTID, ZWORD, ZOFFSET, ZLENGTH, ZFOLDEDWORD) VALUES (?, ?, ?, ?, ?)",
        -1, &stmt, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        sqlite3_bind_int64(stmt, 1, 1);
        sqlite3_bind_text(stmt, 2, r.word.data(), static_cast<int>(r.word.size()), SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, r.offset);
        sqlite3_bind_int64(stmt, 4, r.length);
        sqlite3_bind_text(stmt, 5, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(conn, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
}

} // namespace bench_stardict
