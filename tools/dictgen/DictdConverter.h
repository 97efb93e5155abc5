// Converts a dictd dictionary (".index" with base-64 offsets, ".dict.dz") into the files of a
// StarDict dictionary (".ifo", ".idx", ".dict"). Build-time tool code; single-threaded.
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dictgen {

// dictd's base-64 numbers: digits "A-Za-z0-9+/", most significant first. nullopt for other text.
std::optional<std::uint64_t> decodeDictdNumber(std::string_view digits);

// StarDict's order of head words: ASCII letters compared without case, ties by bytes.
bool starDictLess(std::string_view a, std::string_view b);

// The head word as the entry writes it ("A-bomb") when it reduces to the index key dictd made of
// it ("abomb": lower case, letters and digits only); otherwise the key itself.
std::string headWordOf(std::string_view key, std::string_view firstLine);

// One entry's text (head word line, then the lines of senses) as a small HTML fragment.
std::string entryHtml(std::string_view headWord, std::string_view text);

struct ConvertedDictionary {
    std::size_t wordCount = 0;
    std::size_t entriesRead = 0; // dictd entries used (several may merge into one head word)
    std::size_t entriesSkipped = 0;
    std::uint64_t idxFileSize = 0;
    std::string firstWord; // the first head word of the index
};

// Reads `index` and `dictDz`, writes "<name>.ifo", "<name>.idx" and "<name>.dict" into `outDir`.
fnd::Result<ConvertedDictionary> convertDictd(const std::filesystem::path& index,
                                              const std::filesystem::path& dictDz, const std::string& name,
                                              const std::filesystem::path& outDir);

} // namespace dictgen
