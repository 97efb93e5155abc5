// The decoded pixels of the application's own named images, kept on disk between launches: a
// launch maps them instead of decoding the same PNGs again (decoding is most of what a first frame
// costs the application itself). Only files found by a named-image look-up come here, never
// downloaded pictures. Any thread; the process sets the folder at start.
//
// An entry is "<sha-256 of the source file's bytes>.pixels" in the folder: a header (magic, format
// version, the Cairo version that decoded it, pixel format, size, stride, the source's digest) and
// then the rows exactly as Cairo holds them. The key is the source's content, so a changed file
// can never be shown with the pixels of the old one. An entry is used only when every field of
// its header checks out and the file has exactly the size the header implies; anything else is
// decoded from the source as without an entry, and the entry is written again. Entries are written
// in the background after a miss, to a temporary file that is flushed to the disk and then renamed
// into place, so an entry that validates is always a whole one. Failing to write one loses nothing.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Graphics/Image.h"

#include <filesystem>
#include <string_view>

namespace gfx {

class DecodedImageCache {
public:
    // Where entries are kept (none when empty). Only the folder itself is made when missing, never
    // its parents: a home that has gone (a test's, once it ends) gets nothing written into it.
    static void setFolder(std::filesystem::path folder);
    static std::filesystem::path folder();

    // The image of a named image file's bytes: from the folder's entry for those bytes when there
    // is a valid one (pixels mapped from the entry, never copied), else decoded, with an entry
    // written in the background when the folder is set. Errors are those of Image::decode.
    static fnd::Result<Image> decode(std::string_view bytes, double scale);

    // Blocks until every entry asked for so far has been written or given up (tests, benchmarks).
    static void waitForWrites();
    // The process is ending: entries not yet begun are dropped (the next launch decodes those
    // images and asks for them again), so an ending process waits for one write at most.
    static void abandonPendingWrites();
};

// Images larger than this (either side, in pixels) are not kept: the entries of the application's
// own pictures stay small, and a huge entry would cost more to write than it saves.
inline constexpr int kMaxKeptDecodedImageSide = 2048;

} // namespace gfx
