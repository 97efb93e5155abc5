// libFuzzer builds only: `VANTLE_FUZZ_WRITE_SEEDS=DIR fuzz_<target>` writes the seeds made in code
// into DIR and exits, so `make fuzz` can start each corpus from them.
#include "fuzz/FuzzTarget.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("VANTLE_FUZZ_WRITE_SEEDS");
    if (!dir || !*dir) return 0;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto seeds = vantle_fuzz::fuzzSeeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::filesystem::path(dir) / ("made-" + std::to_string(i)), std::ios::binary);
        out << seeds[i];
    }
    std::exit(0);
}
