// The decoded pixels of the application's own named images, kept on disk between launches: a
// launch reads them instead of decoding the same PNGs again (decoding is most of what a first frame
// costs the application itself). Only files found by a named-image look-up come here, never
// downloaded pictures. Any thread; the process sets the folder at start.
//
// An entry is "<digest of the source's path>-<sha-256 of the source file's bytes>.pixels" in the
// folder: a header (magic, format version, the Cairo version that decoded it, pixel format, size,
// stride, the source's digest, a CRC-32 of the rows) and then the rows exactly as Cairo holds them.
// The key is the source's content, so a changed file can never be shown with the pixels of the old
// one; the path's part lets the entry of a source's former content be removed when the new one is
// written. An entry is used only when it is a regular file (never a link, a pipe or a device:
// opening one must not wait), every field of its header checks out, the file has exactly the size
// the header implies and its rows match their checksum; anything else is decoded from the source
// as without an entry, and the entry is written again. Its rows are copied into memory of the
// process's own, never mapped from the entry: another program cutting a file short must not take
// the pixels of a drawn image from under the process.
//
// The folder must be a real folder: a link in its place is removed (the link, never what it points
// at) and a folder made; a file or anything else there is left alone (its parents may be links out
// of the home, to a user's folder) and the cache stays off for the run. Entries are read, written
// and removed through the folder opened once, so a link never leads them elsewhere, and only names
// of the cache's own shape (an entry's, or one an earlier build gave its entries) are ever removed.
//
// The cache gives way to the learner's data: an entry is written only while the file system keeps
// more than a floor free after it (kDecodedImagesFreeFloor, or 5 % of the file system when that is
// less) and the folder stays under kDecodedImagesCap, its oldest entries (by last write; one dated
// after now counts as the oldest) going first to make room, whatever their source. The folder is
// also brought down to its cap the same way at its first use in a run, on the writer's thread: one
// listing of the folder per run. Entries are written in the background after a miss, to a
// temporary file that is flushed to the disk and then renamed into place, so an entry that
// validates is always a whole one. Failing to write one loses nothing, and the end of the process
// waits for none.
#pragma once

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Graphics/Image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace gfx {

class DecodedImageCache {
public:
    // Where entries are kept (none when empty). The folder is opened at the first look-up after
    // this, and only the folder itself is made when missing, never its parents: a home that has
    // gone (a test's, once it ends) gets nothing written into it.
    static void setFolder(std::filesystem::path folder);
    static std::filesystem::path folder();

    // The image of a named image file's bytes (read from `source`): from the folder's entry for
    // those bytes when there is a valid one, else decoded, with an entry written in the background
    // when the folder is set. Errors are those of Image::decode.
    static fnd::Result<Image> decode(std::string_view bytes, double scale,
                                     const std::filesystem::path& source);

    // The entry file `source` with these bytes has in `folder`.
    static std::filesystem::path entryFile(const std::filesystem::path& folder,
                                           const std::filesystem::path& source, std::string_view bytes);
    // The image an entry file holds for a source of this digest (hex SHA-256 of its bytes), or
    // nothing when the file is missing, not a regular file or fails any check.
    static std::optional<Image> readEntry(const std::filesystem::path& entry, std::string_view sourceDigest,
                                          double scale);

    // Blocks until every entry asked for so far has been written or given up, and the folder's
    // trim at its first use is done (tests, benchmarks). Until then they count as work in progress
    // (fnd::WorkInProgress): a script on the manual clock lets them be done before it moves the
    // clock.
    static void waitForWrites();
    // The process is ending: entries not yet begun are dropped (the next launch decodes those
    // images and asks for them again), as is a trim not begun, and the one being written no longer
    // counts as work in progress (fnd::workInProgress), so an ending process waits for no entry at
    // all. Entries asked for later are written as before.
    static void abandonPendingWrites();
    // Tests: run by the writer's thread before it writes each entry (it may hold the writer there).
    static void setBeforeEachWriteForTesting(std::function<void()> hook);
};

// Images larger than this (either side, in pixels) are not kept: the entries of the application's
// own pictures stay small, and a huge entry would cost more to write than it saves.
inline constexpr int kMaxKeptDecodedImageSide = 2048;

// What the cache leaves free on the file system of its folder (or 5 % of that file system when
// less), and the most its folder holds: the application's own pictures come to about 14 MB.
inline constexpr std::uint64_t kDecodedImagesFreeFloor = fnd::kKeptFreeSpace;
inline constexpr std::uint64_t kDecodedImagesCap = 64ull << 20;

} // namespace gfx
