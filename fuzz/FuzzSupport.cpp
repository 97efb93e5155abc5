/*
 * Holds the helpers every target links against. One scratch folder per process is made by mkdtemp
 * on first use and removed by its static destructor at exit. Scratch files are written plainly,
 * checkFailed is the abort path behind FUZZ_CHECK, multi-part inputs are split and joined at the
 * separator, and ".idx" records are laid out as bytes.
 */
#include "fuzz/FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace vantle_fuzz {

namespace {
constexpr std::string_view kSeparator = "\n--8<--\n";
}

const std::filesystem::path& scratchFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "vantle-fuzz-XXXXXX").string();
            // If no temporary directory can be found, /tmp is used; if mkdtemp fails, the path
            // stays empty and the destructor removes nothing.
            if (ec) pattern = "/tmp/vantle-fuzz-XXXXXX";
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

bool writeScratch(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void checkFailed(const char* condition, const char* file, int line, std::string_view detail) {
    // The detail is cut to 400 bytes, and %.*s prints exactly that many, so it needs no NUL
    // terminator.
    std::fprintf(stderr, "%s:%d: property broken: %s (%.*s)\n", file, line, condition,
                 static_cast<int>(std::min<std::size_t>(detail.size(), 400)), detail.data());
    std::fflush(stderr);
    std::abort();
}

std::vector<std::string> splitParts(std::string_view input, std::size_t count) {
    std::vector<std::string> parts;
    // At most count-1 splits are made, so the last part keeps any later separators; resize then
    // pads with empty parts. For example, count 2 and "a\n--8<--\nb\n--8<--\nc" give {"a",
    // "b\n--8<--\nc"}.
    while (parts.size() + 1 < count) {
        const auto at = input.find(kSeparator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + kSeparator.size());
    }
    parts.emplace_back(input);
    parts.resize(count);
    return parts;
}

std::string joinParts(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += kSeparator;
        out += parts[i];
    }
    return out;
}

std::string idxRecord(std::string_view word, std::uint32_t offset, std::uint32_t size) {
    std::string r(word);
    r += '\0';
    // Writes the most significant byte first: offset 1 and size 258 give 00 00 00 01 00 00 01 02.
    for (std::uint32_t v : {offset, size})
        for (int shift = 24; shift >= 0; shift -= 8)
            r += static_cast<char>((v >> shift) & 0xFF);
    return r;
}

} // namespace vantle_fuzz
