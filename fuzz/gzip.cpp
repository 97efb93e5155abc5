// Gzip bodies and ".dz" dictionaries: inflating stays under its cap, compressing and inflating
// gives back the bytes, and the file reader agrees with the in-memory one on the first member.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/Gzip.h"

namespace {
constexpr std::size_t kCap = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = vantle_fuzz::asText(data, size);

    auto inflated = fnd::gzipDecompress(bytes, kCap);
    if (inflated) FUZZ_CHECK(inflated->size() <= kCap, "over the cap");

    auto packed = fnd::gzipCompress(bytes);
    FUZZ_CHECK(packed.has_value(), "compress failed");
    auto unpacked = fnd::gzipDecompress(*packed, size);
    FUZZ_CHECK(unpacked && *unpacked == bytes, "round trip");
    if (size > 0) {
        auto tooSmall = fnd::gzipDecompress(*packed, size - 1);
        FUZZ_CHECK(!tooSmall, "a cap below the size was passed");
    }

    const auto file = vantle_fuzz::scratchFolder() / "input.gz";
    if (!vantle_fuzz::writeScratch(file, bytes)) return 0;
    auto whole = fnd::gzipInflateFileToMemory(file, kCap);
    if (whole) {
        FUZZ_CHECK(whole->size() <= kCap, "over the cap");
        // Every member inflated, so the first one alone inflates too and begins the content.
        FUZZ_CHECK(inflated.has_value(), "the file inflated, the same bytes in memory did not");
        FUZZ_CHECK(whole->starts_with(*inflated), "the members disagree");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    std::vector<std::string> seeds;
    for (std::string_view s : {"", "hello, hello, hello", "<p>a definition</p>\n"}) {
        if (auto g = fnd::gzipCompress(s)) seeds.push_back(*g);
    }
    if (seeds.size() == 3) seeds.push_back(seeds[1] + seeds[2]); // two members, as dictzip may write
    return seeds;
}
