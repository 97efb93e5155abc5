// What every fuzz target shares. A target defines LLVMFuzzerTestOneInput (one input, any bytes) and
// fuzzSeeds() (inputs made in code, for formats whose seeds are binary); it states what must hold with
// FUZZ_CHECK, which aborts so that libFuzzer keeps the input and the replay driver fails the test.
// Built two ways: with libFuzzer's main under clang (VANTLE_FUZZ), and with ReplayMain.cpp in the
// normal build, where `make test` replays the seeds and every input that ever found a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vantle_fuzz {

// Seeds made in code; text seeds live in fuzz/seeds/<target>/ instead.
std::vector<std::string> fuzzSeeds();

// Reports the broken property with the source line and aborts.
[[noreturn]] void checkFailed(const char* condition, const char* file, int line, std::string_view detail);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits an input made of several files at lines that hold only "--8<--" (a text form that both
// people and the fuzzer can work with); missing parts are empty.
std::vector<std::string> splitParts(std::string_view input, std::size_t count);
std::string joinParts(const std::vector<std::string>& parts);

// One ".idx" record as the format lays it out: the word, a NUL, then offset and size big-endian.
std::string idxRecord(std::string_view word, std::uint32_t offset, std::uint32_t size);

// A folder of this process for the files a parser reads (made on first use, removed at exit).
const std::filesystem::path& scratchFolder();
// Writes a scratch file plainly (no sync: thousands of runs a second); false when it cannot.
bool writeScratch(const std::filesystem::path& path, std::string_view bytes);

} // namespace vantle_fuzz

#define FUZZ_CHECK(cond, detail)                                                                             \
    do {                                                                                                     \
        if (!(cond)) ::vantle_fuzz::checkFailed(#cond, __FILE__, __LINE__, (detail));                        \
    } while (0)
