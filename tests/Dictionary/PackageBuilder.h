// Dictionary packages for the tests: ZIP archives written with minizip, holding StarDict files
// made from word lists.
#pragma once

#include "tests/StarDict/StarDictFixture.h"

#include "Platform/Foundation/Gzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace package_test {

namespace fs = std::filesystem;

// One member of the archive; with symlink set, bytes are stored as the link's target under a Unix
// link mode.
struct ZipEntry {
    std::string name;
    std::string bytes;
    bool symlink = false;
};

// A ZIP written with minizip; a symbolic link is stored as Unix tools store one.
inline void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    // ASSERT_* in a void helper returns from writeZip only, not from the calling test.
    ASSERT_NE(zip, nullptr) << path;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        unsigned long versionMadeBy = 20;
        if (e.symlink) {
            // The high byte 3 marks the host as Unix, so readers take the mode from the upper 16
            // bits of external_fa.
            versionMadeBy = (3ul << 8) | 20;
            info.external_fa = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
        }
        // Raw deflate (negative window bits) at level 6, no password and no zip64 flag.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, 6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          versionMadeBy, 0, 0),
                  ZIP_OK);
        // An empty entry is still opened and closed, so it appears in the archive with zero
        // length.
        if (!e.bytes.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, e.bytes.data(), unsigned(e.bytes.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// The three files of a StarDict dictionary.
struct DictFiles {
    std::string ifo, idx, dict;
};

inline DictFiles dictFiles(std::vector<stardict_test::Entry> entries,
                           const std::optional<std::string>& bookName = "Fixture Dictionary") {
    // Records are written in sorted word order, and each offset is the definitions' length so far:
    // "apple" (13 bytes) gets offset 0, "book" offset 13.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.word < b.word; });
    DictFiles f;
    for (const auto& e : entries) {
        f.idx += stardict_test::idxRecord(e.word, std::uint32_t(f.dict.size()),
                                          std::uint32_t(e.definition.size()));
        f.dict += e.definition;
    }
    f.ifo = stardict_test::ifoText(entries.size(), f.idx.size(), {{"bookname", bookName}});
    return f;
}

inline std::string gzip(const std::string& bytes) {
    auto packed = fnd::gzipCompress(bytes);
    EXPECT_TRUE(packed.has_value());
    // On failure, a non-fatal test failure is recorded and an empty member is returned, so the
    // caller goes on.
    return packed ? *packed : std::string();
}

} // namespace package_test
